#pragma once

// Feeds a deck's processed output to the jog display's spectrum. The band analysis arrives
// with the jog display; until then the audio thread's pushes are dropped.
class DeckSpectrumTap
{
public:
    static constexpr double defaultSampleRate = 44100.0;

    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    }

    // Audio thread.
    void push (const float* left, const float* right, int numSamples) noexcept
    {
        (void)left;
        (void)right;
        (void)numSamples;
    }

    double getSampleRate() const noexcept { return sampleRate; }

private:
    double sampleRate = defaultSampleRate;
};
