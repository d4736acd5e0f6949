#include "audio/DeckKeyLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
// Shorter than the time the stretched output plays unheard after it starts, so the plain
// output alone is heard throughout.
constexpr int plainBlocks = 8;

// A signal where every sample differs from its neighbours, so any misplaced read shows.
float signalAt (long k)
{
    return (float)(0.25 * std::sin (0.013 * (double)k) + 1e-5 * (double)(k % 1000));
}

// Plays a signal from position on through the stage, as the deck renders it.
struct Player
{
    DeckKeyLock stage;
    long position = 0;
    std::vector<float> heard;

    Player()
    {
        const int kitBlock = stage.prepare (rate, block);
        stage.setKit (std::make_unique<DeckKeyLock::Kit> (rate, kitBlock));
    }

    void render (float* left, float* right, float* gains, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = right[i] = signalAt (position++);
            if (gains != nullptr)
                gains[i] = 1.0f;
        }
    }

    void playBlock (bool wantStretch, bool isHeard = true)
    {
        std::vector<float> left (block), right (block);
        const bool prime = stage.begin (wantStretch, 1.0, block);
        const bool latent = stage.isLatent();
        if (prime)
            stage.prime ([this] (float* l, float* r, float* g, int n) { render (l, r, g, n); });
        render (latent ? stage.inputLeft() : left.data(), latent ? stage.inputRight() : right.data(),
                latent ? stage.inputGains() : nullptr, block);
        stage.finish (latent, left.data(), right.data(), block, wantStretch, 1.0, isHeard);
        for (int i = 0; i < block; ++i)
        {
            EXPECT_EQ (left[(size_t)i], right[(size_t)i]);
            heard.push_back (left[(size_t)i]);
        }
    }
};
} // namespace

TEST (DeckKeyLockStage,
      KeyLockStartedWhileHeardGoesOnAtTheSameSampleThenDroppingTheLatencyReturnsToThePlayhead)
{
    Player p;
    ASSERT_TRUE (p.stage.canStretch (block));
    ASSERT_FALSE (p.stage.canStretch (block * 64));
    p.playBlock (false);
    ASSERT_FALSE (p.stage.isLatent());

    for (int b = 0; b < plainBlocks; ++b)
        p.playBlock (true);
    ASSERT_TRUE (p.stage.isStretching());
    const int latency = p.stage.outputLatency();
    ASSERT_GT (latency, 0);
    // The playhead ran ahead by the latency; what is heard is the signal without a gap.
    EXPECT_EQ (p.position, (long)p.heard.size() + latency);
    for (size_t k = 0; k < p.heard.size(); ++k)
        ASSERT_EQ (p.heard[k], signalAt ((long)k)) << "sample " << k;

    // The deck moves its playhead back to what is heard: the delayed output fades into the
    // direct one, and both play the same samples.
    const auto heardBefore = (long)p.heard.size();
    p.stage.dropLatency (latency);
    p.position -= latency;
    EXPECT_FALSE (p.stage.isLatent());
    p.playBlock (false);
    p.playBlock (false);
    for (long k = heardBefore; k < (long)p.heard.size(); ++k)
        ASSERT_NEAR (p.heard[(size_t)k], signalAt (k), 1e-6f) << "sample " << k;
}

// After a silence the stretcher is primed with the latency ahead: the stretched output is heard
// from the first block, at the position the silence ended at, and the playhead runs the latency
// ahead. Key lock switched off hands over to the plain output, delayed as much, which plays out
// its tail once the input falls silent.
TEST (DeckKeyLockStage, KeyLockStartedAfterASilenceIsHeardAtOnceAndThePlainOutputPlaysOutItsTail)
{
    Player p;
    p.stage.clear(); // as after a silence: nothing was heard before
    p.playBlock (true);
    const int latency = p.stage.outputLatency();
    ASSERT_GT (latency, 0);
    EXPECT_TRUE (p.stage.isStretching());
    EXPECT_EQ (p.position, (long)latency + block);
    for (int b = 0; b < 8; ++b)
        p.playBlock (true);
    // At a pitch factor of 1 the stretched output holds the signal's level (its phase drifts, as
    // a phase vocoder's does), from its first block on: every stretch of a period holds a peak.
    constexpr int period = 512; // longer than the signal's
    for (size_t from = 0; from + period <= p.heard.size(); from += block)
    {
        float peak = 0.0f;
        for (size_t k = from; k < from + period; ++k)
            peak = std::max (peak, std::abs (p.heard[k]));
        EXPECT_NEAR (peak, 0.25f, 0.03f) << "from sample " << from;
    }

    // Key lock off: the plain output, delayed by the same latency, takes over.
    p.playBlock (false);
    p.playBlock (false);
    EXPECT_FALSE (p.stage.isStretching());
    EXPECT_TRUE (p.stage.isLatent());
    for (size_t k = p.heard.size() - block; k < p.heard.size(); ++k)
        ASSERT_EQ (p.heard[k], signalAt ((long)k)) << "sample " << k;

    // Silent from here on: the tail plays out over the latency, then the stage has nothing left.
    ASSERT_TRUE (p.stage.hasTail());
    int blocksToSilence = 0;
    while (p.stage.hasTail() && blocksToSilence < 1000)
    {
        p.playBlock (false, false);
        ++blocksToSilence;
    }
    EXPECT_EQ (blocksToSilence, (latency + block - 1) / block);
}

TEST (DeckKeyLockStage, WithoutAKitTheStageNeverDelaysAndLeavesTheBlockAsRendered)
{
    DeckKeyLock stage;
    stage.prepare (rate, block);
    EXPECT_FALSE (stage.canStretch (block));
    std::vector<float> left (block, 0.5f), right (block, -0.5f);
    EXPECT_FALSE (stage.begin (false, 1.0, block));
    EXPECT_FALSE (stage.isLatent());
    stage.finish (false, left.data(), right.data(), block, false, 1.0, true);
    for (int i = 0; i < block; ++i)
    {
        ASSERT_EQ (left[(size_t)i], 0.5f);
        ASSERT_EQ (right[(size_t)i], -0.5f);
    }
    EXPECT_EQ (stage.outputLatency(), 0);
    EXPECT_FALSE (stage.hasTail());
}
