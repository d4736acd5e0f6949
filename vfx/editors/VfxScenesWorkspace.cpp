/*
 * Edits one scene as an ordered list of layers and passes each edit on to the preview and to disk.
 * Widget callbacks change editScene in place and then call commitEditScene, which syncs it with
 * the repository, shows it in the preview slot and saves it. Changes that start in the repository
 * or the engine run the other way: they re-sync editScene and programScene and hand the results to
 * the views. The selected list row decides which layer the controls act on, so code that adds,
 * moves or removes layers updates the list and its selection before it refreshes the controls.
 */
#include "vfx/editors/VfxScenesWorkspace.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"
#include "vfx/engine/render/BlendModes.h"

namespace vfx
{
namespace
{
// Layout, pixels.
constexpr int pageMargin = 8;
constexpr int rowHeight = 26;
constexpr int controlRowHeight = 24;
constexpr int gap = 6;
constexpr int headerLabelWidth = 60;
constexpr int saveSceneWidth = 130;
constexpr int newSceneWidth = 100;
constexpr int oscWidth = 64;
constexpr int maxControlBoxWidth = 240;
constexpr int midiLearnWidth = 100;
constexpr int minProgramColumn = 340;
constexpr int programColumnPercent = 44;
// Must hold what resized cuts from it: 14 + 22 + 5 + 26 + 5 + 26 = 98, which leaves 14 pixels
// spare. A further row needs a larger value here.
constexpr int programBlockHeight = 112;
constexpr int captionHeight = 14;
constexpr int crossfaderHeight = 22;
constexpr int programGap = 5;
constexpr int transitionLabelWidth = 48;
constexpr int transitionBoxWidth = 120;
constexpr int takeWidth = 60;
constexpr int cutWidth = 52;
constexpr int blackoutWidth = 82;
constexpr int freezeWidth = 70;
constexpr int recordWidth = 54;
constexpr int lockWidth = 118;
constexpr int minLiveColumn = 220;
constexpr int liveColumnPercent = 40;
constexpr int addLayerWidth = 86;
// Three control rows with their gaps use 24 + 4 + 24 + 6 + 24 = 82 of these pixels.
constexpr int layerBlockHeight = 104;
constexpr int layerLabelWidth = 58;
constexpr int layerButtonWidth = 40;

// Layer rows.
constexpr juce::uint8 selectedLayerAlpha = 0x38;
constexpr float layerFontHeight = 13.0f;
constexpr int layerTextX = 8;
// The text starts at layerTextX, so trimming 12 from the width leaves 12 - 8 = 4 pixels free on
// the right.
constexpr int layerTextTrim = 12;

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}

// Gives a fresh UUID on each call, so a layer and its shader instance get separate ids.
juce::String newId()
{
    return juce::Uuid().toString();
}

// Removes a strip of `size` from the left, inset by `inset` on the left and the right.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int size, int inset = 0)
{
    return area.removeFromLeft (size).reduced (inset, 0);
}

// The area shrinks by the full size and the inset only narrows the returned strip: taking 130 with
// an inset of 1 gives a control 128 wide.
juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int size, int inset = 0)
{
    return area.removeFromRight (size).reduced (inset, 0);
}
} // namespace

// Runs with the default options: no settings file, an empty clock and the timer on.
VfxScenesWorkspace::VfxScenesWorkspace (VfxEngine& e) : VfxScenesWorkspace (e, ScenesWorkspaceOptions{}) {}

// The engine and its repository are held by reference, so both must outlive the page. Widgets are
// wired first, and the repository and the engine are hooked up only once the callbacks have
// everything they touch.
VfxScenesWorkspace::VfxScenesWorkspace (VfxEngine& e, ScenesWorkspaceOptions options)
    : engine (e), repository (*e.repository), clock (options.clockMs),
      sceneFileWriter (std::make_unique<SceneFileWriter> (fileBufferBytes))
{
    headerLabel.setText (tr ("Szene \xe2\x80\x93 Layer"), juce::dontSendNotification);
    scriptBox.setTextWhenNothingSelected (tr ("Script w\xc3\xa4hlen\xe2\x80\xa6"));
    addLayerButton.setButtonText (tr ("+ Layer"));
    moveUpButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xb2"));
    moveDownButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xbc"));
    removeLayerButton.setButtonText (juce::CharPointer_UTF8 ("\xc3\x97"));
    blendLabel.setText (tr ("Blend"), juce::dontSendNotification);
    opacityLabel.setText (tr ("Deckkraft"), juce::dontSendNotification);
    // Mode i gets item id i + 1 because a ComboBox reserves id 0 for "nothing selected".
    for (int i = 0; i < numBlendModes; ++i)
        blendBox.addItem (blendModeName (i), i + 1);
    opacitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    opacitySlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // An interval of 0 makes the slider continuous rather than stepped.
    opacitySlider.setRange (0.0, 1.0, 0.0);
    opacitySlider.getProperties().set (uistyle::slimSliderProperty(), true);
    sceneNameEditor.setText (editScene.name, juce::dontSendNotification);
    newSceneButton.setButtonText (tr ("Neue Szene"));
    saveSceneButton.setButtonText (tr ("Szene speichern"));

    // The list keeps a raw pointer to this page, which the destructor takes back.
    layerList.setModel (this);
    layerList.setRowHeight (rowHeight);

    addLayerButton.onClick = [this] { addLayer(); };
    // Up means towards index 0, the top row of the list.
    moveUpButton.onClick = [this] { moveSelectedLayer (-1); };
    moveDownButton.onClick = [this] { moveSelectedLayer (+1); };
    removeLayerButton.onClick = [this] { removeSelectedLayer(); };
    blendBox.onChange = [this]
    {
        const int row = selectedLayerRow();
        if (updatingControls || row < 0)
            return;
        // Items were added in mode order, so the item index is the mode number itself, while the
        // id is one higher.
        editScene.layers[(size_t)row].blend = blendBox.getSelectedItemIndex();
        commitEditScene();
    };
    // Fires for each value along a drag, so one drag commits many times. That is affordable
    // because the file is written off the message thread.
    opacitySlider.onValueChange = [this]
    {
        const int row = selectedLayerRow();
        if (updatingControls || row < 0)
            return;
        editScene.layers[(size_t)row].opacity = (float)opacitySlider.getValue();
        commitEditScene();
    };
    // The three toggles differ only in the field they set; the guard, the commit and the repaint
    // are shared in setUpToggle.
    setUpToggle (visibleToggle, tr ("Sichtbar"), [] (SceneLayer& l, bool on) { l.visible = on; });
    setUpToggle (soloToggle, tr ("Solo"), [] (SceneLayer& l, bool on) { l.solo = on; });
    setUpToggle (muteToggle, tr ("Mute"), [] (SceneLayer& l, bool on) { l.mute = on; });
    newSceneButton.onClick = [this] { newScene(); };
    saveSceneButton.onClick = [this] { saveEditScene(); };

    // Captures the engine rather than this page, so the provider depends on the engine's lifetime
    // alone.
    programView.setFeatureProvider ([&visuals = engine] { return visuals.getFeatureSnapshot(); });
    wireProgramControls();
    wireRemoteControls (options);

    for (auto* c : std::initializer_list<juce::Component*>{
             &headerLabel,       &scriptBox,         &addLayerButton,   &layerList,       &moveUpButton,
             &moveDownButton,    &removeLayerButton, &blendLabel,       &opacityLabel,    &blendBox,
             &opacitySlider,     &visibleToggle,     &soloToggle,       &muteToggle,      &programView,
             &crossfaderCaption, &transitionLabel,   &crossfaderSlider, &transitionBox,   &takeButton,
             &cutButton,         &programLockToggle, &livePanel,        &sceneNameEditor, &newSceneButton,
             &saveSceneButton,   &blackoutButton,    &freezeButton,     &recordButton,    &oscButton,
             &controlBox,        &midiLearnButton,   &statusLabel })
        addAndMakeVisible (c);

    repository.addChangeListener (this);
    // The callback captures this, so it has to be cleared before the page goes away.
    engine.onChange = [this] { resyncScenes(); };
    refreshScriptList();
    refreshSceneList();
    buildControlRegistry();
    // No layer is selected yet, so this call disables the layer controls.
    refreshLayerControls();
    // The edit scene starts empty: a scene id read back from default_scene.json would name
    // a file in the scenes folder.
    programView.setPreviewScene (editScene);
    setWantsKeyboardFocus (true);
    // At 16 ms the timer ticks about 60 times a second. With startTimer off, nothing advances
    // until the host calls timerCallback.
    if (options.startTimer)
        startTimer (timerPeriodMs);
}

// Cuts the routes by which the timer, the repository, the engine and the list could still call
// into a page that is being destroyed.
VfxScenesWorkspace::~VfxScenesWorkspace()
{
    stopTimer();
    repository.removeChangeListener (this);
    engine.onChange = nullptr;
    layerList.setModel (nullptr);
    // The remote inputs go first by hand. Widgets such as statusLabel are declared after them and
    // would otherwise be destroyed while these objects still exist.
    midi.reset();
    osc.reset();
}

// Wires a toggle to one flag of the selected layer through the given setter. The toggle is
// captured by reference, so it must live as long as its own onClick, as a member does.
void VfxScenesWorkspace::setUpToggle (juce::ToggleButton& toggle, const juce::String& caption,
                                      std::function<void (SceneLayer&, bool)> setter)
{
    toggle.setButtonText (caption);
    toggle.onClick = [this, &toggle, setter = std::move (setter)]
    {
        const int row = selectedLayerRow();
        if (updatingControls || row < 0)
            return;
        // The button has already flipped when onClick runs, so the toggle state is the new value.
        setter (editScene.layers[(size_t)row], toggle.getToggleState());
        commitEditScene();
        // The row text shows mute and solo, and a solo also changes the colour of the other rows,
        // so the whole list is repainted.
        layerList.repaint();
    };
}

// Gives -1 when nothing is selected and also when the list's selection lies past the end of the
// layers, so callers need only test for a negative row before indexing.
int VfxScenesWorkspace::selectedLayerRow() const
{
    const int row = layerList.getSelectedRow (0);
    return row >= 0 && row < (int)editScene.layers.size() ? row : -1;
}

// Rebuilds the entries and the box while keeping the user's choice. The choice is remembered by
// script id, since positions shift when scripts are added or removed.
void VfxScenesWorkspace::refreshScriptList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Box item ids are entry positions plus 1, so nameless scripts (no box item) keep the
    // two lists apart without shifting the choice.
    const int chosen = scriptBox.getSelectedId() - 1;
    // Read before the entries are cleared below, as the box knows only a position and not the id.
    const auto remembered = chosen >= 0 && chosen < (int)scriptEntries.size()
                                ? scriptEntries[(size_t)chosen].scriptId
                                : juce::String();

    scriptEntries.clear();
    scriptBox.clear (juce::dontSendNotification);
    int itemId = 1;
    for (const auto& script : repository.getScripts())
    {
        scriptEntries.push_back ({ script.id, script.name, script.source });
        if (script.name.isNotEmpty())
            scriptBox.addItem (script.name, itemId);
        // Counts nameless scripts too. With the names A, empty and C the box holds ids 1 and 3,
        // and id 3 still leads to entry 2.
        ++itemId;
    }
    if (scriptEntries.empty())
        return;
    // Falls back to the first entry when nothing was chosen or the remembered script is gone.
    int index = 0;
    for (size_t i = 0; i < scriptEntries.size(); ++i)
        if (scriptEntries[i].scriptId == remembered)
        {
            index = (int)i;
            break;
        }
    scriptBox.setSelectedId (index + 1, juce::dontSendNotification);
}

// The list box reads this in updateContent, so a change to the layers shows up there only after
// that call.
int VfxScenesWorkspace::getNumRows()
{
    return (int)editScene.layers.size();
}

// Rows are numbered from 1. Row 0 with both flags set reads "1. name   [mode]  (Mute)  (Solo)"; a
// row outside the layers gives an empty string.
juce::String VfxScenesWorkspace::layerRowText (int row) const
{
    if (row < 0 || row >= (int)editScene.layers.size())
        return {};
    const auto& layer = editScene.layers[(size_t)row];
    auto text = juce::String (row + 1) + ". " + layer.name + "   [" + blendModeName (layer.blend) + "]";
    if (layer.mute)
        text << "  (Mute)";
    if (layer.solo)
        text << "  (Solo)";
    return text;
}

// The row must be valid, since it is indexed without a check. Mute and hidden come before solo:
// with A solo, B plain and C both solo and muted, A is drawn in the primary colour and B and C in
// the secondary one.
juce::Colour VfxScenesWorkspace::layerRowColour (int row) const
{
    const auto& layer = editScene.layers[(size_t)row];
    if (layer.mute || !layer.visible)
        return token (theme::textSecondary);
    const bool anySolo = std::any_of (editScene.layers.begin(), editScene.layers.end(),
                                      [] (const SceneLayer& l) { return l.solo; });
    if (anySolo)
        return token (layer.solo ? theme::textPrimary : theme::textSecondary);
    return token (theme::textPrimary);
}

void VfxScenesWorkspace::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                           bool rowIsSelected)
{
    // Also protects layerRowColour, which relies on a valid row.
    if (row < 0 || row >= (int)editScene.layers.size())
        return;
    if (rowIsSelected)
        g.fillAll (token (theme::accentPrimary).withAlpha (selectedLayerAlpha));
    g.setColour (layerRowColour (row));
    g.setFont (juce::Font (layerFontHeight));
    g.drawText (layerRowText (row), layerTextX, 0, width - layerTextTrim, height,
                juce::Justification::centredLeft, true);
}

// Ignores the row passed in and reads the selection again through selectedLayerRow, so all callers
// share one range check.
void VfxScenesWorkspace::selectedRowsChanged (int)
{
    refreshLayerControls();
}

// Copies the selected layer into the controls. Without a selection they are disabled and keep the
// last values they showed.
void VfxScenesWorkspace::refreshLayerControls()
{
    // While this is set, the control callbacks return early, so filling the controls cannot write
    // back into the layer or trigger a save.
    updatingControls = true;
    const int row = selectedLayerRow();
    const bool selected = row >= 0;
    for (auto* c : std::initializer_list<juce::Component*>{ &blendBox, &opacitySlider, &visibleToggle,
                                                            &soloToggle, &muteToggle })
        c->setEnabled (selected);
    if (selected)
    {
        const auto& layer = editScene.layers[(size_t)row];
        // A blend value outside the known modes maps to id 0, which shows an empty box instead of
        // a wrong mode. Mode 0 maps to id 1.
        blendBox.setSelectedId (layer.blend >= 0 && layer.blend < numBlendModes ? layer.blend + 1 : 0,
                                juce::dontSendNotification);
        opacitySlider.setValue (layer.opacity, juce::dontSendNotification);
        visibleToggle.setToggleState (layer.visible, juce::dontSendNotification);
        soloToggle.setToggleState (layer.solo, juce::dontSendNotification);
        muteToggle.setToggleState (layer.mute, juce::dontSendNotification);
    }
    updatingControls = false;
}

// Last step of each layer edit. The sync comes first because it takes the scene by reference and
// may drop layers whose shader is gone, so the preview and the file both get the synced result.
void VfxScenesWorkspace::commitEditScene()
{
    JUCE_ASSERT_MESSAGE_THREAD
    engine.syncSceneWithRepository (editScene);
    programView.setPreviewScene (editScene);
    saveDefaultScene();
}

juce::File VfxScenesWorkspace::defaultSceneFile() const
{
    return repository.getRoot().getChildFile ("default_scene.json");
}

void VfxScenesWorkspace::saveDefaultScene()
{
    // The false argument spreads the JSON over several lines.
    const auto json = juce::JSON::toString (editScene.toVar(), false, maxDecimalPlaces);
    // Line ends are reduced to LF before they are expanded to CRLF. Expanding directly would turn
    // an existing CRLF into CR CR LF.
    sceneFileWriter->write (defaultSceneFile(), json.replace ("\r\n", "\n").replace ("\n", "\r\n"));
}

// Appends a layer for the chosen script, with the name and source taken from the cached entry.
// With nothing chosen the id is 0, the index is -1 and the call does nothing.
void VfxScenesWorkspace::addLayer()
{
    const int index = scriptBox.getSelectedId() - 1;
    if (index < 0 || index >= (int)scriptEntries.size())
        return;
    const auto& entry = scriptEntries[(size_t)index];
    SceneLayer layer;
    layer.id = newId();
    layer.name = entry.name;
    layer.instance.id = newId();
    layer.instance.scriptId = entry.scriptId;
    layer.instance.isfSource = entry.source;
    layer.instance.params = juce::var();
    layer.instance.seed = 0;
    layer.instance.pinnedSource = false;
    // The first layer of a scene starts with blend mode 0 and later ones with mode 1.
    layer.blend = editScene.layers.empty() ? 0 : 1;
    layer.opacity = 1.0f;
    layer.visible = true;
    layer.solo = false;
    layer.mute = false;
    editScene.layers.push_back (layer);
    // Must precede selectRow: the list checks the row against the count it last read, and would
    // clear the selection instead of selecting a row it does not know yet.
    layerList.updateContent();
    layerList.selectRow ((int)editScene.layers.size() - 1);
    commitEditScene();
    refreshLayerControls();
}

// Swaps the layer with its neighbour and lets the selection follow it, so repeated clicks carry
// the same layer along.
void VfxScenesWorkspace::moveSelectedLayer (int delta)
{
    const int row = selectedLayerRow();
    if (row < 0)
        return;
    // At the ends the target is clamped back to the row itself: row 0 with delta -1 gives 0, and
    // the call returns without a commit or a file write.
    const int target = juce::jlimit (0, (int)editScene.layers.size() - 1, row + delta);
    if (target == row)
        return;
    std::swap (editScene.layers[(size_t)row], editScene.layers[(size_t)target]);
    layerList.updateContent();
    layerList.selectRow (target);
    commitEditScene();
    refreshLayerControls();
}

// Afterwards the selection stays on the same position, or moves to the new last layer. Of three
// layers, removing row 1 selects min(1, 1) = 1, the layer that moved up; removing row 2 selects
// min(2, 1) = 1.
void VfxScenesWorkspace::removeSelectedLayer()
{
    const int row = selectedLayerRow();
    if (row < 0)
        return;
    editScene.layers.erase (editScene.layers.begin() + row);
    layerList.updateContent();
    const int count = (int)editScene.layers.size();
    if (count == 0)
        layerList.deselectAllRows();
    else
        layerList.selectRow (juce::jmin (row, count - 1));
    commitEditScene();
    // Needed besides selectedRowsChanged: removing row 0 leaves row 0 selected, so the list
    // reports no change although another layer now sits there.
    refreshLayerControls();
}

// Replaces the edit scene and, through the commit, the content of default_scene.json. The scene
// store gets the new scene only with saveEditScene, and the program scene stays as it is.
void VfxScenesWorkspace::newScene()
{
    editScene = VisualScene();
    editScene.id = newId();
    editScene.name = tr ("Neue Szene");
    sceneNameEditor.setText (editScene.name, juce::dontSendNotification);
    // The row count is now 0, which makes the list drop its old selection.
    layerList.updateContent();
    commitEditScene();
    refreshLayerControls();
}

// Saves under the existing id, so saving again keeps the scene's identity; an id is made only when
// there is none. An empty name field is stored as "Szene".
void VfxScenesWorkspace::saveEditScene()
{
    if (editScene.id.isEmpty())
        editScene.id = newId();
    const auto typed = sceneNameEditor.getText();
    editScene.name = typed.isNotEmpty() ? typed : juce::String ("Szene");
    engine.sceneStore->saveScene (editScene);
    // Comes after saveScene because the live panel's list is read back from the store.
    refreshSceneList();
    buildControlRegistry();
}

void VfxScenesWorkspace::refreshSceneList()
{
    std::vector<std::pair<juce::String, juce::String>> list;
    for (const auto& scene : engine.sceneStore->getScenes())
        list.emplace_back (scene.id, scene.name);
    livePanel.setScenes (list);
}

// Runs when the repository changes. Both scenes are synced before anything is shown, so the list,
// the preview, the outputs and the saved file agree on which layers remain.
void VfxScenesWorkspace::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshScriptList();
    // Taken before the sync, which can shorten the layer list under the selection.
    const int previous = layerList.getSelectedRow (0);
    int removed = 0;
    syncScene (editScene, &removed);
    syncScene (programScene);

    layerList.updateContent();
    const int count = (int)editScene.layers.size();
    // A selection past the end moves to the last layer: row 3 with two layers left becomes 1. With
    // no selection before, -1 is raised to 0 and the first layer is selected.
    if (count > 0)
        layerList.selectRow (juce::jlimit (0, count - 1, juce::jmax (0, previous)));
    programView.setPreviewScene (editScene);
    refreshLayerControls();
    saveDefaultScene();

    programView.setProgramScene (programScene);
    // The output manager gets the scene before it is told to push, as the push passes on what it
    // holds.
    engine.outputManager->setProgramScene (programScene);
    engine.outputManager->pushScenesToViews();
    // Reports only layers lost from the edit scene; the program scene is synced without a count.
    if (removed > 0)
        statusLabel.setText (juce::String (removed) + " " + tr ("Layer entfernt (Shader gel\xc3\xb6scht)"),
                             juce::dontSendNotification);
}

// The outcome is reported through removed, which may be null. The return value is true in every
// case.
bool VfxScenesWorkspace::syncScene (VisualScene& scene, int* removed)
{
    const int count = engine.syncSceneWithRepository (scene);
    if (removed != nullptr)
        *removed = count;
    return true;
}

// Answers the engine's onChange. It refreshes the program view only and leaves the list, the saved
// file and the outputs alone.
void VfxScenesWorkspace::resyncScenes()
{
    engine.syncSceneWithRepository (editScene);
    engine.syncSceneWithRepository (programScene);
    programView.setPreviewScene (editScene);
    programView.setProgramScene (programScene);
}

void VfxScenesWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (token (theme::backgroundPrimary));
}

// Cuts the page from the outside in: header, footer, program column, live column, and the layer
// column from what is left. Each cut shrinks the area the next one sees, so the order of the
// blocks decides the layout.
void VfxScenesWorkspace::resized()
{
    auto area = getLocalBounds().reduced (pageMargin);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto header = area.removeFromTop (rowHeight);
    headerLabel.setBounds (takeLeft (header, headerLabelWidth));
    header.removeFromLeft (gap);
    saveSceneButton.setBounds (takeRight (header, saveSceneWidth, 1));
    newSceneButton.setBounds (takeRight (header, newSceneWidth, 1));
    header.removeFromRight (gap);
    sceneNameEditor.setBounds (header);
    area.removeFromTop (gap);

    auto footer = area.removeFromBottom (rowHeight);
    oscButton.setBounds (takeLeft (footer, oscWidth));
    footer.removeFromLeft (gap);
    // Takes at most half of the remaining footer, so that a narrow page still has room for the
    // learn button and the status text.
    controlBox.setBounds (takeLeft (footer, juce::jmin (maxControlBoxWidth, footer.getWidth() / 2)));
    footer.removeFromLeft (4);
    midiLearnButton.setBounds (takeLeft (footer, midiLearnWidth));
    footer.removeFromLeft (8);
    statusLabel.setBounds (footer);
    area.removeFromBottom (gap);

    // Takes 44 percent but at least 340 pixels, and not more than there is. On a page 1000 wide
    // the area is 984, so this column gets 432.
    auto right = area.removeFromRight (juce::jmin (
        area.getWidth(), juce::jmax (minProgramColumn, area.getWidth() * programColumnPercent / 100)));
    auto block = right.removeFromBottom (programBlockHeight);
    crossfaderCaption.setBounds (block.removeFromTop (captionHeight));
    crossfaderSlider.setBounds (block.removeFromTop (crossfaderHeight).reduced (2, 0));
    block.removeFromTop (programGap);
    auto transitionRow = block.removeFromTop (rowHeight);
    transitionLabel.setBounds (takeLeft (transitionRow, transitionLabelWidth));
    transitionBox.setBounds (takeLeft (transitionRow, transitionBoxWidth, 2));
    takeButton.setBounds (takeLeft (transitionRow, takeWidth, 2));
    cutButton.setBounds (takeLeft (transitionRow, cutWidth, 2));
    block.removeFromTop (programGap);
    auto switchRow = block.removeFromTop (rowHeight);
    blackoutButton.setBounds (takeLeft (switchRow, blackoutWidth, 2));
    freezeButton.setBounds (takeLeft (switchRow, freezeWidth, 2));
    recordButton.setBounds (takeLeft (switchRow, recordWidth, 2));
    programLockToggle.setBounds (takeRight (switchRow, lockWidth));
    right.removeFromBottom (gap);
    programView.setBounds (right);
    area.removeFromRight (8);

    // Works on the width left beside the program column. In the same example that is 984 - 432 - 8
    // = 544; 40 percent is 217, so the minimum of 220 applies and 316 pixels remain for the layers
    // after the gap.
    livePanel.setBounds (area.removeFromRight (
        juce::jmin (area.getWidth(), juce::jmax (minLiveColumn, area.getWidth() * liveColumnPercent / 100))));
    area.removeFromRight (8);

    auto top = area.removeFromTop (rowHeight);
    addLayerButton.setBounds (takeRight (top, addLayerWidth));
    top.removeFromRight (gap);
    scriptBox.setBounds (top);
    area.removeFromTop (gap);

    auto layerBlock = area.removeFromBottom (layerBlockHeight);
    auto blendRow = layerBlock.removeFromTop (controlRowHeight);
    blendLabel.setBounds (takeLeft (blendRow, layerLabelWidth));
    blendBox.setBounds (blendRow);
    layerBlock.removeFromTop (4);
    auto opacityRow = layerBlock.removeFromTop (controlRowHeight);
    opacityLabel.setBounds (takeLeft (opacityRow, layerLabelWidth));
    opacitySlider.setBounds (opacityRow);
    layerBlock.removeFromTop (gap);
    auto toggles = layerBlock.removeFromTop (controlRowHeight);
    // The last toggle takes the remainder, so no pixel is lost to rounding: 316 splits into 105,
    // 105 and 106.
    const int third = toggles.getWidth() / 3;
    visibleToggle.setBounds (toggles.removeFromLeft (third));
    soloToggle.setBounds (toggles.removeFromLeft (third));
    muteToggle.setBounds (toggles);
    area.removeFromBottom (gap);
    auto buttons = area.removeFromBottom (rowHeight);
    moveUpButton.setBounds (takeLeft (buttons, layerButtonWidth));
    buttons.removeFromLeft (4);
    moveDownButton.setBounds (takeLeft (buttons, layerButtonWidth));
    buttons.removeFromLeft (4);
    removeLayerButton.setBounds (takeLeft (buttons, layerButtonWidth));
    area.removeFromBottom (gap);
    // The list gets the height left over, so it is the part that gives way on a low page.
    layerList.setBounds (area);
}
} // namespace vfx
