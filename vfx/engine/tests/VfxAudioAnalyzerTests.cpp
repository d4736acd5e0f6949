/*
 * Drives the path from audio blocks to published feature frames: samples go into a ring buffer, a
 * pass analyses complete blocks, and readers copy the latest frame. Most tests push and run passes
 * by hand, which makes the numbers repeatable; the last one lets the engine's own thread do it.
 * Beats are counted when audio is pushed, not when it is analysed, so a late pass loses none. The
 * threaded tests cover a producer that outruns the analysis and readers that copy while frames are
 * being published.
 */
#include "vfx/engine/VfxEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace
{
constexpr int block = vfx::VfxAudioAnalyzer::blockSize;

// The members are built in this order because the tap needs the engine and the analyser needs
// both; they are destroyed in reverse. No analysis thread is started, so a frame appears when a
// test runs a pass.
struct AnalyzerFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    vfx::VfxAudioTap tap{ &engine };
    vfx::VfxAudioAnalyzer analyzer{ engine, &tap };

    // Pushes one block and runs one pass; returns the published frame.
    vfx::FeatureSnapshot feed (const std::vector<float>& left, const std::vector<float>& right)
    {
        // The length comes from the left channel, so the right one must be at least as long.
        tap.push (left.data(), right.data(), (int)left.size());
        analyzer.runPass();
        return latest();
    }

    vfx::FeatureSnapshot latest() const
    {
        vfx::FeatureSnapshot s;
        analyzer.getLatest (s);
        return s;
    }
};

// A tone centred on an analysis bin, so that it stays inside a few bins.
std::vector<float> binTone (int bin, float amplitude, int offset = 0)
{
    // A whole number of cycles fits into one block, so blocks pushed one after another join
    // without a jump. The offset continues the phase from block to block.
    std::vector<float> v ((size_t)block);
    for (int i = 0; i < block; ++i)
        v[(size_t)i] =
            amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * bin * (i + offset) / block);
    return v;
}

const std::vector<float> silence ((size_t)block, 0.0f);
} // namespace

TEST (VfxAudioTap, StoresAtMostOneSampleLessThanItsRingAndCountsShortPushes)
{
    vfx::VfxAudioTap tap;
    std::vector<float> l (40000, 0.25f), r (40000, -0.25f);
    // 40,000 frames do not fit. The ring keeps what it has room for, and the push counts as one
    // overflow however many samples are lost.
    tap.push (l.data(), r.data(), (int)l.size());
    EXPECT_EQ (tap.getOverflowCount(), 1);
    tap.push (l.data(), r.data(), 16);
    EXPECT_EQ (tap.getOverflowCount(), 2) << "a full ring stores nothing and counts the push";

    std::vector<float> outL (40000), outR (40000);
    EXPECT_EQ (tap.read (outL.data(), outR.data(), 40000), vfx::VfxAudioTap::ringFrames - 1);
    EXPECT_EQ (outL[32766], 0.25f);
    EXPECT_EQ (outR[0], -0.25f);

    // A missing channel or a length of zero stores nothing and is no overflow, so the count stays
    // at 2.
    tap.push (nullptr, r.data(), 16);
    tap.push (l.data(), r.data(), 0);
    EXPECT_EQ (tap.read (outL.data(), outR.data(), 40000), 0);
    EXPECT_EQ (tap.getOverflowCount(), 2);
}

TEST_F (AnalyzerFixture, ABinCentredToneRaisesItsBandAndLeavesDistantBandsLow)
{
    struct Case
    {
        int band, bin;
        float amplitude;
    };
    // Bins at 44.1 kHz: 1 = 43 Hz, 2 = 86 Hz, 7 = 301 Hz, 23 = 991 Hz, 93 = 4005 Hz, 232 = 9991 Hz.
    const Case cases[] = { { 0, 1, 0.01f },  { 1, 2, 0.01f },  { 2, 7, 0.01f },
                           { 3, 23, 0.02f }, { 4, 93, 0.05f }, { 5, 232, 0.1f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.band);
        // Each tone gets its own engine, tap and analyser in place of the fixture's, because
        // levels are carried from block to block and would leak into the next case.
        AudioEngine engine (nullptr);
        vfx::VfxAudioTap tap;
        vfx::VfxAudioAnalyzer analyzer (engine, &tap);
        vfx::FeatureSnapshot s;
        // The bands rise gradually, so one block is not enough to judge them; twelve bring the
        // tone's band above 0.95. The direct neighbours are left out below, since a tone may spill
        // into them.
        for (int b = 0; b < 12; ++b)
        {
            const auto tone = binTone (c.bin, c.amplitude, b * block);
            tap.push (tone.data(), tone.data(), block);
            analyzer.runPass();
        }
        analyzer.getLatest (s);
        EXPECT_GT (s.bands()[c.band], 0.95f);
        for (int k = 0; k < vfx::FeatureSnapshot::numBands; ++k)
            if (std::abs (k - c.band) > 1)
                EXPECT_LT (s.bands()[k], 0.1f) << "band " << k;

        const float before = s.bands()[c.band];
        tap.push (silence.data(), silence.data(), block);
        analyzer.runPass();
        analyzer.getLatest (s);
        // One silent block multiplies the level by 0.85, so 0.96 would fall to 0.816.
        EXPECT_NEAR (s.bands()[c.band], before * 0.85f, 1e-4f) << "falls by its release per block";
    }
}

TEST_F (AnalyzerFixture, LevelsStereoAndSpectrumFollowTheBlocks)
{
    const auto tone = binTone (23, 0.5f);
    auto s = feed (tone, silence);
    EXPECT_EQ (s.stereoBalance, 0.0f);
    EXPECT_EQ (s.stereoWidth, 1.0f);
    EXPECT_NEAR (s.peakLeft, 0.5f, 1e-3f);
    EXPECT_EQ (s.peakRight, 0.0f);
    EXPECT_EQ (s.peak, s.peakLeft);
    // A sine's RMS is its amplitude divided by the root of two, here about 0.354. Starting from
    // zero, the first block moves 0.7 of the way, to about 0.247. The peaks are not smoothed and
    // reach 0.5 at once.
    const float rawRms = 0.5f / std::sqrt (2.0f);
    EXPECT_NEAR (s.rmsLeft, rawRms * 0.7f, 1e-3f) << "rises with coefficient 0.3";
    EXPECT_EQ (s.rmsRight, 0.0f);
    // The overall value is the mean of both channels, so with a silent right side it is half the
    // left one.
    EXPECT_FLOAT_EQ (s.rms, s.rmsLeft / 2.0f);
    EXPECT_EQ (s.spectrumLeft[23], 1.0f) << "the loudest bin defines the scale";
    EXPECT_LT (s.spectrumLeft[200], 0.05f);
    EXPECT_EQ (s.waveformLeft[100], tone[100]);
    // The centroid is the bin's share of the 512 bins, 23 / 512, and its first step from zero is
    // likewise 0.7 of it: about 0.031.
    EXPECT_NEAR (s.spectralCentroid, 0.7f * (23.0f / 512.0f), 2e-3f);
    EXPECT_GT (s.onset, 0.9f) << "the first block is all change";

    s = feed (silence, tone);
    EXPECT_EQ (s.stereoBalance, 1.0f);
    s = feed (tone, tone);
    EXPECT_FLOAT_EQ (s.stereoBalance, 0.5f);
    EXPECT_EQ (s.stereoWidth, 0.0f);

    // Forty silent blocks let the smoothed values die away. They are compared with small limits,
    // not with zero, while the balance returns to exactly the middle.
    for (int i = 0; i < 40; ++i)
        s = feed (silence, silence);
    EXPECT_EQ (s.stereoBalance, 0.5f);
    EXPECT_LT (s.spectralFlux, 0.001f);
    EXPECT_LT (s.onset, 0.01f);
    EXPECT_LT (s.rms, 0.001f);
}

// The tap counts at each block the audio thread pushes; the analyser reports its clock.
TEST_F (AnalyzerFixture, BeatsAndBarsAreCountedWhenThePhaseWraps)
{
    struct Step
    {
        double beat, bar;
        // Running totals since the start of the test, not the change made by one step.
        std::int64_t beats, bars;
        float beatPhase, barPhase;
    };
    // A step back counts only when it is large: 0.5 to 0.3 is a correction, 0.95 to 0.02 a wrap. A
    // negative phase means there is no grid. The steps build on each other, so their order
    // matters.
    const Step steps[] = {
        { 0.5, 0.1, 0, 0, 0.5f, 0.1f },     { 0.3, 0.2, 0, 0, 0.3f, 0.2f },     // small step back: no beat
        { 0.95, 0.95, 0, 0, 0.95f, 0.95f }, { 0.02, 0.01, 1, 1, 0.02f, 0.01f }, // wrap: one beat, one bar
        { 0.25, -1.0, 1, 1, 0.25f, 0.25f }, // no bar grid: bar follows beat
        { -1.0, -1.0, 1, 1, 0.0f, 0.0f },   // no grid: no counting
        { 0.9, 0.9, 1, 1, 0.9f, 0.9f },     { 0.1, 0.3, 2, 2, 0.1f, 0.3f },
    };
    auto& deck = engine.getDeck (2);
    // The clock follows the sync master, so the phases set on this deck are the ones counted. Its
    // negative tempo must be reported as 0.
    engine.setSyncMaster (2);
    deck.published.effectiveBpm.show (-5.0);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.beat);
        deck.published.beatPhase.show (step.beat);
        deck.published.barPhase.show (step.bar);
        const auto s = feed (silence, silence);
        EXPECT_EQ (s.beatCount, step.beats);
        EXPECT_EQ (s.barCount, step.bars);
        EXPECT_FLOAT_EQ (s.beatPhase, step.beatPhase);
        EXPECT_FLOAT_EQ (s.barPhase, step.barPhase);
        // The pulse is 1 on the beat and falls off with the cube: at phase 0.5 it is 0.125.
        // Without a grid the phase is 0, so the pulse stays at 1.
        EXPECT_FLOAT_EQ (s.beatPulse, std::pow (1.0f - step.beatPhase, 3.0f));
        EXPECT_EQ (s.bpm, 0.0f);
    }

    // Many blocks between two passes, as when the analyser is held up: every wrap is counted,
    // and a bar that ends on a beat arrives together with that beat.
    deck.published.beatPhase.show (0.5);
    deck.published.barPhase.show (3.5 / 4.0);
    // This push makes 0.5 and 0.875 the last known phases, so the first push in the loop, at 0 and
    // 0, wraps both the beat and the bar.
    tap.push (silence.data(), silence.data(), 256);
    for (int bar = 0; bar < 3; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            for (const double within : { 0.0, 0.5 })
            {
                const double phase = beat + within;
                deck.published.beatPhase.show (within);
                deck.published.barPhase.show (phase / 4.0);
                tap.push (silence.data(), silence.data(), 256);
                const auto clock = tap.getBeatClock();
                // The clock is read straight from the tap before any pass has run. The 2 is the
                // total left by the steps above.
                EXPECT_EQ (clock.beats, 2 + bar * 4 + beat + 1);
                EXPECT_EQ (clock.bars, 2 + bar + 1);
                EXPECT_EQ (clock.beatPhase, within);
            }
    analyzer.runPass();
    auto held = latest();
    // Three bars of four beats on top of 2 and 2 give 14 beats and 5 bars, all taken over by a
    // single pass.
    EXPECT_EQ (held.beatCount, 14);
    EXPECT_EQ (held.barCount, 5);
    EXPECT_FLOAT_EQ (held.barPhase, 3.5f / 4.0f);

    deck.published.effectiveBpm.show (128.0);
    engine.crossfader = 0.25f;
    engine.masterGain = 0.5f;
    // Nothing is pushed before this pass, so tempo, crossfader and master gain must come from the
    // engine's current state, not from an audio block.
    analyzer.runPass();
    const auto s = latest();
    EXPECT_EQ (s.bpm, 128.0f);
    EXPECT_EQ (s.crossfader, 0.25f);
    EXPECT_EQ (s.masterVolume, 0.5f);
    EXPECT_FALSE (s.playing);
}

TEST_F (AnalyzerFixture, FramesKeepComingWithoutAudioAndCountOverflows)
{
    // Before the first pass a reader gets a neutral frame: balance and crossfader in the middle,
    // full volume.
    vfx::FeatureSnapshot s = latest();
    EXPECT_EQ (s.frameIndex, 0);
    EXPECT_EQ (s.stereoBalance, 0.5f);
    EXPECT_EQ (s.crossfader, 0.5f);
    EXPECT_EQ (s.masterVolume, 1.0f);

    s = feed (binTone (7, 0.3f), binTone (7, 0.3f));
    const float rms = s.rms;
    for (int i = 0; i < 3; ++i)
        analyzer.runPass();
    s = latest();
    // The index starts at 0 for the first frame, so the fourth carries 3.
    EXPECT_EQ (s.frameIndex, 3 + 0) << "four frames published, this one had three before it";
    EXPECT_EQ (s.rms, rms) << "audio fields keep the last block";

    // A partial block is held until it is complete.
    std::vector<float> half ((size_t)block / 2, 0.0f);
    tap.push (half.data(), half.data(), (int)half.size());
    analyzer.runPass();
    EXPECT_EQ (latest().rms, rms);
    tap.push (half.data(), half.data(), (int)half.size());
    analyzer.runPass();
    // The second half completes a silent block, and only then does the level fall.
    EXPECT_LT (latest().rms, rms);

    std::vector<float> big (40000, 0.0f);
    tap.push (big.data(), big.data(), (int)big.size());
    EXPECT_EQ (analyzer.getOverflowCount(), 1);
}

TEST_F (AnalyzerFixture, APassPublishesWhileAudioKeepsArrivingFasterThanItIsAnalysed)
{
    std::atomic<bool> stop{ false };
    std::thread producer (
        [&]
        {
            const std::vector<float> tone = binTone (7, 0.3f);
            while (!stop.load())
                tap.push (tone.data(), tone.data(), 256);
        });
    // The ring full before the pass starts, and kept full while it runs.
    while (analyzer.getOverflowCount() == 0)
        std::this_thread::yield();
    // The pass runs on its own thread so that the test can give up waiting and report a failure
    // instead of hanging.
    auto pass = std::async (std::launch::async, [&] { analyzer.runPass(); });
    // A pass that only ends once the tap runs dry would never end while the producer runs.
    const bool ended = pass.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    // The producer has to stop before the final wait: a pass that drains the tap could then still
    // finish, and the threads can be joined.
    stop = true;
    producer.join();
    pass.wait();
    EXPECT_TRUE (ended);
    EXPECT_GT (latest().rms, 0.0f);
}

TEST_F (AnalyzerFixture, ReadersNeverSeeAMixOfTwoFrames)
{
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, reads{ 0 };
    auto reader = [&]
    {
        vfx::FeatureSnapshot s;
        while (!done.load())
        {
            analyzer.getLatest (s);
            // Each published frame carries one number in four distant fields, so a copy made of
            // two frames shows as a difference. Whole numbers up to 20,000 are exact in a float,
            // which makes the plain comparison valid.
            const float v = s.spectrumLeft[0];
            if (s.waveformRight[1023] != v || s.rmsLeft != v || s.spectrumRight[300] != v)
                ++torn;
            ++reads;
        }
    };
    // Both empty slots hold zero everywhere.
    std::thread a (reader), b (reader);
    vfx::FeatureSnapshot frame;
    for (int i = 1; i <= 20000; ++i)
    {
        const auto v = (float)i;
        frame.rmsLeft = v;
        frame.spectrumLeft.fill (v);
        frame.spectrumRight.fill (v);
        frame.waveformRight.fill (v);
        analyzer.publish (frame);
    }
    // Waits until the readers have made 1,000 copies between them, since no torn frame would prove
    // nothing if they had hardly run.
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    a.join();
    b.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST (VfxEngine, PublishesFramesFromItsThreadAndLeavesTheSinkEmptyWhenGone)
{
    AudioEngine engine (nullptr);
    {
        vfx::VfxEngine visuals (engine);
        visuals.startAudioAnalysis(); // as the studio does
        EXPECT_EQ (engine.visualsSink.load(), &visuals.getAudioTap());
        vfx::FeatureSnapshot s;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // No pass is run by hand here, so frames can only come from the started analysis. The
        // deadline of ten seconds turns a thread that publishes nothing into a failed check
        // instead of an endless loop.
        do
            visuals.getFeatureSnapshot (s);
        while (s.frameIndex < 3 && juce::Time::getMillisecondCounter() < deadline);
        EXPECT_GE (s.frameIndex, 3);
        EXPECT_EQ (visuals.getAudioOverflowCount(), 0);
    }
    EXPECT_EQ (engine.visualsSink.load(), nullptr);
}
