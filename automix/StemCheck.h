#pragma once

// Checks on delivered stems: how far the four stems' sum is from the decoded track (the
// reconstruction error over five seconds from a third into the track) and the coarse vocal
// envelope the transition's vocal gate reads. Pure; any thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace automix
{
// Stems whose sum is further than this from the track are not blended.
constexpr double maxStemReconstructionError = 0.35;
constexpr double vocalEnvelopeRate = 4.0; // windows per second

struct StemWindow
{
    int start = 0;
    int length = 0;
};

// The checked window for n common samples at the sample rate.
StemWindow reconstructionWindow (int n, double sampleRate);

// sqrt(E / R) over the window, 1 when the track is silent there; -1 when there is nothing to
// check (no track channel, or 1000 common samples or fewer).
double stemReconstructionError (const juce::AudioBuffer<float>& track, const juce::AudioBuffer<float>& stems,
                                double sampleRate);

// Accepts an error up to the limit; a non-finite error fails.
bool stemQualityAcceptable (double reconstructionError);

// Plain RMS of the vocal stem's mono sum per quarter second, scaled so the loudest window is 1.
std::vector<float> vocalEnvelope (const juce::AudioBuffer<float>& stems, double sampleRate);
} // namespace automix
