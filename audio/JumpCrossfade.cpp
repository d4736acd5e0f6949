#include "audio/JumpCrossfade.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void JumpCrossfade::prepare (double sampleRate)
{
    // A raised cosine: it leaves and reaches each signal without a kink, and the two weights add
    // up to one, so a loop that wraps onto the same waveform keeps its level.
    const int length = std::max (1, (int)std::floor (fadeSeconds * std::max (sampleRate, 1.0)));
    curve.resize ((size_t)length);
    for (int k = 0; k < length; ++k)
        curve[(size_t)k] =
            (float)(0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (k + 1) / (length + 1)));
    cancel();
    lastLeft = lastRight = 0.0f;
}

int JumpCrossfade::startVoice (double position, int source) noexcept
{
    // The new voice fades out the share of the output that was not fading already: nothing,
    // when the position left was never heard (two jumps before one sample).
    int slot = -1;
    float others = 0.0f;
    for (int i = 0; i <= maxVoices; ++i)
    {
        const auto& v = voices[(size_t)i];
        if (!v.active)
            slot = slot < 0 && i < maxVoices ? i : slot;
        else
            others += v.lastWeight;
    }
    const float share = std::clamp (1.0f - others, 0.0f, 1.0f);
    if (share <= silentShare)
        return -1;
    if (slot < 0)
        slot = freeQuietestVoice();

    auto& v = voices[(size_t)slot];
    v.position = position;
    v.source = source;
    v.share = share;
    v.lastWeight = v.share;
    v.done = 0;
    v.active = true;
    ++numActive;
    return slot;
}

int JumpCrossfade::freeQuietestVoice() noexcept
{
    int slot = 0;
    for (int i = 1; i < maxVoices; ++i)
        if (voices[(size_t)i].lastWeight < voices[(size_t)slot].lastWeight)
            slot = i;
    auto& quiet = voices[(size_t)slot];
    // A voice not blended yet has no sample of its own: the output's last one is the nearest.
    const bool blended = quiet.done > 0 || quiet.source == heldSource;
    const float quietLeft = blended ? (quiet.done > 0 ? quiet.lastLeft : quiet.heldLeft) : lastLeft;
    const float quietRight = blended ? (quiet.done > 0 ? quiet.lastRight : quiet.heldRight) : lastRight;

    // Joined at the weights they had in the last sample, the remainder goes on from their sum.
    auto& rest = voices[(size_t)remainder];
    const float restWeight = rest.active ? rest.lastWeight : 0.0f;
    const float weight = quiet.lastWeight + restWeight;
    if (weight > silentShare)
    {
        const float restLeft = rest.active ? rest.heldLeft : 0.0f;
        const float restRight = rest.active ? rest.heldRight : 0.0f;
        rest.heldLeft = (quiet.lastWeight * quietLeft + restWeight * restLeft) / weight;
        rest.heldRight = (quiet.lastWeight * quietRight + restWeight * restRight) / weight;
        rest.source = heldSource;
        rest.share = weight;
        rest.lastWeight = weight;
        rest.done = 0;
        if (!rest.active)
            ++numActive;
        rest.active = true;
    }
    quiet.active = false;
    --numActive;
    return slot;
}

int JumpCrossfade::begin (double fromPosition, int source) noexcept
{
    return startVoice (fromPosition, source);
}

int JumpCrossfade::beginHeld (float left, float right) noexcept
{
    const int slot = startVoice (0.0, heldSource);
    if (slot < 0)
        return slot;
    voices[(size_t)slot].heldLeft = left;
    voices[(size_t)slot].heldRight = right;
    return slot;
}

void JumpCrossfade::cancel() noexcept
{
    for (auto& v : voices)
        v.active = false;
    numActive = 0;
}

void JumpCrossfade::moveVoices (double move, double low, double high) noexcept
{
    for (auto& v : voices)
        if (v.active && v.source != heldSource)
            v.position = std::clamp (v.position + move, low, high);
}
