// The next track: the pool query, the choice, the load onto the next deck, the watch over that
// load, cueing, and the PhraseMix rejections.

#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"
#include "automix/PairCheck.h"
#include "automix/RenderCheck.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"

namespace
{
constexpr int phraseMix = 1;

bool contains (const std::vector<std::int64_t>& ids, std::int64_t id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

juce::File AutoMixEngine::fileFromPath (const juce::String& path)
{
    // A stored path that is not absolute names no file; the deck's load then fails and is handled.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Tests the token before passing the rows on, so callers may use this in their callbacks without a
// test of their own. Work they then hand to planWorker needs a new token test when it comes back.
void AutoMixEngine::queryPool (PoolCallback callback)
{
    std::weak_ptr<int> token = aliveToken;
    library.queryTracks (makePoolQuery (sourcePlaylistId, sourceFolder),
                         [token, callback = std::move (callback)] (std::vector<TrackRow> rows)
                         {
                             if (!token.expired())
                                 callback (std::move (rows));
                         });
}

// Returns a copy, so a caller can add to it, as buildPlan does, without changing the history. An
// id may occur twice when a track was both played and rejected.
std::vector<std::int64_t> AutoMixEngine::exclusionList() const
{
    auto excluded = playedTrackIds;
    if (algorithm == phraseMix)
        excluded.insert (excluded.end(), rejectedIds.begin(), rejectedIds.end());
    return excluded;
}

// Starts the search for a next track, either from the plan or by a choice over the whole pool. The
// flag preparingNext stays set while a choice or load is under way and keeps tickPhraseMix from
// starting another.
void AutoMixEngine::prepareNext()
{
    preparingNext = true;
    lastPrepareMs = clock();
    const std::int64_t current = loadedTrackId (currentDeck);

    if (planOptions.enabled)
    {
        if (planBuilding)
        {
            // Released so that a later tick can come back once the plan is there. The time stored
            // in lastPrepareMs spaces out these attempts.
            preparingNext = false;
            return;
        }
        if (!plan.empty() && loadNextPlanned (current))
            return;
        // A different seed for each rebuild, so the planner is not simply asked for the same set
        // again.
        ++planSeed;
        preparingNext = false;
        buildPlan (false);
        return;
    }

    const auto& deck = audioEngine.getDeck (currentDeck);
    const double target = masterBpm > 0.0 ? masterBpm : deck.published.bpm.load();
    const juce::String key = deck.getKeyText();
    const bool halfDouble = masterBpm <= 0.0;
    queryPool ([this, target, key, current, halfDouble] (std::vector<TrackRow> rows)
               { chooseFromPool (std::move (rows), target, key, current, halfDouble); });
}

void AutoMixEngine::chooseFromPool (std::vector<TrackRow> rows, double target, const juce::String& key,
                                    std::int64_t current, bool halfDouble)
{
    // A whole library is too much for one frame: the choice runs on the worker with copies of
    // what it reads, and its outcome is applied here unless AutoMix was switched off meanwhile.
    std::weak_ptr<int> token = aliveToken;
    auto pool = std::make_shared<std::vector<TrackRow>> (std::move (rows));
    // The lambda copies the history, the rejections and the random generator; the originals may
    // change on the message thread while the worker is choosing.
    planWorker.addJob (
        [this, token, pool, a = algorithm, target, key, current, halfDouble, played = playedTrackIds,
         rejected = rejectedIds, generator = random]() mutable
        {
            auto choice =
                chooseNextTrack (*pool, a, target, key, current, halfDouble, played, rejected, generator);
            juce::MessageManager::callAsync (
                [this, token, choice, generator, current]
                {
                    if (!token.expired())
                        takeNextChoice (choice, generator, current);
                });
        });
}

// Applies the worker's choice on the message thread. State may have changed since the job started,
// so the hand-picked track is tested before the history or the next deck is touched.
void AutoMixEngine::takeNextChoice (const NextTrackChoice& choice, const juce::Random& advanced,
                                    std::int64_t current)
{
    random = advanced;
    // The DJ put a track on the next deck meanwhile: it is the next one.
    if (handPickedNext)
        return;
    if (choice.historyReset)
    {
        playedTrackIds.clear();
        // The track now playing stays in the history after the reset, so it is not offered as its
        // own successor. An id of 0 stands for no track and is not stored.
        if (current != 0)
            playedTrackIds.push_back (current);
    }
    if (!choice.found)
    {
        preparingNext = false;
        if (algorithm == phraseMix)
        {
            // Said once: a pool that stays empty would otherwise be asked again every tick.
            if (!continuityMode)
                continuityFallback ("Pool temporaer leer oder alle V2-Kandidaten verworfen");
            // Has to come after continuityFallback, which puts lastPrepareMs back to noTime.
            // Setting it here makes the next query wait for the usual interval.
            lastPrepareMs = clock();
            // A pool with no track engine 2.0 can mix at all: engine 1.0 carries the set.
            if (phraseVerdict == PhraseVerdict::unknown)
                checkPhraseEngine();
        }
        return;
    }
    if (choice.eqIsolationFallback)
        eqIsolationFallback = true;
    if (choice.logIsolation)
        juce::Logger::writeToLog ("[AutoMix V2] Kein global kompatibler Kandidat; phrasengenauer "
                                  "EQ-Isolationsuebergang mit Kandidat " +
                                  juce::String (choice.candidate.trackId));
    // In continuity mode EQ isolation applies to whichever candidate was chosen, even one that the
    // choice did not mark for it.
    if (algorithm == phraseMix && continuityMode)
        eqIsolationFallback = true;
    loadNextCandidate (choice.candidate);
}

// Buffer, ready flag and track id are cleared together, so stems of the previous track are not
// taken for those of the next one. The cleared flag also makes tickPhraseMix ask for stems again.
void AutoMixEngine::dropDeckStems (int deck)
{
    audioEngine.getDeck (deck).clearStemBuffer();
    if (deck >= 0 && deck < (int)stemsReady.size())
    {
        stemsReady[(size_t)deck] = false;
        stemTrackId[(size_t)deck] = 0;
    }
}

// Requests the load and returns without waiting for it. Success is seen later through
// isNextTrackLoaded, failure or a timeout through watchNextLoad.
bool AutoMixEngine::loadNextCandidate (const AutoMixCandidate& candidate)
{
    nextTrackId = candidate.trackId;
    // Taken before the load request, so watchNextLoad can tell a new failure from one already on
    // the deck.
    nextLoadGeneration = audioEngine.getDeck (nextDeck).getLoadGeneration();
    roles.expectIncomingLoad (candidate.trackId);
    const auto file = fileFromPath (candidate.filePath);
    library.loadIntoDeck (nextDeck, file, 0);
    nextLoadStartMs = clock();
    dropDeckStems (nextDeck);

    // Separate the track ahead of its transition when its stems are not cached yet; the stem
    // engine checks the cache on its own thread.
    if (!settings::daZoLowResMode.load() && file.existsAsFile())
    {
        std::weak_ptr<int> token = aliveToken;
        auto& stems = audioEngine.getStemEngine();
        stems.checkCacheForFileAsync (file,
                                      [token, &stems, file] (bool cached)
                                      {
                                          // The low-resolution setting is read again because it
                                          // may have been switched on while the cache was being
                                          // checked. The token comes first, since stems is held by
                                          // reference.
                                          if (!token.expired() && !cached && !settings::daZoLowResMode.load())
                                              stems.startBatch ({ file });
                                      });
    }
    changed();
    return true;
}

bool AutoMixEngine::isNextTrackLoaded()
{
    // The id has to match as well as the deck being mixable, because the deck can still hold a
    // mixable earlier track while the new one loads.
    return nextTrackId >= 1 && loadedTrackId (nextDeck) == nextTrackId &&
           isDeckMixable (audioEngine.getDeck (nextDeck));
}

// Brings the next deck back to an empty state: a playing deck is paused, sync is undone, and stems
// and track are removed. The view passed to roles is taken after the eject, so it shows the
// emptied deck.
void AutoMixEngine::clearNextDeck()
{
    auto& d = audioEngine.getDeck (nextDeck);
    if (d.published.state.load() == (std::int32_t)Deck::State::Playing)
    {
        DeckCommand pause;
        pause.type = DeckCommand::Type::Pause;
        d.postCommand (pause);
    }
    d.controls.sync.exchange (false);
    // The deck becomes its own sync master, which undoes the link to the current deck made by
    // cueNextDeck.
    d.controls.syncMaster.exchange (&d);
    dropDeckStems (nextDeck);
    d.eject();
    resetChannelStrip (nextDeck);
    roles.takeIncoming (view (nextDeck));
    handPickedNext = false;
}

// Returns true when it has given up on a load; tickPhraseMix then ends its tick, since the next
// deck has just been cleared. False means that there is nothing to watch or that the load may
// still succeed.
bool AutoMixEngine::watchNextLoad()
{
    if (!preparingNext || nextReady || nextTrackId < 1 || nextLoadStartMs < 0.0)
        return false;

    // A failure left on the deck by an earlier load is not this candidate's.
    const auto& deck = audioEngine.getDeck (nextDeck);
    // If generation 7 was noted before the load, LoadFailed at generation 7 is an old failure and
    // is ignored, while LoadFailed at any other generation belongs to this candidate.
    const bool failed = deck.published.state.load() == (std::int32_t)Deck::State::LoadFailed &&
                        deck.getLoadGeneration() != nextLoadGeneration;
    juce::String outcome;
    if (failed)
    {
        outcome = " fehlgeschlagen";
    }
    else
    {
        const double elapsed = clock() - nextLoadStartMs;
        if (elapsed < nextLoadTimeoutMs)
            return false;
        outcome = " nach " + juce::String (elapsed / 1000.0, 1) + " s abgebrochen";
    }
    juce::Logger::writeToLog ("[AutoMix] Laden fuer Kandidat " + juce::String (nextTrackId) + outcome);
    // Has to run while nextTrackId still names the candidate, because both paths below set it to
    // 0.
    roles.abandonIncomingLoad (nextTrackId);

    if (algorithm == phraseMix)
    {
        rejectCandidate (failed ? "V2: Track konnte nicht geladen werden" : "V2: Track-Laden Timeout");
        return true;
    }

    // Not the next choice again while another track is left.
    keepOutOfChoice (nextTrackId);
    clearNextDeck();
    preparingNext = nextReady = false;
    nextTrackId = 0;
    nextLoadStartMs = lastPrepareMs = noTime;
    changed();
    return true;
}

// Turns a loaded track into a ready one: synced to the current deck, placed at its mix-in point,
// silent, and with its intro measured. Setting nextReady ends the load watch and lets the tick go
// on to planning.
void AutoMixEngine::cueNextDeck()
{
    auto& d = audioEngine.getDeck (nextDeck);
    d.controls.keyLock.exchange (true);
    d.controls.syncMaster.exchange (&audioEngine.getDeck (currentDeck));
    d.controls.sync.exchange (true);

    // The seek takes a share of the length, so a mix-in point of 12 s in a 240 s track becomes
    // 0.05. Without a known duration the division is not possible and the deck stays where it is.
    const double duration = d.published.duration.load();
    if (duration > 0.0)
        d.seekNormalised (juce::jlimit (0.0, 1.0, automix::mixInPoint (d) / duration), Deck::Arming::program);

    const auto section =
        automix::findMainSection (d.getWaveform(), d.published.bpm.load(), d.published.firstBeat.load(),
                                  d.published.firstDownbeat.load(), duration);
    introBarsB = section.found ? section.introBars : defaultIntroBars;

    // The incoming track waits silent with its bass cut; its trim stays.
    auto& strip = audioEngine.getChannelStrip (nextDeck);
    // The strip has to be saved before the writes below, together with the deck it belongs to, or
    // its earlier settings would be lost.
    stripBeforeCue = readStrip (strip);
    stripBeforeCueDeck = nextDeck;
    strip.volume.exchange (0.0f);
    strip.eqLow.exchange (0.0f);
    strip.eqMid.exchange (1.0f);
    strip.eqHigh.exchange (1.0f);
    strip.highOn.exchange (1);
    strip.midOn.exchange (1);
    strip.lowOn.exchange (1);
    strip.filter.exchange (0.0f);
    strip.filterOn.exchange (1);

    ensureStemsForDeck (nextDeck);
    nextReady = true;
    nextLoadStartMs = noTime;
    changed();
}

// Drops the current candidate and frees the engine to prepare another. The id is logged and stored
// first, because clearing the state sets it to 0.
void AutoMixEngine::rejectCandidate (const juce::String& reason)
{
    juce::Logger::writeToLog ("[AutoMix V2] Kandidat " + juce::String (nextTrackId) +
                              " verworfen: " + reason);
    if (nextTrackId > 0 && !contains (rejectedIds, nextTrackId))
        rejectedIds.push_back (nextTrackId);

    clearNextDeck();
    preparingNext = nextReady = false;
    nextTrackId = 0;
    eqIsolationFallback = false;
    nextLoadStartMs = lastPrepareMs = noTime;

    // Rejections are counted across candidates. At the limit the engine stops asking for a perfect
    // match and relaxes its rules through continuityFallback.
    if (++rejectCount >= maxRejections)
        continuityFallback ("kein V2-Strukturplan nach 8 Kandidaten");
}

void AutoMixEngine::continuityFallback (const juce::String& reason)
{
    juce::Logger::writeToLog ("[AutoMix V2] V2-Kontinuitaetsmodus fuer einen Uebergang: " + reason);
    algorithm = phraseMix;
    eqIsolationFallback = continuityMode = true;
    // Earlier rejections are lifted and the count starts again, since a track refused under the
    // strict rules may pass with EQ isolation.
    rejectedIds.clear();
    rejectCount = 0;
    preparingNext = nextReady = false;
    nextTrackId = 0;
    nextLoadStartMs = lastPrepareMs = noTime;
    changed();
}
