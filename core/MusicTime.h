#pragma once

// Counting music time and decks, shared by the analysis, the library and the engine.

namespace MusicTime
{
inline constexpr double secondsPerMinute = 60.0;
// Every grid counts bars of four beats.
inline constexpr int beatsPerBar = 4;
} // namespace MusicTime

// The engine's playback decks.
inline constexpr int deckCount = 4;
