/*
 * Renders the stems in two stages: begin() turns the block's settings into ramp targets, then
 * read() builds each sample stem by stem, interpolating, filtering, blending and summing. The
 * voices share the ramps, but each has filter states of its own. prepare() has to come first,
 * since it sets the ramp lengths and the coefficients lowPass() works with. read() does not check
 * the buffer and relies on begin() having returned true.
 */
#include "audio/DeckStemMixer.h"

#include "audio/CubicInterpolation.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampGain (float gain) noexcept
{
    return juce::jlimit (0.0f, DeckStemMixer::maxGain, gain);
}
} // namespace

void DeckStemMixer::prepare (double sampleRate, const std::array<float, numStems>& gains) noexcept
{
    const int rampLength = rampSamplesFor (rampSeconds, sampleRate);
    for (int i = 0; i < numStems; ++i)
        for (auto* ramp : { &leftGains[(size_t)i], &rightGains[(size_t)i] })
        {
            ramp->length = rampLength;
            ramp->jumpTo (clampGain (gains[(size_t)i]));
        }

    for (auto& f : filtered)
    {
        f.length = rampSamplesFor (filterFadeSeconds, sampleRate);
        f.jumpTo (0.0f);
    }
    filters.fill ({});
    // The tangent makes up for the frequency warping of the digital filter, so the cutoff lands on
    // the wanted frequency. At 44100 Hz, g is tan (pi * 600 / 44100), about 0.0428.
    const double g = std::tan (juce::MathConstants<double>::pi * filterCutoffHz / sampleRate);
    const double r2 = 1.0 / filterResonance;
    filterG = (float)g;
    filterR2 = (float)r2;
    filterH = (float)(1.0 / (1.0 + r2 * g + g * g));
}

bool DeckStemMixer::begin (bool mixOn, const Settings& settings) noexcept
{
    const bool wasPlaying = playing;
    // read() takes channels up to 2 * 3 + 1 = 7 and clamps to length - 1, so it needs all eight
    // channels and at least one sample.
    playing =
        mixOn && buffer != nullptr && buffer->getNumChannels() >= minChannels && buffer->getNumSamples() >= 1;
    if (!playing)
        return false;

    for (int i = 0; i < numStems; ++i)
    {
        const float g = clampGain (settings.gains[(size_t)i]);
        const float b = juce::jlimit (-1.0f, 1.0f, settings.balances[(size_t)i]);
        // Balance only turns the opposite side down: b = 0.5 gives left g * 0.5 and right g.
        leftGains[(size_t)i].setTarget (g * (b <= 0.0f ? 1.0f : 1.0f - b));
        rightGains[(size_t)i].setTarget (g * (b >= 0.0f ? 1.0f : 1.0f + b));
        filtered[(size_t)i].setTarget (i == settings.filteredStem ? 1.0f : 0.0f);
        if (!wasPlaying)
        {
            leftGains[(size_t)i].snap();
            rightGains[(size_t)i].snap();
            filtered[(size_t)i].snap();
        }
    }
    // Stems coming in fade in with the deck's switch to them: their low-passes start from silence,
    // not from what they held when the stems last played.
    if (!wasPlaying)
        filters.fill ({});
    return true;
}

float DeckStemMixer::lowPass (FilterState& state, size_t channel, float in) const noexcept
{
    // A topology-preserving state-variable filter; its low-pass output.
    auto& s1 = state.s1[channel];
    auto& s2 = state.s2[channel];
    // Solves the feedback loop in closed form from the stored states, so filterH must always match
    // filterG and filterR2.
    const float high = (in - (filterR2 + filterG) * s1 - s2) * filterH;
    const float band = filterG * high + s1;
    s1 = filterG * high + band;
    const float low = filterG * band + s2;
    s2 = filterG * band + low;
    return low;
}

void DeckStemMixer::read (double position, int voice, float& left, float& right) noexcept
{
    const auto length = (std::int64_t)buffer->getNumSamples();
    const double x = std::min ((double)(length - 1), position);
    const bool stepGains = voice == playheadVoice;
    // Voice -1 uses slot 0, voice 0 slot 1, and so on.
    auto& stemFilters = filters[(size_t)(voice + 1)];

    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int i = 0; i < numStems; ++i)
    {
        float l = interpolateCubic (buffer->getReadPointer (2 * i), length, x);
        float r = interpolateCubic (buffer->getReadPointer (2 * i + 1), length, x);
        auto& filter = stemFilters[(size_t)i];
        const float lowLeft = lowPass (filter, 0, l);
        const float lowRight = lowPass (filter, 1, r);
        auto& wet = filtered[(size_t)i];
        const float w = stepGains ? wet.next() : wet.current;
        l += w * (lowLeft - l);
        r += w * (lowRight - r);
        auto& gainLeft = leftGains[(size_t)i];
        auto& gainRight = rightGains[(size_t)i];
        sumLeft += (stepGains ? gainLeft.next() : gainLeft.current) * l;
        sumRight += (stepGains ? gainRight.next() : gainRight.current) * r;
    }
    left = sumLeft;
    right = sumRight;
}
