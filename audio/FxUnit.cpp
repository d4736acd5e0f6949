#include "audio/FxUnit.h"

void FxUnit::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
}

void FxUnit::process (float*, float*, int, double, double) noexcept {}
