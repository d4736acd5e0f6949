#include "audio/PhaseVocoderShifter.h"

#include "core/FftwPlanning.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
constexpr double twoPi = 6.283185307179586;
// Factors beyond these are held at them (four octaves of tempo with key shift need 0.18..5.6).
constexpr double lowestFactor = 0.1;
constexpr double highestFactor = 10.0;
// A peak is a local maximum this far above silence and within this range of the frame's loudest.
constexpr float peakFloorRelative = 1e-5f;
constexpr float peakFloorAbsolute = 1e-9f;
// A peak whose energy (over its bin and this many either side) rose by more than this since the
// previous frame is an onset.
constexpr int onsetReach = 3;
constexpr float onsetEnergyRise = 2.0f;
// Where in the frame an onset sits: the grain (about 1 ms) whose energy rose most above the
// loudest of the few grains before it, among those within this share of the frame's loudest.
constexpr int onsetLookBack = 4;
constexpr float onsetGrainFloor = 1e-3f;
constexpr float onsetQuietShare = 1e-4f;
// A grain this many times above those before it is a hit: in its frame a smaller rise makes a
// peak part of the onset, so that the hit's energy in the regions of what was already sounding
// lands with the rest of it.
constexpr float strongOnset = 30.0f;
constexpr float strongOnsetEnergyRise = 1.3f;
// The factor's change the frame's time axis is bent for at most (an octave in a tenth of a
// second at 44.1 kHz, per sample, of its logarithm), and the least bend at the frame's ends
// worth the interpolation, in samples.
constexpr double maxWarpSlope = 0.693 / 4410.0;
constexpr double minWarpSamples = 0.05;
// Partials close together are told apart while the factor moves no faster than this (per
// sample, of its logarithm: a quarter of its value a second at 44.1 kHz, a tempo fader thrown
// across 8 % in a third of a second).
constexpr double maxDenseWarpSlope = 0.25 / 44100.0;
// The most a peak's frequency is carried on for a glide, in bins.
constexpr double maxGlide = 2.0;
// A local maximum that is not this share of the loudest bin this close is a side lobe (the Hann
// window's first is 0.027 of its peak, 2.4 to 2.5 bins off), not a partial of its own.
constexpr float sideLobeShare = 0.035f;
// A partial found by its frequency rather than by a hump of its own is this share of the
// loudest bin close by at least.
constexpr float centreShare = 0.1f;
constexpr int sideLobeReach = 4;
// Between two peaks, magnitudes below this share of the smaller one count as nothing.
constexpr float troughFloor = 1e-3f;
// Below this share of the two channels' magnitudes, their sum has cancelled and one channel's
// phase stands for both.
constexpr float cancelledShare = 0.1f;

// At a factor of exactly 1 the phases turn back to the input's by at most this much a frame
// (radians): within half a second from anywhere, and too little to be heard as a change of pitch.
constexpr float maxPhaseReturn = 0.15f;

// The Hann window's spectrum, in bins from its centre: its main lobe reaches two bins either side.
constexpr float mainLobeHalfWidth = 2.0f;
// The frequency of a peak whose lobe holds more than one partial is the one its phase gives
// while that lies this close (bins) to the centre of its energy, else the centre.
constexpr double maxCentreDeparture = 0.5;
// Close peaks move by the same whole bins while the rest of each one's move stays within this.
constexpr float maxSharedShiftFraction = 0.75f;
// How far a bin of a peak's main lobe may lie from the lobe's shape there: this share of the
// shape's value, or of the peak where the shape falls to nothing (a partial 30 dB down still
// counts as a second one); and how far (bins) from the peak's frequency a bin of this share of
// the peak may turn.
constexpr float lobeTolerance = 0.2f;
constexpr float lobeFloor = 0.01f;
constexpr float lobeShare = 0.05f;
constexpr float lobeFrequencyTolerance = 0.25f;

float hannLobe (float x) noexcept
{
    const float a = 1.0f - x * x;
    if (std::abs (a) < 1e-4f)
        return 0.5f;
    if (std::abs (x) < 1e-4f)
        return 1.0f;
    const float px = 3.14159265f * x;
    return std::sin (px) / (px * a);
}

// The angle of (x, y), to about 1e-5 radians: every bin's phase advance is read every frame.
float fastAngle (float y, float x) noexcept
{
    const float ax = std::abs (x), ay = std::abs (y);
    if (ax == 0.0f && ay == 0.0f)
        return 0.0f;
    const bool steep = ay > ax;
    const float z = steep ? ax / ay : ay / ax;
    const float z2 = z * z;
    float a = z * (0.99997726f +
                   z2 * (-0.33262347f +
                         z2 * (0.19354346f + z2 * (-0.11643287f + z2 * (0.05265332f - 0.01172120f * z2)))));
    if (steep)
        a = 1.57079633f - a;
    if (x < 0.0f)
        a = 3.14159265f - a;
    return y < 0.0f ? -a : a;
}

std::complex<float> unitOf (std::complex<float> z, std::complex<float> otherwise) noexcept
{
    const float m = std::abs (z);
    return m > 0.0f ? z / m : otherwise;
}
} // namespace

PhaseVocoderShifter::~PhaseVocoderShifter()
{
    releasePlans();
}

void PhaseVocoderShifter::releasePlans() noexcept
{
    const std::lock_guard<std::mutex> guard (core::fftwPlannerLock());
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    fftwf_free (timeBuffer);
    fftwf_free (spectrumBuffer);
    forwardPlan = inversePlan = nullptr;
    timeBuffer = nullptr;
    spectrumBuffer = nullptr;
}

void PhaseVocoderShifter::configure (int newBlockLength, int newInterval)
{
    releasePlans();
    blockLength = std::max (2, newBlockLength);
    interval = std::clamp (newInterval, 1, blockLength);
    numBins = blockLength / 2 + 1;
    {
        const std::lock_guard<std::mutex> guard (core::fftwPlannerLock());
        timeBuffer = fftwf_alloc_real ((size_t)blockLength);
        spectrumBuffer = reinterpret_cast<Complex*> (fftwf_alloc_complex ((size_t)numBins));
        auto* spectrumArray = reinterpret_cast<fftwf_complex*> (spectrumBuffer);
        forwardPlan = fftwf_plan_dft_r2c_1d (blockLength, timeBuffer, spectrumArray, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (blockLength, spectrumArray, timeBuffer, FFTW_ESTIMATE);
    }

    window.assign ((size_t)blockLength, 0.0f);
    for (int t = 0; t < blockLength; ++t)
        window[(size_t)t] = (float)(0.5 - 0.5 * std::cos (twoPi * t / blockLength));
    // Frames every interval, windowed twice, sum to this at each position of the interval.
    std::vector<double> overlap ((size_t)interval, 0.0);
    for (int t = 0; t < blockLength; ++t)
        overlap[(size_t)(t % interval)] += (double)window[(size_t)t] * window[(size_t)t];
    synthesisWindow.assign ((size_t)blockLength, 0.0f);
    for (int t = 0; t < blockLength; ++t)
    {
        const double sum = overlap[(size_t)(t % interval)];
        synthesisWindow[(size_t)t] = sum > 0.0 ? (float)(window[(size_t)t] / (sum * blockLength)) : 0.0f;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        input[ch].assign ((size_t)blockLength, 0.0f);
        accumulated[ch].assign ((size_t)blockLength, 0.0f);
        ready[ch].assign ((size_t)interval, 0.0f);
        spectrum[ch].assign ((size_t)numBins, {});
        magnitude[ch].assign ((size_t)numBins, 0.0f);
        unit[ch].assign ((size_t)numBins, {});
        output[ch].assign ((size_t)numBins, {});
    }
    energy.assign ((size_t)numBins, 0.0f);
    previousEnergy.assign ((size_t)numBins, 0.0f);
    for (auto& e : olderEnergy)
        e.assign ((size_t)numBins, 0.0f);
    referencePhase.assign ((size_t)numBins, { 1.0f, 0.0f });
    previousReferencePhase.assign ((size_t)numBins, { 1.0f, 0.0f });
    outputPhase.assign ((size_t)numBins, { 1.0f, 0.0f });
    previousOutputPhase.assign ((size_t)numBins, { 1.0f, 0.0f });
    peaks.assign ((size_t)numBins / 2 + 1, {});
    regionOf.assign ((size_t)numBins, -1);
    currentFrequency.assign ((size_t)numBins, 0.0f);
    previousFrequency.assign ((size_t)numBins, 0.0f);
    currentMean.assign ((size_t)numBins, 0.0f);
    previousMean.assign ((size_t)numBins, 0.0f);
    currentRotation.assign ((size_t)numBins, { 1.0f, 0.0f });
    binOffset.assign ((size_t)numBins, 0.0f);
    previousRotation.assign ((size_t)numBins, { 1.0f, 0.0f });
    grainEnergy.assign ((size_t)std::max (1, blockLength / onsetGrain), 0.0f);
    reset();
}

void PhaseVocoderShifter::reset() noexcept
{
    if (!isConfigured())
        return;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::fill (input[ch].begin(), input[ch].end(), 0.0f);
        std::fill (accumulated[ch].begin(), accumulated[ch].end(), 0.0f);
        std::fill (ready[ch].begin(), ready[ch].end(), 0.0f);
    }
    // Nothing before: every peak of the first frame is an onset and takes its own phases.
    std::fill (previousEnergy.begin(), previousEnergy.end(), 0.0f);
    for (auto& e : olderEnergy)
        std::fill (e.begin(), e.end(), 0.0f);
    std::fill (previousFrequency.begin(), previousFrequency.end(), 0.0f);
    std::fill (previousMean.begin(), previousMean.end(), 0.0f);
    std::fill (previousReferencePhase.begin(), previousReferencePhase.end(), Complex (1.0f, 0.0f));
    std::fill (previousOutputPhase.begin(), previousOutputPhase.end(), Complex (1.0f, 0.0f));
    std::fill (previousRotation.begin(), previousRotation.end(), Complex (1.0f, 0.0f));
    filled = 0;
    historyCount = 0;
    samplesIn = 0.0;
}

double PhaseVocoderShifter::factorAt (double sample) const noexcept
{
    // Linear between the calls' middles, held beyond the first and the last.
    if (historyCount == 0)
        return factor;
    const auto entry = [this] (int back)
    { return factorHistory[(historyWrite - 1 - back + maxFactorHistory) % maxFactorHistory]; };
    FactorAt newer = entry (0);
    if (sample >= newer.sample)
        return newer.factor;
    for (int back = 1; back < historyCount; ++back)
    {
        const FactorAt older = entry (back);
        if (older.sample <= sample)
        {
            const double t = (sample - older.sample) / std::max (1e-9, newer.sample - older.sample);
            return older.factor * std::pow (newer.factor / older.factor, t);
        }
        newer = older;
    }
    return newer.factor;
}

void PhaseVocoderShifter::setTransposeFactor (double newFactor, double tonalityLimit) noexcept
{
    factor = std::clamp (newFactor, lowestFactor, highestFactor);
    limitBins = tonalityLimit > 0.0 ? tonalityLimit * blockLength : (double)numBins * highestFactor;
}

double PhaseVocoderShifter::mapFrequency (double bin) const noexcept
{
    return bin < frameLimitBins ? bin * frameFactor : bin + (frameFactor - 1.0) * frameLimitBins;
}

void PhaseVocoderShifter::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                   int numSamples) noexcept
{
    if (!isConfigured())
        return;
    const float* ins[] = { inLeft, inRight };
    float* outs[] = { outLeft, outRight };
    factorHistory[historyWrite] = { samplesIn + 0.5 * (numSamples - 1), factor };
    historyWrite = (historyWrite + 1) % maxFactorHistory;
    historyCount = std::min (historyCount + 1, maxFactorHistory);
    for (int done = 0; done < numSamples;)
    {
        const int chunk = std::min (numSamples - done, interval - filled);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            std::memcpy (input[ch].data() + (blockLength - interval + filled), ins[ch] + done,
                         sizeof (float) * (size_t)chunk);
            std::memcpy (outs[ch] + done, ready[ch].data() + filled, sizeof (float) * (size_t)chunk);
        }
        filled += chunk;
        done += chunk;
        if (filled == interval)
        {
            // The frame holds the last block length of input; its first interval of output is
            // finished and plays while the next interval comes in.
            const double middle = samplesIn + done - 0.5 * blockLength;
            frameFactor = factorAt (middle);
            frameLimitBins = limitBins;
            warpSlope = std::clamp (std::log (factorAt (middle + interval) / factorAt (middle - interval)) /
                                        (2.0 * interval),
                                    -maxWarpSlope, maxWarpSlope);
            transparent = frameFactor == 1.0 && warpSlope == 0.0;
            processFrame();
            for (int ch = 0; ch < numChannels; ++ch)
                std::memmove (input[ch].data(), input[ch].data() + interval,
                              sizeof (float) * (size_t)(blockLength - interval));
            filled = 0;
        }
    }
    samplesIn += numSamples;
}

void PhaseVocoderShifter::analyse (int channel) noexcept
{
    // Centred on the frame's middle, so a steady tone's bins share one phase across its peak.
    // While the factor moves, the deck's resampling makes a held tone glide through the frame;
    // reading the frame on a time axis bent to match (the factor's change over the frame) holds
    // the tone at the frequency of the frame's middle, which the factor brings back exactly.
    const int half = blockLength / 2;
    const float* in = input[channel].data();
    const double bend = 0.5 * warpSlope;
    const bool warped = std::abs (bend) * half * half > minWarpSamples;
    for (int t = 0; t < blockLength; ++t)
    {
        const int from = t + half < blockLength ? t + half : t + half - blockLength;
        float x = in[from];
        if (warped)
        {
            const double u = from - half;
            const double at = std::clamp (half + u + bend * u * u, 0.0, (double)blockLength - 1.0);
            const int i = (int)at;
            const float f = (float)(at - i);
            const float y0 = in[std::max (i - 1, 0)], y1 = in[i], y2 = in[std::min (i + 1, blockLength - 1)],
                        y3 = in[std::min (i + 2, blockLength - 1)];
            x = y1 + f * (0.5f * (y2 - y0) + f * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) +
                                                  f * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
        }
        timeBuffer[t] = x * window[(size_t)from];
    }
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
    auto& s = spectrum[channel];
    auto& m = magnitude[channel];
    std::copy (spectrumBuffer, spectrumBuffer + numBins, s.begin());
    for (int k = 0; k < numBins; ++k)
        m[(size_t)k] = std::abs (s[(size_t)k]);
}

void PhaseVocoderShifter::findOnsetSample() noexcept
{
    const int g = onsetGrain;
    const int count = (int)grainEnergy.size();
    float loudest = 0.0f;
    for (int j = 0; j < count; ++j)
    {
        float e = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int t = j * g; t < (j + 1) * g; ++t)
                e += input[ch][(size_t)t] * input[ch][(size_t)t];
        grainEnergy[(size_t)j] = e;
        loudest = std::max (loudest, e);
    }
    float best = 0.0f;
    int at = count / 2;
    for (int j = 1; j < count; ++j)
    {
        float before = 0.0f;
        for (int b = std::max (0, j - onsetLookBack); b < j; ++b)
            before = std::max (before, grainEnergy[(size_t)b]);
        const float e = grainEnergy[(size_t)j];
        if (e < onsetGrainFloor * loudest)
            continue;
        const float score = e / (before + onsetQuietShare * loudest + 1e-12f);
        if (score > best)
        {
            best = score;
            at = j;
        }
    }
    // From the frame's middle, where analyse() puts time zero.
    onsetSample = at * g - blockLength / 2;
    onsetStrength = best;
}

void PhaseVocoderShifter::findPeaks() noexcept
{
    const float loudest = *std::max_element (energy.begin(), energy.end());
    const float floor = std::max (peakFloorAbsolute, loudest * peakFloorRelative);
    const double expectedPerBin = twoPi * interval / blockLength;
    const double turn = (double)blockLength / interval;
    // Each bin's frequency at the frame's middle from its phase advance, as an offset from the
    // bin. While the factor moves, what the bin holds was at this many times its frequency in the
    // previous frame (the deck's resampling glides against the factor).
    const float glideBack = (float)std::exp (warpSlope * interval);
    const float toBins = (float)(1.0 / expectedPerBin), turns = (float)turn, perTurn = (float)(1.0 / turn);
    const float toMiddle = 2.0f / (1.0f + glideBack);
    for (int k = 0; k < numBins; ++k)
    {
        binOffset[(size_t)k] = 0.0f;
        if (energy[(size_t)k] <= floor)
            continue;
        const int binBefore = std::min ((int)((float)k * glideBack + 0.5f), numBins - 1);
        const Complex advance =
            referencePhase[(size_t)k] * std::conj (previousReferencePhase[(size_t)binBefore]);
        const float expectedMean = 0.5f * (float)k * (1.0f + glideBack);
        float mean = fastAngle (advance.imag(), advance.real()) * toBins;
        mean += turns * std::floor ((expectedMean - mean) * perTurn + 0.5f);
        binOffset[(size_t)k] = mean * toMiddle - (float)k;
    }
    // A peak is a bin above its neighbours, so that partials two bins apart are two peaks, or a
    // bin that holds a partial's frequency, with both neighbours' frequencies pointing to it:
    // partials that close merge into one hump whenever their phases meet, while each still
    // turns the bins nearest to it at its own frequency. Neither is a peak when it is no louder
    // than a side lobe of a loud peak close by, and two peaks stand two bins apart at least.
    // While the factor moves fast, a frame's bend can miss the glide, where it turns, by enough
    // to blur a lone partial's lobe: then every peak is taken as a lone partial's.
    const bool steadyEnough = std::abs (warpSlope) < maxDenseWarpSlope;
    numPeaks = 0;
    std::fill (currentFrequency.begin(), currentFrequency.end(), 0.0f);
    std::fill (currentMean.begin(), currentMean.end(), 0.0f);
    for (int k = 1; k + 1 < numBins; ++k)
    {
        const float e = energy[(size_t)k];
        if (e <= floor)
            continue;
        const bool hump = e > energy[(size_t)k - 1] && e >= energy[(size_t)k + 1];
        const bool centre = steadyEnough && std::abs (binOffset[(size_t)k]) <= 0.5f &&
                            binOffset[(size_t)k - 1] > 0.0f && binOffset[(size_t)k + 1] < 0.0f;
        if (!hump && !centre)
            continue;
        float near = 0.0f;
        for (int b = std::max (0, k - sideLobeReach); b <= std::min (numBins - 1, k + sideLobeReach); ++b)
            near = std::max (near, energy[(size_t)b]);
        if (e < (hump ? sideLobeShare : centreShare) * near)
            continue;
        if (numPeaks > 0 && k - peaks[(size_t)numPeaks - 1].bin < 2)
        {
            if (e > energy[(size_t)peaks[(size_t)numPeaks - 1].bin])
                peaks[(size_t)numPeaks - 1].bin = k;
            continue;
        }
        peaks[(size_t)numPeaks++].bin = k;
    }

    for (int p = 0; p < numPeaks; ++p)
    {
        auto& peak = peaks[(size_t)p];
        const int k = peak.bin;
        peak.trough = numBins - 1;
        if (p + 1 < numPeaks)
        {
            // The least energy between the two peaks; where it falls to nothing, the middle of
            // the nothing, so that neither region loses a flank to noise.
            // Neither peak's main lobe is searched: its edges fall to nothing, and a trough
            // there would give the lobe's flank to the neighbour.
            const int next = peaks[(size_t)p + 1].bin;
            const float nothing = troughFloor * std::min (energy[(size_t)k], energy[(size_t)next]);
            const int lobe = (int)mainLobeHalfWidth;
            const int searchFrom = next - k > 2 * lobe + 1 ? k + lobe + 1 : (k + next) / 2;
            const int searchTo = next - k > 2 * lobe + 1 ? next - lobe - 1 : (k + next) / 2;
            int trough = searchFrom, firstQuiet = -1, lastQuiet = -1;
            for (int b = searchFrom; b <= searchTo; ++b)
            {
                if (energy[(size_t)b] < energy[(size_t)trough])
                    trough = b;
                if (energy[(size_t)b] <= nothing)
                {
                    firstQuiet = firstQuiet < 0 ? b : firstQuiet;
                    lastQuiet = b;
                }
            }
            peak.trough = firstQuiet >= 0 ? (firstQuiet + lastQuiet) / 2 : trough;
            if (next - k <= 2 * lobe + 1)
            {
                // Lobes that overlap share bins: each goes with the partial whose frequency it
                // turns at, so that none of it is moved at the other one's.
                const float low = (float)k + binOffset[(size_t)k];
                const float high = (float)next + binOffset[(size_t)next];
                peak.trough = k;
                for (int b = k + 1; b < next; ++b)
                {
                    const float f = (float)b + binOffset[(size_t)b];
                    if (std::abs (f - low) <= std::abs (f - high))
                        peak.trough = b;
                }
            }
        }

        // The peak's frequency from its phase advance over the interval, from the bin where the
        // region's peak was in the previous frame (a gliding tone moves by up to two bins, onto
        // the edge of its old lobe, where the phase turns over). That is the mean frequency over
        // the interval, open by whole turns (blockLength / interval bins); the frequency at the
        // frame's middle carries the glide on.
        const auto& u = referencePhase;
        const float before = previousFrequency[(size_t)k];
        const int binBefore = before > 0.0f ? std::clamp ((int)std::lround (before), 0, numBins - 1) : k;
        const Complex advance = u[(size_t)k] * std::conj (previousReferencePhase[(size_t)binBefore]);
        const double expectedMean = before > 0.0f ? 0.5 * (k + before) : (double)k;
        double mean = std::atan2 (advance.imag(), advance.real()) / expectedPerBin;
        mean += turn * std::round ((expectedMean - mean) / turn);
        const int spanLow = p > 0 ? peaks[(size_t)p - 1].trough + 1 : 0;
        const float meanBefore = previousMean[(size_t)k];
        const double measuredGlide =
            meanBefore > 0.0f ? std::clamp (0.5 * (mean - meanBefore), -maxGlide, maxGlide) : 0.0;
        // A lone partial's lobe is the window's own, and the partial turns every bin of it at its
        // own frequency. Where a bin of the lobe is off the shape and turns at another frequency, a
        // second partial (or noise) lies in the lobe: then the lobe is moved as it stands, at the
        // centre of its energy where the phase's frequency strays from it (the phase of partials
        // that beat turns over at every null of their sum).
        const float peakFrequency = (float)k + binOffset[(size_t)k];
        bool offFrequency = false, offShape = false;
        for (int side = -(int)mainLobeHalfWidth; steadyEnough && side <= (int)mainLobeHalfWidth; ++side)
        {
            const int b = k + side;
            if (side == 0 || b < 0 || b >= numBins || energy[(size_t)b] < lobeShare * energy[(size_t)k])
                continue;
            // Open by whole turns: the lobe's edge lies two bins off, where a bin's own reading turns over.
            double apart = (double)b + binOffset[(size_t)b] - peakFrequency;
            apart -= turn * std::round (apart / turn);
            offFrequency = offFrequency || std::abs (apart) > lobeFrequencyTolerance;
        }
        if (offFrequency)
        {
            const float offset = std::clamp (binOffset[(size_t)k], -1.0f, 1.0f);
            const float atPeak = energy[(size_t)k] / hannLobe (offset);
            for (int side = -(int)mainLobeHalfWidth; !offShape && side <= (int)mainLobeHalfWidth; ++side)
            {
                const int b = k + side;
                if (side == 0 || b < 0 || b >= numBins)
                    continue;
                const float expected = std::abs (atPeak * hannLobe ((float)side - offset));
                offShape = std::abs (energy[(size_t)b] - expected) >
                           std::max (lobeTolerance * expected, lobeFloor * energy[(size_t)k]);
            }
        }
        peak.clean = !(offFrequency && offShape);
        if (!peak.clean)
        {
            double sum = 0.0, weighted = 0.0;
            for (int b = std::max (spanLow, k - (int)mainLobeHalfWidth);
                 b <= std::min (peak.trough, k + (int)mainLobeHalfWidth); ++b)
            {
                const double w = (double)energy[(size_t)b] * energy[(size_t)b];
                sum += w;
                weighted += w * b;
            }
            const double centre = sum > 0.0 ? weighted / sum : (double)k;
            if (std::abs (mean - centre) > maxCentreDeparture)
                mean = centre;
        }
        // A lone partial's glide is the change of its mean. Partials that beat in one lobe
        // would jump with every null of their sum: theirs is the deck's, whose resampling moves
        // every frequency against the factor.
        const double deckGlide =
            std::clamp (-0.5 * mean * (std::exp (warpSlope * interval) - 1.0), -maxGlide, maxGlide);
        const double glide = peak.clean ? measuredGlide : deckGlide;
        // Where the peak is drawn stays within its lobe.
        const double frequency = std::clamp (mean + glide, k - 1.0, k + 1.0);
        const double movedCentre = peak.clean ? mapFrequency (frequency) : mapFrequency (mean + glide);
        std::fill (currentFrequency.begin() + spanLow, currentFrequency.begin() + peak.trough + 1,
                   (float)frequency);
        std::fill (currentMean.begin() + spanLow, currentMean.begin() + peak.trough + 1, (float)mean);
        const double moved = mapFrequency (frequency);
        peak.shift = (float)(moved - frequency);
        peak.offset = (float)(frequency - k);
        peak.moved = (float)moved;
        int shiftBins = (int)std::lround (peak.shift);
        // Partials within a lobe's width of each other move by the same whole bins (the fraction
        // comes from between bins), so that no bin between them is left empty.
        if (p > 0)
        {
            const auto& below = peaks[(size_t)p - 1];
            if (k - below.bin <= 2 * (int)mainLobeHalfWidth + 1 &&
                std::abs (peak.shift - (float)below.shiftBins) < maxSharedShiftFraction)
                shiftBins = below.shiftBins;
        }
        peak.shiftBins = shiftBins;

        // Over a few bins either side, so that a tone gliding into the peak's bin is no onset.
        const auto power = [this] (const std::vector<float>& e, int at)
        {
            float sum = 0.0f;
            for (int b = std::max (0, at - onsetReach); b <= std::min (numBins - 1, at + onsetReach); ++b)
                sum += e[(size_t)b] * e[(size_t)b];
            return sum;
        };
        const float rise = onsetStrength > strongOnset ? strongOnsetEnergyRise : onsetEnergyRise;
        // Against the loudest of the last few frames: partials close together beat, and their
        // sum swells from frame to frame without a new note.
        float recent = power (previousEnergy, k);
        for (const auto& e : olderEnergy)
            recent = std::max (recent, power (e, k));
        peak.onset = power (energy, k) > rise * recent;
        peak.clean = peak.clean && !peak.onset;
        Complex rotation;
        if (peak.onset)
        {
            // Keep the onset where it sits in the frame: content at a time off the frame's
            // middle turns from bin to bin by that time, and a move of the bins has to turn by
            // it too. One time for all the onset's regions keeps its parts together; the phase
            // slope of each region's own bins would not (the previous hit's tail and the noise
            // in them bend it), and the parts would land apart and smear the attack.
            rotation = std::polar (1.0f, (float)(-twoPi * shiftBins * onsetSample / blockLength));
        }
        else if (peak.clean)
        {
            // On from the previous frame at the new frequency.
            const int outBin = std::clamp (k + shiftBins, 0, numBins - 1);
            rotation = previousOutputPhase[(size_t)outBin] *
                       std::polar (1.0f, (float)(expectedPerBin * movedCentre)) * std::conj (u[(size_t)k]);
        }
        else
        {
            // On from the rotation the peak's bin had in the previous frame, by as much further
            // as the new frequency turns beyond the input's. Where the region holds partials
            // that beat, its bins keep their phases relative to each other, and the beat with them.
            rotation = previousRotation[(size_t)binBefore] *
                       std::polar (1.0f, (float)(expectedPerBin * (movedCentre - mean)));
        }
        peak.rotation = unitOf (rotation, { 1.0f, 0.0f });
        if (transparent && !peak.onset)
        {
            // Unmoved, the output turns back to the input's own phases, a little every frame, so
            // that it becomes the input itself without a step on the way; from where the bin's
            // rotation stood, not from a frequency, which two partials in one lobe blur.
            const float angle = std::arg (previousRotation[(size_t)k]);
            peak.rotation = std::polar (1.0f, angle - std::clamp (angle, -maxPhaseReturn, maxPhaseReturn));
        }
        std::fill (currentRotation.begin() + spanLow, currentRotation.begin() + peak.trough + 1,
                   peak.rotation);
    }
}

void PhaseVocoderShifter::processFrame() noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        analyse (ch);
    for (int k = 0; k < numBins; ++k)
    {
        const Complex sum = spectrum[0][(size_t)k] + spectrum[1][(size_t)k];
        const float m0 = magnitude[0][(size_t)k], m1 = magnitude[1][(size_t)k];
        energy[(size_t)k] = m0 + m1;
        const Complex louder =
            unitOf (m0 >= m1 ? spectrum[0][(size_t)k] : spectrum[1][(size_t)k], { 1.0f, 0.0f });
        referencePhase[(size_t)k] =
            std::abs (sum) > cancelledShare * (m0 + m1) ? unitOf (sum, louder) : louder;
        for (int ch = 0; ch < numChannels; ++ch)
            unit[ch][(size_t)k] = unitOf (spectrum[ch][(size_t)k], referencePhase[(size_t)k]);
    }
    findOnsetSample();
    findPeaks();

    // Each output bin belongs to the peak whose moved region it lies in, and takes the input
    // bin as far below it as that peak moved, between two bins for a fraction of one. Moved
    // apart (shifting up), the regions leave gaps.

    // Moved together (shifting down), several regions can reach an output bin: the one with
    // the most energy there takes it, so a loud peak keeps its lobe beside faint ones.
    int lowest = 0;
    for (int j = 0; j < numBins; ++j)
    {
        while (lowest + 1 < numPeaks && j > peaks[(size_t)lowest].trough + peaks[(size_t)lowest].shiftBins)
            ++lowest;
        int p = lowest;
        float loudest = energy[(size_t)std::clamp (j - peaks[(size_t)p].shiftBins, 0, numBins - 1)];
        for (int q = lowest + 1;
             q < numPeaks && j >= peaks[(size_t)q - 1].trough + 1 + peaks[(size_t)q].shiftBins; ++q)
        {
            const float there = energy[(size_t)std::clamp (j - peaks[(size_t)q].shiftBins, 0, numBins - 1)];
            if (there > loudest)
            {
                loudest = there;
                p = q;
            }
        }
        const int shiftBins = numPeaks > 0 ? peaks[(size_t)p].shiftBins : 0;
        const int from = j - shiftBins;
        const int regionLow = p > 0 ? peaks[(size_t)p - 1].trough + 1 : 0;
        const int regionHigh = numPeaks > 0 ? peaks[(size_t)p].trough : 0;
        if (numPeaks == 0 || from < regionLow || from > regionHigh)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                output[ch][(size_t)j] = {};
            outputPhase[(size_t)j] = { 1.0f, 0.0f };
            regionOf[(size_t)j] = -1;
            continue;
        }
        const float fraction = peaks[(size_t)p].shift - (float)shiftBins;
        const int neighbour = std::clamp (fraction > 0.0f ? from - 1 : from + 1, 0, numBins - 1);
        const float share = std::abs (fraction);
        auto& peak = peaks[(size_t)p];
        // A held tone's main lobe is the window's own, drawn at the tone's new frequency: bins
        // interpolated between would blunt it by up to 1 dB, and unevenly while the shift moves.
        const float fromPeak = (float)j - peak.moved;
        const bool inLobe = peak.clean && !transparent && std::abs (fromPeak) < mainLobeHalfWidth;
        const float lobe = inLobe ? hannLobe (fromPeak) / hannLobe (peak.offset) : 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float amplitude = inLobe ? magnitude[ch][(size_t)peak.bin] * lobe
                                           : magnitude[ch][(size_t)from] * (1.0f - share) +
                                                 magnitude[ch][(size_t)neighbour] * share;
            output[ch][(size_t)j] = amplitude * peak.rotation * unit[ch][(size_t)from];
            peak.energyOut += amplitude * amplitude;
            peak.energyIn += magnitude[ch][(size_t)from] * magnitude[ch][(size_t)from];
        }
        outputPhase[(size_t)j] = peak.rotation * referencePhase[(size_t)from];
        regionOf[(size_t)j] = p;
    }

    // Interpolated between bins, a peak comes out weaker than it went in, while a shift by a
    // fraction of a bin keeps the energy of the bins (the frame's energy is the same): each
    // region gets its energy back.
    for (int q = 0; q < numPeaks; ++q)
    {
        auto& peak = peaks[(size_t)q];
        peak.gain = peak.energyOut > 0.0f ? std::sqrt (peak.energyIn / peak.energyOut) : 1.0f;
        peak.energyIn = peak.energyOut = 0.0f;
    }
    for (int j = 0; j < numBins; ++j)
    {
        if (regionOf[(size_t)j] < 0)
            continue;
        const float gain = peaks[(size_t)regionOf[(size_t)j]].gain;
        for (int ch = 0; ch < numChannels; ++ch)
            output[ch][(size_t)j] *= gain;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        synthesise (ch);
    for (int f = numOlderFrames - 1; f > 0; --f)
        std::swap (olderEnergy[f], olderEnergy[f - 1]);
    std::swap (olderEnergy[0], previousEnergy);
    std::swap (energy, previousEnergy);
    std::swap (currentFrequency, previousFrequency);
    std::swap (currentMean, previousMean);
    std::swap (referencePhase, previousReferencePhase);
    std::swap (outputPhase, previousOutputPhase);
    std::swap (currentRotation, previousRotation);
}

void PhaseVocoderShifter::synthesise (int channel) noexcept
{
    std::copy (output[channel].begin(), output[channel].end(), spectrumBuffer);
    spectrumBuffer[0].imag (0.0f);
    if (blockLength % 2 == 0)
        spectrumBuffer[numBins - 1].imag (0.0f);
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));

    auto& acc = accumulated[channel];
    std::memmove (acc.data(), acc.data() + interval, sizeof (float) * (size_t)(blockLength - interval));
    std::fill (acc.begin() + (blockLength - interval), acc.end(), 0.0f);
    const int half = blockLength / 2;
    for (int t = 0; t < blockLength; ++t)
    {
        const int from = t - half >= 0 ? t - half : t - half + blockLength;
        acc[(size_t)t] += timeBuffer[from] * synthesisWindow[(size_t)t];
    }
    std::copy (acc.begin(), acc.begin() + interval, ready[channel].begin());
}
