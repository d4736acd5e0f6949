/*
 * Builds the parts of the visuals subsystem in dependency order, links them through callbacks and
 * takes them down again. Audio flows from the engine's sink into the tap, from there to the
 * analyser thread, and out through getFeatureSnapshot to the output views. Scenes flow the other
 * way: syncSceneWithRepository writes the stored source or the live edit into their layers. A
 * change of the live edit is pushed to the views first and then announced through onChange.
 */
#include "vfx/engine/VfxEngine.h"

#include "settings/DataFolder.h"

#include <algorithm>

namespace vfx
{
juce::File VfxEngine::defaultRoot()
{
    return settings::kelvoDataFolder().getChildFile ("VFX");
}

VfxEngine::VfxEngine (AudioEngine& engine)
    : VfxEngine (engine, defaultRoot(), DisplayProvider::desktop(), AnalysisStart::onRequest)
{
}

VfxEngine::VfxEngine (AudioEngine& engine, const juce::File& root, const DisplayProvider& displays,
                      AnalysisStart analysisStart)
    : audioEngine (engine)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Creates the folder tree, writes the factory visuals and scans before anything else reads.
    repository = std::make_unique<ScriptRepository> (root);

    const auto scenes = root.getChildFile ("Scenes");
    sceneStore = std::make_unique<SceneStore> (scenes);
    scenes.createDirectory();
    sceneStore->loadAll();

    outputManager = std::make_unique<VfxOutputManager> (root.getChildFile ("outputs.json"), displays);
    outputManager->setFeatureProvider ([this] { return getFeatureSnapshot(); });
    outputManager->sceneResolver = [this] (const juce::String& id) { return sceneStore->findScene (id); };
    outputManager->setSceneSync ([this] (VisualScene& scene) { syncSceneWithRepository (scene); });
    // Comes after the three callbacks are set, so a window opened here can already ask for
    // features, scenes and a sync.
    outputManager->refreshWindows();

    audioTap = std::make_unique<VfxAudioTap> (&engine);
    analyzer = std::make_unique<VfxAudioAnalyzer> (engine, audioTap.get());
    // Reads the stored outputs, so it needs the output manager; a single enabled output is enough
    // to start the analysis at once.
    const bool outputShown = std::any_of (outputManager->outputs.begin(), outputManager->outputs.end(),
                                          [] (const OutputConfig& output) { return output.enabled; });
    if (analysisStart == AnalysisStart::now || outputShown)
        startAudioAnalysis();
}

void VfxEngine::startAudioAnalysis()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (analysisStarted)
        return;
    // Never set back, so the analysis starts at most once per engine, and the destructor knows
    // from it whether there is a sink to withdraw.
    analysisStarted = true;
    // Published after the analyser exists and before its thread runs.
    audioEngine.visualsSink.exchange (audioTap.get());
    analyzer->start();
}

VfxEngine::~VfxEngine()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (analysisStarted)
    {
        // Withdrawn first so that no new push can begin; only then does waiting for the current
        // one make sense.
        audioEngine.visualsSink.exchange (nullptr);
        // The audio thread may still be inside push; the tap must outlive that call. Without a
        // running device the wait ends at once.
        audioEngine.visualsSink.waitUntilUnused();
        analyzer->stop();
    }

    // The output views read features from their render threads: their windows close before the
    // analyser goes.
    outputManager.reset();
    // The analyser holds a plain pointer to the tap, so it goes first.
    analyzer.reset();
    audioTap.reset();
    liveMappings.clear();
    liveParams = juce::var();
    sceneStore.reset();
    repository.reset();
}

FeatureSnapshot VfxEngine::getFeatureSnapshot() const noexcept
{
    FeatureSnapshot snapshot;
    getFeatureSnapshot (snapshot);
    return snapshot;
}

void VfxEngine::getFeatureSnapshot (FeatureSnapshot& destination) const noexcept
{
    if (analyzer != nullptr)
    {
        // Copies the whole frame, so it has to precede addBeatClock, which overwrites the phases,
        // pulse and counts. The tempo and the playing flag stay as the last pass left them.
        analyzer->getLatest (destination);
        // The analyser's frame may be passes behind the audio; the beats are as heard now.
        VfxAudioAnalyzer::addBeatClock (destination, audioTap->getBeatClock());
    }
    else
        destination = FeatureSnapshot{};
}

void VfxEngine::liveEditChanged()
{
    if (outputManager != nullptr)
        outputManager->pushScenesToViews();
    if (onChange != nullptr)
        onChange();
}

// An empty script id switches the live edit off. Views and onChange are notified on each call,
// even when nothing differs.
void VfxEngine::setLiveEdit (const juce::String& scriptId, const juce::String& source,
                             const juce::var& params, const std::vector<Mapping>& mappings)
{
    JUCE_ASSERT_MESSAGE_THREAD
    liveEditActive = scriptId.isNotEmpty();
    liveScriptId = scriptId;
    liveSource = source;
    liveParams = params;
    if (&mappings != &liveMappings)
        liveMappings = mappings;
    liveEditChanged();
}

void VfxEngine::clearLiveEdit()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!liveEditActive)
        return;
    liveEditActive = false;
    liveScriptId.clear();
    liveSource.clear();
    liveParams = juce::var();
    liveMappings.clear();
    liveEditChanged();
}

int VfxEngine::syncSceneWithRepository (VisualScene& scene) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    int removed = 0;
    // Backwards, because erasing shifts only the layers behind the index. With A, B, C and B
    // unknown, C is done before it moves to index 1, and A is still at 0. An empty scene starts at
    // -1 and skips the loop.
    for (auto index = (int)scene.layers.size() - 1; index >= 0; --index)
    {
        auto& layer = scene.layers[(size_t)index];
        auto& instance = layer.instance;
        if (instance.scriptId.isEmpty())
            continue;

        // Tested before the live edit, so a pinned layer keeps its own source and takes over only
        // the current name.
        if (instance.pinnedSource)
        {
            if (const auto* script = repository->findScript (instance.scriptId))
                layer.name = script->name;
            continue;
        }

        // Tested before the repository lookup, so a layer whose visual is being edited stays even
        // if the repository does not know its id.
        if (liveEditActive && instance.scriptId == liveScriptId)
        {
            instance.isfSource = liveSource;
            instance.params = liveParams;
            instance.mappings = liveMappings;
            continue;
        }

        if (const auto* script = repository->findScript (instance.scriptId))
        {
            // Only the source and the name are refreshed; the layer keeps its own parameters and
            // mappings.
            instance.isfSource = script->source;
            layer.name = script->name;
        }
        else
        {
            // Leaves the references layer and instance dangling, so neither may be used after
            // this.
            scene.layers.erase (scene.layers.begin() + index);
            ++removed;
        }
    }
    return removed;
}
} // namespace vfx
