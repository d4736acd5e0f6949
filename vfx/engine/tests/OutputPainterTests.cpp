// Test patterns, the information card and show overlays drawn on Mesa under the virtual display
// into a float target and probed at pixels.
#include "testing/GlTestContext.h"
#include "vfx/engine/output/CalibrationPass.h"
#include "vfx/engine/output/OutputPainter.h"
#include "vfx/engine/output/OutputPictures.h"
#include "vfx/engine/tests/FloatImages.h"

#include <gtest/gtest.h>

using vfx::CalibrationPass;
using vfx::OutputPainter;
using vfxtest::Colour;
using vfxtest::FloatTarget;
using namespace juce::gl;

namespace
{
// Gives each test its own GL context. A failed ASSERT in SetUp makes GoogleTest skip the test
// body, so the bodies can count on a context that is ready.
struct Painting : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }

    // Runs body inside gl.run with both passes initialised. An ASSERT that fails in body returns
    // from body alone, so the error check and the releases after it still run. A failed initialise
    // leaves the lambda at once and skips body and releases alike.
    void withPainter (const std::function<void (OutputPainter&, CalibrationPass&)>& body)
    {
        ASSERT_TRUE (gl.run (
            [&]
            {
                CalibrationPass copier (gl.getContext());
                OutputPainter painter (gl.getContext());
                ASSERT_TRUE (copier.initialise());
                ASSERT_TRUE (painter.initialise());
                body (painter, copier);
                // GL keeps an error flag until it is read, so this reports an error left by a draw
                // anywhere in body, without telling which case raised it.
                EXPECT_EQ (glGetError(), (GLenum)GL_NO_ERROR);
                painter.release();
                copier.release();
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
            }));
    }

    kelvotest::GlTestContext gl;
};

// Expected pixel of a pattern: nine tenths pattern colour and one tenth tint, the tint chosen by
// displayIndex modulo 3. White on display 0 gives 0.9 + 0.1 = 1.0 red and 0.9 + 0.02 = 0.92 green
// and blue; display 3 gives the same. The index must not be negative, since -1 % 3 stays -1 and
// turns into a huge subscript.
Colour withTint (std::array<float, 3> col, int displayIndex)
{
    const std::array<std::array<float, 3>, 3> tints{
        { { 1.0f, 0.2f, 0.2f }, { 0.2f, 1.0f, 0.2f }, { 0.2f, 0.2f, 1.0f } }
    };
    const auto& t = tints[(size_t)(displayIndex % 3)];
    return { col[0] * 0.9f + t[0] * 0.1f, col[1] * 0.9f + t[1] * 0.1f, col[2] * 0.9f + t[2] * 0.1f, 1.0f };
}

// Compares alpha as well as the colours. The default tolerance is about half a step of an 8-bit
// channel, which a float target can meet.
void expectColour (const Colour& got, const Colour& want, float tolerance = 2e-3f)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (got[i], want[i], tolerance) << "channel " << i;
}
} // namespace

TEST_F (Painting, TestPatternsByKindWithTheDisplaysTint)
{
    struct Case
    {
        const char* name;
        // x and y count from the bottom left corner of the target, so y = 7 of 10 probes the upper
        // part of the picture and y = 2 the lower.
        int kind, displayIndex, width, height, x, y;
        std::array<float, 3> colour;
    };
    // The sizes put the probes on known features. With 1001 columns the centre of column 500 lies
    // at 500.5 / 1001 = 0.5, exactly on the grid's middle line; an even width would have no pixel
    // centre there. The colours are given before the tint, which withTint mixes in.
    const Case cases[] = {
        { "white", 1, 0, 10, 10, 3, 3, { 1, 1, 1 } },
        { "black", 2, 1, 10, 10, 3, 3, { 0, 0, 0 } },
        { "grey", 3, 2, 10, 10, 3, 3, { 0.5f, 0.5f, 0.5f } },
        { "tint repeats every third display", 1, 3, 10, 10, 3, 3, { 1, 1, 1 } },
        { "checker cell 0", 4, 0, 32, 32, 0, 0, { 0, 0, 0 } },
        { "checker cell 1", 4, 0, 32, 32, 2, 0, { 1, 1, 1 } },
        { "grid centre line", 5, 0, 1001, 10, 500, 3, { 1.0f, 0.3f, 0.3f } },
        { "grid between lines", 5, 0, 1001, 10, 300, 3, { 0.04f, 0.04f, 0.04f } },
        { "circles at the centre", 6, 0, 10, 10, 4, 4, { 0, 0, 0 } },
        { "circles at a corner", 6, 0, 10, 10, 0, 0, { 1, 1, 1 } },
        { "safe area, outer frame", 7, 0, 10, 10, 9, 7, { 1, 1, 0 } },
        { "bars, third bar cyan", 0, 0, 10, 10, 3, 7, { 0, 1, 1 } },
        { "bars, lower steps", 0, 0, 10, 10, 3, 2, { 2.0f / 7.0f, 2.0f / 7.0f, 2.0f / 7.0f } },
        { "unknown kind draws the bars", 42, 0, 10, 10, 3, 7, { 0, 1, 1 } },
        { "negative kind draws the bars", -1, 1, 10, 10, 3, 7, { 0, 1, 1 } },
    };
    withPainter (
        [&] (OutputPainter& painter, CalibrationPass& copier)
        {
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                // The cases differ in size, so each draws into a target of its own and nothing
                // carries over from the case before.
                FloatTarget target (c.width, c.height);
                target.bind();
                painter.drawTestPattern (c.kind, c.displayIndex, c.width, c.height, copier);
                expectColour (target.at (c.x, c.y), withTint (c.colour, c.displayIndex));
            }
        });
}

TEST_F (Painting, TheInformationCardIsUprightAndRemadeOnlyWhenItsKeyChanges)
{
    // One tenth of the 1280 × 720 card in each direction, so each target pixel stands for ten
    // texels across and ten down.
    constexpr int w = 128, h = 72;
    const auto card = vfx::pictures::makeInformationCard (0, w, h);
    // The rows 714 and 715 used below hold for a card 720 high, so another height must stop the
    // test here.
    ASSERT_EQ (card.getHeight(), 720);
    // The texture is sampled linearly between two texels in each direction: texel coordinate
    // 10·x + 4.5 across and, upright, 714.5 − 10·y up from the target's bottom row.
    const auto expected = [&card] (int x, int y)
    {
        // The sample point lies midway between texels both ways, so linear filtering weighs the
        // four neighbours at a quarter each. Target pixel (0, 0) averages columns 4 and 5 of rows
        // 714 and 715; the top row, y = 71, reads rows 4 and 5.
        Colour sum{};
        for (const int cx : { 10 * x + 4, 10 * x + 5 })
            for (const int cy : { 714 - 10 * y, 715 - 10 * y })
            {
                const auto p = card.getPixelAt (cx, cy);
                sum[0] += p.getFloatRed() / 4, sum[1] += p.getFloatGreen() / 4,
                    sum[2] += p.getFloatBlue() / 4;
            }
        sum[3] = 1.0f;
        return sum;
    };
    withPainter (
        [&] (OutputPainter& painter, CalibrationPass& copier)
        {
            FloatTarget target (w, h);
            target.bind();
            painter.drawTestPattern (OutputPainter::informationCardKind, 0, w, h, copier);
            int matching = 0, differingWhenFlipped = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto got = target.at (x, y);
                    const auto want = expected (x, y);
                    // What this pixel would show if the card were drawn upside down.
                    const auto flipped = expected (x, h - 1 - y);
                    const auto close = [&got] (const Colour& c)
                    {
                        return std::abs (got[0] - c[0]) < 0.02f && std::abs (got[1] - c[1]) < 0.02f &&
                               std::abs (got[2] - c[2]) < 0.02f;
                    };
                    matching += close (want) ? 1 : 0;
                    differingWhenFlipped += close (flipped) ? 0 : 1;
                }
            // Of 9216 pixels 9031 must match, which leaves up to 185 for small differences at ink
            // edges. More than 460 must disagree with the flipped card, so an upside-down draw
            // could not pass the first check.
            EXPECT_GE (matching, w * h * 98 / 100);
            EXPECT_GT (differingWhenFlipped, w * h / 20) << "the picture is not symmetric enough to tell";
            EXPECT_EQ (painter.getCardBuilds(), 1);

            // Same display and size as the draw through drawTestPattern, so both ways in share one
            // cached card and the count stays at 1.
            painter.drawInformationCard (0, w, h, copier);
            EXPECT_EQ (painter.getCardBuilds(), 1) << "drawn from the cached texture";
            // This target has the same 16:9 shape as the first, yet the card is built again: the
            // output's size is part of the key, not just its proportions. The display index is the
            // other part, tested last.
            FloatTarget other (64, 36);
            other.bind();
            painter.drawInformationCard (0, 64, 36, copier);
            EXPECT_EQ (painter.getCardBuilds(), 2);
            painter.drawInformationCard (1, 64, 36, copier);
            EXPECT_EQ (painter.getCardBuilds(), 3);
        });
}

TEST_F (Painting, OverlayEffectsAndFadeByTime)
{
    // Opaque red in the top half between columns 10 and 89; transparent elsewhere.
    juce::Image picture (juce::Image::ARGB, 100, 100, true);
    picture.clear ({ 10, 0, 80, 50 }, juce::Colours::red);

    struct Case
    {
        const char* name;
        int effect;
        float speed, fade, opacity, elapsed;
        float x, yFromTop; // where in the target, 0..1
        float red;
    };
    // Speed multiplies the elapsed time: the strobe is dark for the first 0.0625 s of each eighth,
    // and at speed 2 an elapsed 0.05 counts as 0.1, in the lit half. The smoothstep fade takes t =
    // 0.5 / 2 = 0.25 and gives t² · (3 − 2t) = 0.0625 · 2.5 = 0.15625. A fade of 0 shows the
    // overlay in full from the start.
    const Case cases[] = {
        { "static, top half", 0, 1, 0, 1, 0, 0.5f, 0.25f, 1 },
        { "static, bottom half is clear", 0, 1, 0, 1, 0, 0.5f, 0.75f, 0 },
        { "static, border is clear", 0, 1, 0, 1, 0, 0.05f, 0.25f, 0 },
        { "opacity", 0, 1, 0, 0.5f, 0, 0.5f, 0.25f, 0.5f },
        { "fade halfway", 0, 1, 2, 1, 1, 0.5f, 0.25f, 0.5f },
        { "fade at its start", 0, 1, 2, 1, 0, 0.5f, 0.25f, 0 },
        { "fade done", 0, 1, 2, 1, 2, 0.5f, 0.25f, 1 },
        { "fade on a smoothstep", 0, 1, 2, 1, 0.5f, 0.5f, 0.25f, 0.15625f },
        { "pulse at zero", 1, 1, 0, 1, 0, 0.5f, 0.25f, 0.84f },
        { "pulse at a quarter turn", 1, 1, 0, 1, 0.25f, 0.5f, 0.25f, 1.0f },
        { "slide in, start", 2, 1, 0, 1, 0, 0.5f, 0.25f, 0 },
        { "slide in, done", 2, 1, 0, 1, 1, 0.5f, 0.25f, 1 },
        { "zoom brings the border in", 3, 1, 0, 1, 0, 0.05f, 0.25f, 1 },
        { "zoom done", 3, 1, 0, 1, 1, 0.05f, 0.25f, 0 },
        { "reveal, left of the edge", 4, 1, 0, 1, 0.5f, 0.25f, 0.25f, 1 },
        { "reveal, right of the edge", 4, 1, 0, 1, 0.5f, 0.75f, 0.25f, 0 },
        { "strobe, first half of an eighth", 5, 1, 0, 1, 0.03f, 0.5f, 0.25f, 0 },
        { "strobe, second half of an eighth", 5, 1, 0, 1, 0.1f, 0.5f, 0.25f, 1 },
        { "strobe twice as fast", 5, 2, 0, 1, 0.05f, 0.5f, 0.25f, 1 },
    };
    withPainter (
        [&] (OutputPainter& painter, CalibrationPass&)
        {
            juce::OpenGLTexture texture;
            OutputPainter::loadPicture (texture, picture);
            ASSERT_NE (texture.getTextureID(), 0u);
            constexpr int size = 100;
            FloatTarget target (size, size);
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                target.bind();
                // The target is shared by all cases and the overlay is blended onto it, so without
                // this clear the red of one case would show through in the next.
                glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
                glClear (GL_COLOR_BUFFER_BIT);
                glEnable (GL_BLEND);
                // Over opaque black this blend leaves red × alpha, so the red channel read back is
                // the overlay's effective opacity: 0.5 for half opacity.
                glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                vfx::ShowOverlay overlay;
                overlay.kind = 2;
                overlay.effect = c.effect;
                overlay.animationSpeed = c.speed;
                overlay.fadeInSeconds = c.fade;
                overlay.opacity = c.opacity;
                painter.drawOverlay (texture.getTextureID(), overlay, c.elapsed);
                glDisable (GL_BLEND);
                // Turns the distance from the top into a row counted from the bottom: 0.25 gives
                // 99 − 25 = 74, inside the red rows 50 to 99, and 0.75 gives 24, in the clear
                // half.
                const auto got = target.at ((int)(c.x * size), size - 1 - (int)(c.yFromTop * size));
                EXPECT_NEAR (got[0], c.red, 0.01f);
                EXPECT_NEAR (got[1], 0.0f, 0.01f);
            }
            OutputPainter::loadPicture (texture, {});
            EXPECT_EQ (texture.getTextureID(), 0u) << "a null picture releases the texture";
        });
}
