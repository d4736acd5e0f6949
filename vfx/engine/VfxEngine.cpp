#include "vfx/engine/VfxEngine.h"

#include <thread>

namespace vfx
{
VfxEngine::VfxEngine (AudioEngine& engine)
    : audioEngine (engine), analyzer (std::make_unique<VfxAudioAnalyzer> (engine, &audioTap))
{
    audioEngine.visualsSink.exchange (&audioTap);
    analyzer->start();
}

VfxEngine::~VfxEngine()
{
    audioEngine.visualsSink.exchange (nullptr);
    // The audio thread may still be inside push; the tap must outlive that call. The count is 0
    // at once when no device runs.
    while (audioEngine.visualsPushesInFlight.load() != 0)
        std::this_thread::yield();
    analyzer->stop();
}
} // namespace vfx
