/*
 * Splits a track into vocals, drums, bass and melody with an ONNX model that takes the waveform
 * and its spectrogram side by side. separate() hands a HtDemucsFamily to neural::runFrame(), and
 * the family leads back into the static methods here. separateSegments() normalises the track,
 * cuts it into overlapping segments, has inferChunk() run each one and blends the estimates by
 * weight; arrangeStems() then puts the model's sources into stem order. The open session, the CPU
 * choice it was made with and the GPU failure flags are static, so they outlast a run and are
 * shared between runs. ensureSession() must have succeeded before segments are run.
 */
#include "stems/neural/HtDemucsSeparator.h"
#include "core/Utf8.h"

#include "audiofile/AudioFileAccess.h"

#include <cmath>
#include <cstdio>

namespace
{
using neural::Complex;

constexpr const char* htdemucsFile = "htdemucs.onnx";
constexpr const char* hdemucsMmiFile = "hdemucs_mmi.onnx";
constexpr const char* htdemucsVariable = "KELVO_HTDEMUCS_MODEL";
constexpr const char* hdemucsMmiVariable = "KELVO_HDEMUCS_MMI_MODEL";
constexpr const char* diagnosticsVariable = "KELVO_STEM_DIAGNOSTICS";
constexpr const char* logIdentifier = "Kelvo-HTDemucs";
constexpr const char* validationText = "execution provider failed HTDemucs numerical validation";
constexpr const char* graphCountText = "HTDemucs ONNX graph has unexpected inputs or outputs";
constexpr const char* graphShapeText = "HTDemucs ONNX graph has unexpected output shapes";
// Real and imaginary parts count as separate planes: left real, left imaginary, right real, right
// imaginary.
constexpr int planes = 4;
constexpr int transformMargin = 2; // transform frames left out on each side of the model's frames
constexpr float minScale = 1e-8f;
constexpr float minWeight = 1e-8f;
constexpr float progressStart = 0.08f;
constexpr float progressSpan = 0.84f;
constexpr std::int64_t chunkWorkspaceBytes = 256LL * 1024 * 1024; // workspace, transform, model outputs

// Stem k (vocals, drums, bass, melody) comes from model source stemSource[k].
constexpr int stemSource[HtDemucsSeparator::numSources] = { 3, 0, 1, 2 };

// Index into gpuFailed. Each model has its own flag, so a GPU failure with one leaves the other
// free to use the GPU.
int flagIndex (bool modelKind)
{
    return modelKind ? 1 : 0;
}

// Sums in double, since a float total over a whole tensor would lose the small values. An empty
// range reports zeros.
void logSignalStats (const char* label, const float* values, size_t count)
{
    double peak = 0.0, squares = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        peak = std::max (peak, (double)std::abs (values[i]));
        squares += (double)values[i] * values[i];
    }
    const double rms = count > 0 ? std::sqrt (squares / (double)count) : 0.0;
    char line[160];
    std::snprintf (line, sizeof (line), "%s: peak=%g rms=%g", label, peak, rms);
    neural::writeLog (line);
}

// Ties one run's settings to the static separator. The path must be filled in before
// openSessions() or switchToCpu() is called, as both load the model from it.
class HtDemucsFamily final : public neural::FrameFamily
{
public:
    HtDemucsFamily (bool kind, bool cpu) : modelKind (kind), cpuOnly (cpu) {}

    juce::String path; // found after the source check

    void openSessions() override { HtDemucsSeparator::ensureSession (path, modelKind, cpuOnly); }

    juce::AudioBuffer<float> separate (const juce::AudioBuffer<float>& stereo,
                                       const neural::Progress& progress,
                                       const neural::CancelQuery& cancel) override
    {
        auto estimates = HtDemucsSeparator::separateSegments (*HtDemucsSeparator::currentSession, stereo,
                                                              progress, cancel);
        // A cancelled run gives a buffer with no channels, which is passed on as it is;
        // arrangeStems() would index channels that do not exist.
        if (estimates.getNumChannels() > 0)
            HtDemucsSeparator::arrangeStems (estimates);
        return estimates;
    }

    // Names what the open session really runs on, which may be the CPU even if the GPU was asked
    // for. With no session open the answer is the CPU.
    juce::String provider() const override
    {
        const auto& session = HtDemucsSeparator::currentSession;
        return session != nullptr ? session->provider : juce::String (neural::cpuProviderName);
    }

    // After switchToCpu() the provider is the CPU, so this turns false and a run cannot keep
    // retrying.
    bool mayRetryOnCpu() const override { return !cpuOnly && provider() != neural::cpuProviderName; }

    void switchToCpu (const juce::String& message) override
    {
        // The flag outlives this run: later ensureSession() calls for this model go straight to
        // the CPU.
        HtDemucsSeparator::gpuFailed[(size_t)flagIndex (modelKind)].exchange (true);
        // Written before the reset, because provider() would name the CPU once the session is
        // gone.
        neural::writeLog ("Native stems: " + provider() + " failed, retrying on CPU: " + message);
        HtDemucsSeparator::currentSession.reset();
        HtDemucsSeparator::ensureSession (path, modelKind, true);
    }

private:
    bool modelKind;
    bool cpuOnly;
};
} // namespace

// Indexed by flagIndex(). Atomic, so a flag can be read and set without a lock.
std::array<std::atomic<bool>, 2> HtDemucsSeparator::gpuFailed{};
std::unique_ptr<HtDemucsSession> HtDemucsSeparator::currentSession;
bool HtDemucsSeparator::currentSessionCpuOnly = false;
std::atomic<bool> HtDemucsSeparator::diagnosticsChecked{ false };
neural::InferenceGate HtDemucsSeparator::gate;
// Replaceable source of the free memory figure. separateSegments() skips its check if this is
// empty or returns a negative number.
std::function<juce::int64()> HtDemucsSeparator::availableMemory = []
{ return audiofile::readAvailableMemory(); };

//==============================================================================
HtDemucsChunkWorkspace::HtDemucsChunkWorkspace()
    : estimates ((size_t)HtDemucsSeparator::numSources * 2 * HtDemucsSeparator::segment),
      paddedChunk ((size_t)HtDemucsSeparator::paddedChunk * 2),
      spectrogram ((size_t)2 * neural::numBins * HtDemucsSeparator::transformFrames),
      timeInput ((size_t)2 * HtDemucsSeparator::segment),
      spectrogramInput ((size_t)planes * HtDemucsSeparator::modelBins * HtDemucsSeparator::chunkFrames),
      sourceSpectrogram (spectrogram.size()), sourceSignal (paddedChunk.size())
{
}

// Fills the margins around the chunk by mirroring it, so the transform sees no hard edge there.
// Rows are interleaved stereo, hence the 2 * row + c indexing. The chunk must already be in place
// between the margins, and each margin must be shorter than the chunk.
void HtDemucsChunkWorkspace::reflectPad()
{
    constexpr int left = HtDemucsSeparator::leftPad;
    constexpr int right = HtDemucsSeparator::rightPad;
    constexpr int end = left + HtDemucsSeparator::segment; // first row after the chunk
    for (int c = 0; c < 2; ++c)
    {
        // The edge row itself is not repeated: row left - 1 copies row left + 1, and left - 2
        // copies left + 2. On the far side, row end copies end - 2 and end + 1 copies end - 3.
        for (int i = 0; i < left; ++i)
            paddedChunk[2 * (size_t)(left - 1 - i) + (size_t)c] =
                paddedChunk[2 * (size_t)(left + 1 + i) + (size_t)c];
        for (int i = 0; i < right; ++i)
            paddedChunk[2 * (size_t)(end + i) + (size_t)c] =
                paddedChunk[2 * (size_t)(end - 2 - i) + (size_t)c];
    }
}

//==============================================================================
juce::String HtDemucsSeparator::modelName (bool modelKind)
{
    return modelKind ? "HTDemucs" : "HDemucs MMI";
}

juce::String HtDemucsSeparator::modelFileName (bool modelKind)
{
    return modelKind ? htdemucsFile : hdemucsMmiFile;
}

// The first hit wins: the models folder beside the program, the program folder, the user's model
// folder, and last the environment variable, which therefore cannot override an installed file. A
// relative path in the variable is ignored, since it would depend on the working directory.
// Returns an empty string if nothing is found.
juce::String HtDemucsSeparator::findModelFile (bool modelKind)
{
    const auto name = modelFileName (modelKind);
    const auto program = neural::programFolder();
    for (const auto& candidate :
         { program.getChildFile ("models").getChildFile (name), program.getChildFile (name),
           neural::userModelFolder().getChildFile (name) })
        if (candidate.existsAsFile())
            return candidate.getFullPathName();

    const auto fromEnvironment =
        neural::modelPathFromEnvironment (modelKind ? htdemucsVariable : hdemucsMmiVariable);
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment) &&
        juce::File (fromEnvironment).existsAsFile())
        return fromEnvironment;
    return {};
}

// Takes the tensor names from the graph, so only their order matters: inferChunk() feeds the
// waveform first and the spectrogram second, and reads the spectral output before the time output.
// Only the ranks and the source count are checked here; the full sizes are compared after each
// run.
void HtDemucsSeparator::checkGraph (HtDemucsSession& holder)
{
    const auto& inputs = holder.session->inputs();
    const auto& outputs = holder.session->outputs();
    if (inputs.size() != 2 || outputs.size() != 2)
        throw std::runtime_error (graphCountText);
    holder.inputNames = { inputs[0].name, inputs[1].name };
    holder.outputNames = { outputs[0].name, outputs[1].name };
    const auto& spectral = outputs[0].shape;
    const auto& time = outputs[1].shape;
    if (spectral.size() != 5 || time.size() != 4 || spectral[1] != time[1] || spectral[1] != numSources)
        throw std::runtime_error (graphShapeText);
    holder.numSources = numSources;
}

// Tries the accelerated provider first unless cpuOnly is set, and falls back to the CPU on any
// standard exception, even a shortage of memory. A failure of the CPU attempt goes to the caller.
// On return, status names the provider or tells why the GPU was not used.
std::unique_ptr<HtDemucsSession> HtDemucsSeparator::createSession (const juce::String& path, bool modelKind,
                                                                   bool cpuOnly, juce::String& status)
{
    status = {};
    auto make = [&] (bool accelerated)
    {
        auto holder = std::make_unique<HtDemucsSession>();
        holder->modelPath = path;
        // Size and time are noted before the file is opened. If it is replaced during loading, the
        // old stamp no longer matches and the next ensureSession() loads it again.
        holder->modelSize = juce::File (path).getSize();
        holder->modelModified = juce::File (path).getLastModificationTime();
        holder->modelName = modelName (modelKind);
        holder->provider = accelerated ? neural::acceleratedProviderName : neural::cpuProviderName;
        neural::SessionOptions options;
        options.accelerated = accelerated;
        options.logIdentifier = logIdentifier;
        try
        {
            holder->session = neural::openSession (path, options);
            checkGraph (*holder);
        }
        catch (const std::bad_alloc&)
        {
            // A lack of memory says nothing about the file, so it is not turned into a
            // ModelFileError.
            throw;
        }
        catch (const std::exception& e)
        {
            throw neural::ModelFileError (path, e.what());
        }
        return holder;
    };
    if (!cpuOnly)
    {
        try
        {
            auto holder = make (true);
            status = holder->modelName + " / " + holder->provider;
            return holder;
        }
        catch (const std::exception& e)
        {
            status = "GPU provider unavailable (" + juce::String::fromUTF8 (e.what()) + "); using CPU";
        }
    }
    auto holder = make (false);
    // Still empty only if the GPU was never tried; otherwise it holds the reason for the fallback,
    // which must not be overwritten.
    if (status.isEmpty())
        status = holder->modelName + " / " + neural::cpuProviderName;
    return holder;
}

// Keeps the open session if path, file stamp and CPU choice all match, and otherwise replaces it.
void HtDemucsSeparator::ensureSession (const juce::String& path, bool modelKind, bool cpuOnly)
{
    const bool cpu = cpuOnly || gpuFailed[(size_t)flagIndex (modelKind)].load();
    // The reason a run fails is the one of the file tried now, not of one replaced meanwhile.
    const juce::File file (path);
    if (currentSession != nullptr && currentSessionCpuOnly == cpu && currentSession->modelPath == path &&
        currentSession->modelSize == file.getSize() &&
        currentSession->modelModified == file.getLastModificationTime())
        return;
    // Released before the new one is made, so two models are not held in memory at once. If
    // creation throws, no session is left and the next call starts afresh.
    currentSession.reset();
    juce::String status;
    auto created = createSession (path, modelKind, cpu, status);
    currentSession = std::move (created);
    // Records what was asked for, not the provider obtained. A session that fell back to the CPU
    // by itself still matches the next GPU request, so the failing provider is not tried on each
    // run.
    currentSessionCpuOnly = cpu;
    neural::writeLog ("Native stems: " + status);
}

// One part grows with the track. The workspace is a constant, because segments run one after
// another in the same buffers.
juce::int64 HtDemucsSeparator::estimatedBytesFor (juce::int64 numSamples) noexcept
{
    return floatsPerSample * (juce::int64)sizeof (float) * numSamples + chunkWorkspaceBytes;
}

//==============================================================================
void HtDemucsSeparator::inferChunk (HtDemucsSession& holder, HtDemucsChunkWorkspace& ws,
                                    neural::CentredStft& stft)
{
    constexpr int bins = neural::numBins;
    constexpr int frames = transformFrames;
    ws.reflectPad();
    stft.forward (ws.paddedChunk.data(), ws.spectrogram.data());

    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < modelBins; ++b)
        {
            // Rows are stored by channel, then bin, then frame. Starting transformMargin frames in
            // makes model frame 0 the transform's frame 2, and the inverse path below uses the
            // same offset.
            const Complex* row =
                ws.spectrogram.data() + ((size_t)c * bins + (size_t)b) * frames + transformMargin;
            float* re = ws.spectrogramInput.data() + ((size_t)(2 * c) * modelBins + (size_t)b) * chunkFrames;
            float* im =
                ws.spectrogramInput.data() + ((size_t)(2 * c + 1) * modelBins + (size_t)b) * chunkFrames;
            for (int t = 0; t < chunkFrames; ++t)
            {
                re[t] = row[t].real();
                im[t] = row[t].imag();
            }
        }
    // The model wants each channel in one run, so the interleaved rows are pulled apart here,
    // without the mirrored margins.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < segment; ++i)
            ws.timeInput[(size_t)c * segment + (size_t)i] =
                ws.paddedChunk[2 * (size_t)(leftPad + i) + (size_t)c];

    std::vector<neural::InputTensor> feeds{
        { holder.inputNames[0], ws.timeInput.data(), { 1, 2, segment } },
        { holder.inputNames[1], ws.spectrogramInput.data(), { 1, planes, modelBins, chunkFrames } },
    };
    auto& outputs = ws.outputs;
    holder.session->run (feeds, holder.outputNames, outputs);
    constexpr size_t spectralCount = (size_t)numSources * planes * modelBins * chunkFrames;
    constexpr size_t timeCount = (size_t)numSources * 2 * segment;
    // The pointer arithmetic below relies on these exact sizes; checkGraph() has not compared the
    // bins, frames or samples.
    if (outputs.size() != 2 || outputs[0].data.size() != spectralCount || outputs[1].data.size() != timeCount)
        throw std::runtime_error (graphShapeText);
    const auto& spectralOut = outputs[0].data;
    const auto& timeOut = outputs[1].data;
    neural::validateOutput (spectralOut.data(), spectralCount, validationBound, validationText);
    neural::validateOutput (timeOut.data(), timeCount, validationBound, validationText);

    // The exchange comes first, so the environment is looked up for the first chunk only and at
    // most one chunk is logged until resetForTests().
    if (!diagnosticsChecked.exchange (true) && kelvo::environmentText (diagnosticsVariable, {}) == "1")
    {
        logSignalStats ("HTDemucs time input", ws.timeInput.data(), ws.timeInput.size());
        logSignalStats ("HTDemucs frequency input", ws.spectrogramInput.data(), ws.spectrogramInput.size());
        logSignalStats ("HTDemucs time output", timeOut.data(), timeCount);
        logSignalStats ("HTDemucs frequency output", spectralOut.data(), spectralCount);
    }

    // Only bins 0..2047 of frames 2..337 are written below; the rest of the source spectrogram
    // stays as the workspace was made, zero.
    for (int s = 0; s < numSources; ++s)
    {
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < modelBins; ++b)
            {
                // Planes follow each other source by source: for source 1, right channel, the real
                // part is plane 1 * 4 + 2 = 6 and the imaginary part plane 7, one plane further
                // on.
                const float* re =
                    spectralOut.data() +
                    (((size_t)s * planes + (size_t)(2 * c)) * modelBins + (size_t)b) * chunkFrames;
                const float* im = re + (size_t)modelBins * chunkFrames;
                Complex* row =
                    ws.sourceSpectrogram.data() + ((size_t)c * bins + (size_t)b) * frames + transformMargin;
                for (int t = 0; t < chunkFrames; ++t)
                    row[t] = Complex (re[t], im[t]);
            }
        // The model answers in two halves, a spectrogram and a waveform. The first is turned back
        // into samples, and the estimate is the sum of both once the margin is skipped.
        stft.inverse (ws.sourceSpectrogram.data(), ws.sourceSignal.data(), paddedChunk);
        for (int c = 0; c < 2; ++c)
        {
            float* estimate = ws.estimates.data() + ((size_t)s * 2 + (size_t)c) * segment;
            const float* time = timeOut.data() + ((size_t)s * 2 + (size_t)c) * segment;
            for (int i = 0; i < segment; ++i)
                estimate[i] = ws.sourceSignal[2 * (size_t)(leftPad + i) + (size_t)c] + time[i];
        }
    }
}

// Overlap-add over the whole track. Returns one left and right pair per model source, still in the
// model's order, or an empty buffer on cancel. A mono input is used for both channels.
juce::AudioBuffer<float> HtDemucsSeparator::separateSegments (HtDemucsSession& holder,
                                                              const juce::AudioBuffer<float>& stereo,
                                                              const neural::Progress& progress,
                                                              const neural::CancelQuery& cancel)
{
    const auto n = (juce::int64)stereo.getNumSamples();
    // Linux hands out memory it does not have and ends the process later: look first.
    if (availableMemory)
    {
        const auto available = availableMemory();
        // Fails early with bad_alloc unless the reserve would remain free on top of the estimate.
        // A negative figure passes unchecked.
        if (available >= 0 && estimatedBytesFor (n) + audiofile::memoryReserveBytes > available)
            throw std::bad_alloc();
    }

    const float* left = stereo.getReadPointer (0);
    const float* right = stereo.getReadPointer (stereo.getNumChannels() > 1 ? 1 : 0);
    // Mean and deviation come from the average of left and right, so both channels get the same
    // shift and gain and the stereo balance is kept.
    double sum = 0.0;
    for (juce::int64 i = 0; i < n; ++i)
        sum += ((double)left[i] + (double)right[i]) * 0.5;
    const double mean = sum / (double)std::max<juce::int64> (n, 1);
    double squares = 0.0;
    for (juce::int64 i = 0; i < n; ++i)
    {
        const double d = ((double)left[i] + (double)right[i]) * 0.5 - mean;
        squares += d * d;
    }
    // Divides by n - 1, but by 1 for a single sample. The lower bound on scale below does the same
    // service for a silent or constant track, whose deviation is zero.
    const double variance = squares / (double)std::max<juce::int64> (n - 1, 1);
    const float scale = std::max (minScale, (float)std::sqrt (variance));
    const float meanF = (float)mean;

    // The segments run over the shifted signal Q: shift zero rows, then the normalised track.
    // Q is read straight from the input, and only positions from shift on are ever returned, so
    // the estimates and weights are accumulated into the result at t - shift.
    const juce::int64 L = n + shift;
    const float* channels[2] = { left, right };
    juce::AudioBuffer<float> result (numSources * 2, (int)n);
    result.clear();
    std::vector<float> weights ((size_t)n, 0.0f);
    HtDemucsChunkWorkspace workspace;
    neural::CentredStft stft (paddedChunk);
    std::vector<float> triangle (segment);
    // Rises to the middle and falls again, so a segment counts least at its edges, where the model
    // has little context. No weight is zero: the first and last rows both get 1 / halfSegment.
    for (int t = 0; t < segment; ++t)
        triangle[(size_t)t] =
            t < halfSegment ? (float)(t + 1) / (float)halfSegment : (float)(segment - t) / (float)halfSegment;
    // Rounded up to match the number of passes of the loop, so the last one reports the full span.
    const auto segments = (L + stride - 1) / stride;

    juce::int64 done = 0;
    for (juce::int64 o = 0; o < L; o += stride)
    {
        // Asked once per segment; a running inference is not interrupted.
        if (cancel && cancel())
            return {};
        const int count = (int)std::min<juce::int64> (segment, L - o);
        // A short last segment is centred: one that is 100 rows short starts at row 50, with
        // silence on both sides.
        const int offset = (segment - count) / 2;
        // In the first segment o is 0, so first is shift and base is -shift, and base + first
        // lands on track sample 0. Once o reaches shift, first is 0.
        const int first = (int)std::max<juce::int64> (0, shift - o); // rows of Q before the track
        const juce::int64 base = o - shift;                          // track index of chunk row 0
        // The buffer still holds the previous segment. Without the clearing, old audio would fill
        // the rows before the track and around a short segment.
        std::fill (workspace.paddedChunk.begin(), workspace.paddedChunk.end(), 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            const float* x = channels[c];
            float* row = workspace.paddedChunk.data() + 2 * (size_t)(leftPad + offset) + (size_t)c;
            for (int i = first; i < count; ++i)
                row[2 * (size_t)i] = (x[base + i] - meanF) / scale;
        }
        inferChunk (holder, workspace, stft);

        // The same weights are summed here and applied to the estimates below, so the final
        // division evens out any overlap. The triangle is indexed by the segment row i, while the
        // estimate starts at offset, where that row was placed.
        for (int i = first; i < count; ++i)
            weights[(size_t)(base + i)] += triangle[(size_t)i];
        for (int s = 0; s < numSources; ++s)
            for (int c = 0; c < 2; ++c)
            {
                float* out = result.getWritePointer (s * 2 + c);
                const float* estimate =
                    workspace.estimates.data() + ((size_t)s * 2 + (size_t)c) * segment + offset;
                for (int i = first; i < count; ++i)
                    out[base + i] += triangle[(size_t)i] * estimate[i];
            }
        ++done;
        // Runs from 0.08 to 0.92: after 3 of 6 segments it reports 0.08 + 0.84 * 0.5 = 0.5.
        if (progress)
            progress (progressStart + progressSpan * (float)done / (float)segments);
    }

    for (int ch = 0; ch < numSources * 2; ++ch)
    {
        float* out = result.getWritePointer (ch);
        // Turns the weighted sum into an average, then undoes the normalisation. Estimates of 0.4
        // and 0.8 with weights 0.25 and 0.75 give (0.1 + 0.6) / 1 = 0.7 before scale and mean.
        for (juce::int64 i = 0; i < n; ++i)
            out[i] = out[i] / std::max (weights[(size_t)i], minWeight) * scale + meanF;
    }
    return result;
}

// Reorders in place, so a long track needs one extra channel rather than a second full buffer.
// Must run exactly once per result: a second call would rotate the stems again.
void HtDemucsSeparator::arrangeStems (juce::AudioBuffer<float>& estimates)
{
    // The stem order is one cycle through the model's sources: follow it with one spare channel.
    const int n = estimates.getNumSamples();
    std::vector<float> spare ((size_t)n);
    for (int c = 0; c < 2; ++c)
    {
        auto channel = [&] (int source) { return estimates.getWritePointer (2 * source + c); };
        std::copy (channel (0), channel (0) + n, spare.begin());
        // With { 3, 0, 1, 2 }, source 0 is saved, then 3 goes to 0, 2 to 3, 1 to 2, and the saved
        // one to 1. A table made of several cycles would end early and leave some stems unmoved.
        for (int k = 0;;)
        {
            const int from = stemSource[k];
            if (from == 0)
            {
                std::copy (spare.begin(), spare.end(), channel (k));
                break;
            }
            std::copy (channel (from), channel (from) + n, channel (k));
            k = from;
        }
    }
}

// Drops the session and clears the flags, so the next run tries the GPU and the diagnostics again.
// A replaced availableMemory stays in place.
void HtDemucsSeparator::resetForTests()
{
    currentSession.reset();
    currentSessionCpuOnly = false;
    for (auto& flag : gpuFailed)
        flag.store (false);
    diagnosticsChecked.store (false);
}

// Supplies the model's own texts and callbacks; the order of the run lies with neural::runFrame().
// The messages are shown in German, and fromUTF8 is needed for their umlauts.
neural::StemBuffer HtDemucsSeparator::separate (const juce::File& source, double targetRate,
                                                juce::int64 targetLength, bool modelKind, bool cpuOnly,
                                                const neural::Progress& progress,
                                                const neural::CancelQuery& cancel, juce::String& error,
                                                juce::String* provider)
{
    const auto name = modelName (modelKind);
    neural::FamilyTexts texts;
    texts.sourceMissing = juce::String::fromUTF8 ("Quelldatei für ") + name + " wurde nicht gefunden.";
    texts.modelMissing = juce::String::fromUTF8 ("Das gebündelte Modell 'models/") +
                         modelFileName (modelKind) + "' wurde nicht gefunden.";
    texts.modelBelongs = juce::String::fromUTF8 ("Die Datei gehört in den Ordner '%1'.");
    texts.modelFolder = neural::programFolder().getChildFile ("models");
    texts.undecodable = juce::String::fromUTF8 ("Audiodatei konnte für HTDemucs nicht dekodiert werden.");
    texts.unreadable = juce::String::fromUTF8 ("Audiodatei konnte für HTDemucs nicht gelesen werden.");
    texts.runtimePrefix = "ONNX Runtime: ";
    texts.outOfMemory = juce::String::fromUTF8 ("Nicht genügend Arbeitsspeicher für HTDemucs.");
    texts.errorPrefix = "HTDemucs: ";
    // Lies above the 0.92 at which the segments stop, so the progress does not step back.
    texts.progressBeforeResample = 0.95f;

    HtDemucsFamily family (modelKind, cpuOnly);
    auto find = [&]
    {
        // Stored in the family, not just tested, because openSessions() and a later CPU retry load
        // the model from this path.
        family.path = findModelFile (modelKind);
        return family.path.isNotEmpty();
    };
    return neural::runFrame (family, gate, texts, { source, targetRate, targetLength, progress, cancel },
                             find, error, provider);
}
