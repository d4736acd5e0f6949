// The planner's catalogues: candidate filter, energy curves, key moves, characters and roles.

#include "analysis/KeyNotation.h"
#include "setcreator/SetPlanner.h"

#include <algorithm>
#include <cmath>

namespace setplan
{
namespace
{
constexpr double maxReliefDepth = 0.6;
constexpr double linearPeakAt = 0.85;
constexpr double linearEndSpan = 0.15;
constexpr double waveEndFrom = 0.9;
constexpr double waveEndSpan = 0.1;
constexpr double peakTimeRampUntil = 0.08;
constexpr double peakTimeEndFrom = 0.92;
constexpr double peakTimeEndSpan = 0.08;
constexpr double warmUpCeiling = 0.62;
constexpr double journeyReach = 0.85;

constexpr int wheelSize = 12;
constexpr int halfWheel = 6;
constexpr int moodStep = 3;

// NaN counts as the lower bound, so a bad value never reaches a curve.
double clampUnit (double v, double hi = 1.0)
{
    return v > 0.0 ? std::min (v, hi) : 0.0;
}

// Eases from 0 to 1 with a flat slope at both ends, so joined curve pieces meet without a kink:
// 0.25 gives about 0.156 and 0.5 gives 0.5. Expects u within 0..1.
double smooth (double u)
{
    return u * u * (3.0 - 2.0 * u);
}

// Signed shortest way round the 12-step wheel, positive clockwise: 11 to 2 is -9, which wraps to
// +3. Exactly opposite numbers keep their sign, so the result spans -6..6.
int wheelStep (int from, int to)
{
    auto d = to - from;
    if (d > halfWheel)
        d -= wheelSize;
    else if (d < -halfWheel)
        d += wheelSize;
    return d;
}
} // namespace

// Planner::accepts in SetPlanner.cpp applies the same rules with sorted ids and precomputed key
// codes; a change here must be made there too, or the two will disagree about which tracks are
// usable.
bool acceptsCandidate (const Candidate& candidate, const Params& params)
{
    // A NaN tempo is no tempo either.
    if (!(candidate.bpm > 0.0))
        return false;

    if (std::find (params.excludedTrackIds.begin(), params.excludedTrackIds.end(), candidate.id) !=
        params.excludedTrackIds.end())
        return false;

    // Compared as wheel codes, so a key excluded as "8A" also catches tracks whose key is written
    // as a note name.
    if (params.excludedKeys.contains (keyToWheelCode (candidate.key)))
        return false;

    if (params.strictBpmWindow)
    {
        if (params.bpmMin > 0.0 && candidate.bpm < params.bpmMin)
            return false;
        if (params.bpmMax > 0.0 && candidate.bpm > params.bpmMax)
            return false;
    }
    return true;
}

// Target energy at position x of the set, 0 for the first slot and 1 for the last. All inputs are
// clamped first, and at least one peak is assumed.
double energyAt (const Params& params, double x)
{
    const auto t = clampUnit (x);
    const auto s = clampUnit (params.energyStart);
    const auto m = clampUnit (params.energyMax);
    const auto e = clampUnit (params.energyEnd);
    const auto r = clampUnit (params.reliefDepth, maxReliefDepth);
    const auto k = (double)std::max (params.peaks, 1);
    const auto twoPi = 2.0 * juce::MathConstants<double>::pi;

    switch (params.curveShape)
    {
    // Climbs to the maximum at 85 % of the set, then eases to the end value. With start 0.3,
    // maximum 0.9 and end 0.5, x = 0.425 gives 0.6 and x = 0.925 gives 0.7.
    case 0:
        if (t < linearPeakAt)
            return s + (m - s) * smooth (clampUnit (t / linearPeakAt));
        return m + (e - m) * smooth (clampUnit ((t - linearPeakAt) / linearEndSpan));

    case 1:
    {
        // The relief is deepest at x = 0 and vanishes at the wave tops, which with three peaks lie
        // at 1/6, 1/2 and 5/6. The start can therefore lie below energyStart, which is why the
        // result is clamped.
        auto base = s + (m - s) * smooth (t) - r * (0.5 + 0.5 * std::cos (twoPi * k * t));
        // The last tenth blends into the end value, so x = 1 yields exactly that value whatever
        // the wave does there.
        if (t > waveEndFrom)
            base = base + smooth ((t - waveEndFrom) / waveEndSpan) * (e - base);
        return clampUnit (base);
    }

    case 2:
    {
        const auto ramp = t < peakTimeRampUntil ? smooth (t / peakTimeRampUntil) : 1.0;
        // Here the relief starts at zero, the opposite phase to the waves above: with two peaks
        // the dips bottom out at 0.25 and 0.75 and the plateau is regained at 0.5.
        auto base = s + (m - s) * ramp - r * (0.5 - 0.5 * std::cos (twoPi * k * t));
        if (t > peakTimeEndFrom)
            base = base + smooth ((t - peakTimeEndFrom) / peakTimeEndSpan) * (e - base);
        return clampUnit (base);
    }

    case 3:
        // The ceiling holds even when energyMax is higher. The end value, peaks and relief have no
        // effect on this shape.
        return s + (std::min (m, warmUpCeiling) - s) * smooth (t);

    case 4:
        // Half a sine: starts and ends at the start value and tops out in the middle, e.g. 0.3 +
        // 0.85 * 0.6 = 0.81 for start 0.3 and maximum 0.9.
        return s + journeyReach * (m - s) * std::sin (juce::MathConstants<double>::pi * t);

    default:
        return s + (m - s) * t;
    }
}

juce::String curveShapeName (int shape)
{
    switch (shape)
    {
    case 0:
        return "Linearer Aufbau";
    case 1:
        return "Energiewellen";
    case 2:
        return "Peak-Time";
    case 3:
        return "Warm-up";
    case 4:
        return "Harmonische Reise";
    default:
        return {};
    }
}

// The result indexes the move limits, the move counts and the names in keyMoveName, so the
// numbering here must stay in step with them. 12A to 1A is +1 and gives 1; 1A to 12A is -1 and
// gives 4.
int keyMoveType (const juce::String& firstKey, const juce::String& secondKey)
{
    int n1 = 0, n2 = 0;
    bool minor1 = false, minor2 = false;
    if (!parseWheelCode (keyToWheelCode (firstKey), n1, minor1) ||
        !parseWheelCode (keyToWheelCode (secondKey), n2, minor2))
        return keyMoveUnreadable;

    const auto d = wheelStep (n1, n2);
    if (minor1 == minor2)
    {
        switch (d)
        {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case -1:
            return 4;
        case -2:
            return 5;
        case -3:
            return 6;
        default:
            return keyMoveOther;
        }
    }

    if (d == 0)
        return 7;
    // Minor to major three steps up, or major to minor three steps down: 8A to 11B, and 11B back
    // to 8A.
    if ((minor1 && d == moodStep) || (!minor1 && d == -moodStep))
        return 8;
    return keyMoveOther;
}

juce::String keyMoveName (int type)
{
    static constexpr const char* names[keyMoveTypeCount]{ "0",  "+1", "+2",  "+3",  "-1",
                                                          "-2", "-3", "A/B", "Mood" };
    if (type < 0 || type >= keyMoveTypeCount)
        return "Andere";
    return names[type];
}

CharacterWeights characterWeights (int character, double harmonicWeight, double creativity)
{
    const auto h = clampUnit (harmonicWeight);
    const auto c = creativity;
    switch (character)
    {
    case characterSafe:
        return { 2.4, 2.5, 1.0 + 1.5 * h, 0.1 + 0.1 * c };
    case characterCreative:
        return { 1.0, 3.5, 0.6 + h, 0.6 + 0.6 * c };
    case characterCustom:
        // Custom scoring in planSet compares tracks with variantTargets and reads no weight but
        // the jitter, so the other three stay zero.
        return { 0.0, 0.0, 0.0, 0.12 + 0.12 * c };
    default:
        return { 1.6, 3.0, 0.8 + 1.2 * h, 0.3 + 0.3 * c };
    }
}

juce::String characterName (int character)
{
    switch (character)
    {
    case characterSafe:
        return "Sicher";
    case characterCreative:
        return "Kreativ";
    case characterCustom:
        return "Benutzerdefiniert";
    default:
        return "Ausgewogen";
    }
}

// Labels each slot from its target and its neighbours' targets. The tests run from special to
// general, and the first match wins: 0.3, 0.5, 0.7, 0.9, 0.5 becomes Opener, Builder, Pre-Peak,
// Anthem, Closing.
std::vector<juce::String> rolesForTargets (const std::vector<double>& e)
{
    constexpr double peakFrom = 0.75;
    constexpr double resetUpTo = 0.45;
    constexpr double foundationBelow = 0.45;
    constexpr double builderBelow = 0.62;
    constexpr double driverFrom = 0.6;

    const auto count = e.size();
    std::vector<juce::String> roles (count);

    size_t highest = 0;
    // The strict comparison keeps the first of equal maxima. If that is the first or last slot, no
    // slot becomes Anthem.
    for (size_t i = 1; i < count; ++i)
        if (e[i] > e[highest])
            highest = i;

    for (size_t i = 0; i < count; ++i)
    {
        auto& role = roles[i];
        if (i == 0)
            role = "Opener";
        else if (i == count - 1)
            role = "Closing";
        else if (i == highest)
            role = "Anthem";
        else if (e[i] >= e[i - 1] && e[i] >= e[i + 1] && e[i] >= peakFrom)
            role = "Peak";
        else if (e[i] <= e[i - 1] && e[i] <= e[i + 1] && e[i] <= resetUpTo)
            role = "Reset";
        else if (e[i + 1] > e[i])
        {
            if (e[i] < foundationBelow)
                role = "Foundation";
            else if (e[i] < builderBelow)
                role = "Builder";
            else if (e[i + 1] >= peakFrom)
                role = "Pre-Peak";
            else
                role = "Driver";
        }
        else
            role = e[i] >= driverFrom ? "Driver" : "Groove";
    }
    return roles;
}

// Planner::run computes the same value in pieces (seedPart, slotHash, indexHash) to save work per
// candidate; constants and mixing steps must match there. The unsigned casts make overflow wrap,
// so the result is the same on every run.
std::uint32_t jitterHash (int seed, int character, int slot, int candidateIndex)
{
    auto h = ((std::uint32_t)seed * 73856093u - (std::uint32_t)character * 1130469199u) ^
             ((std::uint32_t)slot * 19349663u) ^ ((std::uint32_t)candidateIndex * 83492791u);
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h;
}

Params paramsForAutoMix (const AutoMixPlanOptions& options, const std::vector<std::int64_t>& excludedTrackIds,
                         int seed)
{
    constexpr double minimumMinutes = 10.0;

    Params p;
    // Written so that NaN takes the floor as well.
    p.minutes = options.minutes >= minimumMinutes ? options.minutes : minimumMinutes;
    p.curveShape = options.curveShape;
    p.character = options.character;
    p.bpmMin = options.bpmMin > 0.0 ? options.bpmMin : 0.0;
    p.bpmMax = options.bpmMax > 0.0 ? options.bpmMax : 0.0;
    // A soft window: tracks outside the tempo bounds stay in the pool and merely cost more.
    p.strictBpmWindow = false;
    // One tempo for both ends makes the planner's tempo line flat across the set.
    if (options.startEndBpm > 0.0)
    {
        p.startBpm = options.startEndBpm;
        p.endBpm = options.startEndBpm;
    }
    p.excludedTrackIds = excludedTrackIds;
    p.seed = seed;
    return p;
}
} // namespace setplan
