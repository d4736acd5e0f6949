/*
 * Turns audio into beat and downbeat times with a neural model and uses them to firm up a tempo
 * grid that exists already. The audio is resampled to the model's rate, made into log-mel frames
 * and fed to the session in chunks; peaks in the two output curves become times. runBeatThis is
 * the way in that takes the lock over the shared models, whose sessions are opened on first use
 * and then kept. mergeNeuralBeats works on the finished output and changes the grid only where the
 * evidence is strong.
 */
#include "analysis/BeatThis.h"

#include "analysis/beatgrid/Fft.h"
#include "stems/neural/InferenceSession.h"
#include "stems/neural/RunFrame.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr const char* logIdentifier = "kelvo-beat-this";
constexpr double kaiserBeta = 9.0;
constexpr double sincHalfWidth = 32.0; // input samples at full bandwidth
constexpr double besselStop = 1e-12;
constexpr double sincZero = 1e-9;
constexpr double weightFloor = 1e-9;
constexpr double rateTolerance = 1.0;
// Half a window before the signal puts the middle of frame f at sample f * hop.
constexpr int padding = BeatThisModel::fftSize / 2;
constexpr int numBins = BeatThisModel::fftSize / 2 + 1;
constexpr double magnitudeScale = 1.0 / 32.0;
constexpr double melLowHz = 30.0;
constexpr double melHighHz = 11000.0;
constexpr double melLinearHzPerMel = 200.0 / 3.0;
constexpr double melBreakHz = 1000.0;
constexpr double melAtBreak = 15.0;
constexpr double melLogStep = 0.06875177742094912; // ln (6.4) / 27
constexpr double melGain = 1000.0;
// Lies far below the limit of 0 that peaks asks for, so a frame no chunk has written cannot become
// a beat.
constexpr float noLogit = -1000.0f;
constexpr int singleChunkLimit = 1489;
// Must not exceed the frames that run keeps of a chunk, chunkFrames - 2 * chunkBorder, or frames
// between chunks would keep noLogit.
constexpr int chunkStep = 1488;
constexpr int peakRadius = 3;
constexpr int maxCachedPhases = 4096;

constexpr double mergeMinFirstBeatWeight = 0.35;
constexpr double mergeEdgeWeightSpan = 0.65;
constexpr double mergeEdgeShare = 10.0;
constexpr double confirmCoherence = 0.45;
constexpr double confirmOffset = 0.08;
constexpr double trustedLowBand = 0.7;
constexpr double shiftCoherence = 0.78;
constexpr double shiftOffset = 0.12;
constexpr double maxShift = 0.05;
constexpr int beatsPerBar = 4;
constexpr double downbeatShare = 0.6;
constexpr double downbeatConfidenceMin = 0.38;

const char* const noAudioText = "Kein Audio für Beat This";
const char* const noSpectrogramText = "Beat-This-Spektrogramm konnte nicht berechnet werden";
const char* const missingModelText = "Beat-This-Modell fehlt: ";
const char* const loadFailedText = "Beat-This-Modell konnte nicht geladen werden: ";
const char* const inferenceFailedText = "Beat-This-Inferenz fehlgeschlagen";
const char* const emptyOutputText = "Leere Beat-This-Ausgabe";
const char* const noBeatsText = "Beat This hat keine stabilen Beats erkannt";
const char* const cancelledText = "Beat-This-Inferenz abgebrochen";

juce::String german (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Sums the power series, making term k from the one before by the factor x * x / 4 / (k * k). The
// terms are not negative, so nothing cancels and the sum can stop once a term is a tiny share of
// it.
double besselI0 (double x)
{
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        term *= quarterSquare / ((double)k * (double)k);
        sum += term;
        if (term < besselStop * sum)
            break;
    }
    return sum;
}

double sinc (double x)
{
    if (std::abs (x) < sincZero)
        return 1.0;
    const double px = juce::MathConstants<double>::pi * x;
    return std::sin (px) / px;
}

double positiveModulo (double value, double period)
{
    const double r = std::fmod (value, period);
    return r < 0.0 ? r + period : r;
}

int positiveModulo (long long value, int period)
{
    const auto r = (int)(value % period);
    return r < 0 ? r + period : r;
}

double melOf (double hz)
{
    return hz < melBreakHz ? hz / melLinearHzPerMel : melAtBreak + std::log (hz / melBreakHz) / melLogStep;
}

double hzOf (double mel)
{
    return mel < melAtBreak ? mel * melLinearHzPerMel
                            : melBreakHz * std::exp ((mel - melAtBreak) * melLogStep);
}

double sigmoid (double x)
{
    return 1.0 / (1.0 + std::exp (-x));
}

// The weights around one output position c = base + frac: offsets from ceil (frac - e) on.
struct Kernel
{
    int first = 0;
    std::vector<double> weights;
};

// Windowed sinc: d is the share of the bandwidth kept, e the half width in input samples. From
// 44100 Hz d is 0.5 and e is 64, so a phase of 0 has 129 weights from -64 to 64.
Kernel makeKernel (double frac, double d, double e, double i0Beta)
{
    Kernel k;
    k.first = (int)std::ceil (frac - e);
    const int last = (int)std::floor (frac + e);
    for (int o = k.first; o <= last; ++o)
    {
        const double t = frac - o;
        const double r = t / e;
        const double arg = std::sqrt (std::max (0.0, 1.0 - r * r));
        k.weights.push_back (d * sinc (d * t) * besselI0 (kaiserBeta * arg) / i0Beta);
    }
    return k;
}

// Weights that fall outside the signal are left out and the sum is divided by those used, so the
// level does not sink at the ends of the track.
float applyKernel (const Kernel& k, const float* x, std::int64_t n, std::int64_t base)
{
    double sum = 0.0, weights = 0.0;
    const std::int64_t start = base + k.first;
    const auto count = (std::int64_t)k.weights.size();
    const std::int64_t from = std::max<std::int64_t> (0, -start);
    const std::int64_t to = std::min<std::int64_t> (count, n - start);
    for (std::int64_t i = from; i < to; ++i)
    {
        sum += k.weights[(size_t)i] * (double)x[start + i];
        weights += k.weights[(size_t)i];
    }
    return (float)(weights > weightFloor ? sum / weights : sum);
}
} // namespace

//==============================================================================
namespace beatthis
{
std::vector<float> resample (const float* x, std::int64_t n, double rate)
{
    if (std::abs (rate - BeatThisModel::modelRate) < rateTolerance)
        return std::vector<float> (x, x + n);
    const double q = BeatThisModel::modelRate / rate;
    const auto outLength = (std::int64_t)std::floor ((double)n * q);
    std::vector<float> out ((size_t)std::max<std::int64_t> (0, outLength));
    // Going down in rate narrows the band to the new one and widens the kernel to match, which
    // keeps higher frequencies from folding back; going up leaves both at full bandwidth.
    const double d = std::min (q, 1.0);
    const double e = sincHalfWidth / d;
    const double i0Beta = besselI0 (kaiserBeta);

    // With a whole-number rate, output i sits at i * rate / 22050 input samples exactly, and
    // its fractional part repeats: each distinct phase's kernel is made once.
    const auto target = (long long)BeatThisModel::modelRate;
    const bool whole = rate == std::floor (rate) && rate < 1.0e7;
    const long long rateInt = whole ? (long long)rate : 0;
    const long long g = whole ? std::gcd (rateInt, target) : 1;
    const long long phases = whole ? target / g : 0;
    // 48000 Hz shares a divisor of 150 with 22050, which leaves 147 phases; 44100 Hz leaves one.
    // Beyond maxCachedPhases the loop below makes a kernel per output instead.
    if (whole && phases <= maxCachedPhases)
    {
        std::vector<Kernel> kernels ((size_t)phases);
        std::vector<bool> made ((size_t)phases, false);
        for (std::int64_t i = 0; i < outLength; ++i)
        {
            const long long num = (long long)i * rateInt;
            const long long base = num / target;
            const long long rem = num % target;
            // rem is a multiple of g because both rate and target are. At 48000 Hz output 1 gives
            // num 48000, base 2, rem 3900 and phase 26.
            const auto phase = (size_t)(rem / g);
            if (!made[phase])
            {
                kernels[phase] = makeKernel ((double)rem / (double)target, d, e, i0Beta);
                made[phase] = true;
            }
            out[(size_t)i] = applyKernel (kernels[phase], x, n, base);
        }
        return out;
    }
    for (std::int64_t i = 0; i < outLength; ++i)
    {
        const double c = (double)i / q;
        const double base = std::floor (c);
        out[(size_t)i] = applyKernel (makeKernel (c - base, d, e, i0Beta), x, n, (std::int64_t)base);
    }
    return out;
}

const std::vector<float>& melFilterBank()
{
    static const std::vector<float> bank = []
    {
        constexpr int bands = BeatThisModel::melBands;
        std::vector<double> edges (bands + 2);
        const double lo = melOf (melLowHz), hi = melOf (melHighHz);
        // Edges are evenly spaced in mel, not in Hz. Band m rises from edge m to a height of 1 at
        // edge m + 1 and falls to edge m + 2, hence two edges more than bands.
        for (int i = 0; i < bands + 2; ++i)
            edges[(size_t)i] = hzOf (lo + (hi - lo) * i / (bands + 1));
        std::vector<float> w ((size_t)numBins * bands, 0.0f);
        for (int k = 0; k < numBins; ++k)
        {
            const double f = k * BeatThisModel::modelRate / BeatThisModel::fftSize;
            for (int m = 0; m < bands; ++m)
            {
                const double rising = (f - edges[(size_t)m]) / (edges[(size_t)m + 1] - edges[(size_t)m]);
                const double falling =
                    (edges[(size_t)m + 2] - f) / (edges[(size_t)m + 2] - edges[(size_t)m + 1]);
                w[(size_t)k * bands + (size_t)m] = (float)std::max (0.0, std::min (rising, falling));
            }
        }
        return w;
    }();
    return bank;
}

std::vector<float> melSpectrogram (const std::vector<float>& signal, int& frames)
{
    const auto n = (std::int64_t)signal.size();
    frames = n > 0 ? (int)(n / BeatThisModel::hop + 1) : 0;
    std::vector<float> mel ((size_t)frames * BeatThisModel::melBands);
    if (frames == 0)
        return mel;

    // Mirrors the signal at its ends without repeating the end sample: with 4 samples the period
    // is 6, position -1 reads sample 1 and position 4 reads sample 2.
    const std::int64_t period = 2 * n - 2;
    auto reflected = [&] (std::int64_t p)
    {
        // One sample gives a period of 0, by which the remainder must not be taken.
        if (n < 2)
            return signal[0];
        std::int64_t s = (p - padding) % period;
        if (s < 0)
            s += period;
        return signal[(size_t)(s < n ? s : period - s)];
    };

    std::vector<float> window (BeatThisModel::fftSize);
    for (int i = 0; i < BeatThisModel::fftSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i /
                                                          BeatThisModel::fftSize));
    const auto& bank = melFilterBank();
    beatgrid::RealFft fft (10);
    std::vector<float> frame (BeatThisModel::fftSize), magnitudes (numBins);
    std::vector<double> sums (BeatThisModel::melBands);
    for (int f = 0; f < frames; ++f)
    {
        const std::int64_t start = (std::int64_t)f * BeatThisModel::hop;
        for (int i = 0; i < BeatThisModel::fftSize; ++i)
        {
            const auto p = start + i;
            const bool inside = p >= padding && p - padding < n;
            frame[(size_t)i] = (inside ? signal[(size_t)(p - padding)] : reflected (p)) * window[(size_t)i];
        }
        fft.magnitudes (frame.data(), magnitudes.data());
        std::fill (sums.begin(), sums.end(), 0.0);
        for (int k = 0; k < numBins; ++k)
        {
            const double m = magnitudes[(size_t)k] * magnitudeScale;
            if (m == 0.0)
                continue;
            const float* w = bank.data() + (size_t)k * BeatThisModel::melBands;
            for (int b = 0; b < BeatThisModel::melBands; ++b)
                sums[(size_t)b] += w[b] * m;
        }
        float* out = mel.data() + (size_t)f * BeatThisModel::melBands;
        // log1p maps silence to exactly 0, the same value run puts in place of frames outside the
        // track.
        for (int b = 0; b < BeatThisModel::melBands; ++b)
            out[b] = (float)std::log1p (melGain * sums[(size_t)b]);
    }
    return mel;
}

// Starts may be negative: run throws away chunkBorder frames at both ends of a chunk, so the first
// one must begin that far before frame 0.
std::vector<int> chunkStarts (int frames)
{
    const int border = BeatThisModel::chunkBorder;
    if (frames < singleChunkLimit)
        return { -border };
    std::vector<int> starts;
    for (int s = -border; s < frames - border; s += chunkStep)
        starts.push_back (s);
    // Moves the last chunk so that its kept part ends with the last frame; it may then overlap the
    // chunk before.
    starts.back() = frames - (BeatThisModel::chunkFrames - border);
    return starts;
}

std::vector<double> peaks (const std::vector<float>& logits)
{
    const int n = (int)logits.size();
    std::vector<int> raw;
    for (int i = 0; i < n; ++i)
    {
        if (!(logits[(size_t)i] > 0.0f))
            continue;
        float highest = logits[(size_t)i];
        for (int j = std::max (0, i - peakRadius); j <= std::min (n - 1, i + peakRadius); ++j)
            highest = std::max (highest, logits[(size_t)j]);
        if (logits[(size_t)i] == highest)
            raw.push_back (i);
    }
    std::vector<double> merged;
    // Runs of adjacent frames become one peak at their mean: 10 and 11 give 10.5, which is why
    // positions are not whole numbers.
    for (size_t i = 0; i < raw.size();)
    {
        size_t j = i;
        double sum = raw[i];
        while (j + 1 < raw.size() && raw[j + 1] - raw[j] <= 1)
            sum += raw[++j];
        merged.push_back (sum / (double)(j - i + 1));
        i = j + 1;
    }
    return merged;
}

BeatThisModel::Output decode (const std::vector<float>& beatLogits, const std::vector<float>& downbeatLogits)
{
    BeatThisModel::Output out;
    if (beatLogits.empty() || downbeatLogits.empty())
    {
        out.error = german (emptyOutputText);
        return out;
    }
    auto confidence = [] (const std::vector<double>& positions, const std::vector<float>& logits)
    {
        if (positions.empty())
            return 0.0;
        double sum = 0.0;
        for (auto p : positions)
        {
            const auto frame = std::clamp ((int)std::lround (p), 0, (int)logits.size() - 1);
            sum += sigmoid (logits[(size_t)frame]);
        }
        return sum / (double)positions.size();
    };
    const auto beatPeaks = peaks (beatLogits);
    const auto downbeatPeaks = peaks (downbeatLogits);
    for (auto p : beatPeaks)
        out.beats.push_back (p / BeatThisModel::framesPerSecond);
    for (auto p : downbeatPeaks)
    {
        const double t = p / BeatThisModel::framesPerSecond;
        if (out.beats.empty())
            break;
        // A downbeat takes the time of its nearest beat, so the two lists agree exactly. Two peaks
        // that land on the same beat become equal values, which unique removes after sorting.
        size_t nearest = 0;
        for (size_t i = 1; i < out.beats.size(); ++i)
            if (std::abs (out.beats[i] - t) < std::abs (out.beats[nearest] - t))
                nearest = i;
        out.downbeats.push_back (out.beats[nearest]);
    }
    std::sort (out.downbeats.begin(), out.downbeats.end());
    out.downbeats.erase (std::unique (out.downbeats.begin(), out.downbeats.end()), out.downbeats.end());
    out.beatConfidence = confidence (beatPeaks, beatLogits);
    out.downbeatConfidence = confidence (downbeatPeaks, downbeatLogits);
    out.ok = !out.beats.empty();
    if (!out.ok)
        out.error = german (noBeatsText);
    return out;
}
} // namespace beatthis

//==============================================================================
BeatThisModel::BeatThisModel (const juce::String& fileName) : path (findModel (fileName)) {}

BeatThisModel::~BeatThisModel() = default;

BeatThisModel& BeatThisModel::best()
{
    static BeatThisModel model (bestFileName);
    return model;
}

BeatThisModel& BeatThisModel::good()
{
    static BeatThisModel model (goodFileName);
    return model;
}

// One lock for both models, because run changes the session and error of its object without
// locking anything itself.
std::mutex& BeatThisModel::runLock()
{
    static std::mutex lock;
    return lock;
}

juce::String BeatThisModel::findModel (const juce::String& fileName)
{
    const auto program = neural::programFolder();
    const juce::File candidates[] = { program.getChildFile ("models").getChildFile (fileName),
                                      program.getChildFile (fileName),
                                      neural::userModelFolder().getChildFile (fileName) };
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    // Nothing found: the preferred place is returned, so that the error of ensureSession names
    // where the file is looked for first.
    return candidates[0].getFullPathName();
}

bool BeatThisModel::ensureSession()
{
    if (attempted)
        return session != nullptr;
    // Set before trying, so a failure is remembered: later runs get the stored error at once and
    // the file is not looked for again.
    attempted = true;
    if (!juce::File (path).existsAsFile())
    {
        error = german (missingModelText) + path;
        return false;
    }
    try
    {
        neural::SessionOptions options;
        options.intraOpThreads = 1;
        options.logIdentifier = logIdentifier;
        auto opened = neural::openSession (path, options);
        if (opened->inputs().empty() || opened->outputs().size() < 2)
            throw neural::RuntimeError ("the graph needs one input and two outputs");
        inputName = opened->inputs()[0].name;
        outputNames = { opened->outputs()[0].name, opened->outputs()[1].name };
        // Handed over last, so a session that is set implies valid names.
        session = std::move (opened);
        return true;
    }
    catch (const std::exception& e)
    {
        error = german (loadFailedText) + juce::String::fromUTF8 (e.what());
        return false;
    }
}

BeatThisModel::Output BeatThisModel::run (const float* samples, std::int64_t count, double sampleRate,
                                          const CancelQuery& cancel)
{
    Output out;
    if (samples == nullptr || count <= 0 || !(sampleRate > 0.0))
    {
        out.error = german (noAudioText);
        return out;
    }
    const auto signal = beatthis::resample (samples, count, sampleRate);
    int frames = 0;
    const auto mel = beatthis::melSpectrogram (signal, frames);
    if (frames <= 0)
    {
        out.error = german (noSpectrogramText);
        return out;
    }
    if (!ensureSession())
    {
        out.error = error;
        return out;
    }

    std::vector<float> beatLogits ((size_t)frames, noLogit), downbeatLogits ((size_t)frames, noLogit);
    const auto starts = beatthis::chunkStarts (frames);
    // A short track goes in whole with a border at both ends, matching the single start of
    // -chunkBorder.
    const int length = frames < singleChunkLimit ? frames + 2 * chunkBorder : chunkFrames;
    std::vector<float> input ((size_t)length * melBands);
    std::vector<neural::OutputTensor> outputs;
    try
    {
        // From the last chunk to the first, so where two overlap the earlier chunk in time writes
        // last and its values stay.
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        {
            if (cancel && cancel())
            {
                out.error = german (cancelledText);
                return out;
            }
            const int start = *it;
            // Clears what the previous chunk left, so frames before or after the track are
            // silence.
            std::fill (input.begin(), input.end(), 0.0f);
            for (int i = 0; i < length; ++i)
            {
                const int f = start + i;
                if (f >= 0 && f < frames)
                    std::copy_n (mel.data() + (size_t)f * melBands, melBands,
                                 input.data() + (size_t)i * melBands);
            }
            session->run ({ { inputName, input.data(), { 1, length, melBands } } }, outputNames, outputs);
            if (outputs.size() != 2 || outputs[0].data.size() != (size_t)length ||
                outputs[1].data.size() != (size_t)length)
                throw neural::RuntimeError ("unexpected output size");
            // Frames near a chunk's edge saw less of their surroundings, so the border is dropped.
            for (int i = chunkBorder; i < length - chunkBorder; ++i)
            {
                const int f = start + i;
                if (f < 0 || f >= frames)
                    continue;
                beatLogits[(size_t)f] = outputs[0].data[(size_t)i];
                downbeatLogits[(size_t)f] = outputs[1].data[(size_t)i];
            }
        }
    }
    catch (const std::exception& e)
    {
        // The session stays open after a failed inference, so the next run tries again.
        error = german (inferenceFailedText) + ": " + juce::String::fromUTF8 (e.what());
        out.error = error;
        return out;
    }
    return beatthis::decode (beatLogits, downbeatLogits);
}

BeatThisModel::Output runBeatThis (const float* samples, std::int64_t count, double sampleRate, bool high,
                                   const BeatThisModel::CancelQuery& cancel)
{
    const std::lock_guard<std::mutex> guard (BeatThisModel::runLock());
    if (high)
    {
        auto output = BeatThisModel::best().run (samples, count, sampleRate, cancel);
        // A failure of the first model, such as a missing file or no beats found, falls through to
        // the other one; after a cancel it must not, or the work would start anew.
        if (output.ok || (cancel && cancel()))
            return output;
    }
    return BeatThisModel::good().run (samples, count, sampleRate, cancel);
}

//==============================================================================
void mergeNeuralBeats (AnalysisResult& result, const BeatThisModel::Output& output, double lowBandPhase,
                       double lowBandConfidence)
{
    if (!output.ok || !(result.bpm > 0.0) || output.beats.size() < 4)
        return;
    const double e = 60.0 / result.bpm;
    if (!std::isfinite (e) || e <= 0.0)
        return;

    const double last = output.beats.back();
    double x = 0.0, y = 0.0, weights = 0.0;
    for (const double b : output.beats)
    {
        // Beats are averaged as angles on a circle one beat long. At 0.5 s per beat, phases of
        // 0.01 and 0.49 s then average to 0, where plain numbers would give 0.25.
        const double angle = 2.0 * juce::MathConstants<double>::pi * positiveModulo (b, e) / e;
        // Beats near either end count less: with the last beat at 200 s, one at 10 s weighs 0.35 +
        // 0.65 * 0.5, about 0.68, and from 20 s to 180 s the weight is 1.
        const double w = last > 1.0
                             ? mergeMinFirstBeatWeight +
                                   mergeEdgeWeightSpan *
                                       std::clamp (std::min (last - b, b) / last * mergeEdgeShare, 0.0, 1.0)
                             : 1.0;
        x += w * std::cos (angle);
        y += w * std::sin (angle);
        weights += w;
    }
    // Length of the mean vector: 1 when the beats share one phase, near 0 when they are spread
    // evenly over the circle.
    double coherence = weights > 0.0 ? std::sqrt (x * x + y * y) / weights : 0.0;
    const double angle = positiveModulo (std::atan2 (y, x), 2.0 * juce::MathConstants<double>::pi);
    const double neuralPhase = angle / (2.0 * juce::MathConstants<double>::pi) * e;

    // Signed shortest way from the grid to the neural phase. With e = 0.5, a neural phase of 0.48
    // and a grid phase of 0.02, 1.21 modulo 0.5 is 0.21, which gives -0.04 and not 0.46.
    double f = positiveModulo (neuralPhase - positiveModulo (result.firstBeat, e) + 1.5 * e, e) - 0.5 * e;
    if (f <= -0.5 * e)
        f += e;
    coherence *= output.beatConfidence;

    // Agreement raises the confidence and leaves the grid where it is. It also lifts it to at
    // least confirmCoherence, which rules out the shift below.
    if (coherence >= confirmCoherence && std::abs (f) <= confirmOffset * e)
        result.confidence = std::clamp (std::max (result.confidence, coherence), 0.0, 1.0);

    const bool lowBandTrusted = lowBandPhase >= 0.0 && lowBandConfidence >= trustedLowBand;
    // Moves a grid that is still doubtful, when the low band has no firm say. Offsets up to 0.12
    // beats qualify, but the move is held to 0.05, at 120 BPM 25 ms.
    if (!lowBandTrusted && result.confidence < confirmCoherence && coherence >= shiftCoherence &&
        std::abs (f) <= shiftOffset * e)
    {
        // Taken before firstBeat moves, since the downbeat is then rebuilt from the same beat of
        // the bar.
        int barPosition = -1;
        if (result.firstDownbeat >= 0.0)
            barPosition = positiveModulo (
                (long long)std::llround ((result.firstDownbeat - result.firstBeat) / e), beatsPerBar);
        result.firstBeat = positiveModulo (result.firstBeat + std::clamp (f, -maxShift * e, maxShift * e), e);
        if (barPosition >= 0)
            result.firstDownbeat = barPosition * e + result.firstBeat;
        result.confidence = std::clamp (std::max (coherence, result.confidence), 0.0, 1.0);
    }

    if (output.downbeats.size() >= 3)
    {
        int counts[beatsPerBar] = {};
        // Downbeats vote for a beat of the bar, counted from the firstBeat just settled: with 0.2
        // s and 0.5 s per beat, one at 1.7 s votes for 3.
        for (const double d : output.downbeats)
            ++counts[positiveModulo ((long long)std::llround ((d - result.firstBeat) / e), beatsPerBar)];
        int h = 0;
        for (int i = 1; i < beatsPerBar; ++i)
            if (counts[i] > counts[h])
                h = i;
        const double m = (double)counts[h] / (double)output.downbeats.size();
        const double o = m * output.downbeatConfidence;
        // The winner needs both a clear majority and a sure model: 8 of 10 votes at a confidence
        // of 0.6 give 0.48, which passes.
        if (m >= downbeatShare && o >= downbeatConfidenceMin)
        {
            result.firstDownbeat = h * e + result.firstBeat;
            result.downbeatConfidence = std::clamp (std::max (o, result.downbeatConfidence), 0.0, 1.0);
        }
    }
}
