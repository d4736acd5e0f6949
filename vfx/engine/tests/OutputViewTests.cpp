// A real output view in a window on the virtual display, paced by its own timer: render sizes,
// transitions, blackout, the failure screen, patterns and overlays, read back from the window's
// framebuffer at the end of each frame.
#include "imaging/tests/HugePng.h"
#include "settings/Settings.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/render/RenderThreadPriority.h"

#include <gtest/gtest.h>

#include <mutex>

using kelvotest::Rgba;
using vfx::VfxOutputView;

namespace
{
// A picture must show within the frames the view draws at its top rate in 20 seconds: beside a
// busy machine those frames take longer, but their number is what counts.
constexpr std::int64_t frameBudget = VfxOutputView::fpsChoices.back() * 20;

// The JSON in the leading comment is the ISF header that declares "tint" as a colour input. The
// shader writes that input out unchanged, so a pixel read back from the window is the scene's own
// colour, with no geometry or texture in between.
const char* const tinted =
    R"(/*{ "INPUTS": [ { "NAME": "tint", "TYPE": "color", "DEFAULT": [1, 1, 1, 1] } ] }*/
void main() { gl_FragColor = tint; }
)";

// Builds a scene of one layer that fills the output with one colour, given as parts of 1:
// solidScene ("red", 1, 0, 0) reads back as 255, 0, 0. The tests tell scenes apart by that colour
// alone.
vfx::VisualScene solidScene (const juce::String& id, float r, float g, float b)
{
    vfx::VisualScene scene;
    scene.id = id;
    vfx::SceneLayer layer;
    layer.id = id + "-layer";
    layer.instance.isfSource = tinted;
    // The juce::var made below takes a counted reference to this object, so the raw pointer is
    // never deleted here.
    auto* params = new juce::DynamicObject();
    params->setProperty ("tint", juce::Array<juce::var>{ r, g, b, 1.0f });
    layer.instance.params = juce::var (params);
    scene.layers.push_back (layer);
    return scene;
}

// Puts the four render settings back to their built-in values, not to the values found at the
// start. The settings outlive a test, so each test that changes one declares this first: it is
// then destroyed last, after the views, and also when an ASSERT leaves the test early.
struct RenderSettings
{
    RenderSettings() = default;
    ~RenderSettings()
    {
        settings::vfxFpsIdx = settings::builtin::vfxFpsIdx;
        settings::vfxScaleIdx = settings::builtin::vfxScaleIdx;
        settings::daZoLowResMode = settings::builtin::daZoLowResMode;
        settings::vfxCapFeedback = settings::builtin::vfxCapFeedback;
    }
};

// Collects what is logged while it exists. JUCE keeps only a plain pointer to the current logger,
// so the destructor must clear it before the object goes. Declare it before the view whose
// messages it should catch. The mutex is there because a logger can be called from any thread.
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lines.add (message);
    }
    // Counts lines, not occurrences: a line that holds the text twice still counts once.
    int count (const juce::String& part)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        int n = 0;
        for (const auto& line : lines)
            n += line.contains (part) ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    juce::StringArray lines;
};

// The view in a window of its own; every frame's picture is read back before the swap.
class ShownView
{
public:
    ShownView (int width, int height, int displayIndex = 0)
    {
        view = std::make_unique<VfxOutputView> (displayIndex);
        // Set before the window is shown, so the first frame drawn is already captured. The pixels
        // are read without the lock, which is then held only to move them in. A test calling at()
        // therefore waits for a move and not for a readback.
        view->afterFrame = [this] (int w, int h)
        {
            auto pixels = kelvotest::readPixels (0, 0, w, h);
            const std::lock_guard<std::mutex> guard (mutex);
            frame = std::move (pixels);
            frameWidth = w;
            frameHeight = h;
        };
        view->setBounds (0, 0, width, height);
        host.setSize (width, height);
        host.addAndMakeVisible (*view);
        host.addToDesktop (0);
        host.setVisible (true);
    }
    // The view must go first, by hand. Left to the member order, the frame and the mutex would be
    // destroyed before it, while its callback could still write to them through the captured this.
    ~ShownView()
    {
        view.reset();
        kelvotest::pinMesaDriver();
    }

    VfxOutputView& operator*() { return *view; }
    VfxOutputView* operator->() { return view.get(); }

    // Waits for frames that started after this call.
    bool nextFrames (int count = 2)
    {
        // The extra one allows for a frame already being drawn when the count is read, which may
        // still use the old state. With 10 frames counted and a count of 2, the wait is for 13.
        const auto start = view->getFrameCount();
        return kelvotest::waitForFrameCount ([&] { return view->getFrameCount(); }, start + count + 1);
    }

    // The condition is asked again and again until it holds or the frame budget is spent. It may
    // gather state between calls, as the strobe check does.
    bool waitFor (const std::function<bool()>& condition)
    {
        return kelvotest::waitForFrames ([&] { return view->getFrameCount(); }, condition, frameBudget);
    }

    // The pixel at fractions of the window, y from the top.
    Rgba at (float fx, float fy)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Until a first frame is stored, the width and height are 0 and the clamps below would
        // have an upper limit of -1, under the lower one.
        if (frame.empty())
            return {};
        const auto x = std::clamp ((int)(fx * (float)frameWidth), 0, frameWidth - 1);
        // The stored rows start at the bottom, as OpenGL delivers them, so y is turned round. In a
        // window 32 high, fy 0.9 gives 0.1 * 32 = 3.2, which is row 3 from the bottom. The clamp
        // keeps a fraction of 1.0 on the last pixel, 31 and not 32.
        const auto y = std::clamp ((int)((1.0f - fy) * (float)frameHeight), 0, frameHeight - 1);
        return frame[(size_t)(y * frameWidth + x)];
    }

private:
    juce::Component host;
    std::unique_ptr<VfxOutputView> view;
    // Guards the three fields below, which are written at the end of a frame and read by the test
    // through at().
    std::mutex mutex;
    std::vector<Rgba> frame;
    int frameWidth = 0, frameHeight = 0;
};

// Compares each colour channel on its own and ignores alpha. With the default tolerance, 252 still
// passes for 255 and 251 does not.
bool near (const Rgba& got, int r, int g, int b, int tolerance = 3)
{
    return std::abs (got.r - r) <= tolerance && std::abs (got.g - g) <= tolerance &&
           std::abs (got.b - b) <= tolerance;
}

std::string describe (const Rgba& c)
{
    return "(" + std::to_string (c.r) + ", " + std::to_string (c.g) + ", " + std::to_string (c.b) + ")";
}
} // namespace

TEST (OutputViewSettings, FrameRateAndRenderScaleFollowTheSettings)
{
    RenderSettings restore;
    struct Case
    {
        int fpsIdx, scaleIdx;
        bool lowRes;
        int renderScalePct;
        int period;
        float scale;
    };
    // Indexes outside the choices are held at the nearest end: -5 acts like 0 and 9 like 2. Low
    // resolution mode sets 100 ms and a quarter scale whatever the indexes say. A percentage above
    // 0 beats both the scale setting and that mode, so 150 gives 1.5 even with lowRes on, while -3
    // counts as not set and leaves the setting's 0.5.
    const Case cases[] = {
        { 0, 0, false, 0, 33, 1.0f },   { 1, 1, false, 0, 22, 0.75f },  { 2, 2, false, 0, 16, 0.5f },
        { -5, -5, false, 0, 33, 1.0f }, { 9, 9, false, 0, 16, 0.5f },   { 2, 0, true, 0, 100, 0.25f },
        { 2, 0, true, 150, 100, 1.5f }, { 1, 2, false, 75, 22, 0.75f }, { 1, 2, false, -3, 22, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fpsIdx) + " " + juce::String (c.scaleIdx) + " " +
                      juce::String ((int)c.lowRes) + " " + juce::String (c.renderScalePct));
        settings::vfxFpsIdx = c.fpsIdx;
        settings::vfxScaleIdx = c.scaleIdx;
        settings::daZoLowResMode = c.lowRes;
        EXPECT_EQ (VfxOutputView::timerPeriodMs(), c.period);
        EXPECT_FLOAT_EQ (VfxOutputView::renderScale (c.renderScalePct), c.scale);
    }
}

TEST (OutputView, TheTimerFollowsTheSettingAtTheNextTick)
{
    RenderSettings restore;
    ShownView view (32, 32);
    ASSERT_TRUE (view.nextFrames());
    EXPECT_EQ (view->getTimerPeriod(), 16);
    // Only the setting changes here and the view is not told, so the new period shows that the
    // running view reads the setting again by itself.
    settings::vfxFpsIdx = 1;
    EXPECT_TRUE (view.waitFor ([&] { return view->getTimerPeriod() == 22; }));
    // The frame rate index is still 1 at this point, so 100 instead of 22 shows that low
    // resolution mode wins over it.
    settings::daZoLowResMode = true;
    EXPECT_TRUE (view.waitFor ([&] { return view->getTimerPeriod() == 100; }));
}

TEST (OutputView, RenderSizeFollowsWindowScaleSliceAndCanvas)
{
    RenderSettings restore;
    struct Case
    {
        const char* name;
        int width, height, renderScalePct, scaleIdx;
        bool lowRes, slice;
        int expectedW, expectedH;
    };
    // With the slice on, the size comes from the whole 400 x 100 canvas, not from the window or
    // from the slice's share: half the canvas still renders 400 x 100, and 50 percent makes it 200
    // x 50. The huge scale is cut on each axis separately, so the 2:1 window ends at 7680 x 4320,
    // which is 16:9.
    const Case cases[] = {
        { "1 x 1 renders 2 x 2", 1, 1, 0, 0, false, false, 2, 2 },
        { "window size", 40, 20, 0, 0, false, false, 40, 20 },
        { "scale setting 0.5", 40, 20, 0, 2, false, false, 20, 10 },
        { "output's 150 percent", 40, 20, 150, 2, false, false, 60, 30 },
        { "low resolution mode", 40, 20, 0, 0, true, false, 10, 5 },
        { "slice follows the canvas", 40, 20, 0, 0, false, true, 400, 100 },
        { "slice at half scale", 40, 20, 50, 0, false, true, 200, 50 },
        { "a huge scale is held at the largest target", 40, 20, 1000000, 0, false, false, 7680, 4320 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings::vfxScaleIdx = c.scaleIdx;
        settings::daZoLowResMode = c.lowRes;
        // Each case gets a fresh view, so no size or slice carries over from the case before.
        ShownView view (c.width, c.height);
        view->setRenderScalePercent (c.renderScalePct);
        view->setCanvasSize (400, 100);
        view->setSlice (c.slice, 0.0f, 0.0f, 0.5f, 1.0f);
        // The setters above run while the view is already drawing. Waiting here makes sure the
        // frame examined next started after the last of them.
        ASSERT_TRUE (view.nextFrames());
        const auto frame = view->getLastFrame();
        EXPECT_EQ (frame.renderWidth, c.expectedW);
        EXPECT_EQ (frame.renderHeight, c.expectedH);
        EXPECT_FALSE (view->failed.load());
    }
}

TEST (OutputView, ScenesSwitchWithTransitionsOnlyWhenAsked)
{
    ShownView view (32, 32);
    // The first scene after the context came up never transitions.
    view->setSceneWithTransition (solidScene ("red", 1, 0, 0), 1, 5.0);
    ASSERT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 255, 0, 0); }))
        << describe (view.at (0.5f, 0.5f));
    EXPECT_EQ (view->getTransitionsStarted(), 0);

    struct Case
    {
        const char* name;
        int type;
        double seconds;
    };
    // Either a type of 0 or a length of 0 is enough to make the change a plain cut. Each case has
    // the other value set to something that would allow a transition.
    for (const auto& c : { Case{ "type 0", 0, 5.0 }, Case{ "0 seconds", 1, 0.0 } })
    {
        SCOPED_TRACE (c.name);
        view->setSceneWithTransition (solidScene ("green", 0, 1, 0), c.type, c.seconds);
        EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 0, 255, 0); }));
        // Brings red back, so the next case and the cross-fade below both start from a red
        // picture. A plain setScene must not count as a transition either.
        view->setScene (solidScene ("red", 1, 0, 0));
        EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 255, 0, 0); }));
        EXPECT_EQ (view->getTransitionsStarted(), 0);
    }

    // A long cross-fade: the next frames show a mix and report the transition drawn.
    view->setSceneWithTransition (solidScene ("blue", 0, 0, 1), 1, 30.0);
    ASSERT_TRUE (view.waitFor ([&] { return view->getTransitionsStarted() == 1; }));
    ASSERT_TRUE (view.nextFrames());
    EXPECT_TRUE (view->getLastFrame().transitionRunning);
    EXPECT_TRUE (view->getLastFrame().transitionDrawn);
    const auto mixed = view.at (0.5f, 0.5f);
    // If the fade runs evenly over its 30 seconds, red drops from 255 to 200 only after about 6.5
    // seconds. That leaves plenty of room for a slow machine.
    EXPECT_GT (mixed.r, 200) << "still mostly the outgoing red " << describe (mixed);
    // A test pattern hides the transition but does not end it.
    view->setTestPatternKind (1);
    view->setTestPatternEnabled (true);
    ASSERT_TRUE (view.nextFrames());
    // The pattern is white with a slight red tint on display 0, the index this view has by
    // default. Neither the red nor the blue scene could give this colour.
    EXPECT_TRUE (near (view.at (0.5f, 0.5f), 255, 235, 235)) << describe (view.at (0.5f, 0.5f));
    EXPECT_TRUE (view->getLastFrame().transitionRunning);
    view->setTestPatternEnabled (false);

    // Half a millisecond lasts one millisecond: over by the next frames.
    view->setSceneWithTransition (solidScene ("green", 0, 1, 0), 1, 0.0005);
    // Even a transition this short counts as started. It is asked for while the long one may still
    // be running, and the picture must go to green, not to the blue that fade was heading for.
    ASSERT_TRUE (view.waitFor ([&] { return view->getTransitionsStarted() == 2; }));
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 0, 255, 0); }));
    EXPECT_FALSE (view->getLastFrame().transitionRunning);
}

TEST (OutputView, BlackoutAndTheFailureScreen)
{
    // Created before the view, so it sees the message about the new GL context and is still there
    // when the view is taken down.
    LogLines log;
    ShownView view (32, 32, 3);
    view->setScene (solidScene ("white", 1, 1, 1));
    ASSERT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 255, 255, 255); }));
    EXPECT_EQ (log.count ("VFX-Ausgang 3: GL-Kontext erstellt"), 1);

    view->setBlackout (true);
    ASSERT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 0, 0, 0); }));
    // Read only once black has been seen, so the values are those left by the last frame before
    // the blackout. After three more frames they must be exactly equal, which holds only if black
    // frames do not enter the smoothing at all.
    const auto frameMs = view->smoothedFrameMs.load();
    const auto fps = view->smoothedFps.load();
    ASSERT_TRUE (view.nextFrames (3));
    EXPECT_TRUE (near (view.at (0.1f, 0.9f), 0, 0, 0));
    EXPECT_EQ (view->smoothedFrameMs.load(), frameMs) << "statistics stand still in blackout";
    EXPECT_EQ (view->smoothedFps.load(), fps);
    view->setBlackout (false);
    ASSERT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 255, 255, 255); }));
    // The frame rate must be a real figure again once pictures are drawn, not one reset to 0 by
    // the blackout.
    EXPECT_GT (view->smoothedFps.load(), 0.0f);

    // No off-screen target: a dark red screen, the flag, and one log line for the whole streak.
    view->refuseFramebuffersForTesting = true;
    ASSERT_TRUE (view.waitFor ([&] { return view->failed.load(); }));
    // Three more frames fail here, so the single log line checked below stands for a streak of
    // several failures and not just for one.
    ASSERT_TRUE (view.nextFrames (3));
    EXPECT_TRUE (near (view.at (0.5f, 0.5f), 41, 5, 5, 2)) << describe (view.at (0.5f, 0.5f));
    // The message holds a dash outside ASCII. JUCE takes a plain char literal as ASCII, so the
    // text has to go through fromUTF8 to match. It also names the display index and the size that
    // was asked for.
    EXPECT_EQ (log.count (juce::String::fromUTF8 (
                   "VFX-Ausgang 3: kein Bild — FBO-Anforderung fehlgeschlagen (32x32)")),
               1);
    // A good frame ends the streak; the next failure is logged again.
    view->refuseFramebuffersForTesting = false;
    ASSERT_TRUE (view.waitFor ([&] { return !view->failed.load(); }));
    view->refuseFramebuffersForTesting = true;
    ASSERT_TRUE (view.waitFor ([&] { return view->failed.load(); }));
    // The shorter text matches the lines of both streaks: one from the first and one from this
    // second.
    EXPECT_EQ (log.count ("kein Bild"), 2);
    view->refuseFramebuffersForTesting = false;
    ASSERT_TRUE (view.nextFrames());
}

TEST (OutputView, PatternsCardOverlaysAndCalibrationReachTheWindow)
{
    ShownView view (64, 36, 1);
    // An empty scene has no layers, which gives the black ground that the overlay checks further
    // down rely on.
    view->setScene ({});
    ASSERT_TRUE (view.nextFrames());
    EXPECT_TRUE (near (view.at (0.5f, 0.5f), 0, 0, 0)) << "an empty scene is black";

    // Black with the green tint of display 1.
    view->setTestPatternKind (2);
    view->setTestPatternEnabled (true);
    // Black alone would read 0, 0, 0. The tint lifts green to about a tenth of full, 26 of 255,
    // and the other two channels to 5.
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.3f, 0.3f), 5, 26, 5); }))
        << describe (view.at (0.3f, 0.3f));
    // The card: its dark background away from the grid and the text.
    view->setTestPatternKind (8);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.03f, 0.55f), 0x10, 0x14, 0x18, 8); }))
        << describe (view.at (0.03f, 0.55f));
    view->setTestPatternEnabled (false);

    // A text overlay's opaque box over the left half of the black scene.
    vfx::ShowOverlay overlay;
    overlay.kind = 2;
    // A single space counts as text, so the box is drawn, but there is no letter that could cover
    // the sampled pixel. An empty string would remove the overlay, as is checked further down.
    overlay.text = " ";
    overlay.width = 0.5f;
    // The bytes are alpha, red, green and blue: full alpha and full blue, hence the 0, 0, 255
    // expected on the left side.
    overlay.backgroundColour = 0xff0000ff;
    overlay.shadow = false;
    view->setOverlay (overlay);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.25f, 0.5f), 0, 0, 255); }))
        << describe (view.at (0.25f, 0.5f));
    EXPECT_TRUE (near (view.at (0.75f, 0.5f), 0, 0, 0));
    // Strobe at speed 1: dark in the first half of every eighth of a second, so frames show both.
    overlay.effect = 5;
    view->setOverlay (overlay);
    // No single frame can show both states, so the flags gather over many calls. One eighth of a
    // second is 125 ms, dark for about 62 ms and lit for as long, which gives several frames of
    // each at a 16 ms timer.
    bool sawDark = false, sawLit = false;
    EXPECT_TRUE (view.waitFor (
        [&]
        {
            const auto p = view.at (0.25f, 0.5f);
            sawDark = sawDark || near (p, 0, 0, 0);
            sawLit = sawLit || near (p, 0, 0, 255);
            return sawDark && sawLit;
        }));
    // A text overlay without text clears it.
    overlay.text.clear();
    view->setOverlay (overlay);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.25f, 0.5f), 0, 0, 0); }));

    // The calibration reaches the frame: a brightness lift turns black grey; flipping
    // horizontally moves a left-half overlay to the right.
    vfx::OutputCalibration lift;
    // 0.5 is added to black, and 0.5 * 255 = 127.5 reads as 128.
    lift.brightness = 0.5f;
    view->setCalibration (lift);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 128, 128, 128, 2); }))
        << describe (view.at (0.5f, 0.5f));
    overlay.text = " ";
    overlay.effect = 0;
    view->setOverlay (overlay);
    // A new calibration replaces the whole old one. The brightness lift is gone with it, so the
    // side without the overlay can be expected to be fully black again.
    vfx::OutputCalibration flip;
    flip.flipH = true;
    view->setCalibration (flip);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.75f, 0.5f), 0, 0, 255); }));
    EXPECT_TRUE (near (view.at (0.25f, 0.5f), 0, 0, 0));
}

// A show's picture that is a real 8192 x 8192 PNG: setting it returns at once and the window
// goes on answering while it decodes; the picture then reaches the output. A text set while it
// decodes wins over it.
TEST (OutputView, AHugeShowPictureIsDecodedOffTheMessageThread)
{
    const auto huge =
        kelvotest::sharedFixture ("huge-overlay-png", [] (const juce::File& f)
                                  { return imagingtest::writeHugePng (f.getChildFile ("huge.png")); })
            .getChildFile ("huge.png");
    ASSERT_TRUE (huge.existsAsFile());
    ShownView view (64, 36, 1);
    view->setScene ({});
    ASSERT_TRUE (view.nextFrames());

    vfx::ShowOverlay picture;
    picture.kind = 1;
    picture.mediaPath = huge.getFullPathName();
    picture.fitMode = 2; // stretched over the whole output
    picture.shadow = false;
    bool answered = false, answeredBeforePicture = false;
    view->setOverlay (picture);
    // Asked right after the call, with no frame or message in between. Were the picture decoded
    // inside setOverlay, nothing would be left to prepare.
    EXPECT_TRUE (view->isPreparingOverlay()) << "decoded inside the call";
    // Posted after the picture was set, so it runs only when the message thread is free again. At
    // that moment it notes whether the red is already on the output. A decode on this thread would
    // hold it back until the picture was ready.
    juce::MessageManager::callAsync (
        [&]
        {
            answered = true;
            answeredBeforePicture = !near (view.at (0.5f, 0.5f), 255, 0, 0, 40);
        });
    // The red middle of the picture over the black scene.
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 255, 0, 0, 40); }))
        << describe (view.at (0.5f, 0.5f));
    EXPECT_TRUE (answered);
    EXPECT_TRUE (answeredBeforePicture) << "a message posted after the picture waited for its decode";
    EXPECT_FALSE (view->isPreparingOverlay());

    // A text overlay set right after a picture shows, not the picture that arrives later.
    vfx::ShowOverlay text;
    text.kind = 2;
    text.text = " ";
    text.backgroundColour = 0xff0000ff;
    text.shadow = false;
    // This starts the picture again and replaces it at once, so its decode ends, if at all, after
    // the text has been set.
    view->setOverlay (picture);
    view->setOverlay (text);
    EXPECT_TRUE (view.waitFor ([&] { return near (view.at (0.5f, 0.5f), 0, 0, 255); }))
        << describe (view.at (0.5f, 0.5f));
    // Thirty more frames, about half a second at 16 ms each, give a late picture the chance to
    // replace the text by mistake.
    ASSERT_TRUE (view.nextFrames (30));
    EXPECT_TRUE (near (view.at (0.5f, 0.5f), 0, 0, 255)) << describe (view.at (0.5f, 0.5f));
}

TEST (OutputView, HandlesAreDraggedOnlyWhileEditingIsOn)
{
    // At 100 x 100 a pixel position is a percentage: a click at 95 lies at 0.95 of the window,
    // which makes the expected values below easy to check.
    ShownView view (100, 100);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Makes a left-button event that names the view as its target. The tests hand it straight to
    // the view's mouse methods, so no real pointer or window focus is involved.
    const auto event = [&] (float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (x, y);
        return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &*view,
                                 &*view, now, at, now, 1, false);
    };
    int corners = 0, meshes = 0, polygons = 0, doubleClicks = 0;
    std::array<float, 8> lastCorners{};
    std::vector<float> lastMesh;
    view->onCornersDragged = [&] (std::array<float, 8> c) { ++corners, lastCorners = c; };
    view->onMeshDragged = [&] (std::vector<float> m) { ++meshes, lastMesh = std::move (m); };
    view->onPolygonDragged = [&] (std::vector<float>) { ++polygons; };
    view->onDoubleClick = [&] { ++doubleClicks; };

    // One full gesture in the order the view needs: the press picks the handle, the move shifts it
    // and the release ends it. The counters below expect one callback for the whole gesture.
    const auto drag = [&] (float fromX, float fromY, float toX, float toY)
    {
        view->mouseDown (event (fromX, fromY));
        view->mouseDrag (event (toX, toY));
        view->mouseUp (event (toX, toY));
    };
    drag (95, 95, 80, 70);
    EXPECT_EQ (corners, 0);
    EXPECT_FALSE (view->getCalibration().cornerPin) << "editing off moves nothing";
    view->mouseDoubleClick (event (5, 5));
    EXPECT_EQ (doubleClicks, 1) << "a double click counts whatever the editing state";

    view->interactiveEditing = true;
    drag (95, 95, 80, 70);
    ASSERT_EQ (corners, 1);
    // The third x and y pair is the bottom-right corner. It takes the pointer's own position, 80
    // of 100, and not the distance moved, which would have given 1.0 - 0.15 = 0.85.
    EXPECT_FLOAT_EQ (lastCorners[4], 0.8f) << "the bottom-right corner, nearest to the click";
    EXPECT_FLOAT_EQ (lastCorners[5], 0.7f);
    EXPECT_TRUE (view->getCalibration().cornerPin);
    // The pointer ends outside the window: -50 is held at 0 and 500, five times the height, at 1.
    drag (10, 10, -50, 500);
    EXPECT_FLOAT_EQ (lastCorners[0], 0.0f) << "held inside the window";
    EXPECT_FLOAT_EQ (lastCorners[1], 1.0f);

    // With mesh and polygon both on, the mesh is edited; a mesh of the wrong size is regular
    // first.
    vfx::OutputCalibration calib;
    calib.meshEnabled = true;
    calib.meshCols = 2;
    calib.meshRows = 2;
    // Two columns and two rows need 3 x 3 points, 18 floats. These two do not fit and give way to
    // a regular grid, which is why the first value is 0 below and not 0.1.
    calib.meshPoints = { 0.1f, 0.2f };
    calib.polyEnabled = true;
    view->setCalibration (calib);
    drag (52, 48, 60, 40);
    EXPECT_EQ (polygons, 0);
    ASSERT_EQ (meshes, 1);
    ASSERT_EQ (lastMesh.size(), 18u);
    // The middle of nine points is number 4, so its x and y are floats 8 and 9. It started at 0.5,
    // 0.5, nearest to the click at 52, 48.
    EXPECT_FLOAT_EQ (lastMesh[8], 0.6f) << "the middle point";
    EXPECT_FLOAT_EQ (lastMesh[9], 0.4f);
    EXPECT_FLOAT_EQ (lastMesh[0], 0.0f);

    // With the mesh off, the polygon takes the drag. No points were given for it, so it starts
    // from four of its own, the 8 floats checked at the end.
    calib.meshEnabled = false;
    view->setCalibration (calib);
    drag (30, 30, 20, 20);
    EXPECT_EQ (polygons, 1) << "the default square's nearest point";
    EXPECT_EQ (view->getCalibration().polyPoints.size(), 8u);
}

TEST (OutputView, FeedbackVisualsAreCappedOnlyWhenTheSettingAsks)
{
    RenderSettings restore;
    // One persistent pass reads its own last frame.
    auto feedback = solidScene ("trail", 1, 1, 1);
    // Replaces the plain colour shader but keeps the rest of the scene.
    feedback.layers[0].instance.isfSource =
        R"(/*{ "PASSES": [ { "TARGET": "trail", "PERSISTENT": true } ] }*/
void main() { gl_FragColor = vec4(0.5); }
)";
    struct Case
    {
        const char* name;
        bool cap;
        const vfx::VisualScene* scene;
        int expectedW, expectedH;
    };
    const auto plain = solidScene ("plain", 1, 1, 1);
    // The cap scales both sides by the same factor: 1200 x 400 becomes 960 x 320, 0.8 of each, and
    // keeps the 3:1 shape. The other two rows show that the setting alone or the feedback alone
    // changes nothing.
    const Case cases[] = {
        { "cap on, feedback visual", true, &feedback, 960, 320 },
        { "cap off", false, &feedback, 1200, 400 },
        { "cap on, no feedback", true, &plain, 1200, 400 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings::vfxCapFeedback = c.cap;
        ShownView view (1200, 400);
        view->setScene (*c.scene);
        EXPECT_TRUE (view.waitFor (
            [&]
            {
                const auto frame = view->getLastFrame();
                return frame.renderWidth == c.expectedW && frame.renderHeight == c.expectedH;
            }))
            << view->getLastFrame().renderWidth << "x" << view->getLastFrame().renderHeight;
    }
}

TEST (OutputView, ASlowOutputReadsItsRealFrameRateAndItsThreadsYieldToAudio)
{
    ShownView view (64, 36);
    view->setScene (solidScene ("slow", 1.0f, 0.0f, 0.0f));
    ASSERT_TRUE (view.nextFrames());
    // -100 lies outside the range of nice values, -20 to 19, so it can only mean that the render
    // thread has not answered yet.
    std::atomic<int> renderNiceness{ -100 };
    // The false means the call does not wait for the render thread. The lambda writes to a local
    // of this test, so the wait below is needed before the value is read.
    view->getOpenGLContext().executeOnGLThread (
        [&] (juce::OpenGLContext&) { renderNiceness = vfx::renderpriority::niceness(); }, false);
    ASSERT_TRUE (view.waitFor ([&] { return renderNiceness.load() != -100; }));
    // A higher nice value means a lower priority. At least, not exactly, because the whole test
    // may have been started with a higher value already.
    EXPECT_GE (renderNiceness.load(), vfx::renderpriority::renderNiceness);

    // Frames that take 200 ms: the figure reads about 5 fps, not the capped animation step's 10.
    std::atomic<bool> swapped{ false };
    // The callback is replaced on the render thread because that thread calls it; from here it
    // could be swapped in the middle of a call. It also takes the place of the pixel readback, so
    // at() sees no new pictures from now on.
    view->getOpenGLContext().executeOnGLThread (
        [&] (juce::OpenGLContext&)
        {
            view->afterFrame = [] (int, int) { juce::Thread::sleep (200); };
            swapped = true;
        },
        false);
    ASSERT_TRUE (view.waitFor ([&] { return swapped.load(); }));
    // One frame in 200 ms is 5 fps. The limit of 7 lies between that and the wrong 10, and the
    // wait gives the smoothed figure time to come down.
    EXPECT_TRUE (view.waitFor ([&] { return view->smoothedFps.load() < 7.0f; })) << view->smoothedFps.load();
    // The flag is used a second time, so it must be cleared before the next swap is asked for. The
    // sleep is taken out again before the view is destroyed.
    swapped = false;
    view->getOpenGLContext().executeOnGLThread (
        [&] (juce::OpenGLContext&)
        {
            view->afterFrame = nullptr;
            swapped = true;
        },
        false);
    ASSERT_TRUE (view.waitFor ([&] { return swapped.load(); }));
}
