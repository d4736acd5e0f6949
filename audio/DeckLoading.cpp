#include "audio/Deck.h"

#include <algorithm>

void Deck::installTrack (std::shared_ptr<LoadedTrack> newTrack)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newTrack == nullptr)
        return;

    // Kept alive here before the audio thread can see it; the clean-up frees it later.
    retainedTracks.push_back (newTrack);
    currentTrack = newTrack;

    const double duration = newTrack->durationSeconds;
    const double cue = newTrack->storedCue >= 0.0 ? juce::jlimit (0.0, duration, newTrack->storedCue) : 0.0;
    published.duration.store (duration, std::memory_order_relaxed);
    published.position.store (cue, std::memory_order_relaxed);
    published.mainCue.store (cue, std::memory_order_relaxed);
    published.slipLoopActive.store (false, std::memory_order_relaxed);
    published.bpm.store (newTrack->bpm, std::memory_order_relaxed);
    published.firstBeat.store (newTrack->firstBeat, std::memory_order_relaxed);
    published.firstDownbeat.store (newTrack->firstDownbeat, std::memory_order_relaxed);

    pendingTrack.store (newTrack.get(), std::memory_order_release);
    setState (State::Ready);
}

void Deck::eject()
{
    JUCE_ASSERT_MESSAGE_THREAD
    loadGeneration.fetch_add (1, std::memory_order_relaxed);
    postCommand (
        []
        {
            DeckCommand c;
            c.type = DeckCommand::Eject;
            return c;
        }());

    currentTrack.reset();
    controls.analysisPending.store (false, std::memory_order_relaxed);
    controls.cueHeld.store (false, std::memory_order_relaxed);
    clearPublishedTrackValues();
    setState (State::Empty);
    published.cueRevision.fetch_add (1, std::memory_order_relaxed);
}

void Deck::clearPublishedTrackValues()
{
    for (auto* v : { &published.duration, &published.position, &published.rate, &published.mainCue,
                     &published.bpm, &published.firstBeat, &published.effectiveBpm })
        v->store (0.0, std::memory_order_relaxed);
    for (auto* v : { &published.firstDownbeat, &published.barOrigin, &published.tempoConfidence,
                     &published.downbeatConfidence, &published.beatPhase, &published.barPhase,
                     &published.loopStart, &published.loopEnd, &published.slipPosition })
        v->store (-1.0, std::memory_order_relaxed);
    for (auto& h : published.hotCues)
        h.store (-1.0, std::memory_order_relaxed);
    published.loopActive.store (false, std::memory_order_relaxed);
    published.slipLoopActive.store (false, std::memory_order_relaxed);
    published.savedLoopCount.store (0, std::memory_order_relaxed);
    published.currentSavedLoop.store (-1, std::memory_order_relaxed);
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        published.savedLoopStarts[(size_t)i].store (-1.0, std::memory_order_relaxed);
        published.savedLoopEnds[(size_t)i].store (-1.0, std::memory_order_relaxed);
        published.savedLoopRepeats[(size_t)i].store (0, std::memory_order_relaxed);
        published.savedLoopRemaining[(size_t)i].store (0, std::memory_order_relaxed);
    }
    published.tonic.store (-1, std::memory_order_relaxed);
}

void Deck::releaseUnusedTracks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (retainedTracks.size() < 2)
        return;

    const auto* pending = pendingTrack.load (std::memory_order_acquire);
    const auto* inUse = trackInUse.load (std::memory_order_acquire);
    retainedTracks.erase (std::remove_if (retainedTracks.begin(), retainedTracks.end(),
                                          [&] (const std::shared_ptr<LoadedTrack>& t) {
                                              return t.get() != pending && t.get() != inUse &&
                                                     t != currentTrack;
                                          }),
                          retainedTracks.end());
}

void Deck::adoptPendingTrack() noexcept
{
    auto* adopted = pendingTrack.exchange (nullptr, std::memory_order_acq_rel);
    if (adopted == nullptr)
        return;

    track = adopted;
    trackInUse.store (adopted, std::memory_order_release);
    outputGate.current = outputGate.target = 0.0f;
    outputGate.remaining = 0;

    const double r = trackSampleRate();
    const double length = getPlayableLength();
    const double cue = adopted->storedCue >= 0.0 ? juce::jlimit (0.0, length, adopted->storedCue * r) : 0.0;
    mainCueSamples = cue > 0.0 ? cue : 0.0;
    playhead = mainCueSamples;
    hotCueSamples.fill (-1.0);

    bpm = adopted->bpm;
    if (bpm > 0.0)
    {
        constexpr double secondsPerMinute = 60.0;
        firstBeatSamples = r * adopted->firstBeat;
        beatLengthSamples = r * secondsPerMinute / bpm;
        firstDownbeatSamples = adopted->firstDownbeat >= 0.0 ? r * adopted->firstDownbeat : -1.0;
    }
    else
    {
        bpm = 0.0;
        firstBeatSamples = beatLengthSamples = 0.0;
        firstDownbeatSamples = -1.0;
    }
}

void Deck::ejectOnAudioThread() noexcept
{
    track = nullptr;
    trackInUse.store (nullptr, std::memory_order_release);
    controls.reverse.store (false, std::memory_order_relaxed);
    controls.slipReverse.store (false, std::memory_order_relaxed);
    controls.search.store (0, std::memory_order_relaxed);
    brakeRunning.store (false, std::memory_order_relaxed);
    playhead = 0.0;
    outputGate.current = outputGate.target = 0.0f;
    outputGate.remaining = 0;
    mainCueSamples = 0.0;
    hotCueSamples.fill (-1.0);
    bpm = firstBeatSamples = beatLengthSamples = 0.0;
    firstDownbeatSamples = -1.0;
    setState (State::Empty);
    publishState();
}
