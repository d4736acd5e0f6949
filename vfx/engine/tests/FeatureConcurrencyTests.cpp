// The analyser's published frames under concurrent readers, and its thread beside an audio
// producer; CI runs this program under ThreadSanitizer as well.
#include "vfx/engine/VfxEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int readers = 2;
// Must stay at or below 2^24 (16777216), up to which a float holds each whole number exactly.
// Beyond that, neighbouring frames would share a float value and a mixed frame could look whole.
constexpr int publications = 20000;

// Every number of the frame holds n.
vfx::FeatureSnapshot frameOf (std::int64_t n)
{
    // Filling the frame with one number makes mixing visible: if half of frame 7 were overwritten
    // by frame 8, some fields would hold 7 and others 8.
    vfx::FeatureSnapshot s;
    const auto v = (float)n;
    for (float* f :
         { &s.rmsLeft, &s.rmsRight, &s.rms, &s.peakLeft, &s.peakRight, &s.peak, &s.spectralCentroid,
           &s.spectralFlux, &s.spectralRolloff, &s.onset, &s.transient, &s.stereoBalance, &s.stereoWidth,
           &s.bpm, &s.beatPhase, &s.beatPulse, &s.barPhase, &s.crossfader, &s.masterVolume })
        *f = v;
    for (int b = 0; b < vfx::FeatureSnapshot::numBands; ++b)
        s.bands()[b] = v;
    s.spectrumLeft.fill (v);
    s.spectrumRight.fill (v);
    s.waveformLeft.fill (v);
    s.waveformRight.fill (v);
    s.beatCount = s.barCount = s.frameIndex = n;
    // A bool cannot hold n, so it carries its parity: true for odd frames, which makes it flip
    // with each publication.
    s.playing = (n & 1) != 0;
    return s;
}

// The frame's number, or -1 when its fields disagree.
std::int64_t numberOf (const vfx::FeatureSnapshot& s)
{
    // The frame index is the reference for the rest. Only some of the single levels are compared,
    // but the bands, spectra and waveforms are checked in full; a new field has to be added both
    // here and in frameOf to be covered. Numbers start at 0, so -1 cannot be a real frame.
    const auto n = s.frameIndex;
    const auto v = (float)n;
    bool whole = s.beatCount == n && s.barCount == n && s.playing == ((n & 1) != 0) && s.rmsLeft == v &&
                 s.peak == v && s.spectralCentroid == v && s.stereoWidth == v && s.bpm == v &&
                 s.barPhase == v && s.masterVolume == v;
    for (int b = 0; b < vfx::FeatureSnapshot::numBands; ++b)
        whole = whole && s.bands()[b] == v;
    for (size_t i = 0; i < s.spectrumLeft.size(); ++i)
        whole = whole && s.spectrumLeft[i] == v && s.spectrumRight[i] == v;
    for (size_t i = 0; i < s.waveformLeft.size(); ++i)
        whole = whole && s.waveformLeft[i] == v && s.waveformRight[i] == v;
    return whole ? n : -1;
}
} // namespace

TEST (FeaturePublication, ReadersNeverSeeAHalfWrittenOrOlderFrame)
{
    // The analyser is given the engine and a pointer to the tap, so it is declared last and
    // destroyed first. Its thread is not started in this test, which leaves the test itself as the
    // publisher.
    AudioEngine engine (nullptr);
    vfx::VfxAudioTap tap;
    vfx::VfxAudioAnalyzer analyzer (engine, &tap);
    // Gives the readers a whole frame to find before the writer loop begins.
    analyzer.publish (frameOf (0));

    std::atomic<bool> writing{ true };
    std::atomic<int> torn{ 0 }, backwards{ 0 };
    std::atomic<long> reads{ 0 };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back (
            [&]
            {
                std::int64_t last = 0;
                auto frame = std::make_unique<vfx::FeatureSnapshot>();
                while (writing.load())
                {
                    analyzer.getLatest (*frame);
                    const auto n = numberOf (*frame);
                    if (n < 0)
                        torn.fetch_add (1);
                    else if (n < last)
                        backwards.fetch_add (1);
                    // The maximum keeps a torn frame from lowering the mark. With last at 7, a
                    // torn read (-1) leaves 7, and a later frame 5 still counts as backwards.
                    last = std::max (last, n);
                    reads.fetch_add (1);
                }
            });

    // Readers must be running before the writer starts, or it may finish alone.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (std::int64_t n = 1; n <= publications; ++n)
        analyzer.publish (frameOf (n));
    // Cleared only after the last publication, so the readers overlap the whole writer loop.
    writing = false;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
    vfx::FeatureSnapshot last;
    analyzer.getLatest (last);
    // With the readers gone, the newest frame must be the last one published, not one still held
    // back.
    EXPECT_EQ (numberOf (last), publications);
}

TEST (FeaturePublication, TheAnalyserThreadPublishesWhileAudioArrivesAndReadersRead)
{
    AudioEngine engine (nullptr);
    vfx::VfxAudioTap tap;
    vfx::VfxAudioAnalyzer analyzer (engine, &tap);
    analyzer.start();

    constexpr int blockSamples = 256;
    constexpr int blocks = 2000;
    std::atomic<bool> running{ true };
    std::thread producer (
        [&]
        {
            std::vector<float> left (blockSamples), right (blockSamples);
            for (int b = 0; b < blocks; ++b)
            {
                // The sample index runs on across blocks, so the sine has no jump at their edges:
                // block 1 starts at sample 256, phase 12.8. The full run is 512000 samples.
                for (int i = 0; i < blockSamples; ++i)
                    left[(size_t)i] = right[(size_t)i] =
                        0.5f * (float)std::sin (0.05 * (double)(b * blockSamples + i));
                tap.push (left.data(), right.data(), blockSamples);
                std::this_thread::yield();
            }
        });
    std::atomic<std::int64_t> newest{ 0 };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back (
            [&]
            {
                auto frame = std::make_unique<vfx::FeatureSnapshot>();
                while (running.load())
                {
                    analyzer.getLatest (*frame);
                    // Frames may be published before audio arrives; a level above zero picks out
                    // those that contain the pushed sine.
                    if (frame->rms > 0.0f)
                        newest.store (frame->frameIndex);
                }
            });
    producer.join();
    // The last pushed audio is analysed without any further push.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The readers keep polling after the producer has finished. The time limit turns a missing
    // frame into a failed check instead of an endless wait.
    while (newest.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    // Readers are joined before the analyser stops, so reading overlaps its running thread to the
    // end.
    running = false;
    for (auto& t : threads)
        t.join();
    analyzer.stop();
    EXPECT_GT (newest.load(), 0) << "no frame with the pushed audio was published";
}
