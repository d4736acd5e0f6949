/*
 * Splits a stereo mix into vocals, drums, bass and other by running four ONNX models on its
 * magnitude spectrogram and turning their estimates into masks on the complex mixture. separate()
 * hands a SpleeterFamily to neural::runFrame, which drives it through the FrameFamily interface:
 * the folder has to be found before sessions are opened, and sessions opened before
 * separateBuffer() runs. If accelerated sessions cannot be created, or a later separation fails on
 * them, CPU sessions take their place. The gate and the gpuFailed flag are static and thus shared
 * by all runs in the process.
 */
#include "stems/neural/SpleeterSeparator.h"

#include "stems/neural/ShortTimeTransforms.h"

#include <cmath>

namespace
{
using neural::Complex;

constexpr const char* folderName = "spleeter";
constexpr const char* folderVariable = "KELVO_SPLEETER_MODEL_DIR";
constexpr const char* logIdentifier = "Kelvo-Spleeter";
constexpr const char* inputName = "x";
constexpr const char* outputName = "y";
constexpr const char* validationText = "execution provider failed Spleeter numerical validation";
constexpr const char* countText = "Spleeter graph has unexpected input/output count";
constexpr const char* contractText = "Spleeter graph has unexpected tensor contract";
constexpr const char* reconstructionText = "Spleeter reconstruction invariant failed";
// The order fixes the stem index k throughout: session k reads file k and fills output channels 2k
// and 2k + 1.
constexpr const char* fileNames[4] = { "vocals.fp16.onnx", "drums.fp16.onnx", "bass.fp16.onnx",
                                       "other.fp16.onnx" };
constexpr int numStems = 4;
constexpr int modelChannels = 2;
constexpr float meanFactor = 1.0f / (float)SpleeterSeparator::modelBins;
// Separation reports from just above 0.06 up to 0.06 + 0.87 = 0.93, below the 0.96 that separate()
// sets for the resampling step.
constexpr float progressStart = 0.06f;
constexpr float progressSpan = 0.87f;
constexpr size_t modelValues =
    (size_t)modelChannels * SpleeterSeparator::modelFrames * SpleeterSeparator::modelBins;

int cpuThreads()
{
    return juce::jlimit (1, SpleeterSeparator::maxThreads, juce::SystemStats::getNumCpus());
}

// Input and output must have the same layout: channels, one open dimension, frames, bins. The
// second dimension is not compared here; separateBuffer() passes 1 for it and checks the output's
// total size.
bool contractHolds (const neural::TensorInfo& info)
{
    return info.type == neural::ElementType::float32 && info.shape.size() == 4 &&
           info.shape[0] == modelChannels && info.shape[2] == SpleeterSeparator::modelFrames &&
           info.shape[3] == SpleeterSeparator::modelBins;
}

// Holds the folder and sessions of a single run. The set stays null until openSessions() succeeds,
// and separate() dereferences it, so that order is binding.
class SpleeterFamily final : public neural::FrameFamily
{
public:
    explicit SpleeterFamily (bool cpu) : cpuOnly (cpu) {}

    juce::File folder; // found after the source check

    void openSessions() override
    {
        juce::String status;
        // Once gpuFailed is set, later runs go straight to the CPU instead of failing on the
        // accelerated provider again.
        set = SpleeterSeparator::createSessions (folder, cpuOnly || SpleeterSeparator::gpuFailed.load(),
                                                 status);
        neural::writeLog ("Native stems: " + status);
    }

    juce::AudioBuffer<float> separate (const juce::AudioBuffer<float>& stereo,
                                       const neural::Progress& progress,
                                       const neural::CancelQuery& cancel) override
    {
        return SpleeterSeparator::separateBuffer (*set, stereo, progress, cancel);
    }

    juce::String provider() const override
    {
        return set != nullptr ? set->provider : juce::String (neural::cpuProviderName);
    }

    // After switchToCpu() the provider is the CPU one, so this turns false and a second failure is
    // not retried.
    bool mayRetryOnCpu() const override { return !cpuOnly && provider() != neural::cpuProviderName; }

    void switchToCpu (const juce::String& message) override
    {
        SpleeterSeparator::gpuFailed.exchange (true);
        // The provider must be logged before the reset, because without a set provider() answers
        // with the CPU name.
        neural::writeLog ("Native stems: " + provider() + " failed, retrying Spleeter on CPU: " + message);
        // Releasing the old sessions first avoids holding two sets of four models in memory at
        // once.
        set.reset();
        juce::String status;
        set = SpleeterSeparator::createSessions (folder, true, status);
        neural::writeLog ("Native stems: " + status);
    }

    void releaseSessions() override { set.reset(); }

private:
    bool cpuOnly;
    std::unique_ptr<SpleeterSessionSet> set;
};
} // namespace

// Set by switchToCpu() when a separation fails, and not cleared in this class's code here. A
// failure merely to open accelerated sessions leaves it untouched, so the next run tries them
// again.
std::atomic<bool> SpleeterSeparator::gpuFailed{ false };
neural::InferenceGate SpleeterSeparator::gate;

std::array<juce::File, 4> SpleeterSeparator::modelFiles (const juce::File& folder)
{
    return { folder.getChildFile (fileNames[0]), folder.getChildFile (fileNames[1]),
             folder.getChildFile (fileNames[2]), folder.getChildFile (fileNames[3]) };
}

// A folder counts only when all four files are present, so an incomplete copy is passed over and
// the search goes on.
bool SpleeterSeparator::isModelFolder (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;
    for (const auto& file : modelFiles (folder))
        if (!file.existsAsFile())
            return false;
    return true;
}

std::optional<juce::File> SpleeterSeparator::findModelFolder()
{
    const auto program = neural::programFolder();
    // The first complete folder wins: models/spleeter beside the program, then spleeter beside it,
    // then the user's model folder. The environment variable comes last, so it cannot override a
    // complete installation.
    for (const auto& candidate :
         { program.getChildFile ("models").getChildFile (folderName), program.getChildFile (folderName),
           neural::userModelFolder().getChildFile (folderName) })
        if (isModelFolder (candidate))
            return candidate;
    const auto fromEnvironment = neural::modelPathFromEnvironment (folderVariable);
    // A relative path is ignored; juce::File expects an absolute one, and its meaning would
    // otherwise depend on the working directory.
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment) &&
        isModelFolder (juce::File (fromEnvironment)))
        return juce::File (fromEnvironment);
    return std::nullopt;
}

void SpleeterSeparator::checkGraph (neural::InferenceSession& session)
{
    // The counts are checked first because the contract check indexes element 0 of both lists.
    if (session.inputs().size() != 1 || session.outputs().size() != 1)
        throw std::runtime_error (countText);
    if (!contractHolds (session.inputs()[0]) || !contractHolds (session.outputs()[0]))
        throw std::runtime_error (contractText);
}

std::unique_ptr<SpleeterSessionSet> SpleeterSeparator::openSessions (const juce::File& folder,
                                                                     bool accelerated)
{
    auto set = std::make_unique<SpleeterSessionSet>();
    set->modelFolder = folder.getFullPathName();
    set->provider = accelerated ? neural::acceleratedProviderName : neural::cpuProviderName;
    neural::SessionOptions options;
    options.accelerated = accelerated;
    options.logIdentifier = logIdentifier;
    options.intraOpThreads = accelerated ? 0 : cpuThreads();
    const auto files = modelFiles (folder);
    for (size_t k = 0; k < files.size(); ++k)
    {
        try
        {
            set->sessions[k] = neural::openSession (files[k].getFullPathName(), options);
            checkGraph (*set->sessions[k]);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory says nothing about the file, so it passes through unchanged
            // instead of being reported as a bad model.
            throw;
        }
        catch (const std::exception& e)
        {
            // Contract failures from checkGraph() end up here as well, so the error carries the
            // path of the file concerned. Sessions already opened are released with the set.
            throw neural::ModelFileError (files[k].getFullPathName(), e.what());
        }
    }
    return set;
}

// Any standard exception from the accelerated attempt leads to the CPU attempt. A damaged file
// therefore fails twice, and the second ModelFileError reaches the caller.
std::unique_ptr<SpleeterSessionSet> SpleeterSeparator::createSessions (const juce::File& folder, bool cpuOnly,
                                                                       juce::String& status)
{
    status = {};
    if (!cpuOnly)
    {
        try
        {
            auto set = openSessions (folder, true);
            status = "Spleeter 4-Stem / " + set->provider;
            return set;
        }
        catch (const std::exception& e)
        {
            status = "Hardware provider unavailable (" + juce::String::fromUTF8 (e.what()) + "); using CPU";
        }
    }
    auto set = openSessions (folder, false);
    // After a failed accelerated attempt the status already holds the reason, which must not be
    // overwritten.
    if (status.isEmpty())
        status = juce::String ("Spleeter 4-Stem / ") + neural::cpuProviderName;
    return set;
}

// Works segment by segment: analyse, run the four models, mask, resynthesise. Envelope division
// and the reconstruction check follow once all segments have been added. Returns a buffer without
// channels when cancelled.
juce::AudioBuffer<float> SpleeterSeparator::separateBuffer (SpleeterSessionSet& set,
                                                            const juce::AudioBuffer<float>& stereo,
                                                            const neural::Progress& progress,
                                                            const neural::CancelQuery& cancel)
{
    const std::int64_t n = stereo.getNumSamples();
    const auto frames = neural::offsetFrameCount (n);
    // Rounds up so that leftover frames get a segment of their own: modelFrames + 1 frames make
    // two segments, the second with S = 1.
    const auto segments = (frames + modelFrames - 1) / modelFrames;
    const auto envelope = neural::offsetEnvelope (n);
    // A mono source supplies its single channel for both sides.
    const float* input[2] = { stereo.getReadPointer (0),
                              stereo.getReadPointer (stereo.getNumChannels() > 1 ? 1 : 0) };

    juce::AudioBuffer<float> output (numStems * 2, (int)n);
    // Clearing is essential because addOffsetFrame() adds to what is already there.
    output.clear();
    std::vector<float> modelInput (modelValues);
    std::array<std::vector<neural::OutputTensor>, numStems> estimates; // storage reused per segment
    std::vector<Complex> mixture ((size_t)modelChannels * modelFrames * neural::numBins);
    std::array<std::vector<Complex>, numStems> stemSpectra;
    for (auto& s : stemSpectra)
        s.resize (neural::numBins);
    std::vector<float> frame (neural::frameLength);
    neural::RealFft4096 fft;

    for (std::int64_t g = 0; g < segments; ++g)
    {
        if (cancel && cancel())
            return {};
        const int S = (int)std::min<std::int64_t> (modelFrames, frames - modelFrames * g);
        // A short last segment fills only S rows per channel; without this the remaining rows
        // would still hold the previous segment's magnitudes.
        std::fill (modelInput.begin(), modelInput.end(), 0.0f);
        for (int c = 0; c < modelChannels; ++c)
            for (int d = 0; d < S; ++d)
            {
                // The full complex spectrum is kept for masking, laid out as channel, frame, bin,
                // while the model sees only the magnitudes of the lowest modelBins.
                Complex* X = mixture.data() + ((size_t)c * modelFrames + (size_t)d) * neural::numBins;
                neural::readOffsetFrame (input[c], n, modelFrames * g + d, frame.data());
                fft.forward (frame.data(), X);
                float* row = modelInput.data() + ((size_t)c * modelFrames + (size_t)d) * modelBins;
                for (int b = 0; b < modelBins; ++b)
                    row[b] = std::hypot (X[b].real(), X[b].imag());
            }

        for (int k = 0; k < numStems; ++k)
        {
            auto& outputs = estimates[(size_t)k];
            set.sessions[(size_t)k]->run (
                { { inputName, modelInput.data(), { modelChannels, 1, modelFrames, modelBins } } },
                { outputName }, outputs);
            // The masking loop indexes these values directly, so a wrong count or size has to stop
            // the run here.
            if (outputs.size() != 1 || outputs[0].data.size() != modelValues)
                throw std::runtime_error (contractText);
            neural::validateOutput (outputs[0].data.data(), modelValues, validationBound, validationText);
        }

        for (int c = 0; c < modelChannels; ++c)
            for (int d = 0; d < S; ++d)
            {
                const Complex* X = mixture.data() + ((size_t)c * modelFrames + (size_t)d) * neural::numBins;
                const size_t row = ((size_t)c * modelFrames + (size_t)d) * modelBins;
                float mean[numStems] = {};
                for (int b = 0; b < modelBins; ++b)
                {
                    const float v0 = estimates[0][0].data[row + (size_t)b],
                                v1 = estimates[1][0].data[row + (size_t)b];
                    const float v2 = estimates[2][0].data[row + (size_t)b],
                                v3 = estimates[3][0].data[row + (size_t)b];
                    const float v[numStems] = { v0, v1, v2, v3 };
                    // Each mask is a stem's share of the summed squares. Leaving the small offsets
                    // aside, estimates 2, 1, 1, 0 give 4/6, 1/6, 1/6 and 0, which add up to 1.
                    // With four zero estimates each mask becomes numeratorOffset /
                    // denominatorOffset.
                    const float denominator = v0 * v0 + denominatorOffset + v1 * v1 + v2 * v2 + v3 * v3;
                    for (int k = 0; k < numStems; ++k)
                    {
                        const float mask = (v[k] * v[k] + numeratorOffset) / denominator;
                        // The mask is a real factor, so each stem keeps the phase of the mixture.
                        stemSpectra[(size_t)k][(size_t)b] = mask * X[b];
                        mean[k] += mask * meanFactor;
                    }
                }
                for (int k = 0; k < numStems; ++k)
                {
                    // The models give no estimate above modelBins, so those bins take the stem's
                    // average mask for this frame and channel. The averages add up just as the
                    // masks do, which keeps the stems summing to the mixture there too.
                    for (int b = modelBins; b < neural::numBins; ++b)
                        stemSpectra[(size_t)k][(size_t)b] = mean[k] * X[b];
                    // The scratch frame is free for reuse, since the mixture spectrum was stored
                    // earlier.
                    fft.inverse (stemSpectra[(size_t)k].data(), frame.data());
                    neural::addOffsetFrame (output.getWritePointer (2 * k + c), n, modelFrames * g + d,
                                            frame.data());
                }
            }
        if (progress)
            progress (progressStart + progressSpan * (float)(g + 1) / (float)segments);
    }

    // Must wait until the last segment, because frames on either side of a segment border overlap
    // and add to the same samples.
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        float* out = output.getWritePointer (ch);
        for (std::int64_t p = 0; p < n; ++p)
            out[p] /= std::max (envelope[(size_t)p], neural::envelopeFloor);
    }

    // Adds the four stems of each side, for the right one channels 1, 3, 5 and 7, and compares the
    // sum with the input. The error is taken relative to the input's energy; at or below the
    // energy floor the ratio is not computed, so silence does not lead to a division by zero.
    double error = 0.0, energy = 0.0;
    for (int c = 0; c < modelChannels; ++c)
        for (std::int64_t p = 0; p < n; ++p)
        {
            const float sum = output.getSample (c, (int)p) + output.getSample (2 + c, (int)p) +
                              output.getSample (4 + c, (int)p) + output.getSample (6 + c, (int)p);
            const float difference = sum - input[c][p];
            error += (double)difference * difference;
            energy += (double)input[c][p] * input[c][p];
        }
    if (energy > reconstructionEnergyFloor && error / energy > reconstructionTolerance)
        throw std::runtime_error (reconstructionText);
    return output;
}

neural::StemBuffer SpleeterSeparator::separate (const juce::File& source, double targetRate,
                                                juce::int64 targetLength, bool cpuOnly,
                                                const neural::Progress& progress,
                                                const neural::CancelQuery& cancel, juce::String& error,
                                                juce::String* provider)
{
    neural::FamilyTexts texts;
    texts.sourceMissing = juce::String::fromUTF8 ("Quelldatei für Spleeter wurde nicht gefunden.");
    texts.modelMissing =
        juce::String::fromUTF8 ("Die gebündelten Spleeter-Modelle im Ordner 'models/spleeter' fehlen.");
    texts.modelBelongs = juce::String::fromUTF8 ("Die vier Modelldateien gehören in den Ordner '%1'.");
    // The folder named to the user is the first one findModelFolder() looks in.
    texts.modelFolder = neural::programFolder().getChildFile ("models").getChildFile ("spleeter");
    texts.undecodable = juce::String::fromUTF8 ("Audiodatei konnte für Spleeter nicht dekodiert werden.");
    texts.unreadable = juce::String::fromUTF8 ("Audiodatei konnte für Spleeter nicht gelesen werden.");
    texts.runtimePrefix = "ONNX Runtime (Spleeter): ";
    texts.outOfMemory = juce::String::fromUTF8 ("Nicht genügend Arbeitsspeicher für Spleeter.");
    texts.errorPrefix = "Spleeter: ";
    texts.progressBeforeResample = 0.96f;

    SpleeterFamily family (cpuOnly);
    // Stores the folder in the family as a side effect, which is how openSessions() and
    // switchToCpu() later know where to load from.
    auto find = [&]
    {
        const auto folder = findModelFolder();
        if (!folder)
            return false;
        family.folder = *folder;
        return true;
    };
    return neural::runFrame (family, gate, texts, { source, targetRate, targetLength, progress, cancel },
                             find, error, provider);
}
