#pragma once

#include <cstddef>
#include <memory>

namespace beatgrid
{
// Samples that the filling loop writes, chunk by chunk with cancel questions between the chunks,
// before anyone reads them. Unlike a vector the block is not zeroed first: that pass would touch
// every page at once, a stretch of work (page faults included) that nothing can interrupt.
class SampleBuffer
{
public:
    SampleBuffer() = default;
    explicit SampleBuffer (std::size_t count)
        : samples (count > 0 ? new float[count] : nullptr), length (count)
    {
    }

    float* data() noexcept { return samples.get(); }
    const float* data() const noexcept { return samples.get(); }
    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }

    float& operator[] (std::size_t i) noexcept { return samples[i]; }
    const float& operator[] (std::size_t i) const noexcept { return samples[i]; }

    float* begin() noexcept { return data(); }
    float* end() noexcept { return data() + length; }
    const float* begin() const noexcept { return data(); }
    const float* end() const noexcept { return data() + length; }

private:
    std::unique_ptr<float[]> samples;
    std::size_t length = 0;
};
} // namespace beatgrid
