/*
 * Runs a deck's audio through trim, a three-way band split with a gain per band, a sweepable
 * filter and the fader, sample by sample and in place. prepare() sets up filters and ramps for a
 * sample rate; process() then reads the atomic controls once per block as ramp targets and calls
 * updateFilter() before its sample loop. The gains move per sample, the filter's cutoff once per
 * block.
 */
#include "audio/ChannelStrip.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// Holds the juce_dsp filters out of the header. The strip's filter references point into this
// object, so it has to be created before they are bound and live as long as they do.
struct ChannelStrip::DspParts
{
    juce::dsp::LinkwitzRileyFilter<float> crossoverLow, crossoverHigh, phaseCompensator;
    juce::dsp::StateVariableTPTFilter<float> channelFilter;
};

ChannelStrip::ChannelStrip()
    : dspParts (std::make_unique<DspParts>()), crossoverLow (dspParts->crossoverLow),
      crossoverHigh (dspParts->crossoverHigh), phaseCompensator (dspParts->phaseCompensator),
      channelFilter (dspParts->channelFilter)
{
    prepare (defaultSampleRate, 512);
}

// Defined here because the unique_ptr needs the complete DspParts to delete it.
ChannelStrip::~ChannelStrip() = default;

void ChannelStrip::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    const juce::dsp::ProcessSpec spec{ sampleRate, (juce::uint32)std::max (1, blockSize), 2 };

    using LR = juce::dsp::LinkwitzRileyFilterType;
    crossoverLow.setType (LR::lowpass);
    // Also set to low-pass, but the two-output processSample() used below gives the low and the
    // high part whatever the type.
    crossoverHigh.setType (LR::lowpass);
    // The mid and high bands pass the second crossover and take on its phase shift; the low band
    // does not. This all-pass at the same frequency gives the low band the same shift, so that the
    // bands add up flat at unity gains.
    phaseCompensator.setType (LR::allpass);
    for (auto* f : { &crossoverLow, &crossoverHigh, &phaseCompensator })
        f->prepare (spec);
    crossoverLow.setCutoffFrequency (lowCrossover);
    crossoverHigh.setCutoffFrequency (highCrossover);
    phaseCompensator.setCutoffFrequency (highCrossover);

    channelFilter.prepare (spec);
    channelFilter.setResonance (filterResonance);
    // Keeps the earlier cutoff but fits it to the new rate: at 44.1 kHz the upper limit is 19845
    // Hz.
    channelFilter.setCutoffFrequency (
        juce::jlimit (minCutoffHz, maxCutoffShare * (float)sampleRate, channelFilter.getCutoffFrequency()));
    filterActive = false;
    // Mode 0 makes the next updateFilter() with the knob turned start the filter afresh.
    filterMode = 0;

    // 882 steps at 44.1 kHz.
    const int gainSteps = (int)std::floor (sampleRate * gainRampSeconds);
    for (auto* r : { &trimRamp, &lowRamp, &midRamp, &highRamp, &volumeRamp })
    {
        r->reset (gainSteps);
        r->setCurrentAndTargetValue (1.0f);
    }

    // The cutoff ramp counts blocks, not samples: 44100 / 512 * 0.05 gives 4 steps. With blocks of
    // 4096 it gives 0 and the cutoff jumps straight to its target. The divisor also guards against
    // a block size of 0.
    const int blocksPerSecondDivisor = blockSize < 2 ? 1 : blockSize;
    cutoffRamp.reset ((int)std::floor (sampleRate / blocksPerSecondDivisor * cutoffRampSeconds));
    cutoffRamp.setCurrentAndTargetValue (initialCutoffHz);
}

// The cutoff moves exponentially over the knob's way outside the dead zone. At -0.53 half of that
// way is used, giving 20000 * sqrt(0.003), about 1095 Hz; at 0.53 it is 20 * sqrt(400) = 400 Hz.
std::pair<int, float> ChannelStrip::filterTarget (float k) noexcept
{
    constexpr float span = 1.0f - filterDeadZone;
    if (k < -filterDeadZone)
        return { -1, lowPassTopHz * std::pow (lowPassSpan, (-k - filterDeadZone) / span) };
    if (k > filterDeadZone)
        return { 1, highPassBottomHz * std::pow (highPassSpan, (k - filterDeadZone) / span) };
    return { 0, 0.0f };
}

void ChannelStrip::updateFilter() noexcept
{
    if (filterOn.load (std::memory_order_relaxed) == 0)
    {
        filterMode = 0;
        filterActive = false;
        return;
    }

    const auto [mode, target] = filterTarget (filter.load (std::memory_order_relaxed));
    // On entering a mode or changing sides the old filter state and cutoff belong to another
    // sound, so the state is cleared and the cutoff starts at its target instead of sweeping
    // there.
    if (mode != filterMode && mode != 0)
    {
        channelFilter.setType (mode < 0 ? juce::dsp::StateVariableTPTFilterType::lowpass
                                        : juce::dsp::StateVariableTPTFilterType::highpass);
        channelFilter.reset();
        cutoffRamp.setCurrentAndTargetValue (target);
    }
    filterMode = mode;
    filterActive = mode != 0;
    if (!filterActive)
        return;

    cutoffRamp.setTargetValue (target);
    // The one step of the ramp for this block. The limit matters at the low-pass end, where 20 kHz
    // is too high for a 44.1 kHz rate.
    const float fc =
        juce::jlimit (minCutoffHz, maxCutoffShare * (float)sampleRate, cutoffRamp.getNextValue());
    channelFilter.setCutoffFrequency (fc);
}

void ChannelStrip::process (float* left, float* right, int numSamples, float* cueLeft,
                            float* cueRight) noexcept
{
    // A killed band aims at gain 0 and so fades over the ramp, while its knob value stays
    // untouched for when it is switched on again.
    auto bandTarget = [] (const std::atomic<float>& gain, const std::atomic<std::uint8_t>& on)
    { return on.load (std::memory_order_relaxed) != 0 ? gain.load (std::memory_order_relaxed) : 0.0f; };

    trimRamp.setTargetValue (trim.load (std::memory_order_relaxed));
    lowRamp.setTargetValue (bandTarget (eqLow, lowOn));
    midRamp.setTargetValue (bandTarget (eqMid, midOn));
    highRamp.setTargetValue (bandTarget (eqHigh, highOn));
    volumeRamp.setTargetValue (volume.load (std::memory_order_relaxed));

    updateFilter();

    const bool cue = cueLeft != nullptr && cueRight != nullptr;
    float* io[2] = { left, right };
    float* cueIo[2] = { cueLeft, cueRight };
    float largest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // Taken once per sample, outside the channel loop, so both channels get the same gain and
        // the ramps run at their proper speed.
        const float trimGain = trimRamp.getNextValue();
        const float lowGain = lowRamp.getNextValue();
        const float midGain = midRamp.getNextValue();
        const float highGain = highRamp.getNextValue();
        const float volumeGain = volumeRamp.getNextValue();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = trimGain * io[ch][i];
            float low, rest, mid, high;
            crossoverLow.processSample (ch, x, low, rest);
            crossoverHigh.processSample (ch, rest, mid, high);
            low = phaseCompensator.processSample (ch, low);

            float y = low * lowGain + mid * midGain + high * highGain;
            if (filterActive)
                y = channelFilter.processSample (ch, y);
            // Copied before the fader, so the deck can be heard in the headphones while its volume
            // is down.
            if (cue)
                cueIo[ch][i] = y;

            const float out = y * volumeGain;
            io[ch][i] = out;
            largest = std::max (largest, std::abs (out));
        }
    }

    // Clears tiny leftovers in the filter state, which would otherwise decay into slow denormal
    // numbers.
    for (auto* f : { &crossoverLow, &crossoverHigh, &phaseCompensator })
        f->snapToZero();

    peak.store (largest, std::memory_order_relaxed);
}
