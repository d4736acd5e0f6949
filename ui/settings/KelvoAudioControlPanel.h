#pragma once

// "Master & Monitoring" above the audio device selector: the master limiter, the headphone mix
// and level, and whether the device offers the headphone outputs 3/4. The engine's atomics are
// the truth; the panel mirrors them every 500 ms so that changes made elsewhere (the mixer's
// limiter button, controllers) show here, sparing a knob the user is dragging.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class KelvoAudioControlPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int pollMs = 500;
    static constexpr double levelMinDb = -24.0;
    static constexpr double levelMaxDb = 6.0;
    static constexpr double levelStep = 0.5;

    explicit KelvoAudioControlPanel (AudioEngine& engine);
    ~KelvoAudioControlPanel() override;

    // Called after the user changed one of the engine's options, never by refresh().
    std::function<void()> onChange;
    AudioEngine& engine;

    void refresh();
    // How often the panel mirrors the engine (pollMs while it shows).
    int getPollIntervalMs() const noexcept { return getTimerInterval(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    static double gainToDb (float gain) noexcept;
    static float dbToGain (double db) noexcept;

    // A drag moves the level in levelStep steps; a level set elsewhere (the mixer's knob, the
    // stored setting) shows as it is, not rounded to the nearest step.
    class LevelKnob : public juce::Slider
    {
    public:
        double snapValue (double attemptedValue, DragMode dragMode) override;
    };

    juce::Label title, status, mixCaption, levelCaption;
    juce::ToggleButton limiterToggle;
    juce::Slider mixKnob;
    LevelKnob levelKnob;

private:
    void timerCallback() override { refresh(); }
    void changed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioControlPanel)
};
