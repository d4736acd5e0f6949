#pragma once

// The HTDemucs family of neural separators (HTDemucs and HDemucs MMI): one hybrid time and
// spectrogram model run over 7.8 s segments with a triangular cross-fade. Runs on the caller's
// worker thread inside the run frame; one run of the family at a time (its gate), and one
// session kept between runs.

#include "stems/neural/InferenceSession.h"
#include "stems/neural/RunFrame.h"
#include "stems/neural/ShortTimeTransforms.h"

#include <array>
#include <atomic>

struct HtDemucsSession
{
    std::unique_ptr<neural::InferenceSession> session;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    juce::String provider;
    juce::String modelName;
    juce::String modelPath;
    // The file the session was made from: a file replaced under the same name is opened anew.
    juce::int64 modelSize = -1;
    juce::Time modelModified;
    int numSources = 0;
};

// One chunk's buffers, made once per separation.
struct HtDemucsChunkWorkspace
{
    HtDemucsChunkWorkspace();

    // Mirrors the chunk into its left and right padding (the edge rows are not repeated).
    void reflectPad();

    std::vector<float> estimates;             // [source][channel][sample]
    std::vector<float> paddedChunk;           // padded length x 2, interleaved
    std::vector<neural::Complex> spectrogram; // [channel][bin][frame]
    std::vector<float> timeInput;             // [channel][sample]
    std::vector<float> spectrogramInput;      // [plane][bin][frame]
    std::vector<neural::Complex> sourceSpectrogram;
    std::vector<float> sourceSignal;           // padded length x 2, interleaved
    std::vector<neural::OutputTensor> outputs; // the model's two outputs, storage reused per chunk
};

class HtDemucsSeparator
{
public:
    static constexpr int segment = 343980;
    static constexpr int stride = 257985;
    static constexpr int halfSegment = 171990;
    static constexpr int outerPadding = 22050;
    static constexpr int shift = 11025;
    static constexpr int chunkFrames = 336;
    static constexpr int leftPad = 1536;
    static constexpr int rightPad = chunkFrames * neural::hopLength - segment + leftPad;
    static constexpr int paddedChunk = chunkFrames * neural::hopLength + 2 * leftPad;
    static constexpr int modelBins = 2048;
    static constexpr int numSources = 4;
    static constexpr int transformFrames = paddedChunk / neural::hopLength + 1;
    static constexpr float validationBound = 1000.0f;
    // Whole-track floats per input sample at the peak of a run: the 44.1 kHz stems (8) and
    // their copy at the target rate (8) at the end; during the segments the input (2), the
    // accumulated stems (8), their weights (1) and the arrangement's spare channel (1).
    static constexpr juce::int64 floatsPerSample = 16;

    static neural::StemBuffer separate (const juce::File& source, double targetRate, juce::int64 targetLength,
                                        bool modelKind, bool cpuOnly, const neural::Progress& progress,
                                        const neural::CancelQuery& cancel, juce::String& error,
                                        juce::String* provider = nullptr);

    static juce::String modelName (bool modelKind);
    static juce::String modelFileName (bool modelKind);
    static juce::String findModelFile (bool modelKind);

    static void checkGraph (HtDemucsSession& holder);
    static std::unique_ptr<HtDemucsSession> createSession (const juce::String& path, bool modelKind,
                                                           bool cpuOnly, juce::String& status);
    static void ensureSession (const juce::String& path, bool modelKind, bool cpuOnly);

    // Estimates in the model's source order (channel 2s + c), or no channels when cancelled.
    static juce::AudioBuffer<float> separateSegments (HtDemucsSession& holder,
                                                      const juce::AudioBuffer<float>& stereo,
                                                      const neural::Progress& progress,
                                                      const neural::CancelQuery& cancel);
    static void inferChunk (HtDemucsSession& holder, HtDemucsChunkWorkspace& workspace,
                            neural::CentredStft& stft);

    // Reorders model-order estimates into stem order (vocals, drums, bass, melody) in place.
    static void arrangeStems (juce::AudioBuffer<float>& estimates);

    // Bytes a separation of n samples needs beyond the run frame's buffers.
    static juce::int64 estimatedBytesFor (juce::int64 numSamples) noexcept;

    static std::array<std::atomic<bool>, 2> gpuFailed; // index 0 HDemucs MMI, 1 HTDemucs
    static std::unique_ptr<HtDemucsSession> currentSession;
    static bool currentSessionCpuOnly;
    static std::atomic<bool> diagnosticsChecked;
    static neural::InferenceGate gate;

    // Free memory in bytes, or -1 when unknown; tests replace it.
    static std::function<juce::int64()> availableMemory;

    // Forgets the session and the process-wide flags (tests only).
    static void resetForTests();
};
