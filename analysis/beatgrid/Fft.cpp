#include "analysis/beatgrid/Fft.h"

#include <cmath>

namespace beatgrid
{
RealFft::RealFft (int order)
    : n (1 << order), bitReversed ((size_t)n), cosTable ((size_t)n / 2), sinTable ((size_t)n / 2),
      workRe ((size_t)n), workIm ((size_t)n), outRe ((size_t)n / 2 + 1), outIm ((size_t)n / 2 + 1)
{
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < order; ++b)
            r |= ((i >> b) & 1) << (order - 1 - b);
        bitReversed[(size_t)i] = r;
    }
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < n / 2; ++k)
    {
        cosTable[(size_t)k] = (float)std::cos (2.0 * pi * k / n);
        sinTable[(size_t)k] = (float)-std::sin (2.0 * pi * k / n);
    }
}

void RealFft::forward (const float* input, float* re, float* im)
{
    float* xr = workRe.data();
    float* xi = workIm.data();
    for (int i = 0; i < n; ++i)
    {
        xr[bitReversed[(size_t)i]] = input[i];
        xi[i] = 0.0f;
    }

    for (int half = 1; half < n; half *= 2)
    {
        const int tableStep = n / (2 * half);
        for (int start = 0; start < n; start += 2 * half)
            for (int j = 0; j < half; ++j)
            {
                const float wr = cosTable[(size_t)(j * tableStep)];
                const float wi = sinTable[(size_t)(j * tableStep)];
                const int a = start + j, b = a + half;
                const float tr = xr[b] * wr - xi[b] * wi;
                const float ti = xr[b] * wi + xi[b] * wr;
                xr[b] = xr[a] - tr;
                xi[b] = xi[a] - ti;
                xr[a] += tr;
                xi[a] += ti;
            }
    }

    for (int k = 0; k <= n / 2; ++k)
    {
        re[k] = xr[k];
        im[k] = xi[k];
    }
}

void RealFft::magnitudes (const float* input, float* out)
{
    forward (input, outRe.data(), outIm.data());
    for (int k = 0; k <= n / 2; ++k)
        out[k] = std::sqrt (outRe[(size_t)k] * outRe[(size_t)k] + outIm[(size_t)k] * outIm[(size_t)k]);
}
} // namespace beatgrid
