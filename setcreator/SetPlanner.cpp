// planSet: pool, slot count, energy targets, pinned tracks, the slot-by-slot choice, roles and
// the closing warnings. Everything a candidate contributes that does not depend on the slot is
// worked out once, so the slot loop only looks up tables and adds numbers. The terms are added
// in one fixed order, which keeps results bit-identical across runs and threads.

#include "setcreator/SetPlanner.h"

#include "analysis/KeyNotation.h"
#include "setcreator/BpmTransitionCost.h"
#include "setcreator/KeyTables.h"
#include "setcreator/StringInterner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace setplan
{
namespace
{
constexpr double bpmTolerance = 0.06;
constexpr double unknownTrackSeconds = 300.0;
constexpr double minimumAverageSeconds = 30.0;
constexpr double secondsPerMinute = 60.0;
constexpr int maxRating = 5;

constexpr double harmonicScale = 0.2;
constexpr double tempoCostWeight = 2.0;
constexpr double ratingInTransition = 0.1;
constexpr double wantedKeyMoveBonus = -0.85;
constexpr double tempoTargetWeight = 6.0;
constexpr double softWindowWeight = 0.05;
constexpr double preferredKeyBonus = -0.6;
constexpr double preferredTrackBonus = -1.2;
constexpr double ratingBonus = -0.08;
constexpr double jitterRange = 4294967295.0;
constexpr double customWeight = 5.0;
constexpr double varietyWeight = 4.0;
constexpr double flowHarmonyShare = 0.6;
constexpr double flowTempoShare = 0.4;
constexpr double flowTempoSpan = 12.0;
constexpr double maxKeyDistance = 3.0;
constexpr double percent = 100.0;

const juce::String noPoolWarning{ "Keine passenden Tracks (Analyse/BPM-Fenster/Ausschluesse pruefen)." };
const juce::String unusableMandatoryWarning{ "Pflicht-Track nicht verwendbar (Regelkonflikt): " };
const juce::String relaxedArtistWarning{ "Artist-Abstand an einzelnen Stellen gelockert (Pool zu klein)." };
const juce::String clashWarning{ "Ein Pflicht-Track erzeugt einen nicht freigegebenen Key-Uebergang." };
const juce::String unplacedMandatoryWarning{ "Pflicht-Track konnte nicht platziert werden: " };

// Walks a candidate's duplicate key (title, "|" and artist, lower-cased, spaces removed) one
// character at a time, so keys are hashed and compared without being built.
class DuplicateKey
{
public:
    // Holds pointers into the candidate's own strings, so the candidate must outlive the walk.
    // "Blue Sky" by "DJ A" reads as "bluesky|dja".
    explicit DuplicateKey (const Candidate& c)
        : text (c.title.getCharPointer()), artist (c.artist.getCharPointer())
    {
    }

    // The next character, 0 at the end.
    juce::juce_wchar next()
    {
        for (;;)
        {
            const auto ch = *text;
            if (ch == 0)
            {
                // The first terminator ends the title and yields the separator, the second ends
                // the whole key. Without the separator, "ab" by "c" would equal "a" by "bc".
                if (inArtist)
                    return 0;
                inArtist = true;
                text = artist;
                return '|';
            }
            ++text;
            if (ch != ' ')
                return fold (ch);
        }
    }

    // Must see the same folded characters as equal(), since keys that compare equal have to hash
    // alike. Collisions are harmless because insert() compares the texts as well.
    static std::uint64_t hash (const Candidate& c)
    {
        DuplicateKey key (c);
        std::uint64_t h = 1469598103934665603ull;
        for (auto ch = key.next(); ch != 0; ch = key.next())
            h = (h ^ (std::uint64_t)ch) * 1099511628211ull;
        return h;
    }

    static bool equal (const Candidate& a, const Candidate& b)
    {
        DuplicateKey x (a), y (b);
        for (;;)
        {
            const auto cx = x.next();
            if (cx != y.next())
                return false;
            if (cx == 0)
                return true;
        }
    }

private:
    juce::CharPointer_UTF8 text, artist;
    bool inArtist = false;

    // The framework's lower-casing; plain ASCII letters directly, they dominate.
    static juce::juce_wchar fold (juce::juce_wchar ch)
    {
        if (ch < 0x80)
            return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
        return juce::CharacterFunctions::toLowerCase (ch);
    }
};

// The set of duplicate keys seen so far: open addressing on the key's hash, exact comparison.
class SeenKeys
{
public:
    SeenKeys (const std::vector<Candidate>& list) : candidates (list)
    {
        // A power of two, so that masking can replace the modulo, and at least twice the list
        // size: 100 candidates get 256 slots. With each candidate inserted at most once, a free
        // slot remains and the probe loop in insert() ends.
        size_t capacity = 16;
        while (capacity < list.size() * 2)
            capacity *= 2;
        slots.assign (capacity, Slot{});
    }

    // Records candidate i's key; false when the key was seen before.
    bool insert (int i)
    {
        const auto& c = candidates[(size_t)i];
        const auto h = DuplicateKey::hash (c);
        const auto mask = slots.size() - 1;
        for (auto at = (size_t)h & mask;; at = (at + 1) & mask)
        {
            auto& slot = slots[at];
            if (slot.index < 0)
            {
                slot = { h, i };
                return true;
            }
            // The cheap hash test comes first, so texts are walked only for likely matches.
            if (slot.hash == h && DuplicateKey::equal (candidates[(size_t)slot.index], c))
                return false;
        }
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        int index = -1;
    };
    const std::vector<Candidate>& candidates;
    std::vector<Slot> slots;
};

// The vector must be sorted ascending, as sortedCopy returns it; on unsorted ids the bisection
// would miss entries.
bool sortedContains (const std::vector<std::int64_t>& sorted, std::int64_t id)
{
    return std::binary_search (sorted.begin(), sorted.end(), id);
}

std::vector<std::int64_t> sortedCopy (const std::vector<std::int64_t>& ids)
{
    auto s = ids;
    std::sort (s.begin(), s.end());
    return s;
}

// What the slot loop needs of one usable candidate.
struct Entry
{
    int index = 0; // into the caller's list
    int code = keys::unreadable;
    int artist = 0;  // exact artist text
    int folded = -1; // case-folded artist, -1 for the empty artist
    bool hasArtist = false;
    std::uint32_t indexHash = 0;
    double bpm = 0.0;
    double power = 0.0;
    double energy = 0.0;
    double danceability = -1.0;
    double rating = 0.0;
    double softWindow[2]{}; // low and high window terms, 0 when they do not apply
    double preferredKey = 0.0;
    double preferredTrack = 0.0;
    double seconds = 0.0;
};

// Works through one plan and is then spent: run() fills the members in order and moves the result
// out. Params and candidates are held by reference, so both must outlive the call.
class Planner
{
public:
    Planner (const Params& p, const std::vector<Candidate>& c)
        : params (p), candidates (c), tables (keys::tables())
    {
    }

    Result run();

private:
    const Params& params;
    const std::vector<Candidate>& candidates;
    const keys::Tables& tables;
    Result result;

    std::vector<std::int64_t> excludedIds, preferredIds;
    std::array<bool, keys::indexCount> excludedCode{}, preferredCode{};
    StringInterner keyTexts;
    std::vector<int> codeOfKeyText;
    StringInterner exactArtists{ 1024 };
    StringInterner foldedArtists{ 1024 };
    std::vector<int> foldedOfExact;

    std::vector<Entry> entries; // the pool in list order, then pinned tracks from outside it
    size_t poolSize = 0;

    // Libraries hold a few dozen distinct key texts: each is converted once.
    int codeOf (const juce::String& key)
    {
        // Relies on the interner numbering new texts 0, 1, 2 and so on, so that each push_back
        // lands at the position of its id.
        bool isNew = false;
        const auto id = keyTexts.intern (key, isNew);
        if (isNew)
            codeOfKeyText.push_back (keys::wheelIndex (key));
        return codeOfKeyText[(size_t)id];
    }

    // Same verdict as acceptsCandidate, but using the sorted ids and code flags that run()
    // prepares; calling it before that would let excluded tracks through.
    bool accepts (const Candidate& c, int code) const
    {
        if (!(c.bpm > 0.0) || sortedContains (excludedIds, c.id) || excludedCode[(size_t)code])
            return false;
        if (params.strictBpmWindow)
        {
            if (params.bpmMin > 0.0 && c.bpm < params.bpmMin)
                return false;
            if (params.bpmMax > 0.0 && c.bpm > params.bpmMax)
                return false;
        }
        return true;
    }

    // Gathers the slot-independent cost terms. preferredIds and preferredCode must be filled
    // beforehand, and the artist ids it hands out determine the array sizes used later in run().
    Entry makeEntry (int index, int code);
    void warnOnce (const juce::String& text) { result.warnings.addIfNotAlreadyThere (text); }
};

Entry Planner::makeEntry (int index, int code)
{
    const auto& c = candidates[(size_t)index];
    Entry e;
    e.index = index;
    e.code = code;
    e.indexHash = (std::uint32_t)index * 83492791u;
    e.bpm = c.bpm;
    e.power = c.power;
    // A negative or NaN energy counts as missing and is replaced by power.
    e.energy = c.energy >= 0.0 ? c.energy : c.power;
    e.danceability = c.danceability;
    e.rating = (double)std::clamp (c.rating, 0, maxRating);
    e.seconds = c.durationSeconds;

    bool isNew = false;
    e.artist = exactArtists.intern (c.artist, isNew);
    // foldedOfExact grows in step with the exact artist ids, so each spelling is lower-cased once.
    // "ABBA" and "Abba" get two exact ids but share one folded id, which the variety count uses.
    if (isNew)
    {
        auto folded = -1;
        if (c.artist.isNotEmpty())
            folded = foldedArtists.intern (c.artist.toLowerCase(), isNew);
        foldedOfExact.push_back (folded);
    }
    e.folded = foldedOfExact[(size_t)e.artist];
    e.hasArtist = c.artist.isNotEmpty();

    // With a strict window, tracks outside it were already refused. Otherwise each BPM outside
    // costs 0.05: with a lower bound of 120, a 110 BPM track pays 0.5.
    if (!params.strictBpmWindow)
    {
        if (params.bpmMin > 0.0 && c.bpm < params.bpmMin)
            e.softWindow[0] = softWindowWeight * (params.bpmMin - c.bpm);
        if (params.bpmMax > 0.0 && c.bpm > params.bpmMax)
            e.softWindow[1] = softWindowWeight * (c.bpm - params.bpmMax);
    }
    e.preferredKey = preferredCode[(size_t)code] ? preferredKeyBonus : 0.0;
    e.preferredTrack = sortedContains (preferredIds, c.id) ? preferredTrackBonus : 0.0;
    return e;
}

Result Planner::run()
{
    // Step 1: the character's weights.
    const auto weights = characterWeights (params.character, params.harmonicWeight, params.creativity);
    const bool custom = params.character == characterCustom;

    excludedIds = sortedCopy (params.excludedTrackIds);
    preferredIds = sortedCopy (params.preferredTrackIds);
    // Exclusions and preferences are resolved once per code, leaving one array lookup per track
    // instead of a string search.
    for (int code = 0; code < keys::indexCount; ++code)
    {
        const auto text = keys::wheelCodeText (code);
        excludedCode[(size_t)code] = params.excludedKeys.contains (text);
        preferredCode[(size_t)code] = params.preferredKeys.contains (text);
    }

    // Step 2: the pool, without duplicates, and the known durations.
    std::vector<int> codes (candidates.size(), -1);
    SeenKeys seenKeys (candidates);
    entries.reserve (candidates.size());
    double durationSum = 0.0;
    int durationCount = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& c = candidates[i];
        const auto code = codeOf (c.key);
        // Stored before the acceptance test, as step 6 looks up codes by candidate index and can
        // pin tracks that never entered the pool.
        codes[i] = code;
        if (!accepts (c, code))
            continue;
        // Reached by accepted tracks only, so a refused copy does not shut out a usable one later
        // in the list. The first usable copy wins.
        const bool known = !seenKeys.insert ((int)i);
        // Tracks without a title are all kept, since an empty title says nothing about two tracks
        // being the same.
        if (known && c.title.isNotEmpty())
            continue;

        entries.push_back (makeEntry ((int)i, code));
        if (c.durationSeconds > 0.0)
        {
            durationSum += c.durationSeconds;
            ++durationCount;
        }
    }
    poolSize = entries.size();

    // Step 3.
    if (poolSize == 0)
    {
        result.warnings.add (noPoolWarning);
        // result is a member, so a plain return would copy it; the move is fine because the
        // planner is not used again.
        return std::move (result);
    }

    // Step 4: average length and slot count, clamped while still a double.
    const auto average = durationCount > 0 ? durationSum / durationCount : unknownTrackSeconds;
    const auto rawSlots =
        std::round (params.minutes * secondsPerMinute / std::max (average, minimumAverageSeconds));
    // The comparison is false for NaN as well, so an unusable length gives one slot rather than an
    // undefined conversion to int.
    const auto slotCount = rawSlots >= 1.0 ? (int)std::min (rawSlots, (double)poolSize) : 1;
    if (rawSlots > (double)poolSize)
        result.shortfall = Shortfall::tooFewTracks;

    // Step 5.
    std::vector<double> targets ((size_t)slotCount);
    // Positions run from exactly 0 to exactly 1. A single slot takes position 0, as the division
    // would be 0 / 0.
    for (int i = 0; i < slotCount; ++i)
        targets[(size_t)i] = energyAt (params, slotCount == 1 ? 0.0 : (double)i / (double)(slotCount - 1));

    // Step 6: pinned tracks; an id listed twice is pinned once.
    std::vector<int> pinned ((size_t)slotCount, -1); // entry per slot
    std::vector<char> used;
    if (!params.mandatoryTrackIds.empty())
    {
        const auto wanted = [&]
        {
            auto w = sortedCopy (params.mandatoryTrackIds);
            w.erase (std::unique (w.begin(), w.end()), w.end());
            return w;
        }();
        // Maps each wanted id to the first candidate carrying it, in a single pass over the list;
        // -1 means the id is not there.
        std::vector<int> firstIndex (wanted.size(), -1);
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            const auto at = std::lower_bound (wanted.begin(), wanted.end(), candidates[i].id);
            if (at != wanted.end() && *at == candidates[i].id &&
                firstIndex[(size_t)(at - wanted.begin())] < 0)
                firstIndex[(size_t)(at - wanted.begin())] = (int)i;
        }

        std::set<std::int64_t> handled;
        int freeSlots = slotCount;
        // Goes through the caller's order, not the sorted one, since earlier ids get first pick of
        // the slots.
        for (const auto id : params.mandatoryTrackIds)
        {
            if (!handled.insert (id).second)
                continue;
            const auto index =
                firstIndex[(size_t)(std::lower_bound (wanted.begin(), wanted.end(), id) - wanted.begin())];
            if (index < 0 || !accepts (candidates[(size_t)index], codes[(size_t)index]))
            {
                result.warnings.add (unusableMandatoryWarning + juce::String (id));
                continue;
            }
            // Carries on instead of breaking, so that later unusable ids still get their own
            // warning. The tracks skipped here are reported in step 13.
            if (freeSlots == 0)
                continue;

            const auto& c = candidates[(size_t)index];
            int best = -1;
            double bestDistance = 0.0;
            // Takes the free slot whose target lies closest to the track's power, the earlier one
            // on a tie. With targets 0.3, 0.6, 0.9, a track of power 0.8 takes the third slot, and
            // a following one of 0.85 has to settle for the second.
            for (int s = 0; s < slotCount; ++s)
            {
                if (pinned[(size_t)s] >= 0)
                    continue;
                const auto d = std::abs (targets[(size_t)s] - c.power);
                if (best < 0 || d < bestDistance)
                {
                    best = s;
                    bestDistance = d;
                }
            }

            // The pool holds candidates in list order, so a pinned one is found by bisection.
            const auto inPool = std::lower_bound (entries.begin(), entries.begin() + (std::ptrdiff_t)poolSize,
                                                  index, [] (const Entry& e, int i) { return e.index < i; });
            int entry = 0;
            if (inPool != entries.begin() + (std::ptrdiff_t)poolSize && inPool->index == index)
                entry = (int)(inPool - entries.begin());
            else
            {
                entry = (int)entries.size();
                // An accepted track is missing from the pool when it was dropped as a duplicate.
                // It is appended behind poolSize, so it can fill its pinned slot but is not
                // offered to free slots.
                entries.push_back (makeEntry (index, codes[(size_t)index]));
            }
            pinned[(size_t)best] = entry;
            // used runs parallel to entries and has to grow with it before it is indexed.
            used.resize (entries.size(), 0);
            used[(size_t)entry] = 1;
            --freeSlots;
        }
    }
    // Covers the case without pinned tracks, where used is still empty.
    used.resize (entries.size(), 0);

    // Steps 7 to 11: the slots in order.
    const auto maxPerArtist = std::max (params.maxTracksPerArtist, 1);
    const auto minArtistGap = std::max (params.artistDistance, params.noArtistInARow ? 1 : 0);
    const auto& limits = params.keyMoveLimits;
    auto& counts = result.keyMoveCounts;
    // Sized only now, because steps 2 and 6 can both add artists; no new ids appear after this
    // point.
    std::vector<int> artistCount ((size_t)exactArtists.size(), 0);
    std::vector<int> artistLastSlot ((size_t)exactArtists.size(), -1);
    std::vector<char> foldedInSet ((size_t)foldedArtists.size(), 0);
    int distinctArtists = 0;

    std::array<double, variantTargetCount> target{};
    std::array<bool, variantTargetCount> targetOn{};
    for (size_t k = 0; k < (size_t)variantTargetCount; ++k)
    {
        // A negative target switches that criterion off. The others are percentages: 70 becomes
        // 0.7.
        targetOn[k] = params.variantTargets[k] >= 0;
        target[k] = std::clamp ((double)params.variantTargets[k] / percent, 0.0, 1.0);
    }

    // Either tempo stands in for the other when one is missing, so a lone start tempo of 124 gives
    // a flat line at 124.
    const double startBpm = params.startBpm > 0.0 ? params.startBpm : params.endBpm;
    const double endBpm = params.endBpm > 0.0 ? params.endBpm : params.startBpm;
    const bool tempoTarget = params.startBpm > 0.0 || params.endBpm > 0.0;
    // The parts of jitterHash that do not change within a plan.
    const auto seedPart =
        (std::uint32_t)params.seed * 73856093u - (std::uint32_t)params.character * 1130469199u;

    // Points into entries, which is safe to keep across slots because entries no longer grows once
    // step 6 is done.
    const Entry* previous = nullptr;
    double runningSeconds = 0.0;
    std::vector<double> rowTargets;
    rowTargets.reserve ((size_t)slotCount);

    // Slots are filled strictly front to back, each choice depending on the previous track and the
    // counts so far. Nothing is revised later, and a free slot does not look ahead to a pinned
    // track behind it.
    for (int n = 0; n < slotCount; ++n)
    {
        const auto x = targets[(size_t)n];
        const auto p = slotCount == 1 ? 0.0 : (double)n / (double)(slotCount - 1);
        // The tempo line runs straight from start to end: 120 to 130 over 11 slots asks for 125 in
        // the sixth.
        const auto tempo = tempoTarget ? startBpm + (endBpm - startBpm) * p : 0.0;

        int chosen = pinned[(size_t)n];
        if (chosen < 0)
        {
            const auto slotHash = seedPart ^ ((std::uint32_t)n * 19349663u);
            // One table row per slot, picked by the previous track's key. The first slot has no
            // predecessor, so the key and tempo transition terms fall away.
            const auto* distanceRow =
                previous != nullptr ? tables.distance[(size_t)previous->code].data() : nullptr;
            const auto* moveRow =
                previous != nullptr ? tables.moveType[(size_t)previous->code].data() : nullptr;
            const bool gate = previous != nullptr && !params.allowKeyClashes;
            const auto variety = (double)(n + 1);

            int bestNormal = -1, bestRelaxed = -1;
            double costNormal = 0.0, costRelaxed = 0.0;
            int refusedByArtist = 0, refusedByKey = 0; // why a slot found nothing

            // Stops at poolSize, leaving out the pinned extras behind it. A lower cost is better,
            // and bonuses are negative.
            for (size_t j = 0; j < poolSize; ++j)
            {
                if (used[j] != 0)
                    continue;
                const auto& e = entries[j];
                // A hard limit, unlike the artist distance below. It is tested before the key
                // rules, so a track that breaks both counts as refused by artist.
                if (artistCount[(size_t)e.artist] >= maxPerArtist)
                {
                    ++refusedByArtist;
                    continue;
                }

                int move = keyMoveUnreadable;
                if (moveRow != nullptr)
                {
                    move = moveRow[e.code];
                    // Refuses moves outside the nine known types and moves whose limit is used up;
                    // a limit of 0 bans a move, a negative one leaves it open. Unreadable keys
                    // pass. The move >= 0 test has to come first because move indexes the arrays.
                    if (gate && (move == keyMoveOther || (move >= 0 && limits[(size_t)move] >= 0 &&
                                                          counts[(size_t)move] >= limits[(size_t)move])))
                    {
                        ++refusedByKey;
                        continue;
                    }
                }

                const auto last = artistLastSlot[(size_t)e.artist];
                // Does not refuse the track but marks it as second choice. If the artist last
                // played in slot 4 and the gap is 3, slots 5 and 6 are too close and 7 is free
                // again. Tracks without an artist are exempt.
                const bool relaxed = e.hasArtist && last >= 0 && n - last < minArtistGap;

                double cost = 0.0;
                double kd = 0.0;
                if (previous != nullptr)
                    kd = distanceRow[e.code];

                if (!custom && previous != nullptr)
                {
                    const auto tc =
                        bpmTransitionCost (previous->bpm, e.bpm, bpmTolerance, params.allowHalfDouble);
                    // From 120 to 126 BPM the deviation is 0.05, so tc is 0.05 / 0.06 = 0.83. With
                    // key distance 1 and rating 3 the bracket is 1.67 + 1 - 0.3 = 2.37, before the
                    // transition weight.
                    cost += weights.harmonic * kd * harmonicScale +
                            weights.transition * (tempoCostWeight * tc + kd - ratingInTransition * e.rating);
                    // A positive limit is also a wish: until it is met, the move earns a bonus.
                    // Step 14 reports wishes left open.
                    if (move >= 0 && limits[(size_t)move] >= 1 && counts[(size_t)move] < limits[(size_t)move])
                        cost += wantedKeyMoveBonus;
                }

                // Custom mode replaces the transition and energy terms with distances to the
                // targets that are switched on.
                if (custom)
                {
                    if (targetOn[0])
                        cost += customWeight * std::abs (e.energy - target[0]);
                    // A negative danceability means unknown and adds no cost, so such tracks are
                    // not penalised.
                    if (targetOn[1] && e.danceability >= 0.0)
                        cost += customWeight * std::abs (e.danceability - target[1]);
                    if (previous != nullptr && (targetOn[2] || targetOn[3]))
                    {
                        const auto h = std::clamp (1.0 - kd / maxKeyDistance, 0.0, 1.0);
                        if (targetOn[2])
                            cost += customWeight * std::abs (h - target[2]);
                        if (targetOn[3])
                        {
                            // Tempo closeness falls from 1 at equal tempi to 0 at 12 BPM apart.
                            // Key distance 1 gives h = 0.67 and 6 BPM give b = 0.5, so the flow is
                            // 0.6 * 0.67 + 0.4 * 0.5 = 0.6; against a target of 0.8 that costs 5 *
                            // 0.2 = 1.
                            const auto b =
                                std::clamp (1.0 - std::abs (previous->bpm - e.bpm) / flowTempoSpan, 0.0, 1.0);
                            cost += customWeight *
                                    std::abs (flowHarmonyShare * h + flowTempoShare * b - target[3]);
                        }
                    }
                    if (targetOn[4])
                    {
                        // The share of distinct artists if this track were taken. In the fourth
                        // slot with two artists so far, a new one gives 3 / 4 and a known one 2 /
                        // 4; with a target of 0.75 the latter costs 4 * 0.25 = 1.
                        const auto d =
                            distinctArtists + (e.folded >= 0 && foldedInSet[(size_t)e.folded] == 0 ? 1 : 0);
                        cost += varietyWeight * std::abs ((double)d / variety - target[4]);
                    }
                }
                else
                    cost += weights.energy * std::abs (e.power - x);

                // Measured relative to the wanted tempo: 5 BPM off at 125 costs 6 * 0.04 = 0.24.
                // The floor of 1 guards the division.
                if (tempoTarget)
                    cost += tempoTargetWeight * std::abs (e.bpm - tempo) / std::max (tempo, 1.0);
                cost += e.softWindow[0];
                cost += e.softWindow[1];
                cost += e.preferredKey;
                cost += e.preferredTrack;
                cost += ratingBonus * e.rating;

                // Finishes jitterHash for this slot and candidate. The value depends on nothing
                // but seed, character, slot and list index, so the same input repeats the same
                // plan, while another seed shuffles close calls.
                auto h = slotHash ^ e.indexHash;
                h ^= h >> 13;
                h *= 1274126177u;
                h ^= h >> 16;
                // Maps the 32-bit hash to -1..1 and scales it by the character's jitter weight.
                cost += ((double)h / jitterRange - 0.5) * 2.0 * weights.jitter;

                // Relaxed tracks compete among themselves, so even a very cheap one cannot beat a
                // track that keeps the artist distance. The strict comparison leaves ties to the
                // earlier candidate.
                if (relaxed)
                {
                    if (bestRelaxed < 0 || cost < costRelaxed)
                    {
                        bestRelaxed = (int)j;
                        costRelaxed = cost;
                    }
                }
                else if (bestNormal < 0 || cost < costNormal)
                {
                    bestNormal = (int)j;
                    costNormal = cost;
                }
            }

            // Step 10.
            if (bestNormal >= 0)
                chosen = bestNormal;
            else if (bestRelaxed >= 0)
            {
                chosen = bestRelaxed;
                warnOnce (relaxedArtistWarning);
            }
            else
            {
                result.warnings.add ("Set vorzeitig beendet: keine Kandidaten mehr ab Slot " +
                                     juce::String (n + 1) + " (Pool erschoepft).");
                // With no refusals, the pool was simply used up. Otherwise the more frequent
                // reason is reported, a tie going to the artist limit; this replaces a shortfall
                // set in step 4.
                result.shortfall = refusedByArtist == 0 && refusedByKey == 0 ? Shortfall::tooFewTracks
                                   : refusedByKey > refusedByArtist          ? Shortfall::keyRules
                                                                             : Shortfall::artistLimit;
                // Leaves the slot loop altogether. The rows so far are kept, and tracks pinned to
                // later slots turn up in step 13.
                break;
            }
        }

        // Step 11.
        const auto& e = entries[(size_t)chosen];
        used[(size_t)chosen] = 1;
        if (previous != nullptr)
        {
            // Looked up again because a pinned track skipped the scoring above. Its move counts
            // towards the limits too and can exceed them.
            const auto move = (int)tables.moveType[(size_t)previous->code][(size_t)e.code];
            if (move >= 0)
                ++counts[(size_t)move];
            else if (move == keyMoveOther && !params.allowKeyClashes)
                warnOnce (clashWarning);
        }
        artistLastSlot[(size_t)e.artist] = n;
        ++artistCount[(size_t)e.artist];
        if (e.folded >= 0 && foldedInSet[(size_t)e.folded] == 0)
        {
            foldedInSet[(size_t)e.folded] = 1;
            ++distinctArtists;
        }
        // Stores the index into the caller's list, not into entries. The role stays empty until
        // the targets of the following rows are known.
        result.rows.push_back ({ e.index, {}, x });
        rowTargets.push_back (x);
        // A missing duration is estimated with the same average that determined the slot count.
        runningSeconds += e.seconds > 0.0 ? e.seconds : average;
        previous = &e;
    }

    // Step 12.
    const auto roles = rolesForTargets (rowTargets);
    for (size_t r = 0; r < result.rows.size(); ++r)
        result.rows[r].role = roles[r];

    // Step 13.
    {
        // Compared by id over the finished rows, which covers pins without a free slot as well as
        // those lost to an early end. A track already reported as unusable appears here too, and
        // an id listed twice is reported once.
        std::set<std::int64_t> placed, reported;
        for (const auto& row : result.rows)
            placed.insert (candidates[(size_t)row.candidateIndex].id);
        for (const auto id : params.mandatoryTrackIds)
            if (placed.count (id) == 0 && reported.insert (id).second)
                result.warnings.add (unplacedMandatoryWarning + juce::String (id));
    }

    // Step 14.
    for (int t = 0; t < keyMoveTypeCount; ++t)
        if (limits[(size_t)t] > 0 && counts[(size_t)t] < limits[(size_t)t])
            result.warnings.add ("Key-Bewegung " + keyMoveName (t) + ": nur " +
                                 juce::String (counts[(size_t)t]) + " von " +
                                 juce::String (limits[(size_t)t]) + " gewuenschten Uebergaengen moeglich.");

    // Step 15.
    result.totalMinutes = runningSeconds / secondsPerMinute;
    return std::move (result);
}
} // namespace

// Each call builds its own Planner and shares nothing but the read-only key tables, so no state
// carries over from one plan to the next.
Result planSet (const Params& params, const std::vector<Candidate>& candidates)
{
    return Planner (params, candidates).run();
}
} // namespace setplan
