// Page 0's design and preset tiles: hit testing, hover, clicks on enabled and disabled grids, and
// what applying a design or a preset does to the panel.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

// Checks the design and preset grids of page 0 with real mouse events and with direct calls to
// applyDesign and applyPreset. The hit tests and clicks first give both grids a fixed size,
// because the points used depend on it. A click on a tile reaches the owner's callback with the
// tile's index. Applying also sets the current theme and the status text, and a design moves the
// style box without firing the style hook.
TEST (SettingsDesignGrid, TilesAreHitByTheirCellsInBothGrids)
{
    auto panel = barePanel();
    auto& designs = panel->getDesignGrid();
    auto& presets = panel->getPresetGrid();
    designs.setSize (400, 230);
    presets.setSize (400, 360);
    struct Case
    {
        bool design;
        int x, y, tile;
    };
    // Both grids have two columns of 200 pixels, with rows of 46 pixels for designs and 30 for
    // presets, and tile = row * 2 + column. Design point (201, 100) is row 2, column 1, so tile 5.
    // Preset point (10, 340) is row 11, column 0, so tile 22, while the cell to its right is empty
    // and gives -1. Points on the far edge, such as x 400 or y 230, are already outside.
    const Case cases[]{
        { true, 200, 46, 3 },   { true, 199, 45, 0 },    { true, 0, 0, 0 },     { true, 399, 229, 9 },
        { true, 10, 230, -1 },  { true, 400, 10, -1 },   { true, 201, 100, 5 }, { false, 250, 340, -1 },
        { false, 10, 340, 22 }, { false, 399, 329, 21 }, { false, 200, 0, 1 },  { false, 5, 360, -1 },
    };
    for (const auto& c : cases)
    {
        const int tile = c.design ? designs.tileAt ({ c.x, c.y }) : presets.tileAt ({ c.x, c.y });
        EXPECT_EQ (tile, c.tile) << (c.design ? "design " : "preset ") << c.x << "," << c.y;
    }
}

TEST (SettingsDesignGrid, ClicksApplyTheReleasedTileAndADisabledGridIgnoresThem)
{
    auto panel = barePanel();
    auto& designs = panel->getDesignGrid();
    auto& presets = panel->getPresetGrid();
    designs.setSize (400, 230);
    presets.setSize (400, 360);
    std::vector<int> designCalls, themeCalls;
    panel->onDesignPresetSelected = [&designCalls] (int d) { designCalls.push_back (d); };
    panel->onThemeSelected = [&themeCalls] (int t) { themeCalls.push_back (t); };

    // Pressed on tile 0 but released on tile 3, and only the release counts: designCalls must hold
    // a single 3.
    designs.mouseDown (mouseAt (designs, { 10, 10 }));
    designs.mouseUp (mouseAt (designs, { 210, 60 })); // released on tile 3
    click (presets, { 10, 160 });                     // tile 10
    click (presets, { 250, 340 });                    // no tile
    EXPECT_EQ (designCalls, std::vector<int> ({ 3 }));
    EXPECT_EQ (themeCalls, std::vector<int> ({ 10 }));

    designs.setEnabled (false);
    presets.setEnabled (false);
    click (designs, { 10, 10 });
    click (presets, { 10, 10 });
    // A disabled grid must not show a hover either, so the index stays at -1.
    designs.mouseMove (mouseAt (designs, { 10, 10 }));
    EXPECT_EQ (designs.getHoveredTile(), -1);
    EXPECT_EQ (designCalls.size(), 1u);
    EXPECT_EQ (themeCalls.size(), 1u);

    designs.setEnabled (true);
    designs.mouseMove (mouseAt (designs, { 250, 100 }));
    EXPECT_EQ (designs.getHoveredTile(), 5);
    // Leaving the grid has to clear the hover, or the last tile would stay highlighted.
    designs.mouseExit (mouseAt (designs, { 250, 100 }));
    EXPECT_EQ (designs.getHoveredTile(), -1);
}

TEST (SettingsDesignGrid, ApplyingADesignSetsThemeAndStyleBoxButNotTheStyleHook)
{
    struct Case
    {
        int index, theme, styleId;
        const char* status;
    };
    // The last two cases lie outside the list: 12 ends up as the last design, the one designLabel
    // knows as 9, and -4 as the first.
    const Case cases[]{ { 3, 17, 2, "Design \"Classic Windows\" angewendet" },
                        { 0, 22, 1, "Design \"Kelvo 2026 II\" angewendet" },
                        { 12, 21, 6, "Design \"Minimal Light (schwache PCs)\" angewendet" },
                        { -4, 22, 1, "Design \"Kelvo 2026 II\" angewendet" } };
    for (const auto& c : cases)
    {
        auto panel = barePanel();
        std::vector<int> designCalls;
        int styleHooks = 0;
        panel->onDesignPresetSelected = [&designCalls] (int d) { designCalls.push_back (d); };
        panel->onRenderStyleChanged = [&styleHooks] (int) { ++styleHooks; };
        panel->applyDesign (c.index);
        // The owner receives the index as it was passed in, so 12 and -4 arrive unchanged although
        // theme, style and status use the nearest valid design.
        EXPECT_EQ (designCalls, std::vector<int> ({ c.index }));
        EXPECT_EQ (panel->currentThemeIndex, c.theme) << c.index;
        EXPECT_EQ (panel->getRenderStyleBox().getSelectedId(), c.styleId) << c.index;
        EXPECT_EQ (styleHooks, 0);
        EXPECT_EQ (panel->getStatusText(), c.status);
        EXPECT_EQ (panel->getStatusColour(), theme::colour (theme::textSecondary));
    }
}

TEST (SettingsDesignGrid, GermanDesignAndStyleNamesAreShownTranslatedTheOthersAsTheyAre)
{
    Localisation::instance().setLanguage (1);
    // Puts the language back when the test ends, on whatever path. It is declared before the
    // panel, so the panel is destroyed while the language is still the one it was built with.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;

    EXPECT_EQ (SettingsPanel::designLabel (8), "Minimal Dark (low-end PCs)");
    EXPECT_EQ (SettingsPanel::designLabel (9), "Minimal Light (low-end PCs)");
    EXPECT_EQ (SettingsPanel::designLabel (1), "Modern Cyan");
    EXPECT_EQ (ThemeManager::renderStyleLabel (1), "Retro / classic 3D");
    EXPECT_EQ (ThemeManager::renderStyleLabel (3), "Hardware / console");
    EXPECT_EQ (ThemeManager::renderStyleLabel (5), "Minimal (low-end PCs)");
    EXPECT_EQ (ThemeManager::renderStyleLabel (0), "Modern");

    auto panel = barePanel();
    panel->applyDesign (9);
    EXPECT_EQ (panel->getStatusText(), "Design \"Minimal Light (low-end PCs)\" applied");
    EXPECT_EQ (panel->getRenderStyleBox().getItemText (5), "Minimal (low-end PCs)");
}

TEST (SettingsDesignGrid, ApplyingAPresetMarksItCurrentAndNamesItUntranslated)
{
    auto panel = barePanel();
    std::vector<int> themeCalls;
    int indexSeenByHook = -1;
    // Reads the panel's index from inside the callback, which shows that the index is set before
    // the owner is told. If the order were reversed, indexSeenByHook would not be 10.
    panel->onThemeSelected = [&] (int t)
    {
        themeCalls.push_back (t);
        indexSeenByHook = panel->currentThemeIndex;
    };
    panel->applyPreset (10);
    EXPECT_EQ (themeCalls, std::vector<int> ({ 10 }));
    EXPECT_EQ (indexSeenByHook, 10);
    EXPECT_EQ (panel->currentThemeIndex, 10);
    EXPECT_EQ (panel->getStatusText(), "Preset \"Vivid Black\" angewendet");

    // The current tile is drawn with the accent outline: tile 10 sits at column 0, row 5.
    auto& presets = panel->getPresetGrid();
    presets.setSize (400, 360);
    auto outlineAt = [&presets] (int tile)
    {
        const auto image = presets.createComponentSnapshot (presets.getLocalBounds(), true, 1.0f);
        // Samples the middle of the tile's top edge, two pixels down, where the outline runs. For
        // tile 10 that is (100, 152), for tile 11 (300, 152).
        return image.getPixelAt ((tile % 2) * 200 + 100, (tile / 2) * 30 + 2);
    };
    const auto accent = theme::colour (theme::accentPrimary);
    auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue());
    };
    // Compares the two tiles with each other and not with a fixed colour, so blending at the
    // outline's edge does not matter. After preset 11 is applied, the relation has to turn round.
    EXPECT_LT (distance (outlineAt (10), accent), distance (outlineAt (11), accent));
    panel->applyPreset (11);
    EXPECT_LT (distance (outlineAt (11), accent), distance (outlineAt (10), accent));
}
