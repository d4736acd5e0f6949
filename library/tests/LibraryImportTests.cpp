#include "core/SaveFailures.h"
#include "library/FolderWalk.h"
#include "library/tests/ImportTestSupport.h"
#include "library/tests/LibraryServiceTestSupport.h"

#include <csignal>
#include <sys/resource.h>

using namespace librarytest;
using namespace importtest;

namespace
{
struct Gate
{
    juce::WaitableEvent entered, release;

    LibraryService::Task task()
    {
        return [this]
        {
            entered.signal();
            release.wait (waitMs);
        };
    }
};

juce::Array<juce::File> asArray (const std::vector<juce::File>& files)
{
    juce::Array<juce::File> array;
    for (const auto& f : files)
        array.add (f);
    return array;
}

juce::StringArray sorted (juce::StringArray a)
{
    a.sort (false);
    return a;
}

juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    return paths;
}

bool waitFor (const Watch& watch)
{
    return kelvotest::runMessageLoopUntil ([&] { return watch.finished(); }, waitMs * 3);
}
} // namespace

TEST (FolderWalk, FindsEveryAudioFileOnceThroughLinksLoopsAndUnreadableFolders)
{
    const auto tree = makeTree ("walk");
    ThreadWithoutFileOverride asUser;
    const bool lockedIsUnreadable = !folderIsReadable (tree.locked);

    FolderWalk walk (tree.root, LibraryService::acceptedExtensions);
    // One folder per step: the walk resumes where it paused.
    int steps = 0;
    bool paused = false;
    while (!walk.step ([&] { return std::exchange (paused, !paused); }))
        ++steps;
    EXPECT_GT (steps, 5);

    auto expected = tree.audio;
    if (!lockedIsUnreadable)
        expected.add (tree.locked.getChildFile ("hidden.wav").getFullPathName());
    EXPECT_EQ (sorted (pathsOf (walk.getFiles())), sorted (expected));

    if (lockedIsUnreadable)
        EXPECT_EQ (walk.getUnreadableFolders(), juce::StringArray (tree.locked.getFullPathName()));
    else
        GTEST_SKIP() << "this thread reads folders of mode 000 (capabilities could not be dropped); the "
                        "unreadable-folder case was not exercised";
}

TEST (FolderWalk, AMissingOrPlainFileRootYieldsNothing)
{
    const auto folder = kelvotest::freshFolder ("walk-missing");
    for (const auto& root : { folder.getChildFile ("nothing"), tone (folder.getChildFile ("x.wav")) })
    {
        FolderWalk walk (root, LibraryService::acceptedExtensions);
        EXPECT_TRUE (walk.step ({}));
        EXPECT_TRUE (walk.getFiles().isEmpty());
        EXPECT_TRUE (walk.getUnreadableFolders().isEmpty());
    }
}

TEST (LibraryImport, FolderScanAddsExactlyTheAudioFilesWithProgressAndCount)
{
    LogLines log;
    ServiceFixture f;
    f.open();
    const auto tree = makeTree ("scan-tree");

    // The walk runs on the library thread, so that thread reads as a user would.
    auto asUser = std::make_shared<std::unique_ptr<ThreadWithoutFileOverride>>();
    bool lockedIsUnreadable = false;
    f.onLibraryThread (
        [&]
        {
            *asUser = std::make_unique<ThreadWithoutFileOverride>();
            lockedIsUnreadable = !folderIsReadable (tree.locked);
        });

    Watch watch;
    // The library thread is held, so that a small tree cannot be scanned before it is seen running.
    auto release = std::make_shared<juce::WaitableEvent>();
    f.service->enqueueTask ([release] { release->wait (10'000); }, true);
    f.service->scanFolder (tree.root, watch.progress());
    EXPECT_TRUE (f.service->isImportRunning());
    release->signal();
    ASSERT_TRUE (waitFor (watch));
    f.onLibraryThread ([&] { asUser->reset(); });

    auto expected = tree.audio;
    if (!lockedIsUnreadable)
        expected.add (tree.locked.getChildFile ("hidden.wav").getFullPathName());
    const int n = expected.size();

    RawDb raw (f.databaseFile);
    EXPECT_EQ (sorted (raw.rows ("SELECT file_path FROM tracks;")), sorted (expected));
    // The entries the walk left out (names no text can hold) count from the first report on.
    const auto& last = watch.last();
    const int leftOut = last.leftOutCount();
    EXPECT_EQ (watch.reports.front().processedCount, leftOut);
    EXPECT_EQ (watch.reports.front().totalCount, n + leftOut);
    EXPECT_FALSE (watch.reports.front().finished);
    EXPECT_EQ (last.processedCount, n + leftOut);
    EXPECT_EQ (last.checkedCount, n + leftOut);
    EXPECT_EQ (last.addedCount, n);
    EXPECT_EQ (last.missingCount, 0);
    EXPECT_EQ (sorted (last.addedFiles), sorted (expected));
    EXPECT_EQ (last.error, juce::String());
    EXPECT_EQ (last.unreadableFolderCount, lockedIsUnreadable ? 1 : 0);
    EXPECT_FALSE (f.service->isImportRunning());
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("LibraryService: Import fertig — ") +
                          juce::String (n + leftOut) + "/" + juce::String (n + leftOut) + " Dateien, " +
                          juce::String (n) + " neu, 0 fehlend"),
               1)
        << log.lines().joinIntoString (" ; ");

    chmod (tree.locked.getFullPathName().toRawUTF8(), 0700);
    if (!lockedIsUnreadable)
        GTEST_SKIP()
            << "the library thread reads folders of mode 000; the unreadable-folder case was not exercised";
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("LibraryService: Ordner nicht lesbar, übersprungen: ") +
                          tree.locked.getFullPathName()),
               1);
}

TEST (LibraryImport, FileListsReportEveryTenthFileAndListIdsInFileOrder)
{
    struct Case
    {
        int newFiles;
        std::vector<int> reports;
    };
    // Two entries of every list are left out at once (a text file, a missing one) and count as
    // handled from the first report on; a folder and an empty path are no entries.
    const Case cases[] = {
        { 23, { 2, 10, 20, 27, 27 } }, // + the known file and one file twice: 25 accepted
        { 16, { 2, 10, 20, 20 } },     // 18 accepted, 20 entries: no extra report for the last one
        { -1, { 2, 2 } },              // nothing accepted at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.newFiles);
        LogLines log;
        ServiceFixture f;
        const auto folder = kelvotest::freshFolder ("list-" + juce::String (c.newFiles));
        const auto known = tone (folder.getChildFile ("known.wav"));
        juce::int64 knownId = 0;
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (f.databaseFile), juce::String());
            knownId = db.insertOrFindTrack (known.getFullPathName());
        }
        RawDb (f.databaseFile).exec ("UPDATE tracks SET title = 'Kept', rating = 4;");
        f.open();

        juce::Array<juce::File> request;
        juce::StringArray fresh;
        if (c.newFiles >= 0)
        {
            for (const auto& file : tones (folder.getChildFile ("neu"), c.newFiles))
            {
                request.add (file);
                fresh.add (file.getFullPathName());
            }
            request.add (known);
            request.add (request.getFirst());
        }
        folder.getChildFile ("notes.txt").replaceWithText ("x");
        request.addArray (
            { folder.getChildFile ("notes.txt"), folder.getChildFile ("missing.wav"), folder, {} });

        Watch watch;
        f.service->scanFiles (request, watch.progress(), watch.imported());
        ASSERT_TRUE (waitFor (watch));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return watch.ids.has_value(); }, waitMs));

        EXPECT_EQ (watch.processedCounts(), c.reports);
        const auto& last = watch.last();
        EXPECT_EQ (last.addedCount, fresh.size());
        EXPECT_EQ (last.addedFiles, fresh);
        if (!fresh.isEmpty())
        {
            EXPECT_EQ (watch.reports[1].currentFileName, "t0007.wav"); // the tenth entry
        }

        RawDb raw (f.databaseFile);
        std::vector<juce::int64> expectedIds;
        for (const auto& path : fresh)
            expectedIds.push_back (raw.integer ("SELECT id FROM tracks WHERE file_path = '" + path + "';"));
        if (c.newFiles >= 0)
        {
            expectedIds.push_back (knownId);
            expectedIds.push_back (expectedIds.front());
        }
        EXPECT_EQ (*watch.ids, expectedIds);
        EXPECT_EQ (raw.value ("SELECT title, rating FROM tracks WHERE id = " + juce::String (knownId) + ";"),
                   "Kept|4");
        EXPECT_EQ (raw.integer ("SELECT COUNT(*) FROM tracks;"), fresh.size() + 1);
        const int total = c.reports.back();
        EXPECT_EQ (log.count (juce::String::fromUTF8 ("Import fertig — ") + juce::String (total) + "/" +
                              juce::String (total) + " Dateien, " + juce::String (fresh.size()) +
                              " neu, 0 fehlend"),
                   1);
    }
}

TEST (LibraryImport, RequestsWhileAnImportIsQueuedAreRefused)
{
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("refused");
    const auto files = tones (folder, 3);
    Gate gate;
    f.service->enqueueTask (gate.task(), false);
    ASSERT_TRUE (gate.entered.wait (waitMs));

    Watch first, second, third;
    f.service->scanFolder (folder, first.progress());
    f.service->scanFiles (asArray (files), second.progress(), second.imported());
    f.service->scanFolder (folder, third.progress());
    // The refused list import answers at once, while the library thread is still held.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return second.ids.has_value(); }, waitMs));
    EXPECT_TRUE (second.ids->empty());

    gate.release.signal();
    ASSERT_TRUE (waitFor (first));
    ASSERT_TRUE (drain (*f.service));
    EXPECT_EQ (first.last().addedCount, 3);
    EXPECT_TRUE (second.reports.empty());
    EXPECT_TRUE (third.reports.empty());

    // A cancel while nothing runs does not reach the next import.
    f.service->cancelImport();
    Watch fourth;
    f.service->scanFiles (asArray (tones (folder.getChildFile ("more"), 2)), fourth.progress(),
                          fourth.imported());
    ASSERT_TRUE (waitFor (fourth));
    EXPECT_EQ (fourth.last().processedCount, 2);
}

TEST (LibraryImport, CancelBetweenBatchesCommitsWhatWasDoneAndStillReports)
{
    LogLines log;
    ServiceFixture f;
    f.open();
    const auto files = tones (kelvotest::freshFolder ("cancel"), 120);
    Gate gate;
    f.service->enqueueTask (gate.task(), false);
    ASSERT_TRUE (gate.entered.wait (waitMs));

    Watch watch;
    f.service->scanFiles (asArray (files), watch.progress(), watch.imported());
    // Runs right after the first batch, before the task that carries on with the second.
    f.service->enqueueTask ([&] { f.service->cancelImport(); }, false);
    gate.release.signal();
    ASSERT_TRUE (waitFor (watch));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return watch.ids.has_value(); }, waitMs));

    EXPECT_EQ (watch.last().processedCount, LibraryService::importBatchSize);
    EXPECT_EQ (watch.last().totalCount, 120);
    EXPECT_EQ (watch.last().addedCount, LibraryService::importBatchSize);
    EXPECT_EQ (watch.ids->size(), (size_t)LibraryService::importBatchSize);
    EXPECT_EQ (RawDb (f.databaseFile).integer ("SELECT COUNT(*) FROM tracks;"),
               LibraryService::importBatchSize);
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("Import fertig — 50/120 Dateien, 50 neu")), 1);
}

TEST (LibraryImport, ADeckLoadIsServedBetweenBatches)
{
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("deck-between");
    const auto files = tones (folder.getChildFile ("import"), 3 * LibraryService::importBatchSize);
    const auto deckFile = tone (folder.getChildFile ("deck.wav"));

    // Ordered: the load request is made right after the first batch has committed.
    {
        Gate gate;
        f.service->enqueueTask (gate.task(), false);
        ASSERT_TRUE (gate.entered.wait (waitMs));
        Watch watch;
        f.service->scanFiles (asArray (files), watch.progress(), watch.imported());
        f.service->enqueueTask ([&] { f.service->loadIntoDeck (0, deckFile, 0); }, false);
        gate.release.signal();
        ASSERT_TRUE (waitFor (watch));
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return watch.ids.has_value(); }, waitMs));

        // The deck's row was inserted after the first batch and before the second.
        RawDb raw (f.databaseFile);
        const auto deckId =
            raw.integer ("SELECT id FROM tracks WHERE file_path = '" + deckFile.getFullPathName() + "';");
        EXPECT_EQ (deckId, LibraryService::importBatchSize + 1);
        ASSERT_EQ (watch.ids->size(), files.size());
        EXPECT_EQ ((*watch.ids)[(size_t)LibraryService::importBatchSize - 1],
                   LibraryService::importBatchSize);
        EXPECT_EQ ((*watch.ids)[(size_t)LibraryService::importBatchSize], deckId + 1);
    }

    // Measured: a load asked for at the start of a long import reaches the deck long before the
    // import ends.
    const auto many = tones (folder.getChildFile ("many"), 600);
    const auto second = tone (folder.getChildFile ("second.wav"));
    Watch watch;
    double requested = 0.0, served = 0.0, finished = 0.0;
    auto& deck = f.engine.getDeck (1);
    f.service->scanFiles (asArray (many),
                          [&] (LibraryService::ScanProgress p)
                          {
                              if (p.processedCount == 10 && requested == 0.0)
                              {
                                  requested = juce::Time::getMillisecondCounterHiRes();
                                  f.service->loadIntoDeck (1, second, 0);
                              }
                              if (p.finished)
                                  finished = juce::Time::getMillisecondCounterHiRes();
                              watch.reports.push_back (p);
                          },
                          {});
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            if (served == 0.0 && deck.getCurrentTrack() != nullptr)
                served = juce::Time::getMillisecondCounterHiRes();
            return watch.finished();
        },
        waitMs * 3));
    ASSERT_GT (requested, 0.0);
    ASSERT_GT (served, 0.0) << "the deck had no track when the import ended";
    EXPECT_LT (served, finished);
    RecordProperty ("deckLoadLatencyMs", juce::String (served - requested, 1).toStdString());
    RecordProperty ("importMs", juce::String (finished - requested, 1).toStdString());
}

TEST (LibraryImport, AFailingCommitEndsTheImportWithItsErrorAndTheNextImportRuns)
{
    LogLines log;
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("failing-commit");
    const auto files = tones (folder.getChildFile ("first"), 120);

    // A file size limit makes every write past it fail (as on a full or read-only disk),
    // including the commit's write to the database; the signal it raises is ignored.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);

    Gate gate;
    f.service->enqueueTask (gate.task(), false);
    ASSERT_TRUE (gate.entered.wait (waitMs));
    Watch watch;
    f.service->scanFiles (asArray (files), watch.progress(), watch.imported());
    // After the first batch: the limit on, and lifted again once the second batch has run.
    f.service->enqueueTask (
        [&]
        {
            rlimit tiny = original;
            tiny.rlim_cur = 1;
            setrlimit (RLIMIT_FSIZE, &tiny);
            f.service->enqueueTask ([&] { setrlimit (RLIMIT_FSIZE, &original); }, false);
        },
        false);
    gate.release.signal();
    ASSERT_TRUE (waitFor (watch));
    ASSERT_TRUE (drain (*f.service));
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (f.service->isImportRunning());
    const auto& last = watch.last();
    EXPECT_TRUE (last.error.isNotEmpty());
    EXPECT_EQ (last.processedCount, 2 * LibraryService::importBatchSize);
    EXPECT_EQ (last.addedCount, LibraryService::importBatchSize); // the failed batch was rolled back
    EXPECT_EQ (last.addedFiles.size(), LibraryService::importBatchSize);
    ASSERT_TRUE (watch.ids.has_value());
    EXPECT_EQ (watch.ids->size(), (size_t)LibraryService::importBatchSize);
    EXPECT_EQ (log.count ("LibraryService: Import abgebrochen: "), 1) << log.lines().joinIntoString (" ; ");

    Watch next;
    f.service->scanFiles (asArray (files), next.progress(), next.imported());
    ASSERT_TRUE (waitFor (next));
    EXPECT_EQ (next.last().error, juce::String());
    EXPECT_EQ (next.last().addedCount, 120 - LibraryService::importBatchSize);
    EXPECT_EQ (RawDb (f.databaseFile).integer ("SELECT COUNT(*) FROM tracks;"), 120);
}

TEST (LibraryAnalysisStore, AFailedSaveOfAnalysisResultsIsToldOnce)
{
    // A full disk: "database or disk is full" went to the log and the window said nothing.
    kelvo::savefailures::resetForTests();
    juce::StringArray told;
    kelvo::savefailures::setListener ([&] (const juce::String& text) { told.add (text); });

    juce::WaitableEvent analyse (true); // stays open once signalled
    LogLines log;
    ServiceFixture f (
        [&] (juce::AudioFormatManager&, const juce::File&, const AnalysisEngine::CancelCallback&,
             const AnalysisEngine::ProgressCallback&)
        {
            analyse.wait (waitMs); // until the disk is "full"
            AnalysisEngine::Result r;
            r.ok = true;
            r.bpm = 120.0;
            r.confidence = 0.8;
            return r;
        });
    f.open();
    const auto files = tones (kelvotest::freshFolder ("unsaved-analysis"), 3);
    Watch watch;
    f.service->scanFiles (asArray (files), watch.progress(), watch.imported());
    ASSERT_TRUE (waitFor (watch));

    // Every write past the file size limit fails, as on a full disk; its signal is ignored.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    rlimit tiny = original;
    tiny.rlim_cur = 1;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tiny), 0);
    analyse.signal();
    const bool shown = kelvotest::runMessageLoopUntil ([&] { return !told.isEmpty(); }, waitMs);
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, previousHandler);
    ASSERT_TRUE (shown) << log.lines().joinIntoString (" ; ");
    ASSERT_TRUE (drain (*f.service));
    EXPECT_GE (log.count ("Analyse-Ergebnis nicht gespeichert") + log.count ("Job fehlgeschlagen"), 1);

    // Everything posted until now has reached the message thread once the marker has.
    bool marker = false;
    juce::MessageManager::callAsync ([&] { marker = true; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return marker; }, waitMs));
    kelvo::savefailures::setListener (nullptr);
    ASSERT_EQ (told.size(), 1) << told.joinIntoString (" | ");
    EXPECT_TRUE (told[0].startsWith ("Analyse-Ergebnisse konnten nicht gespeichert werden.")) << told[0];
    EXPECT_TRUE (told[0].contains (juce::String::fromUTF8 ("Datenträger"))) << told[0];
}

// The final report of an import finds it over: a panel that shows it as done, and starts the
// next import on it, finds no import running, even while the library thread is still busy after
// it (here held in the last log line it writes, until the report has arrived or for a second).
TEST (LibraryImport, TheFinalReportFindsTheImportOver)
{
    struct HoldingLog : juce::Logger
    {
        HoldingLog() { juce::Logger::setCurrentLogger (this); }
        ~HoldingLog() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override
        {
            if (message.contains ("Import fertig"))
                reported.wait (1000);
        }
        juce::WaitableEvent reported;
    } log;
    ServiceFixture f;
    f.open();
    const auto files = tones (kelvotest::freshFolder ("final report"), 2);
    std::optional<bool> runningAtTheEnd;
    f.service->scanFiles (asArray (files),
                          [&] (LibraryService::ScanProgress p)
                          {
                              if (p.finished && !runningAtTheEnd.has_value())
                              {
                                  runningAtTheEnd = f.service->isImportRunning();
                                  log.reported.signal();
                              }
                          },
                          {});
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return runningAtTheEnd.has_value(); }, waitMs));
    EXPECT_FALSE (*runningAtTheEnd);
    ASSERT_TRUE (drain (*f.service));
}

TEST (LibraryImport, WithoutADatabaseOneFinalReportAndAnEmptyIdList)
{
    LogLines log;
    ServiceFixture f; // never opened
    const auto files = tones (kelvotest::freshFolder ("no-db"), 2);
    Watch watch;
    f.service->scanFiles (asArray (files), watch.progress(), watch.imported());
    ASSERT_TRUE (waitFor (watch));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return watch.ids.has_value(); }, waitMs));
    ASSERT_EQ (watch.reports.size(), 1u);
    EXPECT_EQ (watch.last().totalCount, 0);
    EXPECT_EQ (watch.last().processedCount, 0);
    EXPECT_TRUE (watch.ids->empty());
    EXPECT_FALSE (f.service->isImportRunning());
    EXPECT_EQ (log.count ("Import"), 0);
}

TEST (LibraryImport, FilesLeftOutForTheirNamesOrAbsenceAreCountedAndNamedInTheReport)
{
    LogLines log;
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("left-out");
    const auto good = tone (folder.getChildFile ("good.wav"));
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    // Names that are no text the library can hold, given by their bytes.
    const auto rawTone = [&] (const std::string& name)
    {
        const auto made = tone (folder.getChildFile ("made.wav"));
        ASSERT_EQ (::rename (made.getFullPathName().toRawUTF8(), (prefix + name).c_str()), 0) << name;
    };
    rawTone ("new\nline.wav");
    rawTone ("bad\xff name.wav");
    rawTone ("notes\n.txt"); // no audio: not listed
    ASSERT_EQ (::mkdir ((prefix + "sub\xfe").c_str(), 0700), 0);
    rawTone ("sub\xfe/inside.wav");

    Watch walked;
    f.service->scanFolder (folder, walked.progress());
    ASSERT_TRUE (waitFor (walked));
    const auto& report = walked.last();
    // The entries left out count among those handled: one count everywhere.
    EXPECT_EQ (report.processedCount, 4);
    EXPECT_EQ (report.totalCount, 4);
    EXPECT_EQ (report.checkedCount, 4);
    EXPECT_EQ (report.addedCount, 1);
    const auto shown = folder.getFullPathName() + "/";
    EXPECT_EQ (sorted (report.leftOutFiles),
               sorted (juce::StringArray (shown + "new\\nline.wav", shown + "bad\\xFF name.wav",
                                          shown + "sub\\xFE/")));
    EXPECT_EQ (
        log.count (juce::String::fromUTF8 ("Import fertig — 4/4 Dateien, 1 neu, 0 fehlend, 3 ausgelassen")),
        1)
        << log.lines().joinIntoString (" ; ");
    EXPECT_EQ (log.count ("LibraryService: Datei nicht importiert: "), 3);
    RawDb raw (f.databaseFile);
    EXPECT_EQ (raw.rows ("SELECT file_path FROM tracks;"), juce::StringArray (good.getFullPathName()));

    // A list names what it left out: a file that is gone and one that is no audio.
    const auto second = tone (folder.getChildFile ("second.wav"));
    const auto gone = folder.getChildFile ("gone.wav");
    const auto text = folder.getChildFile ("readme.txt");
    text.replaceWithText ("not audio");
    Watch listed;
    f.service->scanFiles ({ second, gone, text }, listed.progress(), {});
    ASSERT_TRUE (waitFor (listed));
    EXPECT_EQ (listed.last().addedCount, 1);
    EXPECT_EQ (listed.last().totalCount, 3); // the two left out among them
    EXPECT_EQ (listed.last().leftOutFiles,
               juce::StringArray (gone.getFullPathName(), text.getFullPathName()));
}

// Files with an audio name that hold no audio (empty, or a header no decoder opens) are no
// tracks: skipped, counted and named in the report, and never offered for stems. A file that is
// already in the library is not read again.
TEST (LibraryImport, FilesWithoutDecodableAudioAreSkippedAndNamed)
{
    ServiceFixture f;
    f.open();
    const auto folder = kelvotest::freshFolder ("not-audio");
    const auto good = tone (folder.getChildFile ("a-good.wav"));
    const auto alsoGood = tone (folder.getChildFile ("b-good.wav"));
    juce::StringArray bad;
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, const char*>>{
             { "c-empty.mp3", "" },
             { "d-empty.wav", "" },
             { "e-text.mp3", "ID3 but not really" },
             { "f-text.flac", "fLaC is a promise" },
             { "g-riff.wav", "RIFF\x04\x00\x00\x00WAVE" } })
    {
        const auto file = folder.getChildFile (name);
        // Writing no bytes would delete the file.
        ASSERT_TRUE (*bytes == 0 ? file.create().wasOk() : file.replaceWithData (bytes, std::strlen (bytes)));
        bad.add (file.getFullPathName());
    }

    Watch walked;
    f.service->scanFolder (folder, walked.progress());
    ASSERT_TRUE (waitFor (walked));
    const auto& report = walked.last();
    EXPECT_EQ (report.totalCount, 7);
    EXPECT_EQ (report.processedCount, 7);
    EXPECT_EQ (report.addedCount, 2);
    EXPECT_EQ (sorted (report.leftOutFiles), sorted (bad));
    EXPECT_EQ (sorted (report.addedFiles),
               sorted (juce::StringArray (good.getFullPathName(), alsoGood.getFullPathName())));
    RawDb raw (f.databaseFile);
    EXPECT_EQ (raw.rows ("SELECT COUNT(*) FROM tracks;"), juce::StringArray ("2"));
}
