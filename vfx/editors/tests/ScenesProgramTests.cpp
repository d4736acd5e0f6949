// The program side of the scenes page on a clock the test moves: take, cut, cues, the program
// lock, the crossfader, blackout, freeze, the recording switch and a show cued on the beats of
// a playing deck.

#include "audio/tests/ToneTrack.h"
#include "core/ThreadRole.h"
#include "settings/ThemeManager.h"
#include "vfx/editors/tests/ScenesTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using kelvotest::ScenesPage;
using vfx::ScenesWorkspaceTestAccess;

// The tick counts 63 and 7 in the take test are worked out from this step and have to change with
// it.
constexpr double tickMs = 16.0;

// An edit scene of one layer, so that it differs from the empty program scene.
void editOneLayer (ScenesWorkspaceTestAccess a)
{
    a.chooseScript (0);
    ScenesWorkspaceTestAccess::click (a.addLayerButton());
}

// Scenes are compared by the ids of their layers, in order. Nothing else in a scene is looked at,
// and a scene without layers gives an empty list.
juce::StringArray layerIds (const vfx::VisualScene& scene)
{
    juce::StringArray ids;
    for (const auto& layer : scene.layers)
        ids.add (layer.id);
    return ids;
}

void tick (ScenesPage& p, double ms = tickMs)
{
    // The clock moves before the page ticks, so the page sees the new time within this very tick.
    // Calling access().tick() directly ticks the page without time passing.
    p.clockMs += ms;
    p.access().tick();
}

juce::Colour textColourOf (juce::Button& b)
{
    return b.findColour (juce::TextButton::textColourOffId);
}
} // namespace

TEST (ScenesProgram, ATakeMixesOverItsDurationAndThenPutsTheEditSceneOnProgram)
{
    struct Case
    {
        double durationMs;
        int ticksToComplete; // ticks of 16 ms
    };
    // 1000 / 16 is 62.5, so the take still mixes after 62 ticks (992 ms) and ends on the 63rd
    // (1008 ms); 100 / 16 is 6.25, which gives 7. With a duration of 0 the first tick ends it, so
    // the loop below is skipped and nothing is divided by zero.
    for (const auto& c : { Case{ 1000.0, 63 }, Case{ 0.0, 1 }, Case{ 100.0, 7 } })
    {
        SCOPED_TRACE (c.durationMs);
        ScenesPage p;
        auto a = p.access();
        a.transitionDurationMs() = c.durationMs;
        editOneLayer (a);
        p.access().tick(); // the first tick only starts the clock
        ScenesWorkspaceTestAccess::click (a.takeButton());
        // Even a take of no duration is only started by the click; ending it is left to a tick.
        ASSERT_TRUE (a.transitionRunning());

        for (int i = 1; i < c.ticksToComplete; ++i)
        {
            tick (p);
            ASSERT_TRUE (a.transitionRunning()) << i;
            // Progress is linear in the time since the tick before the click: tick 3 of the 100 ms
            // take gives 48 / 100 = 0.48.
            const double expected = i * tickMs / c.durationMs;
            EXPECT_NEAR (a.crossfaderSlider().getValue(), expected, 1e-6);
            EXPECT_NEAR (a.view().transitionProgress.load(), expected, 1e-6);
            EXPECT_TRUE (a.programScene().layers.empty());
            if (i == 31) // 496 ms of 1000
                EXPECT_NEAR (a.crossfaderSlider().getValue(), 0.5, 0.01);
        }
        // This tick reaches or passes the duration, so the mix ends here and the edit scene moves
        // to program.
        tick (p);
        EXPECT_FALSE (a.transitionRunning());
        // The page, its view and the output manager each report a program scene, and all three
        // have to change in the same tick.
        EXPECT_EQ (layerIds (a.programScene()), layerIds (a.editScene()));
        EXPECT_EQ (layerIds (a.view().getProgramScene()), layerIds (a.editScene()));
        EXPECT_EQ (layerIds (p.visuals.outputManager->getProgramScene()), layerIds (a.editScene()));
        // Program now holds the edit scene, so the mix goes back to 0, ready for the next take.
        // The value is set, not computed, hence the exact comparison.
        EXPECT_EQ (a.crossfaderSlider().getValue(), 0.0);
        EXPECT_EQ (a.view().transitionProgress.load(), 0.0f);
    }
}

TEST (ScenesProgram, CutAndCueDuringATake)
{
    ScenesPage p;
    auto a = p.access();
    const auto stored = p.storeScene ("stored", "Gespeichert");
    a.storeChanged();
    editOneLayer (a);
    p.access().tick();

    // A cue goes on air at once and leaves the take running.
    ScenesWorkspaceTestAccess::click (a.takeButton());
    for (int i = 0; i < 10; ++i)
        tick (p);
    a.cueScene ("stored");
    EXPECT_EQ (layerIds (a.programScene()), layerIds (stored));
    EXPECT_EQ (layerIds (p.visuals.outputManager->getProgramScene()), layerIds (stored));
    // The cue puts the fader back to 0 although the take goes on, so a fader at 0 does not mean
    // that no take is running.
    EXPECT_EQ (a.crossfaderSlider().getValue(), 0.0);
    EXPECT_TRUE (a.transitionRunning());
    // The bound of 60 ticks (960 ms) turns a take that never ends into a failed check instead of
    // an endless loop.
    for (int i = 0; i < 60 && a.transitionRunning(); ++i)
        tick (p);
    EXPECT_FALSE (a.transitionRunning());
    // The take still ends on the edit scene, which replaces the scene cued in the middle of it.
    EXPECT_EQ (layerIds (a.programScene()), layerIds (a.editScene()));

    // A cut ends a running take at once.
    a.cueScene ("stored");
    // The cue above made program differ from the edit scene again; otherwise the cut would have
    // nothing visible to change.
    ScenesWorkspaceTestAccess::click (a.takeButton());
    for (int i = 0; i < 20; ++i)
        tick (p);
    // After 20 ticks (320 ms) the mix must be well under way, or the return to 0 after the cut
    // would prove nothing.
    ASSERT_GT (a.view().transitionProgress.load(), 0.2f);
    ScenesWorkspaceTestAccess::click (a.cutButton());
    EXPECT_FALSE (a.transitionRunning());
    EXPECT_EQ (layerIds (a.programScene()), layerIds (a.editScene()));
    EXPECT_EQ (layerIds (p.visuals.outputManager->getProgramScene()), layerIds (a.editScene()));
    EXPECT_EQ (a.view().transitionProgress.load(), 0.0f);
    // One more tick shows that the cut really dropped the take: a leftover one would move the
    // progress away from 0 again.
    tick (p);
    EXPECT_EQ (a.view().transitionProgress.load(), 0.0f);

    // An unknown id changes nothing.
    a.cueScene ("nowhere");
    EXPECT_EQ (layerIds (a.programScene()), layerIds (a.editScene()));
}

TEST (ScenesProgram, TheLockStopsTakeAndCutButNotCuesOrTheRemoteCrossfader)
{
    ScenesPage p;
    auto a = p.access();
    const auto stored = p.storeScene ("stored", "Gespeichert");
    a.storeChanged();
    editOneLayer (a);
    p.access().tick();

    ScenesWorkspaceTestAccess::click (a.programLockToggle());
    EXPECT_FALSE (a.takeButton().isEnabled());
    EXPECT_FALSE (a.cutButton().isEnabled());
    EXPECT_FALSE (a.crossfaderSlider().isEnabled());

    // The handlers are called directly because a disabled button would swallow a real click. The
    // lock therefore has to hold in the actions themselves, whether they are reached by button,
    // key or control id.
    const std::function<void()> blocked[] = {
        [&] { a.takeButton().onClick(); },
        [&] { a.cutButton().onClick(); },
        [&] { p.page->keyPressed (juce::KeyPress (' ')); },
        [&] { p.page->keyPressed (juce::KeyPress ('c')); },
        [&] { a.controls().fire ("vfx.take"); },
        [&] { a.controls().fire ("vfx.cut"); },
    };
    for (const auto& attempt : blocked)
    {
        attempt();
        // In 2000 ms a take that slipped through could already be over, and transitionRunning()
        // would be false again. The empty program scene in the second check catches that case.
        tick (p, 2000.0);
        EXPECT_FALSE (a.transitionRunning());
        EXPECT_TRUE (a.programScene().layers.empty());
    }

    // The lock disables the slider for the user only: a value from the control registry still
    // reaches both the view and the slider.
    EXPECT_TRUE (a.controls().setValue ("vfx.crossfader", 0.75f));
    EXPECT_FLOAT_EQ (a.view().transitionProgress.load(), 0.75f);
    EXPECT_DOUBLE_EQ (a.crossfaderSlider().getValue(), 0.75);
    EXPECT_TRUE (a.programScene().layers.empty()); // mixing changes only the view

    EXPECT_TRUE (a.controls().fire ("vfx.cue.1"));
    EXPECT_EQ (layerIds (a.programScene()), layerIds (stored));

    ScenesWorkspaceTestAccess::click (a.programLockToggle());
    EXPECT_TRUE (a.takeButton().isEnabled() && a.cutButton().isEnabled() && a.crossfaderSlider().isEnabled());
    // The cue has put the stored scene on program, so this cut shows that unlocking brings the
    // action back, not just the enabled look of the buttons.
    ScenesWorkspaceTestAccess::click (a.cutButton());
    EXPECT_EQ (layerIds (a.programScene()), layerIds (a.editScene()));
}

TEST (ScenesProgram, TheManualCrossfaderOnlyMixesAndIsIgnoredWhileATakeRuns)
{
    ScenesPage p;
    auto a = p.access();
    editOneLayer (a);
    p.access().tick();
    a.crossfaderSlider().setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (a.view().transitionProgress.load(), 0.3f);
    EXPECT_TRUE (a.programScene().layers.empty());
    // The output manager has to stay untouched too, since a manual mix puts nothing on program,
    // however far the fader goes.
    EXPECT_TRUE (p.visuals.outputManager->getProgramScene().layers.empty());

    ScenesWorkspaceTestAccess::click (a.takeButton());
    tick (p);
    // Taken after one tick of the take. No time passes before the second reading, so the two must
    // be equal exactly.
    const float during = a.view().transitionProgress.load();
    // The synchronous notification runs the slider's handler inside this call, so the check below
    // already sees its effect, if there were one.
    a.crossfaderSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (a.view().transitionProgress.load(), during);
}

TEST (ScenesProgram, SwitchesFlipTheViewAndColourTheirButtons)
{
    ScenesPage p;
    auto a = p.access();
    // Button and flag are references into the page, so the cases must not outlive it.
    struct Case
    {
        const char* name;
        juce::Button& button;
        std::atomic<bool>& flag;
        juce::Colour on;
    };
    const Case cases[] = {
        { "blackout", a.blackoutButton(), a.view().blackout, theme::colour (theme::accentDanger) },
        { "freeze", a.freezeButton(), a.view().freeze, theme::colour (theme::statusReady) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScenesWorkspaceTestAccess::click (c.button);
        EXPECT_TRUE (c.flag.load());
        EXPECT_EQ (textColourOf (c.button), c.on);
        ScenesWorkspaceTestAccess::click (c.button);
        EXPECT_FALSE (c.flag.load());
        EXPECT_EQ (textColourOf (c.button), theme::colour (theme::textPrimary));
    }
    // The index of the chosen entry, counted from 0, is the value the view gets as its transition
    // type.
    a.transitionBox().setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (a.view().transitionType.load(), 4);
}

TEST (ScenesProgram, TheRecordSwitchAsksTheViewAndReportsItsCount)
{
    ScenesPage p;
    auto a = p.access();
    ScenesWorkspaceTestAccess::click (a.recordButton());
    EXPECT_TRUE (a.view().recordRequested.load());
    {
        // The folder is a string shared with the view and is read under its lock; the flags and
        // counters beside it are atomics and need none.
        const juce::ScopedLock sl (a.view().recordingLock);
        EXPECT_EQ (a.view().recordingFolder, p.root.getChildFile ("Recordings").getFullPathName());
    }
    EXPECT_EQ (a.statusLabel().getText(),
               juce::String::fromUTF8 ("Aufnahme l\xc3\xa4uft\xe2\x80\xa6 (PNG-Sequenz)"));
    EXPECT_EQ (textColourOf (a.recordButton()), theme::colour (theme::accentDanger));

    a.view().recordedFrames = 42; // what the view reported so far
    ScenesWorkspaceTestAccess::click (a.recordButton());
    EXPECT_FALSE (a.view().recordRequested.load());
    EXPECT_EQ (a.statusLabel().getText(), "Aufnahme gestoppt (42 Frames)");
    EXPECT_EQ (textColourOf (a.recordButton()), theme::colour (theme::textPrimary));

    // A start the view refused: the next click starts again.
    ScenesWorkspaceTestAccess::click (a.recordButton());
    // Clearing the flag plays the part of the view. The page has to go by this flag and not by a
    // memory of its own clicks, or the next click would stop a recording that never began.
    a.view().recordRequested = false;
    ScenesWorkspaceTestAccess::click (a.recordButton());
    EXPECT_TRUE (a.view().recordRequested.load());
}

TEST (ScenesProgram, TheTransportDrivesThePlayerAndThePanel)
{
    ScenesPage p;
    auto a = p.access();
    auto& panel = a.livePanel();

    // The panel's callbacks are called directly, in place of clicks on its transport buttons.
    panel.onPlay(); // empty show
    EXPECT_FALSE (a.player().playing);
    EXPECT_TRUE (panel.isPlaying()); // shown as playing until stopped

    vfx::VfxPlaylist show;
    show.items.resize (2);
    panel.onPlaylistChanged (show);
    EXPECT_EQ (a.player().show.items.size(), 2u);
    // Moved off the first item so that the check below can tell that play starts the show from the
    // beginning.
    a.player().currentIndex = 1;
    panel.onPlay();
    EXPECT_TRUE (a.player().playing);
    // Play and next only leave requests in the player. No tick runs in this test, so they can
    // still be seen here.
    EXPECT_TRUE (a.player().startPending);
    EXPECT_EQ (a.player().currentIndex, 0);
    panel.onNext();
    EXPECT_TRUE (a.player().skipRequested);
    panel.onStop();
    EXPECT_FALSE (a.player().playing);
    EXPECT_FALSE (panel.isPlaying());
    // Cleared by hand, so that a request found below could only come from the second onNext().
    a.player().skipRequested = false;
    panel.onNext(); // not playing: no request
    EXPECT_FALSE (a.player().skipRequested);
}

TEST (ScenesProgram, AShowOfTwoStoredScenesIsCuedOnTheBeatsOfAPlayingDeck)
{
    ScenesPage p;
    ASSERT_NE (p.device, nullptr);
    auto a = p.access();
    const auto first = p.storeScene ("first", "Erste");
    // The copy gets its own scene id and its own layer id, because the test tells scenes apart by
    // the former and layerIds() by the latter.
    auto second = first;
    second.id = "second";
    second.layers[0].id = "second-layer";
    p.visuals.sceneStore->saveScene (second);
    a.storeChanged();

    constexpr int beatsPerItem = 2;
    vfx::VfxPlaylist show;
    for (const auto* id : { "first", "second" })
    {
        vfx::PlaylistItem item;
        item.sceneId = id;
        item.duration = beatsPerItem;
        item.unit = vfx::PlaylistPlayer::unitBeats;
        show.items.push_back (item);
    }
    a.livePanel().onPlaylistChanged (show);

    auto track = kelvotest::makeToneTrack (60.0, 110.0, 0.3f);
    // 120 BPM makes a beat 500 ms long, so an item of two beats stays on air for one second.
    track->bpm = 120.0;
    track->firstBeat = 0.05;
    track->firstDownbeat = 0.05;
    auto& deck = p.audio.getDeck (0);
    deck.installTrack (track);
    deck.togglePlay();
    a.livePanel().onPlay();
    // Rendering device buffers here makes this the audio thread; it is the message thread again
    // afterwards, for the tests that follow in the same process.
    struct UnmarkAudio
    {
        // A destructor does this because a failed ASSERT returns from the test early and would
        // skip a plain call at the end.
        ~UnmarkAudio() { ThreadRole::unmark (ThreadRole::audio); }
    } unmarkAudio;

    // Each change of the program scene with the range of beat counts the tick can have seen.
    struct Change
    {
        juce::String id;
        std::int64_t beatBefore, beatAfter;
    };
    std::vector<Change> changes;
    // Starts empty like the id of the program scene, so the first entry is recorded when the show
    // puts its first item on air.
    juce::String onAir;
    // The length of one device buffer at 44100 Hz; 441 samples, for instance, would be 10 ms.
    const double blockMs = 1000.0 * ScenesPage::blockSize / 44100.0;
    // Both items and the first again, at 120 BPM: twice that much audio is allowed however slowly
    // the machine renders it.
    constexpr double beatMs = 60000.0 / 120.0;
    // Two items of two beats and one beat to spare are 5 beats or 2500 ms, doubled to 5000 ms of
    // audio. The budget counts rendered blocks, not time on the wall clock.
    const auto blockBudget = (int)(2.0 * (2 * beatsPerItem + 1) * beatMs / blockMs);
    for (int blocks = 0; changes.size() < 3 && blocks < blockBudget; ++blocks)
    {
        p.device->process();
        std::this_thread::yield();
        const auto before = p.visuals.getFeatureSnapshot().beatCount;
        // The page's clock advances by exactly the audio just rendered, which keeps both in step
        // whatever the speed of the machine.
        tick (p, blockMs);
        const auto after = p.visuals.getFeatureSnapshot().beatCount;
        if (a.programScene().id != onAir)
        {
            onAir = a.programScene().id;
            changes.push_back ({ onAir, before, after });
        }
    }
    // An ASSERT, since the checks below index three entries.
    ASSERT_EQ (changes.size(), 3u);
    EXPECT_EQ (changes[0].id, "first");
    EXPECT_EQ (changes[1].id, "second");
    EXPECT_EQ (changes[2].id, "first"); // mode 1 starts again
    const auto start = changes[0].beatBefore;
    for (int k = 1; k < 3; ++k)
    {
        SCOPED_TRACE (k);
        // The show began somewhere between the two counts of the first change, so the later count
        // gives the latest allowed beat and the earlier one the earliest. With counts 0 and 1, the
        // second scene is due between beat 2 and beat 3: its tick must have begun by 3 and must
        // not have ended before 2.
        const auto boundary = changes[0].beatAfter + k * beatsPerItem;
        EXPECT_LE (changes[(size_t)k].beatBefore, boundary);
        EXPECT_GE (changes[(size_t)k].beatAfter, start + k * beatsPerItem);
    }
    EXPECT_EQ (layerIds (p.visuals.outputManager->getProgramScene()), layerIds (first));
    EXPECT_EQ (a.livePanel().getCurrentIndex(), 0);
    EXPECT_TRUE (a.livePanel().isPlaying());
    deck.togglePlay();
}
