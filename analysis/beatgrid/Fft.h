#pragma once

#include <memory>

namespace beatgrid
{
// Unnormalised forward FFT of a real frame, on FFTW's single-precision real-to-complex
// transform. One plan per size is made on first use and shared by every instance; each
// instance keeps its own aligned buffers, so instances may run on different threads.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const { return n; }

    // input: size() samples; re and im receive bins 0 .. size() / 2.
    void forward (const float* input, float* re, float* im);

    // input: size() samples; magnitudes receives |X[k]| for k = 0 .. size() / 2.
    void magnitudes (const float* input, float* magnitudes);

private:
    void transform (const float* input);

    int n;
    void* plan = nullptr; // shared, owned by the plan cache
    float* in = nullptr;  // n samples, FFTW-aligned
    float* out = nullptr; // n / 2 + 1 interleaved complex bins, FFTW-aligned
};
} // namespace beatgrid
