#pragma once

// One effects rack (decks 1..4, index 4 the master). For now it holds its index, its
// active state in the 2- or 4-deck view and the plug-in reload hook, and paints the plain
// panel surface; its controls come later in this class.

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class PluginHost;

class FxRackPanel : public juce::Component
{
public:
    static constexpr int masterIndex = 4;

    FxRackPanel (AudioEngine& engine, PluginHost& host, int index);
    ~FxRackPanel() override;

    int getIndex() const noexcept { return index; }

    // An inactive rack is greyed out and takes no clicks, neither itself nor its children.
    void setActive (bool active);
    bool isActive() const noexcept { return active; }

    void loadState (juce::PropertiesFile* file);

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    PluginHost& host;
    const int index;
    bool active = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxRackPanel)
};
