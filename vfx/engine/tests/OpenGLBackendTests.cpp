// The OpenGL backend and its framebuffer pool, drawn into small off-screen targets on Mesa under
// the virtual display and read back.
#include "testing/GlTestContext.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

using kelvotest::OffscreenTarget;
using kelvotest::Rgba;
using namespace juce::gl;

namespace
{
// Expected colours depend on it: RENDERSIZE.x / 16.0 is 0.5 and $WIDTH/2 is 4 only while this is
// 8.
constexpr int size = 8;

// Collects log lines from any thread.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }
    juce::StringArray get()
    {
        // Hands out a copy made under the lock, so the caller can walk the lines while other
        // threads still log.
        std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }
    std::mutex mutex;
    juce::StringArray lines;
};

struct OpenGLBackend : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }

    // Compiles an ISF visual with its passes; the backend must exist on the render thread.
    static vfx::IVisualRendererBackend::CompileResult compile (vfx::VfxOpenGLBackend& backend,
                                                               const juce::String& source)
    {
        auto metadata = vfx::isf::parseMetadata (source);
        backend.setPasses (metadata.passes);
        // No values are given, so inputs take the defaults of their header; the "cells" input
        // further down gets its 2.0 this way.
        backend.staticUniforms = vfx::isf::buildStaticUniforms (metadata, {});
        return backend.compileFragment (vfx::isf::buildFragmentSource (metadata));
    }

    // Paints a known colour before a draw, so that a draw which leaves the target alone shows up
    // in the readback. The target stays bound.
    static void fill (OffscreenTarget& target, float r, float g, float b, float a)
    {
        target.bind();
        glClearColor (r, g, b, a);
        glClear (GL_COLOR_BUFFER_BIT);
    }

    // Renders one frame into the target and reads its lower left pixel.
    static Rgba frame (vfx::VfxOpenGLBackend& backend, OffscreenTarget& target,
                       const vfx::FeatureSnapshot& snapshot = {}, double time = 0.0)
    {
        // The backend's output pass goes to whatever framebuffer is bound on entry, so the bind
        // has to come first.
        target.bind();
        backend.render (snapshot, target.getWidth(), target.getHeight(), time);
        return target.readAt (0, 0);
    }

    kelvotest::GlTestContext gl;
};

// A visual whose only pass writes the given colour expression.
juce::String solid (const juce::String& expression, const juce::String& header = "{}")
{
    return "/*" + header + "*/\nvoid main() { gl_FragColor = " + expression + "; }\n";
}

// The byte an 8-bit target stores for a channel value: 0.25 becomes 63.75 and rounds to 64.
int byteOf (float v)
{
    return (int)std::lround (std::clamp (v, 0.0f, 1.0f) * 255.0f);
}

// The default tolerance absorbs rounding that adds up when a colour passes through several 8-bit
// targets. Colours made only of 0 and 1 are compared with 0.
void expectNear (const Rgba& pixel, int r, int g, int b, int a, int tolerance = 2)
{
    EXPECT_NEAR (pixel.r, r, tolerance);
    EXPECT_NEAR (pixel.g, g, tolerance);
    EXPECT_NEAR (pixel.b, b, tolerance);
    EXPECT_NEAR (pixel.a, a, tolerance);
}
} // namespace

TEST_F (OpenGLBackend, WithoutAWorkingProgramTheOutputIsOpaqueBlackAndAFailedCompileKeepsTheOldPicture)
{
    LogCapture log;
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            ASSERT_TRUE (backend.initialise());
            OffscreenTarget target (gl.getContext(), size, size);
            ASSERT_TRUE (target.isValid());

            // White beforehand proves that the black is drawn and not simply left over. initialise
            // alone does not make the backend ready.
            fill (target, 1.0f, 1.0f, 1.0f, 1.0f);
            EXPECT_FALSE (backend.isReady());
            expectNear (frame (backend, target), 0, 0, 0, 255, 0);

            // A visual that never compiled draws black as well.
            auto broken = compile (backend, solid ("vec4 (1.0, 0.0, 0.0, nope)"));
            EXPECT_FALSE (broken.ok);
            // A failed compile reports no time, while a successful one below must report more than
            // 0.
            EXPECT_EQ (broken.compileMillis, 0.0);
            fill (target, 1.0f, 1.0f, 1.0f, 1.0f);
            expectNear (frame (backend, target), 0, 0, 0, 255, 0);

            const auto good = compile (backend, solid ("vec4 (1.0, 0.0, 0.0, 1.0)"));
            ASSERT_TRUE (good.ok) << good.log;
            EXPECT_TRUE (good.log.isEmpty());
            EXPECT_GT (good.compileMillis, 0.0);
            expectNear (frame (backend, target), 255, 0, 0, 255, 0);

            broken = compile (backend, solid ("vec4 (0.0, 1.0, 0.0, nope)"));
            EXPECT_FALSE (broken.ok);
            EXPECT_TRUE (broken.log.contains ("nope")) << broken.log;
            EXPECT_TRUE (backend.isReady());
            // Blue beforehand and red afterwards: the earlier program is still drawing, since the
            // failed green one did not replace it.
            fill (target, 0.0f, 0.0f, 1.0f, 1.0f);
            expectNear (frame (backend, target), 255, 0, 0, 255, 0);

            backend.release();
            EXPECT_FALSE (backend.isReady());

            // A backend that was never given passes draws one output pass.
            vfx::VfxOpenGLBackend fresh (gl.getContext());
            fresh.initialise();
            // Calls compileFragment directly, because the compile helper would set the passes this
            // case leaves out.
            const auto metadata = vfx::isf::parseMetadata (solid ("vec4 (0.0, 0.0, 1.0, 1.0)"));
            ASSERT_TRUE (fresh.compileFragment (vfx::isf::buildFragmentSource (metadata)).ok);
            expectNear (frame (fresh, target), 0, 0, 255, 255, 0);
            fresh.release();
        }));
    const auto lines = log.get();
    // One line for each of the two failed compiles; the successful ones, that of the fresh backend
    // included, log nothing.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    for (const auto& line : lines)
        EXPECT_TRUE (line.startsWith (vfx::VfxOpenGLBackend::compileFailedPrefix)) << line;
}

TEST_F (OpenGLBackend, ACompileErrorInTheBodyNamesItsLineOfTheVisual)
{
    const juce::String source = "/*{ \"INPUTS\": [ { \"NAME\": \"speed\", \"TYPE\": \"float\" } ],\n"
                                "   \"PASSES\": [ { \"TARGET\": \"glow\" }, {} ] }*/\n"
                                "void main()\n"
                                "{\n"
                                "    vec4 c = vec4 (speed);\n"
                                "    c.r += undefinedThing;\n" // line 6 of the visual
                                "    gl_FragColor = c;\n"
                                "}\n";
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            const auto metadata = vfx::isf::parseMetadata (source);
            const auto result = backend.compileFragment (vfx::isf::buildFragmentSource (metadata));
            ASSERT_FALSE (result.ok);
            // Mesa writes "0:LINE(COLUMN): error: ...".
            const auto afterFile = result.log.fromFirstOccurrenceOf ("0:", false, false);
            // getIntValue reads the leading digits and stops at the bracket, so "27(12): error"
            // yields 27.
            const int assembledLine = afterFile.getIntValue();
            ASSERT_GT (assembledLine, 0) << result.log;
            // The driver counts lines of the assembled source, so the number has to be mapped back
            // through the metadata it was assembled from.
            EXPECT_EQ (vfx::isf::sourceLineOf (metadata, assembledLine), 6) << result.log;
            backend.release();
        }));
}

TEST_F (OpenGLBackend, AVisualWhoseMacrosExpandWithoutBoundNeverReachesTheCompiler)
{
    // A page of nested #define lines (10^10 tokens): the driver's preprocessor held the render
    // thread for a minute and took 12 GB. It is refused as a compile error on its use's line.
    juce::String source = "/*{ \"INPUTS\": [] }*/\n#define L0 x\n";
    // Each level names the one below it ten times, so L1 is 10 tokens, L2 is 100 and L10 is 10^10,
    // from a source of only a few hundred characters.
    for (int d = 1; d <= 10; ++d)
    {
        source << "#define L" << d;
        for (int k = 0; k < 10; ++k)
            source << " L" << (d - 1);
        source << "\n";
    }
    source << "void main()\n{\n    float v = L10;\n    gl_FragColor = vec4 (v);\n}\n"; // line 15

    LogCapture log;
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            const auto metadata = vfx::isf::parseMetadata (source);
            // Reading the header must still succeed: the refusal has to come from the compile step
            // and not from the parser.
            ASSERT_TRUE (metadata.ok) << metadata.error;
            const auto result = backend.compileFragment (vfx::isf::buildFragmentSource (metadata));
            ASSERT_FALSE (result.ok);
            EXPECT_FALSE (backend.isReady());
            // The refusal keeps the driver's "0:LINE" form, so the line is found in the same way
            // as for a real compile error.
            const auto afterFile = result.log.fromFirstOccurrenceOf ("0:", false, false);
            EXPECT_EQ (vfx::isf::sourceLineOf (metadata, afterFile.getIntValue()), 15) << result.log;
            EXPECT_TRUE (result.log.contains ("error")) << result.log;
            backend.release();
        }));
    // The log is checked for German wording of its own, apart from the "error" looked for in the
    // result above.
    EXPECT_TRUE (log.get().joinIntoString ("\n").contains ("Token nach dem"))
        << log.get().joinIntoString ("\n");
}

TEST_F (OpenGLBackend, PassTargetsFeedLaterPassesAndPersistentOnesTheNextFrame)
{
    // The persistent pass adds a quarter to its own previous frame; the output pass shows what
    // it drew in the current one.
    const juce::String trail =
        "/*{ \"PASSES\": [ { \"TARGET\": \"trail\", \"PERSISTENT\": true }, {} ] }*/\n"
        "void main()\n"
        "{\n"
        "    if (PASSINDEX == 0)\n"
        "        gl_FragColor = vec4 (texture (trail, isf_FragNormCoord).r + 0.25, 0.0, 0.0, 1.0);\n"
        "    else\n"
        "        gl_FragColor = texture (trail, isf_FragNormCoord);\n"
        "}\n";
    // A per-frame target is cleared before its pass: left of TIME the pass writes, right of it
    // only the clear is seen.
    const juce::String glow = "/*{ \"PASSES\": [ { \"TARGET\": \"glow\" }, {} ] }*/\n"
                              "void main()\n"
                              "{\n"
                              "    if (PASSINDEX == 0)\n"
                              "    {\n"
                              "        if (isf_FragNormCoord.x > TIME)\n"
                              "            discard;\n"
                              "        gl_FragColor = vec4 (0.25, 0.0, 0.0, 1.0);\n"
                              "    }\n"
                              "    else\n"
                              "        gl_FragColor = texture (glow, isf_FragNormCoord);\n"
                              "}\n";
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            OffscreenTarget target (gl.getContext(), size, size);

            ASSERT_TRUE (compile (backend, trail).ok);
            // A fresh persistent target reads as 0 and gains 0.25 a frame: 0.25, 0.5, 0.75 and 1.0
            // as bytes. The output pass shows the value just written, so the first frame is
            // already 64.
            for (const int expected : { 64, 128, 191, 255 })
                EXPECT_NEAR (frame (backend, target).r, expected, 2);
            EXPECT_EQ (backend.getPersistentTargetCount(), 1);
            // Persistent targets are held apart from the pool, which lends out targets for the
            // per-frame passes.
            EXPECT_EQ (backend.getPool().size(), 0);
            // A new program starts the trail afresh.
            ASSERT_TRUE (compile (backend, trail).ok);
            // The same source again still counts as a new program: with the old content kept, the
            // red would stay at 255.
            EXPECT_NEAR (frame (backend, target).r, 64, 2);

            ASSERT_TRUE (compile (backend, glow).ok);
            // The new visual has no persistent pass, so the trail's target is dropped when it
            // compiles.
            EXPECT_EQ (backend.getPersistentTargetCount(), 0);
            // At time 1.0 no pixel is discarded, since the last centre lies at 7.5 / 8 = 0.9375.
            // This fills the right side of the pooled target with 64.
            frame (backend, target, {}, 1.0);
            expectNear (target.readAt (size - 1, 0), 64, 0, 0, 255);
            frame (backend, target, {}, 0.5);
            expectNear (target.readAt (0, 0), 64, 0, 0, 255);
            // At time 0.5 the right side is discarded. Without the clear, the 64 of the previous
            // frame would show here; the clear leaves all four channels at 0, alpha included.
            expectNear (target.readAt (size - 1, 0), 0, 0, 0, 0);
            EXPECT_EQ (backend.getPool().size(), 1) << "one pooled target, reused";
            backend.release();
        }));
}

TEST_F (OpenGLBackend, MultiPassVisualsFollowThePassRules)
{
    // Each visual in the form ISF collections write them; the output's lower left pixel after
    // each of its first frames. The output is painted green before every frame, so a visual
    // that leaves it undrawn shows as green.
    struct Case
    {
        // The length of frames decides how many frames are drawn, so a case that accumulates lists
        // one colour for each step.
        const char* what;
        const char* source;
        std::vector<Rgba> frames;
    };
    // Sizes show up as colours. The half-size pass sees RENDERSIZE 4, and 4 / 16 gives 64; the
    // output pass adds its own 8 / 16, giving blue 128. With cells at its default of 2.0 the
    // quarter-area buffer is 4 high, again 64. In the chain, "b" is 8 / 4 = 2 wide and 2 / 8 gives
    // green 64. Where the last pass names a target, its result still has to reach the output.
    const Case cases[] = {
        { "one persistent pass is the output and accumulates",
          "/*{ \"PASSES\": [ { \"TARGET\": \"trail\", \"PERSISTENT\": true, \"FLOAT\": true } ] }*/\n"
          "void main() { gl_FragColor = vec4 (IMG_THIS_PIXEL (trail).r + 0.25, 0.0, 0.0, 1.0); }\n",
          { { 64, 0, 0, 255 }, { 128, 0, 0, 255 }, { 191, 0, 0, 255 }, { 255, 0, 0, 255 } } },
        { "a freeze buffer is seeded on the visual's first frame, whatever the audio frame count",
          "/*{ \"PASSES\": [ { \"TARGET\": \"frozen\", \"PERSISTENT\": true } ] }*/\n"
          "void main()\n"
          "{\n"
          "    if (FRAMEINDEX == 0)\n"
          "        gl_FragColor = vec4 (0.0, 0.0, 1.0, 1.0);\n"
          "    else\n"
          "        gl_FragColor = IMG_THIS_PIXEL (frozen);\n"
          "}\n",
          { { 0, 0, 255, 255 }, { 0, 0, 255, 255 }, { 0, 0, 255, 255 } } },
        { "a half-size target renders at its own size and the output pass reads it by name",
          "/*{ \"PASSES\": [ { \"TARGET\": \"halfSize\", \"WIDTH\": \"$WIDTH/2\", \"HEIGHT\": "
          "\"floor($HEIGHT/2.0)\" }, {} ] }*/\n"
          "void main()\n"
          "{\n"
          "    if (PASSINDEX == 0)\n"
          "        gl_FragColor = vec4 (RENDERSIZE / 16.0, 0.0, 1.0);\n"
          "    else\n"
          "        gl_FragColor = IMG_PIXEL (halfSize, gl_FragCoord.xy) + vec4 (0.0, 0.0, RENDERSIZE.x / "
          "16.0, 0.0);\n"
          "}\n",
          { { 64, 64, 128, 255 }, { 64, 64, 128, 255 } } },
        { "a persistent quarter-area buffer accumulates and an output pass shows it",
          "/*{ \"INPUTS\": [ { \"NAME\": \"cells\", \"TYPE\": \"float\", \"DEFAULT\": 2.0 } ],\n"
          "    \"PASSES\": [ { \"TARGET\": \"acc\", \"PERSISTENT\": true, \"WIDTH\": \"$WIDTH / $cells\",\n"
          "                  \"HEIGHT\": \"max($HEIGHT / $cells, 1.0)\" }, {} ] }*/\n"
          "void main()\n"
          "{\n"
          "    if (PASSINDEX == 0)\n"
          "        gl_FragColor = vec4 (IMG_THIS_PIXEL (acc).r + 0.25, RENDERSIZE.y / 16.0, 0.0, 1.0);\n"
          "    else\n"
          "        gl_FragColor = IMG_NORM_PIXEL (acc, isf_FragNormCoord);\n"
          "}\n",
          { { 64, 64, 0, 255 }, { 128, 64, 0, 255 }, { 191, 64, 0, 255 } } },
        { "a pass reads the one before it by name and the last pass has a target of its own",
          "/*{ \"PASSES\": [ { \"TARGET\": \"first\" }, { \"TARGET\": \"second\" } ] }*/\n"
          "void main()\n"
          "{\n"
          "    if (PASSINDEX == 0)\n"
          "        gl_FragColor = vec4 (0.25, 0.0, 0.0, 1.0);\n"
          "    else\n"
          "        gl_FragColor = IMG_THIS_PIXEL (first) * 2.0;\n"
          "}\n",
          { { 128, 0, 0, 255 }, { 128, 0, 0, 255 } } },
        { "three passes chain through two intermediate targets to the output",
          "/*{ \"PASSES\": [ { \"TARGET\": \"a\" }, { \"TARGET\": \"b\", \"WIDTH\": \"$WIDTH/4\" }, {} ] "
          "}*/\n"
          "void main()\n"
          "{\n"
          "    if (PASSINDEX == 0)\n"
          "        gl_FragColor = vec4 (0.25, 0.0, 0.0, 1.0);\n"
          "    else if (PASSINDEX == 1)\n"
          "        gl_FragColor = IMG_THIS_PIXEL (a) + vec4 (0.0, RENDERSIZE.x / 8.0, 0.0, 0.0);\n"
          "    else\n"
          "        gl_FragColor = IMG_NORM_PIXEL (b, isf_FragNormCoord);\n"
          "}\n",
          { { 64, 64, 0, 255 }, { 64, 64, 0, 255 } } },
    };
    ASSERT_TRUE (gl.run (
        [&]
        {
            OffscreenTarget target (gl.getContext(), size, size);
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.what);
                // A new backend for each case starts with frame count 0 and empty persistent
                // targets, which the freeze and accumulation cases need.
                vfx::VfxOpenGLBackend backend (gl.getContext());
                backend.initialise();
                const auto result = compile (backend, c.source);
                ASSERT_TRUE (result.ok) << result.log;
                vfx::FeatureSnapshot snapshot;
                snapshot.frameIndex = 5000; // the analyser's count, long before the visual started
                for (size_t f = 0; f < c.frames.size(); ++f)
                {
                    SCOPED_TRACE ("frame " + std::to_string (f));
                    fill (target, 0.0f, 1.0f, 0.0f, 1.0f);
                    const auto& e = c.frames[f];
                    expectNear (frame (backend, target, snapshot), e.r, e.g, e.b, e.a);
                    // The opposite corner is read too: a pass drawn with the viewport of a smaller
                    // target would cover the lower left and leave this pixel green.
                    expectNear (target.readAt (size - 1, size - 1), e.r, e.g, e.b, e.a);
                    // Moves on as the analyser would, so a visual that took its frame index from
                    // the snapshot would give itself away.
                    ++snapshot.frameIndex;
                }
                backend.release();
            }
        }));
}

TEST_F (OpenGLBackend, FrameIndexCountsTheProgramsOwnFramesAndRestartsWithANewProgram)
{
    // Shows both counters at once, the program's own in red and the snapshot's in green, divided
    // by 100 to fit a colour channel.
    const auto source = solid ("vec4 (float (FRAMEINDEX) / 100.0, float (DJ_FRAME_INDEX) / 100.0, 0.0, 1.0)");
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            OffscreenTarget target (gl.getContext(), size, size);
            vfx::FeatureSnapshot snapshot;
            // Held at 42 for all frames, so a change in red can only come from the backend's own
            // count.
            snapshot.frameIndex = 42;
            ASSERT_TRUE (compile (backend, source).ok);
            for (const int expected : { 0, 1, 2 })
            {
                const auto pixel = frame (backend, target, snapshot);
                EXPECT_NEAR (pixel.r, byteOf ((float)expected / 100.0f), 1);
                EXPECT_NEAR (pixel.g, byteOf (0.42f), 1) << "the audio frame count stays the snapshot's";
            }
            // Compiling an identical source must still set the count back to 0.
            ASSERT_TRUE (compile (backend, source).ok);
            EXPECT_NEAR (frame (backend, target, snapshot).r, 0, 1);
            backend.release();
        }));
}

TEST_F (OpenGLBackend, PassTexturesTakeUnitsInNameOrder)
{
    // Passes write "second" before "first"; the units follow the names.
    const juce::String source =
        "/*{ \"PASSES\": [ { \"TARGET\": \"second\" }, { \"TARGET\": \"first\" }, {} ] }*/\n"
        "void main() { gl_FragColor = texture (first, isf_FragNormCoord) * 0.5 + "
        "texture (second, isf_FragNormCoord) * 0.5; }\n";
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            ASSERT_TRUE (compile (backend, source).ok);
            OffscreenTarget target (gl.getContext(), size, size);
            // Draws once before asking, so that the samplers have been given their units and the
            // backend's program is the current one.
            frame (backend, target);
            GLint programId = 0;
            // Relies on the backend leaving its program bound after a draw; if it were unbound,
            // the id would be 0 and the assertion below would stop the test.
            glGetIntegerv (GL_CURRENT_PROGRAM, &programId);
            ASSERT_NE (programId, 0);
            GLint first = -1, second = -1;
            // The value of a sampler uniform is the number of its texture unit. "first" sorts
            // before "second" and must get the lower one, although its pass runs later.
            glGetUniformiv ((GLuint)programId, glGetUniformLocation ((GLuint)programId, "first"), &first);
            glGetUniformiv ((GLuint)programId, glGetUniformLocation ((GLuint)programId, "second"), &second);
            EXPECT_EQ (first, vfx::VfxOpenGLBackend::firstPassTextureUnit);
            EXPECT_EQ (second, vfx::VfxOpenGLBackend::firstPassTextureUnit + 1);
            backend.release();
        }));
}

TEST_F (OpenGLBackend, ResizingRecreatesPersistentTargetsAndThePoolLetsUnusedSizesGo)
{
    const juce::String source =
        "/*{ \"PASSES\": [ { \"TARGET\": \"trail\", \"PERSISTENT\": true }, { \"TARGET\": \"glow\" }, {} ] "
        "}*/\n"
        "void main()\n"
        "{\n"
        "    if (PASSINDEX == 0)\n"
        "        gl_FragColor = vec4 (texture (trail, isf_FragNormCoord).r + 0.25, 0.0, 0.0, 1.0);\n"
        "    else if (PASSINDEX == 1)\n"
        "        gl_FragColor = texture (trail, isf_FragNormCoord);\n"
        "    else\n"
        "        gl_FragColor = texture (glow, isf_FragNormCoord);\n"
        "}\n";
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            const auto result = compile (backend, source);
            ASSERT_TRUE (result.ok) << result.log;
            // The sizes differ in both directions, so countOfSize can tell the pooled "glow"
            // targets of the two outputs apart.
            OffscreenTarget large (gl.getContext(), 16, 12), small (gl.getContext(), 8, 6);
            frame (backend, large);
            // The second frame at the same size reaches 0.5, which shows the trail persisting
            // before the size changes.
            EXPECT_NEAR (frame (backend, large).r, 128, 2);
            EXPECT_EQ (backend.getPool().countOfSize (16, 12), 1);

            // One step from empty, 0.25. Had the content been carried over to the new size, this
            // would be 0.75, or 191.
            EXPECT_NEAR (frame (backend, small).r, 64, 2) << "the trail's content went with its size";
            EXPECT_EQ (backend.getPool().countOfSize (8, 6), 1);
            EXPECT_EQ (backend.getPool().countOfSize (16, 12), 1) << "the old entry stays for a while";
            // The trail's target is replaced and not added to, so the count stays at 1.
            EXPECT_EQ (backend.getPersistentTargetCount(), 1);

            // Drawing small uses the 8 by 6 entry each frame, while the 16 by 12 one lies idle
            // until it passes the limit and is dropped.
            for (int f = 0; f < vfx::FramebufferPool::maxIdleFrames; ++f)
                frame (backend, small);
            EXPECT_EQ (backend.getPool().countOfSize (16, 12), 0);
            EXPECT_EQ (backend.getPool().countOfSize (8, 6), 1);
            backend.release();
        }));
}

TEST_F (OpenGLBackend, HostUniformsCarryTheSnapshotAndStaticUniformsComeLast)
{
    using Setter = std::function<void (vfx::FeatureSnapshot&)>;
    struct Case
    {
        // A shader expression and not just a name: larger values are scaled into 0 to 1 so that
        // they fit the red byte.
        const char* uniform;
        Setter set;
        float expected;
    };
    // Worked values: 128 / 200 = 0.64, and 8 / 16 + 8 / 100 = 0.58 for the resolution. TIMEDELTA *
    // 30 = 0.5 means the first frame of a program reports 1/60 s, although the case before it was
    // drawn at the same time. TIME and DJ_TIME are both the 0.25 passed to render and add up to
    // 0.5.
    const Case cases[] = {
        { "DJ_BPM / 200.0", [] (auto& s) { s.bpm = 128.0f; }, 0.64f },
        { "DJ_BEAT_PHASE", [] (auto& s) { s.beatPhase = 0.3f; }, 0.3f },
        { "DJ_BEAT_PULSE", [] (auto& s) { s.beatPulse = 0.7f; }, 0.7f },
        { "DJ_BAR_PHASE", [] (auto& s) { s.barPhase = 0.45f; }, 0.45f },
        { "DJ_MASTER_RMS", [] (auto& s) { s.rms = 0.2f; }, 0.2f },
        { "DJ_MASTER_PEAK", [] (auto& s) { s.peak = 0.9f; }, 0.9f },
        { "DJ_SUB_BASS", [] (auto& s) { s.subBass = 0.1f; }, 0.1f },
        { "DJ_BASS", [] (auto& s) { s.bass = 0.35f; }, 0.35f },
        { "DJ_LOW_MID", [] (auto& s) { s.lowMid = 0.55f; }, 0.55f },
        { "DJ_MID", [] (auto& s) { s.mid = 0.65f; }, 0.65f },
        { "DJ_HIGH_MID", [] (auto& s) { s.highMid = 0.75f; }, 0.75f },
        { "DJ_TREBLE", [] (auto& s) { s.treble = 0.85f; }, 0.85f },
        { "DJ_SPECTRAL_CENTROID", [] (auto& s) { s.spectralCentroid = 0.15f; }, 0.15f },
        { "DJ_SPECTRAL_FLUX", [] (auto& s) { s.spectralFlux = 0.25f; }, 0.25f },
        { "DJ_ONSET", [] (auto& s) { s.onset = 1.0f; }, 1.0f },
        { "DJ_STEREO_BALANCE", [] (auto& s) { s.stereoBalance = 0.0f; }, 0.0f },
        { "DJ_STEREO_WIDTH", [] (auto& s) { s.stereoWidth = 0.6f; }, 0.6f },
        { "DJ_CROSSFADER", [] (auto& s) { s.crossfader = 0.95f; }, 0.95f },
        { "DJ_MASTER_VOLUME", [] (auto& s) { s.masterVolume = 0.4f; }, 0.4f },
        { "DJ_TRANSPORT_PLAYING", [] (auto& s) { s.playing = true; }, 1.0f },
        { "float (DJ_FRAME_INDEX) / 100.0", [] (auto& s) { s.frameIndex = 42; }, 0.42f },
        { "RENDERSIZE.x / 16.0 + DJ_RESOLUTION.y / 100.0", [] (auto&) {}, 0.5f + 0.08f },
        { "TIMEDELTA * 30.0 + DJ_DELTA_TIME * 0.0", [] (auto&) {}, 0.5f },
        { "TIME + DJ_TIME", [] (auto&) {}, 0.5f },
    };
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            OffscreenTarget target (gl.getContext(), size, size);
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.uniform);
                const auto result =
                    compile (backend, solid (juce::String ("vec4 (") + c.uniform + ", 0.0, 0.0, 1.0)"));
                ASSERT_TRUE (result.ok) << result.log;
                vfx::FeatureSnapshot snapshot;
                // Set before the case's own setter, so that the balance case, which expects 0, has
                // a different value to overwrite.
                snapshot.stereoBalance = 0.5f;
                c.set (snapshot);
                target.bind();
                backend.render (snapshot, size, size, 0.25);
                EXPECT_NEAR (target.readAt (0, 0).r, byteOf (c.expected), 1);
            }

            // A static uniform of a host name wins; types follow the list entry.
            ASSERT_TRUE (compile (backend, solid ("vec4 (TIME, float (FRAMEINDEX) / 10.0, offset.y, tint.b)",
                                                  R"({ "INPUTS": [ { "NAME": "offset", "TYPE": "point2d" },
                                                                    { "NAME": "tint", "TYPE": "color" } ] })"))
                             .ok);
            // Assigned after compile, because compile fills the list itself, and the values are
            // picked up at the next draw. TIME shows 0.75 and not the 0.25 passed to render.
            // FRAMEINDEX is marked as an integer, so 3.9 is cut to 3 and shows as 0.3.
            backend.staticUniforms = { { "TIME", 1, false, { 0.75f } },
                                       { "FRAMEINDEX", 1, true, { 3.9f } },
                                       { "offset", 2, false, { 0.1f, 0.2f } },
                                       { "tint", 4, false, { 0.0f, 0.0f, 0.6f, 1.0f } } };
            // The four channels carry one uniform each, so the alpha expected here is the 0.6 of
            // tint.b.
            expectNear (frame (backend, target, {}, 0.25), byteOf (0.75f), byteOf (0.3f), byteOf (0.2f),
                        byteOf (0.6f), 1);
            backend.release();
        }));
}

TEST_F (OpenGLBackend, AudioTexturesHoldTheSpectrumAndWaveformPerChannel)
{
    // Row 0 is the left channel, row 1 the right one.
    const auto source = solid ("vec4 (texture (DJ_MASTER_FFT, vec2 (isf_FragNormCoord.x, 0.25)).r, "
                               "texture (DJ_MASTER_FFT, vec2 (isf_FragNormCoord.x, 0.75)).r, "
                               "texture (DJ_MASTER_AUDIO, vec2 (isf_FragNormCoord.x, 0.25)).r, "
                               "texture (DJ_MASTER_AUDIO, vec2 (isf_FragNormCoord.x, 0.75)).r)");
    // Each array is filled with one value, so the x position of the lookup does not matter. The y
    // values 0.25 and 0.75 are the centres of a two-row texture, where filtering cannot mix the
    // channels.
    struct Case
    {
        const char* name;
        float spectrumLeft, spectrumRight, waveLeft, waveRight;
        int expected[4];
    };
    // The spectrum is clamped to 0 to 1, so 3.0 reads 255 and -2.0 reads 0. The waveform is
    // shifted by (v + 1) / 2: silence gives 128, 0.5 gives 0.75 or 191, and -0.5 gives 0.25 or 64.
    const Case cases[] = {
        { "silence", 0.0f, 0.0f, 0.0f, 0.0f, { 0, 0, 128, 128 } },
        { "levels", 0.5f, 3.0f, -1.0f, 0.5f, { 128, 255, 0, 191 } },
        { "below zero", -2.0f, 1.0f, 1.0f, -0.5f, { 0, 255, 255, 64 } },
    };
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::VfxOpenGLBackend backend (gl.getContext());
            backend.initialise();
            ASSERT_TRUE (compile (backend, source).ok);
            OffscreenTarget target (gl.getContext(), size, size);
            // All cases share one program, so each frame has to upload the textures again or it
            // would show the case before.
            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                vfx::FeatureSnapshot s;
                s.spectrumLeft.fill (c.spectrumLeft);
                s.spectrumRight.fill (c.spectrumRight);
                s.waveformLeft.fill (c.waveLeft);
                s.waveformRight.fill (c.waveRight);
                expectNear (frame (backend, target, s), c.expected[0], c.expected[1], c.expected[2],
                            c.expected[3]);
            }
            backend.release();
        }));
}

TEST_F (OpenGLBackend, ThePoolClampsReusesAndDropsIdleEntries)
{
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::FramebufferPool pool;
            // A size of 0 or less is raised to 1 in each direction, so the caller still gets a
            // usable target.
            auto* a = pool.acquire (gl.getContext(), 0, -5);
            ASSERT_NE (a, nullptr);
            EXPECT_EQ (a->getWidth(), 1);
            EXPECT_EQ (a->getHeight(), 1);
            auto* b = pool.acquire (gl.getContext(), 1, 1);
            EXPECT_NE (a, b) << "an entry in use is not handed out twice";
            pool.markFree (a);
            // Freed and asked for again at the same size, the same object comes back, and the pool
            // holds two entries, not three.
            EXPECT_EQ (pool.acquire (gl.getContext(), 1, 1), a);
            EXPECT_EQ (pool.size(), 2);

            auto* huge = pool.acquire (gl.getContext(), 100000, 2);
            ASSERT_NE (huge, nullptr);
            // Too large a width is cut to the limit by itself; the height of 2 is kept, so the
            // aspect ratio is not.
            EXPECT_EQ (huge->getWidth(), vfx::FramebufferPool::maxWidth);
            EXPECT_EQ (huge->getHeight(), 2);

            // Entries in use survive any number of frames; free ones go after the idle limit.
            pool.markFree (huge);
            pool.markFree (b);
            // Exactly maxIdleFrames idle frames are still allowed; the endFrame after the loop is
            // the one that drops both free entries. "a" was acquired again above and is in use, so
            // it stays.
            for (int f = 0; f < vfx::FramebufferPool::maxIdleFrames; ++f)
                pool.endFrame();
            EXPECT_EQ (pool.size(), 3);
            pool.endFrame();
            EXPECT_EQ (pool.size(), 1);
            // The only 1 by 1 entry left is in use, so a new one has to be made and the size grows
            // to 2.
            EXPECT_NE (pool.acquire (gl.getContext(), 1, 1), a) << "the entry in use stayed in use";
            EXPECT_EQ (pool.size(), 2);
            // Empties the pool even of entries in use, so pointers from acquire are dead after
            // this. It is called inside gl.run, where the GL objects can be deleted.
            pool.clear();
            EXPECT_EQ (pool.size(), 0);
        }));
}
