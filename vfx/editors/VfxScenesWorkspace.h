#pragma once

// The scenes page: builds a scene out of layers of the repository's visuals (the edit scene,
// shown in the program view's preview slot and kept in default_scene.json), stores scenes in
// the engine's scene store and plays them to the outputs like a preview/program vision mixer:
// take with a timed transition, cut, crossfader, cues, a show through the live panel,
// blackout, freeze and PNG recording, all also reachable from keys, MIDI and OSC through one
// control registry. Message thread only; the program view renders on its GL thread.
//
// Layers and scenes live in VfxScenesWorkspace.cpp, the program side in VfxScenesProgram.cpp,
// the remote control in VfxScenesRemote.cpp.

#include "vfx/editors/SceneFileWriter.h"
#include "vfx/editors/VfxLivePanel.h"
#include "vfx/editors/VfxProgramView.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/remote/ControlRegistry.h"
#include "vfx/engine/remote/VfxMidiControl.h"
#include "vfx/engine/remote/VfxOscControl.h"
#include "vfx/engine/show/PlaylistPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vfx
{
// What a host gives the page besides the engine.
struct ScenesWorkspaceOptions
{
    // Where learned MIDI bindings are stored ("vfxMidi"); may be null.
    juce::PropertiesFile* settings = nullptr;
    // UDP port of the OSC switch; 0 lets the system choose (tests).
    int oscPort = VfxOscControl::defaultPort;
    // Milliseconds for the show player and the timed transition; the high-resolution counter
    // when empty.
    std::function<double()> clockMs;
    // Whether the page's timer runs; tests drive timerCallback themselves.
    bool startTimer = true;
};

class VfxScenesWorkspace : public juce::Component,
                           public juce::ListBoxModel,
                           public juce::ChangeListener,
                           public juce::Timer
{
public:
    struct SceneEntry
    {
        juce::String scriptId;
        juce::String name;
        juce::String source;
    };

    static constexpr int timerPeriodMs = 16;
    static constexpr double defaultTransitionMs = 1000.0;
    static constexpr int fileBufferBytes = 16384;
    static constexpr int maxDecimalPlaces = 15;

    explicit VfxScenesWorkspace (VfxEngine& engine);
    VfxScenesWorkspace (VfxEngine& engine, ScenesWorkspaceOptions options);
    ~VfxScenesWorkspace() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                           bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

private:
    friend struct ScenesWorkspaceTestAccess;

    // Layers and scenes.
    void refreshScriptList();
    void refreshLayerControls();
    void commitEditScene();
    void saveDefaultScene();
    juce::File defaultSceneFile() const;
    void addLayer();
    void moveSelectedLayer (int delta);
    void removeSelectedLayer();
    void newScene();
    void saveEditScene();
    void refreshSceneList();
    void resyncScenes();
    bool syncScene (VisualScene& scene, int* removed = nullptr);
    int selectedLayerRow() const;
    juce::String layerRowText (int row) const;
    juce::Colour layerRowColour (int row) const;
    void setUpToggle (juce::ToggleButton& toggle, const juce::String& caption,
                      std::function<void (SceneLayer&, bool)> setter);

    // Program side.
    void wireProgramControls();
    void take();
    void cut();
    void cueScene (const juce::String& id);
    void putProgramOnAir();
    void toggleRecording();
    void toggleBlackout();
    void toggleFreeze();
    void setCrossfader (float value);
    void playShow();
    void stopShow();
    void nextInShow();
    double nowMs() const;

    // Remote control.
    void wireRemoteControls (const ScenesWorkspaceOptions& options);
    void buildControlRegistry();
    void startMidiLearn();
    void toggleOsc();

    VfxEngine& engine;
    ScriptRepository& repository;
    VisualScene editScene;
    VisualScene programScene;
    std::vector<SceneEntry> scriptEntries;
    juce::Label headerLabel;
    juce::ComboBox scriptBox;
    juce::TextButton addLayerButton;
    juce::ListBox layerList;
    juce::TextButton moveUpButton, moveDownButton, removeLayerButton;
    juce::Label blendLabel, opacityLabel;
    juce::ComboBox blendBox;
    juce::Slider opacitySlider;
    juce::ToggleButton visibleToggle, soloToggle, muteToggle;
    VfxProgramView programView;
    juce::Label crossfaderCaption, transitionLabel;
    juce::Slider crossfaderSlider;
    juce::ComboBox transitionBox;
    juce::TextButton takeButton, cutButton;
    juce::ToggleButton programLockToggle;
    bool updatingControls = false;
    bool transitionRunning = false;
    double transitionStartMs = 0.0;
    double transitionDurationMs = defaultTransitionMs;
    VfxLivePanel livePanel;
    PlaylistPlayer player;
    ControlRegistry controls;
    std::unique_ptr<VfxOscControl> osc;
    std::unique_ptr<VfxMidiControl> midi;
    juce::TextEditor sceneNameEditor;
    juce::TextButton newSceneButton, saveSceneButton;
    juce::TextButton blackoutButton, freezeButton, recordButton;
    juce::TextButton oscButton;
    juce::ComboBox controlBox;
    juce::TextButton midiLearnButton;
    juce::Label statusLabel;
    double lastTickMs = 0.0;
    std::function<double()> clock;
    // Writes default_scene.json off the message thread; the newest edit wins.
    std::unique_ptr<SceneFileWriter> sceneFileWriter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VfxScenesWorkspace)
};
} // namespace vfx
