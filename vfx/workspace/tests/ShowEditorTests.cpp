// The show editor on a real session, output manager (two stand-in displays) and repository of
// built-in visuals: the toolbar writing the show through, node cards and their controls, drops,
// the overlay editor, the inspector's write-back into the node, and deleting the live node.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "settings/Localisation.h"
#include "testing/GlTestContext.h"
#include "testing/MessageLoopProbe.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "vfx/editors/ConstantWriteBack.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/workspace/ShowDialogs.h"
#include "vfx/workspace/ShowEditorContent.h"
#include "vfx/workspace/ShowRecipes.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <iostream>
#include <thread>

namespace vfx
{
namespace
{
constexpr int waitMs = 10000;

struct TwoDisplays : DisplayProvider
{
    std::vector<DisplayArea> list{ { { 0, 0, 320, 180 }, true }, { { 320, 0, 320, 180 }, false } };
    std::vector<DisplayArea> displays() const override { return list; }
};

// Counts the show file writes, so that "loading never saves" can be seen.
struct CountingWrites : FileOperations
{
    bool writeText (const juce::File& file, const juce::String& text) override
    {
        ++writes;
        return FileOperations::writeText (file, text);
    }
    int writes = 0;
};

struct TestHost : ShowEditorHost
{
    TestHost (VfxOutputManager& manager, const juce::File& folder, const DisplayProvider& d,
              FileOperations& ops)
        : displayProvider (d), repository (folder.getChildFile ("visuals")),
          session (
              manager, &repository, folder.getChildFile ("shows"), [this] { return nowMs; }, d, ops)
    {
    }

    ShowSession& showSession() override { return session; }
    const ScriptRepository* scriptRepository() const override { return &repository; }
    juce::String selectedVisualId() const override { return openVisual; }
    void addShaderNode (const juce::String& id) override { session.addVisualToShow (id); }
    void addShowMedia() override { ++mediaDialogs; }
    void addShowText() override { ++textDialogs; }
    void showExchangeMenu (juce::Component&) override { ++exchangeMenus; }
    juce::Image nodeThumbnail (const PlaylistItem&) override { return {}; }
    juce::Image thumbnailFor (const juce::String&) override { return {}; }
    std::vector<DisplayInfo> displays() const override { return enumerateDisplays (displayProvider); }

    const DisplayProvider& displayProvider;
    ScriptRepository repository;
    double nowMs = 1000.0;
    ShowSession session;
    juce::String openVisual;
    int mediaDialogs = 0, textDialogs = 0, exchangeMenus = 0;
};

// Counts the cards deleted: a card's deletion reaches its listeners, whichever code deletes it.
struct DeletionCounter : juce::ComponentListener
{
    void componentBeingDeleted (juce::Component&) override { ++deleted; }
    int deleted = 0;
};

struct ShowEditor : ::testing::Test
{
    void SetUp() override
    {
        folder = kelvotest::freshFolder ("show-editor");
        manager = std::make_unique<VfxOutputManager> (folder.getChildFile ("outputs.json"), displays);
        host = std::make_unique<TestHost> (*manager, folder, displays, writes);
        auto& s = host->session;
        s.onStatus = [this] (const juce::String& text) { status = text; };
        // Wired as the workspace wires it.
        s.onNodesRebuilt = [this]
        {
            if (editor != nullptr)
                editor->rebuildNodeCards();
        };
        s.onSelectNode = [this] (int index)
        {
            if (editor != nullptr)
                editor->selectNode (index);
        };
        s.onPlayState = [this] (int index, bool running)
        {
            if (editor != nullptr)
                editor->setPlayState (index, running);
        };
        editor = std::make_unique<ShowEditorContent> (*host);
        editor->setBounds (0, 0, 1400, 700);
    }
    void TearDown() override
    {
        editor.reset();
        host.reset();
        manager.reset();
        kelvotest::pinMesaDriver();
    }

    ShowSession& session() { return host->session; }
    std::vector<PlaylistItem>& items() { return session().currentShow.items; }
    juce::String savedName()
    {
        const auto loaded = ShowFiles::load (session().currentShowFile);
        return loaded ? loaded->name : juce::String ("<none>");
    }
    juce::String firstVisualId() { return host->repository.getScripts().front().id; }

    TwoDisplays displays;
    CountingWrites writes;
    juce::File folder;
    std::unique_ptr<VfxOutputManager> manager;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<ShowEditorContent> editor;
    juce::String status;
    // Outlives the editor: cards still waiting to be deleted at the end of a test report to it.
    DeletionCounter deletions;
};

TEST_F (ShowEditor, TheToolbarWritesTheShowThroughAtOnce)
{
    EXPECT_EQ (editor->getSelectedNode(), -1);
    EXPECT_EQ (editor->parameterHeading.getText(), tr ("PARAMETER – keine Node gewählt"));
    EXPECT_TRUE (editor->getNodeCards().isEmpty());
    ASSERT_FALSE (editor->getPaletteCards().isEmpty());

    // "+ Shader" without palette or workspace selection refuses; with the workspace's it adds.
    editor->addShaderButton.onClick();
    EXPECT_EQ (status, tr ("Erst einen Shader wählen."));
    EXPECT_TRUE (items().empty());
    host->openVisual = firstVisualId();
    editor->addShaderButton.onClick();
    ASSERT_EQ (items().size(), 1u);
    EXPECT_EQ (items()[0].scriptId, firstVisualId());
    EXPECT_EQ (editor->getSelectedNode(), 0);

    // A palette selection wins over the workspace's.
    const auto& palette = editor->getPaletteCards();
    const auto other = palette[palette.size() - 1]->getId();
    editor->setSelectedPaletteId (other);
    editor->addShaderButton.onClick();
    ASSERT_EQ (items().size(), 2u);
    EXPECT_EQ (items()[1].scriptId, other);
    EXPECT_EQ (editor->getSelectedNode(), 1);

    // Every keystroke in the name field saves; the file is named by the id, not the name.
    const auto writesBefore = writes.writes;
    for (const char* typed : { "M", "Me", "Mein Set" })
    {
        editor->nameField.setText (typed, true);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return savedName() == typed; }, waitMs)) << typed;
    }
    EXPECT_EQ (writes.writes - writesBefore, 3);
    EXPECT_EQ (session().currentShowFile.getFileNameWithoutExtension(), session().currentShow.id);

    // A random-order show loads with Loop off; the switch writes 1 or 0.
    session().currentShow.mode = 2;
    session().commitShow();
    editor->newButton.onClick();
    EXPECT_EQ (editor->nameField.getText(), "Show");
    EXPECT_TRUE (editor->loopSwitch.getToggleState());
    EXPECT_TRUE (items().empty());
    EXPECT_TRUE (editor->getNodeCards().isEmpty());
    editor->showLoadMenu();
    juce::PopupMenu::dismissAllActiveMenus();
    editor->loadMenuChoice (2);
    EXPECT_EQ (editor->nameField.getText(), "Mein Set");
    EXPECT_FALSE (editor->loopSwitch.getToggleState());
    editor->loopSwitch.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (session().currentShow.mode, 1);
    editor->loopSwitch.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (session().currentShow.mode, 0);

    editor->addSlideshowButton.onClick();
    editor->addTextButton.onClick();
    editor->exchangeButton.onClick();
    EXPECT_EQ (host->mediaDialogs + host->textDialogs + host->exchangeMenus, 3);

    // Play on an empty show refuses; on a show it starts and the button says so.
    editor->newButton.onClick();
    editor->playButton.onClick();
    EXPECT_EQ (status, tr ("Show ist leer – erst Shader hinzufügen."));
    EXPECT_EQ (editor->playButton.getButtonText(), tr ("▶ Abspielen"));
    session().addVisualToShow (firstVisualId());
    editor->playButton.onClick();
    EXPECT_EQ (editor->playButton.getButtonText(), tr ("▶ Läuft"));
    editor->stopButton.onClick();
    EXPECT_EQ (editor->playButton.getButtonText(), tr ("▶ Abspielen"));
}

TEST_F (ShowEditor, TheLoadMenuOffersTheSavedShowsAndLoadsTheChosenOne)
{
    editor->showLoadMenu();
    EXPECT_TRUE (editor->getLoadMenuFiles().isEmpty());
    juce::PopupMenu::dismissAllActiveMenus();
    editor->loadMenuChoice (1); // the disabled entry
    EXPECT_TRUE (items().empty());

    session().currentShow.name = "Erste";
    session().addText ("Eins");
    const auto first = session().currentShowFile;
    editor->newButton.onClick();
    editor->nameField.setText ("Zweite", true);
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return session().getFiles().list().size() == 2; }, waitMs));

    editor->showLoadMenu();
    juce::PopupMenu::dismissAllActiveMenus();
    const auto& offered = editor->getLoadMenuFiles();
    ASSERT_EQ (offered.size(), 2);
    const auto position = offered.indexOf (first);
    ASSERT_GE (position, 0);
    editor->loadMenuChoice (position + 2);
    EXPECT_EQ (editor->nameField.getText(), "Erste");
    EXPECT_EQ (editor->getNodeCards().size(), 1);
    editor->loadMenuChoice (0); // dismissed
    EXPECT_EQ (editor->nameField.getText(), "Erste");
}

TEST_F (ShowEditor, NodeCardsEditTheirNodeAndDropsReplaceOrAppend)
{
    for (const char* id : { "a", "b", "c" })
        session().addVisualToShow (id);
    ASSERT_EQ (editor->getNodeCards().size(), 3);
    EXPECT_EQ (editor->getSelectedNode(), 2);

    auto* card = editor->getNodeCards()[0];
    struct UnitCase
    {
        int id;
        int unit;
        bool quantize;
    };
    for (const auto& c : { UnitCase{ 2, 1, true }, UnitCase{ 1, 0, false }, UnitCase{ 5, 4, true } })
    {
        card->unit.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (items()[0].unit, c.unit);
        EXPECT_EQ (items()[0].quantize, c.quantize);
    }
    card->monitor.setSelectedId (NodeCard::firstDisplayId + 1, juce::sendNotificationSync);
    EXPECT_EQ (items()[0].targetDisplay, 1);
    card->monitor.setSelectedId (NodeCard::allDisplaysId, juce::sendNotificationSync);
    EXPECT_EQ (items()[0].targetDisplay, -1);
    card->duration.setValue (12.5, juce::sendNotificationSync);
    card->transition.setSelectedId (3, juce::sendNotificationSync);
    card->transitionSeconds.setValue (2.3, juce::sendNotificationSync);
    EXPECT_EQ (items()[0].duration, 12.5);
    EXPECT_EQ (items()[0].transition, 2);
    EXPECT_NEAR (items()[0].transitionSeconds, 2.3, 1e-9);
    EXPECT_EQ (ShowFiles::load (session().currentShowFile)->items[0].duration, 12.5);

    // A target display that no longer exists shows no entry.
    items()[1].targetDisplay = 5;
    session().commitShow();
    editor->rebuildNodeCards();
    EXPECT_EQ (editor->getNodeCards()[1]->monitor.getSelectedId(), 0);

    // Moving keeps the selected position; the ends do not move.
    editor->selectNode (1);
    editor->getNodeCards()[0]->leftButton.onClick();
    editor->getNodeCards()[2]->rightButton.onClick();
    EXPECT_EQ (items()[0].scriptId + items()[1].scriptId + items()[2].scriptId, "abc");
    editor->getNodeCards()[1]->rightButton.onClick();
    EXPECT_EQ (items()[0].scriptId + items()[1].scriptId + items()[2].scriptId, "acb");
    EXPECT_EQ (editor->getSelectedNode(), 1);
    EXPECT_TRUE (editor->getNodeCards()[1]->selected);

    // Drops: an empty description is refused; on a card it replaces, beside the cards it appends.
    const juce::DragAndDropTarget::SourceDetails empty (juce::var (""), nullptr, {});
    const juce::DragAndDropTarget::SourceDetails plasma (juce::var ("plasma"), nullptr, {});
    EXPECT_FALSE (editor->getNodeCards()[0]->isInterestedInDragSource (empty));
    items()[0].source = "old";
    editor->getNodeCards()[0]->itemDropped (plasma);
    EXPECT_EQ (items()[0].scriptId, "plasma");
    EXPECT_TRUE (items()[0].source.isEmpty());
    EXPECT_EQ (items().size(), 3u);
    auto* area = dynamic_cast<NodeArea*> (editor->getNodeCards()[0]->getParentComponent());
    ASSERT_NE (area, nullptr);
    EXPECT_FALSE (area->isInterestedInDragSource (empty));
    area->itemDropped (plasma);
    ASSERT_EQ (items().size(), 4u);
    EXPECT_EQ (items()[3].scriptId, "plasma");
    EXPECT_EQ (editor->getSelectedNode(), 3);

    // Deleting the selected last node selects the new last one; the only node, none.
    editor->getNodeCards()[3]->removeButton.onClick();
    EXPECT_EQ (items().size(), 3u);
    EXPECT_EQ (editor->getSelectedNode(), 2);
    while (items().size() > 1)
        editor->getNodeCards()[0]->removeButton.onClick();
    editor->getNodeCards()[0]->removeButton.onClick();
    EXPECT_EQ (editor->getSelectedNode(), -1);
    EXPECT_TRUE (ShowFiles::load (session().currentShowFile)->items.empty());

    // Equal names, equal colours.
    EXPECT_EQ (nameColour ("Tunnel", 0.45f), nameColour ("Tunnel", 0.45f));
    EXPECT_NE (nameColour ("Tunnel", 0.45f), nameColour ("Plasma", 0.45f));
}

TEST_F (ShowEditor, TheOverlayEditorReadsWithoutSavingAndWritesColoursAndLabels)
{
    session().addText ("Hallo");
    session().addImages ({ folder.getChildFile ("bild.png") });
    auto emptyText = showrecipes::makeTextItem ("x", -1);
    emptyText.overlay.text = {};
    items().push_back (emptyText);
    session().commitShow();
    editor->rebuildNodeCards();

    // A text node without text opens in the inspector.
    editor->selectNode (2);
    EXPECT_TRUE (editor->inspector.isVisible());
    EXPECT_FALSE (editor->overlayEditor.isVisible());

    const auto before = writes.writes;
    editor->selectNode (0);
    ASSERT_TRUE (editor->overlayEditor.isVisible());
    auto& overlay = editor->overlayEditor;
    EXPECT_EQ (overlay.title.getText(), tr ("Text-Overlay"));
    EXPECT_EQ (overlay.fontSize.getValue(), 8.5);
    EXPECT_EQ (overlay.speed.getValue(), 100.0);
    EXPECT_EQ (overlay.speed.getMinimum(), 10.0);
    EXPECT_EQ (overlay.speed.getMaximum(), 400.0);
    EXPECT_EQ (overlay.textColour.getText(), "ffffffff");
    EXPECT_EQ (overlay.backgroundColour.getText(), "0");
    EXPECT_EQ (writes.writes, before) << "loading a node saves nothing";

    struct ColourCase
    {
        const char* typed;
        juce::uint32 expected;
    };
    for (const auto& c : { ColourCase{ "ff00ff", 0xffffffff }, ColourCase{ "ffff00ff", 0xffff00ff },
                           ColourCase{ "#FF00FF00", 0xff00ff00 }, ColourCase{ " 80 10 20 30 ", 0x80102030 },
                           ColourCase{ "1234567890", 0x34567890 } })
    {
        SCOPED_TRACE (c.typed);
        overlay.textColour.setText (c.typed, true);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil (
            [&] {
                return ShowFiles::load (session().currentShowFile)->items[0].overlay.textColour == c.expected;
            },
            waitMs));
    }

    const juce::String longText ("Ein Text mit mehr als vierundzwanzig Zeichen");
    overlay.text.setText (longText, true);
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return items()[0].overlay.text == longText; }, waitMs));
    EXPECT_EQ (items()[0].label, tr ("Text") + ": " + longText.substring (0, 24));
    overlay.x.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (items()[0].overlay.x, 0.25f);

    // An image node: its label stays, only the image's fields are written.
    editor->selectNode (1);
    EXPECT_EQ (overlay.title.getText(), tr ("Bild / Slideshow"));
    EXPECT_EQ (overlay.mediaPath.getText(), folder.getChildFile ("bild.png").getFullPathName());
    overlay.fit.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (items()[1].overlay.fitMode, 2);
    EXPECT_EQ (items()[1].label, "bild");

    // A node index that is gone makes a late change do nothing.
    session().removeShowItem (2);
    session().removeShowItem (1);
    overlay.loadNode (1);
    const auto x = items()[0].overlay.x;
    const auto writesBeforeLateChange = writes.writes;
    overlay.x.setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (items()[0].overlay.x, x);
    EXPECT_EQ (writes.writes, writesBeforeLateChange);
}

TEST_F (ShowEditor, TheInspectorWritesSourceAndValuesBackAndReSendsTheLiveNode)
{
    const juce::String source = R"(/*{ "INPUTS": [ { "NAME": "level", "TYPE": "float", "DEFAULT": 0.3 } ] }*/
void main() { gl_FragColor = vec4 (level * 0.5, 0.25, 1.0, 1.0); }
)";
    session().addVisualToShow ("custom");
    session().addVisualToShow ("second");
    items()[0].source = source;
    session().commitShow();
    const auto before = writes.writes;
    editor->selectNode (0);
    EXPECT_EQ (writes.writes, before) << "filling the inspector saves nothing";
    EXPECT_EQ (editor->parameterHeading.getText(), tr ("PARAMETER – ") + items()[0].label);
    ASSERT_FALSE (editor->inspector.getRows().empty());
    const auto found = constscan::scan (source);
    ASSERT_GE (found.size(), 2u);

    // One value for the first constant; the others keep their scanned values.
    editor->inspector.onConstantsChanged ({ 0.75 });
    EXPECT_EQ (items()[0].source, constscan::applyValues (source, found, { 0.75 }));
    EXPECT_NE (items()[0].source, source);
    EXPECT_TRUE (items()[0].source.contains ("0.75"));
    // Again from the kept source: the result depends only on the current values.
    editor->inspector.onConstantsChanged ({ 0.625 });
    EXPECT_EQ (items()[0].source, constscan::applyValues (source, found, { 0.625 }));
    EXPECT_FALSE (items()[0].source.contains ("0.75"));
    EXPECT_EQ (ShowFiles::load (session().currentShowFile)->items[0].source, items()[0].source);

    auto values = juce::var (new juce::DynamicObject());
    values.getDynamicObject()->setProperty ("level", 0.9);
    editor->inspector.setParameterValues (values);
    editor->inspector.onParametersChanged ({});
    EXPECT_NEAR ((double)items()[0].params["level"], 0.9, 1e-6);

    // The live node of a running show goes out again with the change; another node does not.
    session().startShow();
    session().tick (0, 0);
    ASSERT_EQ (session().getCurrentItemIndex(), 0);
    const auto id = manager->outputs[0].id;
    values.getDynamicObject()->setProperty ("level", 0.1);
    editor->inspector.setParameterValues (values);
    editor->inspector.onParametersChanged ({});
    EXPECT_NEAR ((double)manager->findOutputScene (id)->layers[0].instance.params["level"], 0.1, 1e-6);
    editor->selectNode (1);
    editor->inspector.onParametersChanged ({});
    EXPECT_EQ (manager->findOutputScene (id)->layers[0].instance.scriptId, "custom");

    // The live node deleted through its card while playing (ASan watches the handler).
    editor->setPlayState (0, true);
    EXPECT_TRUE (editor->getNodeCards()[0]->live);
    editor->getNodeCards()[1]->removeButton.onClick();
    editor->getNodeCards()[0]->removeButton.onClick();
    EXPECT_TRUE (editor->getNodeCards().isEmpty());
    EXPECT_EQ (session().getCurrentItemIndex(), -1);
    session().tick (0, 0);
    EXPECT_TRUE (session().isPlaying()) << "an emptied show waits";
    session().stopShow();
}
TEST_F (ShowEditor, AUserBuildsAShowInTheEditorAndPlaysItOnTheBeats)
{
    ShowDialogs dialogs (session());
    // "+ Shader" with a palette card chosen, a card dropped onto the strip, "+ Text", and a
    // slideshow of a generated PNG and WebP.
    const auto& palette = editor->getPaletteCards();
    ASSERT_GE (palette.size(), 2);
    editor->setSelectedPaletteId (palette[0]->getId());
    editor->addShaderButton.onClick();
    auto* area = dynamic_cast<NodeArea*> (editor->getNodeCards()[0]->getParentComponent());
    ASSERT_NE (area, nullptr);
    area->itemDropped ({ juce::var (palette[1]->getId()), palette[1], {} });
    dialogs.textEntered (1, "Willkommen");

    juce::Image red (juce::Image::RGB, 16, 9, false);
    red.clear (red.getBounds(), juce::Colours::red);
    const auto png = folder.getChildFile ("red.png");
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, out));
    }
    std::vector<std::uint8_t> blue;
    for (int i = 0; i < 16 * 9; ++i)
        blue.insert (blue.end(), { 0, 0, 255, 255 });
    std::uint8_t* encoded = nullptr;
    const auto size = WebPEncodeLosslessRGBA (blue.data(), 16, 9, 16 * 4, &encoded);
    const auto webp = folder.getChildFile ("blue.webp");
    ASSERT_TRUE (webp.replaceWithData (encoded, size));
    WebPFree (encoded);
    dialogs.imagesChosen ({ png, webp });
    ASSERT_EQ (editor->getNodeCards().size(), 5);
    EXPECT_EQ (editor->getSelectedNode(), 4);

    // Units through the cards: beats for all, two for the first visual; Loop off.
    for (int i = 0; i < 5; ++i)
    {
        auto* card = editor->getNodeCards()[i];
        card->unit.setSelectedId (2, juce::sendNotificationSync);
        card->duration.setValue (i == 0 ? 2.0 : 1.0, juce::sendNotificationSync);
    }
    editor->loopSwitch.setToggleState (false, juce::sendNotificationSync);
    const auto saved = ShowFiles::load (session().currentShowFile);
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (juce::JSON::toString (saved->toVar()), juce::JSON::toString (session().currentShow.toVar()));

    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    auto track = kelvotest::makeToneTrack (60.0, 0.0, 0.0f);
    track->bpm = 120.0;
    auto& deck = engine.getDeck (0);
    deck.installTrack (track);
    deck.setBeatgrid (120.0, 0.0, 0.0, 0.0);
    VfxEngine visuals (engine);
    visuals.startAudioAnalysis(); // as the studio does
    deck.togglePlay();

    editor->playButton.onClick();
    EXPECT_EQ (editor->playButton.getButtonText(), tr ("▶ Läuft"));
    // The workspace's 8 Hz tick; the engine marks its caller as the audio thread, so the audio
    // of each tick period is rendered on a thread of its own.
    std::vector<std::int64_t> beats;
    FeatureSnapshot snapshot;
    // The show lasts 2 + 1 + 1 + 1 + 1 beats after the first; each tick renders a quarter of a
    // beat at 120 BPM. Twice that much audio is allowed however slowly the machine renders it.
    constexpr int showBeats = 2 + 1 + 1 + 1 + 1 + 1;
    constexpr int ticksPerBeat = 4;
    for (int ticks = 0; session().isPlaying() && ticks < 2 * showBeats * ticksPerBeat; ++ticks)
    {
        std::thread audio (
            [device]
            {
                for (int i = 0; i < 21; ++i)
                    device->process (256);
            });
        audio.join();
        host->nowMs += 125.0;
        visuals.getFeatureSnapshot (snapshot);
        const auto before = session().getCurrentItemIndex();
        session().tick (snapshot.beatCount, snapshot.barCount);
        if (session().getCurrentItemIndex() != before && session().getCurrentItemIndex() >= 0)
        {
            beats.push_back (snapshot.beatCount);
            EXPECT_TRUE (editor->getNodeCards()[session().getCurrentItemIndex()]->live);
        }
    }
    deck.togglePlay();
    ASSERT_EQ (beats.size(), 5u);
    EXPECT_EQ (beats[1] - beats[0], 2);
    for (size_t i = 2; i < beats.size(); ++i)
        EXPECT_EQ (beats[i] - beats[i - 1], 1);
    // Not looping: the show ended by itself and left its last picture (the WebP) on both outputs.
    EXPECT_FALSE (session().isPlaying());
    EXPECT_EQ (editor->playButton.getButtonText(), tr ("▶ Abspielen"));
    ASSERT_FALSE (manager->outputs.empty());
    for (const auto& output : manager->outputs)
    {
        ASSERT_NE (manager->findOverlay (output.id), nullptr);
        EXPECT_EQ (manager->findOverlay (output.id)->mediaPath, webp.getFullPathName());
    }
    // Stop switches every output the show used off.
    editor->stopButton.onClick();
    for (const auto& output : manager->outputs)
        EXPECT_FALSE (output.enabled);
}

// A show as long as a show can be gets its cards in slices: between two slices the message loop
// answers what was posted to it, a rebuild or a play state in the middle of it holds, the editor
// says how many cards are there, and at the end every node has its card, in order and on its own
// place in the strip. Replacing it by another long show or by an empty one deletes the old cards
// in slices too, while the loop answers.
TEST_F (ShowEditor, ALongShowsCardsArriveWhileTheMessageLoopAnswers)
{
    const auto fill = [this] (int count)
    {
        items().clear();
        for (int i = 0; i < count; ++i)
        {
            PlaylistItem item;
            item.label = "Node " + juce::String (i);
            item.duration = NodeCard::minDuration + NodeCard::durationStep * (i % 200);
            item.unit = i % 5;
            items().push_back (item);
        }
    };
    fill ((int)VfxPlaylist::maxItems);
    editor->selectNode (7);
    editor->rebuildNodeCards();
    // The first cards (what the strip shows) are there at once, the rest still to come.
    EXPECT_GE (editor->getNodeCards().size(), ShowEditorContent::cardsBuiltAtOnce);
    EXPECT_LT (editor->getNodeCards().size(), (int)items().size());
    EXPECT_TRUE (editor->isBuildingNodeCards());
    EXPECT_TRUE (editor->getNodeCards()[7]->selected);

    // A message posted answers itself and posts the next one while cards are still to come: each
    // answer is a turn of the loop. Halfway one answer takes a node away (the list is rebuilt) and
    // plays a node whose card is not built yet.
    struct Probe
    {
        int answersWhileBuilding = 0, mostCardsInATurn = 0, lastCount = -1, liveIndex = -1;
        int progressShownRight = 0;
        bool rebuilt = false;
    };
    Probe probe;
    kelvotest::MessageLoopProbe loop;
    loop.runUntil (
        [this] { return !editor->isBuildingNodeCards() && editor->retiringNodeCards() == 0; }, 4 * 60 * 1000,
        [this, &probe]
        {
            const auto count = editor->getNodeCards().size();
            if (probe.lastCount >= 0)
                probe.mostCardsInATurn = juce::jmax (probe.mostCardsInATurn, count - probe.lastCount);
            probe.lastCount = count;
            if (!editor->isBuildingNodeCards())
                return;
            ++probe.answersWhileBuilding;
            const auto expected = tr ("Karten werden aufgebaut … %1 von %2")
                                      .replace ("%1", juce::String (count))
                                      .replace ("%2", juce::String ((int)items().size()));
            if (editor->cardProgress.isVisible() && editor->cardProgress.getText() == expected)
                ++probe.progressShownRight;
            if (!probe.rebuilt && count >= 64)
            {
                probe.rebuilt = true;
                items().erase (items().begin() + 3);
                editor->rebuildNodeCards();
                probe.liveIndex = (int)items().size() - 2;
                editor->setPlayState (probe.liveIndex, true);
                probe.lastCount = editor->getNodeCards().size();
            }
        });
    const int liveIndex = probe.liveIndex;
    EXPECT_TRUE (probe.rebuilt);

    ASSERT_FALSE (editor->isBuildingNodeCards());
    const auto& cards = editor->getNodeCards();
    ASSERT_EQ (cards.size(), (int)items().size());
    for (int i = 0; i < cards.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (cards[i]->getIndex(), i);
        EXPECT_EQ (cards[i]->getX(), ShowEditorContent::nodeStripInset + ShowEditorContent::nodePitch * i);
        EXPECT_EQ (cards[i]->duration.getValue(), items()[(size_t)i].duration);
        EXPECT_EQ (cards[i]->unit.getSelectedId(), items()[(size_t)i].unit + 1);
        EXPECT_EQ (cards[i]->selected, i == 7);
        EXPECT_EQ (cards[i]->live, i == liveIndex);
        EXPECT_EQ (cards[i]->getParentComponent(), cards[0]->getParentComponent());
    }
    ASSERT_NE (cards[0]->getParentComponent(), nullptr);
    EXPECT_EQ (cards[0]->getParentComponent()->getNumChildComponents(), cards.size());
    EXPECT_GE (cards[0]->getParentComponent()->getWidth(), cards.getLast()->getRight());
    // Many turns answered while the cards came, each turn adding but a share of them.
    EXPECT_GT (probe.answersWhileBuilding, 10);
    EXPECT_LT (probe.mostCardsInATurn, cards.size() / 10);
    // Each of those turns showed the count of the cards there; done, the text is gone.
    EXPECT_EQ (probe.progressShownRight, probe.answersWhileBuilding);
    EXPECT_FALSE (editor->cardProgress.isVisible());
    std::cout << "cards " << cards.size() << ", turns while building " << probe.answersWhileBuilding
              << ", longest turn gap " << loop.longestGapMs << " ms, most cards in a turn "
              << probe.mostCardsInATurn << std::endl;

    auto* strip = editor->nodeViewport.getViewedComponent();
    ASSERT_NE (strip, nullptr);
    const auto visibleChildren = [strip]
    {
        int visible = 0;
        for (auto* child : strip->getChildren())
            visible += child->isVisible() ? 1 : 0;
        return visible;
    };
    for (const int next : { (int)VfxPlaylist::maxItems, 0 })
    {
        SCOPED_TRACE (next);
        const int old = editor->getNodeCards().size();
        ASSERT_GT (old, 1000);
        deletions.deleted = 0;
        for (auto* card : editor->getNodeCards())
            card->addComponentListener (&deletions);
        fill (next);
        const auto rebuildStart = juce::Time::getMillisecondCounterHiRes();
        editor->rebuildNodeCards();
        const auto rebuildMs = juce::Time::getMillisecondCounterHiRes() - rebuildStart;
        // The old cards left the strip at once, but the rebuild deleted at most a share of them.
        const int deletedByRebuild = deletions.deleted;
        EXPECT_LT (deletedByRebuild, old / 10);
        EXPECT_EQ (visibleChildren(), editor->getNodeCards().size());

        int answersWhileDeleting = 0, mostDeletedInATurn = 0, lastDeleted = deletedByRebuild;
        kelvotest::MessageLoopProbe loopWhileDeleting;
        loopWhileDeleting.runUntil (
            [this, old] { return deletions.deleted >= old && !editor->isBuildingNodeCards(); }, 4 * 60 * 1000,
            [&, old]
            {
                mostDeletedInATurn = juce::jmax (mostDeletedInATurn, deletions.deleted - lastDeleted);
                lastDeleted = deletions.deleted;
                if (deletions.deleted < old)
                    ++answersWhileDeleting;
            });

        EXPECT_EQ (deletions.deleted, old);
        EXPECT_EQ (editor->retiringNodeCards(), 0);
        EXPECT_GT (answersWhileDeleting, 10);
        EXPECT_LT (mostDeletedInATurn, old / 10);
        const auto& now = editor->getNodeCards();
        ASSERT_EQ (now.size(), next);
        EXPECT_EQ (strip->getNumChildComponents(), next);
        for (int i = 0; i < now.size(); ++i)
            if (now[i]->getIndex() != i || now[i]->duration.getValue() != items()[(size_t)i].duration)
            {
                ADD_FAILURE() << "card " << i << " is not its node's";
                break;
            }
        EXPECT_FALSE (editor->cardProgress.isVisible());
        std::cout << "replaced " << old << " cards by " << next << ": rebuild call " << rebuildMs
                  << " ms, turns while deleting " << answersWhileDeleting << ", longest turn gap "
                  << loopWhileDeleting.longestGapMs << " ms, most deleted in a turn " << mostDeletedInATurn
                  << std::endl;
    }
}

// A show of up to the cards built at once is whole in the call that rebuilds it: nothing is
// left for a later turn.
TEST_F (ShowEditor, ASmallShowsCardsAreThereAtOnce)
{
    for (const int count : { 0, 1, 3, ShowEditorContent::cardsBuiltAtOnce })
    {
        SCOPED_TRACE (count);
        items().assign ((size_t)count, PlaylistItem{});
        editor->rebuildNodeCards();
        EXPECT_EQ (editor->getNodeCards().size(), count);
        EXPECT_FALSE (editor->isBuildingNodeCards());
        EXPECT_FALSE (editor->cardProgress.isVisible());
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (editor->getNodeCards()[i]->getIndex(), i);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (editor->getNodeCards().size(), count);
        // The cards of the list before are gone from the strip by then.
        EXPECT_EQ (editor->nodeViewport.getViewedComponent()->getNumChildComponents(), count);
    }
}

} // namespace
} // namespace vfx
