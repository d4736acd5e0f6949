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
#include "core/MusicTime.h"
#include "core/StoredDeckState.h"
#include "core/ThreadRole.h"
#include "library/db/LibraryDatabase.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class AudioEngine;

class LibraryService : private juce::Thread
{
public:
    using Task = std::function<void()>;
    using TrackAnalysisSnapshot = ::TrackAnalysisSnapshot;

    static constexpr int idleWaitMs = 500;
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

    // Message thread; assigned once by the library panel.
    std::function<void (juce::int64 trackId)> onTrackUpdated;
    std::function<void()> onLibraryChanged;
    // Message thread; assigned once before start by the main component, which shows the text in
    // the "Bibliothek" alert (library::openFailureTitle()). Raised after an opening that failed
    // or that kept the last safety copy.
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
    // One play-history entry for the track; ignored for ids of 0 or less.
    void recordPlay (juce::int64 trackId);
    void getKvoPlaylistTrackState (juce::int64 playlistId, juce::int64 trackId,
                                   std::function<void (const KvoPlaylistTrackState&)> callback);

    //==============================================================================
    // Loading into a deck (LibraryServiceLoading.cpp); the set id is 0 outside a DJ set.

    void loadIntoDeck (int deck, const juce::File& file, juce::int64 setPlaylistId);

    //==============================================================================
    // File tags (LibraryServiceTags.cpp)

    void updateTrackMetadata (juce::int64 trackId, const juce::String& path, const juce::String& title,
                              const juce::String& artist, const juce::String& album,
                              const juce::String& genre, const juce::String& comment,
                              const juce::String& key);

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

private:
    void run() override;
    bool runNextTask();

    void notifyLibraryChanged();
    bool hasUrgentTasks() const;
    void startBackgroundWork();

    void handleAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result);
    void storeAnalysisResult (juce::int64 trackId, const AnalysisEngine::Result& result);
    void updateDecksAfterAnalysis (juce::int64 trackId, const AnalysisEngine::Result& result);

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
    std::unique_ptr<AnalysisEngine> analysisEngine;

    mutable juce::CriticalSection lock;
    std::deque<Task> urgentQueue;  // guarded by lock
    std::deque<Task> regularQueue; // guarded by lock
    juce::WaitableEvent wakeUp;

    CoverReader coverReader; // empty: CoverArtReader::readEmbeddedCover

    std::atomic<bool> importRunning{ false };
    std::atomic<bool> importCancelled{ false };
    std::atomic<bool> coverBacklogRunning{ false };
    std::atomic<bool> backgroundWorkAllowed{ true };
    std::atomic<int> cueStateRevision{ 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryService)
    JUCE_DECLARE_NON_COPYABLE (LibraryService)
};
