/*
 * Stores a hand-edited beat grid through the call that also takes analysis values, in a queued
 * library task, and then announces the change.
 */
#include "library/LibraryService.h"

namespace
{
// A hand-edited grid is certain.
constexpr double userGridConfidence = 1.0;
constexpr double noDownbeatConfidence = -1.0;
constexpr int userGridAnalysisVersion = 27;
constexpr double keepPowerScore = -1.0;
} // namespace

void LibraryService::saveBeatgrid (juce::int64 trackId, double bpm, double firstBeat, double firstDownbeat,
                                   double barOrigin)
{
    if (trackId <= 0)
        return;

    enqueueTask (
        [this, trackId, bpm, firstBeat, firstDownbeat, barOrigin]
        {
            // Checked when the task runs; with a closed library nothing is stored or announced.
            if (!database().isOpen())
                return;
            // The empty waveform, key and negative power score leave the stored ones alone.
            database().storeAnalysis (trackId, bpm, firstBeat, {}, {}, userGridConfidence, firstDownbeat,
                                      firstDownbeat >= 0.0 ? userGridConfidence : noDownbeatConfidence,
                                      userGridAnalysisVersion, keepPowerScore, 0, AnalysisStructures(),
                                      LibraryDatabase::userGridWrite, barOrigin);
            notifyLibraryChanged();
        },
        false);
}
