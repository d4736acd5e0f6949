/*
 * Paints the rows of the set list and turns clicks, selection, dragging and role choices into
 * changes of the set. Rows refer to their tracks by an index into candidates, so reordering moves
 * indices and not track data. Moving, removing and changing a role follow one path: check the
 * input, call pushUndo while the old state is intact, change result.rows, then call
 * applyManualEdit, which brings list, cards and status text into line. dropTargetRow links the
 * drag callbacks with painting, and shownRowTrack and shownRowCandidate record what the cards
 * currently show.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "analysis/KeyNotation.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KeyColour.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
// Marks drags that start in this list. itemDropped reads the row number after the first colon, so
// the prefix may contain no other colon than the one at its end.
const juce::String dragPrefix = "kelvo-set-row:";
constexpr int wideRowWidth = 840;
constexpr int energySegments = 5;
// Lower limits of transition scores: from 85 a badge is green, from 65 it has the warning colour,
// and below that the danger colour.
constexpr int goodTransition = 85;
constexpr int fairTransition = 65;

} // namespace

int SetCreatorPanel::getNumRows()
{
    return (int)result.rows.size();
}

void SetCreatorPanel::paintListBoxItem (int r, juce::Graphics& g, int w, int h, bool selected)
{
    // A list box may ask for rows past the end to fill its empty space, so the index is checked
    // before it is used.
    if (r < 0 || r >= getNumRows())
        return;
    const auto& row = result.rows[(size_t)r];
    if (!candidates.isValidIndex (row.candidateIndex))
        return;
    const auto& c = candidates[(size_t)row.candidateIndex];
    const auto cols = setcreator::rowColumns (w);
    const auto& accent = setcreator::accent;

    if (selected)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.08f), 0.0f, 0.0f,
                                                 accent.withAlpha (0.24f), (float)w, 0.0f, false));
        g.fillRect (0, 0, w, h);
    }
    else if (r % 2 == 1)
    {
        g.setColour (setcreator::oddRowShade);
        g.fillRect (0, 0, w, h);
    }
    g.setColour (setcreator::outline.withAlpha (0.62f));
    g.fillRect (0, h - 1, w, 1);

    g.setColour (theme::colour (theme::textSecondary));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillEllipse ((float)(cols.number.x + 18 + 5 * j), (float)((h - 13) / 2 + 5 * i), 2.2f, 2.2f);

    g.setFont (juce::Font (12.0f));
    if (selected)
    {
        // The marker gets up to 14 pixels of the number column and the number follows it. In a
        // wide column the 8 pixel triangle is inset by 3, and the number starts at 68 instead of
        // the 58 used in rows that are not selected.
        const int u = cols.number.width - 54;
        const int m = juce::jmin (u, 14);
        const float x0 = (float)(cols.number.x + 54 + (m - 8) / 2);
        const float y0 = (float)((h - 9) / 2);
        juce::Path triangle;
        triangle.addTriangle (x0, y0, x0, y0 + 9.0f, x0 + 8.0f, y0 + 4.5f);
        g.setColour (accent);
        g.fillPath (triangle);
        g.setColour (theme::colour (theme::textPrimary));
        g.drawText (juce::String (r + 1), cols.number.x + 54 + m, 0, u - m, h,
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (theme::colour (theme::textSecondary));
        g.drawText (juce::String (r + 1), cols.number.x + 58, 0, cols.number.width - 58, h,
                    juce::Justification::centredLeft, true);
    }

    g.setColour (theme::colour (theme::textPrimary));
    g.setFont (juce::Font (13.0f));
    g.drawText (c.title, cols.title.inner (h), juce::Justification::centredLeft, true);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (juce::Font (12.0f));
    g.drawText (c.artist, cols.artist.inner (h), juce::Justification::centredLeft, true);
    g.setColour (theme::colour (theme::textPrimary));
    g.drawText (setcreator::rowTempoText (c.bpm), cols.tempo.inner (h), juce::Justification::centredLeft,
                true);

    const auto wheel = keyToWheelCode (c.key);
    g.setColour (keyColour (c.key));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (wheel.isNotEmpty() ? wheel : juce::String ("-"), cols.key.inner (h),
                juce::Justification::centredLeft, true);

    const auto roleCol = setcreator::roleColour (row.role);
    const auto roleInner = cols.role.inner (h);
    const int px = cols.role.x + 2;
    const int pw = juce::jmin (roleInner.getWidth(), 100);
    const int py = (h - 22) / 2;
    g.setColour (roleCol.withAlpha (0.10f));
    g.fillRoundedRectangle ((float)px, (float)py, (float)pw, 22.0f, 6.0f);
    g.setColour (roleCol.withAlpha (0.78f));
    g.drawRoundedRectangle ((float)px + 0.5f, (float)py + 0.5f, (float)juce::jmax (pw - 1, 0), 21.0f, 6.0f,
                            1.0f);
    g.setColour (roleCol);
    g.drawText (tr (row.role), px, py, pw, 22, juce::Justification::centred, true);

    const int level = power::levelFromScore (c.power);
    // Power is scaled to five segments and rounded, with halves going up: 0.5 gives 2.5 and lights
    // 3, 0.49 gives 2.45 and lights 2. The clamp covers values outside 0 to 1.
    const int lit = juce::jlimit (0, energySegments, (int)std::lround (c.power * energySegments));
    // Five segments and four gaps of 2 pixels fill the column width less 12: at 100 a segment is
    // 16 wide and the bar 5 * 16 + 8 = 88. startX centres that total in the column.
    const float segment = (float)(cols.energy.width - 20) / (float)energySegments;
    const float startX =
        (float)(cols.energy.x + 2 + (cols.energy.inner (h).getWidth() - (cols.energy.width - 12)) / 2);
    // The hue falls as the level rises: level 1 gives 0.583, a blue, and level 10 gives 0, red.
    // All lit segments of a row share this colour.
    const auto litColour =
        juce::Colour::fromHSV ((float)((1.0 - (level - 1) / 9.0) * 0.5833333), 0.78f, 0.95f, 1.0f);
    for (int i = 0; i < energySegments; ++i)
    {
        g.setColour (i < lit ? litColour : theme::colour (theme::backgroundPrimary));
        g.fillRoundedRectangle (startX + (float)i * (segment + 2.0f), (float)((h - 7) / 2), segment, 7.0f,
                                2.0f);
    }

    // Stays null for the first row and where the row above has no valid candidate.
    const setplan::Candidate* previous = nullptr;
    if (r > 0 && candidates.isValidIndex (result.rows[(size_t)r - 1].candidateIndex))
        previous = &candidates[(size_t)result.rows[(size_t)r - 1].candidateIndex];
    const int score = setcreator::transitionScore (previous, c);
    // The first row has no transition into it, so its badge is green whatever the score.
    const auto scoreColour = (r == 0 || score >= goodTransition) ? setcreator::green
                             : score >= fairTransition           ? theme::colour (theme::accentWarning)
                                                                 : theme::colour (theme::accentDanger);
    const int tx = cols.transition.x + 2 + (cols.transition.inner (h).getWidth() - 40) / 2;
    const int ty = (h - 18) / 2;
    g.setColour (scoreColour.withAlpha ((juce::uint8)41));
    g.fillRoundedRectangle ((float)tx, (float)ty, 40.0f, 18.0f, 4.0f);
    g.setColour (scoreColour);
    g.drawRoundedRectangle ((float)tx + 0.5f, (float)ty + 0.5f, 39.0f, 17.0f, 4.0f, 1.0f);
    g.drawText (juce::String (score), tx, ty, 40, 18, juce::Justification::centred, false);

    if (w >= wideRowWidth)
    {
        g.setColour (theme::colour (theme::textSecondary));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        g.drawText (juce::CharPointer_UTF8 ("\xe2\x8b\xae"), w - 24, 0, 20, h, juce::Justification::centred,
                    false);
    }

    // Painted last so that the line at the top edge lies over the row's background and content.
    if (r == dropTargetRow)
    {
        g.setColour (accent);
        g.fillRect (0, 0, w, 2);
    }
}

void SetCreatorPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= getNumRows() || e.eventComponent == nullptr)
        return;
    // An empty area means that this click opens no menu. Otherwise the area is relative to the
    // clicked component and is converted to screen coordinates for the menu.
    const auto area = rowMenuArea (e.mods.isRightButtonDown(), e.getPosition(), e.eventComponent->getWidth());
    if (!area.isEmpty())
        showRowMenu (row, e.eventComponent->localAreaToGlobal (area));
}

void SetCreatorPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    loadRowIntoDeck (rowTarget (row), 0);
}

// Makes the cards follow the selection. A row outside the set becomes -1, which leaves both shown
// fields at -1 and requests nothing.
void SetCreatorPanel::selectedRowsChanged (int last)
{
    selectedRow = last >= 0 && last < getNumRows() ? last : -1;
    stopPreview();
    shownRowTrack = -1;
    shownRowCandidate = -1;
    if (selectedRow >= 0)
    {
        const auto& row = result.rows[(size_t)selectedRow];
        const auto id = candidates[(size_t)row.candidateIndex].id;
        shownRowTrack = id;
        shownRowCandidate = row.candidateIndex;
        requestCover (id);
        requestContributors (id);
        requestWaveform (id);
        requestDeckState (id);
        // Combo box ids start at 1, since 0 means nothing selected, hence i + 1. No notification
        // is sent, so following the selection does not count as a choice by the user.
        for (size_t i = 0; i < setcreator::roleNames.size(); ++i)
            if (row.role == setcreator::roleNames[i])
                roleBox.setSelectedId ((int)i + 1, juce::dontSendNotification);
    }
    refreshPreviewPane();
    repaint (areas.previewCard);
    repaint (areas.inspector);
    repaint (areas.keyWheelCard);
}

// Carries the first selected row, even if several are selected. An empty value tells the list box
// not to start a drag.
juce::var SetCreatorPanel::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    return dragPrefix + juce::String (rows[0]);
}

bool SetCreatorPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (dragPrefix);
}

void SetCreatorPanel::itemDragMove (const SourceDetails& details)
{
    // Stays -1 while the pointer is outside the list, which removes the marker.
    int target = -1;
    const auto p = details.localPosition;
    if (rowsList.getBounds().contains (p))
    {
        const auto local = rowsList.getLocalPoint (this, p);
        const auto* viewport = rowsList.getViewport();
        // Converts the pointer to a height within the scrolled content: 45 pixels down with 300
        // scrolled away is 345, which at a row height of 30 is row 11. Space below the last row
        // counts as the last row.
        const int y = local.y + viewport->getViewPositionY() - viewport->getY();
        target = y >= 0 ? y / rowsList.getRowHeight() : 0;
        if (target >= getNumRows() || local.x < 0 || local.x >= rowsList.getWidth())
            target = getNumRows() - 1;
    }
    target = juce::jmin (target, getNumRows() - 1);
    // Repaints when the target changes, and then just the row losing the marker and the one
    // gaining it.
    if (target != dropTargetRow)
    {
        const int old = dropTargetRow;
        dropTargetRow = target;
        rowsList.repaintRow (old);
        rowsList.repaintRow (target);
    }
}

void SetCreatorPanel::itemDragExit (const SourceDetails&)
{
    const int old = std::exchange (dropTargetRow, -1);
    rowsList.repaintRow (old);
}

void SetCreatorPanel::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    const int source = text.fromFirstOccurrenceOf (":", false, false).getIntValue();
    // Takes the target and clears the marker in one step, so the repaint after the move no longer
    // shows it. A target of -1 is turned away by moveRow.
    const int target = std::exchange (dropTargetRow, -1);
    rowsList.repaintRow (target);
    moveRow (source, target);
}

// Moves the track and leaves roles at their positions, because just candidateIndex is shifted.
// Moving 0 to 2 in A B C D gives B C A D, and the row in first place keeps its role.
void SetCreatorPanel::moveRow (int from, int to)
{
    const int n = getNumRows();
    // Checked before pushUndo, so a drop on the same row or outside the list adds no undo step.
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    pushUndo();
    auto& rows = result.rows;
    // Kept aside because the shift overwrites this row first.
    const int moved = rows[(size_t)from].candidateIndex;
    if (from < to)
        for (int i = from; i < to; ++i)
            rows[(size_t)i].candidateIndex = rows[(size_t)i + 1].candidateIndex;
    else
        for (int i = from; i > to; --i)
            rows[(size_t)i].candidateIndex = rows[(size_t)i - 1].candidateIndex;
    rows[(size_t)to].candidateIndex = moved;
    applyManualEdit (to);
}

// Here the whole row goes, role included, so the ends are named again: the first becomes the
// opener and, from two rows on, the last becomes the closing track. The total time is added up
// anew from the remaining rows.
void SetCreatorPanel::removeRow (int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    pushUndo();
    auto& rows = result.rows;
    rows.erase (rows.begin() + row);
    if (!rows.empty())
        rows.front().role = "Opener";
    if (rows.size() >= 2)
        rows.back().role = "Closing";
    double seconds = 0.0;
    for (const auto& r : rows)
        seconds += candidates[(size_t)r.candidateIndex].durationSeconds;
    result.totalMinutes = seconds / 60.0;
    // Selects the row that moved up into the gap, or the new last row if the last was removed; an
    // empty set gives -1.
    applyManualEdit (juce::jmin (row, (int)rows.size() - 1));
}

// Expects result.rows to be changed already; row is the one to select afterwards and is clamped to
// the set, with -1 for none.
void SetCreatorPanel::applyManualEdit (int row)
{
    stopPreview();
    const auto trackAt = [this] (int r)
    {
        return r >= 0 && r < getNumRows() ? candidates[(size_t)result.rows[(size_t)r].candidateIndex].id
                                          : (std::int64_t)-1;
    };
    const auto candidateAt = [this] (int r)
    { return r >= 0 && r < getNumRows() ? result.rows[(size_t)r].candidateIndex : -1; };
    // Copied before the list is updated, because selectedRowsChanged overwrites both fields and
    // the comparison below needs what the cards showed before the edit.
    const auto shownTrack = shownRowTrack;
    const auto shownCandidate = shownRowCandidate;
    selectedRow = juce::jlimit (-1, getNumRows() - 1, row);
    statusText = tr ("Set manuell angepasst");
    // An empty set cannot be saved, and a warning replaces the status text.
    const bool hasRows = getNumRows() > 0;
    warningText = hasRows ? juce::String() : tr ("Das Set enthält keine Tracks mehr.");
    saveButton.setEnabled (hasRows);
    headerSaveButton.setEnabled (hasRows);
    rowsList.updateContent();
    rowsList.repaint();
    // selectRow does not notify for a row that is already the selected one, hence the direct call
    // when the track under the same index has changed.
    if (selectedRow < 0)
    {
        rowsList.deselectAllRows();
        refreshPreviewPane();
    }
    else if (rowsList.getSelectedRow() == selectedRow &&
             (trackAt (selectedRow) != shownTrack || candidateAt (selectedRow) != shownCandidate))
        selectedRowsChanged (selectedRow); // same index, another candidate (a replacement, also by
                                           // the same track with other cues): the cards must follow
    else
        rowsList.selectRow (selectedRow);
    refreshStatusLine();
    repaint (areas.previewCard);
    repaint (areas.energyCard);
    repaint (areas.timeline);
    repaint (areas.keyWheelCard);
    repaint (areas.inspector);
    repaint (areas.footer); // its summary counts every row
}

// Gives the edited state a new number, which makes a status message tied to an earlier revision
// out of date; refreshStatusLine then removes it.
void SetCreatorPanel::markEdited()
{
    editRevision = ++lastRevision;
    refreshStatusLine();
}

void SetCreatorPanel::refreshStatusLine()
{
    // Clears the message just when it is still the one bound to a revision and that revision has
    // passed; a different text set since then is kept.
    if (revisionStatus.isNotEmpty() && statusText == revisionStatus && revisionStatusRevision != editRevision)
        statusText.clear();
    juce::String text;
    // Loading text comes first, then the status of a set with rows. An empty set shows its warning
    // or, without one, the prompt to begin.
    if (setLoadText.isNotEmpty())
        text = setLoadText;
    else if (!result.rows.empty())
        text = statusText;
    else
        text = warningText.isNotEmpty() ? warningText : tr ("Parameter wählen und \"Set erzeugen\".");
    statusLabel.setText (text, juce::dontSendNotification);
}

void SetCreatorPanel::applyRoleChoice()
{
    // restoringState blocks changes of the box that come from restoring a state, which would
    // otherwise be recorded as a new edit.
    if (restoringState || selectedRow < 0 || selectedRow >= getNumRows())
        return;
    const int id = roleBox.getSelectedId();
    if (id < 1 || id > (int)setcreator::roleNames.size())
        return;
    const juce::String role = setcreator::roleNames[(size_t)id - 1];
    // Choosing the role the row already has adds no undo step and leaves the status text alone.
    if (result.rows[(size_t)selectedRow].role == role)
        return;
    pushUndo();
    result.rows[(size_t)selectedRow].role = role;
    applyManualEdit (selectedRow);
}
