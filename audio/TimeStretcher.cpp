#include "audio/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace
{
constexpr int numChannels = 2;
constexpr int retrieveChunk = 4096;
// The real-time stretcher hands out its output in hops; room for several of them.
constexpr int ringHeadroom = 16384;
// The stretcher's resampler builds tables for every new ratio and grows them for ratios with
// larger denominators. Factors are kept on a grid of 1/4096 (under half a cent near unity)
// and prepare() runs the grid's widest denominators once, so playback never allocates.
constexpr double pitchGrid = 4096.0;
// Four octaves of tempo with six semitones of key shift either way.
constexpr double minPitchFactor = 0.17;
constexpr double maxPitchFactor = 5.7;
constexpr int warmUpBlocksPerFactor = 2;

double quantise (double factor)
{
    return std::round (juce::jlimit (minPitchFactor, maxPitchFactor, factor) * pitchGrid) / pitchGrid;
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
} // namespace

TimeStretcher::TimeStretcher (Engine e) : engine (e) {}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::prepare (double sampleRate, int maxBlockSize)
{
    maxBlock = juce::jmax (1, maxBlockSize);
    stretcher = std::make_unique<RubberBand::RubberBandStretcher> (
        (size_t)std::lround (sampleRate), numChannels, optionsFor (engine), 1.0, 1.0);
    stretcher->setMaxProcessSize ((size_t)maxBlock);
    startDelay = (int)stretcher->getStartDelay();
    // Output starts once a block and the stretcher's own delay are buffered, plus one block of
    // slack for the uneven hops.
    primeTarget = startDelay + 2 * maxBlock;
    ring.setSize (numChannels, primeTarget + retrieveChunk + ringHeadroom);
    scratch.setSize (numChannels, retrieveChunk);

    juce::AudioBuffer<float> silence (numChannels, maxBlock);
    silence.clear();
    constexpr double step = 1.0 / pitchGrid;
    for (const double factor :
         { minPitchFactor, 0.25 + step, 0.5, 1.0 - step, 1.0 + step, 2.0 + step, maxPitchFactor })
    {
        stretcher->setPitchScale (quantise (factor));
        for (int b = 0; b < warmUpBlocksPerFactor; ++b)
        {
            stretcher->process (silence.getArrayOfReadPointers(), (size_t)maxBlock, false);
            for (int available = stretcher->available(); available > 0; available = stretcher->available())
                stretcher->retrieve (scratch.getArrayOfWritePointers(),
                                     (size_t)juce::jmin (available, retrieveChunk));
        }
    }
    pitchFactor = 1.0;
    reset();
}

void TimeStretcher::reset() noexcept
{
    if (stretcher == nullptr)
        return;
    stretcher->reset();
    stretcher->setPitchScale (pitchFactor);
    ringRead = ringCount = 0;
    primed = false;
    primingSilence = 0;
    latency = primeTarget;
}

void TimeStretcher::setPitchFactor (double factor) noexcept
{
    if (stretcher == nullptr || factor <= 0.0)
        return;
    factor = quantise (factor);
    if (factor == pitchFactor)
        return;
    pitchFactor = factor;
    stretcher->setPitchScale (factor);
}

void TimeStretcher::collectOutput() noexcept
{
    const int capacity = ring.getNumSamples();
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        const int n = juce::jmin (available, retrieveChunk);
        float* const out[] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        const int got = (int)stretcher->retrieve (out, (size_t)n);
        if (got <= 0)
            break;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* dest = ring.getWritePointer (ch);
            const auto* src = scratch.getReadPointer (ch);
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

void TimeStretcher::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                             int numSamples) noexcept
{
    if (stretcher == nullptr || numSamples <= 0)
        return;
    numSamples = juce::jmin (numSamples, maxBlock);

    const float* const in[] = { inLeft, inRight };
    stretcher->process (in, (size_t)numSamples, false);
    collectOutput();

    if (!primed && ringCount >= primeTarget)
    {
        // The stretcher's output begins with its own start delay before the first input sample.
        primed = true;
        latency = primingSilence + startDelay;
    }

    // Missing samples (while priming, or a late hop) become silence at the block's start and
    // add to the latency, so positions stay exact.
    const int fromRing = primed ? juce::jmin (ringCount, numSamples) : 0;
    const int silent = numSamples - fromRing;
    if (primed && silent > 0)
        latency += silent;
    if (!primed)
        primingSilence += silent;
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
