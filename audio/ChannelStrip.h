#pragma once

#include "audio/DspForward.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// One deck's mixer channel: trim, a three-band Linkwitz-Riley equaliser with kills, a one-knob
// low-pass/high-pass filter, the pre-fader headphone copy, the fader and a peak meter.
//
// Threads: the control fields are written by panels, AutoMix and controller threads and read
// once per block by the audio thread; `peak` is published by the audio thread. prepare() runs
// while no callback runs.
class ChannelStrip
{
public:
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr float lowCrossover = 250.0f;
    static constexpr float highCrossover = 2500.0f;
    static constexpr float filterResonance = 0.8f;
    static constexpr float filterDeadZone = 0.06f;
    static constexpr float lowPassTopHz = 20000.0f;
    static constexpr float lowPassSpan = 0.003f; // 20 kHz down to 60 Hz at the knob's end
    static constexpr float highPassBottomHz = 20.0f;
    static constexpr float highPassSpan = 400.0f; // 20 Hz up to 8 kHz at the knob's end
    static constexpr float minCutoffHz = 20.0f;
    static constexpr float maxCutoffShare = 0.45f; // of the sample rate
    static constexpr float initialCutoffHz = 1000.0f;
    static constexpr double gainRampSeconds = 0.02;
    static constexpr double cutoffRampSeconds = 0.05;

    ChannelStrip();
    ~ChannelStrip();

    void prepare (double newSampleRate, int blockSize);
    // Audio thread, in place; the cue pointers are given only when headphone outputs exist.
    void process (float* left, float* right, int numSamples, float* cueLeft, float* cueRight) noexcept;

    // Control fields.
    std::atomic<float> trim{ 1.0f };
    std::atomic<float> eqLow{ 1.0f };
    std::atomic<float> eqMid{ 1.0f };
    std::atomic<float> eqHigh{ 1.0f };
    std::atomic<float> filter{ 0.0f }; // -1 low-pass .. 0 off .. +1 high-pass
    std::atomic<float> volume{ 1.0f };
    std::atomic<std::uint8_t> highOn{ 1 };
    std::atomic<std::uint8_t> midOn{ 1 };
    std::atomic<std::uint8_t> lowOn{ 1 };
    std::atomic<std::uint8_t> filterOn{ 1 };

    std::atomic<float> peak{ 0.0f }; // published: largest post-fader |sample| of the last block

    // The cutoff a knob position asks for, and its mode (-1 low-pass, 0 off, 1 high-pass).
    static std::pair<int, float> filterTarget (float knob) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void updateFilter() noexcept;

    struct DspParts; // defined in ChannelStrip.cpp
    std::unique_ptr<DspParts> dspParts;
    juce::dsp::LinkwitzRileyFilter<float>&crossoverLow, &crossoverHigh, &phaseCompensator;
    juce::dsp::StateVariableTPTFilter<float>& channelFilter;
    bool filterActive = false;
    int filterMode = 0;
    Ramp trimRamp, lowRamp, midRamp, highRamp, volumeRamp;
    Ramp cutoffRamp; // advanced once per block
    double sampleRate = defaultSampleRate;

    JUCE_DECLARE_NON_COPYABLE (ChannelStrip)
};
