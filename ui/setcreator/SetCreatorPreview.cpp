// Per-track data of the selected row (cover, contributors, waveform with its grid, cue state),
// asked of the library once per track and dropped when it arrives too late, and the pre-listen
// player driven for the selected row.

#include "analysis/WaveformData.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

// Asks the library for the selected row's cover, contributors, waveform and cue state, and drives
// the library's pre-listen player for that row. Each request carries a weak reference to the
// panel; its answer goes into a map keyed by track id, and then the areas that show it are
// repainted. refreshPreviewPane brings what the maps hold to the strip and asks for nothing
// itself. Two ids guard against mixing up rows: cueTrackId names the track that cueState belongs
// to, previewTrackId the one last handed to the player. In both, 0 means none, so real track ids
// must be above 0.
juce::int64 SetCreatorPanel::selectedTrackId() const
{
    const auto* c = selectedCandidate();
    return c != nullptr ? c->id : 0;
}

// Goes from the selected row to its candidateIndex and from there into candidates, checking both
// steps. The pointer refers to an element of candidates, so use it before that list changes and
// don't store it.
const setplan::Candidate* SetCreatorPanel::selectedCandidate() const
{
    if (selectedRow < 0 || selectedRow >= (int)result.rows.size())
        return nullptr;
    const int index = result.rows[(size_t)selectedRow].candidateIndex;
    return candidates.isValidIndex (index) ? &candidates[(size_t)index] : nullptr;
}

void SetCreatorPanel::requestCover (juce::int64 trackId)
{
    if (trackId <= 0 || coverCache.count (trackId) > 0)
        return;
    // The empty image marks the cover as asked for, so repeated calls while the answer is on its
    // way, or after an empty answer, send nothing more. It has to be stored before the call: done
    // afterwards, it would wipe out an answer that came at once.
    coverCache[trackId] = juce::Image();
    ++coverRequests;
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.getCoverThumbnail (trackId,
                               [weak, trackId] (const juce::Image& image)
                               {
                                   auto* self = weak.get();
                                   if (self == nullptr)
                                       return;
                                   // Stored under the id that was asked for, not the current
                                   // selection, so an answer arriving after a row change still
                                   // lands at its own track.
                                   self->coverCache[trackId] = image;
                                   self->repaint (self->areas.overviewBody);
                               });
}

void SetCreatorPanel::requestContributors (juce::int64 trackId)
{
    // insert reports false for an id already in the set. The set, not the cache, decides whether
    // to ask, so a track without contributors is not asked for again.
    if (trackId <= 0 || !contributorRequested.insert (trackId).second)
        return;
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.getTrackContributors (trackId,
                                  [weak, trackId] (power::Contributors values, bool found)
                                  {
                                      auto* self = weak.get();
                                      if (self == nullptr)
                                          return;
                                      if (found)
                                          self->contributorCache[trackId] = values;
                                      // The footer's score counts energy and danceability too.
                                      const auto& a = self->areas;
                                      if (a.setCheckBody.isEmpty())
                                          self->repaint (a.overviewBody);
                                      else if (a.overviewBody.isEmpty())
                                          self->repaint (a.setCheckBody);
                                      else
                                          self->repaint (a.overviewBody.getUnion (a.setCheckBody));
                                      // These repaints run even when nothing was found, since
                                      // found only decides whether the cache gets an entry.
                                      self->repaint (a.footer);
                                      self->rowsList.repaint();
                                  });
}

void SetCreatorPanel::requestWaveform (juce::int64 trackId)
{
    if (trackId <= 0 || !waveformRequested.insert (trackId).second)
        return;
    juce::WeakReference<SetCreatorPanel> weak (this);
    // The generation is copied into the request and compared on arrival. If a request leaves with
    // 3 and a deck change raises the counter to 4, the answer is dropped instead of filling the
    // cleared cache with the earlier deck's data.
    const int generation = waveformGeneration;
    library.getMainWaveformData (
        trackId,
        [weak, trackId, generation] (std::shared_ptr<const WaveformData> data, double bpm, double firstBeat)
        {
            auto* self = weak.get();
            if (self == nullptr || generation != self->waveformGeneration)
                return;
            // Without data the cache gets no entry, but the grid is still stored and the answer
            // counted, and the pane then clears the strip's waveform. The id stays in
            // waveformRequested, so nothing asks again until restartWaveformRequests.
            if (data != nullptr)
                self->waveformCache[trackId] = std::move (data);
            self->beatGrids[trackId] = { bpm, firstBeat };
            ++self->waveformAnswers;
            self->refreshPreviewPane();
            self->repaint (self->areas.overviewBody);
        });
}

void SetCreatorPanel::restartWaveformRequests()
{
    // Raising the generation makes every answer still on its way stale. waveformRequested must be
    // emptied before the request below, which would otherwise return at once for a track already
    // asked for. Only the selected track is asked for here; others wait for their own
    // requestWaveform call.
    ++waveformGeneration;
    waveformCache.clear();
    waveformRequested.clear();
    requestWaveform (selectedTrackId());
}

// Clamps the deck to 0 .. deckCount - 1 and returns before the undo step when nothing changes, so
// choosing the same deck again leaves no entry in the undo stack.
void SetCreatorPanel::selectPreviewDeck (int deck)
{
    const int d = juce::jlimit (0, deckCount - 1, deck);
    if (d == previewDeck)
        return;
    if (!restoringState)
    {
        pushUndo (false);
        // The box tells its change when it already shows the new deck: undo goes to the old one.
        undoStack.back().deckViewId = previewDeck + 1;
    }
    previewDeck = d;
    restartWaveformRequests();
    refreshPreviewPane();
}

// Looks in three places, in this order: the state cached in cueStates, the state stored with the
// edited set, and the track's own state. A cached state is shown at once; the other two arrive by
// callback.
void SetCreatorPanel::requestDeckState (juce::int64 trackId)
{
    if (trackId <= 0)
        return;
    const auto adopt = [] (SetCreatorPanel& p, juce::int64 id, const StoredDeckState& state)
    {
        // The id and the state are always set together, since refreshPreviewPane draws markers
        // only when cueTrackId is the selected track. The loops are normalised before the first
        // one is selected, so the emptiness test sees the final list.
        p.cueTrackId = id;
        p.cueState = state;
        p.cueState.normaliseLoops();
        p.selectedLoop = p.cueState.savedLoops.empty() ? -1 : 0;
    };
    if (const auto cached = cueStates.find (trackId); cached != cueStates.end())
    {
        adopt (*this, trackId, cached->second);
        refreshPreviewPane();
        return;
    }

    // While the answer is awaited no track owns the cue state, so a refresh in between cannot draw
    // the previous row's markers on this one.
    cueTrackId = 0;
    cueState = StoredDeckState();
    previewStrip.clearMarkers();
    ++deckStateRequests;

    juce::WeakReference<SetCreatorPanel> weak (this);
    // The answer counts only while the requested track is still the selected row's.
    const auto stillWanted = [trackId] (SetCreatorPanel* p)
    { return p != nullptr && p->selectedTrackId() == trackId; };
    // This callback is copied into the set's callback as well, where it serves as the fallback. It
    // captures by value because it outlives this call.
    auto trackAnswer = [weak, trackId, adopt, stillWanted] (const StoredDeckState& state)
    {
        auto* self = weak.get();
        if (!stillWanted (self))
            return;
        // A state the page stored meanwhile (a set loaded or a replacement taken over) wins.
        const auto stored = self->cueStates.find (trackId);
        // Leaving a row and coming back before the answer can send two requests for one track. The
        // first answer fills cueStates, and the second then takes that entry instead of its own
        // state.
        adopt (*self, trackId, stored != self->cueStates.end() ? stored->second : state);
        self->cueStates[trackId] = self->cueState;
        self->refreshPreviewPane();
    };
    if (editedSetId <= 0)
    {
        library.getDeckState (trackId, trackAnswer);
        return;
    }
    library.getKvoPlaylistTrackState (
        editedSetId, trackId,
        [weak, trackId, adopt, stillWanted, trackAnswer] (const KvoPlaylistTrackState& answer)
        {
            auto* self = weak.get();
            if (self == nullptr)
                return;
            if (!answer.found)
            {
                // The fallback is asked for without checking the selection first; trackAnswer
                // makes that check when its own answer comes.
                self->library.getDeckState (trackId, trackAnswer);
                return;
            }
            if (!stillWanted (self))
                return;
            // As for the track's own state: what the page stored meanwhile (a replacement) wins,
            // with the key it brought.
            if (const auto stored = self->cueStates.find (trackId); stored != self->cueStates.end())
            {
                adopt (*self, trackId, stored->second);
                self->refreshPreviewPane();
                return;
            }
            adopt (*self, trackId, answer.state);
            self->cueStates[trackId] = self->cueState;
            // The row and the index need no bounds check here: stillWanted has just found a
            // candidate with this id through selectedCandidate, which checks both.
            const int index = self->result.rows[(size_t)self->selectedRow].candidateIndex;
            self->candidates.setKey ((size_t)index, answer.keyOverride);
            self->keyOverrides[trackId] = answer.keyOverride;
            self->refreshPreviewPane();
            // The stored key changes the transition scores: the footer's summary counts them.
            const auto& a = self->areas;
            self->repaint (a.previewCard.getUnion (a.timeline).getUnion (a.overviewBody));
            self->repaint (a.footer);
        });
}

// On any failure it returns quietly and leaves previewTrackId as it was, so callers must ask
// playerHoldsSelectedTrack before they use the player. A track already loaded is not loaded again,
// which would put it back to the start.
void SetCreatorPanel::ensurePreviewLoaded()
{
    const auto* c = selectedCandidate();
    if (c == nullptr || c->id == previewTrackId)
        return;
    // Tested before the juce::File is built, because JUCE asserts when that constructor is given a
    // relative path.
    if (c->filePath.isEmpty() || !juce::File::isAbsolutePath (c->filePath))
        return;
    const juce::File file (c->filePath);
    if (!file.existsAsFile())
        return;
    library.getAudioEngine().loadPreview (file, 0.0);
    previewTrackId = c->id;
}

bool SetCreatorPanel::playerHoldsSelectedTrack() const
{
    // The test against 0 is needed because selectedTrackId also gives 0 without a selection, and
    // two zeros would count as a match.
    return previewTrackId != 0 && previewTrackId == selectedTrackId();
}

void SetCreatorPanel::togglePreview()
{
    ensurePreviewLoaded();
    // When the selected file could not be loaded the player still holds an earlier one, which
    // must not start for this row. The engine's toggle does nothing without a loaded source.
    if (playerHoldsSelectedTrack())
        library.getAudioEngine().togglePreview();
}

// x is a share of the track's length from 0 to 1, not seconds. The file is loaded first, so a
// click on a row that has not been played yet seeks in its own track.
void SetCreatorPanel::seekPreview (double x)
{
    ensurePreviewLoaded();
    if (!playerHoldsSelectedTrack())
        return;
    // The player may still be opening the file; it takes the share of the length all the same.
    library.getAudioEngine().setPreviewPositionNormalised (juce::jlimit (0.0, 1.0, x));
    repaint (areas.previewCard);
}

void SetCreatorPanel::stopPreview()
{
    library.getAudioEngine().stopPreview();
    // Forgetting the id makes the next toggle or seek load the file again, and it stops the timer
    // from showing a play head.
    previewTrackId = 0;
}

// Length in seconds used to turn marker times into shares of the track. The player's length wins
// when it holds this track and already knows it; until then the candidate's durationSeconds stands
// in.
double SetCreatorPanel::editingLength() const
{
    const auto* c = selectedCandidate();
    if (c == nullptr)
        return 0.0;
    if (c->id == previewTrackId)
    {
        const double length = library.getAudioEngine().getPreviewLength();
        if (length > 0.0)
            return length;
    }
    return c->durationSeconds;
}

double SetCreatorPanel::normalisedPreviewPosition() const
{
    // The player may still hold another row's file (or another panel's): its play head says
    // nothing about the selected track then.
    if (!playerHoldsSelectedTrack())
        return 0.0;
    const auto& engine = library.getAudioEngine();
    const double length = engine.getPreviewLength();
    // Written as a negation so that a NaN length is turned away along with zero and negative ones.
    // At 60 of 240 seconds the method returns 0.25.
    if (!(length > 0.0))
        return 0.0;
    return juce::jlimit (0.0, 1.0, engine.getPreviewPosition() / length);
}

void SetCreatorPanel::timerCallback()
{
    // Comes before the strip's visibility test, so the timeline keeps moving when the preview
    // strip is hidden.
    if (marqueeActive && !result.rows.empty() && !areas.timeline.isEmpty())
        repaint (areas.timeline);

    if (!previewStrip.isVisible())
        return;
    auto& engine = library.getAudioEngine();
    const double length = previewTrackId != 0 ? engine.getPreviewLength() : 0.0;
    const bool playing = length > 0.0 && engine.isPreviewPlaying();
    // The card's time line shows the play state: drawn again while playing and once when it stops.
    if (playing || playing != previewShownPlaying)
        repaint (areas.previewCard);
    // Updated only after the comparison above; set earlier, it would hide the change from playing
    // to stopped and the last repaint would be lost.
    previewShownPlaying = playing;
    if (length > 0.0)
        previewStrip.setPlayState (engine.getPreviewPosition() / length, playing);
    else
        previewStrip.setPlayState (-1.0, false);
}

// Reads only the caches and the current cue state, so it can be called after every answer. Both
// paths end in refreshRowEditor, which keeps the row editor in step when the selection is gone
// too.
void SetCreatorPanel::refreshPreviewPane()
{
    const auto* c = selectedCandidate();
    const bool selected = c != nullptr;
    previewStrip.setVisible (selected && !areas.previewCard.isEmpty());
    roleBox.setVisible (selected && !areas.overviewBody.isEmpty());
    if (!selected)
    {
        previewStrip.clearMarkers();
        refreshRowEditor();
        return;
    }
    const auto found = waveformCache.find (c->id);
    // Covers a waveform still awaited as well as a track that has none. Clearing also puts the
    // strip's zoom and scroll back to the whole track.
    if (found == waveformCache.end() || found->second == nullptr)
        previewStrip.clearWaveform();
    else
        previewStrip.setWaveform (found->second, editingLength(), previewDeck);
    if (c->id == cueTrackId)
        previewStrip.setMarkers (cueState, editingLength(), selectedLoop);
    else
        previewStrip.clearMarkers();
    refreshRowEditor();
}

void SetCreatorPanel::wirePreviewControls()
{
    previewStrip.onTogglePlay = [this] { togglePreview(); };
    previewStrip.onSeek = [this] (double x) { seekPreview (x); };
    previewStrip.onCueMenu = [this] (double x, juce::Rectangle<int> area) { showCueMenu (x, area); };
    previewStrip.onHotCueAt = [this] (double x) { placeHotCueAt (x); };
    previewStrip.onMoveCue = [this] (int cue, double x) { setCue (cue, x); };
    previewStrip.onLoopEdge = [this] (bool isStart, double x) { moveLoopEdge (isStart, x); };

    deckViewBox.onChange = [this]
    {
        // Turns the item id back into a deck number, id 1 being deck 0; with no item selected the
        // id is 0 and deck 0 is taken.
        const int id = deckViewBox.getSelectedId();
        selectPreviewDeck (id > 0 ? id - 1 : 0);
    };
    keyOverrideBox.onChange = [this] { applyKeyOverrideChoice(); };

    // Cues share one numbering: 0 is the main cue and hot cue button i is cue i + 1, the same
    // numbers the strip passes to onMoveCue.
    mainCueButton.onClick = [this] { setCue (0, normalisedPreviewPosition()); };
    mainCueButton.onRightClick = [this] { showCueMetadataEditor (0, mainCueButton); };
    for (int i = 0; i < hotCueButtons.size(); ++i)
    {
        auto* b = hotCueButtons[i];
        // i and b are captured by value, as the handlers run long after the loop has ended.
        b->onClick = [this, i] { setCue (i + 1, normalisedPreviewPosition()); };
        b->onRightClick = [this, i, b] { showCueMetadataEditor (i + 1, *b); };
    }
    clearCuesButton.onClick = [this] { clearAllCues(); };
    cueSnapButton.onClick = [this]
    {
        updateSnapButtonTexts();
        repaint (areas.previewCard);
    };
    loopSnapButton.onClick = [this]
    {
        updateSnapButtonTexts();
        applyLoopLength();
    };
    loopInButton.onClick = [this] { setLoopEdgeAtPlayhead (true); };
    loopOutButton.onClick = [this] { setLoopEdgeAtPlayhead (false); };
    addLoopButton.onClick = [this] { addLoop(); };
    clearLoopButton.onClick = [this] { deleteSelectedLoop(); };
    loopLengthBox.onChange = [this]
    {
        loopLengthBeats = loopLengthForItemId (loopLengthBox.getSelectedId());
        applyLoopLength();
    };
    savedLoopBox.onChange = [this] { selectSavedLoopChoice(); };
    loopRepeatBox.onChange = [this] { applyRepeatChoice(); };
    loopRepeatEditor.onTextChange = [this] { applyRepeatEditorText(); };
    // The handlers above refresh these texts only on a click, so they need a first update here.
    updateSnapButtonTexts();
}
