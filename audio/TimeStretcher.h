#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace RubberBand
{
class RubberBandStretcher;
}

// Shifts the pitch of a stereo stream in fixed blocks, n samples in, n samples out, behind a
// steady latency. The deck uses it for key lock and key shift; which library does the work is
// this class's business alone.
//
// The library picks a different analysis size for some ranges of the pitch factor and
// reallocates whenever the factor crosses from one range to another. So there is one prepared
// stretcher per range (a band); a factor that leaves the running band starts the band it falls
// in, fed the same input, lines its output up with the running band's and cross-fades to it.
// A factor close to a band's edge starts the neighbouring band ahead of time, so that a tempo
// moving across the edge finds it ready.
//
// The library shifts pitch by stretching time and resampling the result, and its resampler is
// most of its cost. A stretcher made to resample itself has a time band besides: a windowed-sinc
// interpolator plays the input at the factor and the library only stretches time, at pitch 1,
// where its analysis size does not change. It plays factors from half to twice; the pitch bands
// take over beyond, with a cross-fade as between them, and play on until the next reset.
//
// Threads: prepare() allocates and runs before the audio thread starts; everything else runs
// on the audio thread and neither allocates nor locks.
class TimeStretcher
{
public:
    enum class Engine
    {
        faster, // light, phase-vocoder based; what the decks use
        finer   // higher quality, about twice the processor time
    };

    enum class Shift
    {
        byLibrary,         // the library's own pitch shift throughout
        resampleAndStretch // the time band wherever the factor lies in its range (faster engine)
    };

    explicit TimeStretcher (Engine engine = Engine::faster, Shift shift = Shift::byLibrary);
    ~TimeStretcher();

    // abandoned, when given, is asked now and then; once it says yes, prepare() stops and leaves
    // the stretcher unprepared (a build nobody waits for any more).
    void prepare (double sampleRate, int maxBlockSize, const std::function<bool()>& abandoned = {});
    bool isPrepared() const noexcept { return numBands > 0; }

    // Audio thread.
    void reset() noexcept;
    void setPitchFactor (double factor) noexcept;
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples) noexcept;
    // Samples between a sample going in and the same sample coming out, as heard: the
    // library's own figure corrected by what prepare() measured at the factor it started with.
    int getLatency() const noexcept;
    // After a reset: the latency the output is to have once primed, so that it lines up with a
    // copy of the input delayed by that much. The stretcher holds its output back or skips its
    // unheard start to match.
    void alignLatency (int samples) noexcept { alignRequest = samples; }
    // The output of the last block was the stretched input throughout, not priming silence.
    bool isSounding() const noexcept
    {
        const auto& band = bands[(size_t)active];
        return band.primed && band.leadingSilence == 0;
    }
    // How long the output goes on past its latency once the input has fallen silent: the
    // library's windows reach that far beyond the sample they are centred on.
    int getTailLength() const noexcept { return bands[(size_t)active].startDelay + maxBlock; }
    // After a reset and the first factor: a latency the output can always be lined up to.
    int getStartLatency() const noexcept;
    // The largest start latency over every pitch factor.
    int getMaxStartLatency() const noexcept;

    // The bands of pitch shifts; the time band comes on top as getTimeBand().
    int getNumBands() const noexcept { return numBands; }
    // The band whose output is heard, and whether another one is being faded in.
    int getActiveBand() const noexcept { return active; }
    static constexpr int getTimeBand() noexcept { return maxBands; }
    bool isSwitchingBands() const noexcept { return incoming >= 0 && (fadeIn || fadePosition > 0); }

    static constexpr int maxBands = 4;

private:
    // Plays a stream back at a factor of its speed (pitch and tempo by the factor), n samples in
    // and about n / factor out per block, behind a fixed lag. Windowed sinc; widened by the
    // factor above 1, so nothing above the new Nyquist frequency folds back.
    struct Resampler
    {
        juce::AudioBuffer<float> feed; // the last samples of the input, then the block
        int history = 0;               // samples kept from one block to the next
        int lag = 0;                   // input samples the output is behind, as long as the widest kernel
        double position = 0.0;         // in the feed, of the next output sample

        void prepare (int maxBlock, double maxFactor);
        void reset() noexcept;
        // Returns the samples written to out, at most maxOut.
        int process (const float* const* in, int numSamples, double factor, float* const* out,
                     int maxOut) noexcept;
    };

    // One stretcher with the samples it has output and not yet handed on; it only ever gets
    // factors within its own range, in steps of the factor grid.
    struct Band
    {
        std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
        juce::AudioBuffer<float> ring;
        int lowStep = 0, highStep = 0;
        int step = 0;
        int ringRead = 0, ringCount = 0;
        int primeTarget = 0;     // samples buffered before output starts after a reset
        int maxProcess = 0;      // the most input samples the library takes in one call
        int maxStartLatency = 0; // the larger start latency of the band's two extremes
        bool primed = false;
        int primingSilence = 0;
        int startDelay = 0;
        int latency = 0;

        // What the output is really late against the latency counted from the library's start
        // delay, measured by prepare() at a few factors of the band (the library's pad and its
        // resampler's delay, which it does not report). Sorted by step; unity is exact.
        static constexpr int maxCalibrationPoints = 16;
        std::array<int, maxCalibrationPoints> calibrationSteps{};
        std::array<double, maxCalibrationPoints> calibrationOffsets{};
        int numCalibrationPoints = 0;
        double unityOffset = 0.0;
        bool hasUnity = false;
        int heardOffsetAt (int atStep) const noexcept; // rounded
        int heardOffset() const noexcept { return heardOffsetAt (step); }
        // The heard offset at the factor the band primed with: pitch-shifting, the library keeps
        // the alignment it started with when the factor moves. Stretching time, it settles what
        // it holds back to what a fresh start at the new factor would (offsetNow()).
        int primedOffset = 0;
        int primedStep = 0;
        double countedSlope = 0.0;      // the time band's fresh counted latency against the factor
        int offsetNow() const noexcept; // what getLatency() adds to the counted latency

        // After a reset the time band first gives the library silence: stretching time, its
        // output would begin with input it never sounded, which a plain copy of the input
        // delayed by the latency reported could only join with a step. In output samples.
        bool padPending = false;
        int padOut = 0;

        int holdBack = 0;       // silence still to play before the ring, to match another latency
        int alignTo = -1;       // the latency to match once primed, or -1
        int leadingSilence = 0; // silent samples at the start of the last block

        // The time band: the library stretches time by the factor, at pitch 1, what the
        // resampler gives it, the input played at the factor.
        bool stretchesTime = false;
        Resampler resampler;
        juce::AudioBuffer<float> resampled;

        void reset() noexcept;
        void setStep (int newStep) noexcept;
        // After a reset: a latency the output can always be lined up to.
        int startLatency (int maxBlock) const noexcept;
        void process (const float* const* in, float* outLeft, float* outRight, int numSamples,
                      juce::AudioBuffer<float>& scratch) noexcept;
        void collectOutput (juce::AudioBuffer<float>& scratch) noexcept;
        int startPadFor (int atStep) const noexcept; // in output samples
        void feedStartPad (juce::AudioBuffer<float>& scratch) noexcept;
        void lineUp (int numSamples) noexcept;
    };

    // Both return false when the build was abandoned on the way.
    bool prepareBand (Band& band, double sampleRate, const std::function<bool()>& abandoned);
    bool calibrateBand (Band& band, double sampleRate, const std::function<bool()>& abandoned);
    int bandFor (int step) const noexcept;
    bool isPitchBand (int band) const noexcept { return band < numBands; }

    const Engine engine;
    const Shift shift;
    std::array<Band, maxBands + 1> bands; // the pitch bands, then the time band
    int numBands = 0;
    int active = 0;
    int incoming = -1;   // the band started next to the running one, or -1
    bool fadeIn = false; // the factor has left the running band: fade to the incoming one
    int fadePosition = 0;
    int fadeLength = 1;
    bool pickBandOnNextFactor = true;     // after a reset the next factor chooses the band outright
    int alignRequest = -1;                // the latency asked for since the last reset, or -1
    juce::AudioBuffer<float> scratch;     // one retrieve() at a time
    juce::AudioBuffer<float> incomingOut; // the incoming band's block
    int maxBlock = 0;
};
