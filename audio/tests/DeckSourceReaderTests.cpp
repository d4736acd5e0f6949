#include "audio/DeckSourceReader.h"

#include "audio/CubicInterpolation.h"
#include "audio/tests/OpenOutputGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int trackLength = 1000;
constexpr double playable = trackLength - 4;
constexpr float scale = 1.0f / 4096.0f;

// A track whose sample at i is i × scale: what is read tells where it was read.
struct RampTrack
{
    std::vector<float> left, right;
    RampTrack()
    {
        for (int i = 0; i < trackLength; ++i)
        {
            left.push_back ((float)i * scale);
            right.push_back (-(float)i * scale);
        }
    }
    void read (double position, float& l, float& r) const
    {
        l = interpolateCubic (left.data(), trackLength, position);
        r = interpolateCubic (right.data(), trackLength, position);
    }
};

DeckOutputGate openGate()
{
    return openOutputGate (rate);
}

struct Heads
{
    double playhead, slip, slipReverse, slipLoop, gate;
};
} // namespace

TEST (DeckSourceReader, ReadsEachSampleAtThePlayheadAndMovesItAndItsShadowsByTheBlocksMotion)
{
    struct Case
    {
        const char* name;
        DeckSourceReader::Motion motion;
        int numSamples;
        Heads start;
        // Sample i is read at start.playhead + i × step, for the first `heard` samples; the rest
        // are silent.
        double step;
        int heard;
        Heads end;
        int moves; // calls of what follows a move (the loop)
        bool ranOut;
    };
    const Case cases[] = {
        { "forwards at the track's rate",
          { playable, 1.0, 1.0, 1.0, false, 0.0 },
          64,
          { 100, 50, 10, -1, 20 },
          1.0,
          64,
          { 164, 114, 74, -1, 84 },
          64,
          false },
        { "a track at half the device's rate",
          { playable, 1.0, 0.5, 1.0, false, 0.0 },
          64,
          { 100.25, -1, 10, 10, -1 },
          0.5,
          64,
          { 132.25, -1, 42, 42, -1 },
          64,
          false },
        // Backwards the shadows still run on forwards, where forward play would be.
        { "backwards until the start",
          { playable, -1.0, 1.0, 1.0, false, 0.0 },
          64,
          { 30, 50, 10, -1, -1 },
          -1.0,
          30,
          { 0, 20, 40, -1, -1 },
          30,
          true },
        // A search moves eight samples per sample, the shadows one.
        { "searching forwards",
          { playable, 1.0, 1.0, 8.0, false, 0.0 },
          32,
          { 100, 50, -1, 10, -1 },
          8.0,
          32,
          { 356, 306, -1, 42, -1 },
          32,
          false },
        { "searching backwards",
          { playable, -1.0, 1.0, 8.0, false, 0.0 },
          16,
          { 500, 400, -1, -1, 10 },
          -8.0,
          16,
          { 372, 272, -1, -1, 26 },
          16,
          false },
        // The end stops the playhead, caps the shadows and leaves the rest of the block silent.
        { "running out at the end",
          { playable, 1.0, 1.0, 1.0, false, 0.0 },
          32,
          { playable - 10, playable - 20, playable - 3, -1, -1 },
          1.0,
          10,
          { playable, playable - 10, playable, -1, -1 },
          10,
          true },
        // A scratch reaches its target at the block's end and moves nothing else.
        { "scratching forwards",
          { playable, 1.0, 1.0, 1.0, true, 200.0 },
          50,
          { 100, 50, 10, 10, 10 },
          2.0,
          50,
          { 200, 50, 10, 10, 10 },
          0,
          false },
        { "scratching backwards",
          { playable, 1.0, 1.0, 1.0, true, 80.0 },
          40,
          { 100, -1, -1, -1, -1 },
          -0.5,
          40,
          { 80, -1, -1, -1, -1 },
          0,
          false },
        { "a one-sample scratch",
          { playable, 1.0, 1.0, 1.0, true, 300.0 },
          1,
          { 100, -1, -1, -1, -1 },
          200.0,
          1,
          { 300, -1, -1, -1, -1 },
          0,
          false },
        // Reversed at the start of the track, a scratch is heard and pulls the playhead out.
        { "a scratch out of the start, reversed",
          { playable, -1.0, 1.0, 1.0, true, 8.0 },
          8,
          { 0, -1, -1, -1, -1 },
          1.0,
          8,
          { 8, -1, -1, -1, -1 },
          0,
          false },
    };

    const RampTrack track;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto gate = openGate();
        JumpCrossfade fade;
        fade.prepare (rate);
        Heads h = c.start;
        DeckSourceReader reader;
        reader.begin (c.motion, h.playhead, c.numSamples);
        EXPECT_EQ (reader.getDirection(), c.motion.direction);

        std::vector<float> left ((size_t)c.numSamples, 99.0f), right ((size_t)c.numSamples, 99.0f);
        int moves = 0;
        // Read in two spans, as the key lock's priming does: the block goes on where it stood.
        const int firstSpan = c.numSamples / 3;
        for (const auto& [from, count] :
             { std::pair{ 0, firstSpan }, std::pair{ firstSpan, c.numSamples - firstSpan } })
            reader.read (
                { h.playhead, h.slip, h.slipReverse, h.slipLoop, h.gate }, gate, fade,
                [&track] (double x, float& l, float& r) { track.read (x, l, r); },
                [] (int, double, int, float&, float&) { FAIL() << "no fade runs"; }, [&moves] { ++moves; },
                left.data() + from, right.data() + from, count);

        for (int i = 0; i < c.numSamples; ++i)
        {
            const double at = c.start.playhead + i * c.step;
            const float expected = i < c.heard ? (float)at * scale : 0.0f;
            ASSERT_NEAR (left[(size_t)i], expected, 1e-6f) << "sample " << i;
            ASSERT_NEAR (right[(size_t)i], -expected, 1e-6f) << "sample " << i;
        }
        EXPECT_NEAR (h.playhead, c.end.playhead, 1e-9);
        EXPECT_NEAR (h.slip, c.end.slip, 1e-9);
        EXPECT_NEAR (h.slipReverse, c.end.slipReverse, 1e-9);
        EXPECT_NEAR (h.slipLoop, c.end.slipLoop, 1e-9);
        EXPECT_NEAR (h.gate, c.end.gate, 1e-9);
        EXPECT_EQ (moves, c.moves);
        EXPECT_EQ (reader.hasRunOut(), c.ranOut);
    }
}

TEST (DeckSourceReader, AClosedGateOrABrakeHoldsThePlayheadOrSlowsItAsTheOutputFades)
{
    const RampTrack track;
    const auto readBlock = [&track] (DeckOutputGate& gate, double& playhead, std::vector<float>& left)
    {
        DeckSourceReader reader;
        reader.begin ({ playable, 1.0, 1.0, 1.0, false, 0.0 }, playhead, (int)left.size());
        JumpCrossfade fade;
        fade.prepare (rate);
        double slip = -1, a = -1, b = -1, c = -1;
        std::vector<float> right (left.size());
        reader.read (
            { playhead, slip, a, b, c }, gate, fade,
            [&track] (double x, float& l, float& r) { track.read (x, l, r); },
            [] (int, double, int, float&, float&) {}, [] {}, left.data(), right.data(), (int)left.size());
        return reader.hasRunOut();
    };

    // Shut: silent, not moving, and not at an end.
    DeckOutputGate shut;
    shut.prepare (rate);
    double playhead = 100.0;
    std::vector<float> left (64, 1.0f);
    EXPECT_FALSE (readBlock (shut, playhead, left));
    EXPECT_EQ (playhead, 100.0);
    for (float x : left)
        ASSERT_EQ (x, 0.0f);

    // Opening: the gain rises from the first sample and the playhead moves at full speed.
    DeckOutputGate opening;
    opening.prepare (rate);
    opening.open (true);
    const int fadeLength = (int)std::floor (0.005 * rate);
    left.assign ((size_t)fadeLength, 0.0f);
    playhead = 100.0;
    readBlock (opening, playhead, left);
    for (int i = 0; i < fadeLength; ++i)
    {
        const float gain = (float)(i + 1) / (float)fadeLength;
        ASSERT_NEAR (left[(size_t)i], gain * (float)(100 + i) * scale, 1e-5f) << "sample " << i;
    }

    // A speed brake: each sample moves by the speed it is read at, so the playhead slows down.
    // The speed falls by 1 / brake length per sample: after n samples it has moved
    // n - n (n + 1) / (2 × brake length).
    auto braking = openGate();
    const double brakeSeconds = 0.05;
    braking.brakeSpeed (brakeSeconds);
    playhead = 100.0;
    const int n = 800;
    left.assign ((size_t)n, 0.0f);
    EXPECT_FALSE (readBlock (braking, playhead, left));
    const double brakeLength = std::floor (brakeSeconds * rate);
    EXPECT_NEAR (playhead - 100.0, n - n * (n + 1) / (2.0 * brakeLength), 1e-6);
}

TEST (DeckSourceReader, AJumpFadesFromTheOldPositionIntoTheNewOneWithoutAStep)
{
    const RampTrack track;
    auto gate = openGate();
    JumpCrossfade fade;
    fade.prepare (rate);
    const int fadeLength = fade.getFadeLength();

    // The playhead jumped from 600 back to 100 just before the block; each position moves on.
    double playhead = 100.0, slip = -1, a = -1, b = -1, c = -1;
    ASSERT_GE (fade.begin (600.0, 0), 0);
    DeckSourceReader reader;
    const int n = fadeLength + 16;
    reader.begin ({ playable, 1.0, 1.0, 1.0, false, 0.0 }, playhead, n);
    std::vector<float> left ((size_t)n), right ((size_t)n);
    std::vector<double> oldPositions;
    reader.read (
        { playhead, slip, a, b, c }, gate, fade,
        [&track] (double x, float& l, float& r) { track.read (x, l, r); },
        [&track, &oldPositions] (int, double x, int, float& l, float& r)
        {
            oldPositions.push_back (x);
            track.read (x, l, r);
        },
        [] {}, left.data(), right.data(), n);

    ASSERT_EQ ((int)oldPositions.size(), fadeLength);
    for (int i = 0; i < fadeLength; ++i)
        ASSERT_DOUBLE_EQ (oldPositions[(size_t)i], 600.0 + i)
            << "the old position moves on with the playhead";
    EXPECT_GT (left[0], 0.9f * 600.0f * scale) << "the first sample is still the old position's";
    // The two positions lie 500 samples apart: the output glides from one to the other.
    const float largestStep = 2.5f * 500.0f * scale / (float)fadeLength;
    for (int i = 1; i < n; ++i)
        ASSERT_LT (std::abs (left[(size_t)i] - left[(size_t)i - 1]), largestStep) << "sample " << i;
    for (int i = fadeLength; i < n; ++i)
        ASSERT_NEAR (left[(size_t)i], (float)(100 + i) * scale, 1e-6f) << "sample " << i;
}

// Running to an end of the track, forwards or backwards, at any rate: the output fades out over
// the stretch before it, reaching silence where the track ends, and the playhead still gets there.
TEST (DeckSourceReader, APlayheadRunningOutFadesToSilenceAtTheEnd)
{
    struct Case
    {
        const char* name;
        double direction, rate, start;
    };
    const Case cases[] = {
        { "forwards", 1.0, 1.0, playable - 40 },
        { "forwards, faster", 1.0, 2.5, playable - 90 },
        { "backwards", -1.0, 1.0, 40 },
        { "backwards, slower", -1.0, 0.5, 25 },
    };
    const RampTrack track;
    constexpr double fadeLength = 16.0; // track samples
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto gate = openGate();
        JumpCrossfade fade;
        fade.prepare (rate);
        double playhead = c.start, slip = -1, a = -1, b = -1, g = -1;
        DeckSourceReader::Motion motion{ playable, c.direction, c.rate, 1.0, false, 0.0 };
        motion.runOutFade = fadeLength;
        DeckSourceReader reader;
        const int n = 128;
        reader.begin (motion, playhead, n);
        std::vector<float> left ((size_t)n), right ((size_t)n);
        reader.read (
            { playhead, slip, a, b, g }, gate, fade,
            [&track] (double x, float& l, float& r) { track.read (x, l, r); },
            [] (int, double, int, float&, float&) {}, [] {}, left.data(), right.data(), n);
        EXPECT_TRUE (reader.hasRunOut());
        EXPECT_EQ (playhead, c.direction > 0 ? playable : 0.0);
        for (int i = 0; i < n; ++i)
        {
            const double at = c.start + c.direction * c.rate * i;
            const double before = c.direction > 0 ? playable - at : at;
            const double expected = before <= 0.0 ? 0.0 : at * scale * std::min (1.0, before / fadeLength);
            ASSERT_NEAR (left[(size_t)i], expected, 1e-6) << "sample " << i;
        }
    }
}
