#include "streaming/tests/StreamingTestSupport.h"

#include <thread>

namespace
{
using streaming::StreamingService;

// The audio thread renders through the engine (and so pushes into the service) while the
// message thread starts, stops and polls; run under ThreadSanitizer by CI as well.
TEST (StreamingConcurrency, PushSenderStartAndStopRunTogether)
{
    streamtest::FakeEncoderRun run;
    streamtest::ServiceFixture f;
    f.service->setSettings (f.settingsFor (KELVO_FAKE_ENCODER));

    std::atomic<bool> done{ false };
    std::thread audio (
        [&]
        {
            while (!done.load())
            {
                f.render();
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    for (int round = 0; round < 6; ++round)
    {
        ASSERT_TRUE (f.service->start());
        EXPECT_TRUE (streamtest::waitUntil (
            [&]
            {
                juce::ignoreUnused (f.service->getBufferedFrames(), f.service->getDroppedFrames(),
                                    f.service->getOnAirSeconds(), f.service->getSettings());
                return f.service->getStatus() == StreamingService::onAir;
            }));
        f.service->stop();
        EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
        EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    }
    done = true;
    audio.join();
    EXPECT_EQ (run.badSamples(), 0);
    EXPECT_GT (run.frames(), 0);
}
} // namespace
