#pragma once

#include "core/DeckLoadInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

// A decoded track, always two channels. The loader fills the audio and file fields, the deck
// copies its load information into the rest before the audio thread can see the track; after
// that nobody modifies it. Shared by the loader, the deck and (through a raw pointer that the
// deck keeps alive) the audio thread.
struct LoadedTrack
{
    static constexpr double defaultSampleRate = 44100.0;

    juce::AudioBuffer<float> audio;
    double sampleRate = defaultSampleRate;
    std::int64_t numSamples = 0;
    double durationSeconds = 0.0;
    juce::String fileName;
    juce::File file;

    std::int64_t trackId = 0;
    std::int64_t playlistId = 0;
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
