#pragma once

// One effect unit (four deck inserts, one master). The built-in effects arrive with the
// effects racks; until then a unit passes the audio through unchanged.
class FxUnit
{
public:
    enum Type
    {
        echo = 0,
        reverb = 1,
        flanger = 2,
        filter = 3,
        bitcrusher = 4,
        gater = 5
    };

    static constexpr double defaultSampleRate = 48000.0;

    void prepare (double newSampleRate, int blockSize);
    // Audio thread, in place. bpm is the deck's effective tempo (0 none), beatPhase 0..1 or -1.
    void process (float* left, float* right, int numSamples, double bpm, double beatPhase) noexcept;
    void reset() noexcept {}

private:
    double sampleRate = defaultSampleRate;
};
