#include "audio/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{
constexpr int numChannels = 2;
constexpr int retrieveChunk = 4096;
// The real-time stretcher hands out its output in hops; room for several of them.
constexpr int ringHeadroom = 16384;
// The stretcher's resampler builds tables for every new ratio and grows them for ratios with
// larger denominators. Factors are kept on a grid of 1/4096 (under half a cent near unity),
// so the denominators stay small, and prepare() runs each band's extremes once.
constexpr double pitchGrid = 4096.0;
// Four octaves of tempo with six semitones of key shift either way.
constexpr double minPitchFactor = 0.17;
constexpr double maxPitchFactor = 5.7;
constexpr int minStep = (int)(minPitchFactor * pitchGrid + 0.5);
constexpr int maxStep = (int)(maxPitchFactor * pitchGrid + 0.5);
constexpr int unityStep = (int)pitchGrid;
// A factor this far (about 5 cents) past the running band's edge is still played by it, at
// its edge, so a factor wavering around an edge does not switch bands back and forth.
constexpr double bandHysteresis = 1.003;
// Within this ratio (about a semitone) of an edge the neighbouring band runs alongside.
constexpr double bandApproach = 1.06;
// The time band plays from half to twice the input's speed. Beyond, the library stretching time
// alone drifts off the pitch by more than a few cents and places beats less exactly than its
// pitch shift does there, and the pitch bands take over.
constexpr double timeBandLowest = 0.5;
constexpr double timeBandHighest = 2.0;
constexpr int calibrationSpreadTimeBand = 13;
// The start pad leaves this much silence before the first input sample is heard (output samples),
// for what the latency measurement may be off.
constexpr int startPadMargin = 64;
constexpr double crossFadeSeconds = 0.01;
// Two blocks per warm-up factor size every buffer for it; more only makes prepare() slower.
constexpr int warmUpSamplesPerFactor = 512;
constexpr float warmUpLevel = 0.1f;
constexpr double warmUpHz = 440.0;
// Calls with no new input after each block; a block at the highest factor needs about three.
constexpr int maxCatchUpPasses = 8;
// Blocks added to the latency a stretcher started next to a delayed copy of its input lines up to.
constexpr int startLatencySlackBlocks = 2;
// The latency is measured with a windowed tone burst whose energy centre comes out where the
// input's was, one latency later; the library's figure alone misses by up to a window.
// Factors spread over a band, its extremes included: more over the band of usual tempos.
constexpr int calibrationSpreadAtUnity = 7;
constexpr int calibrationSpread = 7;
constexpr double calibrationBurstSeconds = 0.02;
constexpr double calibrationBurstHz = 1000.0; // as heard, after the shift
constexpr float calibrationLevel = 0.5f;
constexpr int calibrationLeadLatencies = 8; // the first burst comes after this many start latencies
constexpr int calibrationBursts = 2;
// The time band places each burst less exactly, but the same on average.
constexpr int calibrationBurstsTimeBand = 6;
constexpr int calibrationBurstSpacing = 9001; // samples, off the hop raster
constexpr int calibrationTail = 8192;         // samples fed after the last burst
constexpr int calibrationWindow = 4096;       // samples either side of where a burst is expected

int stepFor (double factor) noexcept
{
    return juce::jlimit (minStep, maxStep, (int)std::lround (factor * pitchGrid));
}

double factorFor (int step) noexcept
{
    return step / pitchGrid;
}

int optionsFor (TimeStretcher::Engine engine)
{
    using RB = RubberBand::RubberBandStretcher;
    // Threads of its own would break the audio thread's rules. The high-consistency pitch mode
    // was tried and left out: upward shifts came out weak and smeared.
    int options = RB::OptionProcessRealTime | RB::OptionThreadingNever;
    options |= engine == TimeStretcher::Engine::finer ? RB::OptionEngineFiner : RB::OptionEngineFaster;
    return options;
}

// Half the analysis window the stretcher uses at a factor, read through its start delay, which
// is the half window divided by the factor, rounded. Windows are powers of two.
int halfWindowAt (RubberBand::RubberBandStretcher& probe, int step)
{
    probe.setPitchScale (factorFor (step));
    const double halfWindow = (double)probe.getStartDelay() * factorFor (step);
    return 1 << (int)std::lround (std::log2 (std::max (halfWindow, 1.0)));
}

// Probes reallocate at every size change, which the library reports on the console.
struct QuietLog : RubberBand::RubberBandStretcher::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char*, double, double) override {}
};

// The steps at which the faster engine changes its analysis size, lowest first. The size only
// shrinks as the factor grows, so each change is found by bisection.
std::vector<int> findBandEdges (double sampleRate, int maxBlock)
{
    RubberBand::RubberBandStretcher probe ((size_t)std::lround (sampleRate), numChannels,
                                           std::make_shared<QuietLog>(),
                                           optionsFor (TimeStretcher::Engine::faster), 1.0, 1.0);
    probe.setMaxProcessSize ((size_t)maxBlock);
    std::vector<int> edges;
    int low = minStep;
    const int top = halfWindowAt (probe, maxStep);
    while ((int)edges.size() < TimeStretcher::maxBands - 1)
    {
        const int size = halfWindowAt (probe, low);
        if (size == top)
            break;
        int high = maxStep; // the size differs here
        while (high - low > 1)
        {
            const int mid = low + (high - low) / 2;
            (halfWindowAt (probe, mid) == size ? low : high) = mid;
        }
        edges.push_back (high);
        low = high;
    }
    return edges;
}

// The steps around unity over which stretching time alone (pitch 1) keeps the analysis size it
// has at unity, lowest and highest.
std::pair<int, int> findTimeBandRange (double sampleRate, int maxBlock)
{
    RubberBand::RubberBandStretcher probe ((size_t)std::lround (sampleRate), numChannels,
                                           std::make_shared<QuietLog>(),
                                           optionsFor (TimeStretcher::Engine::faster), 1.0, 1.0);
    probe.setMaxProcessSize ((size_t)maxBlock);
    // At pitch 1 the start delay is the half window itself.
    const auto windowAt = [&probe] (int step)
    {
        probe.setTimeRatio (factorFor (step));
        return probe.getStartDelay();
    };
    const auto unity = windowAt (unityStep);
    const auto reach = [&] (int far)
    {
        if (windowAt (far) == unity)
            return far;
        int near = unityStep; // the size differs at far, not here
        while (std::abs (far - near) > 1)
        {
            const int mid = near + (far - near) / 2;
            (windowAt (mid) == unity ? near : far) = mid;
        }
        return near;
    };
    return { reach (stepFor (timeBandLowest)), reach (stepFor (timeBandHighest)) };
}

} // namespace

TimeStretcher::TimeStretcher (Engine e, Shift s) : engine (e), shift (s) {}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::prepare (double sampleRate, int maxBlockSize, const std::function<bool()>& abandoned)
{
    maxBlock = juce::jmax (1, maxBlockSize);
    fadeLength = juce::jmax (1, (int)std::floor (crossFadeSeconds * sampleRate));
    scratch.setSize (numChannels, retrieveChunk);
    incomingOut.setSize (numChannels, maxBlock);

    // The finer engine keeps one analysis size; the faster one changes it with the factor.
    const auto edges = engine == Engine::faster ? findBandEdges (sampleRate, maxBlock) : std::vector<int>();
    numBands = (int)edges.size() + 1;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t)b];
        band.lowStep = b == 0 ? minStep : edges[(size_t)b - 1];
        band.highStep = b == numBands - 1 ? maxStep : edges[(size_t)b] - 1;
        if (!prepareBand (band, sampleRate, abandoned))
        {
            numBands = 0;
            return;
        }
    }
    for (int b = numBands; b < maxBands; ++b)
        bands[(size_t)b] = Band();

    // The faster engine keeps its analysis size when it stretches time alone; the finer one was
    // never measured there, so it pitch-shifts throughout.
    auto& timeBand = bands[(size_t)getTimeBand()];
    timeBand = Band();
    if (shift == Shift::resampleAndStretch && engine == Engine::faster)
    {
        std::tie (timeBand.lowStep, timeBand.highStep) = findTimeBandRange (sampleRate, maxBlock);
        timeBand.stretchesTime = true;
        if (!prepareBand (timeBand, sampleRate, abandoned))
        {
            numBands = 0;
            return;
        }
    }

    active = bandFor (unityStep);
    reset();
}

bool TimeStretcher::prepareBand (Band& band, double sampleRate, const std::function<bool()>& abandoned)
{
    // Built at a factor of its own band, so the library sizes everything for it from the start.
    band.step = juce::jlimit (band.lowStep, band.highStep, unityStep);
    const auto rate = (size_t)std::lround (sampleRate);
    if (band.stretchesTime)
    {
        // The slowest factor brings the most samples to the library in a block.
        band.resampler.prepare (maxBlock, factorFor (band.highStep));
        const int most = (int)std::ceil (maxBlock / factorFor (band.lowStep)) + 2;
        band.resampled.setSize (numChannels, most);
        band.stretcher = std::make_unique<RubberBand::RubberBandStretcher> (
            rate, numChannels, optionsFor (engine), factorFor (band.step), 1.0);
        band.stretcher->setMaxProcessSize ((size_t)most);
        band.maxProcess = most;
    }
    else
    {
        band.stretcher = std::make_unique<RubberBand::RubberBandStretcher> (
            rate, numChannels, optionsFor (engine), 1.0, factorFor (band.step));
        band.stretcher->setMaxProcessSize ((size_t)maxBlock);
        band.maxProcess = maxBlock;
    }
    // Output starts once a block and the stretcher's own delay are buffered, plus one block of
    // slack for the uneven hops.
    band.primeTarget = (int)band.stretcher->getStartDelay() + 2 * maxBlock;
    band.ring.setSize (numChannels, band.primeTarget + retrieveChunk + ringHeadroom);

    // Runs the band's extremes and a few factors between them, so that every buffer and table
    // the stretcher and its resampler need has its final size before playback. The extremes
    // come last as well, so both of the resampler's alternating states end up at their largest.
    juce::AudioBuffer<float> tone (numChannels, maxBlock), out (numChannels, maxBlock);
    const int low = band.lowStep, high = band.highStep, mid = low + (high - low) / 2;
    std::vector<int> steps = { high, low, juce::jmin (high, low + 1), juce::jmax (low, high - 1), mid };
    if (unityStep >= low && unityStep <= high)
        steps.insert (steps.end(),
                      { unityStep, juce::jmax (low, unityStep - 1), juce::jmin (high, unityStep + 1) });
    steps.insert (steps.end(), { high, low, high });
    double phase = 0.0;
    const double phaseStep = juce::MathConstants<double>::twoPi * warmUpHz / sampleRate;
    const auto warmUp = [&] (const std::vector<int>& factorSteps)
    {
        band.reset();
        for (const int step : factorSteps)
        {
            band.setStep (step);
            for (int done = 0; done < warmUpSamplesPerFactor; done += maxBlock)
            {
                for (int i = 0; i < maxBlock; ++i, phase += phaseStep)
                    for (int ch = 0; ch < numChannels; ++ch)
                        tone.setSample (ch, i, warmUpLevel * (float)std::sin (phase));
                band.process (tone.getArrayOfReadPointers(), out.getWritePointer (0), out.getWritePointer (1),
                              maxBlock, scratch);
            }
        }
    };
    warmUp (steps);
    // Measured on a warmed-up stretcher: the library's very first windows come out differently.
    if (!calibrateBand (band, sampleRate, abandoned))
        return false;
    warmUp ({ high, low, high });

    // The largest start latency of the band is at one of its extremes.
    band.maxStartLatency = 0;
    for (const int step : { band.lowStep, band.highStep })
    {
        band.reset();
        band.setStep (step);
        band.maxStartLatency = juce::jmax (band.maxStartLatency,
                                           band.startLatency (maxBlock) + juce::jmax (0, band.heardOffset()));
    }
    band.setStep (juce::jlimit (band.lowStep, band.highStep, unityStep));
    band.reset();
    return !(abandoned && abandoned());
}

bool TimeStretcher::calibrateBand (Band& band, double sampleRate, const std::function<bool()>& abandoned)
{
    // The figures depend only on the set-up, so every stretcher of a process shares them.
    using Key = std::tuple<int, long, int, int, int, bool>;
    struct Calibration
    {
        std::array<int, Band::maxCalibrationPoints> steps{};
        std::array<double, Band::maxCalibrationPoints> offsets{};
        std::array<double, Band::maxCalibrationPoints> counted{};
        int count = 0;
        double unityOffset = 0.0;
        bool hasUnity = false;
    };
    static std::mutex cacheLock;
    static std::map<Key, Calibration> cache;
    const Key key{ (int)engine,   std::lround (sampleRate), maxBlock, band.lowStep,
                   band.highStep, band.stretchesTime };
    const auto adopt = [&band] (const Calibration& c)
    {
        band.calibrationSteps = c.steps;
        band.calibrationOffsets = c.offsets;
        // The slope of the least-squares line of the counted latencies over the factors.
        double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (int i = 0; i < c.count; ++i)
        {
            const double x = factorFor (c.steps[(size_t)i]), y = c.counted[(size_t)i];
            n += 1.0;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double d = n * sxx - sx * sx;
        band.countedSlope = d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
        band.numCalibrationPoints = c.count;
        band.unityOffset = c.unityOffset;
        band.hasUnity = c.hasUnity;
    };
    {
        const std::lock_guard<std::mutex> hold (cacheLock);
        if (const auto found = cache.find (key); found != cache.end())
        {
            adopt (found->second);
            return true;
        }
    }

    const int burstLength = juce::jmax (1, (int)std::lround (calibrationBurstSeconds * sampleRate));
    juce::AudioBuffer<float> in (numChannels, maxBlock), out (numChannels, maxBlock);

    // The mean offset of the heard bursts against the counted latency at one step, measured once
    // the band has played well past its start; the counted latency there goes to counted.
    double counted = 0.0;
    const int numBursts = band.stretchesTime ? calibrationBurstsTimeBand : calibrationBursts;
    const auto measure = [&] (int step)
    {
        band.reset();
        band.setStep (step);
        const double inputHz = calibrationBurstHz / factorFor (step);
        const int firstBurst = calibrationLeadLatencies * band.startLatency (maxBlock);
        const int total = firstBurst + numBursts * calibrationBurstSpacing + calibrationTail;
        std::vector<float> heard;
        std::vector<int> latencies;
        for (int position = 0; position < total; position += maxBlock)
        {
            for (int i = 0; i < maxBlock; ++i)
            {
                const int k = (position + i - firstBurst) % calibrationBurstSpacing;
                float v = 0.0f;
                if (position + i >= firstBurst &&
                    position + i < firstBurst + numBursts * calibrationBurstSpacing && k < burstLength)
                {
                    const double window =
                        0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / burstLength);
                    v = calibrationLevel * (float)(window * std::sin (juce::MathConstants<double>::twoPi *
                                                                      inputHz * k / sampleRate));
                }
                for (int ch = 0; ch < numChannels; ++ch)
                    in.setSample (ch, i, v);
            }
            band.process (in.getArrayOfReadPointers(), out.getWritePointer (0), out.getWritePointer (1),
                          maxBlock, scratch);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + maxBlock);
            latencies.push_back (band.latency);
        }

        double sum = 0.0;
        int found = 0;
        for (int b = 0; b < numBursts; ++b)
        {
            const double centreIn = firstBurst + b * calibrationBurstSpacing + 0.5 * (burstLength - 1);
            const int expected =
                (int)centreIn +
                latencies[(size_t)juce::jmin ((int)latencies.size() - 1, (int)centreIn / maxBlock)];
            const int from = juce::jmax (0, expected - calibrationWindow);
            const int to = juce::jmin ((int)heard.size(), expected + calibrationWindow);
            double energy = 0.0, moment = 0.0;
            for (int i = from; i < to; ++i)
            {
                const double e = (double)heard[(size_t)i] * heard[(size_t)i];
                energy += e;
                moment += e * i;
            }
            if (!(energy > 0.0))
                continue;
            const double centreOut = moment / energy;
            const int latency =
                latencies[(size_t)juce::jmin ((int)latencies.size() - 1, (int)centreOut / maxBlock)];
            sum += centreOut - centreIn - latency;
            counted = latency;
            ++found;
        }
        return found > 0 ? sum / found : 0.0;
    };

    Calibration c;
    c.hasUnity = unityStep >= band.lowStep && unityStep <= band.highStep;
    std::vector<int> steps;
    const int spread = band.stretchesTime ? calibrationSpreadTimeBand
                       : c.hasUnity       ? calibrationSpreadAtUnity
                                          : calibrationSpread;
    for (int i = 0; i < spread; ++i)
    {
        const double x = (double)i / (spread - 1);
        steps.push_back (
            (int)std::lround (band.lowStep * std::pow ((double)band.highStep / band.lowStep, x)));
    }
    if (abandoned && abandoned())
        return false;
    if (c.hasUnity)
    {
        // The library skips its resampler at unity only, so its neighbours are measured too.
        c.unityOffset = measure (unityStep);
        steps.push_back (juce::jmax (band.lowStep, unityStep - 1));
        steps.push_back (juce::jmin (band.highStep, unityStep + 1));
    }
    std::sort (steps.begin(), steps.end());
    steps.erase (std::unique (steps.begin(), steps.end()), steps.end());
    steps.erase (std::remove (steps.begin(), steps.end(), unityStep), steps.end());
    for (const int step : steps)
    {
        if (c.count == Band::maxCalibrationPoints)
            break;
        if (abandoned && abandoned())
            return false; // nothing half measured goes into the shared figures
        c.steps[(size_t)c.count] = step;
        c.offsets[(size_t)c.count] = measure (step);
        c.counted[(size_t)c.count] = counted;
        ++c.count;
    }
    band.reset();
    adopt (c);
    const std::lock_guard<std::mutex> hold (cacheLock);
    cache.emplace (key, c);
    return true;
}

int TimeStretcher::Band::heardOffsetAt (int atStep) const noexcept
{
    if (hasUnity && atStep == unityStep)
        return (int)std::lround (unityOffset);
    const int n = numCalibrationPoints;
    if (n == 0)
        return 0;
    if (atStep <= calibrationSteps[0])
        return (int)std::lround (calibrationOffsets[0]);
    for (int i = 1; i < n; ++i)
    {
        const int high = calibrationSteps[(size_t)i];
        if (atStep <= high)
        {
            const int low = calibrationSteps[(size_t)i - 1];
            const double t = (double)(atStep - low) / (double)juce::jmax (1, high - low);
            const double a = calibrationOffsets[(size_t)i - 1], b = calibrationOffsets[(size_t)i];
            return (int)std::lround (a + t * (b - a));
        }
    }
    return (int)std::lround (calibrationOffsets[(size_t)n - 1]);
}

int TimeStretcher::Band::offsetNow() const noexcept
{
    if (!primed)
        return heardOffset();
    if (!stretchesTime)
        return primedOffset;
    // Stretching time, the library settles what it holds back to what a fresh start at the
    // factor it plays now would hold. A fresh start's counted latency moves in whole blocks
    // with the factor; its trend, a line over the measured factors, is what a move changes.
    const double moved = countedSlope * (factorFor (step) - factorFor (primedStep));
    return heardOffset() + (int)std::lround (moved);
}

int TimeStretcher::getLatency() const noexcept
{
    const auto& band = bands[(size_t)active];
    return juce::jmax (0, band.latency + band.offsetNow());
}

int TimeStretcher::bandFor (int step) const noexcept
{
    int b = 0;
    while (b < numBands - 1 && step > bands[(size_t)b].highStep)
        ++b;
    return b;
}

void TimeStretcher::reset() noexcept
{
    if (!isPrepared())
        return;
    incoming = -1;
    fadeIn = false;
    fadePosition = 0;
    pickBandOnNextFactor = true;
    alignRequest = -1;
    bands[(size_t)active].reset();
}

int TimeStretcher::getStartLatency() const noexcept
{
    const auto& band = bands[(size_t)active];
    return juce::jmax (0, band.startLatency (maxBlock) + band.heardOffset());
}

int TimeStretcher::getMaxStartLatency() const noexcept
{
    int most = 0;
    for (int b = 0; b < numBands; ++b)
        most = juce::jmax (most, bands[(size_t)b].maxStartLatency);
    return juce::jmax (most, bands[(size_t)getTimeBand()].maxStartLatency);
}

int TimeStretcher::Band::startLatency (int maxBlock) const noexcept
{
    // The input the library buffers before its first output (shifting up, it resamples ahead of
    // its analysis and asks that much more; the time band's resampler hands it input at the
    // factor, behind its lag), its start delay, and the ring that fills before output starts; a
    // block or two of slack covers the uneven hops.
    const double factor = factorFor (step);
    const double required = stretchesTime
                                ? stretcher->getSamplesRequired() * factor + resampler.lag
                                : (double)stretcher->getSamplesRequired() * juce::jmax (1.0, factor);
    return (int)std::ceil (required) + startDelay + startPadFor (step) + primeTarget +
           startLatencySlackBlocks * maxBlock;
}

void TimeStretcher::setPitchFactor (double factor) noexcept
{
    if (!isPrepared() || factor <= 0.0)
        return;
    const int step = stepFor (factor);
    const auto& timeBand = bands[(size_t)getTimeBand()];
    // Like a pitch band, the time band plays a factor a little past its edges once it runs.
    const auto bandWanted = [&] (double slack)
    {
        return timeBand.stretcher != nullptr && step >= (int)(timeBand.lowStep / slack) &&
                       step <= (int)(timeBand.highStep * slack)
                   ? getTimeBand()
                   : bandFor (step);
    };

    if (pickBandOnNextFactor)
    {
        // Nothing has been output since the reset: the right band starts at once.
        pickBandOnNextFactor = false;
        if (const int picked = bandWanted (1.0); picked != active)
        {
            active = picked;
            bands[(size_t)active].reset();
        }
    }
    // Once the factor has left the time band, the pitch bands play on until the next reset: the
    // time band, started beside one of them, would not come in in step with it.
    const bool timeRuns = !isPitchBand (active);
    const int wanted = timeRuns ? bandWanted (bandHysteresis) : bandFor (step);

    // The running band plays on, at its nearest factor, until a fade to another has ended.
    auto& current = bands[(size_t)active];
    current.setStep (step);
    if (fadePosition > 0)
    {
        bands[(size_t)incoming].setStep (step);
        return;
    }

    // Leaving the time band, its hysteresis is in what is wanted already.
    const bool beyondCurrent = timeRuns ? wanted != active
                                        : step < (int)(current.lowStep / bandHysteresis) ||
                                              step > (int)(current.highStep * bandHysteresis);
    int next = -1;
    if (wanted != active && beyondCurrent)
        next = wanted;
    else if (timeRuns && step < (int)(current.lowStep * bandApproach))
        next = bandFor ((int)(current.lowStep / bandHysteresis) - 1);
    else if (timeRuns && step > (int)(current.highStep / bandApproach))
        next = bandFor ((int)(current.highStep * bandHysteresis) + 1);
    else if (timeRuns)
        next = -1;
    else if (active > 0 && step < (int)(current.lowStep * bandApproach))
        next = active - 1;
    else if (active < numBands - 1 && step > (int)(current.highStep / bandApproach))
        next = active + 1;

    if (next != incoming)
    {
        incoming = next;
        if (incoming >= 0)
            bands[(size_t)incoming].reset();
    }
    fadeIn = incoming >= 0 && incoming == wanted && beyondCurrent;
    if (incoming >= 0)
        bands[(size_t)incoming].setStep (step);
}

void TimeStretcher::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int numSamples) noexcept
{
    if (!isPrepared() || numSamples <= 0)
        return;
    numSamples = juce::jmin (numSamples, maxBlock);
    const float* const in[] = { inLeft, inRight };
    auto& current = bands[(size_t)active];
    // Latencies asked for are heard ones; a band lines up its counted latency.
    if (alignRequest >= 0 && !current.primed)
        current.alignTo = juce::jmax (0, alignRequest - current.heardOffset());
    current.process (in, outLeft, outRight, numSamples, scratch);
    if (current.primed)
        alignRequest = -1;
    if (incoming < 0)
        return;

    auto& next = bands[(size_t)incoming];
    // In step as heard: the two bands' outputs lie differently against their counted latencies.
    next.alignTo =
        current.primed ? juce::jmax (0, current.latency + current.offsetNow() - next.heardOffset()) : -1;
    float* const nextLeft = incomingOut.getWritePointer (0);
    float* const nextRight = incomingOut.getWritePointer (1);
    next.process (in, nextLeft, nextRight, numSamples, scratch);
    // The fade starts with the first whole block the incoming band plays in step with this one.
    if (!(fadeIn || fadePosition > 0) || !next.primed || next.leadingSilence > 0)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = juce::jmin (1.0f, (float)(fadePosition + i + 1) / (float)fadeLength);
        outLeft[i] += g * (nextLeft[i] - outLeft[i]);
        outRight[i] += g * (nextRight[i] - outRight[i]);
    }
    fadePosition += numSamples;
    if (fadePosition >= fadeLength)
    {
        active = incoming;
        incoming = -1;
        fadeIn = false;
        fadePosition = 0;
        bands[(size_t)active].alignTo = -1;
    }
}

void TimeStretcher::Band::reset() noexcept
{
    stretcher->reset();
    if (stretchesTime)
        resampler.reset();
    padPending = true;
    padOut = 0;
    ringRead = ringCount = 0;
    primed = false;
    primingSilence = 0;
    holdBack = 0;
    alignTo = -1;
    leadingSilence = 0;
    startDelay = (int)stretcher->getStartDelay();
    latency = primeTarget;
}

void TimeStretcher::Band::setStep (int newStep) noexcept
{
    newStep = juce::jlimit (lowStep, highStep, newStep);
    if (newStep == step)
        return;
    step = newStep;
    if (stretchesTime)
        stretcher->setTimeRatio (factorFor (step));
    else
        stretcher->setPitchScale (factorFor (step));
    if (!primed)
        startDelay = (int)stretcher->getStartDelay();
}

void TimeStretcher::Band::collectOutput (juce::AudioBuffer<float>& chunk) noexcept
{
    const int capacity = ring.getNumSamples();
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        const int n = juce::jmin (available, chunk.getNumSamples());
        float* const out[] = { chunk.getWritePointer (0), chunk.getWritePointer (1) };
        const int got = (int)stretcher->retrieve (out, (size_t)n);
        if (got <= 0)
            break;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* dest = ring.getWritePointer (ch);
            const auto* src = chunk.getReadPointer (ch);
            int write = (ringRead + ringCount) % capacity;
            for (int i = 0; i < got; ++i)
            {
                dest[write] = src[i];
                write = write + 1 == capacity ? 0 : write + 1;
            }
        }
        ringCount += got;
        if (ringCount > capacity)
        {
            // Never expected; dropping the oldest keeps the ring consistent.
            const int excess = ringCount - capacity;
            ringRead = (ringRead + excess) % capacity;
            ringCount = capacity;
            latency = juce::jmax (0, latency - excess);
        }
    }
}

void TimeStretcher::Band::lineUp (int numSamples) noexcept
{
    // A band that starts while another plays takes that one's latency, so the two are in step
    // for the cross-fade and the reported latency does not jump: it holds back with silence
    // when it is early, or skips the start of its output (which nobody has heard) when late.
    if (alignTo < 0 || alignTo == latency)
        return;
    if (alignTo > latency)
    {
        holdBack = alignTo - latency;
        latency = alignTo;
        return;
    }
    const int skip = juce::jmin (latency - alignTo, juce::jmax (0, ringCount - 2 * numSamples));
    ringRead = (ringRead + skip) % ring.getNumSamples();
    ringCount -= skip;
    latency -= skip;
}

int TimeStretcher::Band::startPadFor (int atStep) const noexcept
{
    // The first input sample is heard startDelay + the heard offset after the library's first
    // output sample.
    const int heard = startDelay + heardOffsetAt (atStep);
    return juce::jmax (0, startPadMargin - heard);
}

void TimeStretcher::Band::feedStartPad (juce::AudioBuffer<float>& chunk) noexcept
{
    padPending = false;
    // A band lined up with another latency starts behind something heard already. The pitch
    // bands begin with what they were given soon enough.
    const int wanted = alignTo >= 0 || !stretchesTime ? 0 : startPadFor (step);
    // Input samples of the library: the time band's become factor output samples each.
    const double perInput = stretchesTime ? factorFor (step) : 1.0;
    int left = (int)std::ceil (wanted / perInput);
    padOut = (int)std::lround (left * perInput);
    const int most = maxProcess;
    chunk.clear();
    const float* const zeros[] = { chunk.getReadPointer (0), chunk.getReadPointer (1) };
    while (left > 0)
    {
        const int n = juce::jmin (left, most, chunk.getNumSamples());
        stretcher->process (zeros, (size_t)n, false);
        collectOutput (chunk);
        chunk.clear();
        left -= n;
    }
}

void TimeStretcher::Band::process (const float* const* in, float* outLeft, float* outRight, int numSamples,
                                   juce::AudioBuffer<float>& chunk) noexcept
{
    if (padPending)
        feedStartPad (chunk);
    if (stretchesTime)
    {
        float* const to[] = { resampled.getWritePointer (0), resampled.getWritePointer (1) };
        const int n = resampler.process (in, numSamples, factorFor (step), to, resampled.getNumSamples());
        const float* const from[] = { to[0], to[1] };
        stretcher->process (from, (size_t)n, false);
    }
    else
    {
        stretcher->process (in, (size_t)numSamples, false);
    }
    collectOutput (chunk);
    // The library analyses only one hop per call; at factors of two and more a block brings
    // several, and without further calls its output would fall behind by a second and more.
    for (int pass = 0; pass < maxCatchUpPasses; ++pass)
    {
        const int before = ringCount;
        stretcher->process (in, 0, false);
        collectOutput (chunk);
        if (ringCount == before)
            break;
    }

    if (!primed && ringCount >= primeTarget)
    {
        // The stretcher's output begins with its own start delay before the first input sample.
        primed = true;
        latency = primingSilence + startDelay + padOut;
        primedOffset = heardOffset();
        primedStep = step;
        lineUp (numSamples);
    }

    // Missing samples (while priming, holding back, or a late hop) become silence at the block's
    // start; a late hop adds to the latency, so positions stay exact.
    const int held = primed ? juce::jmin (holdBack, numSamples) : 0;
    holdBack -= held;
    const int fromRing = primed ? juce::jmin (ringCount, numSamples - held) : 0;
    const int silent = numSamples - fromRing;
    if (primed && silent > held)
        latency += silent - held;
    if (!primed)
        primingSilence += silent;
    leadingSilence = silent;
    juce::FloatVectorOperations::clear (outLeft, silent);
    juce::FloatVectorOperations::clear (outRight, silent);

    const int capacity = ring.getNumSamples();
    float* const outs[] = { outLeft + silent, outRight + silent };
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* src = ring.getReadPointer (ch);
        int read = ringRead;
        for (int i = 0; i < fromRing; ++i)
        {
            outs[ch][i] = src[read];
            read = read + 1 == capacity ? 0 : read + 1;
        }
    }
    ringRead = (ringRead + fromRing) % capacity;
    ringCount -= fromRing;
}
