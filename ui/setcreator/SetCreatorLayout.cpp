/*
 * Lays out and paints the set page. resized() cuts the page into a fixed footer and a column of
 * cards, keeps their rectangles in areas and places the child controls; paint() and its helpers
 * read those rectangles, so a layout has to come before a paint. If the cards need more height
 * than there is, the column is laid out at full height and shifted up by pageScroll. The scroll
 * bar and the wheel both change that offset through setPageScroll(), which runs resized() again.
 * contentView clips the scrolling part above the status line and the footer.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorText.h"

#include <array>
#include <vector>

namespace
{
constexpr int footerHeight = 72;
// The footer's summary line and the shortfall note's single line under it; the margin keeps
// two note lines off the footer's edges.
constexpr int summaryLineHeight = 20, noteLineHeight = 16, footerTextMargin = 8;
// Kept free at the right even while no scroll bar shows, so the cards keep their width when it
// appears.
constexpr int scrollBarSpace = 14;
constexpr int contentX = 19;
constexpr int contentTop = 11;
constexpr int contentRightGap = 5;
constexpr int contentBottomGap = 28;
constexpr int parameterRowHeight = 52;
constexpr int cellGap = 10;
// Relative shares, not fractions of 1: resized() divides by the sum of the cells in use, which are
// the first three in simple mode.
constexpr std::array<float, 6> cellWeights{ 1.16f, 1.08f, 1.14f, 0.94f, 1.03f, 1.0f };
constexpr int previewCardHeight = 194;
constexpr int cardGap = 12;
constexpr int statusLineHeight = 16;
// The preview card: the strip at the top, the track's line under it, the cue row at the bottom
// with the deck-view chooser at its right. A second cue row takes its height from the strip,
// which keeps at least half its height for the waveform.
constexpr int previewStripTop = 10, previewStripHeight = 104, minPreviewStripHeight = previewStripHeight / 2;
constexpr int previewTextGap = 5;
constexpr int cueRowHeight = 31, cueRowGap = 4, cueRowStep = cueRowHeight + cueRowGap;
constexpr int cueRowInset = 16, cueRowBottomInset = 4;
constexpr int deckViewWidth = 282, deckViewRightInset = 16, deckViewGap = 8;
// With two cue rows the strip keeps 104 - 35 = 69 px, above the minimum of 52.
static_assert (previewStripHeight - cueRowStep >= minPreviewStripHeight);
constexpr int rowsListTop = 35; // the list header above the rows
constexpr int rowsListBottomInset = 7;
constexpr int minEnergyHeight = 218, maxEnergyHeight = 305;
constexpr int minTimelineHeight = 188, maxTimelineHeight = 232;
constexpr int minWheelHeight = 225, maxWheelHeight = 310;
constexpr int inspectorTabsHeight = 40;
// The set check's full form: its inner margins, the top block at its smallest, the rule and the
// four checklist rows.
constexpr int minSetCheckBody = 2 * 12 + 132 + 9 + 4 * 24;
constexpr int minLeftColumn = minEnergyHeight + cardGap + minTimelineHeight + cardGap + rowsListTop +
                              rowsListBottomInset + SetCreatorPanel::minListRows * SetCreatorPanel::rowHeight;
// Counts the key wheel at its largest, so the inspector has its room whatever height the wheel
// gets: 310 + 12 + 40 + 261 = 623.
constexpr int minRightColumn = maxWheelHeight + cardGap + inspectorTabsHeight + minSetCheckBody;
constexpr int minColumnsHeight = juce::jmax (minLeftColumn, minRightColumn);
constexpr int scrollStepPx = 16;

const juce::Colour pageTop (0xff090e12);
const juce::Colour pageBottom (0xff070c10);
const juce::Colour footerFill (0xff0e161b);
const juce::Colour cellTop (0xff11191e);
const juce::Colour cellBottom (0xff181d20);

// Cuts a width from the left of what remains, never more than remains.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (juce::jmin (width, area.getWidth()));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight (juce::jmin (width, area.getWidth()));
}

void skipLeft (juce::Rectangle<int>& area, int gap)
{
    area.removeFromLeft (juce::jmin (gap, area.getWidth()));
}
} // namespace

// Derives the whole layout from the size, mode, scroll offset, inspector tab and overlay flag.
// Code that changes one of these calls it again instead of moving single controls.
void SetCreatorPanel::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // The hover note belongs to a spot in the old layout, so it is closed before things move.
    hoverText.clear();
    hoverPopup.hide();
    titleLabel.setVisible (false);
    headerSaveButton.setVisible (false);
    for (auto* b :
         { &undoButton, &redoButton, &simpleModeButton, &profiModeButton, &helpButton, &settingsButton })
    {
        b->setVisible (false);
        b->setBounds ({});
    }
    reportButton.setVisible (false);

    // Footer strip.
    const int fh = juce::jmin (footerHeight, H);
    areas.footer = { 0, H - fh, juce::jmax (0, W - scrollBarSpace), fh };
    auto content =
        areas.footer.withTrimmedLeft (22).withTrimmedTop (13).withTrimmedRight (22).withTrimmedBottom (13);
    // The clamps give an empty box, not a negative size, when the footer is smaller than its
    // insets. The full 72 px leave 46 for the buttons.
    content.setWidth (juce::jmax (0, areas.footer.getWidth() - 44));
    content.setHeight (juce::jmax (0, fh - 26));
    advancedRulesButton.setVisible (profiMode);
    advancedRulesButton.setBounds (profiMode ? takeLeft (content, 221) : juce::Rectangle<int>());
    // Cut from the right in the order save, variation, generate, so generate is the first to
    // shrink in a narrow page. At a width of 1000 in simple mode 942 px are shared and 228 remain
    // at the left for the summary.
    saveButton.setBounds (takeRight (content, 254));
    takeRight (content, 14);
    variationButton.setBounds (takeRight (content, 216));
    takeRight (content, 14);
    generateButton.setBounds (takeRight (content, 216));
    generateButton.setVisible (true);

    // Content. Below the height the cards need the part above the status line scrolls: the
    // layout runs at the needed height, moved up by the scroll offset.
    const int Wc = juce::jmax (0, W - scrollBarSpace - contentX - contentRightGap);
    const int Hc = juce::jmax (0, H - fh - contentTop - contentBottomGap);
    // Adds up the same heights and gaps that are taken below, including the gap of cardGap - 2
    // under the parameter row; a card added there has to be added here. The sum is at least 268 +
    // 623 = 891, so 700 px of room give a scroll range of at least 191.
    const int neededHc = parameterRowHeight + cardGap - 2 + previewCardHeight + cardGap + minColumnsHeight;
    pageScrollRange = juce::jmax (0, neededHc - Hc);
    // A taller window shortens the range, so an old offset is pulled back: 191 becomes 100 when
    // the range falls to 100.
    pageScroll = juce::jlimit (0, pageScrollRange, pageScroll);
    contentView = { 0, 0, juce::jmax (0, W - scrollBarSpace), contentTop + Hc };
    scrollView.setBounds (contentView);
    pageScrollBar.setVisible (pageScrollRange > 0);
    pageScrollBar.setBounds (pageScrollRange > 0 ? juce::Rectangle<int> (juce::jmax (0, W - scrollBarSpace),
                                                                         0, juce::jmin (W, scrollBarSpace),
                                                                         contentView.getHeight())
                                                 : juce::Rectangle<int>());
    // The bar counts in page pixels: its total is the visible height plus the range, so its start
    // runs from 0 to pageScrollRange. Both calls stay silent, as a notification would lead through
    // scrollBarMoved() back into the layout.
    pageScrollBar.setRangeLimits (0.0, (double)(contentView.getHeight() + pageScrollRange),
                                  juce::dontSendNotification);
    pageScrollBar.setCurrentRange ((double)pageScroll, (double)contentView.getHeight(),
                                   juce::dontSendNotification);
    // Both ends move up by the offset, so the cards keep their heights while scrolling and their
    // top may be negative.
    int y = contentTop - pageScroll;
    const int bottom = contentTop + Hc + pageScrollRange - pageScroll;
    // Hands out the next h pixels as top and height and moves y on. Near the bottom it gives what
    // is left, then zero, so later cards become empty instead of overlapping the footer.
    const auto takeHeight = [&y, bottom] (int h)
    {
        const int taken = juce::jlimit (0, juce::jmax (0, bottom - y), h);
        const int top = y;
        y += taken;
        return std::make_pair (top, taken);
    };

    // Parameter row.
    areas.parameterRow = { contentX, y, Wc, juce::jmin (parameterRowHeight, juce::jmax (0, bottom - y)) };
    const int n = profiMode ? 6 : 3;
    juce::ComboBox* selectors[] = { &simpleSourceBox, &simpleMinutesBox, &simpleShapeBox,
                                    &simpleBpmBox,    &keyModeBox,       &simpleCharacterBox };
    // Cleared first, so that the last three cells are empty in simple mode and their painting is
    // skipped.
    areas.parameterCells.fill ({});
    {
        // Each width is rounded from what is left, and the last cell takes the rest, so rounding
        // never shifts the right edge. With Wc 962 and three cells, 942 px are shared: 942 * 1.16
        // / 3.38 gives 323, then 619 * 1.08 / 2.22 gives 301, and 318 remain.
        float remaining = (float)juce::jmax (0, Wc - cellGap * (n - 1));
        float weightLeft = 0.0f;
        for (int i = 0; i < n; ++i)
            weightLeft += cellWeights[(size_t)i];
        int x = contentX;
        for (int i = 0; i < n; ++i)
        {
            int w;
            if (i < n - 1)
            {
                w = (int)std::round (remaining * cellWeights[(size_t)i] / weightLeft);
                remaining -= (float)w;
                weightLeft -= cellWeights[(size_t)i];
            }
            else
                w = juce::jmax (0, contentX + Wc - x);
            areas.parameterCells[(size_t)i] = { x, areas.parameterRow.getY(), w,
                                                areas.parameterRow.getHeight() };
            x += w + cellGap;
        }
        // Runs over all six selectors, not n, so the ones without a cell are hidden. The box
        // starts 51 px in, right of the icon, and at 22 px, just under the caption that ends at
        // 21; a 323 px cell gives it 264 px.
        for (int i = 0; i < 6; ++i)
        {
            selectors[i]->setVisible (i < n);
            const auto& cell = areas.parameterCells[(size_t)i];
            selectors[i]->setBounds (i < n ? juce::Rectangle<int> (cell.getX() + 51, cell.getY() + 22,
                                                                   juce::jmax (45, cell.getWidth() - 59), 27)
                                           : juce::Rectangle<int>());
        }
    }
    takeHeight (parameterRowHeight);
    takeHeight (cardGap - 2);

    // Preview card.
    {
        const auto [top, h] = takeHeight (previewCardHeight);
        areas.previewCard = { contentX, top, Wc, h };
        const auto card = areas.previewCard;
        // The cue row: cue controls, then loop controls, each at its fixed width. A card too
        // narrow for them in one row puts the loop controls from the length box on a second
        // row, which takes its height from the preview strip.
        using Piece = std::pair<juce::Component*, int>; // a null component is a gap
        std::vector<Piece> cues{
            { &keyOverrideBox, 132 }, { nullptr, 8 }, { &mainCueButton, 58 }, { nullptr, 5 }
        };
        for (auto* b : hotCueButtons)
        {
            cues.push_back ({ b, 31 });
            cues.push_back ({ nullptr, 3 });
        }
        for (const auto& piece :
             { Piece{ nullptr, 5 }, Piece{ &clearCuesButton, 124 }, Piece{ nullptr, 9 },
               Piece{ &cueSnapButton, 96 }, Piece{ nullptr, 9 }, Piece{ &loopInButton, 68 },
               Piece{ nullptr, 4 }, Piece{ &loopOutButton, 72 }, Piece{ nullptr, 4 } })
            cues.push_back (piece);
        // Read before the row is placed: it decides further down whether the editor and the gap
        // after it take part.
        const bool repeatEditor = loopRepeatEditor.isVisible();
        const Piece loops[] = {
            { &loopLengthBox, 110 },   { nullptr, 4 }, { &loopSnapButton, 102 },  { nullptr, 4 },
            { &savedLoopBox, 94 },     { nullptr, 4 }, { &addLoopButton, 58 },    { nullptr, 4 },
            { &loopRepeatBox, 112 },   { nullptr, 4 }, { &loopRepeatEditor, 54 }, { nullptr, 4 },
            { &clearLoopButton, 104 },
        };
        // The repeat count's editor is counted whether shown or not, so that choosing a custom
        // count does not move the row.
        int needed = 0;
        for (const auto& piece : cues)
            needed += piece.second;
        for (const auto& piece : loops)
            needed += piece.second;

        // The chooser and its gaps take 306 px at the right and the inset 16 at the left, so a
        // wide card leaves its width less 322. At 962 that is 640, while the loop controls alone
        // need 658, so two rows are used.
        const int rowRight = card.getRight() - deckViewRightInset - deckViewWidth - deckViewGap;
        // In a card narrower than the chooser the row starts at its own right end, giving it no
        // width rather than a negative one.
        const int rowX = juce::jmin (card.getX() + cueRowInset, rowRight);
        const bool twoRows = needed > rowRight - rowX;
        const int stripHeight = previewStripHeight - (twoRows ? cueRowStep : 0);
        previewStrip.setBounds (card.getX() + 12, card.getY() + previewStripTop,
                                juce::jmax (0, card.getWidth() - 24), stripHeight);
        areas.previewTextTop = previewStrip.getBottom() + previewTextGap;
        // Rows are set from the card's bottom upwards. In the full 194 px card the first row
        // starts at 159, or at 124 with two rows; as the strip shrinks by the same 35 px, the
        // track line keeps its 40 px either way.
        const int lastRowY = card.getBottom() - cueRowBottomInset - cueRowHeight;
        const int firstRowY = lastRowY - (twoRows ? cueRowStep : 0);
        // Covers one or both rows up to the card's right inset, the deck-view chooser included.
        areas.cueRows = { rowX, firstRowY, juce::jmax (0, card.getRight() - cueRowInset - rowX),
                          lastRowY + cueRowHeight - firstRowY };
        deckViewBox.setBounds (card.getRight() - deckViewRightInset - deckViewWidth, firstRowY, deckViewWidth,
                               cueRowHeight);
        juce::Rectangle<int> row (rowX, firstRowY, juce::jmax (0, rowRight - rowX), cueRowHeight);
        // Controls and gaps are cut from the row's left in turn; once it is used up, the remaining
        // controls get zero width.
        const auto place = [&row] (const Piece& piece)
        {
            if (piece.first == nullptr)
                skipLeft (row, piece.second);
            else
                piece.first->setBounds (takeLeft (row, piece.second));
        };
        for (const auto& piece : cues)
            place (piece);
        // The chooser sits beside the first row alone, so the second one runs to the card's right
        // inset: 930 px in a card of 962.
        if (twoRows)
            row = { rowX, lastRowY, juce::jmax (0, card.getRight() - cueRowInset - rowX), cueRowHeight };
        for (size_t i = 0; i < std::size (loops); ++i)
        {
            // A hidden editor leaves no gap behind it.
            if (loops[i].first == &loopRepeatEditor && !repeatEditor)
            {
                loopRepeatEditor.setBounds ({});
                // Together with the loop's own step this passes over the entry after the editor,
                // which therefore has to stay a gap in the list.
                ++i;
                continue;
            }
            place (loops[i]);
        }
    }
    takeHeight (cardGap);

    // Left and right columns.
    {
        const int y3 = y;
        const int H3 = juce::jmax (0, bottom - y3);
        // The right column takes 22 percent of the width, held between 330 and 430 and never above
        // Wc. At 962 the share of 212 is raised to 330, which leaves 608 for the left column after
        // the 24 px gap.
        const int R = juce::jmin (Wc, juce::jlimit (330, 430, (int)std::lround (Wc * 0.22)));
        const int rightX = contentX + Wc - R;
        const int leftW = Wc - R - juce::jmin (24, Wc - R);
        // Shares of the remaining height within fixed limits, then cut to what exists. With H3 at
        // 800 the energy card gets 245 + 5 = 250, the timeline's 182 is raised to 188, and the
        // track card takes the other 338 after two gaps.
        const int energyH = juce::jmin (
            H3, juce::jlimit (minEnergyHeight, maxEnergyHeight, (int)std::lround ((H3 - 24) * 0.316) + 5));
        int ly = y3;
        areas.energyCard = { contentX, ly, leftW, energyH };
        ly += energyH;
        ly += juce::jmin (cardGap, juce::jmax (0, bottom - ly));
        const int timelineH =
            juce::jmin (juce::jmax (0, bottom - ly), juce::jlimit (minTimelineHeight, maxTimelineHeight,
                                                                   (int)std::lround ((H3 - 24) * 0.235)));
        areas.timeline = { contentX, ly, leftW, timelineH };
        ly += timelineH;
        ly += juce::jmin (cardGap, juce::jmax (0, bottom - ly));
        areas.trackCard = { contentX, ly, leftW, juce::jmax (0, bottom - ly) };
        const auto& tc = areas.trackCard;
        rowsList.setBounds (tc.getX() + 8, tc.getY() + rowsListTop, juce::jmax (0, tc.getWidth() - 16),
                            juce::jmax (0, tc.getHeight() - rowsListTop - rowsListBottomInset));

        // Follows the same pattern: 43 percent of 800 is 344, held to 310, and the inspector gets
        // the 478 px below the gap.
        const int wheelH =
            juce::jmin (H3, juce::jlimit (minWheelHeight, maxWheelHeight, (int)std::lround (H3 * 0.43)));
        areas.keyWheelCard = { rightX, y3, R, wheelH };
        int ry = y3 + wheelH;
        ry += juce::jmin (cardGap, juce::jmax (0, bottom - ry));
        areas.inspector = { rightX, ry, R, juce::jmax (0, bottom - ry) };
        const auto& in = areas.inspector;
        areas.inspectorBody = { in.getX(), in.getY() + inspectorTabsHeight, in.getWidth(),
                                juce::jmax (0, in.getHeight() - inspectorTabsHeight) };
        // One of the three bodies gets the inspector's area and the others stay empty; a tab
        // number of 2 or more counts as the set check.
        areas.overviewBody = inspectorTab == 0 ? areas.inspectorBody : juce::Rectangle<int>();
        areas.transitionBody = inspectorTab == 1 ? areas.inspectorBody : juce::Rectangle<int>();
        areas.setCheckBody = inspectorTab >= 2 ? areas.inspectorBody : juce::Rectangle<int>();
        const auto& ov = areas.overviewBody;
        roleBox.setBounds (overviewBoxes (ov).role);
    }

    // The status line sits in the band above the footer, so that save and load outcomes,
    // failures included, are seen.
    statusLabel.setBounds (contentX, areas.footer.getY() - contentBottomGap + 4, Wc, statusLineHeight);
    statusLabel.setVisible (true);

    // Rules overlay.
    const bool overlay = advancedRulesOpen && profiMode;
    controlsViewport.setVisible (overlay);
    if (overlay)
    {
        // At most 430 by 660, smaller in a small page. A card cut by the height keeps 16 px above
        // it and 8 px between it and the footer.
        const int w = juce::jmax (0, juce::jmin (430, W - 60));
        const int h = juce::jmax (0, juce::jmin (660, areas.footer.getY() - 24));
        areas.overlayCard = { 24, areas.footer.getY() - h - 8, w, h };
        controlsViewport.setBounds (areas.overlayCard.reduced (10));
        const int canvasW = controlsViewport.getWidth();
        // Laid out 14 px narrower, to leave room for the viewport's scroll bar. The returned
        // height sizes the canvas, which fills the viewport at least.
        const int height = layoutRulesCanvas (juce::jmax (0, canvasW - scrollBarSpace));
        controlsCanvas.setSize (canvasW, juce::jmax (controlsViewport.getHeight(), height));
        controlsViewport.toFront (false);
    }
    else
        areas.overlayCard = {};

    refreshPreviewPane();
}

// A control placed inside a scrolling card has to be in this list. Otherwise it stays a child of
// the page and still moves with the offset, but without being clipped at contentView.
void SetCreatorPanel::setUpPageScrolling()
{
    // The controls of the scrolling cards move into a clipping parent at the page's origin, so
    // that their page coordinates stay and a scrolled one never lies over the footer.
    std::vector<juce::Component*> scrolling{
        &simpleSourceBox,    &simpleMinutesBox, &simpleShapeBox, &simpleBpmBox,     &keyModeBox,
        &simpleCharacterBox, &roleBox,          &previewStrip,   &keyOverrideBox,   &deckViewBox,
        &loopLengthBox,      &savedLoopBox,     &loopRepeatBox,  &loopRepeatEditor, &mainCueButton,
        &clearCuesButton,    &cueSnapButton,    &loopInButton,   &loopOutButton,    &clearLoopButton,
        &loopSnapButton,     &addLoopButton,    &rowsList
    };
    for (auto* b : hotCueButtons)
        scrolling.push_back (b);
    for (auto* c : scrolling)
    {
        const bool visible = c->isVisible();
        scrollView.addChildComponent (c);
        c->setVisible (visible);
    }
    // Clicks between the controls reach the page's own mouse handling.
    scrollView.setInterceptsMouseClicks (false, true);
    // Index 0 puts the clipping parent behind the page's other children, so the rules overlay and
    // the hover note can lie over it.
    addAndMakeVisible (scrollView, 0);
    pageScrollBar.setSingleStepSize (scrollStepPx);
    pageScrollBar.addListener (this);
    // Added hidden; resized() shows it once there is something to scroll.
    addChildComponent (pageScrollBar);
}

// Clamps to the range found by the last layout. An unchanged offset returns early, which saves a
// layout for wheel turns at either end.
void SetCreatorPanel::setPageScroll (int offset)
{
    const int clamped = juce::jlimit (0, pageScrollRange, offset);
    if (clamped == pageScroll)
        return;
    pageScroll = clamped;
    resized();
    repaint();
}

void SetCreatorPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    setPageScroll ((int)std::lround (newRangeStart));
}

void SetCreatorPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // With nothing to scroll, or with the rules open, the event goes to the base class, which
    // passes it on to the parent.
    if (pageScrollRange <= 0 || advancedRulesOpen || wheel.deltaY == 0.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // As a scroll bar takes the wheel: at least one step a notch, more for a larger turn.
    const float turn = (wheel.isReversed ? -10.0f : 10.0f) * wheel.deltaY;
    const float steps = turn < 0.0f ? juce::jmin (turn, -1.0f) : juce::jmax (turn, 1.0f);
    setPageScroll (pageScroll - (int)std::lround (steps * (float)scrollStepPx));
}

// Fills the clip alone but takes colours from the row's place in the full page height, so a
// partial repaint matches the rows around it.
void SetCreatorPanel::fillPageBackground (juce::Graphics& g) const
{
    // The vertical gradient as runs of equal rows: its few colours, without a gradient's cost
    // per pixel.
    const auto clip = g.getClipBounds();
    const int h = juce::jmax (1, getHeight());
    const juce::ColourGradient page (pageTop, 0.0f, 0.0f, pageBottom, 0.0f, (float)h, false);
    const auto rowColour = [&page, h] (int y) { return page.getColourAtPosition ((double)y / h); };
    for (int y = juce::jmax (0, clip.getY()); y < clip.getBottom();)
    {
        const auto colour = rowColour (y);
        int end = y + 1;
        // Extends the run while the colour stays the same; the next run starts at the first row
        // that differs, so no row is missed or filled twice.
        while (end < clip.getBottom() && rowColour (end) == colour)
            ++end;
        g.setColour (colour);
        g.fillRect (clip.getX(), y, clip.getWidth(), end - y);
        y = end;
    }
}

// Paints from back to front: page, cards, footer, then the dimming and the rules card. Child
// controls are drawn by JUCE after this method.
void SetCreatorPanel::paint (juce::Graphics& g)
{
    {
        // The energy chart, the key wheel card and a filled timeline paint opaque pictures of
        // their own, page included.
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (areas.energyCard);
        g.excludeClipRegion (areas.keyWheelCard);
        // Without a first candidate the timeline does not cover its area, so the page colour is
        // needed behind it.
        if (rowCandidate (0) != nullptr)
            g.excludeClipRegion (areas.timeline);
        fillPageBackground (g);
    }

    // Hover and marquee repaints cover a few areas only: the others keep their last picture and
    // hit lists. An empty area is still handed over, so that its painter clears its hit list.
    // A card scrolled out of sight is handed over too, so that its hit lists follow the scroll.
    const auto needed = [&g, this] (juce::Rectangle<int> area)
    { return area.isEmpty() || !area.intersects (contentView) || g.clipRegionIntersects (area); };
    // The scrolling cards stay above the status line and the footer.
    g.saveState();
    // The footer is painted after restoreState(), since this clip would cut it away.
    g.reduceClipRegion (contentView);
    paintParameterCells (g);
    if (needed (areas.previewCard))
        paintPreviewPane (g, areas.previewCard);
    if (needed (areas.energyCard))
        paintEnergyChart (g, areas.energyCard);
    if (needed (areas.timeline))
        paintSetTimeline (g, areas.timeline);
    // Background and header only; the rows come from rowsList, a child placed below the header.
    if (!areas.trackCard.isEmpty() && g.clipRegionIntersects (areas.trackCard))
    {
        setcreator::drawCardBackground (g, areas.trackCard.toFloat(), 9.0f);
        paintListHeader (g,
                         areas.trackCard.withHeight (juce::jmin (rowsListTop, areas.trackCard.getHeight())));
    }
    if (areas.keyWheelCard.isEmpty())
        paintKeyWheel (g, {});
    else if (needed (areas.keyWheelCard))
        paintKeyWheelCard (g, areas.keyWheelCard);
    // The painters of the hidden tabs are called as well, with the empty bodies set in resized(),
    // so they can drop their hit lists.
    if (needed (areas.inspector))
    {
        paintInspectorTabs (g, areas.inspector);
        paintTrackOverview (g, areas.overviewBody);
        paintTransitionCard (g, areas.transitionBody);
        paintSetCheck (g, areas.setCheckBody);
    }
    g.restoreState();
    if (g.clipRegionIntersects (areas.footer))
        paintFooter (g);

    if (advancedRulesOpen && !areas.overlayCard.isEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x52));
        // The dimming ends at the footer's top edge, leaving the strip with the rules button as it
        // is.
        g.fillRect (0, 0, getWidth(), areas.footer.getY());
        setcreator::drawCardBackground (g, areas.overlayCard.toFloat(), 10.0f);
    }
}

namespace
{
constexpr int iconInsetX = 13, iconInsetY = 14, iconMaxSize = 25;

// The cell's line icon in the box at the cell's left, in the page's accent colour.
void drawCellIcon (juce::Graphics& g, size_t cell, juce::Rectangle<float> box)
{
    // The box is up to 25 px wide and shrinks with a narrow cell. The stack, hill and slider lines
    // scale with it; the clock, bars and notes keep a fixed size.
    g.setColour (setcreator::accent);
    const float x = box.getX(), top = box.getY(), s = box.getWidth();
    const auto centre = box.getCentre();
    // The numbers follow the order of the selectors in resized() and of the captions in
    // paintParameterCells(); the three have to be changed together.
    switch (cell)
    {
    case 0: // a database stack
        // Three ovals of 8 px stack to 24 px, and the side lines run from the middle of the top
        // one to the middle of the bottom one.
        for (const float dy : { 0.0f, 8.0f, 16.0f })
            g.drawEllipse (x, top + dy, s, 8.0f, 1.7f);
        g.drawLine (x, top + 4.0f, x, top + 20.0f, 1.0f);
        g.drawLine (x + s, top + 4.0f, x + s, top + 20.0f, 1.0f);
        break;
    case 1: // a clock
    {
        constexpr float diameter = 25.0f, hand = 7.5f;
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre), 1.8f);
        g.drawLine (centre.x, centre.y, centre.x, centre.y - hand, 1.8f);
        g.drawLine (centre.x, centre.y, centre.x + hand, centre.y + 4.0f, 1.8f);
        break;
    }
    case 2: // a hill
    {
        const float bottom = box.getBottom() - 4.0f, peak = top + 2.0f, right = box.getRight();
        juce::Path hill;
        hill.startNewSubPath (x, bottom);
        // Control points level with the end of the curve next to them make the hill flat at its
        // feet and at its peak, so the two halves join without a corner.
        hill.cubicTo (x + s * 0.25f, bottom, centre.x - s * 0.2f, peak, centre.x, peak);
        hill.cubicTo (centre.x + s * 0.2f, peak, right - s * 0.25f, bottom, right, bottom);
        g.strokePath (hill, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved));
        break;
    }
    case 3: // pulse bars
    {
        constexpr std::array<float, 7> halfHeights{ 10.0f, 5.5f, 10.0f, 8.5f, 10.0f, 5.5f, 10.0f };
        // On pixel centres, so that each 1 px bar stays one crisp column.
        for (size_t i = 0; i < halfHeights.size(); ++i)
            g.drawLine (x + 4.0f * (float)i + 0.5f, centre.y - halfHeights[i], x + 4.0f * (float)i + 0.5f,
                        centre.y + halfHeights[i], 1.0f);
        break;
    }
    case 4: // notes
        g.setFont (juce::Font (26.0f));
        // The bytes are marked as UTF-8 because a plain char string is taken as ASCII by
        // juce::String.
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xab")),
                    juce::Rectangle<float> (26.0f, 26.0f).withCentre (centre), juce::Justification::centred,
                    false);
        break;
    default: // three sliders
    {
        constexpr std::array<float, 3> rows{ 4.0f, 13.0f, 22.0f }, knobs{ 8.0f, 18.0f, 13.0f };
        constexpr float knob = 5.0f;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            g.drawLine (x, top + rows[i], x + s, top + rows[i], 1.0f);
            // Half the knob is taken off both ways, so the offsets in knobs and rows name its
            // centre.
            g.fillEllipse (x + knobs[i] - knob / 2, top + rows[i] - knob / 2, knob, knob);
        }
        break;
    }
    }
}
} // namespace

// Starts right of the icon and ends at 21 px, one above the selector. The 62 px taken off are 52
// at the left and 10 at the right.
juce::Rectangle<int> SetCreatorPanel::parameterTitleBox (juce::Rectangle<int> cell)
{
    return { cell.getX() + 52, cell.getY() + 6, juce::jmax (0, cell.getWidth() - 62), 15 };
}

// Starts at 12 and may go down to 9.5 for a long caption; what still does not fit is cut with an
// ellipsis when drawn.
juce::Font SetCreatorPanel::parameterTitleFont (const juce::String& title, int width)
{
    constexpr float titleFontHeight = 12.0f, smallestTitleFont = 9.5f;
    return setcreator::fittedFont (title, titleFontHeight, juce::Font::plain, (float)width,
                                   smallestTitleFont);
}

void SetCreatorPanel::paintParameterCells (juce::Graphics& g)
{
    // Translated at each paint: the captions follow a language switch.
    const juce::StringArray titles{ tr ("Quelle"), tr ("Dauer"), tr ("Dramaturgie"),
                                    "BPM",         tr ("Key"),   tr ("Variante") };
    for (size_t i = 0; i < areas.parameterCells.size(); ++i)
    {
        const auto cell = areas.parameterCells[i];
        if (cell.getWidth() <= 0 || cell.getHeight() <= 0)
            continue;
        const auto r = cell.toFloat();
        g.setGradientFill (
            juce::ColourGradient (cellTop, r.getTopLeft(), cellBottom, r.getBottomRight(), false));
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (setcreator::outline);
        // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp and inside
        // the cell.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), 9.0f, 1.0f);
        // A cell 40 px wide leaves 40 - 26 = 14 for the icon; below 26 px the size is 0, not
        // negative.
        const auto iconSize =
            (float)juce::jmax (0, juce::jmin (cell.getWidth() - 2 * iconInsetX, iconMaxSize));
        drawCellIcon (g, i,
                      { (float)(cell.getX() + iconInsetX), (float)(cell.getY() + iconInsetY), iconSize,
                        (float)juce::jmax (cell.getHeight() - 2 * iconInsetY, 0) });
        g.setColour (theme::colour (theme::textSecondary));
        const auto title = parameterTitleBox (cell);
        g.setFont (parameterTitleFont (titles[(int)i], title.getWidth()));
        g.drawText (titles[(int)i], title, juce::Justification::centredLeft, true);
    }
}

// The room between the rules button and the nearest action button. In simple mode the rules button
// has empty bounds, so the left end is 24. At a page width of 1000 generate starts at 250, so the
// box ends at 226 and is 202 px wide.
juce::Rectangle<int> SetCreatorPanel::footerTextBox() const
{
    const auto& f = areas.footer;
    const int left = advancedRulesButton.getRight() > 0 ? advancedRulesButton.getRight() + 24 : 24;
    int right = f.getRight() - 24;
    // The summary ends before the first of the action buttons that share the strip.
    for (const auto* b : { &generateButton, &variationButton, &saveButton })
        if (b->isVisible() && !b->getBounds().isEmpty() && b->getBounds().intersects (f))
            right = juce::jmin (right, b->getX() - 24);
    return { left, f.getY(), juce::jmax (0, right - left), f.getHeight() };
}

juce::Font SetCreatorPanel::footerSummaryFont (const juce::String& summary, int width)
{
    constexpr float summaryFontHeight = 13.0f, smallestSummaryFont = 9.5f;
    return setcreator::fittedFont (summary, summaryFontHeight, juce::Font::plain, (float)width,
                                   smallestSummaryFont);
}

// The note may use what the summary line and the margin leave: 72 - 20 - 8 = 44 px, enough for two
// lines at 11.5.
setcreator::BoxTitle SetCreatorPanel::footerNoteLines (const juce::String& note, juce::Rectangle<int> box)
{
    constexpr float noteFontHeight = 11.5f, smallestNoteFont = 9.5f;
    return setcreator::fittedLines (note, noteFontHeight, juce::Font::plain, box.getWidth(),
                                    juce::jmax (0, box.getHeight() - summaryLineHeight - footerTextMargin),
                                    smallestNoteFont);
}

void SetCreatorPanel::paintFooter (juce::Graphics& g)
{
    const auto& f = areas.footer;
    if (f.isEmpty())
        return;
    g.setColour (footerFill);
    g.fillRect (f);
    g.setColour (setcreator::outline);
    g.fillRect (f.getX(), f.getY(), f.getWidth(), 1);
    // Without rows there are no figures to sum up, so the footer stays a bare strip behind its
    // buttons.
    if (result.rows.empty())
        return;

    const auto summary = setcreator::footerSummary (computeMetrics());
    const auto box = footerTextBox();
    const auto font = footerSummaryFont (summary, box.getWidth());
    // Limited to the box, because a summary wider than that is fitted into it when drawn and the
    // dot is placed from this width.
    const float textWidth = juce::jmin ((float)box.getWidth(), font.getStringWidthFloat (summary));
    const int centre = box.getX() + box.getWidth() / 2;
    g.setColour (setcreator::green);
    // The dot starts 18 px before the centred text, leaving 8 px between them. In a box from 24
    // with width 202, text of 100 px starts at 75 and the dot at 57; text filling the box puts it
    // at 6.
    g.fillEllipse (juce::jmax ((float)box.getX() - 18.0f, (float)centre - textWidth / 2.0f - 18.0f),
                   (float)f.getCentreY() - 5.0f, 10.0f, 10.0f);

    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (font);
    const auto note = setcreator::shortfallNote (result.shortfall);
    if (note.isEmpty())
    {
        g.drawFittedText (summary, box, juce::Justification::centred, 1);
        return;
    }
    // A set below its length says why under the summary, on two lines when one would cut it.
    const auto noteLines = footerNoteLines (note, box);
    // Two lines at 11.5 take 23 px, a single one the fixed 16. Summary and note are then centred
    // as one block, 43 or 36 px high, in the 72 px footer.
    const int noteHeight = noteLines.lines.size() > 1
                               ? (int)std::ceil (noteLines.font.getHeight() * (float)noteLines.lines.size())
                               : noteLineHeight;
    const auto lines = box.withSizeKeepingCentre (
        box.getWidth(), juce::jmin (box.getHeight(), summaryLineHeight + noteHeight));
    g.drawFittedText (summary, lines.withHeight (summaryLineHeight), juce::Justification::centred, 1);
    g.setColour (theme::colour (theme::accentWarning));
    setcreator::drawLines (g, noteLines, lines.withTrimmedTop (summaryLineHeight),
                           juce::Justification::centred);
}
