#pragma once

// The visuals engine. It registers its audio tap as the engine's first master sink for as long
// as it lives and runs the analyser that turns the master into feature snapshots.

#include "audio/AudioEngine.h"
#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/audio/VfxAudioAnalyzer.h"
#include "vfx/engine/audio/VfxAudioTap.h"

#include <memory>

namespace vfx
{
class VfxEngine
{
public:
    explicit VfxEngine (AudioEngine& engine);
    ~VfxEngine();

    VfxAudioTap& getAudioTap() noexcept { return audioTap; }

    // Any thread.
    void getFeatureSnapshot (FeatureSnapshot& destination) const noexcept
    {
        analyzer->getLatest (destination);
    }
    std::int64_t getAudioOverflowCount() const noexcept { return audioTap.getOverflowCount(); }

private:
    AudioEngine& audioEngine;
    VfxAudioTap audioTap;
    std::unique_ptr<VfxAudioAnalyzer> analyzer;

    JUCE_DECLARE_NON_COPYABLE (VfxEngine)
};
} // namespace vfx
