#include "audio/AudioEngine.h"
#include "audio/tests/AudioFixtures.h"
#include "settings/Settings.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double deviceRate = 44100.0;
constexpr int waitLimitMs = 5000;

juce::File writeToneFile (const juce::String& name, double seconds, double hz, double fileRate)
{
    const auto file = kelvotest::freshFolder ("preview-" + name).getChildFile (name + ".wav");
    EXPECT_TRUE (kelvotest::writeTone (file, seconds, hz, fileRate, 2, 0.5f));
    return file;
}

// The file is opened on the read-ahead thread; waits (bounded) until that is done.
bool waitForOpen (AudioEngine& engine)
{
    return kelvotest::runMessageLoopUntil ([&] { return !engine.isPreviewLoading(); }, waitLimitMs);
}

// Renders device buffers on its own thread, as a sound card would, while the test thread
// steers the player (stopping the transport waits for the device to confirm).
struct DeviceThread
{
    explicit DeviceThread (kelvotest::TestAudioDevice& d) : device (d)
    {
        thread = std::thread (
            [this]
            {
                while (running.load())
                {
                    device.process (block);
                    float peak = 0.0f;
                    for (int i = 0; i < block; ++i)
                        peak = std::max (peak, std::abs (device.getOutput (0)[i]));
                    lastPeak.store (peak);
                    if (peak > loudest.load())
                        loudest.store (peak);
                    blocks.fetch_add (1);
                    std::this_thread::yield();
                }
            });
    }
    ~DeviceThread()
    {
        running = false;
        thread.join();
    }
    // Waits (bounded) until a few more buffers were rendered.
    bool waitBlocks (long count)
    {
        const long target = blocks.load() + count;
        return kelvotest::runMessageLoopUntil ([&] { return blocks.load() >= target; }, waitLimitMs);
    }

    kelvotest::TestAudioDevice& device;
    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::atomic<float> lastPeak{ 0.0f };
    // The loudest buffer since the last reset: the free-running thread may play a short rest of
    // a file to its end between two looks of the waiting test, so a last-buffer check can miss it.
    std::atomic<float> loudest{ 0.0f };
    std::thread thread;
};

// Renders buffers until the pre-listen output sounds (the read-ahead thread has caught up),
// then returns the next `count` samples of the left output.
std::vector<float> captureSound (kelvotest::TestAudioDevice& device, int count)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
    bool sounding = false;
    while (!sounding && juce::Time::getMillisecondCounter() < end)
    {
        device.process (block);
        sounding = kelvotest::rms (device.getOutput (0), block) > 0.1f;
        if (!sounding)
            std::this_thread::yield();
    }
    std::vector<float> out;
    if (!sounding)
        return out;
    while ((int)out.size() < count)
    {
        device.process (block);
        out.insert (out.end(), device.getOutput (0), device.getOutput (0) + block);
    }
    return out;
}
} // namespace

TEST (PrelistenPlayer, BeforeAnyDeviceNothingIsKnownAndToggleWithoutAFileDoesNothing)
{
    AudioEngine engine (nullptr);
    ASSERT_EQ (engine.getDeviceManager().getCurrentAudioDevice(), nullptr) << "this machine opened a device";

    engine.togglePreview();
    EXPECT_FALSE (engine.isPreviewPlaying());
    EXPECT_EQ (engine.getPreviewLength(), 0.0);

    engine.loadPreview (writeToneFile ("early", 1.0, 440.0, 44100.0), 0.5);
    EXPECT_EQ (engine.getPreviewLength(), 0.0); // the transport has no rate yet
    EXPECT_EQ (engine.getPreviewPosition(), 0.0);
    engine.setPreviewPosition (0.3);
    EXPECT_EQ (engine.getPreviewPosition(), 0.0);
}

TEST (PrelistenPlayer, PlaysAFileAtItsOwnRateThroughTheDevice)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, deviceRate });
    ASSERT_NE (device, nullptr);

    // 22.05 kHz file on a 44.1 kHz device: the transport resamples.
    engine.loadPreview (writeToneFile ("tone", 4.0, 1000.0, 22050.0), -5.0);
    ASSERT_TRUE (waitForOpen (engine));
    EXPECT_NEAR (engine.getPreviewLength(), 4.0, 0.01);
    EXPECT_EQ (engine.getPreviewPosition(), 0.0); // a negative start starts at 0
    EXPECT_FALSE (engine.isPreviewPlaying());     // loading does not start
    for (int b = 0; b < 10; ++b)
        device->process (block);
    EXPECT_EQ (kelvotest::rms (device->getOutput (0), block), 0.0f);

    engine.togglePreview();
    EXPECT_TRUE (engine.isPreviewPlaying());
    const auto out = captureSound (*device, 16384);
    ASSERT_FALSE (out.empty()) << "no sound within " << waitLimitMs << " ms";
    EXPECT_NEAR (kelvotest::dominantFrequency (out.data(), (int)out.size(), deviceRate), 1000.0, 5.0);
    EXPECT_NEAR (kelvotest::rms (out.data(), (int)out.size()), 0.5f / std::sqrt (2.0f), 0.03f);
    EXPECT_GT (engine.getPreviewPosition(), 16384 / deviceRate - 0.01);

    engine.setPreviewPosition (2.5);
    EXPECT_NEAR (engine.getPreviewPosition(), 2.5, 0.001);
    engine.setPreviewPosition (-1.0);
    EXPECT_NEAR (engine.getPreviewPosition(), 0.0, 0.001);
}

TEST (PrelistenPlayer, ASecondLoadStopsTheFirstAndWaitsForToggle)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, deviceRate });
    ASSERT_NE (device, nullptr);
    const auto first = writeToneFile ("first", 3.0, 440.0, 44100.0);
    // Long enough that the stop below always finds it still playing: past its end a toggle
    // would start it again from the top.
    const auto second = writeToneFile ("second", 6.0, 880.0, 48000.0);

    DeviceThread running (*device);
    engine.loadPreview (first, 0.0);
    engine.togglePreview();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return running.lastPeak.load() > 0.3f; }, waitLimitMs));

    engine.loadPreview (second, 1.25);
    EXPECT_FALSE (engine.isPreviewPlaying());
    ASSERT_TRUE (waitForOpen (engine));
    EXPECT_NEAR (engine.getPreviewLength(), 6.0, 0.01);
    ASSERT_TRUE (running.waitBlocks (3));
    EXPECT_EQ (running.lastPeak.load(), 0.0f);
    EXPECT_NEAR (engine.getPreviewPosition(), 1.25, 0.001); // nothing moved while stopped

    running.loudest = 0.0f;
    engine.togglePreview();
    EXPECT_TRUE (engine.isPreviewPlaying());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return running.loudest.load() > 0.3f; }, waitLimitMs));
    engine.togglePreview();
    EXPECT_FALSE (engine.isPreviewPlaying());
    ASSERT_TRUE (running.waitBlocks (3));
    EXPECT_EQ (running.lastPeak.load(), 0.0f);

    // Play on from a known place, well before the end of the file.
    engine.setPreviewPosition (1.25);
    running.loudest = 0.0f;
    engine.togglePreview();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return running.loudest.load() > 0.3f; }, waitLimitMs));
    engine.stopPreview();
    EXPECT_FALSE (engine.isPreviewPlaying());
}

// At the end the player stops by itself; play then starts the file again from its beginning, and
// a jump after the end stays stopped until play.
TEST (PrelistenPlayer, PlayAfterTheEndStartsAgainFromTheBeginning)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, deviceRate });
    ASSERT_NE (device, nullptr);
    constexpr double length = 0.5;
    engine.loadPreview (writeToneFile ("short", length, 440.0, 44100.0), 0.0);
    ASSERT_TRUE (waitForOpen (engine));
    const auto playToTheEnd = [&]
    {
        return kelvotest::runMessageLoopUntil (
            [&]
            {
                device->process (block);
                return !engine.isPreviewPlaying();
            },
            waitLimitMs);
    };

    engine.togglePreview();
    ASSERT_TRUE (playToTheEnd());
    EXPECT_NEAR (engine.getPreviewPosition(), length, 0.02);
    device->process (block);
    EXPECT_EQ (kelvotest::rms (device->getOutput (0), block), 0.0f);

    engine.togglePreview();
    EXPECT_TRUE (engine.isPreviewPlaying());
    EXPECT_NEAR (engine.getPreviewPosition(), 0.0, 0.001);
    const auto out = captureSound (*device, 4096);
    ASSERT_FALSE (out.empty()) << "play at the end played nothing";
    EXPECT_NEAR (kelvotest::dominantFrequency (out.data(), (int)out.size(), deviceRate), 440.0, 10.0);
    EXPECT_LT (engine.getPreviewPosition(), length / 2);

    ASSERT_TRUE (playToTheEnd());
    engine.setPreviewPosition (0.25);
    EXPECT_FALSE (engine.isPreviewPlaying());
    for (int b = 0; b < 4; ++b)
        device->process (block);
    EXPECT_EQ (kelvotest::rms (device->getOutput (0), block), 0.0f);
    EXPECT_NEAR (engine.getPreviewPosition(), 0.25, 0.001);
    engine.togglePreview();
    ASSERT_FALSE (captureSound (*device, block).empty());
    EXPECT_GT (engine.getPreviewPosition(), 0.25);
}

TEST (PrelistenPlayer, AnUnreadableFileLeavesNothingLoaded)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, deviceRate });
    ASSERT_NE (device, nullptr);
    engine.loadPreview (writeToneFile ("before", 1.0, 440.0, 44100.0), 0.0);
    ASSERT_TRUE (waitForOpen (engine));
    ASSERT_GT (engine.getPreviewLength(), 0.0);

    const auto text = kelvotest::freshFolder ("preview-bad").getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("no audio here"));
    for (const auto& file : { text, text.getSiblingFile ("missing.wav") })
    {
        engine.loadPreview (file, 0.0);
        EXPECT_EQ (engine.getPreviewLength(), 0.0);
        ASSERT_TRUE (waitForOpen (engine));
        EXPECT_EQ (engine.getPreviewLength(), 0.0);
        engine.togglePreview();
        EXPECT_FALSE (engine.isPreviewPlaying());
        engine.setPreviewPosition (1.0);
        EXPECT_EQ (engine.getPreviewPosition(), 0.0);
    }
}

TEST (PrelistenPlayer, TheLowResourceModeStartsTheReadAheadThreadOnFirstUse)
{
    settings::daZoLowResMode = true;
    {
        AudioEngine engine (nullptr);
        auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, deviceRate });
        ASSERT_NE (device, nullptr);
        engine.loadPreview (writeToneFile ("lowres", 2.0, 660.0, 44100.0), 0.0);
        engine.togglePreview();
        const auto out = captureSound (*device, 8192);
        ASSERT_FALSE (out.empty()) << "the read-ahead thread never delivered";
        EXPECT_NEAR (kelvotest::dominantFrequency (out.data(), (int)out.size(), deviceRate), 660.0, 5.0);
    }
    settings::daZoLowResMode = false;
}
