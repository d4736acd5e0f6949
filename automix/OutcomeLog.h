#pragma once

// The outcome log of classic transitions: how many transitions ran per band of final scores and
// how many of them ended normally, kept in "automix_outcomes.json" in the data folder, and the
// gate those counts calibrate. Pure apart from the two file functions; message thread.

#include <juce_core/juce_core.h>

#include <array>

namespace automix
{
struct OutcomeStats
{
    static constexpr int numBuckets = 5;
    std::array<int, numBuckets> total{};
    std::array<int, numBuckets> ok{};
    bool loaded = false;
};

// The data folder's "automix_outcomes.json"; an empty File when the platform gives no
// application data folder.
juce::File outcomeLogFile();

// Bucket 0..4 of a score: fifths of 0..1, 1.0 in the last, negative or non-finite in the first.
int outcomeBucket (double score);

double calibratedGate (const OutcomeStats& stats, double defaultGate, double minSuccessRate);

juce::var outcomeStatsToJson (const OutcomeStats& stats);
// Sets all counters to 0 first; missing or malformed members leave theirs at 0.
void outcomeStatsFromJson (OutcomeStats& stats, const juce::var& json);

// Reads the counters of an existing file into stats (all 0 when it is absent or not JSON).
void readOutcomeStats (const juce::File& file, OutcomeStats& stats);
// Replaces the file through a temporary file beside it; false when that failed.
bool writeOutcomeStats (const juce::File& file, const OutcomeStats& stats);
} // namespace automix
