#include "automix/AutoMixCandidates.h"
#include "analysis/KeyNotation.h"
#include "automix/BpmTransitionCost.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace automixpool;

LibraryDatabase::Query makePoolQuery (std::int64_t playlistId, const juce::String& folder)
{
    LibraryDatabase::Query query;
    query.sortColumn = "bpm";
    query.ascending = true;
    query.playlistId = folder.isEmpty() ? playlistId : 0;
    query.folder = folder;
    return query;
}

namespace
{
// A NaN confidence fails the test as well.
bool hasConfidentGrid (const TrackRow& row)
{
    return row.gridConfidence >= automixpool::minPhraseConfidence &&
           row.downbeatConfidence >= automixpool::minPhraseConfidence;
}
} // namespace

std::vector<AutoMixCandidate> buildCandidates (const std::vector<TrackRow>& rows, int algorithm)
{
    std::vector<AutoMixCandidate> candidates;
    candidates.reserve (rows.size());
    for (const auto& row : rows)
    {
        if (row.missing)
            continue;
        if (algorithm == 1 && !hasConfidentGrid (row))
            continue;
        candidates.push_back ({ row.id, row.filePath, row.bpm, row.key, row.rating });
    }
    return candidates;
}

bool isKnownKey (const juce::String& key)
{
    int number = 0;
    bool minor = false;
    return parseWheelCode (keyToWheelCode (key), number, minor);
}

double candidateCost (double targetBpm, const juce::String& referenceKey, const AutoMixCandidate& candidate,
                      bool halfDouble)
{
    return tempoCostWeight * bpmTransitionCost (targetBpm, candidate.bpm, tempoTolerance, halfDouble) +
           keyDistance (referenceKey, candidate.key) -
           ratingWeight * std::clamp (candidate.rating, 0, maxRating);
}

namespace
{
bool isSkipped (const AutoMixCandidate& candidate, std::int64_t currentTrackId,
                const std::vector<std::int64_t>& excluded)
{
    return candidate.trackId == currentTrackId || !(candidate.bpm > 0.0) ||
           std::find (excluded.begin(), excluded.end(), candidate.trackId) != excluded.end();
}

int pickCheapest (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                  const std::vector<AutoMixCandidate>& candidates, const std::vector<std::int64_t>& excluded,
                  bool halfDouble, bool compatibleOnly)
{
    const auto referenceKnown = compatibleOnly && isKnownKey (referenceKey);
    int best = -1;
    double bestCost = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& candidate = candidates[i];
        if (isSkipped (candidate, currentTrackId, excluded))
            continue;
        if (compatibleOnly)
        {
            if (bpmTransitionCost (targetBpm, candidate.bpm, tempoTolerance, halfDouble) >
                maxCompatibleTempoCost)
                continue;
            if (referenceKnown && isKnownKey (candidate.key) &&
                keyDistance (referenceKey, candidate.key) > maxCompatibleKeyDistance)
                continue;
        }
        const auto cost = candidateCost (targetBpm, referenceKey, candidate, halfDouble);
        // Strictly lower: on equal cost the earlier (slower) row stays.
        if (best < 0 || cost < bestCost)
        {
            best = static_cast<int> (i);
            bestCost = cost;
        }
    }
    return best;
}
} // namespace

int pickCheapestCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                           const std::vector<AutoMixCandidate>& candidates,
                           const std::vector<std::int64_t>& excluded, bool halfDouble)
{
    return pickCheapest (targetBpm, referenceKey, currentTrackId, candidates, excluded, halfDouble, false);
}

int pickCompatibleCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                             const std::vector<AutoMixCandidate>& candidates,
                             const std::vector<std::int64_t>& excluded, bool halfDouble)
{
    return pickCheapest (targetBpm, referenceKey, currentTrackId, candidates, excluded, halfDouble, true);
}

int pickRandomTopCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                            const std::vector<AutoMixCandidate>& candidates,
                            const std::vector<std::int64_t>& excluded, bool halfDouble, double u)
{
    std::vector<std::pair<double, int>> ranked;
    ranked.reserve (candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!isSkipped (candidates[i], currentTrackId, excluded))
            ranked.emplace_back (candidateCost (targetBpm, referenceKey, candidates[i], halfDouble),
                                 static_cast<int> (i));
    if (ranked.empty())
        return -1;

    const auto k = std::min (static_cast<int> (ranked.size()), randomTopCount);
    // Only the k cheapest need ordering; equal costs fall back to the row order, so one draw
    // always gives one pick.
    std::partial_sort (ranked.begin(), ranked.begin() + k, ranked.end());
    // NaN draws count as 0.
    const auto draw = std::isnan (u) ? 0.0 : std::clamp (u, 0.0, maxRandomDraw);
    const auto i = std::clamp (static_cast<int> (std::floor (k * draw)), 0, k - 1);
    return ranked[static_cast<size_t> (i)].second;
}

std::vector<setplan::Candidate> makePlanCandidates (const std::vector<TrackRow>& rows, int algorithm)
{
    std::vector<setplan::Candidate> candidates;
    candidates.reserve (rows.size());
    for (const auto& row : rows)
    {
        if (row.missing || !(row.bpm > 0.0) || (algorithm == 1 && !hasConfidentGrid (row)))
            continue;
        setplan::Candidate c;
        c.id = row.id;
        c.filePath = row.filePath;
        c.title = row.title;
        c.artist = row.artist;
        c.key = row.key;
        c.genre = row.genre;
        c.bpm = row.bpm;
        c.power = row.powerScore;
        c.energy = -1.0;
        c.danceability = -1.0;
        c.durationSeconds = row.duration;
        c.rating = row.rating;
        c.gridConfidence = row.gridConfidence;
        candidates.push_back (std::move (c));
    }
    return candidates;
}
