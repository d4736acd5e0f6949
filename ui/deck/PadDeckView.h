#pragma once

// The pad deck view. Placeholder surface until its pads land; the constructor is final.

#include "ui/deck/PlaceholderView.h"

class AudioEngine;

class PadDeckView : public PlaceholderView
{
public:
    PadDeckView (AudioEngine& e, int index, juce::Colour colour)
        : PlaceholderView ("PAD DECK", colour), engine (e), deckIndex (index)
    {
    }

private:
    AudioEngine& engine;
    const int deckIndex;
};
