// Monitor tiles on the real output manager with stand-in displays: the grid for 0 to 10
// displays, drops, the three buttons, the tile menu, the painted status and frame figures, and
// live previews made only when their state changes.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "vfx/engine/output/VfxBlackoutWindow.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/workspace/tests/LiveWorkspaceTestSupport.h"

using studiotest::Studio;
using studiotest::waitFor;
using vfx::VfxLiveWorkspace;

namespace
{
// Drives a live workspace built by the shared fixture and reads the results back from its tiles,
// the output manager and the recorded menus. A press, drop or menu answer goes into the workspace,
// which changes an output; the tile then mirrors that output in its on flag, status number, visual
// name and button caption. The status is 0 for off, 1 for a running output, 2 for blackout and 3
// for the test picture. Changes made directly on the output manager reach the tiles at a tick,
// while creating an output by a drop needs a wait. Text areas and frame figures are checked
// through the tile's own functions, without painting.
const juce::String red = studiotest::flatSource ("1.0, 0.0, 0.0");
}

// Each row changes the display count and the viewport height, rebuilds, and compares the grid with
// hand-computed sizes. The expected column count is the smallest c with c * c >= displays, so 5
// displays need 3 columns and 10 need 4.
TEST_F (Studio, TilesFormAGridForZeroToTenDisplays)
{
    struct Case
    {
        int displays, viewportHeight, columns, tileWidth, tileHeight, containerHeight;
    };
    // Viewport 400 wide (less the scroll bar: W), 16:9 previews under a 30 px bar.
    auto& w = make();
    const int W = 400 - w.tileViewport.getScrollBarThickness();
    // Width of one tile when c of them share W with gaps of 12 px between them: c - 1 gaps, hence
    // the + 12. With W = 390 and c = 4 that is 354 / 4 = 88 after integer division, and the tile
    // is 30 + 88 * 9 / 16 = 79 px high.
    const auto width = [W] (int c) { return (W - 12 * c + 12) / c; };
    const Case cases[] = {
        { 0, 300, 0, 0, 0, 300 },
        // Too low for 16:9 (g = 200 lies between 71 and the tile height): shrinks to g.
        { 1, 200, 1, (200 - 30) * 16 / 9, 200, 200 },
        { 1, 900, 1, width (1), 30 + width (1) * 9 / 16, 900 },
        { 2, 900, 2, width (2), 30 + width (2) * 9 / 16, 900 },
        { 4, 900, 2, width (2), 30 + width (2) * 9 / 16, 900 },
        { 5, 900, 3, width (3), 30 + width (3) * 9 / 16, 900 },
        { 9, 900, 3, width (3), 30 + width (3) * 9 / 16, 900 },
        { 10, 900, 4, width (4), 30 + width (4) * 9 / 16, 900 },
        // Three rows: g = (100 - 24) / 3 = 25 is not above 70: 16:9 tiles, the container grows.
        { 10, 100, 4, width (4), 30 + width (4) * 9 / 16, 3 * (30 + width (4) * 9 / 16 + 12) - 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.displays) + " displays, height " + juce::String (c.viewportHeight));
        // Both the count and the viewport size must be in place before rebuildTiles, since the
        // grid is computed from the two together.
        displays.setCount (c.displays);
        w.tileViewport.setSize (400, c.viewportHeight);
        w.rebuildTiles();
        ASSERT_EQ (w.tiles.size(), c.displays);
        // The container is at least as high as the viewport, even with no tile in it; it outgrows
        // the viewport only in the last row, where three rows of tiles do not fit into 100 px.
        EXPECT_EQ (w.tileContainer.getHeight(), c.containerHeight);
        // Without displays there is no first tile to measure.
        if (c.displays == 0)
            continue;
        const auto first = w.tiles[0]->getBounds();
        // The row for one low display derives its width from its height: 170 px of preview give
        // 170 * 16 / 9 = 302 px. The jmin caps that at the column width, should the scroll bar
        // leave less room.
        EXPECT_EQ (first.getWidth(), juce::jmin (c.tileWidth, width (c.columns)));
        EXPECT_EQ (first.getHeight(), c.tileHeight);
        int columns = 0;
        // Tiles level with the first one form the first row, so their number is the column count
        // as laid out.
        for (auto* t : w.tiles)
            columns += t->getY() == first.getY() ? 1 : 0;
        EXPECT_EQ (columns, juce::jmin (c.columns, c.displays));
        // Centred: equal margins left and right of the first row.
        const int right = w.tiles[columns - 1]->getRight();
        // One pixel of difference is allowed because an odd remainder cannot be halved: 3 px left
        // over become 1 on one side and 2 on the other.
        EXPECT_LE (std::abs (first.getX() - (W - right)), 1);
    }
}

// The button bar takes the lower 30 px of a tile, or its whole height when there is less. Buttons
// keep 4 px clear above and below.
TEST_F (Studio, ATileUnder30PixelsHighIsAllBar)
{
    auto& w = make();
    auto& tile = *w.tiles[0];
    // The bar is 24 px high here and starts at the tile's top, so the buttons run from 4 to 20.
    tile.setSize (200, 24);
    EXPECT_EQ (tile.onOffButton.getY(), 4);
    EXPECT_EQ (tile.onOffButton.getHeight(), 16);
    // The bar now starts at 165 - 30 = 135, which puts the buttons at 135 + 4 = 139 with a height
    // of 30 - 8 = 22.
    tile.setSize (240, 165);
    // 228 to share: 46 for on/off, 60 for the test picture flush right, 4 free before it.
    EXPECT_EQ (tile.onOffButton.getBounds(), juce::Rectangle<int> (6, 139, 46, 22));
    // The blackout button gets what the other two leave: 228 - 46 - 60 - 4 = 118 px, from 52 to
    // 170. After the 4 px gap the test picture's button runs from 174 to 234, which leaves the
    // same 6 px margin as on the left.
    EXPECT_EQ (tile.testButton.getBounds(), juce::Rectangle<int> (174, 139, 60, 22));
    EXPECT_EQ (tile.blackoutButton.getBounds(), juce::Rectangle<int> (52, 139, 118, 22));
}

// At every tile size (a 1280 x 800 window makes them small) the display's label, the frame
// figures, the resolution with the visual's name and "AUS" each get a line of their own: before,
// the resolution and "AUS" were placed by the tile's height alone and were drawn over each other
// and over the label. Each text is drawn fitted into its area, so areas apart are texts apart.
TEST (TileTexts, EveryTextHasALineOfItsOwnAtEverySize)
{
    using Tile = vfx::VfxLiveWorkspace::Tile;
    for (int w = 80; w <= 480; w += 20)
        for (int h = 24; h <= 300; h += 2)
            for (const bool figures : { false, true })
                for (const bool state : { false, true })
                {
                    SCOPED_TRACE (juce::String (w) + " x " + juce::String (h) + (figures ? ", figures" : "") +
                                  (state ? ", off" : ""));
                    // textAreas works from the size and two flags alone, so the whole range of
                    // sizes is covered without building a workspace. An empty rectangle means that
                    // this text is not shown.
                    const auto a = Tile::textAreas (w, h, figures, state);
                    // What remains above the button bar. At heights up to 30 the bar takes
                    // everything and the preview is empty, so no text may appear.
                    const juce::Rectangle<int> preview (0, 0, w, h - juce::jmin (h, 30));
                    const juce::Rectangle<int> shown[] = { a.label, a.figures, a.detail, a.state };
                    for (size_t i = 0; i < 4; ++i)
                    {
                        if (shown[i].isEmpty())
                            continue;
                        EXPECT_TRUE (preview.contains (shown[i])) << i << ": " << shown[i].toString();
                        // Comparing each area only with the later ones covers every pair once.
                        for (size_t j = i + 1; j < 4; ++j)
                            EXPECT_FALSE (shown[i].intersects (shown[j]))
                                << shown[i].toString() << " and " << shown[j].toString();
                    }
                    // What a tile must say, once its preview area has room for the lines.
                    const int ph = preview.getHeight();
                    // The thresholds set the priority when height is short: the label comes first,
                    // then the off state, then the detail line. At h = 66 the preview has 36 px,
                    // enough for the detail while the output is on; when it is off, neither the
                    // state (38) nor the detail (52) fits and the label stands alone.
                    EXPECT_EQ (a.label.isEmpty(), ph < 22);
                    EXPECT_EQ (a.figures.isEmpty(), !figures || ph < 22);
                    if (state)
                        EXPECT_EQ (a.state.isEmpty(), ph < 38);
                    else
                        EXPECT_TRUE (a.state.isEmpty());
                    EXPECT_EQ (a.detail.isEmpty(), state ? ph < 52 : ph < 36);
                }
}

// The test picture's button holds its caption where the language writes it long (before, Russian
// "Тестовое изображение" shrank to an unreadable size in its 60 pixels).
TEST_F (Studio, TheTestPictureButtonHoldsItsCaptionInEveryLanguage)
{
    for (const char* code : { "de", "en", "ru", "th", "fr" })
    {
        SCOPED_TRACE (code);
        // The language is chosen before make, so the workspace is built with that language's
        // captions.
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        {
            auto& w = make();
            ASSERT_GT (w.tiles.size(), 0);
            auto& tile = *w.tiles[0];
            // A tile as a 1280 x 800 window shows one display.
            tile.setSize (262, 180);
            // A caption is drawn fitted, narrowed to no less than the framework's 0.7: each fits
            // at a narrowing a reader still reads (0.8).
            for (auto* button : { &tile.testButton, &tile.blackoutButton })
            {
                // Asking the button's own look and feel for the font measures the text as it is
                // drawn at this button height.
                const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
                // A caption 90 px wide at full size needs 0.8 * 90 + 4 = 76 px of button; the 4 px
                // are spare room around the text.
                EXPECT_LE (0.8f * (float)font.getStringWidth (button->getButtonText()) + 4.0f,
                           (float)button->getWidth())
                    << button->getButtonText() << " in " << button->getWidth() << " px";
            }
            EXPECT_FALSE (tile.testButton.getBounds().intersects (tile.blackoutButton.getBounds()));
        }
        // The language belongs to a shared instance and outlives this test, and other tests here
        // compare German captions such as "Aus".
        Localisation::instance().setLanguage (Localisation::germanId);
    }
}

// A drop does three things: it selects the visual, makes the display the target, and gives the
// display an enabled, borderless output with a scene of its own. The first two are visible at
// once, the output only after a wait.
TEST_F (Studio, ADropOnADisplayWithoutOutputCreatesOneAndShowsTheVisual)
{
    const auto id = addVisual ("Tunnel", red);
    auto& w = make();
    ASSERT_TRUE (outputs().outputs.empty());
    // An empty id stands for a drop that carries no visual and must leave the outputs untouched.
    w.dropOnTile ({}, 1);
    // The condition stays false, so the message loop runs for the full 50 ms. An output created
    // late, as the valid drop below may do, would show up within that time.
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_TRUE (outputs().outputs.empty());

    w.dropOnTile (id, 1);
    EXPECT_EQ (w.currentScriptId, id);
    EXPECT_EQ (w.targetDisplay, 1);
    ASSERT_TRUE (waitFor ([&] { return outputs().hasEnabledOutput (1); }));
    const auto* output = outputs().outputForDisplay (1);
    ASSERT_NE (output, nullptr);
    EXPECT_TRUE (output->borderless);
    const auto* scene = outputs().findOutputScene (output->id);
    ASSERT_NE (scene, nullptr);
    // The scene id is derived from the output's id, which ties each live scene to one output.
    EXPECT_EQ (scene->id, "live:" + output->id);
    ASSERT_EQ (scene->layers.size(), 1u);
    EXPECT_EQ (scene->layers[0].instance.scriptId, id);
    // A dropped visual refers to its script without pinning the source. Switching an output on
    // with a visual selected does pin it, as the button test below expects.
    EXPECT_FALSE (scene->layers[0].instance.pinnedSource);
    auto& tile = *w.tiles[1];
    EXPECT_TRUE (tile.outputOn);
    EXPECT_EQ (tile.status, 1);
    EXPECT_EQ (tile.visualName, "Tunnel");
    EXPECT_EQ (tile.onOffButton.getButtonText(), "Aus");
}

// The steps build on each other, so their order matters: each press starts from the state the one
// before it left.
TEST_F (Studio, TileButtonsSwitchTheOutputBlackoutAndTestPicture)
{
    const auto id = addVisual ("Tunnel", red);
    auto& w = make();
    w.selectVisual (id);
    // Looks the tile up afresh at each use, so no reference is held across a press that might
    // rebuild the tiles.
    auto tile = [&w]() -> VfxLiveWorkspace::Tile& { return *w.tiles[1]; };
    struct Step
    {
        const char* name;
        std::function<void()> press;
        bool on;
        int status;
        juce::String onOffText;
    };
    // Blackout is pressed while the test picture is showing and wins over it. Lifting it leads to
    // status 1 and not back to 3, so the test picture is gone by then.
    const Step steps[] = {
        { "on", [&] { tile().onOffButton.onClick(); }, true, 1, "Aus" },
        { "test picture", [&] { tile().testButton.onClick(); }, true, 3, "Aus" },
        { "blackout", [&] { tile().blackoutButton.onClick(); }, true, 2, "Aus" },
        { "blackout off", [&] { tile().blackoutButton.onClick(); }, true, 1, "Aus" },
        { "off", [&] { tile().onOffButton.onClick(); }, false, 0, "An" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.press();
        EXPECT_EQ (tile().outputOn, s.on);
        EXPECT_EQ (tile().status, s.status);
        EXPECT_EQ (tile().onOffButton.getButtonText(), s.onOffText);
        // Blackout and test picture leave the output enabled; of these buttons only on/off changes
        // that.
        EXPECT_EQ (outputs().hasEnabledOutput (1), s.on);
    }
    // Switched on with a visual selected, the new output got the live scene of it.
    const auto* output = outputs().outputForDisplay (1);
    // Switching off disables the output without removing it, so it can still be found here
    // together with its scene.
    ASSERT_NE (output, nullptr);
    const auto* scene = outputs().findOutputScene (output->id);
    ASSERT_NE (scene, nullptr);
    EXPECT_EQ (scene->layers.back().instance.scriptId, id);
    EXPECT_TRUE (scene->layers.back().instance.pinnedSource);
    // The test picture on a display without an enabled output changes nothing.
    w.toggleTestPattern (0);
    // Either outcome counts as unchanged: no output on display 0, or one whose test picture is
    // off.
    EXPECT_TRUE (outputs().outputForDisplay (0) == nullptr || !outputs().outputForDisplay (0)->testPattern);
}

// These changes go to the output manager or its windows and bypass the workspace, so the tile can
// only learn of them at its next tick.
TEST_F (Studio, TilesFollowChangesMadeElsewhereWithinATick)
{
    const auto id = addVisual ("Tunnel", red);
    auto& w = make();
    w.selectVisual (id);
    w.tiles[1]->onOffButton.onClick();
    ASSERT_EQ (w.tiles[1]->status, 1);
    // The id is copied while the output is at hand; the last step uses it to find the window that
    // gets the Esc key.
    const auto outputId = outputs().outputForDisplay (1)->id;
    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> done;
        bool on;
        int status;
    };
    // The order counts here too: the black window that is clicked exists only because the step
    // before it switched blackout on.
    const Step steps[] = {
        { "test picture from the mapping page", [&] { outputs().setDisplayTestPattern (1, true); },
          [] { return true; }, true, 3 },
        { "blackout from the mixer's panel", [&] { outputs().setDisplayBlackout (1, true); },
          [] { return true; }, true, 2 },
        { "blackout lifted by a click on the black window",
          [&] { outputs().getBlackoutWindow (1)->requestExit(); },
          [&] { return outputs().getBlackoutWindow (1) == nullptr; }, true, 1 },
        { "Esc on the output window",
          [&] { outputs().getWindow (outputId)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
          [&] { return !outputs().hasEnabledOutput (1); }, false, 0 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.change();
        // The manager's effect must have arrived before the tick, or the tile would read the old
        // state. The first two changes need no such wait and report done at once.
        ASSERT_TRUE (waitFor (s.done));
        tick (1);
        EXPECT_EQ (w.tiles[1]->outputOn, s.on);
        EXPECT_EQ (w.tiles[1]->status, s.status);
        EXPECT_EQ (w.tiles[1]->onOffButton.getButtonText(), s.on ? "Aus" : "An");
    }
}

// Items 1 and 2 choose the preview mode, items 10 to 13 the render scale of the display's output.
// Ticks are set when a menu is built, so each check opens a new one.
TEST_F (Studio, TheTileMenuSetsPreviewModeAndOutputQuality)
{
    auto& w = make();
    w.showTileMenu (1);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    auto items = studiotest::Dialogs::items (dialogs.menus[0].menu);
    EXPECT_TRUE (items.at (1).ticked);
    EXPECT_FALSE (items.at (2).ticked);
    EXPECT_TRUE (items.at (10).ticked);
    EXPECT_EQ (items.at (12).text, "75 %");
    // "75 %" without any output changes nothing.
    dialogs.menus[0].answer (12);
    EXPECT_TRUE (outputs().outputs.empty());

    // From here on the display has an output, so the quality items have something to write to.
    const auto output = outputs().addOutput (1);
    ASSERT_TRUE (output.isNotEmpty());
    struct Case
    {
        int item, percent;
    };
    // Item 10 comes last on purpose of the check: it has to bring 50 back to 0, which a value
    // untouched since creation could not show.
    for (const auto c : { Case{ 11, 100 }, Case{ 12, 75 }, Case{ 13, 50 }, Case{ 10, 0 } })
    {
        SCOPED_TRACE (c.item);
        // With the recorded menus cleared, index 0 is the menu opened on the next line.
        dialogs.menus.clear();
        w.showTileMenu (1);
        dialogs.menus[0].answer (c.item);
        EXPECT_EQ (outputs().findOutput (output)->renderScalePct, c.percent);
        dialogs.menus.clear();
        w.showTileMenu (1);
        items = studiotest::Dialogs::items (dialogs.menus[0].menu);
        EXPECT_TRUE (items.at (c.item).ticked);
    }
    dialogs.menus.clear();
    w.showTileMenu (1);
    dialogs.menus[0].answer (2);
    // The choice of a live preview is kept by display index in the workspace and needs no change
    // to the output.
    EXPECT_EQ (w.livePreviewDisplays, std::set<int> ({ 1 }));
    dialogs.menus.clear();
    w.showTileMenu (1);
    EXPECT_TRUE (studiotest::Dialogs::items (dialogs.menus[0].menu).at (2).ticked);
    dialogs.menus[0].answer (1);
    EXPECT_TRUE (w.livePreviewDisplays.empty());
}

TEST_F (Studio, FrameFiguresTakeTheirColourFromTheRenderTime)
{
    struct Case
    {
        float fps, ms;
        juce::String text;
        juce::Colour colour;
    };
    const Case cases[] = {
        { 0.4f, 5.0f, {}, {} },
        { 0.5f, 5.0f, {}, {} },
        { 59.6f, 16.7f, "60 fps  16.7 ms", theme::colour (theme::accentDanger) },
        { 59.6f, 9.2f, "60 fps  9.2 ms", theme::colour (theme::accentWarning) },
        { 30.0f, 7.9f, "30 fps  7.9 ms", juce::Colour (0xff3ddc84) },
        { 30.0f, 16.0f, "30 fps  16.0 ms", theme::colour (theme::accentDanger) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto figures = VfxLiveWorkspace::Tile::frameTextFor (c.fps, c.ms);
        EXPECT_EQ (figures.text, c.text);
        // Without text nothing is drawn, so the colour is left open.
        if (c.text.isNotEmpty())
            EXPECT_EQ (figures.colour, c.colour);
    }
}

TEST_F (Studio, APaintedTileShowsItsStateAndTarget)
{
    const auto id = addVisual ("Tunnel", red);
    auto& w = make();
    // The posted creation of the lower sections lays the tiles out again: let it run first.
    ASSERT_TRUE (waitFor ([&] { return w.mappingWorkspace != nullptr; }));
    auto& tile = *w.tiles[1];
    tile.setSize (240, 165);
    // Each call paints the tile into a new image, so the pixel shows the state at that moment and
    // no repaint has to be awaited.
    const auto pixel = [&tile] (int x, int y)
    { return tile.createComponentSnapshot (tile.getLocalBounds()).getPixelAt (x, y); };
    // The status dot's centre: 13 px from the right edge and 12 px down, thus (227, 12) at this
    // width.
    const auto dot = juce::Point<int> (240 - 13, 12);

    // Off: the veil over the dark preview, a dim dot, no outline.
    EXPECT_EQ (tile.statusColour(), theme::colour (theme::textSecondary).withAlpha ((juce::uint8)76));
    // The point lies in the preview, above the bar that starts at y = 135.
    EXPECT_LT (pixel (120, 120).getBrightness(), 0.1f);

    w.dropOnTile (id, 1);
    ASSERT_TRUE (waitFor ([&] { return tile.status == 1; }));
    EXPECT_EQ (tile.statusColour(), juce::Colour (0xff3ddc84));
    EXPECT_EQ (pixel (dot.x, dot.y), juce::Colour (0xff3ddc84));
    // The target display is outlined in the accent.
    EXPECT_EQ (w.targetDisplay, 1);
    // One pixel in from the left edge and clear of the texts and the bar, where only the outline
    // can bring in the accent colour.
    EXPECT_EQ (pixel (1, 60), theme::colour (theme::accentPrimary));
    // The outline is decided while painting, so setting the field is enough for the next snapshot
    // to lose it.
    w.targetDisplay = 0;
    EXPECT_NE (pixel (1, 60), theme::colour (theme::accentPrimary));
}

// A preview exists only while its display is chosen for live preview and the output shows its
// normal picture. The choice itself outlasts a test picture.
TEST_F (Studio, ALivePreviewIsMadeAndDroppedOnlyWhenItsStateChanges)
{
    const auto id = addVisual ("Tunnel", red);
    auto& w = make();
    w.dropOnTile (id, 1);
    ASSERT_TRUE (waitFor ([&] { return w.tiles[1]->status == 1; }));
    EXPECT_EQ (w.tiles[1]->livePreview, nullptr);

    w.setTileLivePreview (1, true);
    auto* preview = w.tiles[1]->livePreview.get();
    ASSERT_NE (preview, nullptr);
    // Both flags start as true, so the false values below must come from the preview.
    bool clicks = true, childClicks = true;
    preview->getInterceptsMouseClicks (clicks, childClicks);
    // The preview lets the mouse through, so clicks on it still reach the tile underneath.
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    // It leaves 24 px free at the top and the 30 px bar at the bottom. A tile lower than 54 px
    // would give a negative height, which the jmax turns into 0.
    EXPECT_EQ (preview->getBounds(),
               juce::Rectangle<int> (0, 24, w.tiles[1]->getWidth(),
                                     juce::jmax (0, w.tiles[1]->getHeight() - 30 - 24)));
    w.refreshTiles();
    EXPECT_EQ (w.tiles[1]->livePreview.get(), preview); // the same preview, only fed again

    w.tiles[1]->testButton.onClick(); // test picture: not live
    EXPECT_EQ (w.tiles[1]->livePreview, nullptr);
    w.tiles[1]->testButton.onClick();
    // The second press ends the test picture, and the preview returns without being chosen again.
    ASSERT_NE (w.tiles[1]->livePreview, nullptr);
    w.setTileLivePreview (1, false);
    EXPECT_EQ (w.tiles[1]->livePreview, nullptr);
}

// The key strings together each display's label, size and a semicolon. The label and the width
// meet without a separator, so "Display 2" and "320x180" read as "Display 2320x180".
TEST_F (Studio, TheDisplayKeyFollowsLabelsAndSizes)
{
    auto& w = make();
    const auto key = w.displayLayoutKey();
    EXPECT_EQ (key, juce::String::fromUTF8 ("Display 1 (Prim\xc3\xa4r)480x270;Display 2320x180;"));
    displays.areas[1].totalArea.setSize (640, 360);
    EXPECT_NE (w.displayLayoutKey(), key);
    tick (1); // the tick rebuilds the tiles
    EXPECT_EQ (w.displayKey, w.displayLayoutKey());
    // The literal is split because a hex escape swallows every hex digit that follows: "\x97360"
    // would be read as one oversized character.
    EXPECT_EQ (w.tiles[1]->resolution, juce::String::fromUTF8 ("640\xc3\x97"
                                                               "360"));
}

TEST_F (Studio, IdentifyShowsANumberOnEveryDisplayForTwoAndAHalfSeconds)
{
    auto& w = make();
    // Taken before the click, so the measured time includes the windows' whole life.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    w.detectButton.onClick();
    ASSERT_EQ (w.identifyWindows.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto* window = w.identifyWindows[i];
        EXPECT_EQ (window->getScreenBounds(), displays.areas[(size_t)i].totalArea);
        EXPECT_TRUE (window->isAlwaysOnTop());
        auto* label = dynamic_cast<juce::Label*> (window->getContentComponent());
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(),
                   i == 0 ? juce::String::fromUTF8 ("Display 1\n(Prim\xc3\xa4r)") : "Display 2");
        // 0.24 of the display's height, at least 48: 64.8 for 270 px, 48 for 180 px.
        EXPECT_NEAR (label->getFont().getHeight(), i == 0 ? 64.8f : 48.0f, 0.01f);
    }
    ASSERT_TRUE (waitFor ([&] { return w.identifyWindows.isEmpty(); }, 10000));
    // The lower bound is 100 ms short of two and a half seconds to allow for timer inaccuracy; the
    // wait above sets the upper bound at 10 s.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 2400.0);
}

// Events are built by hand and given straight to the tile, so even those at a button's position
// arrive in its mouseUp and the tile itself has to tell them apart.
TEST_F (Studio, OnlyAPlainLeftClickMakesATileTheTarget)
{
    auto& w = make();
    // A layout that ran later would undo the size set below, and the button centres in the table
    // depend on that size.
    ASSERT_TRUE (waitFor ([&] { return w.mappingWorkspace != nullptr; }));
    auto& tile = *w.tiles[1];
    tile.setSize (240, 165);
    struct Case
    {
        const char* name;
        juce::Point<int> at;
        juce::ModifierKeys mods;
        bool dragged;
        int target;
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const Case cases[] = {
        { "right click", { 120, 60 }, right, false, -1 },
        { "end of a drag", { 120, 60 }, left, true, -1 },
        { "on Blackout", tile.blackoutButton.getBounds().getCentre(), left, false, -1 },
        { "on Testbild", tile.testButton.getBounds().getCentre(), left, false, -1 },
        { "plain left click", { 120, 60 }, left, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // No display has the index -1, so a case that must not choose a target is recognised by
        // the value staying put.
        w.targetDisplay = -1;
        dialogs.menus.clear();
        const auto at = c.at.toFloat();
        const auto now = juce::Time::getCurrentTime();
        // A drag is an event whose press lies 30 px to the left of its release and whose dragged
        // flag is set.
        const auto down = c.dragged ? at.translated (-30.0f, 0.0f) : at;
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, c.mods,
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &tile,
                                  &tile, now, down, now, 1, c.dragged);
        tile.mouseUp (e);
        EXPECT_EQ (w.targetDisplay, c.target);
    }
    // The right button's press opens the tile menu.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 120.0f, 60.0f }, right,
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &tile,
                                  &tile, now, { 120.0f, 60.0f }, now, 1, false);
    // The menu belongs to the press, while choosing a target waits for the release. The last pass
    // of the loop cleared the menus, so the one counted here comes from this press.
    tile.mouseDown (press);
    EXPECT_EQ (dialogs.menus.size(), 1u);
}
