/*
 * Saves the planned set as a playlist and loads a stored playlist back as an editable set. A save
 * runs as a chain of library calls: the track list first, then the track states, then the Key/BPM
 * rules, each started from the reply to the one before. A load fetches rows, roles and rules in
 * turn, has a setBuilder job assemble them and installs the outcome on the message thread.
 * editedSetId ties the two together: above 0 a save rewrites that playlist, otherwise it asks for
 * a name and creates one. Callbacks hold weak references, as the panel may be gone when a reply
 * arrives.
 */
#include "ui/setcreator/SetCreatorPanel.h"

#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "ui/look/TextPrompt.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
constexpr int allTracksItemId = 1;
// Entry i of sources has item id i + 2, since 1 is taken by the entry for all tracks and JUCE
// reserves 0 for no selection.
constexpr int firstSourceItemId = 2;
constexpr int shapeCount = 5;

const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

juce::String sourceItemText (const LibraryDatabase::PlaylistInfo& info)
{
    // The folder sign has no glyph in the Linux fonts here and shows as an empty box.
    const char* prefix = info.kind == LibraryDatabase::collectionKind ? "\xf0\x9f\x93\x81 " : "\xe2\x99\xab ";
    // The prefix is UTF-8, and a juce::String made from a plain char pointer expects ASCII, so it
    // needs the explicit CharPointer_UTF8.
    return juce::String (juce::CharPointer_UTF8 (prefix)) + info.name;
}

juce::String shortenedSetText (size_t tracksNamed)
{
    // %1 occurs twice in the text; replace substitutes each occurrence, so a single call fills in
    // both.
    return tr ("Nur die ersten %1 von %2 Tracks geladen – ein Set nimmt höchstens %1 Tracks; Speichern legt "
               "ein neues Set an.")
        .replace ("%1", juce::String (SetCreatorPanel::maxSetTracks))
        .replace ("%2", juce::String ((juce::int64)tracksNamed));
}

setplan::Candidate candidateFor (const TrackRow& row)
{
    setplan::Candidate c;
    c.id = row.id;
    c.filePath = row.filePath;
    c.title = row.title;
    c.artist = row.artist;
    c.key = row.key;
    c.genre = row.genre;
    c.bpm = row.bpm;
    c.power = row.powerScore;
    c.durationSeconds = row.duration;
    c.rating = row.rating;
    c.gridConfidence = row.gridConfidence;
    return c; // energy and danceability stay absent
}
} // namespace

// ---- saving ---------------------------------------------------------------------------------

juce::String SetCreatorPanel::defaultSetName() const
{
    // Item ids start at 1 and shapes at 0. With nothing selected the id 0 would give -1, which the
    // clamp turns into shape 0.
    const int shape = juce::jlimit (0, shapeCount - 1, shapeBox.getSelectedId() - 1);
    return tr ("Set") + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) +
           tr (setplan::curveShapeName (shape)) + " (" +
           juce::String ((int)std::round (result.totalMinutes)) + tr (" min") + ")";
}

// Lists the track ids in set order and skips rows without a valid candidate, so rows for A, B, A
// give A, B. buildTrackStates filters in the same way; change both together, or the stored states
// no longer match the stored tracks.
std::vector<juce::int64> SetCreatorPanel::setTrackIds() const
{
    // A track that occurs twice is stored once, at its first place: the set keeps one state
    // per track, and both save routes then store the same list.
    std::vector<juce::int64> ids;
    std::set<juce::int64> seen;
    ids.reserve (result.rows.size());
    for (const auto& row : result.rows)
        if (candidates.isValidIndex (row.candidateIndex))
        {
            const auto id = candidates[(size_t)row.candidateIndex].id;
            if (seen.insert (id).second)
                ids.push_back (id);
        }
    return ids;
}

// Names the tracks that a save reduces to one entry, as an addition to the status text, hence the
// leading space. The result is empty if no track occurs twice.
juce::String SetCreatorPanel::mergedTracksNote() const
{
    std::map<juce::int64, int> uses;
    juce::StringArray titles;
    for (const auto& row : result.rows)
        if (candidates.isValidIndex (row.candidateIndex))
        {
            const auto& c = candidates[(size_t)row.candidateIndex];
            // Testing for exactly 2 names a track once, however often it occurs: a third use
            // raises the count to 3 and adds nothing.
            if (++uses[c.id] == 2)
                titles.add (c.title.isNotEmpty() ? c.title : juce::File (c.filePath).getFileName());
        }
    if (titles.isEmpty())
        return {};
    return " " + tr ("Doppelt im Set, einmal gespeichert:") + " " + titles.joinIntoString (", ");
}

// Collects cues, key and role for each distinct track in the set. A track that occurs twice keeps
// the role of its first row, because later rows with the same id are skipped.
std::vector<KvoPlaylistTrackState> SetCreatorPanel::buildTrackStates() const
{
    std::vector<KvoPlaylistTrackState> states;
    std::set<juce::int64> seen;
    states.reserve (result.rows.size());
    for (const auto& row : result.rows)
    {
        if (!candidates.isValidIndex (row.candidateIndex))
            continue;
        const auto& c = candidates[(size_t)row.candidateIndex];
        if (!seen.insert (c.id).second)
            continue;
        KvoPlaylistTrackState s;
        s.trackId = c.id;
        // Only tracks with an entry in cueStates get hasState set here, so the flag tells a known
        // cue state from one that was never fetched or made in this panel.
        if (const auto cue = cueStates.find (c.id); cue != cueStates.end())
        {
            s.state = cue->second;
            s.hasState = true;
        }
        // Only a key chosen here is written: a row never opened keeps the key stored with the
        // set, and a new set takes the track's own.
        const auto key = keyOverrides.find (c.id);
        s.hasKeyOverride = key != keyOverrides.end();
        s.keyOverride = s.hasKeyOverride ? key->second : c.key;
        s.role = row.role;
        s.hasRole = true;
        s.found = false;
        states.push_back (std::move (s));
    }
    return states;
}

void SetCreatorPanel::savePlaylist()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (result.rows.empty())
        return;
    // A positive editedSetId means the set already exists in the library, so it is rewritten
    // without asking for a name.
    if (editedSetId > 0)
    {
        updateEditingPlaylist();
        return;
    }
    TextPrompt prompt;
    prompt.title = tr ("Als Playlist speichern");
    prompt.message = tr ("Name der neuen Playlist:");
    prompt.field = "name";
    prompt.initial = defaultSetName();
    prompt.confirmText = tr ("Speichern");
    juce::Component::SafePointer<SetCreatorPanel> safe (this);
    // The prompt is answered later, when the set may have changed, so doSavePlaylist checks again
    // for an empty result and collects the tracks only then.
    askForText (prompt,
                [safe] (const juce::String& name)
                {
                    if (safe != nullptr)
                        safe->doSavePlaylist (name);
                });
}

void SetCreatorPanel::doSavePlaylist (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (result.rows.empty())
        return;
    // Ids, states and the rules inside save are all taken before the first library call, so edits
    // made while the save runs cannot mix into it.
    const auto ids = setTrackIds();
    auto states = buildTrackStates();
    const auto save =
        pendingSave (tr ("Als KVO-Playlist mit Cues, Loop und Key gespeichert."),
                     tr ("Playlist gespeichert, Track-Daten konnten nicht gespeichert werden."));
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.createPlaylistWithTracks (name, ids,
                                      [weak, name, save, states = std::move (states)] (juce::int64 newId)
                                      {
                                          auto* self = weak.get();
                                          if (self == nullptr)
                                              return;
                                          // Without a valid id there is nothing to attach states
                                          // or rules to, so the chain stops. editedSetId is
                                          // unchanged, and another try asks for a name again.
                                          if (newId <= 0)
                                          {
                                              self->statusText = tr ("Speichern fehlgeschlagen.");
                                              self->finishSave();
                                              return;
                                          }
                                          // Adopted at once, also when its states fail below: the next save
                                          // then rewrites this set instead of making a second one of the same
                                          // name.
                                          self->editedSetId = newId;
                                          self->setName = name;
                                          self->saveButton.setButtonText (tr ("KVO-Playlist aktualisieren"));
                                          self->library.saveKvoPlaylistTrackStates (
                                              newId, states,
                                              [weak, newId, save] (bool ok)
                                              {
                                                  if (auto* panel = weak.get())
                                                      panel->saveRulesAndReport (newId, ok, save);
                                              });
                                      });
}

// Rewrites the playlist being edited in the same order as a new save: tracks, states, rules. If
// the tracks cannot be replaced, the later steps are left out.
void SetCreatorPanel::updateEditingPlaylist()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (editedSetId <= 0 || result.rows.empty())
        return;
    const auto ids = setTrackIds();
    auto states = buildTrackStates();
    // Loading another playlist can change editedSetId before the replies arrive, so the whole
    // chain works with this copy.
    const auto playlistId = editedSetId;
    const auto save =
        pendingSave (tr ("KVO-Playlist mit Cues, Loop und Key aktualisiert."),
                     tr ("Track-Reihenfolge aktualisiert, Track-Daten konnten nicht gespeichert werden."));
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.replacePlaylistTracks (playlistId, ids,
                                   [weak, playlistId, save, states = std::move (states)] (bool replaced)
                                   {
                                       auto* self = weak.get();
                                       if (self == nullptr)
                                           return;
                                       if (!replaced)
                                       {
                                           self->statusText = tr ("Aktualisieren fehlgeschlagen.");
                                           self->finishSave();
                                           return;
                                       }
                                       self->library.saveKvoPlaylistTrackStates (
                                           playlistId, states,
                                           [weak, playlistId, save] (bool ok)
                                           {
                                               if (auto* panel = weak.get())
                                                   panel->saveRulesAndReport (playlistId, ok, save);
                                           });
                                   });
}

// Freezes what the last step of a save needs: the rules as JSON, the note on merged tracks, both
// status texts and the edit revision at this moment.
SetCreatorPanel::PendingSave SetCreatorPanel::pendingSave (const juce::String& savedText,
                                                           const juce::String& failedText) const
{
    return { currentKeyBpmRules().toJson(), mergedTracksNote(), savedText, failedText, editRevision };
}

// Last step of both save routes. The rules are stored only if the track states were, and a failure
// of either ends with the same failure text.
void SetCreatorPanel::saveRulesAndReport (juce::int64 setId, bool statesSaved, const PendingSave& save)
{
    // The panel is a parameter instead of a capture, so the late reply can hand in the one it got
    // from the weak reference. The note on merged tracks is added on success and on failure alike.
    const auto report = [save] (SetCreatorPanel& panel, bool saved)
    {
        if (saved)
            panel.savedRevision = save.revision;
        panel.statusText = (saved ? save.savedText : save.failedText) + save.merged;
        if (saved)
        {
            // Keeps the success text together with the revision it describes, so the text can be
            // matched to that state of the set later.
            panel.revisionStatus = panel.statusText;
            panel.revisionStatusRevision = save.revision;
        }
        panel.finishSave();
    };
    if (!statesSaved)
    {
        report (*this, false);
        return;
    }
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.saveSetRules (setId, save.rules,
                          [weak, report] (bool saved)
                          {
                              if (auto* panel = weak.get())
                                  report (*panel, saved);
                          });
}

// Reads the rules from the controls and members. showKeyBpmRules is the reverse, so a new rule has
// to be added to both or it is lost between saving and loading.
SetKeyBpmRules SetCreatorPanel::currentKeyBpmRules() const
{
    SetKeyBpmRules r;
    r.bpmMin = bpmRangeSlider.getMinValue();
    r.bpmMax = bpmRangeSlider.getMaxValue();
    r.strictBpm = strictBpmToggle.getToggleState();
    r.preferredBpmStart = preferredBpmSlider.getMinValue();
    r.preferredBpmEnd = preferredBpmSlider.getMaxValue();
    r.keyModeId = keyModeBox.getSelectedId();
    r.allowKeyClash = allowKeyClashToggle.getToggleState();
    r.keyMoveLimits = keyMoveLimits;
    r.preferredKeys = preferredKeys;
    r.excludedKeys = excludedKeys;
    return r;
}

// Puts stored rules into the controls without notifications, so that no change handler pushes an
// undo step or alters the limits on the way.
void SetCreatorPanel::showKeyBpmRules (const SetKeyBpmRules& r)
{
    bpmRangeSlider.setMinAndMaxValues (r.bpmMin, r.bpmMax, juce::dontSendNotification);
    strictBpmToggle.setToggleState (r.strictBpm, juce::dontSendNotification);
    preferredBpmSlider.setMinAndMaxValues (r.preferredBpmStart, r.preferredBpmEnd,
                                           juce::dontSendNotification);
    allowKeyClashToggle.setToggleState (r.allowKeyClash, juce::dontSendNotification);
    keyMoveLimits = r.keyMoveLimits;
    preferredKeys = r.preferredKeys;
    excludedKeys = r.excludedKeys;
    // Has to follow the BPM slider and the clash toggle, because it derives the simple row from
    // them. It can also move the mode box: a stored mode 3 with the toggle off would turn into
    // mode 1 here.
    syncSimpleRow();
    // The simple row's sync picks a mode from the clash toggle; the stored mode wins.
    keyModeBox.setSelectedId (r.keyModeId, juce::dontSendNotification);
    syncKeyMoveBoxes();
    controlsCanvas.repaint();
}

void SetCreatorPanel::finishSave()
{
    refreshStatusLine();
    repaint();
}

// ---- sources and loading ----------------------------------------------------------------------

void SetCreatorPanel::loadSources()
{
    // The list arrives in a later callback; until then both source boxes keep their old entries.
    JUCE_ASSERT_MESSAGE_THREAD
    juce::WeakReference<SetCreatorPanel> weak (this);
    library.listPlaylists (
        [weak] (std::vector<LibraryDatabase::PlaylistInfo> list)
        {
            if (auto* self = weak.get())
                self->installSources (std::move (list));
        });
}

void SetCreatorPanel::installSources (std::vector<LibraryDatabase::PlaylistInfo> list)
{
    // Stored before the boxes are filled, because sourceItemFor below looks up the pending
    // playlist in this member.
    sources = std::move (list);
    // Both boxes get the same entries with the same ids, so a selection can be copied from one to
    // the other by id alone.
    for (auto* box : { &sourceBox, &simpleSourceBox })
    {
        box->clear (juce::dontSendNotification);
        box->addItem (tr ("Alle Tracks"), allTracksItemId);
        for (size_t i = 0; i < sources.size(); ++i)
            box->addItem (sourceItemText (sources[i]), (int)i + firstSourceItemId);
    }
    // Refilling selects all tracks unless a playlist is waiting to be opened. A waiting one that
    // is not in the list also shows as all tracks, but is still loaded by its id below.
    const int item = pendingPlaylistId < 1 ? allTracksItemId : sourceItemFor (pendingPlaylistId);
    sourceBox.setSelectedId (item, juce::dontSendNotification);
    simpleSourceBox.setSelectedId (item, juce::dontSendNotification);
    if (pendingPlaylistId > 0)
    {
        // Reading and clearing in one step makes sure the waiting playlist is loaded once and not
        // again when the list is next refreshed.
        const auto id = std::exchange (pendingPlaylistId, 0);
        const auto name = std::exchange (pendingPlaylistName, {});
        loadPlaylistAsEditableSet (id, name);
    }
}

// Turns a playlist id into its box item: the entry at index 2 gives 4. An unknown id gives the
// item for all tracks, which lies below firstSourceItemId, so callers can tell the two cases
// apart.
int SetCreatorPanel::sourceItemFor (juce::int64 playlistId) const
{
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id == playlistId)
            return (int)i + firstSourceItemId;
    return allTracksItemId;
}

void SetCreatorPanel::openPlaylist (juce::int64 playlistId, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (playlistId <= 0)
        return;
    const int item = sourceItemFor (playlistId);
    // Set silently, since the playlist is loaded explicitly below and the change handlers are not
    // meant to react to it.
    sourceBox.setSelectedId (item, juce::dontSendNotification);
    simpleSourceBox.setSelectedId (item, juce::dontSendNotification);
    loadPlaylistAsEditableSet (playlistId, name);
}

void SetCreatorPanel::loadPlaylistAsEditableSet (juce::int64 playlistId, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (playlistId <= 0)
        return;
    // Loads can overlap, so they are counted rather than flagged. finishSetLoad lowers the count,
    // either from installLoadedSet or when the job is not accepted.
    ++setLoadsRunning;
    setLoadText = tr ("KVO-Playlist wird geladen …");
    refreshStatusLine();
    LibraryDatabase::Query query;
    // The order of the returned rows becomes the order of the set, so they must be sorted by their
    // place in the playlist.
    query.sortColumn = "playlist_position";
    query.ascending = true;
    query.playlistId = playlistId;
    juce::WeakReference<SetCreatorPanel> weak (this);
    // The rows are handed on, never copied: a set may name a whole library.
    library.queryTracks (
        query,
        [weak, playlistId, name] (std::vector<TrackRow> rowList)
        {
            auto* self = weak.get();
            if (self == nullptr)
                return;
            // The remaining callbacks each capture these rows; the shared pointer lets them pass
            // on one list instead of duplicating it.
            auto rows = std::make_shared<const std::vector<TrackRow>> (std::move (rowList));
            self->library.getKvoPlaylistRoles (
                playlistId,
                [weak, playlistId, name, rows] (std::map<juce::int64, juce::String> roleMap)
                {
                    auto* panel = weak.get();
                    if (panel == nullptr)
                        return;
                    auto roles =
                        std::make_shared<const std::map<juce::int64, juce::String>> (std::move (roleMap));
                    panel->library.getSetRules (
                        playlistId,
                        [weak, playlistId, name, rows, roles] (juce::String rules)
                        {
                            auto* page = weak.get();
                            if (page == nullptr)
                                return;
                            // The controls are read here on the message thread, because the job
                            // must not touch the panel. The stored rules are not shown yet, so the
                            // energy targets follow the settings in place before the load.
                            const auto params = page->buildParams();
                            // The job polls the closing flag through this copied pointer, without
                            // needing the panel itself.
                            const auto cancel = page->closing;
                            const bool posted = page->setBuilder.post (
                                [weak, playlistId, name, rows, roles, rules, params, cancel]
                                {
                                    const auto progress = [weak] (size_t done, size_t total)
                                    {
                                        juce::MessageManager::callAsync (
                                            [weak, done, total]
                                            {
                                                auto* p = weak.get();
                                                // Progress messages are queued and can arrive late.
                                                // Once no load is running they are dropped, or they
                                                // would bring back a text that finishSetLoad has
                                                // cleared.
                                                if (p == nullptr || p->setLoadsRunning == 0)
                                                    return;
                                                p->setLoadText =
                                                    tr ("KVO-Playlist wird aufgebaut … %1 von %2 Tracks")
                                                        .replace ("%1", juce::String ((juce::int64)done))
                                                        .replace ("%2", juce::String ((juce::int64)total));
                                                p->refreshStatusLine();
                                            });
                                    };
                                    auto set = buildLoadedSet (*rows, *roles, params, *cancel, progress);
                                    // No set comes back when the build was cancelled, so nothing
                                    // is installed.
                                    if (!set)
                                        return;
                                    // The lambda is mutable because the captured set is moved on
                                    // into installLoadedSet; captures are const otherwise.
                                    juce::MessageManager::callAsync (
                                        [weak, playlistId, name, rules, set = std::move (*set)]() mutable
                                        {
                                            if (auto* p = weak.get())
                                                p->installLoadedSet (playlistId, name, std::move (set),
                                                                     rules);
                                        });
                                });
                            // A refused job will never reach installLoadedSet, so the load is
                            // ended here; otherwise the loading text would stay.
                            if (!posted)
                                page->finishSetLoad();
                        });
                });
        });
}

// Turns stored rows into candidates, energy targets, roles and set rows, using nothing but its
// arguments, so it can run away from the message thread. No value means cancelled; an empty
// playlist still gives a set, just one without rows.
std::optional<SetCreatorPanel::LoadedSet>
SetCreatorPanel::buildLoadedSet (const std::vector<TrackRow>& rows,
                                 const std::map<juce::int64, juce::String>& storedRoles,
                                 const setplan::Params& params, const std::atomic<bool>& cancel,
                                 const std::function<void (size_t, size_t)>& progress)
{
    // About twenty progress steps whatever the length; a short set reports none.
    constexpr size_t progressSteps = 20, quietTracks = 256;
    LoadedSet set;
    set.tracksNamed = rows.size();
    // The set is cut at maxSetTracks, while tracksNamed keeps the full number. installLoadedSet
    // detects the cut by comparing the two.
    const auto n = juce::jmin (rows.size(), (size_t)maxSetTracks);
    // For 1000 tracks the step is 50, giving reports at 50, 100 and so on up to 950; the last
    // track is left out because the set is then about to be installed. The minimum of 1 avoids a
    // modulo by zero below 20 tracks.
    const auto step = juce::jmax ((size_t)1, n / progressSteps);
    auto list = std::make_shared<std::vector<setplan::Candidate>>();
    list->reserve (n);
    for (size_t i = 0; i < n; ++i) // every track, also an unanalysed or missing one
    {
        if (cancel.load())
            return std::nullopt;
        list->push_back (candidateFor (rows[i]));
        if (progress != nullptr && n > quietTracks && (i + 1) % step == 0 && i + 1 < n)
            progress (i + 1, n);
    }

    auto& result = set.result;
    std::vector<double> targets;
    targets.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        // Spreads the tracks evenly over the curve from 0 to 1: five tracks lie at 0, 0.25, 0.5,
        // 0.75 and 1. A single track takes 0, as n - 1 would make the division one by zero.
        const double x = n >= 2 ? (double)i / (double)(n - 1) : 0.0;
        targets.push_back (setplan::energyAt (params, x));
        result.totalMinutes += (*list)[i].durationSeconds / 60.0;
    }
    auto roles = setplan::rolesForTargets (targets);
    // A stored role replaces the one derived from the targets only if it is among roleNames; other
    // text leaves the derived role. The lookup is by track id, so a track that occurs twice gets
    // its stored role in both rows.
    for (size_t i = 0; i < n; ++i)
        if (const auto stored = storedRoles.find ((*list)[i].id); stored != storedRoles.end())
            if (std::any_of (setcreator::roleNames.begin(), setcreator::roleNames.end(),
                             [&] (const char* known) { return stored->second == known; }))
                roles[i] = stored->second;
    result.rows.reserve (n);
    // Row i points at candidate i, so rows and candidates must stay in the same order and be
    // installed together.
    for (size_t i = 0; i < n; ++i)
        result.rows.push_back ({ (int)i, roles[i], targets[i] });
    set.candidates = std::move (list);
    return set;
}

void SetCreatorPanel::finishSetLoad()
{
    // The text goes away with the last running load, not the first one to finish. The check for a
    // positive count keeps a surplus call from making it negative.
    if (setLoadsRunning > 0 && --setLoadsRunning == 0)
        setLoadText.clear();
    refreshStatusLine();
}

// Installs rows that are already at hand, directly and without a job, but through the same build
// and install steps as a load from the library.
void SetCreatorPanel::installPlaylistRows (juce::int64 playlistId, const juce::String& name,
                                           const std::vector<TrackRow>& rows,
                                           const std::map<juce::int64, juce::String>& storedRoles,
                                           const juce::String& storedRules)
{
    // installLoadedSet ends by calling finishSetLoad, which lowers the count, so it has to be
    // raised here to stay balanced.
    ++setLoadsRunning;
    // With this flag false the build cannot be cancelled, so the result always holds a value and
    // may be dereferenced directly.
    const std::atomic<bool> never{ false };
    installLoadedSet (playlistId, name, *buildLoadedSet (rows, storedRoles, buildParams(), never, {}),
                      storedRules);
}

void SetCreatorPanel::installLoadedSet (juce::int64 playlistId, const juce::String& name, LoadedSet set,
                                        const juce::String& storedRules)
{
    pushUndo(); // also of the rules, so that undo brings back the ones shown before
    juce::String rulesError;
    // Three outcomes are possible: readable rules are shown, an error is logged, and no rules
    // without an error is passed over quietly. In the last two the controls keep their present
    // rules.
    if (const auto rules = SetKeyBpmRules::fromJson (storedRules, rulesError))
        showKeyBpmRules (*rules);
    else if (rulesError.isNotEmpty())
        juce::Logger::writeToLog ("Set Creator: stored Key/BPM rules of set " + juce::String (playlistId) +
                                  " not read (" + rulesError + ")");
    stopPreview();
    previewStrip.clearMarkers();
    // Cues and key overrides are keyed by track id, and the new set may contain the same tracks.
    // Entries left from the previous set would be written into this one at the next save.
    cueStates.clear();
    keyOverrides.clear();
    // The rows hold indexes into candidates, so both are replaced together, before anything below
    // reads them.
    result = std::move (set.result);
    candidates = SetCandidateList (std::move (set.candidates));
    // A shortened set never overwrites the stored one: saving it makes a new set.
    const bool shortened = set.tracksNamed > candidates.size();

    // With 0 here savePlaylist takes the route for a new playlist, which also fits the button text
    // chosen below.
    editedSetId = shortened ? 0 : playlistId;
    setName = name;
    // Without a name from the caller, the one in the source list is used. Subtracting
    // firstSourceItemId turns the item back into an index; the item for all tracks has none and
    // leaves the name empty.
    if (setName.isEmpty())
        if (const int item = sourceItemFor (playlistId); item >= firstSourceItemId)
            setName = sources[(size_t)(item - firstSourceItemId)].name;

    const bool hasRows = !result.rows.empty();
    selectedRow = hasRows ? 0 : -1;
    warningText = hasRows ? juce::String() : tr ("Die KVO-Playlist enthält keine Tracks.");
    statusText = tr ("KVO-Playlist geladen");
    if (setName.isNotEmpty())
        statusText += separator + setName;
    if (shortened)
        statusText += separator + shortenedSetText (set.tracksNamed);
    saveButton.setButtonText (shortened ? tr ("Als Playlist speichern") : tr ("KVO-Playlist aktualisieren"));
    saveButton.setEnabled (hasRows);
    // A set just loaded counts as saved, and its status text is recorded for the current revision
    // in the same way as after a successful save.
    savedRevision = editRevision;
    revisionStatus = statusText;
    revisionStatusRevision = editRevision;
    headerSaveButton.setEnabled (hasRows);

    // The list box must learn the new number of rows first, or selecting a row would be judged by
    // the old count.
    rowsList.updateContent();
    // Selecting a row that is already selected does nothing in a JUCE list box. Clearing the
    // selection makes row 0 a real change, so the new first track's data is requested.
    rowsList.deselectAllRows();
    if (hasRows)
        rowsList.selectRow (0); // its selection handling asks for the first track's data
    else
        selectedRow = -1;
    for (size_t i = 0; i < candidates.size(); ++i)
        requestContributors (candidates[i].id);
    refreshPreviewPane();
    // Ends the load counted by the caller. It comes after statusText and warningText are set,
    // since it also refreshes the status line.
    finishSetLoad();
    repaint();
}
