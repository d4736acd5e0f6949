/*
 * Loads a file into a deck together with what the library holds about it. A library task finds or
 * inserts the track, gathers its analysis, deck state and playlist state in a DeckLoadInfo and
 * posts that to the message thread, where the deck starts loading. The outcome is matched with the
 * track id noted for that deck, so that an analysis held back during the load is applied once the
 * track is in. It also updates the lock-guarded set of unreadable tracks. A file found to be
 * replaced is analysed again.
 */
#include "library/LibraryService.h"

#include "audio/AudioEngine.h"
#include "audiofile/AudioFileAccess.h"
#include "library/tags/FileMetadata.h"

namespace
{
// Below this the stored downbeat is a guess the deck should not show.
constexpr double minDownbeatConfidence = 0.5;
} // namespace

void LibraryService::loadIntoDeck (int deck, const juce::File& file, juce::int64 setPlaylistId)
{
    // The cast covers both ends in one comparison: -1 becomes a huge unsigned number and fails
    // like a deck number that is too high.
    if ((unsigned)deck >= (unsigned)numDecks)
        return;

    enqueueDeckLoad (
        [this, deck, file, setPlaylistId]
        {
            DeckLoadInfo info;
            info.setId = setPlaylistId > 0 ? setPlaylistId : 0;
            bool analysisNeeded = false;
            // A FIFO, device or folder (a stored session may name one) never becomes a track and
            // is never read here; the deck's loader refuses it with its own message.
            const bool regularFile = audiofile::isRegularFile (file);

            if (regularFile && database().isOpen())
            {
                try
                {
                    auto& formats = audioEngine.getTrackLoader().getFormatManager();
                    info.libraryTrackId =
                        database().insertOrFindTrack (file.getFullPathName(), [&formats, file]
                                                      { return readFileMetadata (formats, file); });
                    // Without a valid id the lookups are skipped, but the deck still gets its load
                    // request below.
                    if (info.libraryTrackId >= 1)
                    {
                        info.storedDuration = database().getTrackDuration (info.libraryTrackId);
                        info.storedState = database().loadDeckState (info.libraryTrackId);
                        const auto snapshot = database().getTrackAnalysisSnapshot (info.libraryTrackId);
                        // A track needs analysis if it was never analysed or its result is from an
                        // older version; an equal or higher version counts as current.
                        analysisNeeded = !(snapshot.analysed && snapshot.analysisVersion >=
                                                                    AnalysisEngine::currentAnalysisVersion);
                        info.key = snapshot.key;
                        // The beat positions and confidences are taken over only along with a
                        // usable tempo.
                        if (snapshot.bpm > 0.0)
                        {
                            info.bpm = snapshot.bpm;
                            info.firstBeat = snapshot.firstBeat;
                            info.tempoConfidence = snapshot.confidence;
                            info.downbeatConfidence = snapshot.downbeatConfidence;
                            // A downbeat at 0.4 with confidence 0.3 is withheld, though the 0.3
                            // itself was passed on above; with 0.5 it would be shown.
                            if (snapshot.firstDownbeat >= 0.0 &&
                                snapshot.downbeatConfidence >= minDownbeatConfidence)
                                info.firstDownbeat = snapshot.firstDownbeat;
                            // Looks at info and not at snapshot, so the bar origin depends on the
                            // downbeat handed to the deck, not on the stored one.
                            if (info.firstDownbeat >= 0.0)
                                info.barOrigin = snapshot.barOrigin;
                        }
                        if (!snapshot.waveformBlob.isEmpty())
                            info.waveform = WaveformData::fromBlob (snapshot.waveformBlob.getData(),
                                                                    snapshot.waveformBlob.getSize());

                        if (info.setId > 0)
                        {
                            // Has its own try block so that a failed playlist lookup costs only
                            // the playlist's values; the outer handler would throw away the
                            // track's data as well.
                            try
                            {
                                const auto record =
                                    database().getKvoPlaylistTrackState (info.setId, info.libraryTrackId);
                                if (record.found)
                                {
                                    // The playlist's state replaces the track's own as a whole;
                                    // the two are not merged.
                                    info.storedState = record.state;
                                    info.activateSavedLoops = !record.state.effectiveLoops().empty();
                                    // An empty override is what the table holds when no key was set.
                                    if (record.hasKeyOverride && record.keyOverride.isNotEmpty())
                                        info.key = record.keyOverride;
                                }
                            }
                            catch (const std::exception& e)
                            {
                                juce::Logger::writeToLog (
                                    "LibraryService: KVO-Zustand uebersprungen, regulaerer "
                                    "Track-Load bleibt erhalten: " +
                                    juce::String::fromUTF8 (e.what()));
                            }
                        }
                    }
                }
                catch (const std::exception& e)
                {
                    juce::Logger::writeToLog ("LibraryService: loadIntoDeck DB-Fehler: " +
                                              juce::String::fromUTF8 (e.what()));
                    // Drops whatever was gathered before the error, so the deck never receives a
                    // half-filled record. The file itself is still loaded.
                    info = DeckLoadInfo();
                    analysisNeeded = false;
                }
            }

            // The hook can be called after this task has ended, so it holds a weak reference to
            // the service and its own copies of the id and file.
            if (info.libraryTrackId > 0)
                info.onReplacedFile = [weak = juce::WeakReference<LibraryService> (this), deck,
                                       trackId = info.libraryTrackId, file] (double decodedSeconds)
                {
                    if (auto* service = weak.get())
                        service->handleReplacedFile (deck, trackId, file, decodedSeconds);
                };

            // Posted even when the library is closed or the file is not a regular one, so that the
            // deck can load or refuse it.
            juce::MessageManager::callAsync (
                [weak = juce::WeakReference<LibraryService> (this), deck, file, info, analysisNeeded]
                {
                    auto* service = weak.get();
                    if (service == nullptr)
                        return;
                    auto& target = service->audioEngine.getDeck (deck);
                    // Noted before loadTrack, because finishDeckLoad compares against it and a
                    // callback that came at once would otherwise meet the previous id.
                    service->loadingTrackIds[(size_t)deck] = info.libraryTrackId;
                    // An analysis held back for the deck's previous load must not reach this one.
                    service->lateAnalyses[(size_t)deck].reset();
                    target.loadTrack (file, service->audioEngine.getTrackLoader(), info,
                                      [weak, deck, trackId = info.libraryTrackId] (bool loaded)
                                      {
                                          if (auto* s = weak.get())
                                          {
                                              s->noteLoadOutcome (trackId, loaded);
                                              s->finishDeckLoad (deck, trackId, loaded);
                                          }
                                      });
                    target.setAnalysisPending (analysisNeeded);
                });

            if (analysisNeeded && info.libraryTrackId > 0 && analysisEngine != nullptr)
                analysisEngine->enqueue (info.libraryTrackId, file.getFullPathName(), true);

            // Comes after the load was posted, so reading the picture does not hold up the deck.
            // An id of 0 is turned away by extractCover.
            if (regularFile && backgroundWorkAllowed.load (std::memory_order_relaxed))
                extractCover (info.libraryTrackId, file.getFullPathName());

            notifyLibraryChanged();
        });
}

void LibraryService::finishDeckLoad (int deck, juce::int64 trackId, bool loaded)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto d = (size_t)deck;
    // If track 7 was loading and track 9 was requested since, the report for 7 finds 9 here and
    // leaves that load's entries untouched.
    if (loadingTrackIds[d] != trackId)
        return; // a later load took the deck meanwhile
    loadingTrackIds[d] = 0;
    // Taken out before the outcome is tested, so a failed load also clears the slot.
    auto late = std::move (lateAnalyses[d]);
    if (loaded && late != nullptr && late->trackId == trackId)
    {
        applyAnalysisToDeck (deck, late->result, late->storedGridKept);
        if (onTrackUpdated != nullptr)
            onTrackUpdated (trackId);
    }
}

bool LibraryService::isTrackUnreadable (juce::int64 trackId) const
{
    // Shares the lock with noteLoadOutcome, which changes the set on the message thread.
    const juce::ScopedLock sl (lock);
    return unreadableTracks.count (trackId) > 0;
}

void LibraryService::noteLoadOutcome (juce::int64 trackId, bool loaded)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (trackId <= 0)
        return;
    bool changed = false;
    {
        const juce::ScopedLock sl (lock);
        // Yields true only if the set really changed: erase counts what it removed and insert
        // reports whether the id was new. A second failure of the same track is therefore not
        // announced again.
        changed = loaded ? unreadableTracks.erase (trackId) > 0 : unreadableTracks.insert (trackId).second;
    }
    if (changed)
        notifyLibraryChanged();
}

// Reached through the hook that loadIntoDeck sets only for ids above 0. The duration measured
// while decoding goes into the queued write that forgets the old file, and the same path is then
// analysed anew.
void LibraryService::handleReplacedFile (int deck, juce::int64 trackId, const juce::File& file,
                                         double decodedSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Logger::writeToLog (
        "LibraryService: Track " + juce::String (trackId) +
        juce::String::fromUTF8 (" wurde durch eine andere Datei ersetzt, neue Analyse: ") +
        file.getFullPathName());
    audioEngine.getDeck (deck).setAnalysisPending (true);
    // Regular like every write; the analysis result comes later and is queued behind it.
    enqueueWrite ([trackId, decodedSeconds] (LibraryDatabase& db)
                  { db.forgetReplacedFile (trackId, decodedSeconds); });
    if (analysisEngine != nullptr)
        analysisEngine->enqueue (trackId, file.getFullPathName(), true);
}
