#pragma once

#include <complex>
#include <vector>

// Shifts the pitch of a stereo stream without changing its time: n samples in, n samples out,
// exactly one block length late at every factor.
//
// Frames of one block length every interval, Hann-windowed about their centre, are transformed,
// and each spectral peak is moved to its new frequency with the bins around it (a lone partial's
// lobe is drawn in the window's own shape, so a held tone comes out as level as it went in). A
// peak is a bin above its neighbours or a bin whose phase advance puts a partial's frequency in
// it, so that partials two bins apart are two peaks even where their sum makes one hump; bins
// between two such peaks go with the partial whose frequency they turn at. A peak's phase follows
// on from the previous frame at the peak's new frequency, and the bins around it keep their
// phases relative to the peak (phase locking). Where a lobe holds partials closer than that, they
// are moved as one (at the centre of their energy where their phase's frequency jumps) and keep
// their beat. At a factor of exactly 1 the output turns back to the input itself. Where a peak's energy has
// risen since the previous frame (an onset) the phases come from the frame itself instead, all turned by one
// time, where the frame's input rises most, so that the onset stays where it was and the attack
// is not smeared over the frame.
//
// While the factor moves, the input (resampled by the deck at the tempo) glides: each frame
// takes the factor of its own middle, reads its input on a time axis bent by the factor's
// change, and carries each peak's frequency on by its glide.
//
// Threads: prepare() allocates and plans the transforms; everything else allocates nothing and
// locks nothing.
class PhaseVocoderShifter
{
public:
    PhaseVocoderShifter() = default;
    ~PhaseVocoderShifter();
    PhaseVocoderShifter (const PhaseVocoderShifter&) = delete;
    PhaseVocoderShifter& operator= (const PhaseVocoderShifter&) = delete;

    void configure (int blockLength, int intervalLength);
    bool isConfigured() const noexcept { return blockLength > 0; }
    int getBlockLength() const noexcept { return blockLength; }
    int getIntervalLength() const noexcept { return interval; }
    // Input and output delay together: a sample comes out this many samples after it went in.
    int getLatency() const noexcept { return blockLength; }

    void reset() noexcept;
    // factor: frequency multiplier. tonalityLimit (a fraction of the sample rate): frequencies
    // above it all move by the amount the limit moves, so the highs are not pulled apart.
    void setTransposeFactor (double factor, double tonalityLimit) noexcept;
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int numSamples) noexcept;

private:
    using Complex = std::complex<float>;
    static constexpr int numChannels = 2;

    struct Peak
    {
        int bin = 0;         // input bin
        int trough = 0;      // input bin of the least energy up to the next peak: the region's top
        float shift = 0.0f;  // bins the peak moves
        float offset = 0.0f; // of the peak's frequency from its bin
        float moved = 0.0f;  // output bin of the peak's frequency
        int shiftBins = 0;   // rounded
        bool onset = false;
        bool clean = false; // its lobe is a lone partial's
        Complex rotation{ 1.0f, 0.0f };
        float energyIn = 0.0f, energyOut = 0.0f; // of the region's bins, before and after moving
        float gain = 1.0f;
    };

    void processFrame() noexcept;
    void analyse (int channel) noexcept;
    void findOnsetSample() noexcept;
    void findPeaks() noexcept;
    double mapFrequency (double bin) const noexcept;
    void synthesise (int channel) noexcept;
    void releasePlans() noexcept;

    int blockLength = 0;
    int interval = 0;
    int numBins = 0;
    double factor = 1.0;
    double limitBins = 0.0;
    // The factor of each of the last calls, at the middle of the samples it came with: a frame
    // takes the factor of its own middle, what its content was made for while the factor moves.
    struct FactorAt
    {
        double sample = 0.0;
        double factor = 1.0;
    };
    static constexpr int maxFactorHistory = 512;
    FactorAt factorHistory[maxFactorHistory] = {};
    int historyWrite = 0;
    int historyCount = 0;
    double samplesIn = 0.0; // since the reset
    double factorAt (double sample) const noexcept;
    double frameFactor = 1.0;
    double frameLimitBins = 0.0;
    double warpSlope = 0.0;   // of the factor's logarithm over the frame, per sample
    bool transparent = false; // the frame is not moved at all

    // FFTW plans and their arrays (fftwf_alloc'd).
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* timeBuffer = nullptr;
    Complex* spectrumBuffer = nullptr;

    std::vector<float> window;          // analysis
    std::vector<float> synthesisWindow; // normalised so the frames add up to the input
    std::vector<float> input[numChannels];
    std::vector<float> accumulated[numChannels];
    std::vector<float> ready[numChannels]; // one interval of finished output
    std::vector<Complex> spectrum[numChannels];
    std::vector<float> magnitude[numChannels];
    std::vector<Complex> unit[numChannels]; // the spectrum's phases as unit values
    std::vector<Complex> output[numChannels];
    std::vector<float> energy; // both channels, this frame
    std::vector<float> previousEnergy;
    // The frames before the previous one: a beat of two close partials lasts up to a frame.
    static constexpr int numOlderFrames = 2;
    std::vector<float> olderEnergy[numOlderFrames];
    std::vector<Complex> referencePhase; // of both channels' sum
    std::vector<Complex> previousReferencePhase;
    std::vector<Complex> outputPhase; // of the last frame put out, per output bin
    std::vector<Complex> previousOutputPhase;
    std::vector<Complex> currentRotation; // per input bin: its region's rotation this frame
    std::vector<Complex> previousRotation;
    std::vector<float> binOffset; // per input bin: its frequency from its phase advance, less the bin
    std::vector<Peak> peaks;
    std::vector<int> regionOf;           // per output bin: its peak, or -1
    std::vector<float> currentFrequency; // per input bin: its region's peak frequency, or 0
    std::vector<float> previousFrequency;
    std::vector<float> currentMean; // per input bin: its region's mean frequency over the interval
    std::vector<float> previousMean;
    // The frame's input in grains of this many samples, for where an onset sits in it, in
    // samples from the frame's middle.
    static constexpr int onsetGrain = 44;
    std::vector<float> grainEnergy;
    int onsetSample = 0;
    float onsetStrength = 0.0f; // how far the onset's grain rose above those before it
    int numPeaks = 0;
    int filled = 0; // input samples of the current interval
};
