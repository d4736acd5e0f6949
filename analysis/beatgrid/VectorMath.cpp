#include "analysis/beatgrid/VectorMath.h"

#include <emmintrin.h>

// libmvec's SSE variants (vector function ABI, x86-64 baseline); the library picks the best
// implementation for the processor when it is loaded.
extern "C" __m128 _ZGVbN4v_log1pf (__m128);
extern "C" __m128d _ZGVbN2v_log (__m128d);
extern "C" __m128d _ZGVbN2v_log10 (__m128d);

namespace beatgrid
{
void log1pOf (const float* in, float* out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _ZGVbN4v_log1pf (_mm_loadu_ps (in + i)));
    if (i < count)
    {
        // The last few values go through the same function, so every bin is rounded alike.
        alignas (16) float rest[4]{};
        for (int j = i; j < count; ++j)
            rest[j - i] = in[j];
        _mm_store_ps (rest, _ZGVbN4v_log1pf (_mm_load_ps (rest)));
        for (int j = i; j < count; ++j)
            out[j] = rest[j - i];
    }
}

void logOfOnePlus (const float* in, double* out, int count)
{
    const __m128d one = _mm_set1_pd (1.0);
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m128d x = _mm_cvtps_pd (_mm_setr_ps (in[i], in[i + 1], 0.0f, 0.0f));
        _mm_storeu_pd (out + i, _ZGVbN2v_log (_mm_add_pd (one, x)));
    }
    if (i < count)
    {
        const __m128d x = _mm_set_pd (1.0, 1.0 + (double)in[i]);
        alignas (16) double rest[2];
        _mm_store_pd (rest, _ZGVbN2v_log (x));
        out[i] = rest[0];
    }
}

void log10InPlace (double* values, int count)
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd (values + i, _ZGVbN2v_log10 (_mm_loadu_pd (values + i)));
    if (i < count)
    {
        alignas (16) double rest[2];
        _mm_store_pd (rest, _ZGVbN2v_log10 (_mm_set_pd (1.0, values[i])));
        values[i] = rest[0];
    }
}

double sumOf (const float* values, int count)
{
    double sums[4]{};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int j = 0; j < 4; ++j)
            sums[j] += values[i + j];
    for (; i < count; ++i)
        sums[0] += values[i];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}
} // namespace beatgrid
