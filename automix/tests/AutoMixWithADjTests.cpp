// AutoMix beside a DJ who loads tracks onto its decks and changes engines mid-set, on both
// engines and on a short and a long device period: the master never stands in digital silence
// for AutoMix's sake, the DJ's track is the one that plays, and what AutoMix says is right.

#include "automix/tests/MixFixture.h"

using namespace automixflow;

namespace
{
// Longer than any mix the engines make of them, so that no incoming track runs out mid-mix.
constexpr double djTrackSeconds = 40.0;
// Long enough that the classic timing does not start a mix at the first bar of a track.
constexpr double longTrackSeconds = 100.0;
constexpr int shortPeriod = 256;
constexpr int longPeriod = 2048;
// A millisecond of exact zeros: no fade a deck makes is that long.
constexpr size_t silenceBound = 44;
const char* const phraseRefusal =
    "AutoMix-Engine 2.0 mischt nur Tracks, deren Takt-Eins die Analyse sicher erkennt "
    "(Downbeat-Konfidenz ab 0,5), und kein Track der Quelle erreicht das. Engine 1.0 mischt sie.";

std::vector<TrackSpec> djTracks (int count, double confidence = 0.9, double seconds = djTrackSeconds)
{
    std::vector<TrackSpec> specs;
    for (int i = 0; i < count; ++i)
    {
        TrackSpec t;
        t.bpm = 120.0;
        t.key = "8A";
        t.gridConfidence = confidence;
        t.chord = true;
        t.seconds = seconds;
        specs.push_back (t);
    }
    return specs;
}

// A track on neither AutoMix deck.
int unusedTrack (Flow& flow)
{
    for (int i = 0; i < (int)flow.ids.size(); ++i)
        if (flow.trackOn (0) != flow.ids[(size_t)i] && flow.trackOn (1) != flow.ids[(size_t)i])
            return i;
    return -1;
}

void loadByHand (Flow& flow, int deck, int index)
{
    flow.library->loadIntoDeck (deck, flow.files[(size_t)index], 0);
}

bool playing (Flow& flow, int deck)
{
    return flow.deck (deck).published.state.load() == (std::int32_t)Deck::State::Playing;
}

// The exact zeros a deck at rest plays from its play command until its track sounds, at the
// master tempo with key lock as AutoMix starts a track (the stretcher's latency among them).
size_t deckStartSilence (int period)
{
    Flow flow (djTracks (1), period);
    flow.library->loadIntoDeck (0, flow.files[0], 0);
    EXPECT_TRUE (flow.awaitWithoutClock ([&] { return AutoMixEngine::isDeckMixable (flow.deck (0)); }));
    auto& d = flow.deck (0);
    d.controls.keyLock.exchange (true);
    d.setTempoRatio (AutoMixEngine::defaultMasterBpm / 120.0);
    flow.render (4);
    std::vector<float> heard;
    flow.heard = &heard;
    DeckCommand play;
    play.type = DeckCommand::Type::Play;
    d.postCommand (play);
    flow.render ((int)(sampleRate / period));
    EXPECT_TRUE (playing (flow, 0));
    return Flow::longestSilence (heard);
}
} // namespace

TEST (AutoMixWithADj, AHandLoadedMasterIsNotTakenForAStoppedDeckOnEitherEngine)
{
    // Two AutoMix steps with no audio block between them: the DJ's track has not started yet.
    for (int algorithm : { 0, 1 })
        for (bool cued : { false, true })
        {
            SCOPED_TRACE (juce::String ("engine ") + (algorithm == 0 ? "1.0" : "2.0") +
                          (cued ? ", next track cued" : ", nothing cued"));
            AlgorithmSetting setting (algorithm);
            Flow flow (djTracks (4, 0.9, longTrackSeconds));
            flow.startOverPlayingDeck (0);
            if (cued)
                ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->isNextReady(); }));
            ASSERT_EQ (flow.autoMix->getState(), AutoMixEngine::running);
            const int mine = unusedTrack (flow);
            const auto cuedId = flow.trackOn (1);
            loadByHand (flow, 0, mine);
            ASSERT_TRUE (flow.awaitWithoutClock (
                [&] {
                    return flow.trackOn (0) == flow.ids[(size_t)mine] &&
                           AutoMixEngine::isDeckMixable (flow.deck (0));
                }));

            flow.stepWithoutAudio();
            flow.stepWithoutAudio();
            EXPECT_TRUE (flow.autoMix->isEnabled());
            EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::running) << "no mix away from the DJ's track";
            EXPECT_EQ (flow.autoMix->getCurrentDeck(), 0);
            EXPECT_TRUE (flow.autoMix->getStopReason().isEmpty());

            for (int i = 0; i < 3; ++i)
                flow.step();
            EXPECT_TRUE (playing (flow, 0));
            EXPECT_EQ (flow.trackOn (0), flow.ids[(size_t)mine]);
            EXPECT_EQ (flow.trackOn (1), cuedId);
        }
}

TEST (AutoMixWithADj, EngineTwoThatCannotMixThePoolSaysWhyOnceAndEngineOneMixesOn)
{
    struct Case
    {
        const char* name;
        double confidence;
        bool switchedMidSet; // else: switched on over the playing deck with engine 2.0 chosen
        int algorithmAfter;
        bool refused;
    };
    const Case cases[] = {
        { "switched mid-set, downbeats unsure", 0.45, true, 0, true },
        { "switched on over a playing deck, downbeats unsure", 0.45, false, 0, true },
        { "switched mid-set, downbeats sure", 0.9, true, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AlgorithmSetting setting (c.switchedMidSet ? 0 : 1);
        Flow flow (djTracks (3, c.confidence));
        flow.startOverPlayingDeck (0);
        std::vector<float> heard;
        flow.heard = &heard;
        if (c.switchedMidSet)
        {
            ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->isNextReady(); }));
            settings::automixAlgorithm = 1;
        }
        const auto first = flow.trackOn (0);
        // Said once the pool query answers, within the step that took the switch.
        flow.step();
        if (c.refused)
        {
            EXPECT_TRUE (flow.awaitWithoutClock ([&] { return flow.autoMix->getNotice().isNotEmpty(); }));
            EXPECT_EQ (flow.autoMix->getNotice(), juce::String::fromUTF8 (phraseRefusal));
        }
        flow.pacedAlways = false;

        // The set goes on into another track without a stop.
        ASSERT_TRUE (flow.stepUntil (
            [&]
            {
                return !flow.autoMix->isEnabled() || (flow.autoMix->getState() == AutoMixEngine::running &&
                                                      flow.trackOn (flow.autoMix->getCurrentDeck()) != first);
            }));
        for (int i = 0; i < 30; ++i)
            flow.step();
        EXPECT_TRUE (flow.autoMix->isEnabled());
        EXPECT_TRUE (flow.autoMix->getStopReason().isEmpty());
        EXPECT_TRUE (playing (flow, flow.autoMix->getCurrentDeck()));
        EXPECT_EQ (flow.autoMix->getAlgorithm(), c.algorithmAfter);
        EXPECT_EQ (flow.autoMix->getNotice(),
                   c.refused ? juce::String::fromUTF8 (phraseRefusal) : juce::String());
        EXPECT_EQ (flow.log.count ("Engine 2.0 nicht uebernommen"), c.refused ? 1 : 0);
        EXPECT_EQ (flow.log.count ("Pool temporaer leer"), 0);
        EXPECT_LT (Flow::longestSilence (heard), silenceBound);
    }
}

// Every kind of hand load and an engine switch mid-set, on both engines, on one device period:
// the longest digital silence of the master, which track plays next, and what AutoMix says.
static void everyKindOfHandLoad (int period)
{
    const size_t startSilence = deckStartSilence (period);
    std::printf ("period %d: a start of the deck alone plays %zu samples of exact zeros\n", period,
                 startSilence);
    enum class Where
    {
        betweenMixes,   // over the playing deck, nothing cued yet
        beforeAMix,     // over the playing deck with the next track cued, the mix due
        incomingMidMix, // over the incoming deck during a mix
        outgoingMidMix, // over the outgoing deck during a mix
        idleDeck,       // onto the other deck between mixes
        engineSwitched  // the other engine chosen mid-set
    };
    const std::pair<Where, const char*> wheres[] = {
        { Where::betweenMixes, "between mixes" },
        { Where::beforeAMix, "before a mix" },
        { Where::incomingMidMix, "incoming deck mid-mix" },
        { Where::outgoingMidMix, "outgoing deck mid-mix" },
        { Where::idleDeck, "idle deck" },
        { Where::engineSwitched, "engine switched mid-set" },
    };
    {
        for (int algorithm : { 0, 1 })
            for (const auto& [where, whereName] : wheres)
            {
                SCOPED_TRACE (juce::String (whereName) + ", engine " + (algorithm == 0 ? "1.0" : "2.0") +
                              ", period " + juce::String (period));
                // Switched to engine 2.0, a pool it cannot mix; to engine 1.0, any pool.
                const bool switched = where == Where::engineSwitched;
                AlgorithmSetting setting (switched ? 1 - algorithm : algorithm);
                Flow flow (djTracks (5, switched && algorithm == 1 ? 0.45 : 0.9), period);
                flow.pacedAlways = false;
                flow.startOverPlayingDeck (0);
                std::vector<float> heard;
                flow.heard = &heard;
                const bool midMix = where == Where::incomingMidMix || where == Where::outgoingMidMix;
                if (where == Where::beforeAMix || midMix || switched)
                    ASSERT_TRUE (flow.stepUntil ([&] { return flow.autoMix->isNextReady(); }));
                if (midMix)
                {
                    if (flow.autoMix->getState() != AutoMixEngine::transitionRunning)
                        flow.autoMix->startTransition (8);
                    for (int i = 0; i < 10; ++i)
                        flow.step();
                    ASSERT_EQ (flow.autoMix->getState(), AutoMixEngine::transitionRunning);
                    ASSERT_TRUE (playing (flow, 1));
                }
                const auto first = flow.trackOn (0);
                const auto cued = flow.trackOn (1);
                const int mine = unusedTrack (flow);
                const auto mineId = flow.ids[(size_t)mine];
                const int target = where == Where::incomingMidMix || where == Where::idleDeck ? 1 : 0;
                // Where in what was heard the DJ's track was on the deck, ready to play.
                size_t arrivedAt = 0;
                if (switched)
                    settings::automixAlgorithm = algorithm;
                else
                    loadByHand (flow, target, mine);

                // Which track plays next: the DJ's, on its deck, as the master once it is in.
                const bool djMaster = !switched && where != Where::idleDeck && where != Where::incomingMidMix;
                if (djMaster)
                {
                    ASSERT_TRUE (flow.stepUntil (
                        [&]
                        {
                            if (arrivedAt == 0 && flow.trackOn (0) == mineId &&
                                AutoMixEngine::isDeckMixable (flow.deck (0)))
                                arrivedAt = heard.size();
                            return flow.trackOn (0) == mineId && playing (flow, 0);
                        }));
                    EXPECT_EQ (flow.autoMix->getCurrentDeck(), 0);
                    // The next mix starts from the DJ's track into another one; the cut mix's
                    // incoming deck went meanwhile.
                    bool incomingWent = false;
                    ASSERT_TRUE (flow.stepUntil (
                        [&]
                        {
                            incomingWent = incomingWent || flow.trackOn (1) != cued;
                            return flow.autoMix->getCurrentDeck() == 1 || !flow.autoMix->isEnabled();
                        }));
                    EXPECT_NE (flow.trackOn (1), mineId);
                    if (where == Where::beforeAMix)
                        EXPECT_EQ (flow.trackOn (1), cued) << "the cued track stays the next one";
                    if (where == Where::outgoingMidMix)
                        EXPECT_TRUE (incomingWent);
                }
                else
                {
                    // The mix (or the next one) goes into the DJ's track, or on into AutoMix's.
                    ASSERT_TRUE (flow.stepUntil (
                        [&]
                        {
                            return !flow.autoMix->isEnabled() ||
                                   (flow.autoMix->getState() == AutoMixEngine::running &&
                                    flow.trackOn (flow.autoMix->getCurrentDeck()) != first);
                        }));
                    EXPECT_EQ (flow.autoMix->getCurrentDeck(), 1);
                    if (!switched)
                        EXPECT_EQ (flow.trackOn (1), mineId) << "the DJ's track, not AutoMix's pick";
                }
                for (int i = 0; i < 20; ++i)
                    flow.step();
                EXPECT_TRUE (flow.autoMix->isEnabled());
                EXPECT_TRUE (playing (flow, flow.autoMix->getCurrentDeck()));

                // What is said: nothing, but engine 2.0's refusal of a pool it cannot mix.
                EXPECT_TRUE (flow.autoMix->getStopReason().isEmpty());
                EXPECT_EQ (flow.autoMix->getNotice(), switched && algorithm == 1
                                                          ? juce::String::fromUTF8 (phraseRefusal)
                                                          : juce::String());

                // Digital silence: none for AutoMix's sake. Over a playing deck the deck itself
                // falls silent while it loads; once the DJ's track is there, AutoMix starts it
                // within a tick and the period that carries the command, and the deck takes as
                // long to sound as any start of it does.
                const bool overPlaying = where == Where::betweenMixes || where == Where::beforeAMix;
                if (overPlaying)
                {
                    ASSERT_GT (arrivedAt, 0u);
                    const std::vector<float> afterArrival (heard.begin() + (std::ptrdiff_t)arrivedAt,
                                                           heard.end());
                    EXPECT_LT (Flow::longestSilence (afterArrival),
                               startSilence + (size_t)(sampleRate * AutoMixEngine::tickIntervalMs / 1000.0) +
                                   (size_t)period)
                        << "a start of the deck alone: " << startSilence;
                }
                else
                {
                    EXPECT_LT (Flow::longestSilence (heard), silenceBound);
                }
            }
    }
}

TEST (AutoMixWithADj, EveryKindOfHandLoadAndEngineSwitchOnAShortDevicePeriod)
{
    everyKindOfHandLoad (shortPeriod);
}

// 2048 samples (46 ms) leave some of the 33 ms ticks without an audio block.
TEST (AutoMixWithADj, EveryKindOfHandLoadAndEngineSwitchOnALongDevicePeriod)
{
    everyKindOfHandLoad (longPeriod);
}

TEST (AutoMixWithADj, ATrackLoadedOntoTheIncomingDeckMidStemBlendComesInOnItsStemsWithoutAHole)
{
    for (int algorithm : { 0, 1 })
    {
        SCOPED_TRACE (algorithm == 0 ? "engine 1.0" : "engine 2.0");
        AlgorithmSetting setting (algorithm);
        Flow flow (mixTracks());
        auto& am = *flow.autoMix;
        seedOutcomes (am.outcomeFile);
        am.setMasterBpm (mixBpm);
        flow.startOverPlayingDeck (0);
        MixRun run{ flow, algorithm, {} };
        run.skipping = false;
        ASSERT_TRUE (run.runUntil ([&] { return am.isNextReady(); }));
        ASSERT_TRUE (flow.awaitWithoutClock ([&] { return am.areStemsReady (0) && am.areStemsReady (1); }));
        flow.engine.peakLoad.store (0.0);
        am.startTransition (32);
        ASSERT_TRUE (am.isStemTransition());
        const int next = am.getNextDeck();

        // The master's 150-2000 Hz band, in 50 ms windows.
        juce::IIRFilter highPass, lowPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 150.0));
        lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 2000.0));
        std::vector<double> bandDb;
        double sum = 0.0;
        int fill = 0;
        run.onBlock = [&] (const float* left, const float* right)
        {
            for (int i = 0; i < bufferSize; ++i)
            {
                const float x = 0.5f * (left[i] + right[i]);
                const float y = lowPass.processSingleSampleRaw (highPass.processSingleSampleRaw (x));
                sum += (double)y * y;
                if (++fill == windowSamples)
                {
                    bandDb.push_back (10.0 * std::log10 (sum / fill + 1e-12));
                    sum = 0.0;
                    fill = 0;
                }
            }
        };
        // A third of the way into a 32-bar blend (60 s at 128 BPM).
        for (int i = 0; i < 600; ++i)
            run.tick();
        ASSERT_EQ (am.getState(), AutoMixEngine::transitionRunning);
        const size_t loadedAt = bandDb.size();
        double baseline = 0.0;
        for (size_t w = loadedAt - 40; w < loadedAt; ++w)
            baseline += bandDb[w] / 40.0;

        int spare = -1;
        for (int i = 0; i < (int)flow.ids.size() && spare < 0; ++i)
            if (flow.trackOn (0) != flow.ids[(size_t)i] && flow.trackOn (1) != flow.ids[(size_t)i])
                spare = i;
        ASSERT_GE (spare, 0);
        const auto mine = flow.ids[(size_t)spare];
        flow.library->loadIntoDeck (next, flow.files[(size_t)spare], 0);

        // Ticks at the pace of the wall clock, so that the load and the stems take their time.
        bool stemsInBlend = false;
        int ticksAfter = 0;
        const auto wallEnd = juce::Time::getMillisecondCounter() + (juce::uint32)awaitMs;
        while (ticksAfter < 120 && juce::Time::getMillisecondCounter() < wallEnd &&
               am.getState() == AutoMixEngine::transitionRunning)
        {
            const auto tickEnd =
                juce::Time::getMillisecondCounter() + (juce::uint32)AutoMixEngine::tickIntervalMs;
            run.tick();
            auto& b = flow.deck (next);
            if (flow.trackOn (next) == mine && am.areStemsReady (next) && b.areStemsReady() &&
                b.stemControls.mixOn.load() && b.published.state.load() == (std::int32_t)Deck::State::Playing)
                stemsInBlend = true;
            if (stemsInBlend)
                ++ticksAfter;
            while (juce::Time::getMillisecondCounter() < tickEnd)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        EXPECT_TRUE (stemsInBlend) << "the DJ's track blends on its own stems";
        EXPECT_EQ (am.getState(), AutoMixEngine::transitionRunning);
        EXPECT_EQ (flow.trackOn (next), mine);

        // No hole in the band: every half second holds within 6 dB of the level before the load.
        double worst = 1e9;
        for (size_t w = loadedAt; w + 10 <= bandDb.size(); w += 10)
        {
            double mean = 0.0;
            for (size_t k = w; k < w + 10; ++k)
                mean += bandDb[k] / 10.0;
            worst = std::min (worst, mean);
        }
        EXPECT_GT (worst, baseline - 6.0) << "baseline " << baseline << " dB";
        std::printf ("band: baseline %.1f dB, lowest half second after the load %.1f dB\n", baseline, worst);
    }
}
