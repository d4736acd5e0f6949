#include "analysis/beatgrid/Fft.h"

#include <algorithm>
#include <cmath>

namespace beatgrid
{
// The n real samples are packed into n / 2 complex ones (even samples real, odd imaginary),
// transformed at half size and then split into the spectrum of the real signal: half the work
// of a full complex transform.
RealFft::RealFft (int order)
    : n (1 << order), bitReversed ((size_t)std::max (n / 2, 1)), cosTable ((size_t)n / 2),
      sinTable ((size_t)n / 2), workRe ((size_t)std::max (n / 2, 1)), workIm ((size_t)std::max (n / 2, 1)),
      outRe ((size_t)n / 2 + 1), outIm ((size_t)n / 2 + 1)
{
    const int halfOrder = std::max (order - 1, 0);
    const int m = n / 2;
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < halfOrder; ++b)
            r |= ((i >> b) & 1) << (halfOrder - 1 - b);
        bitReversed[(size_t)i] = r;
    }
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < n / 2; ++k)
    {
        cosTable[(size_t)k] = (float)std::cos (2.0 * pi * k / n);
        sinTable[(size_t)k] = (float)-std::sin (2.0 * pi * k / n);
    }
    // Each stage's twiddles side by side (stage of half-size h at offset h - 1), so that the
    // butterfly loop reads them contiguously and the compiler can vectorise it.
    stageRe.assign ((size_t)std::max (m - 1, 1), 1.0f);
    stageIm.assign ((size_t)std::max (m - 1, 1), 0.0f);
    for (int half = 1; half < m; half *= 2)
        for (int j = 0; j < half; ++j)
        {
            stageRe[(size_t)(half - 1 + j)] = cosTable[(size_t)(j * (n / (2 * half)))];
            stageIm[(size_t)(half - 1 + j)] = sinTable[(size_t)(j * (n / (2 * half)))];
        }
}

void RealFft::forward (const float* input, float* re, float* im)
{
    if (n < 2)
    {
        re[0] = n == 1 ? input[0] : 0.0f;
        im[0] = 0.0f;
        return;
    }

    const int m = n / 2;
    float* zr = workRe.data();
    float* zi = workIm.data();
    for (int i = 0; i < m; ++i)
    {
        const auto to = (size_t)bitReversed[(size_t)i];
        zr[to] = input[2 * i];
        zi[to] = input[2 * i + 1];
    }

    for (int half = 1; half < m; half *= 2)
    {
        const float* twr = stageRe.data() + (half - 1);
        const float* twi = stageIm.data() + (half - 1);
        for (int start = 0; start < m; start += 2 * half)
        {
            float* __restrict ar = zr + start;
            float* __restrict ai = zi + start;
            float* __restrict br = zr + start + half;
            float* __restrict bi = zi + start + half;
            for (int j = 0; j < half; ++j)
            {
                const float tr = br[j] * twr[j] - bi[j] * twi[j];
                const float ti = br[j] * twi[j] + bi[j] * twr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }

    for (int k = 0; k <= m; ++k)
    {
        const int ka = k % m, kb = (m - k) % m;
        const float ar = zr[ka], ai = zi[ka];
        const float br = zr[kb], bi = -zi[kb]; // conjugate
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float wr = k < m ? cosTable[(size_t)k] : -1.0f;
        const float wi = k < m ? sinTable[(size_t)k] : 0.0f;
        re[k] = er + wr * orr - wi * oi;
        im[k] = ei + wr * oi + wi * orr;
    }
}

void RealFft::magnitudes (const float* input, float* out)
{
    forward (input, outRe.data(), outIm.data());
    for (int k = 0; k <= n / 2; ++k)
        out[k] = std::sqrt (outRe[(size_t)k] * outRe[(size_t)k] + outIm[(size_t)k] * outIm[(size_t)k]);
}
} // namespace beatgrid
