#include "ui/controllers/MidiLearnComponent.h"

MidiLearnComponent::MidiLearnComponent (MidiMapper& m, kelvo::hid::ControllerManager* c)
    : mapper (m), controllers (c)
{
    juce::ignoreUnused (mapper, controllers);
}

void MidiLearnComponent::setDeckCount (int decks)
{
    deckCount = decks == 2 ? 2 : 4;
}
