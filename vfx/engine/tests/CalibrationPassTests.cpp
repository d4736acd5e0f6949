// The output's final pass on Mesa under the virtual display: a picture whose colour is its own
// texture coordinate goes through the calibration into a float target, so each read pixel says
// where in the picture it was sampled.
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/CalibrationPass.h"
#include "vfx/engine/tests/FloatImages.h"

#include <gtest/gtest.h>

#include <cmath>

using vfx::CalibrationPass;
using vfx::CanvasSlice;
using vfx::OutputCalibration;
using vfxtest::Colour;
using vfxtest::FloatTarget;
using vfxtest::FloatTexture;
using namespace juce::gl;

namespace
{
// Red is u, green is v (from the bottom), sampled linearly between texel centres.
juce::uint32 makeRamp (int, int)
{
    // The ramp is 64 × 64 whatever size is asked for, as rw and rh reach the pass only as numbers.
    // Texel x holds its own centre, (x + 0.5) / 64, so linear filtering between two centres gives
    // back exactly the coordinate sampled.
    constexpr int size = 64;
    std::vector<float> texels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            texels.insert (texels.end(),
                           { ((float)x + 0.5f) / (float)size, ((float)y + 0.5f) / (float)size, 0.5f, 1.0f });
    GLuint id = 0;
    glGenTextures (1, &id);
    glBindTexture (GL_TEXTURE_2D, id);
    // Float texels keep the coordinates as computed. Eight bits per channel would round them to
    // steps of 1/255, about 0.004, and use up much of the tolerance.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, texels.data());
    // The default minifying filter expects mipmaps. Only level 0 is uploaded here, so without this
    // line the texture would be incomplete and could not be sampled.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    return id;
}

// Binds the target and asks GL for the name of what is now bound. The binding stays in place
// afterwards, and readAll calls this for that effect alone.
GLuint framebufferOf (FloatTarget& target)
{
    target.bind();
    GLint bound = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
    return (GLuint)bound;
}

// Texture coordinates this close to the picture's edge or outside it are not compared: the ramp
// is clamped beyond its edge texels, and rounding decides which side of an edge a pixel falls.
constexpr float edgeMargin = 0.03f;
// In units of the whole picture. For an identity mapping, a shift of half a pixel in a target 48
// wide is 0.0104 and in one 32 high 0.0156, so both would be noticed.
constexpr float sampleTolerance = 0.01f;

// gtest builds a fresh fixture for each test, so every test has its own GL context and no GL state
// passes from one to the next.
struct FinalPass : ::testing::Test
{
    // A fatal failure in SetUp makes gtest skip the test body, so no test tries to draw without a
    // context.
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }

    // Runs the pass once for a picture of rw × rh into a target of outW × outH and hands the
    // target to check, all on the render thread.
    void render (juce::uint32 (*makePicture) (int, int), const OutputCalibration& calib,
                 const CanvasSlice& slice, int rw, int rh, int outW, int outH,
                 const std::function<void (FloatTarget&, CalibrationPass&)>& check, int frames = 1)
    {
        // An ASSERT inside the lambda leaves only the lambda, and this one leaves only render. The
        // calling test goes on with its next case after a failure here.
        ASSERT_TRUE (gl.run (
            [&]
            {
                // Each render makes a new pass, so the last path and the count of LUT reads seen
                // by check belong to this call alone.
                CalibrationPass pass (gl.getContext());
                ASSERT_TRUE (pass.initialise());
                const auto picture = makePicture (rw, rh);
                FloatTarget target (outW, outH);
                ASSERT_TRUE (target.isComplete());
                // All frames use the same calibration and target. More than one frame serves to
                // show what the pass keeps between draws; check sees the picture of the last one.
                for (int i = 0; i < frames; ++i)
                    pass.draw (picture, calib, slice, rw, rh, outW, outH, framebufferOf (target));
                // GL keeps an error until it is asked for, so this also reports one left unread by
                // the set-up above.
                EXPECT_EQ (glGetError(), (GLenum)GL_NO_ERROR);
                // Runs while the target, the picture and the pass are all still alive and the
                // context is current, so check may read pixels and query the pass.
                check (target, pass);
                glDeleteTextures (1, &picture);
                pass.release();
                // Unbinds the target before it goes out of scope at the end of the lambda.
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
            }));
    }

    kelvotest::GlTestContext gl;
};

Colour solid (float r, float g, float b)
{
    return { r, g, b, 1.0f };
}

// All 16 texels are equal, so neither the filter, the wrap mode nor the sampling position can
// change the colour read. Any difference in the output comes from the pass. The caller owns the
// texture.
juce::uint32 makeSolid (const Colour& colour)
{
    std::vector<float> texels;
    for (int i = 0; i < 16; ++i)
        texels.insert (texels.end(), colour.begin(), colour.end());
    GLuint id = 0;
    glGenTextures (1, &id);
    glBindTexture (GL_TEXTURE_2D, id);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, 4, 4, 0, GL_RGBA, GL_FLOAT, texels.data());
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture (GL_TEXTURE_2D, 0);
    return id;
}

// At file scope because render takes a plain function pointer, which cannot capture a colour. The
// three channels differ, so swapped channels show up in the comparison.
Colour inputColour = solid (0.2f, 0.5f, 0.7f);
juce::uint32 makeInputColour (int, int)
{
    return makeSolid (inputColour);
}
juce::uint32 makeWhite (int, int)
{
    return makeSolid (solid (1.0f, 1.0f, 1.0f));
}

// Pixel (x, y) is at index y * width + x, with row 0 at the bottom as glReadPixels delivers it.
// Four floats are written per pixel straight into the vector, so Colour has to be exactly four
// packed floats.
std::vector<Colour> readAll (FloatTarget& target)
{
    std::vector<Colour> pixels ((size_t)(target.width * target.height));
    framebufferOf (target);
    glReadPixels (0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

bool nearEdge (float t)
{
    return t < edgeMargin || t > 1.0f - edgeMargin;
}
} // namespace

// Checks the static functions on plain numbers without a GL context. The geometry test below takes
// its expected coordinates from the same fitScale and mapSourceUv, so the fixed values here are
// what anchors both.
TEST (FinalPassMaths, FitScaleAndTextureMappingFollowTheirRules)
{
    // 16:9 into 4:3: fit inside leaves bands at top and bottom, fill cuts the sides.
    const auto inside = CalibrationPass::fitScale (1, 1600, 900, 800, 600);
    // The scale stretches the texture coordinates about the centre. 16:9 over 4:3 is 4/3, so v
    // runs from -1/6 to 7/6 over the window, and the picture takes 450 of the 600 rows with a band
    // of 75 above and below.
    EXPECT_FLOAT_EQ (inside[0], 1.0f);
    EXPECT_NEAR (inside[1], 4.0f / 3.0f, 1e-5);
    for (const int fill : { 2, 4 })
    {
        const auto cut = CalibrationPass::fitScale (fill, 1600, 900, 800, 600);
        // Three quarters of the width stay visible: 1200 of the 1600 columns, with 200 cut on each
        // side. Modes 2 and 4 have to agree.
        EXPECT_NEAR (cut[0], 0.75f, 1e-5);
        EXPECT_FLOAT_EQ (cut[1], 1.0f);
    }
    const auto pixels = CalibrationPass::fitScale (3, 400, 300, 800, 600);
    EXPECT_FLOAT_EQ (pixels[0], 0.5f);
    EXPECT_FLOAT_EQ (pixels[1], 0.5f);
    // Modes outside 1 to 4 leave the coordinates alone, which stretches the picture over the whole
    // window whatever its shape.
    for (const int other : { 0, 5, -1 })
        EXPECT_EQ (CalibrationPass::fitScale (other, 1600, 900, 800, 600),
                   (std::array<float, 2>{ 1.0f, 1.0f }));
    // A 0 × 0 window neither divides by zero nor gives infinities.
    const auto empty = CalibrationPass::fitScale (1, 1600, 900, 0, 0);
    EXPECT_TRUE (std::isfinite (empty[0]) && std::isfinite (empty[1]));

    struct Case
    {
        const char* name;
        int rotation;
        bool flipH, flipV;
        float overscan;
        float u, v, expectedU, expectedV;
    };
    // A turn by 90 maps (u, v) to (v, 1 - u), so (0.2, 0.3) becomes (0.3, 0.8). Overscan divides
    // the distance from the centre by 1 + overscan: held at 4, u = 0 gives 0.5 - 0.5 / 5 = 0.4;
    // held at -0.9, it gives 0.5 - 0.5 / 0.1 = -4.5. The lower limit keeps the divisor above zero.
    const Case cases[] = {
        { "none", 0, false, false, 0, 0.2f, 0.3f, 0.2f, 0.3f },
        { "90", 90, false, false, 0, 0.2f, 0.3f, 0.3f, 0.8f },
        { "180", 180, false, false, 0, 0.2f, 0.3f, 0.8f, 0.7f },
        { "270", 270, false, false, 0, 0.2f, 0.3f, 0.7f, 0.2f },
        { "-90 is 270", -90, false, false, 0, 0.2f, 0.3f, 0.7f, 0.2f },
        { "450 is 90", 450, false, false, 0, 0.2f, 0.3f, 0.3f, 0.8f },
        { "45 is no turn", 45, false, false, 0, 0.2f, 0.3f, 0.2f, 0.3f },
        { "-45 is no turn", -45, false, false, 0, 0.2f, 0.3f, 0.2f, 0.3f },
        { "flips after the turn", 90, true, true, 0, 0.2f, 0.3f, 0.7f, 0.2f },
        { "overscan 10 is 4", 0, false, false, 10, 0.0f, 1.0f, 0.4f, 0.6f },
        { "overscan -1 is -0.9", 0, false, false, -1, 0.0f, 1.0f, -4.5f, 5.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputCalibration calib;
        calib.rotation = c.rotation;
        calib.flipH = c.flipH;
        calib.flipV = c.flipV;
        calib.overscan = c.overscan;
        // mapSourceUv writes its result over its arguments, so the case's constants are copied
        // first.
        auto u = c.u, v = c.v;
        CalibrationPass::mapSourceUv (u, v, calib, { 1.0f, 1.0f }, {});
        EXPECT_NEAR (u, c.expectedU, 1e-5);
        EXPECT_NEAR (v, c.expectedV, 1e-5);
    }
    // The slice comes last, in the picture's texture space.
    float u = 0.5f, v = 0.5f;
    CalibrationPass::mapSourceUv (u, v, {}, { 1.0f, 1.0f }, { true, 0.5f, 0.25f, 0.5f, 0.5f });
    // The slice's offset plus the coordinate times its width: 0.5 + 0.5 × 0.5 = 0.75.
    EXPECT_FLOAT_EQ (u, 0.75f);
    EXPECT_FLOAT_EQ (v, 0.5f);

    // A square's diagonals cross halfway, so its weights are all equal; diagonals that never
    // cross, a quad folded onto a point, or a corner on the crossing give plain interpolation
    // where they would divide by nothing.
    const auto square = CalibrationPass::perspectiveWeights ({ -1, 1, 1, 1, 1, -1, -1, -1 });
    EXPECT_FLOAT_EQ (square[0], square[1]);
    EXPECT_FLOAT_EQ (square[0], square[2]);
    EXPECT_FLOAT_EQ (square[0], square[3]);
    // In the first quad the diagonals run from (0, 0) to (1, 0) and from (0, 1) to (1, 1), which
    // are parallel. In the second all corners coincide. The fallback weights are exactly 1, so
    // they are compared without a tolerance.
    for (const std::array<float, 8> degenerate :
         { std::array<float, 8>{ 0, 0, 0, 1, 1, 0, 1, 1 }, std::array<float, 8>{ 0, 0, 0, 0, 0, 0, 0, 0 } })
        EXPECT_EQ (CalibrationPass::perspectiveWeights (degenerate), (std::array<float, 4>{ 1, 1, 1, 1 }));
    const auto cornerOnCrossing = CalibrationPass::perspectiveWeights ({ -1, 0, 0, 0, 1, 0, 0, 1 });
    // The diagonals meet at (0, 0), which is corner 1 itself, so the pair 1 and 3 falls back to 1.
    // Corners 0 and 2 both lie at distance 1 from the crossing and therefore get equal weights.
    EXPECT_FLOAT_EQ (cornerOnCrossing[1], 1.0f);
    EXPECT_FLOAT_EQ (cornerOnCrossing[3], 1.0f);
    EXPECT_FLOAT_EQ (cornerOnCrossing[0], cornerOnCrossing[2]);
}

// Draws the ramp through each calibration and compares the coordinate read from a pixel with the
// one mapSourceUv computes for it. The drawn mapping and the C++ function therefore have to change
// together.
TEST_F (FinalPass, GeometryMapsEveryPixelWhereTheMappingSays)
{
    struct Case
    {
        const char* name;
        std::function<void (OutputCalibration&)> change;
        CanvasSlice slice;
        int rw, rh, outW, outH;
        vfx::CalibrationPass::Path path;
    };
    using Path = vfx::CalibrationPass::Path;
    // An untouched calibration takes the plain path, and a slice alone does not change that.
    // Turning on the corner pin leaves the plain path even when its corners are those of the full
    // window. The picture sizes matter only through fitScale: 64 × 36 stands for 16:9, although
    // the ramp itself is square.
    const Case cases[] = {
        { "identity", [] (auto&) {}, {}, 64, 64, 48, 32, Path::plain },
        { "slice on the plain path",
          [] (auto&) {},
          { true, 0.25f, 0.5f, 0.5f, 0.25f },
          64,
          64,
          48,
          32,
          Path::plain },
        { "fit inside, 16:9 in 4:3", [] (auto& c) { c.fit = 1; }, {}, 64, 36, 64, 48, Path::cornerPin },
        { "fill, 16:9 in 4:3", [] (auto& c) { c.fit = 2; }, {}, 64, 36, 64, 48, Path::cornerPin },
        { "pixel for pixel", [] (auto& c) { c.fit = 3; }, {}, 32, 24, 64, 48, Path::cornerPin },
        { "rotation 90", [] (auto& c) { c.rotation = 90; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "rotation 180", [] (auto& c) { c.rotation = 180; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "rotation -90", [] (auto& c) { c.rotation = -90; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "flip h", [] (auto& c) { c.flipH = true; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "flip v", [] (auto& c) { c.flipV = true; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "overscan 10 as 4", [] (auto& c) { c.overscan = 10.0f; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "overscan -1 as -0.9", [] (auto& c) { c.overscan = -1.0f; }, {}, 64, 64, 48, 48, Path::cornerPin },
        { "slice with overscan",
          [] (auto& c) { c.overscan = 0.5f; },
          { true, 0.5f, 0.0f, 0.5f, 1.0f },
          64,
          64,
          48,
          48,
          Path::cornerPin },
        { "unit-square pin", [] (auto& c) { c.cornerPin = true; }, {}, 64, 64, 48, 32, Path::cornerPin },
        { "regular mesh",
          [] (auto& c)
          {
              c.meshEnabled = true;
              // The expected coordinates know nothing of the mesh, so this case passes only if
              // setMeshSize lays its points out evenly over the window.
              c.setMeshSize (3, 2);
          },
          {},
          64,
          64,
          48,
          32,
          Path::mesh },
        { "mesh of the wrong length",
          [] (auto& c)
          {
              c.meshEnabled = true;
              // Two floats make a single point, too few for any cell. The case expects the same
              // picture as an even grid, so a list of the wrong length must not bend or drop the
              // picture.
              c.meshPoints = { 0.5f, 0.5f };
          },
          {},
          64,
          64,
          48,
          32,
          Path::mesh },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh calibration per case, so each one differs from the defaults only by its own
        // change.
        OutputCalibration calib;
        c.change (calib);
        render (makeRamp, calib, c.slice, c.rw, c.rh, c.outW, c.outH,
                [&] (FloatTarget& target, CalibrationPass& pass)
                {
                    EXPECT_EQ (pass.getLastPath(), c.path);
                    const auto scale = CalibrationPass::fitScale (calib.fit, c.rw, c.rh, c.outW, c.outH);
                    const auto pixels = readAll (target);
                    int compared = 0, black = 0;
                    for (int y = 0; y < c.outH; ++y)
                        for (int x = 0; x < c.outW; ++x)
                        {
                            // The centre of the pixel in window coordinates, with v counted from
                            // the bottom like the rows of pixels. Column 0 of 48 gives 0.0104, not
                            // 0.
                            auto u = ((float)x + 0.5f) / (float)c.outW, v = ((float)y + 0.5f) / (float)c.outH;
                            CalibrationPass::mapSourceUv (u, v, calib, scale, c.slice);
                            const auto& got = pixels[(size_t)(y * c.outW + x)];
                            if (u < -edgeMargin || u > 1.0f + edgeMargin || v < -edgeMargin ||
                                v > 1.0f + edgeMargin)
                            {
                                // Outside the picture the calibrated path shows black; the plain path
                                // never maps outside.
                                ++black;
                                EXPECT_LT (got[0] + got[1] + got[2], 1e-4f) << x << "," << y;
                                continue;
                            }
                            if (nearEdge (u) || nearEdge (v))
                                continue;
                            // With overscan held at -0.9 neighbouring pixels are 10/48, about
                            // 0.21, apart in the picture, so only 4 × 4 of them land well inside
                            // it.
                            ++compared;
                            EXPECT_NEAR (got[0], u, sampleTolerance) << x << "," << y;
                            EXPECT_NEAR (got[1], v, sampleTolerance) << x << "," << y;
                        }
                    // Guards against a case that passes because every pixel was skipped or fell
                    // outside.
                    EXPECT_GT (compared, 3);
                    // The cases that must show bands are picked by words in their names, so
                    // renaming one can drop this check. Fit inside leaves 6 rows above and below;
                    // the row next to the picture is within the margin, so 10 rows of 64 are
                    // counted.
                    if (juce::String (c.name).contains ("inside") || juce::String (c.name).contains ("-0.9"))
                        EXPECT_GT (black, c.outW) << "the bands are black";
                });
    }
}

TEST_F (FinalPass, AKeystoneIsSampledInPerspective)
{
    // A trapezoid narrow at the top: the diagonals cross below the middle of the window, and the
    // crossing must show the picture's centre. Plain interpolation along the diagonal would show
    // (s, 1 - s) there instead.
    OutputCalibration calib;
    calib.cornerPin = true;
    // Corners go clockwise from the top left, with y counted down from the top of the window.
    calib.corners = { 0.3f, 0.0f, 0.7f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f };
    const float x0 = 0.3f, y0 = 0.0f, x1 = 0.7f, y1 = 0.0f, x2 = 1.0f, y2 = 1.0f, x3 = 0.0f, y3 = 1.0f;
    // Intersects the diagonals 0-2 and 1-3. t is the cross product of their directions, 0.7 + 0.7
    // = 1.4, and s = 0.4 / 1.4 = 0.286 is how far along diagonal 0-2 they meet. Without
    // perspective that point would show about (0.286, 0.714).
    const auto t = (y3 - y1) * (x2 - x0) - (x3 - x1) * (y2 - y0);
    const auto s = ((x1 - x0) * (y3 - y1) - (y1 - y0) * (x3 - x1)) / t;
    ASSERT_GT (std::abs (s - 0.5f), 0.1f) << "the crossing tells perspective from plain interpolation";
    const auto kx = x0 + s * (x2 - x0), ky = y0 + s * (y2 - y0);
    constexpr int size = 128;
    render (makeRamp, calib, {}, size, size, size, size,
            [&] (FloatTarget& target, CalibrationPass&)
            {
                // The crossing is at (0.5, 0.286) from the top, while target rows count from the
                // bottom, hence 1 - ky. That gives pixel (64, 91) of 128.
                const auto px = (int)(kx * size), py = (int)((1.0f - ky) * size);
                const auto got = target.at (px, py);
                EXPECT_NEAR (got[0], 0.5f, 0.02f);
                EXPECT_NEAR (got[1], 0.5f, 0.02f);
                // Outside the quad the window is black.
                EXPECT_LT (target.at (2, size - 3)[0], 1e-4f);
            });
}

// Each case sets one stage of the colour chain, or two whose order matters, and computes the
// expected colour on the CPU from the same input. The picture is one flat colour, so a single
// pixel is enough.
TEST_F (FinalPass, TheColourChainFollowsItsFormulaPerChannel)
{
    struct Case
    {
        const char* name;
        std::function<void (OutputCalibration&)> change;
        std::function<std::array<float, 3> (std::array<float, 3>)> expected;
    };
    // The weights add up to 1, so greys keep their value. For the input colour the sum is 0.0598 +
    // 0.2935 + 0.0798 = 0.433, which every channel shows at saturation 0.
    const auto luma = [] (const std::array<float, 3>& c)
    { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; };
    // The float target could hold values outside 0..1, so the pass itself has to clamp. Brightness
    // with contrast needs it: blue goes from 0.7 to (0.8 - 0.5) × 2 + 0.5 = 1.1 and must read 1.
    const auto clamp01 = [] (std::array<float, 3> c)
    {
        for (auto& x : c)
            x = std::clamp (x, 0.0f, 1.0f);
        return c;
    };
    const Case cases[] = {
        { "gain and offset",
          [] (auto& c)
          {
              c.rgbGain = { 2.0f, 0.5f, 1.0f };
              c.rgbOffset = { 0.0f, 0.1f, -0.2f };
          },
          [] (auto c) {
              // Gain comes before offset: green is 0.5 × 0.5 + 0.1 = 0.35, where the other order
              // would give 0.3.
              return std::array<float, 3>{ c[0] * 2, c[1] * 0.5f + 0.1f, c[2] - 0.2f };
          } },
        { "temperature", [] (auto& c) { c.temperature = 1.0f; },
          [] (auto c) {
              return std::array<float, 3>{ c[0] + 0.15f, c[1], c[2] - 0.15f };
          } },
        { "black level", [] (auto& c) { c.blackLevel = 0.2f; },
          [] (auto c)
          {
              // Lifts black to 0.2 and leaves white at 1; red goes from 0.2 to 0.36.
              for (auto& x : c)
                  x = 0.2f + x * 0.8f;
              return c;
          } },
        { "brightness then contrast",
          [] (auto& c)
          {
              c.brightness = 0.1f;
              c.contrast = 2.0f;
          },
          [] (auto c)
          {
              // Contrast turns about 0.5 after brightness was added: red is (0.3 - 0.5) × 2 + 0.5
              // = 0.1. Contrast first would end at 0.
              for (auto& x : c)
                  x = (x + 0.1f - 0.5f) * 2.0f + 0.5f;
              return c;
          } },
        { "saturation 0", [] (auto& c) { c.saturation = 0.0f; },
          [&] (auto c)
          {
              const auto l = luma (c);
              return std::array<float, 3>{ l, l, l };
          } },
        { "gamma 2", [] (auto& c) { c.gamma = 2.0f; },
          [] (auto c)
          {
              // The exponent is 1 / gamma, so gamma above 1 brightens: 0.2 becomes 0.447.
              for (auto& x : c)
                  x = std::pow (x, 0.5f);
              return c;
          } },
        // Unraised, 1 / -1 would turn 0.2 into 5.
        { "gamma -1 raised to 0.01", [] (auto& c) { c.gamma = -1.0f; },
          [] (auto c)
          {
              for (auto& x : c)
                  x = std::pow (x, 100.0f);
              return c;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputCalibration calib;
        c.change (calib);
        // An untouched calibration passes the picture through on the plain path, so a change that
        // isIdentity overlooked would never reach the colour chain.
        ASSERT_FALSE (calib.isIdentity());
        const auto want = clamp01 (c.expected ({ inputColour[0], inputColour[1], inputColour[2] }));
        render (makeInputColour, calib, {}, 4, 4, 8, 8,
                [&] (FloatTarget& target, CalibrationPass&)
                {
                    const auto got = target.at (4, 4);
                    for (size_t i = 0; i < 3; ++i)
                        EXPECT_NEAR (got[i], want[i], 2e-3) << "channel " << i;
                    EXPECT_FLOAT_EQ (got[3], 1.0f);
                });
    }
}

TEST_F (FinalPass, EdgeBlendsAndMasksShadeByPosition)
{
    // Blend 0.2 wide with gamma 2.2: at u 0.1 the factor is 0.5^2.2.
    OutputCalibration blend;
    // blendGamma is left alone, so the test also holds its default at 2.2.
    blend.blendLeft = 0.2f;
    render (makeWhite, blend, {}, 4, 4, 105, 8,
            [] (FloatTarget& target, CalibrationPass&)
            {
                EXPECT_NEAR (target.at (10, 4)[0], std::pow (0.5f, 2.2f), 2e-3); // u = 10.5 / 105
                // The same pixel against a written-out number, so the expectation does not rest on
                // the formula alone.
                EXPECT_NEAR (target.at (10, 4)[0], 0.218f, 1e-3);
                EXPECT_NEAR (target.at (50, 4)[0], 1.0f, 1e-4);
            });
    // The top blend works from the picture's top (v = 1), the bottom one from v = 0.
    OutputCalibration topBottom;
    topBottom.blendTop = 0.5f;
    // Gamma 1 makes the ramp a straight line, so the factor is simply the distance from the edge
    // over the blend width.
    topBottom.blendGamma = 1.0f;
    render (makeWhite, topBottom, {}, 4, 4, 8, 100,
            [] (FloatTarget& target, CalibrationPass&)
            {
                // Row 94 has its centre at v = 0.945, which is 0.055 below the top; over a width
                // of 0.5 that is 0.11. Row 10 is 0.895 away from the top and stays untouched.
                EXPECT_NEAR (target.at (4, 94)[0], 5.5f / 50.0f, 2e-3);
                EXPECT_NEAR (target.at (4, 10)[0], 1.0f, 1e-4);
            });

    // A rectangle mask with no feather has a hard edge; inverted it keeps only the outside.
    for (const bool invert : { false, true })
    {
        SCOPED_TRACE (invert ? "inverted" : "plain");
        OutputCalibration mask;
        mask.maskEnabled = true;
        mask.maskInvert = invert;
        // The mask covers u from 0.25 to 0.75. Pixels 26 and 73 have their centres at 0.265 and
        // 0.735, just inside; 23 and 76 at 0.235 and 0.765, just outside. None lies on an edge,
        // where rounding would decide.
        mask.maskX = 0.25f;
        mask.maskW = 0.5f;
        render (makeWhite, mask, {}, 4, 4, 100, 8,
                [invert] (FloatTarget& target, CalibrationPass&)
                {
                    const auto inside = invert ? 0.0f : 1.0f;
                    EXPECT_NEAR (target.at (26, 4)[0], inside, 1e-3);
                    EXPECT_NEAR (target.at (73, 4)[0], inside, 1e-3);
                    EXPECT_NEAR (target.at (23, 4)[0], 1.0f - inside, 1e-3);
                    EXPECT_NEAR (target.at (76, 4)[0], 1.0f - inside, 1e-3);
                });
    }
}

TEST_F (FinalPass, APolygonMaskUsesItsFirstSixteenPointsInWindowSpace)
{
    // Points 0..15 outline the left rectangle x 0.1..0.4. Points 16..19 would wrap the right side
    // in and, by the crossing rule, take the left rectangle out again.
    OutputCalibration calib;
    calib.polyEnabled = true;
    calib.polyPoints = { 0.1f, 0.1f };
    // Fourteen points step down the right side from y 0.1 to 0.9. With one point before and one
    // after them the outline has exactly 16 points, 32 floats, which the assertion below holds
    // before the extra ones are added.
    for (int k = 0; k <= 13; ++k)
        calib.polyPoints.insert (calib.polyPoints.end(), { 0.4f, 0.1f + 0.8f * (float)k / 13.0f });
    calib.polyPoints.insert (calib.polyPoints.end(), { 0.1f, 0.9f });
    ASSERT_EQ (calib.polyPoints.size(), 32u);
    calib.polyPoints.insert (calib.polyPoints.end(),
                             { 0.1f, 0.95f, 0.95f, 0.95f, 0.95f, 0.05f, 0.1f, 0.05f });
    render (makeWhite, calib, {}, 4, 4, 100, 100,
            [] (FloatTarget& target, CalibrationPass&)
            {
                EXPECT_NEAR (target.at (25, 50)[0], 1.0f, 1e-3) << "inside the first sixteen points";
                EXPECT_NEAR (target.at (70, 50)[0], 0.0f, 1e-3) << "only the left-out points reach here";
            });

    // The points count y downwards from the window's top, whatever the picture's rotation.
    OutputCalibration top;
    top.polyEnabled = true;
    top.polyPoints = { 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.4f };
    top.rotation = 180;
    render (makeWhite, top, {}, 4, 4, 100, 100,
            [] (FloatTarget& target, CalibrationPass&)
            {
                // Row 90 is 0.095 below the window's top and lies in the triangle; row 10 is 0.895
                // below it and does not. A mask that turned with the picture would swap the two.
                EXPECT_NEAR (target.at (50, 90)[0], 1.0f, 1e-3);
                EXPECT_NEAR (target.at (50, 10)[0], 0.0f, 1e-3);
            });

    // Fewer than three points draw the default square of the middle.
    OutputCalibration few;
    few.polyEnabled = true;
    few.polyPoints = { 0.0f, 0.0f, 1.0f, 1.0f };
    // Inverted, the default square shows as a dark middle with light around it, so the result
    // differs from a mask that is ignored and from one that blacks out everything.
    few.polyInvert = true;
    render (makeWhite, few, {}, 4, 4, 100, 100,
            [] (FloatTarget& target, CalibrationPass&)
            {
                EXPECT_NEAR (target.at (50, 50)[0], 0.0f, 1e-3);
                EXPECT_NEAR (target.at (10, 10)[0], 1.0f, 1e-3);
            });
}

TEST_F (FinalPass, ACubeTableRecoloursAndAFailedOneIsReadOnce)
{
    const auto folder = kelvotest::freshFolder ("final-pass-lut");
    // Red fastest, then green, then blue; every entry is the inverse of its own index. Sampled
    // through the texel centres the table inverts every colour, not only 0 and 1.
    juce::String inverting = "TITLE \"invert\"\nlut_3d_size 2\n";
    // Eight rows for a table of size 2. The lower-case keyword, the TITLE line and the mix of LF
    // and CR LF line ends all have to be accepted by the reader.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                inverting << (1 - r) << " " << (1 - g) << " " << (1 - b) << "\r\n";
    const auto good = folder.getChildFile ("invert.cube");
    ASSERT_TRUE (good.replaceWithText (inverting));
    const auto shortTable = folder.getChildFile ("short.cube");
    // Seven rows where size 2 needs 2 × 2 × 2 = 8, so the table has to be refused as a whole.
    ASSERT_TRUE (
        shortTable.replaceWithText ("LUT_3D_SIZE 2\n" + juce::String::repeatedString ("0 0 0\n", 7)));

    OutputCalibration calib;
    calib.lutEnabled = true;
    calib.lutPath = good.getFullPathName();
    render (
        makeInputColour, calib, {}, 4, 4, 8, 8,
        [] (FloatTarget& target, CalibrationPass& pass)
        {
            EXPECT_TRUE (pass.wasLutBound());
            const auto got = target.at (4, 4);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_NEAR (got[i], 1.0f - inputColour[i], 2e-3) << "channel " << i;
            EXPECT_EQ (pass.getLutReads(), 1) << "uploaded once, not every frame";
        },
        3);

    // The next render builds a new pass, so its count of reads starts again and does not include
    // the table above.
    calib.lutPath = shortTable.getFullPathName();
    render (
        makeInputColour, calib, {}, 4, 4, 8, 8,
        [] (FloatTarget& target, CalibrationPass& pass)
        {
            EXPECT_FALSE (pass.wasLutBound());
            EXPECT_EQ (pass.getLastPath(), CalibrationPass::Path::cornerPin)
                << "a LUT with a path is no identity";
            const auto got = target.at (4, 4);
            // A refused table leaves the colours as they came in.
            for (size_t i = 0; i < 3; ++i)
                EXPECT_NEAR (got[i], inputColour[i], 2e-3);
            EXPECT_EQ (pass.getLutReads(), 1) << "a failing table is not read again every frame";
        },
        3);
}

TEST_F (FinalPass, MeshPointsAloneDecideWhereThePictureGoes)
{
    // One cell pulled into the window's top-left quarter; the corner pin is on but has no say
    // in the mesh path.
    OutputCalibration calib;
    calib.meshEnabled = true;
    // One cell has four points, listed row by row: top left, top right, bottom left, bottom right.
    // The corner pin goes round the quad instead, so the two lists are not interchangeable.
    calib.meshCols = calib.meshRows = 1;
    calib.meshPoints = { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f };
    calib.cornerPin = true;
    // The pin aims at the opposite quarter, the window's bottom right. Pixel (48, 16), checked
    // below, lies there and would light up if the pin had any effect.
    calib.corners = { 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f, 1.0f };
    constexpr int size = 64;
    render (makeRamp, calib, {}, size, size, size, size,
            [] (FloatTarget& target, CalibrationPass& pass)
            {
                EXPECT_EQ (pass.getLastPath(), CalibrationPass::Path::mesh);
                // Window (0.25, 0.25) from the top is the picture's centre; row 0 of the target is the
                // window's bottom.
                const auto centre = target.at (16, 47);
                // The pixel's centre is 0.258 from the left and from the top; in a cell 0.5 wide
                // that is u = 0.516 and v = 0.484, hence the wider tolerance.
                EXPECT_NEAR (centre[0], 0.5f, 0.03f);
                EXPECT_NEAR (centre[1], 0.5f, 0.03f);
                // The picture's top-left corner sits at the window's top-left.
                EXPECT_NEAR (target.at (1, 62)[1], 0.95f, 0.05f);
                EXPECT_LT (target.at (48, 16)[0] + target.at (48, 16)[1], 1e-4f)
                    << "outside the cell stays black";
            });
}
