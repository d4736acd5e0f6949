#pragma once

// The one record through which controller actions reach the rest of the program: pointers into
// the audio engine and callables for what only the main component can do. makeMidiTargets fills
// the engine part; the main component fills the seven browser and load hooks and hands the
// record to the MidiActionRegistry, which copies what it needs. Every pointer may be null and
// every callable empty. Deck indexes are 0-based.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class AudioEngine;
class ChannelStrip;
class Deck;
class FxUnit;
class PadPlayer;

struct MidiActionTargets
{
    static constexpr int numDecks = 4;

    std::array<Deck*, numDecks> decks{};
    std::array<ChannelStrip*, numDecks> channels{};
    std::atomic<float>* crossfader = nullptr;
    std::atomic<float>* masterGain = nullptr;
    std::atomic<float>* monitorMix = nullptr;
    std::atomic<float>* monitorGain = nullptr;
    std::array<std::atomic<std::int32_t>*, numDecks> crossfaderAssign{};
    std::array<PadPlayer*, numDecks> padPlayers{};
    std::array<FxUnit*, numDecks> fxUnits{};
    std::function<void (int deck)> setSyncMaster;
    std::function<void (int deck)> toggleHeadphoneCue;
    std::function<int()> getSyncMaster;
    std::function<bool (int deck)> isHeadphoneCueOn;

    // Filled by the main component. Callable from any thread; each only posts its work to the
    // message thread.
    std::function<void (int steps)> browserMove;
    std::function<void()> browserActivate;
    std::function<void()> browserBack;
    std::function<void()> browserFilter;
    std::function<void()> browserTag;
    std::function<void (int deck)> loadSelectedTrack;
    std::function<void (int deck, int step)> loadAdjacentTrack;
};

// The engine part of the record; the seven hooks stay empty.
MidiActionTargets makeMidiTargets (AudioEngine& engine);
