#pragma once

// Runs a show: called once per timer tick by its owner, it decides whether the current node's
// pass is over and which node comes next. Time counts in seconds from the ticks or in beats and
// bars from the analyser's counters. It draws nothing; the owner plays the node a step enters.
// Not shared between threads: each owner keeps its own player on the message thread.

#include "vfx/engine/show/VfxPlaylist.h"

#include <cstdint>

namespace vfx
{
class PlaylistPlayer
{
public:
    struct Step
    {
        bool changed = false;
        juce::String sceneId;
        int transition = 1;
        double transitionSeconds = 1.0;
        int index = -1;
    };

    // Counting units of a node.
    static constexpr int unitSeconds = 0;
    static constexpr int unitBeats = 1;
    static constexpr int unitBars = 2;
    static constexpr int unitPhrases = 3;
    static constexpr int barsPerPhrase = 4;

    // What follows the last node.
    static constexpr int modeStop = 0;
    static constexpr int modeRandom = 2;
    static constexpr int modeRandomAlt = 3;

    PlaylistPlayer();

    Step advance (double frameSeconds, std::int64_t beatCount, std::int64_t barCount);
    Step enterItem (int index) const;

    VfxPlaylist show;
    bool playing = false;
    bool startPending = false;
    bool skipRequested = false;
    int currentIndex = 0;
    int passCount = 0;
    double elapsedSeconds = 0.0;
    std::int64_t beatAtPassStart = 0;
    std::int64_t barAtPassStart = 0;
    std::int64_t lastBeatCount = 0;
    // Tests seed it for a repeatable order.
    juce::Random random{ 1 };

private:
    bool passIsOver (const PlaylistItem& item, std::int64_t beatCount, std::int64_t barCount) const;
    int chooseNext (int count, int current);
};
} // namespace vfx
