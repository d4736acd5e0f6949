#pragma once

// The built-in drum pack of the pad deck view: 16 drum and effect sounds synthesised at 44.1 kHz
// in mono from fixed recipes and one pseudo-random source seeded by deck and bank, so the same
// deck and bank always give the same sounds. Message thread; nothing is cached.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

namespace drumpack
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int numPads = 16;

using Buffer = std::shared_ptr<juce::AudioBuffer<float>>;

// The whole number of samples in the given seconds, computed in double precision.
int samplesFor (double seconds);
// deckIndex × 97 + 24301 + bank, as a 32-bit int.
int seedFor (int deckIndex, int bank);

Buffer makeBuffer (int numSamples);
void applyEnvelope (juce::AudioBuffer<float>& buffer, double decaySeconds);
Buffer makeTone (double hz, double seconds, double decaySeconds, bool square);
Buffer makeNoise (double seconds, double decaySeconds, double edge, juce::Random& random);
Buffer makeSweep (double startHz, double endHz, double seconds, juce::Random& random, bool withNoise);
Buffer makeKick();
Buffer makeSnare (juce::Random& random);
Buffer makeClap (juce::Random& random);

struct Entry
{
    const char* name;
    Buffer (*recipe) (juce::Random&);
};
// The pack in pad order.
const std::array<Entry, numPads>& pack();

// The buffers of one press for a bank: pads marked as holding a file stay empty and draw nothing.
std::array<Buffer, numPads> build (int deckIndex, int bank, const std::array<bool, numPads>& holdsFile);
} // namespace drumpack
