// The deck roles both AutoMix engines read: what a deck's load generation, state and track say
// the DJ did, when a master counts as stopped, and when an incoming deck is lost to the mix.

#include "automix/AutoMixDeckRoles.h"

#include "audio/Deck.h"
#include "core/LoadedTrack.h"

#include <gtest/gtest.h>

namespace
{
using Load = AutoMixDeckRoles::Load;
using View = AutoMixDeckRoles::DeckView;

// Only the id is filled in. It is what tells the old track, AutoMix's own and the DJ's apart in
// these cases; no audio is attached.
std::shared_ptr<LoadedTrack> track (std::int64_t id)
{
    auto t = std::make_shared<LoadedTrack>();
    t->trackId = id;
    return t;
}

// Builds the snapshot of a deck that the roles compare with an earlier one. The generation is set
// separately from the track, because a load under way already has a new generation while the old
// track is still in place.
View deckView (Deck::State state, int generation, std::shared_ptr<LoadedTrack> t)
{
    View v;
    v.state = (int)state;
    v.loadGeneration = generation;
    v.track = std::move (t);
    return v;
}

// Turns the enum into text so that a failed comparison prints words instead of numbers.
const char* name (Load load)
{
    switch (load)
    {
    case Load::none:
        return "none";
    case Load::loading:
        return "loading";
    case Load::loaded:
        return "loaded";
    case Load::failed:
        return "failed";
    case Load::ejected:
        return "ejected";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can still warn when a new enumerator is not handled.
    return "?";
}
} // namespace

// takeMaster stores a baseline and masterLoad judges a later view against it. An unchanged
// generation means the DJ loaded nothing, whatever the play state; a changed one is then told
// apart by track and state.
TEST (AutoMixDeckRoles, EveryChangeOnTheMasterReadsAsWhatTheDjDid)
{
    const auto old = track (1), mine = track (2);
    struct Case
    {
        const char* name;
        View now;
        Load expected;
    };
    // The baseline is generation 5 with the old track. Generation 6 with that same track still
    // reads as loading even if the deck is playing, and the new track reads as loaded whether or
    // not it has started.
    const Case cases[] = {
        { "untouched", deckView (Deck::State::Playing, 5, old), Load::none },
        { "untouched and paused", deckView (Deck::State::Paused, 5, old), Load::none },
        { "a load under way", deckView (Deck::State::Loading, 6, old), Load::loading },
        { "a load under way, the old track sounding on", deckView (Deck::State::Playing, 6, old),
          Load::loading },
        { "the DJ's track there, not yet playing", deckView (Deck::State::Ready, 6, mine), Load::loaded },
        { "the DJ's track there and playing", deckView (Deck::State::Playing, 6, mine), Load::loaded },
        { "a load that failed", deckView (Deck::State::LoadFailed, 6, nullptr), Load::failed },
        { "emptied", deckView (Deck::State::Empty, 6, nullptr), Load::ejected },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutoMixDeckRoles roles;
        roles.takeMaster (deckView (Deck::State::Playing, 5, old));
        EXPECT_STREQ (name (roles.masterLoad (c.now)), name (c.expected));
    }
}

// A play command takes effect only once the audio side has run, so a freshly taken over deck still
// shows Ready for a few steps. masterStopped must tolerate that for a limited time, or AutoMix
// would take the DJ's new track for a stopped one.
TEST (AutoMixDeckRoles, AHandLoadedMasterIsNotStoppedUntilItsPlayHadTimeToArrive)
{
    const auto old = track (1), mine = track (2);
    constexpr double t0 = 10'000.0, tick = 33.0;
    const auto grace = AutoMixDeckRoles::handLoadPlayGraceMs;
    struct Case
    {
        const char* name;
        View now;
        double atMs;
        bool handLoaded; // the DJ's track was taken over at t0 and told to play
        // True when the new track was seen playing after the takeover, which ends the grace early.
        bool playedSince;
        bool stopped;
    };
    // The same Ready view gives different answers by time alone: not stopped 33 and 66 ms after
    // the takeover, stopped 1 ms past the grace. Once the track has played, a pause counts at
    // once, and so does an emptied deck within the grace. While a load is under way the master is
    // not stopped, even if the old track is paused.
    const Case cases[] = {
        { "playing", deckView (Deck::State::Playing, 5, old), t0, false, false, false },
        { "paused by hand", deckView (Deck::State::Paused, 5, old), t0, false, false, true },
        { "loading by hand", deckView (Deck::State::Loading, 6, old), t0, false, false, false },
        { "the old track on while loading", deckView (Deck::State::Paused, 6, old), t0, false, false, false },
        { "hand-loaded, one tick on, no audio block yet", deckView (Deck::State::Ready, 6, mine), t0 + tick,
          true, false, false },
        { "hand-loaded, two ticks on", deckView (Deck::State::Ready, 6, mine), t0 + 2 * tick, true, false,
          false },
        { "hand-loaded, play never arrived", deckView (Deck::State::Ready, 6, mine), t0 + grace + 1, true,
          false, true },
        { "hand-loaded, played, then paused", deckView (Deck::State::Paused, 6, mine), t0 + 2 * tick, true,
          true, true },
        { "hand-loaded, emptied again", deckView (Deck::State::Empty, 7, nullptr), t0 + tick, true, false,
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutoMixDeckRoles roles;
        roles.takeMaster (deckView (Deck::State::Playing, 5, old));
        // Marks the old track as having played, so that the check after the takeover proves the
        // mark is cleared and not merely unset.
        roles.notePlaying (deckView (Deck::State::Playing, 5, old));
        if (c.handLoaded)
        {
            roles.takeHandLoadedMaster (deckView (Deck::State::Ready, 6, mine), t0);
            EXPECT_FALSE (roles.masterSeenPlaying());
        }
        // Has to follow the takeover, which would otherwise wipe the mark again.
        if (c.playedSince)
            roles.notePlaying (deckView (Deck::State::Playing, 6, mine));
        EXPECT_EQ (roles.masterStopped (c.now, c.atMs), c.stopped);
    }
}

// On the incoming deck both AutoMix and the DJ load tracks, so a new generation alone does not say
// who acted. The roles tell them apart by the track id AutoMix announced with expectIncomingLoad,
// or gave up on with abandonIncomingLoad.
TEST (AutoMixDeckRoles, OnlyLoadsAutoMixDidNotAskForAreTheDjsOnTheIncomingDeck)
{
    const auto before = track (1), own = track (7), mine = track (9);
    struct Case
    {
        const char* name;
        std::int64_t expected; // AutoMix's own load under way; 0: none
        View now;
        Load first;
        Load again;                 // the same view on the next step
        std::int64_t abandoned = 0; // AutoMix gave up on its load of this track
    };
    // The baseline is generation 3. With id 7 expected, generation 4 is AutoMix's own load, but id
    // 9 arriving is the DJ's all the same. With nothing expected, the same loading view belongs to
    // the DJ. An abandoned id 7 that arrives late is still not blamed on the DJ, while id 9 is.
    const Case cases[] = {
        { "nothing happened", 0, deckView (Deck::State::Ready, 3, before), Load::none, Load::none },
        { "AutoMix's load under way", 7, deckView (Deck::State::Loading, 4, before), Load::none, Load::none },
        { "AutoMix's track arrived", 7, deckView (Deck::State::Ready, 4, own), Load::none, Load::none },
        { "the DJ's track arrived over AutoMix's load", 7, deckView (Deck::State::Ready, 5, mine),
          Load::loaded, Load::loaded },
        { "the DJ loads onto the idle deck", 0, deckView (Deck::State::Loading, 4, before), Load::loading,
          Load::loading },
        { "the DJ's track arrived", 0, deckView (Deck::State::Ready, 4, mine), Load::loaded, Load::loaded },
        { "the DJ emptied the deck", 0, deckView (Deck::State::Empty, 4, nullptr), Load::ejected,
          Load::ejected },
        { "the DJ's load failed", 0, deckView (Deck::State::LoadFailed, 4, nullptr), Load::failed,
          Load::failed },
        { "AutoMix's load arrived after it gave up on it", 0, deckView (Deck::State::Ready, 4, own),
          Load::none, Load::none, 7 },
        { "the DJ's track after AutoMix gave up on its own", 0, deckView (Deck::State::Ready, 4, mine),
          Load::loaded, Load::loaded, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutoMixDeckRoles roles;
        // Comes before the expectation is set, because taking note of a view also clears any
        // expected load, as the check further down shows.
        roles.takeIncoming (deckView (Deck::State::Ready, 3, before));
        if (c.expected != 0)
            roles.expectIncomingLoad (c.expected);
        if (c.abandoned != 0)
            roles.abandonIncomingLoad (c.abandoned);
        EXPECT_STREQ (name (roles.incomingHandLoad (c.now)), name (c.first));
        // Asking is free of side effects: the change is reported again until takeIncoming accepts
        // the view as the new baseline.
        EXPECT_STREQ (name (roles.incomingHandLoad (c.now)), name (c.again));
        // Taken note of, nothing more is new.
        roles.takeIncoming (c.now);
        EXPECT_FALSE (roles.incomingLoadExpected());
        EXPECT_STREQ (name (roles.incomingHandLoad (c.now)), "none");
    }
}

// incomingLost returns the reason a deck dropped out of the mix, or an empty string while it is
// still usable. The German texts are compared word for word, so rewording one breaks this test.
TEST (AutoMixDeckRoles, AnIncomingDeckIsLostWhenFailedEmptiedReplacedOrStoppedByHand)
{
    const auto in = track (4), other = track (5);
    constexpr double start = 50'000.0;
    const auto grace = AutoMixDeckRoles::incomingStartGraceMs;
    struct Case
    {
        const char* name;
        std::vector<std::pair<View, double>> steps; // what the deck shows and when
        const char* lost;                           // on the last step
    };
    // The start has its own grace: Ready is fine until 1 ms before it ends and lost 1 ms after. A
    // failed, emptied or replaced deck is reported after 40 ms without waiting for it.
    const Case cases[] = {
        { "starting within its grace", { { deckView (Deck::State::Ready, 2, in), start + grace - 1 } }, "" },
        { "playing", { { deckView (Deck::State::Playing, 2, in), start + grace + 100 } }, "" },
        { "never started", { { deckView (Deck::State::Ready, 2, in), start + grace + 1 } }, "gestoppt" },
        { "stopped once it played",
          { { deckView (Deck::State::Playing, 2, in), start + 40 },
            { deckView (Deck::State::Paused, 2, in), start + 80 } },
          "gestoppt" },
        { "failed",
          { { deckView (Deck::State::LoadFailed, 3, nullptr), start + 40 } },
          "Laden fehlgeschlagen" },
        { "emptied", { { deckView (Deck::State::Empty, 3, nullptr), start + 40 } }, "ausgeworfen" },
        { "replaced", { { deckView (Deck::State::Ready, 3, other), start + 40 } }, "Track von Hand ersetzt" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutoMixDeckRoles roles;
        roles.startIncoming (deckView (Deck::State::Ready, 2, in), start);
        juce::String lost;
        // Steps are fed in order to the same object, since it remembers that the deck has played:
        // Playing at 40 ms makes Paused at 80 ms a stop by hand. Only the answer to the last step
        // is kept.
        for (const auto& [v, at] : c.steps)
            lost = roles.incomingLost (v, at);
        EXPECT_EQ (lost, juce::String (c.lost));
    }
    // Loads during the mix are the DJ's whatever AutoMix expected before it.
    AutoMixDeckRoles roles;
    // Id 4 is announced and is also the track on the deck. Before the mix, a loading view like
    // this would pass as AutoMix's own; incomingLoadInMix ignores the announcement and reports it.
    roles.expectIncomingLoad (4);
    roles.startIncoming (deckView (Deck::State::Ready, 2, in), start);
    EXPECT_STREQ (name (roles.incomingLoadInMix (deckView (Deck::State::Loading, 3, in))), "loading");
    EXPECT_STREQ (name (roles.incomingLoadInMix (deckView (Deck::State::Ready, 3, other))), "loaded");
}

TEST (AutoMixDeckRoles, TheTwoRolesAreAlwaysTheTwoDecks)
{
    AutoMixDeckRoles roles;
    EXPECT_EQ (roles.master, 0);
    EXPECT_EQ (roles.incoming, 1);
    roles.swap();
    EXPECT_EQ (roles.master, 1);
    EXPECT_EQ (roles.incoming, 0);
    // Out-of-range decks are clamped, -3 to 0 and 4 to 1, and the incoming role follows as the
    // other deck. A sum of 1 therefore proves that the two never coincide.
    for (int deck : { -3, 0, 1, 4 })
    {
        roles.setMaster (deck);
        EXPECT_EQ (roles.master + roles.incoming, 1) << deck;
        EXPECT_EQ (roles.master, juce::jlimit (0, 1, deck));
    }
}
