// The mapping page on a real visuals engine with two stand-in displays: its two areas at several
// widths, the scene list it hands the routing panel, which output's calibration it shows and how
// it follows a renamed or deleted output, and a picture of the page with two outputs.
#include "settings/ThemeManager.h"
#include "testing/GlTestContext.h"
#include "testing/PeerEvents.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/workspace/VfxMappingWorkspace.h"

#include <gtest/gtest.h>

using vfx::VfxMappingWorkspace;

namespace
{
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

struct TwoDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override
    {
        return { { { 0, 0, 320, 200 }, true }, { { 320, 0, 240, 160 }, false } };
    }
};

struct Mapping : ::testing::Test
{
    void SetUp() override
    {
        root = kelvotest::freshFolder ("mapping-root");
        visuals = std::make_unique<vfx::VfxEngine> (audio, root, displays);
        visuals->outputManager->setProgramScene (programScene());
    }
    void TearDown() override
    {
        page.reset();
        visuals.reset();
        kelvotest::pinMesaDriver();
    }
    VfxMappingWorkspace& make (int width = 1400, int height = 800)
    {
        page = std::make_unique<VfxMappingWorkspace> (*visuals, displays);
        page->setSize (width, height);
        return *page;
    }
    vfx::VfxOutputManager& outputs() { return *visuals->outputManager; }

    AudioEngine audio{ nullptr };
    juce::File root;
    TwoDisplays displays;
    std::unique_ptr<vfx::VfxEngine> visuals;
    std::unique_ptr<VfxMappingWorkspace> page;
};
} // namespace

TEST_F (Mapping, SplitsThePageAtItsWidth)
{
    struct Case
    {
        int width, left, rightX, rightWidth;
    };
    const Case cases[] = { { 800, 520, 528, 272 },
                           { 2000, 900, 908, 1092 },
                           { 400, 400, 400, 0 },
                           { 524, 520, 524, 0 },
                           { 1000, 580, 588, 412 } };
    auto& p = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        p.setSize (c.width, 600);
        EXPECT_EQ (p.getLeftArea(), juce::Rectangle<int> (0, 0, c.left, 600));
        EXPECT_EQ (p.getRightArea(), juce::Rectangle<int> (c.rightX, 0, c.rightWidth, 600));
        EXPECT_EQ (p.getRoutingPanel().getBounds(), juce::Rectangle<int> (2, 2, c.left - 4, 596));
    }
}

TEST_F (Mapping, ShowsTheHintUntilACalibrationIsChosen)
{
    vfx::VisualScene scene;
    scene.id = "tunnel";
    scene.name = "Tunnel";
    ASSERT_TRUE (visuals->sceneStore->saveScene (scene));

    auto& p = make();
    EXPECT_EQ (p.getCalibrationPanel(), nullptr);
    EXPECT_TRUE (p.getHintLabel().isVisible());
    EXPECT_EQ (p.getTitleLabel().getText(), "PROJEKTIONS-MAPPING");
    ASSERT_EQ (p.getRoutingPanel().scenes.size(), 1u);
    EXPECT_EQ (p.getRoutingPanel().scenes[0].second, "Tunnel");

    // Scenes saved later do not reach the open page.
    scene.id = "later";
    visuals->sceneStore->saveScene (scene);
    const auto first = outputs().addOutput (0);
    EXPECT_EQ (p.getRoutingPanel().scenes.size(), 1u);
    EXPECT_EQ (p.getCalibrationPanel(), nullptr);
    EXPECT_TRUE (p.getHintLabel().isVisible());

    p.getRoutingPanel().rowContainer.rows.at (0)->calibrateButton.onClick();
    ASSERT_NE (p.getCalibrationPanel(), nullptr);
    EXPECT_EQ (p.getCalibrationPanel()->getOutputId(), first);
    EXPECT_FALSE (p.getHintLabel().isVisible());
    EXPECT_EQ (p.getTitleLabel().getText(),
               juce::String::fromUTF8 ("PROJEKTIONS-MAPPING  ·  ") + outputs().outputs[0].name);
    EXPECT_EQ (p.getRoutingPanel().calibrationWindow, nullptr);

    // The shown output's "Kalib." keeps its panel, scroll position included.
    auto* const shown = p.getCalibrationPanel();
    p.getRoutingPanel().rowContainer.rows.at (0)->calibrateButton.onClick();
    EXPECT_EQ (p.getCalibrationPanel(), shown);

    const auto second = outputs().addOutput (1);
    outputs().findOutput (second)->name = {};
    p.showCalibrationFor (second);
    EXPECT_EQ (p.getCalibrationPanel()->getOutputId(), second);
    EXPECT_EQ (p.getTitleLabel().getText(), "PROJEKTIONS-MAPPING");
    EXPECT_EQ (p.getCalibrationPanel()->getBounds(),
               juce::Rectangle<int> (p.getRightArea().getX() + 10, 33, p.getRightArea().getWidth() - 20,
                                     800 - 16 - 25));
}

TEST_F (Mapping, StartsWithTheFirstOutputsCalibrationAndEndsItsWindowEditing)
{
    const auto first = outputs().addOutput (0);
    outputs().addOutput (1);
    auto& p = make();
    ASSERT_NE (p.getCalibrationPanel(), nullptr);
    EXPECT_EQ (p.getShownOutputId(), first);
    EXPECT_FALSE (p.getHintLabel().isVisible());

    outputs().setWindowEditing (first, true);
    ASSERT_NE (outputs().getWindow (first), nullptr);
    page.reset();
    EXPECT_FALSE (outputs().getWindow (first)->getView().interactiveEditing.load());
    EXPECT_TRUE (outputs().onChange == nullptr);
}

TEST_F (Mapping, PaintsBothAreasWithTwoOutputs)
{
    outputs().addOutput (0);
    outputs().addOutput (1);
    auto& p = make (1400, 760);
    const auto image = p.createComponentSnapshot (p.getLocalBounds());
    const auto gapX = p.getLeftArea().getRight() + 4;
    EXPECT_EQ (image.getPixelAt (gapX, 300), theme::colour (theme::backgroundPrimary));
    // The right area's tinted panel colour shows between its title and the calibration panel.
    const auto tinted = theme::colour (theme::backgroundPrimary)
                            .interpolatedWith (theme::colour (theme::backgroundPanel), 0x75 / 255.0f);
    const auto inside = image.getPixelAt (p.getRightArea().getX() + 5, 400);
    EXPECT_NEAR (inside.getRed(), tinted.getRed(), 2);
    EXPECT_NEAR (inside.getGreen(), tinted.getGreen(), 2);
    EXPECT_NEAR (inside.getBlue(), tinted.getBlue(), 2);

    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
        dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("mapping-workspace.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// Worked as a user does, through the window's mouse and keys: the calibration's title follows a
// rename in the routing row, and deleting the output takes its calibration off the page, so no
// edit is taken that could not be kept.
TEST_F (Mapping, TheCalibrationFollowsARenameAndLeavesWithItsDeletedOutput)
{
    const auto id = outputs().addOutput (0);
    auto& p = make (1400, 800);
    p.addToDesktop (0);
    p.setVisible (true);
    ASSERT_NE (p.getPeer(), nullptr);
    ASSERT_NE (p.getCalibrationPanel(), nullptr);
    const auto outputsFile = root.getChildFile ("outputs.json");
    const auto stored = [&outputsFile]
    {
        const auto document = vfx::OutputsDocument::read (outputsFile);
        return document ? document->outputs : std::vector<vfx::OutputConfig>{};
    };

    kelvotest::PeerMouse mouse;
    auto& name = p.getRoutingPanel().rowContainer.rows.at (0)->nameEditor;
    mouse.click (name, name.getLocalBounds().getCentre());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&name] { return name.hasKeyboardFocus (true); }, 5000));
    auto* peer = p.getPeer();
    peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    for (const auto c : juce::String ("Stage Left"))
        peer->handleKeyPress (juce::KeyPress ((int)c, {}, c));
    EXPECT_EQ (name.getText(), "Stage Left");
    // The editor answers Return through a posted message.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&name] { return !name.hasKeyboardFocus (true); }, 5000));
    ASSERT_EQ (stored().size(), 1u);
    EXPECT_EQ (stored()[0].name, "Stage Left");
    EXPECT_EQ (p.getTitleLabel().getText(), juce::String::fromUTF8 ("PROJEKTIONS-MAPPING  ·  Stage Left"));
    ASSERT_NE (p.getCalibrationPanel(), nullptr);
    EXPECT_EQ (p.getCalibrationPanel()->getOutputId(), id);

    auto& remove = p.getRoutingPanel().rowContainer.rows.at (0)->removeButton;
    mouse.click (remove, remove.getLocalBounds().getCentre());
    EXPECT_TRUE (stored().empty());
    EXPECT_EQ (p.getCalibrationPanel(), nullptr);
    EXPECT_EQ (kelvotest::findDescendant<vfx::VfxCalibrationPanel> (p), nullptr);
    EXPECT_TRUE (p.getShownOutputId().isEmpty());
    EXPECT_TRUE (p.getHintLabel().isVisible());
    EXPECT_EQ (p.getTitleLabel().getText(), "PROJEKTIONS-MAPPING");

    // A new output is not taken for the deleted one; its own "Kalib." shows it.
    const auto next = outputs().addOutput (1);
    EXPECT_EQ (p.getCalibrationPanel(), nullptr);
    p.getRoutingPanel().rowContainer.rows.at (0)->calibrateButton.onClick();
    ASSERT_NE (p.getCalibrationPanel(), nullptr);
    EXPECT_EQ (p.getCalibrationPanel()->getOutputId(), next);
    p.removeFromDesktop();
}
