#pragma once

// A generated track for the engine and deck tests that need a plain tone.

#include "core/LoadedTrack.h"

#include <cmath>
#include <functional>
#include <memory>

namespace kelvotest
{
// Three notes whose pitch glides up and down by 2 % over eight seconds: smooth, but never the
// same waveform twice.
inline float glidingChord (double t)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double glide = 0.02, glidePeriod = 8.0;
    // The phase of a frequency f0 x (1 + glide x sin (2 pi t / glidePeriod)), integrated.
    const double bent = t + glide * glidePeriod / twoPi * (1.0 - std::cos (twoPi * t / glidePeriod));
    double sum = 0.0;
    for (const double hz : { 196.0, 246.94, 293.66 })
        sum += std::sin (twoPi * hz * bent);
    return (float)(0.15 * sum);
}

// A two-channel track of the given length holding a sine (or a constant when frequency is 0).
inline std::shared_ptr<LoadedTrack> makeToneTrack (double seconds, double frequency, float amplitude,
                                                   double sampleRate = 44100.0)
{
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(seconds * sampleRate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float v = frequency > 0.0 ? amplitude * (float)std::sin (juce::MathConstants<double>::twoPi *
                                                                       frequency * i / sampleRate)
                                        : amplitude;
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->sampleRate = sampleRate;
    track->numSamples = length;
    track->durationSeconds = length / sampleRate;
    return track;
}

// A track of the signal (seconds to sample) on both channels, with a beat grid from 0.
inline std::shared_ptr<LoadedTrack> makeSignalTrack (double seconds,
                                                     const std::function<float (double)>& signal, double bpm,
                                                     double sampleRate = 44100.0)
{
    auto track = makeToneTrack (seconds, 0.0, 0.0f, sampleRate);
    for (int i = 0; i < track->audio.getNumSamples(); ++i)
    {
        const float v = signal (i / sampleRate);
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->bpm = bpm;
    track->firstBeat = 0.0;
    track->firstDownbeat = 0.0;
    return track;
}
} // namespace kelvotest
