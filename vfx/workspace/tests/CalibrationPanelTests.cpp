// The calibration panel on the real output manager with a stand-in display and a real output
// window: every kind of row written through to outputs.json, stored values outside a row's range,
// resets, the LUT chooser, a vanished output, window drags that must survive the next edit and
// the on-window editing switch.
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/workspace/VfxCalibrationPanel.h"
#include "vfx/workspace/tests/OutputFrameHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

using vfx::OutputConfig;
using vfx::VfxCalibrationPanel;
using vfx::VfxOutputManager;

namespace
{
// A program scene with a layer, so that no output falls back to the information card: the card
// draws text on the render thread, and the framework's fonts are not safe against the message
// thread painting text at the same time.
vfx::VisualScene programScene()
{
    vfx::VisualScene scene;
    // The layer below carries its own shader text, so the scene needs no visual from a repository.
    scene.id = "program";
    scene.layers.emplace_back();
    scene.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
    return scene;
}

// One main display of 320 x 200, so that index 0 is the only display an output can be put on.
struct OneDisplay : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> list{ { { 0, 0, 320, 200 }, true } };
    std::vector<vfx::DisplayArea> displays() const override { return list; }
};

// Builds the real manager on an outputs.json in a fresh folder, with one output on display 0. The
// panel is not made here but by make(), so that a test can first put unusual values into stored()
// and see how the panel loads them.
struct Calibration : ::testing::Test
{
    void SetUp() override
    {
        folder = kelvotest::freshFolder ("calibration-panel");
        manager = std::make_unique<VfxOutputManager> (folder.getChildFile ("outputs.json"), displays);
        manager->setProgramScene (programScene());
        id = manager->addOutput (0);
    }
    void TearDown() override
    {
        // The panel was built on *manager and goes first, so that it never outlives the manager.
        panel.reset();
        manager.reset();
        kelvotest::pinMesaDriver();
    }

    // A second call replaces the earlier panel, so references obtained from that one through
    // control() end there.
    VfxCalibrationPanel& make()
    {
        panel = std::make_unique<VfxCalibrationPanel> (*manager, id);
        panel->setSize (420, 640);
        return *panel;
    }
    // Reads the file again on each call, so a check on it proves the edit was written and not just
    // kept in memory. A file that can't be read or holds no outputs gives a default OutputConfig,
    // whose id is empty.
    OutputConfig saved() const
    {
        const auto document = vfx::OutputsDocument::read (folder.getChildFile ("outputs.json"));
        return document && !document->outputs.empty() ? document->outputs.front() : OutputConfig{};
    }
    // Dereferences the manager's answer without a check, so it may be called only while the output
    // exists. Writing through it changes the output behind the panel's back, as a drag on the
    // window does.
    OutputConfig& stored() { return *manager->findOutput (id); }

    // Captions repeat between sections, so skip passes over that many earlier matches: "Aktiv"
    // with 0 is the corner pin's switch, with 3 the polygon's and with 4 the LUT's. A missing row
    // or one of another control type throws with its caption, which fails the test instead of
    // handing out a null reference.
    template <typename T>
    T& control (const char* caption, int skip = 0)
    {
        auto* c = dynamic_cast<T*> (panel->findControl (juce::String::fromUTF8 (caption), skip));
        if (c == nullptr)
            throw std::runtime_error (std::string ("no control ") + caption);
        return *c;
    }
    // Calls the handler directly, so its work is done on return. Button::triggerClick would only
    // post a message.
    void click (const char* caption, int skip = 0) { control<juce::Button> (caption, skip).onClick(); }
    // The synchronous notification runs the panel's handler before this returns. The slider clamps
    // the value to its range first, and a value equal to the one already shown notifies nobody and
    // makes no edit.
    void setSlider (const char* caption, double value, int skip = 0)
    {
        control<juce::Slider> (caption, skip).setValue (value, juce::sendNotificationSync);
    }
    // Item ids start at 1, since 0 means no selection in a ComboBox: item 5 of "Muster" is pattern
    // kind 4, and item 3 of "Rotation" is 180 degrees.
    void choose (const char* caption, int itemId)
    {
        control<juce::ComboBox> (caption).setSelectedId (itemId, juce::sendNotificationSync);
    }
    void tick (const char* caption, bool on, int skip = 0)
    {
        control<juce::ToggleButton> (caption, skip).setToggleState (on, juce::sendNotificationSync);
    }

    juce::File folder;
    OneDisplay displays;
    std::unique_ptr<VfxOutputManager> manager;
    std::unique_ptr<VfxCalibrationPanel> panel;
    juce::String id;
};
} // namespace

TEST_F (Calibration, EveryKindOfRowReachesTheSavedOutput)
{
    make();
    EXPECT_EQ (panel->getNumRows(), 63);

    // One edit and its proof: operate works a row as the user would, and read picks the matching
    // field from a config, so the same function checks both the manager's output and the file.
    struct Case
    {
        const char* caption;
        int skip;
        std::function<void (Calibration&)> operate;
        std::function<double (const OutputConfig&)> read;
        double expected;
    };
    // Captures by copy, since the returned function runs long after this call has ended.
    const auto slider = [] (const char* caption, double value, int skip = 0)
    { return [=] (Calibration& t) { t.setSlider (caption, value, skip); }; };
    // The corners are x, y pairs in the order TL, TR, BR, BL, so TR X is index 2 and BL Y is index
    // 7. "Overscan low" asks for -1.0 and expects the slider's lower end, -0.25.
    const Case cases[] = {
        { "Overscan", 0, slider ("Overscan", 0.25), [] (auto& o) { return o.calib.overscan; }, 0.25 },
        { "Overscan low", 0, slider ("Overscan", -1.0), [] (auto& o) { return o.calib.overscan; }, -0.25 },
        { "TR X", 0, slider ("TR X", 0.9), [] (auto& o) { return o.calib.corners[2]; }, 0.9 },
        { "BL Y", 0, slider ("BL Y", 0.8), [] (auto& o) { return o.calib.corners[7]; }, 0.8 },
        { "Blend-Gamma", 0, slider ("Blend-Gamma", 2.5), [] (auto& o) { return o.calib.blendGamma; }, 2.5 },
        { "Unten", 0, slider ("Unten", 0.3), [] (auto& o) { return o.calib.blendBottom; }, 0.3 },
        { "Helligkeit", 0, slider ("Helligkeit", -0.5), [] (auto& o) { return o.calib.brightness; }, -0.5 },
        { "Gain G", 0, slider ("Gain G", 1.5), [] (auto& o) { return o.calib.rgbGain[1]; }, 1.5 },
        { "Offset B", 0, slider ("Offset B", -0.2), [] (auto& o) { return o.calib.rgbOffset[2]; }, -0.2 },
        { "mask Breite", 0, slider ("Breite", 0.4), [] (auto& o) { return o.calib.maskW; }, 0.4 },
        { "poly Feather", 0, slider ("Feather", 0.1, 1), [] (auto& o) { return o.calib.polyFeather; }, 0.1 },
        { "Horizontal spiegeln", 0, [] (Calibration& t) { t.tick ("Horizontal spiegeln", true); },
          [] (auto& o) { return o.calib.flipH ? 1.0 : 0.0; }, 1.0 },
        { "poly Invertieren", 0, [] (Calibration& t) { t.tick ("Invertieren", true, 1); },
          [] (auto& o) { return o.calib.polyInvert ? 1.0 : 0.0; }, 1.0 },
        { "corner Aktiv", 0, [] (Calibration& t) { t.tick ("Aktiv", true, 0); },
          [] (auto& o) { return o.calib.cornerPin ? 1.0 : 0.0; }, 1.0 },
        { "Muster", 0, [] (Calibration& t) { t.choose ("Muster", 5); },
          [] (auto& o) { return o.testPatternKind; }, 4 },
        { "Rotation", 0, [] (Calibration& t) { t.choose ("Rotation", 3); },
          [] (auto& o) { return o.calib.rotation; }, 180 },
    };
    // All cases work on the same panel and output, one after the other, so an edit that dropped an
    // earlier one would show in the checks after the loop.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        c.operate (*this);
        // The tolerance covers values such as 0.9 that a float field can't hold exactly.
        EXPECT_NEAR (c.read (stored()), c.expected, 1.0e-6);
        EXPECT_NEAR (c.read (saved()), c.expected, 1.0e-6);
    }
    // Each edit carried the earlier ones along.
    EXPECT_TRUE (saved().calib.flipH);
    EXPECT_NEAR (saved().calib.corners[2], 0.9, 1.0e-6);
}

TEST_F (Calibration, StoredValuesOutsideARowAreShownClampedAndKept)
{
    // Set before make(), so the panel meets these values when it first fills its rows: 4.0 lies
    // above the slider's 0.25, and 45 degrees and 16 columns are not among the boxes' choices.
    stored().calib.overscan = 4.0f;
    stored().calib.rotation = 45;
    stored().calib.meshCols = 16;
    stored().calib.meshRows = 2;
    make();
    EXPECT_DOUBLE_EQ (control<juce::Slider> ("Overscan").getValue(), 0.25);
    EXPECT_EQ (control<juce::ComboBox> ("Rotation").getText(), juce::String::fromUTF8 ("0°"));
    EXPECT_EQ (control<juce::ComboBox> ("Spalten").getText(), "4");
    EXPECT_EQ (control<juce::ComboBox> ("Zeilen").getText(), "2");

    // An edit of an unrelated row writes the whole output. It must carry the stored values and not
    // the clamped ones on display, or opening the panel and touching the contrast would change the
    // overscan from 4.0 to 0.25.
    setSlider ("Kontrast", 1.2);
    EXPECT_FLOAT_EQ (saved().calib.overscan, 4.0f);
    EXPECT_EQ (saved().calib.rotation, 45);
    EXPECT_EQ (saved().calib.meshCols, 16);

    // "8" regrids: 9 x 3 points, whatever was dragged before.
    stored().calib.meshPoints.assign (2 * 17 * 3, 0.5f);
    choose ("Spalten", 6);
    const auto mesh = saved().calib;
    EXPECT_EQ (mesh.meshCols, 8);
    // Stops the test on a wrong size, since the next lines index into the points.
    ASSERT_EQ (mesh.meshPoints.size(), (size_t)(2 * 9 * 3));
    // The points run along a row as x, y pairs from 0 to 1, so index 2 is the x of the second of 9
    // points: 1 / 8 = 0.125. A leftover of the old grid would read 0.5.
    EXPECT_FLOAT_EQ (mesh.meshPoints[2], 0.125f);
    EXPECT_FLOAT_EQ (mesh.meshPoints.back(), 1.0f);
}

TEST_F (Calibration, ResetsPutTheirPartBack)
{
    make();
    setSlider ("TL X", 0.3);
    click ("Ecken zurücksetzen");
    EXPECT_EQ (saved().calib.corners, vfx::OutputCalibration{}.corners);
    // The row itself must go back too, not just the stored corners.
    EXPECT_DOUBLE_EQ (control<juce::Slider> ("TL X").getValue(), 0.0);

    click ("Als Viereck zurücksetzen");
    EXPECT_TRUE (saved().calib.polyEnabled);
    // Eight numbers are the x and y of four points.
    EXPECT_EQ (saved().calib.polyPoints.size(), 8u);
    // The polygon's own switch is not refreshed by this button.
    EXPECT_FALSE (control<juce::ToggleButton> ("Aktiv", 3).getToggleState());

    // Written straight into the manager's output, so the button has to work on the stored state
    // and not on what the panel loaded earlier.
    stored().calib.lutPath = "/tmp/look.cube";
    stored().calib.lutEnabled = true;
    click ("LUT entfernen");
    EXPECT_TRUE (saved().calib.lutPath.isEmpty());
    EXPECT_FALSE (saved().calib.lutEnabled);

    // One edit each through a box, a slider and a switch, so that the full reset is checked on
    // every kind of control as well as in the file. Item 3 stores pattern kind 2; after the reset,
    // kind 0 shows as item 1.
    choose ("Muster", 3);
    setSlider ("Gamma", 2.0);
    tick ("Vertikal spiegeln", true);
    click ("Alles zurücksetzen");
    const auto reset = saved();
    EXPECT_EQ (reset.testPatternKind, 0);
    EXPECT_TRUE (reset.calib.isIdentity());
    EXPECT_FALSE (reset.calib.polyEnabled);
    EXPECT_EQ (control<juce::ComboBox> ("Muster").getSelectedId(), 1);
    EXPECT_FALSE (control<juce::ToggleButton> ("Vertikal spiegeln").getToggleState());
    EXPECT_DOUBLE_EQ (control<juce::Slider> ("Gamma").getValue(), 1.0);
}

TEST_F (Calibration, LutChooserAnsweredOrCancelled)
{
    auto& p = make();
    std::function<void (const juce::File&)> pending;
    juce::String asked;
    // Stands in for the file chooser: it records the question and keeps the answer function, so
    // the click returns with the question still open.
    p.requestFile = [&] (const juce::String& title, const juce::String& patterns, auto done)
    {
        asked = title + "|" + patterns;
        pending = std::move (done);
    };

    click ("LUT laden…");
    EXPECT_EQ (asked, juce::String::fromUTF8 ("3D-LUT wählen|*.cube"));
    ASSERT_TRUE (pending != nullptr);
    // An empty File is the answer of a cancelled chooser and must leave both the path and the
    // switch alone.
    pending (juce::File{});
    EXPECT_TRUE (saved().calib.lutPath.isEmpty());
    EXPECT_FALSE (saved().calib.lutEnabled);

    click ("LUT laden…");
    // The file is never created: the test is about the path being stored, not about reading the
    // table.
    const auto lut = folder.getChildFile ("warm.cube");
    pending (lut);
    EXPECT_EQ (saved().calib.lutPath, lut.getFullPathName());
    EXPECT_TRUE (saved().calib.lutEnabled);
    EXPECT_TRUE (control<juce::ToggleButton> ("Aktiv", 4).getToggleState());
}

TEST_F (Calibration, AVanishedOutputIsLeftAlone)
{
    make();
    // The message loop does not run in this test, so the panel has had no tick in which to notice
    // the removal, and the edits below still go through its handlers.
    manager->removeOutput (id);
    setSlider ("Helligkeit", 0.7);
    click ("Alles zurücksetzen");
    tick ("Ecken am Fenster ziehen", true);
    panel->reload();
    // An edit that handed the panel's own copy to the manager must not bring the removed output
    // back.
    EXPECT_TRUE (manager->outputs.empty());
    // saved() falls back to a default config here, so the empty id shows that the file lists no
    // output.
    EXPECT_EQ (saved().id, juce::String{});
}

TEST_F (Calibration, WindowDragsAndTheTestPatternSurviveEdits)
{
    // The test pattern switch is not set through the panel, so the edit below has to carry along a
    // field it did not touch.
    stored().testPattern = true;
    make();
    setSlider ("Helligkeit", 0.2);
    EXPECT_TRUE (stored().testPattern);
    EXPECT_TRUE (saved().testPattern);

    // A corner dragged on the output window lands in the stored output, not in the panel.
    stored().calib.cornerPin = true;
    // From here the panel's rows are older than the stored output. The brightness edit must start
    // from the stored one, or the corner would jump back to 0.
    stored().calib.corners[0] = 0.2f;
    stored().calib.corners[1] = 0.1f;
    setSlider ("Helligkeit", 0.3);
    EXPECT_FLOAT_EQ (saved().calib.corners[0], 0.2f);
    EXPECT_FLOAT_EQ (saved().calib.corners[1], 0.1f);
    EXPECT_TRUE (saved().calib.cornerPin);
    EXPECT_FLOAT_EQ (saved().calib.brightness, 0.3f);
    // The window's own view must have received the same corners, not just the file.
    EXPECT_FLOAT_EQ (manager->getWindow (id)->getView().getCalibration().corners[0], 0.2f);
}

TEST_F (Calibration, OnWindowSwitchesShareTheViewsFlag)
{
    make();
    auto* window = manager->getWindow (id);
    ASSERT_NE (window, nullptr);
    // One atomic flag in the view serves all three drag switches, which is why the switches below
    // affect each other.
    auto& flag = window->getView().interactiveEditing;

    // Switching on the dragging also enables the mesh and fills in its points, so that there is
    // something to drag: 5 x 5 points with x and y each for a grid of 4 x 4 cells.
    tick ("Gitterpunkte am Fenster ziehen", true);
    EXPECT_TRUE (flag.load());
    EXPECT_TRUE (saved().calib.meshEnabled);
    EXPECT_EQ (saved().calib.meshPoints.size(), (size_t)(2 * 5 * 5));
    tick ("Ecken am Fenster ziehen", true);
    // Switching one kind off clears the shared flag, although the grid's dragging was switched on
    // before it. The corner pin itself stays enabled.
    tick ("Ecken am Fenster ziehen", false);
    EXPECT_FALSE (flag.load());
    EXPECT_TRUE (saved().calib.cornerPin);

    tick ("Polygon-Punkte am Fenster ziehen", true);
    EXPECT_TRUE (flag.load());
    EXPECT_TRUE (saved().calib.polyEnabled);
    EXPECT_GE (saved().calib.polyPoints.size(), 6u);
    // The panel must clear the flag when it closes, or the window would stay editable with no
    // switch left to end it.
    panel.reset();
    EXPECT_FALSE (manager->getWindow (id)->getView().interactiveEditing.load());
}

TEST_F (Calibration, ACornerDraggedOnTheWindowStaysInItsPictureAfterAnEdit)
{
    // A white test pattern with the top-left corner pulled to the middle: the top-left of the
    // window goes black, and must stay black after a brightness step in the panel.
    auto withPattern = stored();
    withPattern.testPattern = true;
    withPattern.testPatternKind = 1;
    manager->updateOutput (withPattern);
    make();

    auto* window = manager->getWindow (id);
    ASSERT_NE (window, nullptr);
    auto& view = window->getView();
    // The hook's read-back fills the frame while rendering and the test reads it here, so the
    // frame and its size are exchanged under this lock.
    std::mutex mutex;
    std::vector<kelvotest::Rgba> frame;
    int frameWidth = 0, frameHeight = 0;
    const std::function<void (int, int)> readBack = [&] (int w, int h)
    {
        // Read before the lock is taken, so the test thread is not kept waiting for the pixel
        // transfer.
        auto pixels = kelvotest::readPixels (0, 0, w, h);
        const std::lock_guard<std::mutex> guard (mutex);
        frame = std::move (pixels);
        frameWidth = w;
        frameHeight = h;
    };
    // Declared after the mutex, the frame and the callback, so that it is destroyed before them,
    // also when an ASSERT leaves the test early.
    std::optional<vfxtest::OutputFrameHook> hook;
    hook.emplace (view, readBack);
    ASSERT_TRUE (hook->isInstalled());
    // The pixel at fractions of the window, y from the top, after frames that started later.
    const auto pixelAfterFrames = [&] (float fx, float fy)
    {
        // Waits for three more frames, as the one being drawn now may still use the settings from
        // before the last change.
        const auto start = view.getFrameCount();
        EXPECT_TRUE (kelvotest::waitForFrameCount ([&] { return view.getFrameCount(); }, start + 3));
        const std::lock_guard<std::mutex> guard (mutex);
        if (frame.empty())
            return kelvotest::Rgba{};
        const auto x = std::clamp ((int)(fx * (float)frameWidth), 0, frameWidth - 1);
        // OpenGL counts rows from the bottom: in a frame 200 pixels high, fy = 0.1 is about row
        // 180. The clamp keeps the fractions 0 and 1 inside the frame.
        const auto y = std::clamp ((int)((1.0f - fy) * (float)frameHeight), 0, frameHeight - 1);
        return frame[(size_t)(y * frameWidth + x)];
    };

    // Shows that this pixel is white before the drag, so that black later on can only come from
    // the moved corner.
    EXPECT_GT (pixelAfterFrames (0.1f, 0.1f).r, 200);

    auto dragged = stored();
    dragged.calib.cornerPin = true;
    dragged.calib.corners[0] = 0.5f;
    dragged.calib.corners[1] = 0.5f;
    manager->updateOutput (dragged);
    EXPECT_LT (pixelAfterFrames (0.1f, 0.1f).r, 30);

    // A real edit, yet too small to change the picture's brightness visibly, so the pixel tells
    // only whether the corner survived.
    setSlider ("Helligkeit", 0.001);
    EXPECT_LT (pixelAfterFrames (0.1f, 0.1f).r, 30);
    // The opposite part is still white, so the black above is not just an empty picture.
    EXPECT_GT (pixelAfterFrames (0.9f, 0.9f).r, 200);
    // Removed while the window and its view still exist, ahead of TearDown.
    hook.reset();
}

TEST_F (Calibration, RowsFollowCornersDraggedOnTheWindowWithinATick)
{
    make();
    auto* window = manager->getWindow (id);
    ASSERT_NE (window, nullptr);
    // The window's drag hands its corners to the manager as the view does at mouse-up.
    window->getView().onCornersDragged ({ 0.25f, 0.125f, 0.9f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f });
    // The manager has the corners at once, while the panel's rows follow only when the message
    // loop runs, hence the wait below.
    ASSERT_TRUE (stored().calib.cornerPin);
    auto& topLeftX = control<juce::Slider> ("TL X");
    auto& active = control<juce::ToggleButton> ("Aktiv");
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return std::abs (topLeftX.getValue() - 0.25) < 1e-6 && active.getToggleState(); }, 10000))
        << topLeftX.getValue();
    EXPECT_NEAR (control<juce::Slider> ("TL Y").getValue(), 0.125, 1e-6);
    EXPECT_NEAR (control<juce::Slider> ("TR X").getValue(), 0.9, 1e-6);
    // The working copy must follow along with the rows.
    EXPECT_FLOAT_EQ (panel->getWorkingCopy().calib.corners[0], 0.25f);
}

// A panel whose output is deleted behind its back goes inert on its own within a tick: a note
// says why, the rows take no input, and an edit reaching a row anyway changes nothing.
TEST_F (Calibration, ADeletedOutputLeavesThePanelInertUnderANote)
{
    make();
    EXPECT_FALSE (panel->isInert());
    manager->removeOutput (id);
    // The panel notices the removal by itself, which needs the message loop; nothing in this test
    // tells it.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return panel->isInert(); }, 5000));
    EXPECT_TRUE (panel->getNoteLabel().isVisible());
    EXPECT_FALSE (panel->getNoteLabel().getBounds().isEmpty());
    EXPECT_FALSE (control<juce::Slider> ("Links").isEnabled());
    EXPECT_FALSE (control<juce::ToggleButton> ("Horizontal spiegeln").isEnabled());

    // A disabled control still accepts values set from code, so these edits do reach the panel's
    // handlers although the user could no longer make them.
    tick ("Horizontal spiegeln", true);
    setSlider ("Links", 0.33);
    EXPECT_FALSE (panel->getWorkingCopy().calib.flipH);
    EXPECT_EQ (panel->getWorkingCopy().calib.blendLeft, 0.0f);
    EXPECT_TRUE (manager->outputs.empty());

    // Made for an output that is not there, the panel is inert from the start.
    panel = std::make_unique<VfxCalibrationPanel> (*manager, "gone");
    EXPECT_TRUE (panel->isInert());
}
