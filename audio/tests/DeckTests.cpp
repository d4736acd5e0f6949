/*
 * Drives a Deck, its command queue and its published values without an audio device, one block at
 * a time. A single thread plays both roles: the test body changes the deck as the message thread
 * would, then render() marks the thread as audio and runs one block. Some effects, such as the
 * Ready state after an install, show at once, while others, such as play or a seek, are checked
 * only after a render. The order of changes and renders is therefore part of what is tested.
 */
#include "audio/Deck.h"
#include "audio/tests/ToneTrack.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <functional>

#include <vector>

namespace
{
// 256 samples at 44.1 kHz last about 5.8 ms, longer than the 5 ms start fade (about 221 samples),
// so the last sample of the first playing block is at full level.
constexpr int block = 256;
constexpr double rate = 44100.0;

struct DeckFixture : ::testing::Test
{
    Deck deck{ 0 };
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

    void SetUp() override { deck.prepare (rate, block); }
    bool render()
    {
        ThreadRole::mark (ThreadRole::audio);
        return deck.render (left.data(), right.data(), block);
    }
};
} // namespace

TEST (DeckCommandQueue, KeepsSixtyThreeCommandsInOrderAndDropsTheNext)
{
    DeckCommandQueue queue;
    int accepted = 0;
    // Tries one push more than the queue holds. The refused command must be the newest, so the
    // drain below still begins at 0.
    for (int i = 0; i < DeckCommandQueue::capacity; ++i)
    {
        DeckCommand c;
        c.type = DeckCommand::Type::Seek;
        c.a = i;
        c.trackId = 1000 + i;
        accepted += queue.push (c) ? 1 : 0;
    }
    EXPECT_EQ (accepted, DeckCommandQueue::capacity - 1);

    std::vector<double> seen;
    queue.drain (
        [&] (const DeckCommand& c)
        {
            seen.push_back (c.a);
            EXPECT_EQ (c.trackId, 1000 + (int)c.a);
        });
    ASSERT_EQ (seen.size(), (size_t)DeckCommandQueue::capacity - 1);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ (seen[i], (double)i);

    // After a wrap the ring still keeps order across its end.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 40; ++i)
        {
            DeckCommand c;
            c.a = round * 100 + i;
            ASSERT_TRUE (queue.push (c));
        }
        std::vector<double> got;
        queue.drain ([&] (const DeckCommand& c) { got.push_back (c.a); });
        ASSERT_EQ (got.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ (got[(size_t)i], round * 100 + i);
    }
}

TEST_F (DeckFixture, PlaysAnInstalledTrackAndPausesOnCommand)
{
    EXPECT_EQ (deck.getState(), Deck::State::Empty);
    EXPECT_FALSE (render());

    // Frequency 0 gives a constant level of 0.5, so an output sample shows the deck's gain
    // directly.
    deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    EXPECT_EQ (deck.getState(), Deck::State::Ready);
    EXPECT_DOUBLE_EQ (deck.published.duration.load(), 1.0);
    EXPECT_FALSE (render()); // installed but stopped: silent

    deck.togglePlay();
    EXPECT_TRUE (render());
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    EXPECT_NEAR (left.back(), 0.5f, 1e-6f); // the 5 ms start fade is over within one block
    EXPECT_NEAR (deck.published.position.load(), block / rate, 1e-9);
    EXPECT_DOUBLE_EQ (deck.published.rate.load(), 1.0);

    deck.togglePlay();
    // State and rate change with the block that takes the command, but silence is asked for only
    // from the third block on, which gives the output time to die away.
    render();
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_DOUBLE_EQ (deck.published.rate.load(), 0.0);
    render();
    EXPECT_FALSE (render());
}

TEST_F (DeckFixture, RunsToTheEndAndPauses)
{
    // 0.02 s are 882 samples, so the playhead reaches the end within the fourth of the eight
    // blocks; the others show that it stays there.
    deck.installTrack (kelvotest::makeToneTrack (0.02, 0.0, 0.5f));
    deck.togglePlay();
    for (int i = 0; i < 8; ++i)
        render();
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_DOUBLE_EQ (deck.getAudiblePosition(), deck.getPlayableLength());
}

TEST_F (DeckFixture, SeekMovesThePlayheadByFractionOfThePlayableLength)
{
    deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    render();
    // 1.5 is limited to 1, the end of the playable length, which is 4 samples short of the track:
    // 44100 - 4 = 44096. The deck is stopped, so no playback adds to the position and the
    // comparison can be exact.
    deck.seekNormalised (1.5);
    render();
    EXPECT_DOUBLE_EQ (deck.getAudiblePosition(), rate - 4.0);
    deck.seekNormalised (0.5);
    render();
    EXPECT_DOUBLE_EQ (deck.getAudiblePosition(), 0.5 * (rate - 4.0));
}

TEST (PublishedValue, AShownValueHoldsUntilTheAudioThreadTakesItOverThenItsOwnValuesShow)
{
    PublishedValue<double> v{ -1.0 };
    EXPECT_EQ (v.load(), -1.0);
    v.publish (2.0);
    EXPECT_EQ (v.load(), 2.0);

    v.show (5.0);    // a load on the message thread
    v.publish (3.0); // the audio thread's block before it took the load
    EXPECT_EQ (v.load(), 5.0);
    // Taking over shows nothing new by itself: the 3.0 published while the shown value held does
    // not come back, and 5.0 stays until the next publish.
    v.takeOver();
    EXPECT_EQ (v.load(), 5.0);
    v.publish (6.0);
    EXPECT_EQ (v.load(), 6.0);

    v.show (7.0);
    v.show (8.0); // the later show wins before and after the take-over
    EXPECT_EQ (v.load(), 8.0);
    v.takeOver();
    v.takeOver();
    EXPECT_EQ (v.load(), 8.0);
}

// The revision a view compares: every kind of change a view shows moves it (on the thread that
// makes the change, or at the block that takes it), a stopped deck's blocks leave it where it is,
// and a playing deck moves it at every block.
TEST_F (DeckFixture, TheRevisionMovesWithEveryChangeAViewShowsAndRestsWhileTheDeckStands)
{
    const auto revision = [&] { return deck.published.revision.load(); };
    // Tells whether the revision stands still: the first 50 blocks (about 0.29 s) let a change
    // settle, the next 200 (about 1.16 s) must not move it.
    const auto rests = [&]
    {
        for (int i = 0; i < 50; ++i)
            render(); // a glide (tempo) or a command settles
        const auto r = revision();
        for (int i = 0; i < 200; ++i)
            render();
        return r == revision();
    };

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The order matters, since each entry works on the deck as the one before left it: the hot cue
    // is set before it is deleted, the seek to 0.6 gives the loop a length before loop out, and
    // the eject comes last because it takes the track away.
    const std::vector<Change> changes{
        { "track loaded", [&] { deck.installTrack (kelvotest::makeToneTrack (8.0, 0.0, 0.5f)); } },
        { "seek", [&] { deck.seekNormalised (0.25); } },
        { "main cue",
          [&] { deck.seekNormalised (0.5), render(), deck.pressCue(), render(), deck.releaseCue(); } },
        { "hot cue set", [&] { deck.pressHotCue (1), render(), deck.releaseHotCue (1); } },
        { "hot cue deleted", [&] { deck.deleteHotCue (1); } },
        { "loop in", [&] { deck.loopIn(); } },
        { "seek to the loop's end", [&] { deck.seekNormalised (0.6); } },
        { "loop out", [&] { deck.loopOut(); } },
        { "loop off", [&] { deck.toggleLoop(); } },
        { "beat grid", [&] { deck.setBeatgrid (128.0, 0.05, 0.05, 0.05); } },
        { "tempo", [&] { deck.setTempoRatio (1.06); } },
        { "analysis", [&] { deck.setAnalysisPending (true); } },
        { "ejected", [&] { deck.eject(); } },
    };
    ASSERT_TRUE (rests()) << "an empty deck";
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        const auto before = revision();
        c.apply();
        render();
        EXPECT_NE (revision(), before);
        EXPECT_TRUE (rests());
    }

    // The last change ejected the track. 8 s leave room for the 101 playing blocks below (about
    // 0.6 s), so the deck does not reach its end and pause.
    deck.installTrack (kelvotest::makeToneTrack (8.0, 0.0, 0.5f));
    ASSERT_TRUE (rests());
    deck.togglePlay();
    render();
    for (int i = 0; i < 100; ++i)
    {
        const auto before = revision();
        render();
        ASSERT_NE (revision(), before) << "a playing deck's block " << i;
    }
    deck.togglePlay();
    EXPECT_TRUE (rests()) << "paused again";
}

TEST_F (DeckFixture, EjectEmptiesTheDeckAndReleasesOnlyUnusedTracks)
{
    auto first = kelvotest::makeToneTrack (1.0, 0.0, 0.5f);
    deck.installTrack (first);
    deck.releaseUnusedTracks(); // a single entry stays
    EXPECT_EQ (deck.getNumRetainedTracks(), 1u);
    deck.togglePlay();
    render();

    // An install alone does not free the old track: until the next block the audio thread may
    // still read its samples, so the deck has to hold both.
    deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    deck.releaseUnusedTracks(); // the first is still in use by the audio thread
    EXPECT_EQ (deck.getNumRetainedTracks(), 2u);
    render(); // adopts the second
    deck.releaseUnusedTracks();
    EXPECT_EQ (deck.getNumRetainedTracks(), 1u);
    EXPECT_EQ (first.use_count(), 1);

    deck.eject();
    EXPECT_EQ (deck.getState(), Deck::State::Empty);
    EXPECT_EQ (deck.published.duration.load(), 0.0);
    EXPECT_FALSE (render());
    EXPECT_EQ (deck.getState(), Deck::State::Empty);
}

// Without a running device the audio thread sees an eject and the next install together: the
// queued eject must not end the track that came after it.
TEST_F (DeckFixture, AnEjectStillQueuedEndsOnlyTracksInstalledBeforeIt)
{
    for (bool installAfterEject : { true, false })
    {
        SCOPED_TRACE (installAfterEject ? "eject, then install" : "install, then eject");
        deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
        render();
        const auto second = kelvotest::makeToneTrack (2.0, 0.0, 0.5f);
        if (installAfterEject)
        {
            // There must be no render between these two calls, or the audio thread would take the
            // eject by itself and the case would not be tested.
            deck.eject();
            deck.installTrack (second);
        }
        else
        {
            deck.installTrack (second);
            deck.eject();
        }
        // Play is asked for in both orders: it must start the second track, and must do nothing on
        // a deck that was ejected last.
        deck.togglePlay();
        for (int i = 0; i < 8; ++i)
            render();
        if (installAfterEject)
        {
            EXPECT_EQ (deck.getState(), Deck::State::Playing);
            EXPECT_TRUE (render());
            EXPECT_GT (std::abs (left[(size_t)block / 2]), 0.1f);
            EXPECT_GT (deck.getAudiblePosition(), 0.0);
            EXPECT_DOUBLE_EQ (deck.published.duration.load(), 2.0);
        }
        else
        {
            EXPECT_EQ (deck.getState(), Deck::State::Empty);
            EXPECT_FALSE (render());
            EXPECT_EQ (deck.published.duration.load(), 0.0);
        }
        // Both passes share the fixture's deck, so the first has to hand it on empty.
        deck.eject();
        render();
    }
}

TEST_F (DeckFixture, PublishedValuesAndIndexGuards)
{
    EXPECT_EQ (deck.getHotCue (8), -1.0);
    EXPECT_EQ (deck.getHotCue (-1), -1.0);
    EXPECT_TRUE (deck.getHotcueLabel (-1).isEmpty());
    EXPECT_TRUE (deck.getHotcueLabel (8).isEmpty());

    deck.hotCueLabels[2] = "Drop";
    deck.published.hotCueColours[2] = 0xffff0000u;
    deck.deleteHotCue (2);
    EXPECT_TRUE (deck.getHotcueLabel (2).isEmpty());
    EXPECT_EQ (deck.published.hotCueColours[2].load(), 0u);

    // The ratio is limited to 0.25 to 4 as it is stored, before a block reads it: 9.0 becomes 4.0
    // and 0.1 becomes 0.25.
    deck.setTempoRatio (9.0);
    EXPECT_EQ (deck.controls.tempoRatioInput.load(), 4.0);
    deck.setTempoRatio (0.1);
    EXPECT_EQ (deck.controls.tempoRatioInput.load(), 0.25);
}

TEST_F (DeckFixture, DisplayPositionExtrapolatesOnlyWhilePlaying)
{
    deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    render();
    const double still = deck.published.position.load();
    EXPECT_EQ (deck.getDisplayPosition(), still);

    deck.togglePlay();
    render();
    const double published = deck.published.position.load();
    // Time runs on between the two reads, so only a range can be checked: not behind the published
    // position, and at most 25 ms ahead of it.
    const double shown = deck.getDisplayPosition();
    EXPECT_GE (shown, published);
    EXPECT_LE (shown, published + 0.025 + 1e-9);
}

TEST_F (DeckFixture, TempoRatioChangesThePlaybackRate)
{
    deck.installTrack (kelvotest::makeToneTrack (1.0, 0.0, 0.5f));
    // Set while the deck is stopped, so the first block already runs at the full ratio: 1.5 × 256
    // = 384 track samples. A glide up from 1.0 would end short of that.
    deck.setTempoRatio (1.5);
    deck.togglePlay();
    render();
    EXPECT_NEAR (deck.getAudiblePosition(), 1.5 * block, 1e-6);
    EXPECT_NEAR (deck.published.rate.load(), 1.5, 1e-12);
}
