// Shows in the live workspace as a user builds and plays them: the SHOW section's editor, nodes
// added from the open visual, by a drop and as text, played on the beats of a 120 BPM deck on
// the test audio device with the workspace's clock stepped by hand, stopped, replayed from the
// saved-show row; and the workspace closed while its show runs, which stops it.

#include "audio/tests/ToneTrack.h"
#include "settings/Localisation.h"
#include "vfx/engine/output/VfxOutputWindow.h"
#include "vfx/workspace/tests/LiveWorkspaceTestSupport.h"

#include <thread>

using studiotest::Studio;
using studiotest::waitFor;
using vfx::VfxLiveWorkspace;

namespace
{
constexpr int blockSamples = 256;
constexpr double sampleRate = 44100.0;
constexpr double tickMs = 1000.0 / VfxLiveWorkspace::tickHz;
constexpr double deckBpm = 120.0;
constexpr double ticksPerBeat = 60000.0 / deckBpm / tickMs;

juce::String json (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

// Answers the open modal text dialog as the user types and confirms.
bool answerTextDialog (const juce::String& text)
{
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    if (dialog == nullptr || dialog->getTextEditor ("text") == nullptr)
        return false;
    dialog->getTextEditor ("text")->setText (text);
    dialog->exitModalState (1);
    return true;
}

struct ShowStudio : Studio
{
    void SetUp() override
    {
        Studio::SetUp();
        ASSERT_NE (device, nullptr);
        auto track = kelvotest::makeToneTrack (60.0, 0.0, 0.0f);
        track->bpm = deckBpm;
        track->firstBeat = 0.0;
        track->firstDownbeat = 0.0;
        auto& deck = audio.getDeck (0);
        deck.installTrack (track);
        deck.setBeatgrid (deckBpm, 0.0, 0.0, 0.0);
    }

    // One tick period of audio rendered on a thread of its own (the engine marks its caller as
    // the audio thread), then the workspace's tick with that time on its clock.
    void audioTick()
    {
        const auto blockMs = blockSamples * 1000.0 / sampleRate;
        const int blocks = (int)(tickMs / blockMs);
        std::thread render (
            [this, blocks]
            {
                for (int i = 0; i < blocks; ++i)
                    device->process (blockSamples);
            });
        render.join();
        nowMs += blocks * blockMs;
        workspace->timerCallback();
    }

    juce::String outputOn (int display)
    {
        const auto* output = outputs().outputForDisplay (display);
        return output != nullptr && output->enabled ? output->id : juce::String();
    }
    const vfx::SceneLayer* layerOn (int display)
    {
        const auto* scene = outputs().findOutputScene (outputOn (display));
        return scene != nullptr && !scene->layers.empty() ? &scene->layers.back() : nullptr;
    }
    const vfx::ShowOverlay* overlayOn (int display) { return outputs().findOverlay (outputOn (display)); }
};
} // namespace

TEST_F (ShowStudio, AUserBuildsAShowInTheShowSectionPlaysItOnTheBeatsAndReplaysItFromItsRow)
{
    auto& w = make();
    show();
    // The test drives the tick.
    w.stopTimer();
    w.targetDisplay = -1;
    const auto own = addVisual ("Rot", studiotest::flatSource ("1.0, 0.0, 0.0"));
    const auto factory = factoryVisual();
    w.selectVisual (own);
    // An unsaved edit: the node takes the text the preview runs, not the stored one.
    const auto edited = studiotest::flatSource ("0.0, 1.0, 0.0");
    w.compileForPreview (edited);
    ASSERT_EQ (w.previewSource, edited);

    // The SHOW section holds the editor.
    w.showSectionButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.showEditor != nullptr && w.showEditor->isShowing(); }));
    auto& editor = *w.showEditor;
    EXPECT_TRUE (w.showArea.contains (editor.getBounds()));
    EXPECT_TRUE (w.pageViewport.getViewArea().intersects (editor.getBounds())) << "scrolled into view";

    // "+ Shader" with the open visual, a factory card dropped on the node strip, "+ Text".
    editor.addShaderButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentShow.items.size() == 1; }));
    auto* area = dynamic_cast<vfx::NodeArea*> (editor.nodeViewport.getViewedComponent());
    ASSERT_NE (area, nullptr);
    area->itemDropped ({ factory.id, &editor, { 20, 20 } });
    ASSERT_EQ (w.currentShow.items.size(), 2u);
    editor.addTextButton.triggerClick();
    ASSERT_TRUE (waitFor ([] { return answerTextDialog ("Hallo Studio"); }));
    ASSERT_TRUE (waitFor ([&] { return w.currentShow.items.size() == 3; }));

    const auto& items = w.currentShow.items;
    EXPECT_EQ (items[0].scriptId, own);
    EXPECT_EQ (items[0].source, edited);
    EXPECT_EQ (json (items[0].params), json (w.parameterInspector.getParameterValues()));
    EXPECT_EQ (items[1].scriptId, factory.id);
    EXPECT_TRUE (items[1].source.isEmpty()) << "only the open visual brings its text";
    EXPECT_TRUE (items[1].params.isVoid());
    EXPECT_EQ (items[2].overlay.text, "Hallo Studio");
    // The editor shows the nodes and selects the last one; the band shows them too.
    EXPECT_EQ (editor.getNodeCards().size(), 3);
    EXPECT_EQ (editor.getSelectedNode(), 2);
    EXPECT_EQ (w.timelineStrip.nodeCount(), 3);

    // The name typed in the editor reaches the band's name on the next tick.
    tick (1);
    editor.nameField.setText ("Mein Set", true);
    ASSERT_TRUE (waitFor ([&] { return w.currentShow.name == "Mein Set"; }));
    tick (1);
    EXPECT_EQ (w.showNameLabel.getText(), "Mein Set");

    // One beat each, looping; the file follows.
    for (auto& item : w.currentShow.items)
    {
        item.unit = 1;
        item.duration = 1.0;
    }
    w.currentShow.mode = 1;
    w.session.commitShow();
    const auto file = w.session.currentShowFile;
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (w.showRows.size(), 1);
    EXPECT_EQ (w.showRows[0]->getFile(), file);
    EXPECT_EQ (w.showRows[0]->name.getText(), "Mein Set");

    audio.getDeck (0).togglePlay();
    w.playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.session.isPlaying(); }));
    EXPECT_EQ (w.playButton.getButtonText(), tr ("■ Stop"));
    EXPECT_EQ (w.showRows[0]->playButton.getButtonText(), juce::String::fromUTF8 ("■"));
    EXPECT_TRUE (outputOn (0).isEmpty()) << "nothing goes out before the next tick";

    struct Change
    {
        int node;
        std::int64_t beat;
    };
    std::vector<Change> changes;
    // Three nodes of a beat each, then the first again. Twice that much audio is allowed however
    // slowly the machine renders it.
    constexpr double loopBeats = 1.0 + 1.0 + 1.0 + 1.0;
    const int tickBudget = (int)(2.0 * loopBeats * ticksPerBeat);
    for (int ticks = 0; changes.size() < 4 && ticks < tickBudget; ++ticks)
    {
        const int before = w.session.getCurrentItemIndex();
        audioTick();
        const int now = w.session.getCurrentItemIndex();
        if (now == before || now < 0)
            continue;
        changes.push_back ({ now, visuals->getFeatureSnapshot().beatCount });
        SCOPED_TRACE (changes.size());
        EXPECT_EQ (w.timelineStrip.playingIndex, now);
        EXPECT_TRUE (editor.getNodeCards()[now]->live);
        EXPECT_TRUE (w.infoLabel.getText().endsWith (tr ("Show: Node") + " " + juce::String (now + 1) + "/3"))
            << w.infoLabel.getText();
        for (int d : { 0, 1 })
        {
            SCOPED_TRACE (d);
            const auto* layer = layerOn (d);
            ASSERT_NE (layer, nullptr);
            if (now == 2)
            {
                ASSERT_NE (overlayOn (d), nullptr);
                EXPECT_EQ (overlayOn (d)->text, "Hallo Studio");
                EXPECT_EQ (layer->instance.scriptId, factory.id) << "the text goes over the last visual";
                continue;
            }
            EXPECT_EQ (overlayOn (d), nullptr);
            EXPECT_EQ (layer->instance.scriptId, items[(size_t)now].scriptId);
            if (now == 0)
                EXPECT_EQ (layer->instance.isfSource, edited);
        }
        // The editor's preview follows the visual that went out.
        if (now == 1)
            EXPECT_EQ (w.previewSource, factory.source);
    }
    ASSERT_EQ (changes.size(), 4u);
    const std::vector<int> order{ 0, 1, 2, 0 };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        EXPECT_EQ (changes[i].node, order[i]);
        if (i > 0)
            EXPECT_EQ (changes[i].beat - changes[i - 1].beat, 1) << "node " << i;
    }

    // Stop switches the show's displays off.
    w.stopButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !w.session.isPlaying(); }));
    EXPECT_TRUE (outputOn (0).isEmpty());
    EXPECT_TRUE (outputOn (1).isEmpty());
    EXPECT_EQ (w.playButton.getButtonText(), tr ("▶ Abspielen"));
    EXPECT_EQ (w.showRows[0]->playButton.getButtonText(), juce::String::fromUTF8 ("▶"));
    EXPECT_FALSE (editor.getNodeCards()[0]->live);

    // A new show, then the saved one played from its row.
    editor.newButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentShow.items.empty(); }));
    EXPECT_EQ (editor.getNodeCards().size(), 0);
    w.showRows[0]->playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.session.isPlaying(); }));
    EXPECT_EQ (w.currentShow.items.size(), 3u);
    EXPECT_EQ (editor.getNodeCards().size(), 3);
    EXPECT_EQ (w.showRows[0]->playButton.getButtonText(), juce::String::fromUTF8 ("■"));
    audioTick();
    ASSERT_NE (layerOn (0), nullptr);
    EXPECT_EQ (layerOn (0)->instance.scriptId, own);
    w.showRows[0]->playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return !w.session.isPlaying(); }));
    EXPECT_TRUE (outputOn (0).isEmpty());
    audio.getDeck (0).togglePlay();
}

TEST_F (ShowStudio, TheWorkspaceClosedWhileItsShowRunsAndADialogIsOpenStopsTheShow)
{
    auto& w = make();
    show();
    w.stopTimer();
    w.targetDisplay = -1;
    w.ensureSectionEditors();
    ASSERT_NE (w.showEditor, nullptr);
    w.addShaderNode (factoryVisual().id);
    w.addShaderNode (factoryVisual().id);
    w.playButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.session.isPlaying(); }));
    tick (1);
    ASSERT_FALSE (outputOn (0).isEmpty());
    w.addShowText();
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

    // The dialog goes with its owner; its late completion finds nothing to add to.
    workspace.reset();
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (outputOn (0).isEmpty()) << "no display stays claimed for a show without controls";
    EXPECT_TRUE (outputOn (1).isEmpty());
}

// One screen or two, "+ Szene" twice, Play: an output the user closes, in any of the ways there
// are, stays closed while the show plays on into the other; Play again opens it.
TEST_F (ShowStudio, AnOutputTheUserClosesStaysClosedWhileTheShowPlaysOn)
{
    const auto id = addVisual ("Tunnel", studiotest::flatSource ("0.0, 1.0, 0.0"));
    auto& w = make();
    show();
    w.stopTimer();
    w.targetDisplay = -1;
    w.selectVisual (id);
    w.addSceneButton.triggerClick();
    w.addSceneButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return w.currentShow.items.size() == 2u; }));
    for (auto& item : w.currentShow.items)
    {
        item.unit = 0;
        item.duration = 1.0;
    }
    w.currentShow.mode = 1;
    w.session.commitShow();

    struct Close
    {
        const char* name;
        std::function<void (const juce::String& outputId)> close;
    };
    const Close ways[] = {
        { "Esc in the output window",
          [&] (const juce::String& o) {
              EXPECT_TRUE (outputs().getWindow (o)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
          } },
        { "the window's close button",
          [&] (const juce::String& o) { outputs().getWindow (o)->closeButtonPressed(); } },
        { "Active unticked in the routing panel",
          [&] (const juce::String& o)
          {
              auto config = *outputs().findOutput (o);
              config.enabled = false;
              outputs().updateOutput (config);
          } },
        { "the monitor tile's off button", [&] (const juce::String&) { w.tiles[1]->onOffButton.onClick(); } },
        { "the output removed", [&] (const juce::String& o) { outputs().removeOutput (o); } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        w.playButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return w.session.isPlaying(); }));
        tick (1);
        const auto closed = outputOn (1);
        ASSERT_FALSE (closed.isEmpty()) << "Play opens the show's displays, also one closed before";
        ASSERT_FALSE (outputOn (0).isEmpty());
        way.close (closed);
        tick (2);
        ASSERT_TRUE (outputOn (1).isEmpty());

        // Three seconds of a show of one-second nodes: it moves on at least twice.
        int steps = 0;
        for (int i = 0, last = w.session.getCurrentItemIndex(); i < 24; ++i)
        {
            tick (1);
            if (w.session.getCurrentItemIndex() != last)
            {
                ++steps;
                last = w.session.getCurrentItemIndex();
            }
            EXPECT_TRUE (outputOn (1).isEmpty()) << "tick " << i;
            if (const auto* output = outputs().outputForDisplay (1))
                if (auto* window = outputs().getWindow (output->id))
                    EXPECT_FALSE (window->isVisible()) << "tick " << i;
        }
        EXPECT_GE (steps, 2);
        EXPECT_TRUE (w.session.isPlaying());
        ASSERT_NE (layerOn (0), nullptr) << "the open output keeps getting the show";
        EXPECT_EQ (layerOn (0)->instance.scriptId, id);
        w.stopButton.triggerClick();
        ASSERT_TRUE (waitFor ([&] { return !w.session.isPlaying(); }));
    }
}
