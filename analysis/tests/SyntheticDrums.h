#pragma once

// Generated drum tracks with a known tempo and downbeat, for the beat-grid tracker's tests
// and benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvotest
{
struct DrumTrackSpec
{
    std::string name;
    double bpm = 120.0;
    double seconds = 30.0;
    double sampleRate = 44100.0;
    double leadSilence = 0.0;    // seconds of silence before the first bar
    double swing = 0.0;          // delay of the off-beat hi-hats, as a fraction of half a beat
    bool fills = false;          // a snare fill in the last beat of every fourth bar
    bool bass = false;           // off-beat synth bass, steady tempo
    double noise = 0.0;          // white-noise amplitude over the whole track
    bool kickOnEveryBeat = true; // false: kicks on beats 1 and 3 only
    uint32_t seed = 1;
};

struct DrumTrack
{
    std::vector<float> samples; // mono
    double sampleRate = 44100.0;
    double bpm = 0.0;
    double firstDownbeat = 0.0; // attack of the first bar's kick, seconds
};

DrumTrack makeDrumTrack (const DrumTrackSpec& spec);
} // namespace kelvotest
