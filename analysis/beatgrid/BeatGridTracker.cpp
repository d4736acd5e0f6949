/*
 * Runs the analysis in two halves joined by one struct: prepare fills a Groundwork from the
 * samples, and finish turns it into a Result, weighing an earlier grid if the caller has one.
 * finish works only on the resampled signal and the curves stored there. Failures and cancels
 * travel as a text in the error field, which finish checks before anything else, so the halves can
 * be chained without a test between them. Towards the end two grids are kept apart: the one the
 * onset curves gave, used for measuring, and the one moved onto the attacks, used for the reported
 * times.
 */
#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/beatgrid/AttackAlignment.h"
#include "analysis/beatgrid/BeatTracking.h"
#include "analysis/beatgrid/KickEvents.h"
#include "analysis/beatgrid/OnsetEnvelope.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/beatgrid/TempoRefinement.h"

#include <cmath>

namespace beatgrid
{
namespace
{
constexpr int minEnvelopeFrames = 8;
constexpr int minTrackedBeats = 4;
// The seed is searched over this fixed range whatever window the caller asks for; prepare folds
// the tempo into that window afterwards.
constexpr double seedMinBpm = 60.0;
constexpr double seedMaxBpm = 200.0;
constexpr double foldEpsilon = 1e-9;
constexpr double strongKickQuantile = 0.82;
constexpr double phaseKickQuantile = 0.7;

// The two prior limits are fractions of the tempo (0.1 % and 1.5 %), while plainReachBpm is an
// absolute distance in BPM.
constexpr double priorTempoMatch = 0.001;
constexpr double priorRefineReach = 0.015;
constexpr double priorCoherence = 0.5;
constexpr double plainCoherence = 0.65;
constexpr double plainReachBpm = 0.3;

constexpr double conflictConfidenceCap = 0.4;
constexpr double minDownbeatConfidence = 0.15;
constexpr double sustainedBassConfidence = 0.35;
constexpr int beatsPerBar = 4;

Result fail (const char* text)
{
    Result r;
    r.error = juce::String::fromUTF8 (text);
    return r;
}

const char* const cancelledText = "abgebrochen";
} // namespace

// What the tasks share is written before they start, and each task then writes its own fields of
// g, so they need no lock. The kicks are found in the caller's samples at their own rate, the
// other curves in the resampled signal.
Groundwork prepare (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                    const CancelQuery& cancel, AnalysisWorkers* workers)
{
    Groundwork g;
    // Moves g out, so it must be the last use of g on its path.
    auto stop = [&g] (const char* text)
    {
        g.error = juce::String::fromUTF8 (text);
        return std::move (g);
    };
    // Less than one second of input is refused. The rate test is negated so that NaN fails too,
    // and it comes before the cast to int. The last test catches an empty buffer at rates below 1
    // Hz, where the truncated rate is 0.
    if (samples == nullptr || !(sampleRate > 0.0) || count < (int)std::trunc (sampleRate) || count <= 0)
        return stop ("zu kurz");

    g.signal = resampleToTrackerRate (samples, count, sampleRate, cancel, workers);
    if (isCancelled (cancel))
        return stop (cancelledText);
    std::vector<std::function<void()>> tasks;
    g.duration = (double)g.signal.size() / trackerSampleRate;
    const int signalCount = (int)g.signal.size();

    // The grid (onsets, seed tempo, tracked beats, fit), the kicks and the complex onset need
    // only the signal; the grid's failures come first, as they would one after the other.
    const char* gridFailure = nullptr;
    // Returns null on success, otherwise a pointer to a literal, which stays valid after the task
    // has ended.
    auto grid = [&]() -> const char*
    {
        g.onsets = computeOnsetEnvelope (g.signal.data(), signalCount, trackerSampleRate, cancel, workers);
        // Cancel is asked before a result is judged: a stage cut short may hand back an empty
        // result, as trackBeats does, which would otherwise be reported as a musical failure.
        if (isCancelled (cancel))
            return cancelledText;
        if (g.onsets.frameCount() < minEnvelopeFrames)
            return "keine Onsets (stille?)";

        g.seed =
            scanTempo (g.onsets.envelope, g.onsets.framesPerSecond, seedMinBpm, seedMaxBpm, cancel, workers);
        if (isCancelled (cancel))
            return cancelledText;
        if (g.seed <= 0.0)
            return "kein Tempo";

        const auto tracked = trackBeats (g.onsets, g.seed, g.duration, cancel);
        if (isCancelled (cancel))
            return cancelledText;
        if (tracked.size() < (size_t)minTrackedBeats)
            return "keine stabile Beatfolge";

        // Plain regression of beat time over beat index.
        const auto n = tracked.size();
        const double indexMean = (double)(n - 1) / 2.0;
        double timeMean = 0.0;
        for (double t : tracked)
            timeMean += t;
        timeMean /= (double)n;
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            num += (tracked[i] - timeMean) * ((double)i - indexMean);
            den += ((double)i - indexMean) * ((double)i - indexMean);
        }
        // The slope is the beat period in seconds, since beat time is regressed over beat index.
        const double slope = den != 0.0 ? num / den : 60.0 / g.seed;
        if (slope <= 0.0)
            return "degeneriertes Grid";

        g.intercept = timeMean - slope * indexMean;
        double period = slope;
        // The run-based fit replaces intercept and period together or not at all; a mix of the two
        // lines would describe neither grid.
        const auto fit = fitGrid (tracked, g.seed, cancel);
        if (isCancelled (cancel))
            return cancelledText;
        if (fit.useFit)
        {
            g.intercept = fit.intercept;
            period = fit.slope;
        }

        double tempo = 60.0 / period;
        // Folds by octaves: with a window of 80 to 160, a tempo of 70 becomes 140 and 170 becomes
        // 85. The epsilon keeps a tempo that sits on a limit from being folded by a rounding
        // error.
        while (tempo < minBpm - foldEpsilon)
            tempo *= 2.0;
        while (tempo > maxBpm + foldEpsilon)
            tempo *= 0.5;
        g.tempo = tempo;
        return nullptr;
    };
    // A task that starts after a cancel skips its set-up too (windows, filter banks, buffers).
    tasks.push_back ([&] { gridFailure = grid(); });
    tasks.push_back (
        [&]
        {
            if (!isCancelled (cancel))
                g.kicks = detectKicks (samples, count, sampleRate, cancel, workers);
        });
    tasks.push_back (
        [&]
        {
            if (!isCancelled (cancel))
                g.complexOnset =
                    computeComplexOnset (g.signal.data(), signalCount, trackerSampleRate, cancel, workers);
        });
    tasks.push_back (
        [&]
        {
            if (!isCancelled (cancel))
                g.lowBand = lowBandLevels (g.signal.data(), signalCount, trackerSampleRate, cancel);
        });
    // The tasks hold references to locals and their results are read right below, so this relies
    // on all of them having finished when the call returns.
    analysisworkers::runTogether (workers, tasks);
    if (gridFailure != nullptr)
        return stop (gridFailure);
    // The grid may have succeeded before the cancel came, with the kicks or the other curves still
    // missing.
    if (isCancelled (cancel))
        return stop (cancelledText);
    return g;
}

// Refines the tempo first, then the phase, because each phase measure below is taken at a fixed
// tempo.
Result finish (const Groundwork& g, double minBpm, double maxBpm, double priorFirstBeat, double priorBpm,
               const CancelQuery& cancel, AnalysisWorkers* workers)
{
    if (g.error.isNotEmpty())
    {
        Result failed;
        failed.error = g.error;
        return failed;
    }
    const auto& onsets = g.onsets;
    const auto& kicks = g.kicks;
    const auto& complexOnset = g.complexOnset;
    const double duration = g.duration;
    const double intercept = g.intercept;
    double tempo = g.tempo;

    const double kickTempo =
        refineTempoFromKicks (kickTimes (kicks, strongKickQuantile), tempo, minBpm, maxBpm, cancel, workers);
    if (kickTempo > 0.0)
        tempo = kickTempo;

    double coherence = 0.0;
    const double peakTempo = refineTempoFromPeaks (complexOnset, tempo, coherence, cancel, workers);
    if (isCancelled (cancel))
        return fail (cancelledText);
    // Two ways to accept the tempo from the peaks. With a prior of 128.0, a peak tempo of 128.1
    // and a current 126.5, the prior differs by 0.08 % and the move is 1.3 %, so a coherence of
    // 0.5 is enough. Without the prior, the same move of 1.6 BPM exceeds plainReachBpm and the
    // tempo stays.
    if (std::isfinite (tempo) && tempo > 0.0 && std::isfinite (peakTempo) && peakTempo > 0.0)
    {
        const bool matchesPrior = std::isfinite (priorBpm) && priorBpm > 0.0 &&
                                  std::abs (priorBpm - peakTempo) / peakTempo <= priorTempoMatch &&
                                  std::abs (peakTempo - tempo) / tempo <= priorRefineReach &&
                                  coherence >= priorCoherence;
        const bool closeAndClear =
            coherence >= plainCoherence && std::abs (peakTempo - tempo) <= plainReachBpm;
        if (matchesPrior || closeAndClear)
            tempo = peakTempo;
    }

    const double beatPeriod = 60.0 / tempo;
    double phase = phaseFromBeatPath (complexOnset, tempo, duration, cancel);
    if (isCancelled (cancel))
        return fail (cancelledText);
    // The negated test also catches NaN; the phase then comes from the intercept of the tracked
    // beats, wrapped into one period.
    if (!(phase >= 0.0))
        phase = wrapPhase (intercept, beatPeriod);

    Result result;
    const auto lowBand = lowBandPhase (g.lowBand, tempo);
    result.lowBandPhase = lowBand.phase;
    result.lowBandConfidence = lowBand.confidence;

    result.kickTimes = kickTimes (kicks, phaseKickQuantile);
    kickPhaseConsensus (result.kickTimes, tempo, phase, cancel);
    if (isCancelled (cancel))
        return fail (cancelledText);

    const bool hasPrior = priorFirstBeat >= 0.0 && priorBpm > 0.0;
    const auto atNew = gridProfile (onsets, phase, tempo, duration);
    const auto atPrior = gridProfile (onsets, priorFirstBeat, tempo, duration);

    PhaseDecision decision;
    decision.phase = phase;
    if (hasPrior)
    {
        // The first decision is passed into the second call with both grid profiles. phase must
        // stay the newly found one until both have run, so it is overwritten last.
        decision = comparePriorPhase (phase, priorFirstBeat, lowBand, tempo, priorBpm);
        decision = settlePriorPhase (decision, phase, priorFirstBeat, atNew, atPrior, tempo, priorBpm);
        phase = decision.phase;
    }

    // The beats the listener hears are where the attacks begin, wherever the onset curves put
    // the grid; the curves' own measures (confidence, downbeat) stay on the grid they found.
    const auto attacks =
        alignToAttacks (g.signal.data(), (int)g.signal.size(), trackerSampleRate, phase, tempo, cancel);
    if (isCancelled (cancel))
        return fail (cancelledText);
    const double heard = attacks.found ? attacks.offset : 0.0;
    // A time before the start of the track moves on by a whole bar, so it still names the same
    // beat of the bar. At 120 BPM with phase 0.01 and an offset of -0.02, beat 0 falls at -0.01
    // and is reported as 1.99.
    const auto heardTime = [&] (int beatIndex)
    {
        const double t = beatIndex * beatPeriod + phase + heard;
        return t < 0.0 ? t + beatsPerBar * beatPeriod : t;
    };

    std::vector<double> beats;
    for (long k = 0;; ++k)
    {
        // Each time is computed from k rather than by adding periods, so rounding errors do not
        // pile up over a long track.
        const double t = phase + (double)k * beatPeriod;
        if (t > duration)
            break;
        beats.push_back (t);
    }

    double downbeatConfidence = 0.0;
    const int downbeat =
        chooseDownbeat (beats, onsets, onsets.low, onsets.mid, onsets.high, &downbeatConfidence);

    result.bpm = tempo;
    // The offset can push the phase below zero or past one period, hence the wrap.
    result.firstBeat = wrapPhase (phase + heard, beatPeriod);
    result.confidence = gridConfidence (beats, onsets, tempo) * decision.confidence;
    if (decision.conflict)
        result.confidence = std::min (result.confidence, conflictConfidenceCap);

    result.downbeatConfidence = downbeatConfidence;
    if (downbeatConfidence >= minDownbeatConfidence)
    {
        result.firstDownbeat = heardTime (downbeat);
    }
    else
    {
        // The downbeat was too uncertain, so the start of a sustained bass stands in with a fixed
        // confidence. If there is none, firstDownbeat stays at -1 and the low confidence is
        // reported as measured.
        bool found = false;
        const int bassStart = findSustainedBassStart (beats, onsets, onsets.low, &found);
        if (found)
        {
            result.downbeatConfidence = sustainedBassConfidence;
            result.firstDownbeat = heardTime (bassStart);
        }
    }

    result.ok = true;
    return result;
}

Result analyse (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                double priorFirstBeat, double priorBpm, const CancelQuery& cancel, AnalysisWorkers* workers)
{
    // The temporary Groundwork lives until finish returns, so the references finish takes into it
    // stay valid.
    return finish (prepare (samples, count, sampleRate, minBpm, maxBpm, cancel, workers), minBpm, maxBpm,
                   priorFirstBeat, priorBpm, cancel, workers);
}
} // namespace beatgrid
