#pragma once

// Audio files for tests: the format list the engine's loader registers, and a WAV writer.

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kelvotest
{
// The basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3). Kept for the whole run: the leak
// detector would count a manager destroyed after it.
juce::AudioFormatManager& basicFormats();

// Writes one or two channels of 16-bit PCM; every channel gets the same samples unless
// right is given. Returns the file.
juce::File writeWav (const juce::File& file, const std::vector<float>& left, double sampleRate,
                     int channels = 2, const std::vector<float>* right = nullptr);

// Writes the buffer's channels as 16-bit PCM. Returns the file.
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace kelvotest
