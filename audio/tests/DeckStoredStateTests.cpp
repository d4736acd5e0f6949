/*
 * Checks that the cues, hot cues and saved loops stored for a track survive the way into a deck
 * and back out. State goes in through applyStoredState or through single restore commands that
 * carry a track id, takes effect on the audio side when the offline rig renders, and is read back
 * from the published values or getStoredState. Each test installs a track and renders once before
 * it sends anything, and renders again before the final read-back.
 */
#include "audio/tests/DeckTestTools.h"

#include <gtest/gtest.h>

using kelvotest::OfflineDeck;

namespace
{
constexpr double rate = OfflineDeck::rate;

// Stored state is matched against this id; 0 stands for a file outside the library.
std::shared_ptr<LoadedTrack> libraryTrack (std::int64_t id, double seconds = 10.0)
{
    auto track = kelvotest::makeRampTrack (seconds, 120.0, 0.0);
    track->trackId = id;
    return track;
}

// The slot travels in a and the seconds in b. The track id names the addressee, so a command that
// arrives after another track was loaded can be told apart.
DeckCommand restoreHotCue (std::int64_t id, int index, double seconds)
{
    DeckCommand c;
    c.type = DeckCommand::Type::RestoreHotCue;
    c.a = index;
    c.b = seconds;
    c.trackId = id;
    return c;
}
} // namespace

TEST (DeckStoredState, ApplyThenReadBackRoundTripsThroughTheAudioThread)
{
    OfflineDeck rig;
    rig.deck.installTrack (libraryTrack (42));
    rig.render();
    const double duration = rig.deck.published.duration.load();

    StoredDeckState s;
    s.cuePosition = 99.0; // beyond the end
    s.cueColour = 0xff112233;
    s.cueLabel = juce::String::fromUTF8 ("Einstieg");
    // -1.0 marks an empty slot. Slot 5 lies at 20 s in a 10 s track, so it has to come back pulled
    // in to the end.
    s.hotCuePositions = { 1.0, -1.0, 3.5, -1.0, -1.0, 20.0, -1.0, 0.25 };
    s.hotCueColours[2] = 0xffabcdef;
    s.hotCueLabels[2] = juce::String::fromUTF8 ("Brücke");
    // 20 loops, 3 of them unusable, given out of order.
    for (int i = 19; i >= 0; --i)
    {
        const double start = 0.4 * i;
        if (i == 3 || i == 7)
            s.savedLoops.push_back ({ start, start - 0.1, 2 }); // end before start
        else if (i == 11)
            s.savedLoops.push_back ({ -1.0, 2.0, 2 });
        else
            s.savedLoops.push_back ({ start, start + 0.2, i % 3 == 0 ? -1 : i });
    }
    rig.deck.applyStoredState (s);
    // Panels see the state before the audio thread ran.
    EXPECT_NEAR (rig.deck.published.mainCue.load(), duration, 1e-9);
    // Of the 20 loops, 3, 7 and 11 are unusable; 17 remain, one more than the 16 the deck keeps.
    EXPECT_EQ (rig.deck.published.savedLoopCount.load(), 16);

    rig.render();
    const auto back = rig.deck.getStoredState();
    EXPECT_NEAR (back.cuePosition, rig.deck.getPlayableLength() / rate, 1e-9); // the last playable sample
    EXPECT_EQ (back.cueColour, 0xff112233u);
    EXPECT_EQ (back.cueLabel, s.cueLabel);
    EXPECT_NEAR (back.hotCuePositions[0], 1.0, 1e-9);
    // Compared exactly: the empty marker must not be clamped or converted like a real position.
    EXPECT_EQ (back.hotCuePositions[1], -1.0);
    EXPECT_NEAR (back.hotCuePositions[5], rig.deck.getPlayableLength() / rate, 1e-9);
    EXPECT_EQ (back.hotCueLabels[2], s.hotCueLabels[2]);
    EXPECT_EQ (back.hotCueColours[2], 0xffabcdefu);

    // The first 16 usable loops in list order (19 down to 0 without 11, 7, 3 gives 19..4 minus
    // 11 and 7), sorted by start.
    ASSERT_EQ (back.savedLoops.size(), 16u);
    std::vector<int> expected;
    // Walking down from 19 and skipping 3, 7 and 11, the sixteenth loop taken is 1. Only loop 0 is
    // left out, so the first entry read back starts at 0.4 s.
    for (int i = 19, taken = 0; i >= 0 && taken < 16; --i)
        if (i != 3 && i != 7 && i != 11)
        {
            // Inserting at the front turns the falling walk into the rising start order in which
            // the deck reports its loops.
            expected.insert (expected.begin(), i);
            ++taken;
        }
    for (size_t k = 0; k < back.savedLoops.size(); ++k)
    {
        const int i = expected[k];
        EXPECT_NEAR (back.savedLoops[k].start, 0.4 * i, 1e-9) << k;
        EXPECT_NEAR (back.savedLoops[k].end, 0.4 * i + 0.2, 1e-9) << k;
        EXPECT_EQ (back.savedLoops[k].repeatCount, i % 3 == 0 ? -1 : i) << k;
    }
    // Applying the state also switches looping on, with the earliest loop as the current one.
    EXPECT_EQ (rig.deck.published.currentSavedLoop.load(), 0);
    EXPECT_TRUE (rig.deck.published.loopActive.load());
}

TEST (DeckStoredState, RestoreCommandsOnlyReachTheTrackTheyWereMeantFor)
{
    OfflineDeck rig;
    rig.deck.installTrack (libraryTrack (18));
    rig.render();
    // Track 18 is loaded, so the command for 17 is dropped and slot 0 keeps its -1.0, while the
    // one queued right behind it still lands.
    rig.deck.postCommand (restoreHotCue (17, 0, 2.0));
    rig.deck.postCommand (restoreHotCue (18, 1, 3.0));
    rig.render();
    EXPECT_EQ (rig.deck.getHotCue (0), -1.0);
    EXPECT_NEAR (rig.deck.getHotCue (1), 3.0, 1e-9);

    // A file without a library id takes no stored state.
    OfflineDeck plain;
    plain.deck.installTrack (libraryTrack (0));
    plain.render();
    StoredDeckState s;
    s.cuePosition = 2.0;
    s.hotCuePositions[0] = 1.0;
    // Cue, hot cue and loop are all valid for this track, which leaves its id of 0 as the reason
    // for the empty results.
    s.savedLoops = { { 1.0, 2.0, -1 } };
    plain.deck.applyStoredState (s);
    plain.render();
    EXPECT_EQ (plain.deck.published.mainCue.load(), 0.0);
    EXPECT_EQ (plain.deck.getHotCue (0), -1.0);
    EXPECT_EQ (plain.deck.published.savedLoopCount.load(), 0);
}

TEST (DeckStoredState, RestoredSavedLoopsNormaliseTheirRepeatCounts)
{
    struct Case
    {
        double start, end;
        std::int32_t repeats;
        int expectedCount;
        std::int32_t expectedRepeats;
    };
    // A count of 0 becomes 1, 20000 is cut to 9999 and -7 becomes -1, the endless marker. The loop
    // that ends before it starts is rejected, leaving both the loop count and the first repeat
    // value at 0.
    const Case cases[] = { { 1.0, 2.0, 0, 1, 1 },
                           { 1.0, 2.0, 20000, 1, 9999 },
                           { 1.0, 2.0, -7, 1, -1 },
                           { 10.0, 9.0, 3, 0, 0 },
                           { 1.0, 200.0, 5, 1, 5 } }; // an end beyond the track clamps to it
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end) + " x" + juce::String (c.repeats));
        OfflineDeck rig;
        rig.deck.installTrack (libraryTrack (5, 20.0));
        rig.render();
        DeckCommand clear;
        clear.type = DeckCommand::Type::ClearLoop;
        clear.trackId = 5;
        DeckCommand loop;
        loop.type = DeckCommand::Type::RestoreSavedLoop;
        loop.b = c.start;
        loop.c = c.end;
        loop.repeatCount = c.repeats;
        loop.trackId = 5;
        DeckCommand publish;
        publish.type = DeckCommand::Type::PublishSavedLoops;
        publish.trackId = 5;
        // All three carry the id of the loaded track and are handled in this order within one
        // render.
        for (const auto* cmd : { &clear, &loop, &publish })
            rig.deck.postCommand (*cmd);
        rig.render();
        EXPECT_EQ (rig.deck.published.savedLoopCount.load(), c.expectedCount);
        EXPECT_EQ (rig.deck.published.savedLoopRepeats[0].load(), c.expectedRepeats);
        if (c.expectedCount > 0)
        {
            EXPECT_LE (rig.deck.published.savedLoopEnds[0].load(), rig.deck.getPlayableLength() / rate);
        }
    }
}

TEST (DeckStoredState, AHandMadeLoopReadsBackAsOneEndlessLoop)
{
    OfflineDeck rig;
    rig.deck.installTrack (libraryTrack (9));
    rig.render();
    rig.deck.controls.quantize = false;
    // Seek takes a fraction of the playable length in samples, hence the conversion from seconds.
    // No play command is posted, so the position holds still between each seek and the loop
    // command after it.
    rig.post (DeckCommand::Type::Seek, 2.0 * rate / rig.deck.getPlayableLength());
    rig.post (DeckCommand::Type::LoopIn);
    rig.post (DeckCommand::Type::Seek, 2.5 * rate / rig.deck.getPlayableLength());
    rig.post (DeckCommand::Type::LoopOut);
    rig.render();
    const auto s = rig.deck.getStoredState();
    ASSERT_EQ (s.savedLoops.size(), 1u);
    EXPECT_NEAR (s.savedLoops[0].start, 2.0, 1e-9);
    EXPECT_NEAR (s.savedLoops[0].end, 2.5, 1e-9);
    EXPECT_EQ (s.savedLoops[0].repeatCount, -1);
    EXPECT_NEAR (s.loopStart, 2.0, 1e-9);
}
