/*
 * Checks the engine's state and scene handling without opening a window. The fixture builds an
 * engine on a fresh folder and picks two stored visuals, x and y, which the tests put into layers
 * and then sync against the repository. Layers carry marker values for source, name and
 * parameters, so that after a sync it is visible which of them came from the repository, from the
 * live edit or from the layer itself. The engines built on the fixture's audio engine share its
 * one visualsSink, and the tests follow which engine's tap is in it.
 */
#include "settings/DataFolder.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"

#include <gtest/gtest.h>

using vfx::SceneLayer;
using vfx::VfxEngine;
using vfx::VisualScene;

namespace
{
// No displays: the engine's output manager opens no windows.
class NoDisplays : public vfx::DisplayProvider
{
public:
    std::vector<vfx::DisplayArea> displays() const override { return {}; }
};

// The speed of 0.25 is a marker: the live edit in the sync test uses 0.9, so the value found after
// a sync tells whose parameters the layer holds.
SceneLayer layer (const juce::String& scriptId, const juce::String& name, const juce::String& source,
                  bool pinned = false)
{
    SceneLayer result;
    result.name = name;
    result.instance.scriptId = scriptId;
    result.instance.isfSource = source;
    result.instance.pinnedSource = pinned;
    result.instance.params = juce::JSON::parse ("{\"speed\": 0.25}");
    return result;
}

std::vector<vfx::Mapping> mappingsTo (const juce::String& target)
{
    vfx::Mapping mapping;
    mapping.target = target;
    return { mapping };
}

// The tests store no scripts themselves, so x and y have to come with the engine. Their sources
// must differ, or a layer that received the wrong visual would still pass the comparison.
struct VisualsEngine : ::testing::Test
{
    void SetUp() override
    {
        root = kelvotest::freshFolder ("engine-root");
        visuals = std::make_unique<VfxEngine> (audio, root, noDisplays);
        const auto scripts = visuals->repository->getScripts();
        ASSERT_GE (scripts.size(), 2u);
        x = scripts[0];
        y = scripts[1];
        ASSERT_NE (x.source, y.source);
    }

    // Declared before visuals so that they are destroyed after it: the engine holds on to the
    // audio engine's sink and has to let go of it while the audio engine still exists.
    AudioEngine audio{ nullptr };
    NoDisplays noDisplays;
    juce::File root;
    std::unique_ptr<VfxEngine> visuals;
    vfx::ScriptInfo x, y;
};

struct Expected
{
    juce::String name, source;
};

void expectLayers (const VisualScene& scene, const std::vector<Expected>& expected)
{
    // The size has to match before the loop indexes both lists; on a mismatch ASSERT leaves this
    // helper only, and the calling test goes on.
    ASSERT_EQ (scene.layers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (scene.layers[i].name, expected[i].name);
        EXPECT_EQ (scene.layers[i].instance.isfSource, expected[i].source);
    }
}
} // namespace

TEST_F (VisualsEngine, BuildsItsFoldersAndStartsWithTheLiveEditOff)
{
    EXPECT_TRUE (root.getChildFile ("Scenes").isDirectory());
    // With no start mode given, the engine puts its tap into the sink as it is built.
    EXPECT_EQ (audio.visualsSink.load(), &visuals->getAudioTap());
    EXPECT_FALSE (visuals->isLiveEditActive());
    EXPECT_TRUE (visuals->outputManager->outputs.empty());
    EXPECT_EQ (VfxEngine::defaultRoot(), settings::kelvoDataFolder().getChildFile ("VFX"));

    // The manager finds stored scenes through the engine.
    VisualScene stored;
    stored.id = "stored";
    ASSERT_TRUE (visuals->sceneStore->saveScene (stored));
    ASSERT_TRUE (visuals->outputManager->sceneResolver);
    EXPECT_NE (visuals->outputManager->sceneResolver ("stored"), nullptr);
    EXPECT_EQ (visuals->outputManager->sceneResolver ("other"), nullptr);
}

// Two engines compete for one sink here. The one built with onRequest must leave the sink alone
// until it is asked to start, and an engine that goes away must empty the sink if its own tap is
// there.
TEST_F (VisualsEngine, OnRequestTheAnalyserWaitsUnlessAStoredOutputShowsVisuals)
{
    const auto other = kelvotest::freshFolder ("engine-root-on-request");
    {
        VfxEngine waiting (audio, other, noDisplays, VfxEngine::AnalysisStart::onRequest);
        EXPECT_FALSE (waiting.isAudioAnalysisRunning());
        EXPECT_EQ (audio.visualsSink.load(), &visuals->getAudioTap()) << "the other engine's tap stays";
        visuals.reset();
        EXPECT_EQ (audio.visualsSink.load(), nullptr);

        waiting.startAudioAnalysis();
        // The second call checks that starting an analyser that already runs changes nothing: it
        // still runs and its tap is still in the sink.
        waiting.startAudioAnalysis();
        EXPECT_TRUE (waiting.isAudioAnalysisRunning());
        EXPECT_EQ (audio.visualsSink.load(), &waiting.getAudioTap());

        // An enabled output, stored for the next start.
        vfx::OutputConfig output;
        output.id = "out";
        output.enabled = true;
        waiting.outputManager->outputs.push_back (output);
        waiting.outputManager->save();
    }
    EXPECT_EQ (audio.visualsSink.load(), nullptr);

    // Built on the same folder, this engine finds the saved output. No display exists and
    // startAudioAnalysis is not called, so the enabled output in the file alone makes the analyser
    // start.
    VfxEngine restored (audio, other, noDisplays, VfxEngine::AnalysisStart::onRequest);
    ASSERT_EQ (restored.outputManager->outputs.size(), 1u);
    EXPECT_TRUE (restored.isAudioAnalysisRunning());
    EXPECT_EQ (audio.visualsSink.load(), &restored.getAudioTap());
}

TEST_F (VisualsEngine, SceneSyncFollowsTheRepositoryAndTheLiveEdit)
{
    struct Case
    {
        const char* label;
        std::vector<SceneLayer> layers;
        bool live; // live edit of x with source "LIVE"
        std::vector<Expected> expected;
        // Number of layers the sync must drop. A pinned layer whose visual is gone is kept and so
        // does not count.
        int removed;
    };
    // The rows fix which fields a sync may replace. A stored visual gives its name and source, a
    // pinned layer takes the name only, and a live edit gives the source but leaves the layer's
    // name. With the live edit on x, the last row turns "a" into "a" with "LIVE", while the pinned
    // "d" becomes x.name with "pin".
    const std::vector<Case> cases = {
        { "no id stays as it is", { layer ("", "plain", "own") }, false, { { "plain", "own" } }, 0 },
        { "stored source and name", { layer (x.id, "old", "stale") }, false, { { x.name, x.source } }, 0 },
        { "pinned and gone stays, uncounted",
          { layer ("gone", "old", "kept", true) },
          false,
          { { "old", "kept" } },
          0 },
        { "pinned and present takes the name only",
          { layer (x.id, "old", "kept", true) },
          true,
          { { x.name, "kept" } },
          0 },
        { "all gone",
          { layer ("gone1", "a", "s"), layer ("gone2", "b", "s"), layer ("gone3", "c", "s") },
          false,
          {},
          3 },
        { "gone between kept layers",
          { layer (y.id, "1", "s"), layer ("gone", "2", "s"), layer ("", "3", "own"),
            layer ("gone", "4", "s") },
          false,
          { { y.name, y.source }, { "3", "own" } },
          2 },
        { "live edit in two layers, pinned and other visuals untouched",
          { layer (x.id, "a", "s"), layer (y.id, "b", "s"), layer (x.id, "c", "s"),
            layer (x.id, "d", "pin", true) },
          true,
          { { "a", "LIVE" }, { y.name, y.source }, { "c", "LIVE" }, { x.name, "pin" } },
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The cases share one engine, so a live edit left on by one case has to be ended before
        // the next one that expects stored sources.
        if (c.live)
            visuals->setLiveEdit (x.id, "LIVE", juce::JSON::parse ("{\"speed\": 0.9}"), mappingsTo ("speed"));
        else
            visuals->clearLiveEdit();
        VisualScene scene;
        scene.layers = c.layers;
        EXPECT_EQ (visuals->syncSceneWithRepository (scene), c.removed);
        expectLayers (scene, c.expected);
        for (const auto& synced : scene.layers)
        {
            // Parameters and mappings follow the live edit only in unpinned layers of x; the
            // others keep their own 0.25 and have no mapping.
            const bool isLive = c.live && synced.instance.scriptId == x.id && !synced.instance.pinnedSource;
            EXPECT_EQ ((double)synced.instance.params.getProperty ("speed", 0.0), isLive ? 0.9 : 0.25);
            EXPECT_EQ (synced.instance.mappings.size(), isLive ? 1u : 0u);
        }
    }
}

TEST_F (VisualsEngine, LiveEditSwitchesOnlyWithAnIdAndReportsEachChange)
{
    int changes = 0;
    visuals->onChange = [&] { ++changes; };

    // An empty id names no visual, so the live edit stays off, yet the call still counts as a
    // change.
    visuals->setLiveEdit ("", "LIVE", {}, {});
    EXPECT_FALSE (visuals->isLiveEditActive());
    EXPECT_EQ (changes, 1);
    VisualScene scene;
    scene.layers = { layer (x.id, "a", "s") };
    visuals->syncSceneWithRepository (scene);
    EXPECT_EQ (scene.layers[0].instance.isfSource, x.source);

    visuals->setLiveEdit (x.id, "LIVE", {}, {});
    EXPECT_TRUE (visuals->isLiveEditActive());
    // The same scene is synced again on purpose: a sync overwrites what an earlier one left, so
    // the source goes from x.source to "LIVE" and back.
    visuals->syncSceneWithRepository (scene);
    EXPECT_EQ (scene.layers[0].instance.isfSource, "LIVE");

    visuals->clearLiveEdit();
    visuals->clearLiveEdit(); // nothing to end: no change reported
    // One change each for the call with the empty id, the real edit and the first clear make 3;
    // the second clear adds none.
    EXPECT_EQ (changes, 3);
    visuals->syncSceneWithRepository (scene);
    EXPECT_EQ (scene.layers[0].instance.isfSource, x.source);
}

TEST (VfxEngine, TheZeroFrameHasItsNeutralValues)
{
    // Empty braces would leave plain floats at 0, so the 0.5 and 1.0 checked below have to be set
    // by the struct itself.
    const vfx::FeatureSnapshot zero{};
    EXPECT_EQ (zero.stereoBalance, 0.5f);
    EXPECT_EQ (zero.crossfader, 0.5f);
    EXPECT_EQ (zero.masterVolume, 1.0f);
    EXPECT_EQ (zero.rms, 0.0f);
}
