#include "audio/Recorder.h"

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    // The disk thread only runs while a recording runs; none can run yet.
}

void Recorder::write (const float* left, const float* right, int numSamples) noexcept
{
    inUse.fetch_add (1, std::memory_order_acq_rel);
    if (auto* w = writer.load (std::memory_order_acquire))
    {
        const float* channels[] = { left, right };
        if (w->write (channels, numSamples))
            recordedSamples.fetch_add (numSamples, std::memory_order_relaxed);
    }
    inUse.fetch_sub (1, std::memory_order_acq_rel);
}
