// The preview on the virtual display: compiling on the render thread, diagnostics from Mesa's
// real logs at the user's lines, and PNG snapshots.

#include "settings/Settings.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/engine/render/RenderThreadPriority.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using vfx::VfxPreviewComponent;

// Upper bound for waits that are expected to succeed. runMessageLoopUntil returns as soon as its
// condition holds, so a large value costs time only when a test is about to fail.
constexpr int waitMs = 30000;

juce::String solid (const char* colour)
{
    return juce::String ("/*{ \"INPUTS\": [] }*/\nvoid main() {\n    gl_FragColor = ") + colour + ";\n}\n";
}

struct ShownPreview
{
    // Passing false leaves the component sized but off the desktop, so a test can set a source
    // before any context exists and call show() later.
    ShownPreview (bool show = true)
    {
        preview.setSize (64, 48);
        if (show)
            this->show();
    }

    void show()
    {
        preview.addToDesktop (0);
        preview.setVisible (true);
    }

    // Takes the component off the desktop while it is still whole; the member itself is destroyed
    // only after this body has run.
    ~ShownPreview()
    {
        kelvotest::pinMesaDriver(); // loaded with the first context; its own blocks stay
        preview.removeFromDesktop();
    }

    VfxPreviewComponent preview;
};

// Starts out as "not called, not ok", so a request whose callback never came reads as a failed
// one. The expectation in snapshot() tells a timeout from a refusal.
struct SnapshotResult
{
    bool called = false, ok = false;
    int calls = 0;
};

// Requests a snapshot and waits for its callback.
SnapshotResult snapshot (VfxPreviewComponent& preview, const juce::File& file, int size)
{
    // Shared with the callback because the wait can time out: a callback arriving after this
    // function has returned still writes into live memory instead of a dead stack frame.
    auto result = std::make_shared<SnapshotResult>();
    preview.requestSnapshot (file, size,
                             [result] (bool ok)
                             {
                                 result->called = true;
                                 result->ok = ok;
                                 ++result->calls;
                             });
    // Non-fatal, so the caller still gets a result after a timeout. It also keeps tests that
    // expect a refusal honest: ok would be false after a timeout too, but the test fails here.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return result->called; }, waitMs));
    return *result;
}

// A file that can't be loaded gives transparent black, whose channels are all 0. A check for a 0
// channel therefore proves something only next to a successful snapshot or a check for a bright
// channel.
juce::Colour centreOf (const juce::File& png)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
}

TEST (PreviewGl, SourceSetBeforeTheContextCompilesOnTheFirstFrame)
{
    ShownPreview p (false);
    p.preview.setSource (solid ("vec4(1.0, 0.0, 0.0, 1.0)"));
    // Without a context there is nothing to compile with, so the source can only be stored until
    // show() is called.
    EXPECT_FALSE (p.preview.isProgramReady());
    p.show();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isProgramReady(); }, waitMs));
    EXPECT_TRUE (p.preview.isCompileOk());
    EXPECT_TRUE (p.preview.getDiagnostics().empty());
    // Waited for separately, because a ready program does not yet mean that a frame rate has been
    // measured.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.getMeasuredFps() > 0.0; }, waitMs));
    EXPECT_GT (p.preview.getFrameTimeMs(), 0.0);
}

// Each case pairs a broken source with the line its error must carry, counted in the text the user
// wrote, header included. The cases vary what precedes the body: a one-line header, a longer
// header that declares inputs and a pass target, and a clash with the preamble.
TEST (PreviewGl, MesaErrorsAreListedAtTheUsersLines)
{
    struct Case
    {
        const char* name;
        juce::String source;
        int line;
    };
    const Case cases[] = {
        { "body",
          "/*{ \"INPUTS\": [] }*/\n\nvoid main() {\n    gl_FragColor = vec4(1.0);\n    float x = nope;\n}\n",
          5 },
        { "after two inputs and a pass target",
          "// a visual\n/*{\n  \"INPUTS\": [\n    { \"NAME\": \"a\", \"TYPE\": \"float\" },\n"
          "    { \"NAME\": \"b\", \"TYPE\": \"color\" }\n  ],\n  \"PASSES\": [ { \"TARGET\": \"buf\" }, {} "
          "]\n}*/\n"
          "void main() {\n    gl_FragColor = vec4(a) * b;\n    vec3 v = undefinedThing;\n}\n",
          11 },
        // A body that redefines a preamble uniform: Mesa names the redefinition's line and
        // the earlier one in the preamble, which lands on the body's first line.
        { "preamble",
          "/*{ \"INPUTS\": [] }*/\nuniform int TIME;\nvoid main() { gl_FragColor = vec4(1.0); }\n", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new preview for each case starts with no diagnostics, so the wait below can't be
        // satisfied by the previous case's errors.
        ShownPreview p;
        p.preview.setSource (c.source);
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return !p.preview.getDiagnostics().empty(); }, waitMs));
        const auto d = p.preview.getDiagnostics();
        bool found = false;
        // Mesa may report more than one message for a fault. Every one must have a valid line, but
        // only one error has to sit on the expected line.
        for (const auto& x : d)
        {
            EXPECT_GE (x.line, 1) << x.message;
            found = found || (x.isError && x.line == c.line);
        }
        EXPECT_TRUE (found) << d.front().line << ": " << d.front().message;
        EXPECT_FALSE (p.preview.isCompileOk());
        // No source has compiled in this preview, so there is no earlier program to keep, unlike
        // after a broken edit to a working visual.
        EXPECT_FALSE (p.preview.isProgramReady());
    }
}

TEST (PreviewGl, BrokenEditsKeepTheOldProgramButNeverSnapshotIt)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview-snapshots");
    // Clears leftovers of an earlier run, so the file checks below see only what this run wrote.
    // It also means the "nested" folder does not exist when the first snapshot is requested.
    dir.deleteRecursively();
    ShownPreview p;
    p.preview.setSource (solid ("vec4(0.0, 1.0, 0.0, 1.0)"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));

    const auto green = dir.getChildFile ("nested/green.png");
    // A request for 10 pixels lies below the minimum, so the picture comes out at minSnapshotSize
    // in both directions.
    auto r = snapshot (p.preview, green, 10);
    ASSERT_TRUE (r.ok);
    auto image = juce::ImageFileFormat::loadFrom (green);
    EXPECT_EQ (image.getWidth(), VfxPreviewComponent::minSnapshotSize);
    EXPECT_EQ (image.getHeight(), VfxPreviewComponent::minSnapshotSize);
    EXPECT_EQ (centreOf (green).getGreen(), 255);
    EXPECT_EQ (centreOf (green).getRed(), 0);

    // A broken body: the old program stays loaded, the snapshot is refused.
    p.preview.setSource (solid ("vec4(1.0, 0.0, 0.0, 1.0) + oops"));
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return !p.preview.getDiagnostics().empty(); }, waitMs));
    // The two flags part here: isProgramReady stays true for the green program still loaded, while
    // isCompileOk speaks for the latest source. The snapshot follows the latter.
    EXPECT_TRUE (p.preview.isProgramReady());
    EXPECT_FALSE (p.preview.isCompileOk());
    const auto refused = dir.getChildFile ("refused.png");
    EXPECT_FALSE (snapshot (p.preview, refused, 64).ok);
    EXPECT_FALSE (refused.exists());

    // A header that does not parse: one error on the header's line, nothing else changes and
    // nothing is compiled.
    const auto compiles = p.preview.getCompileCount();
    p.preview.setSource ("\n\n/*{ \"INPUTS\": [ }*/\nvoid main() {}\n");
    const auto frames = p.preview.getFrameCount();
    // There is no compile to wait for, and the diagnostics were already non-empty from the broken
    // body. Letting three more frames pass gives the render thread the chance to start a compile
    // it should not.
    ASSERT_TRUE (kelvotest::waitForFrameCount ([&] { return (std::int64_t)p.preview.getFrameCount(); },
                                               (std::int64_t)frames + 3));
    EXPECT_EQ (p.preview.getCompileCount(), compiles);
    auto d = p.preview.getDiagnostics();
    ASSERT_EQ (d.size(), 1u);
    EXPECT_EQ (d[0].line, 3);
    EXPECT_TRUE (d[0].isError);
    EXPECT_TRUE (d[0].message.startsWith ("ISF-Parse-Fehler: ")) << d[0].message;
    EXPECT_TRUE (p.preview.isProgramReady());
    EXPECT_FALSE (p.preview.isCompileOk());

    // A good source again: the snapshot shows the new picture, the clamp goes up to 1024.
    p.preview.setSource (solid ("vec4(0.0, 0.0, 1.0, 1.0)"));
    // isCompileOk was false just before, so this wait ends only once the blue source has compiled.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));
    EXPECT_TRUE (p.preview.getDiagnostics().empty());
    // Writes over the earlier green.png, so the blue centre shows that an existing file is
    // replaced, and the file count below stays at one.
    r = snapshot (p.preview, green, 5000);
    ASSERT_TRUE (r.ok);
    image = juce::ImageFileFormat::loadFrom (green);
    EXPECT_EQ (image.getWidth(), VfxPreviewComponent::maxSnapshotSize);
    EXPECT_EQ (centreOf (green).getBlue(), 255);
    EXPECT_EQ (centreOf (green).getGreen(), 0);
    EXPECT_EQ (dir.getChildFile ("nested").getNumberOfChildFiles (juce::File::findFiles), 1); // no temp left
    dir.deleteRecursively();
}

// A visual that takes a picture (an effect's inputImage, a transition's startImage and endImage)
// draws on the program's test pictures where nothing feeds it: before, its inputs sampled no
// picture and a card or the preview stayed black. The two sides of a transition differ.
TEST (PreviewGl, ImageInputsDrawOnTheTestPicturesInsteadOfBlack)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview-images");
    dir.deleteRecursively();
    // Puts the given input declarations into the header and draws the given expression, so the
    // cases differ only in which images they declare and which one they sample.
    const auto shader = [] (const char* inputs, const char* shown)
    {
        return juce::String ("/*{ \"INPUTS\": [ ") + inputs +
               " ] }*/\nvoid main() {\n    gl_FragColor = " + shown + ";\n}\n";
    };
    const char* const transitionInputs = "{ \"NAME\": \"startImage\", \"TYPE\": \"image\" }, "
                                         "{ \"NAME\": \"endImage\", \"TYPE\": \"image\" }";
    struct Case
    {
        const char* what;
        juce::String source;
    };
    const Case cases[] = {
        { "an effect's input", shader ("{ \"NAME\": \"inputImage\", \"TYPE\": \"image\" }",
                                       "texture2D(inputImage, isf_FragNormCoord)") },
        { "a transition's start", shader (transitionInputs, "texture2D(startImage, isf_FragNormCoord)") },
        { "a transition's end", shader (transitionInputs, "texture2D(endImage, isf_FragNormCoord)") },
    };
    ShownPreview p;
    p.preview.setSize (96, 96);
    std::vector<juce::Image> pictures;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.preview.setSource (c.source);
        // From the second case on, a successful compile already lies behind this preview. Waiting
        // for the compile to settle and only then asking whether it worked keeps the verdict on
        // the new source.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileSettled(); }, waitMs));
        ASSERT_TRUE (p.preview.isCompileOk());
        const auto file = dir.getChildFile (juce::String (pictures.size()) + ".png");
        ASSERT_TRUE (snapshot (p.preview, file, 64).ok);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        std::set<juce::uint32> colours;
        float brightest = 0.0f;
        // Samples every second pixel both ways, about a thousand points of a 64-pixel picture.
        // Brightness rules out black, and the count of distinct colours rules out a flat fill.
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                const auto colour = image.getPixelAt (x, y);
                colours.insert (colour.getARGB());
                brightest = juce::jmax (brightest, colour.getBrightness());
            }
        EXPECT_GT (brightest, 0.5f) << "the picture is black";
        EXPECT_GE (colours.size(), 4u) << "no picture to see, one colour";
        pictures.push_back (image);
    }
    ASSERT_EQ (pictures.size(), 3u);
    // Compares the start picture (index 1) with the end picture (index 2) on a 16 by 16 grid. Of
    // those 256 points more than 64, a quarter, must differ.
    int differing = 0;
    for (int y = 0; y < 64; y += 4)
        for (int x = 0; x < 64; x += 4)
            differing += pictures[1].getPixelAt (x, y) != pictures[2].getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 64) << "a transition's two sides show the same picture";
    dir.deleteRecursively();
}

TEST (PreviewGl, SnapshotRequestsReplaceEachOtherAndNeedAProgram)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview-requests");
    dir.deleteRecursively();
    ShownPreview p (false);

    // Never compiled: false and no file.
    p.preview.setSource (solid ("vec4(1.0) * missing"));
    p.show();
    const auto none = dir.getChildFile ("none.png");
    // Requested right after showing, without waiting for the compile. The callback must still
    // come, with false, although no program ever gets loaded.
    EXPECT_FALSE (snapshot (p.preview, none, 64).ok);
    EXPECT_FALSE (none.exists());
    EXPECT_FALSE (p.preview.isProgramReady());

    p.preview.setSource (solid ("vec4(1.0)"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));

    // Hidden: the context detaches (its render thread stops before this returns), so requests
    // wait; the second replaces the first, whose callback never runs.
    p.preview.setVisible (false);
    int firstCalls = 0, secondCalls = 0;
    bool secondOk = false;
    const auto first = dir.getChildFile ("first.png"), second = dir.getChildFile ("second.png");
    p.preview.requestSnapshot (first, 40, [&] (bool) { ++firstCalls; });
    p.preview.requestSnapshot (second, 40,
                               [&] (bool ok)
                               {
                                   ++secondCalls;
                                   secondOk = ok;
                               });
    // This wait is meant to run out, so it uses a short 300 ms instead of waitMs: the pending
    // request must not be answered while the preview is hidden.
    EXPECT_FALSE (kelvotest::runMessageLoopUntil ([&] { return secondCalls > 0; }, 300));
    // Back on screen: a new context compiles the last source again and serves the request.
    const auto compiles = p.preview.getCompileCount();
    p.preview.setVisible (true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return secondCalls > 0; }, waitMs));
    EXPECT_GT (p.preview.getCompileCount(), compiles);
    EXPECT_TRUE (secondOk);
    EXPECT_EQ (secondCalls, 1);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_FALSE (first.exists());
    dir.deleteRecursively();
}

TEST (PreviewGl, FeatureProviderSetWhileRunningDrivesThePicture)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview-features");
    ShownPreview p;
    p.preview.setSource (solid ("vec4(DJ_MASTER_RMS, 0.0, 0.0, 1.0)"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));
    const auto file = dir.getChildFile ("rms.png");
    ASSERT_TRUE (snapshot (p.preview, file, 32).ok);
    // The red channel is the RMS value itself, so 0.0 reads as 0 here and 1.0 as 255 below. The
    // source is not set again in between, so the change comes from the provider alone.
    EXPECT_EQ (centreOf (file).getRed(), 0); // the default snapshot: silence

    p.preview.setFeatureProvider (
        []
        {
            auto s = VfxPreviewComponent::defaultSnapshot();
            s.rms = 1.0f;
            return s;
        });
    ASSERT_TRUE (snapshot (p.preview, file, 32).ok);
    EXPECT_EQ (centreOf (file).getRed(), 255);
    dir.deleteRecursively();
}

TEST (PreviewGl, MappingsDriveStaticUniformsOnlyOnceTheHostSetsThem)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("preview-mappings");
    ShownPreview p;
    // The default of 0.0 keeps red at 0 unless something drives the input, so a bright picture at
    // the end can only come from the mapping.
    p.preview.setSource (
        "/*{ \"INPUTS\": [ { \"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": 0.0 } ] }*/\n"
        "void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); }\n");
    vfx::Mapping m;
    m.source = 20; // master volume: 1 in the default snapshot
    m.target = "level";
    p.preview.setMappings ({ m });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));
    const auto frames = p.preview.getFrameCount();
    ASSERT_TRUE (kelvotest::waitForFrameCount ([&] { return (std::int64_t)p.preview.getFrameCount(); },
                                               (std::int64_t)frames + 3));
    EXPECT_TRUE (p.preview.getMappingValues().empty()); // no static uniforms yet: no evaluation

    vfx::StaticUniform level;
    level.name = "level";
    p.preview.setStaticUniforms ({ level });
    // Waits for the evaluated value before taking the picture. Above 0.99 red is at least about
    // 252 of 255, so the limit of 250 below leaves a little room for rounding.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            const auto v = p.preview.getMappingValues();
            return v.size() == 1 && v[0] > 0.99f;
        },
        waitMs));
    const auto file = dir.getChildFile ("level.png");
    ASSERT_TRUE (snapshot (p.preview, file, 32).ok);
    EXPECT_GE (centreOf (file).getRed(), 250);
    dir.deleteRecursively();
}

TEST (PreviewGl, TimerPeriodFollowsTheRateSettingAtTheNextTick)
{
    // These settings are global to the process, so they are saved here and put back at the end.
    // The checks are all EXPECT, not ASSERT, so a failure does not skip the restore.
    const bool savedLowRes = settings::daZoLowResMode.load();
    const int savedIndex = settings::vfxFpsIdx.load();
    settings::daZoLowResMode = false;
    settings::vfxFpsIdx = 2;
    ShownPreview p;
    // Checked without running the message loop, so the period must already be right once the
    // preview is shown. That is why the settings are written before it is built.
    EXPECT_EQ (p.preview.getTimerInterval(), 16);
    settings::vfxFpsIdx = 0;
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.getTimerInterval() == 33; }, waitMs));
    // Low-resolution mode wins over the index, which still stands at 0: the period goes from 33 ms
    // to 100 ms, that is 10 frames a second.
    settings::daZoLowResMode = true;
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return p.preview.getTimerInterval() == 100; }, waitMs));
    EXPECT_EQ (p.preview.getFrameRate(), 10);
    settings::daZoLowResMode = savedLowRes;
    settings::vfxFpsIdx = savedIndex;
}
} // namespace

TEST (PreviewGl, ASlowPreviewReadsItsRealFrameRateAndItsThreadsYieldToAudio)
{
    ShownPreview p;
    p.preview.setSource (solid ("vec4(1.0, 0.0, 0.0, 1.0)"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.isCompileOk(); }, waitMs));

    // The render thread, and the rasteriser's threads it started, run below normal priority.
    std::atomic<int> renderNiceness{ -100 };
    // The false makes the call return at once instead of blocking, and the loop below waits for
    // the value while messages keep being served.
    p.preview.getContext().executeOnGLThread (
        [&] (juce::OpenGLContext&) { renderNiceness = vfx::renderpriority::niceness(); }, false);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return renderNiceness.load() != -100; }, waitMs));
    EXPECT_GE (renderNiceness.load(), vfx::renderpriority::renderNiceness);
    // Linux lists each thread of the process as a folder named after its thread id, with the
    // thread's name in "comm". A higher nice value means lower priority, hence the "at least".
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().startsWith ("llvmpipe-"))
            EXPECT_GE (vfx::renderpriority::niceness (task.getFileName().getIntValue()),
                       vfx::renderpriority::renderNiceness)
                << task.getFileName();

    // Frames that take 200 ms (the provider is asked on the render thread once a frame): the
    // figure reads about 5 fps, not the capped animation step's 10.
    p.preview.setFeatureProvider (
        []
        {
            juce::Thread::sleep (200);
            return VfxPreviewComponent::defaultSnapshot();
        });
    // One frame per 200 ms is 5 a second. The limit of 7 lies between that and the 10 a capped
    // step would show, and the wait gives the figure time to come down from the earlier, faster
    // frames.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return p.preview.getMeasuredFps() < 7.0; }, waitMs))
        << p.preview.getMeasuredFps();
    p.preview.setFeatureProvider (nullptr);
}
