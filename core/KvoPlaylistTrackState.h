#pragma once

// A DJ set's own record of one track: its cue state within the set and the key it is played
// in there. Stored per set and track; read by deck loads from a set and by the Set Creator.

#include "core/StoredDeckState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct KvoPlaylistTrackState
{
    std::int64_t trackId = 0;
    StoredDeckState state;
    juce::String keyOverride;
    juce::String role;           // the track's role in the set; empty when none was stored
    bool found = false;          // a stored row was read
    bool hasState = false;       // state is to be stored
    bool hasKeyOverride = false; // keyOverride is to be stored and applied
    bool hasRole = false;        // role is to be stored
};

namespace StoredDeckStateLoops
{
// The three JSON columns of a set row.
juce::String labelsToJson (const StoredDeckState& state);
juce::String coloursToJson (const StoredDeckState& state);
juce::String loopsToJson (const StoredDeckState& state);

// Malformed text leaves the fields as they are; see the loops rule in the reader.
void readLabelsJson (StoredDeckState& state, const juce::String& json);
void readColoursJson (StoredDeckState& state, const juce::String& json);
void readLoopsJson (StoredDeckState& state, const juce::String& json);
} // namespace StoredDeckStateLoops
