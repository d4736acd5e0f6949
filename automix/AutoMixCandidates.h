#pragma once

// The AutoMix track pool: which library rows may follow the current track, what each costs and
// how the next one is picked. Pure functions on their arguments; any thread.

#include "library/db/LibraryDatabase.h"
#include "library/db/TrackRow.h"
#include "setcreator/SetPlanner.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct AutoMixCandidate
{
    std::int64_t trackId = 0;
    juce::String filePath;
    double bpm = 0.0; // 0 or less: unknown
    juce::String key;
    int rating = 0;
};

namespace automixpool
{
// Grid and downbeat confidence a PhraseMix candidate needs; an unknown one counts as -1.
constexpr double minPhraseConfidence = 0.5;
constexpr double tempoTolerance = 0.06;
// The tempo cost at the tolerance edge, with room for rounding.
constexpr double maxCompatibleTempoCost = 1.000000001;
constexpr double maxCompatibleKeyDistance = 2.5;
constexpr double tempoCostWeight = 2.0;
constexpr double ratingWeight = 0.1;
constexpr int maxRating = 5;
constexpr int randomTopCount = 4;
constexpr double maxRandomDraw = 0.999999;
// Why engine 2.0 cannot mix a pool none of whose tracks reaches its grid confidence.
inline constexpr const char* phraseEngineRefusal =
    "AutoMix-Engine 2.0 mischt nur Tracks, deren Takt-Eins die Analyse sicher erkennt "
    "(Downbeat-Konfidenz ab 0,5), und kein Track der Quelle erreicht das. Engine 1.0 mischt sie.";
} // namespace automixpool

// The library query for the pool: every track of the playlist, or of the folder when one is
// set, slowest first.
LibraryDatabase::Query makePoolQuery (std::int64_t playlistId, const juce::String& folder);

// The usable rows in pool order: never missing files and, for PhraseMix (algorithm 1), only
// tracks whose beat grid and downbeats were found with confidence.
std::vector<AutoMixCandidate> buildCandidates (const std::vector<TrackRow>& rows, int algorithm);

bool isKnownKey (const juce::String& key);

double candidateCost (double targetBpm, const juce::String& referenceKey, const AutoMixCandidate& candidate,
                      bool halfDouble);

// Each returns an index into candidates, or -1 when every candidate is the current track, has
// no tempo or is excluded.
int pickCheapestCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                           const std::vector<AutoMixCandidate>& candidates,
                           const std::vector<std::int64_t>& excluded, bool halfDouble);

// As the cheapest, among candidates within the tempo tolerance and not clashing in key.
int pickCompatibleCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                             const std::vector<AutoMixCandidate>& candidates,
                             const std::vector<std::int64_t>& excluded, bool halfDouble);

// One of the four cheapest, chosen by u in [0, 1).
int pickRandomTopCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                            const std::vector<AutoMixCandidate>& candidates,
                            const std::vector<std::int64_t>& excluded, bool halfDouble, double u);

// The planner's candidates from the pool rows: tracks with a tempo, never missing files and,
// for PhraseMix, only confident grids. Energy and danceability are left absent.
std::vector<setplan::Candidate> makePlanCandidates (const std::vector<TrackRow>& rows, int algorithm);

// The next track chosen from a pool answer, as AutoMix does it track by track. Pure, so that a
// large pool is worked through off the message thread; the caller applies the outcome.
struct NextTrackChoice
{
    bool found = false;
    AutoMixCandidate candidate;
    bool eqIsolationFallback = false; // no compatible candidate: an EQ-isolation transition
    bool logIsolation = false;        // write the PhraseMix line that names the candidate
    bool historyReset = false;        // the history was reset to the current track to find one
};

// random is the engine's generator, advanced once per draw; the caller keeps the advanced copy.
NextTrackChoice chooseNextTrack (const std::vector<TrackRow>& rows, int algorithm, double targetBpm,
                                 const juce::String& referenceKey, std::int64_t currentTrackId,
                                 bool halfDouble, const std::vector<std::int64_t>& played,
                                 const std::vector<std::int64_t>& rejected, juce::Random& random);
