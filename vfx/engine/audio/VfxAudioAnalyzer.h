#pragma once

// Drains the visuals tap in blocks of 1024 samples, measures levels, bands and spectral shape,
// adds the sync master's tempo and the mixer values, and publishes one FeatureSnapshot per pass.

#include "audio/AudioEngine.h"
#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/audio/VfxAudioTap.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vfx
{
class VfxAudioAnalyzer : public juce::Thread
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int blockSize = 1 << fftOrder;
    static constexpr int stopTimeoutMs = 500;
    static constexpr int waitAfterBlockMs = 1;
    static constexpr int waitIdleMs = 8;

    VfxAudioAnalyzer (AudioEngine& engine, VfxAudioTap* tap);
    ~VfxAudioAnalyzer() override;

    void start();
    void stop();

    // One drain, analyse and publish; the thread repeats it. Tests call it directly while the
    // thread is not running.
    void runPass();

    // Any thread, never waits on the analyser: retries while a slot is being rewritten.
    void getLatest (FeatureSnapshot& destination) const noexcept;
    std::int64_t getOverflowCount() const noexcept { return tap != nullptr ? tap->getOverflowCount() : 0; }

    // The tap's beat clock into a frame: phases, pulse and counts.
    static void addBeatClock (FeatureSnapshot& frame, const VfxAudioTap::BeatClock& clock) noexcept;

    // Published frame for tests of the publication alone.
    void publish (const FeatureSnapshot& frame) noexcept;

    void run() override;

private:
    static constexpr size_t snapshotWords = (sizeof (FeatureSnapshot) + 3) / 4;

    // Word-wise atomic copy guarded by a sequence counter: odd while being written.
    struct Slot
    {
        std::atomic<std::uint64_t> sequence{ 0 };
        std::array<std::atomic<std::uint32_t>, snapshotWords> words;
    };

    void analyseBlock();
    void addDeckAndMixer (FeatureSnapshot& frame);

    AudioEngine& audioEngine;
    VfxAudioTap* tap;
    juce::dsp::FFT fft{ fftOrder };
    juce::dsp::WindowingFunction<float> window{ (size_t)blockSize, juce::dsp::WindowingFunction<float>::hann,
                                                true };
    std::vector<float> blockLeft, blockRight;
    int fill = 0;
    std::vector<float> windowedLeft, windowedRight;
    std::vector<float> fftLeft, fftRight;
    std::vector<float> previousSpectrum;
    std::array<float, FeatureSnapshot::numBands> bandPeaks;
    FeatureSnapshot working;
    double sampleRate = 44100.0;
    std::unique_ptr<std::array<Slot, 2>> slots;
    std::atomic<int> publishedIndex{ 0 };
    std::int64_t publicationCounter = 0;
    bool lastPassAnalysed = false;

    JUCE_DECLARE_NON_COPYABLE (VfxAudioAnalyzer)
};
} // namespace vfx
