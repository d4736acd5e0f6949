// Remote control of the scenes page: the control registry and its box, keyboard shortcuts, MIDI
// learn and the OSC switch. OSC listens on the loopback interface only: on every interface
// anyone on the network could take, cut or black out the outputs.

#include "vfx/editors/VfxScenesWorkspace.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"

namespace vfx
{
namespace
{
constexpr int spaceKey = 32;

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}
} // namespace

void VfxScenesWorkspace::wireRemoteControls (const ScenesWorkspaceOptions& options)
{
    oscButton.setButtonText (tr ("OSC"));
    controlBox.setTextWhenNothingSelected (tr ("Aktion\xe2\x80\xa6"));
    midiLearnButton.setButtonText (tr ("MIDI Learn"));

    // OSC and MIDI both work on the controls member, which buildControlRegistry() refills in
    // place, so the page has one set of actions for all its remote inputs.
    osc = std::make_unique<VfxOscControl> (controls, options.oscPort);
    midi = std::make_unique<VfxMidiControl> (controls, options.settings);
    midi->onLearned = [this] (const juce::String&)
    { statusLabel.setText (tr ("MIDI gelernt"), juce::dontSendNotification); };

    oscButton.onClick = [this] { toggleOsc(); };
    midiLearnButton.onClick = [this] { startMidiLearn(); };
}

void VfxScenesWorkspace::buildControlRegistry()
{
    // The registry has no lock here; rebuilding it and reading it in keyPressed() and
    // startMidiLearn() rely on sharing the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    controls = ControlRegistry();
    controls.addTrigger ("vfx.take", tr ("Take"), [this] { take(); });
    controls.addTrigger ("vfx.cut", tr ("Cut"), [this] { cut(); });
    controls.addTrigger ("vfx.blackout", tr ("Blackout"), [this] { toggleBlackout(); });
    controls.addTrigger ("vfx.freeze", tr ("Freeze"), [this] { toggleFreeze(); });
    controls.addValue ("vfx.crossfader", tr ("VFX-Crossfader"), [this] (float v) { setCrossfader (v); });
    controls.addTrigger ("vfx.playlist.start", tr ("Playlist Start"), [this] { playShow(); });
    controls.addTrigger ("vfx.playlist.stop", tr ("Playlist Stop"), [this] { stopShow(); });
    controls.addTrigger ("vfx.playlist.next", tr ("Playlist Weiter"), [this] { nextInShow(); });
    int n = 1;
    // Scenes are numbered from 1 in store order, so the third one answers to both vfx.scene.3 and
    // vfx.cue.3. The id is captured by value because the loop reference is gone when the trigger
    // fires; a number stays bound to that id until the next rebuild.
    for (const auto& scene : engine.sceneStore->getScenes())
    {
        const auto number = juce::String (n);
        controls.addTrigger ("vfx.scene." + number, tr ("Szene ") + number,
                             [this, id = scene.id] { cueScene (id); });
        controls.addTrigger ("vfx.cue." + number, tr ("Cue ") + number,
                             [this, id = scene.id] { cueScene (id); });
        ++n;
    }

    controlBox.clear (juce::dontSendNotification);
    // Item ids start at 1 because a ComboBox reserves 0 for no selection. The items follow the
    // order of getEntries(), and startMidiLearn() depends on that to use the box index as the
    // entry index.
    int itemId = 1;
    for (const auto& entry : controls.getEntries())
        controlBox.addItem (entry.name + "  [" + entry.id + "]", itemId++);
}

// Returning true consumes the key; anything else is passed on to the parent components.
bool VfxScenesWorkspace::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == spaceKey)
    {
        take();
        return true;
    }
    if (code == 'C' || code == 'c')
    {
        cut();
        return true;
    }
    if (code == 'B' || code == 'b')
    {
        toggleBlackout();
        return true;
    }
    if (code == 'F' || code == 'f')
    {
        toggleFreeze();
        return true;
    }
    if (code >= '1' && code <= '9')
    {
        // The digit's character completes the id, so key 3 looks up vfx.cue.3. Without that many
        // scenes find() yields null and the key is still consumed.
        const auto* entry = controls.find ("vfx.cue." + juce::String::charToString ((juce::juce_wchar)code));
        if (entry != nullptr && entry->trigger != nullptr)
            entry->trigger();
        return true;
    }
    return false;
}

void VfxScenesWorkspace::startMidiLearn()
{
    const int index = controlBox.getSelectedItemIndex();
    const auto& entries = controls.getEntries();
    // The index is -1 while nothing is selected, so this also covers a press on the learn button
    // before an action was chosen.
    if (index < 0 || index >= (int)entries.size() || midi == nullptr)
        return;
    const auto id = entries[(size_t)index].id;
    midi->armLearn (id);
    statusLabel.setText (tr ("MIDI Learn: ") + id + tr ("  \xe2\x80\x93 Regler/Taste bewegen\xe2\x80\xa6"),
                         juce::dontSendNotification);
}

void VfxScenesWorkspace::toggleOsc()
{
    if (osc == nullptr)
        return;
    if (osc->isRunning())
        osc->stop();
    else
        osc->start();
    // Asked again after the switch, since start() may not succeed, for example on a port already
    // in use; label and colour then show the real state.
    const bool running = osc->isRunning();
    statusLabel.setText (running ? tr ("OSC :9000 aktiv") : tr ("OSC aus"), juce::dontSendNotification);
    oscButton.setColour (juce::TextButton::textColourOffId,
                         token (running ? theme::statusReady : theme::textPrimary));
}
} // namespace vfx
