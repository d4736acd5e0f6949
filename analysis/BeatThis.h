#pragma once

// The neural beat and downbeat stage of the analysis: the track's mono signal is resampled to
// 22,050 Hz, turned into a 128-band log-mel spectrogram at 50 frames per second, run through a
// Beat This model in 30-second chunks and decoded into beat and downbeat times, which may confirm
// or sharpen the classic grid. Runs on the analysis thread; one process-wide lock serialises the
// model runs. The stage is switched off unless neuralBeatsEnabled is set.

#include "core/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace neural
{
class InferenceSession;
}

class BeatThisModel
{
public:
    struct Output
    {
        std::vector<double> beats;
        std::vector<double> downbeats;
        double beatConfidence = 0.0;
        double downbeatConfidence = 0.0;
        bool ok = false;
        juce::String error;
    };

    using CancelQuery = std::function<bool()>;

    static constexpr double modelRate = 22050.0;
    static constexpr int hop = 441;
    static constexpr double framesPerSecond = 50.0;
    static constexpr int fftSize = 1024;
    static constexpr int melBands = 128;
    static constexpr int chunkFrames = 1500;
    static constexpr int chunkBorder = 6;
    static constexpr const char* bestFileName = "beat_this_best.onnx";
    static constexpr const char* goodFileName = "beat_this_good.onnx";

    explicit BeatThisModel (const juce::String& fileName);
    ~BeatThisModel();

    // The two process-wide instances, made on first use.
    static BeatThisModel& best();
    static BeatThisModel& good();
    // Serialises every run of either instance.
    static std::mutex& runLock();

    // One run; the caller holds runLock(). cancel is asked between chunks.
    Output run (const float* samples, std::int64_t count, double sampleRate, const CancelQuery& cancel);

    const juce::String& modelPath() const noexcept { return path; }
    const juce::String& lastError() const noexcept { return error; }

    // Candidates in order: beside the program in "models", beside the program, the user's
    // model folder; the first that exists, else the first.
    static juce::String findModel (const juce::String& fileName);

private:
    bool ensureSession();

    juce::String path;
    juce::String error;
    bool attempted = false;
    std::unique_ptr<neural::InferenceSession> session;
    std::string inputName;
    std::vector<std::string> outputNames;
};

BeatThisModel::Output runBeatThis (const float* samples, std::int64_t count, double sampleRate, bool high,
                                   const BeatThisModel::CancelQuery& cancel = {});

void mergeNeuralBeats (AnalysisResult& result, const BeatThisModel::Output& output, double lowBandPhase,
                       double lowBandConfidence);

// The stage's steps, open for tests and the benchmark.
namespace beatthis
{
// Windowed-sinc (Kaiser, beta 9) resampling to 22,050 Hz; unchanged within 1 Hz of it.
std::vector<float> resample (const float* samples, std::int64_t count, double sampleRate);
// frames x 128 log-mel values, frame-major; the frame count is n / 441 + 1.
std::vector<float> melSpectrogram (const std::vector<float>& signal, int& frames);
// The mel filter bank, 513 bins x 128 bands (bin-major), made once per process.
const std::vector<float>& melFilterBank();
// Chunk start frames in the order they are listed (they run last to first).
std::vector<int> chunkStarts (int frames);
// Peak positions (frames, possibly between two) of one logit list.
std::vector<double> peaks (const std::vector<float>& logits);
// Decodes both logit lists into an Output.
BeatThisModel::Output decode (const std::vector<float>& beatLogits, const std::vector<float>& downbeatLogits);
} // namespace beatthis
