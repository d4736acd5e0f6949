#include "audio/tests/DeckTestTools.h"

#include <gtest/gtest.h>

using kelvotest::OfflineDeck;
using kelvotest::rampPosition;

namespace
{
constexpr double rate = OfflineDeck::rate;
constexpr int block = OfflineDeck::block;

struct CueFixture : ::testing::Test
{
    OfflineDeck rig;
    Deck& deck = rig.deck;

    // A stopped deck on a 10 s ramp track with its cue at 1 s and a 120 BPM grid from 0.
    void SetUp() override
    {
        auto track = kelvotest::makeRampTrack (10.0, 120.0, 0.0);
        track->storedState.cuePosition = 1.0;
        deck.installTrack (track);
        rig.render();
    }

    void seekSeconds (double seconds)
    {
        rig.post (DeckCommand::Type::Seek, seconds * rate / deck.getPlayableLength());
        rig.render();
    }
    void step (DeckCommand::Type type, double a = 0.0)
    {
        rig.post (type, a);
        rig.render();
    }
    double position() const { return deck.published.position.load(); }
    // A stopping deck moves on while its output fades out.
    static constexpr double fadeSeconds = 0.0051;
    // Seeks address the playable length, memory cues the duration: a few samples apart.
    static constexpr double seekTolerance = 1e-4;
    void renderSeconds (double seconds) { rig.renderSamples ((int)std::lround (seconds * rate)); }
};
} // namespace

TEST_F (CueFixture, CuePreviewOrMoveDependsOnTheDistanceToTheCue)
{
    deck.controls.quantize = false;
    seekSeconds (1.003);
    step (DeckCommand::Type::CuePress);
    EXPECT_EQ (deck.getState(), Deck::State::CuePreview); // 3 ms off: preview from the cue
    EXPECT_NEAR (deck.published.mainCue.load(), 1.0, 1e-9);
    renderSeconds (0.5);
    step (DeckCommand::Type::CueRelease);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_GE (position(), 1.0);
    EXPECT_LT (position(), 1.0 + fadeSeconds);

    const auto revision = deck.published.cueRevision.load();
    seekSeconds (1.010);
    step (DeckCommand::Type::CuePress);
    EXPECT_EQ (deck.getState(), Deck::State::Paused); // 10 ms off: the cue moves here
    EXPECT_NEAR (deck.published.mainCue.load(), 1.010, 1e-6);
    EXPECT_EQ (deck.published.cueRevision.load(), revision + 1);

    // While playing, also with slip on, CUE returns to the cue and pauses.
    deck.controls.slip = true;
    step (DeckCommand::Type::Play, 1.0);
    renderSeconds (0.3);
    step (DeckCommand::Type::CuePress);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_GE (position(), 1.010 - 1e-6);
    EXPECT_LT (position(), 1.010 + fadeSeconds);
}

TEST_F (CueFixture, SlipCuePreviewContinuesWhereTheTrackWouldBe)
{
    deck.controls.slip = true;
    seekSeconds (1.0);
    step (DeckCommand::Type::CuePress);
    ASSERT_EQ (deck.getState(), Deck::State::CuePreview);
    const int blocks = (int)(2.0 * rate / block);
    for (int b = 1; b < blocks; ++b)
        rig.render();
    step (DeckCommand::Type::CueRelease);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    // The first sample after the release is read blocks × block samples after the cue.
    EXPECT_EQ (rampPosition (rig.left[0]), 1.0 * rate + blocks * block);
}

TEST_F (CueFixture, HotCuesStoreQuantizedAndJumpWithoutChangingTheState)
{
    struct Case
    {
        double beatsAfter;
        double expectedBeat;
    };
    constexpr double beatSeconds = 0.5;
    for (const auto c : { Case{ 4.4, 4.0 }, Case{ 4.6, 5.0 } })
    {
        SCOPED_TRACE (c.beatsAfter);
        step (DeckCommand::Type::HotCueDelete, 2.0);
        seekSeconds (c.beatsAfter * beatSeconds);
        step (DeckCommand::Type::HotCuePress, 2.0);
        EXPECT_NEAR (deck.getHotCue (2), c.expectedBeat * beatSeconds, 1e-9);
        EXPECT_NEAR (position(), c.beatsAfter * beatSeconds, 1e-6); // storing does not move
    }

    // Pressing a set hot cue jumps; a paused deck stays paused, a playing one plays on.
    seekSeconds (4.0);
    step (DeckCommand::Type::HotCuePress, 2.0);
    EXPECT_NEAR (position(), 2.5, 1e-9);
    EXPECT_EQ (deck.getState(), Deck::State::Ready);
    step (DeckCommand::Type::HotCuePress, 2.0);
    EXPECT_NEAR (position(), 2.5, 1e-9);

    step (DeckCommand::Type::Play, 1.0);
    renderSeconds (0.5);
    step (DeckCommand::Type::HotCuePress, 2.0);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    const int fade = OfflineDeck::jumpFadeLength();
    EXPECT_EQ (rampPosition (rig.left[(size_t)fade]), 2.5 * rate + fade);

    // Out-of-range indexes clamp on the audio thread; the wrappers ignore them.
    step (DeckCommand::Type::HotCuePress, 42.0);
    EXPECT_GE (deck.getHotCue (7), 0.0);
    deck.pressHotCue (8);
    deck.deleteHotCue (-1);
    rig.render();
    EXPECT_GE (deck.getHotCue (7), 0.0);
    EXPECT_EQ (deck.getHotCue (8), -1.0);
    EXPECT_TRUE (deck.getHotcueLabel (-1).isEmpty());
}

TEST_F (CueFixture, GateCueOnAPlayingDeckReturnsToWhereItWouldBe)
{
    deck.controls.quantize = false;
    seekSeconds (5.0);
    step (DeckCommand::Type::HotCuePress, 0.0);
    seekSeconds (2.0);
    step (DeckCommand::Type::Play, 1.0);
    const double atPress = position() * rate;

    step (DeckCommand::Type::GateCuePress, 0.0);
    EXPECT_EQ (deck.getState(), Deck::State::CuePreview);
    const int fade = OfflineDeck::jumpFadeLength();
    EXPECT_EQ (rampPosition (rig.left[(size_t)fade]), 5.0 * rate + fade);
    const int blocks = (int)(rate / block);
    for (int b = 1; b < blocks; ++b)
        rig.render();
    step (DeckCommand::Type::GateCueRelease);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    EXPECT_EQ (rampPosition (rig.left[(size_t)fade]), atPress + blocks * block + fade);

    // From a paused deck the gate cue returns to the press position and state.
    step (DeckCommand::Type::Pause);
    renderSeconds (0.05);
    const double pausedAt = position();
    step (DeckCommand::Type::GateCuePress, 0.0);
    renderSeconds (0.5);
    step (DeckCommand::Type::GateCueRelease);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
    EXPECT_GE (position(), pausedAt);
    EXPECT_LT (position(), pausedAt + fadeSeconds);

    // An unset hot cue starts no gate cue.
    step (DeckCommand::Type::GateCuePress, 5.0);
    EXPECT_EQ (deck.getState(), Deck::State::Paused);
}

TEST_F (CueFixture, MemoryCuesStepStoreAndDeleteFromThePublishedValues)
{
    deck.controls.quantize = false;
    for (const double t : { 2.0, 4.0, 6.0 })
    {
        seekSeconds (t);
        step (DeckCommand::Type::HotCuePress, t / 2.0 - 1.0); // hot cues 0..2 at 2, 4, 6 s
    }
    // 5 ms after the hot cue at 4 s, "previous" goes to the cue point before it.
    seekSeconds (4.005);
    deck.jumpToPreviousCue();
    rig.render();
    EXPECT_NEAR (position(), 2.0, seekTolerance);
    deck.jumpToPreviousCue(); // the main cue at 1 s
    rig.render();
    EXPECT_NEAR (position(), 1.0, seekTolerance);
    deck.jumpToNextCue();
    rig.render();
    EXPECT_NEAR (position(), 2.0, seekTolerance);

    // A memory cue goes into the lowest free hot cue, not onto an existing point.
    seekSeconds (3.0);
    deck.storeMemoryCue();
    rig.render();
    EXPECT_NEAR (deck.getHotCue (3), 3.0, 1e-6);
    seekSeconds (3.005);
    deck.storeMemoryCue();
    rig.render();
    EXPECT_EQ (deck.getHotCue (4), -1.0);

    // The hot cue nearest the playhead within 50 ms is deleted.
    seekSeconds (4.04);
    deck.deleteHotCueNearPlayhead();
    rig.render();
    EXPECT_EQ (deck.getHotCue (1), -1.0);
    seekSeconds (6.06);
    deck.deleteHotCueNearPlayhead();
    rig.render();
    EXPECT_NEAR (deck.getHotCue (2), 6.0, 1e-6);

    // With all eight set, storing does nothing.
    for (int i = 0; i < Deck::numHotCues; ++i)
    {
        seekSeconds (7.0 + 0.1 * i);
        step (DeckCommand::Type::HotCuePress, i);
    }
    const auto revision = deck.published.cueRevision.load();
    seekSeconds (9.5);
    deck.storeMemoryCue();
    rig.render();
    EXPECT_EQ (deck.published.cueRevision.load(), revision);
}
