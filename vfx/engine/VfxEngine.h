#pragma once

// The visuals engine: the single owner of the visuals subsystem. It fixes the visuals root
// (the data folder's "VFX"), owns the script repository, the scene store ("Scenes"), the output
// manager (outputs.json) and the audio half: the tap registered as the audio engine's first
// master sink and the analyser that turns the master into feature snapshots. It also holds the
// live edit, the one visual whose unsaved editor state replaces the stored one wherever a scene
// uses it. Message thread, except getFeatureSnapshot, which output views call from their render
// threads.

#include "audio/AudioEngine.h"
#include "vfx/engine/audio/FeatureSnapshot.h"
#include "vfx/engine/audio/VfxAudioAnalyzer.h"
#include "vfx/engine/audio/VfxAudioTap.h"
#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/render/SceneStore.h"
#include "vfx/engine/render/VisualScene.h"
#include "vfx/engine/repository/ScriptRepository.h"

#include <memory>
#include <vector>

namespace vfx
{
class VfxEngine
{
public:
    // When the analyser starts: at once, or on the first startAudioAnalysis (or at once when a
    // stored output window shows visuals from the start).
    enum class AnalysisStart
    {
        now,
        onRequest
    };

    // Tests pass their own root and stand-in displays; the program uses the data folder's "VFX"
    // and the desktop, and starts the analyser with the studio.
    explicit VfxEngine (AudioEngine& engine);
    VfxEngine (AudioEngine& engine, const juce::File& root,
               const DisplayProvider& displays = DisplayProvider::desktop(),
               AnalysisStart analysisStart = AnalysisStart::now);
    ~VfxEngine();

    static juce::File defaultRoot();

    // Called after every change of the live edit.
    std::function<void()> onChange;

    void setLiveEdit (const juce::String& scriptId, const juce::String& source, const juce::var& params,
                      const std::vector<Mapping>& mappings);
    void clearLiveEdit();
    bool isLiveEditActive() const noexcept { return liveEditActive; }

    // Brings every layer up to date with the repository and the live edit, last layer first;
    // returns how many layers it removed. Changes only the given scene.
    int syncSceneWithRepository (VisualScene& scene) const;

    // Message thread. Registers the tap as the engine's master sink and starts the analyser
    // thread; nothing when it runs already. Until then neither the audio thread nor the analyser
    // spends time on visuals.
    void startAudioAnalysis();
    bool isAudioAnalysisRunning() const noexcept { return analysisStarted; }

    // Any thread. The zero frame (balance, crossfader 0.5, master volume 1) without analyser.
    FeatureSnapshot getFeatureSnapshot() const noexcept;
    void getFeatureSnapshot (FeatureSnapshot& destination) const noexcept;
    std::int64_t getAudioOverflowCount() const noexcept
    {
        return analyzer != nullptr ? audioTap->getOverflowCount() : 0;
    }

    VfxAudioTap& getAudioTap() noexcept { return *audioTap; }

    AudioEngine& audioEngine;

private:
    std::unique_ptr<VfxAudioTap> audioTap;
    std::unique_ptr<VfxAudioAnalyzer> analyzer;
    bool analysisStarted = false;

public:
    // The pages reach these directly; none of them outlives the engine.
    std::unique_ptr<ScriptRepository> repository;
    std::unique_ptr<SceneStore> sceneStore;
    std::unique_ptr<VfxOutputManager> outputManager;

private:
    bool liveEditActive = false;
    juce::String liveScriptId;
    juce::String liveSource;
    juce::var liveParams;
    std::vector<Mapping> liveMappings;

    void liveEditChanged();

    JUCE_DECLARE_NON_COPYABLE (VfxEngine)
};
} // namespace vfx
