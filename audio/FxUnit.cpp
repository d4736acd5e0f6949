/*
 * Runs one of six stereo effects in place on a block and blends dry with wet sample by sample.
 * process() settles which effect may sound, sets the ramp targets and hands the block to one run
 * method. Echo, filter, bitcrusher and gater work directly on the block, while reverb and flanger
 * process a scratch copy that is mixed back. The mix and switch ramps are shared by all of them,
 * so a fade moves on only as the running method advances both, through nextMix() or skipMix().
 */
#include "audio/FxUnit.h"
#include "core/MusicTime.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
// In beats, indexed by the rounded first parameter; echoDelaySeconds() limits the index to these
// six entries.
constexpr double echoDivisions[] = { 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 3.0 / 4.0, 1.0 };
// In beats. Each length divides one beat evenly, so a beat phase of 0..1 is enough to place the
// gate.
constexpr double gaterCycles[] = { 1.0, 1.0 / 2.0, 1.0 / 4.0, 1.0 / 8.0 };
constexpr double minEchoSeconds = 0.02;
constexpr double maxEchoDelaySeconds = 3.9;
constexpr float maxEchoFeedback = 0.9f;
constexpr float silentMix = 0.001f;
constexpr float minCutoffHz = 20.0f;
// Share of the sample rate, which keeps the cutoff below half of it: 21600 Hz at 48 kHz.
constexpr float maxCutoffShare = 0.45f;
constexpr float filterDeadZone = 0.05f;
constexpr double gaterPhaseWrap = 1024.0;

// These three tables are indexed by FxUnit::Type, so their order must follow the enum and each
// needs numTypes entries.
const char* const typeNames[] = { "ECHO", "REVERB", "FLANGER", "FILTER", "CRUSH", "GATER" };
const char* const param1Names[] = { "TIME", "SIZE", "RATE", "FREQ", "BITS", "RATE" };
const char* const param2Names[] = { "FEEDB", "DAMP", "DEPTH", "RES", "DOWN", "GATE" };

// A tempo of 0 means none; the fallback also keeps the echo's division away from zero.
double tempoOrDefault (double bpm) noexcept
{
    return bpm > 1.0 ? bpm : FxUnit::fallbackBpm;
}
} // namespace

struct FxUnit::DspParts
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    juce::dsp::Reverb reverbFx;
    juce::dsp::Chorus<float> chorus;
    juce::dsp::StateVariableTPTFilter<float> filterFx;
};

// The references bind to objects inside dspParts, so it must stay declared before them in the
// class: members are initialised in declaration order.
FxUnit::FxUnit()
    : dspParts (std::make_unique<DspParts>()), delayLine (dspParts->delayLine), reverbFx (dspParts->reverbFx),
      chorus (dspParts->chorus), filterFx (dspParts->filterFx)
{
    prepare (defaultSampleRate, minScratchSamples);
}

// Defined here because the unique_ptr needs the complete DspParts to delete it.
FxUnit::~FxUnit() = default;

juce::String FxUnit::typeName (int t)
{
    return juce::isPositiveAndBelow (t, numTypes) ? typeNames[t] : "";
}

juce::String FxUnit::param1Name (int t)
{
    return juce::isPositiveAndBelow (t, numTypes) ? param1Names[t] : "";
}

juce::String FxUnit::param2Name (int t)
{
    return juce::isPositiveAndBelow (t, numTypes) ? param2Names[t] : "";
}

void FxUnit::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    const int scratchSize = std::max (minScratchSamples, blockSize);
    const juce::dsp::ProcessSpec spec{ sampleRate, (juce::uint32)scratchSize, 2 };

    // The longest delay echoDelaySeconds() returns is 3.9 s, below the 4 s reserved here: 187200
    // of 192016 samples at 48 kHz.
    delayLine.setMaximumDelayInSamples (echoHeadroomSamples + (int)(maxEchoSeconds * sampleRate));
    delayLine.prepare (spec);
    delayRamp.reset ((int)std::floor (sampleRate * delayRampSeconds));
    delayRamp.setCurrentAndTargetValue (delayRamp.getTargetValue());

    reverbFx.prepare (spec);

    chorus.prepare (spec);
    chorus.setCentreDelay (chorusCentreDelayMs);
    // Fully wet, because mixScratchIn() does the dry/wet blend itself.
    chorus.setMix (1.0f);

    scratch.setSize (2, scratchSize);

    filterFx.prepare (spec);
    filterFx.setResonance (filterResonance);
    const int blocks = blockSize < 2 ? 1 : blockSize;
    // This ramp moves once per block, so its length is counted in blocks: 48000 / 256 * 0.05 gives
    // 9 steps. The lower bound on blocks avoids dividing by zero.
    cutoffRamp.reset ((int)std::floor (sampleRate / blocks * cutoffRampSeconds));
    cutoffRamp.setCurrentAndTargetValue (initialCutoffHz);

    gateRamp.reset ((int)std::floor (sampleRate * gateRampSeconds));
    gateRamp.setCurrentAndTargetValue (1.0f);
    switchRamp.reset ((int)std::floor (sampleRate * switchRampSeconds));
    // Starting at 0 makes the next process() call count as faded, so it can adopt a type at once.
    switchRamp.setCurrentAndTargetValue (0.0f);
    wasOn = false;
    mixRamp.reset ((int)std::floor (sampleRate * mixRampSeconds));
    mixRamp.setCurrentAndTargetValue (mix.load (std::memory_order_relaxed));

    // Matches no type, so the first block that is switched on adopts the requested one and resets
    // the state.
    preparedType = -1;
}

// Leaves the mix and switch ramps and preparedType alone, since process() calls this in the middle
// of its own switching. A filterMode of 0 makes the filter set its type again, and a holdCounter
// of 0 makes the bitcrusher take a new sample at once.
void FxUnit::reset() noexcept
{
    delayLine.reset();
    delayRamp.setCurrentAndTargetValue (delayRamp.getTargetValue());
    reverbFx.reset();
    chorus.reset();
    filterFx.reset();
    filterMode = 0;
    heldLeft = heldRight = 0.0f;
    holdCounter = 0;
    gateRamp.setCurrentAndTargetValue (1.0f);
    gaterPhase = 0.0;
}

// At 120 BPM with p1 at 0.5, 2.5 rounds to index 3, half a beat, so the delay is 0.25 s. One beat
// at 15 BPM would be 4 s and is held to 3.9 s.
double FxUnit::echoDelaySeconds (double bpm, float p1) noexcept
{
    const int index = juce::jlimit (0, 5, (int)std::lround (p1 * 5.0f));
    return juce::jlimit (minEchoSeconds, maxEchoDelaySeconds,
                         MusicTime::secondsPerMinute / tempoOrDefault (bpm) * echoDivisions[index]);
}

void FxUnit::process (float* left, float* right, int n, double bpm, double beatPhase) noexcept
{
    // Switching off or to another type first fades the running effect out, so the output never
    // steps from wet to dry; only then are its tails cut.
    const bool wantOn = on.load (std::memory_order_relaxed) != 0;
    const int t = juce::jlimit (0, numTypes - 1, (int)type.load (std::memory_order_relaxed));
    const bool faded = switchRamp.getCurrentValue() <= 0.0f && !switchRamp.isSmoothing();
    if (faded)
    {
        // wasOn limits this clearing to once per fade-out, so an idle unit returns without
        // resetting every block.
        if (wasOn)
        {
            reset();
            wasOn = false;
        }
        passedThrough = !wantOn;
        if (!wantOn)
            return;
        if (t != preparedType)
        {
            preparedType = t;
            reset();
        }
    }
    passedThrough = false;
    // After a type change the old effect keeps running towards 0, and a later block that finds the
    // ramp at rest adopts the new type. Switching back before then just turns the ramp round, with
    // the state kept.
    switchRamp.setTargetValue (wantOn && t == preparedType ? 1.0f : 0.0f);
    wasOn = true;

    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));

    switch (preparedType)
    {
    case echo:
        runEcho (left, right, n, bpm);
        break;
    case reverb:
        runReverb (left, right, n);
        break;
    case flanger:
        runFlanger (left, right, n);
        break;
    case filter:
        runFilter (left, right, n);
        break;
    case bitcrusher:
        runBitcrusher (left, right, n);
        break;
    default:
        runGater (left, right, n, bpm, beatPhase);
        break;
    }
}

void FxUnit::runEcho (float* l, float* r, int n, double bpm) noexcept
{
    // The delay glides to its new length in samples, so a change of tempo or time does not jump
    // within the delay line.
    delayRamp.setTargetValue (
        (float)(echoDelaySeconds (bpm, param1.load (std::memory_order_relaxed)) * sampleRate));
    const float feedback =
        juce::jlimit (0.0f, maxEchoFeedback, param2.load (std::memory_order_relaxed) * maxEchoFeedback);
    float* io[2] = { l, r };
    for (int i = 0; i < n; ++i)
    {
        float heard = 1.0f;
        // Taken once per sample, outside the channel loop, so both channels share one value and
        // the ramps keep their timing.
        const float m = nextMix (heard);
        const float d = delayRamp.getNextValue();
        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = io[ch][i];
            // Read before the push, because the sample written includes this one as feedback. The
            // feedback gain stays at or below 0.9, so repeats die away.
            const float wet = delayLine.popSample (ch, d);
            delayLine.pushSample (ch, feedback * wet + heard * dry);
            io[ch][i] = (1.0f - m) * dry + m * wet;
        }
    }
}

bool FxUnit::mixStaysSilent (int n) noexcept
{
    // A linear ramp stays between its current and target values, so if both are silent the whole
    // block is. The ramps are still skipped forward, which lets a switch fade finish.
    if (mixRamp.getTargetValue() <= silentMix && mixRamp.getCurrentValue() <= silentMix)
    {
        skipMix (n);
        return true;
    }
    return false;
}

void FxUnit::copyHeardToScratch (const float* l, const float* r, int n) noexcept
{
    scratch.copyFrom (0, 0, l, n);
    scratch.copyFrom (1, 0, r, n);
    // At full level the gain is 1 throughout, so the plain copy is already right.
    if (!switchRamp.isSmoothing() && switchRamp.getCurrentValue() >= 1.0f)
        return;
    // The switch ramp's values for this block, without taking them: the mix takes them after.
    auto ahead = switchRamp;
    float* heardL = scratch.getWritePointer (0);
    float* heardR = scratch.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float heard = ahead.getNextValue();
        heardL[i] *= heard;
        heardR[i] *= heard;
    }
}

void FxUnit::mixScratchIn (float* l, float* r, int n) noexcept
{
    const float* wetL = scratch.getReadPointer (0);
    const float* wetR = scratch.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float m = nextMix();
        l[i] = (1.0f - m) * l[i] + m * wetL[i];
        r[i] = (1.0f - m) * r[i] + m * wetR[i];
    }
}

void FxUnit::runReverb (float* l, float* r, int n) noexcept
{
    // Without the effect the block stays dry. The scratch buffer is sized in prepare() and is not
    // grown here.
    if (mixStaysSilent (n) || n > scratch.getNumSamples())
        return;

    juce::Reverb::Parameters p;
    p.roomSize = juce::jlimit (0.0f, 1.0f, param1.load (std::memory_order_relaxed) * 0.8f + 0.2f);
    p.damping = param2.load (std::memory_order_relaxed);
    // Wet only: the dry signal is still in l and r, and mixScratchIn() adds its share.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverbFx.setParameters (p);

    copyHeardToScratch (l, r, n);
    juce::dsp::AudioBlock<float> block (scratch.getArrayOfWritePointers(), 2, (size_t)n);
    reverbFx.process (juce::dsp::ProcessContextReplacing<float> (block));
    mixScratchIn (l, r, n);
}

void FxUnit::runFlanger (float* l, float* r, int n) noexcept
{
    if (mixStaysSilent (n) || n > scratch.getNumSamples())
        return;

    const float p1 = param1.load (std::memory_order_relaxed);
    const float p2 = param2.load (std::memory_order_relaxed);
    chorus.setRate (juce::jlimit (0.05f, 4.0f, p1 * 2.0f + 0.05f));
    chorus.setDepth (juce::jlimit (0.05f, 1.0f, p2 * 0.8f + 0.2f));
    // The second parameter drives both depth and feedback: 0.5 gives a depth of 0.6 and a feedback
    // of 0.425.
    chorus.setFeedback (juce::jlimit (-0.9f, 0.9f, p2 * 0.85f));

    copyHeardToScratch (l, r, n);
    juce::dsp::AudioBlock<float> block (scratch.getArrayOfWritePointers(), 2, (size_t)n);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
    mixScratchIn (l, r, n);
}

void FxUnit::runFilter (float* l, float* r, int n) noexcept
{
    // Maps the parameter to -1..1: the left side is a lowpass, the right a highpass, and the dead
    // zone around the centre leaves the block dry. The exponential sweeps run from 20000 down to
    // 60 Hz on the left and from 20 up to 8000 Hz on the right.
    const float c = param1.load (std::memory_order_relaxed) * 2.0f - 1.0f;
    constexpr float span = 1.0f - filterDeadZone;
    int mode = 0;
    float target = 0.0f;
    if (c < -filterDeadZone)
    {
        mode = -1;
        target = 20000.0f * std::pow (0.003f, (-c - filterDeadZone) / span);
    }
    else if (c > filterDeadZone)
    {
        mode = 1;
        target = 20.0f * std::pow (400.0f, (c - filterDeadZone) / span);
    }

    // Entering a side starts with clean state and the cutoff already on target; gliding from the
    // other side's cutoff would sweep through unrelated frequencies.
    if (mode != filterMode && mode != 0)
    {
        filterFx.setType (mode < 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                   : juce::dsp::StateVariableTPTFilterType::highpass);
        filterFx.reset();
        cutoffRamp.setCurrentAndTargetValue (target);
    }
    // Recorded for the centre too, so leaving it sets the filter up afresh even on the same side.
    filterMode = mode;
    if (mode == 0)
    {
        skipMix (n);
        return;
    }

    filterFx.setResonance (juce::jlimit (0.5f, 4.0f, param2.load (std::memory_order_relaxed) * 3.0f + 0.7f));
    cutoffRamp.setTargetValue (target);
    filterFx.setCutoffFrequency (
        juce::jlimit (minCutoffHz, maxCutoffShare * (float)sampleRate, cutoffRamp.getNextValue()));

    float* io[2] = { l, r };
    for (int i = 0; i < n; ++i)
    {
        const float m = nextMix();
        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = io[ch][i];
            io[ch][i] = m * filterFx.processSample (ch, dry) + (1.0f - m) * dry;
        }
    }
}

void FxUnit::runBitcrusher (float* l, float* r, int n) noexcept
{
    // Steps per unit of amplitude: 4096 at 0, 128 at 0.5 and 4 at 1.
    const float levels = std::exp2 (12.0f - param1.load (std::memory_order_relaxed) * 10.0f);
    const int holdLength = 1 + (int)(param2.load (std::memory_order_relaxed) * 40.0f);
    for (int i = 0; i < n; ++i)
    {
        const float m = nextMix();
        // The counter carries over between blocks. With param2 at 0.5 the hold length is 21, so
        // one sample is taken and heard for 21; a length of 1 takes every sample.
        if (--holdCounter <= 0)
        {
            holdCounter = holdLength;
            heldLeft = std::round (levels * l[i]) / levels;
            heldRight = std::round (levels * r[i]) / levels;
        }
        l[i] = (1.0f - m) * l[i] + m * heldLeft;
        r[i] = (1.0f - m) * r[i] + m * heldRight;
    }
}

void FxUnit::runGater (float* l, float* r, int n, double bpm, double beatPhase) noexcept
{
    const int index = juce::jlimit (0, 3, (int)std::lround (param1.load (std::memory_order_relaxed) * 3.0f));
    const double cycle = gaterCycles[index];
    const double duty =
        juce::jlimit (0.15, 0.85, (double)param2.load (std::memory_order_relaxed) * 0.6 + 0.2);
    // Beats per sample. At 120 BPM and 48 kHz this is 1/24000, so a quarter-beat cycle lasts 6000
    // samples, and a duty of 0.5 opens the gate for 3000.
    const double step = tempoOrDefault (bpm) / MusicTime::secondsPerMinute / sampleRate;

    // A negative phase means no beat grid, so the gate runs on from where the last block ended.
    double d = beatPhase >= 0.0 ? beatPhase : gaterPhase;
    for (int i = 0; i < n; ++i)
    {
        const double position = d / cycle;
        const float open = duty > position - std::floor (position) ? 1.0f : 0.0f;
        if (open != gateRamp.getTargetValue())
            gateRamp.setTargetValue (open);
        // The ramp rounds off the gate's edges, which would click if the gain jumped between 0 and
        // 1.
        const float g = gateRamp.getNextValue();
        const float m = nextMix();
        const float gain = m * g + (1.0f - m);
        l[i] *= gain;
        r[i] *= gain;
        d += step;
    }
    // The wrap is a whole number of beats, and so of every cycle length, so it keeps the phase
    // small without shifting the gate.
    gaterPhase = std::fmod (d, gaterPhaseWrap);
}
