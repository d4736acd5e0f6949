#pragma once

// The library service: the one way into the library for panels, the main component and AutoMix.
// It owns the library database and runs every library operation as a task on its own thread
// ("Library Service"). Public operations run on the caller's thread: they check their
// arguments, queue one task (urgent: reads a panel waits on; regular: writes, backlogs, the
// opening, analysis results) and return at once. Results travel back to the message thread
// through MessageManager::callAsync. Messages that touch the service or the decks carry a weak
// reference and do nothing once the service is gone.
//
// Threads: message thread for the public operations and every callback; the library thread
// for the tasks and the database; any thread for enqueueTask. The service lock guards the two
// queues only; a task never runs under it.

#include "analysis/AnalysisEngine.h"
#include "analysis/PowerScore.h"
#include "core/MusicTime.h"
#include "core/StoredDeckState.h"
#include "core/ThreadRole.h"
#include "library/ImportRefusal.h"
#include "library/db/LibraryDatabase.h"
#include "library/tags/TagWriter.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;
class WaveformData;

class LibraryService : private juce::Thread
{
public:
    using Task = std::function<void()>;
    using TrackAnalysisSnapshot = ::TrackAnalysisSnapshot;

    static constexpr int idleWaitMs = 500;
    // Analysis results stored in one transaction at most.
    static constexpr int analysisWriteBatchSize = 32;
    static constexpr int stopTimeoutMs = 10'000;
    static constexpr int numDecks = deckCount;

    struct AnalysisStatus
    {
        int total = 0;
        int done = 0;
        juce::String currentName;
        juce::int64 currentTrackId = 0;
        double progress = 0.0;
        int busy = 0;
    };

    // The analyser replaces the real analysis, for tests.
    explicit LibraryService (AudioEngine& engine, AnalysisEngine::Analyser analyser = {});
    ~LibraryService() override;

    // For pages that pre-listen or read the decks, such as the Set Creator.
    AudioEngine& getAudioEngine() noexcept { return audioEngine; }

    // Message thread; assigned once by the library panel.
    std::function<void (juce::int64 trackId)> onTrackUpdated;
    std::function<void()> onLibraryChanged;
    // Message thread; assigned once before start by the main component, which shows the text in
    // the "Bibliothek" alert (library::openFailureTitle()). Raised after an opening that failed
    // or that kept the last safety copy; not for a missing library in a folder that cannot be
    // written, which the data folder's notice covers.
    std::function<void (const juce::String& message)> onAlert;

    // Queues the opening of the database; the callback receives the error text, empty on success.
    void start (const juce::File& databaseFile, std::function<void (const juce::String&)> onOpened);

    // Any thread.
    void enqueueTask (Task task, bool urgent);

    // Message thread: true switches background work (backlogs, background analysis, the library
    // stem batch) off.
    void setLowResourceMode (bool on);
    bool isBackgroundWorkAllowed() const noexcept
    {
        return backgroundWorkAllowed.load (std::memory_order_relaxed);
    }

    AnalysisStatus getAnalysisStatus() const;
    // The tracks queued for analysis or being analysed, and a number that changes whenever
    // that set may have; both are empty (0) without an analysis engine.
    std::set<juce::int64> getQueuedAnalysisTrackIds() const;
    std::uint64_t getAnalysisQueueRevision() const;
    // Jobs queued or running at the analysis engine, 0 without one.
    int getAnalysisPendingCount() const;
    // Puts the queued background jobs of these tracks, in this order, ahead of the others.
    void reorderAnalysisQueue (const std::vector<juce::int64>& trackIds);
    void stopStemBatch();

    // Any thread, at quit (LibraryServiceShutdown.cpp): a running import stops at its next file,
    // the stem batch is cancelled, then the analysis thread and the library thread are asked to
    // exit. Each gets timeoutMs; one that is still running then is logged and waited for, never
    // killed. Queued tasks no longer run. Returns false when a thread overran its time-out.
    bool stopThreads (int timeoutMs);

    int getCueStateRevision() const noexcept { return cueStateRevision.load (std::memory_order_relaxed); }

    //==============================================================================
    // Stored deck state (LibraryServiceDeckState.cpp)

    void getDeckState (juce::int64 trackId, std::function<void (const StoredDeckState&)> callback);
    void saveDeckState (juce::int64 trackId, const StoredDeckState& state);
    void getKvoPlaylistTrackState (juce::int64 playlistId, juce::int64 trackId,
                                   std::function<void (const KvoPlaylistTrackState&)> callback);
    void getKvoPlaylistRoles (juce::int64 playlistId,
                              std::function<void (std::map<juce::int64, juce::String>)> callback);

    //==============================================================================
    // Loading into a deck (LibraryServiceLoading.cpp); the set id is 0 outside a DJ set.

    void loadIntoDeck (int deck, const juce::File& file, juce::int64 setPlaylistId);
    // Tracks a deck failed to decode in this session; their rows say so until a load succeeds.
    // Any thread.
    bool isTrackUnreadable (juce::int64 trackId) const;

    //==============================================================================
    // File tags (LibraryServiceTags.cpp)

    // The file's own tags, read on the library thread; nullopt when the file cannot be read.
    // otherNames: how many further names (hard links) the file has, which a save would split off.
    void readTrackTags (const juce::String& path,
                        std::function<void (std::optional<TagEdit>, int otherNames)> callback);
    // Writes the values the edit holds into the file, and into the track's row only when the
    // file was saved; done (when set) gets the outcome on the message thread. A file with further
    // names is written only with Links::split.
    void updateTrackMetadata (juce::int64 trackId, const juce::String& path, const TagEdit& edit,
                              std::function<void (TagWriter::Outcome)> done = {},
                              TagWriter::Links links = TagWriter::Links::keep);

    //==============================================================================
    // Cover art (LibraryServiceCovers.cpp)

    static constexpr int coverBatchSize = 8;
    using CoverReader = std::function<juce::Image (const juce::File&)>;

    // Message thread, before start: replaces the reading of embedded covers (tests watch the
    // backlog through it).
    void setCoverReader (CoverReader reader) { coverReader = std::move (reader); }

    void getCoverThumbnail (juce::int64 trackId, std::function<void (const juce::Image&)> callback);
    // Library thread.
    void startCoverBacklog();
    bool isCoverBacklogRunning() const noexcept
    {
        return coverBacklogRunning.load (std::memory_order_relaxed);
    }

    //==============================================================================
    // Import and folder scan (LibraryServiceImport.cpp)

    static constexpr int importBatchSize = 50;
    static constexpr int progressEveryFiles = 10;
    static constexpr const char* acceptedExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a;aac;wma";

    struct ScanProgress
    {
        // Entries handled so far and all of them: the accepted files and the entries left out
        // before the first file was tried (a name that is no text, a FIFO), so that every report,
        // the log and the panel name the same count.
        int processedCount = 0;
        int totalCount = 0;
        juce::String currentFileName;
        bool finished = false;
        int addedCount = 0;
        int missingCount = 0;
        juce::StringArray addedFiles;
        // Folders the walk could not open and skipped (final report of a folder scan).
        int unreadableFolderCount = 0;
        // Translated text when the import ended on a database error, else empty (final report).
        juce::String error;
        // Entries left out, by readable names, each with its reason (same order): audio files and
        // folders whose names are no text the library can hold, names with an audio extension
        // that are no regular file (a FIFO, a device), files no decoder plays, and files of a
        // list that are missing or no audio (final report).
        juce::StringArray leftOutFiles;
        std::vector<ImportRefusal> leftOutReasons;
        int leftOutCount() const noexcept { return leftOutFiles.size(); }
        // Every entry the import looked at (final report): tracks new or known, the entries left
        // out and the failed ones; the count the log names.
        int checkedCount = 0;
        // Files the library did not take (an error while their row was written), each with the
        // reason, and their count (also of the files a library that is only read refused at once).
        juce::StringArray failedFiles;
        std::vector<ImportRefusal> failedReasons;
        int failedCount = 0;
    };

    using ProgressCallback = std::function<void (ScanProgress)>;
    using ImportedCallback = std::function<void (std::vector<juce::int64>)>;

    static bool isAcceptedAudioFile (const juce::File& file);

    // Message thread. One import at a time: a request while one is queued or running is refused
    // (scanFiles answers onImported with an empty list, scanFolder calls nothing). The folder walk
    // and each batch of at most importBatchSize files (one transaction) run as tasks of their own
    // that queue the next, and a batch commits early when urgent work waits, so deck loads and
    // queries are served during a long import. Every import ends with a final report, also when
    // a batch could not be written (its error in the report) or it was cancelled.
    void scanFiles (const juce::Array<juce::File>& files, ProgressCallback onProgress,
                    ImportedCallback onImported);
    void scanFolder (const juce::File& folder, ProgressCallback onProgress);
    void cancelImport();
    bool isImportRunning() const noexcept { return importRunning.load (std::memory_order_relaxed); }

    //==============================================================================
    // Track operations (LibraryServiceTracks.cpp)

    void queryTracks (const LibraryDatabase::Query& query,
                      std::function<void (std::vector<TrackRow>)> callback);
    // As queryTracks, for a table that shows the answer: when the whole library is asked for and
    // its track list must first be read from the file, the callback first gets the answer's
    // first firstRows rows (complete false), then the whole answer (complete true).
    void queryTracksWithFirstRows (const LibraryDatabase::Query& query, int firstRows,
                                   std::function<void (std::vector<TrackRow>, bool complete)> callback);
    void queryStemAvailability (const juce::File& file, std::function<void (bool)> callback);
    // The number of tracks in the whole library, on the message thread (-1 while the database
    // is not open or the count failed).
    void countTracks (std::function<void (int)> callback);
    // The files worth separating: those of tracks whose analysis failed or that a deck could not
    // decode are left out, as stems could not be made from them either. Answers on the message
    // thread.
    void keepSeparableFiles (const juce::Array<juce::File>& files,
                             std::function<void (juce::Array<juce::File>)> callback);
    // Runs at once on the calling thread.
    void requestAnalysis (juce::int64 trackId, const juce::File& file, bool priority);
    // A grid edited by hand, stored as the user's, which a later analysis keeps. Bar origin below
    // -1.5 keeps the stored one; a negative first downbeat means none.
    void saveBeatgrid (juce::int64 trackId, double bpm, double firstBeat, double firstDownbeat,
                       double barOrigin);
    void removeTracksFromLibrary (const std::vector<juce::int64>& trackIds);
    void setGenre (juce::int64 trackId, const juce::String& genre);
    void clearBeatgrid (juce::int64 trackId);
    void setBeatgridLocked (juce::int64 trackId, bool locked);
    void setTrackColour (juce::int64 trackId, juce::uint32 argb);
    // Stores a track's new file path. The completion, if any, runs on the message thread: true
    // once the row holds the path, false when another row has it, the id is not valid, the
    // library is closed or the write failed (the row then keeps its old path).
    void updateTrackPath (juce::int64 trackId, const juce::String& newPath,
                          std::function<void (bool stored)> onDone = nullptr);
    void setRating (juce::int64 trackId, int stars);
    void recordPlay (juce::int64 trackId);

    //==============================================================================
    // Playlists, collections and sets (LibraryServicePlaylists.cpp)

    void listPlaylists (std::function<void (std::vector<LibraryDatabase::PlaylistInfo>)> callback);
    void createPlaylist (const juce::String& name, int kind);
    // A DJ set holding the ids > 0 in order, each once; the callback gets its id, 0 without a
    // database or after a database error (then no set is left behind).
    void createPlaylistWithTracks (const juce::String& name, const std::vector<juce::int64>& trackIds,
                                   std::function<void (juce::int64)> callback);
    void renamePlaylist (juce::int64 playlistId, const juce::String& name);
    void setPlaylistColour (juce::int64 playlistId, juce::uint32 argb);
    void setPlaylistIcon (juce::int64 playlistId, int icon);
    void deletePlaylist (juce::int64 playlistId);
    void addTrackToPlaylist (juce::int64 playlistId, juce::int64 trackId);
    void removeTrackFromPlaylist (juce::int64 playlistId, juce::int64 trackId);
    void replacePlaylistTracks (juce::int64 playlistId, const std::vector<juce::int64>& trackIds,
                                std::function<void (bool)> callback);
    // Saves and reads back the states; decks holding one of these tracks loaded from this set
    // get the saved cues, loops and key before the callback runs.
    void saveKvoPlaylistTrackStates (juce::int64 playlistId, const std::vector<KvoPlaylistTrackState>& states,
                                     std::function<void (bool)> callback);
    // The Key/BPM rules text a set was saved with; empty when it has none.
    void getSetRules (juce::int64 playlistId, std::function<void (juce::String)> callback);
    // The callback gets false when nothing was stored (no database, no such set, an error).
    void saveSetRules (juce::int64 playlistId, const juce::String& rules,
                       std::function<void (bool)> callback);

    //==============================================================================
    // Waveform, power and analysis reads (LibraryServiceWaveforms.cpp)

    static constexpr int powerBackfillStepSize = 12;

    using ContributorMap = std::map<juce::int64, power::Contributors>;

    void getMainWaveformData (
        juce::int64 trackId,
        std::function<void (std::shared_ptr<const WaveformData>, double bpm, double firstBeat)> callback);
    void getWaveformStripe (juce::int64 trackId, juce::int64 setId, int width, int height,
                            std::function<void (juce::Image)> callback);
    void getTrackContributors (juce::int64 trackId,
                               std::function<void (power::Contributors, bool found)> callback);
    void getTrackContributorsBatch (const std::vector<juce::int64>& trackIds,
                                    std::function<void (ContributorMap)> callback);
    // Message thread, after the "analysisQuality" setting was reloaded.
    void refreshAnalysisQualityBacklog();

private:
    void run() override;
    bool runNextTask();

    void notifyLibraryChanged();
    // Message thread, when a deck's load of the track ended.
    void noteLoadOutcome (juce::int64 trackId, bool loaded);
    // A regular task that changes the database while it is open, then announces the change.
    void enqueueWrite (std::function<void (LibraryDatabase&)> write);
    bool hasUrgentTasks() const;
    void enqueueDeckLoad (Task task);
    void startBackgroundWork();

    // Message thread: the deck decoded another length than the stored one.
    void handleReplacedFile (int deck, juce::int64 trackId, const juce::File& file, double decodedSeconds);

    void handleAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result);
    void storePendingResults();
    void storeAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result);
    void updateDecksAfterAnalysis (juce::int64 trackId, const AnalysisEngine::Result& result,
                                   bool storedGridKept);
    void applyAnalysisToDeck (int deck, const AnalysisEngine::Result& result, bool storedGridKept);
    // Message thread, when a deck's decode of a library track ended.
    void finishDeckLoad (int deck, juce::int64 trackId, bool loaded);

    struct ImportJob;
    void runImport (const std::shared_ptr<ImportJob>& job);
    void runImportBatch (const std::shared_ptr<ImportJob>& job);
    void finishImport (ImportJob& job);
    void runFolderWalkStep (const std::shared_ptr<ImportJob>& job);
    void reportProgress (const ImportJob& job) const;
    void guardImportStep (const std::shared_ptr<ImportJob>& job, const std::function<void()>& step);
    bool importShouldStop() const;

    void queueAnalysisBacklog();
    void enqueuePowerBackfill();
    void runPowerBackfill();
    void powerBackfillStep (std::vector<juce::int64> trackIds, size_t index);

    // Library thread. The folders tags were saved into since the start are listed in a file in
    // the data folder, so that the next start removes what a save cut off there left behind.
    void noteTagSaveFolder (const juce::File& folder);
    // Notes a save's copy in the same list just before it loses its marker.
    void noteTagSaveCopy (const juce::File& copy);
    // Appends a line to that list and puts it on the disk.
    void noteTagSaveLine (const juce::String& line);
    // At the start, with the list: removes the copies a cut-off save left and gives the rows of
    // edits whose file was saved but whose row was not the edit's values.
    void removeLeftoverTagCopies (const juce::File& databaseFile);
    // False when the library cannot take the edit now (the list is kept for the next start).
    bool settlePendingEdit (const juce::var& note);

    void enqueueCoverBacklogStep();
    void runCoverBacklogStep();
    bool extractCover (juce::int64 trackId, const juce::String& path);

    AudioEngine& audioEngine;
    // Library thread only; the accessor checks it.
    LibraryDatabase& database() noexcept
    {
        KELVO_ASSERT_LIBRARY_THREAD
        return db;
    }
    LibraryDatabase db;
    // Why the last opening failed, empty after one that worked. Library thread only.
    juce::String openError;
    bool madeByNewerVersion = false; // library thread: the open library's schema is a newer program's
    std::unique_ptr<AnalysisEngine> analysisEngine;

    mutable juce::CriticalSection lock;
    // Deck loads go before the urgent reads: a page may queue hundreds of those at once (the
    // Set Creator's contributor values of an opened set), and a DJ loading a deck must not wait.
    std::deque<Task> deckLoadQueue;         // guarded by lock
    std::deque<Task> urgentQueue;           // guarded by lock
    std::deque<Task> regularQueue;          // guarded by lock
    std::set<juce::int64> unreadableTracks; // guarded by lock

    juce::File tagSaveFolderList;               // library thread
    std::set<juce::String> tagSaveFoldersNoted; // library thread

    // Message thread. An analysis can end while its deck still decodes the track (a short file,
    // a priority analysis): the result waits here until the deck has the track.
    struct LateAnalysis
    {
        juce::int64 trackId = 0;
        AnalysisEngine::Result result;
        bool storedGridKept = false;
    };
    std::array<juce::int64, numDecks> loadingTrackIds{};
    std::array<std::unique_ptr<LateAnalysis>, numDecks> lateAnalyses;

    // Analysis results wait here and are stored by one regular task in batches of one
    // transaction, which gives way to urgent tasks between two results.
    struct PendingResult
    {
        juce::int64 trackId = 0;
        AnalysisEngine::Result result;
    };
    std::deque<PendingResult> pendingResults; // guarded by lock
    bool resultStoreQueued = false;           // guarded by lock
    juce::WaitableEvent wakeUp;

    CoverReader coverReader; // empty: CoverArtReader::readEmbeddedCover

    std::atomic<bool> importRunning{ false };
    std::atomic<bool> importCancelled{ false };
    std::atomic<bool> coverBacklogRunning{ false };
    // The last track the running backlog chain looked at; the next batch continues after it.
    // Library thread only.
    std::optional<LibraryDatabase::CoverBacklogPosition> coverBacklogPosition;
    std::atomic<bool> backgroundWorkAllowed{ true };
    std::atomic<int> cueStateRevision{ 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryService)
    JUCE_DECLARE_NON_COPYABLE (LibraryService)
};
