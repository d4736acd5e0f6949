#pragma once

// The signal-processing stem separator: harmonic/percussive median filtering of the magnitude
// spectrogram, a bass crossover and a centred voice-band mask. No model files. Runs on the
// caller's thread; long inputs are cut into up to four overlapping chunks, three of them on
// "stem-chunk-" threads of their own that end before separate() returns.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class StemSeparator
{
public:
    struct Options
    {
        double bassCutoffHz = 250.0;
        double vocalLowCutHz = 300.0;
        double vocalHighCutHz = 8000.0;
        int harmonicFrames = 17;
        int percussiveBins = 17;
        float maskPower = 2.0f;
    };

    using Progress = std::function<void (float)>;
    using CancelQuery = std::function<bool()>;

    static constexpr int frameLength = 4096;
    static constexpr int fftOrder = 12;
    static constexpr int numBins = frameLength / 2 + 1;
    static constexpr int hop = 1024;
    static constexpr int maxChunks = 4;
    static constexpr double minChunkSeconds = 20.0;
    static constexpr int numOutputChannels = 8;

    // Eight channels (vocals, drums, bass, melody; each left then right) of the input's length,
    // or nullptr for an empty input, a bad rate, a cancel or a failed chunk. maxParallelChunks
    // caps the chunk count below the processor count (the benchmark compares 1, 2 and 4).
    std::shared_ptr<juce::AudioBuffer<float>> separate (const juce::AudioBuffer<float>& input,
                                                        double sampleRate, const Options& options,
                                                        const Progress& progress, const CancelQuery& cancel,
                                                        int maxParallelChunks = maxChunks);

    // Options as the separator uses them: odd median lengths of at least 3, the power clamped.
    static int effectiveHarmonicFrames (int value) noexcept { return std::max (3, value | 1); }
    static int effectivePercussiveBins (int value) noexcept { return std::max (3, value | 1); }
    static float effectiveMaskPower (float value) noexcept { return juce::jlimit (0.5f, 4.0f, value); }

    // The number of chunks an input of this length is cut into.
    static int chunkCountFor (juce::int64 numSamples, double sampleRate, const Options& options,
                              int maxParallelChunks = maxChunks);

    // Peak bytes one separation of numSamples frames needs beyond its input (outputs, chunk
    // copies and chunk results), for the memory check before a job starts.
    static juce::int64 estimatedBytesFor (juce::int64 numSamples) noexcept;
};

// Runs one callback on a low-priority thread of its own.
class LowPriorityWorker : public juce::Thread
{
public:
    LowPriorityWorker (const juce::String& name, std::function<void()> work);
    ~LowPriorityWorker() override;
    void run() override;

private:
    std::function<void()> work;
};
