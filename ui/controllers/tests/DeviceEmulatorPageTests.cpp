// The device emulator page with the factory MIDI profiles and the F1 on a fake HID back end.

#include "audio/AudioEngine.h"
#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/tests/ManagerTestSupport.h"
#include "settings/Localisation.h"
#include "testing/PeerEvents.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"
#include "ui/controllers/ControllerTexts.h"

using namespace hidtest;

namespace
{
// Builds the real engine, action registry and MIDI mapper on a temporary settings file, and adds a
// HID manager on a fake back end for the tests that call startManager(). The tests create the page
// as a local, so it is gone before TearDown takes apart the objects it refers to. The helpers pump
// the message loop, because clicks and the first selection arrive asynchronously.
struct PageFixture : ::testing::Test
{
    // Declared first and so destroyed last: the action targets made in SetUp are built on it.
    AudioEngine engine{ nullptr };
    // Reserves just a unique name; SetUp creates a directory there, and TearDown deletes it with
    // its contents.
    juce::TemporaryFile tempFolder;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MidiActionRegistry> registry;
    std::unique_ptr<MidiMapper> mapper;
    // Shared with the back end, which the manager owns, so the fake outlives the manager.
    std::shared_ptr<FakeHid> hid = std::make_shared<FakeHid>();
    // Stays null until startManager() is called. Tests that leave it so pass nullptr to the page
    // and get MIDI profiles alone.
    std::unique_ptr<Manager> manager;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works without its
        // folder.
        ASSERT_TRUE (tempFolder.getFile().createDirectory());
        properties = std::make_unique<juce::PropertiesFile> (
            tempFolder.getFile().getChildFile ("settings.xml"), juce::PropertiesFile::Options{});
        // The real action table, so the F1 profile validates; dry runs never reach the engine.
        auto targets = makeMidiTargets (engine);
        // Empty callbacks stand in for the browser and for track loading. They have to be set
        // before the registry is built from the targets below.
        targets.browserMove = [] (int) {};
        targets.browserActivate = [] {};
        targets.browserBack = [] {};
        targets.browserFilter = [] {};
        targets.browserTag = [] {};
        targets.loadSelectedTrack = [] (int) {};
        targets.loadAdjacentTrack = [] (int, int) {};
        registry = std::make_unique<MidiActionRegistry> (targets);
        // The registry goes in by reference and the settings as a plain pointer, so both must
        // outlive the mapper.
        mapper = std::make_unique<MidiMapper> (*registry, properties.get());
    }

    void startManager()
    {
        Manager::Options options;
        // No manager thread is started and its clock stands still at 10000.0, so neither adds
        // timing of its own to a test.
        options.startThread = false;
        options.clock = [] { return 10000.0; };
        manager = std::make_unique<Manager> (*registry, properties.get(),
                                             std::make_unique<FakeHidBackend> (hid), std::move (options));
    }

    void TearDown() override
    {
        // Users go before what they use: the manager and the mapper were both built on the
        // registry, so it is released after them.
        manager.reset();
        mapper.reset();
        registry.reset();
        tempFolder.getFile().deleteRecursively();
    }

    // Runs the message loop until the condition holds (the selection and clicks are async).
    static bool waitFor (const std::function<bool()>& condition)
    {
        // Five seconds is the limit for a condition that stays false; one that already holds
        // returns without running the loop at all.
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (!condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        // Asked once more, so a condition that turned true in the last pass before the deadline
        // still counts.
        return condition();
    }

    // Takes the awaited result as a condition, because triggerClick() only posts the click. A
    // failed ASSERT leaves this helper and not the calling test, which is why callers check the
    // report again before they dereference it.
    static void click (juce::Button& b, const std::function<bool()>& done)
    {
        ASSERT_TRUE (b.isEnabled());
        b.triggerClick();
        ASSERT_TRUE (waitFor (done));
    }

    // "Alle Profile prüfen" clicked, until its check on the worker has come back.
    static void checkAll (ControllerDeviceEmulatorComponent& page)
    {
        // Read before the click, so that an earlier check is not mistaken for this one: with one
        // check finished, the wait lasts until the counter reads 2.
        const int before = page.getChecksFinished();
        click (page.getAllButton(), [&] { return page.getChecksFinished() > before; });
    }
};
} // namespace

TEST_F (PageFixture, WithoutHidManagerOnlyMidiItemsAndSelectionInfo)
{
    ControllerDeviceEmulatorComponent page (*mapper, nullptr);
    page.setSize (1000, 700);
    // The status text is filled when the box's selection notice arrives, so a non-empty label
    // shows that the page has settled.
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    const auto midi = mapper->getProfileLibrary().getProfiles();
    ASSERT_FALSE (midi.empty());
    auto& box = page.getProfileBox();
    // Equal counts show that no HID entry was added without a manager.
    ASSERT_EQ (box.getNumItems(), static_cast<int> (midi.size()));
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        // Item ids start at 1 because a JUCE combo box uses 0 for "nothing selected"; the index
        // stays zero-based.
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), juce::String::fromUTF8 ("MIDI \xc2\xb7 ") + midi[(size_t)i].name);
    }
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String (midi[0].mappings.size()) + juce::String::fromUTF8 (" Eingaben \xc2\xb7 ") +
                   juce::String (midi[0].feedback.size()) + " Feedbackfelder");
    // A new page has dry run switched on, and export stays off as there is no report yet.
    EXPECT_TRUE (page.getDryRunToggle().getToggleState());
    EXPECT_FALSE (page.getExportButton().isEnabled());
    EXPECT_TRUE (page.getReportView().isEmpty());
}

TEST_F (PageFixture, RunsExportAndTheExportFileName)
{
    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    auto& box = page.getProfileBox();
    // Ids run from 1 in list order, so the item count is also the id of the last item, while its
    // index is one less.
    const int last = box.getNumItems();
    ASSERT_TRUE (box.getItemText (last - 1).startsWith ("HID "));
    // The synchronous notice updates the page before the next line reads its label.
    box.setSelectedId (last, juce::sendNotificationSync);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("52 Eingaben \xc2\xb7 40 Feedbackfelder"));

    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    ASSERT_TRUE (page.getLastReport().has_value());
    // One more than the 52 inputs shown above. The exported JSON is held to the same 53 further
    // down.
    EXPECT_EQ (page.getLastReport()->passed, 53);
    // The report's German with its umlauts, where the service writes "ue".
    const auto proper = [] (juce::String text)
    {
        // Converts just these two words, so the comparisons below also fail if the page alters
        // anything else in the F1's report.
        return text
            .replace ("uebersprungen", juce::String::fromUTF8 ("\xc3\xbc"
                                                               "bersprungen"))
            .replace ("pruefbar", juce::String::fromUTF8 ("pr\xc3\xbc"
                                                          "fbar"));
    };
    // The stored report keeps the service's spelling; the conversion belongs to what the page
    // shows.
    EXPECT_EQ (page.getStatusLabel().getText(), proper (page.getLastReport()->summaryLine()));
    EXPECT_TRUE (
        page.getReportView().getText().startsWith ("Native Instruments Traktor Kontrol F1 (HID) [HID]\n"));
    EXPECT_EQ (page.getReportView().getText(), proper (page.getLastReport()->fullText()));
    EXPECT_TRUE (page.getExportButton().isEnabled());
    // The run must hand the registry back with dry run off, or later controller actions would have
    // no effect.
    EXPECT_FALSE (registry->isDryRun());

    EXPECT_EQ (page.defaultExportFile().getFileName(), page.getLastReport()->profileId + "-emulation.json");
    // A different extension is replaced, a missing one is added, and ".JSON" is kept because case
    // does not matter.
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht.txt")).getFileName(),
        "bericht.json");
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht.JSON")).getFileName(),
        "bericht.JSON");
    EXPECT_EQ (
        ControllerDeviceEmulatorComponent::withJsonExtension (juce::File ("/tmp/bericht")).getFileName(),
        "bericht.json");

    const auto txt = tempFolder.getFile().getChildFile ("bericht.txt");
    // The chosen name ends in .txt, so the report goes to bericht.json beside it and no .txt file
    // appears.
    page.exportChosen (txt);
    const auto json = tempFolder.getFile().getChildFile ("bericht.json");
    EXPECT_TRUE (json.existsAsFile());
    EXPECT_FALSE (txt.exists());
    EXPECT_EQ (page.getStatusLabel().getText(), juce::String::fromUTF8 ("Pr\xc3\xbc"
                                                                        "fbericht gespeichert: ") +
                                                    json.getFullPathName());
    EXPECT_EQ (juce::JSON::parse (json.loadFileAsString())["passed"], juce::var (53));

    checkAll (page);
    const auto status = page.getStatusLabel().getText();
    EXPECT_TRUE (
        status.startsWith (juce::String (box.getNumItems()) + juce::String::fromUTF8 (" Profile \xc2\xb7 ")))
        << status;
    EXPECT_TRUE (status.endsWith (juce::String::fromUTF8 (" \xc3\xbc"
                                                          "bersprungen")));
    // Closes each report in the joined text, the last one included, so n profiles give n
    // separators and the text ends with one.
    const auto sep = "\n" + juce::String::repeatedString ("=", 60) + "\n\n";
    const auto text = page.getReportView().getText();
    EXPECT_TRUE (text.endsWith (sep));
    int count = 0;
    // Searching on from at + 1 steps past the match just counted.
    for (int at = text.indexOf (sep); at >= 0; at = text.indexOf (at + 1, sep))
        ++count;
    EXPECT_EQ (count, box.getNumItems());
}

// Whatever profile the box shows, the report view shows that profile's report: after a check
// of every profile its part of the joined reports, made while the box already showed it or
// chosen afterwards; after a single test of another, its own last report, or nothing.
TEST_F (PageFixture, TheReportShownIsTheSelectedProfiles)
{
    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    auto& box = page.getProfileBox();
    auto& view = page.getReportView();
    const int items = box.getNumItems();
    // Keeps the items used below apart: with 4 items, items / 2 is 2 and items - 1 is 3, so the
    // loops reach the first, the last and two between.
    ASSERT_GE (items, 4);
    const auto select = [&] (int item) { box.setSelectedId (item, juce::sendNotificationSync); };
    // The first line the view shows against the first line of the selected profile's report.
    const auto expectShownReportIsSelected = [&]
    {
        // Compares the first visible line and not the whole text. After a check of all profiles
        // the view holds the joined reports, so this also proves that it scrolled to the selected
        // profile's part.
        const auto report = page.getLastReport();
        ASSERT_TRUE (report.has_value()) << box.getText();
        // The stored report is put through the same text conversion as the view before its first
        // line is taken.
        const auto first = controllertexts::reportText (*report).upToFirstOccurrenceOf ("\n", false, false);
        ASSERT_TRUE (first.isNotEmpty());
        EXPECT_EQ (view.getLine (view.getFirstVisibleLine()), first) << box.getText();
    };

    // Untested, a profile has no report to show.
    select (2);
    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    expectShownReportIsSelected();
    // Item 3 has not been run yet, so item 2's report must leave the view.
    select (3);
    EXPECT_TRUE (view.isEmpty()) << "another profile's report under " << box.getText();
    select (2);
    expectShownReportIsSelected();

    // Middle, last and first place the selected part differently in the joined text; the last has
    // no report after it to fill the view below.
    for (const int item : { items / 2, items, 1 })
    {
        SCOPED_TRACE (box.getItemText (item - 1));
        select (item);
        // Here the item is already selected when the reports arrive; the inner loop then covers
        // choosing one afterwards, ending back on the item itself.
        checkAll (page);
        expectShownReportIsSelected();
        for (const int other : { 2, items - 1, item })
        {
            select (other);
            expectShownReportIsSelected();
        }
    }

    // A single test afterwards shows its own; the other profiles show theirs from the check.
    select (items / 2);
    click (page.getStartButton(), [&] { return !view.isEmpty(); });
    expectShownReportIsSelected();
    select (1);
    expectShownReportIsSelected();
}

TEST_F (PageFixture, NoProfilesAtAll)
{
    // Emptied before the page is built, so the page starts without a single entry.
    auto& library = mapper->getProfileLibrary();
    for (const auto& p : library.getProfiles())
        library.deleteProfile (p.id);
    ControllerDeviceEmulatorComponent page (*mapper, nullptr);
    page.setSize (1000, 700);
    // No wait is needed: without an item there is no selection notice to come, and the label is
    // expected right after construction.
    EXPECT_EQ (page.getProfileBox().getNumItems(), 0);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("Keine Ger\xc3\xa4teprofile installiert"));
    EXPECT_FALSE (page.getStartButton().isEnabled());

    // checkAll() asserts that its button is enabled, so checking all stays possible while a single
    // start is not. The check must also report itself finished with zero profiles.
    checkAll (page);
    EXPECT_EQ (
        page.getStatusLabel().getText(),
        juce::String::fromUTF8 ("0 Profile \xc2\xb7 0 bestanden \xc2\xb7 0 fehlgeschlagen \xc2\xb7 0 \xc3\xbc"
                                "bersprungen"));
    EXPECT_TRUE (page.getReportView().isEmpty());
    EXPECT_FALSE (page.getExportButton().isEnabled());
}

TEST_F (PageFixture, CustomNamesGiveTheirItemsInOrderAndTheExportNameFollowsTheId)
{
    auto& library = mapper->getProfileLibrary();
    for (const auto& p : library.getProfiles())
        library.deleteProfile (p.id);
    for (const auto* name : { "Alpha", "Beta" })
    {
        MidiControllerProfile p;
        // Gives "user-alpha" and "user-beta", ids that differ from the shown names.
        p.id = "user-" + juce::String (name).toLowerCase();
        p.name = name;
        p.devices.add (juce::String (name) + " MIDI");
        // One mapping and no feedback lead to the "1 Eingaben" and "0 Feedbackfelder" expected
        // below.
        MidiControllerProfile::Mapping m;
        m.action = "deck1.play";
        p.mappings.push_back (m);
        library.upsertProfile (p);
    }
    startManager();
    // The F1 overridden under its own id and another name is the one HID profile.
    auto gamma = kelvo::hid::makeTraktorKontrolF1Profile();
    // The id is left as it was, so saving replaces the factory profile instead of adding a second
    // one; the size check confirms it.
    gamma.name = "Gamma";
    ASSERT_TRUE (manager->saveProfile (gamma).wasOk());
    ASSERT_EQ (manager->getProfiles().size(), 1u);

    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    auto& box = page.getProfileBox();
    // Two MIDI profiles and one HID profile, with the HID entry last.
    ASSERT_EQ (box.getNumItems(), 3);
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (box.getItemText (0), "MIDI" + dot + "Alpha");
    EXPECT_EQ (box.getItemText (1), "MIDI" + dot + "Beta");
    EXPECT_EQ (box.getItemText (2), "HID" + dot + "Gamma");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
    // The first item is selected and its counts shown once the box's notice arrived.
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (page.getStatusLabel().getText(), "1 Eingaben" + dot + "0 Feedbackfelder");

    // A run of the HID profile names its export after the profile's id.
    box.setSelectedId (3, juce::sendNotificationSync);
    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    ASSERT_TRUE (page.getLastReport().has_value());
    // The id was not touched by the renaming, so neither the report nor the file name follows
    // "Gamma".
    EXPECT_EQ (page.getLastReport()->profileId, gamma.id);
    EXPECT_EQ (page.defaultExportFile().getFileName(), gamma.id + "-emulation.json");
}

// A learn the user started on the MIDI page survives the emulator's full test, and none of the
// emulated messages is taken as the learned control.
TEST_F (PageFixture, APendingLearnOutlivesAFullTest)
{
    ControllerDeviceEmulatorComponent page (*mapper, nullptr);
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    // A copy of the id, taken from the registry's first action; which action it is does not matter
    // here.
    const auto action = registry->getActions().front().id;
    mapper->startLearn (action);
    // The single test and the check of all profiles both have to leave the learn alone.
    for (auto* button : { &page.getStartButton(), &page.getAllButton() })
    {
        SCOPED_TRACE (button->getButtonText());
        // Clears the previous round's report, so text found afterwards comes from this click.
        page.getReportView().clear();
        click (*button, [&] { return page.getReportView().getText().isNotEmpty(); });
        // Two separate promises: the learn is still waiting for the same action, and no emulated
        // message became its mapping.
        EXPECT_EQ (mapper->getLearnTarget(), action);
        EXPECT_FALSE (mapper->hasMappingForAction (action));
    }
}

// In the English interface the whole report reads in English, skipped rows included; only names,
// ids and numbers stay as they are.
TEST_F (PageFixture, TheReportIsShownInTheInterfacesLanguage)
{
    // Set up before the language changes, so that German returns even when an ASSERT leaves the
    // test early.
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    // Chosen before the page is built, so its first texts are already English.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    startManager();
    // With two decks, actions for further decks are not available and their checks are skipped,
    // which supplies the skipped rows this test needs.
    registry->setDeckCount (2);
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    auto& box = page.getProfileBox();
    box.setSelectedId (box.getNumItems(), juce::sendNotificationSync);
    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    ASSERT_TRUE (page.getLastReport().has_value());
    // Makes sure there are skipped rows before their wording is checked.
    ASSERT_GT (page.getLastReport()->skipped, 0);

    const auto text = page.getReportView().getText();
    const auto status = page.getStatusLabel().getText();
    // The skipped rows do not keep the result from being a pass.
    EXPECT_TRUE (status.startsWith (juce::String::fromUTF8 ("PASSED \xc2\xb7 "))) << status;
    EXPECT_TRUE (status.endsWith ("% testable")) << status;
    for (const char* english :
         { "[PASS] Input", "[SKIP] Input", "Action observed", "Layer state decoded",
           "Not available in the 2-deck view", " feedback fields", "HID reports encoded", " · bit mask 0x",
           "Note: this certifies Kelvo's protocol path" })
        EXPECT_TRUE (text.contains (juce::String::fromUTF8 (english))) << english;
    // English fragments alone would not reveal a row left in German, so these words must be
    // missing from both the report and the status.
    for (const char* german : { "Eingabe", "Ausgabe", "bestanden", "beobachtet", "dekodiert",
                                "verf\xc3\xbcgbar", "Feedbackfelder", "kodiert", "Maske", "Hinweis" })
        EXPECT_FALSE (text.contains (juce::String::fromUTF8 (german)) ||
                      status.contains (juce::String::fromUTF8 (german)))
            << german;

    // The whole run of every profile reads the same way.
    checkAll (page);
    // For the joined reports the row labels stand in for the long word lists above.
    EXPECT_FALSE (page.getReportView().getText().contains ("Eingabe"));
    EXPECT_TRUE (page.getReportView().getText().contains ("[SKIP] Input"));
}

// The report of every profile (over 1,600 lines) on a window: a click into it, then Ctrl+A and
// Ctrl+C as the window system sends them (first through the peer, then as real X key events),
// put the whole report on the clipboard; each paint draws only the lines in view.
TEST_F (PageFixture, TheWholeReportIsSelectedAndCopiedFromTheKeyboard)
{
    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setBounds (0, 0, 1000, 700);
    // Key and mouse events go through a native window, so the page needs a peer of its own here.
    page.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    page.setVisible (true);
    // Declared after the page and so destroyed before it: the page leaves the desktop while it is
    // still whole, even after a failed ASSERT.
    struct OffDesktop
    {
        juce::Component& c;
        ~OffDesktop() { c.removeFromDesktop(); }
    } offDesktop{ page };
    ASSERT_TRUE (waitFor ([&] { return page.isShowing() && page.getStatusLabel().getText().isNotEmpty(); }));
    checkAll (page);
    auto& view = page.getReportView();
    const auto report = view.getText();
    // A long report is what gives the painting limit below its meaning.
    ASSERT_GT (view.getNumLines(), 1000);

    kelvotest::PeerMouse mouse;
    // Puts the keyboard focus in the view, and a plain click must not select anything.
    mouse.click (view, view.getTextArea().getCentre());
    EXPECT_FALSE (view.hasSelection());
    auto* peer = page.getPeer();
    ASSERT_NE (peer, nullptr);
    // A known text, so that a copy which did nothing cannot pass on older clipboard contents.
    juce::SystemClipboard::copyTextToClipboard ("before");
    // On Linux JUCE's command modifier is the Ctrl key.
    peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
    peer->handleKeyPress (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 'c'));
    EXPECT_EQ (view.getSelectedText(), report);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), report);
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (image);
        // Painting into an image runs the view's paint code at once, without waiting for the
        // window to be redrawn.
        view.paintEntireComponent (g, false);
    }
    EXPECT_LE (view.getLinesPaintedLastTime(), view.getHeight() / (int)view.getLineHeight() + 1);

    // Ends the test here as skipped; the checks through the peer have already run.
    if (!juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs xdotool for the real key events";
    // Undoes the first round's selection and clipboard, so the second round has to produce both
    // again.
    view.setSelection ({}, {});
    juce::SystemClipboard::copyTextToClipboard ("before");
    peer->grabFocus();
    // The key events go to the window that has the focus, so sending them earlier could miss the
    // page.
    ASSERT_TRUE (waitFor ([&] { return peer->isFocused(); }));
    mouse.click (view, view.getTextArea().getCentre());
    juce::ChildProcess xdotool;
    ASSERT_TRUE (
        xdotool.start (juce::StringArray{ "/usr/bin/xdotool", "key", "--delay", "40", "ctrl+a", "ctrl+c" }));
    // Waiting this way keeps the message loop running, so the page can handle the keys while the
    // tool is still sending them.
    ASSERT_TRUE (waitFor ([&] { return !xdotool.isRunning(); }));
    // The tool can exit before its last key has been handled, so the clipboard is polled as well.
    EXPECT_TRUE (waitFor ([&] { return juce::SystemClipboard::getTextFromClipboard() == report; }));
    EXPECT_EQ (view.getSelectedText(), report);
}

// Export offers the report of the profile the box shows, from a single run or from a check of
// all, and writes that one: it stayed on for another profile and wrote the previous report.
TEST_F (PageFixture, ExportFollowsTheProfileShown)
{
    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    auto& box = page.getProfileBox();
    ASSERT_GE (box.getNumItems(), 3);
    // Item n is entry n - 1. An entry holds a kind and an index, and the index counts within that
    // kind's own list, so the kind decides where to look it up.
    const auto idOf = [&] (int item)
    {
        const auto& e = page.getEntries()[(size_t)item - 1];
        return e.kind == ControllerDeviceEmulatorComponent::kindHid
                   ? manager->getProfiles()[(size_t)e.index].id
                   : mapper->getProfileLibrary().getProfiles()[(size_t)e.index].id;
    };
    // Writes one file per item, so an item's export is not read back from another item's file. The
    // profile id in the JSON tells whose report was written.
    const auto exported = [&] (int item)
    {
        const auto file = tempFolder.getFile().getChildFile ("item" + juce::String (item) + ".json");
        page.exportChosen (file);
        return juce::JSON::parse (file.loadFileAsString())["profileId"].toString();
    };

    box.setSelectedId (1, juce::sendNotificationSync);
    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    EXPECT_TRUE (page.getExportButton().isEnabled());
    EXPECT_EQ (exported (1), idOf (1));
    // Nothing but item 1 has been run, so the others must offer neither an export nor a report.
    for (int item = 2; item <= box.getNumItems(); ++item)
    {
        box.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_FALSE (page.getExportButton().isEnabled()) << item << ": not tested yet";
        EXPECT_FALSE (page.getLastReport().has_value()) << item;
    }
    // Item 1's report was kept while other profiles were selected.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (page.getExportButton().isEnabled());

    checkAll (page);
    // Goes backwards through the list, so the choice of report cannot depend on visiting the
    // profiles in the order they were checked.
    for (int item = box.getNumItems(); item >= 1; --item)
    {
        box.setSelectedId (item, juce::sendNotificationSync);
        ASSERT_TRUE (page.getExportButton().isEnabled()) << item;
        EXPECT_EQ (page.getLastReport()->profileId, idOf (item));
        EXPECT_EQ (exported (item), idOf (item)) << item;
    }

    // A profile that changed since its check is offered again only after a new run.
    auto changed = mapper->getProfileLibrary().getProfiles()[0];
    // Changes a copy and saves it under the same id, so the profile keeps its identity while its
    // contents differ from what was checked.
    changed.name = "Changed";
    ASSERT_TRUE (mapper->saveControllerProfile (changed).wasOk());
    // Called directly, so the page has taken in the saved change before the box is used again.
    page.refreshIfChanged();
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (page.getExportButton().isEnabled());
    // The change costs the first profile its report; the second keeps the one from the check.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (page.getExportButton().isEnabled());
}

// The check of every profile runs on a worker: the registry sees no action of it on the message
// thread, the page answers meanwhile with its buttons off, and the result is the same as a run
// of each profile.
TEST_F (PageFixture, TheCheckOfAllProfilesRunsOffTheMessageThread)
{
    struct ThreadWatch : MidiActionRegistry::ExecutionListener
    {
        // Atomic because the listener is called from the worker while the test reads the counts on
        // the message thread.
        std::atomic<int> onMessageThread{ 0 }, elsewhere{ 0 };
        // The calling thread decides which of the two counters goes up.
        void actionExecuted (const MidiActionRegistry::ExecutionEvent&) override
        {
            (juce::MessageManager::existsAndIsCurrentThread() ? onMessageThread : elsewhere)++;
        }
    } watch;
    registry->addExecutionListener (&watch);
    // Declared after the watch and so destroyed first: the registry lets go of the listener before
    // it disappears, also when an ASSERT ends the test.
    struct Off
    {
        MidiActionRegistry& r;
        ThreadWatch& w;
        ~Off() { r.removeExecutionListener (&w); }
    } off{ *registry, watch };

    startManager();
    ControllerDeviceEmulatorComponent page (*mapper, manager.get());
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    // Clicked without the helper, which would wait for the result; the test wants to look at the
    // page while the check runs.
    page.getAllButton().triggerClick();
    // A quick check may be over before it is seen running, so either state ends the wait, and the
    // checks of the running state below are conditional.
    ASSERT_TRUE (waitFor ([&] { return page.isCheckingAll() || page.getChecksFinished() > 0; }));
    if (page.isCheckingAll())
    {
        EXPECT_FALSE (page.getStartButton().isEnabled());
        EXPECT_FALSE (page.getAllButton().isEnabled());
        EXPECT_FALSE (page.getExportButton().isEnabled());
        // The message loop goes on while the check runs.
        auto handled = std::make_shared<std::atomic<bool>> (false);
        // The flag is shared with the callback, so it stays valid if the message is delivered
        // after the wait has given up.
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        EXPECT_TRUE (waitFor ([&] { return handled->load(); }));
    }
    ASSERT_TRUE (waitFor ([&] { return page.getChecksFinished() == 1; }));
    // Shows that the listener did see the check's actions; without this, the zero on the next line
    // would prove nothing. Both are read before the single runs below can add to them.
    EXPECT_GT (watch.elsewhere.load(), 0);
    EXPECT_EQ (watch.onMessageThread.load(), 0);
    EXPECT_TRUE (page.getStartButton().isEnabled());
    EXPECT_TRUE (page.getAllButton().isEnabled());
    EXPECT_FALSE (registry->isDryRun());

    // Each profile's report from the check equals a run of it alone.
    auto& box = page.getProfileBox();
    for (int item = 1; item <= box.getNumItems(); ++item)
    {
        box.setSelectedId (item, juce::sendNotificationSync);
        const auto fromCheck = page.getLastReport();
        ASSERT_TRUE (fromCheck.has_value()) << item;
        click (page.getStartButton(), [] { return true; });
        const auto alone = page.getLastReport();
        ASSERT_TRUE (alone.has_value());
        // Compares the three counts together, not the wording of the reports.
        EXPECT_EQ (std::tie (fromCheck->passed, fromCheck->failed, fromCheck->skipped),
                   std::tie (alone->passed, alone->failed, alone->skipped))
            << item;
    }
}

// The save chooser opens in a folder that exists and takes a file, and a save that fails says why.
TEST_F (PageFixture, ExportOpensWhereAFileCanBeSavedAndSaysWhyASaveFailed)
{
    const auto home = tempFolder.getFile().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const juce::String oldHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    // Made before HOME is changed. The variable belongs to the whole process, so later tests would
    // otherwise look in this test's temporary folder.
    struct Restore
    {
        juce::String home;
        ~Restore() { setenv ("HOME", home.toRawUTF8(), 1); }
    } restore{ oldHome };
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    ControllerDeviceEmulatorComponent page (*mapper, nullptr);
    page.setSize (1000, 700);
    ASSERT_TRUE (waitFor ([&] { return page.getStatusLabel().getText().isNotEmpty(); }));
    // An empty File means that there is no report to name an export after.
    EXPECT_EQ (page.defaultExportFile(), juce::File()) << "nothing to export yet";
    click (page.getStartButton(), [&] { return page.getLastReport().has_value(); });
    const auto name = page.getLastReport()->profileId + "-emulation.json";

    // A fresh account without a documents folder, one whose "Documents" is a file, and one with it.
    EXPECT_EQ (page.defaultExportFile(), home.getChildFile (name));
    // The name exists but is no folder, so the home folder remains the choice; testing for
    // existence alone would pick a place where nothing can be saved.
    ASSERT_TRUE (home.getChildFile ("Documents").replaceWithText ("not a folder"));
    EXPECT_EQ (page.defaultExportFile(), home.getChildFile (name));
    ASSERT_TRUE (home.getChildFile ("Documents").deleteFile());
    // From here on there is a real Documents folder, and it is preferred to the home folder.
    ASSERT_TRUE (home.getChildFile ("Documents").createDirectory());
    EXPECT_EQ (page.defaultExportFile(), home.getChildFile ("Documents").getChildFile (name));

    const juce::String failed = juce::String::fromUTF8 ("Pr\xc3\xbc"
                                                        "fbericht konnte nicht gespeichert werden: ");
    const auto folder = tempFolder.getFile().getChildFile ("reports");
    ASSERT_TRUE (folder.createDirectory());
    // A folder that already has the name of the file to be written.
    ASSERT_TRUE (folder.getChildFile ("taken.json").createDirectory());
    struct Case
    {
        juce::File file;
        const char* reason;
    };
    // A target that is a folder, a parent that does not exist, and a name of 305 characters with
    // its extension, above the 255 bytes common Linux file systems allow.
    const Case cases[] = {
        { folder.getChildFile ("taken.json"), "Unter diesem Namen liegt ein Ordner." },
        { folder.getChildFile ("missing").getChildFile ("r.json"), "Der Ordner existiert nicht." },
        { folder.getChildFile (juce::String::repeatedString ("x", 300) + ".json"),
          "Der Dateiname ist zu lang." },
    };
    for (const auto& c : cases)
    {
        page.exportChosen (c.file);
        // The label carries a fixed opening and then the reason, so a failure is told apart by its
        // second half.
        EXPECT_EQ (page.getStatusLabel().getText(), failed + juce::String::fromUTF8 (c.reason))
            << c.file.getFullPathName();
    }
    // The one entry left is the folder taken.json. The search does not descend but counts folders
    // too, so it would also show a "missing" folder created along the way.
    EXPECT_EQ (
        folder
            .findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
            .size(),
        1)
        << "no temporary file is left";

    // Saved once into a folder, the next export opens there.
    page.exportChosen (folder.getChildFile ("r.json"));
    // After three failures the same page can still save, and its label names the full path.
    EXPECT_TRUE (page.getStatusLabel().getText().endsWith (folder.getChildFile ("r.json").getFullPathName()));
    EXPECT_EQ (juce::JSON::parse (folder.getChildFile ("r.json").loadFileAsString())["profileId"].toString(),
               page.getLastReport()->profileId);
    // The folder of the last successful save now comes before Documents, which still exists.
    EXPECT_EQ (page.defaultExportFile(), folder.getChildFile (name));
}
