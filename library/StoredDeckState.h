#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// A track's stored cue state: main cue, eight hot cues with colours and labels, the loop and
// the saved loop list. Times in track seconds; -1 means not set (the main cue uses 0 or less).
struct StoredDeckState
{
    static constexpr int numHotCues = 8;
    static constexpr std::int32_t endlessRepeats = -1;
    static constexpr std::int32_t maxRepeats = 9999;

    struct LoopEntry
    {
        double start = -1.0;
        double end = -1.0;
        std::int32_t repeatCount = endlessRepeats;
    };

    double mainCue = 0.0;
    std::array<double, numHotCues> hotCues{ -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    std::uint32_t mainCueColour = 0;
    juce::String mainCueLabel;
    std::array<std::uint32_t, numHotCues> hotCueColours{};
    std::array<juce::String, numHotCues> hotCueLabels;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    std::vector<LoopEntry> loops;

    static std::int32_t normaliseRepeatCount (std::int32_t count) noexcept
    {
        if (count < 0)
            return endlessRepeats;
        return count == 0 ? 1 : std::min (count, maxRepeats);
    }

    // Keeps the loops with 0 <= start < end, in order, and mirrors the first into loopStart/End.
    void setLoops (const std::vector<LoopEntry>& entries)
    {
        std::vector<LoopEntry> kept;
        kept.reserve (entries.size());
        for (auto e : entries)
        {
            if (!(e.start >= 0.0 && e.start < e.end))
                continue;
            e.repeatCount = normaliseRepeatCount (e.repeatCount);
            kept.push_back (e);
        }
        loops = std::move (kept);
        loopStart = loops.empty() ? -1.0 : loops.front().start;
        loopEnd = loops.empty() ? -1.0 : loops.front().end;
    }

    // Older states carry only the single loop; it becomes an endless entry of the list.
    void normaliseLoops()
    {
        if (loops.empty() && loopStart >= 0.0 && loopStart < loopEnd)
            loops.push_back ({ loopStart, loopEnd, endlessRepeats });
        setLoops (std::vector<LoopEntry> (loops));
    }
};
