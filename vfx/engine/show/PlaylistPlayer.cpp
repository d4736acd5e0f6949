/*
 * Steps through a show as a small state machine driven by advance. A pending start enters the
 * current node and records the beat and bar counters; later ticks add up time, test whether the
 * pass is over, then either begin another pass or choose the next node. Only a step that enters a
 * node has changed set; other ticks return a default step.
 */
#include "vfx/engine/show/PlaylistPlayer.h"

#include <cmath>

namespace vfx
{
PlaylistPlayer::PlaylistPlayer()
{
    // Replaces the fixed seed of the member's initialiser, so a repeatable order needs a seed set
    // after construction.
    random.setSeedRandomly();
}

// Describes a node without moving the player. An index outside the show gives the default step,
// with changed false and index -1.
PlaylistPlayer::Step PlaylistPlayer::enterItem (int index) const
{
    if (index < 0 || index >= (int)show.items.size())
        return {};

    const auto& item = show.items[(std::size_t)index];
    return { true, item.sceneId, item.transition, item.transitionSeconds, index };
}

bool PlaylistPlayer::passIsOver (const PlaylistItem& item, std::int64_t beatCount,
                                 std::int64_t barCount) const
{
    // Counters only grow, but a wrapped difference must not end a pass by itself.
    const auto beats = (double)(beatCount - beatAtPassStart);
    const auto bars = (double)(barCount - barAtPassStart);

    switch (item.unit)
    {
    case unitSeconds:
        return elapsedSeconds >= item.duration;
    case unitBeats:
        return beats >= item.duration;
    case unitBars:
        return bars >= item.duration;
    case unitPhrases:
        // A phrase is four bars, so a duration of 2 phrases ends once 8 bars have been counted.
        return bars >= item.duration * barsPerPhrase;
    default:
        return false; // manual and unknown units: only a skip ends the pass
    }
}

int PlaylistPlayer::chooseNext (int count, int current)
{
    switch (show.mode)
    {
    case modeStop:
        return current + 1 < count ? current + 1 : -1;
    case modeRandom:
    case modeRandomAlt:
    {
        // With a single node the loop below could never draw a different index, so it is answered
        // first.
        if (count == 1)
            return 0;
        // A current index past the end (a shortened show) is never drawn, so the loop ends.
        for (;;)
        {
            const int next = random.nextInt (count);
            if (next != current)
                return next;
        }
    }
    default:
        // Unlisted modes loop: with 3 nodes, index 2 leads to (2 + 1) % 3 = 0.
        return (current + 1) % count;
    }
}

PlaylistPlayer::Step PlaylistPlayer::advance (double frameSeconds, std::int64_t beatCount,
                                              std::int64_t barCount)
{
    const int count = (int)show.items.size();
    if (!playing || count == 0)
        return {};

    // A show shortened while playing goes on at its first node.
    if (currentIndex < 0 || currentIndex >= count)
    {
        currentIndex = 0;
        passCount = 0;
        startPending = true;
    }

    if (startPending)
    {
        elapsedSeconds = 0.0;
        passCount = 0;
        startPending = false;
        beatAtPassStart = beatCount;
        barAtPassStart = barCount;
        return enterItem (currentIndex);
    }

    const bool skip = skipRequested;
    const auto previousBeat = lastBeatCount;
    // Stored before the early returns below, so that the next tick compares with this one.
    lastBeatCount = beatCount;
    // A NaN would stick in the sum and keep a timed pass from ever ending; a negative step would
    // turn time back.
    if (std::isfinite (frameSeconds) && frameSeconds > 0.0)
        elapsedSeconds += frameSeconds;

    const auto& item = show.items[(std::size_t)currentIndex];
    if (!skip)
    {
        if (!passIsOver (item, beatCount, barCount))
            return {};
        // A finished pass waits for a tick on which the beat counter has moved. While the counter
        // stands still, only a skip gets past this.
        if (item.quantize && beatCount == previousBeat)
            return {};
    }

    skipRequested = false;
    ++passCount;
    // With repeats 3, the first two ends restart the same node and the third moves on; 0 or less
    // counts as 1. A skip also ends just one pass.
    if (passCount < juce::jmax (1, item.repeats))
    {
        beatAtPassStart = beatCount;
        barAtPassStart = barCount;
        elapsedSeconds = 0.0;
        return {};
    }

    passCount = 0;
    const int next = chooseNext (count, currentIndex);
    if (next < 0)
    {
        // The index stays on the last node and the step is unchanged, so the owner learns of the
        // end from the playing flag.
        playing = false;
        return {};
    }

    elapsedSeconds = 0.0;
    currentIndex = next;
    beatAtPassStart = beatCount;
    barAtPassStart = barCount;
    return enterItem (next);
}
} // namespace vfx
