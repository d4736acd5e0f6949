#pragma once

// Short-time transforms of the separators at 44.1 kHz: 4096-sample frames, hop 1024, periodic
// Hann window, FFTW underneath (plans made once per size under the process-wide planner lock).
// CentredStft feeds and inverts the HTDemucs spectral branch; the offset framing is the
// Spleeter separator's analysis and overlap-add.

#include <complex>
#include <cstdint>
#include <vector>

namespace neural
{
using Complex = std::complex<float>;

inline constexpr int frameLength = 4096;
inline constexpr int hopLength = 1024;
inline constexpr int numBins = frameLength / 2 + 1;
inline constexpr int centrePadding = frameLength / 2;
inline constexpr float envelopeFloor = 1e-8f;

// w[j] = 0.5 (1 - cos (2 pi j / 4096)) in single precision: w[0] = 0, w[2048] = 1.
const std::vector<float>& hannWindow();

// Unscaled real transform of 4096 points. inverse() treats the half spectrum as Hermitian and
// ignores the imaginary components of bins 0 and 2048. One instance per thread.
class RealFft4096
{
public:
    RealFft4096();
    ~RealFft4096();
    RealFft4096 (const RealFft4096&) = delete;
    RealFft4096& operator= (const RealFft4096&) = delete;

    void forward (const float* input, Complex* bins);
    void inverse (const Complex* bins, float* output);

private:
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    float* real = nullptr;
    Complex* spectrum = nullptr;
};

// Centred transform with reflect padding and orthonormal scaling for one signal length L
// (at least 2049). Signals are interleaved stereo; spectrograms are [channel][bin][frame].
class CentredStft
{
public:
    explicit CentredStft (int signalLength);

    int frames() const noexcept { return numFrames; }
    int length() const noexcept { return signalLength; }
    const std::vector<float>& envelope() const noexcept { return windowSquares; }
    size_t spectrogramSize() const noexcept { return (size_t)2 * numBins * (size_t)numFrames; }

    void forward (const float* interleaved, Complex* spectrogram);
    // outputLength <= length() samples per channel.
    void inverse (const Complex* spectrogram, float* interleaved, int outputLength);

    // The accumulator of the last inverse channel (tests look at its unreturned edges).
    const std::vector<float>& lastAccumulator() const noexcept { return accumulator; }

private:
    int signalLength;
    int numFrames;
    std::vector<float> windowSquares; // (F + 3) x 1024
    std::vector<float> padded;        // L + 4096
    std::vector<float> accumulator;   // L + 4096
    std::vector<float> frame;         // 4096
    std::vector<Complex> frameSpectrum;
    RealFft4096 fft;
};

// Offset framing: frame j covers positions j * 1024 - 3072 + k, k = 0..4095.
inline constexpr int offsetLead = frameLength - hopLength;

inline std::int64_t offsetFrameCount (std::int64_t numSamples) noexcept
{
    return (numSamples + frameLength - 1) / hopLength;
}

// Sum of w^2 over every frame touching each position 0..n-1.
std::vector<float> offsetEnvelope (std::int64_t numSamples);
// The windowed frame j of one channel (zero outside 0..n-1).
void readOffsetFrame (const float* channel, std::int64_t numSamples, std::int64_t frameIndex, float* frame);
// Adds w[k] * y[k] / 4096 of a resynthesised frame at its positions inside 0..n-1.
void addOffsetFrame (float* channel, std::int64_t numSamples, std::int64_t frameIndex, const float* y);
} // namespace neural
