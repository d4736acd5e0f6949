#pragma once

#include "audio/DeckOutputGate.h"
#include "audio/JumpCrossfade.h"

#include <algorithm>
#include <cmath>

// A deck's reading of its source for one block, sample by sample: each sample is read at the
// playhead through the output gate and the jump fade, then the playhead moves at the block's
// rate and the gate's speed, and the positions that follow it move with it. A playhead that
// reaches an end of the track stops there and the deck falls silent, faded out over the last
// stretch before it; a scratch moves it to the jog's target by the end of the block.
//
// The source (the track or its stems) and what follows a move (the loop) belong to the deck,
// which hands them in as functions, so the loop over the samples is compiled with them.
//
// Threads: audio thread only; nothing here allocates.
class DeckSourceReader
{
public:
    // How the playhead moves through one block.
    struct Motion
    {
        double length = 0.0;      // playable length, track samples
        double direction = 1.0;   // +1 forwards, -1 backwards
        double baseRate = 0.0;    // track samples per output sample at full speed, forwards
        double speedFactor = 1.0; // of a search
        bool scratching = false;
        double scratchTarget = 0.0; // track samples, while scratching
        // Track samples before the end it runs to over which the output fades out, so that a
        // track that plays to its end does not stop in a step; 0 none.
        double runOutFade = 0.0;
    };

    // The positions the reader moves (track samples; -1 = none, which stays so).
    struct Positions
    {
        double& playhead;
        double& slip; // where the track would be: moves as the playhead does
        // Where forward play would be, for a slip reverse, a slip loop and a gate cue: each runs
        // on forwards at the plain rate whichever way the playhead goes.
        double& slipReverseShadow;
        double& slipLoopShadow;
        double& gateShadow;
    };

    // A block of numSamples starts with the playhead at playhead.
    void begin (const Motion& blockMotion, double playhead, int numSamples) noexcept
    {
        motion = blockMotion;
        signedRate = motion.direction * motion.baseRate * motion.speedFactor;
        scratchStep = motion.scratching
                          ? (motion.scratchTarget - playhead) / (double)(numSamples < 2 ? 1 : numSamples)
                          : 0.0;
        ranOut = false;
    }
    double getDirection() const noexcept { return motion.direction; }
    // The playhead reached an end of the track in this block.
    bool hasRunOut() const noexcept { return ranOut; }

    // Reads the next numSamples of the block into left and right. readAt (position, left,
    // right) reads the source at the playhead, readVoice (voice, position, source, left, right)
    // the old signal of a fading voice, and afterMove() follows each move of the playhead. gains
    // (unless null) gets the gain each sample was read with.
    template <typename ReadAt, typename ReadVoice, typename AfterMove>
    void read (Positions at, DeckOutputGate& gate, JumpCrossfade& fade, ReadAt&& readAt,
               ReadVoice&& readVoice, AfterMove&& afterMove, float* left, float* right, int numSamples,
               float* gains = nullptr) noexcept
    {
        const double length = motion.length;
        const bool scratching = motion.scratching;
        for (int i = 0; i < numSamples; ++i)
        {
            auto [gain, v] = gate.next (scratching);
            const bool inRange = motion.direction >= 0.0 ? at.playhead < length : at.playhead > 0.0;

            if (gain <= DeckOutputGate::silentLevel || (!scratching && !inRange))
            {
                left[i] = right[i] = 0.0f;
                if (gains != nullptr)
                    gains[i] = 0.0f;
                fade.cancel();
                ranOut = ranOut || (!scratching && !inRange);
                continue;
            }
            // After the gate's test: the fade ends where the track does, and the playhead must
            // move on to reach it.
            if (!scratching && motion.runOutFade > 0.0)
            {
                const double before = motion.direction >= 0.0 ? length - at.playhead : at.playhead;
                if (before < motion.runOutFade)
                    gain *= (float)(before / motion.runOutFade);
            }

            float sourceLeft, sourceRight;
            readAt (at.playhead, sourceLeft, sourceRight);
            fade.blend (sourceLeft, sourceRight, readVoice);
            left[i] = gain * sourceLeft;
            right[i] = gain * sourceRight;
            if (gains != nullptr)
                gains[i] = gain;

            const double move = scratching ? scratchStep : v * signedRate;
            fade.advance (move, 0.0, length);
            at.playhead = clampTo (length, at.playhead + move);
            if (scratching)
                continue;
            if (at.slip >= 0.0)
                at.slip = clampTo (length, at.slip + move);
            const double forward = std::abs (v * motion.baseRate);
            const auto runOn = [forward, length] (double& shadow) noexcept
            {
                if (shadow >= 0.0)
                    shadow = std::min (shadow + forward, length);
            };
            runOn (at.slipReverseShadow);
            runOn (at.slipLoopShadow);
            runOn (at.gateShadow);
            afterMove();
        }
    }

private:
    static double clampTo (double length, double x) noexcept
    {
        return x < 0.0 ? 0.0 : (x > length ? length : x);
    }

    Motion motion;
    double signedRate = 0.0; // with direction and search
    double scratchStep = 0.0;
    bool ranOut = false;
};
