#pragma once

// Small signal helpers for the audio tests: sines, RMS, decibels and a steady-state gain
// measurement of any in-place stereo processor.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kelvotest
{
inline float rms (const float* s, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double)s[i] * s[i];
    return n > 0 ? (float)std::sqrt (sum / n) : 0.0f;
}

// The largest difference between neighbouring samples in [from, to): a click shows as a step
// far above what the signal itself takes.
inline float maxStep (const std::vector<float>& s, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, s.size()); ++i)
        step = std::max (step, std::abs (s[i] - s[i - 1]));
    return step;
}

// A sine of amplitude 0.5, as steadyGain feeds.
inline std::vector<float> sine (double frequency, double sampleRate, int length)
{
    std::vector<float> s ((size_t)length);
    for (int i = 0; i < length; ++i)
        s[(size_t)i] =
            0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return s;
}

inline float toDb (float gain)
{
    return 20.0f * std::log10 (std::max (gain, 1.0e-9f));
}

// Magnitude of one frequency in a block (Goertzel), scaled so that a sine of amplitude a gives a.
inline float toneMagnitude (const float* s, int n, double frequency, double sampleRate)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return (float)(2.0 * std::sqrt (std::max (0.0, power)) / n);
}

using StereoProcessor = std::function<void (float* left, float* right, int numSamples)>;

// Feeds a sine of the given frequency through process in blocks and returns the output/input
// RMS ratio over the last measureSeconds, after settleSeconds of run-in.
inline float steadyGain (const StereoProcessor& process, double frequency, double sampleRate,
                         int blockSize = 256, double settleSeconds = 0.3, double measureSeconds = 0.2)
{
    const int total = (int)((settleSeconds + measureSeconds) * sampleRate);
    const int measureFrom = (int)(settleSeconds * sampleRate);
    std::vector<float> left ((size_t)blockSize), right ((size_t)blockSize);
    double inSum = 0.0, outSum = 0.0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        for (int i = 0; i < n; ++i)
            left[(size_t)i] = right[(size_t)i] =
                0.5f *
                (float)std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate);
        std::vector<float> input (left.begin(), left.begin() + n);
        process (left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
            if (start + i >= measureFrom)
            {
                inSum += (double)input[(size_t)i] * input[(size_t)i];
                outSum += (double)left[(size_t)i] * left[(size_t)i];
            }
    }
    return inSum > 0.0 ? (float)std::sqrt (outSum / inSum) : 0.0f;
}
} // namespace kelvotest
