// The scenes page's edit scene: layers from the repository's visuals, their controls and list
// rows, the default scene file, storing scenes and the re-sync when a visual is deleted.

#include "settings/ThemeManager.h"
#include "vfx/editors/tests/ScenesTestSupport.h"
#include "vfx/engine/render/BlendModes.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using kelvotest::ScenesPage;
using vfx::ScenesWorkspaceTestAccess;

// Reduces a scene to its layer names in order, so that the edit scene, the preview and a stored
// file can be compared in one check.
juce::StringArray layerNames (const vfx::VisualScene& scene)
{
    juce::StringArray names;
    for (const auto& layer : scene.layers)
        names.add (layer.name);
    return names;
}

// Adds one layer of each given script entry, in order.
void addLayers (ScenesWorkspaceTestAccess a, std::initializer_list<int> entries)
{
    // The button adds whichever entry is chosen at that moment, so choosing has to come before
    // each click. The new layer is selected afterwards, which leaves the last one added as the
    // selected row.
    for (int entry : entries)
    {
        a.chooseScript (entry);
        ScenesWorkspaceTestAccess::click (a.addLayerButton());
    }
}
} // namespace

TEST (ScenesLayers, AddedLayersAreNormalThenAddierenAndReachPreviewAndFile)
{
    ScenesPage p;
    auto a = p.access();
    const auto scripts = p.visuals.repository->getScripts();
    ASSERT_GE (scripts.size(), 3u);
    // The order 0, 2, 1 differs from the repository's order, so a layer built from the wrong entry
    // shows up in the name and script id checks.
    addLayers (a, { 0, 2, 1 });

    const auto& layers = a.editScene().layers;
    ASSERT_EQ (layers.size(), 3u);
    // Blend indices: the first layer gets 0 (Normal) because nothing lies below it, later ones get
    // 1 (Addieren).
    const int expectedBlend[] = { 0, 1, 1 };
    const int entries[] = { 0, 2, 1 };
    for (size_t i = 0; i < layers.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& script = scripts[(size_t)entries[i]];
        EXPECT_EQ (layers[i].blend, expectedBlend[i]);
        EXPECT_EQ (layers[i].name, script.name);
        EXPECT_EQ (layers[i].instance.scriptId, script.id);
        EXPECT_FLOAT_EQ (layers[i].opacity, 1.0f);
        EXPECT_TRUE (layers[i].visible);
        EXPECT_FALSE (layers[i].solo || layers[i].mute || layers[i].instance.pinnedSource);
        // The form of a JUCE Uuid as text: 32 lowercase hex digits without dashes.
        EXPECT_EQ (layers[i].id.length(), 32);
        EXPECT_TRUE (layers[i].id.containsOnly ("0123456789abcdef"));
        // The layer and its instance need separate ids; reusing one for both would fail here.
        EXPECT_NE (layers[i].id, layers[i].instance.id);
    }
    EXPECT_EQ (a.layerList().getSelectedRow(), 2);
    EXPECT_EQ (a.blendBox().getSelectedItemIndex(), 1);

    EXPECT_EQ (layerNames (a.view().getPreviewScene()), layerNames (a.editScene()));
    // The scene file is written with a delay, so pending text has to be flushed before the test
    // looks at the file.
    a.flushDefaultScene();
    const auto file = a.defaultSceneFile();
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs taken out, any newline left over would be a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    const auto stored = vfx::VisualScene::fromVar (juce::JSON::parse (text));
    EXPECT_EQ (layerNames (stored), layerNames (a.editScene()));
}

TEST (ScenesLayers, MovesSwapNeighboursAndStopAtTheEdges)
{
    struct Case
    {
        const char* name;
        int selected;
        int delta;
        const char* order; // layer names after the move
        int selectedAfter;
        // Whether the move counts as a change, which means that the default scene file is written
        // again.
        bool commits;
    };
    const Case cases[] = {
        { "first up", 0, -1, "A,B,C", 0, false },  { "last down", 2, +1, "A,B,C", 2, false },
        { "middle up", 1, -1, "B,A,C", 0, true },  { "middle down", 1, +1, "A,C,B", 2, true },
        { "first down", 0, +1, "B,A,C", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh page for each case, so that the order left by one move does not carry over into
        // the next.
        ScenesPage p;
        auto a = p.access();
        addLayers (a, { 0, 1, 2 });
        // The layers' names are their visuals' names; A, B and C stand for them.
        const auto names = layerNames (a.editScene());
        const auto expected = juce::StringArray::fromTokens (c.order, ",", "");
        juce::StringArray order;
        // Turns letters into real names by position: "B,A,C" becomes names[1], names[0], names[2].
        for (const auto& letter : expected)
            order.add (names[letter[0] - 'A']);
        a.layerList().selectRow (c.selected);
        // Adding the layers left a write pending. Flushing it before the delete keeps it from
        // bringing the file back later, so the file's existence after the click depends on the
        // move alone.
        a.flushDefaultScene();
        ASSERT_TRUE (a.defaultSceneFile().deleteFile());

        ScenesWorkspaceTestAccess::click (c.delta < 0 ? a.moveUpButton() : a.moveDownButton());
        // Forces out any write the move has caused; without it a missing file could just mean a
        // write still waiting.
        a.flushDefaultScene();
        EXPECT_EQ (layerNames (a.editScene()), order);
        EXPECT_EQ (a.layerList().getSelectedRow(), c.selectedAfter);
        EXPECT_EQ (a.defaultSceneFile().existsAsFile(), c.commits);
        if (c.commits)
            EXPECT_EQ (layerNames (a.view().getPreviewScene()), order);
    }
}

TEST (ScenesLayers, RemovingSelectsTheNextRowAndTheLastRemovalDisablesTheControls)
{
    ScenesPage p;
    auto a = p.access();
    addLayers (a, { 0, 1 });
    // Picks the last row on purpose: no row follows it, so the selection has to fall back to row
    // 0.
    a.layerList().selectRow (1);
    ScenesWorkspaceTestAccess::click (a.removeLayerButton());
    ASSERT_EQ (a.editScene().layers.size(), 1u);
    EXPECT_EQ (a.layerList().getSelectedRow(), 0);
    EXPECT_TRUE (a.blendBox().isEnabled());

    ScenesWorkspaceTestAccess::click (a.removeLayerButton());
    EXPECT_TRUE (a.editScene().layers.empty());
    EXPECT_EQ (a.layerList().getNumSelectedRows(), 0);
    EXPECT_TRUE (a.view().getPreviewScene().layers.empty());
    // The casts give the different control types one common pointer type, which the braced list
    // needs.
    for (juce::Component* c : { (juce::Component*)&a.blendBox(), (juce::Component*)&a.opacitySlider(),
                                (juce::Component*)&a.visibleToggle(), (juce::Component*)&a.soloToggle(),
                                (juce::Component*)&a.muteToggle() })
        EXPECT_FALSE (c->isEnabled());

    // Nothing selected: removing, moving and the controls change nothing.
    ScenesWorkspaceTestAccess::click (a.removeLayerButton());
    ScenesWorkspaceTestAccess::click (a.moveUpButton());
    EXPECT_TRUE (a.editScene().layers.empty());
}

TEST (ScenesLayers, ControlsWriteTheSelectedLayerOnly)
{
    ScenesPage p;
    auto a = p.access();
    addLayers (a, { 0, 1 });
    // Adding leaves the second layer selected, so the first has to be selected before its controls
    // are used.
    a.layerList().selectRow (0);
    EXPECT_EQ (a.blendBox().getSelectedItemIndex(), 0);

    // The synchronous notification runs the listeners inside the call, so the layer already holds
    // the value when it is checked below.
    a.blendBox().setSelectedItemIndex (5, juce::sendNotificationSync);
    a.opacitySlider().setValue (0.25, juce::sendNotificationSync);
    ScenesWorkspaceTestAccess::click (a.visibleToggle());
    ScenesWorkspaceTestAccess::click (a.muteToggle());
    const auto& first = a.editScene().layers[0];
    EXPECT_EQ (first.blend, 5);
    EXPECT_FLOAT_EQ (first.opacity, 0.25f);
    EXPECT_FALSE (first.visible);
    EXPECT_TRUE (first.mute);
    // The second layer must still have the values it was added with, blend 1 and full opacity,
    // which shows that the edits went by selection.
    const auto& second = a.editScene().layers[1];
    EXPECT_EQ (second.blend, 1);
    EXPECT_FLOAT_EQ (second.opacity, 1.0f);
    EXPECT_TRUE (second.visible && !second.mute);

    const auto preview = a.view().getPreviewScene();
    EXPECT_FLOAT_EQ (preview.layers[0].opacity, 0.25f);
    a.flushDefaultScene();
    const auto stored =
        vfx::VisualScene::fromVar (juce::JSON::parse (a.defaultSceneFile().loadFileAsString()));
    EXPECT_FLOAT_EQ (stored.layers[0].opacity, 0.25f);

    // Selecting the other row fills the controls without writing anything back.
    a.layerList().selectRow (1);
    EXPECT_EQ (a.blendBox().getSelectedItemIndex(), 1);
    EXPECT_DOUBLE_EQ (a.opacitySlider().getValue(), 1.0);
    EXPECT_TRUE (a.visibleToggle().getToggleState());
    // If filling the controls sent changes while row 0 was still the target, its blend would drop
    // from 5 to 1.
    EXPECT_EQ (a.editScene().layers[0].blend, 5);
}

TEST (ScenesLayers, RowTextAndDimmingFollowSoloMuteAndVisibility)
{
    struct Layer
    {
        const char* name;
        int blend;
        bool solo, mute, visible;
    };
    struct Case
    {
        const char* name;
        std::vector<Layer> layers;
        std::vector<juce::String> texts;
        std::vector<bool> dimmed;
    };
    // Mute dims a row even when it is soloed, as with M. Once some layer is soloed, the rows
    // without solo are dimmed, as with N. Without any solo, a hidden layer is dimmed but gets no
    // mark in its text. Mute is written before Solo.
    const Case cases[] = {
        { "solo dims the others, mute dims itself",
          { { "L1", 0, true, false, true }, { "L2", 1, false, false, true }, { "L3", 1, false, true, true } },
          { "1. L1   [Normal]  (Solo)", "2. L2   [Addieren]", "3. L3   [Addieren]  (Mute)" },
          { false, true, true } },
        { "muted and soloed",
          { { "M", 2, true, true, true }, { "N", 0, false, false, true } },
          { "1. M   [Multiplizieren]  (Mute)  (Solo)", "2. N   [Normal]" },
          { true, true } },
        { "no solo: hidden dims",
          { { "V", 0, false, false, true }, { "H", 0, false, false, false } },
          { "1. V   [Normal]", "2. H   [Normal]" },
          { false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScenesPage p;
        auto a = p.access();
        for (const auto& l : c.layers)
        {
            vfx::SceneLayer layer;
            layer.name = l.name;
            layer.blend = l.blend;
            layer.solo = l.solo;
            layer.mute = l.mute;
            layer.visible = l.visible;
            // Layers go straight into the edit scene, past the buttons. This is enough because the
            // row text and colour are asked for directly by index.
            a.editScene().layers.push_back (layer);
        }
        for (size_t i = 0; i < c.layers.size(); ++i)
        {
            EXPECT_EQ (a.layerRowText ((int)i), c.texts[i]);
            const auto expected = theme::colour (c.dimmed[i] ? theme::textSecondary : theme::textPrimary);
            EXPECT_EQ (a.layerRowColour ((int)i), expected) << i;
        }
    }
}

TEST (ScenesLayers, SavingStoresTheSceneUnderItsNameOrSzeneAndAddsItsControls)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Only an empty name is replaced by "Szene"; the blanks around "Nacht" are kept as typed, not
    // trimmed.
    for (const auto& c : { Case{ "", "Szene" }, Case{ " Nacht ", " Nacht " } })
    {
        SCOPED_TRACE (c.typed);
        ScenesPage p;
        auto a = p.access();
        addLayers (a, { 0 });
        // Clears the id so that saving has to assign a new one, which is then used to look the
        // scene up in the store.
        a.editScene().id = {};
        // Sets the text without notifying listeners, so the name has to be picked up from the
        // editor when the button is clicked.
        a.sceneNameEditor().setText (c.typed, juce::dontSendNotification);
        const auto controlsBefore = a.controls().getEntries().size();
        a.controlBox().setSelectedItemIndex (0, juce::dontSendNotification);

        ScenesWorkspaceTestAccess::click (a.saveSceneButton());
        const auto id = a.editScene().id;
        EXPECT_EQ (id.length(), 32);
        const auto* stored = p.visuals.sceneStore->findScene (id);
        // Must stop the test here, because the pointer is dereferenced right below.
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->name, c.stored);
        EXPECT_EQ (stored->layers.size(), 1u);
        EXPECT_TRUE (p.visuals.sceneStore->getFolder().getChildFile (id + ".json").existsAsFile());
        // Saving a scene that is new to the store adds two control entries. The selection made
        // above is dropped, as the -1 on the next line shows.
        EXPECT_EQ (a.controls().getEntries().size(), controlsBefore + 2);
        EXPECT_EQ (a.controlBox().getSelectedItemIndex(), -1);
        EXPECT_TRUE (a.programScene().layers.empty()); // saving takes nothing to program
    }
}

TEST (ScenesLayers, DeletingAVisualRemovesItsLayersFromBothScenesAndSaysHowMany)
{
    ScenesPage p;
    auto a = p.access();
    // Uses a visual of its own, so that the deletion does not touch the ones the kept layer may
    // come from.
    const auto created = p.visuals.repository->createScript ("generator", "Vergaenglich");
    ASSERT_TRUE (created.ok) << created.message;
    // The new visual reaches the script box only through the message loop, so the test waits until
    // it is listed before choosing it.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int i = 0; i < a.scriptBox().getNumItems(); ++i)
                if (a.scriptBox().getItemText (i) == "Vergaenglich")
                    return true;
            return false;
        },
        5000));
    // Layers are chosen by list position, but the repository returns an id, so the id is turned
    // into an index. This relies on the box and getScripts having the same order.
    int doomedEntry = -1;
    const auto scripts = p.visuals.repository->getScripts();
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i].id == created.value)
            doomedEntry = (int)i;
    ASSERT_GE (doomedEntry, 0);
    // Any other entry will do: 0, or 1 if the visual to be deleted sits at 0 itself.
    const int keptEntry = doomedEntry == 0 ? 1 : 0;
    // Places the doomed layers on both sides of the kept one, so a removal that skips an element
    // or stops after the first match is noticed.
    addLayers (a, { doomedEntry, keptEntry, doomedEntry });
    // Brings the same three layers into program, so the deletion has to clean up both scenes.
    ScenesWorkspaceTestAccess::click (a.cutButton());
    ASSERT_EQ (a.programScene().layers.size(), 3u);

    ASSERT_TRUE (p.visuals.repository->moveToTrash (created.value).ok);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return a.editScene().layers.size() == 1; }, 5000));
    // The index refers to the list fetched before the deletion, where keptEntry still points at
    // the right script.
    EXPECT_EQ (a.editScene().layers[0].instance.scriptId, scripts[(size_t)keptEntry].id);
    EXPECT_EQ (a.programScene().layers.size(), 1u);
    EXPECT_EQ (a.view().getProgramScene().layers.size(), 1u);
    // The program scene is held in three places, the page, its view and the output manager, and
    // each must lose the layers.
    EXPECT_EQ (p.visuals.outputManager->getProgramScene().layers.size(), 1u);
    EXPECT_EQ (a.layerList().getSelectedRow(), 0);
    // Two layers leave the edit scene and two leave the program, yet the message says 2, not 4.
    // The escaped bytes are the UTF-8 form of the umlaut, hence fromUTF8.
    EXPECT_EQ (a.statusLabel().getText(),
               juce::String::fromUTF8 ("2 Layer entfernt (Shader gel\xc3\xb6scht)"));
    // The deleted visual is no longer offered.
    for (int i = 0; i < a.scriptBox().getNumItems(); ++i)
        EXPECT_NE (a.scriptBox().getItemText (i), "Vergaenglich");
}

TEST (ScenesLayers, ANewSceneIsEmptyWithItsTranslatedName)
{
    ScenesPage p;
    auto a = p.access();
    addLayers (a, { 0 });
    const auto before = a.editScene().id;
    ScenesWorkspaceTestAccess::click (a.newSceneButton());
    EXPECT_TRUE (a.editScene().layers.empty());
    EXPECT_EQ (a.editScene().name, "Neue Szene");
    EXPECT_EQ (a.sceneNameEditor().getText(), "Neue Szene");
    // A new id keeps a later save of the empty scene from replacing the earlier one in the store.
    EXPECT_NE (a.editScene().id, before);
    EXPECT_EQ (a.editScene().id.length(), 32);
    EXPECT_FALSE (a.blendBox().isEnabled());
}

TEST (ScenesLayers, ALiveEditReachesBothSlotsWithoutRewritingTheFile)
{
    ScenesPage p;
    auto a = p.access();
    addLayers (a, { 0 });
    // Puts the layer into program as well, so that the live edit has a layer to reach in both
    // slots.
    ScenesWorkspaceTestAccess::click (a.cutButton());
    const auto scriptId = a.editScene().layers[0].instance.scriptId;
    // Same order as in the move test: flush, then delete, so that a file found later could only
    // come from the live edit.
    a.flushDefaultScene();
    ASSERT_TRUE (a.defaultSceneFile().deleteFile());

    const juce::String edited = "/*{ \"INPUTS\": [] }*/\nvoid main() { gl_FragColor = vec4(0.5); }\n";
    // Matched by script id, so each layer made from this visual takes the edited source, whichever
    // slot it is in.
    p.visuals.setLiveEdit (scriptId, edited, juce::var(), {});
    EXPECT_EQ (a.view().getPreviewScene().layers[0].instance.isfSource, edited);
    EXPECT_EQ (a.view().getProgramScene().layers[0].instance.isfSource, edited);
    a.flushDefaultScene();
    EXPECT_FALSE (a.defaultSceneFile().existsAsFile());
    // No layer was removed, so the status line must stay empty, unlike after a deletion.
    EXPECT_TRUE (a.statusLabel().getText().isEmpty());
}

TEST (SceneFileWriter, KeepsTheNewestTextAndSurvivesAFolderThatCannotBeWritten)
{
    const auto folder = kelvotest::freshFolder ("scene-writer");
    const auto target = folder.getChildFile ("default_scene.json");
    {
        vfx::SceneFileWriter writer (vfx::VfxScenesWorkspace::fileBufferBytes);
        // 201 writes without a flush in between. Older texts may be overtaken by newer ones; what
        // counts is that "step 200" is in the file after the flush.
        for (int i = 0; i <= 200; ++i)
            writer.write (target, "step " + juce::String (i) + "\r\n");
        writer.flush();
        EXPECT_EQ (target.loadFileAsString(), "step 200\r\n");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary file left

        // The writer must not create the missing folder, and the failed write must not stop it:
        // the next text still has to reach the target.
        writer.write (folder.getChildFile ("missing").getChildFile ("x.json"), "lost");
        writer.flush();
        EXPECT_FALSE (folder.getChildFile ("missing").exists());

        writer.write (target, "last");
    } // the destructor writes what is pending
    EXPECT_EQ (target.loadFileAsString(), "last");
}

TEST (ScenesLayout, RegionsAreCutInTheirOrderAtWideAndNarrowSizes)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width, height;
        std::vector<std::pair<const char*, R>> expected;
    };
    // Rectangles are x, y, width, height. At 1400 wide the layer list ends at 8 + 453 = 461 and
    // the live panel starts 8 further on at 469; the program view ends at 784 + 608 = 1392, 8
    // short of the edge. At 700 the add button keeps its width of 86 and the script box shrinks to
    // 16.
    const Case cases[] = {
        { 1400,
          800,
          {
              { "scene name", { 74, 8, 1082, 26 } },   { "save scene", { 1263, 8, 128, 26 } },
              { "new scene", { 1163, 8, 98, 26 } },    { "osc", { 8, 766, 64, 26 } },
              { "control box", { 78, 766, 240, 26 } }, { "midi learn", { 322, 766, 100, 26 } },
              { "status", { 430, 766, 962, 26 } },     { "program view", { 784, 40, 608, 602 } },
              { "crossfader", { 786, 662, 604, 22 } }, { "take", { 954, 689, 56, 26 } },
              { "cut", { 1014, 689, 48, 26 } },        { "blackout", { 786, 720, 78, 26 } },
              { "record", { 938, 720, 50, 26 } },      { "lock", { 1274, 720, 118, 26 } },
              { "live panel", { 469, 40, 307, 720 } }, { "script box", { 8, 40, 361, 26 } },
              { "add layer", { 375, 40, 86, 26 } },    { "layer list", { 8, 72, 453, 546 } },
              { "remove layer", { 96, 624, 40, 26 } }, { "mute", { 310, 714, 151, 24 } },
          } },
        { 700,
          500,
          {
              { "program view", { 352, 40, 340, 302 } },
              { "live panel", { 124, 40, 220, 420 } },
              { "add layer", { 30, 40, 86, 26 } },
              { "script box", { 8, 40, 16, 26 } },
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        ScenesPage p;
        auto a = p.access();
        // Resizing lays the page out within the call, so the bounds can be read right away.
        p.page->setSize (c.width, c.height);
        // Built anew for each case because the pointers belong to that case's page.
        const std::map<juce::String, juce::Component*> parts{
            { "scene name", &a.sceneNameEditor() },
            { "save scene", &a.saveSceneButton() },
            { "new scene", &a.newSceneButton() },
            { "osc", &a.oscButton() },
            { "control box", &a.controlBox() },
            { "midi learn", &a.midiLearnButton() },
            { "status", &a.statusLabel() },
            { "program view", &a.view() },
            { "crossfader", &a.crossfaderSlider() },
            { "take", &a.takeButton() },
            { "cut", &a.cutButton() },
            { "blackout", &a.blackoutButton() },
            { "record", &a.recordButton() },
            { "lock", &a.programLockToggle() },
            { "live panel", &a.livePanel() },
            { "script box", &a.scriptBox() },
            { "add layer", &a.addLayerButton() },
            { "layer list", &a.layerList() },
            { "remove layer", &a.removeLayerButton() },
            { "mute", &a.muteToggle() },
        };
        // A name in the table that is absent from the map makes at() throw, so a typing error
        // fails the test instead of skipping a check.
        for (const auto& [name, bounds] : c.expected)
            EXPECT_EQ (parts.at (name)->getBounds(), bounds) << name;
    }
}
