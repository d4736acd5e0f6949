// AutoMix over calm generated tracks (no hats, no noise rolls, so that a click stands out): a
// stored endless loop on the incoming track does not hold the mix, and a session across the
// points where something switches (a loop holding the outgoing track, stem blends, the fall-back
// to an equaliser blend under load) renders without clicks.

#include "automix/tests/MixFixture.h"
#include "testing/ClickDetector.h"

#include <cstdio>

using namespace automixflow;
using kelvotest::ClickDetector;

namespace
{
constexpr int numCalmTracks = 4;
constexpr float clickMinStep = 0.02f;
constexpr float clickRatio = 3.0f;
// A master tempo away from the tracks' own, so that every deck plays key-locked.
constexpr double keyLockedTempoRatio = 0.984;
// A key-locked deck is heard its stretcher's latency (under 0.1 s) behind its playhead, and so is
// a jump the test makes.
constexpr double seekHeardWithinSeconds = 0.15;

kelvotest::TrackScript calmScript (unsigned seed)
{
    using kelvotest::PartKind;
    auto s = mixScript (seed);
    s.noiseLevel = 0.0;
    s.parts = { { PartKind::intro, 8, 9, true, false },
                { PartKind::main, 8, 5, false, true },
                { PartKind::buildUp, 4, 7, false, false },
                { PartKind::drop, 16, 9, true, true },
                { PartKind::outro, 8, 9, true, false } };
    return s;
}

const std::vector<TrackSpec>& calmTracks()
{
    static const std::vector<TrackSpec> tracks = []
    {
        std::vector<kelvotest::TrackScript> scripts;
        for (int k = 0; k < numCalmTracks; ++k)
            scripts.push_back (calmScript ((unsigned)(k + 11)));
        return sharedTracks ("calm-mix-tracks", "calm", scripts);
    }();
    return tracks;
}

// Ticks until done holds or the given seconds of audio were rendered.
bool tickFor (MixRun& run, double audioSeconds, const std::function<bool()>& done)
{
    const int maxTicks = (int)std::ceil (audioSeconds * 1000.0 / AutoMixEngine::tickIntervalMs);
    int ticks = 0;
    return run.runUntil ([&] { return done() || ++ticks > maxTicks; }) && done();
}
} // namespace

TEST (AutoMixSession, TheDetectorFindsAStepOnlyWhereOneIs)
{
    constexpr double rate = 44100.0;
    std::vector<float> tone ((size_t)rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double)i / rate);
    ClickDetector clean (rate, clickMinStep, clickRatio);
    clean.feed (tone.data(), (int)tone.size());
    EXPECT_TRUE (clean.clicks().empty());

    // A gain switched from 1 to 0.7 at one sample, and a jump of half a period.
    auto stepped = tone;
    for (size_t i = 20000; i < stepped.size(); ++i)
        stepped[i] *= 0.7f;
    for (size_t i = 30000; i < stepped.size(); ++i)
        stepped[i] = -stepped[i];
    ClickDetector detector (rate, clickMinStep, clickRatio);
    detector.feed (stepped.data(), (int)stepped.size());
    std::vector<long long> at;
    for (const auto& c : detector.clicks())
        at.push_back (c.sample);
    // The gain switch steps only where the tone is not near zero; the sign flip always does.
    EXPECT_EQ (at.back(), 30000);
    EXPECT_LE (at.size(), 2u);
    if (std::abs (tone[20000]) > 0.1f)
        EXPECT_EQ (at.front(), 20000);

    // A jump the caller makes that is heard 3000 samples later is not counted; a later one is.
    auto delayed = tone;
    for (size_t i = 23000; i < 35000; ++i)
        delayed[i] = -delayed[i];
    ClickDetector behindLatency (rate, clickMinStep, clickRatio);
    behindLatency.feed (delayed.data(), 20000);
    behindLatency.resume (3000);
    behindLatency.feed (delayed.data() + 20000, (int)delayed.size() - 20000);
    ASSERT_EQ (behindLatency.clicks().size(), 1u);
    EXPECT_EQ (behindLatency.clicks().front().sample, 35000);
}

// The incoming track carries a loop the DJ stored once, endless, a few bars after where AutoMix
// cues it in: the cue-in seek arms it, and the track played in it for ever while nothing came
// next. It plays through; the next transition comes at the planned boundary, and the stored
// loop stays the track's.
TEST (AutoMixSession, AStoredEndlessLoopOnTheIncomingTrackDoesNotHoldTheMix)
{
    AlgorithmSetting setting (0);
    const auto& specs = calmTracks();
    ASSERT_EQ ((int)specs.size(), numCalmTracks);
    Flow flow (specs);
    const double bar = 240.0 / mixBpm;
    // In the drop: the transition into the track ends there, after its cue-in.
    const double loopStart = specs[0].firstDownbeat + 26.0 * bar, loopEnd = loopStart + 2.0 * bar;
    StoredDeckState stored;
    stored.savedLoops = { { loopStart, loopEnd, StoredDeckState::endlessRepeats } };
    stored.loopStart = loopStart;
    stored.loopEnd = loopEnd;
    for (size_t k = 1; k < flow.ids.size(); ++k)
        flow.library->saveDeckState (flow.ids[k], stored);
    flow.drainLibrary();

    flow.autoMix->setMasterBpm (mixBpm);
    flow.startOverPlayingDeck (0);
    MixRun run{ flow, 0, {} };
    ASSERT_TRUE (tickFor (run, 240.0, [&] { return run.finished >= 1; })) << "no first transition";
    const auto& first = run.records.front();
    ASSERT_LT (first.cueInB, loopStart) << "the stored loop lies ahead of the cue-in";

    // Played through by the clock alone, with no jumps, the track passes its stored loop.
    auto& b = flow.deck (flow.autoMix->getCurrentDeck());
    const auto loopedTrack = flow.trackOn (flow.autoMix->getCurrentDeck());
    ASSERT_GT (loopedTrack, flow.ids[0]);
    run.skipping = false;
    ASSERT_TRUE (tickFor (run, 60.0, [&] { return b.published.position.load() > loopEnd + bar; }))
        << "the track stays in its loop at " << b.published.position.load() << " s";
    EXPECT_FALSE (b.published.loopActive.load());
    EXPECT_GE (flow.log.count ("gespeicherter Loop verlassen"), 1);

    run.skipping = true;
    ASSERT_TRUE (tickFor (run, 240.0, [&] { return run.finished >= 2; })) << "no next transition";
    // Classic transitions start on the outgoing track's 16-bar boundaries.
    const double block = 16.0 * bar, tick = AutoMixEngine::tickIntervalMs / 1000.0 + 0.02;
    const double startPos = run.records[1].startPos;
    const double fromBoundary = startPos - 0.5 - std::round ((startPos - 0.5) / block) * block;
    EXPECT_GE (fromBoundary, -0.021) << startPos;
    EXPECT_LE (fromBoundary, tick) << startPos;

    // The track's own loop is stored as it was.
    bool answered = false;
    StoredDeckState after;
    flow.library->getDeckState (loopedTrack,
                                [&] (StoredDeckState s)
                                {
                                    after = std::move (s);
                                    answered = true;
                                });
    ASSERT_TRUE (flow.awaitWithoutClock ([&] { return answered; }));
    ASSERT_EQ (after.savedLoops.size(), 1u);
    EXPECT_NEAR (after.savedLoops[0].start, loopStart, 1e-6);
    EXPECT_NEAR (after.savedLoops[0].end, loopEnd, 1e-6);
    EXPECT_EQ (after.savedLoops[0].repeatCount, StoredDeckState::endlessRepeats);
}

namespace
{
// Three transitions chosen to cross every switch: the first with the outgoing track held in a
// loop that is halved twice and a stem blend, the second forced to an equaliser blend by the
// callback load, the third a stem blend again from a deck whose stems were last heard mixed out.
// The master must hold no click, at the tracks' own tempo and away from it, where AutoMix plays
// every deck key-locked.
void expectASessionWithoutClicks (double masterBpm)
{
    AlgorithmSetting setting (0);
    const auto& specs = calmTracks();
    ASSERT_EQ ((int)specs.size(), numCalmTracks);
    Flow flow (specs);
    const double trackBar = 240.0 / mixBpm, bar = 240.0 / masterBpm;
    flow.autoMix->setMasterBpm (masterBpm);
    flow.startOverPlayingDeck (0);

    // Every block the engine renders, whoever asked for it.
    struct ClickSink : AudioEngine::MasterAudioSink
    {
        ClickDetector left{ sampleRate, clickMinStep, clickRatio },
            right{ sampleRate, clickMinStep, clickRatio };
        // What switched on the decks, block by block, to tell where a click came from.
        std::function<juce::String()> describe;
        juce::String lastState;
        std::vector<std::pair<double, juce::String>> changes;
        void push (const float* l, const float* r, int n) override
        {
            if (describe)
            {
                auto now = describe();
                if (now != lastState)
                    changes.push_back ({ (double)left.samplesSeen() / sampleRate, now });
                lastState = std::move (now);
            }
            left.feed (l, n);
            right.feed (r, n);
        }
        void resume()
        {
            const auto heardWithin = (long long)std::lround (seekHeardWithinSeconds * sampleRate);
            left.resume (heardWithin);
            right.resume (heardWithin);
        }
    } sink;
    flow.engine.streamSink.store (&sink);
    struct SinkRemoval
    {
        AudioEngine& engine;
        ~SinkRemoval() { engine.streamSink.store (nullptr); }
    } removal{ flow.engine };
    auto& left = sink.left;
    auto& right = sink.right;
    sink.describe = [&]
    {
        juce::String text = "state " + juce::String (flow.autoMix->getState());
        for (int d = 0; d < 2; ++d)
        {
            auto& deck = flow.deck (d);
            text << " | deck " << d << " st " << (int)deck.published.state.load() << " loop "
                 << (int)deck.published.loopActive.load() << " stems " << (int)deck.stemControls.mixOn.load()
                 << " ratio " << juce::String (deck.published.effectiveTempoRatio.load(), 3);
        }
        return text;
    };

    bool heavyLoad = false;
    MixRun run{ flow, 0, {} };
    run.skipping = false;
    // Jumps the test makes (to skip waiting) are not the program's.
    run.onSeek = [&] { sink.resume(); };
    run.onBlock = [&] (const float*, const float*)
    {
        if (heavyLoad)
            flow.engine.peakLoad.store (0.9);
    };
    auto& am = *flow.autoMix;

    bool sawLoopHold = false;
    // Readies the next track, puts the outgoing one barsLeft bars before its end (when given) and
    // starts an 8-bar transition there; whether it blends stems.
    auto transition = [&] (double barsLeft, bool& stems)
    {
        ASSERT_TRUE (tickFor (
            run, 60.0, [&] { return am.isNextReady() && am.areStemsReady (0) && am.areStemsReady (1); }))
            << "the next track was not readied";
        auto& a = flow.deck (am.getCurrentDeck());
        const double dur = a.published.duration.load();
        if (barsLeft > 0.0)
        {
            const double target = dur - barsLeft * trackBar;
            sink.resume();
            a.seekNormalised (target / dur);
            flow.render (1);
            ASSERT_TRUE (tickFor (run, 1.0, [&] { return a.published.position.load() > target + 0.25; }));
        }
        const auto before = run.finished;
        if (am.getState() == AutoMixEngine::running)
            am.startTransition (8);
        ASSERT_EQ (am.getState(), AutoMixEngine::transitionRunning);
        stems = am.isStemTransition();
        ASSERT_TRUE (tickFor (run, 40.0,
                              [&]
                              {
                                  sawLoopHold = sawLoopHold || am.isLoopAssistActive();
                                  return run.finished > before;
                              }))
            << "the transition did not end";
    };

    const auto seenBefore = left.samplesSeen();
    bool stems = false;
    transition (6.0, stems);
    EXPECT_TRUE (stems);
    const auto& playing = flow.deck (am.getCurrentDeck());
    EXPECT_TRUE (playing.controls.keyLock.load());
    EXPECT_NEAR (playing.published.effectiveTempoRatio.load(), masterBpm / mixBpm, 0.002);
    EXPECT_TRUE (sawLoopHold) << "the outgoing track was not held in a loop";
    heavyLoad = true;
    transition (0.0, stems);
    heavyLoad = false;
    EXPECT_FALSE (stems);
    EXPECT_GE (flow.log.count ("CPU-FAILSAFE"), 1);
    transition (0.0, stems);
    EXPECT_TRUE (stems);
    // Two bars of the last track alone.
    tickFor (run, 2.0 * bar, [] { return false; });

    EXPECT_GT ((left.samplesSeen() - seenBefore) / sampleRate, 3.0 * 8.0 * bar);
    for (const auto* d : { &left, &right })
        for (const auto& c : d->clicks())
        {
            const double at = (double)c.sample / sampleRate;
            juce::String around;
            for (const auto& [t, what] : sink.changes)
                if (std::abs (t - at) < 0.1)
                    around << "\n  " << juce::String (t, 4) << " s: " << what;
            ADD_FAILURE() << "click of " << c.step << " after steps of at most " << c.preceding << " at "
                          << at << " s" << around;
        }
}
} // namespace

TEST (AutoMixSession, ASessionAcrossLoopsAndBlendSwitchesHasNoClicks)
{
    expectASessionWithoutClicks (mixBpm);
}

TEST (AutoMixSession, AKeyLockedSessionAcrossLoopsAndBlendSwitchesHasNoClicks)
{
    expectASessionWithoutClicks (mixBpm * keyLockedTempoRatio);
}
