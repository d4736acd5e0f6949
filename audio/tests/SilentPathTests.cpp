#include "audio/tests/AudioFixtures.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/EngineTwin.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using kelvotest::EngineTwin;

namespace
{
constexpr int block = 256;

struct Step
{
    int atBuffer;
    std::function<void (AudioEngine&)> act;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    int buffers;
};

std::shared_ptr<LoadedTrack> tone (double hz = 441.0, float amplitude = 0.5f)
{
    return kelvotest::makeToneTrack (12.0, hz, amplitude);
}

std::function<void (AudioEngine&)> load (int deck)
{
    return [deck] (AudioEngine& e) { e.getDeck (deck).installTrack (tone (330.0 + 110.0 * deck)); };
}

std::function<void (AudioEngine&)> togglePlay (int deck)
{
    return [deck] (AudioEngine& e) { e.getDeck (deck).togglePlay(); };
}

PadPlayer::Sample padSample()
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, 20000);
    for (int i = 0; i < b->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b->setSample (ch, i, 0.4f * (float)std::sin (0.05 * i) * (1.0f - (float)i / 20000.0f));
    return b;
}

// One case for every source of sound and every stage that may hold a tail or a moving ramp;
// each goes quiet, rests a while and sounds again. Buffers of 256 samples, about 5.8 ms.
std::vector<Case> cases()
{
    return {
        { "a deck starts from stopped", { { 0, load (0) }, { 120, togglePlay (0) } }, 260 },
        { "a deck stops, its fade and the strip's tail decay, it starts again",
          { { 0, load (1) }, { 2, togglePlay (1) }, { 60, togglePlay (1) }, { 330, togglePlay (1) } },
          420 },
        { "four decks start one after another",
          { { 0, load (0) },
            { 0, load (1) },
            { 0, load (2) },
            { 0, load (3) },
            { 50, togglePlay (2) },
            { 51, togglePlay (0) },
            { 90, togglePlay (3) },
            { 91, togglePlay (1) } },
          160 },
        { "an echo on a deck rings on after the deck stops, then is switched off",
          { { 0, load (0) },
            { 0,
              [] (AudioEngine& e)
              {
                  auto& fx = e.getFxUnit (0);
                  fx.type = FxUnit::echo;
                  fx.param1 = 0.4f;
                  fx.param2 = 0.8f;
                  fx.mix = 0.6f;
                  fx.on = 1;
              } },
            { 2, togglePlay (0) },
            { 40, togglePlay (0) },
            { 200, [] (AudioEngine& e) { e.getFxUnit (0).on = 0; } },
            { 330, togglePlay (0) } },
          400 },
        { "a reverb on the master rings on, then is switched off",
          { { 0, load (2) },
            { 0,
              [] (AudioEngine& e)
              {
                  auto& fx = e.getFxUnit (AudioEngine::masterInsert);
                  fx.type = FxUnit::reverb;
                  fx.param1 = 0.9f;
                  fx.mix = 0.7f;
                  fx.on = 1;
              } },
            { 2, togglePlay (2) },
            { 30, togglePlay (2) },
            { 250, [] (AudioEngine& e) { e.getFxUnit (AudioEngine::masterInsert).on = 0; } },
            { 330, togglePlay (2) } },
          400 },
        { "the filter, equaliser, trim and fader change on a stopped deck",
          { { 0, load (3) },
            { 60,
              [] (AudioEngine& e)
              {
                  auto& strip = e.getChannelStrip (3);
                  strip.filter = -0.6f;
                  strip.eqLow = 0.2f;
                  strip.eqHigh = 1.8f;
                  strip.trim = 0.7f;
                  strip.volume = 0.5f;
              } },
            { 61, togglePlay (3) },
            { 120, togglePlay (3) },
            { 200, [] (AudioEngine& e) { e.getChannelStrip (3).filter = 0.7f; } },
            { 260, togglePlay (3) } },
          330 },
        { "the crossfader, master gain and boost move while everything rests",
          { { 0, load (0) },
            { 0, [] (AudioEngine& e) { e.crossfaderAssign[0] = AudioEngine::sideB; } },
            { 60,
              [] (AudioEngine& e)
              {
                  e.crossfader = 0.8f;
                  e.masterGain = 0.6f;
              } },
            { 61, togglePlay (0) },
            { 100, togglePlay (0) },
            { 160,
              [] (AudioEngine& e)
              {
                  e.crossfader = 0.3f;
                  e.boostOn = true;
              } },
            { 162, togglePlay (0) } },
          240 },
        { "a pad sounds on resting decks",
          { { 0,
              [] (AudioEngine& e) { e.getPadPlayer (1).setSample (0, 4, padSample(), EngineTwin::rate); } },
            { 60, [] (AudioEngine& e) { e.getPadPlayer (1).pressPad (4); } },
            { 70, [] (AudioEngine& e) { e.getPadPlayer (1).releasePad (4); } },
            { 150, [] (AudioEngine& e) { e.getPadPlayer (1).pressPad (4); } } },
          260 },
        { "the headphones cue a deck whose fader is down, then blend to the master",
          { { 0, load (1) },
            { 0,
              [] (AudioEngine& e)
              {
                  e.setCueEnabled (1, true);
                  e.getChannelStrip (1).volume = 0.0f;
              } },
            { 50, togglePlay (1) },
            { 100, togglePlay (1) },
            { 180,
              [] (AudioEngine& e)
              {
                  e.cueMix = 0.7f;
                  e.headphoneGain = 0.5f;
                  e.getChannelStrip (1).volume = 1.0f;
              } },
            { 181, togglePlay (1) } },
          260 },
    };
}

void runCase (const Case& c, const kelvotest::TestDeviceConfig& config, const std::string& what)
{
    EngineTwin twin (config);
    ASSERT_TRUE (twin.isOpen());
    twin.act ([] (AudioEngine& e) { e.limiterOn = true; });

    size_t next = 0;
    bool restedBeforeSound = false;
    std::int64_t restingBlocks = 0;
    for (int b = 0; b < c.buffers; ++b)
    {
        while (next < c.steps.size() && c.steps[next].atBuffer <= b)
            twin.act (c.steps[next++].act);
        const auto before = twin.withSilentPath().getSilentBlockCount();
        twin.render (1);
        restingBlocks += twin.withSilentPath().getSilentBlockCount() - before;
        restedBeforeSound = restedBeforeSound || restingBlocks > 0;
    }
    EXPECT_EQ (next, c.steps.size());

    twin.expectIdentical (what);
    twin.expectNoClicks (what);
    // Both ways were really taken: the quiet stretches on the silent path, sound after them.
    EXPECT_GT (restingBlocks, 20) << what;
    EXPECT_EQ (twin.withoutSilentPath().getSilentBlockCount(), 0) << what;
    EXPECT_GT (twin.loudest (0), 0.05f) << what << ": never heard";
}
} // namespace

// For every source and stage, on a four-output device, a stereo one and a mono one: the silent
// path changes no sample of the master, the headphones and both sinks, and its switches in and
// out are click-free.
TEST (SilentPath, EveryOutputMatchesTheFullPathSampleForSample)
{
    const std::vector<std::pair<const char*, kelvotest::TestDeviceConfig>> devices{
        { "four outputs", { 4, block } }, { "two outputs", { 2, block } }, { "one output", { 1, block } }
    };
    for (const auto& c : cases())
        for (const auto& [deviceName, config] : devices)
            runCase (c, config, std::string (c.name) + ", " + deviceName);
}

// Device buffers longer than a sub-block and shorter than one.
TEST (SilentPath, SubBlocksOfOtherLengthsMatchTheFullPath)
{
    for (const int bufferSize : { 1000, 128 })
        runCase (cases()[1], { 4, bufferSize }, std::string ("buffers of ") + std::to_string (bufferSize));
}

// Four stopped decks, nothing else: every sub-block takes the silent path, and the program still
// reads what it needs (positions and states, zero meters, zeros in both sinks).
TEST (SilentPath, FourStoppedDecksTakeItEveryBlockAndStillPublish)
{
    EngineTwin twin ({ 4, block });
    ASSERT_TRUE (twin.isOpen());
    auto& engine = twin.withSilentPath();
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        twin.act (load (d));
    twin.act ([] (AudioEngine& e) { kelvotest::postCommand (e.getDeck (2), DeckCommand::Type::Seek, 0.25); });
    twin.render (40); // loads adopted, gates and strip tails long at rest

    // A recording gets the silence too.
    auto& recorder = engine.getRecorder();
    const auto take = kelvotest::freshFolder ("silent-path-recording").getChildFile ("take.wav");
    ASSERT_EQ (recorder.start (take, EngineTwin::rate), "");

    const auto before = engine.getSilentBlockCount();
    const auto recordedBefore = recorder.getRecordedSamples();
    twin.render (100);
    EXPECT_EQ (engine.getSilentBlockCount() - before, 100);
    EXPECT_EQ (recorder.getRecordedSamples() - recordedBefore + recorder.getDroppedBlocks() * block,
               100 * block);
    recorder.stop();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 10000));
    EXPECT_EQ (engine.peakLeft.load(), 0.0f);
    EXPECT_EQ (engine.peakRight.load(), 0.0f);
    for (int d = 0; d < AudioEngine::numDecks; ++d)
    {
        EXPECT_NE (engine.getDeck (d).getState(), Deck::State::Playing) << d;
        EXPECT_EQ (engine.getChannelStrip (d).peak.load(), 0.0f) << d;
    }
    // The seek on a stopped deck is published though no block sounded.
    EXPECT_NEAR (engine.getDeck (2).getDisplayPosition(), 0.25 * 12.0, 0.01);
    twin.expectIdentical ("four stopped decks");
}

// The pre-listen player plays past the engine: it is heard while every deck rests and the engine
// takes the silent path.
TEST (SilentPath, PreviewIsHeardWhileTheDecksRest)
{
    AudioEngine engine{ nullptr };
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, block });
    ASSERT_NE (device, nullptr);
    for (int d = 0; d < AudioEngine::numDecks; ++d)
        load (d) (engine);
    for (int b = 0; b < 40; ++b)
        device->process();

    const auto file = kelvotest::freshFolder ("silent-path-preview").getChildFile ("tone.wav");
    ASSERT_TRUE (kelvotest::writeTone (file, 4.0, 440.0, EngineTwin::rate, 2, 0.5f));
    engine.loadPreview (file, 0.0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !engine.isPreviewLoading(); }, 5000));
    engine.togglePreview();

    const auto before = engine.getSilentBlockCount();
    float loudest = 0.0f;
    const bool heard = kelvotest::runMessageLoopUntil (
        [&]
        {
            device->process();
            for (int i = 0; i < block; ++i)
                loudest = std::max (loudest, std::abs (device->getOutput (0)[i]));
            return loudest > 0.45f;
        },
        5000);
    EXPECT_TRUE (heard) << "loudest " << loudest;
    EXPECT_GT (engine.getSilentBlockCount() - before, 0);
}

namespace
{
// Everything of a deck that a view reads, by name, as bits: the transport, the position, cues,
// loops, grid and phases, and the revision views compare.
std::vector<std::pair<std::string, double>> shownValues (Deck& deck)
{
    auto& p = deck.published;
    std::vector<std::pair<std::string, double>> v{
        { "state", (double)deck.getState() },
        { "position", p.position.load() },
        // A moving deck's is extrapolated from the clock of the moment it is read.
        { "display position", p.rate.load() == 0.0 ? deck.getDisplayPosition() : 0.0 },
        { "rate", p.rate.load() },
        { "nudge factor", p.nudgeFactor.load() },
        { "main cue", p.mainCue.load() },
        { "loop start", p.loopStart.load() },
        { "loop end", p.loopEnd.load() },
        { "loop active", (double)p.loopActive.load() },
        { "mix-assist loop", (double)p.loopIsMixAssist.load() },
        { "loop state", (double)p.loopState.load().savedLoop + 10.0 * p.loopState.load().active +
                            100.0 * p.loopState.load().armedByProgram },
        { "slip loop", (double)p.slipLoopActive.load() },
        { "slip position", p.slipPosition.load() },
        { "effective ratio", p.effectiveTempoRatio.load() },
        { "bpm", p.bpm.load() },
        { "first beat", p.firstBeat.load() },
        { "first downbeat", p.firstDownbeat.load() },
        { "effective bpm", p.effectiveBpm.load() },
        { "beat phase", p.beatPhase.load() },
        { "bar phase", p.barPhase.load() },
        { "saved loops", (double)p.savedLoopCount.load() },
        { "current saved loop", (double)p.currentSavedLoop.load() },
        { "revision", (double)p.revision.load() },
    };
    for (int i = 0; i < Deck::numHotCues; ++i)
        v.push_back ({ "hot cue " + std::to_string (i + 1), deck.getHotCue (i) });
    return v;
}

void expectSameShownValues (Deck& a, Deck& b, const std::string& what)
{
    const auto x = shownValues (a);
    const auto y = shownValues (b);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (std::memcmp (&x[i].second, &y[i].second, sizeof (double)), 0)
            << what << ": " << x[i].first << " " << x[i].second << " with the shortcuts, " << y[i].second
            << " without";
}
} // namespace

// Stopped decks that skip taking over and storing what has not changed show the window exactly
// what decks that do both every block show, block for block, through every way a value of theirs
// changes while they stand: a track adopted, a seek, a grid, a stored cue state, a hot cue, a
// loop, playing and pausing, an eject, a value shown alone. While nothing changes, a stopped deck stores
// nothing.
TEST (SilentPath, RestingDecksShowWhatDecksThatPublishEveryBlockShow)
{
    EngineTwin twin ({ 4, block });
    ASSERT_TRUE (twin.isOpen());

    StoredDeckState stored;
    stored.cuePosition = 2.5;
    stored.hotCuePositions[3] = 4.25;
    stored.setLoops ({ { 5.0, 6.0, 2 }, { 7.0, 7.5, 1 } });

    const std::vector<Step> steps{
        { 0, load (0) },
        { 0, load (1) },
        { 0, load (2) },
        { 10,
          [] (AudioEngine& e) { kelvotest::postCommand (e.getDeck (2), DeckCommand::Type::Seek, 0.25); } },
        { 20, [] (AudioEngine& e) { e.getDeck (1).setBeatgrid (122.0, 0.3, 1.1, 0.3); } },
        { 30, [&stored] (AudioEngine& e) { e.getDeck (0).applyStoredState (stored); } },
        { 40, [] (AudioEngine& e) { e.getDeck (1).pressHotCue (5); } },
        { 41, [] (AudioEngine& e) { e.getDeck (1).releaseHotCue (5); } },
        { 50, [] (AudioEngine& e) { e.getDeck (1).deleteHotCue (5); } },
        { 60, [] (AudioEngine& e) { e.getDeck (2).autoLoop (4.0); } },
        { 70, [] (AudioEngine& e) { e.getDeck (2).releaseLoop(); } },
        { 80, togglePlay (1) },
        // Shown with no command behind them: the deck's own values replace them at its next block end.
        { 90, [] (AudioEngine& e) { e.getDeck (2).published.mainCue.show (7.0); } },
        { 95,
          [] (AudioEngine& e)
          {
              e.getDeck (2).published.hotCues[6].show (3.5);
              e.getDeck (2).published.bpm.show (133.0);
          } },
        { 120, togglePlay (1) },
        { 160, load (3) },
        { 170, [] (AudioEngine& e) { e.getDeck (0).eject(); } },
        { 180, [] (AudioEngine& e) { e.getDeck (2).setTempoRatio (1.04); } },
    };
    const int buffers = 240;

    auto& with = twin.withSilentPath();
    auto& without = twin.withoutSilentPath();
    size_t next = 0;
    int stillBlocks = 0;
    int fullPathStores = 0;
    for (int b = 0; b < buffers; ++b)
    {
        while (next < steps.size() && steps[next].atBuffer <= b)
            twin.act (steps[next++].act);
        const auto sequenceWith = with.getDeck (2).published.sequence.load();
        const auto sequenceWithout = without.getDeck (2).published.sequence.load();
        twin.render (1);
        for (int d = 0; d < AudioEngine::numDecks; ++d)
            expectSameShownValues (with.getDeck (d), without.getDeck (d),
                                   "deck " + std::to_string (d + 1) + " after buffer " + std::to_string (b));
        stillBlocks += with.getDeck (2).published.sequence.load() == sequenceWith ? 1 : 0;
        fullPathStores += without.getDeck (2).published.sequence.load() != sequenceWithout ? 1 : 0;
    }
    EXPECT_EQ (next, steps.size());
    // Deck 3 stood through nearly all of it and changed a few times; without the shortcuts it
    // stored its position every block.
    EXPECT_GT (stillBlocks, buffers - 20);
    EXPECT_LT (stillBlocks, buffers);
    EXPECT_EQ (fullPathStores, buffers);
    EXPECT_NEAR (with.getDeck (2).getDisplayPosition(), 0.25 * 12.0, 0.01);
    EXPECT_NEAR (with.getDeck (0).getHotCue (3), -1.0, 1e-9); // ejected
    twin.expectIdentical ("resting decks");
    twin.expectNoClicks ("resting decks");
}
