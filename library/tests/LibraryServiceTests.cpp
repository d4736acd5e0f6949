/*
 * Runs a LibraryService against temporary database files and checks what its callers see: the
 * order of tasks, the answers, the alerts, the log lines and the rows left on disk. Work goes from
 * the test thread to the library thread through enqueueTask or a service method, and answers are
 * awaited by pumping the message loop until a flag set in a callback turns true. Where order
 * matters, a task first holds the library thread, the competing work is queued behind it, and only
 * then is the thread released. State written on the library thread is guarded by a mutex or an
 * atomic, or is read once the queue has been drained.
 */
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "library/tests/MediaFixtures.h"

#include "core/LoadedTrack.h"
#include "core/ThreadPriority.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "testing/ReadOnlyView.h"

#include <mutex>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <vector>

using namespace librarytest;

namespace
{
// Holds the library thread inside one task until released.
struct Gate
{
    // Both events reset themselves when a wait succeeds, so one Gate serves one task at a time.
    juce::WaitableEvent entered, release;

    // The task captures this, so the Gate has to outlive the task's run.
    LibraryService::Task task()
    {
        return [this]
        {
            // Signalled before the wait: once the test sees it, the library thread has taken this
            // task and whatever is queued next really has to queue.
            entered.signal();
            // Bounded by waitMs, so a test that ends early without a release does not hold the
            // library thread for good.
            release.wait (waitMs);
        };
    }
};

// Records the order in which its tasks run. The library thread appends under the mutex; the test
// reads names directly, but only after drain has returned.
struct Order
{
    std::mutex mutex;
    std::vector<juce::String> names;

    LibraryService::Task task (const juce::String& name)
    {
        // The name is copied into the task, because the parameter is a reference that may be gone
        // when the task runs.
        return [this, name]
        {
            std::lock_guard<std::mutex> guard (mutex);
            names.push_back (name);
        };
    }
};
} // namespace

// With the thread held, r1, u1, r2, u2 are queued in that order. The urgent pair comes out first
// and each pair keeps its own order, which gives u1, u2, r1, r2.
TEST (LibraryService, UrgentTasksOvertakeRegularOnesInTheirOwnOrder)
{
    ServiceFixture f;
    Gate gate;
    Order order;

    f.service->enqueueTask (gate.task(), false);
    // Without this wait the thread might not have started the gate task yet, and u1 could overtake
    // the gate itself.
    ASSERT_TRUE (gate.entered.wait (waitMs));

    f.service->enqueueTask (order.task ("r1"), false);
    f.service->enqueueTask (order.task ("u1"), true);
    f.service->enqueueTask (order.task ("r2"), false);
    f.service->enqueueTask (order.task ("u2"), true);
    gate.release.signal();

    ASSERT_TRUE (drain (*f.service));
    EXPECT_EQ (order.names, (std::vector<juce::String>{ "u1", "u2", "r1", "r2" }));
}

// What the library table asks for while the library opens (its first rows) is answered before
// the analysis backlog reads the whole library.
TEST (LibraryService, AQueryAskedForWhileTheLibraryOpensGoesAheadOfTheAnalysisBacklog)
{
    // Queues a task the moment the opening logs its success, on the library thread.
    struct OpeningLog : LogLines
    {
        // Null until the fixture exists and the test is ready; until then messages are only
        // recorded.
        LibraryService* service = nullptr;
        void logMessage (const juce::String& message) override
        {
            // Recorded first, so the opening's own line stands in the log before anything the
            // queued task writes.
            LogLines::logMessage (message);
            // Matches the success line that begins with "Bibliothek"; a failed opening logs
            // "DB-Fehler" after the same prefix and queues nothing.
            if (service != nullptr && message.startsWith ("LibraryService: Bibliothek"))
                service->enqueueTask ([] { juce::Logger::writeToLog ("query answered"); }, true);
        }
    };

    // The analyser returns an empty result at once, so the test depends on the order of the log
    // lines and not on decoding.
    ServiceFixture f ([] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
                          const AnalysisEngine::ProgressCallback&) { return AnalysisEngine::Result{}; });
    {
        // The tracks are stored through a separate connection whose scope ends before the service
        // opens the file, so the opening already finds a backlog.
        LibraryDatabase db;
        ASSERT_EQ (db.open (f.databaseFile), juce::String());
        const auto folder = f.databaseFile.getParentDirectory();
        for (const auto* name : { "a.wav", "b.wav" })
            db.insertOrFindTrack (importtest::tone (folder.getChildFile (name)).getFullPathName());
    }
    OpeningLog log;
    log.service = f.service.get();
    f.open();
    // Waits for both lines, in whichever order they come; the order itself is compared below, so a
    // wrong one shows as a failed comparison and not as a time-out.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return log.count ("Tracks zur Analyse eingereiht") == 1 && log.count ("query answered") == 1; },
        waitMs))
        << log.lines().joinIntoString (" ; ");
    const auto lines = log.lines();
    // Gives the index of the first line containing the text, or -1. A missing "query answered"
    // would pass the comparison below as -1, which is why the wait above must first have found
    // both lines.
    const auto indexOf = [&] (const juce::String& part)
    {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains (part))
                return i;
        return -1;
    };
    EXPECT_LT (indexOf ("query answered"), indexOf ("Tracks zur Analyse eingereiht"))
        << lines.joinIntoString (" ; ");
    // Stops the logger from queueing further tasks: log is destroyed before f, whose service may
    // still write lines while it shuts down.
    log.service = nullptr;
}

// The library thread (the cover backlog, the waveform work) runs below the audio thread yet
// ahead of the analysis backlog, which runs at the lowest nice value.
TEST (LibraryService, TheLibraryThreadRunsBelowTheAudioThreadYetAheadOfTheAnalysisBacklog)
{
    namespace tp = kelvo::threadpriority;
    ServiceFixture f;
    std::optional<tp::Setting> seen;
    std::mutex mutex;
    // The setting is read inside a task because it belongs to the calling thread; asked from the
    // test body it would describe the message thread.
    f.service->enqueueTask (
        [&]
        {
            const std::lock_guard<std::mutex> guard (mutex);
            seen = tp::ofCurrentThread();
        },
        true);
    ASSERT_TRUE (drain (*f.service));
    const std::lock_guard<std::mutex> guard (mutex);
    // An empty value means the task never stored a reading, so the members are looked at only
    // after this check.
    ASSERT_TRUE (seen.has_value() && seen->valid);
    EXPECT_EQ (seen->nice, tp::requestNice);
    EXPECT_FALSE (seen->idleClass);
    // The test's own thread is checked too: lowering the library thread must not have moved the
    // caller into the idle class.
    EXPECT_FALSE (tp::ofCurrentThread().idleClass);
}

// An exception that leaves a task is caught by the service, logged with its what() text behind a
// fixed prefix, and does not end the library thread.
TEST (LibraryService, AThrowingTaskIsLoggedAndTheNextOneRuns)
{
    LogLines log;
    ServiceFixture f;
    // Atomic, since it is written on the library thread and read here.
    std::atomic<bool> ranAfter{ false };

    f.service->enqueueTask ([] { throw std::runtime_error ("step: disk I/O error"); }, false);
    f.service->enqueueTask ([&] { ranAfter = true; }, false);
    ASSERT_TRUE (drain (*f.service));

    EXPECT_TRUE (ranAfter.load());
    EXPECT_EQ (log.count ("LibraryService: Job fehlgeschlagen: step: disk I/O error"), 1)
        << log.lines().joinIntoString (" ; ");
}

// Covers both outcomes of start: a new database reports zero tracks in the log, and a failed one
// hands its error to the callback as well as to the log.
TEST (LibraryService, StartReportsTheOpenResult)
{
    {
        LogLines log;
        ServiceFixture f;
        f.open();
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("LibraryService: Bibliothek geöffnet (0 Tracks)")), 1)
            << log.lines().joinIntoString (" ; ");
    }
    {
        // A plain file where the database's folder should be.
        LogLines log;
        ServiceFixture f;
        // A regular file cannot contain library.db, so opening fails whatever rights the user
        // running the test has.
        auto blocker = kelvotest::freshFolder ("blocked").getChildFile ("notAFolder");
        ASSERT_TRUE (blocker.replaceWithText ("x"));

        juce::String error;
        bool called = false;
        // The comma stores the error before called turns true, so the loop below cannot end with
        // an empty text.
        f.service->start (blocker.getChildFile ("library.db"),
                          [&] (const juce::String& e) { error = e, called = true; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return called; }, waitMs));

        EXPECT_TRUE (error.isNotEmpty());
        // Built from the text the callback received: log and caller have to report the same error,
        // exactly once.
        EXPECT_EQ (log.count ("LibraryService: DB-Fehler: " + error), 1)
            << log.lines().joinIntoString (" ; ");
        EXPECT_FALSE (f.service->isCoverBacklogRunning());
    }
}

// A library on a read-only disk (a read-only view of its folder, which needs the right to mount)
// opens read-only: its tracks show, no background work starts, and the folder gains no file.
TEST (LibraryService, ALibraryOnAReadOnlyDiskShowsItsTracks)
{
    const auto source = kelvotest::freshFolder ("ro-source");
    const auto view = kelvotest::freshFolder ("ro-view");
    {
        // The library is filled through the writable source folder before the view is mounted, as
        // nothing can be created through the view afterwards.
        LibraryDatabase db;
        ASSERT_EQ (db.open (source.getChildFile ("library.db")), "");
        for (const char* path : { "/music/a.mp3", "/music/b.mp3", "/music/c.mp3" })
            db.insertOrFindTrack (path);
    }
    // Counts in the source folder, which the view mirrors: a journal or other side file made
    // beside the database would raise the number.
    const auto files = [&] { return source.findChildFiles (juce::File::findFiles, false).size(); };
    const auto filesBefore = files();

    const kelvotest::ReadOnlyView readOnlyView (source, view);
    if (!readOnlyView.isReadOnly())
        GTEST_SKIP() << "no right to mount a read-only view here";

    LogLines log;
    ServiceFixture f;
    f.databaseFile = view.getChildFile ("library.db");
    f.open();
    // The log line carries both facts at once: the three stored tracks were counted, and the
    // library was opened write-protected.
    EXPECT_EQ (log.count (juce::String::fromUTF8 (
                   "LibraryService: Bibliothek geöffnet (3 Tracks, schreibgeschützt)")),
               1)
        << log.lines().joinIntoString (" ; ");
    EXPECT_FALSE (f.service->isCoverBacklogRunning());
    // The service is closed before the second count, so files left behind by closing would be
    // noticed too.
    f.service.reset();
    EXPECT_EQ (files(), filesBefore);
}

// On a read-only disk a library that is not there cannot be made: the data folder's notice says
// so, the library raises no second alert. A file that is there but damaged still raises its own.
TEST (LibraryService, AMissingLibraryOnAReadOnlyDiskRaisesNoAlertOfItsOwn)
{
    // One start on a read-only folder: what lies there as library.db, and whether the service
    // should raise an alert about it.
    struct Case
    {
        const char* name;
        const char* content; // nullptr: no file
        bool alerts;
    };
    const Case cases[] = {
        { "no library file", nullptr, false },
        { "a damaged library file", "this is not a database", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = kelvotest::freshFolder ("ro-missing-source");
        const auto view = kelvotest::freshFolder ("ro-missing-view");
        // The damaged file goes in through the source, before the view of it is mounted.
        if (c.content != nullptr)
            ASSERT_TRUE (source.getChildFile ("library.db").replaceWithText (c.content));

        const kelvotest::ReadOnlyView readOnlyView (source, view);
        if (!readOnlyView.isReadOnly())
            GTEST_SKIP() << "no right to mount a read-only view here";

        // The engine is declared before the service that refers to it, so it is destroyed after
        // it.
        AudioEngine engine{ nullptr };
        LibraryService service (engine);
        juce::StringArray alerts;
        // Set before start, so that an alert raised during the opening finds its receiver.
        service.onAlert = [&] (const juce::String& message) { alerts.add (message); };
        juce::String error;
        bool opened = false;
        service.start (view.getChildFile ("library.db"),
                       [&] (const juce::String& e) { error = e, opened = true; });
        // The alert is posted before the opened callback.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));

        // Both cases report an error to the caller of start; they differ only in the alert, none
        // for the missing file and one for the damaged file.
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (alerts.size(), c.alerts ? 1 : 0) << alerts.joinIntoString (" | ");
    }
}

// Checks two things about the destructor: a task still in the queue is discarded, and a change
// already announced no longer reaches onLibraryChanged.
TEST (LibraryService, DestroyingTheServiceDropsQueuedTasksAndItsNotifications)
{
    ServiceFixture f;
    f.open();
    std::atomic<bool> queuedRan{ false };
    int changes = 0;
    f.service->onLibraryChanged = [&] { ++changes; };

    // Holds the thread until the destructor asks it to exit; the task behind it never runs.
    juce::WaitableEvent entered;
    f.service->enqueueTask (
        [&]
        {
            entered.signal();
            // Runs until the thread is asked to exit, so the task behind it cannot get its turn
            // before the destructor has begun.
            while (!juce::Thread::currentThreadShouldExit())
                juce::Thread::yield();
        },
        false);
    f.service->enqueueTask ([&] { queuedRan = true; }, false);
    // Makes sure the first task is running, so that the second is still queued when the service is
    // destroyed.
    ASSERT_TRUE (entered.wait (waitMs));

    // A notification already on its way finds no service.
    f.service->saveDeckState (1, {});
    f.service.reset();
    // The condition is never true, so this simply delivers messages for 50 ms; a notification that
    // survived the service would raise changes here.
    kelvotest::runMessageLoopUntil ([] { return false; }, 50);

    EXPECT_FALSE (queuedRan.load());
    EXPECT_EQ (changes, 0);
}

// Low-resource mode counts from two sides: the global setting a service finds when it is built,
// and the switch at run time.
TEST (LibraryService, LowResourceModeCancelsTheStemBatchAndGatesBackgroundWork)
{
    // The setting is shared by the whole process, so it is put back before the second half, which
    // expects a service that starts with background work allowed.
    const bool saved = settings::daZoLowResMode.load();
    settings::daZoLowResMode = true;
    {
        ServiceFixture f;
        EXPECT_FALSE (f.service->isBackgroundWorkAllowed());
    }
    settings::daZoLowResMode = saved;

    ServiceFixture f;
    EXPECT_TRUE (f.service->isBackgroundWorkAllowed());
    f.service->setLowResourceMode (true);
    EXPECT_FALSE (f.service->isBackgroundWorkAllowed());
    // Switching the mode on does more than close the gate for new work: it also marks the engine's
    // stem batch as cancelled.
    EXPECT_TRUE (f.engine.getStemEngine().isBatchCancelled());
    f.service->setLowResourceMode (false);
    EXPECT_TRUE (f.service->isBackgroundWorkAllowed());
}

// Starts a real deck separation, waits for its first progress, switches the mode on and checks
// that the job neither answers nor leaves a usable cache.
TEST (LibraryService, LowResourceModeStopsADeckStemJobThatIsRunning)
{
    constexpr double rate = 44100.0;
    constexpr double seconds =
        40.0; // long enough that the separation is still running when the mode switches
    ServiceFixture f;
    auto& stems = f.engine.getStemEngine();

    auto track = std::make_shared<LoadedTrack>();
    track->file = kelvotest::freshFolder ("low-resource-stems").getChildFile ("running.wav");
    track->sampleRate = rate;
    // 44100 samples a second for 40 seconds gives 1,764,000 samples per channel.
    track->numSamples = (juce::int64) (rate * seconds);
    track->audio.setSize (2, (int)track->numSamples);
    // The fixed seed makes the noise the same on each run; the scaling keeps it within -0.1 to
    // 0.1.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < track->audio.getNumSamples(); ++i)
            track->audio.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (track->file.createOutputStream().release());
        // The writer takes over the stream only when it is created successfully, so out keeps
        // ownership until the check below has passed and then lets go without deleting.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        // The writer is destroyed at the end of this block, which completes the WAV file before
        // the stem engine is asked for it.
        writer->writeFromAudioSampleBuffer (track->audio, 0, track->audio.getNumSamples());
    }

    bool progressed = false, finished = false;
    StemEngine::JobCallbacks job;
    job.onProgress = [&] (float) { progressed = true; };
    // Success and error both count as finished: a stopped job must report neither, so one flag
    // covers both.
    job.onDone = [&] (std::shared_ptr<juce::AudioBuffer<float>>) { finished = true; };
    job.onError = [&] (juce::String) { finished = true; };
    stems.requestStems (0, track, job, true);
    // Progress proves the separation is under way; waiting for finished as well lets a job that
    // ends too early fail at once instead of timing out.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return progressed || finished; }, waitMs));
    ASSERT_FALSE (finished) << "the job ended before the switch";

    f.service->setLowResourceMode (true);

    // Deck jobs run one at a time: a later job's answer arrives only after the first job ended,
    // and whatever the first one posted arrives before it.
    bool laterAnswered = false;
    StemEngine::JobCallbacks later;
    later.onError = [&] (juce::String) { laterAnswered = true; };
    // There is no track to separate, so this job answers with an error as soon as its turn comes
    // and serves as a marker behind the first one.
    stems.requestStems (1, nullptr, later, true);
    // The limit is a minute of its own, as the answer has to wait until the running job has
    // noticed the stop.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return laterAnswered; }, 60'000));
    EXPECT_FALSE (finished) << "the running job was not stopped";
    // A cache from a half-done separation would be taken for complete stems at the next load.
    EXPECT_FALSE (StemEngine::hasValidCache (*track));
}

TEST (LibraryService, DeckStatesTravelThroughTheQueues)
{
    ServiceFixture f;
    f.open();
    juce::int64 id = 0;
    // The track is inserted on the library thread, so this second connection does not write while
    // a task of the service is using the file.
    f.onLibraryThread (
        [&]
        {
            LibraryDatabase db;
            // The service's own connection is private; a second one on the same file adds the track.
            ASSERT_EQ (db.open (f.databaseFile), juce::String());
            id = db.insertOrFindTrack ("/music/a.mp3");
        });
    int changes = 0;
    f.service->onLibraryChanged = [&] { ++changes; };

    StoredDeckState state;
    state.hotCuePositions[2] = 33.0;
    // Stores one hot cue in slot 2 for a valid track; this is the only save expected to count as a
    // change.
    f.service->saveDeckState (id, state);
    f.service->saveDeckState (0, state); // ignored
    // The read is urgent and would overtake the write; it is asked for once the write is done.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return changes == 1; }, waitMs));

    std::optional<StoredDeckState> back;
    f.service->getDeckState (id, [&] (const StoredDeckState& s) { back = s; });
    f.service->getDeckState (0, [&] (const StoredDeckState&) { FAIL() << "invalid id answered"; });
    // Asks for changes == 1 again: neither reading a state nor the save for id 0 may announce a
    // change.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return back.has_value() && changes == 1; }, waitMs));
    EXPECT_EQ (back->hotCuePositions[2], 33.0);
    // One accepted save makes one revision; the ignored save for id 0 must not raise it.
    EXPECT_EQ (f.service->getCueStateRevision(), 1);

    std::optional<KvoPlaylistTrackState> record;
    // Playlist 5 holds no state for this track. The caller still gets an answer, with found false
    // and the track id filled in, so it can tell which request it belongs to.
    f.service->getKvoPlaylistTrackState (5, id, [&] (const KvoPlaylistTrackState& r) { record = r; });
    f.service->getKvoPlaylistTrackState (
        -1, id, [&] (const KvoPlaylistTrackState&) { FAIL() << "invalid id answered"; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return record.has_value(); }, waitMs));
    EXPECT_FALSE (record->found);
    EXPECT_EQ (record->trackId, id);
    // Lets remaining tasks finish while the variables captured by reference in the callbacks still
    // exist.
    ASSERT_TRUE (drain (*f.service));
}

// Holds the library thread while 301 analysis results and 300 ratings pile up, then posts a search
// last. The search must be answered first, from rows that none of that work has touched.
TEST (LibraryService, ASearchPostedBehindManyAnalysisResultsAndWritesIsAnsweredBeforeThem)
{
    constexpr int tracks = 300;
    const auto folder = kelvotest::freshFolder ("search-behind-writes");
    const auto jobFile = folder.getChildFile ("job.wav");
    const auto lastFile = folder.getChildFile ("last.wav");
    // Plain text is enough, as the analyser below compares the file's name and never reads its
    // content.
    jobFile.replaceWithText ("stands in for an audio file");
    lastFile.replaceWithText ("stands in for an audio file");

    // The analysis thread runs its jobs in order: when the last one starts, every result before
    // it has been handed to the service.
    juce::WaitableEvent lastStarted;
    AudioEngine engine (nullptr);
    // The analyser gives the same tempo and key for each job, so the stored rows can be counted by
    // these values at the end.
    auto service = std::make_unique<LibraryService> (engine,
                                                     [&] (juce::AudioFormatManager&, const juce::File& file,
                                                          const AnalysisEngine::CancelCallback&,
                                                          const AnalysisEngine::ProgressCallback&)
                                                     {
                                                         if (file == lastFile)
                                                             lastStarted.signal();
                                                         AnalysisEngine::Result r;
                                                         r.ok = true;
                                                         r.bpm = 120.0;
                                                         r.key = "8A";
                                                         return r;
                                                     });
    const auto dbFile = newDatabaseFile();
    bool opened = false;
    service->start (dbFile, [&] (const juce::String&) { opened = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, waitMs));
    {
        RawDb raw (dbFile);
        // The recursion starts at 1 and adds a row while i < 301, so it yields the ids 1 to 301:
        // one for each of the 300 tracks and one for the last job.
        raw.exec ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  juce::String (tracks + 1) +
                  ") INSERT INTO tracks (id, file_path, title) SELECT i, '/m/' || i || '.mp3', 'Song ' || i "
                  "FROM n;");
    }

    int updates = 0;
    service->onTrackUpdated = [&] (juce::int64) { ++updates; };

    // From here on nothing the service queues can be stored until the release, however fast the
    // analysis thread is.
    Gate gate;
    service->enqueueTask (gate.task(), false);
    ASSERT_TRUE (gate.entered.wait (waitMs));
    // The ids share one file, since a result is stored under the id it was requested for.
    for (int id = 1; id <= tracks; ++id)
        service->requestAnalysis (id, jobFile, false);
    service->requestAnalysis (tracks + 1, lastFile, false);
    ASSERT_TRUE (lastStarted.wait (waitMs));
    for (int id = 1; id <= tracks; ++id)
        service->setRating (id, 3);

    std::optional<std::vector<TrackRow>> answer;
    // Starts at -1, so a count of 0 can only come from the callback.
    int updatesBeforeAnswer = -1;
    LibraryDatabase::Query query;
    query.searchText = "Song";
    service->queryTracks (query,
                          [&] (std::vector<TrackRow> rows)
                          {
                              answer = std::move (rows);
                              updatesBeforeAnswer = updates;
                          });
    gate.release.signal();

    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return answer.has_value(); }, waitMs));
    ASSERT_EQ (answer->size(), (size_t)tracks + 1);
    // A tempo or rating other than 0 would mean that a queued result or write was stored before
    // the search ran.
    for (const auto& row : *answer)
    {
        EXPECT_EQ (row.bpm, 0.0) << row.id;
        EXPECT_EQ (row.rating, 0) << row.id;
    }
    EXPECT_EQ (updatesBeforeAnswer, 0);

    // Then every result and every write is stored.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return updates == tracks + 1; }, waitMs));
    // The updates only account for the analysis results; draining makes sure the ratings are
    // stored before they are counted.
    ASSERT_TRUE (drain (*service));
    RawDb raw (dbFile);
    // All 301 rows carry the analysis, but only 300 a rating, because the last id was never rated.
    EXPECT_EQ (raw.value ("SELECT count(*) FROM tracks WHERE bpm = 120 AND key = '8A';"),
               juce::String (tracks + 1));
    EXPECT_EQ (raw.value ("SELECT count(*) FROM tracks WHERE rating = 3;"), juce::String (tracks));
}

// A row's stated length gives way to the length the analysis read from the file as it is now (a
// file replaced by a shorter one, a length that was wrong at import): a song with a tempo and one
// too short for a beat grid alike, both for the row and for the track list the panel shows.
TEST (LibraryService, TheAnalysisStoresTheLengthItRead)
{
    struct Case
    {
        // The length the file is generated with, and the wrong length its row claims before the
        // analysis.
        double seconds, claimed;
    };
    const auto folder = kelvotest::freshFolder ("analysis-length");
    ServiceFixture f;
    f.open();
    // Collects ids, so that each case waits for its own track and repeated updates of one track do
    // no harm.
    std::set<juce::int64> updated;
    f.service->onTrackUpdated = [&] (juce::int64 id) { updated.insert (id); };
    const Case cases[] = { { 6.0, 154.0 }, { 1.5, 60.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        const auto file = folder.getChildFile ("song " + juce::String (c.seconds) + ".wav");
        // Chords, as a user's song holds them rather than one tone.
        ASSERT_TRUE (mediafixtures::runFfmpeg (
            { "-f", "lavfi", "-i",
              "aevalsrc=0.2*sin(2*PI*261.6*t)+0.2*sin(2*PI*329.6*t)+0.2*sin(2*PI*392*t)+0.3*sin(2*PI*55*t)*"
              "exp(-20*mod(t\\,0.5)):s=44100:d=" +
                  juce::String (c.seconds),
              "-c:a", "pcm_s16le", file.getFullPathName() }));
        RawDb raw (f.databaseFile);
        // Written straight into the table, so the false length stands there without an import that
        // would read the file.
        raw.exec ("INSERT INTO tracks (file_path, duration) VALUES ('" + file.getFullPathName() + "', " +
                  juce::String (c.claimed) + ");");
        const auto id =
            raw.integer ("SELECT id FROM tracks WHERE file_path = '" + file.getFullPathName() + "';");
        f.service->requestAnalysis (id, file, true);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return updated.count (id) == 1; }, waitMs));
        ASSERT_TRUE (drain (*f.service));

        // The row must have moved from the claimed to the real length, for example from 154 to 6
        // seconds, within a millisecond.
        EXPECT_NEAR (
            raw.value ("SELECT duration FROM tracks WHERE id = " + juce::String (id) + ";").getDoubleValue(),
            c.seconds, 1e-3);
        std::optional<std::vector<TrackRow>> rows;
        f.service->queryTracks (LibraryDatabase::Query{},
                                [&] (std::vector<TrackRow> r) { rows = std::move (r); });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return rows.has_value(); }, waitMs));
        // Looked up by id, because in the second pass the list also holds the first case's track.
        const auto row =
            std::find_if (rows->begin(), rows->end(), [id] (const TrackRow& r) { return r.id == id; });
        ASSERT_NE (row, rows->end());
        EXPECT_NEAR (row->duration, c.seconds, 1e-3);
    }
}
