#pragma once

// One plug-in insert (four decks, master). Hosting arrives with the plug-in host; an empty
// slot passes the audio through unchanged.
class PluginSlot
{
public:
    void prepare (double newSampleRate, int newBlockSize);
    // Audio thread, in place.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = 48000.0;
    int blockSize = 0;
};
