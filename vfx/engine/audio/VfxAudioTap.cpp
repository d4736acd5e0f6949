#include "vfx/engine/audio/VfxAudioTap.h"

namespace vfx
{
VfxAudioTap::VfxAudioTap()
{
    ring.clear();
}

void VfxAudioTap::push (const float* left, const float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    const auto scope = fifo.write (numSamples);
    if (scope.blockSize1 > 0)
    {
        ring.copyFrom (0, scope.startIndex1, left, scope.blockSize1);
        ring.copyFrom (1, scope.startIndex1, right, scope.blockSize1);
    }
    if (scope.blockSize2 > 0)
    {
        ring.copyFrom (0, scope.startIndex2, left + scope.blockSize1, scope.blockSize2);
        ring.copyFrom (1, scope.startIndex2, right + scope.blockSize1, scope.blockSize2);
    }
    if (scope.blockSize1 + scope.blockSize2 < numSamples)
        overflows.fetch_add (1, std::memory_order_relaxed);
}

int VfxAudioTap::read (float* left, float* right, int maxFrames)
{
    const auto scope = fifo.read (maxFrames);
    auto copy = [this] (float* dst, int channel, int start, int count)
    { juce::FloatVectorOperations::copy (dst, ring.getReadPointer (channel, start), count); };
    if (scope.blockSize1 > 0)
    {
        copy (left, 0, scope.startIndex1, scope.blockSize1);
        copy (right, 1, scope.startIndex1, scope.blockSize1);
    }
    if (scope.blockSize2 > 0)
    {
        copy (left + scope.blockSize1, 0, scope.startIndex2, scope.blockSize2);
        copy (right + scope.blockSize1, 1, scope.startIndex2, scope.blockSize2);
    }
    return scope.blockSize1 + scope.blockSize2;
}

} // namespace vfx
