#include "audio/DeckKeyLock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The latency ring holds this many times the stretcher's latency and a block.
constexpr int latencyRingSlack = 2;
constexpr int minStretchBlock = 256;
constexpr int stretchBlockMultiple = 4;
// Switching between the plain and the stretched output cross-fades over this time.
constexpr double stretchSwitchSeconds = 0.005;
// A stretcher rises to its full level over its first blocks after a reset; the delayed plain
// output is heard until then.
constexpr double stretchSettleSeconds = 0.05;
// The delayed output is faded by its input's gain times this, at most 1: only the last tenth
// of a fade (and the first of a fade-in) is faded twice.
constexpr float heardGainKnee = 10.0f;
// This many samples of digital silence end a stretcher's ring-out.
constexpr int silentRingOutSamples = 32;

bool isDigitalSilence (const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (left[i] != 0.0f || right[i] != 0.0f)
            return false;
    return true;
}
} // namespace

DeckKeyLock::Kit::Kit (double rate, int block) : sampleRate (rate), blockSize (block)
{
    stretcher.prepare (sampleRate, blockSize);
    // Room for the stretcher's latency and a block.
    latencyRing.setSize (3,
                         juce::nextPowerOfTwo (latencyRingSlack * (stretcher.getLatency() + blockSize) + 1));
    latencyRing.clear();
}

bool DeckKeyLock::Kit::fits (double rate, int block) const noexcept
{
    return rate == sampleRate && block == blockSize;
}

int DeckKeyLock::prepare (double sampleRate, int blockSize)
{
    int block = std::max (minStretchBlock, blockSize);
    block = (block + stretchBlockMultiple - 1) / stretchBlockMultiple * stretchBlockMultiple;
    if (input.getNumSamples() != block)
    {
        input.setSize (3, block);
        dropped.setSize (2, block);
    }
    primeStretcher = false;
    stretching = false;
    resetPending = false;
    ringWrite = 0;
    plainDelay = 0;
    latencyTail = 0;
    mix.length = std::max (1, rampSamplesFor (stretchSwitchSeconds, sampleRate));
    mix.jumpTo (0.0f);
    settleLength = rampSamplesFor (stretchSettleSeconds, sampleRate);
    dropFade.prepare (sampleRate);
    lastOutput = {};
    return block;
}

void DeckKeyLock::setKit (std::unique_ptr<Kit> newKit) noexcept
{
    kit = std::move (newKit);
    ringWrite = 0;
}

int DeckKeyLock::outputLatency() const noexcept
{
    // The stretcher keeps its own latency in step with the plain path's delay; while its output
    // is heard, its figure is the exact one.
    if (stretching && mix.current > 0.0f)
        return kit->stretcher.getLatency();
    return plainDelay;
}

bool DeckKeyLock::begin (bool wantStretch, double pitch, int numSamples) noexcept
{
    // The latency is taken on by rendering that far ahead. While the deck is heard, the plain
    // path goes on sounding, delayed, until the stretched output is ready. After a silence the
    // stretcher is primed with the same samples and heard at once: a start is not late.
    bool primeAhead = false;
    if (wantStretch && !stretching)
    {
        auto& stretcher = kit->stretcher;
        auto& latencyRing = kit->latencyRing;
        stretcher.reset();
        stretcher.setPitchFactor (pitch);
        stretching = true;
        mix.jumpTo (0.0f);
        settleLeft = settleLength;
        if (plainDelay == 0)
        {
            plainDelay = std::min (stretcher.getLatency(), latencyRing.getNumSamples() - numSamples);
            primeAhead = true;
            if (resetPending)
            {
                primeStretcher = true;
                mix.jumpTo (1.0f);
                settleLeft = 0;
            }
        }
    }
    resetPending = false;
    return primeAhead;
}

void DeckKeyLock::writeRing (const float* fromLeft, const float* fromRight, const float* gains,
                             int n) noexcept
{
    const int ringMask = kit->latencyRing.getNumSamples() - 1;
    float* ringLeft = kit->latencyRing.getWritePointer (0);
    float* ringRight = kit->latencyRing.getWritePointer (1);
    float* ringGain = kit->latencyRing.getWritePointer (gainChannel);
    for (int i = 0; i < n; ++i)
    {
        ringLeft[ringWrite] = fromLeft[i];
        ringRight[ringWrite] = fromRight[i];
        ringGain[ringWrite] = gains[i];
        ringWrite = (ringWrite + 1) & ringMask;
    }
}

void DeckKeyLock::finish (bool latent, float* left, float* right, int numSamples, bool wantStretch,
                          double pitch, bool heard) noexcept
{
    if (latent)
    {
        writeRing (inputLeft(), inputRight(), inputGains(), numSamples);
        if (stretching)
            stretchBlock (left, right, numSamples, wantStretch, pitch);
        mixWithPlain (left, right, numSamples);
        if (stretching && !wantStretch && mix.current <= 0.0f && mix.remaining == 0)
            stretching = false; // the delayed plain output carries on
        // The stretched output rings on past its latency; cut short, it would end in a step.
        const int ringOut = stretching ? kit->stretcher.getTailLength() : 0;
        if (heard)
        {
            latencyTail = outputLatency() + ringOut;
            silentTail = 0;
        }
        else
        {
            latencyTail -= numSamples;
            // Past the delay only the ring-out is left, and it ends before its bound: once it has
            // fallen to digital silence nothing more follows, and the deck need not wait it out.
            silentTail = isDigitalSilence (left, right, numSamples) ? silentTail + numSamples : 0;
            if (latencyTail <= ringOut && silentTail >= silentRingOutSamples)
                latencyTail = 0;
        }
    }
    else if (dropFade.isRunning())
    {
        playDropFade (left, right, numSamples);
    }
    if (numSamples > 0)
        lastOutput = { left[numSamples - 1], right[numSamples - 1] };
}

void DeckKeyLock::stretchBlock (float* left, float* right, int numSamples, bool wantStretch,
                                double pitch) noexcept
{
    auto& stretcher = kit->stretcher;
    stretcher.setPitchFactor (pitch);
    stretcher.process (inputLeft(), inputRight(), left, right, numSamples);
    // Its first blocks after a reset hold the silence before the reset: the plain path, delayed
    // as much, starts the sound and the stretched output fades in over it once it has settled.
    bool ready = stretcher.isSounding();
    if (ready && settleLeft > 0)
    {
        settleLeft -= numSamples;
        ready = false;
    }
    // Once faded in, the stretched output stays through a late hop's moment of silence.
    mix.setTarget (wantStretch && (ready || mix.target > 0.0f) ? 1.0f : 0.0f);
}

void DeckKeyLock::mixWithPlain (float* left, float* right, int numSamples) noexcept
{
    const int ringSize = kit->latencyRing.getNumSamples();
    const int ringMask = ringSize - 1;
    const float* ringLeft = kit->latencyRing.getReadPointer (0);
    const float* ringRight = kit->latencyRing.getReadPointer (1);
    const float* ringGain = kit->latencyRing.getReadPointer (gainChannel);
    int read = (ringWrite - numSamples - plainDelay + 2 * ringSize) & ringMask;
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = stretching ? mix.next() : 0.0f;
        const float plainLeft = ringLeft[read];
        const float plainRight = ringRight[read];
        // The stretched output smears each frame over the frame's length: where its input was
        // faded out (or not yet in) it is faded too, over the last part of the input's fade.
        const float heard = std::min (1.0f, ringGain[read] * heardGainKnee);
        read = (read + 1) & ringMask;
        left[i] = heard * (g >= 1.0f ? left[i] : plainLeft + g * (left[i] - plainLeft));
        right[i] = heard * (g >= 1.0f ? right[i] : plainRight + g * (right[i] - plainRight));
    }
}

void DeckKeyLock::playDropFade (float* left, float* right, int numSamples) noexcept
{
    const int ringMask = kit->latencyRing.getNumSamples() - 1;
    const float* ringLeft = kit->latencyRing.getReadPointer (0);
    const float* ringRight = kit->latencyRing.getReadPointer (1);
    const auto readRing = [&] (int, double position, int, float& l, float& r)
    {
        const int at = (int)position & ringMask;
        l = ringLeft[at];
        r = ringRight[at];
    };
    for (int i = 0; i < numSamples && dropFade.isRunning(); ++i)
    {
        dropFade.blend (left[i], right[i], readRing);
        dropFade.advance (1.0, 0.0, std::numeric_limits<int>::max());
    }
}

void DeckKeyLock::dropLatency (int latency) noexcept
{
    if (latency > 0)
    {
        // The delayed plain output goes on from the ring; the stretched output cannot go on
        // without the stretcher, so its last sample stands in.
        const int capacity = kit->latencyRing.getNumSamples();
        if ((stretching && mix.current > 0.0f) || latency < dropFade.getFadeLength())
            dropFade.beginHeld (lastOutput[0], lastOutput[1]);
        else
            dropFade.begin ((ringWrite - std::min (latency, capacity) + capacity) & (capacity - 1), fromRing);
    }
    plainDelay = 0;
    latencyTail = 0;
    stretching = false;
    mix.jumpTo (0.0f);
}

void DeckKeyLock::clear() noexcept
{
    stretching = false;
    resetPending = true;
    plainDelay = 0;
    latencyTail = 0;
    dropFade.cancel();
    mix.jumpTo (0.0f);
}
