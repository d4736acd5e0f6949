#pragma once

// Generated audio fixtures and signal measurements for the loader and deck tests.

#include "audio/tests/SignalTools.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kelvotest
{
// Writes a sine tone with JUCE's writer for the file's extension (.wav, .aiff, .flac, .ogg).
bool writeTone (const juce::File& file, double seconds, double frequency, double sampleRate, int channels,
                float amplitude = 0.5f);

// Encodes a file with the ffmpeg program (argument list, no shell); extra arguments go before
// the output file. Returns false when ffmpeg fails or is missing.
bool ffmpegEncode (const juce::File& input, const juce::File& output,
                   const juce::StringArray& extraArguments);

// The strongest frequency in the samples (Hann window, interpolated FFT peak).
double dominantFrequency (const float* samples, int numSamples, double sampleRate);
} // namespace kelvotest
