/*
 * Synthesises test audio in memory: a looping four-chord progression in a chosen key, and plain
 * noise. The progression is computed sample by sample from absolute time, and drums from
 * makeDrumTrack can be mixed over it at the same tempo. Equal arguments give equal samples, since
 * randomness comes only from seeded generators.
 */
#include "analysis/tests/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace kelvotest
{
std::vector<float> makeChordProgression (const ChordSpec& spec)
{
    constexpr double twoPi = 6.283185307179586;
    const auto length = (size_t)(spec.seconds * spec.sampleRate);
    std::vector<float> out (length, 0.0f);

    // Scale-degree roots in semitones above the tonic, and the chord qualities.
    struct Chord
    {
        int root;
        bool minorThird;
    };
    // Both tables hold four chords, which the modulo in the loop below relies on.
    const Chord majorChords[]{ { 0, false }, { 9, true }, { 5, false }, { 7, false } };
    const Chord minorChords[]{ { 0, true }, { 8, false }, { 5, true }, { 7, false } };
    const auto* chords = spec.minor ? minorChords : majorChords;

    // At 120 BPM a chord lasts 2 s, so the progression repeats every 8 s.
    const double chordSeconds = 4.0 * 60.0 / spec.bpm;
    const double rate = spec.sampleRate;
    auto hz = [] (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); };
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double)i / rate;
        const auto& chord = chords[(size_t)(t / chordSeconds) % 4];
        const double inChord = std::fmod (t, chordSeconds);
        // Fades in over 20 ms and out over 50 ms. The level is 0 at each chord change, which hides
        // the jump in phase between the old and new notes.
        const double envelope =
            std::min (1.0, inChord / 0.02) * std::min (1.0, (chordSeconds - inChord) / 0.05);
        if (envelope <= 0.0)
            continue;
        const int notes[3]{ chord.root, chord.root + (chord.minorThird ? 3 : 4), chord.root + 7 };
        double v = 0.0;
        for (int note : notes)
        {
            // In the octave from C5, where a 2048-point spectrum still resolves semitones.
            const double w = twoPi * hz (72 + (spec.tonic + note) % 12) * t;
            v += std::sin (w) + 0.3 * std::sin (2.0 * w) + 0.1 * std::sin (3.0 * w);
        }
        v += 0.8 * std::sin (twoPi * hz (48 + (spec.tonic + chord.root) % 12) * t);
        // Three notes of at most 1.4 each plus 0.8 for the bass give 5, so the chords stay within
        // 0.4.
        out[i] = (float)(0.08 * envelope * v);
    }

    if (spec.drums)
    {
        // The lead silence stays at 0 and a bar has four beats, so chords change exactly on the
        // downbeats.
        DrumTrackSpec drums;
        drums.bpm = spec.bpm;
        drums.seconds = spec.seconds;
        drums.sampleRate = spec.sampleRate;
        drums.seed = spec.seed;
        const auto track = makeDrumTrack (drums);
        for (size_t i = 0; i < length && i < track.samples.size(); ++i)
            out[i] += 0.8f * track.samples[i];
    }
    return out;
}

std::vector<float> makeNoise (double seconds, double sampleRate, float amplitude, uint32_t seed)
{
    std::mt19937 random (seed);
    // The amplitude must not be negative, since the lower bound may not exceed the upper one.
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out ((size_t)(seconds * sampleRate));
    for (auto& v : out)
        v = dist (random);
    return out;
}
} // namespace kelvotest
