/*
 * Plays pad samples by passing shared buffers and press events through queues into render(), which
 * mixes the active voices. setSample() records a sample in the message thread's view and queues
 * it; render() first takes queued samples into its slots, then applies events, then mixes. A voice
 * holds its own reference to its buffer, so replacing a slot's sample leaves a sounding voice on
 * the old one until the pad is pressed again. Buffers given up by slots and voices go to the
 * retired queue, which releaseRetiredSamples() has to empty regularly.
 */
#include "audio/PadPlayer.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr float maxVolume = 2.0f;
constexpr float maxPitchSemitones = 24.0f;
constexpr float halfPi = 1.5707964f;
constexpr float toneMaxShare = 0.45f; // of the sample rate
constexpr float toneHighestHz = 20000.0f;
constexpr float toneBaseQ = 0.707f;
constexpr float toneQRange = 6.0f;

bool validPad (int pad) noexcept
{
    return juce::isPositiveAndBelow (pad, PadPlayer::padsPerBank);
}
} // namespace

struct PadPlayer::DspParts
{
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> toneFilters;
};

// dspParts is declared before toneFilters in the class, so the filters exist when the reference is
// bound to them; keep that order.
PadPlayer::PadPlayer() : dspParts (std::make_unique<DspParts>()), toneFilters (dspParts->toneFilters)
{
    for (auto& s : sounding)
        s.store (0);
    for (auto& f : toneFilters)
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    prepare (defaultSampleRate);
}

PadPlayer::~PadPlayer() = default;

void PadPlayer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    for (auto& f : toneFilters)
    {
        // One channel per filter: render() uses the first for left and the second for right, each
        // as channel 0.
        f.prepare ({ sampleRate, 512, 1 });
        f.reset();
    }
}

// A null buffer empties the slot: hasSample() turns false at once, and presses are ignored after
// the hand-over. Bank 2, pad 5 is slot 37.
void PadPlayer::setSample (int bankIndex, int pad, Sample buffer, double rate)
{
    if (!juce::isPositiveAndBelow (bankIndex, numBanks) || !validPad (pad))
        return;

    const auto slot = (size_t)(bankIndex * padsPerBank + pad);
    shownSamples[slot] = std::move (buffer);
    shownRates[slot] = rate > 0.0 ? rate : defaultSampleRate;
    handoverPending[slot] = true;
    handOverPending();
}

// The flag stays set until the push succeeds, and the sample is read at that moment, so a slot set
// twice while waiting sends only its latest sample.
void PadPlayer::handOverPending()
{
    for (size_t slot = 0; slot < (size_t)numSlots; ++slot)
    {
        if (!handoverPending[slot])
            continue;
        if (!handovers.push (Handover{ (int)slot, shownSamples[slot], shownRates[slot] }))
            return; // no room: the next call hands it over
        handoverPending[slot] = false;
    }
}

bool PadPlayer::hasSample (int bankIndex, int pad) const
{
    if (!juce::isPositiveAndBelow (bankIndex, numBanks) || !validPad (pad))
        return false;
    return shownSamples[(size_t)(bankIndex * padsPerBank + pad)] != nullptr;
}

bool PadPlayer::isPadActive (int pad) const noexcept
{
    if (!validPad (pad))
        return false;
    const int b = juce::jlimit (0, numBanks - 1, (int)bank.load (std::memory_order_relaxed));
    return sounding[(size_t)(b * padsPerBank + pad)].load (std::memory_order_relaxed) != 0;
}

void PadPlayer::pressPad (int pad) noexcept
{
    if (validPad (pad))
        postEvent ({ 0, bank.load (std::memory_order_relaxed) * padsPerBank + pad });
}

void PadPlayer::releasePad (int pad) noexcept
{
    if (validPad (pad))
        postEvent ({ 1, bank.load (std::memory_order_relaxed) * padsPerBank + pad });
}

void PadPlayer::postEvent (Event event) noexcept
{
    events.push (event); // a full queue drops it
}

void PadPlayer::retire (const Sample& buffer) noexcept
{
    if (buffer != nullptr)
        retired.push (buffer); // without room it is not kept: the slot's release may free it here
}

void PadPlayer::releaseRetiredSamples()
{
    handOverPending();
    retired.drain ([] (Sample& s) { s.reset(); });
}

// Call only for an active voice, or activeVoices falls out of step with the voices and render()
// may return early.
void PadPlayer::endVoice (Voice& v) noexcept
{
    v.active = false;
    --activeVoices;
    sounding[(size_t)v.slot].store (0, std::memory_order_relaxed);
    retire (v.buffer);
}

void PadPlayer::handleEvent (const Event& e) noexcept
{
    // pressPad() and releasePad() do not clamp bank, so the index is checked here: bank 4 with pad
    // 0 gives 64, which is dropped.
    if (!juce::isPositiveAndBelow (e.slot, numSlots))
        return;
    auto& voice = voices[(size_t)e.slot];

    if (e.release != 0)
    {
        // Only marks the voice; render() fades it out and ends it.
        if (voice.active)
            voice.releasing = true;
        return;
    }

    const auto& slot = slots[(size_t)e.slot];
    // Returns before the voice is touched, so one still playing the slot's former sample carries
    // on.
    if (slot.buffer == nullptr || slot.buffer->getNumSamples() < 1)
        return;

    // Retired before the assignment below, which could otherwise drop the last reference and free
    // the buffer on the audio thread.
    if (voice.buffer != nullptr && voice.buffer != slot.buffer)
        retire (voice.buffer);
    voice.buffer = slot.buffer;
    voice.sampleRate = slot.sampleRate;
    voice.position = 0.0;
    voice.gain = 1.0f;
    voice.releasing = false;
    // Pressing a pad that still sounds restarts its voice without counting it twice.
    if (!voice.active)
        ++activeVoices;
    voice.active = true;
    voice.slot = e.slot;
    sounding[(size_t)e.slot].store (1, std::memory_order_relaxed);
}

void PadPlayer::takeHandovers() noexcept
{
    handovers.drain (
        [this] (Handover& h)
        {
            auto& slot = slots[(size_t)h.slot];
            // The slot's old buffer goes back to the message thread; a voice may still play it.
            retire (slot.buffer);
            slot.buffer = std::move (h.buffer);
            slot.sampleRate = h.sampleRate;
        });
}

bool PadPlayer::render (float* left, float* right, int n) noexcept
{
    // Hand-overs come before events, so a press in this block plays the newest sample handed over.
    takeHandovers();
    events.drain ([this] (const Event& e) { handleEvent (e); });
    if (activeVoices == 0)
        return false;

    std::array<Voice*, numSlots> playing;
    int numPlaying = 0;
    for (auto& v : voices)
        if (v.active && v.buffer != nullptr)
            playing[(size_t)numPlaying++] = &v;
    if (numPlaying == 0)
        return false;

    const float outGain = juce::jlimit (0.0f, maxVolume, volume.load (std::memory_order_relaxed));
    // Equal-power pan: -1 gives angle 0 and left only, 0 gives about 0.707 on both sides.
    const float angle =
        (juce::jlimit (-1.0f, 1.0f, pan.load (std::memory_order_relaxed)) + 1.0f) * 0.5f * halfPi;
    const float leftGain = std::cos (angle);
    const float rightGain = std::sin (angle);
    const double pitchFactor = std::exp2 (
        juce::jlimit (-maxPitchSemitones, maxPitchSemitones, pitch.load (std::memory_order_relaxed)) / 12.0);
    const float t = juce::jlimit (0.0f, 1.0f, tone.load (std::memory_order_relaxed));
    const bool useTone = t < toneOpenFrom;
    if (useTone)
    {
        const float top = std::min (toneMaxShare * (float)sampleRate, toneHighestHz);
        // Sweeps the cutoff exponentially: at 44100 Hz top is 19845 Hz, so a tone of 0.5 gives
        // about 891 Hz.
        const float cutoff = toneLowestHz * std::pow (top / toneLowestHz, t);
        const float q =
            juce::jlimit (0.0f, 1.0f, resonance.load (std::memory_order_relaxed)) * toneQRange + toneBaseQ;
        for (auto& f : toneFilters)
        {
            f.setCutoffFrequency (cutoff);
            f.setResonance (q);
        }
    }
    // At 44100 Hz the fade takes about 662 samples, a step near 0.0015.
    const float releaseStep = 1.0f / (float)std::max (releaseSeconds * sampleRate, 1.0);

    for (int i = 0; i < n; ++i)
    {
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < numPlaying; ++k)
        {
            Voice& v = *playing[(size_t)k];
            // A voice that ended earlier in this block is still in the list.
            if (!v.active)
                continue;
            const auto& b = *v.buffer;
            const int frames = b.getNumSamples();
            // Interpolation needs a following frame: with 100 frames, position 98.5 blends frames
            // 98 and 99, and 99 ends the voice.
            if (v.position >= frames - 1)
            {
                endVoice (v);
                continue;
            }
            const int i0 = (int)v.position;
            const int i1 = std::min (i0 + 1, frames - 1);
            const float frac = (float)(v.position - i0);
            const float* c0 = b.getReadPointer (0);
            const float* c1 = b.getNumChannels() > 1 ? b.getReadPointer (1) : c0;
            const float sl = c0[i0] + frac * (c0[i1] - c0[i0]);
            const float sr = c1[i0] + frac * (c1[i1] - c1[i0]);
            // A 48000 Hz sample played at 44100 Hz and 12 semitones up moves about 2.18 frames per
            // output sample.
            v.position += v.sampleRate / sampleRate * pitchFactor;
            sumL += v.gain * sl;
            sumR += v.gain * sr;
            if (v.releasing)
            {
                v.gain -= releaseStep;
                if (v.gain <= 0.0f)
                    endVoice (v);
            }
        }
        // The filters run on the sum of all voices, so their cost does not grow with the number of
        // pads sounding.
        if (useTone)
        {
            sumL = toneFilters[0].processSample (0, sumL);
            sumR = toneFilters[1].processSample (0, sumR);
        }
        left[i] += outGain * sumL * leftGain;
        right[i] += outGain * sumR * rightGain;
    }
    return true;
}
