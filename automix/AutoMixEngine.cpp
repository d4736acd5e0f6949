/*
 * Runs AutoMix on decks 0 and 1 as a state machine driven by a timer: idle, waiting for the first
 * track, running, in a transition. A tick first tidies up stems and stored loops, then takes one
 * step for the state. While running, whatever the DJ did to the decks by hand is dealt with before
 * a planning engine gets its turn. AutoMixDeckRoles tells hand loads from AutoMix's own, so a load
 * taken over must be noted there. The pool check runs on a worker and answers on the message
 * thread, guarded by aliveToken, which switching off replaces.
 */
#include "automix/AutoMixEngine.h"

#include "analysis/WaveformData.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixCandidates.h"
#include "automix/CandidateGate.h"
#include "automix/RenderCheck.h"
#include "settings/Settings.h"

AutoMixEngine::AutoMixEngine (AudioEngine& engine, LibraryService& service)
    : audioEngine (engine), library (service)
{
    // The timeouts below are differences between two readings of this clock, in milliseconds. The
    // counter does not jump when the system's time is changed.
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
}

AutoMixEngine::~AutoMixEngine()
{
    // The timer goes first so that no tick meets a half-destroyed engine; letting go of the token
    // then makes the weak copies held by pending callbacks expire.
    stopTimer();
    aliveToken.reset();
}

void AutoMixEngine::changed()
{
    if (onChange)
        onChange();
}

// 0 stands for an empty deck, which is why the checks on a wanted id treat anything below 1 as
// "none".
std::int64_t AutoMixEngine::loadedTrackId (int deck)
{
    const auto track = audioEngine.getDeck (deck).getCurrentTrack();
    return track != nullptr ? track->trackId : 0;
}

namespace
{
// While the master is lost, prepareNext is called again only once more than this has passed since
// lastPrepareMs; without the gap a choice that finds nothing would be repeated on each tick.
constexpr double lostMasterPrepareIntervalMs = 3000.0;
// A deck this close to its end stopped because its track ran out, not by hand.
constexpr double masterEndSeconds = 0.3;
constexpr int phraseMix = 1;
// The master sounds once a block of its strip peaks above -60 dBFS; a track that opens in
// silence counts as sounding after this long.
constexpr float soundingPeak = 0.001f;
constexpr double soundingWaitMs = 2000.0;
} // namespace

AutoMixDeckRoles::DeckView AutoMixEngine::view (int deck) const
{
    return AutoMixDeckRoles::DeckView::of (audioEngine.getDeck (deck));
}

// Clamped because the rest of the engine knows only 0 and 1: a stored 7 reads as 1, a stored -3 as
// 0. Relaxed order is enough, as no other data is published along with the value.
static int readAlgorithm()
{
    return juce::jlimit (0, 1, settings::automixAlgorithm.load (std::memory_order_relaxed));
}

// Switching off puts the decks back into a state the DJ can play on from. Switching on either
// adopts a deck that already plays as the master or waits for a first track on deck 0. Asking for
// the state it is already in does nothing, not even a change notice.
void AutoMixEngine::setEnabled (bool on)
{
    if (on == enabled)
        return;

    if (!on)
    {
        enabled = false;
        // No tick is left to end the mix-assist loop after this, so the deck would go on repeating
        // it.
        if (loopAssistActive)
            audioEngine.getDeck (currentDeck).releaseLoop();
        // Forced, even if the deck still plays: no later tick will come to do it.
        finishOutgoingStemReset (true);
        loopAssistActive = false;
        loopAssistStage = 0;
        // A stem blend cut short would leave both decks on partial stem gains that no panel shows.
        if (state == transitionRunning && stemBlend)
        {
            resetDeckStemMix (currentDeck);
            resetDeckStemMix (nextDeck);
        }
        // A blend cut short would leave the incoming fader part-way up and the outgoing one
        // part-way down, both equalisers cut: the master all but silent.
        if (state == transitionRunning)
            for (int d = 0; d < 2; ++d)
                writeStrip (audioEngine.getChannelStrip (d), stripsBeforeTransition[(size_t)d]);
        stemBlend = awaitingIncomingStems = false;
        stopTimer();
        // Only now, because the restoring steps above still ask whether a transition was running.
        state = idle;
        preparingNext = nextReady = false;
        phrasePlan.reset();
        rejectedIds.clear();
        eqIsolationFallback = false;
        continuityMode = false;
        nextLoadStartMs = noTime;
        firstTrackId = 0;
        firstLoadStartMs = noTime;
        // Late pool, load and stem results hold the old token and are dropped.
        aliveToken = std::make_shared<int> (0);
        changed();
        return;
    }

    enabled = true;
    // Cleared at the next start and not at switch-off, so that the reason for the last stop stays
    // readable while AutoMix is off.
    stopReason = stopDetail = {};
    handOverWithoutMix = handLoadOverMix = incomingByHand = false;
    handPickedNext = classicCarry = incomingLeaving = incomingPausePosted = awaitingIncomingStems = false;
    masterSoundingSinceMs = noTime;
    phraseVerdict = PhraseVerdict::unknown;
    notice = {};
    masterLost = {};
    folderImportTried = false;
    playedTrackIds.clear();
    preparingNext = nextReady = false;
    nextTrackId = 0;
    algorithm = readAlgorithm();
    rejectedIds.clear();
    rejectCount = 0;
    eqIsolationFallback = false;
    continuityMode = false;
    phrasePlan = {};
    mainSectionEndA = -1.0;
    mainSectionTrackId = 0;
    nextLoadStartMs = noTime;
    audioEngine.crossfader.store (0.5f);

    // The lowest playing deck wins: with both playing, deck 0 becomes the master and deck 1 the
    // incoming one.
    int playing = -1;
    for (int d = 0; d < 2 && playing < 0; ++d)
        if (audioEngine.getDeck (d).published.state.load() == (std::int32_t)Deck::State::Playing)
            playing = d;

    plan.clear();
    planPos = 0;
    planBuilding = false;
    // nextInt gives 0 to maxPlanSeed - 1, so the seed lies in 1 to maxPlanSeed and is never 0.
    planSeed = random.nextInt (maxPlanSeed) + 1;
    firstTrackId = 0;
    firstLoadStartMs = noTime;
    failedFirstTrackIds.clear();
    selection = {};
    selectionTrackId = 0;
    lastStemCheckMs = noTime;
    stemsReady = {};
    stemTrackId = {};
    for (int d = 0; d < 2; ++d)
        audioEngine.getChannelStrip (d).trim.store (1.0f);

    if (playing >= 0)
    {
        roles.setMaster (playing);
        // Both decks are noted as they stand now. Without this, what they already hold would read
        // as loads the DJ made after AutoMix started.
        roles.takeMaster (view (currentDeck));
        roles.takeIncoming (view (nextDeck));
        makeMasterDeck (currentDeck);
        // In the history at once, so that the track now playing is not chosen as its own
        // successor.
        rememberPlayed (loadedTrackId (currentDeck));
        // Only the incoming strip is reset. The playing one keeps the DJ's fader and equaliser,
        // since a jump there would be heard; just its trim was set above.
        resetChannelStrip (nextDeck);
        ensureStemsForDeck (currentDeck);
        state = running;
        // Over a playing deck engine 2.0 runs only where the pool has tracks it can mix.
        if (algorithm == phraseMix)
            checkPhraseEngine();
        if (planOptions.enabled)
            buildPlan (false);
    }
    else
    {
        currentDeck = 0;
        nextDeck = 1;
        resetChannelStrip (0);
        resetChannelStrip (1);
        // firstTrackId is still 0 here, and the ticks of this state do nothing until a first track
        // has been chosen.
        state = waitingForFirstTrack;
        if (planOptions.enabled)
            buildPlan (true);
        else
            beginFirstTrack();
    }

    startTimer (tickIntervalMs);
    changed();
}

// Switches AutoMix off with a reason to show. If it is off already, setEnabled returns at once, so
// the reason is stored but no change notice goes out.
void AutoMixEngine::switchOff (const juce::String& reason)
{
    juce::Logger::writeToLog ("[AutoMix] AUS: " + reason + stopDetail);
    // Set first: the change notice of the switch-off reads it.
    stopReason = reason;
    setEnabled (false);
}

// Only stores the source: a next track already chosen or loading stays, and no notice is sent. Any
// id of 0 or less is kept as 0, meaning no playlist.
void AutoMixEngine::setSource (std::int64_t playlistId, juce::String folder)
{
    sourcePlaylistId = playlistId > 0 ? playlistId : 0;
    sourceFolder = std::move (folder);
}

// The clamped tempo is kept even while AutoMix is off; it reaches a deck at once only when AutoMix
// runs, otherwise when a deck is made master.
void AutoMixEngine::setMasterBpm (double bpm)
{
    masterBpm = juce::jlimit (minMasterBpm, maxMasterBpm, bpm);
    if (enabled && state != idle)
        applyMasterBpm (currentDeck);
    changed();
}

// The ratio is the master tempo over the track's own: 128 over 120 gives about 1.067. Beyond the
// ratio limits the deck plays at the limit and so misses the master tempo. With either tempo
// unknown the deck is left as it is, which also avoids dividing by 0.
void AutoMixEngine::applyMasterBpm (int deck)
{
    auto& d = audioEngine.getDeck (deck);
    const double bpm = d.published.bpm.load();
    if (masterBpm <= 0.0 || bpm <= 0.0)
        return;
    // Key lock goes on before the ratio changes, so that the new tempo does not shift the pitch.
    d.controls.keyLock.exchange (true);
    d.setTempoRatio (juce::jlimit (minTempoRatio, maxTempoRatio, masterBpm / bpm));
}

// Sync is switched off before the tempo is set: a deck that followed the other one must not go on
// following once it sets the tempo itself.
void AutoMixEngine::makeMasterDeck (int deck)
{
    auto& d = audioEngine.getDeck (deck);
    d.controls.sync.exchange (false);
    d.controls.syncMaster.exchange (&d);
    audioEngine.setSyncMaster (deck);
    applyMasterBpm (deck);
}

// Throws away whatever was set on the strip. A deck about to be used anew needs that, since a
// lowered fader or a band left switched off would colour or mute the next track.
void AutoMixEngine::resetChannelStrip (int deck)
{
    auto& strip = audioEngine.getChannelStrip (deck);
    strip.trim.exchange (1.0f);
    strip.volume.exchange (1.0f);
    strip.eqLow.exchange (1.0f);
    strip.eqMid.exchange (1.0f);
    strip.eqHigh.exchange (1.0f);
    strip.filter.exchange (0.0f);
    strip.highOn.exchange (1);
    strip.midOn.exchange (1);
    strip.lowOn.exchange (1);
    strip.filterOn.exchange (1);
}

// Relies on the order of Deck::State: the values from Ready to CuePreview must all be states with
// a playable track, so a state added between them counts as mixable too. Length and tempo must be
// known because callers divide by them.
bool AutoMixEngine::isDeckMixable (const Deck& deck)
{
    const auto s = deck.published.state.load();
    return s >= (std::int32_t)Deck::State::Ready && s <= (std::int32_t)Deck::State::CuePreview &&
           deck.published.duration.load() > 0.0 && deck.published.bpm.load() > 0.0;
}

// The second at which the track is over for mixing: its full length, or the last audible overview
// point plus a margin when trailing silence is skipped. The result is cached for one track id at a
// time, so asking about the two decks in turn scans the waveform again each time.
double AutoMixEngine::effectiveTrackEnd (const Deck& deck)
{
    const double duration = deck.published.duration.load();
    if (!settings::automixSkipTrailingSilence.load())
        return duration;

    const auto track = deck.getCurrentTrack();
    const std::int64_t id = track != nullptr ? track->trackId : 0;
    if (id != effectiveEndTrackId)
    {
        effectiveEndTrackId = id;
        effectiveEnd = -1.0;
    }
    // Below 0 means not worked out yet for this track.
    if (effectiveEnd < 0.0)
    {
        const auto wave = deck.getWaveform();
        // Returned without caching, so that a later call tries again once the waveform or the
        // length is there.
        if (duration <= 0.0 || wave == nullptr)
            return std::max (duration, 0.0);
        if (wave->overviewRate <= 0.0 || wave->overviewPeak.empty())
        {
            // A waveform without an overview is final: the full length is cached and not looked
            // into again.
            effectiveEnd = std::max (duration, 0.0);
            return effectiveEnd;
        }
        // Stays in force if the loop finds nothing audible, so a wholly silent track ends at its
        // full length.
        effectiveEnd = duration;
        // Walks from the last point to the first. The test comes before the decrement, so the
        // unsigned index does not wrap around inside the body.
        for (size_t i = wave->overviewPeak.size(); i-- > 0;)
        {
            if (wave->overviewPeak[i] > 1)
            {
                // i + 1 is the end of the last audible point, not its start: at 100 points a
                // second, index 17999 gives 180.0 s, to which offset and margin are added. The
                // clamp keeps the margin from reaching past the track.
                effectiveEnd = juce::jlimit (0.0, duration,
                                             (double)(i + 1) / wave->overviewRate + wave->overviewOffset +
                                                 trailingSilenceMargin);
                break;
            }
        }
    }
    return effectiveEnd;
}

// Appends and then drops the oldest ids beyond maxPlayedHistory. It looks neither for duplicates
// nor for an id of 0; keepOutOfChoice does that before calling it.
void AutoMixEngine::rememberPlayed (std::int64_t trackId)
{
    playedTrackIds.push_back (trackId);
    if (playedTrackIds.size() > maxPlayedHistory)
        playedTrackIds.erase (playedTrackIds.begin(),
                              playedTrackIds.begin() +
                                  (std::ptrdiff_t) (playedTrackIds.size() - maxPlayedHistory));
}

void AutoMixEngine::resetDeckStemMix (int deck)
{
    auto& d = audioEngine.getDeck (deck);
    d.stemControls.mixOn.exchange (false);
    for (int i = 0; i < Deck::numStems; ++i)
    {
        d.stemControls.gains[(size_t)i].exchange (1.0f);
        d.stemControls.balances[(size_t)i].exchange (0.0f);
    }
}

// Forgets the choice and the plan built on it, but not a next track already loading or cued:
// preparingNext, nextReady and nextTrackId stay as they are.
void AutoMixEngine::clearPlanningState()
{
    selection = {};
    selectionTrackId = 0;
    phrasePlan = {};
    rejectedIds.clear();
    rejectCount = 0;
    eqIsolationFallback = false;
}

void AutoMixEngine::timerCallback()
{
    if (!enabled)
    {
        stopTimer();
        return;
    }
    // Runs in each active state, because the old outgoing deck may still fade out after the roles
    // have changed.
    finishOutgoingStemReset (false);
    leaveStoredLoops();
    switch (state)
    {
    case waitingForFirstTrack:
        tickWaitingForFirstTrack();
        break;
    case running:
        tickRunning();
        break;
    case transitionRunning:
        runTransition();
        break;
    default:
        break;
    }
}

// outgoingStemReset names the deck that still waits for its reset, -1 for none. Unless forced, the
// reset waits until that deck has stopped playing, since full stem gains would bring the faded
// stems back audibly.
void AutoMixEngine::finishOutgoingStemReset (bool now)
{
    if (outgoingStemReset < 0)
        return;
    const auto& d = audioEngine.getDeck (outgoingStemReset);
    if (now || d.published.state.load() != (std::int32_t)Deck::State::Playing)
    {
        resetDeckStemMix (outgoingStemReset);
        outgoingStemReset = -1;
    }
}

void AutoMixEngine::leaveStoredLoops()
{
    // A loop of the track's stored sequence that AutoMix's cue-in seek or a set's track state
    // armed would hold the mix for ever: AutoMix plays the track through. A stored loop the user
    // arms (LOOP, a hot cue, a jump) stays the user's, and so does AutoMix's own mix-assist loop.
    // The loop is read as one value: its parts published by different blocks would not match.
    for (int i = 0; i < 2; ++i)
    {
        auto& d = audioEngine.getDeck (i);
        const auto loop = d.published.loopState.load();
        if (loop.active && loop.armedByProgram && !loop.mixAssist)
        {
            d.releaseLoop();
            juce::Logger::writeToLog ("[AutoMix] Deck " + juce::String (i + 1) +
                                      ": gespeicherter Loop verlassen, der Track spielt durch");
        }
    }
}

void AutoMixEngine::tickWaitingForFirstTrack()
{
    // Nothing starts before the first track was chosen and has arrived on the deck: a track the
    // deck held before must not play in its place.
    if (firstTrackId < 1 || watchFirstLoad())
        return;
    auto& d = audioEngine.getDeck (currentDeck);
    if (loadedTrackId (currentDeck) != firstTrackId || !isDeckMixable (d))
        return;
    makeMasterDeck (currentDeck);
    // The load just arrived is AutoMix's own; noting it here keeps the next tick from taking it
    // for a track loaded by hand.
    roles.takeMaster (view (currentDeck));
    roles.takeIncoming (view (nextDeck));
    const double duration = d.published.duration.load();
    // The mix-in point as a share of the length: 12 s into 240 s is 0.05. The length is above 0,
    // as isDeckMixable has checked. Marked as a program seek, so a stored loop it arms is one that
    // leaveStoredLoops lets go.
    d.seekNormalised (juce::jlimit (0.0, 1.0, automix::mixInPoint (d) / duration), Deck::Arming::program);
    if (d.published.state.load() != (std::int32_t)Deck::State::Playing)
    {
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        play.a = 1.0;
        d.postCommand (play);
    }
    ensureStemsForDeck (currentDeck);
    // Ends the watch over the first load; a value left here would have no meaning in the running
    // state.
    firstTrackId = 0;
    firstLoadStartMs = noTime;
    state = running;
    changed();
}

// Returns true when the load was given up and a replacement has been asked for, so that the caller
// leaves the deck alone this tick; false while waiting or once the track is usable.
bool AutoMixEngine::watchFirstLoad()
{
    auto& d = audioEngine.getDeck (currentDeck);
    // A LoadFailed state counts only under a new load generation. The deck may still show the
    // failure of an earlier load while this one has yet to begin.
    const bool failed = d.published.state.load() == (std::int32_t)Deck::State::LoadFailed &&
                        d.getLoadGeneration() != firstLoadGeneration;
    juce::String outcome;
    if (failed)
    {
        outcome = " fehlgeschlagen";
    }
    else
    {
        // Tested before the timeout, so a track that arrives late but usable is still taken. One
        // that arrives without a tempo or a length is not usable and runs into the timeout.
        if (loadedTrackId (currentDeck) == firstTrackId && isDeckMixable (d))
            return false;
        const double elapsed = clock() - firstLoadStartMs;
        if (elapsed < nextLoadTimeoutMs)
            return false;
        outcome = " nach " + juce::String (elapsed / 1000.0, 1) + " s abgebrochen";
    }
    juce::Logger::writeToLog ("[AutoMix] Laden fuer Kandidat " + juce::String (firstTrackId) + outcome);
    failedFirstTrackIds.push_back (firstTrackId);
    // Cleared after the log line and the failure list have used it, and before retryFirstTrack,
    // which may set off the next attempt.
    firstTrackId = 0;
    firstLoadStartMs = noTime;
    d.eject();
    resetChannelStrip (currentDeck);
    retryFirstTrack();
    return true;
}

// Goes on through the plan from planPos, skipping tracks that already failed; planPos moves past
// each row it looks at, so a further failure continues behind it. With no plan, or none of it
// left, the first track is chosen the ordinary way.
void AutoMixEngine::retryFirstTrack()
{
    if (planOptions.enabled)
    {
        while (planPos < (int)plan.size())
        {
            const auto row = plan[(size_t)planPos++];
            if (std::find (failedFirstTrackIds.begin(), failedFirstTrackIds.end(), row.trackId) ==
                failedFirstTrackIds.end())
            {
                loadFirstTrack (row.trackId, row.filePath);
                return;
            }
        }
    }
    beginFirstTrack();
}

void AutoMixEngine::checkPhraseEngine()
{
    // Set before the query goes out: tickRunning asks only while the verdict is unknown, so a slow
    // answer does not bring a new query with each tick.
    phraseVerdict = PhraseVerdict::pending;
    std::weak_ptr<int> token = aliveToken;
    queryPool (
        [this, token] (std::vector<TrackRow> rows)
        {
            auto pool = std::make_shared<std::vector<TrackRow>> (std::move (rows));
            planWorker.addJob (
                [this, token, pool]
                {
                    // The job works on the shared pool alone and touches no member of the engine,
                    // which may be switched off meanwhile.
                    const bool usable = !buildCandidates (*pool, phraseMix).empty();
                    juce::MessageManager::callAsync (
                        [this, token, usable]
                        {
                            // Tested on the message thread, directly before use: an answer for a
                            // run that has been switched off since is dropped here.
                            if (!token.expired())
                                takePhraseVerdict (usable);
                        });
                });
        });
}

void AutoMixEngine::takePhraseVerdict (bool usable)
{
    // The setting may have changed while the pool was being checked. Back at unknown, the question
    // is asked afresh when engine 2.0 is chosen again.
    if (readAlgorithm() != phraseMix)
    {
        phraseVerdict = PhraseVerdict::unknown;
        return;
    }
    if (usable)
    {
        phraseVerdict = PhraseVerdict::accepted;
        return;
    }
    phraseVerdict = PhraseVerdict::refused;
    // In the words a start on empty decks uses.
    notice = juce::String::fromUTF8 (automixpool::phraseEngineRefusal);
    juce::Logger::writeToLog ("[AutoMix] Engine 2.0 nicht uebernommen, Engine 1.0 mischt weiter: " + notice);
    // The music goes on with the engine that can mix the pool.
    if (algorithm == phraseMix)
    {
        // The setting itself stays on 2.0; algorithmToRun holds on to engine 1.0 for as long as
        // the verdict is not accepted.
        algorithm = 0;
        continuityMode = false;
        clearPlanningState();
    }
    changed();
}

int AutoMixEngine::algorithmToRun() const
{
    const int wanted = readAlgorithm();
    if (wanted == phraseMix && algorithm != phraseMix && phraseVerdict != PhraseVerdict::accepted)
        return algorithm;
    return wanted;
}

void AutoMixEngine::tickRunning()
{
    const int wanted = readAlgorithm();
    if (wanted != phraseMix)
    {
        // Leaving engine 2.0 forgets the verdict, so that choosing it again checks the pool as it
        // is then.
        phraseVerdict = PhraseVerdict::unknown;
        if (notice.isNotEmpty())
        {
            notice = {};
            changed();
        }
    }
    else if (algorithm != phraseMix && phraseVerdict == PhraseVerdict::unknown)
    {
        checkPhraseEngine();
    }
    // The engine changes only between two preparations: a next track under way was chosen by the
    // rules of the engine that runs now.
    if (!preparingNext && !continuityMode)
    {
        const int a = algorithmToRun();
        if (a != algorithm)
        {
            algorithm = a;
            clearPlanningState();
        }
    }
    // The order matters: first the master, then an incoming deck being faded away, then a next
    // track loaded by hand. The first two return true when they have used up the tick, and no
    // planning may follow on top of them.
    if (carryOnWithoutMaster())
        return;
    if (letIncomingGo())
        return;
    takeHandLoadedNext();
    // With classicCarry set the classic engine takes the step although the algorithm remains 2.0.
    if (algorithm == phraseMix && !classicCarry)
        tickPhraseMix();
    else
        tickClassic();
}

void AutoMixEngine::takeHandLoadedNext()
{
    const auto b = view (nextDeck);
    switch (roles.incomingHandLoad (b))
    {
    case AutoMixDeckRoles::Load::none:
        return;
    case AutoMixDeckRoles::Load::loading:
        // Whatever AutoMix was about to load there would replace the DJ's track.
        if (!handPickedNext)
        {
            // Marked as preparing so that no choice of AutoMix's own starts meanwhile. The check
            // on handPickedNext keeps a load lasting many ticks from sending a notice on each.
            handPickedNext = preparingNext = true;
            nextReady = false;
            nextTrackId = 0;
            nextLoadStartMs = noTime;
            changed();
        }
        return;
    case AutoMixDeckRoles::Load::failed:
    case AutoMixDeckRoles::Load::ejected:
        // Thrown out (or unloadable): the next choice starts afresh.
        roles.takeIncoming (b);
        // Otherwise the track just thrown out could be picked again at once. An id of 0 is ignored
        // there.
        keepOutOfChoice (nextTrackId);
        handPickedNext = preparingNext = nextReady = false;
        nextTrackId = 0;
        nextLoadStartMs = lastPrepareMs = noTime;
        selection = {};
        selectionTrackId = 0;
        phrasePlan = {};
        changed();
        return;
    case AutoMixDeckRoles::Load::loaded:
        break;
    }

    // Takes note of the new load generation; without it the same track would read as newly loaded
    // on the next tick.
    roles.takeIncoming (b);
    const auto id = b.trackId();
    juce::Logger::writeToLog ("[AutoMix] Deck " + juce::String (nextDeck + 1) +
                              juce::String::fromUTF8 (": Track von Hand geladen -> nächster Track"));
    // AutoMix's own choice, loading or cued, gives way to it.
    if (nextTrackId > 0 && nextTrackId != id)
        keepOutOfChoice (nextTrackId);
    keepOutOfChoice (id);
    handPickedNext = preparingNext = true;
    // Loaded is not yet cued: preparing without ready is what leads to cueing later.
    nextReady = false;
    nextTrackId = id;
    nextLoadStartMs = noTime;
    // These flags describe the track that was on the deck before.
    stemsReady[(size_t)nextDeck] = false;
    stemTrackId[(size_t)nextDeck] = 0;
    selection = {};
    selectionTrackId = 0;
    phrasePlan = {};
    changed();
}

// Removes the incoming deck of a mix that a hand load on the master cut short. It waits until the
// master is heard, pauses the incoming deck once, and clears it when it has stopped. Until then,
// and on the clearing tick too, it returns true and so holds back all planning.
bool AutoMixEngine::letIncomingGo()
{
    if (!incomingLeaving)
        return false;
    auto& a = audioEngine.getDeck (currentDeck);
    auto& b = audioEngine.getDeck (nextDeck);
    const double now = clock();
    const bool aPlaying = a.published.state.load() == (std::int32_t)Deck::State::Playing;
    // Starts the wait at the first tick that sees the master playing. With a silent opening first
    // seen at 10000 ms, the master counts as sounding from 12000 ms.
    if (aPlaying && masterSoundingSinceMs <= noTime)
        masterSoundingSinceMs = now;
    const bool aSounds = aPlaying && (audioEngine.getChannelStrip (currentDeck).peak.load() > soundingPeak ||
                                      now - masterSoundingSinceMs >= soundingWaitMs);
    if (b.published.state.load() == (std::int32_t)Deck::State::Playing)
    {
        // Its pause fades it out; nothing is cut before the DJ's track is heard.
        if (aSounds && !incomingPausePosted)
        {
            DeckCommand pause;
            pause.type = DeckCommand::Type::Pause;
            b.postCommand (pause);
            incomingPausePosted = true;
        }
        return true;
    }
    // Reached only when the deck no longer plays, so resetting and clearing it cuts off no sound.
    resetDeckStemMix (nextDeck);
    clearNextDeck();
    incomingLeaving = incomingPausePosted = false;
    masterSoundingSinceMs = noTime;
    // Lifts the hold that takeHandLoadedMaster placed with preparingNext; the next track is chosen
    // from here on.
    preparingNext = nextReady = false;
    nextTrackId = 0;
    nextLoadStartMs = lastPrepareMs = noTime;
    changed();
    return true;
}

// The same threshold the pool uses, applied to the track now on the deck: a confidence of exactly
// 0.5 passes. A negative first downbeat fails.
bool AutoMixEngine::phraseCanPlanFrom (const Deck& a)
{
    return a.published.firstDownbeat.load() >= 0.0 && a.published.bpm.load() > 0.0 &&
           a.published.tempoConfidence.load() >= automixpool::minPhraseConfidence &&
           a.published.downbeatConfidence.load() >= automixpool::minPhraseConfidence;
}

void AutoMixEngine::keepOutOfChoice (std::int64_t trackId)
{
    // The history is what the choice leaves out; it is forgotten only when nothing else is left.
    if (trackId > 0 &&
        std::find (playedTrackIds.begin(), playedTrackIds.end(), trackId) == playedTrackIds.end())
        rememberPlayed (trackId);
}

// Returns true when the tick is used up, either because a hand load is still under way or because
// its track was just taken over. In other cases nothing is changed and carryOnWithoutMaster judges
// the deck.
bool AutoMixEngine::takeHandLoadedMaster (Deck& a)
{
    const auto v = view (currentDeck);
    const auto load = roles.masterLoad (v);
    if (load == AutoMixDeckRoles::Load::loading)
        return true;
    const auto track = v.track;
    // A track that has arrived but has no tempo or length yet is not noted as taken over, so it
    // still reads as loaded and is tried again on the next tick.
    if (load != AutoMixDeckRoles::Load::loaded || track == nullptr || !isDeckMixable (a))
        return false;
    const auto state = v.state;

    juce::Logger::writeToLog ("[AutoMix] Laufendes Deck " + juce::String (currentDeck + 1) +
                              ": Track von Hand geladen -> spielt weiter, der " +
                              juce::String::fromUTF8 ("nächste Übergang geht von ihm aus"));
    // The master tempo with key lock, never the pitch the previous track was synced to.
    makeMasterDeck (currentDeck);
    if (state != (std::int32_t)Deck::State::Playing)
    {
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        play.a = 1.0;
        a.postCommand (play);
    }
    if (handLoadOverMix)
    {
        // A strip the interrupted mix left part-way down.
        auto& strip = audioEngine.getChannelStrip (currentDeck);
        for (auto* gain : { &strip.volume, &strip.eqLow, &strip.eqMid, &strip.eqHigh })
            gain->exchange (1.0f);
    }
    keepOutOfChoice (track->trackId);
    // Not taken for stopped before its play command has reached the deck.
    roles.takeHandLoadedMaster (v, clock());
    masterLost = {};
    classicCarry = false;
    // The end of the main section belonged to the previous track.
    mainSectionEndA = -1.0;
    mainSectionTrackId = 0;
    selection = {};
    selectionTrackId = 0;
    phrasePlan = {};
    ensureStemsForDeck (currentDeck);

    // The incoming deck of a mix the load cut short goes now that the new track plays; a next
    // track that is the DJ's own is chosen anew.
    const auto& b = audioEngine.getDeck (nextDeck);
    if (handLoadOverMix)
    {
        // The incoming deck sounds on until the DJ's track does.
        incomingLeaving = true;
        incomingPausePosted = false;
        masterSoundingSinceMs = noTime;
        handPickedNext = nextReady = false;
        // Nothing is being prepared yet: the flag keeps a new choice off the deck until
        // letIncomingGo has cleared it.
        preparingNext = true;
        nextTrackId = 0;
        nextLoadStartMs = noTime;
    }
    else if ((track->trackId > 0 && nextTrackId == track->trackId) ||
             b.published.state.load() == (std::int32_t)Deck::State::Playing)
    {
        resetDeckStemMix (nextDeck);
        clearNextDeck();
        handPickedNext = preparingNext = nextReady = false;
        nextTrackId = 0;
        nextLoadStartMs = lastPrepareMs = noTime;
    }
    // Cleared last, since both the strip and the incoming deck above were handled according to it.
    handLoadOverMix = false;
    changed();
    // Its play command reaches the deck with the next audio block: nothing else this tick.
    return true;
}

// Deals with a master that was replaced, emptied or stopped; true means the planning engines get
// no turn this tick. Engine 2.0 switches AutoMix off when the master is lost, the classic engine
// goes on to the next track. masterLost keeps the finding across ticks until a next track starts
// or the DJ plays the deck again.
bool AutoMixEngine::carryOnWithoutMaster()
{
    auto& a = audioEngine.getDeck (currentDeck);
    if (takeHandLoadedMaster (a))
        return true;
    roles.notePlaying (view (currentDeck));
    const bool empty = a.getCurrentTrack() == nullptr || a.published.duration.load() <= 0.0;
    if (!empty && a.published.state.load() == (std::int32_t)Deck::State::Playing)
    {
        // Played again by hand: AutoMix carries on with it.
        masterLost = {};
        return false;
    }
    if (masterLost.isEmpty())
    {
        // A master not yet seen playing is only about to start. One that ran out is no loss
        // either: stopped at 239.8 s of 240.0 s, 0.2 s remain, within the 0.3 s allowed. An empty
        // deck has no end to measure, so that test is skipped.
        if (!roles.masterSeenPlaying() ||
            (!empty && effectiveTrackEnd (a) - a.published.position.load() <= masterEndSeconds))
            return false;
        masterLost = empty ? "ausgeworfen" : "gestoppt";
        const bool phrase = algorithm == 1;
        juce::Logger::writeToLog (
            "[AutoMix] Laufendes Deck " + juce::String (currentDeck + 1) + " " + masterLost +
            (phrase ? juce::String (" -> AutoMix aus") : juce::String::fromUTF8 (" -> nächster Track")));
        // Engine 2.0 mixes only what it planned: the DJ who stopped the deck takes over.
        if (phrase)
        {
            switchOff (
                empty ? juce::String::fromUTF8 ("AutoMix-Engine 2.0: Das laufende Deck wurde ausgeworfen")
                      : juce::String::fromUTF8 ("AutoMix-Engine 2.0: Das laufende Deck wurde gestoppt"));
            return true;
        }
    }
    // The classic engine goes on with the next track, cueing one first when none is ready.
    if (!preparingNext && clock() - lastPrepareMs > lostMasterPrepareIntervalMs)
        prepareNext();
    if (watchNextLoad())
        return true;
    if (preparingNext && !nextReady && isNextTrackLoaded())
        cueNextDeck();
    // Tested after cueing and not as an alternative to it, so a deck that became ready in this
    // tick can start without waiting for another.
    if (nextReady)
    {
        // Cleared before the handover, so that the finding about the old master is not held
        // against the new one.
        masterLost = {};
        handOverWithoutMix = true;
        startTransition (automix::lengthForIntroBars (introBarsB));
    }
    return true;
}
