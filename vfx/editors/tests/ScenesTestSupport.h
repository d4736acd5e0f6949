#pragma once

// A scenes page on a visuals engine of its own (fresh root, no displays), a clock the test
// moves, and access to the page's private parts.

#include "audio/AudioEngine.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/VfxScenesWorkspace.h"

#include <memory>

namespace vfx
{
struct ScenesWorkspaceTestAccess
{
    VfxScenesWorkspace& w;

    VisualScene& editScene() { return w.editScene; }
    VisualScene& programScene() { return w.programScene; }
    VfxProgramView& view() { return w.programView; }
    VfxLivePanel& livePanel() { return w.livePanel; }
    PlaylistPlayer& player() { return w.player; }
    const ControlRegistry& controls() { return w.controls; }
    VfxOscControl* osc() { return w.osc.get(); }
    VfxMidiControl* midi() { return w.midi.get(); }
    juce::ComboBox& scriptBox() { return w.scriptBox; }
    juce::ComboBox& blendBox() { return w.blendBox; }
    juce::ComboBox& controlBox() { return w.controlBox; }
    juce::ComboBox& transitionBox() { return w.transitionBox; }
    juce::ListBox& layerList() { return w.layerList; }
    juce::Slider& opacitySlider() { return w.opacitySlider; }
    juce::Slider& crossfaderSlider() { return w.crossfaderSlider; }
    juce::TextEditor& sceneNameEditor() { return w.sceneNameEditor; }
    juce::Label& statusLabel() { return w.statusLabel; }
    juce::ToggleButton& visibleToggle() { return w.visibleToggle; }
    juce::ToggleButton& soloToggle() { return w.soloToggle; }
    juce::ToggleButton& muteToggle() { return w.muteToggle; }
    juce::ToggleButton& programLockToggle() { return w.programLockToggle; }
    juce::Button& addLayerButton() { return w.addLayerButton; }
    juce::Button& moveUpButton() { return w.moveUpButton; }
    juce::Button& moveDownButton() { return w.moveDownButton; }
    juce::Button& removeLayerButton() { return w.removeLayerButton; }
    juce::Button& saveSceneButton() { return w.saveSceneButton; }
    juce::Button& newSceneButton() { return w.newSceneButton; }
    juce::Button& takeButton() { return w.takeButton; }
    juce::Button& cutButton() { return w.cutButton; }
    juce::Button& blackoutButton() { return w.blackoutButton; }
    juce::Button& freezeButton() { return w.freezeButton; }
    juce::Button& recordButton() { return w.recordButton; }
    juce::Button& oscButton() { return w.oscButton; }
    juce::Button& midiLearnButton() { return w.midiLearnButton; }
    bool transitionRunning() const { return w.transitionRunning; }
    double& transitionDurationMs() { return w.transitionDurationMs; }
    juce::File defaultSceneFile() const { return w.defaultSceneFile(); }
    // Waits until the default scene file holds every edit made so far.
    void flushDefaultScene() { w.sceneFileWriter->flush(); }
    juce::String layerRowText (int row) const { return w.layerRowText (row); }
    juce::Colour layerRowColour (int row) const { return w.layerRowColour (row); }
    void cueScene (const juce::String& id) { w.cueScene (id); }
    void toggleRecording() { w.toggleRecording(); }
    void tick() { w.timerCallback(); }
    // What the page does after it stored a scene itself.
    void storeChanged()
    {
        w.refreshSceneList();
        w.buildControlRegistry();
    }

    // Chooses a script by its entry position, as a click in the box would.
    void chooseScript (int entry) { w.scriptBox.setSelectedId (entry + 1, juce::sendNotificationSync); }
    // Runs a button's click handler as a click does.
    static void click (juce::Button& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (!b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }
};
} // namespace vfx

namespace kelvotest
{
class NoVisualDisplays : public vfx::DisplayProvider
{
public:
    std::vector<vfx::DisplayArea> displays() const override { return {}; }
};

struct ScenesPage
{
    static constexpr int blockSize = 512;

    explicit ScenesPage (juce::PropertiesFile* settings = nullptr, int oscPort = 0)
    {
        vfx::ScenesWorkspaceOptions options;
        options.settings = settings;
        options.oscPort = oscPort;
        options.clockMs = [this] { return clockMs; };
        options.startTimer = false;
        page = std::make_unique<vfx::VfxScenesWorkspace> (visuals, options);
        page->setSize (1400, 800);
    }

    vfx::ScenesWorkspaceTestAccess access() { return { *page }; }

    // A scene of one layer per stored script index, saved in the store.
    vfx::VisualScene storeScene (const juce::String& id, const juce::String& name)
    {
        vfx::VisualScene scene;
        scene.id = id;
        scene.name = name;
        const auto scripts = visuals.repository->getScripts();
        vfx::SceneLayer layer;
        layer.id = id + "-layer";
        layer.name = scripts[0].name;
        layer.instance.scriptId = scripts[0].id;
        layer.instance.isfSource = scripts[0].source;
        scene.layers = { layer };
        visuals.sceneStore->saveScene (scene);
        return scene;
    }

    AudioEngine audio{ nullptr };
    // Opened before the visuals engine registers its tap, as the program does.
    TestAudioDevice* device = openTestDevice (audio.getDeviceManager(), { 2, blockSize });
    NoVisualDisplays displays;
    juce::File root = freshFolder ("scenes-root");
    vfx::VfxEngine visuals{ audio, root, displays };
    double clockMs = 1000.0;
    std::unique_ptr<vfx::VfxScenesWorkspace> page;
};
} // namespace kelvotest
