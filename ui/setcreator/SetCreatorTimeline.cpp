// The set timeline: the first rows as blocks with their transition badges. The still picture
// (no hover, no drag, no titles) is kept as an image until the rows, the selection, the size or
// the theme change; a paint copies it, repaints the columns of hovered blocks over it and draws
// the titles, which scroll on every timer tick.

#include "ui/setcreator/SetCreatorPanel.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
constexpr int blockGap = 7;
// Measured from the top of the strip: the badge is centred at 15, the start time takes 31 to 48,
// and the blocks begin at 51. Moving one of these lines means checking the others as well as the
// badge rectangles in paintSetTimeline.
constexpr int blockTop = 51;
constexpr int minimumBlockHeight = 88;
constexpr int badgeLineY = 15;
constexpr int startLineY = 31;
// A block's role line starts under its number, tempo and key lines, clear of its border.
constexpr int roleTextTop = 20 + 24 + 17 + 18;
constexpr int blockBorder = 2;
constexpr float roleFontHeight = 10.5f;
// Narrow blocks (twelve in a 1280 px window) take a long role at a smaller size down to this.
constexpr float smallestRoleFontHeight = 8.5f;
// The 20 and 24 are the number and title lines that paintTimelineBlock takes off first. These
// sums, roleTextTop and the takeTop calls there must stay in step, or timelineTempoBox and
// timelineRoleBox report places other than the painted ones.
constexpr int tempoTextTop = 20 + 24, tempoLineHeight = 17;
constexpr float tempoFontHeight = 11.5f, smallestTempoFontHeight = 9.0f;

juce::Colour themeColour (const theme::ColourToken& token)
{
    return theme::colour (token);
}

// The height is limited to what is left, so in a block that is too short the later lines get empty
// boxes instead of running over the edge.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), h));
}

} // namespace

SetCreatorPanel::TimelineLayout SetCreatorPanel::timelineLayout (juce::Rectangle<int> bounds) const
{
    TimelineLayout t;
    t.bounds = bounds;
    t.n = juce::jmin ((int)result.rows.size(), maxTimelineBlocks);
    // Cuts the timeline at the first row without a candidate. The painting and hashing code relies
    // on this and uses rowCandidate (k) without a null check for every k below n.
    for (int k = 0; k < t.n; ++k)
        if (rowCandidate (k) == nullptr)
        {
            t.n = k;
            break;
        }
    // Shares out the width left after the n - 1 gaps. For 12 blocks in 1000 px that is (1000 - 77)
    // / 12 = 76, and the 11 px lost to whole-number division stay free at the right. The jmax
    // avoids a division by zero when there are no rows.
    t.blockW = (bounds.getWidth() - blockGap * t.n + blockGap) / juce::jmax (t.n, 1);
    // The 72 px cover the 51 above the blocks and the 19 for the duration line, with 2 to spare.
    // In a strip lower than 160 px the minimum applies and the content overflows: at 120 px the
    // blocks stay 88 high and the picture needs 158.
    t.blockH = juce::jmax (minimumBlockHeight, bounds.getHeight() - 72);
    return t;
}

juce::Rectangle<int> SetCreatorPanel::TimelineLayout::block (int k) const
{
    return { bounds.getX() + k * (blockW + blockGap), bounds.getY() + blockTop, blockW, blockH };
}

// Paints one column from back to front: start time, badge, glow, card, tint, frames and then the
// texts. k must be below t.n, because the candidate is used unchecked. The title is left to
// paintSetTimeline.
void SetCreatorPanel::paintTimelineBlock (juce::Graphics& g, const TimelineLayout& t, int k, double start,
                                          bool badgeHovered, bool blockHovered)
{
    const auto* c = rowCandidate (k);
    const auto block = t.block (k);
    const int bx = block.getX(), y0 = t.bounds.getY();

    g.setColour (themeColour (badgeHovered ? theme::textPrimary : theme::textSecondary));
    g.setFont (juce::Font (11.0f));
    g.drawText (setcreator::timeText (start), bx, y0 + startLineY, t.blockW, 17, juce::Justification::centred,
                false);

    // The badge rates the move from the row before into this one. The first row has no predecessor
    // and passes null, which scores 100.
    const int score = setcreator::transitionScore (k > 0 ? rowCandidate (k - 1) : nullptr, *c);
    const auto badgeColour = setcreator::scoreColour (score);
    const juce::Point<float> badgeCentre ((float)(bx + t.blockW / 2), (float)(y0 + badgeLineY));
    if (badgeHovered)
    {
        g.setColour (badgeColour.withAlpha (0.16f));
        g.fillEllipse (juce::Rectangle<float> (38.0f, 38.0f).withCentre (badgeCentre));
    }
    setcreator::drawSlotBadge (g, badgeCentre, badgeHovered ? 15.0f : 13.0f, score, badgeColour);

    // The colour follows the block's place in the set and not a measured energy: the first is cyan
    // and the last green. With six blocks the steps are 0.2, so each one meets a palette colour
    // exactly. The jmax covers a single block.
    const auto colour = setcreator::energyColour ((double)k / juce::jmax (t.n - 1, 1));
    const auto bf = block.toFloat();
    if (blockHovered)
    {
        g.setColour (colour.withAlpha (0.18f));
        // The glow reaches 5 px out, which keeps it inside the 7 px gap and inside the clip that
        // paintSetTimeline sets for a hovered column.
        g.fillRoundedRectangle (bf.expanded (5.0f), 10.0f);
    }
    setcreator::drawCardBackground (g, bf, 6.0f);
    const auto fillArea = bf.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (
        colour.withAlpha (blockHovered ? 0.22f : 0.15f), fillArea.getTopLeft(),
        colour.withAlpha (blockHovered ? 0.045f : 0.025f), fillArea.getBottomRight(), false));
    g.fillRoundedRectangle (fillArea, 6.0f);
    g.setColour (blockHovered ? colour.brighter (0.18f) : colour);
    g.drawRoundedRectangle (bf.reduced (0.7f), 6.0f, blockHovered ? 2.2f : 1.6f);
    // Drawn over the block's own frame at the same inset, so the accent replaces the energy colour
    // there. selectedRow is part of timelineSignature for this reason.
    if (k == selectedRow)
    {
        g.setColour (setcreator::accent);
        g.drawRoundedRectangle (bf.reduced (0.7f), 6.0f, 2.0f);
    }

    g.setColour (themeColour (theme::textSecondary).withAlpha (0.72f));
    for (int dotRow = 0; dotRow < 3; ++dotRow)
        for (int dotColumn = 0; dotColumn < 2; ++dotColumn)
            g.fillEllipse ((float)(bx + 6 + 4 * dotColumn), (float)(block.getY() + 7 + 4 * dotRow), 1.8f,
                           1.8f);

    // The title's line stays free here: titles are drawn over the finished blocks.
    auto content = timelineContent (t, k);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (15.5f, juce::Font::bold));
    g.drawText (juce::String (k + 1), takeTop (content, 20), juce::Justification::centred, false);
    takeTop (content, 24);
    g.setColour (themeColour (theme::textSecondary));
    const auto tempoBox = takeTop (content, tempoLineHeight);
    const auto tempo = timelineTempoText (c->bpm, tempoBox.getWidth());
    // The font is fitted again to the text actually chosen, since the bare number may fit at a
    // larger size than the one with its unit.
    g.setFont (timelineTempoFont (tempo, tempoBox.getWidth()));
    g.drawText (tempo, tempoBox, juce::Justification::centred, false);
    g.setColour (keyColour (c->key));
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText (keyToWheelCode (c->key), takeTop (content, 18), juce::Justification::centred, false);
    // A short block leaves the role out rather than let it run over its edge.
    const auto& role = result.rows[(size_t)k].role;
    const auto roleBox = content.withTrimmedBottom (juce::jmin (content.getHeight(), blockBorder));
    if (timelineRoleFits (tr (role), roleBox))
    {
        // The colour lookup needs the untranslated role, because roleColour searches for English
        // parts; measuring and drawing use the translation.
        g.setColour (setcreator::roleColour (role));
        g.setFont (timelineRoleFont (tr (role), roleBox.getWidth()));
        g.drawText (tr (role), roleBox, juce::Justification::centredTop, false);
    }

    if (k + 1 < t.n)
    {
        // Centres the arrow in the 7 px gap to the next block. It belongs to the block on its left
        // and brightens with it, and the last block has none.
        const float gx = (float)block.getRight() + 3.5f, m = bf.getCentreY();
        juce::Path arrow;
        arrow.startNewSubPath (gx - 4.0f, m - 6.0f);
        arrow.lineTo (gx + 4.0f, m);
        arrow.lineTo (gx - 4.0f, m + 6.0f);
        g.setColour (blockHovered ? colour.brighter (0.18f) : colour.withAlpha (0.82f));
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    g.setColour (themeColour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    g.drawText (setcreator::timeText (c->durationSeconds), bx, block.getBottom() + 3, t.blockW, 16,
                juce::Justification::centred, false);
}

juce::Font SetCreatorPanel::timelineRoleFont (const juce::String& role, int width)
{
    return setcreator::fittedFont (role, roleFontHeight, juce::Font::plain, (float)width,
                                   smallestRoleFontHeight);
}

// Expects the translated text. timelineRoleFont stops shrinking at its smallest size, so a long
// word can still be too wide; the role is then left out instead of cut.
bool SetCreatorPanel::timelineRoleFits (const juce::String& role, juce::Rectangle<int> box)
{
    const auto font = timelineRoleFont (role, box.getWidth());
    return font.getHeight() <= (float)box.getHeight() &&
           font.getStringWidthFloat (role) <= (float)box.getWidth();
}

// Keeps the unit as long as the whole text fits at some allowed font size. Otherwise the number
// stands alone, so 128.0 BPM becomes 128.0 in a narrow block.
juce::String SetCreatorPanel::timelineTempoText (double bpm, int width)
{
    const auto number = juce::String (bpm, 1);
    const auto full = number + " BPM";
    return timelineTempoFont (full, width).getStringWidthFloat (full) <= (float)width ? full : number;
}

juce::Font SetCreatorPanel::timelineTempoFont (const juce::String& text, int width)
{
    return setcreator::fittedFont (text, tempoFontHeight, juce::Font::plain, (float)width,
                                   smallestTempoFontHeight);
}

// Works out where paintTimelineBlock puts the tempo line, using the strip stored in
// areas.timeline. An index outside the shown blocks gives an empty rectangle.
juce::Rectangle<int> SetCreatorPanel::timelineTempoBox (int k) const
{
    const auto t = timelineLayout (areas.timeline);
    if (k < 0 || k >= t.n)
        return {};
    auto content = timelineContent (t, k);
    content.removeFromTop (juce::jmin (content.getHeight(), tempoTextTop));
    return content.withHeight (juce::jmin (content.getHeight(), tempoLineHeight));
}

juce::Rectangle<int> SetCreatorPanel::timelineRoleBox (int k) const
{
    const auto t = timelineLayout (areas.timeline);
    if (k < 0 || k >= t.n)
        return {};
    auto content = timelineContent (t, k);
    content.removeFromTop (juce::jmin (content.getHeight(), roleTextTop));
    return content.withTrimmedBottom (juce::jmin (content.getHeight(), blockBorder));
}

// The inner area for the texts, 8 px in from the sides and 7 px from the top. Painting and the box
// queries all start from it, and sizes stop at 0 for very small blocks.
juce::Rectangle<int> SetCreatorPanel::timelineContent (const TimelineLayout& t, int k) const
{
    const auto block = t.block (k);
    return { block.getX() + 8, block.getY() + 7, juce::jmax (0, t.blockW - 16),
             juce::jmax (0, t.blockH - 7) };
}

// With live false the hover state is ignored, which keeps it out of the stored picture. The range
// is clipped to the existing blocks, so a caller may pass hoverRow - 1 and hoverRow + 1 at either
// end.
void SetCreatorPanel::paintTimelineBlocks (juce::Graphics& g, const TimelineLayout& t, int first, int last,
                                           bool live)
{
    const auto x0 = t.bounds.getX(), y0 = t.bounds.getY();
    g.setColour (themeColour (theme::borderSubtle).brighter (0.15f));
    // The line behind the badges goes first, so that the blocks' badges lie on top of it.
    g.fillRect ((float)(x0 + 8), (float)(y0 + badgeLineY), (float)juce::jmax (0, t.bounds.getWidth() - 16),
                1.0f);
    for (int k = juce::jmax (0, first); k <= juce::jmin (last, t.n - 1); ++k)
    {
        const bool badgeHovered = live && hoverKind == hoverTransitionBadge && hoverRow == k;
        const bool blockHovered = live && hoverKind == hoverTimelineBlock && hoverRow == k;
        paintTimelineBlock (g, t, k, rowStartSeconds (k), badgeHovered, blockHovered);
    }
}

// Hashes what the stored picture is built from. Anything new that paintTimelineBlock shows in the
// still state has to be mixed in here, or the old image stays on screen. Hover, drag and titles
// are left out because they are painted over the image on each pass.
juce::uint64 SetCreatorPanel::timelineSignature (const TimelineLayout& t) const
{
    juce::uint64 h = 0;
    for (const int v :
         { t.bounds.getX(), t.bounds.getY(), t.bounds.getWidth(), t.bounds.getHeight(), t.n, selectedRow })
        mixHash (h, (juce::uint64) (juce::int64)v);
    mixHash (h, themeSignature());
    for (int k = 0; k < t.n; ++k)
    {
        const auto* c = rowCandidate (k);
        mixHash (h, (juce::uint64) (juce::int64)result.rows[(size_t)k].candidateIndex);
        // The translated role is hashed, so a change of language that alters the text also renews
        // the picture.
        mixHash (h, (juce::uint64)tr (result.rows[(size_t)k].role).hashCode64());
        mixHash (h, (juce::uint64)c->key.hashCode64());
        mixHash (h, c->bpm);
        mixHash (h, c->durationSeconds);
    }
    return h;
}

void SetCreatorPanel::paintSetTimeline (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // Reset before the early return, so that an empty set leaves no old block or badge rectangles
    // behind and reports no scrolling.
    timelineBlocks.clear();
    timelineBadges.clear();
    marqueeActive = false;
    const auto t = timelineLayout (bounds);
    if (t.n == 0 || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
    {
        timelineImage = {};
        return;
    }
    for (int k = 0; k < t.n; ++k)
    {
        const auto block = t.block (k);
        timelineBlocks.push_back (block);
        // Spans 16 px to either side of the badge's centre and ends where the start time begins,
        // which encloses the hexagon even at its hovered radius of 15.
        timelineBadges.emplace_back (block.getX() + t.blockW / 2 - 16, bounds.getY(), 32, 31);
    }

    // The still picture reaches down to the duration line, also when the blocks overflow a low strip.
    const auto picture = bounds.withHeight (juce::jmax (bounds.getHeight(), blockTop + t.blockH + 19));
    const auto signature = timelineSignature (t);
    if (!timelineImage.isValid() || signature != timelineImageSignature ||
        timelineImage.getBounds() != picture.withZeroOrigin())
    {
        // Opaque, with the page under the blocks: copied, not blended.
        timelineImage = juce::Image (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false,
                                     juce::SoftwareImageType());
        juce::Graphics ig (timelineImage);
        // The blocks are laid out in the panel's coordinates, so the drawing is shifted to put the
        // strip's top left corner at the image's origin.
        ig.addTransform (juce::AffineTransform::translation ((float)-bounds.getX(), (float)-bounds.getY()));
        // The image is created without clearing, so the page has to be filled in before the blocks
        // are painted.
        fillPageBackground (ig);
        paintTimelineBlocks (ig, t, 0, t.n - 1, false);
        timelineImageSignature = signature;
    }
    g.drawImageAt (timelineImage, bounds.getX(), bounds.getY());

    // A hovered block or badge: its column and both gaps are painted afresh, neighbours included.
    if ((hoverKind == hoverTransitionBadge || hoverKind == hoverTimelineBlock) && hoverRow >= 0 &&
        hoverRow < t.n)
    {
        juce::Graphics::ScopedSaveState state (g);
        const auto block = t.block (hoverRow);
        // The clip takes in a gap on each side for the glow and the arrows. Refilling the page
        // inside it keeps translucent parts from blending a second time over the copied picture.
        g.reduceClipRegion (block.getX() - blockGap, picture.getY(), block.getWidth() + 2 * blockGap,
                            picture.getHeight());
        fillPageBackground (g);
        paintTimelineBlocks (g, t, hoverRow - 1, hoverRow + 1, true);
    }

    // drawScrollingText uses the current colour and font, so both are set before the loop.
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (11.5f));
    bool scrolling = false;
    for (int k = 0; k < t.n; ++k)
    {
        const auto content = timelineContent (t, k);
        // Matches the 24 px line that paintTimelineBlock leaves free below the 20 px number line.
        // In a block too short for it the height drops to 0, and drawScrollingText then draws
        // nothing.
        const juce::Rectangle<int> titleBox (
            t.block (k).getX() + 10, content.getY() + juce::jmin (20, content.getHeight()),
            juce::jmax (0, t.blockW - 20), juce::jlimit (0, 24, content.getHeight() - 20));
        // The call stands before the || on purpose: the other way round, the first scrolling title
        // would short-circuit the rest and they would not be drawn.
        scrolling =
            setcreator::drawScrollingText (g, rowCandidate (k)->title, titleBox.toFloat()) || scrolling;
    }
    marqueeActive = scrolling;

    // Drag marks go on last, over the titles, and stay out of the stored image, so dragging does
    // not rebuild it. The source is darkened and the target framed, each only if its row is among
    // the shown blocks.
    if (rowDragging)
    {
        if (dragSource >= 0 && dragSource < t.n)
        {
            // The cast selects the 0..255 overload of withAlpha; 0x47 is 71, about 28 percent
            // black.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x47));
            g.fillRoundedRectangle (t.block (dragSource).toFloat().reduced (1.0f), 6.0f);
        }
        if (dragTarget >= 0 && dragTarget < t.n)
        {
            g.setColour (setcreator::accent);
            g.drawRoundedRectangle (t.block (dragTarget).toFloat().expanded (2.0f), 7.0f, 3.0f);
        }
    }
}
