#include "audio/JumpCrossfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// Sources of the test: each reads a line through the position, with its own offset and slope.
struct Line
{
    double offset, slope;
    float at (double position) const { return (float)(offset + slope * position); }
};

struct Reader
{
    std::vector<Line> sources;
    int reads = 0;
    void operator() (int, double position, int source, float& left, float& right)
    {
        ++reads;
        left = sources[(size_t)source].at (position);
        right = -left;
    }
};
} // namespace

TEST (JumpCrossfade, TheOldPositionPlaysOnAndFadesOutUnderTheNewOneFromTheJumpsOwnSample)
{
    JumpCrossfade fade;
    fade.prepare (rate);
    const int length = fade.getFadeLength();
    ASSERT_EQ (length, (int)std::floor (JumpCrossfade::fadeSeconds * rate));

    // The playhead jumps from 1000 back to 200 at sample 0 and moves on one sample per sample.
    const Line track{ 0.0, 0.001 };
    Reader read{ { track } };
    float before = track.at (999.0), beforeRight = -before;
    fade.blend (before, beforeRight, read); // a sample before the jump: nothing fading
    EXPECT_EQ (before, track.at (999.0));
    EXPECT_EQ (read.reads, 0);
    fade.begin (1000.0, 0);
    EXPECT_TRUE (fade.isRunning());

    float previous = track.at (999.0);
    const float jump = track.at (1000.0) - track.at (200.0);
    for (int k = 0; k < length + 20; ++k)
    {
        const float wanted = track.at (200.0 + k), left = wanted, right = -wanted;
        float l = left, r = right;
        fade.blend (l, r, read);
        fade.advance (1.0, 0.0, 1.0e6);
        const float old = track.at (1000.0 + k);
        if (k >= length)
        {
            // The new position alone, exactly, from the fade's end on.
            EXPECT_EQ (l, wanted) << k;
            EXPECT_EQ (r, -wanted) << k;
            EXPECT_FALSE (fade.isRunning());
        }
        else
        {
            EXPECT_GT (l, wanted) << k;
            EXPECT_LT (l, old) << k;
            EXPECT_FLOAT_EQ (r, -l) << k;
        }
        // No step: at most the signal's own slope and a small part of the jump a sample.
        EXPECT_LT (std::abs (l - previous), 0.001f + jump * 2.0f / (float)length) << k;
        previous = l;
    }
    EXPECT_EQ (read.reads, length);
}

TEST (JumpCrossfade, OverlappingJumpsShareTheOutputAndAPositionNeverHeardIsNotFaded)
{
    JumpCrossfade fade;
    fade.prepare (rate);
    const int length = fade.getFadeLength();
    // Three sources of one level: whatever the shares, a blend that adds up to one stays there.
    Reader read{ { { 0.5, 0.0 }, { 0.5, 0.0 }, { 0.5, 0.0 } } };
    const auto blendOne = [&]
    {
        float l = 0.5f, r = 0.5f;
        fade.blend (l, r, read);
        fade.advance (1.0, 0.0, 1.0e6);
        return l;
    };

    fade.begin (10.0, 0);
    for (int k = 0; k < length / 3; ++k)
        EXPECT_NEAR (blendOne(), 0.5f, 1e-6f);
    fade.begin (20.0, 1); // a second jump while the first still fades
    for (int k = 0; k < length / 3; ++k)
        EXPECT_NEAR (blendOne(), 0.5f, 1e-6f);
    // A third while both fade: one of them gives way, still adding up to one.
    EXPECT_GE (fade.begin (30.0, 2), 0);
    for (int k = 0; k < 2 * length; ++k)
        EXPECT_NEAR (blendOne(), 0.5f, 1e-6f);
    EXPECT_FALSE (fade.isRunning());

    // Two jumps before one sample: the position between them was never heard.
    EXPECT_EQ (fade.begin (40.0, 0), 0);
    EXPECT_EQ (fade.begin (50.0, 1), -1);
    read.reads = 0;
    blendOne();
    EXPECT_EQ (read.reads, 1);
    fade.cancel();
    EXPECT_FALSE (fade.isRunning());
}

TEST (JumpCrossfade, AHeldSampleStandsInForASignalThatIsGone)
{
    JumpCrossfade fade;
    fade.prepare (rate);
    Reader read{ {} };
    float l = 0.4f, r = -0.2f;
    fade.blend (l, r, read); // the last sample heard
    fade.beginHeld();
    l = r = 0.0f;
    fade.blend (l, r, read);
    EXPECT_EQ (read.reads, 0);
    EXPECT_NEAR (l, 0.4f, 1e-3f);
    EXPECT_NEAR (r, -0.2f, 1e-3f);
    for (int k = 1; k < fade.getFadeLength(); ++k)
    {
        float a = 0.0f, b = 0.0f;
        fade.blend (a, b, read);
    }
    EXPECT_FALSE (fade.isRunning());

    // Given explicitly, and moved by nothing.
    fade.beginHeld (0.1f, 0.1f);
    fade.advance (1000.0, 0.0, 1.0);
    float a = 0.0f, b = 0.0f;
    fade.blend (a, b, read);
    EXPECT_NEAR (a, 0.1f, 1e-3f);
}

TEST (JumpCrossfade, FadingPositionsMoveWithThePlayheadWithinTheirBounds)
{
    JumpCrossfade fade;
    fade.prepare (rate);
    std::vector<double> seen;
    const auto read = [&] (int, double position, int, float& l, float& r)
    {
        seen.push_back (position);
        l = r = 0.0f;
    };
    fade.begin (98.0, 0);
    for (int k = 0; k < 5; ++k)
    {
        float l = 0.0f, r = 0.0f;
        fade.blend (l, r, read);
        fade.advance (-1.5, 0.0, 100.0);
    }
    const std::vector<double> wanted = { 98.0, 96.5, 95.0, 93.5, 92.0 };
    EXPECT_EQ (seen, wanted);

    seen.clear();
    fade.cancel();
    fade.begin (99.0, 0);
    for (int k = 0; k < 3; ++k)
    {
        float l = 0.0f, r = 0.0f;
        fade.blend (l, r, read);
        fade.advance (1.0, 0.0, 100.0);
    }
    EXPECT_EQ (seen, (std::vector<double>{ 99.0, 100.0, 100.0 }));
}

// Jumps faster than one fade, each from a source of another level: every old position keeps its
// share until it has faded out, also when more positions fade than there are voices, so the
// output moves from one sample to the next by no more than the fade curve's own slope allows.
TEST (JumpCrossfade, JumpsFasterThanTheFadeNeverDropAShareAtOnce)
{
    JumpCrossfade fade;
    fade.prepare (rate);
    const int length = fade.getFadeLength();
    // The curve moves a weight by at most pi / (2 (length + 1)) a sample; the levels differ by at
    // most 1.7.
    const float allowed = 1.7f * 1.6f / (float)(length + 1);
    for (const int spacing : { length / 3, length / 4, length / 6, 1 })
    {
        SCOPED_TRACE (spacing);
        fade.cancel();
        // The playhead reads source j until the j-th jump, then source j + 1: each jump fades
        // out what was playing. Five jumps, spacing samples apart.
        Reader read{
            { { 0.9, 0.0 }, { -0.8, 0.0 }, { 0.6, 0.0 }, { -0.5, 0.0 }, { 0.7, 0.0 }, { 0.1, 0.0 } }
        };
        const int jumps = (int)read.sources.size() - 1;
        int playing = 0;
        float previous = read.sources[0].at (0.0);
        float largest = 0.0f;
        for (int k = 0; k < 8 * length; ++k)
        {
            if (k % spacing == 0 && playing < jumps)
                fade.begin (0.0, playing++);
            float l = read.sources[(size_t)playing].at (0.0), r = l;
            fade.blend (l, r, read);
            fade.advance (1.0, 0.0, 1.0e6);
            largest = std::max (largest, std::abs (l - previous));
            previous = l;
        }
        EXPECT_FALSE (fade.isRunning());
        EXPECT_NEAR (previous, 0.1f, 1e-6f);
        EXPECT_LT (largest, allowed);
    }
}
