/*
 * Pins down the registry's rules on a single thread: how ids and titles are composed, which values
 * reach a handler, what listeners are told and what the feedback queries return. The fixture
 * registers the same three actions for four decks, with handlers that write into its own counters,
 * so a test executes an id and then compares counters and recorded events. The title tests need no
 * registry: they pass a bare action to displayTitle() and switch the shared language setting,
 * which they put back to German at the end.
 */
#include "controllers/midi/MidiActionRegistry.h"
#include "settings/Localisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Needs no lock, since the tests here execute actions on their own thread.
struct RecordingListener : MidiActionRegistry::ExecutionListener
{
    std::vector<MidiActionRegistry::ExecutionEvent> events;
    void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override { events.push_back (e); }
};

// A registry without engine targets, filled with test actions through the deck registrar.
struct RegistryFixture : ::testing::Test
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    RecordingListener listener;
    // Shared by all four decks: a count tells that a handler ran, not which deck it belonged to.
    int presses = 0, releases = 0;
    std::vector<float> values, deltas;
    bool state = true;
    float reading = 0.5f;
    // The actions that exist without any target: all-deck, deck choice and selected-deck ones.
    std::size_t targetFreeCount = 0;

    void SetUp() override
    {
        // Taken before the decks are added, so the size checks hold whatever the registry brings
        // along itself.
        targetFreeCount = registry.getActions().size();
        for (int deck = 1; deck <= 4; ++deck)
        {
            // The registrar lives for one round only; the handlers capture the fixture, not the
            // registrar.
            MidiActionRegistry::DeckRegistrar r{ registry, "deck" + juce::String (deck) + ".",
                                                 "Deck " + juce::String (deck) + ": " };
            r.addButtonAction (
                "play", "Play", [this] { ++presses; }, [this] { ++releases; }, [this] { return state; });
            r.addValueAction (
                "volume", "Lautstaerke", [this] (float v) { values.push_back (v); },
                [this] { return reading; });
            r.addDeltaAction ("jog", "Jog", [this] (float d) { deltas.push_back (d); });
        }
        registry.addExecutionListener (&listener);
    }
};
} // namespace

TEST_F (RegistryFixture, RegistrarComposesIdsTitlesAndForms)
{
    // Four decks with three actions each add 12 entries.
    ASSERT_EQ (registry.getActions().size(), targetFreeCount + 12u);
    const auto* play = registry.findAction ("deck2.play");
    ASSERT_NE (play, nullptr);
    EXPECT_EQ (play->title, "Deck 2: Play");
    EXPECT_FALSE (play->continuous);
    EXPECT_TRUE (play->onPress && play->onRelease && play->stateFeedback);
    // A single check shows that a button carries none of the value, delta or value feedback
    // functions.
    EXPECT_FALSE (play->onValue || play->onDelta || play->valueFeedback);
    EXPECT_TRUE (registry.findAction ("deck2.volume")->continuous);
    EXPECT_EQ (registry.findAction ("Deck2.play"), nullptr); // case-sensitive
}

TEST_F (RegistryFixture, TwoDeckLayoutHidesDecksThreeAndFour)
{
    // A selection of 3 doesn't survive the change to two decks and reads back as 1.
    registry.selectedDeck = 3;
    registry.setDeckCount (2);
    EXPECT_EQ (registry.selectedDeck.load(), 1);
    // The handler is registered and stays so; the press is ignored only because the deck is
    // hidden, and the same id works again once the count goes up.
    registry.executePress ("deck3.play");
    EXPECT_EQ (presses, 0);
    EXPECT_FALSE (registry.isAvailable ("deck4.crossfader.assign"));
    EXPECT_FALSE (registry.isAvailable ("global.deck.select4"));
    EXPECT_TRUE (registry.isAvailable ("global.deck.select2"));
    registry.executePress ("deck2.play");
    EXPECT_EQ (presses, 1);
    // A count of 3 isn't kept as it is but becomes 4.
    registry.setDeckCount (3);
    EXPECT_EQ (registry.getDeckCount(), 4);
    registry.executePress ("deck3.play");
    EXPECT_EQ (presses, 2);
}

// Absolute values are limited to 0..1, so 1.7 arrives as 1 and -0.2 as 0, while the delta of -3
// passes unchanged.
TEST_F (RegistryFixture, ExecuteClampsValuesAndReportsEvents)
{
    registry.executeValue ("deck1.volume", 1.7f);
    registry.executeValue ("deck1.volume", -0.2f);
    registry.executeDelta ("deck1.jog", -3.0f);
    registry.executePress ("deck1.volume"); // no press handler: nothing at all
    registry.executeRelease ("deck1.play");
    EXPECT_EQ (values, (std::vector<float>{ 1.0f, 0.0f }));
    EXPECT_EQ (deltas, (std::vector<float>{ -3.0f }));
    // Five calls leave four events: two values, one delta and one release. The press on the volume
    // has no handler and isn't reported.
    ASSERT_EQ (listener.events.size(), 4u);
    EXPECT_EQ (listener.events[0].kind, MidiActionRegistry::kindValue);
    // Listeners get the limited value, not the 1.7 that was passed in.
    EXPECT_EQ (listener.events[0].value, 1.0f);
    EXPECT_EQ (listener.events[2].kind, MidiActionRegistry::kindDelta);
    EXPECT_EQ (listener.events[2].value, -3.0f);
    EXPECT_EQ (listener.events[3].kind, MidiActionRegistry::kindRelease);
    EXPECT_EQ (listener.events[3].actionId, "deck1.play");
}

// Limiting to 0..1 would turn infinity into an ordinary 1, so such input has to be dropped before
// it, with neither a handler call nor an event.
TEST_F (RegistryFixture, NonFiniteValuesAndDeltasAreDropped)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float v : bad)
    {
        registry.executeValue ("deck1.volume", v);
        registry.executeDelta ("deck1.jog", v);
    }
    EXPECT_TRUE (values.empty());
    EXPECT_TRUE (deltas.empty());
    EXPECT_TRUE (listener.events.empty());
}

TEST_F (RegistryFixture, DryRunSkipsHandlersButTellsListeners)
{
    registry.setDryRun (true);
    registry.executePress ("deck1.play");
    EXPECT_EQ (presses, 0);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].kind, MidiActionRegistry::kindPress);
    // A press carries no value of its own and is reported as 1.
    EXPECT_EQ (listener.events[0].value, 1.0f);
}

TEST_F (RegistryFixture, FeedbackOverridesAndFallbacks)
{
    EXPECT_EQ (registry.getState ("deck1.play"), true);
    // A button has no value feedback, so its value comes from its state: true reads as 1, false as
    // 0.
    EXPECT_EQ (registry.getValue ("deck1.play"), 1.0f);
    // The override hides the handler's answer, which is still true, and also reaches getValue().
    // Clearing brings the real state back.
    registry.setStateOverride ("deck1.play", false);
    EXPECT_EQ (registry.getState ("deck1.play"), false);
    EXPECT_EQ (registry.getValue ("deck1.play"), 0.0f);
    registry.clearStateOverrides();
    EXPECT_EQ (registry.getState ("deck1.play"), true);

    // Without state feedback the state comes from the value: 0.5 counts as on, 0.49 as off.
    EXPECT_EQ (registry.getState ("deck1.volume"), true);
    reading = 0.49f;
    EXPECT_EQ (registry.getState ("deck1.volume"), false);
    reading = 3.0f;
    // Readings are limited like executed values, so 3 is returned as 1.
    EXPECT_EQ (registry.getValue ("deck1.volume"), 1.0f);

    // An empty result means there is nothing to read, which differs from false or 0: the jog has
    // no feedback, "nope" isn't registered and play has no colour.
    EXPECT_FALSE (registry.getValue ("deck1.jog").has_value());
    EXPECT_FALSE (registry.getState ("nope").has_value());
    EXPECT_FALSE (registry.getColour ("deck1.play").has_value());
}

TEST_F (RegistryFixture, RepeatedIdShadowsAndListenersAreUnique)
{
    int second = 0;
    MidiActionRegistry::DeckRegistrar r{ registry, "deck1.", "Deck 1: " };
    // The handler refers to a local variable, so this action must not be pressed after the test
    // body ends.
    r.addButtonAction ("play", "Play 2", [&] { ++second; }, {}, {});
    // The older entry stays in the list, giving 12 + 1 = 13, but lookup and execution use the
    // newer one.
    EXPECT_EQ (registry.getActions().size(), targetFreeCount + 13u);
    EXPECT_EQ (registry.findAction ("deck1.play")->title, "Deck 1: Play 2");
    registry.executePress ("deck1.play");
    EXPECT_EQ (second, 1);
    EXPECT_EQ (presses, 0);

    registry.addExecutionListener (&listener);
    registry.addExecutionListener (nullptr);
    registry.executePress ("deck1.play");
    // One event came from the press before and one from this press; a double entry would have made
    // it three.
    EXPECT_EQ (listener.events.size(), 2u); // one entry, not two
    // One removal is enough although the listener was added twice.
    registry.removeExecutionListener (&listener);
    registry.executePress ("deck1.play");
    EXPECT_EQ (listener.events.size(), 2u);
}

// The digits belong to the prefix and must survive, also with two digits as in "Deck 12", and a
// "Deck:" without a number is left alone.
TEST (MidiActionRegistryTitles, DeckTitlesKeepTheirNumber)
{
    MidiActionRegistry::Action a;
    const std::pair<const char*, const char*> cases[] = {
        { "Deck 2: Loop In", "Deck 2: Loop In" },
        { "Global: Crossfader", "Global: Crossfader" },
        { "Deck: X", "Deck: X" },
        { "Deck 12: Play", "Deck 12: Play" },
    };
    for (const auto& [title, shown] : cases)
    {
        a.title = title;
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), shown) << title;
    }
}

// The deck's headphone cue, EQ kills and pitch bends read in the chosen language, not in German.
TEST (MidiActionRegistryTitles, DeckButtonTitlesAreTranslated)
{
    // The language setting is shared by the whole process, so the destructor resets it however the
    // test ends; later tests would otherwise run in English.
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    MidiActionRegistry::Action a;
    const std::pair<const char*, const char*> cases[] = {
        { "Deck 1: Kopfh\xc3\xb6rer-Cue an/aus", "Deck 1: Headphone cue on/off" },
        { "Deck 2: EQ High Kill an/aus", "Deck 2: EQ high kill on/off" },
        { "Deck 3: EQ Mid Kill an/aus", "Deck 3: EQ mid kill on/off" },
        { "Deck 4: EQ Low Kill an/aus", "Deck 4: EQ low kill on/off" },
        { "Deck 1: Pitch Bend bremsen", "Deck 1: Pitch bend slow down" },
        { "Deck 1: Pitch Bend beschleunigen", "Deck 1: Pitch bend speed up" },
    };
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    for (const auto& [title, shown] : cases)
    {
        // The escapes in the titles are UTF-8 bytes, which JUCE's plain char constructor doesn't
        // accept, hence fromUTF8.
        a.title = juce::String::fromUTF8 (title);
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), shown) << title;
    }
}

// Titles with an amount, a scope or an effect name: the words are translated, the amount and the
// effect name stay, and German keeps every title as it was.
TEST (MidiActionRegistryTitles, TitlesWithAmountsAndScopesAreTranslated)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    MidiActionRegistry::Action a;
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the "e" after \x9f or the "16" after \x92 would become part of the escape. A
    // digit can also belong to a name, as in "echo2" and "Beat Jump 2", and such names must come
    // through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "Deck 2: Auto-Loop 0.03125", "Deck 2: Auto loop 0.03125" },
        { "Deck 1: Auto-Loop (gew\xc3\xa4hlte Gr\xc3\xb6\xc3\x9f"
          "e)",
          "Deck 1: Auto loop (chosen size)" },
        { "Deck 3: Beatjump \xe2\x88\x92"
          "16",
          "Deck 3: Beat jump \xe2\x88\x92"
          "16" },
        { "Deck 4: Beatjump +0.5", "Deck 4: Beat jump +0.5" },
        { "Deck 1: Key-Shift -3", "Deck 1: Key shift -3" },
        { "Deck 1: Sampler-Pad 12", "Deck 1: Sampler pad 12" },
        { "Deck 2: Pad-Modus Beat Jump 2", "Deck 2: Pad mode Beat Jump 2" },
        { "Deck 1: Pad-FX echo2", "Deck 1: Pad FX echo2" },
        { "Global: Aktives Deck 3", "Global: Active deck 3" },
        { "Global: Kopfh\xc3\xb6rer-Lautst\xc3\xa4rke", "Global: Headphone volume" },
        { "Aktives Deck: Hotcue 4", "Active deck: Hot cue 4" },
        { "Aktives Deck: Effektzeit gr\xc3\xb6\xc3\x9f"
          "er",
          "Active deck: Effect time longer" },
        { "Browser: Trackfilter", "Browser: Track filter" },
    };
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    for (const auto& [title, shown] : cases)
    {
        a.title = juce::String::fromUTF8 (title);
        // The expected text needs fromUTF8 too, as the beat jump case keeps its non-ASCII minus
        // sign.
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), juce::String::fromUTF8 (shown)) << title;
    }

    // The second pass uses the same titles and expects each one back exactly as it went in.
    Localisation::instance().setLanguage (Localisation::germanId);
    for (const auto& [title, shown] : cases)
    {
        a.title = juce::String::fromUTF8 (title);
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), a.title) << title;
    }
}

// Titles the registry spells with "ae", "oe" and "ue" read in proper German in the German
// interface and are found in the tables under that spelling.
TEST (MidiActionRegistryTitles, TitlesWithoutUmlautsReadInProperGerman)
{
    struct German
    {
        ~German() { Localisation::instance().setLanguage (Localisation::germanId); }
    } german;
    MidiActionRegistry::Action a;
    // One stored title with its two readings; title and englishShown are plain ASCII, germanShown
    // holds UTF-8 bytes.
    struct Case
    {
        const char* title;
        const char* germanShown;
        const char* englishShown;
    };
    // The last case guards against replacing too much: "Kopfhoerer" gets its umlaut, but the "ue"
    // in "Cue" has to stay. Literals are split where a "c" or "f" would otherwise extend the hex
    // escape before it.
    const Case cases[] = {
        { "Deck 1: Suchlauf rueckwaerts",
          "Deck 1: Suchlauf r\xc3\xbc"
          "ckw\xc3\xa4rts",
          "Deck 1: Search backwards" },
        { "Deck 2: Naechsten Track laden",
          "Deck 2: N\xc3\xa4"
          "chsten Track laden",
          "Deck 2: Load next track" },
        { "Deck 3: Effekt waehlen", "Deck 3: Effekt w\xc3\xa4hlen", "Deck 3: Choose effect" },
        { "Global: Sync fuer alle Decks", "Global: Sync f\xc3\xbcr alle Decks",
          "Global: Sync for all decks" },
        { "Browser: Auswahl oeffnen",
          "Browser: Auswahl \xc3\xb6"
          "ffnen",
          "Browser: open selection" },
        { "Aktives Deck: Kopfhoerer-Cue", "Aktives Deck: Kopfh\xc3\xb6rer-Cue",
          "Active deck: Headphone cue" },
    };
    for (const auto& c : cases)
    {
        a.title = c.title;
        // The same action is shown in both languages in turn, so the text must follow the language
        // at the time of the call and leave the stored title alone.
        Localisation::instance().setLanguage (Localisation::germanId);
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), juce::String::fromUTF8 (c.germanShown)) << c.title;
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
        EXPECT_EQ (MidiActionRegistry::displayTitle (a), c.englishShown) << c.title;
    }
}
