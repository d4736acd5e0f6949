#pragma once

// What both AutoMix planning engines must agree on about decks 0 and 1: which one is the master
// and which the incoming one, and what the DJ did to them since AutoMix last took note (a load
// by hand still under way or done, a deck thrown out or stopped), with the grace a hand-loaded
// master gets before it counts as stopped. The engines plan; these rules say what the decks
// hold. Message thread only; reads the values the decks publish.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class Deck;
struct LoadedTrack;

class AutoMixDeckRoles
{
public:
    // The play command for a track the DJ loaded onto the master reaches the deck with a later
    // audio block: a device period longer than a tick leaves ticks without one.
    static constexpr double handLoadPlayGraceMs = 2000.0;
    // How long the incoming deck may take to start playing once a transition started it.
    static constexpr double incomingStartGraceMs = 500.0;

    // What the rules read of a deck.
    struct DeckView
    {
        int state = 0; // Deck::State
        int loadGeneration = 0;
        std::shared_ptr<LoadedTrack> track;

        static DeckView of (const Deck& deck);
        std::int64_t trackId() const;
        bool playing() const;
    };

    // A load on a deck since AutoMix last took note of it.
    enum class Load
    {
        none,
        loading, // asked for and not there yet (the old track may still sound)
        loaded,  // another track is there
        failed,  // the load failed; the deck is empty
        ejected  // emptied by hand
    };

    int master = 0;   // the deck that plays now
    int incoming = 1; // the other one; always 1 - master

    void setMaster (int deck);
    void swap();

    // The master as it is now is AutoMix's: a later load there is the DJ's.
    void takeMaster (const DeckView& a);
    Load masterLoad (const DeckView& a) const;
    // A track the DJ loaded onto the master was taken over and told to play at `now`.
    void takeHandLoadedMaster (const DeckView& a, double now);
    // Called on every step with the master's view.
    void notePlaying (const DeckView& a);
    bool masterSeenPlaying() const noexcept { return seenPlaying; }
    // The master does not play and is not about to: neither loading by hand nor within the
    // grace of a hand load's play command.
    bool masterStopped (const DeckView& a, double now) const;

    // AutoMix asked the library for this track on the incoming deck.
    void expectIncomingLoad (std::int64_t trackId);
    bool incomingLoadExpected() const noexcept { return expectedTrackId != 0; }
    // AutoMix gave up on its load of this track: should it still arrive, it is no DJ's track.
    void abandonIncomingLoad (std::int64_t trackId);
    // What the incoming deck holds (or is loading) is accounted for.
    void takeIncoming (const DeckView& b);
    // A load on the incoming deck between mixes that AutoMix did not ask for: the DJ's. AutoMix's
    // own load, once there, is taken note of and reads as none.
    Load incomingHandLoad (const DeckView& b);

    // A transition started the incoming deck at `now`; any load there from now on is the DJ's.
    void startIncoming (const DeckView& b, double now);
    Load incomingLoadInMix (const DeckView& b) const;
    // Why the incoming deck can no longer be mixed in (failed, emptied, replaced or stopped by
    // hand); empty while it can.
    juce::String incomingLost (const DeckView& b, double now);

    // A load question (or any modal window) is open: the roles do not change under it.
    static bool questionOpen();

private:
    static Load classify (const DeckView& view, int knownGeneration, const std::weak_ptr<LoadedTrack>& known);

    int masterGeneration = -1;
    std::weak_ptr<LoadedTrack> masterTrack;
    bool seenPlaying = false;
    double playPostedMs = -1.0;

    int incomingGeneration = -1;
    std::weak_ptr<LoadedTrack> incomingTrack;
    std::int64_t expectedTrackId = 0;
    std::int64_t abandonedTrackId = 0;
    bool incomingSeenPlaying = false;
    double incomingStartMs = 0.0;
};
