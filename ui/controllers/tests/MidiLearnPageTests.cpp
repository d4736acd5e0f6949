// The MIDI learn page as a user works it: learn from a device on the fake back end's thread,
// the stored assignment, the deck layout, the delete menu, the import and the studio window.

#include "audio/tests/ToneTrack.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "settings/ChooserFolders.h"
#include "settings/Localisation.h"
#include "testing/FileDialogDriver.h"
#include "testing/HostileNames.h"
#include "testing/PeerEvents.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"
#include "ui/controllers/HidDiagnosticsComponent.h"
#include "ui/controllers/HidProfileEditorComponent.h"
#include "ui/controllers/ImportReportWindow.h"
#include "ui/controllers/MidiControllerSimulatorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/controllers/MidiProfileEditorComponent.h"
#include "ui/controllers/tests/StudioTestSupport.h"
#include "ui/look/KelLookAndFeel.h"

using namespace studiotest;

namespace
{
struct LearnPage : StudioFixture
{
    std::unique_ptr<MidiLearnComponent> page;

    void makePage (kelvo::hid::ControllerManager* hidManager = nullptr)
    {
        page = std::make_unique<MidiLearnComponent> (*mapper, hidManager);
        page->getTable().updateContent();
    }

    void TearDown() override
    {
        page.reset();
        StudioFixture::TearDown();
    }

    juce::TextButton& learnButton (int row)
    {
        page->getTable().scrollToEnsureRowIsOnscreen (row);
        page->getTable().updateContent();
        auto* b = page->getLearnButton (row);
        EXPECT_NE (b, nullptr) << row;
        static juce::TextButton none;
        return b != nullptr ? *b : none;
    }

    bool deck1Playing() { return registry->getState ("deck1.play").value_or (false); }

    // The import reads its files on a worker; its report comes through the message loop.
    void importAndWait (const juce::File& chosen)
    {
        page->handleImportResult (chosen);
        EXPECT_TRUE (waitFor ([this] { return !page->isImporting(); }));
    }
};
} // namespace

TEST_F (LearnPage, LearnFromTheDeviceThreadIsStoredPlaysTheDeckAndIsDeletedAgain)
{
    attachMidi();
    makePage();
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (30.0, 0.0, 0.5f, sampleRate));
    render (1);
    const int row = rowOf ("deck1.play");
    ASSERT_EQ (row, 0);
    EXPECT_EQ (page->assignmentText (row), juce::String::fromUTF8 ("\xe2\x80\x94"));

    auto& learn = learnButton (row);
    EXPECT_EQ (learn.getButtonText(), "LEARN");
    click (learn);
    ASSERT_TRUE (waitFor ([&] { return mapper->getLearnTarget() == "deck1.play"; }));
    EXPECT_EQ (learnButton (row).getButtonText(), "ABBRUCH");
    EXPECT_TRUE (learnButton (row).getToggleState());
    EXPECT_EQ (page->assignmentText (row), juce::String::fromUTF8 ("wartet auf MIDI \xe2\x80\xa6"));
    // The waiting row blinks between two alphas of the warning colour.
    const auto first = page->rowColour (row);
    page->tick();
    const auto second = page->rowColour (row);
    EXPECT_EQ (first.withAlpha (1.0f), theme::colour (theme::accentWarning).withAlpha (1.0f));
    EXPECT_NE (first.getAlpha(), second.getAlpha());
    EXPECT_EQ (std::set<int> ({ first.getAlpha(), second.getAlpha() }),
               std::set<int> ({ juce::roundToInt (0.3f * 255.0f), juce::roundToInt (0.12f * 255.0f) }));

    midi->deliver ("Pad One", mappertest::noteOn (1, 36, 127));
    ASSERT_TRUE (midi->waitUntilDelivered());
    // The page hears of it through the mapper's change notice, without being asked.
    auto* shownButton = page->getLearnButton (row);
    ASSERT_NE (shownButton, nullptr);
    ASSERT_TRUE (waitFor ([&] { return shownButton->getButtonText() == "LEARN"; }));
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
    const auto shown = page->assignmentText (row);
    EXPECT_TRUE (shown.startsWith (juce::String::fromUTF8 ("Kanal 1 \xc2\xb7 Note 36"))) << shown;
    EXPECT_FALSE (learnButton (row).getToggleState());

    // The settings file, read back from disk, holds the assignment (stored on the message thread).
    auto readBack = [this]
    {
        return juce::PropertiesFile (settingsFile, juce::PropertiesFile::Options{})
            .getXmlValue (MidiMapper::settingsKey);
    };
    ASSERT_TRUE (waitFor ([&] { return readBack() != nullptr; }));
    const auto stored = readBack();
    ASSERT_NE (stored, nullptr);
    const auto* map = stored->getChildByName ("MAP");
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (map->getStringAttribute ("action"), "deck1.play");
    EXPECT_EQ (map->getIntAttribute ("number"), 36);
    EXPECT_EQ (map->getStringAttribute ("type"), "note");

    // The next press from the device plays deck 1.
    EXPECT_FALSE (deck1Playing());
    midi->deliver ("Pad One", mappertest::noteOn (1, 36, 127));
    midi->deliver ("Pad One", mappertest::noteOff (1, 36));
    ASSERT_TRUE (midi->waitUntilDelivered());
    ASSERT_TRUE (waitFor (
        [&]
        {
            render (1);
            return deck1Playing();
        }));
    const double before = engine.getDeck (0).published.position.load();
    render (20);
    EXPECT_GT (engine.getDeck (0).published.position.load(), before);

    // The right-click menu's item is there for an assigned, available row only; choosing it deletes.
    EXPECT_TRUE (page->canDeleteRow (row));
    EXPECT_FALSE (page->canDeleteRow (rowOf ("deck2.play")));
    page->deleteMenuChosen (row, 0); // dismissed
    EXPECT_TRUE (mapper->hasMappingForAction ("deck1.play"));
    page->deleteMenuChosen (row, 1);
    EXPECT_FALSE (mapper->hasMappingForAction ("deck1.play"));
    EXPECT_EQ (page->assignmentText (row), juce::String::fromUTF8 ("\xe2\x80\x94"));
    page->deleteMenuChosen (-1, 1); // outside the list: ignored
    page->deleteMenuChosen (100000, 1);
}

// Learning through the studio's simulator with the mouse on a pad: the press is taken as the
// assignment and runs nothing, also when the studio refreshes its table and the pad's control is
// switched off and on while the button is held; only the next press runs the action.
TEST_F (LearnPage, APadPressedInTheSimulatorIsLearnedWithoutRunningTheAction)
{
    makePage();
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (30.0, 0.0, 0.5f, sampleRate));
    render (1);
    mappertest::RecordingListener executed;
    registry->addExecutionListener (&executed);
    const auto ran = [&executed]
    {
        juce::StringArray ids;
        for (const auto& e : executed.take())
            ids.add (juce::String (e.kind) + " " + e.id);
        return ids;
    };

    for (const char* actionId : { "deck1.play", "deck1.sync", "deck1.fx.toggle" })
    {
        SCOPED_TRACE (actionId);
        ASSERT_NE (registry->findAction (actionId), nullptr);
        click (learnButton (rowOf (actionId)));
        ASSERT_EQ (mapper->getLearnTarget(), actionId);

        click (page->getStudioButton());
        auto* window = page->getStudioWindow();
        ASSERT_NE (window, nullptr);
        window->getStudio().getTabs().setCurrentTabIndex (1);
        auto& simulator = *window->getStudio().getSimulator();
        typeInto (simulator.getSearchField(), "CDJ-3000");
        const auto* profile = simulator.getSelectedProfile();
        ASSERT_NE (profile, nullptr);
        // The pad of a plain note row whose own action is a button other than the learned one.
        int row = -1;
        for (size_t i = 0; i < profile->mappings.size() && row < 0; ++i)
        {
            const auto& m = profile->mappings[i];
            const auto* action = registry->findAction (m.action);
            if (m.type == MidiControllerProfile::messageNote && m.action != actionId && m.when.isEmpty() &&
                action != nullptr && !action->continuous)
                row = (int)i;
        }
        ASSERT_GE (row, 0);
        simulator.getTable().scrollToEnsureRowIsOnscreen (row);
        simulator.getTable().updateContent();
        auto* control = dynamic_cast<MidiSimulatorControl*> (
            simulator.getTable().getCellComponent (MidiControllerSimulatorComponent::simulatorColumn, row));
        ASSERT_NE (control, nullptr);
        auto& pad = control->getPad();
        ASSERT_TRUE (pad.isShowing());
        const auto centre = pad.getLocalBounds().getCentre();
        // The pointer rests on the pad, as a user's does while pressing it.
        juce::Desktop::setMousePosition (pad.localPointToGlobal (centre));
        waitFor ([] { return false; }, 100);
        ran();

        kelvotest::PeerMouse mouse;
        mouse.at (pad, centre, {}, 1000);
        mouse.at (pad, centre, juce::ModifierKeys::leftButtonModifier, 10);
        EXPECT_TRUE (mapper->hasMappingForAction (actionId));
        // While the button is held: the learn's notice reaches the pages, the studio reloads its
        // profiles, and the control is switched off and on again.
        waitFor ([] { return false; }, 100);
        simulator.reloadProfiles();
        simulator.getTable().updateContent();
        control->setEnabled (false);
        control->setEnabled (true);
        mouse.at (pad, centre, {}, 300);
        waitFor ([] { return false; }, 50);

        EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
        EXPECT_EQ (ran(), juce::StringArray()) << "the learning press runs nothing";
        EXPECT_FALSE (deck1Playing());

        // The learned pad now runs the action.
        mouse.at (pad, centre, juce::ModifierKeys::leftButtonModifier, 1000);
        mouse.at (pad, centre, {}, 50);
        EXPECT_TRUE (ran().contains ("0 " + juce::String (actionId)));
        window->closeButtonPressed();
        waitFor ([] { return false; }, 20);
        mapper->removeMappingsForAction (actionId);
        if (deck1Playing())
            registry->executePress ("deck1.play");
    }
    registry->removeExecutionListener (&executed);
}

TEST_F (LearnPage, LearnMovesBetweenRowsAndAbbruchCancels)
{
    makePage();
    const int a = rowOf ("deck1.play"), b = rowOf ("deck2.play");
    click (learnButton (a));
    EXPECT_EQ (mapper->getLearnTarget(), "deck1.play");
    click (learnButton (b));
    EXPECT_EQ (mapper->getLearnTarget(), "deck2.play");
    EXPECT_EQ (learnButton (a).getButtonText(), "LEARN");
    EXPECT_EQ (learnButton (b).getButtonText(), "ABBRUCH");
    click (learnButton (b));
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
    EXPECT_EQ (learnButton (b).getButtonText(), "LEARN");

    // Destroying the page ends a pending learn.
    click (learnButton (a));
    page.reset();
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
    EXPECT_FALSE (static_cast<bool> (mapper->onChange));
}

TEST_F (LearnPage, TwoDeckLayoutDimsDisablesAndEndsAWaitingDeck3Learn)
{
    makePage();
    const int deck3 = rowOf ("deck3.play");
    const int select4 = rowOf ("global.deck.select4");
    const int deck1 = rowOf ("deck1.play");
    ASSERT_GE (deck3, 0);
    ASSERT_GE (select4, 0);
    const auto before3 = page->rowColour (deck3);

    click (learnButton (deck3));
    ASSERT_EQ (mapper->getLearnTarget(), "deck3.play");
    page->setDeckCount (2);
    EXPECT_EQ (page->getDeckCount(), 2);
    EXPECT_EQ (registry->getDeckCount(), 2);
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty()) << "the waiting deck 3 learn ends";

    for (int row : { deck3, select4 })
    {
        auto& b = learnButton (row);
        EXPECT_FALSE (b.isEnabled()) << row;
        EXPECT_EQ (b.getTooltip(), juce::String::fromUTF8 ("In der 2-Deck-Ansicht nicht verf\xc3\xbcgbar"));
    }
    EXPECT_TRUE (learnButton (deck1).isEnabled());
    EXPECT_TRUE (learnButton (deck1).getTooltip().isEmpty());
    EXPECT_EQ (page->rowColour (deck3).getAlpha(), juce::roundToInt (before3.getAlpha() * 0.55f));
    EXPECT_EQ (page->rowColour (deck1), theme::colour (theme::backgroundPanel));

    // A learn on a deck 1 row is not touched by the switch.
    click (learnButton (deck1));
    page->setDeckCount (2);
    EXPECT_EQ (mapper->getLearnTarget(), "deck1.play");

    page->setDeckCount (4);
    EXPECT_TRUE (learnButton (deck3).isEnabled());
    EXPECT_EQ (page->rowColour (deck3), before3);
}

TEST_F (LearnPage, StatusLineProfileBoxAndStudioButton)
{
    makePage();
    const int factory = mapper->getProfileLibrary().countProfiles();
    ASSERT_GT (factory, 0);
    EXPECT_EQ (page->getProfileBox().getNumItems(), factory);
    EXPECT_EQ (page->getProfileBox().getItemText (0), mapper->getProfileSummaries()[0]);
    EXPECT_TRUE (page->getStudioButton().isEnabled());
    EXPECT_EQ (page->getStatusLabel().getText(), mapper->getStatusText());

    // A rename that keeps the count does not refill the box; a new profile does.
    auto p = mapper->getProfileLibrary().getProfiles().front();
    const auto oldName = p.name;
    p.name = "Renamed Deck";
    ASSERT_TRUE (mapper->saveControllerProfile (p).wasOk());
    page->refreshStatus();
    EXPECT_EQ (page->getProfileBox().getNumItems(), factory);
    EXPECT_FALSE (page->getProfileBox().getItemText (0).contains ("Renamed Deck"));
    auto q = p;
    q.id = "user-another";
    q.name = "Another";
    ASSERT_TRUE (mapper->saveControllerProfile (q).wasOk());
    page->refreshStatus();
    EXPECT_EQ (page->getProfileBox().getNumItems(), factory + 1);

    // With a HID manager its status follows the mapper's; a count of one takes the singular
    // (the manager writes "1 HID-Profile").
    startManager();
    page.reset();
    makePage (manager.get());
    ASSERT_TRUE (manager->getStatusText().startsWith ("1 HID-Profile / "));
    EXPECT_EQ (page->getStatusLabel().getText(),
               mapper->getStatusText() + juce::String::fromUTF8 ("  \xc2\xb7  1 HID-Profil / ") +
                   manager->getStatusText().fromFirstOccurrenceOf (" / ", false, false));
}

TEST_F (LearnPage, StudioHasFourTabsWithoutHidSixWithAndKeepsItsStateWhenReopened)
{
    struct Case
    {
        bool withHid;
        juce::StringArray tabs;
    };
    const juce::StringArray midiTabs{ juce::String::fromUTF8 ("Ger\xc3\xa4te-Emulator"), "Einzelsteuerung",
                                      "Profileditor", "Profilformat" };
    auto hidTabs = midiTabs;
    hidTabs.addArray (juce::StringArray{ "HID-Profileditor", "HID-Diagnose" });
    for (const auto& c : { Case{ false, midiTabs }, Case{ true, hidTabs } })
    {
        SCOPED_TRACE (c.withHid);
        if (c.withHid)
            startManager();
        makePage (c.withHid ? manager.get() : nullptr);
        click (page->getStudioButton());
        auto* window = page->getStudioWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isCurrentlyModal (true));
        EXPECT_EQ (window->getName(), "MIDI-Controller-Studio");
        EXPECT_EQ (window->getWidth(), MidiSimulatorWindow::initialWidth);
        EXPECT_EQ (window->getHeight(), MidiSimulatorWindow::initialHeight);
        auto& tabs = window->getStudio().getTabs();
        EXPECT_EQ (tabs.getTabNames(), c.tabs);

        // Leave a state on a page, close, reopen: the same window with the same state.
        tabs.setCurrentTabIndex (2);
        auto* editor = window->getStudio().getProfileEditor();
        editor->getNameField().setText ("Halb fertig");
        window->closeButtonPressed();
        EXPECT_FALSE (window->isVisible());
        EXPECT_FALSE (window->isCurrentlyModal (true));
        click (page->getStudioButton());
        EXPECT_EQ (page->getStudioWindow(), window);
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isCurrentlyModal (true));
        EXPECT_EQ (tabs.getCurrentTabIndex(), 2);
        EXPECT_EQ (editor->getNameField().getText(), "Halb fertig");

        // The page takes its window with it.
        juce::Component::SafePointer<juce::Component> safe (window);
        page.reset();
        EXPECT_EQ (safe.getComponent(), nullptr);
    }
}

// After a check of every profile, the studio is closed: imports of profile folders go on
// without any work of the studio's (its timer stopped, no page takes the changes). Opened
// again, it takes what came in meanwhile at once.
TEST_F (LearnPage, AClosedStudioDoesNoWorkUntilItOpensAgain)
{
    makePage();
    click (page->getStudioButton());
    auto* window = page->getStudioWindow();
    ASSERT_NE (window, nullptr);
    auto& studio = window->getStudio();
    auto& emulator = *studio.getEmulator();
    const int checks = emulator.getChecksFinished();
    click (emulator.getAllButton());
    ASSERT_TRUE (waitFor ([&] { return emulator.getChecksFinished() > checks; }));
    EXPECT_TRUE (studio.isFollowing());
    window->closeButtonPressed();
    EXPECT_FALSE (studio.isFollowing());

    const int taken = studio.getChangesTaken();
    const int items = emulator.getProfileBox().getNumItems();
    constexpr int imports = 3;
    for (int i = 0; i < imports; ++i)
    {
        const auto folder = tempFolder.getFile().getChildFile ("import " + juce::String (i));
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("Imported " + juce::String (i) + ".midi.xml")
                         .replaceWithText ("<MixxxControllerPreset><info><name>Imported mapping " +
                                           juce::String (i) +
                                           "</name></info><controller id=\"c\"><controls>"
                                           "<control><group>[Channel1]</group><key>play</key>"
                                           "<status>0x90</status><midino>0x0B</midino></control>"
                                           "</controls></controller></MixxxControllerPreset>"));
        const auto revision = mapper->getProfileLibrary().getRevision();
        importAndWait (folder);
        closeAllAlerts();
        EXPECT_NE (mapper->getProfileLibrary().getRevision(), revision) << "the import changed nothing";
        // Long enough for the studio's timer to have run several times.
        waitFor ([] { return false; }, 3 * MidiControllerStudioComponent::profileCheckMs);
    }
    EXPECT_EQ (studio.getChangesTaken(), taken);
    EXPECT_EQ (emulator.getProfileBox().getNumItems(), items);

    click (page->getStudioButton());
    EXPECT_TRUE (studio.isFollowing());
    EXPECT_EQ (studio.getChangesTaken(), taken + 1);
    EXPECT_EQ (emulator.getProfileBox().getNumItems(), items + imports);
    window->closeButtonPressed();
}

TEST_F (LearnPage, StudioButtonIsOffWithoutAnyProfile)
{
    // Deleting drops factory profiles from the list in force too, until the next load.
    auto& library = mapper->getProfileLibrary();
    for (const auto& p : library.getProfiles())
        library.deleteProfile (p.id);
    ASSERT_EQ (library.countProfiles(), 0);
    makePage();
    EXPECT_FALSE (page->getStudioButton().isEnabled());
    EXPECT_EQ (page->getProfileBox().getNumItems(), 0);

    startManager();
    page.reset();
    makePage (manager.get());
    EXPECT_TRUE (page->getStudioButton().isEnabled()) << "HID profiles count too";
}

TEST_F (LearnPage, ImportOfAFolderWithMidiMixxxAndHidFilesShowsOneBox)
{
    startManager();
    makePage (manager.get());
    const auto folder = tempFolder.getFile().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory());

    auto midiProfile = mappertest::profileFor ("user-imported-pad", "Imported Pad");
    midiProfile.mappings.push_back (
        mappertest::mapping (MidiControllerProfile::messageNote, 1, 5, "deck1.play"));
    ASSERT_TRUE (folder.getChildFile ("pad.kelvomidi.xml")
                     .replaceWithText (MidiControllerProfileLibrary::profileFileText (midiProfile)));
    ASSERT_TRUE (juce::File (KELVO_SOURCE_DIR "/controllers/midi/fuzz/mixxx-seeds/small.midi.xml")
                     .copyFileTo (folder.getChildFile ("seed.midi.xml")));
    auto hidProfile = kelvo::hid::makeTraktorKontrolF1Profile();
    hidProfile.id = "hid-imported-f1";
    hidProfile.name = "Imported F1";
    ASSERT_TRUE (folder.getChildFile ("f1.kelvohid.xml")
                     .replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (hidProfile)));

    const int midiBefore = mapper->getProfileLibrary().countProfiles();
    const auto hidBefore = manager->getProfiles().size();
    importAndWait (folder);
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), midiBefore + 2);
    EXPECT_EQ (manager->getProfiles().size(), hidBefore + 1);

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    ASSERT_TRUE (waitFor ([] { return openAlerts().size() == 1; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (openAlerts().size(), 1u) << "one box for both imports";
    EXPECT_EQ (alert->getName(), "Controllerprofile importieren");
    const auto status = page->getStatusLabel().getText();
    const juce::String sep = juce::String::fromUTF8 ("  \xc2\xb7  ");
    EXPECT_TRUE (status.startsWith ("2 Profile, ")) << status;
    EXPECT_TRUE (status.contains (sep + "1 HID-Profil, ")) << status;
    EXPECT_TRUE (status.endsWith (sep + mapper->getStatusText() + sep + manager->getStatusText())) << status;
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    closeAllAlerts();

    // A single HID file goes to the HID manager alone; a cancelled chooser changes nothing.
    hidProfile.id = "hid-second-f1";
    hidProfile.name = "Second F1";
    const auto single = tempFolder.getFile().getChildFile ("second.KELVOHID.xml");
    ASSERT_TRUE (single.replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (hidProfile)));
    importAndWait (single);
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "HID-Controllerprofile importieren");
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), midiBefore + 2);
    EXPECT_EQ (manager->getProfiles().size(), hidBefore + 2);
    closeAllAlerts();

    const auto statusBefore = page->getStatusLabel().getText();
    page->handleImportResult ({});
    EXPECT_EQ (page->getStatusLabel().getText(), statusBefore);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (openAlerts().empty());

    // A file that holds nothing importable warns.
    const auto junk = tempFolder.getFile().getChildFile ("junk.xml");
    ASSERT_TRUE (junk.replaceWithText ("<nothing/>"));
    importAndWait (junk);
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (page->getStatusLabel().getText().startsWith ("0 Profile"))
        << page->getStatusLabel().getText();
}

// In the English interface the page's own line, the learned assignment and the import's box read
// in English: the box names each file that failed and why, and each profile an import replaced,
// a factory profile too.
// A second import of a folder of many mapping files replaces each profile: the box names the
// refused file first and shows every line in a view that scrolls, inside a 1280 x 800 screen.
TEST_F (LearnPage, AnImportReportListsTheRefusedFilesFirstAndScrollsThroughEveryLine)
{
    makePage();
    const auto folder = tempFolder.getFile().getChildFile ("mixxx");
    ASSERT_TRUE (folder.createDirectory());
    constexpr int files = 60;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE (folder.getChildFile ("Controller " + juce::String (i) + ".midi.xml")
                         .replaceWithText ("<MixxxControllerPreset><info><name>Mapping number " +
                                           juce::String (i) +
                                           " with a long name</name></info><controller id=\"c\"><controls>"
                                           "<control><group>[Channel1]</group><key>play</key>"
                                           "<status>0x90</status><midino>0x0B</midino></control>"
                                           "</controls></controller></MixxxControllerPreset>"));
    ASSERT_TRUE (folder.getChildFile ("zz refused.midi.xml").replaceWithText ("<html/>"));
    importAndWait (folder);
    closeAllAlerts();
    importAndWait (folder);

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    auto* window = dynamic_cast<ImportReportWindow*> (alert);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    auto& view = window->getReportView();
    ASSERT_EQ (window->getNumCustomComponents(), 1);
    EXPECT_EQ (window->getCustomComponent (0), &view);

    // Every line of the report beyond its summary, the refused file's before the replaced ones.
    const auto report = juce::StringArray::fromLines (page->getImportMessage());
    int refused = -1, heading = -1, replacedLines = 0;
    for (int i = 0; i < view.getNumLines(); ++i)
    {
        const auto& line = view.getLine (i);
        if (line.startsWith ("zz refused.midi.xml: "))
            refused = i;
        if (line.startsWith ("Ersetzte Profile"))
            heading = i;
        if (line.contains ("Mapping number "))
            ++replacedLines;
    }
    EXPECT_EQ (replacedLines, files);
    ASSERT_GE (refused, 0) << view.getText();
    EXPECT_LT (refused, heading);
    EXPECT_EQ (report[0], window->getSummary());
    EXPECT_EQ (view.getText(), report.joinIntoString ("\n", 1).trimStart());

    // The view shows a part and scrolls to the last line; the box fits the screen.
    const auto visibleLines = (int)((float)view.getTextArea().getHeight() / view.getLineHeight());
    EXPECT_LT (visibleLines, view.getNumLines());
    view.scrollToLine (view.getNumLines() - 1);
    EXPECT_GE (view.getFirstVisibleLine() + visibleLines, view.getNumLines() - 1);
    EXPECT_LE (alert->getHeight(), 800 - 60);
    EXPECT_LE (alert->getWidth(), 1280);
    closeAllAlerts();
}

// An import that refuses every file of a folder (65 files that are no profiles, with long names)
// is a failure, reported in the scrolling view as every import report is: each refused file has
// its line, the last one can be scrolled to, and the window fits the screen.
TEST_F (LearnPage, AnImportThatRefusesEveryFileShowsItsWholeReportInAScrollingView)
{
    makePage();
    const auto folder = tempFolder.getFile().getChildFile ("unreadable");
    ASSERT_TRUE (folder.createDirectory());
    constexpr int files = 65;
    const auto nameOf = [] (int i)
    {
        return "Controller mapping with a rather long name from a forum thread, take " + juce::String (i) +
               ".midi.xml";
    };
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE (
            folder.getChildFile (nameOf (i)).replaceWithText ("\x01\x02 not a profile " + juce::String (i)));
    const auto revision = mapper->getProfileLibrary().getRevision();
    importAndWait (folder);
    EXPECT_EQ (mapper->getProfileLibrary().getRevision(), revision);

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    auto* window = dynamic_cast<ImportReportWindow*> (alert);
    ASSERT_NE (window, nullptr) << "a plain alert box";
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    auto& view = window->getReportView();
    int refused = 0;
    for (int i = 0; i < view.getNumLines(); ++i)
        for (int f = 0; f < files; ++f)
            if (view.getLine (i).startsWith (nameOf (f)))
                ++refused;
    EXPECT_EQ (refused, files) << view.getText();
    EXPECT_EQ (view.getText(),
               juce::StringArray::fromLines (page->getImportMessage()).joinIntoString ("\n", 1).trimStart());

    const auto visibleLines = (int)((float)view.getTextArea().getHeight() / view.getLineHeight());
    EXPECT_LT (visibleLines, view.getNumLines());
    view.scrollToLine (view.getNumLines() - 1);
    EXPECT_GE (view.getFirstVisibleLine() + visibleLines, view.getNumLines() - 1);
    EXPECT_LE (alert->getHeight(), 800 - 60);
    EXPECT_LE (alert->getWidth(), 1280);
    closeAllAlerts();
}

TEST_F (LearnPage, AssignmentStatusAndImportReportAreShownInTheInterfacesLanguage)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    attachMidi();
    startManager();
    makePage (manager.get());
    page->refreshStatus();
    const auto status = page->getStatusLabel().getText();
    EXPECT_TRUE (status.contains (" profiles / ")) << status;
    EXPECT_TRUE (status.contains ("1 HID profile / ")) << status;
    EXPECT_TRUE (status.contains (" devices connected")) << status;
    for (const char* german : { "Profile", "Zuweisungen", "Ger\xc3\xa4te", "erkannt" })
        EXPECT_FALSE (status.contains (juce::String::fromUTF8 (german))) << status;

    click (learnButton (rowOf ("deck1.play")));
    midi->deliver ("Pad One", mappertest::noteOn (1, 36, 127));
    ASSERT_TRUE (midi->waitUntilDelivered());
    ASSERT_TRUE (waitFor ([&] { return mapper->getLearnTarget().isEmpty(); }));
    EXPECT_TRUE (page->assignmentText (rowOf ("deck1.play"))
                     .startsWith (juce::String::fromUTF8 ("Channel 1 \xc2\xb7 Note 36")))
        << page->assignmentText (rowOf ("deck1.play"));

    const auto folder = tempFolder.getFile().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory());
    auto over = mappertest::profileFor (factoryprofiles::cdj3000Id, "CDJ-3000");
    over.name = "My CDJ";
    over.mappings.push_back (mappertest::mapping (MidiControllerProfile::messageNote, 1, 5, "deck1.play"));
    ASSERT_TRUE (folder.getChildFile ("over.kelvomidi.xml")
                     .replaceWithText (MidiControllerProfileLibrary::profileFileText (over)));
    ASSERT_TRUE (
        folder.getChildFile ("broken.kelvomidi.xml").replaceWithText ("<KELVOCONTROLLERPROFILE id="));
    ASSERT_TRUE (folder.getChildFile ("bad.kelvohid.xml").replaceWithText ("<nothing/>"));
    const auto factory = [this]
    {
        for (const auto& p : mapper->getProfileLibrary().getProfiles())
            if (p.id == factoryprofiles::cdj3000Id)
                return p;
        return MidiControllerProfile{};
    }();
    importAndWait (folder);
    closeAllAlerts();
    const auto message = page->getImportMessage();
    EXPECT_TRUE (message.startsWith ("1 profile, 1 assignment, 1 error") &&
                 !message.startsWith ("1 profile, 1 assignment, 1 errors"))
        << message;
    EXPECT_TRUE (message.contains ("Replaced profiles:\n  " + factory.name + " (factory profile, " +
                                   juce::String ((int)factory.mappings.size()) + " assignments)"))
        << message;
    EXPECT_TRUE (message.contains ("broken.kelvomidi.xml: invalid XML")) << message;
    EXPECT_TRUE (message.contains ("bad.kelvohid.xml: not a Kelvo HID profile")) << message;
    for (const char* german :
         { "Profile", "Zuweisungen", "Fehler", "ung\xc3\xbcltig", "Ersetzt", "Werk", "kein" })
        EXPECT_FALSE (message.contains (juce::String::fromUTF8 (german))) << german << ": " << message;
}

// The page's status line, as wide as the page and two lines high, shows its whole English text
// at the size the settings window gives the page (it was cut at "0 recognised automat…").
TEST_F (LearnPage, TheStatusLineShowsItsWholeTextInEnglish)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    startManager();
    makePage (manager.get());
    constexpr int settingsPageWidth = 820 - 210 - 20, settingsPageHeight = 720 - 20;
    page->setSize (settingsPageWidth, settingsPageHeight);
    page->refreshStatus();
    auto& label = page->getStatusLabel();
    const auto text = label.getText();
    ASSERT_TRUE (text.contains ("recognised automatically")) << text;
    EXPECT_EQ (label.getWidth(), settingsPageWidth - 20);
    EXPECT_GE (label.getHeight(), 2 * (int)std::ceil (label.getFont().getHeight()));
    for (auto* c : { (juce::Component*)&page->getStudioButton(), (juce::Component*)&page->getImportButton() })
        EXPECT_FALSE (c->getBounds().intersects (label.getBounds()));

    // Laid out as the label draws it: every character shown, no ellipsis at the end.
    juce::GlyphArrangement glyphs;
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    glyphs.addFittedText (label.getFont(), text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(),
                          juce::jmax (1, (int)(area.getHeight() / label.getFont().getHeight())),
                          label.getMinimumHorizontalScale());
    ASSERT_GT (glyphs.getNumGlyphs(), 0);
    EXPECT_EQ (glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter(), text.getLastCharacter()) << text;
}

// The import dialog as a user works it, in a folder of mapping files whose names are not UTF-8
// beside one that imports. A name that is not UTF-8 picked after that file is never taken in its
// place: the dialog says why in the words of the FILES tab, its button stays off and nothing is
// imported. The list shows those files' true sizes and dates. The plain file imports; the folder
// itself names each odd file with the same reason.
TEST_F (LearnPage, TheImportDialogTakesNoNameThatIsNotUtf8InPlaceOfTheFileChosenBefore)
{
    const auto folder = tempFolder.getFile().getChildFile ("stick");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File seed (KELVO_SOURCE_DIR "/controllers/midi/fuzz/mixxx-seeds/small.midi.xml");
    const auto good = folder.getChildFile ("Good.midi.xml");
    ASSERT_TRUE (seed.copyFileTo (good));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (seed.loadFileAsData (bytes));
    const std::string mapping (static_cast<const char*> (bytes.getData()), bytes.getSize());
    kelvotest::PlantedNames planted (folder);
    ASSERT_TRUE (planted.plantEach (".midi.xml", mapping));

    // The chooser opens at the folder a profile was last taken from in this run.
    settings::rememberChooserFolder ("controllerProfile", good);

    makePage();
    page->setSize (900, 600);
    page->addToDesktop (0);
    page->setVisible (true);
    kelvotest::PeerMouse mouse;
    kelvotest::FileDialogDriver files (mouse);
    const auto openDialog = [&]
    {
        auto& button = page->getImportButton();
        mouse.click (button, button.getLocalBounds().getCentre());
        ASSERT_TRUE (files.attach());
        ASSERT_TRUE (files.waitUntilListed (folder));
    };
    auto& library = mapper->getProfileLibrary();
    const int before = library.countProfiles();

    openDialog();
    const auto odd = files.rowsWithReplacedNames();
    ASSERT_EQ (odd.size(), kelvotest::hostileNames().size());
    for (const int row : odd)
    {
        juce::DirectoryContentsList::FileInfo info;
        ASSERT_TRUE (files.list->directoryContentsList.getFileInfo (row, info));
        EXPECT_EQ (info.fileSize, (juce::int64)mapping.size()) << row;
        EXPECT_GE (info.modificationTime.getYear(), 2020) << row;
        EXPECT_FALSE (info.isDirectory) << row;
    }

    EXPECT_EQ (files.oddPicksNotRefused (good, "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: "),
               juce::StringArray());
    ASSERT_TRUE (files.isOpen());
    EXPECT_EQ (library.countProfiles(), before);
    EXPECT_TRUE (openAlerts().empty());
    EXPECT_EQ (page->getImportMessage(), "");

    // The plain file picked again imports alone.
    files.clickRow (files.rowOf (good));
    EXPECT_EQ (files.reason(), "");
    files.clickActionButton();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_FALSE (files.isOpen());
    EXPECT_EQ (library.countProfiles(), before + 1);
    EXPECT_TRUE (page->getImportMessage().startsWith ("1 Profil, ")) << page->getImportMessage();
    closeAllAlerts();

    // The folder with nothing picked in it: each odd file is named with the reason, in the
    // interface's language.
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    openDialog();
    files.clickActionButton();
    ASSERT_NE (waitForAlert(), nullptr);
    const auto message = page->getImportMessage();
    EXPECT_EQ (kelvotest::linesNamingUnreadableFiles (
                   juce::StringArray::fromLines (message),
                   "File name not readable (not UTF-8), please rename: ", ".midi.xml"),
               (int)odd.size())
        << message;
    EXPECT_FALSE (message.contains ("Mixxx")) << message;
}

// The studio's pages show and test the profiles in force, whoever changed them and whether the
// window was open or closed meanwhile: an import on this page, a save or delete on a studio page,
// a factory profile coming back, a change made through the mapper or the HID manager directly.
TEST_F (LearnPage, EveryStudioPageFollowsTheProfilesInForceWhereverTheyChange)
{
    startManager();
    makePage (manager.get());
    click (page->getStudioButton());
    auto* window = page->getStudioWindow();
    ASSERT_NE (window, nullptr);
    auto& studio = window->getStudio();
    auto& editor = *studio.getProfileEditor();
    auto& simulator = *studio.getSimulator();
    auto& emulator = *studio.getEmulator();
    ASSERT_NE (studio.getHidEditor(), nullptr);
    auto& hidEditor = *studio.getHidEditor();
    const auto importFolder = tempFolder.getFile().getChildFile ("import");
    ASSERT_TRUE (importFolder.createDirectory());

    const auto installedMidi = [this] (const juce::String& id)
    {
        std::optional<MidiControllerProfile> found;
        for (const auto& p : mapper->getProfileLibrary().getProfiles())
            if (p.id == id)
                found = p;
        return found;
    };
    const auto installedHid = [this] (const juce::String& id)
    {
        std::optional<kelvo::hid::ControllerProfile> found;
        for (const auto& p : manager->getProfiles())
            if (p.id == id)
                found = p;
        return found;
    };
    const auto importThroughPage = [&] (const juce::File& file)
    {
        importAndWait (file);
        ASSERT_NE (waitForAlert(), nullptr);
        closeAllAlerts();
    };
    // What the emulator page reports for a profile against a test of the installed profile.
    const auto expectEmulatorTestsInstalled = [&] (bool hid, const juce::String& id)
    {
        const auto name = hid ? installedHid (id)->name : installedMidi (id)->name;
        const auto item = (hid ? juce::String ("HID") : juce::String ("MIDI")) +
                          juce::String::fromUTF8 (" \xc2\xb7 ") + name;
        auto& box = emulator.getProfileBox();
        int itemId = 0;
        waitFor (
            [&]
            {
                for (int i = 0; i < box.getNumItems(); ++i)
                    if (box.getItemText (i) == item)
                        itemId = box.getItemId (i);
                return itemId > 0;
            });
        ASSERT_GT (itemId, 0) << item;
        box.setSelectedId (itemId, juce::sendNotificationSync);
        click (emulator.getStartButton());
        ASSERT_TRUE (emulator.getLastReport().has_value());
        const auto shown = *emulator.getLastReport();
        kelvo::hardware::ControllerEmulator direct (*mapper, manager.get());
        const auto expected = hid ? direct.testHidProfile (*installedHid (id), true)
                                  : direct.testMidiProfile (*installedMidi (id), true);
        EXPECT_EQ (shown.profileId, id);
        EXPECT_EQ (shown.checks.size(), expected.checks.size()) << item;
        EXPECT_EQ (shown.passed, expected.passed) << item;
        EXPECT_EQ (shown.failed, expected.failed) << item;
        EXPECT_EQ (shown.failed, 0) << item;
    };
    // The MIDI pages: the editor's list and, when it edits that profile, its rows; the simulator's
    // item; the emulator's test.
    const auto expectMidiPagesShow = [&] (const juce::String& id)
    {
        const auto p = installedMidi (id);
        ASSERT_TRUE (p.has_value()) << id;
        ASSERT_TRUE (waitFor (
            [&]
            {
                for (const auto& q : editor.getProfiles())
                    if (q.id == id)
                        return q.mappings.size() == p->mappings.size() && q.name == p->name;
                return false;
            }))
            << id;
        if (editor.getEditedProfile().id == id)
        {
            EXPECT_EQ (editor.getEditedProfile().name, p->name);
            EXPECT_EQ (editor.getEditedProfile().mappings.size(), p->mappings.size());
            EXPECT_EQ (editor.getNumRows(), (int)p->mappings.size());
        }
        bool listed = false;
        auto& box = simulator.getProfileBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            listed = listed ||
                     box.getItemText (i) == p->name + "  (" + juce::String ((int)p->mappings.size()) + ")";
        EXPECT_TRUE (listed) << p->name;
        expectEmulatorTestsInstalled (false, id);
    };
    const auto expectHidPagesShow = [&] (const juce::String& id)
    {
        const auto p = installedHid (id);
        ASSERT_TRUE (p.has_value()) << id;
        const auto text = HidProfileEditorComponent::profileText (*p);
        ASSERT_TRUE (waitFor (
            [&] {
                return hidEditor.getEditor().getText().removeCharacters ("\r") ==
                       text.removeCharacters ("\r");
            }))
            << id;
        expectEmulatorTestsInstalled (true, id);
    };

    // Edit the CDJ-3000 factory profile on the editor page, close the window.
    const juce::String cdjId (factoryprofiles::cdj3000Id);
    const auto factoryCdj = installedMidi (cdjId);
    ASSERT_TRUE (factoryCdj.has_value());
    for (size_t i = 0; i < editor.getProfiles().size(); ++i)
        if (editor.getProfiles()[i].id == cdjId)
            editor.loadProfile ((int)i);
    expectMidiPagesShow (cdjId);
    window->closeButtonPressed();

    // 1. An import on this page while the window is closed replaces the factory profile.
    auto mine = mappertest::profileFor (cdjId, "CDJ-3000");
    mine.name = "My CDJ";
    mine.mappings.push_back (mappertest::mapping (MidiControllerProfile::messageNote, 1, 1, "deck1.play"));
    mine.mappings.push_back (mappertest::mapping (MidiControllerProfile::messageCc, 1, 7, "deck1.volume"));
    const auto mineFile = importFolder.getChildFile ("mine.kelvomidi.xml");
    ASSERT_TRUE (mineFile.replaceWithText (MidiControllerProfileLibrary::profileFileText (mine)));
    importThroughPage (mineFile);
    click (page->getStudioButton());
    ASSERT_EQ (installedMidi (cdjId)->mappings.size(), 2u);
    expectMidiPagesShow (cdjId);

    // 2. Deleted on the editor page: the factory profile comes back on every page.
    click (editor.getDeleteButton());
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    pressAlertButton (*alert, juce::String::fromUTF8 ("L\xc3\xb6schen"));
    ASSERT_EQ (installedMidi (cdjId)->mappings.size(), factoryCdj->mappings.size());
    expectMidiPagesShow (cdjId);

    // 3. Imported again with the window open, then changed and deleted through the mapper.
    importThroughPage (mineFile);
    expectMidiPagesShow (cdjId);
    mine.mappings.pop_back();
    ASSERT_TRUE (mapper->saveControllerProfile (mine).wasOk());
    expectMidiPagesShow (cdjId);
    ASSERT_TRUE (mapper->deleteControllerProfile (cdjId).wasOk());
    expectMidiPagesShow (cdjId);

    // 4. Saved on the editor page with a row fewer.
    for (size_t i = 0; i < editor.getProfiles().size(); ++i)
        if (editor.getProfiles()[i].id == cdjId)
            editor.loadProfile ((int)i);
    editor.getTable().selectRow (0);
    click (editor.getRemoveButton());
    click (editor.getSaveButton());
    ASSERT_EQ (installedMidi (cdjId)->mappings.size(), factoryCdj->mappings.size() - 1);
    expectMidiPagesShow (cdjId);

    // 5. HID: the factory F1 saved on the HID editor page with one mapping fewer, an import on
    // this page, a delete that brings the factory profile back.
    const auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();
    expectHidPagesShow (f1.id);
    auto shorter = f1;
    shorter.inputs.pop_back();
    hidEditor.getEditor().setText (HidProfileEditorComponent::profileText (shorter));
    click (hidEditor.getSaveButton());
    ASSERT_EQ (installedHid (f1.id)->inputs.size(), f1.inputs.size() - 1);
    expectHidPagesShow (f1.id);

    auto renamed = f1;
    renamed.name = "Imported F1";
    const auto f1File = importFolder.getChildFile ("f1.kelvohid.xml");
    ASSERT_TRUE (f1File.replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (renamed)));
    importThroughPage (f1File);
    expectHidPagesShow (f1.id);
    ASSERT_TRUE (manager->runTurn()); // the manager's own reload after the import
    expectHidPagesShow (f1.id);

    click (hidEditor.getDeleteButton());
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    pressAlertButton (*alert, juce::String::fromUTF8 ("L\xc3\xb6schen"));
    ASSERT_EQ (installedHid (f1.id)->name, f1.name);
    expectHidPagesShow (f1.id);

    // Edits on a page outlive a change of another profile.
    editor.getNameField().setText ("Halb fertig");
    auto other = mappertest::profileFor ("user-other", "Other Pad");
    other.name = "Other Pad";
    other.mappings.push_back (mappertest::mapping (MidiControllerProfile::messageNote, 1, 2, "deck2.play"));
    ASSERT_TRUE (mapper->saveControllerProfile (other).wasOk());
    expectMidiPagesShow ("user-other");
    EXPECT_EQ (editor.getNameField().getText(), "Halb fertig");
}

namespace
{
// Whether the face the program's look and feel gives the font draws the letter as itself, not as
// the face's box for a missing character.
bool drawsLetter (const juce::Font& font, juce::juce_wchar letter)
{
    KelLookAndFeel look;
    const auto face = look.getTypefaceForFont (font);
    const auto outline = [&face] (juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path path;
        if (!glyphs.isEmpty())
            face->getOutlineForGlyph (glyphs[0], path);
        return path.toString();
    };
    const auto drawn = outline (letter);
    return drawn.isNotEmpty() && drawn != outline (0x10fffd);
}
} // namespace

// Every text view of the studio that shows reports, logs or XML draws the interface language's
// letters: a monospaced face has no Thai, Devanagari or CJK letters and drew each as a box.
TEST_F (LearnPage, StudioTextViewsDrawTheLettersOfTheInterfacesLanguage)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    startManager();
    const std::pair<const char*, juce::juce_wchar> languages[] = {
        { "th", 0x0e01 }, { "hi", 0x0915 }, { "ja", 0x3042 }, { "ko", 0xd55c },
        { "zh", 0x4e2d }, { "ru", 0x0416 }, { "el", 0x03a9 }, { "en", 'W' },
    };
    for (const auto& [code, letter] : languages)
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        makePage (manager.get());
        click (page->getStudioButton());
        auto& studio = page->getStudioWindow()->getStudio();
        auto& tabs = studio.getTabs();
        HidDiagnosticsComponent* diagnostics = nullptr;
        MidiProfileFormatComponent* format = nullptr;
        for (int i = 0; i < tabs.getNumTabs(); ++i)
        {
            if (auto* d = dynamic_cast<HidDiagnosticsComponent*> (tabs.getTabContentComponent (i)))
                diagnostics = d;
            if (auto* f = dynamic_cast<MidiProfileFormatComponent*> (tabs.getTabContentComponent (i)))
                format = f;
        }
        ASSERT_NE (diagnostics, nullptr);
        ASSERT_NE (format, nullptr);
        const std::pair<const char*, juce::Font> views[] = {
            { "emulator report", studio.getEmulator()->getReportView().getFont() },
            { "HID log", diagnostics->getLogView().getFont() },
            { "HID editor", studio.getHidEditor()->getEditor().getFont() },
            { "profile format", format->getTextView().getFont() },
        };
        for (const auto& [view, font] : views)
        {
            EXPECT_TRUE (drawsLetter (font, letter)) << view;
            EXPECT_TRUE (drawsLetter (font, 'x')) << view;
        }
        page.reset();
    }
}

// A folder import reads its files on a worker: the page answers while it runs, shows how far it
// got file by file and blocks a second import until the report comes.
TEST_F (LearnPage, AFolderImportRunsOnAWorkerAndShowsItsProgress)
{
    startManager();
    makePage (manager.get());
    const auto folder = tempFolder.getFile().getChildFile ("many");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File fixture (KELVO_SOURCE_DIR "/controllers/midi/tests/fixtures/FourteenBitMixer.midi.xml");
    constexpr int fileCount = 40;
    for (int i = 0; i < fileCount; ++i)
        ASSERT_TRUE (
            folder.getChildFile ("Mixer " + juce::String (i).paddedLeft ('0', 2) + ".midi.xml")
                .replaceWithText (fixture.loadFileAsString().replace (
                    "<name>Fourteen Bit Mixer</name>", "<name>Mixer " + juce::String (i) + "</name>")));

    struct Shown : juce::Label::Listener
    {
        juce::StringArray texts;
        void labelTextChanged (juce::Label* label) override { texts.add (label->getText()); }
    } shown;
    page->getStatusLabel().addListener (&shown);
    const int before = mapper->getProfileLibrary().countProfiles();

    page->handleImportResult (folder);
    EXPECT_TRUE (page->isImporting());
    EXPECT_FALSE (page->getImportButton().isEnabled());
    EXPECT_TRUE (page->getStatusLabel().getText().startsWith (juce::String::fromUTF8 ("Import l\xc3\xa4uft")))
        << page->getStatusLabel().getText();
    EXPECT_TRUE (openAlerts().empty());
    // A second pick while it runs is not taken.
    page->handleImportResult (tempFolder.getFile());

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_FALSE (page->isImporting());
    EXPECT_TRUE (page->getImportButton().isEnabled());
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), before + fileCount);
    EXPECT_TRUE (page->getImportMessage().startsWith (juce::String (fileCount) + " Profile, "))
        << page->getImportMessage();
    page->getStatusLabel().removeListener (&shown);

    // Progress came as "<done> / <total>" with the next file's name, never going back.
    ASSERT_FALSE (shown.texts.isEmpty());
    int last = -1;
    for (const auto& text : shown.texts)
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("Import l\xc3\xa4uft \xe2\x80\xa6 ")));
        const auto counts =
            text.fromFirstOccurrenceOf (juce::String::fromUTF8 ("\xe2\x80\xa6 "), false, false)
                .upToFirstOccurrenceOf (juce::String::fromUTF8 ("  \xc2\xb7  "), false, false);
        const int done = counts.upToFirstOccurrenceOf (" / ", false, false).getIntValue();
        EXPECT_TRUE (counts.endsWith (" / " + juce::String (fileCount)));
        EXPECT_TRUE (text.contains ("Mixer "));
        EXPECT_GE (done, last);
        EXPECT_LT (done, fileCount);
        last = done;
    }
    EXPECT_GE (last, 0);
}

// The controller pages' own texts in every language: no list box says the framework's English
// "(no choices)", "LEARN" and "SIMULATOR" are in the language's own script, a new profile's licence
// is in the language, the HID pages' refusals are translated, the emulator's profile caption is as
// wide as its text and the HID diagnostics' profile box has room for a profile's name.
TEST_F (LearnPage, ControllerPageTextsInEveryLanguage)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    startManager();
    const auto noChoices = juce::String ("(no choices)");
    for (const char* code : { "de", "en", "fr", "ru", "uk", "bg", "th", "ja", "el", "hi" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (
            juce::String (code) == "de" ? Localisation::germanId : Localisation::languageIdForCode (code));
        const auto& l10n = Localisation::instance();
        makePage (manager.get());
        page->setSize (620, 640);
        click (page->getStudioButton());
        auto* window = page->getStudioWindow();
        ASSERT_NE (window, nullptr);
        auto& studio = window->getStudio();
        auto& tabs = studio.getTabs();

        // Every list box of the learn page and of each studio page.
        std::vector<juce::Component*> pages{ page.get() };
        for (int i = 0; i < tabs.getNumTabs(); ++i)
            pages.push_back (tabs.getTabContentComponent (i));
        int boxes = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            {
                ++boxes;
                EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), l10n.translate ("(keine Auswahl)"));
                if (juce::String (code) != "en")
                    EXPECT_NE (box->getTextWhenNoChoicesAvailable(), noChoices);
            }
            for (auto* child : c.getChildren())
                visit (*child);
        };
        for (auto* p : pages)
            visit (*p);
        EXPECT_EQ (boxes,
                   12); // learn page 1, emulator 1, simulator 1, editor 7, HID editor 1, HID diagnostics 1

        const juce::String latinOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        const bool ownScript =
            juce::StringArray ({ "ru", "uk", "bg", "th", "ja", "el", "hi" }).contains (code);
        auto* learn = page->getLearnButton (0);
        ASSERT_NE (learn, nullptr);
        const auto simulatorTitle = studio.getSimulator()->getTable().getHeader().getColumnName (
            MidiControllerSimulatorComponent::simulatorColumn);
        for (const auto& text : { learn->getButtonText(), simulatorTitle })
            EXPECT_EQ (ownScript && text.containsOnly (latinOnly), false) << text;

        // A new profile's licence.
        auto& editor = *studio.getProfileEditor();
        click (editor.getNewButton());
        EXPECT_EQ (editor.getLicenceField().getText(), l10n.translate ("Vom Benutzer erstelltes Profil"));
        if (juce::String (code) != "en")
            EXPECT_NE (editor.getLicenceField().getText(), "User-created profile");

        // The HID editor's refusal of a profile with an input range it cannot read, and the
        // diagnostics' refusal of an empty report.
        auto& hidEditor = *studio.getHidEditor();
        auto broken = kelvo::hid::makeTraktorKontrolF1Profile();
        broken.inputs[0].max = broken.inputs[0].min;
        hidEditor.getEditor().setText (HidProfileEditorComponent::profileText (broken));
        click (hidEditor.getSaveButton());
        EXPECT_EQ (hidEditor.getStatusLabel().getText(),
                   l10n.translate (juce::String::fromUTF8 ("Ung\xc3\xbcltiger HID-Eingabebereich")));
        closeAllAlerts();
        HidDiagnosticsComponent* diagnostics = nullptr;
        for (auto* p : pages)
            if (auto* d = dynamic_cast<HidDiagnosticsComponent*> (p))
                diagnostics = d;
        ASSERT_NE (diagnostics, nullptr);
        diagnostics->getHexInput().setText ({});
        click (diagnostics->getSimulateButton());
        EXPECT_EQ (diagnostics->getStatusLabel().getText(), l10n.translate ("HID-Report ist leer"));
        if (juce::String (code) != "de")
            for (const char* german : { "Eingabebereich", "Report ist leer" })
                EXPECT_FALSE (hidEditor.getStatusLabel().getText().contains (german) ||
                              diagnostics->getStatusLabel().getText().contains (german))
                    << german;

        // Widths, at the studio's smallest and its first size.
        for (const int width : { MidiSimulatorWindow::minWidth, MidiSimulatorWindow::initialWidth })
        {
            SCOPED_TRACE (width);
            auto* emulator = studio.getEmulator();
            emulator->setSize (width, MidiSimulatorWindow::minHeight);
            auto& caption = emulator->getProfileLabel();
            const auto captionFont = caption.getLookAndFeel().getLabelFont (caption);
            EXPECT_LE (captionFont.getStringWidthFloat (caption.getText()),
                       (float)(caption.getWidth() - caption.getBorderSize().getLeftAndRight()))
                << caption.getText();
            diagnostics->setSize (width, MidiSimulatorWindow::minHeight);
            auto& box = diagnostics->getProfileBox();
            const auto name = kelvo::hid::makeTraktorKontrolF1Profile().name;
            EXPECT_GE ((float)box.getWidth(),
                       box.getLookAndFeel().getComboBoxFont (box).getStringWidthFloat (name) +
                           (float)box.getHeight())
                << box.getWidth();
            // Nothing of the row overlaps.
            const juce::Component* row[] = { &box,
                                             &diagnostics->getHexInput(),
                                             &diagnostics->getSimulateButton(),
                                             &diagnostics->getRescanButton(),
                                             &diagnostics->getCaptureButton(),
                                             &diagnostics->getReplayButton() };
            for (auto* a : row)
                for (auto* b : row)
                    if (a != b)
                        EXPECT_FALSE (a->getBounds().intersects (b->getBounds()));
        }
        page.reset();
    }
}
