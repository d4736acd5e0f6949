// AutoMix choosing, loading and cueing tracks on a real engine and a real library: generated
// audio files in a temporary library.db, decks rendered through the test device, time from the
// engine's injectable clock.

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "automix/RenderCheck.h"
#include "library/LibraryService.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Settings.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int bufferSize = 256;
constexpr double trackSeconds = 8.0;
constexpr int awaitMs = 30'000;

struct TrackSpec
{
    double bpm = 120.0;
    juce::String key = "Am";
    bool broken = false; // a file that is not audio
    int rating = 0;
    double gridConfidence = 0.9;
};

// A real library and engine, with AutoMix stepped by hand.
struct Flow
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<AutoMixEngine> autoMix;
    librarytest::LogLines log;
    std::vector<juce::int64> ids;
    std::vector<juce::File> files;
    double nowMs = 1000.0;
    int changes = 0;

    explicit Flow (const std::vector<TrackSpec>& tracks)
    {
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, bufferSize, sampleRate });
        EXPECT_NE (device, nullptr);

        const auto dbFile = librarytest::newDatabaseFile();
        const auto folder = dbFile.getParentDirectory().getChildFile ("music");
        folder.createDirectory();
        {
            LibraryDatabase db;
            EXPECT_EQ (db.open (dbFile), juce::String());
            for (size_t i = 0; i < tracks.size(); ++i)
            {
                const auto& t = tracks[i];
                auto file = folder.getChildFile ("track" + juce::String ((int)i) + ".wav");
                if (t.broken)
                    file.replaceWithText ("not a wave file at all");
                else
                    writeTone (file, 110.0 * (double)(i + 1));
                const auto id = db.insertOrFindTrack (file.getFullPathName());
                // One artist each, so that the planner's artist rules leave every track usable.
                db.updateTrackMetadata (id, "Track " + juce::String ((int)i),
                                        "Artist " + juce::String ((int)i), {}, {}, {}, {});
                db.storeAnalysis (id, t.bpm, 0.0, {}, t.key, t.gridConfidence, 0.0, t.gridConfidence,
                                  AnalysisEngine::currentAnalysisVersion, -1.0, 0, {},
                                  LibraryDatabase::analysisResultWrite, 0.0);
                if (t.rating > 0)
                    db.setRating (id, t.rating);
                ids.push_back (id);
                files.push_back (file);
            }
        }

        // Every track carries a stored analysis; nothing may start a real one.
        library = std::make_unique<LibraryService> (engine,
                                                    [] (juce::AudioFormatManager&, const juce::File&,
                                                        const AnalysisEngine::CancelCallback&,
                                                        const AnalysisEngine::ProgressCallback&)
                                                    {
                                                        AnalysisEngine::Result r;
                                                        r.ok = false;
                                                        return r;
                                                    });
        bool opened = false;
        library->start (dbFile, [&] (const juce::String&) { opened = true; });
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, awaitMs));

        autoMix = std::make_unique<AutoMixEngine> (engine, *library);
        autoMix->clock = [this] { return nowMs; };
        autoMix->onChange = [this] { ++changes; };
    }

    ~Flow()
    {
        autoMix.reset();
        library.reset();
        // What the engine and library said, for the reader of a failure.
        if (::testing::Test::HasFailure())
        {
            for (const auto& line : log.lines())
                std::printf ("log: %s\n", line.toRawUTF8());
            for (int d = 0; d < 2; ++d)
                std::printf ("deck %d: state %d, load %d\n", d,
                             (int)engine.getDeck (d).published.state.load(),
                             engine.getDeck (d).getLoadGeneration());
        }
    }

    static void writeTone (const juce::File& file, double frequency)
    {
        juce::AudioBuffer<float> buffer (2, (int)(trackSeconds * sampleRate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v =
                0.25f * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        kelvotest::writeWav (file, buffer, sampleRate);
    }

    // Switches AutoMix on; its own timer is stopped so that only step() drives it.
    void enable()
    {
        autoMix->setEnabled (true);
        autoMix->stopTimer();
    }

    void render (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
            device->process();
    }

    // One timer step: 33 ms of clock and audio, pending messages, then the step itself.
    void step()
    {
        nowMs += AutoMixEngine::tickIntervalMs;
        render ((int)std::ceil (AutoMixEngine::tickIntervalMs * sampleRate / 1000.0 / bufferSize));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        autoMix->timerCallback();
    }

    // Steps until the predicate holds; fails after a wall-clock time-out. Each step waits for its
    // 33 ms of wall time as well, so the clock never runs ahead of real loads and decodes.
    bool stepUntil (const std::function<bool()>& predicate)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)awaitMs;
        while (!predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return predicate();
            const auto stepEnd =
                juce::Time::getMillisecondCounter() + (juce::uint32)AutoMixEngine::tickIntervalMs;
            step();
            while (juce::Time::getMillisecondCounter() < stepEnd)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (
                    (int)(stepEnd - juce::Time::getMillisecondCounter()));
        }
        return true;
    }

    // Waits for library and deck results without moving the clock.
    bool awaitWithoutClock (const std::function<bool()>& predicate)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)awaitMs;
        while (!predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return predicate();
            render();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    juce::int64 trackOn (int deck)
    {
        const auto t = engine.getDeck (deck).getCurrentTrack();
        return t != nullptr ? t->trackId : 0;
    }

    int indexOf (juce::int64 id) const
    {
        const auto it = std::find (ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : (int)(it - ids.begin());
    }

    Deck& deck (int i) { return engine.getDeck (i); }

    // Loads track i onto deck 0 through the library and plays it, then switches AutoMix on over it.
    void startOverPlayingDeck (int index)
    {
        library->loadIntoDeck (0, files[(size_t)index], 0);
        ASSERT_TRUE (awaitWithoutClock ([&] { return trackOn (0) == ids[(size_t)index]; }));
        ASSERT_TRUE (awaitWithoutClock ([&] { return AutoMixEngine::isDeckMixable (deck (0)); }));
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        deck (0).postCommand (play);
        ASSERT_TRUE (awaitWithoutClock (
            [&] { return deck (0).published.state.load() == (std::int32_t)Deck::State::Playing; }));
        enable();
        ASSERT_EQ (autoMix->getState(), AutoMixEngine::running);
    }

    // Runs the library queue dry: a pool query queued now answers after everything before it.
    void drainLibrary()
    {
        bool answered = false;
        library->queryTracks ({}, [&] (std::vector<TrackRow>) { answered = true; });
        ASSERT_TRUE (awaitWithoutClock ([&] { return answered; }));
        bool loadsDone = false;
        library->enqueueTask ([&] { juce::MessageManager::callAsync ([&] { loadsDone = true; }); }, false);
        ASSERT_TRUE (awaitWithoutClock ([&] { return loadsDone; }));
    }
};

// A held library thread: everything queued behind the hold waits until release.
struct LibraryHold
{
    explicit LibraryHold (LibraryService& library)
    {
        library.enqueueTask ([event = released] { event->wait (awaitMs); }, true);
    }
    ~LibraryHold() { release(); }
    void release() { released->signal(); }
    std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
};

// Lets the queued pool query through and holds the thread right behind it, so that the load the
// answer asks for waits.
std::unique_ptr<LibraryHold> passQueryThenHold (LibraryService& library, LibraryHold& first)
{
    auto second = std::make_unique<LibraryHold> (library);
    first.release();
    return second;
}

struct AlgorithmSetting
{
    explicit AlgorithmSetting (int value) { settings::automixAlgorithm = value; }
    ~AlgorithmSetting() { settings::automixAlgorithm = settings::builtin::automixAlgorithm; }
};
} // namespace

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
    const int index = flow.indexOf (id);
    ASSERT_GE (index, 0);
    const double bpm = bpms[index];
    EXPECT_TRUE (bpm == 124 || bpm == 125 || bpm == 127 || bpm == 128) << bpm;
    EXPECT_EQ (flow.autoMix->getPlayedTrackIds(), std::vector<std::int64_t> ({ id }));

    flow.step();
    auto& d = flow.deck (0);
    EXPECT_EQ (d.published.state.load(), (std::int32_t)Deck::State::Playing);
    EXPECT_TRUE (d.controls.keyLock.load());
    EXPECT_NEAR (d.controls.tempoRatioInput.load(), 126.0 / bpm, 1e-9);
    EXPECT_EQ (flow.engine.getSyncMaster(), 0);
    // Started from the mix-in point, a few blocks of playback ago.
    EXPECT_NEAR (d.published.position.load(), automix::mixInPoint (d), 0.2);
}

TEST (AutoMixFlow, AnEmptyLibrarySwitchesAutoMixOffAgain)
{
    for (bool planned : { false, true })
    {
        SCOPED_TRACE (planned ? "planned set" : "track by track");
        Flow flow (std::vector<TrackSpec>{});
        flow.autoMix->planOptions.enabled = planned;
        flow.enable();
        EXPECT_TRUE (flow.autoMix->isEnabled());
        ASSERT_TRUE (flow.awaitWithoutClock ([&] { return !flow.autoMix->isEnabled(); }));
        EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::idle);
        EXPECT_TRUE (flow.autoMix->getPlan().empty());
        EXPECT_EQ (flow.trackOn (0), 0);
    }
}

TEST (AutoMixFlow, FirstTracksThatFailAreReplacedAndAutoMixGivesUpWhenNoneIsLeft)
{
    struct Case
    {
        const char* name;
        std::vector<TrackSpec> tracks;
        bool endsRunning;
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
        ASSERT_TRUE (flow.stepUntil (
            [&]
            { return !flow.autoMix->isEnabled() || flow.autoMix->getState() == AutoMixEngine::running; }));
        const auto& failed = flow.autoMix->getFailedFirstTrackIds();
        EXPECT_LE ((int)failed.size(), c.failedAtMost);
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
            EXPECT_EQ (failed.size(), 2u);
            EXPECT_FALSE (flow.autoMix->isEnabled());
        }
    }
}

TEST (AutoMixFlow, AFirstTrackThatNeverArrivesIsAbandonedAfter45SecondsAndAnotherPlays)
{
    Flow flow ({ { 125 }, { 127 } });
    auto hold = std::make_unique<LibraryHold> (*flow.library);
    flow.enable();
    auto loadHold = passQueryThenHold (*flow.library, *hold);
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->getPlayedTrackIds().size() == 1; }));
    const auto first = flow.autoMix->getPlayedTrackIds().front();
    const auto other = first == flow.ids[0] ? flow.ids[1] : flow.ids[0];
    const double asked = flow.nowMs;

    // The load waits behind the hold: nothing starts, nothing is given up before 45 s.
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - 2 * AutoMixEngine::tickIntervalMs;
    flow.step();
    EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::waitingForFirstTrack);
    EXPECT_TRUE (flow.autoMix->getFailedFirstTrackIds().empty());
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - AutoMixEngine::tickIntervalMs;
    flow.step();
    EXPECT_EQ (
        flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (first) + " nach 45.0 s abgebrochen"),
        1);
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
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->isNextTrackLoaded(); }));
    const auto next = flow.autoMix->getNextTrackId();
    EXPECT_NE (next, flow.ids[0]);
    EXPECT_EQ (flow.trackOn (1), next);
    EXPECT_FALSE (flow.autoMix->watchNextLoad());

    flow.autoMix->cueNextDeck();
    flow.render (4);
    auto& d = flow.deck (1);
    EXPECT_TRUE (flow.autoMix->isNextReady());
    EXPECT_TRUE (d.controls.sync.load());
    EXPECT_TRUE (d.controls.keyLock.load());
    EXPECT_EQ (d.controls.syncMaster.load(), &flow.deck (0));
    auto& strip = flow.engine.getChannelStrip (1);
    EXPECT_EQ (strip.volume.load(), 0.0f);
    EXPECT_EQ (strip.eqLow.load(), 0.0f);
    EXPECT_EQ (strip.eqMid.load(), 1.0f);
    EXPECT_EQ (strip.eqHigh.load(), 1.0f);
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
    ASSERT_TRUE (flow.awaitWithoutClock (
        [&] { return flow.deck (1).published.state.load() == (std::int32_t)Deck::State::LoadFailed; }));
    EXPECT_EQ (flow.autoMix->getNextTrackId(), flow.ids[1]);
    flow.step();
    // The planning step calls the watch; here the test does.
    EXPECT_TRUE (flow.autoMix->watchNextLoad());
    EXPECT_EQ (
        flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (flow.ids[1]) + " fehlgeschlagen"),
        1);
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    EXPECT_EQ (flow.autoMix->getNextTrackId(), 0);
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
    const double asked = flow.nowMs;

    flow.step();
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs - 100.0;
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    flow.nowMs = asked + AutoMixEngine::nextLoadTimeoutMs;
    EXPECT_TRUE (flow.autoMix->watchNextLoad());
    EXPECT_EQ (flow.log.count ("[AutoMix] Laden fuer Kandidat " + juce::String (flow.ids[1]) +
                               " nach 45.0 s abgebrochen"),
               1);
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    EXPECT_EQ (flow.autoMix->getNextTrackId(), 0);
    // Given up once: the watch has nothing more to do.
    EXPECT_FALSE (flow.autoMix->watchNextLoad());
    loadHold->release();
    flow.drainLibrary();
}

TEST (AutoMixFlow, TheEighthPhraseMixRejectionEntersContinuityMode)
{
    AlgorithmSetting phraseMix (1);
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
        if (i < 8)
        {
            EXPECT_EQ (flow.autoMix->getRejectCount(), i);
            EXPECT_EQ (flow.autoMix->getRejectedIds().size(), (size_t)i);
            EXPECT_FALSE (flow.autoMix->isContinuityMode());
        }
    }
    EXPECT_TRUE (flow.autoMix->isContinuityMode());
    EXPECT_TRUE (flow.autoMix->isEqIsolationFallback());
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
    LibraryHold hold (*flow.library);
    flow.autoMix->prepareNext();
    EXPECT_TRUE (flow.autoMix->isPreparingNext());
    flow.autoMix->setEnabled (false);
    const int changesAtOff = flow.changes;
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

    const auto plan = flow.autoMix->getPlan();
    ASSERT_GE (plan.size(), 4u);
    EXPECT_EQ (flow.trackOn (0), plan[0].trackId);
    EXPECT_EQ (flow.autoMix->getPlanPos(), 1);
    EXPECT_EQ (flow.autoMix->getPlayedTrackIds(), std::vector<std::int64_t> ({ plan[0].trackId }));
    for (const auto& row : plan)
        EXPECT_GE (flow.indexOf (row.trackId), 0);

    // A row played meanwhile is passed over and never returned to.
    flow.autoMix->rememberPlayed (plan[1].trackId);
    flow.autoMix->prepareNext();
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
    EXPECT_FALSE (flow.autoMix->isPreparingNext());
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return !flow.autoMix->isPlanBuilding(); }));
    EXPECT_EQ (flow.autoMix->getPlanPos(), 0);
    EXPECT_FALSE (flow.autoMix->getPlan().empty());
}

TEST (AutoMixFlow, PhraseMixLoadsTheCheapestIncompatiblePlanRowForAnEqIsolationTransition)
{
    AlgorithmSetting phraseMix (1);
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
    EXPECT_EQ (flow.autoMix->getPlanPos(), (int)plan.size());
    flow.drainLibrary();
}

TEST (AutoMixFlow, BrokenPlannedFirstTracksArePassedInPlanOrder)
{
    std::vector<TrackSpec> specs (5, TrackSpec{ 126, "Am", true });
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
    EXPECT_EQ (flow.autoMix->getFailedFirstTrackIds(), before);
}
