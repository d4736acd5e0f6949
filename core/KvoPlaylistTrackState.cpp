/*
 * Turns the labels, colours and loops of a StoredDeckState into single-line JSON arrays and back.
 * Labels and colours share one layout, the main cue at index 0 and hot cue n at index n, which
 * writers and readers must keep alike. The readers go through parseArray and change the given
 * state in place: unusable text leaves labels and colours untouched, while the loop reader ends in
 * setLoops or normaliseLoops on each path.
 */
#include "core/KvoPlaylistTrackState.h"

#include "core/AnalysisStructures.h"

#include <algorithm>
#include <cmath>

namespace StoredDeckStateLoops
{
namespace
{
constexpr int numCueSlots = 1 + StoredDeckState::numHotCues; // main cue, then hot cues 1..8
constexpr juce::int64 low32Bits = 0xffffffffLL;

bool isValidLoop (double start, double end) noexcept
{
    return start >= 0.0 && start < end;
}

// A stored loop time that is no number or lies outside any track reads as not set.
double loopTime (const juce::var& value)
{
    const double t = value;
    return std::isfinite (t) && t >= 0.0 && t <= StoredDeckState::maxSeconds ? t : -1.0;
}

// A negative or non-finite count reads as endless. The cap comes before the cast, since a double
// beyond the 32-bit range has no defined conversion.
std::int32_t repeatCount (const juce::var& value)
{
    const double n = value;
    if (!std::isfinite (n) || n < 0.0)
        return StoredDeckState::endlessRepeats;
    return (std::int32_t)std::min (n, (double)StoredDeckState::maxRepeats);
}

// A colour is its 32-bit value; a number beyond any 64-bit integer reads as none.
std::uint32_t colourOf (const juce::var& value)
{
    // The mask lets a colour stored as a signed number come out right: -1 reads as 0xffffffff.
    if (!value.isDouble())
        return static_cast<std::uint32_t> (static_cast<juce::int64> (value) & low32Bits);
    const double d = value;
    // Just under 2^63, about 9.22e18, so the cast below stays defined.
    constexpr double int64Limit = 9.0e18;
    return std::isfinite (d) && std::abs (d) < int64Limit
               ? static_cast<std::uint32_t> (static_cast<juce::int64> (d) & low32Bits)
               : 0;
}

juce::var parseArray (const juce::String& json)
{
    juce::var parsed;
    // The check comes first so that the parser runs only on text that passed it. The void result
    // makes getArray() null, the one test the readers need for every failure.
    if (!AnalysisStructures::isSafeToParse (json) || juce::JSON::parse (json, parsed).failed() ||
        !parsed.isArray())
        return {};
    return parsed;
}

juce::String toSingleLineJson (const juce::Array<juce::var>& items)
{
    return juce::JSON::toString (juce::var (items), true);
}
} // namespace

juce::String labelsToJson (const StoredDeckState& state)
{
    juce::Array<juce::var> items;
    items.add (state.cueLabel);
    for (const auto& label : state.hotCueLabels)
        items.add (label);
    return toSingleLineJson (items);
}

juce::String coloursToJson (const StoredDeckState& state)
{
    juce::Array<juce::var> items;
    // Widened to 64 bits so that a colour with its top bit set stays positive: 0xff0000ff is
    // written as 4278190335.
    items.add (static_cast<juce::int64> (state.cueColour));
    for (auto colour : state.hotCueColours)
        items.add (static_cast<juce::int64> (colour));
    return toSingleLineJson (items);
}

juce::String loopsToJson (const StoredDeckState& state)
{
    juce::Array<juce::var> items;
    for (const auto& loop : state.effectiveLoops())
        items.add (juce::Array<juce::var>{ loop.start, loop.end, static_cast<int> (loop.repeatCount) });
    return toSingleLineJson (items);
}

void readLabelsJson (StoredDeckState& state, const juce::String& json)
{
    const auto parsed = parseArray (json);
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return;
    // A shorter list leaves the remaining slots as they were: three entries set the main cue and
    // hot cues 1 and 2. Entries past the last slot are ignored.
    const int n = juce::jmin (items->size(), numCueSlots);
    for (int i = 0; i < n; ++i)
        (i == 0 ? state.cueLabel : state.hotCueLabels[(size_t)i - 1]) = items->getReference (i).toString();
}

void readColoursJson (StoredDeckState& state, const juce::String& json)
{
    const auto parsed = parseArray (json);
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return;
    const int n = juce::jmin (items->size(), numCueSlots);
    for (int i = 0; i < n; ++i)
    {
        const auto colour = colourOf (items->getReference (i));
        (i == 0 ? state.cueColour : state.hotCueColours[(size_t)i - 1]) = colour;
    }
}

void readLoopsJson (StoredDeckState& state, const juce::String& json)
{
    const auto parsed = parseArray (json);
    const auto* items = parsed.getArray();
    if (items == nullptr)
    {
        // A damaged list still leaves the loop of the plain columns.
        state.normaliseLoops();
        return;
    }

    std::vector<StoredDeckState::SavedLoop> kept;
    for (const auto& item : *items)
    {
        const auto* entry = item.getArray();
        if (entry == nullptr || entry->size() < 2)
            continue;
        StoredDeckState::SavedLoop loop;
        loop.start = loopTime (entry->getReference (0));
        loop.end = loopTime (entry->getReference (1));
        loop.repeatCount =
            entry->size() > 2 ? repeatCount (entry->getReference (2)) : StoredDeckState::endlessRepeats;
        // loopTime gives -1 for a bad time, which fails here on either side: a bad start is below
        // 0, a bad end is not after the start.
        if (isValidLoop (loop.start, loop.end))
            kept.push_back (loop);
    }

    // A readable list without a usable loop goes the way of a damaged one instead of setting an
    // empty list.
    if (!kept.empty())
        state.setLoops (kept);
    else
        state.normaliseLoops();
}
} // namespace StoredDeckStateLoops
