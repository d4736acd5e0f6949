#include "core/KvoPlaylistTrackState.h"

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

juce::var parseArray (const juce::String& json)
{
    juce::var parsed;
    if (juce::JSON::parse (json, parsed).failed() || !parsed.isArray())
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
        const auto colour =
            static_cast<std::uint32_t> (static_cast<juce::int64> (items->getReference (i)) & low32Bits);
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
        loop.start = static_cast<double> (entry->getReference (0));
        loop.end = static_cast<double> (entry->getReference (1));
        loop.repeatCount = entry->size() > 2
                               ? static_cast<std::int32_t> (static_cast<int> (entry->getReference (2)))
                               : StoredDeckState::endlessRepeats;
        if (isValidLoop (loop.start, loop.end))
            kept.push_back (loop);
    }

    if (!kept.empty())
        state.setLoops (kept);
    else
        state.normaliseLoops();
}
} // namespace StoredDeckStateLoops
