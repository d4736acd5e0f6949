// The status line and the live rows: query summaries, play counts of decks rendered offline,
// the analysis queue following the shown rows, and library stem batches from start to summary.

#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace librarypaneltest;

// Compares the panel's text builders as plain functions, then drives a live panel whose engine,
// service and database come from the shared fixture. The panel tests change something through the
// service, a deck or raw SQL, let the panel refresh or tick, wait until it has caught up, and then
// compare texts, rows and buttons. The waits matter because queries, analysis, imports and stem
// batches finish on their own time. Expected texts are German unless a test switches the language,
// so tests that change the language, stem settings or environment undo it on the way out.
TEST (LibraryPanelTexts, StatusAndStemTexts)
{
    // The expected text stays a raw UTF-8 literal and is decoded in the loop, because building a
    // juce::String straight from a char pointer is meant for plain ASCII and would garble the "·"
    // and "…" characters.
    struct Case
    {
        juce::String text;
        const char* expected;
    };
    // Parts with a zero count drop out: (5, 0, 0) gives just "5 Tracks", and a summary with 0
    // errors ends after the cached count, while a cached count of 0 stays. Progress is shown as a
    // whole percentage and capped, so 0.424 reads 42% and 1.7 reads 100%. With 5 of 5 done and no
    // title, the 0.3 is not shown.
    const Case cases[] = {
        { LibraryPanel::queryStatusText (1250, 3, 17), "1250 Tracks · 3 fehlend · Analyse: 17 offen" },
        { LibraryPanel::queryStatusText (5, 0, 0), "5 Tracks" },
        { LibraryPanel::queryStatusText (0, 0, 2), "0 Tracks · Analyse: 2 offen" },
        { LibraryPanel::queryStatusText (7, 1, 0), "7 Tracks · 1 fehlend" },
        { LibraryPanel::stemProgressText (2, 5, "Artist - Title", 0.424),
          "Stems: 2 / 5  ·  Artist - Title (42%)" },
        { LibraryPanel::stemProgressText (0, 5, "x", 1.7), "Stems: 0 / 5  ·  x (100%)" },
        { LibraryPanel::stemProgressText (5, 5, "", 0.3), "Stems: 5 / 5" },
        { LibraryPanel::stemSummaryText (2, 2, 1), "Stems fertig: 2 erzeugt, 2 gecacht, 1 Fehler" },
        { LibraryPanel::stemSummaryText (3, 0, 0), "Stems fertig: 3 erzeugt, 0 gecacht" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, juce::String::fromUTF8 (c.expected));
}

TEST (LibraryPanelTexts, CountsTakeTheFormOfTheirNumberInTranslation)
{
    // The language belongs to a process-wide singleton. Restoring it in a destructor also covers
    // an early exit, so later tests still find the German texts they compare with.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    // The text is a function, not a finished string: the table is built before the loop selects a
    // language, and a string made here would come out in the language active at that moment.
    struct Case
    {
        const char* language;
        std::function<juce::String()> text;
        const char* expected;
    };
    // The numbers are picked at the borders of the plural rules. Russian 21 takes the singular
    // form again, 2 and 3 share a second form and 11 takes a third; Polish 22 and 25 differ in the
    // same way. Where only the error part matters, the text is cut after its last comma.
    const Case cases[] = {
        { "en", [] { return LibraryPanel::queryStatusText (1, 0, 0); }, "1 track" },
        { "en", [] { return LibraryPanel::queryStatusText (5, 0, 0); }, "5 tracks" },
        { "en", [] { return LibraryPanel::queryStatusText (0, 0, 0); }, "0 tracks" },
        { "en", [] { return LibraryPanel::stemSummaryText (2, 2, 1); },
          "Stems done: 2 created, 2 cached, 1 error" },
        { "ru", [] { return LibraryPanel::queryStatusText (3, 0, 0); }, "3 трека" },
        { "ru", [] { return LibraryPanel::queryStatusText (2, 0, 0); }, "2 трека" },
        { "ru", [] { return LibraryPanel::queryStatusText (21, 0, 0); }, "21 трек" },
        { "ru", [] { return LibraryPanel::queryStatusText (11, 0, 0); }, "11 треков" },
        { "ru",
          [] { return LibraryPanel::stemSummaryText (1, 0, 22).fromLastOccurrenceOf (", ", false, false); },
          "22 ошибки" },
        { "pl", [] { return LibraryPanel::queryStatusText (22, 0, 0); }, "22 utwory" },
        { "pl", [] { return LibraryPanel::queryStatusText (25, 0, 0); }, "25 utworów" },
        { "fr",
          [] { return LibraryPanel::stemSummaryText (1, 0, 1).fromLastOccurrenceOf (", ", false, false); },
          "1 erreur" },
        // The words after each number of a summary agree with it as well.
        { "en", [] { return LibraryPanel::stemSummaryText (1, 1, 0); }, "Stems done: 1 created, 1 cached" },
        { "fr", [] { return LibraryPanel::stemSummaryText (1, 2, 0); },
          "Stems terminés : 1 créé, 2 en cache" },
        { "fr", [] { return LibraryPanel::stemSummaryText (2, 0, 0); },
          "Stems terminés : 2 créés, 0 en cache" },
        { "ru", [] { return LibraryPanel::stemSummaryText (1, 5, 0); },
          "Стемы готовы: 1 созданный, 5 из кэша" },
        { "ru", [] { return LibraryPanel::stemSummaryText (2, 1, 0); },
          "Стемы готовы: 2 созданных, 1 из кэша" },
        { "pl", [] { return LibraryPanel::stemSummaryText (1, 0, 0); },
          "Stemy gotowe: 1 utworzony, 0 z pamięci podręcznej" },
        { "pl", [] { return LibraryPanel::stemSummaryText (22, 0, 0); },
          "Stemy gotowe: 22 utworzone, 0 z pamięci podręcznej" },
        { "ru", [] { return LibraryPanel::queryStatusText (2, 0, 1); }, "2 трека · Анализ: ожидает 1" },
        { "ru", [] { return LibraryPanel::queryStatusText (5, 0, 5); }, "5 треков · Анализ: ожидают 5" },
        { "en", [] { return LibraryPanel::queryStatusText (2, 0, 1); }, "2 tracks · Analysis: 1 pending" },
        { "fr", [] { return LibraryPanel::leftOutReport ({ "/m/a.mp3" }, {}); }, ", 1 ignoré : a.mp3" },
        { "fr",
          [] {
              // Two paths give the plural "ignorés", and the files are listed by name without
              // their folder. The report starts with a comma and a space, ready to be appended to
              // another text.
              return LibraryPanel::leftOutReport ({ "/m/a.mp3", "/m/b.mp3" }, {});
          },
          ", 2 ignorés : a.mp3, b.mp3" },
        { "ru", [] { return LibraryPanel::leftOutReport ({ "/m/a.mp3" }, {}); }, ", 1 пропущенный: a.mp3" },
        { "pl",
          []
          {
              // Five entries check the Polish form for larger counts. The cut keeps the colon and
              // drops the names, so this case does not depend on how a long list is written.
              return LibraryPanel::leftOutReport ({ "/m/a", "/m/b", "/m/c", "/m/d", "/m/e" }, {})
                  .upToFirstOccurrenceOf (":", true, false);
          },
          ", 5 pominiętych:" },
    };
    for (const auto& c : cases)
    {
        // Must come before c.text() below, which builds its text in the language set at that
        // moment.
        Localisation::instance().setLanguage (Localisation::languageIdForCode (c.language));
        EXPECT_EQ (c.text(), juce::String::fromUTF8 (c.expected)) << c.language;
    }
}

TEST_F (LibraryPanelTest, TheStatusLineSumsUpTheShownRowsMissingFilesAndWaitingAnalysis)
{
    // Jobs held at their start keep the pending count above zero, so the "offen" part is still
    // there when the status line is compared.
    holdAnalysis = true;
    for (const auto& r : panel->getRows())
        lib.service->requestAnalysis (r.id, juce::File (r.filePath), false);
    ASSERT_TRUE (waitFor ([this] { return lib.service->getAnalysisPendingCount() >= 1; }));
    {
        // This write goes past the service, so the panel learns of it through the refresh that
        // follows. The inner block ends the extra database object before that refresh.
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET missing = 1 WHERE title = 'Cold';");
    }
    panel->refresh (false, false);
    ASSERT_TRUE (waitForRows (5));
    // The pending number is read from the service rather than written down, because the number of
    // jobs waiting at this point is not fixed.
    EXPECT_EQ (status(), juce::String::fromUTF8 ("5 Tracks · 1 fehlend · Analyse: ") +
                             juce::String (lib.service->getAnalysisPendingCount()) + " offen");

    // A search that finds nothing leaves the library's count alone.
    search ("nothing like this");
    ASSERT_TRUE (waitForRows (0));
    EXPECT_TRUE (status().startsWith ("0 Tracks"));
    // The shown rows and the library total are separate numbers: the search brings the first to 0
    // and leaves the second at 5.
    EXPECT_EQ (panel->getTotalTrackCount(), 5);

    // A result that arrives after a newer refresh started is dropped.
    const auto before = panel->getRequestCounter();
    // This refresh still carries the search text that finds nothing and gets number before + 1.
    // The field is then emptied without a change message, so that the edit does not start a
    // request of its own, and the second refresh gets before + 2. Five rows under that number show
    // that the later request won.
    panel->refresh (false, false);
    panel->getSearchField().setText ({}, false);
    panel->refresh (false, false);
    ASSERT_TRUE (waitForRows (5));
    EXPECT_EQ (panel->getShownRequest(), before + 2);
    holdAnalysis = false;
}

TEST_F (LibraryPanelTest, PlayCountsCountEachStartOfATrackOnADeck)
{
    // Both rows are copied, so their ids and paths stay usable even if the panel replaces its row
    // list.
    const auto cold = panel->getRows()[(size_t)rowOf ("Cold")];
    const auto pure = panel->getRows()[(size_t)rowOf ("100% Pure")];
    loadDeck (0, juce::File (cold.filePath));
    play (0);
    panel->watchDecks();
    panel->watchDecks(); // still playing: no new start
    EXPECT_EQ (panel->getPlayCountThisRun (cold.id), 1);

    lib.engine.getDeck (0).togglePlay();
    render (4);
    // This tick lets the panel see the deck stopped between the two starts. The play after it is
    // then a new start and raises the count from 1 to 2.
    panel->watchDecks();
    play (0);
    panel->watchDecks();
    EXPECT_EQ (panel->getPlayCountThisRun (cold.id), 2) << "paused and played again";

    loadDeck (1, juce::File (pure.filePath));
    play (1);
    panel->watchDecks();
    EXPECT_EQ (panel->getPlayCountThisRun (pure.id), 1);
    // The first deck is still running here, so a start on the second deck must not count again for
    // the first deck's track.
    EXPECT_EQ (panel->getPlayCountThisRun (cold.id), 2);

    // Two decks playing move the pulse by one step per tick, not two.
    const double phase = panel->getPlayPulsePhase();
    panel->watchDecks();
    // The phase wraps at two pi, so the plain difference can be negative. With a step of 0.2, a
    // phase of 6.2 moves on to about 0.117; the difference is -6.083, and adding two pi brings it
    // back to 0.2. The fmod removes the extra turn when no wrap happened.
    EXPECT_NEAR (std::fmod (panel->getPlayPulsePhase() - phase + juce::MathConstants<double>::twoPi,
                            juce::MathConstants<double>::twoPi),
                 LibraryPanel::playPulseStep, 1e-9);

    // Nothing plays: the pulse stands still.
    lib.engine.getDeck (0).togglePlay();
    lib.engine.getDeck (1).togglePlay();
    render (4);
    panel->watchDecks();
    // Read after the tick that sees both decks stopped. The next tick must leave the value exactly
    // as it is, which is why this comparison has no tolerance.
    const double still = panel->getPlayPulsePhase();
    panel->watchDecks();
    EXPECT_EQ (panel->getPlayPulsePhase(), still);
    EXPECT_EQ (panel->getPlayCountThisRun (cold.id), 2);
}

TEST_F (LibraryPanelTest, TheAnalysisTakesTheShownTracksFirstAndItsRowFollowsIt)
{
    // The tracks' first analysis ends; then each job waits at its start until released.
    ASSERT_TRUE (waitFor ([this] { return lib.service->getAnalysisPendingCount() == 0; }));
    holdAnalysis = true;
    for (const auto& r : panel->getRows())
        lib.service->requestAnalysis (r.id, juce::File (r.filePath), false);
    // An id of 0 means that the panel shows no running analysis, so this waits until a job has
    // started and reached the panel. From then on the running track is known and can be left out
    // of the choice below.
    ASSERT_TRUE (waitFor ([this] { return panel->getAnalysisTrackId() != 0; }));
    const auto running = panel->getAnalysisTrackId();
    EXPECT_EQ (running, lib.service->getAnalysisStatus().currentTrackId);

    // The queued track furthest back: shown alone, it goes to the front of the queue.
    juce::String wanted;
    // The requests went out in row order, so walking the rows backwards meets the one queued last
    // first. The running track is skipped, because a job that has already started cannot be moved
    // forward in the queue.
    for (auto it = panel->getRows().rbegin(); it != panel->getRows().rend() && wanted.isEmpty(); ++it)
        if (it->id != running)
            wanted = it->title;
    search (wanted);
    ASSERT_TRUE (waitForRows (1));
    const auto expectedFile = juce::File (panel->getRows()[0].filePath).getFileNameWithoutExtension();

    // Remembers where the next recorded file will land. The size is taken while the analysis is
    // still held; after the release a job could add its name first and the index would point past
    // it. The test relies on the held job being in the list already.
    int next = 0;
    {
        const std::lock_guard<std::mutex> guard (analysedLock);
        next = analysedFiles.size();
    }
    holdAnalysis = false;
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The list is shared with the analysis, so each look at it takes the lock. The guard
            // ends with this check, leaving the analysis free to add its name between two polls.
            const std::lock_guard<std::mutex> guard (analysedLock);
            return analysedFiles.size() > next;
        }));
    const std::lock_guard<std::mutex> guard (analysedLock);
    EXPECT_EQ (analysedFiles[next], expectedFile);
}

TEST_F (LibraryPanelTest, AStemBatchFromTheLibraryEndsWithItsSummary)
{
    auto& stems = lib.engine.getStemEngine();
    // Looks the row up by title at each call, because row numbers shift when the list is sorted or
    // filtered anew.
    const auto fileOf = [&] (const char* title)
    { return juce::File (panel->getRows()[(size_t)rowOf (juce::String::fromUTF8 (title))].filePath); };

    // Two files already have stems; one library file is damaged.
    stems.startBatch ({ fileOf ("Cold"), fileOf ("100% Pure") });
    // This batch is started on the engine directly, not through the panel. It leaves finished
    // stems for two files, which the next batch must report as cached.
    ASSERT_TRUE (waitForWork ([&] { return !stems.getBatchStatus().running; }));
    ASSERT_TRUE (
        waitFor ([&] { return status() == juce::String::fromUTF8 ("Stems fertig: 2 erzeugt, 0 gecacht"); }))
        << "a batch started elsewhere is shown too";
    const auto damaged = folder.getChildFile ("Damaged.wav");
    ASSERT_TRUE (damaged.replaceWithText ("not audio at all"));
    {
        // The row is inserted by SQL instead of an import, so the library lists a file that holds
        // no audio. The refresh afterwards brings the row count from 5 to 6.
        RawDb raw (lib.databaseFile);
        raw.exec ("INSERT INTO tracks (file_path, title, artist) VALUES ('" + damaged.getFullPathName() +
                  "', 'Damaged', 'x');");
    }
    panel->refresh (false, false);
    ASSERT_TRUE (waitForRows (6));

    auto& table = panel->getTable();
    // Clearing first and then adding rows without deselecting the others leaves exactly the five
    // titles below selected.
    table.deselectAllRows();
    for (const char* title : { "Cold", "100% Pure", "berlin nights", "Don't \"Stop\"", "Damaged" })
        table.selectRow (rowOf (juce::String::fromUTF8 (title)), true, false);
    // With -1 there is no clicked row, so the batch takes the selection. A row number, as used
    // further down, can instead name one unselected row.
    panel->generateStemsForSelection (-1);
    EXPECT_EQ (status(), juce::String::fromUTF8 ("Stems werden generiert…"));
    EXPECT_TRUE (buttonNamed ("CANCEL")->isVisible());

    // The stem row and the progress text exist only while the batch runs. Each poll therefore
    // notes whether they were seen, because they are gone by the time the summary appears.
    bool rowShown = false, progressShown = false;
    ASSERT_TRUE (waitForWork (
        [&]
        {
            rowShown = rowShown || panel->getStemTrackId() > 0;
            progressShown = progressShown || status().startsWith ("Stems: ");
            return status().startsWith ("Stems fertig");
        }));
    // Five files: "Cold" and "100% Pure" come from the cache, "berlin nights" and "Don't "Stop""
    // are separated now, and the damaged file is the one error.
    EXPECT_EQ (status(), juce::String::fromUTF8 ("Stems fertig: 2 erzeugt, 2 gecacht, 1 Fehler"));
    EXPECT_TRUE (rowShown) << "the row of the file being separated";
    EXPECT_TRUE (progressShown);
    EXPECT_EQ (panel->getStemTrackId(), 0);
    EXPECT_FALSE (buttonNamed ("CANCEL")->isVisible());

    // An unselected row alone; the whole library, cached files included.
    ASSERT_FALSE (table.isRowSelected (rowOf (juce::String::fromUTF8 ("Ärger im Club"))));
    // The five rows from before are still selected. A summary of one created file shows that the
    // clicked row alone was used, since a batch over the selection would have counted five.
    panel->generateStemsForSelection (rowOf (juce::String::fromUTF8 ("Ärger im Club")));
    ASSERT_TRUE (waitForWork ([&] { return status().startsWith ("Stems fertig"); }));
    EXPECT_EQ (status(), juce::String::fromUTF8 ("Stems fertig: 1 erzeugt, 0 gecacht"));
    // The status line still shows the previous summary at this point, so its prefix alone would
    // end the wait at once. That batch had one file; asking for a total of 6 as well makes sure
    // the new batch is the one that finished.
    panel->generateStemsForAllMissing();
    ASSERT_TRUE (waitForWork (
        [&] { return status().startsWith ("Stems fertig") && stems.getBatchStatus().total == 6; }))
        << status() << " total " << stems.getBatchStatus().total;
    // Five files have stems by now. The damaged one has none, so it is tried again and counted as
    // an error: 5 + 1 = 6.
    EXPECT_EQ (status(), juce::String::fromUTF8 ("Stems fertig: 0 erzeugt, 5 gecacht, 1 Fehler"));
}

// A batch that fails on the neural model says why in its summary: which file, and where an
// intact one belongs; before, only the count of errors came, the reason stayed in the log.
TEST_F (LibraryPanelTest, AStemBatchThatFailsOnItsModelSaysWhichFileAndWhereItBelongs)
{
    // Declared before anything is changed, so the environment variable and both settings are put
    // back even when an assertion leaves the test early.
    struct Restore
    {
        ~Restore()
        {
            unsetenv ("KELVO_HTDEMUCS_MODEL");
            settings::stemSeparationBackend = 0;
            settings::stemNeuralModel = 0;
        }
    } restore;
    const auto model = folder.getChildFile ("my models").getChildFile ("htdemucs.onnx");
    // Creating the file also creates its parent folder "my models". The space in that name must
    // come through unchanged in the message checked below.
    ASSERT_TRUE (model.create().wasOk());
    ASSERT_TRUE (model.replaceWithText ("not a model"));
    // The final 1 replaces a value that the variable may already have, so the test uses its own
    // broken file whatever the surrounding environment says.
    setenv ("KELVO_HTDEMUCS_MODEL", model.getFullPathName().toRawUTF8(), 1);
    settings::stemSeparationBackend = 1;
    settings::stemNeuralModel = 2; // HTDemucs

    panel->generateStemsForSelection (rowOf ("Cold"));
    ASSERT_TRUE (waitForWork ([&] { return status().startsWith ("Stems fertig"); })) << status();
    // The literal is split after \xa4 on purpose: a hex escape takes in as many hex digits as
    // follow, so the "d" of "digt" would otherwise become part of it.
    const auto expected =
        juce::String::fromUTF8 ("Stems fertig: 0 erzeugt, 0 gecacht, 1 Fehler \xe2\x80\x93 Die Modelldatei "
                                "'htdemucs.onnx' ist besch\xc3\xa4"
                                "digt oder kein passendes Modell. Eine intakte "
                                "Datei geh\xc3\xb6rt in den Ordner '") +
        model.getParentDirectory().getFullPathName() + "'.";
    EXPECT_EQ (status(), expected);
    EXPECT_EQ (panel->getStatusLabel().getTooltip(), expected);

    // The summary is read whole, not only in its tooltip: where the toolbar is too short for it,
    // it takes a row of its own under the toolbar, clear of the buttons and the table; a short
    // text goes back into the toolbar and the table takes the row again.
    auto& line = dynamic_cast<ui::FittedMessageLabel&> (panel->getStatusLabel());
    // Compares the status line with the panel's other direct children. Hidden ones and those with
    // empty bounds are skipped, as they take up no space on screen.
    const auto clearOfTheRest = [&]
    {
        for (auto* c : panel->getChildren())
            if (c != &line && c->isVisible() && !c->getBounds().isEmpty())
                EXPECT_FALSE (c->getBounds().intersects (line.getBounds()))
                    << c->getName() << " " << c->getBounds().toString() << " under "
                    << line.getBounds().toString();
    };
    // Setting the size lays the panel out again at once, so the text and the bounds can be checked
    // without waiting. The shown text must equal the full summary at each width, which rules out a
    // shortened one.
    for (const int width : { 1900, 1600, 1260 }) // the last one too narrow for the toolbar
    {
        SCOPED_TRACE (width);
        panel->setSize (width, 500);
        EXPECT_EQ (line.getShownText(), expected);
        clearOfTheRest();
    }
    // Measured at the last width, 1260, where the long summary has its own row. The short text set
    // next must give that height back to the table.
    const int tableWithTheRow = panel->getTable().getHeight();
    // The synchronous notification tells the label's listeners before the call returns, so the new
    // layout is in place for the checks that follow.
    line.setText ("42 Tracks", juce::sendNotificationSync);
    EXPECT_EQ (line.getShownText(), "42 Tracks");
    EXPECT_GT (panel->getTable().getHeight(), tableWithTheRow);
    EXPECT_LE (line.getBottom(), panel->getTable().getY());
    clearOfTheRest();
}

TEST_F (LibraryPanelTest, TheStemsQuestionLeavesOutFilesWhoseAnalysisOrLoadFailed)
{
    auto& stems = lib.engine.getStemEngine();
    // Returns a copy of the row, so the three tracks below stay valid when the panel replaces its
    // list after the failed load.
    const auto rowFor = [&] (const char* title)
    { return panel->getRows()[(size_t)rowOf (juce::String::fromUTF8 (title))]; };
    const auto failed = rowFor ("Cold"), unloadable = rowFor ("100% Pure"), good = rowFor ("berlin nights");
    {
        RawDb raw (lib.databaseFile);
        raw.exec ("UPDATE tracks SET analysis_status = 2 WHERE id = " + juce::String (failed.id) + ";");
    }
    ASSERT_TRUE (juce::File (unloadable.filePath).replaceWithText ("not audio"));
    // The file now holds plain text, so loading it fails. The row's unreadable flag comes from
    // that attempt, not from the database, and it arrives later, hence the wait.
    panel->loadRowIntoDeck (rowOf ("100% Pure"), 0);
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The row is looked up anew at each poll, and a negative result is tolerated, because
            // the list may change while the wait goes on.
            const int r = rowOf ("100% Pure");
            return r >= 0 && panel->getRows()[(size_t)r].unreadable;
        }));

    // Only failed files: no question. The next question, asked after it, is the first to open.
    panel->askThenGenerateStems ({ juce::File (failed.filePath), juce::File (unloadable.filePath) });
    panel->askThenGenerateStems (
        { juce::File (failed.filePath), juce::File (unloadable.filePath), juce::File (good.filePath) });
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    EXPECT_TRUE (alert()->getDescription().contains (juce::String::fromUTF8 ("Für 1 Track jetzt")))
        << alert()->getDescription();
    answer ("Ja");
    ASSERT_TRUE (waitForWork ([&] { return status().startsWith ("Stems fertig"); })) << status();
    // Three files were passed and two left out, so the batch must hold one. This confirms that the
    // answer starts the filtered list and not the one handed in.
    EXPECT_EQ (stems.getBatchStatus().total, 1);
    EXPECT_EQ (status(), juce::String::fromUTF8 ("Stems fertig: 1 erzeugt, 0 gecacht"));
    EXPECT_EQ (alert(), nullptr);
}

TEST_F (LibraryPanelTest, TheStemsQuestionStartsNothingInLowResourceMode)
{
    lib.service->setLowResourceMode (true);
    // Kept for the check after the answer: if a batch had started, the status line would have
    // moved on to a stem text.
    const auto before = status();
    panel->askThenGenerateStems ({ juce::File (panel->getRows()[0].filePath) });
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    EXPECT_EQ (alert()->getName(), "Stems generieren?");
    answer ("Ja");
    EXPECT_EQ (status(), before);
    EXPECT_FALSE (buttonNamed ("CANCEL")->isVisible());
    EXPECT_FALSE (lib.engine.getStemEngine().getBatchStatus().running);
    lib.service->setLowResourceMode (false);

    // Nothing to ask about: no question.
    panel->askThenGenerateStems ({});
    // Delivers whatever the call above may have posted. Without it, the check for no alert could
    // pass simply because a question had not had its turn yet.
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_EQ (alert(), nullptr);
}

// The whole tab while a stem batch separates a shown track and an import runs. With
// KELVO_SCREENSHOT_DIR set, the picture is written there as library-tab.png.
TEST_F (LibraryPanelTest, TheTabShowsSectionsAStemRowAndAnImportTogether)
{
    makeContainer ("Warm-up", 1, { "Cold" });
    makeContainer ("Peak Time", 0, { "Cold", "100% Pure" });
    makeContainer ("Friday Night", 2, { "berlin nights" });
    showContainers ("Friday Night");

    // Much longer than the 0.1 tones made below, which gives the separator enough work to be still
    // busy while the second import is set up.
    const auto longer = writeTone ("Long Track.wav", 12.0);
    panel->filesDropped ({ longer.getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu"));
    ASSERT_TRUE (waitForRows (6));
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    answer ("Ja"); // the stems question: the batch starts on the new track
    ASSERT_TRUE (waitFor ([this] { return panel->getStemTrackId() > 0; }));
    EXPECT_EQ (panel->getStemTrackId(), panel->getRows()[(size_t)rowOf ("Long Track")].id);
    ASSERT_TRUE (waitForStatus ("Stems: 0 / 1"));

    // The import is held before its first file: the library thread is busy with a task queued
    // ahead of it. (Holding it from the first report raced: on a loaded machine the whole
    // import could end before the hold got in.)
    juce::StringArray paths;
    for (int i = 0; i < 12; ++i)
        paths.add (writeTone ("batch " + juce::String (i) + ".wav", 0.1).getFullPathName());
    const auto release = holdLibraryThread (true);
    panel->filesDropped (paths, 10, 10);
    EXPECT_TRUE (lib.service->isImportRunning());
    EXPECT_TRUE (buttonNamed ("CANCEL")->isVisible());
    EXPECT_EQ (panel->getStemTrackId(), panel->getRows()[(size_t)rowOf ("Long Track")].id)
        << "the stem row stays while the import owns the status line";
    for (const auto* label : { "SAMMLUNGEN", "PLAYLISTS", "KVO-SETS" })
        EXPECT_GE (sidebarRowOf (label), 0) << label;

    // Taken while the stem batch is running and the import is held, before CANCEL is clicked, so
    // the picture holds both states.
    const auto picture = panel->createComponentSnapshot (panel->getLocalBounds());
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
        dir.isNotEmpty())
    {
        // The stream opens an existing file at its end. Going back to the start and truncating
        // replaces an older picture instead of appending to it.
        juce::FileOutputStream out (juce::File (dir).getChildFile ("library-tab.png"));
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // Clicked while the library thread is still held, so the import learns of the cancel before it
    // reaches its first file. The release afterwards lets the thread go on and wind the import
    // down.
    click (centreOf (*buttonNamed ("CANCEL")));
    release();
    // The separator stops at its next check of the cancel flag.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [this] { return importControlsIdle() && shownSinceLast ("Stems fertig"); },
        StemEngine::batchStopTimeoutMs * 2))
        << status();
    // Closes the questions still open, so that none stays behind after the test; "Nein" keeps them
    // from starting another batch.
    while (alert() != nullptr)
        answer ("Nein");
}

// A track played once reads 1 in GESPIELT from the library's own count: also in the panel that the
// four-deck layout builds anew, and after a restart.
TEST_F (LibraryPanelTest, ThePlayedColumnShowsTheLibrarysCountAfterARebuildAndARestart)
{
    looktest::LanguageAndLookReset reset;
    KelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    // Paints a single cell into an image through a context that records the text drawn, so the
    // test reads what a user would see. A title that is not listed gives "no row" instead of a bad
    // index, which lets the function be polled while the rows are loading. It uses the panel
    // member at each call and so also works on a rebuilt panel.
    const auto played = [this] (const juce::String& title)
    {
        const int row = rowOf (title);
        if (row < 0)
            return juce::String ("no row");
        const auto cell = panel->getTable().getCellPosition (LibraryPanel::playedColumn, row, true);
        juce::Image image (juce::Image::ARGB, cell.getWidth(), cell.getHeight(), true);
        looktest::DrawnText drawn (image);
        {
            juce::Graphics g (drawn);
            panel->paintCell (g, row, LibraryPanel::playedColumn, cell.getWidth(), cell.getHeight(), false);
        }
        return drawn.text;
    };
    // Builds a panel on the current service and waits until the fixture's rows are listed. A
    // failed assertion in here leaves only this function, not the test that calls it.
    const auto showPanel = [this]
    {
        panel = std::make_unique<LibraryPanel> (lib.engine, *lib.service, nullptr);
        panel->setBounds (0, 0, 1600, 500);
        panel->addToDesktop (0);
        panel->setVisible (true);
        ASSERT_TRUE (waitForRows (juce::numElementsInArray (fixture)));
    };

    const auto cold = panel->getRows()[(size_t)rowOf ("Cold")];
    EXPECT_EQ (played ("Cold"), juce::String::fromUTF8 ("–"));
    // Cold starts playing on a deck, which the deck panel counts in the library.
    loadDeck (0, juce::File (cold.filePath));
    play (0);
    // The test makes this call itself, in place of the deck panel. With the deck playing as well,
    // the cell must still read 1, so the start is not counted twice.
    lib.service->recordPlay (cold.id);
    EXPECT_TRUE (waitFor ([&] { return played ("Cold") == "1"; })) << played ("Cold");
    EXPECT_EQ (played ("100% Pure"), juce::String::fromUTF8 ("–"));

    // The old panel goes first. Assigning a new one directly would build it while the old one
    // still existed.
    panel.reset();
    showPanel();
    EXPECT_EQ (played ("Cold"), "1") << "after the panel was built anew";

    panel.reset();
    // The order matters: the panel refers to the service and has to be gone before the service is
    // replaced. The assignment builds the new service before it destroys the old one, so the old
    // threads are stopped beforehand. Opening the library again then reads the stored data.
    lib.engine.getDeck (0).eject();
    lib.service->stopThreads (5000);
    lib.service = std::make_unique<LibraryService> (lib.engine);
    lib.open();
    showPanel();
    EXPECT_EQ (played ("Cold"), "1") << "after a restart";
    // The stored count is still 1, so neither the rebuild nor the restart added a play of its own.
    EXPECT_EQ (dbValue ("SELECT play_count FROM tracks WHERE id = " + juce::String (cold.id)), "1");
}
