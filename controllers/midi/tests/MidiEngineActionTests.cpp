// Actions driving a real engine, rendered offline through the test device.

#include "audio/AudioEngine.h"
#include "audio/FxUnit.h"
#include "audio/tests/SignalTools.h"
#include "audio/tests/ToneTrack.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/tests/ActionListTable.h"
#include "settings/Localisation.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
// At 44100 Hz one 256-frame buffer lasts about 5.8 ms, so render (20) moves time on by roughly
// 0.116 s. Render counts and position tolerances in the tests below rest on this.
constexpr int bufferSize = 256;

// Each test gets a fresh engine on a test device and a registry bound to it. A test presses,
// releases or turns an action by id, calls render() so that the engine processes buffers, then
// reads feedback through the registry or looks straight at the engine's atomics. The order
// matters: most published values are read only after a render, while controls can be checked right
// after the action.
struct EngineFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    // The hooks installed by fullTargets() write into these three vectors, so a test can compare
    // the exact calls and their order.
    std::vector<int> browserMoves;
    std::vector<std::pair<int, int>> adjacentLoads;
    std::vector<int> selectedLoads;
    // Declared last and therefore destroyed first, so the callbacks that refer to the engine and
    // to this fixture go before the things they refer to.
    std::unique_ptr<MidiActionRegistry> registry;

    void SetUp() override
    {
        // A limiter could alter peaks, and the level tests compare gain ratios such as 0.25 or -24
        // dB.
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, bufferSize, sampleRate });
        // A fatal failure in SetUp keeps the test body from running, so tests may use device and
        // registry without checking them.
        ASSERT_NE (device, nullptr);
        registry = std::make_unique<MidiActionRegistry> (fullTargets());
    }

    // Starts from the engine's own targets and fills the hooks those leave empty. The empty
    // lambdas still matter: a hook that is set, even to do nothing, keeps its actions in the
    // registry, which the count of 798 needs.
    MidiActionTargets fullTargets()
    {
        auto t = makeMidiTargets (engine);
        t.browserMove = [this] (int steps) { browserMoves.push_back (steps); };
        t.browserActivate = [] {};
        t.browserBack = [] {};
        t.browserFilter = [] {};
        t.browserTag = [] {};
        t.loadSelectedTrack = [this] (int deck) { selectedLoads.push_back (deck); };
        t.loadAdjacentTrack = [this] (int deck, int step) { adjacentLoads.emplace_back (deck, step); };
        return t;
    }

    Deck& deck (int i) { return engine.getDeck (i); }

    // The default of four buffers is about 23 ms, enough here for a control change to show in the
    // published values. A playing deck moves on by the same time, so position checks need a
    // tolerance of at least that.
    void render (int buffers = 4)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
    }

    // Loads a constant-level track (a tone when frequency is set) with a 120 bpm grid at 0.
    void loadTone (int i, double seconds = 30.0, double frequency = 0.0, float amplitude = 0.5f)
    {
        // With frequency 0 the samples hold one level, so the output peak reads the gain directly.
        // At 120 bpm a beat lasts 0.5 s, which the loop, jump and cue tests count with.
        deck (i).installTrack (kelvotest::makeToneTrack (seconds, frequency, amplitude, sampleRate));
        deck (i).setBeatgrid (120.0, 0.0, 0.0, 0.0);
        render (1);
    }

    // Returns the peak of one buffer on output 0 after eight settling buffers. This suits
    // constant-level tracks only: a 60 Hz tone has a period of 735 samples, so a 256-sample window
    // could miss its crest. Each call also plays the deck on by nine buffers.
    float masterLevel()
    {
        render (8); // let the ramps settle
        device->process();
        float peak = 0.0f;
        for (int s = 0; s < bufferSize; ++s)
            peak = std::max (peak, std::abs (device->getOutput (0)[s]));
        return peak;
    }

    // In seconds, unlike the "deckN.position" action, which takes a fraction of the track length.
    double position (int i) { return deck (i).published.position.load(); }

    // No feedback reads as false, so a false result alone does not prove that the action has a
    // state.
    bool state (const char* id) { return registry->getState (id).value_or (false); }
    // The fallback of -1 lies outside the 0..1 range of the controls, so missing feedback fails a
    // comparison with an expected reading.
    float value (const char* id) { return registry->getValue (id).value_or (-1.0f); }
};
} // namespace

TEST_F (EngineFixture, EveryTargetGivesAllActionsAndMissingTargetsDropTheirs)
{
    // The list opens with four blocks of 186 deck actions, hence deck 2 at index 186 and the
    // global ones at 4 × 186 = 744. The remaining 54 follow from there.
    EXPECT_EQ (registry->getActions().size(), 798u);
    EXPECT_EQ (registry->getActions().front().id, "deck1.play");
    EXPECT_EQ (registry->getActions()[186].id, "deck2.play");
    EXPECT_EQ (registry->getActions()[744].id, "global.crossfader");
    EXPECT_EQ (registry->getActions().back().id, "selected.fx.param1.up");

    auto t = makeMidiTargets (engine);
    // Target arrays count from 0 and ids from 1: index 1 is deck 2, index 2 is deck 3 and index 3
    // is deck 4.
    t.padPlayers[1] = nullptr;
    t.fxUnits[2] = nullptr;
    t.channels[3] = nullptr;
    t.getSyncMaster = nullptr;
    // The count below comes to 568. The 3 × 3 stands for load, track.next and track.previous on
    // decks 1 to 3, as deck 4's are already in its 186. "deck4.crossfader.assign" survives
    // although a full 186 is taken off, so it is not counted in the deck block.
    MidiActionRegistry partial (t);
    // Deck 4 is gone; deck 2 loses its 16 pads, deck 3 its 13 effect actions; the seven hooks
    // are empty: 4 per deck, 5 browser actions and "selected.load".
    EXPECT_EQ (partial.getActions().size(), 798u - 186u - 16u - 13u - 3u * 3u - 5u - 1u);
    EXPECT_EQ (partial.findAction ("deck4.play"), nullptr);
    EXPECT_NE (partial.findAction ("deck4.crossfader.assign"), nullptr);
    EXPECT_EQ (partial.findAction ("deck2.sampler1"), nullptr);
    EXPECT_EQ (partial.findAction ("deck3.fx.pad.echo"), nullptr);
    EXPECT_EQ (partial.findAction ("browser.move"), nullptr);
    ASSERT_NE (partial.findAction ("deck1.master"), nullptr);
    // Without getSyncMaster the button can still be pressed but has nothing to read its lamp from,
    // so the action stays and only its feedback is empty.
    EXPECT_FALSE (partial.findAction ("deck1.master")->stateFeedback);
    EXPECT_FALSE (partial.findAction ("selected.master")->stateFeedback);
}

namespace
{
// One row of the table in text form. Table rows and live actions are both brought into this shape,
// so they can be compared field by field.
struct ListedAction
{
    juce::String id, title, form, handlers, feedback;
};

// Parses the tab-separated table into rows, skipping blank lines. The table holds UTF-8 text, so
// it is wrapped explicitly before it becomes a juce::String.
std::vector<ListedAction> listedActions()
{
    std::vector<ListedAction> rows;
    for (const auto& line :
         juce::StringArray::fromLines (juce::CharPointer_UTF8 (kelvotest::actionListTable)))
    {
        if (line.isEmpty())
            continue;
        auto cells = juce::StringArray::fromTokens (line, "\t", {});
        if (cells.size() != 5)
        {
            // ASSERT macros need a function returning void, so a malformed row is recorded as a
            // failure and left out. The callers' later comparisons then run on a shorter list.
            ADD_FAILURE() << "bad row: " << line;
            continue;
        }
        rows.push_back ({ cells[0], cells[1], cells[2], cells[3], cells[4] });
    }
    return rows;
}

// Joins the names whose flag is true in the order given, for example press and release to
// "press+release", and yields "-" when none is set. The order in the calls must match the order
// used in the table.
juce::String joined (std::initializer_list<std::pair<bool, const char*>> parts)
{
    juce::StringArray names;
    for (const auto& [present, name] : parts)
        if (present)
            names.add (name);
    return names.isEmpty() ? juce::String ("-") : names.joinIntoString ("+");
}

// Reduces an action to its table row by asking which callbacks are set; none of them is called.
ListedAction describe (const MidiActionRegistry::Action& a)
{
    const bool hasValue = static_cast<bool> (a.onValue);
    // Continuous wins over everything else. An action with a delta handler counts as "delta" only
    // without a press handler; with both it is a "button" whose handlers read "press+delta".
    const auto form = a.continuous ? "value" : (a.onDelta && !a.onPress ? "delta" : "button");
    return { a.id, a.title, form,
             joined ({ { static_cast<bool> (a.onPress), "press" },
                       { static_cast<bool> (a.onRelease), "release" },
                       { hasValue, "value" },
                       { static_cast<bool> (a.onDelta), "delta" } }),
             joined ({ { static_cast<bool> (a.stateFeedback), "state" },
                       { static_cast<bool> (a.valueFeedback), "value" },
                       { static_cast<bool> (a.colourFeedback), "colour" } }) };
}

void expectSameActions (const std::vector<ListedAction>& expected,
                        const std::vector<MidiActionRegistry::Action>& actual)
{
    // Stops here on different sizes, since the loop indexes both lists with the same i. The order
    // of the actions is part of the check too.
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto got = describe (actual[i]);
        // Rows are numbered from 1 within the expected list, so blank table lines and rows a
        // caller filtered out do not count.
        SCOPED_TRACE ("row " + std::to_string (i + 1) + " " + expected[i].id.toStdString());
        EXPECT_EQ (got.id, expected[i].id);
        EXPECT_EQ (got.title, expected[i].title);
        EXPECT_EQ (got.form, expected[i].form);
        EXPECT_EQ (got.handlers, expected[i].handlers);
        EXPECT_EQ (got.feedback, expected[i].feedback);
    }
}
} // namespace

TEST_F (EngineFixture, ActionsMatchTheListedTableRowByRow)
{
    const auto listed = listedActions();
    // Checked before the comparison so that a damaged or shortened table is reported as such and
    // not as a registry mismatch.
    ASSERT_EQ (listed.size(), 798u);
    expectSameActions (listed, registry->getActions());
}

// Every action title, numbered pads, loop sizes and jumps included, reads in English without a
// piece the tables lack.
TEST (ActionTitles, EveryListedTitleHasItsEnglishWords)
{
    Localisation::MissRecorder misses;
    // Runs on every way out, the ASSERT below included. It is declared after misses and so
    // destroyed before it, which takes the recorder out of Localisation while it still exists. It
    // sets German, whatever language was active before.
    struct Restore
    {
        ~Restore()
        {
            Localisation::setMissRecorder (nullptr);
            Localisation::instance().setLanguage (Localisation::germanId);
        }
    } restore;
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    // Installed after the switch to English, so only lookups made in English are recorded.
    Localisation::setMissRecorder (&misses);
    MidiActionRegistry::Action a;
    const auto rows = listedActions();
    // With no rows the loop would do nothing and the test would pass without checking a title.
    ASSERT_FALSE (rows.empty());
    for (const auto& row : rows)
    {
        a.title = row.title;
        // The returned text is not needed; the call is made for its lookups, whose misses land in
        // the recorder.
        MidiActionRegistry::displayTitle (a);
    }
    // One failure per missing text, so a single run lists all of them.
    for (const auto& text : misses.take())
        ADD_FAILURE() << "no English entry: " << text;
}

// Derives the expected list by filtering the full table, then compares it with a registry built
// from the reduced targets. Unlike the counting test above, it removes deck 4 through decks rather
// than channels, and it notices any extra, missing or reordered action.
TEST_F (EngineFixture, MissingTargetsDropExactlyTheirListedActions)
{
    auto t = makeMidiTargets (engine);
    t.padPlayers[1] = nullptr;
    t.fxUnits[2] = nullptr;
    t.decks[3] = nullptr;
    t.getSyncMaster = nullptr;
    t.isHeadphoneCueOn = nullptr;
    MidiActionRegistry partial (t);

    const juce::StringArray hookActions{ ".load", ".track.next", ".track.previous" };
    std::vector<ListedAction> expected;
    // Taken by value because the feedback cell may be changed below.
    for (auto row : listedActions())
    {
        const auto& id = row.id;
        // The crossfader assignment of deck 4 does not need the deck itself, so it remains.
        if (id.startsWith ("deck4.") && id != "deck4.crossfader.assign")
            continue;
        if (id.startsWith ("deck2.sampler") || id.startsWith ("deck3.fx."))
            continue;
        // Limited to ids starting with "deck", so that the suffix test cannot catch actions of
        // another group; "selected.load" has its own rule below.
        if (id.startsWith ("deck") && std::any_of (hookActions.begin(), hookActions.end(),
                                                   [&] (const juce::String& s) { return id.endsWith (s); }))
            continue;
        if (id.startsWith ("browser.") || id == "selected.load")
            continue;
        // "global.master" also ends in ".master" but is the output gain with its own value
        // feedback, so global ids are left out. The "selected." buttons lose their lamps just as
        // the deck ones do.
        if (!id.startsWith ("global.") && (id.endsWith (".master") || id.endsWith (".pfl")))
            row.feedback = "-"; // the reading hooks are gone, the buttons stay
        expected.push_back (row);
    }
    expectSameActions (expected, partial.getActions());
}

TEST_F (EngineFixture, TitlesKeepTheirExactCharacters)
{
    struct Row
    {
        const char* id;
        const char* title;
    };
    // Step titles such as "deck1.key.down" carry a multi-byte character before the number, while
    // "deck1.key.shift.-6" has a plain hyphen. Some literals are split because a hex escape takes
    // in every hex digit that follows: without the split, the "1" or the "e" would become part of
    // the escape.
    const Row rows[] = {
        { "deck1.key.down", "Deck 1: Key-Shift \xe2\x88\x92"
                            "1" },
        { "deck1.key.shift.-6", "Deck 1: Key-Shift -6" },
        { "deck1.key.shift.0", "Deck 1: Key-Shift 0" },
        { "deck1.key.shift.6", "Deck 1: Key-Shift +6" },
        { "deck2.jump.back0.5", "Deck 2: Beatjump \xe2\x88\x92"
                                "0.5" },
        { "deck2.jump.fwd16", "Deck 2: Beatjump +16" },
        { "deck3.hotcue3.clear", "Deck 3: Hotcue l\xc3\xb6schen 3" },
        { "deck3.loop.auto", "Deck 3: Auto-Loop (gew\xc3\xa4hlte Gr\xc3\xb6\xc3\x9f"
                             "e)" },
        { "deck4.pfl", "Deck 4: Kopfh\xc3\xb6rer-Cue an/aus" },
        { "deck4.sliploop.0.333333", "Deck 4: Slip-Loop 0.333333" },
        { "deck1.fx.pad.echo2", "Deck 1: Pad-FX echo2" },
        { "deck1.pad.mode.beatjump2", "Deck 1: Pad-Modus Beat Jump 2" },
        { "deck2.crossfader.assign", "Deck 2: Crossfader-Zuweisung A/THRU/B" },
        { "global.monitor.gain", "Global: Kopfh\xc3\xb6rer-Lautst\xc3\xa4rke" },
        { "selected.fx.type.bitcrusher", "Aktives Deck: Effekt Bitcrusher" },
        { "selected.fx.param1.up", "Aktives Deck: Effektzeit gr\xc3\xb6\xc3\x9f"
                                   "er" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* action = registry->findAction (row.id);
        ASSERT_NE (action, nullptr);
        // The wrapper makes juce::String decode the bytes as UTF-8; its plain const char*
        // constructor is meant for ASCII.
        EXPECT_EQ (action->title, juce::String (juce::CharPointer_UTF8 (row.title)));
    }
}

TEST_F (EngineFixture, TransportPlaysStopsAndCuePlayReturnsToTheCue)
{
    loadTone (0);
    EXPECT_TRUE (state ("deck1.loaded"));
    EXPECT_FALSE (state ("deck1.play"));

    registry->executePress ("deck1.play");
    render (20);
    EXPECT_TRUE (state ("deck1.play"));
    const double played = position (0);
    // Twenty buffers are about 0.116 s of playback, so 0.05 leaves room for a ramp at the start.
    EXPECT_GT (played, 0.05);

    registry->executePress ("deck1.stop");
    render();
    EXPECT_FALSE (state ("deck1.play"));
    const double stopped = position (0);
    render();
    // Compared exactly: after the first render the deck must stand still, not merely run slowly.
    EXPECT_DOUBLE_EQ (position (0), stopped);

    // Cue while paused away from the cue point moves the cue here; play starts from it.
    registry->executePress ("deck1.quantize");
    registry->executePress ("deck1.cue.play");
    render (2);
    EXPECT_TRUE (state ("deck1.play"));
    // The deck stopped about 0.1 s into the track, between the beats at 0 and 0.5 s. Quantize was
    // switched off above, so the cue may sit there instead of on a beat.
    EXPECT_NEAR (deck (0).published.mainCue.load(), stopped, 1e-3);
    EXPECT_GT (position (0), stopped);
    EXPECT_FALSE (state ("deck1.cue"));
}

TEST_F (EngineFixture, HotCuesStoreJumpAndClear)
{
    loadTone (0);
    // Half of 30 s is 15 s, which is also a beat of the 0.5 s grid, so quantize has nothing to
    // shift.
    registry->executeValue ("deck1.position", 0.5f);
    render();
    EXPECT_NEAR (value ("deck1.position"), 0.5f, 0.01f);

    registry->executePress ("deck1.hotcue3");
    registry->executeRelease ("deck1.hotcue3");
    render();
    EXPECT_TRUE (state ("deck1.hotcue3"));
    EXPECT_TRUE (state ("deck1.gatecue3"));
    // Slots count from 0, so hot cue 3 is index 2.
    EXPECT_NEAR (deck (0).published.hotCues[2].load(), 15.0, 0.05);

    // Moves to 3 s, well away from the cue, so that the next press can only reach 15 s by jumping.
    // The same button stores while the slot is empty and jumps once it is set.
    registry->executeValue ("deck1.position", 0.1f);
    render();
    registry->executePress ("deck1.hotcue3");
    render();
    EXPECT_NEAR (position (0), 15.0, 0.05);
    registry->executeRelease ("deck1.hotcue3");

    registry->executePress ("deck1.hotcue3.clear");
    // The colour is read without a render in between and must already be 0; the fallback of 1
    // makes a missing colour fail. The lamp state is checked after a render.
    EXPECT_EQ (registry->getColour ("deck1.hotcue3").value_or (1u), 0u);
    render();
    EXPECT_FALSE (state ("deck1.hotcue3"));
}

TEST_F (EngineFixture, MemoryDeleteTakesOnlyAHotCueWithinTheWindow)
{
    loadTone (0);
    // With beats every 0.5 s, quantize would pull both 10.03 and 10.06 to 10.0 and the two cases
    // would be the same.
    registry->executePress ("deck1.quantize"); // cues off the beat grid
    ASSERT_FALSE (state ("deck1.quantize"));
    struct Case
    {
        double cueAt;
        bool deleted;
    };
    // The playhead stands at 10.0 s on delete, so a cue 0.03 s away must go and one 0.06 s away
    // must stay.
    for (const auto& c : { Case{ 10.03, true }, Case{ 10.06, false } })
    {
        SCOPED_TRACE (c.cueAt);
        registry->executeValue ("deck1.position", (float)(c.cueAt / 30.0));
        render();
        registry->executePress ("deck1.hotcue1");
        registry->executeRelease ("deck1.hotcue1");
        render();
        ASSERT_TRUE (state ("deck1.hotcue1"));
        registry->executeValue ("deck1.position", (float)(10.0 / 30.0));
        render();
        registry->executePress ("deck1.memory.delete");
        render();
        EXPECT_EQ (state ("deck1.hotcue1"), !c.deleted);
        // Empties the slot for the next case, where a press on a cue still set would jump to it
        // instead of storing a new one.
        registry->executePress ("deck1.hotcue1.clear");
        render();
    }
}

TEST_F (EngineFixture, LoopsFollowTheBeatGrid)
{
    loadTone (0);
    registry->executePress ("deck1.play");
    render();
    registry->executePress ("deck1.loop.4");
    render();
    EXPECT_TRUE (state ("deck1.loop.toggle"));
    EXPECT_TRUE (state ("deck1.loop.4"));
    EXPECT_FALSE (state ("deck1.loop.8"));
    const double start = deck (0).published.loopStart.load();
    EXPECT_NEAR (deck (0).published.loopEnd.load() - start, 2.0, 1e-3);

    // Four beats at 120 bpm last two seconds; playing on for three stays inside the loop.
    render ((int)(3.0 * sampleRate / bufferSize));
    // Without the loop the deck would be about three seconds past the start by now, outside the
    // upper bound.
    EXPECT_GE (position (0), start - 1e-3);
    EXPECT_LE (position (0), start + 2.0 + 1e-3);

    registry->executePress ("deck1.loop.double");
    render();
    EXPECT_TRUE (state ("deck1.loop.8"));
    registry->executePress ("deck1.loop.toggle");
    render();
    EXPECT_FALSE (state ("deck1.loop.toggle"));
    // A size button is lit only while a loop is running, so switching the loop off clears it as
    // well.
    EXPECT_FALSE (state ("deck1.loop.8"));

    // The chosen auto-loop size is four beats at start and nothing at 0.
    deck (0).controls.autoLoopBeats.store (0.0);
    // With a size of 0 the press must start no loop; with 4 it behaves like "deck1.loop.4".
    registry->executePress ("deck1.loop.auto");
    render();
    EXPECT_FALSE (state ("deck1.loop.toggle"));
    deck (0).controls.autoLoopBeats.store (4.0);
    registry->executePress ("deck1.loop.auto");
    render();
    EXPECT_TRUE (state ("deck1.loop.4"));
}

TEST_F (EngineFixture, BeatJumpsMoveByBeatsOfTheGrid)
{
    loadTone (0);
    registry->executePress ("deck1.quantize"); // jumps by the exact size, not kept on the beat
    registry->executeValue ("deck1.position", 10.0f / 30.0f);
    render();
    const double before = position (0);
    registry->executePress ("deck1.jump.fwd4");
    render();
    // Four beats of 0.5 s are 2.0 s. Half a beat back then takes off 0.25 s, which leaves 1.75 s
    // from the start. The deck is stopped, so rendering adds nothing.
    EXPECT_NEAR (position (0) - before, 2.0, 0.01);
    registry->executePress ("deck1.jump.back0.5");
    render();
    EXPECT_NEAR (position (0) - before, 1.75, 0.01);
}

TEST_F (EngineFixture, FaderAndCrossfaderSetTheMasterLevel)
{
    loadTone (0, 30.0, 0.0, 0.5f);
    registry->executePress ("deck1.play");
    registry->executeValue ("global.crossfader", 0.5f);
    registry->executeValue ("deck1.crossfader.assign", 0.5f); // THRU
    registry->executeValue ("deck1.volume", 1.0f);
    const float full = masterLevel();
    // Guards the comparisons below: if the deck were silent, every ratio to full would hold
    // trivially.
    EXPECT_GT (full, 0.1f);

    registry->executeValue ("deck1.volume", 0.5f);
    // The fader is not linear in gain: half way gives 0.25, about -12 dB.
    EXPECT_NEAR (masterLevel(), full * 0.25f, full * 0.02f);
    registry->executeValue ("deck1.volume", 0.0f);
    EXPECT_NEAR (masterLevel(), 0.0f, 1e-4f);
    registry->executeValue ("deck1.volume", 1.0f);

    // On side A the deck sounds with the fader on A and is gone with it on B.
    registry->executeValue ("deck1.crossfader.assign", 0.0f);
    registry->executeValue ("global.crossfader", 0.0f);
    EXPECT_GT (masterLevel(), 0.1f);
    registry->executeValue ("global.crossfader", 1.0f);
    EXPECT_NEAR (masterLevel(), 0.0f, 1e-4f);

    registry->executeValue ("global.crossfader", 0.0f);
    registry->executeValue ("global.master", 0.0f); // -24 dB
    // Measured before the gain goes back up, because the ratio needs both levels and masterLevel()
    // reads the current one. The expected ratio is 10^(-24/20), about 0.063.
    const float quiet = masterLevel();
    registry->executeValue ("global.master", 0.8f); // 0 dB
    EXPECT_NEAR (quiet / masterLevel(), std::pow (10.0f, -24.0f / 20.0f), 0.005f);
}

TEST_F (EngineFixture, SelectedHotCuesAndLoadsReachTheChosenDeck)
{
    loadTone (2);
    registry->executePress ("global.deck.select3");
    // 6 s is a beat of the grid, so the stored cue stays there with quantize on.
    registry->executeValue ("deck3.position", 6.0f / 30.0f);
    render();
    EXPECT_FALSE (state ("selected.hotcue3"));

    // An unset hot cue is stored at the playhead of the selected deck, not of deck 1.
    registry->executePress ("selected.hotcue3");
    registry->executeRelease ("selected.hotcue3");
    render();
    EXPECT_TRUE (state ("selected.hotcue3"));
    EXPECT_TRUE (state ("deck3.hotcue3"));
    EXPECT_FALSE (state ("deck1.hotcue3"));
    EXPECT_NEAR (deck (2).getHotCue (2), 6.0, 0.01);

    // A set one jumps back to it.
    registry->executeValue ("deck3.position", 20.0f / 30.0f);
    render();
    registry->executePress ("selected.hotcue3");
    registry->executeRelease ("selected.hotcue3");
    render();
    EXPECT_NEAR (position (2), 6.0, 0.05);

    // Load hooks get the deck index and direction; "selected.load" the deck chosen at press time.
    registry->executePress ("deck2.load");
    registry->executePress ("selected.load");
    registry->executePress ("global.deck.select1");
    registry->executePress ("selected.load");
    registry->executePress ("deck4.track.next");
    registry->executePress ("deck1.track.previous");
    // The first 1 comes from deck 2's own button. The two "selected.load" presses give 2 and then
    // 0, because the selection changed between them.
    EXPECT_EQ (selectedLoads, (std::vector<int>{ 1, 2, 0 }));
    EXPECT_EQ (adjacentLoads, (std::vector<std::pair<int, int>>{ { 3, 1 }, { 0, -1 } }));

    // In the two-deck layout the hooks of decks 3 and 4 are not reached.
    registry->setDeckCount (2);
    registry->executePress ("deck3.load");
    registry->executePress ("deck4.track.next");
    // The counts stay as they were after the four-deck presses, so neither hook was called again.
    EXPECT_EQ (selectedLoads.size(), 3u);
    EXPECT_EQ (adjacentLoads.size(), 2u);
}

// For each case, plays a tone, measures the master, applies one control, measures again and checks
// the drop in dB. Then it sets the control back and checks that the level returns, since the next
// case runs on the same engine.
TEST_F (EngineFixture, KillsAndFilterShapeTheToneInTheMaster)
{
    struct Case
    {
        double frequency;
        const char* id;
        float value; // below 0: a button press
        // The drop is level before minus level after, so a negative value means louder. A range
        // around 0 says the control must leave this tone alone; 200 serves as a practically open
        // upper end.
        float minDropDb, maxDropDb;
    };
    const Case cases[] = {
        { 60.0, "deck1.eq.low.kill", -1.0f, 30.0f, 200.0f },
        { 60.0, "deck1.eq.hi.kill", -1.0f, -1.0f, 1.0f },
        { 1000.0, "deck1.eq.mid.kill", -1.0f, 20.0f, 200.0f },
        { 10000.0, "deck1.eq.hi.kill", -1.0f, 30.0f, 200.0f },
        { 10000.0, "deck1.eq.low.kill", -1.0f, -1.0f, 1.0f },
        { 60.0, "deck1.eq.low", 0.0f, 30.0f, 200.0f },    // the bottom of the knob kills
        { 60.0, "deck1.eq.low", 0.8125f, -0.5f, 0.5f },   // 0 dB
        { 10000.0, "deck1.filter", 0.0f, 20.0f, 200.0f }, // full low-pass
        { 60.0, "deck1.filter", 0.0f, -3.0f, 3.0f },
        { 60.0, "deck1.filter", 1.0f, 20.0f, 200.0f }, // full high-pass
        { 10000.0, "deck1.filter", 1.0f, -3.0f, 3.0f },
    };
    registry->executeValue ("global.crossfader", 0.5f);
    registry->executeValue ("deck1.crossfader.assign", 0.5f);
    registry->executeValue ("deck1.volume", 1.0f);

    // RMS of the master over a stretch after the filters settled.
    auto masterRms = [this]
    {
        // Forty buffers, about 0.23 s, let the filters settle. The 16 measured ones hold 4096
        // samples, more than five periods of the 60 Hz tone, so the RMS depends little on where
        // the window starts.
        render (40);
        std::vector<float> out;
        for (int b = 0; b < 16; ++b)
        {
            device->process();
            out.insert (out.end(), device->getOutput (0), device->getOutput (0) + bufferSize);
        }
        return kelvotest::rms (out.data(), (int)out.size());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.frequency) + " Hz");
        loadTone (0, 30.0, c.frequency, 0.25f);
        registry->executePress ("deck1.play");
        const float before = masterRms();
        // A sine of amplitude 0.25 has an RMS near 0.18, so this catches a deck that is silent or
        // heavily damped before the control is touched.
        ASSERT_GT (before, 0.05f);
        if (c.value < 0.0f)
            registry->executePress (c.id);
        else
            registry->executeValue (c.id, c.value);
        const float drop = kelvotest::toDb (before) - kelvotest::toDb (masterRms());
        EXPECT_GE (drop, c.minDropDb);
        EXPECT_LE (drop, c.maxDropDb);

        // Back to neutral: a kill pressed again opens the band, the knobs go to their centre.
        if (c.value < 0.0f)
            registry->executePress (c.id);
        // Both knobs are set in every case, whichever control was under test; setting one already
        // at neutral changes nothing.
        registry->executeValue ("deck1.eq.low", 0.8125f);
        registry->executeValue ("deck1.filter", 0.5f);
        EXPECT_NEAR (kelvotest::toDb (masterRms()), kelvotest::toDb (before), 1.0f);
        registry->executePress ("deck1.stop");
        render();
    }
}

TEST_F (EngineFixture, SelectedDeckActionsFollowTheChoiceAndTheLayout)
{
    loadTone (1);
    loadTone (2);
    registry->executePress ("global.deck.select3");
    registry->executePress ("selected.play");
    render();
    EXPECT_TRUE (state ("deck3.play"));
    EXPECT_TRUE (state ("selected.play"));

    registry->setDeckCount (2);
    registry->executePress ("global.deck.select3"); // unavailable in two-deck layout
    // Index 2 does not exist with two decks, so the choice has fallen to 1, the last one left, and
    // the press on deck 3 does not change that.
    EXPECT_EQ (registry->selectedDeck.load(), 1);
    registry->executePress ("selected.play");
    render();
    EXPECT_TRUE (state ("deck2.play"));

    registry->executePress ("global.deck.next");
    // Next and previous wrap within the current layout: from 1 to 0 and back with two decks, from
    // 3 to 0 and back with four.
    EXPECT_EQ (registry->selectedDeck.load(), 0);
    registry->executePress ("global.deck.previous");
    EXPECT_EQ (registry->selectedDeck.load(), 1);

    registry->setDeckCount (4);
    registry->selectedDeck = 3;
    registry->executePress ("global.deck.next");
    EXPECT_EQ (registry->selectedDeck.load(), 0);
    registry->executePress ("global.deck.previous");
    EXPECT_EQ (registry->selectedDeck.load(), 3);

    // Sync for all: mixed turns all on, then all off; two-deck layout leaves decks 3 and 4.
    deck (0).controls.sync = true;
    deck (1).controls.sync = true;
    registry->executePress ("global.sync.all");
    // Two decks on and two off count as not all on, so the first press switches every deck on.
    // Only a press with all reachable decks on switches them off.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (deck (i).controls.sync.load());
    EXPECT_TRUE (state ("global.sync.all"));
    registry->setDeckCount (2);
    registry->executePress ("global.sync.all");
    EXPECT_FALSE (deck (0).controls.sync.load());
    EXPECT_FALSE (deck (1).controls.sync.load());
    EXPECT_TRUE (deck (2).controls.sync.load());

    registry->executePress ("global.stop.all");
    render();
    EXPECT_FALSE (state ("deck2.play"));
    // Deck 3 has played since the start of this test; in the two-deck layout "stop all" does not
    // reach it either.
    EXPECT_TRUE (state ("deck3.play"));
}

TEST_F (EngineFixture, NumericRules)
{
    auto& ch = engine.getChannelStrip (0);
    auto& fx = engine.getFxUnit (0);
    struct Case
    {
        const char* id;
        float input;
        // Reads the engine's atomic when called, so the check sees what the action stored and not
        // a value from when the table was built.
        std::function<double()> stored;
        double expected;
        float readBack; // negative: not checked
    };
    // Trim follows 24x - 12 dB and the EQ knobs 32x - 26 dB, which puts 0 dB at 0.8125 and -10 dB
    // at 0.5. Near the bottom an EQ knob stores gain 0 and reads back 0, as 0.01 shows. Master
    // follows 30x - 24 dB, so 0.8 is 0 dB. The crossfader assignment has three zones: 0.2 is A,
    // 0.25 already THRU and 0.76 B, read back as 0, 0.5 and 1.
    const Case cases[] = {
        { "deck1.trim", 0.5f, [&] { return ch.trim.load(); }, 1.0, 0.5f },
        { "deck1.trim", 0.0f, [&] { return ch.trim.load(); }, std::pow (10.0, -12.0 / 20.0), 0.0f },
        { "deck1.trim", 1.0f, [&] { return ch.trim.load(); }, std::pow (10.0, 12.0 / 20.0), 1.0f },
        { "deck1.eq.hi", 0.01f, [&] { return ch.eqHigh.load(); }, 0.0, 0.0f },
        { "deck1.eq.hi", 0.8125f, [&] { return ch.eqHigh.load(); }, 1.0, 0.8125f },
        { "deck1.eq.mid", 0.5f, [&] { return ch.eqMid.load(); }, std::pow (10.0, -10.0 / 20.0), 0.5f },
        { "deck1.eq.low", 1.0f, [&] { return ch.eqLow.load(); }, std::pow (10.0, 6.0 / 20.0), 1.0f },
        { "deck1.volume", 0.5f, [&] { return ch.volume.load(); }, 0.25, 0.5f },
        { "deck1.filter", 0.5f, [&] { return ch.filter.load(); }, 0.0, 0.5f },
        { "deck1.filter", 0.0f, [&] { return ch.filter.load(); }, -1.0, 0.0f },
        { "deck1.vinyl.brake", 1.0f, [&] { return deck (0).controls.stopTime.load(); }, 5.0, 1.0f },
        { "deck1.vinyl.brake", 0.0f, [&] { return deck (0).controls.startTime.load(); }, 0.05, 0.0f },
        { "deck1.fx.mix", 0.3f, [&] { return fx.mix.load(); }, 0.3, 0.3f },
        { "global.master", 0.8f, [&] { return engine.masterGain.load(); }, 1.0, 0.8f },
        { "global.master", 0.0f, [&] { return engine.masterGain.load(); }, 0.0631, 0.0f },
        { "global.master", 1.0f, [&] { return engine.masterGain.load(); }, 1.995, 1.0f },
        { "global.monitor.gain", 0.5f, [&] { return engine.headphoneGain.load(); }, 0.25, 0.5f },
        { "deck2.crossfader.assign", 0.25f, [&] { return engine.crossfaderAssign[1].load(); }, 1.0, 0.5f },
        { "deck2.crossfader.assign", 0.76f, [&] { return engine.crossfaderAssign[1].load(); }, 2.0, 1.0f },
        { "deck2.crossfader.assign", 0.2f, [&] { return engine.crossfaderAssign[1].load(); }, 0.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.input));
        registry->executeValue (c.id, c.input);
        EXPECT_NEAR (c.stored(), c.expected, 1e-3);
        if (c.readBack >= 0.0f)
        {
            EXPECT_NEAR (value (c.id), c.readBack, 1e-4f);
        }
    }

    // Tempo fader and its range cycle.
    auto& controls = deck (0).controls;
    registry->executeValue ("deck1.pitch", 0.5f);
    EXPECT_DOUBLE_EQ (controls.tempoRatioInput.load(), 1.0);
    // The cycle is 6, 10, 16, 100 and back to 6. A range outside it counts as the next larger step
    // before moving on: 8 acts like 10 and gives 16, 50 acts like 100 and gives 6.
    for (const auto& [from, to] :
         { std::pair{ 10, 16 }, { 16, 100 }, { 100, 6 }, { 6, 10 }, { 8, 16 }, { 50, 6 } })
    {
        controls.pitchRangePercent = from;
        registry->executePress ("deck1.pitch.range");
        EXPECT_EQ (controls.pitchRangePercent.load(), to);
    }
    controls.pitchRangePercent = 100;
    registry->executeValue ("deck1.pitch", 0.0f);
    // A range of 100 percent would bring the ratio to 0 at this end; it is held at 0.25 instead.
    EXPECT_DOUBLE_EQ (controls.tempoRatioInput.load(), 0.25);
    controls.pitchRangePercent = 6;
    registry->executeValue ("deck1.pitch", 1.0f);
    EXPECT_NEAR (controls.tempoRatioInput.load(), 1.06, 1e-6);
    EXPECT_NEAR (value ("deck1.pitch"), 1.0f, 1e-5f);

    // Key sync: master tonic, this deck's tonic, expected shift.
    engine.setSyncMaster (1);
    struct Key
    {
        int master, own, shift;
    };
    // The shift is master minus own, brought into -6..6 by an octave of 12: 2 - 9 = -7 becomes 5
    // and 7 becomes -5. Differences of exactly 6 and -6 keep their sign.
    for (const auto& k : { Key{ 2, 9, 5 }, Key{ 9, 2, -5 }, Key{ 8, 2, 6 }, Key{ 2, 8, -6 } })
    {
        deck (1).published.tonic = k.master;
        deck (0).published.tonic = k.own;
        // Reset so that each case shows the shift set by its own press.
        controls.keyShift = 0;
        registry->executePress ("deck1.key.sync");
        EXPECT_EQ (controls.keyShift.load(), k.shift);
    }
    deck (1).published.tonic = -1;
    registry->executePress ("deck1.key.sync");
    // A tonic of -1 on the master gives nothing to match, so the shift from the last case stays.
    EXPECT_EQ (controls.keyShift.load(), -6);

    // Key steps stop at the ends; the fixed shift button reports only its own value.
    registry->executePress ("deck1.key.down");
    EXPECT_EQ (controls.keyShift.load(), -6);
    registry->executePress ("deck1.key.shift.3");
    EXPECT_TRUE (state ("deck1.key.shift.3"));
    EXPECT_FALSE (state ("deck1.key.shift.2"));
    for (int i = 0; i < 5; ++i)
        registry->executePress ("deck1.key.up");
    // Five steps up from 3 would reach 8; the shift stops at 6.
    EXPECT_EQ (controls.keyShift.load(), 6);

    // Effect choice clamps at both ends; a zero delta keeps it.
    for (const auto& [delta, expected] : { std::pair{ 9.0f, 1 }, { 0.0f, 1 }, { -3.0f, 0 }, { -1.0f, 0 } })
    {
        registry->executeDelta ("deck1.fx.select", delta);
        EXPECT_EQ (fx.type.load(), expected);
    }
    for (int i = 0; i < 7; ++i)
        registry->executeDelta ("deck1.fx.select", 1.0f);
    EXPECT_EQ (fx.type.load(), 5);

    // Selected effect steps and deltas clamp to 0..1.
    fx.param1 = 0.96f;
    registry->executePress ("selected.fx.param1.up");
    // The step would carry 0.96 past the end, so the result is exactly 1.
    EXPECT_FLOAT_EQ (fx.param1.load(), 1.0f);
    fx.param1 = 0.03f;
    registry->executePress ("selected.fx.param1.down");
    EXPECT_FLOAT_EQ (fx.param1.load(), 0.0f);
    fx.param2 = 0.2f;
    registry->executeDelta ("selected.fx.param2", -0.3f);
    EXPECT_FLOAT_EQ (fx.param2.load(), 0.0f);

    // Browser steps round half to even; huge deltas are clamped, not undefined.
    for (float delta : { 0.4f, 1.5f, 2.5f, -1.5f, -0.5f, 1.0e30f, -1.0e30f })
        registry->executeDelta ("browser.move", delta);
    // Seven deltas give five calls: 0.4 and -0.5 round to 0 and are not passed on, while 1.5 and
    // 2.5 both round to 2. The huge ones are held at 10000 either way.
    EXPECT_EQ (browserMoves, (std::vector<int>{ 2, 2, -2, 10000, -10000 }));
}

TEST_F (EngineFixture, JogScratchesInVinylModeAndNudgesOtherwise)
{
    // A track of 10 s puts the middle at 5 s and gives the scratch target an upper limit of 10 s
    // to be checked below.
    loadTone (0, 10.0);
    auto& controls = deck (0).controls;

    registry->executePress ("deck1.jog.mode"); // to CDJ
    registry->executePress ("deck1.jog.touch");
    // Outside vinyl mode a touch does not start a scratch; the following delta sets a short speed
    // nudge instead.
    EXPECT_FALSE (state ("deck1.jog.touch"));
    registry->executeDelta ("deck1.jog", 5.0f);
    EXPECT_DOUBLE_EQ (controls.nudgeFactor.load(), 1.08);
    EXPECT_DOUBLE_EQ (controls.nudgeTime.load(), 0.05);
    registry->executeRelease ("deck1.jog.touch");

    registry->executePress ("deck1.jog.mode"); // back to vinyl
    registry->executeValue ("deck1.position", 0.5f);
    render();
    registry->executePress ("deck1.jog.touch");
    EXPECT_TRUE (state ("deck1.jog.touch"));
    // A scratch starts from the playhead, so that touching the wheel causes no jump.
    EXPECT_NEAR (controls.scratchTarget.load(), 5.0, 0.05);
    registry->executeDelta ("deck1.jog", -100.0f);
    // A delta of this size overshoots the track from any point, so the target ends at 0 and, after
    // the opposite turn, at the track's length.
    EXPECT_DOUBLE_EQ (controls.scratchTarget.load(), 0.0);
    registry->executeDelta ("deck1.jog", 100.0f);
    EXPECT_NEAR (controls.scratchTarget.load(), 10.0, 1e-6);
    registry->executeRelease ("deck1.jog.touch");
}

TEST_F (EngineFixture, PadEffectReleaseLeavesAnotherPadsEffectOn)
{
    auto& fx = engine.getFxUnit (0);
    registry->executePress ("deck1.fx.pad.echo");
    EXPECT_TRUE (state ("deck1.fx.pad.echo"));
    // The lamp follows the running effect type, not the pad pressed, so both echo pads light up.
    EXPECT_TRUE (state ("deck1.fx.pad.echo2"));
    registry->executePress ("deck1.fx.pad.reverb");
    // Echo is no longer the running effect once reverb has replaced it, so this release must leave
    // the unit on. Only the release of the reverb pad switches it off.
    registry->executeRelease ("deck1.fx.pad.echo");
    EXPECT_EQ (fx.type.load(), FxUnit::reverb);
    EXPECT_EQ (fx.on.load(), 1);
    registry->executeRelease ("deck1.fx.pad.reverb");
    EXPECT_EQ (fx.on.load(), 0);
}

TEST_F (EngineFixture, SamplerReleaseAfterABankSwitchEndsThePadItsPressStarted)
{
    auto& pads = engine.getPadPlayer (0);
    // Silence is enough, as only the playing state is checked. Ten seconds outlast the one second
    // rendered later, so the pad cannot have stopped merely by reaching the end of its sample.
    auto sample = std::make_shared<juce::AudioBuffer<float>> (2, (int)(10.0 * sampleRate));
    sample->clear();
    pads.setSample (2, 4, sample, sampleRate);
    pads.bank = 2;
    registry->executePress ("deck1.sampler5"); // slot 2 × 16 + 4
    render();
    EXPECT_TRUE (state ("deck1.sampler5"));

    pads.bank = 0;
    EXPECT_FALSE (state ("deck1.sampler5")); // the state follows the current bank
    // The button now points at slot 4 of bank 0, yet the release must end slot 36, the one its
    // press started. Otherwise that pad would go on playing.
    registry->executeRelease ("deck1.sampler5");
    render ((int)(sampleRate / bufferSize)); // past the release fade
    // Back to the bank of the press, because only there does the button's state show slot 36
    // again.
    pads.bank = 2;
    EXPECT_FALSE (state ("deck1.sampler5"));
}
