#pragma once

// Three read-only measurements of the decks: where the incoming track should start playing
// (mixInPoint), how strong a band is at a deck's playhead (bandLevelAt), and how the planned
// fader curves would sound when both tracks are summed (simulateRenderScore, the render check).
// Message thread; each call holds its own reference to the waveform or track while it reads.

#include "automix/TransitionPlan.h"

#include <memory>

class Deck;
class WaveformData;
struct LoadedTrack;

namespace automix
{
double mixInPoint (const Deck& deck);
double bandLevelAt (const Deck& deck, int band);
double simulateRenderScore (const Deck& a, const Deck& b, double posA, double posB, double seconds,
                            const TransitionPlan& plan);

// The same on plain values, for callers that hold them already.
double mixInPointOf (const WaveformData* wave, double mainCue, double bpm, double firstBeat,
                     double firstDownbeat, double duration);
double bandLevelOf (const WaveformData* wave, double position, int band);
// The RMS of the quietest stretch of `window` seconds among those that start within the next
// `seconds` after `from`, in the track's audio (mono sum); stretches past the end are silent.
double quietestLevelAhead (const LoadedTrack* track, double from, double seconds, double window);
double renderScoreOf (const LoadedTrack* a, const LoadedTrack* b, double posA, double posB, double seconds,
                      const TransitionPlan& plan);
} // namespace automix
