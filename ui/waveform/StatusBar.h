#pragma once

// The bar along the top of the main window. For now it carries the callbacks and values the
// main window wires (settings, news, AutoMix, visuals studio, master tempo, on-air) and paints
// the plain panel surface; its buttons come later in this class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class StatusBar : public juce::Component
{
public:
    static constexpr double minMasterBpm = 60.0;
    static constexpr double maxMasterBpm = 200.0;
    static constexpr double initialMasterBpm = 126.0;

    explicit StatusBar (AudioEngine& engine);
    ~StatusBar() override;

    std::function<void()> onSettings;
    std::function<void()> onNews;
    std::function<void()> onVfxStudio;
    std::function<void (bool)> onAutoMixToggled;
    std::function<void (double)> onMasterBpmChanged;

    void setMasterBpm (double bpm, bool notify);
    double getMasterBpm() const noexcept { return masterBpm; }
    void setAutoMixOn (bool on) { autoMixOn = on; }
    bool isAutoMixOn() const noexcept { return autoMixOn; }
    void setOnAir (bool on) { onAir = on; }
    bool isOnAir() const noexcept { return onAir; }

    void paint (juce::Graphics& g) override;

private:
    AudioEngine& engine;
    double masterBpm = initialMasterBpm;
    bool autoMixOn = false;
    bool onAir = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
