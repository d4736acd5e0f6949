#pragma once

// The analysis' own first estimate of tempo, beat phase and downbeat, made from the features
// of its single decoding pass: autocorrelation tempo, comb search for period and phase, a
// check of the 3:2 and 2:3 relatives, a vote among phase candidates of three novelty curves
// and a downbeat chosen by bar-position contrast. Looks at the middle three minutes only.
// Pure function on the analysis thread.

#include "analysis/beatgrid/Cancel.h"

#include <juce_core/juce_core.h>

#include <vector>

struct TempoEstimate
{
    double bpm = 0.0;
    double firstBeat = 0.0;
    double confidence = 0.0;
    double firstDownbeat = -1.0;
    double downbeatConfidence = 0.0;
    juce::String error; // German, untranslated; ends the analysis with bpm 0
    bool cancelled = false;
};

struct TempoFeatures
{
    double sampleRate = 0.0;    // frames come every 512 samples
    std::vector<float> novelty; // one per frame
    std::vector<float> rms;     // two per frame (half blocks)
    std::vector<float> rms80;   // two per frame, signal low-passed at 80 Hz
    std::vector<float> midBand; // one per frame, 200..2000 Hz magnitude sum
};

TempoEstimate estimateTempo (const TempoFeatures& features, const beatgrid::CancelQuery& cancel = {});

namespace tempoestimate
{
inline const char* const tooLittleMaterial = "Zu wenig Material für die Tempoerkennung";
inline const char* const noBeats = "Keine erkennbaren Beats";
} // namespace tempoestimate
