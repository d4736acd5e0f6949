// Library sources: the stored list, the menu for each state, labels by kind, the network dialog,
// scans of several folders in turn (also behind another import, and cancelled), and showing a
// source in the file manager.

#include "library/DesktopFiles.h"
#include "settings/SettingsWriter.h"
#include "testing/FakeDesktop.h"
#include "ui/library/tests/LibraryPanelTestSupport.h"

using namespace librarypaneltest;

namespace
{
// One line per entry: id, text, "-" when disabled; submenus indented below their label.
juce::String describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::String out;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out << indent << "----\n";
        else if (item.isSectionHeader)
            out << indent << "[" << item.text << "]\n";
        else if (item.subMenu != nullptr)
            out << indent << item.text << " >\n" << describe (*item.subMenu, indent + "  ");
        else
            out << indent << item.itemID << " " << item.text << (item.isEnabled ? "" : " -") << "\n";
    }
    return out;
}

bool noNetworkMount (const juce::String&)
{
    return false;
}

class LibraryPanelSourcesTest : public LibraryPanelTest
{
protected:
    // A folder below the test folder with the given number of short tone files.
    juce::File sourceWithFiles (const juce::String& name, int count)
    {
        const auto dir = folder.getChildFile (name);
        EXPECT_TRUE (dir.createDirectory());
        for (int i = 0; i < count; ++i)
            writeTone (name + "/" + name + " " + juce::String (i) + ".wav", 0.1);
        return dir;
    }
    juce::String tracksBelow (const juce::File& dir)
    {
        return countOf ("tracks WHERE file_path LIKE '" + dir.getFullPathName().replace ("'", "''") + "/%'");
    }
    // The stems question, answered "Nein"; empty when none came.
    juce::String takeStemsQuestion()
    {
        if (!waitFor ([this] { return alert() != nullptr; }))
            return {};
        const auto text = alert()->getDescription();
        answer ("Nein");
        return text;
    }
    // Whether an alert is up once the library has done what was queued and its answers arrived.
    bool alertAfterTheWork()
    {
        settle();
        return alert() != nullptr;
    }
};
} // namespace

TEST_F (LibraryPanelSourcesTest, TheStoredListLoadsDistinctPathsAndIsWrittenAfterEachChange)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = folder.getChildFile ("settings.xml");
    const auto stored = [&]
    {
        settings::SettingsWriter::instance().flush(); // what was handed to the writer is on disk
        juce::PropertiesFile reread (file, options);
        return reread.getValue (LibraryPanel::sourceFoldersKey, "<absent>");
    };
    juce::PropertiesFile props (file, options);
    // Windows line ends, blank lines, one folder twice (once with a trailing slash), one in
    // another case (a different folder here) and a relative line.
    props.setValue (LibraryPanel::sourceFoldersKey,
                    "/music/a\r\n\r\n   \r\n/music/B\r/music/a\n/Music/a\nrelative/x\n/music/B/\n");
    ASSERT_TRUE (props.save());

    {
        LibraryPanel withSettings (lib.engine, *lib.service, &props);
        EXPECT_EQ (withSettings.getSourceFolders().joinIntoString ("|"), "/music/a|/music/B|/Music/a");

        withSettings.addSourceFolder (juce::File ("/music/c"));
        EXPECT_EQ (stored(), "/music/a\n/music/B\n/Music/a\n/music/c");
        withSettings.addSourceFolder (juce::File ("/music/a")); // listed already
        EXPECT_EQ (withSettings.getSourceFolders().size(), 4);

        withSettings.handleSourcesMenuResult (LibraryPanel::removeSourceBase + 1);
        EXPECT_EQ (stored(), "/music/a\n/Music/a\n/music/c");
        withSettings.handleSourcesMenuResult (LibraryPanel::removeSourceBase + 3); // no such source
        withSettings.handleSourcesMenuResult (LibraryPanel::scanSourceBase + 3);
        EXPECT_EQ (stored(), "/music/a\n/Music/a\n/music/c");
        EXPECT_FALSE (lib.service->isImportRunning());
        for (int i = 0; i < 3; ++i)
            withSettings.handleSourcesMenuResult (LibraryPanel::removeSourceBase);
        EXPECT_EQ (stored(), "");
    }
    // The list is kept for the run without a settings file.
    panel->addSourceFolder (juce::File ("/music/x"));
    panel->addSourceFolder (juce::File ("/music/x"));
    EXPECT_EQ (panel->getSourceFolders().joinIntoString ("|"), "/music/x");
}

TEST_F (LibraryPanelSourcesTest, TheMenuOffersItsEntriesForEachState)
{
    const auto headerAndItems = juce::String::fromUTF8 ("[BIBLIOTHEKSQUELLEN]\n"
                                                        "1 Ordner hinzufügen und scannen …\n"
                                                        "2 NAS-/Netzwerkpfad eingeben …\n");
    EXPECT_EQ (describe (LibraryPanel::buildSourcesMenu ({}, false, noNetworkMount)),
               headerAndItems + "3 Alle Quellen neu scannen -\n" +
                   juce::String::fromUTF8 ("4 Freie Musik online …\n"));

    EXPECT_EQ (describe (LibraryPanel::buildSourcesMenu ({ "/home/dj/Musik", "//nas/house" }, false,
                                                         noNetworkMount)),
               headerAndItems + "3 Alle Quellen neu scannen\n" +
                   juce::String::fromUTF8 ("4 Freie Musik online …\n"
                                           "----\n"
                                           "LOKAL · Musik >\n"
                                           "  1000 Jetzt scannen\n"
                                           "  2000 Quelle entfernen\n"
                                           "  3000 Im Dateimanager öffnen\n"
                                           "NAS · house >\n"
                                           "  1001 Jetzt scannen\n"
                                           "  2001 Quelle entfernen\n"
                                           "  3001 Im Dateimanager öffnen\n"));

    EXPECT_EQ (describe (LibraryPanel::buildSourcesMenu ({ "/home/dj/Musik" }, true, noNetworkMount)),
               juce::String::fromUTF8 ("[BIBLIOTHEKSQUELLEN]\n"
                                       "1 Ordner hinzufügen und scannen … -\n"
                                       "2 NAS-/Netzwerkpfad eingeben … -\n"
                                       "3 Alle Quellen neu scannen -\n"
                                       "4 Freie Musik online … -\n"
                                       "----\n"
                                       "LOKAL · Musik >\n"
                                       "  1000 Jetzt scannen -\n"
                                       "  2000 Quelle entfernen\n"
                                       "  3000 Im Dateimanager öffnen\n"));

    // Choices 1 and 4 open the folder dialog and the free-music window.
    panel->handleSourcesMenuResult (LibraryPanel::addSourceItem);
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    EXPECT_NE (panel->getFolderBrowser(), nullptr);
    juce::Component::getCurrentlyModalComponent()->exitModalState (0);
    ASSERT_TRUE (waitFor ([this] { return panel->getFolderBrowser() == nullptr; }));
    panel->handleSourcesMenuResult (LibraryPanel::freeMusicItem);
    ASSERT_NE (panel->getFreeMusicWindow(), nullptr);
    delete panel->getFreeMusicWindow();

    // The button opens it (a pop-up menu, not a dialog).
    auto* sources = buttonNamed ("SOURCES");
    ASSERT_NE (sources, nullptr);
    EXPECT_EQ (sources->getButtonText(), "QUELLEN");
    click (centreOf (*sources));
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    EXPECT_EQ (alert(), nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
}

TEST_F (LibraryPanelSourcesTest, LabelsNameTheKindThenTheFolder)
{
    const juce::String mounts = "/dev/sda2 / ext4 rw 0 0\n"
                                "//nas/musik /mnt/share cifs rw 0 0\n"
                                "server:/export /srv/nfs\\040music nfs4 rw 0 0\n"
                                "/dev/sdb1 /mnt/local ext4 rw 0 0\n";
    const auto onMount = [&] (const juce::String& path) { return desktop::isOnNetworkMount (path, mounts); };
    const struct
    {
        const char* path;
        const char* label;
    } cases[] = {
        { "//nas/house", "NAS · house" },
        { "//nas/Dropbox", "NAS · Dropbox" }, // the network test comes first
        { "/mnt/share/techno", "NAS · techno" },
        { "/srv/nfs music/disco", "NAS · disco" },
        { "/mnt/local/techno", "LOKAL · techno" },
        { "/home/dj/OneDrive/Sets", "CLOUD · Sets" },
        { "/home/dj/ONEDRIVE", "CLOUD · ONEDRIVE" },
        { "/home/dj/Google Drive/Mixe", "CLOUD · Mixe" },
        { "/home/dj/iCloud Drive", "CLOUD · iCloud Drive" },
        { "/home/dj/dropBox/a", "CLOUD · a" },
        { "/home/dj/Musik", "LOKAL · Musik" },
        { "/", "LOKAL · /" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LibraryPanel::sourceLabel (c.path, onMount), juce::String::fromUTF8 (c.label)) << c.path;
}

TEST_F (LibraryPanelSourcesTest, TheNetworkDialogRemembersATypedPathAndScansItEvenWhenAbsent)
{
    const auto open = [this]
    {
        panel->handleSourcesMenuResult (LibraryPanel::networkSourceItem);
        EXPECT_TRUE (waitFor ([this] { return alert() != nullptr; }));
        return alert();
    };
    const auto typeInto = [this] (juce::AlertWindow* window, const juce::String& text)
    {
        auto* editor = window->getTextEditor ("path");
        ASSERT_NE (editor, nullptr);
        editor->grabKeyboardFocus();
        ASSERT_TRUE (waitFor ([editor] { return editor->hasKeyboardFocus (false); }));
        for (auto c : text)
            window->getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
        EXPECT_EQ (editor->getText(), text);
    };

    auto* window = open();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "NAS-/Netzwerkquelle");
    EXPECT_TRUE (window->getDescription().contains ("/mnt/musik"));
    EXPECT_EQ (window->getTextEditorContents ("path"), "");
    // Return is the first button: "Hinzufügen und scannen".
    typeInto (window, "  //nas-offline/musik ");
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (waitFor ([this] { return alert() == nullptr; }));
    EXPECT_EQ (panel->getSourceFolders().joinIntoString ("|"), "//nas-offline/musik");
    ASSERT_TRUE (waitForStatus ("Import fertig")) << status();
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: 0 neu, 0 geprüft"));
    EXPECT_TRUE (importControlsIdle());
    EXPECT_EQ (describe (LibraryPanel::buildSourcesMenu (panel->getSourceFolders(), false, noNetworkMount))
                   .fromFirstOccurrenceOf ("----\n", false, false)
                   .upToFirstOccurrenceOf ("\n", false, false),
               juce::String::fromUTF8 ("NAS · musik >"));

    // A relative text, blanks and "Abbrechen" add nothing and start nothing.
    for (const auto* typed : { "musik/neu", "   " })
    {
        window = open();
        ASSERT_NE (window, nullptr);
        typeInto (window, typed);
        answer (juce::String::fromUTF8 ("Hinzufügen und scannen"));
    }
    window = open();
    ASSERT_NE (window, nullptr);
    typeInto (window, "/mnt/musik");
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitFor ([this] { return alert() == nullptr; }));
    EXPECT_EQ (panel->getSourceFolders().joinIntoString ("|"), "//nas-offline/musik");
    EXPECT_FALSE (lib.service->isImportRunning());
    EXPECT_TRUE (importControlsIdle());
}

TEST_F (LibraryPanelSourcesTest, ThreeSourcesAreScannedInTurnWithSummedCountsAndOneStemsQuestion)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (false);
    const juce::File dirs[] = { sourceWithFiles ("house", 2), sourceWithFiles ("techno", 3),
                                sourceWithFiles ("disco", 1) };
    for (const auto& d : dirs)
        panel->addSourceFolder (d);
    // One file already known: handled but not new.
    panel->filesDropped ({ dirs[1].getChildFile ("techno 0.wav").getFullPathName() }, 10, 10);
    ASSERT_TRUE (waitForStatus ("Import fertig: 1 neu"));
    ASSERT_TRUE (takeStemsQuestion().contains (juce::String::fromUTF8 ("Für 1 Track")));

    const int firstShown = statusTexts.size();
    panel->handleSourcesMenuResult (LibraryPanel::rescanSourcesItem);
    EXPECT_TRUE (panel->isSourceScanActive());
    EXPECT_FALSE (buttonNamed ("SOURCES")->isEnabled());
    EXPECT_TRUE (buttonNamed ("CANCEL")->isVisible());
    ASSERT_TRUE (waitForStatus ("Quellenscan fertig")) << status();
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Quellenscan fertig: 5 neu, 6 geprüft"));
    EXPECT_TRUE (importControlsIdle());
    EXPECT_FALSE (panel->isSourceScanActive());
    // Each folder showed its own progress; none ended as a single import.
    juce::StringArray progress;
    for (int i = firstShown; i < statusTexts.size(); ++i)
    {
        EXPECT_FALSE (statusTexts[i].startsWith ("Import fertig")) << statusTexts[i];
        if (statusTexts[i].startsWith ("Scan: 0 / "))
            progress.add (statusTexts[i]);
    }
    EXPECT_EQ (progress.joinIntoString ("|"), "Scan: 0 / 2|Scan: 0 / 3|Scan: 0 / 1");
    for (const auto& d : dirs)
        EXPECT_EQ (tracksBelow (d), juce::String (d.getNumberOfChildFiles (juce::File::findFiles)));

    // Asked once, for the new files of all three folders.
    EXPECT_TRUE (takeStemsQuestion().contains (juce::String::fromUTF8 ("Für 5 Tracks jetzt")));
    EXPECT_FALSE (alertAfterTheWork());

    // Removing a source leaves its tracks.
    ASSERT_TRUE (waitForRows (11));
    panel->handleSourcesMenuResult (LibraryPanel::removeSourceBase + 1);
    EXPECT_EQ (panel->getSourceFolders().joinIntoString ("|"),
               dirs[0].getFullPathName() + "|" + dirs[2].getFullPathName());
    EXPECT_EQ (tracksBelow (dirs[1]), "3");
    EXPECT_EQ (countOf ("tracks"), "11");
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelSourcesTest, ASourcesScanNamesTheFilesItLeftOutForTheirNames)
{
    // The walk leaves out a file whose name is no text the library can hold; the log named it,
    // the sources scan's report did not.
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true); // no stems question
    const juce::File dirs[] = { sourceWithFiles ("plain", 1), sourceWithFiles ("odd", 1) };
    const auto made = dirs[1].getChildFile ("odd 0.wav");
    const auto bad = dirs[1].getFullPathName().toStdString() + "/bad\xff name.wav";
    ASSERT_EQ (::rename (made.getFullPathName().toRawUTF8(), bad.c_str()), 0);
    for (const auto& d : dirs)
        panel->addSourceFolder (d);

    panel->rescanAllSources();
    ASSERT_TRUE (waitForStatus ("Quellenscan fertig")) << status();
    EXPECT_EQ (foundStatus,
               juce::String::fromUTF8 (
                   "Quellenscan fertig: 1 neu, 2 geprüft, 1 ausgelassen: bad\\xFF name.wav (Name "
                   "ist kein lesbarer Text)"));
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelSourcesTest, ASourcesScanWaitsForARunningImportAndCountsOnlyItsFolders)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true); // no stems questions in between
    const juce::File dirs[] = { sourceWithFiles ("one", 2), sourceWithFiles ("two", 1),
                                sourceWithFiles ("three", 2) };
    for (const auto& d : dirs)
        panel->addSourceFolder (d);
    const auto dropped = writeTone ("dropped.wav", 0.1);

    // The import waits behind a held library thread; the sources scan asked for meanwhile waits
    // for the import instead of being lost or handing its folder to a refusing service.
    auto release = holdLibraryThread (false);
    panel->filesDropped ({ dropped.getFullPathName() }, 10, 10);
    ASSERT_TRUE (lib.service->isImportRunning());
    panel->rescanAllSources();
    EXPECT_TRUE (panel->isSourceScanActive());
    EXPECT_FALSE (buttonNamed ("SOURCES")->isEnabled());
    kelvotest::runMessageLoopUntil ([] { return false; }, 3 * LibraryPanel::sourceWaitMs);
    release();

    ASSERT_TRUE (waitForStatus ("Import fertig")) << status();
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Import fertig: 1 neu, 1 geprüft"));
    ASSERT_TRUE (waitForStatus ("Quellenscan fertig")) << status();
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Quellenscan fertig: 5 neu, 5 geprüft"));
    for (const auto& d : dirs)
        EXPECT_EQ (tracksBelow (d), juce::String (d.getNumberOfChildFiles (juce::File::findFiles)))
            << d.getFileName();
    // The stems made after each analysis keep CANCEL up until their batch ends.
    EXPECT_TRUE (waitForWork ([this] { return importControlsIdle(); }));
    EXPECT_FALSE (lib.service->isImportRunning());
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelSourcesTest, AnImportStartedBetweenTwoFoldersIsWaitedForAndNotCounted)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true);
    const juce::File dirs[] = { sourceWithFiles ("early", 2), sourceWithFiles ("middle", 3),
                                sourceWithFiles ("late", 1) };
    for (const auto& d : dirs)
        panel->addSourceFolder (d);
    const auto dropped = writeTone ("between.wav", 0.1);

    // The change hook of a finished folder comes after its final report, once the service is
    // free: a drop then lands in the pause before the next folder.
    const auto panelHook = lib.service->onLibraryChanged;
    bool didDrop = false;
    lib.service->onLibraryChanged = [&]
    {
        if (panelHook != nullptr)
            panelHook();
        if (!didDrop && panel->isSourceScanActive() && !lib.service->isImportRunning())
        {
            didDrop = true;
            // Held well past the pause, so that the next folder finds the service busy.
            auto release = holdLibraryThread (false, false);
            panel->filesDropped ({ dropped.getFullPathName() }, 10, 10);
            juce::Timer::callAfterDelay (5 * LibraryPanel::sourceWaitMs, release);
        }
    };
    panel->rescanAllSources();
    ASSERT_TRUE (waitForStatus ("Quellenscan fertig")) << status();
    lib.service->onLibraryChanged = panelHook;
    EXPECT_TRUE (didDrop);
    EXPECT_EQ (foundStatus, juce::String::fromUTF8 ("Quellenscan fertig: 6 neu, 6 geprüft"));
    EXPECT_TRUE (statusTexts.contains (juce::String::fromUTF8 ("Import fertig: 1 neu, 1 geprüft")));
    for (const auto& d : dirs)
        EXPECT_EQ (tracksBelow (d), juce::String (d.getNumberOfChildFiles (juce::File::findFiles)))
            << d.getFileName();
    EXPECT_EQ (countOf ("tracks WHERE file_path = '" + dropped.getFullPathName().replace ("'", "''") + "'"),
               "1");
    // The stems made after each analysis keep CANCEL up until their batch ends.
    EXPECT_TRUE (waitForWork ([this] { return importControlsIdle(); }));
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelSourcesTest, CancelEndsASourcesScanThatWaitsOrRuns)
{
    const bool onAnalysis = settings::stemGenerateOnAnalysis.load();
    settings::stemGenerateOnAnalysis.store (true);
    const juce::File dirs[] = { sourceWithFiles ("first", 1), sourceWithFiles ("second", 1) };
    for (const auto& d : dirs)
        panel->addSourceFolder (d);

    // Waiting behind another import: nothing of the sources is scanned.
    auto release = holdLibraryThread (false);
    panel->filesDropped ({ writeTone ("other.wav", 0.1).getFullPathName() }, 10, 10);
    panel->rescanAllSources();
    click (centreOf (*buttonNamed ("CANCEL")));
    EXPECT_FALSE (panel->isSourceScanActive());
    release();
    ASSERT_TRUE (waitForStatus ("Import fertig")) << status();
    // The stems made after each analysis keep CANCEL up until their batch ends.
    ASSERT_TRUE (waitForWork ([this] { return !lib.service->isImportRunning() && importControlsIdle(); }));
    EXPECT_FALSE (kelvotest::runMessageLoopUntil ([this] { return lib.service->isImportRunning(); },
                                                  5 * LibraryPanel::sourceWaitMs));
    EXPECT_EQ (tracksBelow (dirs[0]), "0");
    EXPECT_EQ (tracksBelow (dirs[1]), "0");

    // Cancelled while its first folder runs: that folder ends as a single import, the next is not
    // scanned.
    release = holdLibraryThread (false);
    panel->rescanAllSources();
    ASSERT_TRUE (lib.service->isImportRunning());
    click (centreOf (*buttonNamed ("CANCEL")));
    release();
    ASSERT_TRUE (waitForStatus ("Import fertig")) << status();
    // The stems made after each analysis keep CANCEL up until their batch ends.
    ASSERT_TRUE (waitForWork ([this] { return !lib.service->isImportRunning() && importControlsIdle(); }));
    EXPECT_FALSE (kelvotest::runMessageLoopUntil ([this] { return lib.service->isImportRunning(); },
                                                  5 * LibraryPanel::sourceWaitMs));
    EXPECT_EQ (tracksBelow (dirs[1]), "0");
    for (int i = statusMark; i < statusTexts.size(); ++i)
        EXPECT_FALSE (statusTexts[i].startsWith ("Quellenscan")) << statusTexts[i];
    settings::stemGenerateOnAnalysis.store (onAnalysis);
}

TEST_F (LibraryPanelSourcesTest, TheFileManagerOpensTheParentOfASource)
{
    const auto parent = folder.getChildFile ("it's \"my\" $(touch x) music");
    const auto source = parent.getChildFile ("techno");
    ASSERT_TRUE (source.createDirectory());
    panel->addSourceFolder (source);
    kelvotest::FakeFileManager fake (folder.getChildFile ("fake"));

    panel->handleSourcesMenuResult (LibraryPanel::revealSourceBase + 1); // no such source
    panel->handleSourcesMenuResult (LibraryPanel::revealSourceBase);
    EXPECT_EQ (fake.waitForCall(), juce::StringArray (parent.getFullPathName()));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
}
