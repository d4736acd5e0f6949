#include "audio/Deck.h"

// Audio thread only: the crossfade of the deck's jumps and source switches.

void Deck::fadeOutFrom (double position, int source) noexcept
{
    // Nothing heard, nothing to fade: a paused deck jumps in silence.
    if (track == nullptr || !output.isHeard())
        return;
    if (source == fromStems && stems == nullptr)
    {
        // The stems are gone before their last sample could fade: that sample fades instead.
        jumpFade.beginHeld();
        return;
    }
    const int voice = jumpFade.begin (position, source);
    if (voice >= 0)
        stemFilters[(size_t)voice + 1] = stemFilters[0];
}

void Deck::jumpPlayhead (double position) noexcept
{
    if (position != playhead)
        fadeOutFrom (playhead, stemsInLastBlock ? fromStems : fromTrack);
    playhead = position;
}

void Deck::readSource (int voice, double position, int source, float& left, float& right) noexcept
{
    if (source == fromStems && stems != nullptr)
    {
        renderStemSample (position, stemFilters[(size_t)voice + 1], voice < 0, left, right);
        return;
    }
    const auto count = (std::int64_t)track->audio.getNumSamples();
    left = interpolateCubic (track->audio.getReadPointer (0), count, position);
    right = interpolateCubic (track->audio.getReadPointer (track->audio.getNumChannels() > 1 ? 1 : 0), count,
                              position);
}
