#include "vfx/engine/VfxEngine.h"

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
    analyzer->stop();
}
} // namespace vfx
