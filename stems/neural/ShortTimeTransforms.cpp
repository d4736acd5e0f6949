/*
 * Turns 4096-sample blocks of audio into spectra and back, with two ways of laying frames over a
 * signal. Both share one Hann window and one pair of FFTW plans, created on first use. RealFft4096
 * wraps the plans with private buffers, and CentredStft builds on it with padding, scaling and
 * envelope division included. The offset functions only window and add frames: their caller runs
 * the FFT between them, clears the output beforehand and divides by offsetEnvelope() afterwards.
 */
#include "stems/neural/ShortTimeTransforms.h"

#include "core/FftwPlanning.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace neural
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float orthonormalForward = 0.015625f; // 1 / sqrt (4096)
constexpr float orthonormalInverse = 64.0f;     // sqrt (4096)
// An FFTW forward and inverse pair returns its input multiplied by 4096; this factor takes that
// gain out again.
constexpr float inverseScale = 1.0f / (float)frameLength;
constexpr float minCentredEnvelope = 1e-8f;

// The two 4096-point plans, made once under the planner lock and kept until the program ends
// (another library's plan cache cleans FFTW up at exit, after which these must not be touched).
struct Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// The static local is initialised once even when several threads arrive together. A failed attempt
// is kept too, so later calls throw again instead of planning anew.
const Plans& plans()
{
    static const Plans* made = []
    {
        // FFTW's planner is not thread-safe, whereas executing a finished plan is, so the lock is
        // needed here and not in the transforms.
        const std::lock_guard<std::mutex> guard (core::fftwPlannerLock());
        auto* p = new Plans();
        auto* in = fftwf_alloc_real (frameLength);
        auto* out = fftwf_alloc_complex (numBins);
        if (in != nullptr && out != nullptr)
        {
            // The arrays serve planning only and are freed below. RealFft4096 runs the plans on
            // its own arrays, which FFTW permits when size and alignment match; fftwf_alloc gives
            // that alignment.
            p->forward = fftwf_plan_dft_r2c_1d (frameLength, in, out, FFTW_ESTIMATE);
            p->inverse = fftwf_plan_dft_c2r_1d (frameLength, out, in, FFTW_ESTIMATE);
        }
        fftwf_free (in);
        fftwf_free (out);
        return p;
    }();
    if (made->forward == nullptr || made->inverse == nullptr)
        throw std::bad_alloc();
    return *made;
}
} // namespace

// Dividing by 4096 rather than 4095 makes the window periodic, so its squares, overlapped at hop
// 1024, add up to a constant 1.5.
const std::vector<float>& hannWindow()
{
    static const std::vector<float> window = []
    {
        std::vector<float> w (frameLength);
        for (int j = 0; j < frameLength; ++j)
            w[(size_t)j] = 0.5f * (1.0f - std::cos (twoPi * (float)j / (float)frameLength));
        return w;
    }();
    return window;
}

//==============================================================================
RealFft4096::RealFft4096()
{
    const auto& p = plans();
    forwardPlan = p.forward;
    inversePlan = p.inverse;
    real = fftwf_alloc_real (frameLength);
    spectrum = reinterpret_cast<Complex*> (fftwf_alloc_complex (numBins));
    if (real == nullptr || spectrum == nullptr)
    {
        // A throwing constructor gets no destructor call, so whichever buffer was allocated has to
        // be released here.
        fftwf_free (real);
        fftwf_free (spectrum);
        throw std::bad_alloc();
    }
}

RealFft4096::~RealFft4096()
{
    fftwf_free (real);
    fftwf_free (spectrum);
}

void RealFft4096::forward (const float* input, Complex* bins)
{
    // Copying into the aligned buffer frees callers from FFTW's alignment rule; a plain vector
    // will do as input.
    std::memcpy (real, input, sizeof (float) * frameLength);
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), real,
                           reinterpret_cast<fftwf_complex*> (spectrum));
    std::copy (spectrum, spectrum + numBins, bins);
}

void RealFft4096::inverse (const Complex* bins, float* output)
{
    // A complex-to-real FFTW transform may overwrite its input, so it works on a copy and the
    // caller's bins survive.
    std::copy (bins, bins + numBins, spectrum);
    spectrum[0].imag (0.0f);
    spectrum[numBins - 1].imag (0.0f);
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum),
                           real);
    std::memcpy (output, real, sizeof (float) * frameLength);
}

//==============================================================================
CentredStft::CentredStft (int length)
    : signalLength (length), numFrames (length / hopLength + 1),
      windowSquares ((size_t)(numFrames + 3) * hopLength, 0.0f), padded ((size_t)length + frameLength, 0.0f),
      accumulator ((size_t)length + frameLength, 0.0f), frame (frameLength, 0.0f), frameSpectrum (numBins)
{
    // Sums the squared window of the overlapping frames. For length 44100 there are 44 frames, the
    // last starting at 43 * 1024 = 44032 and ending at 48128, which is exactly (44 + 3) * 1024 and
    // fits within the 48196 padded values.
    const auto& w = hannWindow();
    for (int j = 0; j < numFrames; ++j)
        for (int k = 0; k < frameLength; ++k)
            windowSquares[(size_t)j * hopLength + (size_t)k] += w[(size_t)k] * w[(size_t)k];
}

void CentredStft::forward (const float* interleaved, Complex* spectrogram)
{
    const auto& w = hannWindow();
    const int L = signalLength;
    for (int c = 0; c < 2; ++c)
    {
        std::fill (padded.begin(), padded.end(), 0.0f);
        float* B = padded.data();
        for (int i = 0; i < L; ++i)
            B[centrePadding + i] = interleaved[2 * (size_t)i + (size_t)c];
        // Mirrors around the first sample without repeating it: position 2047 takes sample 1,
        // position 0 takes sample 2048. That last read is why the length must be at least 2049.
        for (int k = 1; k <= centrePadding; ++k)
            B[centrePadding - k] = B[centrePadding + k];
        // The same mirror around the last sample, which sits at index 2047 + L.
        for (int k = 1; k <= centrePadding; ++k)
            B[centrePadding - 1 + L + k] = B[centrePadding - 1 + L - k];

        Complex* out = spectrogram + (size_t)c * numBins * (size_t)numFrames;
        for (int j = 0; j < numFrames; ++j)
        {
            const float* src = B + (size_t)j * hopLength;
            for (int k = 0; k < frameLength; ++k)
                frame[(size_t)k] = src[k] * w[(size_t)k];
            fft.forward (frame.data(), frameSpectrum.data());
            // Frames of one bin lie next to each other, so the index steps by numFrames from bin
            // to bin.
            for (int b = 0; b < numBins; ++b)
                out[(size_t)b * numFrames + (size_t)j] = frameSpectrum[(size_t)b] * orthonormalForward;
        }
    }
}

void CentredStft::inverse (const Complex* spectrogram, float* interleaved, int outputLength)
{
    const auto& w = hannWindow();
    const int outLength = std::min (outputLength, signalLength);
    for (int c = 0; c < 2; ++c)
    {
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);
        const Complex* in = spectrogram + (size_t)c * numBins * (size_t)numFrames;
        for (int j = 0; j < numFrames; ++j)
        {
            // Undoes the forward factor of 1/64; the FFT's own gain of 4096 is divided out during
            // the overlap-add.
            for (int b = 0; b < numBins; ++b)
                frameSpectrum[(size_t)b] = in[(size_t)b * numFrames + (size_t)j] * orthonormalInverse;
            fft.inverse (frameSpectrum.data(), frame.data());
            const size_t base = (size_t)j * hopLength;
            for (int k = 0; k < frameLength; ++k)
            {
                // Near the outer edges the envelope falls to zero, as at position 0 where only
                // w[0] = 0 contributes. Those positions stay zero instead of being divided; they
                // lie in the padding, outside the returned range.
                const float e = windowSquares[base + (size_t)k];
                if (e > minCentredEnvelope)
                    accumulator[base + (size_t)k] +=
                        w[(size_t)k] * frame[(size_t)k] / (e * (float)frameLength);
            }
        }
        for (int i = 0; i < outLength; ++i)
            interleaved[2 * (size_t)i + (size_t)c] = accumulator[(size_t)centrePadding + (size_t)i];
    }
}

//==============================================================================
std::vector<float> offsetEnvelope (std::int64_t n)
{
    const auto& w = hannWindow();
    std::vector<float> envelope ((size_t)std::max<std::int64_t> (n, 0), 0.0f);
    // The count makes four frames cover each position. With n = 1024 there are 4, starting at
    // -3072, -2048, -1024 and 0, so the sum is about 1.5 right up to both ends.
    const auto frames = offsetFrameCount (n);
    for (std::int64_t j = 0; j < frames; ++j)
    {
        const std::int64_t start = j * hopLength - offsetLead;
        const int kFirst = (int)std::max<std::int64_t> (0, -start);
        const int kEnd = (int)std::min<std::int64_t> (frameLength, n - start);
        for (int k = kFirst; k < kEnd; ++k)
            envelope[(size_t)(start + k)] += w[(size_t)k] * w[(size_t)k];
    }
    return envelope;
}

void readOffsetFrame (const float* channel, std::int64_t n, std::int64_t j, float* frame)
{
    const auto& w = hannWindow();
    const std::int64_t start = j * hopLength - offsetLead;
    for (int k = 0; k < frameLength; ++k)
    {
        const auto p = start + k;
        // Frame 0 starts at -3072, so its first 3072 values are zero and samples 0 to 1023 fill
        // the rest.
        frame[k] = p >= 0 && p < n ? channel[p] * w[(size_t)k] : 0.0f;
    }
}

// Windows a second time, so a sample comes back multiplied by the summed squared window until the
// caller divides by the envelope.
void addOffsetFrame (float* channel, std::int64_t n, std::int64_t j, const float* y)
{
    const auto& w = hannWindow();
    const std::int64_t start = j * hopLength - offsetLead;
    const int kFirst = (int)std::max<std::int64_t> (0, -start);
    const int kEnd = (int)std::min<std::int64_t> (frameLength, n - start);
    for (int k = kFirst; k < kEnd; ++k)
        channel[start + k] += w[(size_t)k] * y[k] * inverseScale;
}
} // namespace neural
