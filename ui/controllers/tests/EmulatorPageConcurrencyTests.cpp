// The device emulator page runs its tests on the message thread while a fake F1 on the HID
// manager's own thread and the fake MIDI back end's thread keep driving the decks; then the page
// goes away while both still play. The learn page's import on its worker beside both threads and the
// open studio. Also built and run under ThreadSanitizer.

#include "controllers/hid/FactoryProfiles.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"
#include "ui/controllers/MidiControllerStudio.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/controllers/tests/StudioTestSupport.h"

#include <atomic>
#include <thread>

using namespace studiotest;

namespace
{
constexpr std::uint16_t f1Vid = 0x17CC;
constexpr std::uint16_t f1Pid = 0x1120;
constexpr size_t f1ReportLength = 22;
const juce::String f1Path ("/dev/hidraw-f1");

// Counts the actions that ran on threads other than the message thread.
struct LiveCounter : MidiActionRegistry::ExecutionListener
{
    std::atomic<int> live{ 0 };
    void actionExecuted (const MidiActionRegistry::ExecutionEvent&) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            live.fetch_add (1);
    }
};

struct LivePage : StudioFixture
{
    LiveCounter counter;
    std::atomic<bool> stop{ false };
    std::thread midiFeeder, hidFeeder;

    void SetUp() override
    {
        StudioFixture::SetUp();
        registry->addExecutionListener (&counter);
        attachMidi();
        hid->add (f1Vid, f1Pid, f1Path, "Traktor Kontrol F1 - 1");
        hid->waitOnRead = true;
        hidtest::Manager::Options options;
        options.startThread = true;
        manager = std::make_unique<hidtest::Manager> (*registry, properties.get(),
                                                      std::make_unique<hidtest::FakeHidBackend> (hid),
                                                      std::move (options));
    }

    void startFeeders()
    {
        midiFeeder = std::thread (
            [this]
            {
                for (int n = 0; !stop.load(); ++n)
                {
                    midi->deliver ("Pad One", mappertest::noteOn (1, 36, 127));
                    midi->deliver ("Pad One", mappertest::noteOff (1, 36));
                    midi->waitUntilDelivered();
                }
            });
        hidFeeder = std::thread (
            [this]
            {
                for (std::uint8_t n = 0; !stop.load(); ++n)
                {
                    hidtest::Bytes report (f1ReportLength, 0);
                    report[0] = 1;
                    report[1] = (n & 1) ? 0x80 : 0x00; // deck 1's first pad, pressed and released
                    report[14] = n;                    // deck 1's fader
                    hid->queue (f1Path, std::move (report));
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    void stopFeeders()
    {
        stop = true;
        if (midiFeeder.joinable())
            midiFeeder.join();
        if (hidFeeder.joinable())
            hidFeeder.join();
    }

    void TearDown() override
    {
        stopFeeders();
        manager.reset();
        registry->removeExecutionListener (&counter);
        StudioFixture::TearDown();
    }

    bool liveActionsRun()
    {
        const int before = counter.live.load();
        return waitFor ([&] { return counter.live.load() > before + 2; });
    }
};
} // namespace

TEST_F (LivePage, DryRunTestsFromThePageWhileBothThreadsPlayAndThePageGoesAway)
{
    // A learned note drives deck 1's cue from the MIDI thread.
    mapper->startLearn ("deck1.cue");
    midi->deliver ("Pad One", mappertest::noteOn (1, 36, 127));
    ASSERT_TRUE (midi->waitUntilDelivered());
    ASSERT_TRUE (waitFor ([&] { return mapper->hasMappingForAction ("deck1.cue"); }));
    ASSERT_TRUE (waitFor ([&] { return !manager->getDevices().empty() && manager->getDevices()[0].open; }));
    startFeeders();
    ASSERT_TRUE (liveActionsRun());

    auto page = std::make_unique<ControllerDeviceEmulatorComponent> (*mapper, manager.get());
    page->setSize (1000, 700);
    auto& box = page->getProfileBox();
    ASSERT_TRUE (waitFor ([&] { return box.getSelectedId() == 1; }));
    box.setSelectedId (box.getNumItems(), juce::sendNotificationSync);
    ASSERT_TRUE (box.getText().startsWith ("HID "));
    click (page->getStartButton());
    ASSERT_TRUE (page->getLastReport().has_value());
    EXPECT_EQ (page->getLastReport()->failed, 0) << page->getLastReport()->fullText();
    EXPECT_EQ (page->getLastReport()->passed, 53);
    EXPECT_TRUE (liveActionsRun()) << "the live controllers still play after the test";

    // The check of every profile runs on the page's worker beside both threads.
    click (page->getAllButton());
    ASSERT_TRUE (waitFor ([&] { return page->getChecksFinished() == 1; }));
    EXPECT_FALSE (registry->isDryRun());
    EXPECT_TRUE (liveActionsRun());

    // The page goes away while a check runs: it ends after the profile under way.
    page->getAllButton().triggerClick();
    ASSERT_TRUE (waitFor ([&] { return page->isCheckingAll(); }));
    page.reset();
    EXPECT_FALSE (registry->isDryRun());
    EXPECT_TRUE (liveActionsRun());
    stopFeeders();
    EXPECT_TRUE (mapper->getLearnTarget().isEmpty());
}

// A folder import runs on the learn page's worker while both controllers play and the open
// studio follows the libraries; a second import is still running when the page goes away.
TEST_F (LivePage, AFolderImportOnTheWorkerBesideBothThreadsAndTheOpenStudio)
{
    ASSERT_TRUE (waitFor ([&] { return !manager->getDevices().empty() && manager->getDevices()[0].open; }));
    const auto folder = tempFolder.getFile().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 0; i < 20; ++i)
    {
        auto p = mappertest::profileFor ("user-pad-" + juce::String (i), "Pad One");
        p.name = "Pad " + juce::String (i);
        p.mappings.push_back (mappertest::mapping (MidiControllerProfile::messageNote, 1, 36, "deck1.cue"));
        ASSERT_TRUE (folder.getChildFile ("pad" + juce::String (i) + ".kelvomidi.xml")
                         .replaceWithText (MidiControllerProfileLibrary::profileFileText (p)));
    }
    auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();
    f1.name = "Imported F1";
    ASSERT_TRUE (folder.getChildFile ("f1.kelvohid.xml")
                     .replaceWithText (kelvo::hid::ProfileLibrary::profileFileText (f1)));

    startFeeders();
    ASSERT_TRUE (liveActionsRun());
    auto page = std::make_unique<MidiLearnComponent> (*mapper, manager.get());
    click (page->getStudioButton());
    const int before = mapper->getProfileLibrary().countProfiles();
    page->handleImportResult (folder);
    ASSERT_TRUE (waitFor ([&] { return !page->isImporting(); }));
    EXPECT_EQ (mapper->getProfileLibrary().countProfiles(), before + 20);
    auto& emulator = *page->getStudioWindow()->getStudio().getEmulator();
    EXPECT_TRUE (waitFor (
        [&]
        {
            return emulator.getEntries().size() ==
                   (size_t)mapper->getProfileLibrary().countProfiles() + manager->getProfiles().size();
        }));
    EXPECT_TRUE (liveActionsRun());
    closeAllAlerts();

    page->handleImportResult (folder);
    page.reset();
    EXPECT_TRUE (liveActionsRun());
}
