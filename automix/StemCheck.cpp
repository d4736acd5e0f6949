/*
 * Compares separated stems with the track they belong to and turns the vocal pair into a loudness
 * curve. stemReconstructionError sums the stems over the excerpt chosen by reconstructionWindow,
 * and stemQualityAcceptable judges the number; vocalEnvelope works on its own. The stems buffer
 * holds two channels per stem, with the vocals first.
 */
#include "automix/StemCheck.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr int minCheckedSamples = 1000;
constexpr double checkedSeconds = 5.0;
constexpr double silentEnergy = 1e-9;
constexpr double envelopeWindowSeconds = 0.25;
constexpr double minEnvelopePeak = 1e-6;
constexpr int numStems = 4;
} // namespace

StemWindow reconstructionWindow (int n, double sampleRate)
{
    StemWindow w;
    w.start = n / 3;
    // A short track limits the window to its last two thirds: 6 s of audio is checked from 2 s to
    // 6 s.
    w.length = std::min ((int)(sampleRate * checkedSeconds), n - n / 3);
    return w;
}

double stemReconstructionError (const juce::AudioBuffer<float>& track, const juce::AudioBuffer<float>& stems,
                                double sampleRate)
{
    const int n = std::min (track.getNumSamples(), stems.getNumSamples());
    if (track.getNumChannels() < 1 || stems.getNumChannels() < 2 * numStems || n <= minCheckedSamples)
        return -1.0;
    const auto w = reconstructionWindow (n, sampleRate);
    double e = 0.0, r = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        // A mono track is compared with both sides of the stems through its single channel.
        const float* x = track.getReadPointer (std::min (c, track.getNumChannels() - 1));
        const float* v = stems.getReadPointer (c);
        const float* d = stems.getReadPointer (2 + c);
        const float* b = stems.getReadPointer (4 + c);
        const float* m = stems.getReadPointer (6 + c);
        for (int i = w.start; i < w.start + w.length; ++i)
        {
            const double diff = (double)v[i] + d[i] + b[i] + m[i] - x[i];
            e += diff * diff;
            r += (double)x[i] * x[i];
        }
    }
    // Dividing by the track's own energy makes the error independent of its loudness.
    return r > silentEnergy ? std::sqrt (e / r) : 1.0;
}

bool stemQualityAcceptable (double reconstructionError)
{
    return std::isfinite (reconstructionError) && reconstructionError <= maxStemReconstructionError;
}

std::vector<float> vocalEnvelope (const juce::AudioBuffer<float>& stems, double sampleRate)
{
    std::vector<float> env;
    if (stems.getNumChannels() < 2 || !(sampleRate > 0.0))
        return env;
    // vocalEnvelopeRate in the header states the same spacing as a rate, so the two must change
    // together.
    const int window = std::max (1, (int)(sampleRate * envelopeWindowSeconds));
    const int total = stems.getNumSamples();
    const float* l = stems.getReadPointer (0);
    const float* r = stems.getReadPointer (1);
    env.reserve ((size_t)(total / window + 1));
    for (int start = 0; start < total; start += window)
    {
        // The last window can be shorter and is averaged over its own length.
        const int end = std::min (total, start + window);
        double sum = 0.0;
        for (int i = start; i < end; ++i)
        {
            const double mono = 0.5 * ((double)l[i] + r[i]);
            sum += mono * mono;
        }
        env.push_back ((float)std::sqrt (sum / (double)(end - start)));
    }
    if (env.empty())
        return env;
    // The lower limit avoids a division by zero; a silent stem stays at 0 throughout.
    const float peak = std::max ((float)minEnvelopePeak, *std::max_element (env.begin(), env.end()));
    for (auto& v : env)
        v /= peak;
    return env;
}
} // namespace automix
