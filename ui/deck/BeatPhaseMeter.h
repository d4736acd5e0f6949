#pragma once

// The beat-phase meter. Placeholder surface until its drawing lands; the constructor is final.

#include "ui/deck/PlaceholderView.h"

class AudioEngine;

class BeatPhaseMeter : public PlaceholderView
{
public:
    BeatPhaseMeter (AudioEngine& e, int index, juce::Colour colour)
        : PlaceholderView ("PHASE", colour), engine (e), deckIndex (index)
    {
    }

private:
    AudioEngine& engine;
    const int deckIndex;
};
