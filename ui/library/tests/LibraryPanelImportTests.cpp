// Imports as a user starts them: files dropped on the table, the cancel button, the folder
// dialog and downloads of the free-music browser, with the status line's reports in order and
// the result read back from the database.

#include "testing/FileDialogDriver.h"
#include "testing/HostileNames.h"
#include "ui/library/OpenMusicBrowser.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"

#include <fstream>
#include <sys/stat.h>

using namespace librarypaneltest;

namespace
{
juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    return paths;
}

// A stick's worth of names that are not UTF-8 beside one plain track, in a folder of the music
// folder, where both import dialogs start.
class ImportDialogTest : public LibraryPanelTest
{
protected:
    void SetUp() override
    {
        LibraryPanelTest::SetUp();
        ASSERT_TRUE (stick.getChildFile ("Inner").createDirectory());
        for (const auto& name : kelvotest::hostileNames())
            ASSERT_TRUE (kelvotest::plantHostileName (stick, name.bytes)) << name.label;
        std::vector<float> samples ((size_t)(rate * 0.2));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float)std::sin (0.05 * (double)i);
        plain = kelvotest::writeWav (stick.getChildFile ("Plain.wav"), samples, rate);
    }

    void TearDown() override
    {
        LibraryPanelTest::TearDown();
        for (const auto& name : kelvotest::hostileNames())
            ::unlink ((stick.getFullPathName().toStdString() + "/" + name.bytes).c_str());
    }

    // Clicks the toolbar button and waits for its dialog to list the music folder.
    void openDialog (const juce::String& button)
    {
        click (centreOf (*buttonNamed (button)));
        ASSERT_TRUE (files.attach());
        browser = files.browser;
        list = files.list;
        waitUntilListed (music);
    }
    juce::FileChooserDialogBox* dialog() { return kelvotest::FileDialogDriver::modalDialog(); }
    void waitUntilListed (const juce::File& root) { ASSERT_TRUE (files.waitUntilListed (root)); }
    int rowOf (const juce::File& f) { return files.rowOf (f); }
    // The rows listed with a replacement character in their names.
    std::vector<int> replacedRows()
    {
        auto& entries = list->directoryContentsList;
        for (int i = 0; i < entries.getNumFiles(); ++i)
        {
            const auto name = entries.getFile (i).getFileName();
            EXPECT_FALSE (name.containsChar ('/')) << i;
            EXPECT_NE (name, "..");
            EXPECT_NE (name, ".");
        }
        return files.rowsWithReplacedNames();
    }
    void clickRow (int row, juce::ModifierKeys keys = {}) { files.clickRow (row, keys); }
    void doubleClickRow (int row) { files.doubleClickRow (row); }
    juce::Button* actionButton() { return files.actionButton(); }
    juce::String tracksWithReplacedNames()
    {
        return countOf ("tracks WHERE instr(file_path, char(65533)) > 0");
    }

    juce::File music = juce::File ("~/Music");
    juce::File stick = music.getChildFile ("Stick");
    juce::File plain;
    kelvotest::FileDialogDriver files{ mouse };
    juce::FileBrowserComponent* browser = nullptr;
    juce::FileListComponent* list = nullptr;
};
} // namespace

TEST_F (LibraryPanelTest, AnImportReportsToTheStatusLineThenAsksAboutStemsForNewFilesOnly)
{
    juce::Array<juce::File> files;
    for (int i = 1; i <= 25; ++i)
        files.add (writeTone ("import " + juce::String (i).paddedLeft ('0', 2) + ".wav", 0.1));

    const int firstShown = statusTexts.size();
    panel->filesDropped (pathsOf (files), 10, 10);
    EXPECT_FALSE (buttonNamed ("IMPORT FOLDER")->isEnabled());
    EXPECT_FALSE (buttonNamed ("IMPORT TRACKS")->isEnabled());
    EXPECT_TRUE (buttonNamed ("SOURCES")->isEnabled()) << "a file import leaves the sources menu";
    EXPECT_TRUE (buttonNamed ("CANCEL")->isVisible());
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    juce::StringArray seen;
    for (int i = firstShown; i < statusTexts.size(); ++i)
        seen.add (statusTexts[i]);

    const juce::StringArray expected{
        "Scan: 0 / 25",
        juce::String::fromUTF8 ("Scan: 10 / 25  ·  import 10.wav"),
        juce::String::fromUTF8 ("Scan: 20 / 25  ·  import 20.wav"),
        juce::String::fromUTF8 ("Scan: 25 / 25  ·  import 25.wav"),
        juce::String::fromUTF8 ("Import fertig: 25 neu, 25 geprüft"),
    };
    // The re-query after the import may already have written its text.
    seen.removeRange (expected.size(), seen.size());
    EXPECT_EQ (seen.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_TRUE (importControlsIdle());
    EXPECT_EQ (countOf ("tracks"), "30");

    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    EXPECT_EQ (alert()->getName(), "Stems generieren?");
    answer ("Nein");
    EXPECT_FALSE (lib.engine.getStemEngine().getBatchStatus().running);

    // The same files again add nothing new: no question.
    panel->filesDropped (pathsOf (files), 10, 10);
    ASSERT_TRUE (waitForStatus (juce::String::fromUTF8 ("Import fertig: 0 neu, 25 geprüft")));
    ASSERT_TRUE (waitForRows (30));
    EXPECT_EQ (alert(), nullptr);

    // With stems made after each analysis the panel does not ask either.
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true);
    panel->filesDropped ({ writeTone ("with setting.wav", 0.1).getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu"));
    ASSERT_TRUE (waitForRows (31));
    EXPECT_EQ (alert(), nullptr);
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelTest, WithStemsOnAnalysisImportedTracksGetStemsWithoutAQuestionButNotInLowResourceMode)
{
    auto& stems = lib.engine.getStemEngine();
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true);
    const auto analysed = [this] (const juce::File& f)
    {
        return countOf ("tracks WHERE analysis_status = 1 AND file_path = '" +
                        f.getFullPathName().replace ("'", "''") + "'") == "1";
    };

    const juce::Array<juce::File> files{ writeTone ("on analysis 1.wav", 1.0),
                                         writeTone ("on analysis 2.wav", 1.0) };
    panel->filesDropped (pathsOf (files), 10, 10);
    ASSERT_TRUE (waitForStatus ("Import fertig: 2 neu"));
    ASSERT_TRUE (waitForWork (
        [&]
        {
            return !stems.getBatchStatus().running && StemEngine::hasValidCacheForFile (files[0]) &&
                   StemEngine::hasValidCacheForFile (files[1]);
        }))
        << status();
    EXPECT_TRUE (analysed (files[0]) && analysed (files[1]));
    EXPECT_EQ (alert(), nullptr) << "no stems question";
    EXPECT_TRUE (status().startsWith ("Import fertig")) << "the import's report stays until the user acts";

    // Low-resource mode: a deck load still analyses the track, but no stem work starts.
    settings::daZoLowResMode.store (true);
    lib.service->setLowResourceMode (true);
    const auto total = stems.getBatchStatus().total;
    const auto quiet = writeTone ("low resource.wav", 1.0);
    panel->filesDropped ({ quiet.getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu"));
    loadDeck (0, quiet);
    ASSERT_TRUE (waitFor ([&] { return analysed (quiet); }));
    settle();
    EXPECT_EQ (stems.getBatchStatus().total, total);
    EXPECT_FALSE (stems.getBatchStatus().running);
    EXPECT_FALSE (StemEngine::hasValidCacheForFile (quiet));
    EXPECT_EQ (alert(), nullptr);

    lib.service->setLowResourceMode (false);
    settings::daZoLowResMode.store (false);
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelTest, ReportTextsForEveryKindOfReport)
{
    struct Case
    {
        LibraryService::ScanProgress report;
        const char* text;
    };
    const auto report = [] (int processed, int total, const char* name, bool finished, int added, int missing)
    {
        LibraryService::ScanProgress p;
        p.processedCount = processed, p.totalCount = total, p.currentFileName = name;
        p.finished = finished, p.addedCount = added, p.missingCount = missing;
        p.checkedCount = finished ? processed : 0;
        return p;
    };
    const Case cases[] = {
        { report (0, 10, "", false, 0, 0), "Scan: 0 / 10" },
        { report (10, 10, "Artist - Title.flac", false, 0, 0), "Scan: 10 / 10  ·  Artist - Title.flac" },
        { report (10, 10, "x.wav", true, 4, 0), "Import fertig: 4 neu, 10 geprüft" },
        { report (0, 0, "", true, 0, 1), "Import fertig: 0 neu, 0 geprüft, 1 fehlend" },
        { report (12, 12, "", true, 0, 3), "Import fertig: 0 neu, 12 geprüft, 3 fehlend" },
    };
    // Each entry left out is named with its reason; checked are all the entries looked at.
    auto leftOutOne = report (6, 6, "", true, 5, 0);
    leftOutOne.leftOutFiles = { "/m/bad\\xFF.wav" };
    leftOutOne.leftOutReasons = { ImportRefusal::unreadableName() };
    auto leftOutMany = report (2009, 2009, "", true, 2005, 1);
    leftOutMany.leftOutFiles = { "/m/new\\nline.wav", "/m/sub\\xFE/", "/m/pipe.mp3", "/m/c.mp3" };
    leftOutMany.leftOutReasons = { ImportRefusal::unreadableName(),
                                   ImportRefusal::unreadableName(),
                                   ImportRefusal::ofSpecialFile (juce::File ("/dev/null")),
                                   { juce::String::fromUTF8 ("beschädigt ab Byte "), "4096" } };
    const Case leftOut[] = {
        { leftOutOne,
          "Import fertig: 5 neu, 6 geprüft, 1 ausgelassen: bad\\xFF.wav (Name ist kein lesbarer Text)" },
        { leftOutMany,
          "Import fertig: 2005 neu, 2009 geprüft, 1 fehlend, 4 ausgelassen: new\\nline.wav (Name ist "
          "kein lesbarer Text), sub\\xFE/ (Name ist kein lesbarer Text), pipe.mp3 (keine normale "
          "Datei, sondern ein Gerät), …" },
    };
    for (const auto& c : leftOut)
    {
        panel->onScanProgress (c.report);
        EXPECT_EQ (status(), juce::String::fromUTF8 (c.text));
        // The tooltip holds the whole report, then names every one of them with its reason.
        const auto tooltip = panel->getStatusLabel().getTooltip();
        EXPECT_TRUE (tooltip.startsWith (status() + "\n\n")) << tooltip;
        const auto list = tooltip.fromFirstOccurrenceOf ("\n\n", false, false);
        EXPECT_EQ (juce::StringArray::fromLines (list).size(), c.report.leftOutFiles.size()) << list;
        for (int i = 0; i < c.report.leftOutFiles.size(); ++i)
            EXPECT_TRUE (
                list.contains (c.report.leftOutFiles[i] + ": " + c.report.leftOutReasons[(size_t)i].text()));
    }
    for (const auto& c : cases)
    {
        panel->onScanProgress (c.report);
        EXPECT_EQ (status(), juce::String::fromUTF8 (c.text));
    }
}

TEST_F (LibraryPanelTest, CancelDuringALargeImportEndsItWithTheCountsReached)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 500; ++i)
        files.add (writeTone ("many " + juce::String (i) + ".wav", 0.01));

    panel->filesDropped (pathsOf (files), 10, 10);
    // Urgent work makes the import commit early and wait: it is then cancelled between files.
    auto release = holdLibraryThread (true);
    auto* cancel = buttonNamed ("CANCEL");
    ASSERT_TRUE (cancel->isVisible());
    click (centreOf (*cancel));
    release();

    ASSERT_TRUE (waitForStatus ("Import fertig")) << status();
    drain (*lib.service);
    const int imported = countOf ("tracks").getIntValue() - 5;
    EXPECT_LT (imported, 500);
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: ") + juce::String (imported) + " neu, " +
                                juce::String (imported) + juce::String::fromUTF8 (" geprüft"));
    EXPECT_TRUE (importControlsIdle());
    EXPECT_FALSE (lib.service->isImportRunning());
    if (imported > 0)
    {
        ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
        answer ("Nein");
    }
}

TEST_F (LibraryPanelTest, RequestsDuringAnImportAreIgnoredOrRunAfterIt)
{
    const auto first = writeTone ("first.wav", 0.1);
    const auto second = writeTone ("second.wav", 0.1);
    auto scanned = folder.getChildFile ("scan me");
    ASSERT_TRUE (scanned.createDirectory());
    const auto inFolder = writeTone ("scan me/in folder.wav", 0.1);
    const auto download = writeTone ("download.wav", 0.1);

    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true); // no stems question after each of the imports
    auto release = holdLibraryThread (false);      // the import waits behind it
    panel->filesDropped ({ first.getFullPathName() }, 10, 10);
    ASSERT_TRUE (lib.service->isImportRunning());

    panel->filesDropped ({ second.getFullPathName() }, 10, 10); // ignored
    panel->startImportFiles();                                  // refused: no chooser
    EXPECT_EQ (panel->getImportChooser(), nullptr);
    panel->beginFolderScan (scanned);       // kept until the import ends
    panel->importDownloadedFile (download); // likewise
    EXPECT_TRUE (panel->hasWaitingImports());
    EXPECT_FALSE (buttonNamed ("SOURCES")->isEnabled());
    release();

    const auto imported = [&] (const juce::File& f)
    { return countOf ("tracks WHERE file_path = '" + f.getFullPathName().replace ("'", "''") + "'") == "1"; };
    ASSERT_TRUE (waitFor ([&] { return imported (first) && imported (inFolder) && imported (download); }));
    ASSERT_TRUE (waitFor ([&] { return !panel->hasWaitingImports() && !lib.service->isImportRunning(); }));
    // The last import's report reaches the panel after the library thread has finished it, and
    // the stems made after each analysis keep CANCEL up until their batch ends.
    ASSERT_TRUE (waitForWork ([&] { return importControlsIdle(); }));
    EXPECT_TRUE (shownSinceLast ("Import fertig"));
    EXPECT_FALSE (imported (second));
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelTest, TheFolderDialogSelectsLeafFoldersAndImportsTheChosenOne)
{
    auto base = folder.getChildFile ("music");
    auto leaf = base.getChildFile ("leaf");
    auto parent = base.getChildFile ("parent");
    ASSERT_TRUE (leaf.createDirectory());
    ASSERT_TRUE (parent.getChildFile ("inner").createDirectory());
    writeTone ("music/leaf/one.wav", 0.1);
    writeTone ("music/leaf/two.wav", 0.1);

    click (centreOf (*buttonNamed ("IMPORT FOLDER")));
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* browser = panel->getFolderBrowser();
    ASSERT_NE (browser, nullptr);
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Musikordner importieren");
    EXPECT_EQ (dialog->getWidth(), LibraryPanel::folderDialogWidth);

    browser->setRoot (base);
    browser->fileDoubleClicked (parent); // has a subfolder: opened
    EXPECT_EQ (browser->getRoot(), parent);
    browser->setRoot (base);
    browser->fileDoubleClicked (leaf); // no subfolder: only chosen
    EXPECT_EQ (browser->getRoot(), base);
    EXPECT_EQ (browser->getSelectedFile (0), leaf);

    juce::Button* confirm = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child);
                b != nullptr && b->getButtonText() == browser->getActionVerb())
                confirm = b;
            find (*child);
        }
    };
    find (*dialog);
    ASSERT_NE (confirm, nullptr);
    confirm->triggerClick();

    ASSERT_TRUE (waitForStatus ("Import fertig"));
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: 2 neu, 2 geprüft"));
    EXPECT_TRUE (panel->getSourceFolders().contains (leaf.getFullPathName()));
    EXPECT_TRUE (waitFor ([this] { return panel->getFolderBrowser() == nullptr; }));
    EXPECT_TRUE (importControlsIdle());
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    answer ("Nein");
}

TEST_F (LibraryPanelTest, TheFreeMusicWindowOpensOnceAndItsDownloadsAreImported)
{
    panel->openFreeMusicBrowser();
    auto* window = panel->getFreeMusicWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Freie Musik · Internet Archive"));
    EXPECT_LE (window->getWidth(), LibraryPanel::freeMusicWidth);
    EXPECT_LE (window->getHeight(), LibraryPanel::freeMusicHeight);
    panel->openFreeMusicBrowser();
    EXPECT_EQ (panel->getFreeMusicWindow(), window);

    // What the browser hands over on a finished download.
    auto* browser = dynamic_cast<OpenMusicBrowser*> (window->getContentComponent());
    ASSERT_NE (browser, nullptr);
    const auto file = writeTone ("downloaded.wav", 0.1);
    browser->onFileDownloaded (file);
    ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu"));
    browser->onFileDownloaded (folder); // a folder is not imported
    browser->onFileDownloaded ({});
    EXPECT_FALSE (lib.service->isImportRunning());
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    answer ("Nein");

    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitFor ([this] { return panel->getFreeMusicWindow() == nullptr; }));
}

// One import names one count of entries everywhere: every progress line, the final report and the
// log line, also with entries left out before any file was tried (names the library cannot hold)
// and while it was tried (files without audio). The report, cut on a narrow line, keeps its whole
// text as the tooltip.
TEST_F (LibraryPanelTest, OneImportNamesOneCountEverywhereAndKeepsItsWholeReport)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true); // no stems question
    const auto scanned = folder.getChildFile ("counted");
    ASSERT_TRUE (scanned.createDirectory());
    for (int i = 0; i < 12; ++i)
        writeTone ("counted/tone " + juce::String (i) + ".wav", 0.05);
    for (const char* name : { "empty 1.mp3", "empty 2.mp3", "empty 3.mp3" })
        ASSERT_TRUE (scanned.getChildFile (name).create());
    juce::MemoryBlock audio;
    ASSERT_TRUE (scanned.getChildFile ("tone 0.wav").loadFileAsData (audio));
    for (const std::string name :
         { std::string ("bad\xff.wav"), std::string ("new\nline.wav"), std::string ("Caf\xe9.wav") })
    {
        std::ofstream out (scanned.getFullPathName().toStdString() + "/" + name, std::ios::binary);
        out.write (static_cast<const char*> (audio.getData()), (std::streamsize)audio.getSize());
        ASSERT_TRUE (out.good());
    }
    constexpr int entries = 12 + 3 + 3, added = 12, leftOut = 6;

    LogLines log;
    panel->setSize (700, panel->getHeight());
    const int from = statusTexts.size();
    panel->beginFolderScan (scanned);
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    const auto report = foundStatus;
    EXPECT_TRUE (report.startsWith (juce::String::fromUTF8 ("Import fertig: ") + juce::String (added) +
                                    " neu, " + juce::String (entries) +
                                    juce::String::fromUTF8 (" geprüft, ") + juce::String (leftOut) +
                                    " ausgelassen: "))
        << report;
    for (int i = from; i < statusTexts.size(); ++i)
        if (statusTexts[i].startsWith ("Scan: "))
            EXPECT_TRUE (statusTexts[i]
                             .fromFirstOccurrenceOf (" / ", false, false)
                             .startsWith (juce::String (entries)))
                << statusTexts[i];
    EXPECT_EQ (log.count (juce::String::fromUTF8 ("Import fertig \xe2\x80\x94 ") + juce::String (entries) +
                          "/" + juce::String (entries) + " Dateien, " + juce::String (added) +
                          " neu, 0 fehlend, " + juce::String (leftOut) + " ausgelassen, 0 fehlgeschlagen"),
               1)
        << log.lines().joinIntoString ("\n");

    // The whole report is the tooltip, followed by every entry left out with its reason.
    auto& line = panel->getStatusLabel();
    EXPECT_TRUE (line.getTooltip().startsWith (report + "\n\n")) << line.getTooltip();
    juce::StringArray entriesLeftOut;
    entriesLeftOut.addLines (line.getTooltip().fromFirstOccurrenceOf ("\n\n", false, false));
    EXPECT_EQ (entriesLeftOut.size(), leftOut) << line.getTooltip();
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

// The report of a folder import outlasts the library's refresh and goes when the user acts; the
// counts add up to the entries: checked are the tracks, every other entry is left out with its
// reason (names the library cannot hold, files without audio), all of them checked.
TEST_F (LibraryPanelTest, AnImportReportStaysUntilTheUserActsAndItsCountsAddUp)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true); // no stems question
    const auto scanned = folder.getChildFile ("report");
    ASSERT_TRUE (scanned.createDirectory());
    for (const char* name : { "one.wav", "two.wav", "three.wav" })
        writeTone (juce::String ("report/") + name, 0.1);
    for (const char* name : { "empty 1.mp3", "empty 2.mp3", "empty 3.mp3" })
        ASSERT_TRUE (scanned.getChildFile (name).create());
    // Names the library cannot hold: not UTF-8, and a line break.
    juce::MemoryBlock audio;
    ASSERT_TRUE (scanned.getChildFile ("one.wav").loadFileAsData (audio));
    for (const std::string name : { std::string ("bad\xff.wav"), std::string ("new\nline.wav") })
    {
        std::ofstream out (scanned.getFullPathName().toStdString() + "/" + name, std::ios::binary);
        out.write (static_cast<const char*> (audio.getData()), (std::streamsize)audio.getSize());
        ASSERT_TRUE (out.good());
    }

    panel->beginFolderScan (scanned);
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    const auto report = foundStatus;
    // 8 files: all checked, 3 new, 5 left out (3 empty, 2 names).
    EXPECT_TRUE (
        report.startsWith (juce::String::fromUTF8 ("Import fertig: 3 neu, 8 geprüft, 5 ausgelassen: ")))
        << report;
    EXPECT_TRUE (report.endsWith (juce::String::fromUTF8 (", \xe2\x80\xa6")))
        << report; // more than are named

    // The library's refresh after the import shows the new rows and leaves the report.
    const int rowsAfter = juce::numElementsInArray (fixture) + 3;
    ASSERT_TRUE (waitForRows (rowsAfter));
    settle();
    EXPECT_EQ (status(), report);
    panel->getTable().updateContent();
    panel->scheduleRefresh (false, false);
    ASSERT_TRUE (waitForRows (rowsAfter));
    EXPECT_EQ (status(), report);

    // A click in the list is the user acting: the track count comes back.
    // (Stems the analysis started may report on the line right after it.)
    click (cellPoint (0, LibraryPanel::titleColumn));
    EXPECT_TRUE (shownSinceLast (juce::String (rowsAfter) + " Tracks")) << status();
    EXPECT_NE (status(), report);

    // The next report is held again, and a key press releases it.
    panel->beginFolderScan (scanned);
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    ASSERT_TRUE (waitForRows (rowsAfter));
    EXPECT_EQ (status(), foundStatus);
    EXPECT_TRUE (
        foundStatus.startsWith (juce::String::fromUTF8 ("Import fertig: 0 neu, 8 geprüft, 5 ausgelassen")))
        << foundStatus;
    panel->getTable().grabKeyboardFocus();
    ASSERT_NE (panel->getPeer(), nullptr);
    const auto second = foundStatus;
    panel->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (shownSinceLast (juce::String (rowsAfter) + " Tracks")) << status();
    EXPECT_NE (status(), second);
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

// The track dialog lists names that are not UTF-8 with replacement characters (a name without an
// audio extension is left out); choosing one says why and imports nothing in its place, and the
// plain file beside them imports.
TEST_F (ImportDialogTest, TheTrackDialogSaysWhyANameThatIsNotUtf8CannotBeChosen)
{
    openDialog ("IMPORT TRACKS");
    const int stickRow = rowOf (stick);
    ASSERT_GE (stickRow, 0);
    doubleClickRow (stickRow);
    waitUntilListed (stick);

    const auto replaced = replacedRows();
    ASSERT_EQ (replaced.size(), kelvotest::hostileNames().size() - 1);
    auto* open = actionButton();
    ASSERT_NE (open, nullptr);

    // Walked with the arrow keys from the first row, so that a plain file was chosen before each
    // name that is not UTF-8: the dialog says why, and neither the return key, a double click nor
    // the button opens the file chosen before.
    clickRow (0);
    for (int row = 0; row < list->directoryContentsList.getNumFiles(); ++row)
    {
        if (row > 0)
            list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        ASSERT_EQ (list->getSelectedFile(), list->directoryContentsList.getFile (row));
        const auto name = list->getSelectedFile().getFileName();
        SCOPED_TRACE (name.toStdString());
        if (std::find (replaced.begin(), replaced.end(), row) == replaced.end())
        {
            EXPECT_EQ (files.reason(), "");
            continue;
        }
        EXPECT_TRUE (files.reason().contains ("kein UTF-8"));
        EXPECT_TRUE (files.reason().endsWith (name));
        list->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (kelvotest::runPostedMessages());
        ASSERT_NE (dialog(), nullptr);
        doubleClickRow (row);
        ASSERT_TRUE (kelvotest::runPostedMessages());
        ASSERT_NE (dialog(), nullptr);
        mouse.click (*open, open->getLocalBounds().getCentre());
        ASSERT_NE (dialog(), nullptr);
        EXPECT_TRUE (files.reason().endsWith (name));
    }
    EXPECT_FALSE (lib.service->isImportRunning());
    EXPECT_FALSE (shownSinceLast ("Import fertig"));

    // The plain file imports. With a name that is not UTF-8 added to the choice the dialog names it
    // and the button waits until it is taken out again.
    clickRow (rowOf (plain));
    EXPECT_EQ (files.reason(), "");
    ASSERT_TRUE (open->isEnabled());
    mouse.click (*open, open->getLocalBounds().getCentre());
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: 1 neu, 1 geprüft"));
    EXPECT_EQ (countOf ("tracks WHERE file_path = '" + plain.getFullPathName() + "'"), "1");
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    answer ("Nein");

    openDialog ("IMPORT TRACKS");
    doubleClickRow (rowOf (stick));
    waitUntilListed (stick);
    const auto hostileRow = replacedRows().front();
    const auto hostile = list->directoryContentsList.getFile (hostileRow);
    clickRow (rowOf (plain));
    clickRow (rowOf (hostile), juce::ModifierKeys::commandModifier);
    ASSERT_EQ (list->getNumSelectedFiles(), 2);
    EXPECT_TRUE (files.reason().endsWith (hostile.getFileName()));
    mouse.click (*actionButton(), actionButton()->getLocalBounds().getCentre());
    ASSERT_NE (dialog(), nullptr);
    clickRow (rowOf (hostile), juce::ModifierKeys::commandModifier);
    EXPECT_EQ (files.reason(), "");
    mouse.click (*actionButton(), actionButton()->getLocalBounds().getCentre());
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: 0 neu, 1 geprüft"));
    EXPECT_EQ (countOf ("tracks"), juce::String (juce::numElementsInArray (fixture) + 1));
    EXPECT_EQ (tracksWithReplacedNames(), "0");
}

// The folder dialog lists folders only: the names that are not UTF-8 are left out, and the folder
// holding them imports its plain file. A double click on a listed folder that has gone since says
// so instead of counting as the button, which would import the folder shown.
TEST_F (ImportDialogTest, TheFolderDialogLeavesNamesThatAreNotUtf8OutAndImportsTheFolder)
{
    openDialog ("IMPORT FOLDER");
    doubleClickRow (rowOf (stick)); // has a subfolder: opened
    waitUntilListed (stick);
    EXPECT_TRUE (replacedRows().empty());
    ASSERT_EQ (list->directoryContentsList.getNumFiles(), 1);
    EXPECT_EQ (list->directoryContentsList.getFile (0), stick.getChildFile ("Inner"));

    // Nothing picked: the button chooses the folder shown.
    mouse.click (*actionButton(), actionButton()->getLocalBounds().getCentre());
    ASSERT_TRUE (waitForStatus ("Import fertig"));
    EXPECT_TRUE (foundStatus.startsWith (juce::String::fromUTF8 ("Import fertig: 1 neu"))) << foundStatus;
    EXPECT_EQ (countOf ("tracks WHERE file_path = '" + plain.getFullPathName() + "'"), "1");
    EXPECT_EQ (tracksWithReplacedNames(), "0");
    ASSERT_TRUE (waitFor ([this] { return alert() != nullptr; }));
    answer ("Nein");
    ASSERT_TRUE (waitFor ([this] { return panel->getFolderBrowser() == nullptr; }));

    openDialog ("IMPORT FOLDER");
    doubleClickRow (rowOf (stick));
    waitUntilListed (stick);
    const auto inner = stick.getChildFile ("Inner");
    ASSERT_TRUE (inner.deleteRecursively());
    doubleClickRow (rowOf (inner));
    EXPECT_TRUE (waitFor ([this] { return files.reason().endsWith ("Inner"); })) << files.reason();
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (browser->getRoot(), stick);
    EXPECT_TRUE (files.reason().endsWith ("Inner"));
    EXPECT_FALSE (lib.service->isImportRunning());
    EXPECT_FALSE (shownSinceLast ("Import fertig"));
}

// A library that could not be opened takes no tracks: IMPORT FOLDER, worked through its dialog,
// says so and why, not "0 new, 0 checked", and the log says it too. A library.db that is a link
// to /dev/zero is named for what it is, in the alert and in that report, and stays as it is.
TEST (LibraryPanelClosedLibrary, AnImportSaysTheLibraryCannotTakeTracksNowAndWhy)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        juce::String reason; // the end of the report, after the path for the link
    };
    const Case cases[] = {
        { "a link to /dev/zero",
          [] (const juce::File& db) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (db, true)); },
          juce::String::fromUTF8 (
              "Die Bibliotheksdatei ist keine normale Datei, sondern ein Gerät, und bleibt "
              "unverändert: ") },
        { "a FIFO",
          [] (const juce::File& db) { ASSERT_EQ (::mkfifo (db.getFullPathName().toRawUTF8(), 0600), 0); },
          juce::String::fromUTF8 (
              "Die Bibliotheksdatei ist keine normale Datei, sondern ein FIFO, und bleibt "
              "unverändert: ") },
        { "a folder", [] (const juce::File& db) { ASSERT_TRUE (db.createDirectory()); },
          juce::String::fromUTF8 (
              "Die Bibliotheksdatei ist keine normale Datei, sondern ein Ordner, und bleibt "
              "unverändert: ") },
        { "not a database",
          [] (const juce::File& db)
          {
              juce::MemoryBlock noise (65536);
              juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
              ASSERT_TRUE (db.replaceWithData (noise.getData(), noise.getSize()));
          },
          "file is not a database" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogLines log;
        AudioEngine engine (nullptr);
        LibraryService service (engine);
        const auto db = newDatabaseFile();
        c.make (db);
        juce::StringArray alerts;
        service.onAlert = [&] (const juce::String& text) { alerts.add (text); };
        juce::String openError = "pending";
        service.start (db, [&] (const juce::String& e) { openError = e; });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return openError != "pending"; }, waitMs));
        ASSERT_TRUE (openError.startsWith (c.reason) || openError == c.reason) << openError;
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !alerts.isEmpty(); }, waitMs));
        EXPECT_TRUE (alerts[0].contains (c.reason)) << alerts[0];

        const auto tracks = juce::File ("~/Music").getNonexistentChildFile ("Closed library", "");
        ASSERT_TRUE (tracks.createDirectory());
        for (int i = 1; i <= 3; ++i)
            kelvotest::writeWav (tracks.getChildFile ("Track " + juce::String (i) + ".wav"),
                                 std::vector<float> ((size_t)rate, 0.1f), rate);
        juce::StringArray shown;
        {
            LibraryPanel panel (engine, service, nullptr);
            panel.setBounds (0, 0, 1600, 500);
            panel.addToDesktop (0);
            panel.setVisible (true);
            panel.setStatusObserver ([&] (const juce::String& text) { shown.add (text); });
            kelvotest::PeerMouse mouse;
            juce::Button* importFolder = nullptr;
            for (auto* child : panel.getChildren())
                if (child->getName() == "IMPORT FOLDER")
                    importFolder = dynamic_cast<juce::Button*> (child);
            ASSERT_NE (importFolder, nullptr);
            mouse.click (*importFolder, importFolder->getLocalBounds().getCentre());
            kelvotest::FileDialogDriver files (mouse);
            ASSERT_TRUE (files.attach());
            ASSERT_TRUE (files.waitUntilListed (tracks.getParentDirectory()));
            files.doubleClickRow (files.rowOf (tracks)); // a leaf folder: chosen, not opened
            files.clickActionButton();
            ASSERT_TRUE (kelvotest::runMessageLoopUntil (
                [&] { return shown.joinIntoString ("\n").contains ("keine Tracks aufnehmen"); }, waitMs))
                << shown.joinIntoString ("\n");
            const auto report = panel.getStatusLabel().getText();
            EXPECT_TRUE (report.startsWith (
                juce::String::fromUTF8 (
                    "Die Bibliothek kann gerade keine Tracks aufnehmen, sie ist nicht geöffnet: ") +
                c.reason))
                << report;
            EXPECT_FALSE (shown.joinIntoString ("\n").contains ("Import fertig"))
                << shown.joinIntoString ("\n");
        }
        tracks.deleteRecursively();
        juce::String logged;
        for (const auto& line : log.lines())
            if (line.startsWith ("LibraryService: Import nicht m"))
                logged = line;
        EXPECT_TRUE (logged.contains (openError)) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (log.count ("LibraryService: Import nicht m"), 1);
        service.stopThreads (5000);
        if (db.isSymbolicLink())
            EXPECT_EQ (db.getLinkedTarget(), juce::File ("/dev/zero"));
    }
}
