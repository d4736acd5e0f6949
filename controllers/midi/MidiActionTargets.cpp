/*
 * Collects pointers to the engine's decks, strips, pads, effects and atomics, with a few small
 * callables, into one record. The record owns none of it: the callables hold a plain engine
 * pointer too, so the engine must outlive the record and its copies.
 */
#include "controllers/midi/MidiActionTargets.h"

#include "audio/AudioEngine.h"

namespace
{
// Keeps an outside deck number from reaching past the last deck: -1 becomes 0 and 7 becomes 3.
int clampDeck (int deck) noexcept
{
    return juce::jlimit (0, MidiActionTargets::numDecks - 1, deck);
}
} // namespace

MidiActionTargets makeMidiTargets (AudioEngine& engine)
{
    MidiActionTargets targets;

    for (int i = 0; i < MidiActionTargets::numDecks; ++i)
    {
        const auto slot = (size_t)i;
        targets.decks[slot] = &engine.getDeck (i);
        targets.channels[slot] = &engine.getChannelStrip (i);
        targets.crossfaderAssign[slot] = &engine.crossfaderAssign[slot];
        targets.padPlayers[slot] = &engine.getPadPlayer (i);
        targets.fxUnits[slot] = &engine.getFxUnit (i);
    }

    targets.crossfader = &engine.crossfader;
    targets.masterGain = &engine.masterGain;
    targets.monitorMix = &engine.cueMix;
    targets.monitorGain = &engine.headphoneGain;

    auto* e = &engine;
    targets.setSyncMaster = [e] (int deck) { e->setSyncMaster (deck); };
    targets.getSyncMaster = [e] { return e->getSyncMaster(); };
    targets.toggleHeadphoneCue = [e] (int deck) { e->toggleCueEnabled (clampDeck (deck)); };
    targets.isHeadphoneCueOn = [e] (int deck) { return e->getCueEnabled (clampDeck (deck)); };
    return targets;
}
