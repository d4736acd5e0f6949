// The routing panel on the real output manager with two stand-in displays and real windows on
// the virtual display: display texts, canvas editors, adding, enabling, removing and renaming
// outputs while rows are rebuilt, slider steps that keep their row, and the calibration action.
#include "settings/ThemeManager.h"
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/VfxCalibrationPanel.h"
#include "vfx/workspace/VfxOutputRoutingPanel.h"

#include <gtest/gtest.h>

using vfx::OutputConfig;
using vfx::VfxOutputManager;
using vfx::VfxOutputRoutingPanel;

namespace
{
// Upper limit in milliseconds for the waits through pump(). A wait that runs out fails its
// ASSERT_TRUE.
constexpr int waitMs = 10000;

// Takes juce::String elements, so that plain literals and fromUTF8 texts with umlauts can stand in
// one expected list. The comparison with itemTexts() is by order as well as by content.
juce::StringArray strings (std::initializer_list<juce::String> list)
{
    juce::StringArray result;
    for (const auto& s : list)
        result.add (s);
    return result;
}

// A program scene with a layer, so that no output falls back to the information card: the card
// draws text on the render thread, and the framework's fonts are not safe against the message
// thread painting text at the same time.
vfx::VisualScene programScene()
{
    vfx::VisualScene scene;
    scene.id = "program";
    scene.layers.emplace_back();
    scene.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
    return scene;
}

// Tests plug and unplug displays by editing the list. displays() hands out a copy of its present
// state, so the panel shows a change after the next refresh().
struct FakeDisplays : vfx::DisplayProvider
{
    // The second display is the main one, as on a desk with the laptop left of the monitor.
    std::vector<vfx::DisplayArea> list{ { { 0, 0, 320, 200 }, false }, { { 320, 0, 2560, 1440 }, true } };
    std::vector<vfx::DisplayArea> displays() const override { return list; }
};

// Tests call make() first, then work the controls and compare three places: the manager's outputs,
// the rows, and outputs.json as read back by saved().
struct RoutingPanel : ::testing::Test
{
    void SetUp() override
    {
        folder = kelvotest::freshFolder ("routing-panel");
        manager = std::make_unique<VfxOutputManager> (file(), displays);
        manager->setProgramScene (programScene());
    }
    void TearDown() override
    {
        // The panel goes before the manager, because its destruction clears the manager's onChange
        // and so needs a living manager.
        panel.reset();
        manager.reset();
        kelvotest::pinMesaDriver();
    }

    VfxOutputRoutingPanel& make()
    {
        panel = std::make_unique<VfxOutputRoutingPanel> (*manager, displays);
        panel->setSize (900, 500);
        return *panel;
    }
    juce::File file() const { return folder.getChildFile ("outputs.json"); }
    // Reads the file anew at each call, so a check sees what is on disk at that moment. If the
    // file cannot be read the result is a default document, and outputs.at (0) on an empty list
    // throws.
    vfx::OutputsDocument saved() const
    {
        const auto document = vfx::OutputsDocument::read (file());
        return document ? *document : vfx::OutputsDocument{};
    }
    // Needs a panel from make(). The reference holds until the rows are next rebuilt, so tests
    // call row() again after an action instead of keeping it; at() throws for a row that is not
    // there.
    VfxOutputRoutingPanel::OutputRow& row (size_t n) { return *panel->rowContainer.rows.at (n); }
    static juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }
    // Runs the message loop until the condition holds. Triggered clicks, focus changes and the
    // closing of a window take effect in a later turn of the loop, so a check right after them
    // would come too early.
    static bool pump (const std::function<bool()>& condition)
    {
        return kelvotest::runMessageLoopUntil (condition, waitMs);
    }

    juce::File folder;
    // Declared before the manager and the panel, which are both given a reference to it: members
    // are destroyed in reverse order, so the displays outlive their users.
    FakeDisplays displays;
    std::unique_ptr<VfxOutputManager> manager;
    std::unique_ptr<VfxOutputRoutingPanel> panel;
};
} // namespace

TEST_F (RoutingPanel, ShowsTheDisplaysAndKeepsAnOutputOfAnUnpluggedDisplay)
{
    auto& p = make();
    // The leading number is the display index from 0, while the name counts from 1. The main
    // display is marked twice, in its name and at the end of the line.
    EXPECT_EQ (
        p.displayList.getText(),
        juce::String::fromUTF8 ("0: Display 1   320x200\n1: Display 2 (Primär)   2560x1440  (primär)"));
    EXPECT_EQ (itemTexts (p.displayBox),
               strings ({ "0: Display 1", juce::String::fromUTF8 ("1: Display 2 (Primär)") }));
    // Item ids are the display index plus one, since 0 means "nothing selected" in a combo box. Id
    // 1 is therefore display 0: the first display is preselected, not the main one.
    EXPECT_EQ (p.displayBox.getSelectedId(), 1);
    EXPECT_TRUE (p.addButton.isEnabled());
    EXPECT_TRUE (p.rowContainer.emptyHint.isVisible());
    EXPECT_EQ (p.rowContainer.emptyHint.getParentComponent(), &p.rowContainer);
    EXPECT_GE (p.rowContainer.getHeight(), 40);

    manager->addOutput (0);
    // Written straight into the manager's data, which tells no one, hence the refresh() below.
    // Index 3 lies outside the two displays 0 and 1.
    manager->outputs[0].displayIndex = 3;
    manager->outputs[0].enabled = false;
    p.refresh();
    ASSERT_EQ (p.rowContainer.rows.size(), 1u);
    EXPECT_EQ (itemTexts (row (0).displayBox),
               strings ({ "0: Display 1", juce::String::fromUTF8 ("1: Display 2 (Primär)"),
                          "3: (nicht verbunden)" }));
    // The id follows the display index, not the place in the list: index 3 gives id 4 although the
    // entry is the third one.
    EXPECT_EQ (row (0).displayBox.getSelectedId(), 4);
    // Either way of hiding the hint will do: made invisible, or taken out of the container while
    // its own visible flag stays set.
    EXPECT_FALSE (p.rowContainer.emptyHint.isVisible() && p.rowContainer.emptyHint.getParentComponent());

    // Unplugged: the list says so and nothing can be added.
    displays.list.clear();
    p.refresh();
    EXPECT_EQ (p.displayList.getText(), "Kein Display erkannt.");
    EXPECT_EQ (p.displayList.findColour (juce::Label::textColourId), theme::colour (theme::textSecondary));
    EXPECT_EQ (p.displayBox.getNumItems(), 0);
    EXPECT_FALSE (p.displayBox.isEnabled());
    EXPECT_FALSE (p.addButton.isEnabled());
    EXPECT_EQ (itemTexts (row (0).displayBox), strings ({ "3: (nicht verbunden)" }));
}

TEST_F (RoutingPanel, CanvasEditorsKeepEmptyEntriesAndClampToTheCanvasLimits)
{
    auto& p = make();
    // With a synchronous notification the handler has finished when the call returns, so the
    // manager and the file can be checked at once.
    p.canvasToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (manager->canvas.enabled);
    EXPECT_TRUE (p.widthEditor.isEnabled());
    EXPECT_TRUE (saved().canvas.enabled);

    struct Case
    {
        const char* typed;
        int width;
    };
    // The cases build on each other. "0" and the empty text keep the 1920 of the first case, 99999
    // and 20000 are cut to 16384, and 8 is raised to 16.
    const Case cases[] = { { "1920", 1920 },   { "0", 1920 }, { "", 1920 },  { "99999", 16384 },
                           { "20000", 16384 }, { "8", 16 },   { "640", 640 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        p.widthEditor.setText (c.typed, false);
        p.heightEditor.setText (c.typed, false);
        p.widthEditor.onFocusLost();
        EXPECT_EQ (manager->canvas.width, c.width);
        EXPECT_EQ (p.widthEditor.getText(), juce::String (c.width));
        EXPECT_EQ (saved().canvas.width, c.width);
    }
    // The loop calls the width editor's handler alone, yet the height typed beside it is stored
    // too: 640 from the last case.
    EXPECT_EQ (manager->canvas.height, 640);

    // A sixth digit is refused by the editor itself.
    p.heightEditor.setText ("12345", false);
    p.heightEditor.moveCaretToEnd();
    // Inserting at the caret passes the editor's input filter, which setText() goes round. Neither
    // the sixth digit nor the letter may get in.
    p.heightEditor.insertTextAtCaret ("6x");
    EXPECT_EQ (p.heightEditor.getText(), "12345");
}

TEST_F (RoutingPanel, AddingEnablingAndBlackingOutGoThroughTheManager)
{
    auto& p = make();
    p.displayBox.setSelectedId (2, juce::dontSendNotification);
    p.addButton.onClick();
    // Chosen again, so that the second output goes to display 1 too, whatever the first addition
    // left selected.
    p.displayBox.setSelectedId (2, juce::dontSendNotification);
    p.addButton.onClick();
    ASSERT_EQ (manager->outputs.size(), 2u);
    ASSERT_EQ (p.rowContainer.rows.size(), 2u);
    EXPECT_EQ (manager->outputs[0].displayIndex, 1);
    EXPECT_EQ (p.rowContainer.getHeight(), 2 * VfxOutputRoutingPanel::rowPitch);
    EXPECT_EQ (row (1).getBounds(), juce::Rectangle<int> (0, 71, p.rowContainer.getWidth(), 62));
    // The newer output took the display.
    EXPECT_FALSE (row (0).enabledToggle.getToggleState());
    EXPECT_TRUE (row (1).enabledToggle.getToggleState());

    // Both outputs sit on display 1, which carries one enabled output at a time. Switching the
    // first on must switch the second off in the manager, in its row and in the file.
    row (0).enabledToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (manager->outputs[0].enabled);
    EXPECT_FALSE (manager->outputs[1].enabled);
    EXPECT_TRUE (row (0).enabledToggle.getToggleState());
    EXPECT_FALSE (row (1).enabledToggle.getToggleState());
    EXPECT_TRUE (saved().outputs.at (0).enabled);
    EXPECT_FALSE (saved().outputs.at (1).enabled);

    row (0).blackoutToggle.setToggleState (true, juce::sendNotificationSync);
    // Blackout is asked for by display: the 1 is the display index of output 0, not the number of
    // an output.
    EXPECT_TRUE (manager->isDisplayBlackedOut (1));
    EXPECT_TRUE (row (0).blackoutToggle.getToggleState());

    // The ids in these boxes are one above the stored value: id 2 stores source 1, id 3 stores fit
    // 2, and id 1 stores display 0. Source 1 is also what enables the scene box.
    row (0).sourceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (manager->outputs[0].source, 1);
    EXPECT_TRUE (row (0).sceneBox.isEnabled());
    row (0).fitBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (manager->outputs[0].fit, 2);
    row (0).displayBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (manager->outputs[0].displayIndex, 0);
}

TEST_F (RoutingPanel, ScenesOfferNamedEntriesAndIgnoreUnknownIds)
{
    auto& p = make();
    manager->addOutput (0);
    manager->outputs[0].sceneId = "b";
    p.setScenes ({ { "a", "Alpha" }, { "x", "" }, { "b", "Beta" } });
    // The scene "x" has an empty name and gets no entry, so "Beta" moves up to second place. The
    // ids must still lead to the right scene, as the choice of id 1 below shows by storing "a".
    EXPECT_EQ (itemTexts (row (0).sceneBox), strings ({ "Alpha", "Beta" }));
    EXPECT_EQ (row (0).sceneBox.getText(), "Beta");
    EXPECT_FALSE (row (0).sceneBox.isEnabled());

    row (0).sceneBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (manager->outputs[0].sceneId, "a");

    manager->outputs[0].sceneId = "gone";
    p.refresh();
    // Id 0 means that nothing is selected: a scene id missing from the list leaves the box blank
    // instead of showing some other scene.
    EXPECT_EQ (row (0).sceneBox.getSelectedId(), 0);
    EXPECT_EQ (row (0).sceneBox.getText(), "");
}

TEST_F (RoutingPanel, SliderStepsKeepTheirRowAndTheTestPattern)
{
    auto& p = make();
    manager->addOutput (0);
    row (0).testPatternToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (manager->outputs[0].testPattern);
    row (0).sliceToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (row (0).sliceXSlider.isEnabled());

    // Kept to compare addresses. A rebuild on a slider step would destroy the slider while it is
    // being dragged, so the same row object has to survive all three steps.
    auto* const before = &row (0);
    for (const auto value : { 0.1, 0.2, 0.25 })
        before->sliceXSlider.setValue (value, juce::sendNotificationSync);
    ASSERT_EQ (p.rowContainer.rows.size(), 1u);
    EXPECT_EQ (&row (0), before);
    EXPECT_FLOAT_EQ (manager->outputs[0].sliceX, 0.25f);
    EXPECT_TRUE (manager->outputs[0].testPattern);
    EXPECT_TRUE (row (0).testPatternToggle.getToggleState());
    // The last step is already on disk here, with no turn of the message loop in between.
    EXPECT_FLOAT_EQ (saved().outputs.at (0).sliceX, 0.25f);
}

TEST_F (RoutingPanel, RemovalAndRebuildsLeaveDyingRowsAlone)
{
    auto& p = make();
    // Keyboard focus needs a component on a real, visible window. The window does not own the
    // panel, which stays with the fixture.
    juce::DocumentWindow window ("routing", juce::Colours::black, 0, true);
    window.setContentNonOwned (&p, true);
    window.setVisible (true);
    manager->addOutput (0);
    manager->addOutput (1);
    manager->addOutput (0);
    ASSERT_EQ (p.rowContainer.rows.size(), 3u);
    // The first row is removed twice below, so the third output is the one that must remain.
    const auto lastId = manager->outputs[2].id;

    // "×" destroys its own row from inside its click.
    row (0).removeButton.triggerClick();
    // triggerClick() posts the click, so the removal happens inside the loop, with the button's
    // own handler still running while its row goes.
    ASSERT_TRUE (pump ([this] { return manager->outputs.size() == 2; }));
    EXPECT_EQ (panel->rowContainer.rows.size(), 2u);
    EXPECT_EQ (saved().outputs.size(), 2u);

    // A focused name editor with unfinished text, destroyed by a rebuild.
    row (1).nameEditor.grabKeyboardFocus();
    ASSERT_TRUE (pump ([this] { return row (1).nameEditor.hasKeyboardFocus (true); }));
    row (1).nameEditor.setText ("Halb", false);
    // Removing row 0 rebuilds the list and destroys the focused editor of row 1. The focus it
    // loses on the way must not store "Halb" in the remaining output, which has moved from index 1
    // to index 0.
    row (0).removeButton.triggerClick();
    ASSERT_TRUE (pump ([this] { return manager->outputs.size() == 1; }));
    ASSERT_EQ (panel->rowContainer.rows.size(), 1u);
    EXPECT_EQ (manager->outputs[0].id, lastId);
    EXPECT_NE (manager->outputs[0].name, "Halb");

    // Blanks become the default name.
    row (0).nameEditor.grabKeyboardFocus();
    ASSERT_TRUE (pump ([this] { return row (0).nameEditor.hasKeyboardFocus (true); }));
    row (0).nameEditor.setText ("   ", false);
    row (0).nameEditor.giveAwayKeyboardFocus();
    ASSERT_TRUE (pump ([this] { return manager->outputs[0].name == "Ausgang"; }));
    EXPECT_EQ (row (0).nameEditor.getText(), "Ausgang");
    EXPECT_EQ (saved().outputs.at (0).name, "Ausgang");

    // Detaches the panel before the local window is destroyed; the fixture deletes the panel
    // later.
    window.clearContentComponent();
}

TEST_F (RoutingPanel, CalibrationOpensOneWindowOrCallsTheHook)
{
    auto& p = make();
    manager->addOutput (0);
    manager->addOutput (1);
    manager->outputs[1].name = "Beamer links";
    p.refresh();

    row (0).calibrateButton.onClick();
    // The second click leaves one window, now showing the second output: its title and its panel's
    // output id are checked below.
    row (1).calibrateButton.onClick();
    ASSERT_NE (p.calibrationWindow, nullptr);
    EXPECT_EQ (p.calibrationWindow->getName(), juce::String::fromUTF8 ("Kalibrierung – Beamer links"));
    const auto* content =
        dynamic_cast<vfx::VfxCalibrationPanel*> (p.calibrationWindow->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getOutputId(), manager->outputs[1].id);
    EXPECT_EQ (p.calibrationWindow->getWidth(), VfxOutputRoutingPanel::calibrationWindowWidth);

    // The window is not destroyed inside its own close handler but in a later turn of the loop,
    // hence the wait.
    p.calibrationWindow->closeButtonPressed();
    ASSERT_TRUE (pump ([&p] { return p.calibrationWindow == nullptr; }));

    // An id without an output still opens a window, whose title then has no dash and no name.
    p.openCalibration ("unknown");
    ASSERT_NE (p.calibrationWindow, nullptr);
    EXPECT_EQ (p.calibrationWindow->getName(), "Kalibrierung");

    juce::String hooked;
    p.onOpenCalibration = [&hooked] (const juce::String& id) { hooked = id; };
    // Cleared first, so that a null pointer after the click shows that the hook was called in
    // place of opening a window.
    p.calibrationWindow.reset();
    row (1).calibrateButton.onClick();
    EXPECT_EQ (hooked, manager->outputs[1].id);
    EXPECT_EQ (p.calibrationWindow, nullptr);
}

// The panel's own calibration window follows its output: a rename reaches its title, and a
// deleted output leaves the panel inert under a note at once and closes the window.
TEST_F (RoutingPanel, TheCalibrationWindowFollowsARenameAndClosesWithItsDeletedOutput)
{
    auto& p = make();
    manager->addOutput (0);
    row (0).calibrateButton.onClick();
    ASSERT_NE (p.calibrationWindow, nullptr);
    auto* calibration = dynamic_cast<vfx::VfxCalibrationPanel*> (p.calibrationWindow->getContentComponent());
    ASSERT_NE (calibration, nullptr);
    EXPECT_FALSE (calibration->isInert());
    EXPECT_FALSE (calibration->getNoteLabel().isVisible());

    row (0).nameEditor.setText ("Stage Left", false);
    // Return and the loss of focus that follows it are played by calling both handlers in that
    // order. The name must be right in the file and in the title after the pair.
    row (0).nameEditor.onReturnKey();
    row (0).nameEditor.onFocusLost();
    EXPECT_EQ (saved().outputs.at (0).name, "Stage Left");
    EXPECT_EQ (p.calibrationWindow->getName(), juce::String::fromUTF8 ("Kalibrierung – Stage Left"));

    // Turns null when the component is deleted, so the panel can be checked both in the time
    // before its window closes and after it has gone.
    juce::Component::SafePointer<vfx::VfxCalibrationPanel> watched (calibration);
    auto& flip = *dynamic_cast<juce::ToggleButton*> (calibration->findControl ("Horizontal spiegeln"));
    // Called directly rather than through triggerClick(), so the test regains control after the
    // output is deleted but before the window is destroyed.
    row (0).removeButton.onClick();
    EXPECT_TRUE (saved().outputs.empty());
    ASSERT_NE (watched, nullptr); // the window goes after the current event
    EXPECT_TRUE (watched->isInert());
    EXPECT_TRUE (watched->getNoteLabel().isVisible());
    EXPECT_FALSE (flip.isEnabled());
    // Setting the state from code runs the handler even on a disabled button. The working copy
    // must stay unchanged all the same.
    flip.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (watched->getWorkingCopy().calib.flipH);
    ASSERT_TRUE (pump ([&p] { return p.calibrationWindow == nullptr; }));
    EXPECT_EQ (watched, nullptr);
    // Checked again after the window has closed: tearing down the calibration panel must not write
    // the deleted output back.
    EXPECT_TRUE (saved().outputs.empty());
}

// Here the manager outlives the panel. The panel registers itself in onChange, and a callback left
// behind would run on a destroyed object at the next change.
TEST_F (RoutingPanel, DestroyedPanelLeavesNoChangeCallback)
{
    make();
    ASSERT_TRUE (manager->onChange != nullptr);
    panel.reset();
    EXPECT_TRUE (manager->onChange == nullptr);
    manager->addOutput (0); // would reach the destroyed panel
    EXPECT_EQ (manager->outputs.size(), 1u);
}

TEST_F (RoutingPanel, PaintsRowsOnThePanelBackground)
{
    auto& p = make();
    manager->addOutput (0);
    manager->addOutput (1);
    p.setScenes ({ { "a", "Tunnel" } });
    const auto image = p.createComponentSnapshot (p.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (3, 3), theme::colour (theme::backgroundPrimary));
    // The row's position is relative to its container, so the viewport's top is added to get panel
    // coordinates. This holds while the list is not scrolled. The pixel 30 below lies about midway
    // down the 62 high row.
    const auto rowTop = p.viewport.getY() + row (0).getY();
    EXPECT_EQ (image.getPixelAt (p.viewport.getX() + 4, rowTop + 30), theme::colour (theme::backgroundPanel));

    // The picture is written just when the variable names a folder; otherwise the test ends with
    // the pixel checks.
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
        dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("routing-panel.png"));
        // The stream opens an existing file at its end. Going back to 0 and truncating replaces an
        // earlier picture instead of appending to it.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
