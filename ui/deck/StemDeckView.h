#pragma once

// The stem deck view. Placeholder surface until its stem mix lands; the constructor and the
// panel's new-track hook are final.

#include "ui/deck/PlaceholderView.h"

class AudioEngine;

class StemDeckView : public PlaceholderView
{
public:
    StemDeckView (AudioEngine& e, int index, juce::Colour colour)
        : PlaceholderView ("STEMS", colour), engine (e), deckIndex (index)
    {
    }

    // Called by the deck panel whenever the deck's track object changes, also to none.
    void resetForNewTrack() { ++trackResets; }
    int getTrackResetCount() const noexcept { return trackResets; }

private:
    AudioEngine& engine;
    const int deckIndex;
    int trackResets = 0;
};
