/*
 * Runs the main component on stored streaming settings with a fake encoder in place of ffmpeg, and
 * follows the on-air state from the service to the badges in the status bar and the mixer. The
 * service changes state by itself; the badges follow only when the main component's timer callback
 * runs.
 */
#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "streaming/StreamingService.h"
#include "streaming/tests/StreamingTestSupport.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/streaming/OnAirPanel.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

namespace
{
using apptest::SettingsFolder;
using streaming::StreamingService;

TEST (MainStreaming, StoredSettingsReachTheServiceAndTheOneSecondPollSetsBothBadges)
{
    // Declared before the main component, so both outlive it even when a failed ASSERT leaves the
    // test early.
    streamtest::FakeEncoderRun run;
    SettingsFolder settings ("streaming");
    auto& user = settings.user();
    user.setValue ("streaming.ffmpegPath", KELVO_FAKE_ENCODER);
    user.setValue ("streaming.serverUrl", "rtmp://127.0.0.1:1/live");
    user.setValue ("streaming.streamKey", "KEY");
    user.setValue ("streaming.fps", 5);

    MainComponent::Options options;
    options.commandLine = juce::String();
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return main->isLibraryReady(); }, streamtest::waitMs));

    auto* service = main->getStreamingService();
    ASSERT_NE (service, nullptr);
    EXPECT_EQ (service->getSettings().serverUrl, "rtmp://127.0.0.1:1/live");
    // The stored 5 comes back as 10: the frame rate is not taken over as it stands.
    EXPECT_EQ (service->getSettings().fps, 10);
    auto* mixer = main->getMixerPanel();
    ASSERT_NE (mixer, nullptr);
    EXPECT_NE (dynamic_cast<streaming::OnAirPanel*> (mixer->getOnAirPanel()), nullptr);

    auto* device =
        kelvotest::openTestDevice (main->getAudioEngine()->getDeviceManager(), { 2, 256, 48000.0 });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (service->start());
    // Each pass of the predicate pushes a block through the device by hand, so audio keeps flowing
    // during the wait.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            return service->getStatus() == StreamingService::onAir;
        },
        streamtest::waitMs));
    EXPECT_FALSE (main->getStatusBar()->isOnAir());
    // Called directly, which spares the test a wait for the timer.
    main->timerCallback();
    EXPECT_TRUE (main->getStatusBar()->isOnAir());
    EXPECT_TRUE (mixer->isOnAir());

    service->stop();
    main->timerCallback();
    EXPECT_FALSE (main->getStatusBar()->isOnAir());
    EXPECT_FALSE (mixer->isOnAir());

    bool done = false;
    main->requestShutdown ([&] { done = true; });
    // The component is destroyed only after the shutdown has reported back through the callback.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, streamtest::waitMs));
    main.reset();
}
} // namespace
