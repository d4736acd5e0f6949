/*
 * Turns library rows into candidates and picks the next track by a cost made of tempo change and
 * key distance, less a share for the rating. chooseNextTrack ties it together: it builds the
 * candidates, runs one of the pick functions over them and, when nothing is found, tries again
 * with looser rules. The picks share PickContext, which drops unusable tracks and remembers key
 * results for the length of one pick. They return an index into the candidate vector, or -1 for
 * none, so that vector must not change until the index has been used.
 */
#include "automix/AutoMixCandidates.h"
#include "analysis/KeyNotation.h"
#include "setcreator/BpmTransitionCost.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

using namespace automixpool;

// A folder takes precedence: when one is given, the playlist id is set to 0. The ascending tempo
// order matters later, because ties between equal costs go to the earlier row.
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

// Keeps the order of the rows, which the tie-breaking relies on. Rows without a usable tempo stay
// in here and are only passed over during a pick, by PickContext::isSkipped.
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

// Only the success of the parse counts; the parsed number and mode are thrown away.
bool isKnownKey (const juce::String& key)
{
    int number = 0;
    bool minor = false;
    return parseWheelCode (keyToWheelCode (key), number, minor);
}

// The same formula as PickContext::cost, without its cache, so a change to one has to be made in
// the other. A rating outside 0 to maxRating counts as the nearer bound.
double candidateCost (double targetBpm, const juce::String& referenceKey, const AutoMixCandidate& candidate,
                      bool halfDouble)
{
    return tempoCostWeight * bpmTransitionCost (targetBpm, candidate.bpm, tempoTolerance, halfDouble) +
           keyDistance (referenceKey, candidate.key) -
           ratingWeight * std::clamp (candidate.rating, 0, maxRating);
}

namespace
{
// What one pick needs again and again over a large pool: the excluded ids sorted for binary
// search, and the key distance of each key text computed once.
class PickContext
{
public:
    PickContext (const juce::String& referenceKey, std::int64_t currentTrackId,
                 const std::vector<std::int64_t>& excluded)
        : reference (referenceKey), current (currentTrackId), sortedExcluded (excluded)
    {
        // The binary search in isSkipped needs this order. The list is a copy, so the caller's
        // vector keeps its own.
        std::sort (sortedExcluded.begin(), sortedExcluded.end());
    }

    bool isSkipped (const AutoMixCandidate& candidate) const
    {
        // Written as a negation so that a NaN tempo is skipped along with zero and negative ones.
        return candidate.trackId == current || !(candidate.bpm > 0.0) ||
               std::binary_search (sortedExcluded.begin(), sortedExcluded.end(), candidate.trackId);
    }

    // The text alone is enough as cache key because the reference key is fixed for the life of the
    // context. In a pool of 5000 rows with 24 different key texts, keyDistance runs 24 times.
    double keyCost (const juce::String& key)
    {
        const auto found = keyCosts.find (key);
        if (found != keyCosts.end())
            return found->second;
        const auto d = keyDistance (reference, key);
        keyCosts.emplace (key, d);
        return d;
    }

    bool knownKey (const juce::String& key)
    {
        const auto found = knownKeys.find (key);
        if (found != knownKeys.end())
            return found->second;
        const bool known = isKnownKey (key);
        knownKeys.emplace (key, known);
        return known;
    }

    double cost (double targetBpm, const AutoMixCandidate& candidate, bool halfDouble)
    {
        return tempoCostWeight * bpmTransitionCost (targetBpm, candidate.bpm, tempoTolerance, halfDouble) +
               keyCost (candidate.key) - ratingWeight * std::clamp (candidate.rating, 0, maxRating);
    }

private:
    juce::String reference;
    std::int64_t current;
    // Sorted once in the constructor and not changed afterwards.
    std::vector<std::int64_t> sortedExcluded;
    struct KeyHash
    {
        size_t operator() (const juce::String& key) const noexcept { return (size_t)key.hashCode64(); }
    };
    std::unordered_map<juce::String, double, KeyHash> keyCosts;
    std::unordered_map<juce::String, bool, KeyHash> knownKeys;
};

// One pass over the pool that keeps the lowest cost so far. With compatibleOnly, candidates over
// the tempo or key limit are dropped before their cost is compared, so a high rating cannot buy
// them back in.
int pickCheapest (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                  const std::vector<AutoMixCandidate>& candidates, const std::vector<std::int64_t>& excluded,
                  bool halfDouble, bool compatibleOnly)
{
    PickContext context (referenceKey, currentTrackId, excluded);
    const auto referenceKnown = compatibleOnly && isKnownKey (referenceKey);
    // The index doubles as the "nothing yet" mark, so bestCost needs no special start value; a
    // cost may well be negative once the rating is subtracted.
    int best = -1;
    double bestCost = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& candidate = candidates[i];
        if (context.isSkipped (candidate))
            continue;
        if (compatibleOnly)
        {
            // The limit applies to the bare tempo cost, before tempoCostWeight.
            if (bpmTransitionCost (targetBpm, candidate.bpm, tempoTolerance, halfDouble) >
                maxCompatibleTempoCost)
                continue;
            // The key limit holds only when both keys can be read. With an unknown key on either
            // side the candidate stays in, and its key distance still counts in the cost.
            if (referenceKnown && context.knownKey (candidate.key) &&
                context.keyCost (candidate.key) > maxCompatibleKeyDistance)
                continue;
        }
        const auto cost = context.cost (targetBpm, candidate, halfDouble);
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

// Ranks the usable candidates by cost and lets u, expected between 0 and 1, choose among the
// cheapest few. No tempo or key limit applies, so -1 means that every candidate was skipped.
int pickRandomTopCandidate (double targetBpm, const juce::String& referenceKey, std::int64_t currentTrackId,
                            const std::vector<AutoMixCandidate>& candidates,
                            const std::vector<std::int64_t>& excluded, bool halfDouble, double u)
{
    PickContext context (referenceKey, currentTrackId, excluded);
    std::vector<std::pair<double, int>> ranked;
    ranked.reserve (candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!context.isSkipped (candidates[i]))
            ranked.emplace_back (context.cost (targetBpm, candidates[i], halfDouble), static_cast<int> (i));
    if (ranked.empty())
        return -1;

    // Limited to the pool size, so that the partial sort stays inside the vector when few
    // candidates are left.
    const auto k = std::min (static_cast<int> (ranked.size()), randomTopCount);
    // Only the k cheapest need ordering; equal costs fall back to the row order, so one draw
    // always gives one pick.
    std::partial_sort (ranked.begin(), ranked.begin() + k, ranked.end());
    // NaN draws count as 0.
    const auto draw = std::isnan (u) ? 0.0 : std::clamp (u, 0.0, maxRandomDraw);
    // With k = 4 and a draw of 0.5, floor (2.0) gives index 2, the third cheapest. The clamp keeps
    // the index within the sorted part.
    const auto i = std::clamp (static_cast<int> (std::floor (k * draw)), 0, k - 1);
    return ranked[static_cast<size_t> (i)].second;
}

std::vector<setplan::Candidate> makePlanCandidates (const std::vector<TrackRow>& rows, int algorithm)
{
    std::vector<setplan::Candidate> candidates;
    candidates.reserve (rows.size());
    for (const auto& row : rows)
    {
        // Unlike buildCandidates, this drops rows without a positive tempo right away, NaN
        // included.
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
        // This and the danceability are not taken from the row; every candidate gets -1.
        c.energy = -1.0;
        c.danceability = -1.0;
        c.durationSeconds = row.duration;
        c.rating = row.rating;
        c.gridConfidence = row.gridConfidence;
        candidates.push_back (std::move (c));
    }
    return candidates;
}

// Algorithm 1 first looks for a compatible track, then for the cheapest one without limits, and
// only then forgets the history and repeats both steps. The other algorithms draw at random from
// the cheapest and have just the history reset to fall back on.
NextTrackChoice chooseNextTrack (const std::vector<TrackRow>& rows, int algorithm, double target,
                                 const juce::String& key, std::int64_t current, bool halfDouble,
                                 const std::vector<std::int64_t>& played,
                                 const std::vector<std::int64_t>& rejected, juce::Random& random)
{
    const bool phraseMix = algorithm == 1;
    const auto candidates = buildCandidates (rows, algorithm);
    // Rejected tracks count only for algorithm 1; the other algorithms may pick them again.
    auto exclusions = [&] (const std::vector<std::int64_t>& history)
    {
        auto excluded = history;
        if (phraseMix)
            excluded.insert (excluded.end(), rejected.begin(), rejected.end());
        return excluded;
    };

    NextTrackChoice choice;
    auto excluded = exclusions (played);
    // Only the random pick consumes a number from random, so algorithm 1 leaves the generator
    // untouched.
    int pick = phraseMix ? pickCompatibleCandidate (target, key, current, candidates, excluded, halfDouble)
                         : pickRandomTopCandidate (target, key, current, candidates, excluded, halfDouble,
                                                   random.nextDouble());
    if (pick < 0)
    {
        // An id of 0 stands for no current track and is not excluded.
        std::vector<std::int64_t> currentOnly;
        if (current != 0)
            currentOnly.push_back (current);

        if (phraseMix)
        {
            // Same exclusions as before but no limits, so a track that has not been played wins
            // over a compatible one that has.
            pick = pickCheapestCandidate (target, key, current, candidates, excluded, halfDouble);
            if (pick >= 0)
            {
                choice.eqIsolationFallback = choice.logIsolation = true;
            }
            else if (played.size() > 1)
            {
                choice.historyReset = true;
                // With played {5, 9}, current 9 and rejected {7}, the exclusions shrink from {5,
                // 9, 7} to {9, 7}: track 5 is free again, while the rejected one stays out.
                excluded = exclusions (currentOnly);
                pick = pickCompatibleCandidate (target, key, current, candidates, excluded, halfDouble);
                if (pick < 0)
                {
                    pick = pickCheapestCandidate (target, key, current, candidates, excluded, halfDouble);
                    // After a reset only this flag is set; logIsolation is left as it was, unlike
                    // in the fallback before the reset.
                    choice.eqIsolationFallback = pick >= 0;
                }
            }
        }
        else if (played.size() > 1)
        {
            // The first draw fails only when every candidate was skipped, so giving up the history
            // is the one thing left to loosen. The flag is set even if the second draw finds
            // nothing.
            choice.historyReset = true;
            pick = pickRandomTopCandidate (target, key, current, candidates, currentOnly, halfDouble,
                                           random.nextDouble());
        }
    }
    if (pick >= 0)
    {
        choice.found = true;
        // The candidate is copied, as the local vector ends with this call.
        choice.candidate = candidates[(size_t)pick];
    }
    return choice;
}
