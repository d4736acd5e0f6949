#pragma once

#include "audio/DspForward.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// One effect unit (four deck inserts, one master) running one of six built-in effects with two
// parameters and a dry/wet mix; echo and gater follow the tempo and beat phase they are given.
//
// Threads: the control fields are written by the racks and controller threads and read once per
// block by the audio thread; everything else belongs to the audio thread. prepare() runs while
// no callback runs and allocates every buffer; process() allocates nothing.
class FxUnit
{
public:
    enum Type
    {
        echo = 0,
        reverb = 1,
        flanger = 2,
        filter = 3,
        bitcrusher = 4,
        gater = 5
    };
    static constexpr int numTypes = 6;

    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double maxEchoSeconds = 4.0;
    static constexpr int echoHeadroomSamples = 16;
    static constexpr double delayRampSeconds = 0.08;
    static constexpr double mixRampSeconds = 0.02;
    // Switching on, off or to another type fades the effect in or out over this time.
    static constexpr double switchRampSeconds = 0.005;
    static constexpr double gateRampSeconds = 0.003;
    static constexpr double cutoffRampSeconds = 0.05;
    static constexpr int minScratchSamples = 256;
    static constexpr float chorusCentreDelayMs = 2.5f;
    static constexpr float filterResonance = 0.9f;
    static constexpr float initialCutoffHz = 1000.0f;
    static constexpr double fallbackBpm = 120.0;

    FxUnit();
    ~FxUnit();

    void prepare (double newSampleRate, int blockSize);
    // Audio thread, in place. bpm is the deck's effective tempo (0 none), beatPhase 0..1 or -1.
    void process (float* left, float* right, int numSamples, double bpm, double beatPhase) noexcept;
    // Audio thread: the last block went through untouched (the unit off and faded out).
    bool passedLastBlock() const noexcept { return passedThrough; }
    // Clears every effect's state: no tail survives.
    void reset() noexcept;

    static juce::String typeName (int type);
    static juce::String param1Name (int type);
    static juce::String param2Name (int type);

    // Control fields.
    std::atomic<std::int32_t> type{ echo };
    std::atomic<std::uint8_t> on{ 0 };
    std::atomic<float> param1{ 0.5f };
    std::atomic<float> param2{ 0.5f };
    std::atomic<float> mix{ 0.5f };

    // The echo's delay for a tempo and param1, in seconds.
    static double echoDelaySeconds (double bpm, float param1) noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void runEcho (float* l, float* r, int n, double bpm) noexcept;
    void runReverb (float* l, float* r, int n) noexcept;
    void runFlanger (float* l, float* r, int n) noexcept;
    void runFilter (float* l, float* r, int n) noexcept;
    void runBitcrusher (float* l, float* r, int n) noexcept;
    void runGater (float* l, float* r, int n, double bpm, double beatPhase) noexcept;
    // The dry/wet share of the next sample: the mix ramp times the switch ramp.
    float nextMix() noexcept { return mixRamp.getNextValue() * switchRamp.getNextValue(); }
    // The same, and how much of its input the effect hears: the switch ramp alone. An effect that
    // repeats what it heard (an echo, a reverb, a flanger) is switched on from silence; heard at
    // once, its first repeat would start with a step of the sample it began on.
    float nextMix (float& heard) noexcept
    {
        heard = switchRamp.getNextValue();
        return mixRamp.getNextValue() * heard;
    }
    void skipMix (int n) noexcept
    {
        mixRamp.skip (n);
        switchRamp.skip (n);
    }
    bool mixStaysSilent (int n) noexcept;
    // Copies the block into the scratch buffer as the effect hears it.
    void copyHeardToScratch (const float* l, const float* r, int n) noexcept;
    // Mixes the scratch buffer (wet) into the block with the mix ramp.
    void mixScratchIn (float* l, float* r, int n) noexcept;

    double sampleRate = defaultSampleRate;
    int preparedType = -1;
    bool wasOn = false;
    bool passedThrough = false;

    struct DspParts; // defined in FxUnit.cpp
    std::unique_ptr<DspParts> dspParts;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>& delayLine;
    Ramp delayRamp;
    juce::dsp::Reverb& reverbFx;
    juce::dsp::Chorus<float>& chorus;
    juce::AudioBuffer<float> scratch;
    juce::dsp::StateVariableTPTFilter<float>& filterFx;
    int filterMode = 0;
    Ramp cutoffRamp; // advanced once per block
    float heldLeft = 0.0f, heldRight = 0.0f;
    int holdCounter = 0;
    Ramp gateRamp;
    double gaterPhase = 0.0; // beats
    Ramp mixRamp;
    Ramp switchRamp; // 1 while the prepared type plays, falls to 0 before it stops or changes

    JUCE_DECLARE_NON_COPYABLE (FxUnit)
};
