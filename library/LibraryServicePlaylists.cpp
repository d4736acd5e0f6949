/*
 * Playlist work is queued here for the library thread, where the database is used, and answers go
 * back to the message thread through callAsync. Simple edits go through enqueueWrite and report
 * nothing to the caller. Operations that return a value use enqueueTask, catch and log
 * std::exception themselves, and turn a failure into an empty list, a zero id, an empty string or
 * false. Task lambdas hold copies of their arguments, since they can run after the caller has
 * returned. Saving per-track states goes one step further and pushes the stored values to decks
 * playing from that playlist.
 */
#include "library/LibraryService.h"

#include "audio/AudioEngine.h"

// The callback gets an empty list when the library is closed or the query throws, so it cannot
// tell these cases from a library without playlists.
void LibraryService::listPlaylists (std::function<void (std::vector<LibraryDatabase::PlaylistInfo>)> callback)
{
    enqueueTask (
        [this, callback = std::move (callback)]
        {
            std::vector<LibraryDatabase::PlaylistInfo> list;
            if (database().isOpen())
            {
                try
                {
                    list = database().listPlaylists();
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: listPlaylists: " +
                                              juce::String::fromUTF8 (e.what()));
                    // The receiver gets either the whole result or nothing.
                    list.clear();
                }
            }
            // The lambda is mutable so that the list can be moved on into the callback; in a const
            // lambda std::move would fall back to copying the vector.
            if (callback != nullptr)
                juce::MessageManager::callAsync ([callback, list = std::move (list)]() mutable
                                                 { callback (std::move (list)); });
        },
        false);
}

// The result of the insert is dropped. A caller that needs the new id has
// createPlaylistWithTracks, which however fixes the kind to djSetKind.
void LibraryService::createPlaylist (const juce::String& name, int kind)
{
    enqueueWrite ([name, kind] (LibraryDatabase& db) { db.createPlaylist (name, kind); });
}

// Creates the playlist and its tracks in one database call and hands the new id to the callback.
// An id of 0 means that nothing usable came back: the library was closed or the call threw.
void LibraryService::createPlaylistWithTracks (const juce::String& name,
                                               const std::vector<juce::int64>& trackIds,
                                               std::function<void (juce::int64)> callback)
{
    enqueueTask (
        [this, name, trackIds, callback = std::move (callback)]
        {
            juce::int64 id = 0;
            if (database().isOpen())
            {
                try
                {
                    id = database().createPlaylistWithTracks (name, LibraryDatabase::djSetKind, trackIds);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: createPlaylistWithTracks: " +
                                              juce::String::fromUTF8 (e.what()));
                    id = 0;
                }
                // Listeners are told only about a real new playlist. The notification is made
                // before the callback is posted, and outside the try block, so an exception from
                // it is not logged as a failed creation.
                if (id > 0)
                    notifyLibraryChanged();
            }
            if (callback != nullptr)
                juce::MessageManager::callAsync ([callback, id] { callback (id); });
        },
        false);
}

void LibraryService::renamePlaylist (juce::int64 playlistId, const juce::String& name)
{
    enqueueWrite ([playlistId, name] (LibraryDatabase& db) { db.renamePlaylist (playlistId, name); });
}

void LibraryService::setPlaylistColour (juce::int64 playlistId, juce::uint32 argb)
{
    enqueueWrite ([playlistId, argb] (LibraryDatabase& db) { db.setPlaylistColour (playlistId, argb); });
}

void LibraryService::setPlaylistIcon (juce::int64 playlistId, int icon)
{
    enqueueWrite ([playlistId, icon] (LibraryDatabase& db) { db.setPlaylistIcon (playlistId, icon); });
}

void LibraryService::deletePlaylist (juce::int64 playlistId)
{
    enqueueWrite ([playlistId] (LibraryDatabase& db) { db.deletePlaylist (playlistId); });
}

void LibraryService::addTrackToPlaylist (juce::int64 playlistId, juce::int64 trackId)
{
    // Ids of zero or below name no row, so the request ends here without a queued write.
    if (playlistId <= 0 || trackId <= 0)
        return;

    enqueueWrite ([playlistId, trackId] (LibraryDatabase& db)
                  { db.addTrackToPlaylist (playlistId, trackId); });
}

void LibraryService::removeTrackFromPlaylist (juce::int64 playlistId, juce::int64 trackId)
{
    if (playlistId <= 0 || trackId <= 0)
        return;

    enqueueWrite ([playlistId, trackId] (LibraryDatabase& db)
                  { db.removeTrackFromPlaylist (playlistId, trackId); });
}

// Replaces the track list of a playlist with trackIds. The callback gets true only if the database
// call returned without throwing; a closed library, a bad id or an exception gives false.
void LibraryService::replacePlaylistTracks (juce::int64 playlistId, const std::vector<juce::int64>& trackIds,
                                            std::function<void (bool)> callback)
{
    if (playlistId <= 0)
    {
        // Even this early refusal is posted rather than called directly, so the callback never
        // runs inside the caller's own stack frame, whichever path is taken.
        if (callback != nullptr)
            juce::MessageManager::callAsync ([callback] { callback (false); });
        return;
    }

    enqueueTask (
        [this, playlistId, trackIds, callback = std::move (callback)]
        {
            bool ok = false;
            if (database().isOpen())
            {
                try
                {
                    database().replacePlaylistTracks (playlistId, trackIds);
                    // Set after the call, so an exception skips it and the false from above
                    // stands.
                    ok = true;
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: replacePlaylistTracks: " +
                                              juce::String::fromUTF8 (e.what()));
                }
            }
            if (ok)
                notifyLibraryChanged();
            if (callback != nullptr)
                juce::MessageManager::callAsync ([callback, ok] { callback (ok); });
        },
        false);
}

// Stores the states, reads them back on the library thread, then applies them on the message
// thread to decks whose current track came from this playlist. The callback runs last, after the
// decks have been updated, and also when saving failed.
void LibraryService::saveKvoPlaylistTrackStates (juce::int64 playlistId,
                                                 const std::vector<KvoPlaylistTrackState>& states,
                                                 std::function<void (bool)> callback)
{
    if (playlistId <= 0)
    {
        if (callback != nullptr)
            juce::MessageManager::callAsync ([callback] { callback (false); });
        return;
    }

    enqueueTask (
        [this, playlistId, states, callback = std::move (callback)]
        {
            bool ok = false;
            // Filled on the library thread and moved into the message, so the deck update needs no
            // database access on the message thread.
            std::vector<KvoPlaylistTrackState> readBack;

            if (database().isOpen())
            {
                try
                {
                    database().saveKvoPlaylistTrackStates (playlistId, states);
                    // Raised only once the save has returned. Relaxed order makes the increment
                    // atomic but orders no other memory, so a reader must not take the new number
                    // as proof that other data is visible.
                    cueStateRevision.fetch_add (1, std::memory_order_relaxed);
                    ok = true;
                    // The decks are given what the database returns, not what the caller passed
                    // in. Entries without a stored record are left out, and their decks stay
                    // untouched.
                    for (const auto& entry : states)
                    {
                        auto record = database().getKvoPlaylistTrackState (playlistId, entry.trackId);
                        if (record.found)
                            readBack.push_back (std::move (record));
                    }
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: saveKvoPlaylistTrackStates: " +
                                              juce::String::fromUTF8 (e.what()));
                    // Needed because ok is already true when the read-back loop throws. Without
                    // the reset, a partly filled readBack would be applied to the decks.
                    ok = false;
                }
            }

            if (ok)
                notifyLibraryChanged();

            // The service may be destroyed before this message runs, hence the weak reference. In
            // that case the decks are skipped but the callback still runs, so it must not rely on
            // the service being alive.
            juce::MessageManager::callAsync (
                [weak = juce::WeakReference<LibraryService> (this), playlistId,
                 readBack = std::move (readBack), callback, ok]
                {
                    if (auto* service = weak.get(); service != nullptr && ok)
                    {
                        for (int d = 0; d < numDecks; ++d)
                        {
                            auto& deck = service->audioEngine.getDeck (d);
                            const auto track = deck.getCurrentTrack();
                            // The same track loaded from another playlist keeps its state: with
                            // playlistId 7 saved, a deck that loaded the track from playlist 9 is
                            // passed over.
                            if (track == nullptr || track->playlistId != playlistId)
                                continue;
                            const auto match =
                                std::find_if (readBack.begin(), readBack.end(),
                                              [&] (const auto& r) { return r.trackId == track->trackId; });
                            if (match == readBack.end())
                                continue;
                            deck.applyStoredState (match->state);
                            // An empty override is what the table holds when no key was set.
                            if (match->hasKeyOverride && match->keyOverride.isNotEmpty())
                                deck.setKey (match->keyOverride);
                        }
                    }
                    if (callback != nullptr)
                        callback (ok);
                });
        },
        false);
}

// Without a callback there is nobody to receive the text, so no task is queued. An empty string
// stands for a closed library or a failed read as well as for whatever empty text the database
// returns.
void LibraryService::getSetRules (juce::int64 playlistId, std::function<void (juce::String)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, playlistId, callback = std::move (callback)]
        {
            juce::String rules;
            if (database().isOpen())
            {
                try
                {
                    rules = database().getSetRules (playlistId);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: getSetRules: " +
                                              juce::String::fromUTF8 (e.what()));
                }
            }
            juce::MessageManager::callAsync ([callback, rules] { callback (rules); });
        },
        true);
}

// Success is the database's own return value here, not merely the absence of an exception. This
// path does not call notifyLibraryChanged, so the callback is the only signal sent from here.
void LibraryService::saveSetRules (juce::int64 playlistId, const juce::String& rules,
                                   std::function<void (bool)> callback)
{
    enqueueTask (
        [this, playlistId, rules, callback = std::move (callback)]
        {
            bool ok = false;
            // The id is checked inside the task, so a bad id reaches the callback as false by the
            // same route as a closed library.
            if (database().isOpen() && playlistId > 0)
            {
                try
                {
                    ok = database().setSetRules (playlistId, rules);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: saveSetRules: " +
                                              juce::String::fromUTF8 (e.what()));
                }
            }
            if (callback != nullptr)
                juce::MessageManager::callAsync ([callback, ok] { callback (ok); });
        },
        false);
}
