// Page 0's design and colour preset tiles, and what a click on one of them does to the panel.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

// Each entry joins a name with a theme index and a render style index. A tile's number is its
// position in this table, and that number also goes to onDesignPresetSelected, so reordering
// entries changes what the receiver is told. The table must fill designCount entries, as any left
// out would have a null name.
const SettingsPanel::Design SettingsPanel::designs[SettingsPanel::designCount]{
    { "Kelvo 2026 II", 0, 22 },
    { "Modern Cyan", 0, 0 },
    { "Minimal Black", 2, 10 },
    { "Classic Windows", 1, 17 },
    { "Winamp Neon", 4, 12 },
    { "Synthwave", 4, 8 },
    { "Club Hardware", 3, 7 },
    { "Sunset Console", 3, 15 },
    { "Minimal Dark (schwache PCs)", 5, 20 },
    { "Minimal Light (schwache PCs)", 5, 21 },
};

namespace
{
constexpr float disabledOpacity = 0.32f;
constexpr float cornerRadius = 4.0f;
constexpr float chipRadius = 2.0f;
constexpr float hoverOutline = 1.4f;
constexpr float chipOutlineBrighter = 0.3f;
constexpr float currentFillAlpha = 0.18f;
constexpr int chipHeight = 14;
constexpr int chipGap = 3;
constexpr int boxInset = 2;
// Two insets of 2 use up 4 pixels, so 5 is the narrowest column that leaves a box any width.
constexpr int minColumnForBox = 5;

int themeCount()
{
    return static_cast<int> (ThemeManager::builtInThemes().size());
}

// Clamps the index, so one out of range gives the first or last theme instead of reading past the
// list. The list must hold at least one theme.
const ThemeManager::BuiltInTheme& themeAt (int index)
{
    return ThemeManager::builtInThemes()[(size_t)juce::jlimit (0, themeCount() - 1, index)];
}

// Tiles run left to right in two columns, then down. At width 300, x = 160 in the second row gives
// tile 3. The gaps around a box count as part of its tile. An odd width leaves one pixel column at
// the right that belongs to no tile, and a point outside every tile gives -1.
int tileAt (juce::Point<int> p, int width, int rowHeight, int tiles)
{
    const int column = width / 2;
    for (int i = 0; i < tiles; ++i)
    {
        const int x = (i % 2) * column;
        const int y = (i / 2) * rowHeight;
        if (p.x >= x && p.x < x + column && p.y >= y && p.y < y + rowHeight)
            return i;
    }
    return -1;
}

// The painted box inside the cell that tileAt tests, so both must use the same column and row
// sizes. At width 300 the boxes are 146 wide and start at x = 2 and x = 152.
juce::Rectangle<int> boxOf (int i, int width, int rowHeight, int boxHeight)
{
    const int column = width / 2;
    const int t = column < minColumnForBox ? 0 : column - 2 * boxInset;
    return { (i % 2) * column + boxInset, (i / 2) * rowHeight + boxInset, t, boxHeight };
}

// The half-pixel shift keeps a thin stroke inside the box. The width is clamped because boxOf and
// drawChips can both yield a box of width 0.
void outline (juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour, float thickness, float radius)
{
    g.setColour (colour);
    g.drawRoundedRectangle ((float)box.getX() + 0.5f, (float)box.getY() + 0.5f,
                            (float)juce::jmax (box.getWidth() - 1, 0), (float)box.getHeight() - 1.0f, radius,
                            thickness);
}

// Background, panel and accent of a theme; returns the x where the text may start.
int drawChips (juce::Graphics& g, const ThemeManager::BuiltInTheme& palette, int x, int y, int contentWidth,
               int chipWidth)
{
    const auto border = theme::colour (theme::borderSubtle).brighter (chipOutlineBrighter);
    // Counts down the space that remains, so chips shrink or vanish instead of leaving the box.
    // With 40 pixels and chips of 14, the widths are 14, 14 and 6 with two gaps of 3. With enough
    // space, the returned x includes a gap after the third chip.
    int left = contentWidth;
    for (auto argb : { palette.background, palette.panel, palette.accent })
    {
        const int w = juce::jmax (0, juce::jmin (chipWidth, left));
        juce::Rectangle<int> chip (x, y, w, chipHeight);
        g.setColour (juce::Colour (argb));
        g.fillRoundedRectangle (chip.toFloat(), chipRadius);
        outline (g, chip, border, 1.0f, chipRadius);
        left -= w;
        const int gap = juce::jmin (chipGap, juce::jmax (0, left));
        left -= gap;
        x += w + gap;
    }
    return x;
}

// Repaints only when the pointer reaches another tile, not on each movement. A disabled grid just
// forgets the tile; no repaint is needed, since both paint methods ignore the hovered tile while
// disabled.
void hoverMove (juce::Component& grid, int& hovered, int tile)
{
    if (!grid.isEnabled())
    {
        hovered = -1;
        return;
    }
    if (tile != hovered)
    {
        hovered = tile;
        grid.repaint();
    }
}
} // namespace

//==============================================================================
int SettingsPanel::DesignGrid::tileAt (juce::Point<int> p) const
{
    // The leading :: selects the free function above; without it the name would find this member
    // instead.
    return ::tileAt (p, getWidth(), rowHeight, designCount);
}

void SettingsPanel::DesignGrid::mouseMove (const juce::MouseEvent& e)
{
    hoverMove (*this, hovered, tileAt (e.getPosition()));
}

void SettingsPanel::DesignGrid::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void SettingsPanel::DesignGrid::mouseUp (const juce::MouseEvent& e)
{
    // The tile under the release point counts, not the one that was pressed. A release outside the
    // grid gives -1 and does nothing.
    if (const int tile = tileAt (e.getPosition()); isEnabled() && tile >= 0)
        owner.applyDesign (tile);
}

void SettingsPanel::DesignGrid::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    // Fades the finished drawing as a whole, so overlapping fills and outlines don't show through
    // one another. The layer must be closed again below under the same condition.
    if (!enabled)
        g.beginTransparencyLayer (disabledOpacity);
    constexpr int chipWidth = 14;
    constexpr int pad = 8;
    for (int i = 0; i < designCount; ++i)
    {
        const auto& design = designs[i];
        const auto& palette = themeAt (design.theme);
        const auto box = boxOf (i, getWidth(), rowHeight, boxHeight);
        const bool hot = enabled && i == hovered;
        g.setColour (theme::colour (hot ? theme::backgroundPanelActive : theme::buttonIdle));
        g.fillRoundedRectangle (box.toFloat(), cornerRadius);
        outline (g, box, theme::colour (hot ? theme::accentPrimary : theme::borderSubtle),
                 hot ? hoverOutline : 1.0f, cornerRadius);

        const int textX = drawChips (g, palette, box.getX() + pad, box.getY() + 7,
                                     juce::jmax (0, box.getWidth() - 2 * pad), chipWidth) +
                          5;
        g.setColour (theme::colour (theme::textPrimary));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (designLabel (i), textX, box.getY() + 6, box.getRight() - pad - textX, 16,
                    juce::Justification::centredLeft, true);
        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (10.5f));
        // Both texts share this line, the theme's name on the left and the render style on the
        // right.
        const juce::Rectangle<int> line (box.getX() + pad, box.getY() + 22, box.getWidth() - 2 * pad, 14);
        g.drawText (palette.name, line, juce::Justification::bottomLeft, true);
        g.drawText (ThemeManager::renderStyleLabel (design.renderStyle), line,
                    juce::Justification::bottomRight, true);
    }
    if (!enabled)
        g.endTransparencyLayer();
}

//==============================================================================
int SettingsPanel::PresetGrid::tileAt (juce::Point<int> p) const
{
    return ::tileAt (p, getWidth(), rowHeight, themeCount());
}

void SettingsPanel::PresetGrid::mouseMove (const juce::MouseEvent& e)
{
    hoverMove (*this, hovered, tileAt (e.getPosition()));
}

void SettingsPanel::PresetGrid::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void SettingsPanel::PresetGrid::mouseUp (const juce::MouseEvent& e)
{
    if (const int tile = tileAt (e.getPosition()); isEnabled() && tile >= 0)
        owner.applyPreset (tile);
}

void SettingsPanel::PresetGrid::paint (juce::Graphics& g)
{
    const bool enabled = isEnabled();
    if (!enabled)
        g.beginTransparencyLayer (disabledOpacity);
    constexpr int chipWidth = 12;
    constexpr int pad = 7;
    // Set by applyDesign and applyPreset, which is why both repaint this grid.
    const int current = owner.currentThemeIndex;
    for (int i = 0; i < themeCount(); ++i)
    {
        const auto& palette = themeAt (i);
        const auto box = boxOf (i, getWidth(), rowHeight, boxHeight);
        const bool isCurrent = i == current;
        // The current theme takes precedence over hovering, so its tile looks the same under the
        // pointer.
        const auto fill = isCurrent ? theme::colour (theme::accentPrimary).withAlpha (currentFillAlpha)
                          : (enabled && i == hovered) ? theme::colour (theme::backgroundPanelActive)
                                                      : theme::colour (theme::buttonIdle);
        g.setColour (fill);
        g.fillRoundedRectangle (box.toFloat(), cornerRadius);
        outline (g, box, theme::colour (isCurrent ? theme::accentPrimary : theme::borderSubtle),
                 isCurrent ? hoverOutline : 1.0f, cornerRadius);

        const int contentWidth = juce::jmax (0, box.getWidth() - 2 * pad);
        const int textX =
            drawChips (g, palette, box.getX() + pad, box.getY() + 6, contentWidth, chipWidth) + 5;
        g.setColour (theme::colour (theme::textPrimary));
        g.setFont (juce::Font (11.5f, isCurrent ? juce::Font::bold : juce::Font::plain));
        // Limited to what the chips leave free; the clamp covers boxes whose chips already use the
        // full width.
        g.drawText (palette.name, textX, box.getY() + 5,
                    juce::jmax (0, box.getX() + pad + contentWidth - textX), 16,
                    juce::Justification::centredLeft, true);
    }
    if (!enabled)
        g.endTransparencyLayer();
}

//==============================================================================
juce::String SettingsPanel::designLabel (int index)
{
    // The German names are listed in the run-time texts; the others have no table entry.
    const juce::String name (designs[juce::jlimit (0, designCount - 1, index)].name);
    // The name serves as both key and fallback, so a name without an entry appears unchanged.
    return Localisation::instance().translateOr (name, name);
}

// The callback runs first, so that the rows refreshed afterwards can pick up what it changed. It
// receives the index as given, while the table lookup here is clamped.
void SettingsPanel::applyDesign (int index)
{
    if (onDesignPresetSelected != nullptr)
        onDesignPresetSelected (index);
    const auto& design = designs[juce::jlimit (0, designCount - 1, index)];
    currentThemeIndex = design.theme;
    // Combo box ids start at 1 because JUCE reserves 0 for "nothing selected", so render style 0
    // has id 1. The box is set silently, as this only brings the display into line with the
    // design.
    renderStyleBox.setSelectedId (design.renderStyle + 1, juce::dontSendNotification);
    refreshFloatRows();
    presetGrid->repaint();
    setStatus (tr ("Design \"") + designLabel (index) + tr ("\" angewendet"));
}

void SettingsPanel::applyPreset (int index)
{
    // Set before the callback, so code that runs from it already sees the new index. Unlike a
    // design, a preset leaves the render style box untouched.
    currentThemeIndex = index;
    if (onThemeSelected != nullptr)
        onThemeSelected (index);
    refreshFloatRows();
    presetGrid->repaint();
    setStatus (tr ("Preset \"") + themeAt (index).name + tr ("\" angewendet"));
}
