/*
 * Renders one block of the whole mix: the decks run through their strips and inserts, join the
 * pads in a sum under the crossfader, and pass the master gain, the master inserts and the limiter
 * before the meters, headphones and recorder read them. Settings come from relaxed atomics read in
 * each block, and ramps smooth the gains. A chain of silence flags runs alongside: silent decks
 * and pads allow a silent mix, that a silent master, and that silent headphones. Each link lets
 * later steps skip work, so a new sound source or insert has to take part in the chain.
 */
#include "audio/AudioEngine.h"
#include "audio/MasterLimiter.h"
#include "audio/SampleGuard.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float halfPi = 1.5707964f;
// Half of each side, so the fold cannot exceed the louder channel: 0.8 and 0.8 give 0.8, not 1.6.
constexpr float monoFoldGain = 0.5f;
constexpr float sharpCurveSteepness = 4.0f;

// Infinities end at 0 or 1, but a NaN fails both comparisons and comes out as it went in. This is
// why renderBlock still tests the crossfader gains for being finite before it calls a mix silent.
float clamp01 (float v) noexcept
{
    return std::min (std::max (v, 0.0f), 1.0f);
}

// A deck assigned to neither side bypasses the crossfader at full gain.
float deckGain (int assignment, float gainA, float gainB) noexcept
{
    if (assignment == AudioEngine::sideA)
        return gainA;
    if (assignment == AudioEngine::sideB)
        return gainB;
    return 1.0f;
}
} // namespace

// Returns the gains of side A and side B for a fader position x from 0 (only A) to 1 (only B).
std::pair<float, float> AudioEngine::crossfaderGains (int curve, float x) noexcept
{
    // Both sides are full at the centre and only the far side fades: x = 0.25 gives A = 1 (1.5
    // clamped) and B = 0.5.
    if (curve == curveLinear)
        return { clamp01 (2.0f * (1.0f - x)), clamp01 (2.0f * x) };

    // With k = 1 this is the equal-power curve, about 0.707 for each side at the centre. With k =
    // 4 the fades are squeezed to the ends: B is already full at x = 0.25 and A starts to fall
    // only at x = 0.75, so both are full in between.
    const float k = curve == curveSharp ? sharpCurveSteepness : 1.0f;
    return { std::cos (clamp01 ((x - (1.0f - 1.0f / k)) * k) * halfPi), std::sin (clamp01 (k * x) * halfPi) };
}

// Audio thread. left and right must arrive zeroed, since a silent mix does not write them, and
// they may be the same pointer for a mono output. The cue pointers count only as a pair.
void AudioEngine::renderBlock (float* left, float* right, float* cueLeft, float* cueRight, int n) noexcept
{
    using kelvo::audio::replaceNonFinite;

    const bool cuePath = cueLeft != nullptr && cueRight != nullptr;
    const bool mono = left == right;
    if (mono)
    {
        // The mix stays stereo internally: the right side goes to a scratch buffer and is folded
        // into the left at the very end. The scratch has to be zeroed here, as it holds the last
        // block's samples and a silent mix would leave them standing.
        right = monoScratch.getWritePointer (0);
        juce::FloatVectorOperations::clear (right, n);
    }
    // Silence that meets only gains and inserts that let it through stays exact silence, so the
    // steps that would only compute zeros are left out; everything with a state of its own still
    // runs its block, so sound that comes back finds what it would have found.
    const bool silentPathOn = silentPathAllowed.load (std::memory_order_relaxed);
    std::array<bool, numDecks> deckSilent{};

    // Decks through their strips. A deck's output is cleaned before the strip so that a
    // broken sample can never settle in the strip's filter state.
    for (int d = 0; d < numDecks; ++d)
    {
        float* dl = deckOutputs.getWritePointer (2 * d);
        float* dr = deckOutputs.getWritePointer (2 * d + 1);
        float* cl = deckCue.getWritePointer (2 * d);
        float* cr = deckCue.getWritePointer (2 * d + 1);
        auto& strip = channelStrips[(size_t)d];

        if (decks[(size_t)d].render (dl, dr, n))
        {
            replaceNonFinite (dl, n);
            replaceNonFinite (dr, n);
            strip.process (dl, dr, n, cuePath ? cl : nullptr, cuePath ? cr : nullptr);
            // Only a block that wrote the cue copy makes it dirty; without a cue path the strip
            // got null pointers and the buffers are as they were.
            deckCueCleared[(size_t)d] = deckCueCleared[(size_t)d] && !cuePath;
            // Refilled by each sounding block, so the strip's filters can ring out after the deck
            // stops. The count is in samples: with 1000 left and blocks of 512 the strip runs
            // twice more (1000, 488, -24) and then rests.
            stripTailLeft[(size_t)d] = (int)(stripTailSeconds * getSampleRate());
        }
        else if (stripTailLeft[(size_t)d] > 0)
        {
            strip.process (dl, dr, n, cuePath ? cl : nullptr,
                           cuePath ? cr : nullptr); // the deck wrote silence
            deckCueCleared[(size_t)d] = deckCueCleared[(size_t)d] && !cuePath;
            stripTailLeft[(size_t)d] -= n;
        }
        else
        {
            // The deck wrote zeros and the strip rests.
            deckSilent[(size_t)d] = true;
            // The strip is not run here, so its meter would otherwise stay at the last value it
            // published.
            strip.peak.store (0.0f, std::memory_order_relaxed);
            // On the silent path the cue copy is zeroed once when the strip comes to rest and then
            // left alone until the strip writes to it again.
            if (cuePath && !(silentPathOn && deckCueCleared[(size_t)d]))
            {
                juce::FloatVectorOperations::clear (cl, n);
                juce::FloatVectorOperations::clear (cr, n);
                deckCueCleared[(size_t)d] = true;
            }
        }
    }

    // Deck inserts; their output is cleaned as well, so the master sum and the first sink stay
    // finite whatever a plug-in does.
    for (int d = 0; d < numDecks; ++d)
    {
        auto& deck = decks[(size_t)d];
        float* dl = deckOutputs.getWritePointer (2 * d);
        float* dr = deckOutputs.getWritePointer (2 * d + 1);
        auto& fx = fxUnits[(size_t)d];
        auto& slot = pluginSlots[(size_t)d];
        // The inserts run on silent decks too, because an effect may still have a tail to give
        // out.
        fx.process (dl, dr, n, deck.published.effectiveBpm.load (std::memory_order_relaxed),
                    deck.published.beatPhase.load (std::memory_order_relaxed));
        slot.process (dl, dr, n);
        // The deck stays silent only if both inserts let the zeros through; otherwise the buffer
        // may hold sound and has to be cleaned and mixed.
        deckSilent[(size_t)d] =
            silentPathOn && deckSilent[(size_t)d] && fx.passedLastBlock() && slot.passedLastBlock();
        if (!deckSilent[(size_t)d])
        {
            replaceNonFinite (dl, n);
            replaceNonFinite (dr, n);
        }
        if (deck.controls.spectrumTapOn.load (std::memory_order_relaxed))
            deck.getSpectrumTap().push (dl, dr, n);
    }

    float* padL = padSum.getWritePointer (0);
    float* padR = padSum.getWritePointer (1);
    // All pad players share this one pair, so it must start from zero. It may be left as it is
    // when no pad sounded in the block before.
    if (!(silentPathOn && padSumCleared))
    {
        juce::FloatVectorOperations::clear (padL, n);
        juce::FloatVectorOperations::clear (padR, n);
    }
    bool padsSounded = false;
    // render() stands on the left of the || so that it is called for each player; the other way
    // round, the first sounding player would keep the rest from rendering.
    for (auto& pads : padPlayers)
        padsSounded = pads.render (padL, padR, n) || padsSounded;
    padSumCleared = !padsSounded;
    if (padsSounded || !silentPathOn)
    {
        replaceNonFinite (padL, n);
        replaceNonFinite (padR, n);
    }

    crossfaderRamp.setTargetValue (crossfader.load (std::memory_order_relaxed));
    // The boost is part of the ramp's target, so switching it glides like a move of the gain
    // itself.
    const float gainTarget = masterGain.load (std::memory_order_relaxed) *
                             (boostOn.load (std::memory_order_relaxed) ? boostFactor : 1.0f);
    masterGainRamp.setTargetValue (gainTarget);
    const int curve = crossfaderCurve.load (std::memory_order_relaxed);
    std::array<int, numDecks> assign{};
    for (int d = 0; d < numDecks; ++d)
        assign[(size_t)d] = crossfaderAssign[(size_t)d].load (std::memory_order_relaxed);

    std::array<const float*, numDecks> deckL{}, deckR{};
    for (int d = 0; d < numDecks; ++d)
    {
        deckL[(size_t)d] = deckOutputs.getReadPointer (2 * d);
        deckR[(size_t)d] = deckOutputs.getReadPointer (2 * d + 1);
    }

    float* sumL = masterSum.getWritePointer (0);
    float* sumR = masterSum.getWritePointer (1);
    // Computed once while the ramp stands still, per sample while it moves; the last pair
    // computed holds for the rest of the block.
    auto gains = crossfaderGains (curve, crossfaderRamp.getCurrentValue());
    // Zeros times finite gains that stand still: the sum and the master stay zero (the master
    // outputs arrive zeroed) and no ramp would have moved.
    const bool silentMix = silentPathOn && !padsSounded &&
                           std::all_of (deckSilent.begin(), deckSilent.end(), [] (bool s) { return s; }) &&
                           !crossfaderRamp.isSmoothing() && !masterGainRamp.isSmoothing() &&
                           std::isfinite (gains.first) && std::isfinite (gains.second) &&
                           std::isfinite (masterGainRamp.getCurrentValue());
    if (silentMix)
    {
        // The sum is zeroed once on entering silence. It must hold zeros even then, because the
        // visuals sink is still fed from it below.
        if (!masterSumCleared)
        {
            juce::FloatVectorOperations::clear (sumL, n);
            juce::FloatVectorOperations::clear (sumR, n);
            masterSumCleared = true;
        }
    }
    else
    {
        masterSumCleared = false;
        for (int i = 0; i < n; ++i)
        {
            if (crossfaderRamp.isSmoothing())
                gains = crossfaderGains (curve, crossfaderRamp.getNextValue());

            // The sum starts from the pads, which therefore do not pass the crossfader, only the
            // master gain.
            float sl = padL[i];
            float sr = padR[i];
            for (int d = 0; d < numDecks; ++d)
            {
                const float g = deckGain (assign[(size_t)d], gains.first, gains.second);
                sl += deckL[(size_t)d][i] * g;
                sr += deckR[(size_t)d][i] * g;
            }
            // Kept before the master gain and the master inserts; this is the signal the visuals
            // see, so it does not shrink with the master volume.
            sumL[i] = sl;
            sumR[i] = sr;
            const float g = masterGainRamp.getNextValue();
            left[i] = sl * g;
            right[i] = sr * g;
        }
    }

    // The master inserts follow the tempo and beat phase of the deck that leads the sync.
    const auto& master = decks[(size_t)getSyncMaster()];
    fxUnits[masterInsert].process (left, right, n,
                                   master.published.effectiveBpm.load (std::memory_order_relaxed),
                                   master.published.beatPhase.load (std::memory_order_relaxed));
    pluginSlots[masterInsert].process (left, right, n);
    const bool silentMaster =
        silentMix && fxUnits[masterInsert].passedLastBlock() && pluginSlots[masterInsert].passedLastBlock();

    // Cleans the master before the limiter, the stream, the headphones and the recorder get it.
    // The returned value is the block's largest magnitude, which the clip test and the limiter
    // use.
    const float largest =
        silentMaster ? 0.0f : std::max (replaceNonFinite (left, n), replaceNonFinite (right, n));
    // Only set here, so one over stays visible until a reader clears it. It is measured before the
    // limiter and also reports peaks that the limiter then brings down.
    if (largest > 1.0f)
        clipped.store (true, std::memory_order_relaxed);

    if (const auto sink = visualsSink.use())
        sink->push (sumL, sumR, n);

    if (limiterOn.load (std::memory_order_relaxed))
        limiter.process (left, right, n, largest); // rests on silence by itself

    if (const auto sink = streamSink.use())
        sink->push (left, right, n);

    auto absPeak = [] (const float* s, int count)
    {
        // The largest magnitude may lie on either side of zero: a range of -0.9 to 0.4 gives 0.9.
        const auto range = juce::FloatVectorOperations::findMinAndMax (s, count);
        return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    };
    peakLeft.store (silentMaster ? 0.0f : absPeak (left, n), std::memory_order_relaxed);
    peakRight.store (silentMaster ? 0.0f : absPeak (right, n), std::memory_order_relaxed);

    // Without a cue path this stays true, so the silent block count then depends on the master
    // alone.
    bool silentHeadphones = true;
    if (cuePath)
    {
        cueMixRamp.setTargetValue (cueMix.load (std::memory_order_relaxed));
        headphoneGainRamp.setTargetValue (headphoneGain.load (std::memory_order_relaxed));
        std::array<bool, numDecks> cueOn{};
        for (int d = 0; d < numDecks; ++d)
            cueOn[(size_t)d] = cueEnabled[(size_t)d].load (std::memory_order_relaxed);

        // The cue copies of resting decks are zero, the master is: with the blend and the gain
        // standing still the headphones stay at the zeros they arrived with.
        silentHeadphones = silentMaster && !cueMixRamp.isSmoothing() && !headphoneGainRamp.isSmoothing() &&
                           std::isfinite (cueMixRamp.getCurrentValue()) &&
                           std::isfinite (headphoneGainRamp.getCurrentValue());
        if (!silentHeadphones)
        {
            std::array<const float*, numDecks> cueL{}, cueR{};
            for (int d = 0; d < numDecks; ++d)
            {
                cueL[(size_t)d] = deckCue.getReadPointer (2 * d);
                cueR[(size_t)d] = deckCue.getReadPointer (2 * d + 1);
            }

            // Equal-power blend: 0 is only the cue, 1 only the master, and 0.5 gives each about
            // 0.707.
            float theta = clamp01 (cueMixRamp.getCurrentValue()) * halfPi;
            float masterPart = std::sin (theta), cuePart = std::cos (theta);
            for (int i = 0; i < n; ++i)
            {
                // Sine and cosine are computed per sample only while the knob's ramp moves.
                if (cueMixRamp.isSmoothing())
                {
                    theta = clamp01 (cueMixRamp.getNextValue()) * halfPi;
                    masterPart = std::sin (theta);
                    cuePart = std::cos (theta);
                }
                const float hpGain = headphoneGainRamp.getNextValue();
                float cl = 0.0f, cr = 0.0f;
                // Cued decks add up at full level. Their copies were taken in the strip, before
                // the fader and the deck inserts, so a deck can be heard here with its fader down.
                for (int d = 0; d < numDecks; ++d)
                    if (cueOn[(size_t)d])
                    {
                        cl += cueL[(size_t)d][i];
                        cr += cueR[(size_t)d][i];
                    }
                // left and right are still the stereo master after the limiter, which is why the
                // mono fold has to wait until after this loop.
                cueLeft[i] = (masterPart * left[i] + cuePart * cl) * hpGain;
                cueRight[i] = (masterPart * right[i] + cuePart * cr) * hpGain;
            }
        }
    }

    recorder.write (left, right, n);

    if (silentMaster && silentHeadphones)
        silentBlocks.fetch_add (1, std::memory_order_relaxed);
    // Must stay last, since it overwrites left: the headphones and the recorder above need the two
    // separate sides. For example 0.6 and 0.2 become 0.4. A silent master is already zero.
    if (mono && !silentMaster)
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + right[i]) * monoFoldGain;
}
