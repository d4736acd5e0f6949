#pragma once

// Turns a deck's processed output into 96 logarithmic band levels for the jog display's
// spectrum visuals.
//
// Threads: the audio thread pushes the mono mix into a single-producer FIFO (push); one reading
// thread (the jog display's timer on the message thread) drains it into a history ring and runs
// the FFT there (readBands). prepare() runs while the device is stopped. Everything is sized in
// the constructor; nothing allocates afterwards.

#include "audio/DspForward.h"
#include "core/realtime/SpscRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct DeckSpectrumFrame
{
    static constexpr int numBands = 96;

    std::array<float, numBands> bands{}; // 0..1, lowest band first
    float low = 0.0f;                    // average of the low group
    float mid = 0.0f;
    float high = 0.0f;
    float maximum = 0.0f;
};

class DeckSpectrumTap
{
public:
    static constexpr int numBands = DeckSpectrumFrame::numBands;
    static constexpr int fifoSize = 8192; // about 186 ms at 44.1 kHz for a slow reader
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder; // also the history length
    static constexpr double defaultSampleRate = 44100.0;

    enum Group : std::int32_t
    {
        lowGroup = 0,
        midGroup = 1,
        highGroup = 2
    };

    DeckSpectrumTap();
    ~DeckSpectrumTap();

    DeckSpectrumTap (const DeckSpectrumTap&) = delete;
    DeckSpectrumTap& operator= (const DeckSpectrumTap&) = delete;

    // While no push or read runs (device start); a rate <= 0 counts as 44100.
    void prepare (double newSampleRate);

    // Audio thread: queues (left + right) / 2; what does not fit is dropped.
    void push (const float* left, const float* right, int numSamples) noexcept;

    // The one reading thread: false (and a zero frame) until fftSize samples ever arrived.
    bool readBands (DeckSpectrumFrame& out, float smoothing) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getFirstBin (int band) const noexcept { return bandInfo[(size_t)band].firstBin; }
    int getEndBin (int band) const noexcept { return bandInfo[(size_t)band].endBin; }
    Group getGroup (int band) const noexcept { return bandInfo[(size_t)band].group; }

private:
    struct Band
    {
        float level = 0.0f;
        int firstBin = 1;
        int endBin = 2; // one past the last bin
        Group group = lowGroup;
    };

    double sampleRate = defaultSampleRate;

    kelvo::SpscRing<float> fifo{ fifoSize }; // keeps one slot free

    std::vector<float> history; // ring of the last fftSize samples
    int historyWrite = 0;
    int received = 0; // saturates at fftSize

    struct DspParts; // defined in DeckSpectrumTap.cpp
    std::unique_ptr<DspParts> dspParts;
    juce::dsp::FFT& fft;
    std::vector<float> window;
    std::vector<float> work; // 2 * fftSize, as the frequency-only transform needs

    std::array<Band, numBands> bandInfo;
};
