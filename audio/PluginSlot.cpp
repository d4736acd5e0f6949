#include "audio/PluginSlot.h"

void PluginSlot::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

void PluginSlot::process (float*, float*, int) noexcept {}
