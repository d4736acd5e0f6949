#pragma once

#include "core/StoredDeckState.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The analysed waveform and the song-section records come from the analysis; loading only
// carries them from the library to the deck and its panels, so they stay opaque here.
class WaveformData;
struct StructureRecord;
using StructureList = std::shared_ptr<const std::vector<StructureRecord>>;

// What the library knows about a track when it is loaded into a deck.
struct DeckLoadInfo
{
    std::int64_t libraryTrackId = 0;
    std::int64_t setId = 0;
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

    // The length the library holds for the file, 0 when unknown. A decoded length further from
    // it than this means another file now has the name: what was stored belongs to the old one.
    static constexpr double replacedFileToleranceSeconds = 1.0;
    double storedDuration = 0.0;
    // Message thread, after such a file was installed without the stored analysis and with the
    // cues and loops inside its length only.
    std::function<void (double decodedSeconds)> onReplacedFile;

    bool isReplacedFile (double decodedSeconds) const noexcept
    {
        return libraryTrackId > 0 && storedDuration > 0.0 && decodedSeconds > 0.0 &&
               std::abs (decodedSeconds - storedDuration) > replacedFileToleranceSeconds;
    }
};
