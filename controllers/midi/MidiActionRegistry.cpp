#include "controllers/midi/MidiActionRegistry.h"

MidiActionRegistry::MidiActionRegistry (const MidiActionTargets& t) : targets (t) {}

void MidiActionRegistry::setDeckCount (int count)
{
    const int decks = count == 2 ? 2 : 4;
    deckCount.store (decks);
    selectedDeck.store (juce::jlimit (0, decks - 1, selectedDeck.load()));
}
