#pragma once

// The built-in MIDI profiles, filled row by row from the makers' published MIDI message lists.
// Each call builds a fresh profile; nothing is cached. Called by the profile library only.

#include "controllers/midi/MidiControllerProfile.h"

// The CDJ-3000 profile, or the CDJ-3000X profile (its slip-loop layout) when the flag is set.
MidiControllerProfile makeFactoryCdj3000Profile (bool model3000X);
MidiControllerProfile makeFactoryXdjAzProfile();

namespace factoryprofiles
{
inline constexpr const char* cdj3000Id = "factory-pioneer-dj-cdj-3000-midi";
inline constexpr const char* cdj3000XId = "factory-alphatheta-cdj-3000x-midi";
inline constexpr const char* xdjAzId = "factory-alphatheta-xdj-az-midi";

// "deck1." + "loop." + "0.125": the size with six decimals, trailing "0" and "." stripped.
juce::String loopActionId (const juce::String& deckPrefix, double beats, const juce::String& word);
// "deck1." + "jump.back0.5" / "jump.fwd16".
juce::String beatJumpActionId (const juce::String& deckPrefix, double beats);
} // namespace factoryprofiles
