#pragma once

// One deck's sample-pad player. Sample slots and pad events arrive with the pad deck view;
// until then a player adds nothing to the master.
class PadPlayer
{
public:
    static constexpr double defaultSampleRate = 44100.0;

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    }
    // Audio thread: adds the sounding pads to the given buffers.
    void render (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = defaultSampleRate;
};
