#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// A decoded track, immutable once handed to a deck and shared by the loader, the deck and
// (through a raw pointer the deck keeps alive) the audio thread. Always two channels.
struct LoadedTrack
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    std::int64_t lengthInSamples = 0;
    double durationSeconds = 0.0;

    std::int64_t libraryTrackId = 0;
    double storedCue = -1.0; // seconds, -1 none
    double bpm = 0.0;
    double firstBeat = 0.0;
    double firstDownbeat = -1.0;
};
