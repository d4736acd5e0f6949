#pragma once

#include "core/StoredDeckState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// The analysed waveform and the song-section records come from the analysis; loading only
// carries them from the library to the deck and its panels, so they stay opaque here.
class WaveformData;
struct StructureRecord;
using StructureList = std::shared_ptr<const std::vector<StructureRecord>>;

// What the library knows about a track when it is loaded into a deck.
struct DeckLoadInfo
{
    std::int64_t libraryTrackId = 0;
    std::int64_t setId = 0;
    StoredDeckState storedState;
    bool activateSavedLoops = false;
    double bpm = 0.0;
    double firstBeat = 0.0;
    double firstDownbeat = -1.0;
    double barOrigin = -1.0;
    double tempoConfidence = -1.0;
    double downbeatConfidence = -1.0;
    juce::String key;
    std::shared_ptr<const WaveformData> waveform;
    StructureList structures;
};
