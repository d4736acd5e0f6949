#pragma once

#include <atomic>

// One deck's mixer channel. Trim, equaliser, filter and fader arrive with the mixer; until
// then the strip passes the deck through at unity, takes the pre-fader headphone copy and
// publishes the block's peak.
class ChannelStrip
{
public:
    static constexpr double defaultSampleRate = 44100.0;

    void prepare (double newSampleRate, int blockSize);
    // Audio thread, in place; the cue pointers are given only when headphone outputs exist.
    void process (float* left, float* right, int numSamples, float* cueLeft, float* cueRight) noexcept;

    std::atomic<float> peak{ 0.0f }; // published: largest post-fader |sample| of the last block

private:
    double sampleRate = defaultSampleRate;
};
