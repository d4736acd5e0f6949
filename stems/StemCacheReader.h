#pragma once

// Reading stem cache files without trusting their headers: FLAC through libFLAC (which sees a
// cut file, where JUCE's FLAC reader fills in silence), the WAV fallback through JUCE with a
// size check. Only regular files are opened (a FIFO or a device is unreadable), and every
// frame must agree with the stream header. Internal to the stem cache.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace stemcache
{
struct Header
{
    bool opened = false;   // a FLAC or WAV stream header was read
    bool complete = false; // the data reaches the declared end
    unsigned numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
};

// Header and a check of the last frames; reads no more than the end of the file.
Header probe (const juce::File& file);

// The first `channels` channels of the whole file as floats, or nullptr when the file is cut,
// damaged or has fewer channels. maxLength caps the samples read.
std::unique_ptr<juce::AudioBuffer<float>> decode (const juce::File& file, int channels, juce::int64 maxLength,
                                                  juce::int64 expectedLength, juce::int64 lengthSlack);
} // namespace stemcache
