#include "analysis/beatgrid/Fft.h"

#include "core/FftwPlanning.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace beatgrid
{
namespace
{
// FFTW's planner is not thread-safe (the process-wide planner lock guards it); executing a
// finished plan is. Plans are made with FFTW_ESTIMATE, so the chosen algorithm (and with it
// every rounding) does not depend on timing: the same input always gives the same spectrum.
// They live until the program ends, when the cache hands FFTW's memory back (so that the leak
// checker of the tests stays quiet).
class PlanCache
{
public:
    ~PlanCache()
    {
        const std::lock_guard<std::mutex> guard (core::fftwPlannerLock());
        for (auto& [size, plan] : plans)
            fftwf_destroy_plan (plan);
        plans.clear();
        fftwf_cleanup();
    }

    fftwf_plan planFor (int n)
    {
        const std::lock_guard<std::mutex> guard (core::fftwPlannerLock());
        if (const auto found = plans.find (n); found != plans.end())
            return found->second;

        // Planning scratch only: the shared plan runs on each instance's buffers through the
        // new-array interface, which needs the same alignment, and fftwf_malloc guarantees it.
        auto* in = fftwf_alloc_real ((size_t)n);
        auto* out = fftwf_alloc_complex ((size_t)n / 2 + 1);
        const auto plan = in != nullptr && out != nullptr
                              ? fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT)
                              : nullptr;
        fftwf_free (in);
        fftwf_free (out);
        if (plan == nullptr)
            throw std::bad_alloc();
        plans.emplace (n, plan);
        return plan;
    }

private:
    std::map<int, fftwf_plan> plans;
};

fftwf_plan planFor (int n)
{
    static PlanCache cache;
    return cache.planFor (n);
}
} // namespace

RealFft::RealFft (int order) : n (1 << order)
{
    if (n < 2)
        return;
    plan = planFor (n);
    in = fftwf_alloc_real ((size_t)n);
    out = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t)n / 2 + 1));
    if (in == nullptr || out == nullptr)
    {
        fftwf_free (in);
        fftwf_free (out);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    fftwf_free (in);
    fftwf_free (out);
}

void RealFft::transform (const float* input)
{
    std::memcpy (in, input, sizeof (float) * (size_t)n);
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plan), in, reinterpret_cast<fftwf_complex*> (out));
}

void RealFft::forward (const float* input, float* re, float* im)
{
    if (n < 2)
    {
        re[0] = n == 1 ? input[0] : 0.0f;
        im[0] = 0.0f;
        return;
    }
    transform (input);
    for (int k = 0; k <= n / 2; ++k)
    {
        re[k] = out[2 * k];
        im[k] = out[2 * k + 1];
    }
}

void RealFft::magnitudes (const float* input, float* magnitudes)
{
    if (n < 2)
    {
        magnitudes[0] = n == 1 ? std::abs (input[0]) : 0.0f;
        return;
    }
    transform (input);
    const float* __restrict bins = out;
    float* __restrict target = magnitudes;
    for (int k = 0; k <= n / 2; ++k)
        target[k] = std::sqrt (bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);
}
} // namespace beatgrid
