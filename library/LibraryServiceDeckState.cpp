/*
 * Loads and saves the deck state of a track and reads the state and roles that belong to a
 * playlist. Each request runs as a library task, and query results travel back to their callback
 * on the message thread. A closed library answers a query with a default value, whereas a save is
 * skipped.
 */
#include "library/LibraryService.h"

void LibraryService::getDeckState (juce::int64 trackId, std::function<void (const StoredDeckState&)> callback)
{
    // An invalid id ends the request without calling back.
    if (trackId <= 0 || callback == nullptr)
        return;

    enqueueTask (
        [this, trackId, callback = std::move (callback)]
        {
            auto state = database().isOpen() ? database().loadDeckState (trackId) : StoredDeckState();
            juce::MessageManager::callAsync ([callback, state = std::move (state)] { callback (state); });
        },
        true);
}

void LibraryService::saveDeckState (juce::int64 trackId, const StoredDeckState& state)
{
    if (trackId <= 0)
        return;

    // The state is captured by copy, because the caller's reference may be gone when the task
    // runs.
    enqueueTask (
        [this, trackId, state]
        {
            if (!database().isOpen())
                return;
            database().saveDeckState (trackId, state);
            // Reached only after the write returned: if it throws, neither the revision nor the
            // announcement follows.
            cueStateRevision.fetch_add (1, std::memory_order_relaxed);
            notifyLibraryChanged();
        },
        false);
}

void LibraryService::getKvoPlaylistTrackState (juce::int64 playlistId, juce::int64 trackId,
                                               std::function<void (const KvoPlaylistTrackState&)> callback)
{
    if (playlistId <= 0 || trackId <= 0 || callback == nullptr)
        return;

    enqueueTask (
        [this, playlistId, trackId, callback = std::move (callback)]
        {
            auto record = database().isOpen() ? database().getKvoPlaylistTrackState (playlistId, trackId)
                                              : KvoPlaylistTrackState();
            juce::MessageManager::callAsync ([callback, record = std::move (record)] { callback (record); });
        },
        true);
}

void LibraryService::getKvoPlaylistRoles (juce::int64 playlistId,
                                          std::function<void (std::map<juce::int64, juce::String>)> callback)
{
    // Only a missing callback ends the request early; the playlist id goes to the database as
    // given.
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, playlistId, callback = std::move (callback)]
        {
            auto roles = database().isOpen() ? database().getKvoPlaylistRoles (playlistId)
                                             : std::map<juce::int64, juce::String>();
            juce::MessageManager::callAsync ([callback, roles = std::move (roles)] { callback (roles); });
        },
        true);
}
