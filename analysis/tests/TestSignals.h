#pragma once

// Generated audio files for the analysis pipeline and engine tests: chord progressions in a
// known key (optionally over drums), noise and silence.

#include "analysis/tests/SyntheticDrums.h"
#include "testing/TestAudioFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kelvotest
{
struct ChordSpec
{
    int tonic = 0; // pitch class, 0 = C
    bool minor = false;
    double bpm = 120.0; // four beats per chord
    double seconds = 20.0;
    double sampleRate = 44100.0;
    bool drums = false;
    uint32_t seed = 1;
};

// I-vi-IV-V in major, i-VI-iv-V in minor (harmonic minor dominant), organ-like tones.
std::vector<float> makeChordProgression (const ChordSpec& spec);

std::vector<float> makeNoise (double seconds, double sampleRate, float amplitude, uint32_t seed);
} // namespace kelvotest
