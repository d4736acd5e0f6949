// The manager's devices on the fake back end, one loop turn at a time: which devices a profile
// opens, refused interfaces, open and set-up failures, read errors, reloads and shut-down.

#include "controllers/hid/tests/ManagerTestSupport.h"

#include <chrono>

using namespace hidtest;

namespace
{
// Stores profiles, adds fake devices, starts a manager and steps its loop with turn(), then checks
// the device list against the opens, closes and writes the fake has logged. The writes tell how a
// device was left: 81 01 is the initialise report, 82 00 the shutdown report, and the latter is
// expected on reload and exit but not after a failed read. Tests that call start (true) run the
// real thread instead, so they poll up to a deadline and take hid->lock before touching the fake's
// fields.
const juce::String padPath ("/dev/hidraw-pad");

// Two profiles compete for one device with interface 2, usage page 0xFF01 and usage 1, and the
// winner shows how the fields weigh. Interface equals usage page plus usage and beats usage page
// alone; serial beats product text. On equal weight b-pad wins, being the later one.
TEST_F (ManagerFixture, ProfileChoiceFollowsScoreAndLibraryOrder)
{
    struct Case
    {
        const char* name;
        P::Device first;
        P::Device second;
        const char* expected; // profile id, or "" for no match
    };
    // -1, the zeros and the empty texts leave their fields open, so this entry asks for nothing
    // but vendor and product id.
    const P::Device plain{ padVid, padPid, -1, 0, 0, {}, {} };
    // The tie between interface and usage page plus usage runs in both orders. b-pad wins each
    // time, so the position decides and not the kind of field.
    const Case cases[] = {
        { "tie goes to the later profile", plain, plain, "b-pad" },
        { "interface beats a later plain entry", { padVid, padPid, 2, 0, 0, {}, {} }, plain, "a-pad" },
        { "interface ties usage page and usage",
          { padVid, padPid, 2, 0, 0, {}, {} },
          { padVid, padPid, -1, 0xFF01, 0x0001, {}, {} },
          "b-pad" },
        { "usage page and usage tie interface",
          { padVid, padPid, -1, 0xFF01, 0x0001, {}, {} },
          { padVid, padPid, 2, 0, 0, {}, {} },
          "b-pad" },
        { "usage page alone loses to interface",
          { padVid, padPid, 2, 0, 0, {}, {} },
          { padVid, padPid, -1, 0xFF01, 0, {}, {} },
          "a-pad" },
        { "serial and product text ignore case",
          { padVid, padPid, -1, 0, 0, "sn-/dev/", {} },
          { padVid, padPid, -1, 0, 0, {}, "TEST PAD" },
          "a-pad" },
        { "wrong interface and wrong product match nothing",
          { padVid, padPid, 3, 0, 0, {}, {} },
          { padVid, padPid, -1, 0, 0, {}, "Other" },
          "" },
        { "other product id matches nothing",
          { padVid, 0x0002, -1, 0, 0, {}, {} },
          { padVid, 0x0003, -1, 0, 0, {}, {} },
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // openCount is checked per case, so each case needs a fake that has logged nothing yet.
        hid = std::make_shared<FakeHid>();
        hid->add (padVid, padPid, padPath + "0", "Test Pad", 0xFF01, 0x0001, 2);
        // Clears the folder so that no profile of the case before can compete.
        profileFolder().deleteRecursively();
        auto a = padProfile ("a-pad");
        a.devices = { c.first };
        auto b = padProfile ("b-pad");
        b.devices = { c.second };
        store (a);
        store (b);
        start();
        turn();

        const auto devices = manager->getDevices();
        if (juce::String (c.expected).isEmpty())
        {
            // A device that no profile matches is left out of the list altogether, not shown as
            // closed.
            EXPECT_TRUE (devices.empty());
            EXPECT_EQ (hid->openCount (padPath + "0"), 0);
        }
        else
        {
            ASSERT_EQ (devices.size(), 1u);
            EXPECT_EQ (devices[0].profileId, c.expected);
            EXPECT_TRUE (devices[0].open);
            EXPECT_EQ (devices[0].interfaceNumber, 2);
            EXPECT_EQ (devices[0].serial, "SN-" + padPath + "0");
        }
        // Ends this manager before the next case deletes its profile folder.
        manager.reset();
    }
}

TEST_F (ManagerFixture, OnlyNamedDevicesAreEnumeratedAndKeyboardsMiceAndKeysAreRefused)
{
    store (padProfile());
    hid->add (padVid, padPid, "/dev/hidraw-vendor");
    hid->add (0x0001, 0x0002, "/dev/hidraw-unnamed");
    // The profile names these ids too; a composite node with one keyboard collection is refused
    // as a whole.
    auto p = padProfile ("b-pad");
    p.devices = { { 0x2222, 0x0001, -1, 0, 0, {}, {} },
                  { 0x2222, 0x0002, -1, 0, 0, {}, {} },
                  { 0x2222, 0x0003, -1, 0, 0, {}, {} },
                  { 0x2222, 0x0004, -1, 0, 0, {}, {} } };
    store (p);
    // These usages are fixed by the HID standard: page 0x01 with usage 0x06 is a keyboard and with
    // 0x02 a mouse, and page 0xF1D0 belongs to FIDO security keys.
    hid->add (0x2222, 0x0001, "/dev/hidraw-keyboard", "Keys", 0x01, 0x06);
    hid->add (0x2222, 0x0002, "/dev/hidraw-mouse", "Mouse", 0x01, 0x02);
    hid->add (0x2222, 0x0003, "/dev/hidraw-key", "Key", 0xF1D0, 0x01);
    // Both entries share one path, as one node with two collections does. The harmless one comes
    // first, so all entries of a path must be looked at before it is opened.
    hid->add (0x2222, 0x0004, "/dev/hidraw-composite", "Composite", 0xFF00, 0x01);
    hid->add (0x2222, 0x0004, "/dev/hidraw-composite", "Composite", 0x01, 0x06);
    start();
    turn();

    const auto devices = manager->getDevices();
    ASSERT_EQ (devices.size(), 1u);
    EXPECT_EQ (devices[0].path, "/dev/hidraw-vendor");
    for (const auto* path : { "/dev/hidraw-unnamed", "/dev/hidraw-keyboard", "/dev/hidraw-mouse",
                              "/dev/hidraw-key", "/dev/hidraw-composite" })
        EXPECT_EQ (hid->openCount (path), 0) << path;

    const std::lock_guard<std::mutex> g (hid->lock);
    for (const auto& [vid, pid] : hid->enumerated)
    {
        // For hidapi a vendor id of 0 means every vendor, which would list devices that no profile
        // names.
        EXPECT_NE (vid, 0);
        EXPECT_NE (vid, 0x0001) << "a pair no profile names was enumerated";
    }
}

TEST_F (ManagerFixture, OpenFailureIsListedAndRetriedAtTheNextRescan)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath).openFails = true;
    start();
    turn();
    auto d = listed (padPath);
    EXPECT_FALSE (d.open);
    EXPECT_EQ (d.lastError, juce::String (juce::CharPointer_UTF8 (
                                "Ger\xc3\xa4t kann nicht ge\xc3\xb6"
                                "ffnet werden (Zugriffsrecht oder bereits exklusiv belegt)")));
    EXPECT_TRUE (manager->getStatusText().endsWith ("1 Zugriffsfehler"));

    {
        // The inner block gives the lock back before turn(), which runs the manager's HID calls on
        // this same thread; a std::mutex cannot be taken twice by one thread.
        const std::lock_guard<std::mutex> g (hid->lock);
        hid->find (padPath)->openFails = false;
    }
    // The argument moves the test's clock. At 1000 ms the old failure still stands although the
    // device would now open; at 2000 ms the rescan tries again.
    turn (1000.0);
    EXPECT_FALSE (listed (padPath).open) << "no rescan before 2000 ms";
    turn (1000.0);
    d = listed (padPath);
    EXPECT_TRUE (d.open);
    EXPECT_TRUE (d.lastError.isEmpty());
}

// In both cases the open itself succeeds and a later step fails, so the manager holds a handle it
// has to close: one open, one close, and the entry stays listed with its error.
TEST_F (ManagerFixture, SetUpFailuresCloseTheDeviceWithTheirText)
{
    struct Case
    {
        const char* name;
        int nonBlocking;
        int failWrites;
        const char* expected;
    };
    const Case cases[] = {
        { "non-blocking mode refused", -1, 0, "HID-Ger\xc3\xa4t konnte nicht initialisiert werden" },
        { "initialise report not written", 0, 1,
          "HID-Initialisierungsreport konnte nicht vollst\xc3\xa4ndig gesendet werden" },
    };
    store (padProfile());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hid = std::make_shared<FakeHid>();
        hid->add (padVid, padPid, padPath).nonBlockingResult = c.nonBlocking;
        hid->failWrites = c.failWrites;
        start();
        turn();
        const auto d = listed (padPath);
        EXPECT_FALSE (d.open);
        EXPECT_EQ (d.lastError, juce::String (juce::CharPointer_UTF8 (c.expected)));
        EXPECT_EQ (hid->openCount (padPath), 1);
        EXPECT_EQ (hid->closes, 1);
        manager.reset();
        // Still 1, because the handle went at the failure and the destructor must not close it
        // again.
        EXPECT_EQ (hid->closes, 1) << "a device that never opened gets no shutdown reports";
    }
}

TEST_F (ManagerFixture, OpenSendsInitialiseReportsAndReloadAndExitSendShutdownReports)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    start();
    turn();

    auto writes = hid->takeWrites();
    // Output reports may follow in the same turn, so only the first write is pinned down.
    ASSERT_FALSE (writes.empty());
    EXPECT_TRUE (writes[0].feature);
    EXPECT_EQ (writes[0].bytes, (Bytes{ 0x81, 0x01 }));
    const auto recent = manager->getRecentReports();
    ASSERT_FALSE (recent.empty());
    EXPECT_EQ (recent[0].direction, "feature-out");
    EXPECT_EQ (recent[0].bytes, "81 01");
    EXPECT_EQ (recent[0].profile, "test-pad");

    // Saving asks the thread to reload: shutdown reports, then the device opens on the new copy.
    auto changed = padProfile();
    changed.name = "Renamed";
    ASSERT_TRUE (manager->saveProfile (changed).wasOk());
    turn();
    writes = hid->takeWrites();
    // The order matters here: the old copy's shutdown report has to reach the device before the
    // new copy's initialise report.
    ASSERT_GE (writes.size(), 2u);
    EXPECT_EQ (writes[0].bytes, (Bytes{ 0x82, 0x00 }));
    EXPECT_EQ (writes[1].bytes, (Bytes{ 0x81, 0x01 }));
    EXPECT_EQ (listed (padPath).profileName, "Renamed");
    EXPECT_EQ (hid->openCount (padPath), 2);

    manager.reset();
    writes = hid->takeWrites();
    // takeWrites() above emptied the log, so exit sends the shutdown report and nothing else.
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].bytes, (Bytes{ 0x82, 0x00 }));
    EXPECT_EQ (hid->exitCalls, 1);
}

TEST_F (ManagerFixture, ReadErrorClosesWithoutShutdownAndReopensWithFreshStates)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    start();
    turn();
    // The button goes down and raises a press, while the encoder's first value, 5, only seeds. The
    // next report holds the button and moves to 6, which leaves just a delta of 1.
    hid->queue (padPath, padReport (1, 5));
    turn();
    EXPECT_EQ (recorder.take(), juce::StringArray ({ "press t.button" }));
    hid->queue (padPath, padReport (1, 6));
    turn();
    EXPECT_EQ (recorder.take(), juce::StringArray ({ "delta t.encoder 1.0000" }));

    {
        const std::lock_guard<std::mutex> g (hid->lock);
        hid->find (padPath)->readError = true;
    }
    // Drops the writes of earlier turns, so that the check below sees only the turn with the
    // failed read.
    hid->takeWrites();
    turn();
    EXPECT_TRUE (hid->takeWrites().empty()) << "no shutdown reports after a read error";
    EXPECT_EQ (hid->closes, 1);

    // The next turn rescans at once and opens it again: initialise reports, new states.
    turn();
    EXPECT_EQ (hid->openCount (padPath), 2);
    const auto writes = hid->takeWrites();
    ASSERT_FALSE (writes.empty());
    EXPECT_EQ (writes[0].bytes, (Bytes{ 0x81, 0x01 }));
    // Had the old states survived, this report would give a delta of 1 from 6 and no press, as the
    // button was already down.
    hid->queue (padPath, padReport (1, 7));
    turn();
    EXPECT_EQ (recorder.take(), juce::StringArray ({ "press t.button" })) << "the encoder only seeds again";
}

TEST_F (ManagerFixture, UnpluggedDeviceClosesWithoutShutdownAtTheNextRescan)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    start();
    turn();
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        // The clock does not need to move for this: the failed read closes the device, and the
        // turn after it rescans without waiting for the interval.
        hid->find (padPath)->present = false;
    }
    hid->takeWrites();
    turn();
    // The read fails first; with the device gone the rescan lists nothing.
    turn();
    EXPECT_TRUE (manager->getDevices().empty());
    // 0x82 is the first byte of the shutdown report. Only that report is ruled out here, not other
    // writes.
    for (const auto& w : hid->takeWrites())
        EXPECT_NE (w.bytes[0], 0x82);
}

TEST_F (ManagerFixture, FailedInitLeavesNoDevicesAndSaysSo)
{
    store (padProfile());
    hid->add (padVid, padPid, padPath);
    hid->initResult = -1;
    start (true);
    // Read without any waiting, so the outcome of the initialisation has to be known by the time
    // start() returns.
    EXPECT_FALSE (manager->getStatusText().isEmpty());
    EXPECT_TRUE (manager->getStatusText().endsWith (
        juce::String (juce::CharPointer_UTF8 ("\xc2\xb7 hidapi konnte nicht initialisiert werden"))));
    manager.reset();
    EXPECT_EQ (hid->openCount (padPath), 0);
    // The exit call pairs with a successful initialisation: none here, one for a manager that came
    // up properly.
    EXPECT_EQ (hid->exitCalls, 0);
}

TEST_F (ManagerFixture, DestructorReturnsInTimeWithFourDevicesOpen)
{
    store (padProfile());
    hid->waitOnRead = true;
    for (int i = 0; i < 4; ++i)
        hid->add (padVid, padPid, padPath + juce::String (i));
    start (true);

    // The ten seconds only limit a failing run; the loop ends as soon as all four devices are
    // open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Counts open entries and not the size of the list, because a device can be listed while
    // closed.
    auto openDevices = [this]
    {
        int n = 0;
        for (const auto& d : manager->getDevices())
            n += d.open ? 1 : 0;
        return n;
    };
    while (openDevices() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (openDevices(), 4);

    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    // Staying below the limit shows that the thread ended by itself and the destructor's wait did
    // not run out.
    EXPECT_LT (took, std::chrono::milliseconds (Manager::stopTimeoutMs));

    int shutdowns = 0;
    // Compares the whole report, so output reports sent during the run are not counted. Four
    // matches mean that each device was left in the regular way.
    for (const auto& w : hid->takeWrites())
        shutdowns += w.bytes == Bytes{ 0x82, 0x00 } ? 1 : 0;
    EXPECT_EQ (shutdowns, 4);
}

TEST_F (ManagerFixture, ProfileFolderLiesBesideTheSettingsFileOrInTheDataFolder)
{
    start();
    EXPECT_EQ (manager->getProfileFolder(), profileFolder());
    manager.reset();

    Manager::Options options;
    options.startThread = false;
    // Without properties there is no settings file to lie beside, so the folder must come from the
    // data folder. No thread is started, as only the path is asked for.
    manager = std::make_unique<Manager> (*registry, nullptr, std::make_unique<FakeHidBackend> (hid), options);
    const auto fallback = manager->getProfileFolder();
    // Only the last two names are compared, because what lies above them depends on the platform
    // and the user.
    EXPECT_EQ (fallback.getFileName(), kelvo::hid::ProfileLibrary::folderName);
    EXPECT_EQ (fallback.getParentDirectory().getFileName(), "KelvoPro");
}
} // namespace

namespace
{
// Stands in for the current logger and keeps the messages. The lock is needed because the HID
// thread may log while the test thread does.
struct LogLines : juce::Logger
{
    std::mutex lock;
    juce::StringArray lines;
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> g (lock);
        lines.add (message);
    }
};

// Catches the HID thread inside a read that outlasts the stop time. The destructor must log this
// once and keep waiting, since a thread that still runs would use members of a freed manager.
TEST_F (ManagerFixture, ThreadThatMissesTheStopTimeIsWaitedForNotKilled)
{
    // The extra 600 ms make sure the wait runs out although part of the stall has passed before
    // the destructor starts.
    constexpr int hangMs = Manager::stopTimeoutMs + 600;
    store (padProfile());
    hid->waitOnRead = true;
    hid->add (padVid, padPid, padPath);
    start (true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while ((manager->getDevices().empty() || !manager->getDevices()[0].open) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (manager->getDevices().empty());
    // A report that changes nothing, to know the thread has been through a turn since the device
    // opened: its first output reports go out in that turn, not after the hung read.
    hid->queue (padPath, padReport (0, 0));
    auto queuedTaken = [this]
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        return hid->find (padPath)->reads.empty();
    };
    while (!queuedTaken() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (queuedTaken());

    {
        const std::lock_guard<std::mutex> g (hid->lock);
        // Set only after the queued report was taken, so the stall hits a later read and not the
        // turn in which the first output reports go out.
        hid->stallNextReadMs = hangMs;
    }
    auto stallTaken = [this]
    {
        const std::lock_guard<std::mutex> g (hid->lock);
        // The value falls back to 0 once a read has taken the stall up, which tells the test that
        // the thread is now stuck.
        return hid->stallNextReadMs == 0;
    };
    while (!stallTaken() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (stallTaken()) << "the thread is inside the hung read";

    LogLines log;
    auto* previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (&log);
    // Discards the initialise and output reports, so the single write expected below can only come
    // from the shutdown.
    hid->takeWrites();
    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    // JUCE keeps just a pointer, so the old logger must return before log goes out of scope. This
    // comes ahead of the checks, as a failed ASSERT leaves the test at once.
    juce::Logger::setCurrentLogger (previous);

    // A lower bound only, since the time beyond the limit depends on how much of the stall was
    // already over.
    EXPECT_GE (took, std::chrono::milliseconds (Manager::stopTimeoutMs));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("HID-Thread"));
    // The thread ran to its end: the shutdown report went out before the manager was freed.
    const auto writes = hid->takeWrites();
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].bytes, (Bytes{ 0x82, 0x00 }));
}
} // namespace
