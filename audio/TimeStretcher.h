#pragma once

#include "audio/PhaseVocoderShifter.h"

// Shifts the pitch of a stereo stream in fixed blocks, n samples in, n samples out, behind a
// latency of one analysis block at every factor. The deck uses it for key lock and key shift;
// the deck resamples for the tempo and the stretcher puts the pitch back.
//
// Threads: prepare() allocates and plans and runs before the audio thread uses the stretcher;
// everything else runs on the audio thread and neither allocates nor locks.
class TimeStretcher
{
public:
    // The analysis block and the interval between blocks, in seconds of the device rate.
    static constexpr double blockSeconds = 0.08;
    static constexpr double intervalSeconds = 0.02;
    // Above this frequency every partial moves by the same amount instead of the same ratio.
    static constexpr double tonalityLimitHz = 8000.0;

    void prepare (double sampleRate, int maxBlockSize);
    bool isPrepared() const noexcept { return shifter.isConfigured(); }

    // Audio thread.
    void reset() noexcept;
    void setPitchFactor (double factor) noexcept;
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples) noexcept;
    // Samples between a sample going in and the same sample coming out: the block length.
    int getLatency() const noexcept { return shifter.getLatency(); }
    // The output of the last block was the stretched input throughout, not the silence that
    // fills the latency after a reset.
    bool isSounding() const noexcept { return sinceReset - lastBlock >= shifter.getLatency(); }
    // How long the output goes on past its latency once the input has fallen silent: a block
    // reaches that far beyond the sample it holds.
    int getTailLength() const noexcept { return shifter.getBlockLength(); }

private:
    PhaseVocoderShifter shifter;
    double tonalityLimit = 0.0; // a fraction of the sample rate
    int maxBlock = 0;
    long long sinceReset = 0;
    int lastBlock = 0;
};
