/*
 * Track queries and edits are queued here for the library thread, and results are posted to the
 * message thread. Queries can deliver a quick first part before the complete list, and rows are
 * marked from the shared set of unreadable tracks, which is read under a lock. Edits refuse track
 * ids of zero or below before touching the database. Analysis requests are the exception to the
 * queue: they go straight from the calling thread to the analysis engine.
 */
#include "library/LibraryService.h"

#include "audio/AudioEngine.h"

namespace
{
// Stored by saveBeatgrid as the confidence of a grid set by hand, and also of its downbeat when
// one is given.
constexpr double userGridConfidence = 1.0;
// Lies outside the non-negative confidences, so a grid without a downbeat can be told from one
// with a downbeat.
constexpr double noDownbeatConfidence = -1.0;
// Passed together with noPowerScoreVersion because saveBeatgrid has no power score of its own to
// store.
constexpr double keepPowerScore = -1.0;
constexpr int noPowerScoreVersion = 0;
} // namespace

// Asks for 0 first rows, which switches the early delivery off, so the callback runs once, with
// the complete result. The check of complete keeps that promise even if a partial answer were to
// arrive.
void LibraryService::queryTracks (const LibraryDatabase::Query& query,
                                  std::function<void (std::vector<TrackRow>)> callback)
{
    queryTracksWithFirstRows (query, 0,
                              [callback = std::move (callback)] (std::vector<TrackRow> rows, bool complete)
                              {
                                  if (complete && callback != nullptr)
                                      callback (std::move (rows));
                              });
}

// The callback may run twice: first with the leading rows and complete set to false, then with the
// full list and true. The second list replaces the first and is not a continuation of it. With
// firstRows 200, no search text, playlist or folder, and no current track list, both calls happen;
// with playlistId 5 only the final one does.
void LibraryService::queryTracksWithFirstRows (const LibraryDatabase::Query& query, int firstRows,
                                               std::function<void (std::vector<TrackRow>, bool)> callback)
{
    enqueueTask (
        [this, query, firstRows, callback = std::move (callback)]
        {
            // Holds callback by reference, which is fine while the task runs; the posted message
            // takes its own copy because it outlives the task.
            const auto post = [&callback] (std::vector<TrackRow> rows, bool complete)
            {
                if (callback != nullptr)
                    juce::MessageManager::callAsync ([callback, rows = std::move (rows), complete]() mutable
                                                     { callback (std::move (rows), complete); });
            };
            const auto markUnreadable = [this] (std::vector<TrackRow>& rows)
            {
                std::set<juce::int64> unreadable;
                {
                    // The set is copied so that the lock is held briefly and not for the walk over
                    // a possibly long row list.
                    const juce::ScopedLock sl (lock);
                    unreadable = unreadableTracks;
                }
                if (!unreadable.empty())
                    for (auto& row : rows)
                        row.unreadable = unreadable.count (row.id) > 0;
            };

            std::vector<TrackRow> rows;
            if (database().isOpen())
            {
                try
                {
                    // Reading the whole track list takes a while in a large library (at start-up,
                    // or after another program changed the file); the whole library's first rows
                    // come from the sort column's index at once, ahead of it.
                    const bool wholeLibrary =
                        query.searchText.isEmpty() && query.playlistId <= 0 && query.folder.isEmpty();
                    // hasCurrentTrackList is asked last, and only for an unfiltered query that
                    // wants early rows. If the list is already current, the full answer is quick
                    // enough to go out alone.
                    if (firstRows > 0 && wholeLibrary && !database().hasCurrentTrackList())
                    {
                        auto first = database().queryTracksUncached (query, firstRows);
                        markUnreadable (first);
                        post (std::move (first), false);
                    }

                    rows = database().queryTracks (query);
                    markUnreadable (rows);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Query fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                    // After a failure the final answer is empty, even if first rows were already
                    // posted.
                    rows.clear();
                }
            }
            // Sent on every path, including a closed library, so a receiver waiting for complete
            // is always released.
            post (std::move (rows), true);
        },
        true);
}

void LibraryService::countTracks (std::function<void (int)> callback)
{
    enqueueTask (
        [this, callback = std::move (callback)]
        {
            // Stays -1 when the library is closed or the query throws, which keeps failure apart
            // from an empty library with a count of 0.
            int count = -1;
            if (database().isOpen())
            {
                try
                {
                    count = database().countTracks();
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: Query fehlgeschlagen: " +
                                              juce::String::fromUTF8 (e.what()));
                }
            }
            if (callback != nullptr)
                juce::MessageManager::callAsync ([callback, count] { callback (count); });
        },
        true);
}

// Uses no database and does not capture the service. The task only moves the cache check off the
// calling thread.
void LibraryService::queryStemAvailability (const juce::File& file, std::function<void (bool)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [file, callback = std::move (callback)]
        {
            const bool available = StemEngine::hasValidCacheForFile (file);
            juce::MessageManager::callAsync ([callback, available] { callback (available); });
        },
        true);
}

// Drops files whose track has a failed analysis or is marked unreadable, and keeps the order of
// the rest. Files the library does not know stay in, since nothing speaks against them.
void LibraryService::keepSeparableFiles (const juce::Array<juce::File>& files,
                                         std::function<void (juce::Array<juce::File>)> callback)
{
    if (callback == nullptr)
        return;

    enqueueTask (
        [this, files, callback = std::move (callback)]
        {
            juce::Array<juce::File> kept;
            try
            {
                for (const auto& file : files)
                {
                    // With a closed library the id is 0, which skips the checks below and keeps
                    // the file.
                    const auto id =
                        database().isOpen() ? database().findTrackIdByPath (file.getFullPathName()) : 0;
                    if (id > 0 && (database().hasFailedAnalysis (id) || isTrackUnreadable (id)))
                        continue;
                    kept.add (file);
                }
            }
            catch (const std::exception& e)
            {
                // Without the library's word every file is offered; the batch reports its failures.
                juce::Logger::writeToLog (
                    juce::String::fromUTF8 ("LibraryService: Stem-Auswahl ungeprüft: ") +
                    juce::String::fromUTF8 (e.what()));
                // Overwrites the partial selection: if the third of five files throws, the
                // callback gets all five and not just those kept so far.
                kept = files;
            }
            juce::MessageManager::callAsync ([callback, kept = std::move (kept)]() mutable
                                             { callback (std::move (kept)); });
        },
        true);
}

// Runs on the calling thread, including the disk check for the file. A refused request is dropped
// without any report.
void LibraryService::requestAnalysis (juce::int64 trackId, const juce::File& file, bool priority)
{
    if (trackId <= 0 || file.getFullPathName().isEmpty() || !file.existsAsFile() || analysisEngine == nullptr)
        return;
    analysisEngine->enqueue (trackId, file.getFullPathName(), priority);
}

// Stores a grid set by the user through the same storeAnalysis call that takes analysis results. A
// negative firstDownbeat means that no downbeat is given.
void LibraryService::saveBeatgrid (juce::int64 trackId, double bpm, double firstBeat, double firstDownbeat,
                                   double barOrigin)
{
    if (trackId <= 0)
        return;

    enqueueTask (
        [this, trackId, bpm, firstBeat, firstDownbeat, barOrigin]
        {
            if (!database().isOpen())
                return;
            // Zero is a valid downbeat at the very start of the track: 0.0 gives confidence 1.0,
            // while -1.0 gives -1.0.
            const double downbeatConfidence =
                firstDownbeat >= 0.0 ? userGridConfidence : noDownbeatConfidence;
            // The empty braces fill the parameters for which a manual grid brings no data. The
            // userGridWrite argument tells the database that this write comes from the user and
            // not from the analysis.
            database().storeAnalysis (trackId, bpm, firstBeat, {}, {}, userGridConfidence, firstDownbeat,
                                      downbeatConfidence, AnalysisEngine::currentAnalysisVersion,
                                      keepPowerScore, noPowerScoreVersion, {}, LibraryDatabase::userGridWrite,
                                      barOrigin);
            notifyLibraryChanged();
        },
        false);
}

void LibraryService::removeTracksFromLibrary (const std::vector<juce::int64>& trackIds)
{
    if (trackIds.empty())
        return;

    enqueueTask (
        [this, trackIds]
        {
            if (!database().isOpen())
                return;
            // One by one on purpose: a failing id must not undo the deletes before it.
            for (auto id : trackIds)
                if (id > 0)
                    database().deleteTrack (id);
            // One notification covers the whole batch, so listeners do not reload after each
            // deleted track.
            notifyLibraryChanged();
        },
        false);
}

void LibraryService::setGenre (juce::int64 trackId, const juce::String& genre)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId, genre] (LibraryDatabase& db) { db.setGenre (trackId, genre); });
}

void LibraryService::clearBeatgrid (juce::int64 trackId)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId] (LibraryDatabase& db) { db.clearBeatgrid (trackId); });
}

void LibraryService::setBeatgridLocked (juce::int64 trackId, bool locked)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId, locked] (LibraryDatabase& db) { db.setBeatgridLocked (trackId, locked); });
}

void LibraryService::setTrackColour (juce::int64 trackId, juce::uint32 argb)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId, argb] (LibraryDatabase& db) { db.setTrackColour (trackId, argb); });
}

// Reports true only when the database accepted the new path. False covers a bad id, a closed
// library, a path already taken and an exception; the last two differ only in the log.
void LibraryService::updateTrackPath (juce::int64 trackId, const juce::String& newPath,
                                      std::function<void (bool)> onDone)
{
    // Owns a copy of onDone and is itself copied into the task, so it stays valid after this
    // function has returned. Every exit goes through it, which keeps the answer on the message
    // thread.
    auto finish = [onDone] (bool stored)
    {
        if (onDone != nullptr)
            juce::MessageManager::callAsync ([onDone, stored] { onDone (stored); });
    };
    if (trackId <= 0)
    {
        finish (false);
        return;
    }

    enqueueTask (
        [this, trackId, newPath, finish]
        {
            bool stored = false;
            if (database().isOpen())
            {
                try
                {
                    stored = database().updateTrackPath (trackId, newPath);
                    if (!stored)
                        juce::Logger::writeToLog ("updateTrackPath: Zielpfad bereits in der Bibliothek: " +
                                                  newPath);
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: updateTrackPath: " +
                                              juce::String::fromUTF8 (e.what()));
                }
                // Reached for an open library whether or not the path was stored, so listeners may
                // be told of a change when the row is as before.
                notifyLibraryChanged();
            }
            finish (stored);
        },
        false);
}

void LibraryService::setRating (juce::int64 trackId, int stars)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId, stars] (LibraryDatabase& db) { db.setRating (trackId, stars); });
}

// Queues the play for the database and returns at once; the caller gets no result.
void LibraryService::recordPlay (juce::int64 trackId)
{
    if (trackId <= 0)
        return;
    enqueueWrite ([trackId] (LibraryDatabase& db) { db.recordPlay (trackId); });
}
