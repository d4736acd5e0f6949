#pragma once

// Whether a track's stored beat grid is confirmed by independent evidence in its own waveform:
// up to three tempo-and-phase candidates (the stored grid, an autocorrelation estimate from the
// peak envelope's rises and one from the onset list), folded onto one tempo octave, must agree
// pairwise in tempo and phase. Pure functions; DeckStructures caches the answer per track.

#include <vector>

class WaveformData;

namespace automix
{
struct GridCandidate
{
    double bpm = 0.0;
    double phase = 0.0; // seconds of a beat position
    double weight = 0.0;
};

struct TempoEstimate
{
    double bpm = 0.0; // 0: none
    double phase = 0.0;
};

TempoEstimate estimateTempo (const std::vector<float>& envelope, double frameRate, double minBpm,
                             double maxBpm);
bool gridsAgree (const std::vector<GridCandidate>& candidates, double phaseToleranceMs,
                 double tempoTolerancePercent);

// The candidates of a stored grid (bpm, firstBeat) and a waveform, and whether two of them agree.
std::vector<GridCandidate> gridCandidates (const WaveformData* wave, double bpm, double firstBeat);
bool storedGridConfirmed (const WaveformData* wave, double bpm, double firstBeat);
} // namespace automix
