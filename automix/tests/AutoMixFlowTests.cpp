// AutoMix choosing, loading and cueing tracks on a real engine and a real library: generated
// audio files in a temporary library.db, decks rendered through the test device, time from the
// engine's injectable clock.

#include "automix/tests/FlowFixture.h"

using namespace automixflow;

// Master tempo is 126 BPM here, so the distances are 2, 1, 1 and 2 for 124, 125, 127 and 128, and
// 8 for the next ones, 118 and 134. Any of the four may be picked, so the test looks up which one
// it got instead of expecting a fixed track.
TEST (AutoMixFlow, FirstTrackAmongTheFourNearestPlaysOnDeckZeroFromItsMixInPoint)
{
    const double bpms[] = { 90, 100, 110, 118, 124, 125, 127, 128, 134, 140, 170 };
    std::vector<TrackSpec> specs;
    for (double b : bpms)
        specs.push_back ({ b });
    Flow flow (specs);
    flow.enable();
    EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::waitingForFirstTrack);
    ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->getState() == AutoMixEngine::running; }));

    const auto id = flow.trackOn (0);
    // The index leads back into bpms because the specs were pushed in the same order.
    const int index = flow.indexOf (id);
    // An assert, not an expect: a negative index would read outside bpms on the next line.
    ASSERT_GE (index, 0);
    const double bpm = bpms[index];
    EXPECT_TRUE (bpm == 124 || bpm == 125 || bpm == 127 || bpm == 128) << bpm;
    EXPECT_EQ (flow.autoMix->getPlayedTrackIds(), std::vector<std::int64_t> ({ id }));

    flow.step();
    auto& d = flow.deck (0);
    EXPECT_EQ (d.published.state.load(), (std::int32_t)Deck::State::Playing);
    EXPECT_TRUE (d.controls.keyLock.load());
    // The deck is pitched to the master tempo: a 124 BPM track runs at 126 / 124 = 1.0161, a 128
    // BPM track at 126 / 128 = 0.9844.
    EXPECT_NEAR (d.controls.tempoRatioInput.load(), 126.0 / bpm, 1e-9);
    EXPECT_EQ (flow.engine.getSyncMaster(), 0);
    // Started from the mix-in point, a few blocks of playback ago.
    EXPECT_NEAR (d.published.position.load(), automix::mixInPoint (d), 0.2);
}

TEST (AutoMixFlow, AnEmptyLibrarySwitchesAutoMixOffAgain)
{
    // The planner and the track-by-track choice reach the empty result by different routes, and
    // both have to end in the same idle state.
    for (bool planned : { false, true })
    {
        SCOPED_TRACE (planned ? "planned set" : "track by track");
        Flow flow (std::vector<TrackSpec>{});
        flow.autoMix->planOptions.enabled = planned;
        flow.enable();
        // Switching on does not look into the library by itself. The answer comes later, so
        // AutoMix still counts as enabled at this point and goes off during the wait below.
        EXPECT_TRUE (flow.autoMix->isEnabled());
        ASSERT_TRUE (flow.awaitWithoutClock ([&] { return !flow.autoMix->isEnabled(); }));
        EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::idle);
        EXPECT_TRUE (flow.autoMix->getPlan().empty());
        EXPECT_EQ (flow.trackOn (0), 0);
    }
}

TEST (AutoMixFlow, EveryFirstTrackAutoMixCannotFindSwitchesItOffWithItsReason)
{
    // Each row is one source without a usable first track, with the exact text the user is shown.
    // The text is compared as a whole, so rewording a message in the engine means changing it here
    // too.
    struct Case
    {
        const char* name;
        std::vector<TrackSpec> tracks;
        int algorithm;
        bool emptyFolderSource;
        const char* reason;
    };
    TrackSpec unsure;
    unsure.gridConfidence = 0.35; // a steady kick: grid and downbeat below what engine 2.0 needs
    TrackSpec broken;
    broken.broken = true;
    const Case cases[] = {
        { "empty library", {}, 0, false, "Die gewählte Quelle enthält keine Tracks" },
        { "empty library, engine 2.0", {}, 1, false, "Die gewählte Quelle enthält keine Tracks" },
        { "engine 2.0, unsure downbeats",
          { unsure, unsure },
          1,
          false,
          "AutoMix-Engine 2.0 mischt nur Tracks, deren Takt-Eins die Analyse sicher erkennt "
          "(Downbeat-Konfidenz ab 0,5), und kein Track der Quelle erreicht das. Engine 1.0 mischt sie." },
        { "every track broken", { broken, broken }, 0, false, "Kein spielbarer Track in der Quelle" },
        { "a folder without audio files",
          { TrackSpec{} },
          0,
          true,
          "Der gewählte Ordner enthält keine Audiodateien" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built before the Flow and, as locals are destroyed in reverse order, gone after it, so
        // the setting covers the whole life of the engine under test.
        AlgorithmSetting algorithm (c.algorithm);
        Flow flow (c.tracks);
        // The library of this case does hold a track. The folder set as source has to win over it,
        // or AutoMix would find that track and start.
        if (c.emptyFolderSource)
            flow.autoMix->setSource (0, kelvotest::freshFolder ("automix-empty-source").getFullPathName());
        flow.enable();
        ASSERT_TRUE (flow.stepUntil ([&] { return !flow.autoMix->isEnabled(); }));
        // The literals contain umlauts as UTF-8 bytes, which a juce::String built straight from a
        // char pointer would not decode.
        const auto reason = juce::String::fromUTF8 (c.reason);
        EXPECT_EQ (flow.autoMix->getStopReason(), reason);
        EXPECT_EQ (flow.log.count ("[AutoMix] AUS: " + reason), 1);
        // Switched on again, the reason is gone until the next time.
        flow.drainLibrary();
        // The check for the cleared reason follows with no step or wait in between, because the
        // unchanged source would fail again and set the reason anew.
        flow.autoMix->setEnabled (true);
        EXPECT_TRUE (flow.autoMix->getStopReason().isEmpty());
        flow.autoMix->setEnabled (false);
        EXPECT_TRUE (flow.autoMix->getStopReason().isEmpty()) << "switched off by hand: no reason";
    }
}

TEST (AutoMixFlow, FirstTracksThatFailAreReplacedAndAutoMixGivesUpWhenNoneIsLeft)
{
    struct Case
    {
        const char* name;
        std::vector<TrackSpec> tracks;
        bool endsRunning;
        // An upper bound, since the first choice is open: with one broken and one good track the
        // good one may be taken at once (no failure) or after the broken one (one failure).
        int failedAtMost;
    };
    const Case cases[] = {
        { "every track broken", { { 125, "Am", true }, { 127, "Am", true } }, false, 2 },
        { "one broken, one good", { { 125, "Am", true }, { 127, "Am", false } }, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Flow flow (c.tracks);
        flow.enable();
        // Waits for either outcome, so a run that ends the wrong way is reported by the checks
        // below and not as a wait that ran out.
        ASSERT_TRUE (flow.stepUntil (
            [&]
            { return !flow.autoMix->isEnabled() || flow.autoMix->getState() == AutoMixEngine::running; }));
        const auto& failed = flow.autoMix->getFailedFirstTrackIds();
        EXPECT_LE ((int)failed.size(), c.failedAtMost);
        // One log line per failed id also shows that a failed track is not tried a second time.
        for (auto id : failed)
            EXPECT_EQ (
                flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (id) + " fehlgeschlagen"), 1);
        if (c.endsRunning)
        {
            EXPECT_TRUE (flow.autoMix->isEnabled());
            EXPECT_EQ (flow.trackOn (0), flow.ids[1]);
            flow.step();
            EXPECT_EQ (flow.deck (0).published.state.load(), (std::int32_t)Deck::State::Playing);
        }
        else
        {
            // Giving up is allowed only after both tracks were tried, so here the count has to be
            // exact.
            EXPECT_EQ (failed.size(), 2u);
            EXPECT_FALSE (flow.autoMix->isEnabled());
        }
    }
}

TEST (AutoMixFlow, AFirstTrackThatNeverArrivesIsAbandonedAfter45SecondsAndAnotherPlays)
{
    Flow flow ({ { 125 }, { 127 } });
    // Taken before switching on, so that the library thread is already blocked when the query is
    // queued. passQueryThenHold then lets the query through and blocks again behind it: a
    // candidate is chosen, but its load stays waiting.
    auto hold = std::make_unique<LibraryHold> (*flow.library);
    flow.enable();
    auto loadHold = passQueryThenHold (*flow.library, *hold);
    // The id enters the played list when the load is asked for, not when the track arrives, so it
    // can be read here although the deck is still empty.
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->getPlayedTrackIds().size() == 1; }));
    const auto first = flow.autoMix->getPlayedTrackIds().front();
    // Both tracks are 1 BPM away from 126, so either may come first. The test follows the actual
    // choice.
    const auto other = first == flow.ids[0] ? flow.ids[1] : flow.ids[0];
    const double asked = flow.nowMs;

    // The load waits behind the hold: nothing starts, nothing is given up before 45 s.
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - 2 * AutoMixEngine::tickIntervalMs;
    // A step moves the clock on by one tick. Set two ticks short of the limit, this one looks at
    // the load one tick before 45 s.
    flow.step();
    EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::waitingForFirstTrack);
    EXPECT_TRUE (flow.autoMix->getFailedFirstTrackIds().empty());
    // One tick short plus the tick of the step lands exactly on 45 s, so the limit itself already
    // counts as timed out.
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - AutoMixEngine::tickIntervalMs;
    flow.step();
    EXPECT_EQ (
        flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (first) + " nach 45.0 s abgebrochen"),
        1);
    // A load that timed out is booked like one that failed. That keeps this track out of the next
    // choice and leaves only the other one.
    EXPECT_EQ (flow.autoMix->getFailedFirstTrackIds(), std::vector<std::int64_t> ({ first }));
    EXPECT_TRUE (flow.autoMix->isEnabled());

    // Once the thread moves again the late load is overtaken by the new choice.
    loadHold->release();
    ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->getState() == AutoMixEngine::running; }));
    EXPECT_EQ (flow.trackOn (0), other);
    flow.step();
    EXPECT_EQ (flow.deck (0).published.state.load(), (std::int32_t)Deck::State::Playing);
}

TEST (AutoMixFlow, NextTrackIsLoadedSyncedSilentWithBassCutAtItsMixInPoint)
{
    Flow flow ({ { 126, "Am" }, { 127, "Am" }, { 90, "C" } });
    flow.startOverPlayingDeck (0);
    flow.autoMix->prepareNext();
    EXPECT_TRUE (flow.autoMix->isPreparingNext());
    // Waits for the library and the decoder without moving the clock, so the load timeout cannot
    // play a part.
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->isNextTrackLoaded(); }));
    const auto next = flow.autoMix->getNextTrackId();
    EXPECT_NE (next, flow.ids[0]);
    EXPECT_EQ (flow.trackOn (1), next);
    // False means that there was nothing to give up. A finished load must not be taken for one
    // that is late.
    EXPECT_FALSE (flow.autoMix->watchNextLoad());

    flow.autoMix->cueNextDeck();
    // The cue only sets controls and queues a seek. The published position and state follow when
    // the engine renders, so some blocks have to pass before they are read.
    flow.render (4);
    auto& d = flow.deck (1);
    EXPECT_TRUE (flow.autoMix->isNextReady());
    EXPECT_TRUE (d.controls.sync.load());
    EXPECT_TRUE (d.controls.keyLock.load());
    EXPECT_EQ (d.controls.syncMaster.load(), &flow.deck (0));
    auto& strip = flow.engine.getChannelStrip (1);
    // Volume and low band both start at zero, while mid and high stay at unity: raising the fader
    // alone brings the track in without its bass.
    EXPECT_EQ (strip.volume.load(), 0.0f);
    EXPECT_EQ (strip.eqLow.load(), 0.0f);
    EXPECT_EQ (strip.eqMid.load(), 1.0f);
    EXPECT_EQ (strip.eqHigh.load(), 1.0f);
    // Synced but still parked: the deck waits at its mix-in point until a transition starts it.
    EXPECT_NE (d.published.state.load(), (std::int32_t)Deck::State::Playing);
    EXPECT_NEAR (d.published.position.load(), automix::mixInPoint (d), 0.05);
    EXPECT_EQ (flow.autoMix->getIntroBarsB(), AutoMixEngine::defaultIntroBars);
    // Nothing is due any more for this track.
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
}

TEST (AutoMixFlow, ABrokenNextTrackIsEjectedWithItsLogLine)
{
    Flow flow ({ { 126 }, { 127, "Am", true } });
    flow.startOverPlayingDeck (0);
    flow.autoMix->prepareNext();
    // The deck reports the failure while the clock stands still, so AutoMix has had no tick to
    // notice it. That is why the candidate is still set on the next line.
    ASSERT_TRUE (flow.awaitWithoutClock (
        [&] { return flow.deck (1).published.state.load() == (std::int32_t)Deck::State::LoadFailed; }));
    EXPECT_EQ (flow.autoMix->getNextTrackId(), flow.ids[1]);
    // The planning step finds the failed load.
    flow.step();
    EXPECT_EQ (
        flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (flow.ids[1]) + " fehlgeschlagen"),
        1);
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    EXPECT_EQ (flow.autoMix->getNextTrackId(), 0);
    // The eject, too, shows in the published state only after the engine has rendered.
    flow.render (2);
    EXPECT_EQ (flow.deck (1).published.state.load(), (std::int32_t)Deck::State::Empty);
    EXPECT_EQ (flow.deck (0).published.state.load(), (std::int32_t)Deck::State::Playing);
}

TEST (AutoMixFlow, ANextLoadHeldFor45SecondsOfClockIsAbandoned)
{
    Flow flow ({ { 126 }, { 127 } });
    flow.startOverPlayingDeck (0);
    auto hold = std::make_unique<LibraryHold> (*flow.library);
    flow.autoMix->prepareNext();
    auto loadHold = passQueryThenHold (*flow.library, *hold);
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->getNextTrackId() == flow.ids[1]; }));
    // The time the load was asked for. The clock has not moved since, so the limits below can be
    // counted from here.
    const double asked = flow.nowMs;

    flow.step();
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    // Here the watch is called directly, with no step adding a tick: 100 ms short of the limit is
    // 44.9 s and still waits, the full 45 s below gives up.
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - 100.0;
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs;
    // True is returned by the one call that abandons the load. The call after it gives false
    // again, as no candidate is left to watch.
    EXPECT_TRUE (flow.autoMix->watchNextLoad());
    EXPECT_EQ (flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (flow.ids[1]) +
                               " nach 45.0 s abgebrochen"),
               1);
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    EXPECT_EQ (flow.autoMix->getNextTrackId(), 0);
    // Given up once: the watch has nothing more to do.
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    // Lets the late load run out and its answer arrive while the Flow still exists.
    loadHold->release();
    flow.drainLibrary();
}

TEST (AutoMixFlow, TheEighthPhraseMixRejectionEntersContinuityMode)
{
    AlgorithmSetting phraseMix (1);
    // One track plays and nine are candidates, so eight can be rejected without the library
    // running dry. The mode is therefore entered because of the count, not for lack of tracks.
    std::vector<TrackSpec> specs (10, TrackSpec{ 126 });
    Flow flow (specs);
    flow.startOverPlayingDeck (0);
    ASSERT_EQ (flow.autoMix->getAlgorithm(), 1);

    for (int i = 1; i <= 8; ++i)
    {
        SCOPED_TRACE (i);
        flow.autoMix->prepareNext();
        ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->getNextTrackId() != 0; }));
        const auto candidate = flow.autoMix->getNextTrackId();
        // Rejected ones are not offered again.
        EXPECT_EQ (std::count (flow.autoMix->getRejectedIds().begin(), flow.autoMix->getRejectedIds().end(),
                               candidate),
                   0);
        flow.autoMix->rejectCandidate ("Test");
        EXPECT_EQ (flow.log.count ("[AutoMix V2] Kandidat " + juce::String (candidate) + " verworfen: Test"),
                   1);
        // The eighth rejection is left out because it resets the count and the list on entering
        // the mode. Up to the seventh, both grow by one each round.
        if (i < 8)
        {
            EXPECT_EQ (flow.autoMix->getRejectCount(), i);
            EXPECT_EQ (flow.autoMix->getRejectedIds().size(), (size_t)i);
            EXPECT_FALSE (flow.autoMix->isContinuityMode());
        }
    }
    EXPECT_TRUE (flow.autoMix->isContinuityMode());
    EXPECT_TRUE (flow.autoMix->isEqIsolationFallback());
    // Starting from zero with an empty list makes the rejected tracks eligible again; otherwise
    // only one candidate would be left for the fallback transition.
    EXPECT_EQ (flow.autoMix->getRejectCount(), 0);
    EXPECT_TRUE (flow.autoMix->getRejectedIds().empty());
    EXPECT_EQ (flow.log.count ("[AutoMix V2] V2-Kontinuitaetsmodus fuer einen Uebergang: kein "
                               "V2-Strukturplan nach 8 Kandidaten"),
               1);
    flow.drainLibrary();
}

TEST (AutoMixFlow, AnAnswerAfterSwitchOffChangesNothing)
{
    Flow flow ({ { 126 }, { 127 } });
    flow.startOverPlayingDeck (0);
    // Keeps the query unanswered until AutoMix is off, so that its answer is certain to come too
    // late.
    LibraryHold hold (*flow.library);
    flow.autoMix->prepareNext();
    EXPECT_TRUE (flow.autoMix->isPreparingNext());
    flow.autoMix->setEnabled (false);
    // Read after switching off, since that may itself send a notification. Only what the late
    // answer causes would show as a difference.
    const int changesAtOff = flow.changes;
    // An unchanged generation shows that no load was even begun on the deck, which an empty deck
    // alone would not prove.
    const int generation = flow.deck (1).getLoadGeneration();
    hold.release();
    flow.drainLibrary();
    EXPECT_EQ (flow.autoMix->getNextTrackId(), 0);
    EXPECT_EQ (flow.trackOn (1), 0);
    EXPECT_EQ (flow.deck (1).getLoadGeneration(), generation);
    EXPECT_EQ (flow.changes, changesAtOff);
}

TEST (AutoMixFlow, APlannedSetPlaysInOrderSkipsPlayedRowsAndReplansWithTheNextSeed)
{
    std::vector<TrackSpec> specs;
    for (int i = 0; i < 12; ++i)
        specs.push_back ({ 120.0 + i, "Am" });
    Flow flow (specs);
    flow.autoMix->planOptions.enabled = true;
    flow.autoMix->planOptions.minutes = 60.0; // tracks without a known length count as several minutes each
    flow.enable();
    ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->getState() == AutoMixEngine::running; }));

    // A copy on purpose: planning anew further down replaces the engine's list, while the checks
    // still need the old rows.
    const auto plan = flow.autoMix->getPlan();
    ASSERT_GE (plan.size(), 4u);
    EXPECT_EQ (flow.trackOn (0), plan[0].trackId);
    // The plan position is the index of the next row to look at, so it is 1 once row 0 plays.
    EXPECT_EQ (flow.autoMix->getPlanPos(), 1);
    EXPECT_EQ (flow.autoMix->getPlayedTrackIds(), std::vector<std::int64_t> ({ plan[0].trackId }));
    for (const auto& row : plan)
        EXPECT_GE (flow.indexOf (row.trackId), 0);

    // A row played meanwhile is passed over and never returned to.
    flow.autoMix->rememberPlayed (plan[1].trackId);
    flow.autoMix->prepareNext();
    // The plan is already in memory, so the candidate is set within the call, without waiting for
    // the library. Row 1 is skipped as played, row 2 is taken and the position moves on to 3.
    EXPECT_EQ (flow.autoMix->getNextTrackId(), plan[2].trackId);
    EXPECT_EQ (flow.autoMix->getPlanPos(), 3);
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->isNextTrackLoaded(); }));

    // With every remaining row used up, the next preparation plans anew with the seed plus one.
    for (size_t i = 2; i < plan.size(); ++i)
        flow.autoMix->rememberPlayed (plan[i].trackId);
    const int seed = flow.autoMix->getPlanSeed();
    flow.autoMix->prepareNext();
    EXPECT_EQ (flow.autoMix->getPlanSeed(), seed + 1);
    EXPECT_TRUE (flow.autoMix->isPlanBuilding());
    // Building the plan comes first. No candidate is being prepared until the new rows are there.
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return !flow.autoMix->isPlanBuilding(); }));
    // Nothing has been taken from the new plan yet, so its position is 0, not 1 as after a start.
    EXPECT_EQ (flow.autoMix->getPlanPos(), 0);
    EXPECT_FALSE (flow.autoMix->getPlan().empty());
}

TEST (AutoMixFlow, PhraseMixLoadsTheCheapestIncompatiblePlanRowForAnEqIsolationTransition)
{
    AlgorithmSetting phraseMix (1);
    // 6 % of 126 is 7.56, so only 118.44 to 133.56 BPM would be compatible. The distances here are
    // 26, 22, 24, 29 and 30: 104 is the nearest, or 150 if 104 already plays as the first track.
    const double bpms[] = { 100, 104, 150, 155, 96 };
    std::vector<TrackSpec> specs;
    for (double b : bpms)
        specs.push_back ({ b, "Am" });
    Flow flow (specs);
    flow.autoMix->planOptions.enabled = true;
    flow.autoMix->planOptions.minutes = 60.0; // tracks without a known length count as several minutes each
    flow.enable();
    ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->getState() == AutoMixEngine::running; }));
    const auto plan = flow.autoMix->getPlan();
    ASSERT_GE (plan.size(), 2u);

    // Every other track is outside 6 % of the 126 BPM master: the one nearest in tempo is taken.
    std::int64_t expected = 0;
    double nearest = 1e9;
    // Row 0 is the track now playing, so the search for the expected candidate starts at row 1.
    for (size_t i = 1; i < plan.size(); ++i)
        if (std::abs (plan[i].bpm - 126.0) < nearest)
            nearest = std::abs (plan[i].bpm - 126.0), expected = plan[i].trackId;

    flow.autoMix->prepareNext();
    EXPECT_EQ (flow.autoMix->getNextTrackId(), expected);
    EXPECT_TRUE (flow.autoMix->isEqIsolationFallback());
    EXPECT_EQ (flow.log.count ("[AutoMix V2] Kein global kompatibler Plan-Kandidat; phrasengenauer "
                               "EQ-Isolationsuebergang mit Kandidat " +
                               juce::String (expected)),
               1);
    // All rows were examined before settling for an incompatible one, so the position stands at
    // the end of the plan even if the row taken lies in the middle.
    EXPECT_EQ (flow.autoMix->getPlanPos(), (int)plan.size());
    flow.drainLibrary();
}

TEST (AutoMixFlow, BrokenPlannedFirstTracksArePassedInPlanOrder)
{
    std::vector<TrackSpec> specs (5, TrackSpec{ 126, "Am", true });
    // Only this track can play. Its place in the plan is open, so the test derives the expected
    // failures from the plan itself.
    specs[2].broken = false;
    Flow flow (specs);
    flow.autoMix->planOptions.enabled = true;
    flow.autoMix->planOptions.minutes = 60.0; // tracks without a known length count as several minutes each
    flow.enable();
    ASSERT_TRUE (flow.stepUntil (
        [&] { return !flow.autoMix->isEnabled() || flow.autoMix->getState() == AutoMixEngine::running; }));
    ASSERT_TRUE (flow.autoMix->isEnabled());
    EXPECT_EQ (flow.trackOn (0), flow.ids[2]);

    // The failed ones are exactly the plan's rows before the good one, in that order.
    std::vector<std::int64_t> before;
    for (const auto& row : flow.autoMix->getPlan())
    {
        if (row.trackId == flow.ids[2])
            break;
        before.push_back (row.trackId);
    }
    // With a plan of tracks 4, 0, 2, ... the failed list has to be 4, 0. If the good track is
    // planned first, both lists are empty.
    EXPECT_EQ (flow.autoMix->getFailedFirstTrackIds(), before);
}

// On a track with stored loops, LOOP arms one of them: that loop is the DJ's, and AutoMix leaves
// it playing. A stored loop that AutoMix's own cue-in seek arms on the next track would hold the
// mix, so that one is left at once.
TEST (AutoMixFlow, ALoopTheUserArmsStaysAndOneTheCueInSeekArmsIsLeft)
{
    Flow flow ({ { 126, "Am" }, { 127, "Am" } });
    StoredDeckState stored;
    stored.savedLoops = { { 1.0, 1.5, StoredDeckState::endlessRepeats },
                          { 6.0, 6.5, StoredDeckState::endlessRepeats } };
    // Both tracks get the loops, and the library is drained before a deck loads, so that the loads
    // read the stored state and not an older one.
    for (const auto id : flow.ids)
        flow.library->saveDeckState (id, stored);
    flow.drainLibrary();
    flow.startOverPlayingDeck (0);
    auto& a = flow.deck (0);
    ASSERT_EQ (a.published.savedLoopCount.load(), 2);
    // Loading a track with stored loops arms none of them. The loop that is active later therefore
    // comes from the toggle alone.
    ASSERT_FALSE (a.published.loopActive.load());

    a.toggleLoop();
    flow.render();
    ASSERT_TRUE (a.published.loopActive.load());
    // An index of 0 or more shows that the toggle armed a stored loop and did not set a new one at
    // the playhead.
    ASSERT_GE (a.published.currentSavedLoop.load(), 0);
    // Ten ticks give AutoMix repeated chances to release the loop, which it must not use.
    for (int tick = 0; tick < 10; ++tick)
        flow.step();
    EXPECT_TRUE (a.published.loopActive.load()) << "AutoMix released the loop the user started";
    // The log counts decks from 1: "Deck 1" is deck (0) here, and "Deck 2" below is deck (1).
    EXPECT_EQ (flow.log.count ("Deck 1: gespeicherter Loop verlassen"), 0);

    // The next track, cued at its mix-in point, stands before a stored loop: the seek arms it.
    flow.autoMix->prepareNext();
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->isNextTrackLoaded(); }));
    flow.autoMix->cueNextDeck();
    auto& b = flow.deck (1);
    // The precondition for the rest: only a cue point before the end of the last stored loop, at
    // 6.5 s, leaves a loop for the seek to arm.
    ASSERT_LT (automix::mixInPoint (b), 6.5);
    ASSERT_TRUE (
        flow.stepUntil ([&] { return flow.log.count ("Deck 2: gespeicherter Loop verlassen") > 0; }));
    flow.render (2);
    EXPECT_FALSE (b.published.loopActive.load());
    // Leaving the loop on the incoming deck must not touch the one the user holds on the other
    // deck.
    EXPECT_TRUE (a.published.loopActive.load());
}
