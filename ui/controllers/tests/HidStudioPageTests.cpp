// The studio's HID pages on the fake HID back end: the diagnostics log, injection, capture and
// replay, and the XML profile editor's save, duplicate, delete and export.

#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/ControllerXml.h"
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"
#include "ui/controllers/ControllerTexts.h"
#include "ui/controllers/HidDiagnosticsComponent.h"
#include "ui/controllers/HidProfileEditorComponent.h"
#include "ui/controllers/tests/StudioTestSupport.h"
#include "ui/look/KelLookAndFeel.h"

#include <cstdlib>
#include <ctime>

using namespace studiotest;
using Manager = kelvo::hid::ControllerManager;
using HidProfile = kelvo::hid::ControllerProfile;

namespace
{
constexpr std::uint16_t f1Vid = 0x17cc;
constexpr std::uint16_t f1Pid = 0x1120;
const juce::String f1Path = "/dev/hidraw-f1";

// A working profile for another device: the F1's mappings under a new id and ids.
HidProfile otherProfile (const juce::String& id, const juce::String& name, std::uint16_t vid,
                         std::uint16_t pid)
{
    auto p = kelvo::hid::makeTraktorKontrolF1Profile();
    p.id = id;
    p.name = name;
    // Exactly one device entry remains, so no second F1 entry can stay beside the vid and pid set
    // below.
    p.devices.resize (1);
    p.devices[0].vid = vid;
    p.devices[0].pid = pid;
    return p;
}

// Sets the process's time zone for one scope.
struct ZoneGuard
{
    // Copies the old value into a string before overwriting it, because the pointer from getenv
    // need not survive setenv. tzset then makes the C library's local time follow the new zone.
    explicit ZoneGuard (const char* zone)
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        setenv ("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        // An unset TZ and an empty one are different states, so a variable that was absent is
        // removed again, not set to nothing. Nested guards unwind in reverse: the inner one puts
        // back the outer one's zone, the outer one the process's own.
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }
    // Empty when TZ was not set at construction.
    std::optional<std::string> previous;
};

// The fixture for the HID pages: one fake F1 and one turn of the manager run by hand, so a page
// built in a test finds the device already open. Later turns are also called by the tests, which
// keeps the order of reports and checks fixed.
struct HidPages : StudioFixture
{
    void SetUp() override
    {
        StudioFixture::SetUp();
        startManager ([] (hidtest::FakeHid& fake)
                      { fake.add (f1Vid, f1Pid, f1Path, "Traktor Kontrol F1 - 1"); });
        manager->runTurn();
    }

    // Name and id are read from the factory profile, so the expectations follow it when it is
    // renamed.
    static juce::String f1Name() { return kelvo::hid::makeTraktorKontrolF1Profile().name; }
    static juce::String f1Id() { return kelvo::hid::makeTraktorKontrolF1Profile().id; }
};
} // namespace

TEST_F (HidPages, DeviceAndRecordLinesOfTheLog)
{
    // Devices and records are filled in by hand and passed to the static buildLogText, so the
    // expected text depends on no device, only on the time zone.
    Manager::DeviceInfo open;
    open.profileName = "F1";
    open.product = "Kontrol F1";
    open.vendorId = f1Vid;
    open.productId = f1Pid;
    open.open = true;
    Manager::DeviceInfo failing = open;
    failing.profileName = "Pad";
    failing.product = "Pad X";
    // Small numbers on purpose: the log prints ids as upper-case hex without leading zeros, so
    // 0x0b05 reads B05 and 0x000a reads A.
    failing.vendorId = 0x0b05;
    failing.productId = 0x000a;
    failing.open = false;
    failing.lastError = "kaputt";

    // The log prints local time, so the zone is fixed before any text is built. In the juce::Time
    // below months count from 0, which makes 2 March, and the final false reads the fields as UTC.
    ZoneGuard utc ("UTC");
    // 2026-03-01 14:03:07.045 UTC.
    const juce::int64 at = juce::Time (2026, 2, 1, 14, 3, 7, 45, false).toMilliseconds();
    Manager::ReportRecord record{ at, "feature-out", "dev", "pad-id", "80 01 02" };
    // 7.045 s plus 1955 ms is 9.000 s: the seconds carry over and the milliseconds must still
    // print as three zeros.
    Manager::ReportRecord inbound{ at + 1955, "in", "dev", "f1-id", "01 00" };

    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // Pins the layout: a mark for open or not, the parts joined by dots, the last error only on
    // the failing device, then an empty line before the records. The direction is padded, so the
    // ids line up whether it reads in or feature-out.
    EXPECT_EQ (HidDiagnosticsComponent::buildLogText ({ open, failing }, { record, inbound }),
               "[OK] F1" + dot + "Kontrol F1" + dot + "VID 17CC PID 1120\n" + "[!] Pad" + dot + "Pad X" +
                   dot + "VID B05 PID A" + dot + "kaputt\n" + "\n" +
                   "14:03:07.045 feature-out pad-id  80 01 02\n" + "14:03:09.000 in          f1-id  01 00\n");
    EXPECT_EQ (HidDiagnosticsComponent::buildLogText ({}, { record }),
               "\n14:03:07.045 feature-out pad-id  80 01 02\n");
    // The separating line feed stays even when there are neither devices nor records.
    EXPECT_EQ (HidDiagnosticsComponent::buildLogText ({}, {}), "\n");

    // Another zone moves the clock text, not the milliseconds.
    ZoneGuard plusTwo ("UTC-2");
    // In a POSIX TZ string the sign runs against the usual one: UTC-2 lies two hours east of UTC,
    // so 14:03 becomes 16:03.
    EXPECT_TRUE (HidDiagnosticsComponent::buildLogText ({}, { record }).startsWith ("\n16:03:07.045 "));
}

TEST_F (HidPages, DiagnosticsListsTheDeviceInjectsAndRefusesBadHex)
{
    HidDiagnosticsComponent page (*manager);
    page.setSize (1040, 700);
    // Read before any call of tick(), so the page has to show the device from the start.
    const auto log = page.getLogView().getText();
    EXPECT_TRUE (log.startsWith (
        juce::String::fromUTF8 ("[OK] ") + f1Name() +
        juce::String::fromUTF8 (" \xc2\xb7 Traktor Kontrol F1 - 1 \xc2\xb7 VID 17CC PID 1120\n")))
        << log;
    // The manager's status in the interface's form: "1 HID-Profile" reads "1 HID-Profil".
    const auto shownStatus = [this] { return controllertexts::statusLine (manager->getStatusText()); };
    // The manager's raw text is pinned first; the label is then held against the singular form
    // that statusLine makes of it for a count of 1.
    ASSERT_TRUE (manager->getStatusText().startsWith ("1 HID-Profile / 92 Zuweisungen"));
    EXPECT_TRUE (page.getStatusLabel().getText().startsWith ("1 HID-Profil / 92 Zuweisungen"))
        << page.getStatusLabel().getText();
    EXPECT_EQ (page.getStatusLabel().getText(), shownStatus());
    EXPECT_EQ (page.getProfileBox().getSelectedId(), 1);
    EXPECT_EQ (page.getCaptureButton().getButtonText(),
               juce::String::fromUTF8 ("Reports aufzeichnen\xe2\x80\xa6"));

    struct Case
    {
        const char* text;
        juce::String status;
    };
    // One input for each outcome: text that is not hex, text that yields no bytes at all and so
    // gets a message of its own, and a report that is processed although it has 5 bytes where the
    // capture test queues 22.
    const Case cases[] = {
        { "zz", juce::String::fromUTF8 ("Ung\xc3\xbcltige Hexbytes") },
        { "", "HID-Report ist leer" },
        { "01 00 00 00 00", "Report verarbeitet" },
    };
    for (const auto& c : cases)
    {
        page.getHexInput().setText (c.text);
        click (page.getSimulateButton());
        EXPECT_EQ (page.getStatusLabel().getText(), c.status) << c.text;
        // The result outlives the page's refreshes, so that the user can read it.
        const auto until =
            juce::Time::getMillisecondCounter() + 3 * HidDiagnosticsComponent::refreshIntervalMs;
        waitFor ([until] { return juce::Time::getMillisecondCounter() >= until; });
        // Called directly as well, so that the check holds a refresh to account even if the page's
        // own timer has not fired during the wait.
        page.tick();
        EXPECT_EQ (page.getStatusLabel().getText(), c.status) << c.text << " after the refreshes";
    }

    // The next action gives the line back to the manager's status; an idle tick leaves the log
    // text alone.
    click (page.getRescanButton());
    page.tick();
    EXPECT_EQ (page.getStatusLabel().getText(), shownStatus());
    // Puts an error back on the status line first; without it the tick below would have nothing to
    // replace and the check on typing would prove nothing.
    page.getHexInput().setText ("zz");
    click (page.getSimulateButton());
    typeInto (page.getHexInput(), "01");
    page.tick();
    EXPECT_EQ (page.getStatusLabel().getText(), shownStatus()) << "typing is the next action";

    // In English the header reads in English, counts in their form.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    page.tick();
    const auto english = page.getStatusLabel().getText();
    // The text was copied above, so German can return before the check, and a failing expectation
    // leaves no English behind for the checks and tests that follow.
    Localisation::instance().setLanguage (Localisation::germanId);
    EXPECT_TRUE (english.startsWith (
        juce::String::fromUTF8 ("1 HID profile / 92 assignments \xc2\xb7 1 device connected")))
        << english;
    page.getLogView().setCaretPosition (0);
    page.tick();
    EXPECT_EQ (page.getLogView().getCaretPosition(), 0) << "an unchanged log is not rewritten";
}

TEST_F (HidPages, ASavedProfileShowsInDiagnosticsWithinATickAndReadsBackWithCrLf)
{
    // Both pages share one manager but do not know each other. The diagnostics page is built
    // before the save, so it can learn of the new profile only through the manager.
    HidDiagnosticsComponent diagnostics (*manager);
    HidProfileEditorComponent editor (*manager);
    const int before = diagnostics.getProfileBox().getNumItems();
    EXPECT_EQ (editor.getStatusLabel().getText(), "Profil geladen: " + f1Id());
    // Line ends are levelled on both sides, since the text editor keeps bare line feeds while the
    // file form has CR LF.
    EXPECT_EQ (editor.getEditor().getText().replace ("\r\n", "\n"),
               kelvo::hid::ProfileLibrary::profileFileText (kelvo::hid::makeTraktorKontrolF1Profile())
                   .replace ("\r\n", "\n"));

    click (editor.getNewButton());
    // Id 0 is the combo box's value for no selection; a new text belongs to no listed profile
    // until it is saved.
    EXPECT_EQ (editor.getProfileBox().getSelectedId(), 0);
    EXPECT_EQ (editor.getEditor().getText(), HidProfileEditorComponent::newProfileTemplate());
    click (editor.getDeleteButton());
    // An alert that must not appear cannot be waited for, so the message loop gets 50 ms in which
    // a wrongly opened one would show up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (openAlerts().empty()) << "nothing selected: nothing to delete";

    click (editor.getSaveButton());
    EXPECT_EQ (editor.getStatusLabel().getText(), "HID-Profil gespeichert");
    // Guards the index below: box ids start at 1 and the list at 0, so without a selection the
    // subtraction would run out of the list.
    ASSERT_GT (editor.getProfileBox().getSelectedId(), 0);
    EXPECT_EQ (editor.getListedProfiles()[(size_t)editor.getProfileBox().getSelectedId() - 1].id,
               "hid-mein-controller");
    EXPECT_EQ (editor.getProfileBox().getText(), "Mein HID-Controller");

    // The page's next tick (every refreshIntervalMs) lists it; no other event is needed.
    diagnostics.tick();
    ASSERT_EQ (diagnostics.getProfileBox().getNumItems(), before + 1);
    EXPECT_EQ (diagnostics.getProfileBox().getSelectedId(), 1) << "the selected position stays";

    const auto stored = manager->getProfileFolder().getChildFile ("hid-mein-controller.kelvohid.xml");
    const auto text = stored.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CR LF pair removed, a line feed that is left over must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (text.replace ("\r\n", "\n"), editor.getEditor().getText().replace ("\r\n", "\n"));
}

TEST_F (HidPages, CaptureAndReplayThroughTheChoosers)
{
    HidDiagnosticsComponent page (*manager);
    page.setSize (1040, 700);
    const auto file = tempFolder.getFile().getChildFile ("trace.ndjson");

    click (page.getCaptureButton());
    ASSERT_NE (page.getCaptureChooser(), nullptr);
    // The test hands over the file in place of a user's choice. The page then drops its chooser,
    // and the button changes its caption and role to stopping the capture.
    page.captureChosen (file);
    EXPECT_EQ (page.getCaptureChooser(), nullptr);
    EXPECT_TRUE (manager->capturing.load());
    EXPECT_EQ (page.getCaptureButton().getButtonText(), "Aufzeichnung stoppen");

    // Two reports from the device while the capture runs.
    for (int i = 0; i < 2; ++i)
    {
        // The F1's report length, with byte 6 set to 1 and then 2, so the second report differs
        // from the first.
        hidtest::Bytes report (22, 0);
        report[0] = 1;
        report[6] = (std::uint8_t) (i + 1);
        hid->queue (f1Path, report);
        // Each report is taken in by its own turn on this thread, so both have passed through the
        // manager before the capture is stopped below.
        ASSERT_TRUE (manager->runTurn());
    }
    // The same button stops a running capture at once, which is why no chooser may be open
    // afterwards.
    click (page.getCaptureButton());
    EXPECT_FALSE (manager->capturing.load());
    EXPECT_EQ (page.getCaptureButton().getButtonText(),
               juce::String::fromUTF8 ("Reports aufzeichnen\xe2\x80\xa6"));
    EXPECT_EQ (page.getCaptureChooser(), nullptr);

    click (page.getReplayButton());
    ASSERT_NE (page.getReplayChooser(), nullptr);
    page.replayChosen (file);
    EXPECT_EQ (page.getReplayChooser(), nullptr);
    // The count comes from the file just recorded, so it shows that both reports were written and
    // can be read back.
    EXPECT_EQ (page.getStatusLabel().getText(), "2 Reports reproduziert");

    // Cancelled choosers change nothing; a file that cannot be opened leaves the capture off.
    click (page.getCaptureButton());
    // An empty juce::File is what a cancelled chooser delivers.
    page.captureChosen ({});
    EXPECT_FALSE (manager->capturing.load());
    click (page.getCaptureButton());
    // The parent folder does not exist, so opening the file fails, and the button must not stay on
    // its stop caption.
    page.captureChosen (tempFolder.getFile().getChildFile ("no-folder").getChildFile ("x.ndjson"));
    EXPECT_FALSE (manager->capturing.load());
    EXPECT_EQ (page.getCaptureButton().getButtonText(),
               juce::String::fromUTF8 ("Reports aufzeichnen\xe2\x80\xa6"));
    EXPECT_TRUE (page.getStatusLabel().getText().isNotEmpty());
    EXPECT_NE (page.getStatusLabel().getText(), manager->getStatusText());

    const auto empty = tempFolder.getFile().getChildFile ("empty.ndjson");
    // The file exists and opens but holds only an empty line, so the message has to come from its
    // content and not from a failed open.
    ASSERT_TRUE (empty.replaceWithText ("\n"));
    page.replayChosen (empty);
    EXPECT_EQ (page.getStatusLabel().getText(),
               juce::String::fromUTF8 ("Die Aufzeichnung enth\xc3\xa4lt keine HID-Eingangsreports"));
}

// The device row's captions are drawn at their buttons' own font, unshrunk, in every language:
// before, French's "Rechercher à nouveau les appareils" was squeezed into 150 px.
TEST_F (HidPages, DeviceButtonsShowTheirCaptionsAtFullSizeInEveryLanguage)
{
    // The program's look: its button fonts, a larger one in Thai.
    KelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Declared after the look and therefore destroyed before it, so the default pointer is cleared
    // while the look still lives. It also runs when an assertion leaves the test early.
    struct Restore
    {
        ~Restore()
        {
            Localisation::instance().setLanguage (Localisation::germanId);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
    } restore;
    for (const char* code : { "en", "fr", "th" })
    {
        SCOPED_TRACE (code);
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        // Built afresh for each language after the switch, so captions and layout both come from
        // that language.
        HidDiagnosticsComponent page (*manager);
        page.setSize (1040, 700);
        int buttons = 0;
        for (auto* c : page.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->isVisible())
            {
                const auto font = b->getLookAndFeel().getTextButtonFont (*b, b->getHeight());
                // Measured with the font that the button's own look would draw with at this
                // height; 4 px of the width stay free.
                EXPECT_LE (font.getStringWidthFloat (b->getButtonText()), (float)(b->getWidth() - 4))
                    << b->getButtonText() << " in " << b->getWidth() << " px";
                ++buttons;
            }
        // Keeps the loop honest: if the buttons were hidden or moved into a child component, it
        // would otherwise pass without measuring one.
        EXPECT_GE (buttons, 4);
        // With KELVO_SCREENSHOT_DIR set, the page is written there as hid-diagnostics-CODE.png.
        if (const auto dir = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT_DIR", {});
            dir.isNotEmpty())
        {
            juce::FileOutputStream out (
                juce::File (dir).getChildFile ("hid-diagnostics-" + juce::String (code) + ".png"));
            // A juce::FileOutputStream opens an existing file at its end. Without the rewind and
            // the truncation a new picture would be appended to the one from an earlier run.
            out.setPosition (0);
            out.truncate();
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (
                page.createComponentSnapshot (page.getLocalBounds()), out));
        }
    }
}

TEST_F (HidPages, DiagnosticsProfileBoxFollowsTheListAndEmptyListDisablesInjection)
{
    ASSERT_TRUE (manager->saveProfile (otherProfile ("hid-a", "A Pad", 0x0b05, 0x0001)).wasOk());
    HidDiagnosticsComponent page (*manager);
    ASSERT_EQ (page.getProfileBox().getNumItems(), 2);
    // Picks the second entry, because the first is selected by default and would not show whether
    // a refresh keeps the choice.
    page.getProfileBox().setSelectedId (2, juce::dontSendNotification);
    // Saved behind the page's back: its box still lists two profiles until the tick below compares
    // and refills it.
    ASSERT_TRUE (manager->saveProfile (otherProfile ("hid-b", "B Pad", 0x0b05, 0x0002)).wasOk());
    page.tick();
    EXPECT_EQ (page.getProfileBox().getNumItems(), 3);
    EXPECT_EQ (page.getProfileBox().getSelectedId(), 2);
    EXPECT_EQ (page.getProfileSignature(),
               HidDiagnosticsComponent::profileSignatureOf (manager->getProfiles()));

    // A table without the F1's actions leaves no valid profile: nothing selected, no injection.
    MidiActionRegistry bare{ MidiActionTargets{} };
    hidtest::Manager::Options options;
    options.startThread = false;
    // A second manager over the same fake devices, without settings and without a thread. It
    // differs from the fixture's in its action table, which is what empties its profile list.
    hidtest::Manager empty (bare, nullptr, std::make_unique<hidtest::FakeHidBackend> (hid),
                            std::move (options));
    ASSERT_TRUE (empty.getProfiles().empty());
    HidDiagnosticsComponent emptyPage (empty);
    EXPECT_EQ (emptyPage.getProfileBox().getNumItems(), 0);
    EXPECT_EQ (emptyPage.getProfileBox().getSelectedId(), 0);
    // Bad hex on purpose: if the click got as far as the input, the label would show the hex
    // error. That it still shows the manager's status proves that the click did nothing.
    emptyPage.getHexInput().setText ("zz");
    click (emptyPage.getSimulateButton());
    EXPECT_EQ (emptyPage.getStatusLabel().getText(), empty.getStatusText());
}

TEST_F (HidPages, EditorDuplicateBrokenXmlAndExportInWriterFormWithCrLf)
{
    HidProfileEditorComponent editor (*manager);
    const auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();

    click (editor.getDuplicateButton());
    const auto copy = kelvo::hid::ControllerProfile::fromXml (*juce::parseXML (editor.getEditor().getText()));
    ASSERT_TRUE (copy.has_value());
    // The id is made from the name with a plain space before Kopie, while the visible name carries
    // a dash there.
    EXPECT_EQ (copy->id, kelvo::hid::makeProfileId (f1.name + " Kopie"));
    EXPECT_EQ (copy->name, f1.name + juce::String::fromUTF8 (" \xe2\x80\x93 Kopie"));
    EXPECT_EQ (copy->source, "Kelvo HID Profile Editor");
    EXPECT_EQ (editor.getStatusLabel().getText(), juce::String::fromUTF8 ("Kopie erstellt; zum \xc3\x9c"
                                                                          "bernehmen speichern"));
    EXPECT_EQ (manager->getProfiles().size(), 1u) << "nothing stored before the save";
    click (editor.getSaveButton());
    EXPECT_EQ (manager->getProfiles().size(), 2u);

    // A second copy of the same profile gets its own id instead of replacing the first copy.
    editor.getProfileBox().setSelectedId (1, juce::sendNotificationSync);
    // Entry 1 is the F1 again, chosen with a synchronous notification so that its text is loaded
    // before this click. Copying it a second time yields the same name and base id, hence the
    // suffix -2 expected below.
    click (editor.getDuplicateButton());
    click (editor.getSaveButton());
    EXPECT_EQ (manager->getProfiles().size(), 3u);
    EXPECT_EQ (manager->getProfiles().back().id, copy->id + "-2");

    struct Case
    {
        juce::TextButton* button;
        juce::String message;
    };
    const juce::String invalid = juce::String::fromUTF8 ("XML ist ung\xc3\xbcltig");
    // Saving and exporting need a complete profile and say so in their message; duplicating
    // reports only that the XML is invalid.
    const Case cases[] = {
        { &editor.getSaveButton(), invalid + juce::String::fromUTF8 (" oder unvollst\xc3\xa4ndig") },
        { &editor.getExportButton(), invalid + juce::String::fromUTF8 (" oder unvollst\xc3\xa4ndig") },
        { &editor.getDuplicateButton(), invalid },
    };
    // Three ways to fail: markup cut off inside a tag, a document type that declares an entity,
    // and well-formed XML with the wrong root element.
    for (const auto* text :
         { "<KELVOHIDPROFILE", "<!DOCTYPE x [<!ENTITY e \"x\">]><KELVOHIDPROFILE/>", "<OTHER/>" })
        for (const auto& c : cases)
        {
            editor.getEditor().setText (text);
            click (*c.button);
            EXPECT_EQ (editor.getStatusLabel().getText(), c.message) << text;
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "HID-Profil");
            // Closed in every round, otherwise the next waitForAlert could find this alert and
            // pass without a new one.
            closeAllAlerts();
        }
    // Still the F1 and its two copies: none of the refused texts was stored.
    EXPECT_EQ (manager->getProfiles().size(), 3u);

    // Export: writer's form and CR LF whatever the editor's layout; profil.xml becomes profil.kelvohid.xml.
    editor.getEditor().setText (
        kelvo::hid::ProfileLibrary::profileFileText (f1).replace ("\r\n", "\n").replace ("  ", "\t"));
    // The editor now holds tabs and bare line feeds, a valid profile in a foreign layout, and the
    // export must accept it.
    click (editor.getExportButton());
    ASSERT_NE (editor.getExportChooser(), nullptr);
    EXPECT_EQ (editor.defaultExportFile().getFileName(), f1.id + ".kelvohid.xml");
    const auto chosen = tempFolder.getFile().getChildFile ("profil.xml");
    editor.exportChosen (chosen, HidProfileEditorComponent::profileText (f1));
    EXPECT_EQ (editor.getExportChooser(), nullptr);
    const auto written = tempFolder.getFile().getChildFile ("profil.kelvohid.xml");
    // The name without the full suffix must not be left behind as a second file.
    EXPECT_FALSE (chosen.exists());
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (written.loadFileAsString(), kelvo::hid::ProfileLibrary::profileFileText (f1));
    EXPECT_FALSE (written.loadFileAsString().replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (editor.getStatusLabel().getText(), "HID-Profil exportiert: " + written.getFullPathName());

    struct Name
    {
        const char* chosen;
        const char* target;
    };
    // A final .xml is replaced by the full suffix and a bare name gets it appended. A name that
    // already ends in it, in whatever case, stays as it is, and x.midi.xml loses only its last
    // part.
    for (const auto& n :
         { Name{ "profil.xml", "profil.kelvohid.xml" }, Name{ "a.KELVOHID.XML", "a.KELVOHID.XML" },
           Name{ "plain", "plain.kelvohid.xml" }, Name{ "x.midi.xml", "x.midi.kelvohid.xml" } })
        EXPECT_EQ (HidProfileEditorComponent::exportTarget (juce::File ("/tmp/" + juce::String (n.chosen)))
                       .getFileName(),
                   n.target);
    // Existing pairs are not doubled: only the bare line feeds after a and c gain a carriage
    // return.
    EXPECT_EQ (HidProfileEditorComponent::withCrLf ("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");

    // A path below an ordinary file cannot be created, whatever rights the test runs with, so the
    // write is bound to fail.
    editor.exportChosen (written.getChildFile ("inside-a-file.kelvohid.xml"), "x");
    EXPECT_EQ (editor.getStatusLabel().getText(), "Exportdatei konnte nicht geschrieben werden");
}

TEST_F (HidPages, DeletingAnF1OverrideLeavesTheFactoryF1Selected)
{
    HidProfileEditorComponent editor (*manager);
    // Override the F1 under its own id with another name, through the editor's text.
    editor.getEditor().setText (editor.getEditor().getText().replace (f1Name(), "Mein F1"));
    // Only the name in the text has changed. The id is still the factory profile's, so this save
    // overrides it instead of adding a profile.
    click (editor.getSaveButton());
    ASSERT_EQ (editor.getStatusLabel().getText(), "HID-Profil gespeichert");
    EXPECT_EQ (editor.getProfileBox().getText(), "Mein F1");

    // "Abbrechen" keeps it.
    click (editor.getDeleteButton());
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), juce::String::fromUTF8 ("HID-Profil l\xc3\xb6schen"));
    pressAlertButton (*alert, "Abbrechen");
    EXPECT_EQ (editor.getProfileBox().getText(), "Mein F1");

    click (editor.getDeleteButton());
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    pressAlertButton (*alert, juce::String::fromUTF8 ("L\xc3\xb6schen"));
    EXPECT_EQ (editor.getStatusLabel().getText(), juce::String::fromUTF8 ("Profil gel\xc3\xb6scht"));
    // With the override gone the factory profile shows again under the same id, and the selection,
    // the list and the text must all return to it.
    EXPECT_EQ (editor.getProfileBox().getText(), f1Name());
    ASSERT_EQ (editor.getListedProfiles().size(), 1u);
    EXPECT_EQ (editor.getListedProfiles()[0].id, f1Id());
    EXPECT_TRUE (editor.getEditor().getText().contains (f1Name()));

    // "Neu laden" keeps the selection by id.
    ASSERT_TRUE (manager->saveProfile (otherProfile ("hid-a", "A Pad", 0x0b05, 0x0001)).wasOk());
    // The profile above was saved through the manager, not the editor, so the box learns of it by
    // this reload.
    click (editor.getReloadButton());
    EXPECT_EQ (editor.getProfileBox().getText(), f1Name());
    EXPECT_EQ (editor.getProfileBox().getNumItems(), 2);
}

// Profile XML from outside, pasted whole: a name of one 1 MB word and 10 MB of lines are laid out
// whole, the page answers and takes keys afterwards; a save keeps the name byte for byte, and a
// text past the profile reader's size cap is refused in words, the stored profile left as it was.
TEST_F (HidPages, AHugeProfileTextIsShownWholeTakesInputAndSavesItsNameWhole)
{
    const kelvotest::Watchdog watchdog ("the profile editor", 180'000);
    HidProfileEditorComponent page (*manager);
    // Given a size and made visible so that the text is laid out against a real width.
    page.setBounds (0, 0, 900, 600);
    page.setVisible (true);

    juce::MemoryOutputStream word;
    // Each pair of parts adds 14 + 6 = 20 bytes, so 50,000 pairs reach the million exactly. There
    // is no space anywhere, which leaves a line wrapper no natural place to break.
    for (int i = 0; (int)word.getDataSize() < 1'000'000; ++i)
        word << (i % 2 == 0 ? "Deckcontroller" : "Kanal2");
    auto profile = otherProfile ("hid-lang", word.toString(), 0x1234, 0x5678);
    const auto wordText = HidProfileEditorComponent::profileText (profile);

    juce::MemoryOutputStream lines;
    // Cuts the text before the root's closing tag, fills in comment lines and puts the tag back.
    // The result is the same profile in well-formed XML, only past 10 MB.
    lines << wordText.upToLastOccurrenceOf ("</", false, false);
    for (int i = 0; (int)lines.getDataSize() < 10 * 1024 * 1024; ++i)
        lines << "  <!-- Taste " << i << ": Play, Cue, Sync, Pitch +/- -->\n";
    lines << wordText.fromLastOccurrenceOf ("</", true, false);

    // The order matters: the first text is saved and creates the stored file, which the second,
    // refused one must then leave untouched.
    for (const auto& text : { wordText, lines.toString() })
    {
        SCOPED_TRACE (text.length());
        auto& editor = page.getEditor();
        editor.setText (text, false);
        // The editor keeps line feeds where the writer's form has CR LF.
        const auto shown = text.removeCharacters ("\r");
        EXPECT_EQ (editor.getTotalNumChars(), shown.length());

        // The message is queued after the text was set, so it runs only once the message loop is
        // free again. Waiting for it shows that the page still answers.
        bool ran = false;
        juce::MessageManager::callAsync ([&] { ran = true; });
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return ran; }, 60'000));

        editor.moveCaretToEnd();
        editor.insertTextAtCaret ("\n");
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts, megabytes of
        // them, on a failure.
        EXPECT_TRUE (editor.getText() == shown + "\n");

        click (page.getSaveButton());
        // The expected outcome follows the reader's own cap, counted in UTF-8 bytes and not in
        // characters, so it stays right if the cap is changed.
        const bool fits = text.getNumBytesAsUTF8() <= (size_t)controllerxml::maxFileBytes;
        EXPECT_EQ (page.getStatusLabel().getText(),
                   fits ? tr ("HID-Profil gespeichert")
                        : tr ("XML ist ung\xc3\xbcltig oder unvollst\xc3\xa4ndig"));
        // Read back in both rounds. After the refused save this is still the file from the first
        // round, so the same name must come out of it.
        const auto stored = manager->getProfileFolder().getChildFile ("hid-lang.kelvohid.xml");
        const auto back = kelvo::hid::ControllerProfile::fromXml (*juce::parseXML (stored));
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ (back->name.toStdString(), profile.name.toStdString());
    }
}
