#pragma once

// The mixer between the deck columns. For now it holds what the main window wires (deck
// count, layout style, the VFX LIVE and ON AIR page children, AutoMix and on-air state, the
// limiter callback) and paints the plain panel surface; strips and knobs come later in this
// class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class MixerPanel : public juce::Component
{
public:
    explicit MixerPanel (AudioEngine& engine);
    ~MixerPanel() override;

    // 2 or 4 channel strips.
    void setDeckCount (int count);
    int getDeckCount() const noexcept { return deckCount; }
    // 0 standard, 1 analog.
    void setLayoutStyle (int style);
    int getLayoutStyle() const noexcept { return layoutStyle; }

    // Not owned; the main window keeps it and removes it before deleting it.
    void setVfxMiniLivePanel (juce::Component* panel);
    juce::Component* getVfxMiniLivePanel() const noexcept { return vfxMiniLive; }
    void setOnAirPage (juce::Component* page);
    juce::Component* getOnAirPage() const noexcept { return onAirPage; }
    void updateTabVisibility();

    void setOnAir (bool on) { onAir = on; }
    bool isOnAir() const noexcept { return onAir; }
    void setAutoMixActive (bool on) { autoMixActive = on; }
    bool isAutoMixActive() const noexcept { return autoMixActive; }

    // Receives the new limiter state after a click on the limiter switch.
    std::function<void (bool)> onLimiterToggled;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    AudioEngine& engine;
    int deckCount = 4;
    int layoutStyle = 0;
    juce::Component* vfxMiniLive = nullptr;
    juce::Component* onAirPage = nullptr;
    bool onAir = false;
    bool autoMixActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
