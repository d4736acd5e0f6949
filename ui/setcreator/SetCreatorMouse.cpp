// The page's own mouse handling: the painted areas answer through the hit lists their painters
// recorded, so nothing here knows any geometry.

#include "ui/setcreator/SetCreatorPanel.h"

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorText.h"

#include <cmath>

namespace
{
// How far a timeline block's drop area reaches beyond its sides, and below how far above and
// beneath it.
constexpr int dropBandSide = 3;
constexpr int dropBandVertical = 16;
// Menu ids start at 1 because JUCE reports 0 for a menu closed without a choice.
constexpr int reportMenuId = 1;
constexpr int regenerateMenuId = 2;

// A closed hand of our own: the framework's dragging hand is decoded from a GIF by a decoder
// that reads out of bounds.
juce::MouseCursor draggingHandCursor()
{
    // Drawn once, on the first call, and shared afterwards. The white fill with a black outline
    // shows on light and dark backgrounds, and the hot spot is the middle of the image.
    static const juce::MouseCursor cursor = []
    {
        constexpr int size = 24;
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        juce::Path hand;
        hand.addRoundedRectangle (5.0f, 9.0f, 14.0f, 11.0f, 4.0f);
        // The fingers start at x 5.5, 8.9, 12.3 and 15.7. Each is 3.2 wide, so the last ends at
        // 18.9, just inside the palm's right edge at 19.
        for (int finger = 0; finger < 4; ++finger)
            hand.addRoundedRectangle (5.5f + 3.4f * (float)finger, 6.0f, 3.2f, 6.0f, 1.6f);
        g.setColour (juce::Colours::white);
        g.fillPath (hand);
        g.setColour (juce::Colours::black);
        g.strokePath (hand, juce::PathStrokeType (1.2f));
        return juce::MouseCursor (image, size / 2, size / 2);
    }();
    return cursor;
}

// The first match wins where rectangles overlap, and -1 means none. For the timeline and chart
// lists the index is used as the row number, so the painters must record one entry per row, in row
// order.
template <typename Rects>
int indexContaining (const Rects& rects, juce::Point<int> p)
{
    for (int i = 0; i < (int)rects.size(); ++i)
        if (rects[(size_t)i].contains (p))
            return i;
    return -1;
}
} // namespace

// Segments that have no shape yet are skipped.
int SetCreatorPanel::keySegmentAt (juce::Point<int> p) const
{
    for (int i = 0; i < keySegmentCount; ++i)
        if (!keySegments[(size_t)i].isEmpty() && keySegments[(size_t)i].contains (p.toFloat()))
            return i;
    return -1;
}

// Works as a switch with three outcomes: a neutral key joins the chosen list, a key already on it
// becomes neutral again, and a key on the other list changes over.
void SetCreatorPanel::pressKeySegment (int segment, bool exclude)
{
    pushUndo();
    const auto name = setcreator::camelotName (segment);
    auto& add = exclude ? excludedKeys : preferredKeys;
    auto& other = exclude ? preferredKeys : excludedKeys;
    // Removed from the other list first, so that no key is preferred and excluded at once.
    other.erase (name);
    if (add.erase (name) == 0)
        add.insert (name);
    repaint (areas.keyWheelCard);
}

juce::PopupMenu SetCreatorPanel::buildInspectorMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (reportMenuId, tr ("Set-Report anzeigen"), !result.rows.empty());
    menu.addItem (regenerateMenuId, tr ("Set neu generieren"));
    return menu;
}

// The report goes through the button, so menu and button share one path. An id of 0 does nothing.
void SetCreatorPanel::inspectorMenuChosen (int id)
{
    if (id == reportMenuId)
        reportButton.triggerClick();
    else if (id == regenerateMenuId)
        generate();
}

// Tries the painted areas one after another and stops at the first hit, so the order decides where
// areas overlap. Badges and chart points just select their row; only a timeline block can open the
// row menu or start a drag.
void SetCreatorPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The hovered block, badge or point is drawn plain again at once: a menu opened by this press
    // would otherwise leave it lit around the menu's footprint.
    const bool hovered = hoverKind != hoverNone;
    resetHover();
    if (hovered)
        repaintHoverAreas();
    // Cards scrolled under the status line or the footer are out of reach.
    if (!contentView.contains (p))
        return;

    if (e.mods.isLeftButtonDown())
    {
        // Matched to the parameter cells by position: the order must follow areas.parameterCells,
        // and there must be a selector for each cell.
        juce::ComboBox* selectors[] = { &simpleSourceBox, &simpleMinutesBox, &simpleShapeBox,
                                        &simpleBpmBox,    &keyModeBox,       &simpleCharacterBox };
        for (size_t i = 0; i < areas.parameterCells.size(); ++i)
            if (!areas.parameterCells[i].isEmpty() && areas.parameterCells[i].contains (p))
            {
                selectors[i]->showPopup();
                return;
            }
    }

    if (const int segment = keySegmentAt (p); segment >= 0)
    {
        pressKeySegment (segment, e.mods.isRightButtonDown());
        return;
    }
    if (const int tab = indexContaining (tabRects, p); tab >= 0)
    {
        inspectorTab = tab;
        // The layout runs again for the new tab before the inspector is painted.
        resized();
        repaint (areas.inspector);
        return;
    }
    if (pinButtonRect.contains (p))
    {
        inspectorPinned = !inspectorPinned;
        repaint (areas.inspector.getIntersection (getLocalBounds()));
        return;
    }
    if (menuButtonRect.contains (p))
    {
        juce::WeakReference<SetCreatorPanel> weak (this);
        buildInspectorMenu().showMenuAsync (
            juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (menuButtonRect)),
            [weak] (int id)
            {
                if (auto* self = weak.get())
                    self->inspectorMenuChosen (id);
            });
        return;
    }
    // Badges come before the blocks, so a press on a badge that overlaps a block selects the
    // badge's row and starts no drag.
    int row = indexContaining (timelineBadges, p);
    if (row < 0)
        row = indexContaining (chartPoints, p);
    if (row >= 0)
    {
        rowsList.selectRow (row);
        return;
    }
    if (const int block = indexContaining (timelineBlocks, p); block >= 0)
    {
        rowsList.selectRow (block);
        if (e.mods.isRightButtonDown())
        {
            // Ends any drag before the menu opens, so that the release of this press moves
            // nothing.
            dragSource = dragTarget = -1;
            rowDragging = false;
            showRowMenu (block, juce::Rectangle<int> (1, 1).withPosition (localPointToGlobal (p)));
            return;
        }
        // The target starts as the source, so a release without movement leaves the order alone.
        // Dragging proper begins in mouseDrag, once the pointer is far enough from the press
        // point.
        dragSource = dragTarget = block;
        dragPressPoint = p;
        rowDragging = false;
    }
}

// Finds the row a drag would drop on, in three steps: the block whose widened area holds the
// pointer, then the ends of the timeline, then the last target. Returns -1 only when there are no
// blocks.
int SetCreatorPanel::dropTargetFor (juce::Point<int> p) const
{
    const int n = (int)timelineBlocks.size();
    if (n == 0)
        return -1;
    for (int i = 0; i < n; ++i)
    {
        // Trimming by a negative amount widens: a block from x 100 to 140 catches the pointer from
        // 97 up to 143.
        const auto band = timelineBlocks[(size_t)i]
                              .withTrimmedLeft (-dropBandSide)
                              .withTrimmedRight (-dropBandSide)
                              .withTrimmedTop (-dropBandVertical)
                              .withTrimmedBottom (-dropBandVertical);
        if (band.contains (p))
            return i;
    }
    // In a gap between blocks the last target stays, so the marker does not flicker. Left of the
    // first centre or right of the last one, the end of the set is meant.
    int target = dragTarget;
    if (p.x < timelineBlocks.front().getCentreX())
        target = 0;
    else if (p.x > timelineBlocks.back().getCentreX())
        target = n - 1;
    else if (target < 0)
    {
        // Without an earlier target the nearest centre counts, and on a tie the lower row.
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (std::abs (timelineBlocks[(size_t)i].getCentreX() - p.x) <
                std::abs (timelineBlocks[(size_t)best].getCentreX() - p.x))
                best = i;
        target = best;
    }
    // The last target may come from a time with more blocks, so it is held within the present
    // ones.
    return juce::jlimit (0, n - 1, target);
}

void SetCreatorPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragSource < 0 || dragSource >= (int)timelineBlocks.size())
        return;
    const auto p = e.getPosition();
    if (!rowDragging)
    {
        // Small movements during a click are ignored. The distance is cut to whole pixels before
        // the comparison, and once passed, the drag stays on even if the pointer returns.
        if ((int)p.getDistanceFrom (dragPressPoint) < dragThresholdPx)
            return;
        rowDragging = true;
        setMouseCursor (draggingHandCursor());
        repaint (areas.timeline);
    }
    const int target = dropTargetFor (p);
    // Repaints when the target changes, not on every movement.
    if (target != dragTarget)
    {
        dragTarget = target;
        repaint (areas.timeline);
    }
}

// Decides on the move and copies both rows before clearing the drag state, then moves last, so
// that moveRow runs with no drag pending. The indices are checked against the rows as they are
// now, since the set may have changed during the drag.
void SetCreatorPanel::mouseUp (const juce::MouseEvent&)
{
    const int n = (int)result.rows.size();
    const bool take = rowDragging && dragSource >= 0 && dragTarget >= 0 && dragSource < n && dragTarget < n &&
                      dragSource != dragTarget;
    const int from = dragSource, to = dragTarget;
    const bool wasActive = dragSource >= 0 || rowDragging;
    dragSource = dragTarget = -1;
    rowDragging = false;
    // A release that ends no timeline press leaves the cursor alone.
    if (!wasActive)
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint (areas.timeline);
    if (take)
        moveRow (from, to);
}

void SetCreatorPanel::repaintHoverAreas()
{
    const auto area = areas.timeline.getUnion (areas.energyCard).getUnion (areas.keyWheelCard);
    repaint (area.getIntersection (getLocalBounds()));
}

// Clears the state and hides the popup but neither repaints nor sets the cursor; callers do what
// they need of that.
void SetCreatorPanel::resetHover()
{
    hoverKind = hoverNone;
    hoverRow = -1;
    hoverSegment = -1;
    hoverText.clear();
    hoverPopup.hide();
}

// Works out what lies under the pointer and updates the cursor, popup and highlight if it differs
// from before. Nothing counts as hovered while the advanced rules are open or the pointer is
// outside the content view.
void SetCreatorPanel::updateHover (juce::Point<int> p)
{
    int kind = hoverNone, row = -1, segment = -1;
    if (!advancedRulesOpen && contentView.contains (p))
    {
        // The assignments inside the conditions are meant: a failed search leaves row or segment
        // at -1, so the comparison below sees clean values.
        if ((segment = keySegmentAt (p)) >= 0)
            kind = hoverKeySegment;
        else if ((row = indexContaining (timelineBadges, p)) >= 0)
            kind = hoverTransitionBadge;
        else if ((row = indexContaining (timelineBlocks, p)) >= 0)
            kind = hoverTimelineBlock;
        else if ((row = indexContaining (chartPoints, p)) >= 0)
            kind = hoverEnergyPoint;
    }
    // Movement within the same target ends here, so the popup stays where it first appeared.
    if (kind == hoverKind && row == hoverRow && segment == hoverSegment)
        return;
    hoverKind = kind;
    hoverRow = row;
    hoverSegment = segment;
    setMouseCursor (kind != hoverNone ? juce::MouseCursor::PointingHandCursor
                                      : juce::MouseCursor::NormalCursor);
    hoverText.clear();
    hoverPopup.hide();
    if (kind != hoverNone)
    {
        hoverText = hoverTextFor (kind, row, segment);
        if (hoverText.isNotEmpty())
            hoverPopup.show (hoverText, p, getLocalBounds());
    }
    // Also needed when the pointer has left a target, to draw the old one plain again.
    repaintHoverAreas();
}

void SetCreatorPanel::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition());
}

void SetCreatorPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoverKind == hoverNone)
        return;
    resetHover();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaintHoverAreas();
}

// The popup's text for a key segment, or for a row's chart point, block or badge. An empty result
// means that no popup is shown.
juce::String SetCreatorPanel::hoverTextFor (int kind, int row, int segment) const
{
    const auto dot = juce::String::fromUTF8 ("  ·  ");
    const auto mid = juce::String::fromUTF8 (" · ");
    const auto arrow = juce::String::fromUTF8 (" → ");
    const auto wheelKey = [] (const setplan::Candidate& c) { return keyToWheelCode (c.key); };
    if (kind == hoverKeySegment)
    {
        const auto name = setcreator::camelotName (segment);
        if (name.isEmpty())
            return {};
        juce::String text = name + mid + setcreator::musicalKeyName (segment) + "\n";
        if (preferredKeys.count (name) > 0)
            text << tr ("Bevorzugte Tonart");
        else if (excludedKeys.count (name) > 0)
            text << tr ("Ausgeschlossene Tonart");
        else
            text << tr ("Klick bevorzugt diese Tonart; Rechtsklick schließt sie aus.");
        // With a row selected, the text adds the key step from that track to the hovered key.
        if (const auto* selected = rowCandidate (selectedRow))
        {
            const auto from = wheelKey (*selected);
            text << "\n"
                 << from << arrow << name << dot << tr ("Schritt") << " "
                 << setplan::keyMoveName (
                        setplan::keyMoveType (selected->key, setcreator::musicalKeyName (segment)));
        }
        return text;
    }

    // The cases below index result.rows with row and rely on this check having turned away rows
    // without a candidate.
    const auto* c = rowCandidate (row);
    if (c == nullptr)
        return {};
    const auto number = juce::String (row + 1);
    const auto start = setcreator::timeText (rowStartSeconds (row));
    const auto tempo = juce::String (c->bpm, 1) + " BPM";
    switch (kind)
    {
    case hoverEnergyPoint:
        return number + mid + c->title + "\n" + c->artist + "\n" + tr ("Energie") + " " +
               juce::String ((int)std::lround (result.rows[(size_t)row].energyTarget * 100.0)) + "%" + dot +
               tr ("Start") + " " + start + "\n" + tempo + dot + wheelKey (*c);
    case hoverTimelineBlock:
        return number + mid + c->title + "\n" + c->artist + "\n" + tr ("Start") + " " + start + dot +
               tr ("Dauer") + " " + setcreator::timeText (c->durationSeconds) + "\n" + tempo + dot +
               wheelKey (*c) + dot + tr (result.rows[(size_t)row].role);
    case hoverTransitionBadge:
    {
        // A badge stands for the step into its row, and the first row has none before it.
        if (row == 0)
            return tr ("Start des Sets") + "\n" + c->title;
        const auto* previous = rowCandidate (row - 1);
        if (previous == nullptr)
            return {};
        // The numbers count from 1: the badge at index 3 reads 3 → 4. The tempo difference keeps
        // its sign, so 124 to 126.5 bpm shows 2.5 and the way back -2.5.
        return tr ("Übergang") + " " + juce::String (row) + arrow + number + "\n" + tr ("Score") + " " +
               juce::String ((int)std::lround (setcreator::transitionFit (*previous, *c) * 100.0)) + dot +
               juce::String::fromUTF8 ("ΔBPM ") + juce::String (c->bpm - previous->bpm, 1) + "\n" +
               wheelKey (*previous) + arrow + wheelKey (*c) + dot +
               setcreator::keyMoveLabel (setplan::keyMoveType (previous->key, c->key));
    }
    default:
        return {};
    }
}
