#pragma once

// The MIDI page of the settings window, in its least form: it knows the deck layout it shows;
// the MIDI learn page replaces it.

#include <juce_gui_basics/juce_gui_basics.h>

class MidiMapper;

namespace kelvo::hid
{
class ControllerManager;
}

class MidiLearnComponent : public juce::Component
{
public:
    MidiLearnComponent (MidiMapper& mapper, kelvo::hid::ControllerManager* controllers);

    // 2 gives the two-deck layout, any other value the four-deck layout.
    void setDeckCount (int decks);
    int getDeckCount() const noexcept { return deckCount; }

private:
    MidiMapper& mapper;
    kelvo::hid::ControllerManager* controllers;
    int deckCount = 4;
};
