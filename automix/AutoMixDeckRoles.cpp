#include "automix/AutoMixDeckRoles.h"

#include "audio/Deck.h"
#include "core/LoadedTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

AutoMixDeckRoles::DeckView AutoMixDeckRoles::DeckView::of (const Deck& deck)
{
    DeckView v;
    v.state = (int)deck.published.state.load();
    v.loadGeneration = deck.getLoadGeneration();
    v.track = deck.getCurrentTrack();
    return v;
}

std::int64_t AutoMixDeckRoles::DeckView::trackId() const
{
    return track != nullptr ? track->trackId : 0;
}

bool AutoMixDeckRoles::DeckView::playing() const
{
    return state == (int)Deck::State::Playing;
}

void AutoMixDeckRoles::setMaster (int deck)
{
    master = juce::jlimit (0, 1, deck);
    incoming = 1 - master;
}

void AutoMixDeckRoles::swap()
{
    std::swap (master, incoming);
}

AutoMixDeckRoles::Load AutoMixDeckRoles::classify (const DeckView& view, int knownGeneration,
                                                   const std::weak_ptr<LoadedTrack>& known)
{
    if (view.loadGeneration == knownGeneration)
        return Load::none;
    if (view.state == (int)Deck::State::LoadFailed)
        return Load::failed;
    if (view.state == (int)Deck::State::Loading)
        return Load::loading;
    // A deck may go on sounding its old track while the new one loads, and an eject may wait
    // for the old one to fade: the same track under a new generation is a change under way.
    if (view.track != nullptr && view.track == known.lock())
        return Load::loading;
    return view.track == nullptr ? Load::ejected : Load::loaded;
}

void AutoMixDeckRoles::takeMaster (const DeckView& a)
{
    masterGeneration = a.loadGeneration;
    masterTrack = a.track;
    seenPlaying = false;
    playPostedMs = -1.0;
}

AutoMixDeckRoles::Load AutoMixDeckRoles::masterLoad (const DeckView& a) const
{
    return classify (a, masterGeneration, masterTrack);
}

void AutoMixDeckRoles::takeHandLoadedMaster (const DeckView& a, double now)
{
    takeMaster (a);
    playPostedMs = a.playing() ? -1.0 : now;
}

void AutoMixDeckRoles::notePlaying (const DeckView& a)
{
    if (a.playing() && a.track != nullptr && masterLoad (a) == Load::none)
    {
        seenPlaying = true;
        playPostedMs = -1.0;
    }
}

bool AutoMixDeckRoles::masterStopped (const DeckView& a, double now) const
{
    if (a.playing())
        return false;
    const auto load = masterLoad (a);
    if (load == Load::loading)
        return false;
    // The grace belongs to the track taken over; emptied or loaded over again, it is gone.
    return !(load == Load::none && playPostedMs >= 0.0 && now - playPostedMs < handLoadPlayGraceMs);
}

void AutoMixDeckRoles::expectIncomingLoad (std::int64_t trackId)
{
    expectedTrackId = trackId;
}

void AutoMixDeckRoles::abandonIncomingLoad (std::int64_t trackId)
{
    abandonedTrackId = trackId;
    expectedTrackId = 0;
}

void AutoMixDeckRoles::takeIncoming (const DeckView& b)
{
    incomingGeneration = b.loadGeneration;
    incomingTrack = b.track;
    expectedTrackId = 0;
}

AutoMixDeckRoles::Load AutoMixDeckRoles::incomingHandLoad (const DeckView& b)
{
    const auto load = classify (b, incomingGeneration, incomingTrack);
    if (load == Load::loaded && abandonedTrackId != 0 && b.trackId() == abandonedTrackId)
    {
        // AutoMix's own late load: the engine decides anew what comes next.
        takeIncoming (b);
        abandonedTrackId = 0;
        return Load::none;
    }
    if (load == Load::none || expectedTrackId == 0)
        return load;
    // AutoMix's own load is under way: only its outcome tells whose track arrived.
    if (load == Load::loaded && b.trackId() == expectedTrackId)
    {
        takeIncoming (b);
        return Load::none;
    }
    return load == Load::loaded ? Load::loaded : Load::none;
}

void AutoMixDeckRoles::startIncoming (const DeckView& b, double now)
{
    takeIncoming (b);
    incomingSeenPlaying = b.playing();
    incomingStartMs = now;
}

AutoMixDeckRoles::Load AutoMixDeckRoles::incomingLoadInMix (const DeckView& b) const
{
    return classify (b, incomingGeneration, incomingTrack);
}

juce::String AutoMixDeckRoles::incomingLost (const DeckView& b, double now)
{
    if (b.state == (int)Deck::State::LoadFailed)
        return "Laden fehlgeschlagen";
    if (b.track == nullptr)
        return "ausgeworfen";
    if (b.track != incomingTrack.lock())
        return "Track von Hand ersetzt";
    // The start command reaches the deck with its next audio block; a deck that has not started
    // within the grace time, or stopped after it started, was stopped by hand.
    if (b.playing())
        incomingSeenPlaying = true;
    else if (incomingSeenPlaying || now - incomingStartMs > incomingStartGraceMs)
        return "gestoppt";
    return {};
}

bool AutoMixDeckRoles::questionOpen()
{
    auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating();
    return modal != nullptr && modal->getNumModalComponents() > 0;
}
