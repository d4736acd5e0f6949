#pragma once

// The colour picker of a sidebar container: a plain colour selector that stores every colour the
// user steps through at once, with full alpha, so a chosen colour is never 0 ("no colour").
// Message thread only; the call-out box that shows it owns it.

#include <juce_gui_extra/juce_gui_extra.h>

class LibraryService;

class ContainerColourSelector : public juce::ColourSelector, public juce::ChangeListener
{
public:
    static constexpr int selectorFlags =
        juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
        juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    static constexpr int width = 240, height = 280;

    ContainerColourSelector (LibraryService& library, juce::int64 containerId);
    ~ContainerColourSelector() override;

    juce::int64 getContainerId() const noexcept { return containerId; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    LibraryService& library;
    juce::int64 containerId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContainerColourSelector)
};
