// AutoMix transitions that go wrong or are refused, rendered on the real engine: the incoming
// deck dying mid-transition, the outgoing track ending with nothing cued, switching off in the
// middle of a stem or equaliser blend, and the reasons that turn a stem blend into an equaliser
// blend.

#include "automix/tests/MixFixture.h"

using namespace automixflow;

namespace
{
struct BlendModeSetting
{
    explicit BlendModeSetting (int value) { settings::automixBlendMode = value; }
    ~BlendModeSetting() { settings::automixBlendMode = settings::builtin::automixBlendMode; }
};

// AutoMix running over mix track 0 with the next track cued and its stems in place.
struct CuedMix
{
    explicit CuedMix (const std::vector<TrackSpec>& specs = mixTracks()) : flow (specs)
    {
        seedOutcomes (flow.autoMix->outcomeFile);
        flow.autoMix->setMasterBpm (mixBpm);
        flow.startOverPlayingDeck (0);
        run.skipping = false;
        EXPECT_TRUE (run.runUntil ([&] { return flow.autoMix->isNextReady(); }));
        if (settings::automixBlendMode.load() != 1)
        {
            EXPECT_TRUE (flow.awaitWithoutClock (
                [&] { return flow.autoMix->areStemsReady (0) && flow.autoMix->areStemsReady (1); }));
        }
    }

    AutoMixEngine& am() { return *flow.autoMix; }
    Deck& a() { return flow.deck (am().getCurrentDeck()); }
    Deck& b() { return flow.deck (am().getNextDeck()); }

    void seekA (double seconds)
    {
        a().seekNormalised (seconds / a().published.duration.load());
        flow.render (1);
    }

    Flow flow;
    MixRun run{ flow, 0, {} };
};

std::vector<TrackSpec> badStemTracks()
{
    // The same audio, but the stem cache of every track holds silence.
    auto specs = mixTracks();
    const auto folder = kelvotest::freshFolder ("bad-stems");
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto copy = folder.getChildFile ("bad" + juce::String ((int)i) + ".wav");
        specs[i].file.copyFileTo (copy);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (copy));
        EXPECT_NE (reader, nullptr);
        juce::AudioBuffer<float> silence (8, (int)reader->lengthInSamples);
        silence.clear();
        StemEngine::writeStemCache (
            StemEngine::cacheFileFor (copy, reader->sampleRate, reader->lengthInSamples), silence,
            reader->sampleRate);
        specs[i].file = copy;
    }
    return specs;
}

juce::var lastPlan (const librarytest::LogLines& log)
{
    juce::var plan;
    for (const auto& line : log.lines())
        if (line.startsWith ("[AutoMix] PLAN "))
            plan = juce::JSON::parse (line.fromFirstOccurrenceOf ("[AutoMix] PLAN ", false, false));
    return plan;
}
} // namespace

TEST (AutoMixFailures, IncomingDeckDyingMidTransitionKeepsAAtFullLevelAndReleasesItsLoop)
{
    AlgorithmSetting classic (0);
    CuedMix mix;
    const auto brokenFile = kelvotest::freshFolder ("broken").getChildFile ("broken.wav");
    brokenFile.replaceWithText ("not audio");
    // A transition longer than what is left of A, so a loop holds A.
    const double bar = 240.0 / mixBpm;
    mix.seekA (mix.a().published.duration.load() - 6 * bar);
    mix.run.tick();
    ASSERT_EQ (mix.am().getState(), AutoMixEngine::running);
    mix.am().startTransition (64);
    ASSERT_EQ (mix.am().getState(), AutoMixEngine::transitionRunning);
    ASSERT_TRUE (mix.am().getTransitionPlan().loopAssist);
    ASSERT_TRUE (mix.run.runUntil ([&] { return mix.am().isLoopAssistActive(); }));
    mix.flow.render (4);
    ASSERT_TRUE (mix.a().published.loopActive.load());

    const int current = mix.am().getCurrentDeck();
    mix.flow.library->loadIntoDeck (mix.am().getNextDeck(), brokenFile, 0);
    ASSERT_TRUE (mix.flow.awaitWithoutClock (
        [&] { return mix.b().published.state.load() == (std::int32_t)Deck::State::LoadFailed; }));
    mix.run.tick();

    EXPECT_EQ (mix.am().getState(), AutoMixEngine::running);
    EXPECT_EQ (mix.am().getCurrentDeck(), current);
    EXPECT_EQ (mix.am().getWatchdogLevel(), 3);
    auto& stripA = mix.flow.engine.getChannelStrip (current);
    for (auto* v : { &stripA.volume, &stripA.eqLow, &stripA.eqMid, &stripA.eqHigh })
        EXPECT_EQ (v->load(), 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (mix.a().stemControls.gains[(size_t)i].load(), 1.0f);
    EXPECT_FALSE (mix.am().isLoopAssistActive());
    mix.flow.render (4);
    EXPECT_FALSE (mix.a().published.loopActive.load());
    EXPECT_EQ (mix.a().published.state.load(), (std::int32_t)Deck::State::Playing);
    EXPECT_FALSE (mix.am().isNextReady());
    EXPECT_EQ (mix.am().getNextTrackId(), 0);
    EXPECT_EQ (
        mix.flow.log.count (juce::String::fromUTF8 ("[AutoMix] Watchdog NOTFALL: eingehendes Deck tot -> "
                                                    "Übergang abgebrochen, laufenden Track behalten")),
        1);
    EXPECT_EQ (mix.flow.log.count ("[AutoMix] OUTCOME ABBRUCH"), 1);
    EXPECT_EQ (mix.am().getOutcomeStats().total[0] + mix.am().getOutcomeStats().total[1] +
                   mix.am().getOutcomeStats().total[2] + mix.am().getOutcomeStats().total[3] +
                   mix.am().getOutcomeStats().total[4],
               12);
}

TEST (AutoMixFailures, AnOutgoingTrackEndingWithNothingCuedStartsNoTransition)
{
    for (int algorithm : { 0, 1 })
    {
        SCOPED_TRACE (algorithm == 0 ? "classic" : "PhraseMix");
        AlgorithmSetting setting (algorithm);
        Flow flow (mixTracks());
        flow.autoMix->setMasterBpm (mixBpm);
        flow.startOverPlayingDeck (0);
        // The library never answers, so no next track arrives.
        LibraryHold hold (*flow.library);
        MixRun run{ flow, algorithm, {} };
        run.skipping = false;
        run.waitForChoice = false;
        auto& a = flow.deck (0);
        a.seekNormalised ((a.published.duration.load() - 3.0) / a.published.duration.load());
        flow.render (1);
        const bool stopped =
            run.runUntil ([&] { return a.published.state.load() != (std::int32_t)Deck::State::Playing; });
        for (int i = 0; i < 10 && flow.autoMix->isEnabled(); ++i)
            run.tick();
        EXPECT_EQ (flow.log.count ("[AutoMix] START MIX"), 0);
        EXPECT_NE (flow.deck (1).published.state.load(), (std::int32_t)Deck::State::Playing);
        if (algorithm == 0)
        {
            EXPECT_TRUE (stopped);
            EXPECT_EQ (flow.autoMix->getState(), AutoMixEngine::running);
        }
        else
        {
            // PhraseMix hands the decks back when it has nothing to mix into, and says so.
            EXPECT_FALSE (flow.autoMix->isEnabled());
            const auto reason = juce::String::fromUTF8 (
                "AutoMix-Engine 2.0: Der Track endet, und kein nächster Track ist bereit");
            EXPECT_EQ (flow.autoMix->getStopReason(), reason);
            EXPECT_EQ (flow.log.count ("[AutoMix] AUS: " + reason), 1);
        }
        hold.release();
        flow.drainLibrary();
    }
}

TEST (AutoMixFailures, SwitchingOffMidStemBlendLeavesBothDecksOnTheirPlainMix)
{
    AlgorithmSetting classic (0);
    CuedMix mix;
    mix.run.skipping = true;
    ASSERT_TRUE (mix.run.runUntil ([&] { return mix.am().getState() == AutoMixEngine::transitionRunning; }));
    ASSERT_TRUE (mix.am().isStemTransition());
    for (int i = 0; i < 100; ++i)
        mix.run.tick();
    ASSERT_EQ (mix.am().getState(), AutoMixEngine::transitionRunning);
    mix.am().setEnabled (false);
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = mix.flow.deck (d);
        EXPECT_FALSE (deck.stemControls.mixOn.load());
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (deck.stemControls.gains[(size_t)i].load(), 1.0f);
            EXPECT_EQ (deck.stemControls.balances[(size_t)i].load(), 0.0f);
        }
    }
    EXPECT_FALSE (mix.am().isStemTransition());
}

// Each veto builds its own mix (analysis and stem separation of the tracks): one test each, so
// that a slow machine spreads them over its cores and no one test carries all four.
TEST (AutoMixFailures, AHighCallbackLoadTurnsTheStemBlendIntoAnEqualiserBlend)
{
    AlgorithmSetting classic (0);
    CuedMix mix;
    mix.flow.engine.peakLoad.store (0.9);
    mix.am().startTransition (16);
    EXPECT_EQ (mix.flow.log.count ("[AutoMix] CPU-FAILSAFE: Last 90% -> EQ statt Stems"), 1);
    EXPECT_FALSE (mix.am().isStemTransition());
    EXPECT_FALSE ((bool)lastPlan (mix.flow.log)["stem_blend"]);
    // Read, never reset.
    EXPECT_EQ (mix.flow.engine.peakLoad.load(), 0.9);
}

TEST (AutoMixFailures, TheEqualiserBlendModeNeverAsksForStems)
{
    AlgorithmSetting classic (0);
    BlendModeSetting eqOnly (1);
    CuedMix mix;
    mix.am().startTransition (16);
    EXPECT_EQ (mix.flow.log.count ("[AutoMix] STEM-REQUEST"), 0);
    EXPECT_FALSE (mix.am().areStemsReady (0));
    EXPECT_FALSE (mix.am().isStemTransition());
    EXPECT_FALSE ((bool)lastPlan (mix.flow.log)["stem_blend"]);
}

TEST (AutoMixFailures, StemsThatDoNotAddUpToTheTrackTurnTheBlendIntoAnEqualiserBlend)
{
    AlgorithmSetting classic (0);
    CuedMix mix (badStemTracks());
    mix.am().startTransition (16);
    EXPECT_GE (mix.flow.log.count ("recErr=1.00 ok=0"), 2);
    EXPECT_FALSE (mix.am().isStemQualityOk (0));
    EXPECT_FALSE (mix.am().isStemTransition());
    EXPECT_FALSE ((bool)lastPlan (mix.flow.log)["stem_blend"]);
}

TEST (AutoMixFailures, WithNothingVetoedTheBlendUsesTheStems)
{
    AlgorithmSetting classic (0);
    CuedMix mix;
    mix.flow.engine.peakLoad.store (0.0);
    mix.am().startTransition (16);
    EXPECT_TRUE (mix.am().isStemTransition());
    EXPECT_TRUE ((bool)lastPlan (mix.flow.log)["stem_blend"]);
    EXPECT_GE (mix.flow.log.count ("recErr=0.00 ok=1"), 2);
}

TEST (AutoMixFailures, SwitchingOffMidTransitionPutsBothStripsBackAndTheMasterSounds)
{
    AlgorithmSetting classic (0);
    BlendModeSetting equaliser (1);
    const int halfSecond = (int)std::ceil (0.5 * sampleRate / bufferSize);
    // RMS of the master over the next blocks, rendered offline.
    auto masterRms = [] (Flow& flow, int blocks)
    {
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            flow.render (1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < bufferSize; ++i)
                    sum += (double)flow.device->getOutput (ch)[i] * flow.device->getOutput (ch)[i];
        }
        return std::sqrt (sum / (2.0 * blocks * bufferSize));
    };
    auto settingsOf = [] (const ChannelStrip& s)
    {
        return std::array<float, 10>{ s.trim.load(),           s.eqLow.load(),        s.eqMid.load(),
                                      s.eqHigh.load(),         s.filter.load(),       s.volume.load(),
                                      (float)s.highOn.load(),  (float)s.midOn.load(), (float)s.lowOn.load(),
                                      (float)s.filterOn.load() };
    };

    // Points of the blend: B's fader on its way up, the bass swap, A's fader on its way down, the
    // end of the ramp.
    for (const double progress : { 0.1, 0.3, 0.5, 0.7, 0.95 })
    {
        SCOPED_TRACE ("progress " + juce::String (progress).toStdString());
        CuedMix mix;
        const int a = mix.am().getCurrentDeck(), b = mix.am().getNextDeck();
        auto& stripA = mix.flow.engine.getChannelStrip (a);
        auto& stripB = mix.flow.engine.getChannelStrip (b);
        // B waits silent with its bass cut; before the cue it had the strip AutoMix reset, and
        // A keeps the DJ's own settings from when AutoMix took over the playing deck.
        ASSERT_EQ (stripB.volume.load(), 0.0f);
        const auto neutral = std::array<float, 10>{ 1, 1, 1, 1, 0, 1, 1, 1, 1, 1 };
        stripA.eqHigh.store (0.8f);
        stripA.eqMid.store (0.9f);
        stripA.filter.store (-0.1f);
        const auto beforeA = settingsOf (stripA);
        const double levelBefore = masterRms (mix.flow, halfSecond);
        ASSERT_GT (levelBefore, gapRms);

        mix.am().startTransition (16);
        ASSERT_EQ (mix.am().getState(), AutoMixEngine::transitionRunning);
        ASSERT_TRUE (mix.am().isBeatSynced());
        ASSERT_FALSE (mix.am().getTransitionPlan().loopAssist);
        // Progress follows A's position: put A there and let one step set the blend.
        const double span = mix.am().getSecondsPerBar() * mix.am().getTransitionBars();
        mix.seekA (mix.am().getTransitionStartPos() + progress * span);
        mix.run.tick();
        ASSERT_EQ (mix.am().getState(), AutoMixEngine::transitionRunning);
        ASSERT_TRUE (settingsOf (stripA) != beforeA || settingsOf (stripB) != neutral) << "not blending";

        mix.am().setEnabled (false);
        EXPECT_EQ (settingsOf (stripA), beforeA);
        EXPECT_EQ (settingsOf (stripB), neutral);
        // Within 6 dB of A alone before the blend: the DJ takes over a mix that sounds, also
        // once the outgoing track is gone.
        const double levelAfter = masterRms (mix.flow, halfSecond);
        EXPECT_GT (levelAfter, 0.5 * levelBefore) << levelAfter << " after, " << levelBefore << " before";
        EXPECT_EQ (mix.a().published.state.load(), (std::int32_t)Deck::State::Playing);
        mix.a().togglePlay();
        masterRms (mix.flow, 4); // A's fade-out
        const double levelOfB = masterRms (mix.flow, halfSecond);
        EXPECT_GT (levelOfB, 0.5 * levelBefore) << levelOfB << " from B alone, " << levelBefore << " before";
    }
}
