#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "streaming/StreamingService.h"
#include "testing/TestAudioDevice.h"
#include "vfx/engine/VfxEngine.h"

#include <thread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int block = 256;

// Keeps the largest |sample| and whether anything non-finite arrived.
struct LevelSink : AudioEngine::MasterAudioSink
{
    float peak = 0.0f;
    bool nonFinite = false;
    int pushes = 0;
    void push (const float* l, const float* r, int n) override
    {
        ++pushes;
        for (int i = 0; i < n; ++i)
        {
            nonFinite = nonFinite || !std::isfinite (l[i]) || !std::isfinite (r[i]);
            peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
        }
    }
    void reset() { *this = {}; }
};

struct ChainFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;

    void SetUp() override
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, block });
        ASSERT_NE (device, nullptr);
        engine.limiterOn = false;
    }

    void play (int deck, std::shared_ptr<LoadedTrack> track)
    {
        engine.getDeck (deck).installTrack (std::move (track));
        engine.getDeck (deck).togglePlay();
    }

    // Renders enough buffers for the decks' start fades and the engine's ramps to settle.
    void settle (int buffers = 8)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
    }

    float outputPeak (int channel) const
    {
        float p = 0.0f;
        for (int i = 0; i < block; ++i)
            p = std::max (p, std::abs (device->getOutput (channel)[i]));
        return p;
    }
};
} // namespace

TEST_F (ChainFixture, SilentDeckShowsNoPeakAndAddsNothing)
{
    play (0, kelvotest::makeToneTrack (2.0, 0.0, 0.3f));
    engine.setCueEnabled (1, true); // deck 2 is empty
    settle();

    EXPECT_NEAR (engine.getChannelStrip (0).peak.load(), 0.3f, 1e-6f);
    EXPECT_EQ (engine.getChannelStrip (1).peak.load(), 0.0f);
    EXPECT_NEAR (outputPeak (0), 0.3f, 1e-6f);
    EXPECT_EQ (outputPeak (2), 0.0f); // headphones: only deck 2 is cued, and it is silent
}

TEST_F (ChainFixture, NonFiniteDeckSamplesReachNoOutputAndNoSink)
{
    LevelSink first, second;
    engine.visualsSink = &first;
    engine.streamSink = &second;

    auto track = kelvotest::makeToneTrack (2.0, 0.0, 0.5f);
    for (int i = 300; i < 2000; i += 7)
        track->audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    track->audio.setSample (1, 900, std::numeric_limits<float>::infinity());
    play (0, track);
    engine.setCueEnabled (0, true);
    settle (12);

    EXPECT_FALSE (first.nonFinite);
    EXPECT_FALSE (second.nonFinite);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (device->getOutput (ch)[i])) << ch << " " << i;
    // The good samples still come through; the equaliser's all-pass rings a little at the holes.
    EXPECT_GT (first.peak, 0.45f);
    EXPECT_LT (first.peak, 1.0f);
    EXPECT_TRUE (std::isfinite (engine.getChannelStrip (0).peak.load()));
    engine.visualsSink = nullptr;
    engine.streamSink = nullptr;
}

TEST_F (ChainFixture, LimiterKeepsTheMasterWithinFullScaleAndClipIsFlagged)
{
    play (0, kelvotest::makeToneTrack (3.0, 441.0, 1.0f));
    engine.masterGain = 1.5f;

    settle();
    EXPECT_NEAR (outputPeak (0), 1.5f, 0.01f);
    EXPECT_TRUE (engine.clipped.load());

    engine.clipped = false;
    engine.limiterOn = true;
    settle();
    EXPECT_LE (outputPeak (0), 1.0f);
    EXPECT_LE (outputPeak (1), 1.0f);
    EXPECT_GT (outputPeak (0), 0.5f);
    EXPECT_TRUE (engine.clipped.load()); // measured before the limiter
    EXPECT_LE (engine.peakLeft.load(), 1.0f);
}

TEST_F (ChainFixture, HeadphoneMixBlendsCueAndMaster)
{
    // Deck 1 on side A is cued; the crossfader at full B takes it out of the master.
    play (0, kelvotest::makeToneTrack (3.0, 0.0, 0.4f));
    play (1, kelvotest::makeToneTrack (3.0, 0.0, 0.1f));
    engine.setCueEnabled (0, true);
    engine.crossfader = 1.0f;

    engine.cueMix = 0.0f;
    settle();
    EXPECT_NEAR (device->getOutput (0)[block - 1], 0.1f, 1e-5f);
    EXPECT_NEAR (device->getOutput (2)[block - 1], 0.4f, 1e-5f);
    EXPECT_NEAR (device->getOutput (3)[block - 1], 0.4f, 1e-5f);

    engine.cueMix = 1.0f;
    engine.headphoneGain = 0.5f;
    settle();
    EXPECT_NEAR (device->getOutput (2)[block - 1], 0.05f, 1e-5f);
}

TEST_F (ChainFixture, FirstSinkIsBeforeMasterGainSecondSinkAfter)
{
    LevelSink first, second;
    engine.visualsSink = &first;
    engine.streamSink = &second;
    play (0, kelvotest::makeToneTrack (3.0, 0.0, 0.2f));
    settle();

    struct Step
    {
        float gain;
        bool boost;
    };
    for (const auto step : { Step{ 1.0f, false }, Step{ 0.5f, false }, Step{ 0.5f, true } })
    {
        engine.masterGain = step.gain;
        engine.boostOn = step.boost;
        settle();
        first.reset();
        second.reset();
        device->process();
        const float expected = 0.2f * step.gain * (step.boost ? AudioEngine::boostFactor : 1.0f);
        EXPECT_NEAR (first.peak, 0.2f, 1e-5f);
        EXPECT_NEAR (second.peak, expected, 1e-5f);
    }
    engine.visualsSink = nullptr;
    engine.streamSink = nullptr;
}

TEST_F (ChainFixture, CrossfaderMovesWithoutAJump)
{
    engine.crossfader = 0.0f;
    play (0, kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    settle();
    EXPECT_NEAR (device->getOutput (0)[block - 1], 0.5f, 1e-6f);

    engine.crossfader = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 3; ++b)
    {
        device->process();
        out.insert (out.end(), device->getOutput (0), device->getOutput (0) + block);
    }
    const int rampSamples = (int)std::floor (44100.0 * 0.01);
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    EXPECT_LT (largestStep, 0.5f * 2.0f / (float)rampSamples * 1.5f);
    EXPECT_GT (out[(size_t)rampSamples / 4], 0.1f);
    EXPECT_NEAR (out[(size_t)rampSamples + 2], 0.0f, 1e-6f);
}

TEST_F (ChainFixture, VisualsTapReceivesTheMasterSumBeforeGainAndLimiter)
{
    vfx::VfxAudioTap tap;
    engine.visualsSink = &tap;
    play (0, kelvotest::makeToneTrack (3.0, 0.0, 0.25f));
    engine.masterGain = 0.1f;
    settle (4);
    engine.visualsSink = nullptr;

    std::vector<float> l (4 * block), r (4 * block);
    EXPECT_EQ (tap.read (l.data(), r.data(), (int)l.size()), 4 * block);
    EXPECT_NEAR (l.back(), 0.25f, 1e-6f);
    EXPECT_EQ (tap.getOverflowCount(), 0);
}

TEST_F (ChainFixture, VisualsEngineHoldsTheSinkWhileItLives)
{
    {
        vfx::VfxEngine visuals (engine);
        EXPECT_EQ (engine.visualsSink.load(), nullptr); // until the studio opens
        visuals.startAudioAnalysis();
        EXPECT_EQ (engine.visualsSink.load(), &visuals.getAudioTap());
    }
    EXPECT_EQ (engine.visualsSink.load(), nullptr);
}

TEST_F (ChainFixture, VisualsEngineCanGoWhileTheMasterRendersAndSeesTheMaster)
{
    std::atomic<bool> done{ false }, realTime{ false };
    std::thread audio (
        [&]
        {
            // Flat out while the engines come and go; at the device's pace once the tone plays, so
            // that a busy machine cannot play the tone out before the analyser thread first runs.
            while (!done.load())
            {
                device->process();
                if (realTime.load())
                    std::this_thread::sleep_for (std::chrono::microseconds (block * 1000000 / 44100));
            }
        });
    // Each engine leaves while pushes may be under way; the tap must outlive the last of them.
    // The master is pushed silent or not, and each engine takes long enough (it builds its
    // visuals folders) for the audio thread to play a track out, so the tone starts only once the
    // last engine runs.
    for (int i = 0; i < 50; ++i)
    {
        vfx::VfxEngine visuals (engine);
        visuals.startAudioAnalysis(); // as the studio does
    }

    vfx::VfxEngine visuals (engine);
    visuals.startAudioAnalysis();
    realTime = true;
    play (0, kelvotest::makeToneTrack (30.0, 440.0, 0.5f));
    vfx::FeatureSnapshot s;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    do
        visuals.getFeatureSnapshot (s);
    while (s.rms < 0.1f && juce::Time::getMillisecondCounter() < deadline);
    done = true;
    audio.join();
    EXPECT_GT (s.rms, 0.1f);
    EXPECT_GT (s.peak, 0.4f);
}

TEST (StreamingService, StopLeavesTheEngineWithoutStreamSink)
{
    AudioEngine engine (nullptr);
    auto service = streaming::makeStreamingService (engine);
    engine.streamSink = service.get();
    EXPECT_EQ (service->getStatus(), streaming::StreamingService::offline);
    service->stop();
    EXPECT_EQ (engine.streamSink.load(), nullptr);
}
