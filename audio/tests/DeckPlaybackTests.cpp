#include "audio/Deck.h"
#include "audio/TimeStretcher.h"
#include "audio/TrackLoader.h"
#include "audio/tests/AudioFixtures.h"
#include "audio/tests/ToneTrack.h"
#include "settings/Localisation.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double toneHz = 1000.0;

struct PlaybackFixture : ::testing::Test
{
    Deck deck{ 0 };
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

    void SetUp() override { deck.prepare (rate, block); }
    bool render()
    {
        ThreadRole::mark (ThreadRole::audio);
        return deck.render (left.data(), right.data(), block);
    }

    // Renders the given time and returns the left channel.
    std::vector<float> renderFor (double seconds)
    {
        std::vector<float> out;
        const int blocks = (int)std::ceil (seconds * rate / block);
        for (int b = 0; b < blocks; ++b)
        {
            render();
            out.insert (out.end(), left.begin(), left.end());
        }
        return out;
    }

    void loadAndPlay (std::shared_ptr<LoadedTrack> track)
    {
        deck.installTrack (std::move (track));
        deck.togglePlay();
    }

    void post (DeckCommand::Type type, double a = 0.0)
    {
        DeckCommand c;
        c.type = type;
        c.a = a;
        deck.postCommand (c);
    }
};

double frequencyOfTail (const std::vector<float>& samples, int count)
{
    return kelvotest::dominantFrequency (samples.data() + samples.size() - (size_t)count, count, rate);
}
} // namespace

TEST_F (PlaybackFixture, TempoAndKeyLockSetThePitchOfARenderedSine)
{
    struct Case
    {
        double ratio;
        bool keyLock;
        int keyShift;
        double expectedHz;
        bool stretches;
    };
    const Case cases[] = {
        { 0.94, false, 0, toneHz * 0.94, false },
        { 1.06, false, 0, toneHz * 1.06, false },
        { 0.94, true, 0, toneHz, true },
        { 1.06, true, 0, toneHz, true },
        { 1.0, true, 0, toneHz, false }, // key lock alone at ratio 1 needs no stretcher
        { 1.0, false, 3, toneHz * std::pow (2.0, 3.0 / 12.0), true },
        { 1.06, true, -2, toneHz * std::pow (2.0, -2.0 / 12.0), true },
        { 1.0, false, 7, toneHz * std::pow (2.0, 6.0 / 12.0), true }, // +7 plays as +6
        // The ends of the tempo range, where the stretcher shifts by two octaves either way.
        { Deck::minTempoRatio, true, 0, toneHz, true },
        { 0.45, true, 0, toneHz, true },
        { 0.3, true, 0, toneHz, true },
        { Deck::maxTempoRatio, true, 0, toneHz, true },
        { Deck::minTempoRatio, true, 6, toneHz * std::pow (2.0, 6.0 / 12.0), true },
        { Deck::maxTempoRatio, true, -6, toneHz * std::pow (2.0, -6.0 / 12.0), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ratio) + (c.keyLock ? " key lock" : "") + " shift " +
                      juce::String (c.keyShift));
        deck.eject();
        render();
        deck.controls.keyLock = c.keyLock;
        deck.controls.keyShift = c.keyShift;
        deck.setTempoRatio (c.ratio);
        loadAndPlay (kelvotest::makeToneTrack (4.0, toneHz, 0.5f)); // lasts 0.8 s at tempo 4 too
        const auto out = renderFor (0.8);
        EXPECT_EQ (deck.isStretching(), c.stretches);
        EXPECT_NEAR (frequencyOfTail (out, 16384), c.expectedHz, c.expectedHz * 0.005);
        EXPECT_GT (kelvotest::rms (out.data() + out.size() - 8192, 8192), 0.2); // not a faint artefact
    }
}

// With key lock, slowing down past half and quarter tempo takes the stretcher into other ranges
// of its pitch factor: the pitch stays and the sound does not drop out on the way.
TEST_F (PlaybackFixture, KeyLockKeepsPitchAndLevelWhileTheTempoCrossesHalfAndQuarterSpeed)
{
    deck.controls.keyLock = true;
    deck.setTempoRatio (0.6);
    loadAndPlay (kelvotest::makeToneTrack (20.0, toneHz, 0.5f));
    renderFor (0.5);
    double ratio = 0.6;
    for (const double target : { 0.45, Deck::minTempoRatio, 0.3, 0.55 })
    {
        SCOPED_TRACE (target);
        // The tempo moves there over half a second, as a fader would.
        std::vector<float> out;
        const double from = ratio;
        const int steps = (int)(0.5 * rate / block);
        for (int b = 0; b < steps; ++b)
        {
            ratio = from + (target - from) * (b + 1) / steps;
            deck.setTempoRatio (ratio);
            render();
            out.insert (out.end(), left.begin(), left.end());
        }
        const auto settled = renderFor (0.5);
        out.insert (out.end(), settled.begin(), settled.end());
        ASSERT_TRUE (deck.isStretching());
        EXPECT_NEAR (frequencyOfTail (out, 8192), toneHz, toneHz * 0.005);
        // Once there and past the stretcher's latency, every 10 ms carries the tone at its level.
        constexpr int window = 441;
        double quietest = 1.0;
        for (size_t start = out.size() - settled.size() / 2; start + window <= out.size(); start += window)
            quietest = std::min (quietest, (double)kelvotest::rms (out.data() + start, window));
        EXPECT_GT (quietest, 0.2); // the tone has 0.35; a fade between bands may dip by a few dB
    }
}

// A key-locked start is heard at once: the position reported is the one heard, the track's
// time since the start at the tempo, while the playhead runs the stretcher's latency ahead.
TEST_F (PlaybackFixture, StretchingReportsThePositionHeard)
{
    deck.controls.keyLock = true;
    deck.setTempoRatio (1.02);
    loadAndPlay (kelvotest::makeToneTrack (3.0, toneHz, 0.5f));
    const auto heard = renderFor (0.5);
    ASSERT_TRUE (deck.isStretching());
    const double published = deck.published.position.load() * rate;
    EXPECT_NEAR (deck.getAudiblePosition(), (double)heard.size() * 1.02, 2.0);
    EXPECT_NEAR (published, deck.getAudiblePosition(), 1e-6 * rate);

    // Key lock at exactly 1.0 keeps a running stretcher; reverse switches it off.
    deck.setTempoRatio (1.0);
    render();
    EXPECT_TRUE (deck.isStretching());
    deck.controls.reverse = true;
    render();
    EXPECT_FALSE (deck.isStretching());
}

// Switching between the plain and the stretched path while the deck plays: the sound neither
// drops out nor skips, and the heard position moves on by one block's worth at every block.
// Also when the switch is the deck's stretcher arriving from its builder while key lock is on.
TEST_F (PlaybackFixture, KeyLockSwitchesWithoutAGapOrAJump)
{
    std::vector<std::function<void()>> builds;
    const auto withBuilder = [&] (Deck& d)
    {
        d.setStretcherBuilder ([&] (std::function<void()> job) { builds.push_back (std::move (job)); });
        d.prepare (rate * 2.0, block); // another device first: its stretcher is built alongside
        d.prepare (rate, block);
        ASSERT_EQ (builds.size(), 2u);
        ASSERT_FALSE (d.isStretcherReady());
    };
    const auto runBuilds = [&] (Deck& d)
    {
        EXPECT_FALSE (d.isStretching()) << "played with a stretcher before it was built";
        for (auto& build : builds)
            std::thread (build).join();
        builds.clear();
        EXPECT_TRUE (d.isStretcherReady());
    };

    struct Case
    {
        const char* name;
        double ratioBefore;
        bool keyLockBefore;
        std::function<void (Deck&)> change;
        double direction; // of play after the change
        std::function<void (Deck&)> setUp = {};
    };
    const Case cases[] = {
        { "the tempo leaves 1.0 with key lock on", 1.0, true, [] (Deck& d) { d.setTempoRatio (1.02); }, 1.0 },
        { "the tempo jumps to 0.3 with key lock on", 1.0, true, [] (Deck& d) { d.setTempoRatio (0.3); },
          1.0 },
        { "the tempo jumps to 0.6 with key lock on", 1.0, true, [] (Deck& d) { d.setTempoRatio (0.6); },
          1.0 },
        { "the tempo jumps to 1.5 with key lock on", 1.0, true, [] (Deck& d) { d.setTempoRatio (1.5); },
          1.0 },
        { "the tempo jumps to 3.5 with key lock on", 1.0, true, [] (Deck& d) { d.setTempoRatio (3.5); },
          1.0 },
        { "key lock on at 1.02", 1.02, false, [] (Deck& d) { d.controls.keyLock = true; }, 1.0 },
        { "key lock off at 1.02", 1.02, true, [] (Deck& d) { d.controls.keyLock = false; }, 1.0 },
        { "key shift to +2 at 1.0", 1.0, false, [] (Deck& d) { d.controls.keyShift = 2; }, 1.0 },
        { "reverse at 1.02 with key lock", 1.02, true, [] (Deck& d) { d.controls.reverse = true; }, -1.0 },
        { "the stretcher arrives with key lock on at 1.02", 1.02, true, runBuilds, 1.0, withBuilder },
        { "the stretcher arrives with key shift +2", 1.0, false,
          [&] (Deck& d)
          {
              d.controls.keyShift = 2;
              runBuilds (d);
          },
          1.0, withBuilder },
    };
    constexpr int window = 220; // 5 ms
    constexpr int pitchWindow = 1024;
    constexpr double pitchMoved = 100.0; // Hz
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        deck.eject();
        render();
        deck.controls.keyLock = c.keyLockBefore;
        deck.controls.keyShift = 0;
        deck.controls.reverse = false;
        deck.setTempoRatio (c.ratioBefore);
        if (c.setUp)
            c.setUp (deck);
        loadAndPlay (kelvotest::makeToneTrack (6.0, toneHz, 0.5f));
        const auto before = renderFor (1.0);

        c.change (deck);
        std::vector<double> positions{ deck.getAudiblePosition() };
        std::vector<float> out (before.end() - 20 * window, before.end());
        for (int b = 0; b < (int)(0.5 * rate / block); ++b)
        {
            render();
            out.insert (out.end(), left.begin(), left.end());
            positions.push_back (deck.getAudiblePosition());
        }

        // Every 5 ms through the switch carries the tone; a cross-fade between two pitches may
        // dip a little. Where the change moves the pitch heard, the switch is over once the new
        // pitch is heard; later, at the largest factors, the library's own level can beat slowly
        // depending on where its input started, which is not the switch's doing.
        const float steady = kelvotest::rms (before.data() + before.size() - 4096, 4096);
        const double pitchBefore =
            kelvotest::dominantFrequency (before.data() + before.size() - 4096, 4096, rate);
        size_t switchEnd = out.size();
        for (size_t start = 20 * window; start + pitchWindow <= out.size(); start += window)
            if (std::abs (kelvotest::dominantFrequency (out.data() + start, pitchWindow, rate) -
                          pitchBefore) > pitchMoved)
            {
                switchEnd = start + pitchWindow + window;
                break;
            }
        float quietest = 1.0f;
        for (size_t start = 0; start + window <= std::min (out.size(), switchEnd); start += window)
            quietest = std::min (quietest, kelvotest::rms (out.data() + start, window));
        EXPECT_GT (quietest, 0.5f * steady);

        // The heard position moves by a block at the deck's tempo, never by a jump.
        const double expected = c.direction * block * deck.published.effectiveTempoRatio.load();
        for (size_t i = 1; i < positions.size(); ++i)
            ASSERT_NEAR (positions[i] - positions[i - 1], expected, 0.25 * block) << "block " << i;
    }
}

TEST_F (PlaybackFixture, SpeedBrakeSlowsDownThenPausesWithSpeedRestored)
{
    deck.controls.stopMode = 1;
    deck.controls.stopTime = 0.5;
    loadAndPlay (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    renderFor (0.1);
    const double before = deck.getAudiblePosition();
    deck.togglePlay(); // Brake
    render();
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    renderFor (0.6);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    // A linear fall from full speed to 0 over 0.5 s covers half of 0.5 s of track.
    EXPECT_NEAR (deck.getAudiblePosition() - before, 0.25 * rate, 0.01 * rate);
    const double stopped = deck.getAudiblePosition();
    deck.togglePlay();
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - stopped, block, 1.0); // full speed again: speed was reset
}

TEST_F (PlaybackFixture, PlayDuringASpeedBrakeRampsBackWithinAQuarterSecond)
{
    deck.controls.stopMode = 1;
    deck.controls.stopTime = 2.0;
    loadAndPlay (kelvotest::makeToneTrack (5.0, 0.0, 0.5f));
    render();
    deck.togglePlay(); // Brake
    renderFor (1.0);   // half speed by now
    deck.togglePlay(); // Play while braking
    render();
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    renderFor (0.26);
    const double p = deck.getAudiblePosition();
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, block, 0.5);
}

TEST_F (PlaybackFixture, LevelBrakeWithStopTimeZeroFadesOverFiftyMilliseconds)
{
    deck.controls.stopMode = 2;
    deck.controls.stopTime = 0.0;
    loadAndPlay (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    renderFor (0.05);
    deck.togglePlay();
    const auto out = renderFor (0.03);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    EXPECT_LT (out.back(), 0.5f * 0.5f); // past halfway down at 30 ms
    EXPECT_GT (out.back(), 0.0f);
    renderFor (0.03);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    const double p = deck.getAudiblePosition();
    deck.togglePlay();
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, block, 1.0);
}

TEST_F (PlaybackFixture, StartModeOneRampsTheSpeedAndFullSpeedPlayDoesNot)
{
    deck.controls.startMode = 1;
    deck.controls.startTime = 0.01; // counts as 0.02 s
    deck.installTrack (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    deck.togglePlay();
    const int rampSamples = (int)(0.02 * rate);
    std::vector<float> l ((size_t)rampSamples), r ((size_t)rampSamples);
    ThreadRole::mark (ThreadRole::audio);
    deck.render (l.data(), r.data(), rampSamples);
    EXPECT_NEAR (deck.getAudiblePosition(), 0.5 * rampSamples, 2.0);

    deck.togglePlay(); // Pause
    render();
    const double p = deck.getAudiblePosition();
    post (DeckCommand::Type::Play, 1.0);
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, block, 1e-9);
}

TEST_F (PlaybackFixture, ReverseSearchAndEndsOfTheTrack)
{
    // Reverse at position 0: silent, then paused at 0.
    deck.controls.reverse = true;
    loadAndPlay (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    EXPECT_TRUE (render());
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_EQ (deck.getAudiblePosition(), 0.0);
    EXPECT_EQ (left.back(), 0.0f);

    // Reverse from the middle moves backwards at the tempo.
    deck.seekNormalised (0.5);
    deck.togglePlay();
    render();
    const double middle = 0.5 * deck.getPlayableLength();
    EXPECT_NEAR (deck.getAudiblePosition(), middle - block, 1e-6);
    EXPECT_LT (deck.published.rate.load(), 0.0);

    // Searching forwards moves eight track samples per output sample, also from Paused.
    deck.controls.reverse = false;
    deck.togglePlay();
    render();
    const double p = deck.getAudiblePosition();
    deck.controls.search = 1;
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, 8.0 * block, 1e-6);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    deck.controls.search = 0;

    // A seek to 1.0 lands on the last playable sample, length - 4.
    deck.seekNormalised (1.0);
    render();
    EXPECT_EQ (deck.getAudiblePosition(), rate - 4.0);
}

TEST_F (PlaybackFixture, APauseEndsSearchingUntilTheSearchControlChanges)
{
    loadAndPlay (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    render();
    deck.controls.search = 1;
    render();
    deck.togglePlay(); // pause while the search is still held
    render();
    const double p = deck.getAudiblePosition();
    render();
    EXPECT_EQ (deck.getAudiblePosition(), p);
    EXPECT_EQ (deck.published.rate.load(), 0.0);
    EXPECT_EQ (deck.controls.search.load(), 1); // the control keeps its one writer's value

    deck.controls.search = 0; // released
    render();
    deck.controls.search = 1; // pressed again
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, 8.0 * block, 1e-6);
}

TEST_F (PlaybackFixture, SlipReverseContinuesWhereForwardPlayWouldBe)
{
    loadAndPlay (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    renderFor (0.5);
    const double start = deck.getAudiblePosition();
    deck.controls.slipReverse = true;
    for (int b = 0; b < 20; ++b)
        render();
    EXPECT_NEAR (deck.getAudiblePosition(), start - 20 * block, 1e-6);
    deck.controls.slipReverse = false;
    render();
    EXPECT_NEAR (deck.getAudiblePosition(), start + 21 * block, 1e-6);
}

TEST_F (PlaybackFixture, ScratchingMovesThePlayheadToTheTargetWithinOneBlock)
{
    deck.installTrack (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    render();
    deck.controls.jogTouch = true;
    deck.controls.scratchTarget = 1.5;
    EXPECT_TRUE (render()); // scratching sounds while paused
    EXPECT_NEAR (deck.getAudiblePosition(), 1.5 * rate, 1e-6);
    deck.controls.scratchTarget = 10.0; // beyond the end: held at the last playable sample
    render();
    EXPECT_EQ (deck.getAudiblePosition(), deck.getPlayableLength());
    deck.controls.jogTouch = false;
}

TEST_F (PlaybackFixture, NudgeLastsItsTimeThenReturnsToOne)
{
    loadAndPlay (kelvotest::makeToneTrack (3.0, 0.0, 0.5f));
    render();
    deck.nudge (1.5, 2.5 * block / rate);
    const double p = deck.getAudiblePosition();
    render();
    render();
    EXPECT_NEAR (deck.getAudiblePosition() - p, 3.0 * block, 1e-6);
    render();
    EXPECT_EQ (deck.published.nudgeFactor.load(), 1.0);
}

//==============================================================================
// Loading

namespace
{
juce::File toneFile (const juce::String& name, double seconds)
{
    auto file = kelvotest::freshFolder ("deck-load").getChildFile (name);
    EXPECT_TRUE (kelvotest::writeTone (file, seconds, 440.0, rate, 2));
    return file;
}

// Long enough for a sanitized decode on a busy machine; only a broken load waits it out.
constexpr int loadWaitMs = 120000;

bool waitForState (Deck& deck, Deck::State wanted)
{
    return kelvotest::runMessageLoopUntil ([&] { return deck.getState() == wanted; }, loadWaitMs);
}

// Waits until every decode of the loader has finished and its result has been delivered: a
// finished decode has posted its result, and messages arrive in order, so a marker posted
// afterwards runs after it.
bool waitForLoaderResults (TrackLoader& loader)
{
    if (!kelvotest::runMessageLoopUntil ([&] { return loader.getNumPendingJobs() == 0; }, loadWaitMs))
        return false;
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return kelvotest::runMessageLoopUntil ([&] { return delivered->load(); }, loadWaitMs);
}
} // namespace

TEST_F (PlaybackFixture, TheNewestLoadWinsAndAnEjectDropsARunningLoad)
{
    TrackLoader loader;
    const auto first = toneFile ("first.wav", 2.0), second = toneFile ("second.wav", 1.0);

    deck.loadTrack (first, loader, {});
    EXPECT_EQ (deck.getState(), Deck::State::Loading);
    deck.loadTrack (second, loader, {});
    ASSERT_TRUE (waitForState (deck, Deck::State::Ready));
    ASSERT_TRUE (waitForLoaderResults (loader)); // the first result arrives and is dropped
    ASSERT_NE (deck.getCurrentTrack(), nullptr);
    EXPECT_EQ (deck.getCurrentTrack()->file, second);
    EXPECT_EQ (deck.getNumRetainedTracks(), 1u);
    EXPECT_DOUBLE_EQ (deck.published.duration.load(), 1.0);

    deck.loadTrack (first, loader, {});
    deck.eject();
    ASSERT_TRUE (waitForLoaderResults (loader));
    EXPECT_EQ (deck.getState(), Deck::State::Empty);
    EXPECT_EQ (deck.getCurrentTrack(), nullptr);

    // Results for a deck that is gone only release their track: the result is delivered (the
    // sanitizer reports any touch of the destroyed deck) and the other deck stays as it was.
    {
        Deck shortLived (1);
        shortLived.loadTrack (first, loader, {});
    }
    ASSERT_TRUE (waitForLoaderResults (loader));
    EXPECT_EQ (loader.getNumPendingJobs(), 0);
    EXPECT_EQ (deck.getState(), Deck::State::Empty);
    EXPECT_EQ (deck.getCurrentTrack(), nullptr);
}

TEST_F (PlaybackFixture, AFailedLoadReportsTheErrorAndClearsTheOldTrack)
{
    TrackLoader loader;
    deck.loadTrack (toneFile ("good.wav", 1.0), loader, {});
    ASSERT_TRUE (waitForState (deck, Deck::State::Ready));
    render();

    auto bad = kelvotest::freshFolder ("deck-bad").getChildFile ("bad.mp3");
    bad.replaceWithText ("kein Audio");
    deck.loadTrack (bad, loader, {});
    ASSERT_TRUE (waitForState (deck, Deck::State::LoadFailed));
    EXPECT_EQ (deck.getLoadError(), tr (TrackLoader::unsupportedText));
    EXPECT_EQ (deck.getCurrentTrack(), nullptr);
    EXPECT_EQ (deck.published.duration.load(), 0.0);
    EXPECT_FALSE (render()); // silent, nothing crashes
    deck.togglePlay();
    EXPECT_FALSE (render());

    // The next good load clears the error.
    deck.loadTrack (toneFile ("again.wav", 1.0), loader, {});
    EXPECT_TRUE (deck.getLoadError().isEmpty());
    ASSERT_TRUE (waitForState (deck, Deck::State::Ready));
}

TEST_F (PlaybackFixture, LoadInfoIsMergedAndStoredTimesAreClampedToTheTrack)
{
    DeckLoadInfo info;
    info.libraryTrackId = 42;
    info.setId = 7;
    info.bpm = 120.0;
    info.firstBeat = 0.1;
    info.key = "Am";
    info.storedState.cuePosition = 9.0; // beyond the 1 s track
    info.storedState.hotCuePositions[0] = 0.25;
    info.storedState.hotCuePositions[1] = 5.0;
    info.storedState.hotCueColours[0] = 0xff00ff00u;
    info.storedState.hotCueLabels[0] = "Drop";
    for (int i = 0; i < 20; ++i) // 20 loops, latest first
        info.storedState.savedLoops.push_back ({ 0.9 - i * 0.04, 0.95 - i * 0.04, i == 0 ? 0 : -1 });

    auto track = kelvotest::makeToneTrack (1.0, 0.0, 0.5f);
    deck.loadTrack (juce::File ("/nonexistent/for-generation-only.wav"), *std::make_unique<TrackLoader>(),
                    info);
    deck.onTrackLoaded (deck.getLoadGeneration(), track, {});

    EXPECT_EQ (track->trackId, 42);
    EXPECT_EQ (track->playlistId, 7);
    EXPECT_EQ (track->key, "Am");
    EXPECT_EQ (deck.getKeyText(), "Am");
    ASSERT_EQ (track->storedState.savedLoops.size(), 16u);
    for (size_t i = 1; i < 16; ++i)
        EXPECT_LT (track->storedState.savedLoops[i - 1].start, track->storedState.savedLoops[i].start);
    EXPECT_NEAR (track->storedState.savedLoops.front().start, 0.9 - 19 * 0.04, 1e-9); // earliest kept
    EXPECT_EQ (deck.published.savedLoopCount.load(), 16);

    EXPECT_DOUBLE_EQ (deck.published.mainCue.load(), 1.0); // clamped to the duration
    EXPECT_DOUBLE_EQ (deck.published.hotCues[1].load(), 1.0);
    EXPECT_DOUBLE_EQ (deck.published.hotCues[0].load(), 0.25);
    EXPECT_EQ (deck.getHotcueLabel (0), "Drop");
    EXPECT_EQ (deck.published.hotCueColours[0].load(), 0xff00ff00u);

    render(); // adoption: the cue becomes the last playable sample
    EXPECT_EQ (deck.getAudiblePosition(), deck.getPlayableLength());
    EXPECT_NEAR (deck.getHotCue (0), 0.25, 1e-9);
    EXPECT_NEAR (deck.published.firstBeat.load(), 0.1, 1e-9);
    EXPECT_DOUBLE_EQ (deck.published.bpm.load(), 120.0);
}

TEST_F (PlaybackFixture, AnEjectedTrackIsFreedAtTheNextCleanUp)
{
    auto track = kelvotest::makeToneTrack (1.0, 0.0, 0.5f);
    deck.installTrack (track);
    render();
    deck.releaseUnusedTracks(); // the only entry is the current track
    EXPECT_EQ (deck.getNumRetainedTracks(), 1u);

    deck.eject();
    deck.releaseUnusedTracks(); // the audio thread has not let go yet
    EXPECT_EQ (deck.getNumRetainedTracks(), 1u);
    render();
    deck.releaseUnusedTracks();
    EXPECT_EQ (deck.getNumRetainedTracks(), 0u);
    EXPECT_EQ (track.use_count(), 1);
}

namespace
{
// Feeds a stretcher a sine that keeps its output at toneHz (as a deck with key lock does when its
// tempo changes) and collects the left output.
struct StretcherRun
{
    TimeStretcher stretcher;
    std::vector<float> inL = std::vector<float> (block), inR = std::vector<float> (block);
    std::vector<float> outL = std::vector<float> (block), outR = std::vector<float> (block);
    std::vector<float> output;
    double phase = 0.0;

    StretcherRun() { stretcher.prepare (rate, block); }

    void run (double factor, double seconds, float level = 0.5f)
    {
        for (int b = 0; b < (int)(seconds * rate / block); ++b)
        {
            for (int i = 0; i < block;
                 ++i, phase += juce::MathConstants<double>::twoPi * toneHz / factor / rate)
                inL[(size_t)i] = inR[(size_t)i] = level * (float)std::sin (phase);
            stretcher.setPitchFactor (factor);
            stretcher.process (inL.data(), inR.data(), outL.data(), outR.data(), block);
            output.insert (output.end(), outL.begin(), outL.end());
        }
    }

    // Where the output first reaches a quarter of the level, in samples from the start.
    int firstLoudSample (size_t from) const
    {
        for (size_t i = from; i < output.size(); ++i)
            if (std::abs (output[i]) > 0.125f)
                return (int)(i - from);
        return -1;
    }
};
} // namespace

// The latency is one analysis block at every factor, and a factor that moves across the whole
// range of tempo and key shift keeps the pitch and the level without a jump.
TEST (TimeStretcher, FactorMovesKeepPitchLevelAndLatencyWithoutAJump)
{
    StretcherRun s;
    const int blockLength = (int)std::floor (TimeStretcher::blockSeconds * rate);
    EXPECT_EQ (s.stretcher.getLatency(), blockLength);
    s.run (1.7, 0.5);
    struct Move
    {
        double from, to, seconds;
    };
    // Tempo moves from half to twice the speed with key shifts of up to six semitones on top,
    // a full throw of the range taking a second or two, and a slower move on to the factors of
    // sync at a quarter of the speed.
    for (const auto& move :
         { Move{ 1.7, 2.4, 1.0 }, Move{ 2.4, 2.83, 1.0 }, Move{ 2.83, 0.35, 4.0 }, Move{ 0.35, 1.0, 2.0 },
           Move{ 1.0, 0.5, 1.0 }, Move{ 0.5, 0.35, 2.0 }, Move{ 0.35, 2.83, 4.0 }, Move{ 2.83, 5.6, 4.0 } })
    {
        SCOPED_TRACE (juce::String (move.from) + " to " + juce::String (move.to));
        const size_t start = s.output.size();
        const int blocks = (int)(move.seconds * rate / block);
        for (int b = 0; b < blocks; ++b)
            s.run (move.from * std::pow (move.to / move.from, (double)b / (blocks - 1)), block / rate);
        s.run (move.to, 0.3);
        EXPECT_EQ (s.stretcher.getLatency(), blockLength);
        EXPECT_NEAR (kelvotest::dominantFrequency (s.output.data() + s.output.size() - 8192, 8192, rate),
                     toneHz, toneHz * 0.002);
        // A sine of level 0.5 at toneHz moves at most 2 pi f / rate * 0.5 = 0.071 from one sample
        // to the next; a gap or a jump steps by up to 1.
        const double naturalStep = juce::MathConstants<double>::twoPi * toneHz / rate * 0.5;
        float largestStep = 0.0f;
        for (size_t i = start + 1; i < s.output.size(); ++i)
            largestStep = std::max (largestStep, std::abs (s.output[i] - s.output[i - 1]));
        EXPECT_LT (largestStep, 1.1 * naturalStep);
        // The level of every 10 ms holds within 1 dB of the tone's 0.354 while the factor moves.
        for (size_t b = start; b + 441 <= s.output.size(); b += 441)
        {
            EXPECT_GT (kelvotest::rms (s.output.data() + b, 441), 0.354f * 0.891f) << "at " << b - start;
            EXPECT_LT (kelvotest::rms (s.output.data() + b, 441), 0.354f * 1.122f) << "at " << b - start;
        }
    }
}

// The latency reported is where the sound is heard: the energy centre of each windowed burst
// comes out one reported latency after it went in, over the factors of tempo changes and key
// shifts, from a reset and after the factor changed. Beat sync lines decks up by this figure.
TEST (TimeStretcher, TheReportedLatencyIsWhereABurstIsHeard)
{
    struct Case
    {
        double factor;
        double before; // the factor played first, or 0
    };
    const Case cases[] = { { 0.7, 0.0 },  { 0.8, 0.0 }, { 0.9, 0.0 }, { 0.95, 0.0 }, { 1.0, 0.0 },
                           { 1.05, 0.0 }, { 1.1, 0.0 }, { 1.2, 0.0 }, { 1.3, 0.0 },  { 1.5, 0.0 },
                           { 2.5, 0.0 },  { 4.1, 0.0 }, { 5.0, 0.0 }, { 1.05, 2.5 }, { 2.5, 1.05 } };
    constexpr int burstLength = 882; // 20 ms
    constexpr int spacing = 9001;
    constexpr int bursts = 6;
    constexpr int window = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("factor " + std::to_string (c.factor) + " after " + std::to_string (c.before));
        TimeStretcher stretcher;
        stretcher.prepare (rate, block);
        stretcher.reset();
        const int lead = (int)rate;
        const int total = lead + bursts * spacing + (int)rate;
        std::vector<float> in ((size_t)total, 0.0f), out ((size_t)total, 0.0f);
        for (int b = 0; b < bursts; ++b)
            for (int i = 0; i < burstLength; ++i)
                in[(size_t)(lead + b * spacing + i)] =
                    0.5f *
                    (float)((0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / burstLength)) *
                            std::sin (juce::MathConstants<double>::twoPi * toneHz / c.factor * i / rate));
        std::vector<int> latency;
        for (int p = 0; p + block <= total; p += block)
        {
            stretcher.setPitchFactor (c.before > 0.0 && p < lead / 4 ? c.before : c.factor);
            stretcher.process (in.data() + p, in.data() + p, out.data() + p, out.data() + p, block);
            latency.push_back (stretcher.getLatency());
        }
        for (int b = 0; b < bursts; ++b)
        {
            const double centreIn = lead + b * spacing + 0.5 * (burstLength - 1);
            const int expected = (int)centreIn + latency[(size_t)centreIn / block];
            double energy = 0.0, moment = 0.0;
            for (int i = expected - window; i < expected + window && i < total; ++i)
            {
                energy += (double)out[(size_t)i] * out[(size_t)i];
                moment += (double)out[(size_t)i] * out[(size_t)i] * i;
            }
            ASSERT_GT (energy, 0.0) << "burst " << b;
            const double centreOut = moment / energy;
            EXPECT_NEAR (centreOut - centreIn, latency[(size_t)centreOut / block], 96.0) << "burst " << b;
        }
    }
}

// The latency reported is where a tone that starts after silence comes out, for a stretcher
// reset at the factor and for one that played another factor before.
TEST (TimeStretcher, TheReportedLatencyIsWhereAnOnsetComesOut)
{
    for (const double factor : { 0.2, 0.7, 1.06, 1.9, 2.5, 4.5, 5.6 })
    {
        for (const bool changed : { false, true })
        {
            SCOPED_TRACE (juce::String (factor) + (changed ? " after a change" : " from a reset"));
            StretcherRun s;
            s.stretcher.reset();
            s.run (changed ? (factor < 2.0 ? 3.0 : 1.2) : factor, 0.4, 0.0f);
            s.run (factor, 0.6, 0.0f);
            const size_t start = s.output.size();
            s.run (factor, 0.5);
            // An onset keeps its place in time: at most a few milliseconds early.
            const int onset = s.firstLoudSample (start);
            EXPECT_GE (onset, s.stretcher.getLatency() - 256);
            EXPECT_LE (onset, s.stretcher.getLatency() + 256);
        }
    }
}
