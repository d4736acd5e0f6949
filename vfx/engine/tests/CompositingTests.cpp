// The blend compositor and the transition renderer, drawn from float textures into a float
// target on Mesa under the virtual display, against their formulas per channel.
#include "testing/GlTestContext.h"
#include "vfx/engine/render/BlendCompositor.h"
#include "vfx/engine/render/TransitionRenderer.h"
#include "vfx/engine/tests/FloatImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using vfxtest::Colour;
using vfxtest::FloatTarget;
using vfxtest::FloatTexture;

namespace
{
constexpr int size = 8;
// The target holds floats, so nothing is rounded to eight bits; a single step of 1/255 would
// already be far outside this.
constexpr float tolerance = 1.0e-4f;

struct Compositing : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }
    kelvotest::GlTestContext gl;
};

// The colour function of each mode; at exactly 0.5 the second formula applies.
float blendChannel (int mode, float b, float t)
{
    // The reference the shader is held to, with b the destination and t the source. Modes 4 and 9
    // are the same formula with the roles of b and t swapped in the test for 0.5. Their branches,
    // and those of mode 8, meet at that edge, so there is no jump.
    switch (mode)
    {
    case 1:
        return b + t;
    case 2:
        return b * t;
    case 3:
        return 1.0f - (1.0f - b) * (1.0f - t);
    case 4:
        return b < 0.5f ? 2.0f * b * t : 1.0f - 2.0f * (1.0f - b) * (1.0f - t);
    case 5:
        return std::abs (b - t);
    case 6:
        return std::max (b, t);
    case 7:
        return std::min (b, t);
    case 8:
        return t < 0.5f ? 2.0f * b * t + b * b * (1.0f - 2.0f * t)
                        : std::sqrt (b) * (2.0f * t - 1.0f) + 2.0f * b * (1.0f - t);
    case 9:
        return t < 0.5f ? 2.0f * b * t : 1.0f - 2.0f * (1.0f - b) * (1.0f - t);
    case 10:
        return std::max (b - t, 0.0f);
    default:
        // Mode 0 and every number without a case of its own show the source colour.
        return t;
    }
}

Colour blended (int mode, const Colour& d, const Colour& s, float opacity)
{
    // Only the weight is clamped, not the colours: opacity 2 with source alpha 0.75 counts as 1,
    // while adding 0.8 and 0.3 stays 1.1. The resulting alpha is the larger of the destination's
    // and this weight.
    const float a = std::clamp (opacity * s[3], 0.0f, 1.0f);
    Colour out{};
    for (int c = 0; c < 3; ++c)
        out[(size_t)c] = d[(size_t)c] + (blendChannel (mode, d[(size_t)c], s[(size_t)c]) - d[(size_t)c]) * a;
    out[3] = std::max (d[3], a);
    return out;
}

void expectColour (const Colour& actual, const Colour& expected)
{
    for (size_t c = 0; c < 4; ++c)
        EXPECT_NEAR (actual[c], expected[c], tolerance) << "channel " << c;
}

juce::String describe (const Colour& c)
{
    return "(" + juce::String (c[0]) + ", " + juce::String (c[1]) + ", " + juce::String (c[2]) + ", " +
           juce::String (c[3]) + ")";
}
} // namespace

TEST_F (Compositing, EveryBlendModeFollowsItsFormulaPerChannelWithOpacity)
{
    struct Pair
    {
        Colour destination, source;
        float opacity;
    };
    // Channels below, at and above the 0.5 edge on either side; sums above 1 stay unclamped.
    const Pair pairs[] = {
        { { 0.2f, 0.5f, 0.8f, 1.0f }, { 0.7f, 0.5f, 0.3f, 1.0f }, 1.0f },
        { { 0.7f, 0.5f, 0.3f, 1.0f }, { 0.2f, 0.5f, 0.8f, 1.0f }, 1.0f },
        { { 0.9f, 0.25f, 0.75f, 1.0f }, { 0.6f, 0.75f, 0.25f, 1.0f }, 0.5f },
        { { 0.4f, 0.6f, 0.1f, 0.25f }, { 0.6f, 0.4f, 0.05f, 0.5f }, 0.5f },
        { { 0.3f, 0.3f, 0.3f, 1.0f }, { 0.9f, 0.1f, 0.5f, 1.0f }, 0.0f },
        { { 0.3f, 0.3f, 0.3f, 0.5f }, { 0.9f, 0.1f, 0.5f, 0.75f }, 2.0f },
    };
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::BlendCompositor compositor (gl.getContext());
            ASSERT_TRUE (compositor.initialise());
            FloatTarget target (size, size);
            ASSERT_TRUE (target.isComplete());
            for (const auto& p : pairs)
            {
                FloatTexture destination (p.destination), source (p.source);
                // Runs one past the known modes at both ends, so the fallback is drawn as well.
                for (int mode = -1; mode <= 11; ++mode)
                {
                    SCOPED_TRACE (juce::String ("mode ") + juce::String (mode) + " of " +
                                  describe (p.source) + " over " + describe (p.destination) + " at " +
                                  juce::String (p.opacity));
                    target.bind();
                    // The destination goes in as a texture, so the result must not depend on what
                    // the target held from the mode before.
                    compositor.draw (destination.get(), source.get(), mode, p.opacity);
                    expectColour (target.at (3, 5), blended (mode, p.destination, p.source, p.opacity));
                }
            }
            compositor.release();
            EXPECT_FALSE (compositor.isReady());
        }));
}

TEST_F (Compositing, TransitionsAtTheirProgressValues)
{
    // The alphas differ, so the cases also show that alpha is mixed like the colour channels.
    const Colour a{ 0.8f, 0.2f, 0.4f, 1.0f }, b{ 0.1f, 0.9f, 0.6f, 0.5f };
    // Black is fully transparent here, so a transition through it dips in alpha too.
    const Colour black{ 0.0f, 0.0f, 0.0f, 0.0f }, white{ 1.0f, 1.0f, 1.0f, 1.0f };
    const auto mix = [] (const Colour& x, const Colour& y, float p)
    {
        Colour out{};
        for (size_t c = 0; c < 4; ++c)
            out[c] = x[c] + (y[c] - x[c]) * p;
        return out;
    };
    struct Case
    {
        int type;
        float progress;
        Colour left, right; // columns 1 and 6 of 8
    };
    // Type 0 holds the first picture until progress reaches 1. Types 2 and 3 run each half at
    // double speed: 0.25 is halfway to black or white, and 0.75 halfway out again. Unknown types
    // mix like type 1, and progress is held to 0..1. In the wipe at 0.5, column 1 has its centre
    // at 0.19 and already shows b, while column 6 at 0.81 still shows a.
    const Case cases[] = {
        { 0, 0.0f, a, a },
        { 0, 0.99f, a, a },
        { 0, 1.0f, b, b },
        { 0, 1.5f, b, b },
        { 1, 0.25f, mix (a, b, 0.25f), mix (a, b, 0.25f) },
        { 1, -1.0f, a, a },
        { 1, 2.0f, b, b },
        { 7, 0.5f, mix (a, b, 0.5f), mix (a, b, 0.5f) },
        { -1, 0.75f, mix (a, b, 0.75f), mix (a, b, 0.75f) },
        { 2, 0.25f, mix (black, a, 0.5f), mix (black, a, 0.5f) },
        { 2, 0.5f, black, black },
        { 2, 0.75f, mix (black, b, 0.5f), mix (black, b, 0.5f) },
        { 2, 1.0f, b, b },
        { 3, 0.25f, mix (a, white, 0.5f), mix (a, white, 0.5f) },
        { 3, 0.5f, white, white },
        { 3, 0.75f, mix (white, b, 0.5f), mix (white, b, 0.5f) },
        { 4, 0.0f, a, a },
        { 4, 0.5f, b, a },
        { 4, 1.0f, b, b },
    };
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::TransitionRenderer transition (gl.getContext());
            FloatTexture start (a), end (b);
            FloatTarget target (size, size);

            // Nothing is drawn before the program exists.
            target.bind();
            transition.render (start.get(), end.get(), 0.5f, 1);
            // Relies on the new target starting out as zero in all four channels.
            expectColour (target.at (1, 1), black);

            ASSERT_TRUE (transition.initialise());
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String ("type ") + juce::String (c.type) + " at " +
                              juce::String (c.progress));
                target.bind();
                transition.render (start.get(), end.get(), c.progress, c.type);
                expectColour (target.at (1, 3), c.left);
                expectColour (target.at (6, 3), c.right);
            }

            // A wipe at a quarter shows the incoming picture on the left quarter only.
            target.bind();
            transition.render (start.get(), end.get(), 0.25f, 4);
            for (int x = 0; x < size; ++x)
                expectColour (target.at (x, 0), x < size / 4 ? b : a);
            // Has to happen inside the lambda, while the context that owns the program is current.
            transition.release();
        }));
}
