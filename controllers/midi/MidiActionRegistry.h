#pragma once

// The registry of controller actions. So far it holds what the main component uses of it: the
// copied action targets, the deck layout and the selected deck; the deck, global and browser
// actions arrive with MIDI mapping.
//
// Threads: built and destroyed on the message thread; deckCount and selectedDeck are atomics
// that the MIDI input and HID threads read.

#include "controllers/midi/MidiActionTargets.h"

#include <juce_core/juce_core.h>

#include <atomic>

class MidiActionRegistry
{
public:
    explicit MidiActionRegistry (const MidiActionTargets& targets);

    // 2 gives the two-deck layout, anything else four decks; the selected deck is clamped into it.
    void setDeckCount (int count);

    std::atomic<int> deckCount{ 4 };
    std::atomic<int> selectedDeck{ 0 };

    const MidiActionTargets& getTargets() const noexcept { return targets; }

private:
    MidiActionTargets targets;

    JUCE_DECLARE_NON_COPYABLE (MidiActionRegistry)
};
