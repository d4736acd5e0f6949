// The set rows' context menu, replacing a row's track from another source, loading a row into a
// deck, and the help and hover wiring of the page.
//
// The menu's choice, the picker's track list, the pick and a saved set's stored state all
// arrive later, when the row may hold another track (rows move, go, are regenerated or undone
// while the picker stays open). Each step therefore carries the row's candidate index and track
// id from when the menu opened and acts only while the row still holds them.

#include "audio/AudioEngine.h"
#include "library/DesktopFiles.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/ReplacementTrackDialog.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

namespace
{
// The smallest and largest size handed to launchPicker for the replacement dialog.
constexpr int pickerMinWidth = 480, pickerMinHeight = 430;
constexpr int pickerMaxWidth = 1100, pickerMaxHeight = 1500;
const juce::String separator = juce::String::fromUTF8 ("  \xc2\xb7  ");

// Gives an empty File for an empty or relative path, because juce::File would otherwise assert on
// a relative path or resolve it against the working directory. Callers test for the empty File.
juce::File fileOf (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Asks the disk on each call, and a folder does not count. The answer holds for that moment, so
// code that acts after a wait asks again instead of keeping the old result.
bool isRegularFile (const juce::String& path)
{
    const auto file = fileOf (path);
    return file != juce::File() && file.existsAsFile();
}

} // namespace

// Notes what a row holds now, for a later rowStillHolds. A row out of range or a candidate index
// that is not valid still gives a target, but one that rowStillHolds refuses, so callers test the
// target and need no range check of their own.
SetCreatorPanel::RowTarget SetCreatorPanel::rowTarget (int row) const
{
    RowTarget t;
    t.row = row;
    if (row >= 0 && row < (int)result.rows.size())
    {
        t.candidateIndex = result.rows[(size_t)row].candidateIndex;
        if (candidates.isValidIndex (t.candidateIndex))
            t.trackId = candidates[(size_t)t.candidateIndex].id;
    }
    return t;
}

// Compares both the candidate index and the track id at the remembered position. If row 3 held
// candidate 7 and a move put candidate 5 there, the target is dead: the track is not followed to
// its new row. The range and index checks come first because the later comparisons index with
// those values.
bool SetCreatorPanel::rowStillHolds (const RowTarget& t) const
{
    return t.row >= 0 && t.row < (int)result.rows.size() &&
           result.rows[(size_t)t.row].candidateIndex == t.candidateIndex &&
           candidates.isValidIndex (t.candidateIndex) && candidates[(size_t)t.candidateIndex].id == t.trackId;
}

// Where the row menu opens, in the row's own coordinates. A right press gives a single pixel at
// the pointer. A press in the zone at the right end gives a box that starts 10 pixels above the
// pointer, but not above 0: y 24 gives 14, y 4 gives 0. Any other press gives an empty rectangle,
// which means no menu.
juce::Rectangle<int> SetCreatorPanel::rowMenuArea (bool rightButton, juce::Point<int> pointer, int rowWidth)
{
    constexpr int glyphAreaWidth = 30, glyphAreaHeight = 28, glyphAreaLift = 10;
    if (rightButton)
        return { pointer.x, pointer.y, 1, 1 };
    if (pointer.x >= rowWidth - rowMenuGlyphZone)
        return { juce::jmax (rowWidth - rowMenuGlyphZone, 0), juce::jmax (pointer.y - glyphAreaLift, 0),
                 glyphAreaWidth, glyphAreaHeight };
    return {};
}

// Builds the menu from the state at this moment and returns an empty one for a row without a valid
// candidate. The item ids are the contract with handleRowMenuResult, which turns them back into an
// action, so a new item needs a branch there as well.
juce::PopupMenu SetCreatorPanel::buildRowMenu (int row) const
{
    juce::PopupMenu menu;
    const auto target = rowTarget (row);
    // The target was taken one line earlier, so this fails just for a bad row or candidate index.
    // The indexing below relies on it.
    if (!rowStillHolds (target))
        return menu;
    const auto& setRow = result.rows[(size_t)row];
    const auto& c = candidates[(size_t)target.candidateIndex];
    // Revealing and deck loading need the file on disk and are greyed out without it; replacing,
    // moving and setting the role work on the row alone.
    const bool isFile = isRegularFile (c.filePath);
    const int rows = (int)result.rows.size();

    menu.addSectionHeader (c.title);
    menu.addItem (rowMenuPreview, tr ("Vorhören / Pause"));
    menu.addItem (rowMenuReveal, tr ("Im Dateimanager zeigen"), isFile);
    juce::PopupMenu decks;
    for (int d = 0; d < rowMenuDeckCount; ++d)
        decks.addItem (rowMenuDeckFirst + d, tr ("Deck") + " " + juce::String (d + 1));
    menu.addSubMenu (tr ("In Deck laden"), decks, isFile);
    menu.addSeparator();

    juce::PopupMenu replace, playlists, otherSets;
    replace.addItem (rowMenuFromLibrary, tr ("Aus Bibliothek"));
    // The id carries the position in sources, not the playlist's own id, and both submenus share
    // that numbering. A set at sources[2] gets rowMenuSetFirst + 2 even when it is the first entry
    // of its submenu.
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& p = sources[i];
        if (p.kind == LibraryDatabase::djSetKind)
        {
            // The set being edited is not offered as a source for itself. Sources without tracks
            // are listed but cannot be chosen.
            if (p.id != editedSetId)
                otherSets.addItem (rowMenuSetFirst + (int)i, p.name, p.trackCount > 0);
        }
        else
            playlists.addItem (rowMenuPlaylistFirst + (int)i, p.name, p.trackCount > 0);
    }
    // Counted before the placeholder items go in. Afterwards both menus hold at least one item,
    // and an empty submenu would wrongly be enabled.
    const bool anyPlaylist = playlists.getNumItems() > 0, anySet = otherSets.getNumItems() > 0;
    if (!anyPlaylist)
        playlists.addItem (rowMenuNoPlaylist, tr ("Keine Playlist vorhanden"), false);
    if (!anySet)
        otherSets.addItem (rowMenuNoOtherSet, tr ("Keine andere KVO-Playlist vorhanden"), false);
    replace.addSubMenu (tr ("Aus Playlist"), playlists, anyPlaylist);
    replace.addSubMenu (tr ("Aus anderer KVO-Playlist"), otherSets, anySet);
    menu.addSubMenu (tr ("Track ersetzen"), replace);
    menu.addSeparator();

    juce::PopupMenu move;
    // Moves that would leave the row where it is are disabled. With 5 rows, row 0 can go down or
    // last, row 4 can go up or first, and a single row can do neither.
    move.addItem (rowMenuMoveUp, tr ("Eine Position nach oben"), row > 0);
    move.addItem (rowMenuMoveDown, tr ("Eine Position nach unten"), row + 1 < rows);
    move.addItem (rowMenuMoveFirst, tr ("An den Anfang"), row > 0);
    move.addItem (rowMenuMoveLast, tr ("Ans Ende"), row + 1 < rows);
    menu.addSubMenu (tr ("Verschieben"), move);

    juce::PopupMenu roles;
    // The row stores the untranslated role name, so the tick compares that and just the shown text
    // goes through tr.
    for (size_t i = 0; i < setcreator::roleNames.size(); ++i)
        roles.addItem (rowMenuRoleFirst + (int)i, tr (setcreator::roleNames[i]), true,
                       setRow.role == setcreator::roleNames[i]);
    menu.addSubMenu (tr ("Rolle setzen"), roles);
    menu.addSeparator();
    menu.addItem (rowMenuRemove, tr ("Aus dem Set entfernen"));
    return menu;
}

// Opens the menu without waiting for the choice. The target travels by value in the callback, and
// the weak reference covers a panel that is deleted while the menu is open.
void SetCreatorPanel::showRowMenu (int row, juce::Rectangle<int> screenArea)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto target = rowTarget (row);
    if (!rowStillHolds (target))
        return;
    auto menu = buildRowMenu (row);
    menu.setLookAndFeel (chromeLookAndFeel.get());
    juce::WeakReference<SetCreatorPanel> weak (this);
    // A menu closed without a choice reports 0, which JUCE keeps free of item ids, so it must
    // match no branch of the handler.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                        [weak, target] (int choice)
                        {
                            if (auto* self = weak.get())
                                self->handleRowMenuResult (choice, target);
                        });
}

// Decodes the id that buildRowMenu gave out, after checking that the row still holds the track the
// menu was opened for. The order of the branches matters: the playlist range ends at
// rowMenuSetFirst and the set range has no upper end. Ids tested after those two branches must
// therefore lie outside the playlist range and below rowMenuSetFirst, or they would be taken for a
// source.
void SetCreatorPanel::handleRowMenuResult (int choice, const RowTarget& target)
{
    if (!rowStillHolds (target))
        return;
    const int row = target.row;
    const auto path = candidates[(size_t)target.candidateIndex].filePath;
    // An index outside sources gives nullptr, and the choice then opens no picker.
    const auto sourceAt = [this] (int index) -> const LibraryDatabase::PlaylistInfo*
    { return index >= 0 && (size_t)index < sources.size() ? &sources[(size_t)index] : nullptr; };

    if (choice == rowMenuPreview)
    {
        // togglePreview takes no row, so the row is selected first, replacing any other selection.
        rowsList.selectRow (row, false, true);
        togglePreview();
    }
    else if (choice == rowMenuReveal)
    {
        if (isRegularFile (path))
            desktop::revealInFileManager (fileOf (path));
    }
    else if (choice >= rowMenuDeckFirst && choice < rowMenuDeckFirst + rowMenuDeckCount)
        loadRowIntoDeck (target, choice - rowMenuDeckFirst);
    else if (choice == rowMenuFromLibrary)
        openReplacementPicker (row, 0, false, tr ("Bibliothek"));
    else if (choice >= rowMenuPlaylistFirst && choice < rowMenuSetFirst)
    {
        if (const auto* source = sourceAt (choice - rowMenuPlaylistFirst))
            openReplacementPicker (row, source->id, false, source->name);
    }
    else if (choice >= rowMenuSetFirst)
    {
        if (const auto* source = sourceAt (choice - rowMenuSetFirst))
            openReplacementPicker (row, source->id, true, source->name);
    }
    else if (choice == rowMenuMoveUp)
        moveRow (row, row - 1);
    else if (choice == rowMenuMoveDown)
        moveRow (row, row + 1);
    else if (choice == rowMenuMoveFirst)
        moveRow (row, 0);
    else if (choice == rowMenuMoveLast)
        moveRow (row, (int)result.rows.size() - 1);
    else if (choice >= rowMenuRoleFirst && choice < rowMenuRoleFirst + (int)setcreator::roleNames.size())
    {
        // The undo step is taken before the role changes, so that it holds the old one.
        pushUndo();
        result.rows[(size_t)row].role = setcreator::roleNames[(size_t)(choice - rowMenuRoleFirst)];
        applyManualEdit (row);
    }
    else if (choice == rowMenuRemove)
        removeRow (row);
}

// Queries the source, offers its usable tracks in a dialog and puts the pick into the row. A
// playlistId of 0 stands for the whole library. With fromSet the pick also brings the key and cues
// stored for it in that set, which takes a second query. The target is fixed at the start and
// checked again after each wait.
void SetCreatorPanel::openReplacementPicker (int row, juce::int64 playlistId, bool fromSet,
                                             const juce::String& sourceName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto target = rowTarget (row);
    if (!rowStillHolds (target))
        return;
    LibraryDatabase::Query query;
    query.playlistId = playlistId;
    // A playlist is listed in its own order; the library has no positions, so it goes by title.
    query.sortColumn = playlistId > 0 ? "playlist_position" : "title";
    query.ascending = true;

    juce::WeakReference<SetCreatorPanel> weak (this);
    library.queryTracks (query,
                         [weak, target, playlistId, fromSet, sourceName] (std::vector<TrackRow> rows)
                         {
                             auto* self = weak.get();
                             if (self == nullptr || !self->rowStillHolds (target))
                                 return;
                             // A dialog that is still open is closed before the new one is
                             // launched. This waits for the query's answer, so a row that changed
                             // meanwhile leaves the open dialog alone.
                             self->closeActiveDialog();
                             std::vector<TrackRow> offered;
                             // The same conditions replaceRowTrack insists on, applied early so
                             // that the list offers no track it would refuse. A tempo of 0 means
                             // the track cannot be planned with.
                             for (auto& r : rows)
                                 if (r.bpm > 0.0 && !r.missing)
                                     offered.push_back (std::move (r));

                             auto onChosen = [weak, target, playlistId, fromSet] (const TrackRow& track)
                             {
                                 auto* panel = weak.get();
                                 if (panel == nullptr || !panel->rowStillHolds (target))
                                     return;
                                 // Without a set there is no stored state to fetch; the empty
                                 // state goes with takeState false, and replaceRowTrack then reads
                                 // the track's own cues.
                                 if (!fromSet)
                                 {
                                     panel->replaceRowTrack (target.row, track, false, {});
                                     return;
                                 }
                                 // Cues and key are stored per set and track, so they are asked
                                 // for by both ids. The row can change during this wait too, hence
                                 // the third check before replacing.
                                 panel->library.getKvoPlaylistTrackState (
                                     playlistId, track.id,
                                     [weak, target, track] (const KvoPlaylistTrackState& state)
                                     {
                                         auto* p = weak.get();
                                         if (p != nullptr && p->rowStillHolds (target))
                                             p->replaceRowTrack (target.row, track, true, state);
                                     });
                             };
                             auto onCancel = [weak]
                             {
                                 if (auto* panel = weak.get())
                                     panel->closeActiveDialog();
                             };

                             auto dialog = std::make_unique<ReplacementTrackDialog> (
                                 sourceName, std::move (offered), std::move (onChosen), onCancel);
                             // Taken before the dialog is moved into launchPicker, since the
                             // pointer is empty afterwards. The move hands over ownership but
                             // leaves the dialog where it is in memory, so the reference stays
                             // valid as long as the dialog lives.
                             auto& search = dialog->searchBox;
                             self->launchPicker (std::move (dialog),
                                                 tr ("Track ersetzen") + separator + sourceName,
                                                 { pickerMinWidth, pickerMinHeight },
                                                 { pickerMaxWidth, pickerMaxHeight }, search);
                         });
}

// Puts a track into a row as a new candidate, then brings the cached cues, the total time and the
// contributors in line with it. Bad input changes nothing and leaves no undo step. The test is
// written as !(bpm > 0) so that a NaN tempo is refused as well.
void SetCreatorPanel::replaceRowTrack (int row, const TrackRow& track, bool takeState,
                                       const KvoPlaylistTrackState& state)
{
    if (row < 0 || row >= (int)result.rows.size() || track.id < 1 || !(track.bpm > 0.0) || track.missing)
        return;
    pushUndo();
    setplan::Candidate c;
    c.id = track.id;
    c.filePath = track.filePath;
    c.title = track.title;
    c.artist = track.artist;
    c.key = track.key;
    c.genre = track.genre;
    c.bpm = track.bpm;
    c.power = track.powerScore;
    c.durationSeconds = track.duration;
    c.rating = track.rating;
    c.gridConfidence = track.gridConfidence;
    // The track row brings no such figures here, so a negative value outside the 0 to 1 range
    // stands in. requestContributors below asks for the track's contributors.
    c.energy = -1.0;
    c.danceability = -1.0;
    // A state that was asked for but not found is handled like a pick from the library.
    if (takeState && state.found)
    {
        c.key = state.keyOverride;
        cueStates[track.id] = state.state;
        keyOverrides[track.id] = state.keyOverride;
    }
    else
    {
        // Drops what an earlier use of this track left behind. The callback below takes a present
        // entry as a sign that newer cues have arrived, so a stale one would block the track's
        // own.
        cueStates.erase (track.id);
        keyOverrides.erase (track.id);
        // The track's own stored cues, also where the edited set holds it with others; asked
        // before the row's selection asks the set, so that they are the ones the pane takes.
        juce::WeakReference<SetCreatorPanel> weak (this);
        library.getDeckState (track.id,
                              [weak, id = track.id] (const StoredDeckState& own)
                              {
                                  auto* self = weak.get();
                                  // An entry that appeared while the query ran is newer than this
                                  // answer and is kept.
                                  if (self == nullptr || self->cueStates.count (id) > 0)
                                      return;
                                  // Copied because the answer is const and normaliseLoops changes
                                  // the state.
                                  auto state = own;
                                  state.normaliseLoops();
                                  self->cueStates[id] = state;
                                  // The pane is refreshed just when this track is the selected
                                  // one; otherwise the state waits in the cache.
                                  if (self->selectedTrackId() == id)
                                      self->requestDeckState (id);
                              });
    }
    // c is moved from here, so the code below reads the id from track.
    result.rows[(size_t)row].candidateIndex = candidates.append (std::move (c));

    // Summed afresh over the whole set instead of adjusted by the difference. Tracks of 240, 300
    // and 360 seconds give 900 seconds, so 15 minutes.
    double seconds = 0.0;
    for (const auto& r : result.rows)
        if (candidates.isValidIndex (r.candidateIndex))
            seconds += candidates[(size_t)r.candidateIndex].durationSeconds;
    result.totalMinutes = seconds / 60.0;
    requestContributors (track.id);
    // Last, so that it works on the new candidate and the new total.
    applyManualEdit (row);
}

// The deck counts from 0, and the question shows it from 1. A deck that is not playing is loaded
// at once; a playing one asks first and loads from the answer.
void SetCreatorPanel::loadRowIntoDeck (const RowTarget& target, int deck)
{
    // rowStillHolds must stand before the file check, which indexes candidates with the target's
    // index.
    if (deck < 0 || deck >= rowMenuDeckCount || !rowStillHolds (target) ||
        !isRegularFile (candidates[(size_t)target.candidateIndex].filePath))
        return;
    if (library.getAudioEngine().getDeck (deck).getState() != Deck::State::Playing)
    {
        loadRowFile (target, deck);
        return;
    }
    // The library panel's question: a load would cut the track on air.
    const auto number = juce::String (deck + 1);
    juce::WeakReference<SetCreatorPanel> weak (this);
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (tr ("Deck ") + number + tr (" spielt gerade"))
            .withMessage (tr ("Auf Deck ") + number +
                          tr (" läuft gerade ein Track.\n\nWirklich mit dem neuen Track überladen?"))
            .withButton (tr ("Ja"))
            .withButton (tr ("Nein")),
        [weak, target, deck] (int answer)
        {
            // Just 1, the result of the first button, loads. Any other answer leaves the deck as
            // it is.
            if (answer == 1 && weak != nullptr)
                weak->loadRowFile (target, deck);
        });
}

// Checks the row and the file once more, because the question may have stood open while the set
// was edited or the file went away.
void SetCreatorPanel::loadRowFile (const RowTarget& target, int deck)
{
    if (!rowStillHolds (target))
        return;
    const auto path = candidates[(size_t)target.candidateIndex].filePath;
    if (isRegularFile (path))
        library.loadIntoDeck (deck, fileOf (path), editedSetId);
}

//==============================================================================
void SetCreatorPanel::wireMenusAndHelp()
{
    helpButton.onClick = [this] { showHelpMessage(); };
    minutesSlider.onValueChange = [this] { controlsCanvas.repaint(); };
    previewStrip.onHover = [this] (juce::Point<int> point, double position, bool overview)
    { showStripHoverInfo (point, position, overview); };
    previewStrip.onHoverEnd = [this] { hoverPopup.hide(); };
}

void SetCreatorPanel::showHelpMessage()
{
    juce::AlertWindow::showMessageBoxAsync (
        juce::MessageBoxIconType::InfoIcon, tr ("Set Creator"),
        tr ("Filter festlegen, Set generieren, Verlauf und Übergänge prüfen und anschließend als Playlist "
            "speichern."));
}

// Receives the position as a fraction of the track's length and the point in the strip's
// coordinates.
void SetCreatorPanel::showStripHoverInfo (juce::Point<int> stripPoint, double position, bool overview)
{
    if (selectedRow < 0 || selectedRow >= (int)result.rows.size())
        return;
    const double d = editingLength();
    // At 240 seconds, 0.25 gives 60 and 1.2 is held at 240. The inner jmax keeps the upper limit
    // from falling below the lower one when the length is negative.
    const double t = juce::jlimit (0.0, juce::jmax (d, 0.0), position * d);
    const auto title = overview ? tr ("Track-Übersicht") : tr ("Waveform-Detail");
    const auto hint = overview ? tr ("Klicken oder ziehen: im ganzen Track positionieren")
                               : tr ("Mausrad: Zoom  ·  Ziehen: Waveform verschieben  ·  Klick: Position  ·  "
                                     "Umschalt+Klick: Hotcue");
    const auto text =
        title + separator + setcreator::timeText (t) + " / " + setcreator::timeText (d) + "\n" + hint;
    // The popup is placed within the panel's bounds, so the strip's point is converted to the
    // panel's coordinates first.
    hoverPopup.show (text, getLocalPoint (&previewStrip, stripPoint), getLocalBounds());
}
