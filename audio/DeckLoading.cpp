#include "audio/Deck.h"
#include "core/MusicTime.h"

#include "analysis/FirstBarStart.h"
#include "analysis/KeyNotation.h"
#include "audio/TrackLoader.h"

#include <algorithm>
#include <utility>

namespace
{
// At most this many saved loops travel with a track; the earliest starts win.
constexpr size_t maxLoops = (size_t)Deck::maxSavedLoops;
// While the old track fades out for the next one, a block is rendered in spans of this many
// samples: the next track starts within one span of the fade's end, not a whole device period
// later.
constexpr int trackChangeSpan = 32;

void normaliseAndSortLoops (StoredDeckState& state)
{
    state.normaliseLoops();
    auto loops = state.savedLoops;
    std::stable_sort (loops.begin(), loops.end(),
                      [] (const StoredDeckState::SavedLoop& a, const StoredDeckState::SavedLoop& b)
                      { return a.start < b.start; });
    if (loops.size() > maxLoops)
        loops.resize (maxLoops);
    state.setLoops (loops);
}

DeckCommand ejectCommand (std::uint32_t trackEpoch)
{
    DeckCommand c;
    c.type = DeckCommand::Type::Eject;
    c.trackEpoch = trackEpoch;
    return c;
}
} // namespace

void Deck::loadTrack (const juce::File& file, TrackLoader& loader, const DeckLoadInfo& info,
                      LoadFinished onFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto generation = (int)loadGeneration.fetch_add (1, std::memory_order_relaxed) + 1;
    loadError = {};
    pendingLoadInfo = info;
    pendingLoadFinished = std::move (onFinished);
    controls.cueHeld.store (false, std::memory_order_relaxed);
    // The installed track stays with the audio thread and transport commands wait for the new
    // one. A playing deck plays on until the new track can play, and then plays that: a load
    // never leaves the music silent while the file is read. A stopped deck fades out.
    const auto before = getState();
    const bool playsOn = !brakeRunning.load (std::memory_order_relaxed) &&
                         (before == State::Playing ||
                          (before == State::Loading && playsThroughLoad.load (std::memory_order_relaxed)));
    playsThroughLoad.store (playsOn, std::memory_order_release);
    showState (State::Loading);
    juce::Logger::writeToLog ("Deck " + juce::String (index) + ": lade \"" + file.getFullPathName() + "\"");

    loader.loadAsync (file,
                      [weakDeck = juce::WeakReference<Deck> (this),
                       generation] (std::shared_ptr<LoadedTrack> track, juce::String error)
                      {
                          if (auto* deck = weakDeck.get())
                              deck->onTrackLoaded (generation, std::move (track), error);
                      });
}

void Deck::onTrackLoaded (int generation, std::shared_ptr<LoadedTrack> track, const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (generation != getLoadGeneration())
        return; // a newer load or an eject won; the track is released with this call

    const auto finished = std::exchange (pendingLoadFinished, {});
    if (track == nullptr)
    {
        // The previous track goes on both threads, with its grid and key: every display shows
        // the empty deck, and only the error text tells of the failed load.
        dropTrack();
        loadError = error;
        showState (State::LoadFailed);
        if (finished != nullptr)
            finished (false);
        return;
    }

    const auto& info = pendingLoadInfo;
    track->trackId = info.libraryTrackId;
    track->playlistId = info.setId;
    track->storedState = info.storedState;
    normaliseAndSortLoops (track->storedState);
    track->activateSavedLoops = info.activateSavedLoops;
    track->bpm = isUsableBpm (info.bpm) ? info.bpm : 0.0;
    track->firstBeat = info.firstBeat;
    track->firstDownbeat = info.firstDownbeat;
    track->barOrigin = info.barOrigin;
    track->tempoConfidence = info.tempoConfidence;
    track->downbeatConfidence = info.downbeatConfidence;
    track->key = info.key;
    track->waveform = info.waveform;
    track->structures = info.structures;

    const bool replaced = info.isReplacedFile (track->durationSeconds);
    if (replaced)
    {
        juce::Logger::writeToLog (
            "Deck " + juce::String (index) + juce::String::fromUTF8 (": Datei hat eine andere Länge (") +
            juce::String (track->durationSeconds, 1) + " s statt " + juce::String (info.storedDuration, 1) +
            " s), gespeicherte Analyse verworfen");
        track->bpm = track->firstBeat = 0.0;
        track->firstDownbeat = track->barOrigin = -1.0;
        track->tempoConfidence = track->downbeatConfidence = -1.0;
        track->key = {};
        track->waveform.reset();
        track->structures.reset();
        track->storedState.dropPastEnd (track->durationSeconds);
    }

    // Complete a missing downbeat and bar origin from the waveform.
    constexpr double estimatedDownbeatConfidence = 0.55;
    if (track->firstDownbeat < 0.0 && track->bpm > 0.0)
    {
        track->firstDownbeat = estimateFirstDownbeat (track->waveform.get(), track->bpm, track->firstBeat,
                                                      track->durationSeconds);
        if (track->firstDownbeat >= 0.0)
            track->downbeatConfidence = std::max (track->downbeatConfidence, estimatedDownbeatConfidence);
    }
    if (track->barOrigin < 0.0 && track->firstDownbeat >= 0.0)
        track->barOrigin = findFirstBarStart (track->waveform.get(), track->bpm, track->firstBeat,
                                              track->firstDownbeat, track->durationSeconds);

    const double decoded = track->durationSeconds;
    installTrack (std::move (track));
    juce::Logger::writeToLog ("Deck " + juce::String (index) + ": geladen");
    if (finished != nullptr)
        finished (true);
    if (replaced && info.onReplacedFile != nullptr)
        info.onReplacedFile (decoded);
}

void Deck::installTrack (std::shared_ptr<LoadedTrack> newTrack)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newTrack == nullptr)
        return;

    normaliseAndSortLoops (newTrack->storedState);

    currentTrack = newTrack;
    currentWaveform = newTrack->waveform;
    currentStructures = newTrack->structures;
    keyText = newTrack->key;
    published.tonic.store (keyTonic (keyText), std::memory_order_relaxed);

    publishTrackValues (*newTrack);

    withdrawPendingStems();
    // Kept alive there until the audio thread can no longer reach it; the clean-up frees it.
    const bool playsOn = getState() == State::Loading && playsThroughLoad.load (std::memory_order_relaxed);
    tracks.publish (std::move (newTrack), ++trackEpoch);
    shownTrackEpoch.store (trackEpoch, std::memory_order_release);
    if (!playsOn)
    {
        showState (State::Ready);
        return;
    }
    // The old track fades out, then this one plays: Play waits in the queue until the audio
    // thread has taken the new track.
    showState (State::Playing);
    DeckCommand play;
    play.type = DeckCommand::Type::Play;
    play.a = 1.0;
    if (!postCommand (play))
        juce::Logger::writeToLog ("Deck " + juce::String (index) + ": Befehlsliste voll, Start verworfen");
}

void Deck::publishTrackValues (const LoadedTrack& t)
{
    const double duration = t.durationSeconds;
    const auto& stored = t.storedState;
    const double cue = stored.cuePosition >= 0.0 ? juce::jlimit (0.0, duration, stored.cuePosition) : 0.0;
    published.duration.store (duration, std::memory_order_relaxed);
    published.position.show (cue);
    published.mainCue.show (cue);
    published.slipLoopActive.show (false);
    published.mainCueColour.store (stored.cueColour, std::memory_order_relaxed);
    mainCueLabel = stored.cueLabel;
    for (size_t i = 0; i < (size_t)numHotCues; ++i)
    {
        const double h = stored.hotCuePositions[i];
        published.hotCues[i].show (h >= 0.0 ? std::min (h, duration) : -1.0);
        published.hotCueColours[i].store (stored.hotCueColours[i], std::memory_order_relaxed);
        hotCueLabels[i] = stored.hotCueLabels[i];
    }

    const int count = (int)std::min (stored.savedLoops.size(), maxLoops);
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        const auto slot = (size_t)i;
        if (i < count)
        {
            const auto& loop = stored.savedLoops[slot];
            published.savedLoopStarts[slot].show (juce::jlimit (0.0, duration, loop.start));
            published.savedLoopEnds[slot].show (juce::jlimit (0.0, duration, loop.end));
            published.savedLoopRepeats[slot].show (loop.repeatCount);
            published.savedLoopRemaining[slot].show (loop.repeatCount);
        }
        else
        {
            published.savedLoopStarts[slot].show (-1.0);
            published.savedLoopEnds[slot].show (-1.0);
            published.savedLoopRepeats[slot].show (0);
            published.savedLoopRemaining[slot].show (0);
        }
    }
    published.savedLoopCount.show (count);

    int current = -1;
    if (t.activateSavedLoops)
        for (int i = 0; i < count && current < 0; ++i)
            if (stored.savedLoops[(size_t)i].end > cue)
                current = i;
    published.currentSavedLoop.show (current);
    const int shown = current >= 0 ? current : (count > 0 ? 0 : -1);
    published.loopStart.show (shown >= 0 ? stored.savedLoops[(size_t)shown].start : -1.0);
    published.loopEnd.show (shown >= 0 ? stored.savedLoops[(size_t)shown].end : -1.0);
    published.loopActive.show (current >= 0);
    published.loopState.show (LoopState::armedByProgramAt (current));

    published.bpm.show (t.bpm);
    published.firstBeat.show (t.firstBeat);
    published.firstDownbeat.show (t.firstDownbeat);
    published.barOrigin.store (t.barOrigin, std::memory_order_relaxed);
    published.tempoConfidence.store (t.tempoConfidence, std::memory_order_relaxed);
    published.downbeatConfidence.store (t.downbeatConfidence, std::memory_order_relaxed);
    bumpRevision();
}

void Deck::eject()
{
    JUCE_ASSERT_MESSAGE_THREAD
    loadGeneration.fetch_add (1, std::memory_order_relaxed);
    pendingLoadFinished = {};
    dropTrack();
    loadError = {};
    showState (State::Empty);
}

void Deck::dropTrack()
{
    // A track installed but not yet adopted is withdrawn first; the audio thread may handle the
    // eject before it adopts that track and would then play it on an ejected deck.
    tracks.withdraw();
    if (!postCommand (ejectCommand (++trackEpoch)))
        juce::Logger::writeToLog ("Deck " + juce::String (index) +
                                  ": Befehlsliste voll, Auswerfen verworfen");
    shownTrackEpoch.store (trackEpoch, std::memory_order_release);
    withdrawPendingStems();

    currentTrack.reset();
    currentWaveform.reset();
    currentStructures.reset();
    keyText = {};
    controls.analysisPending.store (false, std::memory_order_relaxed);
    controls.cueHeld.store (false, std::memory_order_relaxed);
    controls.reverse.store (false, std::memory_order_relaxed);
    controls.slipReverse.store (false, std::memory_order_relaxed);
    controls.search.store (0, std::memory_order_relaxed);
    clearPublishedTrackValues();
    published.cueRevision.fetch_add (1, std::memory_order_relaxed);
}

void Deck::clearPublishedTrackValues()
{
    published.duration.store (0.0, std::memory_order_relaxed);
    for (auto* v : { &published.position, &published.rate, &published.mainCue, &published.bpm,
                     &published.firstBeat, &published.effectiveBpm })
        v->show (0.0);
    for (auto* v : { &published.firstDownbeat, &published.beatPhase, &published.barPhase,
                     &published.loopStart, &published.loopEnd, &published.slipPosition })
        v->show (-1.0);
    for (auto* v : { &published.barOrigin, &published.tempoConfidence, &published.downbeatConfidence })
        v->store (-1.0, std::memory_order_relaxed);
    for (auto& h : published.hotCues)
        h.show (-1.0);
    published.loopActive.show (false);
    published.loopState.show ({});
    published.slipLoopActive.show (false);
    published.savedLoopCount.show (0);
    published.currentSavedLoop.show (-1);
    for (int i = 0; i < maxSavedLoops; ++i)
    {
        published.savedLoopStarts[(size_t)i].show (-1.0);
        published.savedLoopEnds[(size_t)i].show (-1.0);
        published.savedLoopRepeats[(size_t)i].show (0);
        published.savedLoopRemaining[(size_t)i].show (0);
    }
    published.tonic.store (-1, std::memory_order_relaxed);
    bumpRevision();
}

bool Deck::render (float* left, float* right, int numSamples)
{
    if (!isFadingOutForTrackChange())
        return renderSpan (left, right, numSamples);
    // The next track, or the empty deck, follows the fade within a span instead of waiting for
    // the next device period: no gap of digital silence between two tracks.
    bool sounded = false;
    for (int done = 0; done < numSamples;)
    {
        const int n =
            isFadingOutForTrackChange() ? std::min (trackChangeSpan, numSamples - done) : numSamples - done;
        sounded = renderSpan (left + done, right + done, n) || sounded;
        done += n;
    }
    return sounded;
}

void Deck::releaseUnusedTracks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Also with a single entry: after an eject or a failed load that entry is nobody's any more
    // and would otherwise stay in memory until the next load.
    tracks.releaseUnused (currentTrack.get());
}

void Deck::adoptPendingTrack() noexcept
{
    // A newer track that arrived meanwhile is adopted at the next block.
    std::uint32_t epoch = 0;
    auto* adopted = tracks.adopt (&epoch);
    if (adopted == nullptr)
        return;

    track = adopted;
    playableLength = playableLengthOf (track);
    adoptedEpoch = epoch;
    dropStemBufferInUse();
    output.shut();
    clearStretchState();
    // A load over the playing deck: the new track follows the old one's fade at once.
    if (getState() == State::Playing && playsThroughLoad.load (std::memory_order_relaxed))
        keyLockStage.clearForTrackHeardNext();

    const double r = trackSampleRate();
    const double length = getPlayableLength();
    const auto& stored = adopted->storedState;
    const double cue = stored.cuePosition >= 0.0 ? juce::jlimit (0.0, length, stored.cuePosition * r) : 0.0;
    mainCueSamples = cue > 0.0 ? cue : 0.0;
    playhead = mainCueSamples;
    for (size_t i = 0; i < (size_t)numHotCues; ++i)
    {
        const double h = stored.hotCuePositions[i];
        hotCueSamples[i] = h >= 0.0 ? juce::jlimit (0.0, length, h * r) : -1.0;
    }
    slipPosition = -1.0;
    slipReverseShadow = -1.0;
    adoptSavedLoops (*adopted);

    bpm = adopted->bpm;
    if (isUsableBpm (bpm))
    {
        firstBeatSamples = r * adopted->firstBeat;
        beatLengthSamples = r * MusicTime::secondsPerMinute / bpm;
        firstDownbeatSamples = adopted->firstDownbeat >= 0.0 ? r * adopted->firstDownbeat : -1.0;
    }
    else
    {
        bpm = 0.0;
        firstBeatSamples = beatLengthSamples = 0.0;
        firstDownbeatSamples = -1.0;
    }
}

void Deck::handleEject (const DeckCommand& command) noexcept
{
    // Queued before the install of the track in hand: that track came after it.
    if (track != nullptr && command.trackEpoch < adoptedEpoch)
        return;
    ejectOnAudioThread();
}

void Deck::ejectOnAudioThread() noexcept
{
    track = nullptr;
    playableLength = 0.0;
    tracks.dropInUse();
    dropStemBufferInUse();
    searchHold = {};
    slipReverseHold = {};
    searchInBlock = 0;
    slipReverseInBlock = false;
    slipReverseShadow = -1.0;
    slipPosition = -1.0;
    playhead = 0.0;
    output.shut();
    brakeRunning.store (false, std::memory_order_relaxed);
    output.rest();
    mainCueSamples = 0.0;
    hotCueSamples.fill (-1.0);
    clearLoopsOnEject();
    bpm = firstBeatSamples = beatLengthSamples = 0.0;
    firstDownbeatSamples = -1.0;
    clearStretchState();
    // The state is not written here: eject() set Empty already, and a load asked for since then
    // (Loading, or a quick LoadFailed) must not be overwritten by this late eject.
    publishState();
}
