/*
 * Gives the set page undo and redo through two stacks of whole-state snapshots. pushUndo() stores
 * the present state before a change; undo() and redo() put the present state on the opposite stack
 * and restore the one they pop. takeSnapshot() and applySnapshot() have to cover the same fields,
 * since one missing from either would not come back with the rest. While a snapshot is applied,
 * restoringState is up, so handlers set off by it record no steps of their own.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "settings/Localisation.h"

// Reads most settings straight from the controls, so a control must already show its value when
// the snapshot is taken.
SetCreatorPanel::StateSnapshot SetCreatorPanel::takeSnapshot() const
{
    StateSnapshot s;
    s.candidates = candidates; // shares the immutable list, copies only the additions
    s.result = result;
    s.selectedRow = selectedRow;
    s.statusText = statusText;
    s.warningText = warningText;
    s.sourceId = sourceBox.getSelectedId();
    s.shapeId = shapeBox.getSelectedId();
    s.characterId = characterBox.getSelectedId();
    s.keyModeId = keyModeBox.getSelectedId();
    s.deckViewId = deckViewBox.getSelectedId();
    s.minutes = minutesSlider.getValue();
    s.bpmMin = bpmRangeSlider.getMinValue();
    s.bpmMax = bpmRangeSlider.getMaxValue();
    s.preferredBpmStart = preferredBpmSlider.getMinValue();
    s.preferredBpmEnd = preferredBpmSlider.getMaxValue();
    s.energyStart = energyStartSlider.getValue();
    s.energyMax = energyMaxSlider.getValue();
    s.energyEnd = energyEndSlider.getValue();
    s.relief = reliefSlider.getValue();
    s.variety = varietySlider.getValue();
    s.creativity = creativitySlider.getValue();
    s.peaks = (int)peaksSlider.getValue();
    s.artistDistance = (int)artistDistanceSlider.getValue();
    s.maxPerArtist = (int)maxPerArtistSlider.getValue();
    s.strictBpm = strictBpmToggle.getToggleState();
    s.noSameArtist = noSameArtistToggle.getToggleState();
    s.allowKeyClash = allowKeyClashToggle.getToggleState();
    s.keyMoveLimits = keyMoveLimits;
    s.variantTargets = variantTargets;
    s.preferredKeys = preferredKeys;
    s.excludedKeys = excludedKeys;
    s.profiMode = profiMode;
    s.editingPlaylistId = editedSetId;
    s.editingPlaylistName = setName;
    s.cueStates = cueStates;
    s.keyOverrides = keyOverrides;
    s.mandatoryIds = mandatoryIds;
    s.excludedIds = excludedIds;
    s.revision = editRevision;
    return s;
}

// Call it before altering anything, as the step holds the state found at the call. The snapshot
// also comes before markEdited(), so whatever that call changes is not part of the stored step.
void SetCreatorPanel::pushUndo (bool changesSet)
{
    // A step recorded during a restore would also empty the redo stack that the restore may have
    // just filled.
    if (restoringState)
        return;
    undoStack.push_back (takeSnapshot());
    if (changesSet)
        markEdited();
    // One step is added per call, so dropping the oldest one is enough. undo() and redo() move
    // steps from stack to stack without changing their total and need no limit.
    if (undoStack.size() > (size_t)maxUndoSteps)
        undoStack.erase (undoStack.begin());
    // After a new change the redo steps no longer follow from the present state.
    redoStack.clear();
    updateUndoButtons();
}

void SetCreatorPanel::updateUndoButtons()
{
    undoButton.setEnabled (!undoStack.empty());
    redoButton.setEnabled (!redoStack.empty());
}

// With A and B on the undo stack and C on screen, C goes to the redo stack, B is restored and A
// remains. The present state must be saved before applySnapshot() overwrites it.
void SetCreatorPanel::undo()
{
    if (undoStack.empty())
        return;
    redoStack.push_back (takeSnapshot());
    auto s = std::move (undoStack.back());
    undoStack.pop_back();
    applySnapshot (s);
    updateUndoButtons();
}

void SetCreatorPanel::redo()
{
    if (redoStack.empty())
        return;
    undoStack.push_back (takeSnapshot());
    auto s = std::move (redoStack.back());
    redoStack.pop_back();
    applySnapshot (s);
    updateUndoButtons();
}

void SetCreatorPanel::applySnapshot (const StateSnapshot& s)
{
    editRevision = s.revision;
    restoringState = true;
    stopPreview();
    candidates = s.candidates;
    result = s.result;
    // An empty result makes the upper limit -1, which means no selection; five rows allow -1 to 4.
    selectedRow = juce::jlimit (-1, (int)result.rows.size() - 1, s.selectedRow);
    statusText = s.statusText;
    warningText = s.warningText;

    sourceBox.setSelectedId (s.sourceId, juce::dontSendNotification);
    minutesSlider.setValue (s.minutes, juce::dontSendNotification);
    shapeBox.setSelectedId (s.shapeId, juce::dontSendNotification);
    characterBox.setSelectedId (s.characterId, juce::dontSendNotification);
    bpmRangeSlider.setMinAndMaxValues (s.bpmMin, s.bpmMax, juce::dontSendNotification);
    preferredBpmSlider.setMinAndMaxValues (s.preferredBpmStart, s.preferredBpmEnd,
                                           juce::dontSendNotification);
    energyStartSlider.setValue (s.energyStart, juce::dontSendNotification);
    energyMaxSlider.setValue (s.energyMax, juce::dontSendNotification);
    energyEndSlider.setValue (s.energyEnd, juce::dontSendNotification);
    reliefSlider.setValue (s.relief, juce::dontSendNotification);
    varietySlider.setValue (s.variety, juce::dontSendNotification);
    creativitySlider.setValue (s.creativity, juce::dontSendNotification);
    peaksSlider.setValue (s.peaks, juce::dontSendNotification);
    artistDistanceSlider.setValue (s.artistDistance, juce::dontSendNotification);
    maxPerArtistSlider.setValue (s.maxPerArtist, juce::dontSendNotification);
    strictBpmToggle.setToggleState (s.strictBpm, juce::dontSendNotification);
    noSameArtistToggle.setToggleState (s.noSameArtist, juce::dontSendNotification);
    allowKeyClashToggle.setToggleState (s.allowKeyClash, juce::dontSendNotification);

    keyMoveLimits = s.keyMoveLimits;
    variantTargets = s.variantTargets;
    preferredKeys = s.preferredKeys;
    excludedKeys = s.excludedKeys;
    keyModeBox.setSelectedId (s.keyModeId, juce::dontSendNotification);

    const int shownDeck = previewDeck;
    // Box ids start at 1 and decks at 0. Id 0, nothing chosen, gives deck 0, and an id above
    // deckCount falls on the last deck.
    previewDeck = s.deckViewId >= 1 ? juce::jmin (s.deckViewId, deckCount) - 1 : 0;
    deckViewBox.setSelectedId (previewDeck + 1, juce::dontSendNotification);
    if (previewDeck != shownDeck)
        restartWaveformRequests();

    syncKeyMoveBoxes();
    mandatoryIds = s.mandatoryIds;
    excludedIds = s.excludedIds;
    updateTrackRuleButtons();
    syncSimpleRow();
    // Set a second time so that the stored choice stands whatever the sync calls in between did to
    // the box.
    keyModeBox.setSelectedId (s.keyModeId, juce::dontSendNotification);

    profiMode = s.profiMode;
    editedSetId = s.editingPlaylistId;
    setName = s.editingPlaylistName;
    cueStates = s.cueStates;
    keyOverrides = s.keyOverrides;
    saveButton.setButtonText (editedSetId > 0 ? tr ("KVO-Playlist aktualisieren")
                                              : tr ("Als Playlist speichern"));
    if (!profiMode)
        advancedRulesOpen = false;
    simpleModeButton.setToggleState (!profiMode, juce::dontSendNotification);
    profiModeButton.setToggleState (profiMode, juce::dontSendNotification);

    const bool hasRows = !result.rows.empty();
    saveButton.setEnabled (hasRows);
    headerSaveButton.setEnabled (hasRows);

    // The selection handling may overwrite selectedRow, so the row is kept aside. Deselecting
    // first makes selectRow() report a change even when the same row number was selected before;
    // otherwise the list would stay silent about the new content.
    const int row = selectedRow;
    rowsList.updateContent();
    rowsList.deselectAllRows(); // runs the selection handling with no row
    selectedRow = row;
    if (row >= 0)
        rowsList.selectRow (row);
    else
        refreshPreviewPane();
    // This still runs under restoringState; the flag drops only after the list and the row editor
    // have been refreshed.
    refreshRowEditor();
    restoringState = false;

    refreshStatusLine();
    // The restored mode may differ from the shown one, which changes the number of parameter cells
    // and the footer.
    resized();
    repaint();
}

// A mode change is an undo step of its own. The early return keeps a click on the active mode from
// adding an empty step and clearing redo.
void SetCreatorPanel::setMode (bool profi)
{
    if (profi == profiMode)
        return;
    pushUndo();
    profiMode = profi;
    if (!profi)
        advancedRulesOpen = false;
    simpleModeButton.setToggleState (!profi, juce::dontSendNotification);
    profiModeButton.setToggleState (profi, juce::dontSendNotification);
    resized();
    repaint();
}
