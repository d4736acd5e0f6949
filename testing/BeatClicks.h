#pragma once

// A click on every beat, and where the clicks of a rendered signal are heard: for tests that
// compare the beat phase of decks by ear rather than by their published figures.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace kelvotest
{
// Two channels of silence with a decaying 1.5 kHz click starting on every beat from firstBeat.
inline juce::AudioBuffer<float> makeBeatClicks (double seconds, double bpm, double firstBeat,
                                                double sampleRate)
{
    constexpr double clickHz = 1500.0;
    constexpr double decaySeconds = 0.005;
    constexpr double clickSeconds = 0.04;
    constexpr float level = 0.8f;
    const int length = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    for (double t = firstBeat; t + clickSeconds < seconds; t += 60.0 / bpm)
    {
        const int start = (int)std::lround (t * sampleRate);
        for (int i = 0; i < (int)(clickSeconds * sampleRate); ++i)
        {
            const double x = i / sampleRate;
            const auto v = level * (float)(std::exp (-x / decaySeconds) *
                                           std::sin (juce::MathConstants<double>::twoPi * clickHz * x));
            audio.setSample (0, start + i, v);
            audio.setSample (1, start + i, v);
        }
    }
    return audio;
}

// The energy centres (seconds from the signal's start) of the clicks in [from, to): each click
// starts where the signal first passes the threshold and is weighed over the 60 ms around it.
inline std::vector<double> clickCentres (const std::vector<float>& s, double sampleRate, double from,
                                         double to)
{
    constexpr float threshold = 0.1f;
    constexpr double before = 0.01, after = 0.05, gap = 0.2;
    std::vector<double> centres;
    const auto end = std::min (s.size(), (size_t)(to * sampleRate));
    for (auto i = (size_t)(from * sampleRate); i < end; ++i)
    {
        if (std::abs (s[i]) < threshold)
            continue;
        const auto a = i - std::min (i, (size_t)(before * sampleRate));
        const auto b = std::min (s.size(), i + (size_t)(after * sampleRate));
        double energy = 0.0, moment = 0.0;
        for (auto k = a; k < b; ++k)
        {
            energy += (double)s[k] * s[k];
            moment += (double)s[k] * s[k] * (double)k;
        }
        centres.push_back (moment / energy / sampleRate);
        i += (size_t)(gap * sampleRate);
    }
    return centres;
}
} // namespace kelvotest
