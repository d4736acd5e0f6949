// The pre-listen player with the device thread running on its own (also run under
// ThreadSanitizer): the message thread plays, seeks and stops while the file keeps reaching its
// end, and play after the end always sounds again.
#include "audio/AudioEngine.h"
#include "audio/tests/AudioFixtures.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (PreviewConcurrency, PlayAfterTheEndSoundsAgainWhileTheDeviceRuns)
{
    constexpr int block = 256;
    constexpr int waitMs = 10000;
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, 44100.0 });
    ASSERT_NE (device, nullptr);
    const auto file = kelvotest::freshFolder ("preview-concurrency").getChildFile ("short.wav");
    ASSERT_TRUE (kelvotest::writeTone (file, 0.2, 440.0, 44100.0, 2, 0.5f));
    engine.loadPreview (file, 0.0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !engine.isPreviewLoading(); }, waitMs));

    std::atomic<bool> running{ true };
    std::atomic<long> soundingBlocks{ 0 };
    std::thread deviceThread (
        [&]
        {
            while (running.load())
            {
                device->process (block);
                if (kelvotest::rms (device->getOutput (0), block) > 0.1f)
                    soundingBlocks.fetch_add (1);
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        const auto before = soundingBlocks.load();
        engine.togglePreview();
        EXPECT_TRUE (engine.isPreviewPlaying());
        if (round % 3 == 1)
            engine.setPreviewPosition (0.05); // a jump while playing plays on
        if (round % 3 == 2)
        {
            engine.togglePreview(); // stopped before the end: play goes on from there
            engine.togglePreview();
        }
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return soundingBlocks.load() > before; }, waitMs))
            << "play sounded nothing";
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !engine.isPreviewPlaying(); }, waitMs))
            << "the end was never reached";
    }
    running = false;
    deviceThread.join();
}
