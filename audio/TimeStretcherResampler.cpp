#include "audio/TimeStretcher.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int numChannels = 2;
// The time band's interpolator: a Kaiser-windowed sinc reaching this many input samples either
// side (widened by the factor when it plays faster), passing up to 0.9 of the Nyquist frequency,
// tabulated finely enough that its linear interpolation stays below the window's side lobes.
constexpr int resamplerHalfWidth = 16;
constexpr double resamplerCutoff = 0.9;
constexpr double resamplerKaiserBeta = 8.0;
constexpr int resamplerTableSteps = 512; // per input sample
// Up to a little faster than the input the kernel needs no widening (what would fold back lies
// above the cut-off), and a bank of precomputed rows serves: the nearest of 2048 fractions of a
// sample is within -60 dB at 18 kHz.
constexpr double resamplerPlainLimit = 1.0 / resamplerCutoff;
constexpr int resamplerPhases = 2048;
// The interpolation kernel of the time band over 0..resamplerHalfWidth input samples, one entry
// per table step and one beyond.
const std::vector<float>& resamplerKernel()
{
    static const std::vector<float> kernel = []
    {
        constexpr int size = resamplerHalfWidth * resamplerTableSteps;
        // The window over the kernel's whole width is centred on entry size; its second half is
        // the part needed, and the kernel ends at 0.
        std::vector<double> window ((size_t)(2 * size));
        juce::dsp::WindowingFunction<double>::fillWindowingTables (
            window.data(), window.size(), juce::dsp::WindowingFunction<double>::kaiser, false,
            resamplerKaiserBeta);
        std::vector<float> k ((size_t)size + 2, 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const double x = juce::MathConstants<double>::pi * resamplerCutoff * i / resamplerTableSteps;
            const double sinc = i == 0 ? 1.0 : std::sin (x) / x;
            k[(size_t)i] = (float)(sinc * window[(size_t)(size + i)]);
        }
        return k;
    }();
    return kernel;
}

// The same kernel as a bank of resamplerPhases rows of 2 * resamplerHalfWidth taps, one row per
// fraction of a sample the output lies past an input sample, each row summing to 1.
const std::vector<float>& resamplerPhaseBank()
{
    static const std::vector<float> bank = []
    {
        const auto& kernel = resamplerKernel();
        constexpr int taps = 2 * resamplerHalfWidth;
        std::vector<float> rows ((size_t)(resamplerPhases * taps));
        for (int p = 0; p < resamplerPhases; ++p)
        {
            float* row = rows.data() + (size_t)(p * taps);
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
            {
                // Tap k lies at input sample floor(position) - halfWidth + 1 + k.
                const double distance = std::abs ((k - resamplerHalfWidth + 1) - (double)p / resamplerPhases);
                const double t = distance * resamplerTableSteps;
                const int i = (int)t;
                const double w =
                    i >= (int)kernel.size() - 1
                        ? 0.0
                        : kernel[(size_t)i] + (t - i) * (kernel[(size_t)i + 1] - kernel[(size_t)i]);
                row[k] = (float)w;
                sum += w;
            }
            for (int k = 0; k < taps; ++k)
                row[k] = (float)(row[k] / sum);
        }
        return rows;
    }();
    return bank;
}
} // namespace

void TimeStretcher::Resampler::prepare (int maxBlock, double maxFactor)
{
    lag = (int)std::ceil (resamplerHalfWidth * juce::jmax (1.0, maxFactor)) + 1;
    history = 2 * lag;
    feed.setSize (numChannels, history + maxBlock);
    resamplerPhaseBank();
    reset();
}

void TimeStretcher::Resampler::reset() noexcept
{
    feed.clear();
    position = history - lag;
}

int TimeStretcher::Resampler::process (const float* const* in, int numSamples, double factor,
                                       float* const* out, int maxOut) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (feed.getWritePointer (ch) + history, in[ch], numSamples);
    const float* left = feed.getReadPointer (0);
    const float* right = feed.getReadPointer (1);
    const double end = history + numSamples - lag;
    int written = 0;

    if (factor <= resamplerPlainLimit)
    {
        constexpr int taps = 2 * resamplerHalfWidth;
        const float* bank = resamplerPhaseBank().data();
        for (; position < end && written < maxOut; position += factor, ++written)
        {
            int base = (int)position;
            int phase = (int)((position - base) * resamplerPhases + 0.5);
            if (phase == resamplerPhases)
            {
                ++base;
                phase = 0;
            }
            const float* w = bank + (size_t)(phase * taps);
            const float* l = left + base - resamplerHalfWidth + 1;
            const float* r = right + base - resamplerHalfWidth + 1;
            float sumLeft = 0.0f, sumRight = 0.0f;
            for (int k = 0; k < taps; ++k)
            {
                sumLeft += w[k] * l[k];
                sumRight += w[k] * r[k];
            }
            out[0][written] = sumLeft;
            out[1][written] = sumRight;
        }
    }
    else
    {
        // Faster than the input, the kernel widens with the factor, its cut-off falling as much.
        const auto& kernel = resamplerKernel();
        const double reach = resamplerHalfWidth * factor;
        const double toTable = resamplerTableSteps / factor;
        const int tableEnd = resamplerHalfWidth * resamplerTableSteps;
        for (; position < end && written < maxOut; position += factor, ++written)
        {
            const int first = (int)std::ceil (position - reach);
            const int last = (int)std::floor (position + reach);
            float sumLeft = 0.0f, sumRight = 0.0f, sumWeights = 0.0f;
            for (int i = first; i <= last; ++i)
            {
                const double t = std::abs (i - position) * toTable;
                const int k = juce::jmin ((int)t, tableEnd);
                const float f = (float)(t - k);
                const float w = kernel[(size_t)k] + f * (kernel[(size_t)k + 1] - kernel[(size_t)k]);
                sumLeft += w * left[i];
                sumRight += w * right[i];
                sumWeights += w;
            }
            const float g = sumWeights > 0.0f ? 1.0f / sumWeights : 0.0f;
            out[0][written] = g * sumLeft;
            out[1][written] = g * sumRight;
        }
    }

    // The end of this block is the history of the next.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = feed.getWritePointer (ch);
        std::memmove (data, data + numSamples, sizeof (float) * (size_t)history);
    }
    position -= numSamples;
    return written;
}
