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
    // No stored track length, cue or loop time lies beyond two days.
    static constexpr double maxSeconds = 48.0 * 3600.0;

    struct SavedLoop
    {
        double start = -1.0;
        double end = -1.0;
        std::int32_t repeatCount = endlessRepeats;
    };

    double cuePosition = 0.0;
    std::array<double, numHotCues> hotCuePositions{ -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    std::uint32_t cueColour = 0;
    juce::String cueLabel;
    std::array<std::uint32_t, numHotCues> hotCueColours{};
    std::array<juce::String, numHotCues> hotCueLabels;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    std::vector<SavedLoop> savedLoops;

    static std::int32_t normaliseRepeatCount (std::int32_t count) noexcept
    {
        if (count < 0)
            return endlessRepeats;
        return count == 0 ? 1 : std::min (count, maxRepeats);
    }

    // Keeps the loops with 0 <= start < end, in order, and mirrors the first into loopStart/End.
    void setLoops (const std::vector<SavedLoop>& entries)
    {
        std::vector<SavedLoop> kept;
        kept.reserve (entries.size());
        for (auto e : entries)
        {
            if (!(e.start >= 0.0 && e.start < e.end))
                continue;
            e.repeatCount = normaliseRepeatCount (e.repeatCount);
            kept.push_back (e);
        }
        savedLoops = std::move (kept);
        loopStart = savedLoops.empty() ? -1.0 : savedLoops.front().start;
        loopEnd = savedLoops.empty() ? -1.0 : savedLoops.front().end;
    }

    // Older states carry only the single loop; it becomes an endless entry of the list.
    void normaliseLoops()
    {
        if (savedLoops.empty() && loopStart >= 0.0 && loopStart < loopEnd)
            savedLoops.push_back ({ loopStart, loopEnd, endlessRepeats });
        setLoops (std::vector<SavedLoop> (savedLoops));
    }

    // For a track now only this long: cues past its end are unset, loops that do not end within
    // it are dropped; everything inside it stays.
    void dropPastEnd (double lengthSeconds)
    {
        if (cuePosition > lengthSeconds)
        {
            cuePosition = 0.0;
            cueLabel = {};
            cueColour = 0;
        }
        for (size_t i = 0; i < hotCuePositions.size(); ++i)
            if (hotCuePositions[i] > lengthSeconds)
            {
                hotCuePositions[i] = -1.0;
                hotCueLabels[i] = {};
                hotCueColours[i] = 0;
            }
        auto loops = effectiveLoops();
        loops.erase (std::remove_if (loops.begin(), loops.end(),
                                     [lengthSeconds] (const SavedLoop& l) { return l.end > lengthSeconds; }),
                     loops.end());
        setLoops (loops);
    }

    // The valid saved loops with normalised counts, else the single loop as an endless entry;
    // the record itself is left as it is.
    std::vector<SavedLoop> effectiveLoops() const
    {
        std::vector<SavedLoop> result;
        for (auto entry : savedLoops)
        {
            if (!(entry.start >= 0.0 && entry.start < entry.end))
                continue;
            entry.repeatCount = normaliseRepeatCount (entry.repeatCount);
            result.push_back (entry);
        }
        if (result.empty() && loopStart >= 0.0 && loopStart < loopEnd)
            result.push_back ({ loopStart, loopEnd, endlessRepeats });
        return result;
    }
};
