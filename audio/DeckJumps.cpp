#include "audio/Deck.h"

// Audio thread only: the crossfade of the deck's jumps and source switches.

void Deck::fadeOutFrom (double position, int source) noexcept
{
    // Nothing heard, nothing to fade: a paused deck jumps in silence.
    if (track == nullptr || !output.isHeard())
        return;
    if (source == fromStems && !stemMixer.hasBuffer())
    {
        // The stems are gone before their last sample could fade: that sample fades instead.
        jumpFade.beginHeld();
        return;
    }
    const int voice = jumpFade.begin (position, source);
    if (voice >= 0)
        stemMixer.forkVoice (voice);
}

void Deck::jumpPlayhead (double position) noexcept
{
    if (position != playhead)
        fadeOutFrom (playhead, heardSource());
    playhead = position;
}

void Deck::readSource (int voice, double position, int source, float& left, float& right) noexcept
{
    if (source == fromStems && stemMixer.hasBuffer())
    {
        stemMixer.read (position, voice, left, right);
        return;
    }
    trackChannels().read (position, left, right);
}

Deck::TrackChannels Deck::trackChannels() const noexcept
{
    // A mono track plays its one channel on both sides.
    const auto& audio = track->audio;
    return { audio.getReadPointer (0), audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0),
             (std::int64_t)audio.getNumSamples() };
}
