#pragma once

// What the library reads of an audio file when it first enters the library: title, artist,
// duration, sample rate, bitrate and format, through the engine's format manager. Runs on the
// calling thread (always the library thread).

#include "library/db/LibraryDatabase.h"

#include <juce_audio_formats/juce_audio_formats.h>

LibraryDatabase::FileMetadata readFileMetadata (juce::AudioFormatManager& formatManager,
                                                const juce::File& file);
