// The scene and program views on the virtual display with Mesa: which scene reaches the screen
// at which progress, blackout, freeze, PNG recording and its hand-off off the render thread.

#include "settings/Settings.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/editors/VfxSceneView.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using kelvotest::Rgba;

// Upper limit for each wait on the message loop, so that a view which stops drawing fails its test
// instead of hanging it.
constexpr int waitMs = 30000;
// Frames the view may draw before a recording has written three of them.
constexpr int viewWidth = 64, viewHeight = 48;

// Builds a scene of one layer with the shader source placed directly in the instance, so no
// repository is needed. The colour is pasted in as a GLSL expression and may therefore depend on
// TIME. The layer and instance ids derive from the scene id and differ between scenes with
// different ids.
vfx::VisualScene solidScene (const juce::String& id, const char* colour)
{
    vfx::SceneLayer layer;
    layer.id = id + "-layer";
    layer.name = id;
    layer.instance.id = id + "-instance";
    layer.instance.isfSource =
        juce::String ("/*{ \"INPUTS\": [] }*/\nvoid main() { gl_FragColor = ") + colour + "; }\n";
    vfx::VisualScene scene;
    scene.id = id;
    scene.name = id;
    scene.layers = { layer };
    return scene;
}

// The centre pixel of every frame, read on the render thread right after the view drew it.
struct FrameProbe
{
    // A template because the scene view and the program view are separate types that both offer
    // onFrameRendered. The callback keeps a pointer to this probe, so the probe must neither move
    // nor die while the view draws.
    template <typename View>
    void attach (View& view)
    {
        view.onFrameRendered = [this] (int w, int h)
        {
            // The pixel is read before the lock is taken, so a test thread asking for the count
            // does not wait for the GL read.
            const auto pixel = kelvotest::readPixel (w / 2, h / 2);
            std::lock_guard<std::mutex> lock (mutex);
            centre = pixel;
            ++frames;
        };
    }

    Rgba last()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return centre;
    }

    int count()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return frames;
    }

    // Waits for frames rendered after this call, so that a change made before it shows.
    bool waitFrames (int n)
    {
        // The target is relative: with 10 frames counted and n = 2 it is 12. A frame already under
        // way during the call counts as the first, so after changing something a test waits for
        // two to see one that began later.
        const int target = count() + n;
        return kelvotest::runMessageLoopUntil ([&] { return count() >= target; }, waitMs);
    }

    // Guards centre and frames, which the render thread writes and the test thread reads.
    std::mutex mutex;
    Rgba centre;
    int frames = 0;
};

template <typename View>
struct Shown
{
    // The probe is attached before the view goes on the desktop, so the callback is in place for
    // the first frame and is not assigned while the render thread may be calling it.
    Shown()
    {
        view.setSize (viewWidth, viewHeight);
        probe.attach (view);
        view.addToDesktop (0);
        view.setVisible (true);
    }

    // Members are destroyed in reverse order, the probe before the view. The view has to leave the
    // desktop here, while both are still alive, because its frame callback points into the probe.
    ~Shown()
    {
        kelvotest::pinMesaDriver();
        view.removeFromDesktop();
    }

    View view;
    FrameProbe probe;
};

// Colour channels may be off by the tolerance, since a value such as 0.5 becomes 127 or 128
// depending on rounding. Alpha must be exactly 255.
bool near (Rgba pixel, int r, int g, int b, int tolerance = 3)
{
    return std::abs (pixel.r - r) <= tolerance && std::abs (pixel.g - g) <= tolerance &&
           std::abs (pixel.b - b) <= tolerance && pixel.a == 255;
}

::testing::AssertionResult looksLike (Rgba pixel, int r, int g, int b)
{
    if (near (pixel, r, g, b))
        return ::testing::AssertionSuccess();
    // The casts make the channels print as numbers rather than as characters.
    return ::testing::AssertionFailure()
           << "pixel " << (int)pixel.r << "," << (int)pixel.g << "," << (int)pixel.b << "," << (int)pixel.a
           << " expected " << r << "," << g << "," << b;
}

// Collects log lines written from any thread.
struct CapturedLog : juce::Logger
{
    // JUCE keeps a plain pointer to the current logger, so the destructor has to clear it before
    // this object goes away.
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    // Returns a copy, so the caller can walk through the lines while other threads go on logging.
    juce::StringArray get()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }

    std::mutex mutex;
    juce::StringArray lines;
};

// A missing or unreadable file gives the default transparent colour, so the comparison in the test
// fails without touching an invalid image.
juce::Colour centreOfPng (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2) : juce::Colour();
}

void startRecording (vfx::VfxProgramView& view, const juce::File& folder)
{
    {
        // The folder is stored under the lock and before the flag is raised, so whoever acts on
        // the request already finds the folder that belongs to it.
        const juce::ScopedLock sl (view.recordingLock);
        view.recordingFolder = folder.getFullPathName();
    }
    view.recordRequested = true;
}
} // namespace

TEST (SceneViewGl, ShowsBlackUntilASceneIsHandedOver)
{
    Shown<vfx::VfxSceneView> s;
    // Waiting first makes sure that the black pixel comes from a drawn frame and is not the
    // probe's initial value.
    ASSERT_TRUE (s.probe.waitFrames (2));
    EXPECT_TRUE (looksLike (s.probe.last(), 0, 0, 0));

    s.view.setScene (solidScene ("green", "vec4(0.0, 1.0, 0.0, 1.0)"));
    ASSERT_TRUE (s.probe.waitFrames (2));
    EXPECT_TRUE (looksLike (s.probe.last(), 0, 255, 0));
}

TEST (ProgramViewGl, ProgressChoosesProgramMixOrPreview)
{
    struct Case
    {
        float progress;
        int r, g, b;
        // True when the case should raise the mixed frame count. Only 0.5 does: 0.00005 is close
        // enough to zero to show the program alone, and 1.0 shows the preview alone.
        bool throughFramebuffers;
    };
    // Crossfade of red into blue.
    const Case cases[] = {
        { 0.00005f, 255, 0, 0, false },
        { 0.5f, 128, 0, 128, true },
        { 1.0f, 0, 0, 255, false },
        { 0.0f, 255, 0, 0, false },
    };

    Shown<vfx::VfxProgramView> s;
    s.view.transitionType = 1;
    s.view.setProgramScene (solidScene ("red", "vec4(1.0, 0.0, 0.0, 1.0)"));
    s.view.setPreviewScene (solidScene ("blue", "vec4(0.0, 0.0, 1.0, 1.0)"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.progress);
        s.view.transitionProgress = c.progress;
        ASSERT_TRUE (s.probe.waitFrames (2));
        // Read only after two frames at the new progress. Otherwise a late mixed frame from the
        // 0.5 case could be counted in the 1.0 case, which expects no increase.
        const auto mixedBefore = s.view.getMixedFrameCount();
        ASSERT_TRUE (s.probe.waitFrames (2));
        EXPECT_TRUE (looksLike (s.probe.last(), c.r, c.g, c.b));
        EXPECT_EQ (s.view.getMixedFrameCount() > mixedBefore, c.throughFramebuffers);
    }
}

TEST (ProgramViewGl, BlackoutClearsEveryFrameAndKeepsScenesHandedOverMeanwhile)
{
    Shown<vfx::VfxProgramView> s;
    s.view.setProgramScene (solidScene ("red", "vec4(1.0, 0.0, 0.0, 1.0)"));
    s.view.setPreviewScene (solidScene ("blue", "vec4(0.0, 0.0, 1.0, 1.0)"));
    ASSERT_TRUE (s.probe.waitFrames (2));
    // Red must be on screen first, or the black checked below would not prove that the blackout
    // flag caused it.
    ASSERT_TRUE (looksLike (s.probe.last(), 255, 0, 0));

    s.view.blackout = true;
    // The three values go through the program, mix and preview cases, so blackout is checked
    // against each way of drawing.
    for (float progress : { 0.0f, 0.5f, 1.0f })
    {
        s.view.transitionProgress = progress;
        ASSERT_TRUE (s.probe.waitFrames (2));
        EXPECT_TRUE (looksLike (s.probe.last(), 0, 0, 0)) << progress;
    }
    // Back to the program side, so that the green scene handed over next is the one that shows
    // once blackout ends. Seeing red then would mean the handover was lost.
    s.view.transitionProgress = 0.0f;
    s.view.setProgramScene (solidScene ("green", "vec4(0.0, 1.0, 0.0, 1.0)"));
    ASSERT_TRUE (s.probe.waitFrames (2));
    EXPECT_TRUE (looksLike (s.probe.last(), 0, 0, 0));

    s.view.blackout = false;
    ASSERT_TRUE (s.probe.waitFrames (2));
    EXPECT_TRUE (looksLike (s.probe.last(), 0, 255, 0));
}

TEST (ProgramViewGl, FreezeHoldsATimeDrivenVisualStill)
{
    Shown<vfx::VfxProgramView> s;
    // Red follows the scene time, so a running clock changes the picture every frame.
    s.view.setProgramScene (solidScene ("clock", "vec4(fract(TIME * 3.7), 0.0, 0.0, 1.0)"));
    ASSERT_TRUE (s.probe.waitFrames (3));
    const double runningBefore = s.view.getLastSceneTime();
    ASSERT_TRUE (s.probe.waitFrames (3));
    // Proves that the clock runs before the freeze; with a clock that stood still anyway, the
    // checks below would pass without meaning.
    ASSERT_GT (s.view.getLastSceneTime(), runningBefore);

    s.view.freeze = true;
    // Lets a frame begun before the freeze finish, so that frozenAt and frozenPixel both come from
    // the frozen state.
    ASSERT_TRUE (s.probe.waitFrames (2));
    const double frozenAt = s.view.getLastSceneTime();
    const auto frozenPixel = s.probe.last();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (s.probe.waitFrames (1));
        EXPECT_EQ (s.view.getLastSceneTime(), frozenAt);
        // Compared exactly, without the usual tolerance, because the same scene time must give the
        // same pixel.
        EXPECT_EQ (s.probe.last(), frozenPixel);
    }

    s.view.freeze = false;
    ASSERT_TRUE (s.probe.waitFrames (2));
    // Asks only for a later time, which leaves open whether the clock carries on from frozenAt or
    // jumps ahead.
    EXPECT_GT (s.view.getLastSceneTime(), frozenAt);
}

TEST (ProgramViewGl, RecordingWritesTheProgramSceneInTrueColoursWhileTheScreenShowsThePreview)
{
    const auto folder = kelvotest::freshFolder ("recordings");
    Shown<vfx::VfxProgramView> s;
    s.view.setProgramScene (solidScene ("red", "vec4(1.0, 0.0, 0.0, 1.0)"));
    s.view.setPreviewScene (solidScene ("blue", "vec4(0.0, 0.0, 1.0, 1.0)"));
    // Puts the blue preview on screen while red stays in program, so the colour in the files tells
    // which of the two was recorded.
    s.view.transitionProgress = 1.0f;
    ASSERT_TRUE (s.probe.waitFrames (2));

    startRecording (s.view, folder);
    // The recorder's own thread writes the frames and drops those its queue has no room for, so
    // how many are written while a number of frames is drawn depends on how much time that thread
    // gets: wait for the written frames by time, not by a budget of drawn frames.
    const auto written = [&] (int count) {
        return kelvotest::runMessageLoopUntil ([&] { return s.view.recordedFrames.load() >= count; }, waitMs);
    };
    ASSERT_TRUE (written (3));
    EXPECT_TRUE (looksLike (s.probe.last(), 0, 0, 255)); // the screen keeps the preview

    // A resize while recording: new pixel size, buffers made once more.
    s.view.setSize (viewWidth * 2, viewHeight);
    // Frames of the old size may still be queued at this point and count towards the next three.
    // That is why the width is checked on the last file and not on the first one after the resize.
    const int before = s.view.recordedFrames.load();
    ASSERT_TRUE (written (before + 3));
    // One allocation for 64 x 48 and one for 128 x 48; a higher number would mean buffers are made
    // again without a change of size.
    EXPECT_EQ (s.view.getPixelBufferAllocations(), 2);

    s.view.recordRequested = false;
    // Both conditions are needed: isRecording turns false while a retiring sink may still be
    // writing, and the files are complete only when no sink is left.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return !s.view.isRecording() && s.view.getRetiringCount() == 0; }, waitMs));

    const auto take = folder.getChildFile ("aufnahme_1");
    ASSERT_TRUE (take.isDirectory());
    const auto files = take.findChildFiles (juce::File::findFiles, false, "*.png");
    // Each counted frame has its own file. Numbering starts at 1, so the counter also names the
    // last file, which is used below for the wide image.
    EXPECT_EQ ((int)files.size(), s.view.recordedFrames.load());
    const auto first = take.getChildFile (vfx::VfxRecordingSink::frameFileName (1));
    // Opaque red as ARGB, compared exactly. With red and blue swapped it would read 0xff0000ff.
    EXPECT_EQ (centreOfPng (first), juce::Colour (0xffff0000));
    const auto wide = juce::ImageFileFormat::loadFrom (
        take.getChildFile (vfx::VfxRecordingSink::frameFileName (s.view.recordedFrames.load())));
    EXPECT_EQ (wide.getWidth(), viewWidth * 2);
}

TEST (ProgramViewGl, StoppingWithTheWriterHeldReturnsAtOnceAndOtherViewsKeepRendering)
{
    const auto folder = kelvotest::freshFolder ("held");
    juce::WaitableEvent release (true); // stays open for every frame after the first
    // Raised from the writer's thread, hence atomic. It and the event are declared before the view
    // because the writer callback refers to both and may run until the view is gone.
    std::atomic<int> writesEntered{ 0 };

    Shown<vfx::VfxSceneView> other;
    other.view.setScene (solidScene ("green", "vec4(0.0, 1.0, 0.0, 1.0)"));
    Shown<vfx::VfxProgramView> s;
    // Let the writer go before the view waits for it, also when a check fails early.
    struct ReleaseOnExit
    {
        juce::WaitableEvent& event;
        // Locals are destroyed in reverse order, so this guard, declared after s, signals first
        // and the view's destructor does not wait on a blocked writer.
        ~ReleaseOnExit() { event.signal(); }
    } releaseOnExit{ release };
    s.view.setProgramScene (solidScene ("red", "vec4(1.0, 0.0, 0.0, 1.0)"));
    s.view.setPngWriter (
        [&] (const juce::Image& image, juce::OutputStream& out)
        {
            // Counted before the wait, so the test can tell that the writer is inside the callback
            // and held there.
            ++writesEntered;
            // Waits without a time limit; only the signal from the test or from the guard lets the
            // writer continue.
            release.wait (-1);
            juce::PNGImageFormat png;
            return png.writeImageToStream (image, out);
        });
    startRecording (s.view, folder);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return writesEntered.load() >= 1; }, waitMs));

    s.view.recordRequested = false;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !s.view.isRecording(); }, waitMs));
    // The writer still holds the first frame, so the sink cannot have ended yet.
    EXPECT_EQ (s.view.getRetiringCount(), 1);
    // Both views must go on drawing while the writer is blocked, which shows that neither waits
    // for the retiring sink.
    EXPECT_TRUE (s.probe.waitFrames (5));
    EXPECT_TRUE (other.probe.waitFrames (5));
    EXPECT_TRUE (looksLike (other.probe.last(), 0, 255, 0));
    EXPECT_EQ (s.view.getRetiringCount(), 1);

    release.signal();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return s.view.getRetiringCount() == 0; }, waitMs));
    // Only a lower bound, because how many frames were queued when recording stopped depends on
    // timing.
    EXPECT_GE (s.view.recordedFrames.load(), 1);
    EXPECT_TRUE (folder.getChildFile ("aufnahme_1")
                     .getChildFile (vfx::VfxRecordingSink::frameFileName (1))
                     .existsAsFile());
}

TEST (ProgramViewGl, ARecordingThatCannotStartIsLoggedAndClearsTheRequest)
{
    // Declared before the view so that it outlives it and can still take lines logged while the
    // view shuts down.
    CapturedLog log;
    Shown<vfx::VfxProgramView> s;
    ASSERT_TRUE (s.probe.waitFrames (1));
    // A default File has an empty path, which is the folder the view is expected to refuse.
    startRecording (s.view, juce::File());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !s.view.recordRequested.load(); }, waitMs));
    // Gives the view two more frames in which a repeated attempt would log again; the count of
    // exactly one below depends on this.
    ASSERT_TRUE (s.probe.waitFrames (2));
    EXPECT_FALSE (s.view.isRecording());
    EXPECT_EQ (s.view.recordedFrames.load(), 0);
    int matching = 0;
    for (const auto& line : log.get())
        matching += line.startsWith ("VFX recording: ") ? 1 : 0;
    EXPECT_EQ (matching, 1);
}

TEST (ProgramViewGl, TimerPeriodFollowsTheSettings)
{
    struct Case
    {
        bool lowRes;
        int fpsIdx;
        int periodMs;
    };
    // The periods are 1000 divided by the frame rate with the fraction dropped: 30 gives 33, 45
    // gives 22, 60 gives 16, and the low-res rate of 10 gives 100. Indices out of range take the
    // nearest valid one.
    const Case cases[] = {
        { true, 2, 100 }, { false, -1, 33 }, { false, 0, 33 },
        { false, 1, 22 }, { false, 2, 16 },  { false, 7, 16 },
    };
    const bool savedLowRes = settings::daZoLowResMode.load();
    const int savedIdx = settings::vfxFpsIdx.load();
    vfx::VfxProgramView program;
    vfx::VfxSceneView scene;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fpsIdx) + (c.lowRes ? " low-res" : ""));
        settings::daZoLowResMode = c.lowRes;
        settings::vfxFpsIdx = c.fpsIdx;
        // Called directly, so the new interval can be read at once. Neither view is on the desktop
        // and no message loop has to run.
        program.timerCallback();
        scene.timerCallback();
        EXPECT_EQ (program.getTimerInterval(), c.periodMs);
        EXPECT_EQ (scene.getTimerInterval(), c.periodMs);
    }
    settings::daZoLowResMode = savedLowRes;
    settings::vfxFpsIdx = savedIdx;
}
