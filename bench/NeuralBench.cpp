// Neural inference: the run frame's own cost per minute of audio for each separator family,
// with a no-op model behind the session seam and with the tiny ONNX graphs of the tests (run
// by OpenCV), HTDemucs peak memory per minute, and the beat stage's resampler and mel
// spectrogram. Run pinned to one core (taskset -c 2 ...) for the single-core figures.

#include "analysis/BeatThis.h"
#include "stems/neural/HtDemucsSeparator.h"
#include "stems/neural/SpleeterSeparator.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 60.0;
// Built during static initialisation, before main runs. The macro has to hold an absolute path,
// because juce::File does not accept relative ones.
const juce::File models (KELVO_NEURAL_TEST_MODELS);

juce::AudioBuffer<float> minuteOfNoise()
{
    juce::AudioBuffer<float> buffer (2, (int)(rate * seconds));
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Built on the first call and kept until exit. The benchmarks all read this one buffer, so it has
// to stay const.
const juce::AudioBuffer<float>& input()
{
    static const auto buffer = minuteOfNoise();
    return buffer;
}

// Outputs of the contract's sizes, left as they are: the frame's own work only.
class NoOpSession final : public neural::InferenceSession
{
public:
    NoOpSession (std::vector<neural::TensorInfo> in, std::vector<neural::TensorInfo> out)
        : ins (std::move (in)), outs (std::move (out))
    {
    }
    const std::vector<neural::TensorInfo>& inputs() const override { return ins; }
    const std::vector<neural::TensorInfo>& outputs() const override { return outs; }
    // The requested names are ignored: results come back in the declared order of the outputs, so
    // the declarations below must list them in the order the separator reads them.
    void run (const std::vector<neural::InputTensor>&, const std::vector<std::string>&,
              std::vector<neural::OutputTensor>& results) override
    {
        results.resize (outs.size());
        for (size_t i = 0; i < outs.size(); ++i)
        {
            results[i].shape = outs[i].shape;
            // The element count is the product of the shape, for example 2 * 1 * 512 * 1024 =
            // 1,048,576. A resize to the size already held does nothing, so a caller that passes
            // the same results again pays for no refill.
            results[i].data.resize ((size_t)neural::elementCount (outs[i].shape));
        }
    }

private:
    std::vector<neural::TensorInfo> ins, outs;
};

// These names and shapes must satisfy checkGraph, which htdemucsFrame also runs on this session.
// The segment length follows the separator's constant, but 2048 and 336 are literals and must be
// changed by hand with the contract.
std::unique_ptr<neural::InferenceSession> noOpDemucs()
{
    return std::make_unique<NoOpSession> (
        std::vector<neural::TensorInfo>{
            { "mix", neural::ElementType::float32, { 1, 2, HtDemucsSeparator::segment } },
            { "spec", neural::ElementType::float32, { 1, 4, 2048, 336 } } },
        std::vector<neural::TensorInfo>{
            { "spec_out", neural::ElementType::float32, { 1, 4, 4, 2048, 336 } },
            { "time_out", neural::ElementType::float32, { 1, 4, 2, HtDemucsSeparator::segment } } });
}

std::unique_ptr<neural::InferenceSession> noOpSpleeter()
{
    const std::vector<neural::TensorInfo> info{ { "x", neural::ElementType::float32, { 2, 1, 512, 1024 } } };
    auto out = info;
    out[0].name = "y";
    return std::make_unique<NoOpSession> (info, out);
}

// Reads the highest resident size the process has reached so far, which never falls again. A line
// such as "VmHWM:   20480 kB" gives 20480, since stol skips the blanks and stops at the unit.
// Without /proc or that line the result is -1.
long peakResidentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

void htdemucsFrame (benchmark::State& state)
{
    HtDemucsSession holder;
    if (state.range (0) == 0)
        holder.session = noOpDemucs();
    else
        holder.session =
            neural::openOpenCvSession (models.getChildFile ("htdemucs.onnx").getFullPathName(), {});
    HtDemucsSeparator::checkGraph (holder);
    // A static member that nothing here restores, so the empty value stays in force for benchmarks
    // that run later in the same process.
    HtDemucsSeparator::availableMemory = {};
    for (auto _ : state)
    {
        auto out = HtDemucsSeparator::separateSegments (holder, input(), {}, {});
        benchmark::DoNotOptimize (out);
    }
    // A rate counter is divided by the elapsed time: 10 iterations of 60 s audio in 5 s give 600 /
    // 5 = 120 times real time.
    state.counters["xRealTime"] =
        benchmark::Counter (seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    // Computed from the length alone, 2,646,000 samples, so it is the same for both arguments and
    // can be set against the measured peak.
    state.counters["estimatedMiBPerMinute"] =
        (double)HtDemucsSeparator::estimatedBytesFor ((juce::int64) (rate * 60.0)) / (1024.0 * 1024.0);
    // Covers the whole process up to now, including the input buffer and earlier benchmarks.
    // Filter the run down to a single case to get that case's own peak.
    state.counters["processPeakMiB"] = (double)peakResidentKiB() / 1024.0;
}
// Argument 0 is the no-op model, 1 the ONNX graph. Real time also makes the rate counter use wall
// time; CPU time of the main thread would leave out work done on other threads.
BENCHMARK (htdemucsFrame)
    ->ArgName ("onnx")
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime (2.0);

void spleeterFrame (benchmark::State& state)
{
    SpleeterSessionSet set;
    const auto files = SpleeterSeparator::modelFiles (models.getChildFile ("spleeter"));
    // Session k belongs to model file k, so the order returned by modelFiles decides which network
    // fills which slot. Opening them here keeps model loading out of the timed loop.
    for (size_t k = 0; k < 4; ++k)
        set.sessions[k] = state.range (0) == 0 ? noOpSpleeter()
                                               : neural::openOpenCvSession (files[k].getFullPathName(), {});
    set.provider = "CPU";
    for (auto _ : state)
    {
        // The no-op model's zero estimates give every stem a quarter of the mix, which still
        // adds up: the reconstruction check passes.
        auto out = SpleeterSeparator::separateBuffer (set, input(), {}, {});
        benchmark::DoNotOptimize (out);
    }
    state.counters["xRealTime"] =
        benchmark::Counter (seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (spleeterFrame)
    ->ArgName ("onnx")
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime (2.0);

// The argument is the rate the samples are said to have. The samples themselves are the same for
// both, so only the conversion ratio differs.
void beatStageResampler (benchmark::State& state)
{
    const float* mono = input().getReadPointer (0);
    const auto n = (std::int64_t)input().getNumSamples();
    const double from = (double)state.range (0);
    for (auto _ : state)
    {
        auto out = beatthis::resample (mono, n, from);
        benchmark::DoNotOptimize (out);
    }
    state.counters["xRealTime"] =
        benchmark::Counter (seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (beatStageResampler)
    ->ArgName ("rate")
    ->Arg (44100)
    ->Arg (48000)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

void beatStageMel (benchmark::State& state)
{
    // Resampled once before the loop, so that only the spectrogram is timed.
    const auto signal = beatthis::resample (input().getReadPointer (0), input().getNumSamples(), rate);
    for (auto _ : state)
    {
        int frames = 0;
        auto mel = beatthis::melSpectrogram (signal, frames);
        benchmark::DoNotOptimize (mel);
    }
    state.counters["xRealTime"] =
        benchmark::Counter (seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (beatStageMel)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
