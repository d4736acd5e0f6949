// The mixer panel moved and synced on the message thread while the audio thread renders and a
// controller thread writes the same engine values. CI also runs this under ThreadSanitizer.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "core/ThreadRole.h"
#include "testing/TestAudioDevice.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using mixertest::child;

// Three threads share one engine: this one plays the message thread, one renders blocks and one
// writes engine fields directly. While they race, only finite output is asked for; control
// positions are compared after both threads have been joined, when nothing else writes.
TEST (MixerConcurrency, PanelAndControllerMoveTheMixerWhileTheEngineRenders)
{
    constexpr int block = 256;
    constexpr int rounds = 3000;
    constexpr unsigned seed = 23;
    mixertest::LookSettings look (2, false);
    AudioEngine engine{ nullptr };
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, block });
    // This fatal check returns from the test, so it has to come before the threads start: leaving
    // with a joinable std::thread would terminate the process.
    ASSERT_NE (device, nullptr);
    for (int d = 0; d < 2; ++d)
    {
        engine.getDeck (d).installTrack (kelvotest::makeToneTrack (2.0, 220.0 * (d + 1), 0.7f));
        engine.getDeck (d).togglePlay();
    }

    MixerPanel panel (engine);
    panel.setSmallDisplay (false);
    panel.setBounds (0, 0, 400, 600);
    mixertest::OnScreen shown (panel);
    panel.setAutoMixActive (true);

    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::atomic<bool> badSample{ false };
    std::thread audio (
        [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            while (running.load())
            {
                device->process();
                // The samples are read on the thread that renders them, between two blocks. The
                // flag is set here and not cleared again, so a single NaN or infinity is
                // remembered to the end.
                for (int ch = 0; ch < 4; ++ch)
                    for (int i = 0; i < block; ++i)
                        if (!std::isfinite (device->getOutput (ch)[i]))
                            badSample = true;
                blocks.fetch_add (1);
            }
        });

    // A controller: the values its actions write, from its own thread.
    std::thread controller (
        [&]
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            for (int i = 0; i < rounds; ++i)
            {
                // Since 4 and 3 share no factor, 12 rounds give each strip each crossfader side.
                // midOn follows i % 2 instead, so even strips get 0 and odd ones 1.
                auto& c = engine.getChannelStrip (i % 4);
                c.volume = unit (random);
                c.eqLow = 2.0f * unit (random);
                c.filter = 2.0f * unit (random) - 1.0f;
                c.midOn = (std::uint8_t) (i % 2);
                engine.crossfader = unit (random);
                engine.masterGain = unit (random);
                engine.headphoneGain = unit (random);
                engine.crossfaderAssign[(size_t)(i % 4)] = i % 3;
                engine.setCueEnabled (i % 4, i % 3 == 0);
                engine.boostOn = i % 5 == 0;
                engine.limiterOn = i % 7 != 0;
                if (i % 50 == 0)
                    std::this_thread::yield();
            }
        });

    // The message thread: moves controls, syncs, and lets the meters and the switch poll.
    std::mt19937 random (seed + 1);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const char* stripKnobs[] = { "trim", "hi", "mid", "low", "color", "fader" };
    auto& limiter = child<MixerPanel::LimiterIndicator> (panel, "limiter");
    for (int i = 0; i < rounds; ++i)
    {
        auto& strip = panel.getStrip (i % 4);
        // With 4 strips and 6 names, strips 0 and 2 meet trim, mid and color, while strips 1 and 3
        // meet hi, low and fader.
        auto& knob = child<juce::Slider> (strip, stripKnobs[i % 6]);
        // Random travel from 0 to 1 is mapped to the knob's own range, so one generator suits them
        // all. The synchronous notification runs the handlers before setValue returns.
        knob.setValue (knob.proportionOfLengthToValue (unit (random)), juce::sendNotificationSync);
        child<juce::Slider> (panel, "crossfader").setValue (unit (random), juce::sendNotificationSync);
        child<juce::Slider> (panel, "master")
            .setValue (-60.0 + 66.0 * unit (random), juce::sendNotificationSync);
        child<juce::ComboBox> (panel, "curve").setSelectedId (1 + i % 3, juce::sendNotificationSync);
        child<juce::Button> (strip, "assign").onClick();
        child<juce::Button> (strip, "padLow").onClick();
        // This loop does not return to the message loop, so the timers are fired by hand, through
        // the base class where timerCallback is public.
        static_cast<juce::Timer&> (panel).timerCallback();
        static_cast<juce::Timer&> (child<MixerPanel::VUMeter> (panel, "meterLeft")).timerCallback();
        static_cast<juce::Timer&> (child<MixerPanel::VUMeter> (strip, "meter")).timerCallback();
        static_cast<juce::Timer&> (child<MixerPanel::PhaseMeter> (panel, "phaseMeter")).timerCallback();
        static_cast<juce::Timer&> (limiter).timerCallback();
    }

    controller.join();
    // Let the audio thread take the last values before it stops.
    const long seen = blocks.load();
    // Block seen + 1 may have begun before the last write. With seen at 100 the loop waits for
    // 104, so blocks 102 to 104 start after it.
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    // The flag has to fall before the join, or the audio loop would not end.
    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 4);
    EXPECT_FALSE (badSample.load());

    // Once everyone has stopped, one tick shows exactly what the engine holds.
    static_cast<juce::Timer&> (panel).timerCallback();
    for (int d = 0; d < 4; ++d)
    {
        auto& strip = panel.getStrip (d);
        // The fader shows the square root of the volume, so 0.25 stands at 0.5. The expected
        // values come from the engine, because which thread wrote last can differ from run to run.
        const float volume = engine.getChannelStrip (d).volume.load();
        EXPECT_NEAR (child<juce::Slider> (strip, "fader").getValue(),
                     std::sqrt (juce::jlimit (0.0f, 1.0f, volume)), 1e-6);
        EXPECT_NEAR (child<juce::Slider> (strip, "color").getValue(),
                     engine.getChannelStrip (d).filter.load(), 1e-6);
        EXPECT_EQ (child<juce::Button> (strip, "padMid").getToggleState(),
                   engine.getChannelStrip (d).midOn.load() != 0);
    }
    EXPECT_NEAR (child<juce::Slider> (panel, "crossfader").getValue(), engine.crossfader.load(), 1e-6);
}
