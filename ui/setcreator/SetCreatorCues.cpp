// Cue, hot cue, loop and key editing of the selected row, with beat snapping to the track's
// stored grid, the row editor's controls, the cue menu and the cue text and colour editor.

#include "analysis/KeyNotation.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/CueMetadataEditor.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <cmath>

namespace
{
// Indexes the cue arrays and bounds each hot cue number here; hot cue n, counted from 1, sits at
// index n - 1.
constexpr int hotCueCount = StoredDeckState::numHotCues;
constexpr int wheelNumbers = 12;
// Key box item ids: 1 is no key, 2 to 13 are the minor keys and 14 to 25 the major keys, each in
// wheel order from 1 to 12.
constexpr int unknownKeyItemId = 1, firstMinorItemId = 2, firstMajorItemId = 14;
// Repeat box item ids: 1 is endless, 2 to 11 stand for 1 to 10 repeats, so the id is the count
// plus one, and 12 opens the free number field.
constexpr int endlessRepeatItemId = 1, lastCountRepeatItemId = 11, customRepeatItemId = 12;
constexpr int largestListedRepeat = 10;
// Hot cue n uses 100 + n to set and 200 + n to clear, so the two ranges stay apart only while
// hotCueCount is below 100.
constexpr int cueMenuMainSet = 100, cueMenuMainClear = 200;
constexpr double recogniseTolerance = 0.05, recogniseFloor = 0.002;

// The index is the wheel number minus one, so "Am" at index 7 is 8A. The order must match
// majorNames and the item ids of the key box.
const char* const minorNames[] = {
    "G#m", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m"
};
const char* const majorNames[] = { "B", "F#", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E" };

// Halves away from zero, as std::round does.
double snapToGrid (double t, double origin, double step, double length)
{
    // With an origin of 0.1 and a step of 0.5, a time of 10.3 is 20.4 steps in, rounds to 20 and
    // gives 10.1. The limit comes after the rounding, so a result at either end of the track can
    // lie off the grid. Callers must pass a step above zero.
    return juce::jlimit (0.0, juce::jmax (length, 0.0), std::round ((t - origin) / step) * step + origin);
}

// A negative length counts as zero, so the result is then 0 and never negative.
double clampToTrack (double t, double length)
{
    return t < 0.0 ? 0.0 : juce::jmin (t, juce::jmax (length, 0.0));
}

// Each channel multiplied by a factor and truncated, alpha kept.
juce::Colour scaled (juce::Colour c, double factor)
{
    // 200 at a factor of 1 / 1.45 is 137.9 and becomes 137. The factor must not exceed 1, or a
    // bright channel would no longer fit in eight bits.
    const auto ch = [factor] (juce::uint8 v) { return (juce::uint8) (v * factor); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

juce::Colour hotCueToken (int n)
{
    static const theme::ColourToken* const tokens[] = { &theme::hotcue1, &theme::hotcue2, &theme::hotcue3,
                                                        &theme::hotcue4, &theme::hotcue5, &theme::hotcue6,
                                                        &theme::hotcue7, &theme::hotcue8 };
    // The number is limited first, so the lookup cannot leave the table as long as it has an entry
    // for each hot cue.
    return theme::colour (*tokens[juce::jlimit (1, hotCueCount, n) - 1]);
}
} // namespace

// cueState holds the cues of cueTrackId, while storeCueState files it under the selected track.
// Editing is therefore allowed only while both are the same track; otherwise one track's cues
// would be saved under another's id.
bool SetCreatorPanel::cueEditAllowed() const
{
    const auto id = selectedTrackId();
    return id > 0 && id == cueTrackId;
}

// The stored grid's tempo wins over the candidate's own, so that snapping follows the same grid as
// rowFirstBeat. A grid without a positive tempo is passed over, and without a selected row the
// result is 0.
double SetCreatorPanel::rowTempo() const
{
    const auto* c = selectedCandidate();
    if (c == nullptr)
        return 0.0;
    if (const auto g = beatGrids.find (c->id); g != beatGrids.end() && g->second.bpm > 0.0)
        return g->second.bpm;
    return c->bpm;
}

// Gives the origin of the snapping grid. A track without a stored grid gets 0, so its beats are
// counted from the start of the file.
double SetCreatorPanel::rowFirstBeat() const
{
    const auto* c = selectedCandidate();
    if (c == nullptr)
        return 0.0;
    const auto g = beatGrids.find (c->id);
    return g != beatGrids.end() ? g->second.firstBeat : 0.0;
}

double SetCreatorPanel::rowBeatSeconds() const
{
    return beatSeconds (rowTempo());
}

// Falls back to the clamped time when there is no row, no usable beat length or no finite origin,
// so callers need no test of their own.
double SetCreatorPanel::snapToBeat (double t, double length) const
{
    const double r = clampToTrack (t, length);
    const double b = rowBeatSeconds();
    const double origin = rowFirstBeat();
    // Written as a negated comparison so that a NaN beat length is caught as well as zero and
    // negative ones.
    if (selectedCandidate() == nullptr || !(b > 0.0) || !std::isfinite (origin))
        return r;
    return snapToGrid (r, origin, b, length);
}

// Picks the grid for loop edges from the snap switch and the current loopLengthBeats. With a beat
// of 0.5 s and a half-beat loop the step is 0.25 s; on whole beats both edges of such a loop could
// land on the same spot.
double SetCreatorPanel::snapLoopTime (double t, double length) const
{
    if (!loopSnapButton.getToggleState())
        return clampToTrack (t, length);
    if (loopLengthBeats > 0.0 && loopLengthBeats < 1.0 && selectedCandidate() != nullptr)
    {
        const double step = rowBeatSeconds() * loopLengthBeats;
        // A fractional loop snaps to its own grid.
        if (step > 0.0)
            return snapToGrid (t, rowFirstBeat(), step, length);
    }
    return snapToBeat (t, length);
}

// Matches a measured length to the first listed one within tolerance. If the list holds 4, then
// 3.9 beats is 0.1 away, inside the 0.2 allowed, and counts as 4. A result of 0 means a free
// length.
double SetCreatorPanel::recognisedLoopBeats (double beats)
{
    for (const double m : loopLengths())
        if (std::abs (beats - m) < juce::jmax (recogniseTolerance * m, recogniseFloor))
            return m;
    return 0.0;
}

// Puts the working state into the map under the selected track's id. Whoever changes a loop must
// run syncPrimaryLoop first, or the stored copy keeps the old primary loop. Without a valid id
// nothing is stored or marked as edited.
void SetCreatorPanel::storeCueState()
{
    if (const auto id = selectedTrackId(); id > 0)
    {
        cueStates[id] = cueState;
        markEdited();
        // The overview card counts the stored cues and loops.
        repaint (areas.overviewBody);
    }
}

// Besides redrawing, refreshRowEditor measures the selected loop again and overwrites
// loopLengthBeats, so code that still needs the chosen length must read it before this call.
void SetCreatorPanel::showCueState()
{
    previewStrip.setMarkers (cueState, editingLength(), selectedLoop);
    refreshRowEditor();
}

// Sets the main cue for 0 or a hot cue for 1 and up, with x as a fraction of the track. Label and
// colour stay as they are, so moving a cue keeps its text.
void SetCreatorPanel::setCue (int cue, double x)
{
    if (!cueEditAllowed())
        return;
    ensurePreviewLoaded();
    const double len = editingLength();
    if (!(len > 0.0))
        return;
    double t = juce::jlimit (0.0, 1.0, x) * len;
    t = cueSnapButton.getToggleState() ? snapToBeat (t, len) : juce::jlimit (0.0, len, t);
    // The main cue counts as set only above 0, and snapping can pull an early time back to 0. This
    // lower bound therefore has to come after the snap.
    t = juce::jmax (t, minCueSeconds);
    if (cue == 0)
        cueState.cuePosition = t;
    else if (cue >= 1 && cue <= hotCueCount)
        cueState.hotCuePositions[(size_t)cue - 1] = t;
    else
        return;
    storeCueState();
    showCueState();
}

// Fills the lowest free slot, free being a negative position. Once all slots are taken, the hot
// cue nearest to the click is moved there instead.
void SetCreatorPanel::placeHotCueAt (double x)
{
    if (cueTrackId <= 0)
        return;
    for (int n = 1; n <= hotCueCount; ++n)
        if (cueState.hotCuePositions[(size_t)n - 1] < 0.0)
        {
            setCue (n, x);
            return;
        }
    const auto* c = selectedCandidate();
    // This time only ranks the distances; setCue works out the final position from x again, with
    // its own length and snapping.
    const double p = x * (c != nullptr ? c->durationSeconds : 0.0);
    int nearest = 1;
    for (int n = 2; n <= hotCueCount; ++n)
        if (std::abs (cueState.hotCuePositions[(size_t)n - 1] - p) <
            std::abs (cueState.hotCuePositions[(size_t)nearest - 1] - p))
            nearest = n; // strictly nearer: the lower number wins a tie
    setCue (nearest, x);
}

void SetCreatorPanel::clearCue (int cue)
{
    if (!cueEditAllowed())
        return;
    if (cue == 0)
    {
        // 0 is the unset value of the main cue, whereas hot cues use -1 because a hot cue at 0
        // counts as set. A colour of 0 means that the default colour is shown.
        cueState.cuePosition = 0.0;
        cueState.cueColour = 0;
        cueState.cueLabel.clear();
    }
    else if (cue >= 1 && cue <= hotCueCount)
    {
        const auto i = (size_t)cue - 1;
        cueState.hotCuePositions[i] = -1.0;
        cueState.hotCueColours[i] = 0;
        cueState.hotCueLabels[i].clear();
    }
    else
        return;
    storeCueState();
    showCueState();
}

// Resets the main cue and the hot cues in one step, with a single store at the end. Saved loops
// are left alone.
void SetCreatorPanel::clearAllCues()
{
    if (!cueEditAllowed())
        return;
    cueState.cuePosition = 0.0;
    cueState.cueColour = 0;
    cueState.cueLabel.clear();
    cueState.hotCuePositions.fill (-1.0);
    cueState.hotCueColours.fill (0);
    for (auto& l : cueState.hotCueLabels)
        l.clear();
    storeCueState();
    showCueState();
}

// Writes only label and colour, so a cue without a position can carry them too, and setCue will
// keep them when it is placed later.
void SetCreatorPanel::setCueMetadata (int cue, const juce::String& text, juce::Colour colour)
{
    if (cueTrackId <= 0 || cue < 0 || cue > hotCueCount || selectedTrackId() != cueTrackId)
        return;
    // Trimmed before cutting, so leading blanks do not use up the allowed length.
    const auto label = text.trim().substring (0, maxCueLabelLength);
    // Full alpha keeps a chosen colour apart from the stored 0 that means none: black becomes
    // 0xff000000.
    const auto argb = colour.withAlpha ((juce::uint8)255).getARGB();
    if (cue == 0)
    {
        cueState.cueLabel = label;
        cueState.cueColour = argb;
    }
    else
    {
        cueState.hotCueLabels[(size_t)cue - 1] = label;
        cueState.hotCueColours[(size_t)cue - 1] = argb;
    }
    storeCueState();
    showCueState();
    repaint (areas.previewCard);
}

// Mirrors the first complete loop of the list, not the selected one, into loopStart and loopEnd.
// Loops with a missing edge are passed over, and if no loop is complete both fields stay at -1.
// Run it after each change to savedLoops and before storing.
void SetCreatorPanel::syncPrimaryLoop()
{
    cueState.loopStart = cueState.loopEnd = -1.0;
    for (const auto& l : cueState.savedLoops)
        if (l.start >= 0.0 && l.start < l.end)
        {
            cueState.loopStart = l.start;
            cueState.loopEnd = l.end;
            break;
        }
}

// The pointer leads into the vector, so it must be fetched again after a loop is added or erased.
StoredDeckState::SavedLoop* SetCreatorPanel::selectedLoopEntry()
{
    // The unsigned cast turns the -1 for no selection into a huge number, so one comparison
    // rejects both negative and too large indexes.
    return (unsigned)selectedLoop < (unsigned)cueState.savedLoops.size()
               ? &cueState.savedLoops[(size_t)selectedLoop]
               : nullptr;
}

// Adds an endless loop at the playhead and selects it. The length comes from the chosen beats,
// from a fallback in beats if none is chosen, or from a fallback in seconds when the tempo is
// unknown.
void SetCreatorPanel::addLoop()
{
    if ((int)cueState.savedLoops.size() >= maxSavedLoops || !cueEditAllowed())
        return;
    ensurePreviewLoaded();
    const double len = editingLength();
    if (!(len > minAddLoopTrackSeconds))
        return;
    const double b = rowBeatSeconds();
    double d = b > 0.0 ? (loopLengthBeats > 0.0 ? loopLengthBeats : fallbackLoopBeats) * b
                       : juce::jmin (len, fallbackLoopSeconds);
    // The minimum wins over the track length here; the end is limited to the track when the loop
    // is stored below.
    d = d < minLoopSeconds ? minLoopSeconds : juce::jmin (d, len);
    double start = snapLoopTime (normalisedPreviewPosition() * len, len);
    // Near the end the loop moves back instead of shrinking: in a 200 s track an 8 s loop at 196
    // starts at 192. That start is no longer snapped.
    if (start + d > len)
        start = juce::jmax (len - d, 0.0);
    cueState.savedLoops.push_back ({ start, juce::jmin (start + d, len), StoredDeckState::endlessRepeats });
    selectedLoop = (int)cueState.savedLoops.size() - 1;
    syncPrimaryLoop();
    storeCueState();
    showCueState();
    repaint (areas.previewCard);
}

// Sets one edge of the selected loop, or of a new one if none is selected. With a chosen length
// and a known tempo the other edge follows; otherwise it is kept unless the two would cross.
void SetCreatorPanel::setLoopEdgeAtPlayhead (bool isStart)
{
    if (!cueEditAllowed())
        return;
    ensurePreviewLoaded();
    const double len = editingLength();
    if (!(len > 0.0))
        return;
    const double t = snapLoopTime (normalisedPreviewPosition() * len, len);
    if (selectedLoopEntry() == nullptr)
    {
        if ((int)cueState.savedLoops.size() >= maxSavedLoops)
            return;
        // Both edges start as -1, meaning not set. With a free length the loop stays half open
        // until the other edge is set, and syncPrimaryLoop ignores it until then.
        cueState.savedLoops.push_back ({ -1.0, -1.0, StoredDeckState::endlessRepeats });
        selectedLoop = (int)cueState.savedLoops.size() - 1;
    }
    // Looked up only now, because adding a loop above can move the vector's elements.
    auto& loop = *selectedLoopEntry();
    const double b = rowBeatSeconds();
    if (loopLengthBeats > 0.0 && b > 0.0)
    {
        const double l = loopLengthBeats * b;
        // At the edge of the track the loop gets shorter. Four beats of 0.5 s ending at 1.5 s
        // would start at -0.5, so it runs from 0 to 1.5.
        loop.start = isStart ? t : juce::jmax (t - l, 0.0);
        loop.end = isStart ? juce::jmin (t + l, len) : t;
    }
    else if (isStart)
    {
        loop.start = t;
        // A start at or behind the old end would give an empty or reversed loop, so the end is
        // dropped and has to be set again.
        if (loop.end >= 0.0 && t >= loop.end)
            loop.end = -1.0;
    }
    else
    {
        loop.end = t;
        // An unset start of -1 never gets here, since the snapped time is not negative.
        if (t <= loop.start)
            loop.start = -1.0;
    }
    syncPrimaryLoop();
    storeCueState();
    showCueState();
}

// Drags one edge of the selected loop to x, a fraction of the track, and then works out which
// listed length the result matches.
void SetCreatorPanel::moveLoopEdge (bool isStart, double x)
{
    if (!cueEditAllowed())
        return;
    const double len = editingLength();
    if (!(len > 0.0))
        return;
    // Snapping depends on loopLengthBeats, so it has to happen before that value is reset further
    // down.
    const double t = snapLoopTime (juce::jlimit (0.0, 1.0, x) * len, len);
    const double b = rowBeatSeconds();
    const bool snap = loopSnapButton.getToggleState();
    // The least distance between the edges is one grid step while snapping, which is a whole beat
    // or the fraction in use, and minLoopSeconds otherwise.
    const double m = snap && b > 0.0
                         ? b * (loopLengthBeats > 0.0 && loopLengthBeats < 1.0 ? loopLengthBeats : 1.0)
                         : minLoopSeconds;
    auto* loop = selectedLoopEntry();
    if (loop == nullptr)
        return;
    if (isStart)
        loop->start = clampLoopEdge (t, true, loop->end, m, len);
    else
        loop->end = clampLoopEdge (t, false, loop->start, m, len);
    // The length chosen before no longer holds once an edge has moved. With beats of 0.5 s, a new
    // distance of 2.02 s is 4.04 beats and is read as 4 if the list has it.
    loopLengthBeats = 0.0;
    if (snap && b > 0.0 && loop->start >= 0.0 && loop->start < loop->end)
        loopLengthBeats = recognisedLoopBeats ((loop->end - loop->start) / b);
    loopLengthBox.setSelectedId (loopLengthItemId (loopLengthBeats), juce::dontSendNotification);
    syncPrimaryLoop();
    storeCueState();
    showCueState();
}

// Fits the selected loop to the chosen length, counting from its start, or back from its end if
// only that is set. A loop with neither edge has nothing to measure from and is left alone.
void SetCreatorPanel::applyLoopLength()
{
    if (!cueEditAllowed())
        return;
    const double len = editingLength();
    auto* loop = selectedLoopEntry();
    if (!(len > 0.0) || loop == nullptr || (loop->start < 0.0 && loop->end < 0.0))
        return;
    if (loopLengthBeats > 0.0)
    {
        const double b = rowBeatSeconds();
        if (b > 0.0)
        {
            const double l = loopLengthBeats * b;
            if (loop->start >= 0.0)
            {
                // The start is snapped first and the end derived from it, so the length stays
                // exact unless the track ends sooner.
                loop->start = snapLoopTime (loop->start, len);
                loop->end = juce::jmin (loop->start + l, len);
            }
            else
            {
                loop->end = snapLoopTime (loop->end, len);
                loop->start = juce::jmax (loop->end - l, 0.0);
            }
        }
    }
    else if (loopSnapButton.getToggleState())
    {
        // A free length keeps the edges independent: each one that is set moves to its own nearest
        // grid point.
        if (loop->start >= 0.0)
            loop->start = snapLoopTime (loop->start, len);
        if (loop->end >= 0.0)
            loop->end = snapLoopTime (loop->end, len);
        // Both edges can round to the same beat: with beats of 0.5 s from 0, 10.1 and 10.2 both
        // become 10.0. The end is then dropped rather than keeping an empty loop.
        if (loop->start >= 0.0 && loop->end >= 0.0 && loop->start >= loop->end)
            loop->end = -1.0;
    }
    syncPrimaryLoop();
    storeCueState();
    showCueState();
}

// Turns the repeat box's item into a count for the selected loop: item 4 means 3 repeats. With
// nothing selected in the box the loop stays unchanged.
void SetCreatorPanel::applyRepeatChoice()
{
    auto* loop = selectedLoopEntry();
    if (loop == nullptr)
        return;
    const int id = loopRepeatBox.getSelectedId();
    int count = 0;
    if (id == endlessRepeatItemId)
        count = StoredDeckState::endlessRepeats;
    else if (id >= 2 && id <= lastCountRepeatItemId)
        count = id - 1;
    else if (id == customRepeatItemId)
        count = loopRepeatCount > 0 ? juce::jmin (loopRepeatCount, (int)StoredDeckState::maxRepeats) : 1;
    else
        return;
    loop->repeatCount = count;
    loopRepeatEditor.setVisible (id == customRepeatItemId);
    resized();
    syncPrimaryLoop();
    if (selectedTrackId() > 0)
        storeCueState();
    // showCueState is not used here: its refreshRowEditor picks the box item from the count, so a
    // custom count of 1 would jump to the listed item and hide the number field.
    previewStrip.setMarkers (cueState, editingLength(), selectedLoop);
    repaint (areas.previewCard);
}

// Takes over the typed count while the number field is showing. As in applyRepeatChoice, only the
// markers are updated, since a full refresh after typing the 1 of 16 would hide the field.
void SetCreatorPanel::applyRepeatEditorText()
{
    if (!loopRepeatEditor.isVisible())
        return;
    const int n = loopRepeatEditor.getText().getIntValue();
    // Empty or non-numeric text reads as 0, so the loop keeps its last count while the field is
    // being retyped.
    if (n <= 0)
        return;
    loopRepeatCount = juce::jmin (n, (int)StoredDeckState::maxRepeats);
    if (auto* loop = selectedLoopEntry())
    {
        loop->repeatCount = loopRepeatCount;
        syncPrimaryLoop();
        if (selectedTrackId() > 0)
            storeCueState();
        previewStrip.setMarkers (cueState, editingLength(), selectedLoop);
        repaint (areas.previewCard);
    }
}

void SetCreatorPanel::selectSavedLoopChoice()
{
    // Items are numbered from 1, so item 2 selects index 1, and an empty choice of 0 gives -1, no
    // loop.
    selectedLoop = juce::jmin ((int)cueState.savedLoops.size(), savedLoopBox.getSelectedId()) - 1;
    previewStrip.setMarkers (cueState, editingLength(), selectedLoop);
    refreshRowEditor();
    repaint (areas.previewCard);
}

void SetCreatorPanel::deleteSelectedLoop()
{
    if (!cueEditAllowed() || selectedLoopEntry() == nullptr)
        return;
    cueState.savedLoops.erase (cueState.savedLoops.begin() + selectedLoop);
    const int left = (int)cueState.savedLoops.size();
    // The same index now names the loop that followed. After deleting the last of three, index 2
    // falls back to 1, and an emptied list gives -1.
    selectedLoop = left == 0 ? -1 : juce::jmin (selectedLoop, left - 1);
    syncPrimaryLoop();
    storeCueState();
    showCueState();
}

// Replaces the row's key for this set and remembers it per track. Choosing the unknown item stores
// an empty key as an override; an id outside the known ranges stores the current key again.
void SetCreatorPanel::applyKeyOverrideChoice()
{
    const auto* c = selectedCandidate();
    if (c == nullptr)
        return;
    const int id = keyOverrideBox.getSelectedId();
    juce::String key = c->key;
    if (id == unknownKeyItemId)
        key = {};
    else if (id >= firstMinorItemId && id < firstMinorItemId + wheelNumbers)
        key = minorNames[id - firstMinorItemId];
    else if (id >= firstMajorItemId && id < firstMajorItemId + wheelNumbers)
        key = majorNames[id - firstMajorItemId];
    // Read before setKey, so that the id does not depend on c still pointing to a valid candidate
    // afterwards.
    const auto trackId = c->id;
    // Rows are in set order and candidates in list order, so the index has to come from the row.
    candidates.setKey ((size_t)result.rows[(size_t)selectedRow].candidateIndex, key);
    keyOverrides[trackId] = key;
    markEdited();
    const auto& a = areas;
    repaint (a.previewCard.getUnion (a.timeline).getUnion (a.overviewBody).getUnion (a.keyWheelCard));
    rowsList.repaintRow (selectedRow);
}

void SetCreatorPanel::updateSnapButtonTexts()
{
    cueSnapButton.setButtonText (cueSnapButton.getToggleState() ? "CUE-SNAP ON" : "CUE-SNAP OFF");
    loopSnapButton.setButtonText (loopSnapButton.getToggleState() ? "LOOP-SNAP ON" : "LOOP-SNAP OFF");
}

juce::Colour SetCreatorPanel::defaultCueColour (int cue) const
{
    return cue == 0 ? theme::colour (theme::accentWarning) : hotCueToken (cue);
}

// Brings the controls in line with the selected row and its cue state. Boxes and toggles are set
// without notification, since this also runs after edits and must not trigger the change handlers
// again.
void SetCreatorPanel::refreshRowEditor()
{
    const auto* c = selectedCandidate();
    const bool shown = c != nullptr && !areas.previewCard.isEmpty();
    juce::Component* const controls[] = { &keyOverrideBox, &deckViewBox,   &loopLengthBox,   &savedLoopBox,
                                          &loopRepeatBox,  &mainCueButton, &clearCuesButton, &cueSnapButton,
                                          &loopInButton,   &loopOutButton, &clearLoopButton, &loopSnapButton,
                                          &addLoopButton };
    for (auto* control : controls)
        control->setVisible (shown);
    for (auto* b : hotCueButtons)
        b->setVisible (shown);
    if (!shown)
    {
        loopRepeatEditor.setVisible (false);
        return;
    }

    // Key: the box's item for the row's key in any notation it may be written in.
    const auto& k = c->key;
    // Names, wheel codes and whatever keyToWheelCode can translate all lead to the same item. "Am"
    // or "8A" matches at n = 8 and gives item 9, "C" or "8B" gives item 21, and a key without a
    // match stays unknown.
    const auto wheel = keyToWheelCode (k);
    int keyId = unknownKeyItemId;
    for (int n = 1; n <= wheelNumbers; ++n)
    {
        const auto minorCode = juce::String (n) + "A", majorCode = juce::String (n) + "B";
        if (k == minorNames[n - 1] || k == minorCode || wheel == minorCode)
            keyId = n + 1;
        if (k == majorNames[n - 1] || k == majorCode || wheel == majorCode)
            keyId = n + 13;
    }
    keyOverrideBox.setSelectedId (keyId, juce::dontSendNotification);

    // While cueState still belongs to another track, the cue and loop controls are disabled and
    // the cue buttons fall back to their default look.
    const bool sameTrack = c->id == cueTrackId;
    const int loopCount = (int)cueState.savedLoops.size();
    // With no loops left this gives -1, the value for no selection.
    if (sameTrack && selectedLoop >= loopCount)
        selectedLoop = loopCount - 1;

    savedLoopBox.clear (juce::dontSendNotification);
    for (int i = 0; i < loopCount; ++i)
    {
        const auto count = cueState.savedLoops[(size_t)i].repeatCount;
        savedLoopBox.addItem (
            "Loop " + juce::String (i + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) +
                (count < 0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))
                           : juce::String (count) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97"))),
            i + 1);
    }
    savedLoopBox.setTextWhenNothingSelected (tr ("Kein Loop"));
    // For a selection of -1 this is item 0, which selects nothing and lets the placeholder text
    // show.
    savedLoopBox.setSelectedId (selectedLoop + 1, juce::dontSendNotification);

    const auto* loop =
        (unsigned)selectedLoop < (unsigned)loopCount ? &cueState.savedLoops[(size_t)selectedLoop] : nullptr;
    const double b = rowBeatSeconds();
    // Derived from the loop itself, so the box follows the selected loop. A loop with a missing
    // edge, or a row without a tempo, shows a free length.
    loopLengthBeats = 0.0;
    if (loop != nullptr && loop->start >= 0.0 && loop->start < loop->end && b > 0.0)
        loopLengthBeats = recognisedLoopBeats ((loop->end - loop->start) / b);
    loopLengthBox.setSelectedId (loopLengthItemId (loopLengthBeats), juce::dontSendNotification);

    int repeatId = 0;
    if (loop != nullptr)
    {
        if (loop->repeatCount < 0)
            repeatId = endlessRepeatItemId;
        else if (loop->repeatCount <= largestListedRepeat)
            repeatId = loop->repeatCount + 1;
        else
        {
            // Counts above 10 have no item of their own, so they go into the number field; the
            // false suppresses its change message.
            loopRepeatCount = loop->repeatCount;
            loopRepeatEditor.setText (juce::String (loopRepeatCount), false);
            repeatId = customRepeatItemId;
        }
    }
    loopRepeatBox.setSelectedId (repeatId, juce::dontSendNotification);
    loopRepeatEditor.setVisible (repeatId == customRepeatItemId);

    const auto cueTooltip = [] (const juce::String& label)
    {
        auto text = tr ("Rechtsklick: Text und Farbe");
        if (label.isNotEmpty())
            text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << label;
        return text;
    };
    // Styles main and hot cue buttons alike: the full colour when the cue is set, a darker shade
    // when it is not. The track check keeps another track's state, colour and label off the
    // buttons.
    const auto styleCue = [&] (CueEditButton& button, bool set, juce::uint32 stored, juce::Colour fallback,
                               double darken, const juce::String& label)
    {
        button.setEnabled (sameTrack);
        button.setToggleState (sameTrack && set, juce::dontSendNotification);
        const auto colour = sameTrack && stored != 0 ? juce::Colour (stored) : fallback;
        button.setColour (juce::TextButton::buttonColourId, scaled (colour, darken));
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setTooltip (cueTooltip (sameTrack ? label : juce::String()));
    };
    styleCue (mainCueButton, cueState.cuePosition > 0.0, cueState.cueColour, defaultCueColour (0), 1.0 / 1.45,
              cueState.cueLabel);
    bool anyCue = cueState.cuePosition > 0.0;
    for (int i = 0; i < hotCueButtons.size(); ++i)
    {
        // Unlike the main cue, a hot cue at exactly 0 counts as set.
        const bool set = cueState.hotCuePositions[(size_t)i] >= 0.0;
        anyCue = anyCue || set;
        styleCue (*hotCueButtons[i], set, cueState.hotCueColours[(size_t)i], defaultCueColour (i + 1),
                  2.0 / 3.0, cueState.hotCueLabels[(size_t)i]);
    }

    clearCuesButton.setEnabled (sameTrack && anyCue);
    // The length box stays usable without a loop, because addLoop and setLoopEdgeAtPlayhead use
    // the chosen length for a new one.
    for (auto* control : std::initializer_list<juce::Component*>{
             &cueSnapButton, &loopInButton, &loopOutButton, &loopLengthBox, &loopSnapButton })
        control->setEnabled (sameTrack);
    savedLoopBox.setEnabled (sameTrack && loopCount > 0);
    loopRepeatBox.setEnabled (sameTrack && loop != nullptr);
    loopRepeatEditor.setEnabled (sameTrack && loop != nullptr);
    addLoopButton.setEnabled (sameTrack && loopCount < maxSavedLoops);
    clearLoopButton.setEnabled (sameTrack && loop != nullptr);
}

// Clear items are enabled only for cues that are set, while the set items are always available,
// since setting an existing cue moves it.
juce::PopupMenu SetCreatorPanel::buildCueMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (cueMenuMainSet, tr ("Haupt-Cue hier setzen"));
    juce::PopupMenu setHot, clearHot;
    for (int n = 1; n <= hotCueCount; ++n)
    {
        setHot.addItem (cueMenuMainSet + n,
                        tr ("Hotcue") + " " + juce::String (n) + " " + tr ("hier setzen"));
        clearHot.addItem (cueMenuMainClear + n, tr ("Hotcue") + " " + juce::String (n),
                          cueState.hotCuePositions[(size_t)n - 1] >= 0.0);
    }
    menu.addSubMenu (tr ("Hotcue setzen"), setHot);
    menu.addSeparator();
    menu.addItem (cueMenuMainClear, tr ("Haupt-Cue löschen"), cueState.cuePosition > 0.0);
    menu.addSubMenu (tr ("Hotcue löschen"), clearHot);
    return menu;
}

// Maps the ids of buildCueMenu back to cue numbers: 103 sets hot cue 3 and 203 clears it. A menu
// closed without a choice returns 0 and matches no branch.
void SetCreatorPanel::handleCueMenuResult (int id, double x)
{
    if (id == cueMenuMainSet)
        setCue (0, x);
    else if (id > cueMenuMainSet && id <= cueMenuMainSet + hotCueCount)
        setCue (id - cueMenuMainSet, x);
    else if (id == cueMenuMainClear)
        clearCue (0);
    else if (id > cueMenuMainClear && id <= cueMenuMainClear + hotCueCount)
        clearCue (id - cueMenuMainClear);
}

void SetCreatorPanel::showCueMenu (double x, juce::Rectangle<int> screenArea)
{
    if (cueTrackId <= 0)
        return;
    // The menu answers later, when the panel may already be gone, so the callback holds only a
    // weak reference. x is captured as it was when the menu opened.
    juce::WeakReference<SetCreatorPanel> weak (this);
    buildCueMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                                  [weak, x] (int id)
                                  {
                                      if (auto* self = weak.get())
                                          self->handleCueMenuResult (id, x);
                                  });
}

void SetCreatorPanel::showCueMetadataEditor (int cue, juce::Component& anchor)
{
    if (cueTrackId <= 0 || cue < 0 || cue > hotCueCount)
        return;
    const auto& text = cue == 0 ? cueState.cueLabel : cueState.hotCueLabels[(size_t)cue - 1];
    const auto stored = cue == 0 ? cueState.cueColour : cueState.hotCueColours[(size_t)cue - 1];
    // The editor opens with the colour the button shows, which is the default one as long as none
    // is stored.
    const auto colour = stored != 0 ? juce::Colour (stored) : defaultCueColour (cue);
    juce::WeakReference<SetCreatorPanel> weak (this);
    auto editor = std::make_unique<CueMetadataEditor> (text, colour,
                                                       [weak, cue] (const juce::String& t, juce::Colour c)
                                                       {
                                                           if (auto* self = weak.get())
                                                               self->setCueMetadata (cue, t, c);
                                                       });
    // The call-out takes ownership of the editor. The anchor's bounds are converted because the
    // panel, as the parent, expects its own coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (editor),
                                            getLocalArea (&anchor, anchor.getLocalBounds()), this);
}
