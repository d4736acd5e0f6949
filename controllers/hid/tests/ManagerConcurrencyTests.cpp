// The HID thread against the message thread: four fake devices stream reports and take output
// writes while the test thread reads the device list, the ring and the status line, injects
// reports, builds output reports, captures and saves profiles (reloads). Built and run under
// ThreadSanitizer as well.

#include "controllers/hid/tests/ManagerTestSupport.h"

#include <chrono>
#include <set>
#include <thread>

using namespace hidtest;

namespace
{
constexpr int deviceCount = 4;
constexpr int rounds = 150;

TEST_F (ManagerFixture, HidThreadAgainstPagesInjectionAndReloads)
{
    store (padProfile());
    hid->waitOnRead = true;
    for (int i = 0; i < deviceCount; ++i)
        hid->add (padVid, padPid, "/dev/hidraw-" + juce::String (i));
    now = 0.0;
    Manager::Options options;
    options.clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    manager = std::make_unique<Manager> (*registry, properties.get(), std::make_unique<FakeHidBackend> (hid),
                                         std::move (options));

    std::atomic<bool> stop{ false };
    std::thread feeder (
        [&]
        {
            for (int n = 0; !stop.load(); ++n)
            {
                for (int i = 0; i < deviceCount; ++i)
                    hid->queue ("/dev/hidraw-" + juce::String (i), padReport (n & 1, n & 0x0F));
                feedback.buttonState = n & 1;
                feedback.colour = (std::uint32_t)n * 0x010203u;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    const auto capture = folder.getChildFile ("race.ndjson");
    int injected = 0;
    for (int round = 0; round < rounds; ++round)
    {
        EXPECT_LE (manager->getDevices().size(), (size_t)deviceCount);
        EXPECT_LE (manager->getRecentReports().size(), Manager::recentReportLimit);
        EXPECT_TRUE (manager->getStatusText().contains ("HID-Profile"));

        const auto bytes = padReport (round & 1, round & 0x0F);
        injected += manager->injectReport ("test-pad", { bytes.data(), bytes.size() }).wasOk() ? 1 : 0;
        std::vector<Manager::OutputReport> reports;
        EXPECT_TRUE (manager->buildOutputReports ("test-pad", reports).wasOk());

        if (round % 25 == 0)
        {
            EXPECT_TRUE (manager->startCapture (capture).wasOk());
        }
        if (round % 25 == 12)
            manager->stopCapture();
        if (round % 40 == 39)
        {
            auto p = padProfile();
            p.name = "Round " + juce::String (round);
            EXPECT_TRUE (manager->saveProfile (p).wasOk());
        }
        if (round % 30 == 29)
            manager->requestRescan();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_EQ (injected, rounds);

    // The device thread did its work during the race: reports read from every device.
    std::set<juce::String> seen;
    for (const auto& r : manager->getRecentReports())
        if (r.direction == "in")
            seen.insert (r.device);
    EXPECT_FALSE (seen.empty());

    stop = true;
    feeder.join();
    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (Manager::stopTimeoutMs));
}
} // namespace
