#include "audio/tests/DeckTestTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <random>

using kelvotest::OfflineDeck;
using kelvotest::rampPosition;

namespace
{
constexpr double rate = OfflineDeck::rate;
constexpr double bpm = 120.0;
constexpr double beat = 22050.0; // samples at 120 BPM and 44.1 kHz
constexpr double firstBeatSeconds = 0.1;
constexpr double firstBeat = 4410.0;

// Seeds of the scheduled tests; KELVO_TEST_SEED replays one seed from a failure message.
std::vector<unsigned> testSeeds()
{
    if (const char* fixed = std::getenv ("KELVO_TEST_SEED"))
        return { (unsigned)std::strtoul (fixed, nullptr, 10) };
    return { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
}

struct LoopFixture : ::testing::Test
{
    OfflineDeck rig;
    Deck& deck = rig.deck;

    void playRampTrack (double seconds = 20.0)
    {
        rig.loadAndPlay (kelvotest::makeRampTrack (seconds, bpm, firstBeatSeconds));
    }

    double loopStart() const { return deck.published.loopStart.load() * rate; }
    double loopEnd() const { return deck.published.loopEnd.load() * rate; }
};

double loopStartOf (const OfflineDeck& rig)
{
    return rig.deck.published.loopStart.load() * rate;
}
double loopEndOf (const OfflineDeck& rig)
{
    return rig.deck.published.loopEnd.load() * rate;
}
} // namespace

TEST_F (LoopFixture, FourBeatAutoLoopRepeatsSampleExactlyAtItsBoundaries)
{
    playRampTrack();
    rig.renderSamples (30000); // the playhead is now 0.3 beats past the beat at 26460
    const double expectedStart = firstBeat + beat;
    rig.post (DeckCommand::Type::AutoLoop, 4.0);
    const auto out = rig.renderSamples (4 * 88200);

    ASSERT_TRUE (deck.published.loopActive.load());
    EXPECT_DOUBLE_EQ (loopStart(), expectedStart);
    EXPECT_DOUBLE_EQ (loopEnd() - loopStart(), 88200.0);

    const int fade = OfflineDeck::jumpFadeLength();
    int wraps = 0;
    for (size_t i = 1; i < out.size(); ++i)
    {
        const double before = rampPosition (out[i - 1]), now = rampPosition (out[i]);
        ASSERT_GE (now, expectedStart) << "sample " << i;
        ASSERT_LT (now, expectedStart + 88200.0) << "sample " << i;
        if (now < before)
        {
            // The last sample before the wrap is the one before the loop end. From the next one
            // on the loop plays from its start, at first under what played on past the end.
            EXPECT_EQ (before, expectedStart + 88199.0);
            for (int k = 0; k < fade && i + (size_t)k < out.size(); ++k)
            {
                const double blended = rampPosition (out[i + (size_t)k]);
                EXPECT_GT (blended, expectedStart + k) << "sample " << i + (size_t)k;
                EXPECT_LT (blended, expectedStart + 88200.0 + k) << "sample " << i + (size_t)k;
            }
            i += (size_t)fade;
            if (i < out.size())
                EXPECT_EQ (rampPosition (out[i]), expectedStart + fade) << "sample " << i;
            ++wraps;
        }
        else
        {
            EXPECT_EQ (now, before + 1.0) << "sample " << i;
        }
    }
    EXPECT_GE (wraps, 3);
}

TEST_F (LoopFixture, SlipLoopReturnsToWhereThePlaybackWouldBe)
{
    playRampTrack();
    rig.renderSamples (50000);
    const double atStart = rig.positionSamples();
    rig.post (DeckCommand::Type::SlipLoopStart, 1.0);
    rig.render();
    EXPECT_TRUE (deck.published.slipLoopActive.load());
    const int loopBlocks = (int)std::ceil (3.0 * beat / OfflineDeck::block);
    for (int b = 1; b < loopBlocks; ++b)
        rig.render();
    // The loop played: the playhead stays within one beat after its quantized start.
    EXPECT_GE (rig.positionSamples(), firstBeat + 2.0 * beat);
    EXPECT_LT (rig.positionSamples(), firstBeat + 3.0 * beat);

    rig.post (DeckCommand::Type::SlipLoopEnd);
    rig.render();
    EXPECT_FALSE (deck.published.slipLoopActive.load());
    EXPECT_FALSE (deck.published.loopActive.load());
    // From the end on the output is read where playback would be without the loop, heard alone
    // once the loop has faded out.
    const int fade = OfflineDeck::jumpFadeLength();
    EXPECT_EQ (rampPosition (rig.left[(size_t)fade]), atStart + loopBlocks * OfflineDeck::block + fade);
}

TEST_F (LoopFixture, SavedLoopWithTwoRepeatsHandsOverToTheNextLoop)
{
    auto track = kelvotest::makeRampTrack (20.0, bpm, firstBeatSeconds);
    track->storedState.cuePosition = 0.9;
    track->storedState.savedLoops = { { 3.0, 3.5, -1 }, { 1.0, 1.5, 2 } }; // sorted at install
    track->activateSavedLoops = true;
    rig.loadAndPlay (track);
    EXPECT_EQ (deck.published.currentSavedLoop.load(), 0);
    EXPECT_EQ (deck.published.savedLoopCount.load(), 2);

    // 0.1 s up to the loop, twice its 0.5 s, then 1.5 s up to the next loop and 1.2 s in it.
    const auto out = rig.renderSamples ((int)(4.3 * rate));
    // After a wrap the loop's end fades out under its start.
    const auto fade = (size_t)OfflineDeck::jumpFadeLength();
    std::vector<double> wrapsFrom;
    for (size_t i = 1; i < out.size(); ++i)
        if (rampPosition (out[i]) < rampPosition (out[i - 1]))
        {
            wrapsFrom.push_back (rampPosition (out[i - 1]));
            i += fade;
        }

    // Two passes of the first loop mean one wrap; the endless second loop wraps from then on.
    ASSERT_GE (wrapsFrom.size(), 3u);
    EXPECT_EQ (wrapsFrom[0], 1.5 * rate - 1.0);
    for (size_t i = 1; i < wrapsFrom.size(); ++i)
        EXPECT_EQ (wrapsFrom[i], 3.5 * rate - 1.0);
    EXPECT_EQ (deck.published.currentSavedLoop.load(), 1);
    EXPECT_EQ (deck.published.savedLoopRemaining[0].load(), 0);
    EXPECT_EQ (deck.published.savedLoopRepeats[0].load(), 2);
}

TEST_F (LoopFixture, LoopCommandEdgeCases)
{
    constexpr double minLoop = 441.0; // 0.01 s
    playRampTrack (10.0);
    deck.controls.quantize = false;
    rig.post (DeckCommand::Type::Pause);
    rig.render();
    const double length = deck.getPlayableLength();
    auto seekTo = [&] (double samples)
    {
        rig.post (DeckCommand::Type::Seek, samples / length);
        rig.render();
    };

    // Loop out 5 ms after loop in does nothing.
    seekTo (10000.0);
    rig.post (DeckCommand::Type::LoopIn);
    rig.render();
    seekTo (10000.0 + 0.005 * rate);
    rig.post (DeckCommand::Type::LoopOut);
    rig.render();
    EXPECT_LT (deck.published.loopEnd.load(), 0.0);
    EXPECT_FALSE (deck.published.loopActive.load());

    // Scaling a loop below 10 ms keeps 10 ms.
    seekTo (10000.0);
    rig.post (DeckCommand::Type::LoopIn);
    rig.render();
    seekTo (10000.0 + 2.0 * minLoop);
    rig.post (DeckCommand::Type::LoopOut);
    rig.render();
    ASSERT_NEAR (loopEnd() - loopStart(), 2.0 * minLoop, 1e-6);
    rig.post (DeckCommand::Type::LoopScale, 0.1);
    rig.render();
    EXPECT_NEAR (loopEnd() - loopStart(), minLoop, 1e-6);

    // Doubling near the end keeps the end at or before the playable end.
    seekTo (length - 30000.0);
    rig.post (DeckCommand::Type::LoopIn);
    rig.render();
    seekTo (length - 10000.0);
    rig.post (DeckCommand::Type::LoopOut);
    rig.render();
    rig.post (DeckCommand::Type::LoopScale, 2.0);
    rig.render();
    EXPECT_LE (loopEnd(), length + 1e-6);
    EXPECT_NEAR (loopEnd(), length, 1.0);

    // Halving an active loop with the playhead in its second half keeps its offset.
    seekTo (100000.0);
    rig.post (DeckCommand::Type::LoopIn);
    rig.render();
    seekTo (140000.0);
    rig.post (DeckCommand::Type::LoopOut);
    rig.render();
    seekTo (133000.0);
    rig.post (DeckCommand::Type::LoopScale, 0.5);
    rig.render();
    EXPECT_NEAR (rig.positionSamples(), 113000.0, 1e-6);

    // Beat jump of -4 beats 2 beats after the first beat lands at 0.
    seekTo (firstBeat + 2.0 * beat);
    rig.post (DeckCommand::Type::BeatJump, -4.0);
    rig.render();
    EXPECT_EQ (rig.positionSamples(), 0.0);

    // Auto loop of 4 beats with quantize on starts at the nearest beat and lasts 88200 samples.
    deck.controls.quantize = true;
    seekTo (firstBeat + 5.4 * beat);
    rig.post (DeckCommand::Type::AutoLoop, 4.0);
    rig.render();
    EXPECT_NEAR (loopStart(), firstBeat + 5.0 * beat, 1e-6);
    EXPECT_NEAR (loopEnd() - loopStart(), 88200.0, 1e-6);
}

TEST_F (LoopFixture, LoopToggleBeyondAStoredLoopJumpsBackToItsStart)
{
    auto track = kelvotest::makeRampTrack (10.0, bpm, firstBeatSeconds);
    track->storedState.cuePosition = 2.0;
    track->storedState.savedLoops = { { 1.0, 1.5, -1 } };
    rig.deck.installTrack (track);
    rig.render();
    EXPECT_FALSE (deck.published.loopActive.load());
    EXPECT_NEAR (deck.published.loopStart.load(), 1.0, 1e-9);

    // Saved loops exist, so toggling selects the one at the playhead: none lies ahead of 2 s.
    rig.post (DeckCommand::Type::LoopToggle);
    rig.render();
    EXPECT_FALSE (deck.published.loopActive.load());

    // A hand-made loop behind the playhead: toggling it on jumps back to its start.
    rig.post (DeckCommand::Type::Seek, 3.0 * rate / deck.getPlayableLength());
    deck.controls.quantize = false;
    rig.post (DeckCommand::Type::LoopIn);
    rig.render();
    rig.post (DeckCommand::Type::Seek, 3.5 * rate / deck.getPlayableLength());
    rig.post (DeckCommand::Type::LoopOut);
    rig.post (DeckCommand::Type::LoopToggle); // off
    rig.post (DeckCommand::Type::Seek, 5.0 * rate / deck.getPlayableLength());
    rig.post (DeckCommand::Type::LoopToggle); // on again, playhead outside
    rig.render();
    EXPECT_TRUE (deck.published.loopActive.load());
    EXPECT_NEAR (rig.positionSamples(), 3.0 * rate, 1e-6);
}

//==============================================================================
// A reference model of the playhead and the loop under loop, jump and hot-cue commands, at
// ratio 1 and equal sample rates (one track sample per output sample).

namespace
{
struct LoopModel
{
    double length = 0.0;
    double p = 0.0;
    bool quantize = true;
    double loopStart = -1.0, loopEnd = -1.0;
    bool loopActive = false;
    bool slipLoop = false;
    double shadow = -1.0;
    double savedStart = -1.0, savedEnd = -1.0;
    bool savedActive = false;
    std::array<double, 8> hotCues{ -1, -1, -1, -1, -1, -1, -1, -1 };
    static constexpr double minLoop = 441.0;

    double q (double x) const
    {
        const double y = std::round ((x - firstBeat) / beat) * beat + firstBeat;
        return y < 0.0 ? 0.0 : std::min (y, length);
    }
    double qp() const { return quantize ? q (p) : p; }

    void apply (DeckCommand::Type type, double a)
    {
        switch (type)
        {
        case DeckCommand::Type::LoopIn:
            loopStart = qp();
            if (loopEnd >= 0.0 && loopEnd <= loopStart + minLoop)
            {
                loopActive = false;
                loopEnd = -1.0;
            }
            break;
        case DeckCommand::Type::LoopOut:
            if (loopStart >= 0.0 && qp() > loopStart + minLoop)
            {
                loopEnd = qp();
                loopActive = true;
            }
            break;
        case DeckCommand::Type::LoopToggle:
            if (loopActive)
                loopActive = false;
            else if (loopStart >= 0.0 && loopStart < loopEnd)
            {
                loopActive = true;
                if (p < loopStart || p >= loopEnd)
                    p = loopStart;
            }
            break;
        case DeckCommand::Type::LoopScale:
            if (loopStart >= 0.0 && loopStart < loopEnd)
            {
                const double wanted = (loopEnd - loopStart) * a;
                const double n =
                    wanted < minLoop ? minLoop : std::min (wanted, std::max (length - loopStart, minLoop));
                loopEnd = loopStart + n;
                if (loopActive && loopEnd <= p)
                    p = loopStart + std::fmod (p - loopStart, n);
            }
            break;
        case DeckCommand::Type::AutoLoop:
        case DeckCommand::Type::SlipLoopStart:
        {
            if (type == DeckCommand::Type::SlipLoopStart && slipLoop)
                break;
            const double s = qp(), e = std::min (s + std::max (a * beat, minLoop), length);
            if (e <= s + minLoop)
                break;
            if (type == DeckCommand::Type::SlipLoopStart)
            {
                savedStart = loopStart;
                savedEnd = loopEnd;
                savedActive = loopActive;
                shadow = p;
                slipLoop = true;
            }
            loopStart = s;
            loopEnd = e;
            loopActive = true;
            break;
        }
        case DeckCommand::Type::SlipLoopEnd:
            if (slipLoop)
            {
                p = std::min (shadow, length);
                loopStart = savedStart;
                loopEnd = savedEnd;
                loopActive = savedActive;
                slipLoop = false;
                shadow = -1.0;
            }
            break;
        case DeckCommand::Type::BeatJump:
        {
            double x = p + a * beat;
            if (quantize)
                x = q (x);
            p = juce::jlimit (0.0, length, x);
            break;
        }
        case DeckCommand::Type::HotCuePress:
        {
            auto& h = hotCues[(size_t)a];
            if (h < 0.0)
                h = juce::jlimit (0.0, length, qp());
            else
                p = h;
            break;
        }
        case DeckCommand::Type::HotCueDelete:
            hotCues[(size_t)a] = -1.0;
            break;
        case DeckCommand::Type::Seek:
            p = a * length;
            break;
        default:
            break;
        }
    }

    // Returns where the output sample is read, then moves on by one sample.
    double step()
    {
        const double read = p;
        p = std::min (p + 1.0, length);
        if (shadow >= 0.0)
            shadow = std::min (shadow + 1.0, length);
        if (loopActive && loopEnd > loopStart && p >= loopEnd)
            p = loopStart + std::fmod (p - loopStart, loopEnd - loopStart);
        return read;
    }
};
} // namespace

TEST (DeckLoopModel, ScheduledLoopJumpAndHotCueCommandsFollowTheModel)
{
    for (const unsigned seed : testSeeds())
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (replay with KELVO_TEST_SEED)");
        std::mt19937 random (seed);
        OfflineDeck rig;
        rig.loadAndPlay (kelvotest::makeRampTrack (20.0, bpm, firstBeatSeconds));
        auto& deck = rig.deck;

        LoopModel model;
        model.length = deck.getPlayableLength();
        model.p = rig.positionSamples();

        const DeckCommand::Type types[] = { DeckCommand::Type::LoopIn,      DeckCommand::Type::LoopOut,
                                            DeckCommand::Type::LoopToggle,  DeckCommand::Type::LoopScale,
                                            DeckCommand::Type::AutoLoop,    DeckCommand::Type::SlipLoopStart,
                                            DeckCommand::Type::SlipLoopEnd, DeckCommand::Type::BeatJump,
                                            DeckCommand::Type::HotCuePress, DeckCommand::Type::HotCueDelete,
                                            DeckCommand::Type::Seek };
        const double beatChoices[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
        const double jumpChoices[] = { -4.0, -1.0, -0.5, 1.0, 2.0 };
        const double scaleChoices[] = { 0.5, 2.0 };

        // A jump cross-fades: until the positions left have faded out, the output lies between
        // them, played on, and the new one.
        struct Fading
        {
            double position;
            int left;
        };
        std::vector<Fading> fading;
        const int fade = OfflineDeck::jumpFadeLength();
        double previous = model.p - 1.0; // as if the sample before the first block was read there

        for (int b = 0; b < 300; ++b)
        {
            // Quantize is read when the commands run: it changes only between blocks.
            if (random() % 8 == 0)
            {
                model.quantize = random() % 2 == 0;
                deck.controls.quantize = model.quantize;
            }
            const int commandCount = (int)(random() % 3);
            for (int k = 0; k < commandCount; ++k)
            {
                auto type = types[random() % std::size (types)];
                double a = 0.0;
                if (type == DeckCommand::Type::LoopScale)
                    a = scaleChoices[random() % 2];
                else if (type == DeckCommand::Type::AutoLoop || type == DeckCommand::Type::SlipLoopStart)
                    a = beatChoices[random() % std::size (beatChoices)];
                else if (type == DeckCommand::Type::BeatJump)
                    a = jumpChoices[random() % std::size (jumpChoices)];
                else if (type == DeckCommand::Type::HotCuePress || type == DeckCommand::Type::HotCueDelete)
                    a = (double)(random() % 3);
                else if (type == DeckCommand::Type::Seek)
                    a = (double)(random() % 30) / 100.0;
                // Stay clear of the end of the track, where the deck would pause.
                if (model.p > 10.0 * rate)
                {
                    type = DeckCommand::Type::Seek;
                    a = 0.1;
                }
                model.apply (type, a);
                rig.post (type, a);
            }

            rig.render();
            for (int i = 0; i < OfflineDeck::block; ++i)
            {
                const double expected = model.step();
                const double playedOn = std::min (previous + 1.0, model.length);
                if (std::abs (expected - playedOn) > 0.5)
                    fading.push_back ({ playedOn, fade });
                previous = expected;
                double low = expected, high = expected;
                for (auto& f : fading)
                {
                    low = std::min (low, f.position);
                    high = std::max (high, f.position);
                    f.position = std::min (f.position + 1.0, model.length);
                    --f.left;
                }
                fading.erase (std::remove_if (fading.begin(), fading.end(),
                                              [] (const Fading& f) { return f.left < 0; }),
                              fading.end());
                if (low < 2.0 || high > model.length - 2.0)
                    continue; // the interpolation is not linear at the track's edges
                const double read = rampPosition (rig.left[(size_t)i]);
                ASSERT_GE (read, low - 0.2) << "block " << b << " sample " << i;
                ASSERT_LE (read, high + 0.2) << "block " << b << " sample " << i;
                if (low == high)
                    ASSERT_NEAR (read, expected, 0.2) << "block " << b << " sample " << i;
            }
            ASSERT_EQ (deck.published.loopActive.load(), model.loopActive) << "block " << b;
            ASSERT_EQ (deck.published.slipLoopActive.load(), model.slipLoop) << "block " << b;
            if (model.loopStart >= 0.0)
            {
                ASSERT_NEAR (deck.published.loopStart.load() * rate, model.loopStart, 1e-6) << "block " << b;
            }
            if (model.loopEnd >= 0.0)
            {
                ASSERT_NEAR (deck.published.loopEnd.load() * rate, model.loopEnd, 1e-6) << "block " << b;
            }
            for (int h = 0; h < 3; ++h)
                ASSERT_NEAR (deck.getHotCue (h) * rate,
                             model.hotCues[(size_t)h] < 0.0 ? -rate : model.hotCues[(size_t)h], 1e-6)
                    << "block " << b << " hot cue " << h;
        }
    }
}

// An automatic mix's loop holds the track for the blend only: the stored loop sequence, the cue
// revision and the state the deck panel stores are untouched, a halving keeps it so, and its
// wraps are smoothed like every other.
TEST_F (LoopFixture, MixAssistLoopIsNeverTheTracksOwnLoop)
{
    for (const bool storedLoops : { true, false })
    {
        SCOPED_TRACE (storedLoops ? "with stored loops" : "without stored loops");
        OfflineDeck local;
        auto track = kelvotest::makeRampTrack (20.0, bpm, firstBeatSeconds);
        if (storedLoops)
            track->storedState.savedLoops = { { 1.0, 1.5, -1 }, { 3.0, 3.5, 2 } };
        local.loadAndPlay (track);
        local.renderSamples (5 * (int)rate); // past the stored loops, none armed
        ASSERT_FALSE (local.deck.published.loopActive.load());
        const auto revision = local.deck.published.cueRevision.load();
        const auto before = local.deck.getStoredState();

        local.deck.mixAssistLoop (4.0);
        auto out = local.renderSamples (3 * 88200);
        ASSERT_TRUE (local.deck.published.loopActive.load());
        EXPECT_TRUE (local.deck.published.loopIsMixAssist.load());
        EXPECT_EQ (local.deck.published.currentSavedLoop.load(), -1);
        EXPECT_EQ (local.deck.published.savedLoopCount.load(), storedLoops ? 2 : 0);

        // Halved while it plays: still the mix's loop.
        local.post (DeckCommand::Type::LoopScale, 0.5);
        const auto halved = local.renderSamples (3 * 44100);
        out.insert (out.end(), halved.begin(), halved.end());
        EXPECT_NEAR (loopEndOf (local) - loopStartOf (local), 2.0 * beat, 1.0);
        EXPECT_EQ (local.deck.published.cueRevision.load(), revision) << "nothing for the panel to store";
        const auto stored = local.deck.getStoredState();
        ASSERT_EQ (stored.savedLoops.size(), before.savedLoops.size());
        for (size_t i = 0; i < stored.savedLoops.size(); ++i)
        {
            EXPECT_EQ (stored.savedLoops[i].start, before.savedLoops[i].start);
            EXPECT_EQ (stored.savedLoops[i].end, before.savedLoops[i].end);
            EXPECT_EQ (stored.savedLoops[i].repeatCount, before.savedLoops[i].repeatCount);
        }
        EXPECT_EQ (stored.loopStart, before.loopStart);
        EXPECT_EQ (stored.loopEnd, before.loopEnd);

        // The ramp falls by a whole loop at each wrap; smoothed, no sample moves by more than a
        // small part of that.
        int wraps = 0;
        double largestStep = 0.0;
        for (size_t i = 1; i < out.size(); ++i)
        {
            const double step = rampPosition (out[i]) - rampPosition (out[i - 1]);
            wraps += step < 0.0 ? 1 : 0;
            largestStep = std::max (largestStep, std::abs (step));
        }
        EXPECT_GE (wraps, 3);
        EXPECT_LT (largestStep, 2.0 * beat / 50.0);

        // Switched off twice (a command that may arrive late repeated): off, not armed again.
        local.deck.releaseLoop();
        local.deck.releaseLoop();
        local.render();
        EXPECT_FALSE (local.deck.published.loopActive.load());
        EXPECT_EQ (local.deck.published.savedLoopCount.load(), storedLoops ? 2 : 0);

        // A loop the DJ makes afterwards is the track's own again.
        local.post (DeckCommand::Type::AutoLoop, 4.0);
        local.render();
        EXPECT_FALSE (local.deck.published.loopIsMixAssist.load());
        EXPECT_NE (local.deck.published.cueRevision.load(), revision);
        EXPECT_EQ (local.deck.getStoredState().savedLoops.size(), 1u);
    }
}

// The published loop state says who armed the stored loop that plays: the program (a seek of
// its own, a set's track state at load) or the DJ (LOOP, a seek, a beat jump). A loop sequence
// keeps who armed it through its hand-overs; a loop the DJ makes is outside the sequence.
TEST_F (LoopFixture, PublishedLoopStateNamesWhoArmedTheStoredLoop)
{
    using Type = DeckCommand::Type;
    struct Case
    {
        const char* name;
        bool activateAtLoad;
        std::function<void (OfflineDeck&)> arm;
        bool armedByProgram;
    };
    const auto seekTo = [] (OfflineDeck& r, double seconds, Deck::Arming arming)
    { r.deck.seekNormalised (seconds * rate / r.deck.getPlayableLength(), arming); };
    const std::vector<Case> cases{
        { "a set's track state at load", true, [] (OfflineDeck&) {}, true },
        { "the program's seek", false, [&] (OfflineDeck& r) { seekTo (r, 0.5, Deck::Arming::program); },
          true },
        { "the DJ's seek", false, [&] (OfflineDeck& r) { seekTo (r, 0.5, Deck::Arming::user); }, false },
        { "LOOP", false, [] (OfflineDeck& r) { r.deck.toggleLoop(); }, false },
        { "a beat jump", false, [] (OfflineDeck& r) { r.post (Type::BeatJump, 1.0); }, false },
        { "LOOP after the program's seek", false,
          [&] (OfflineDeck& r)
          {
              seekTo (r, 0.5, Deck::Arming::program);
              r.render();
              r.deck.releaseLoop();
              r.render();
              r.deck.toggleLoop();
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OfflineDeck local;
        auto track = kelvotest::makeRampTrack (20.0, bpm, firstBeatSeconds);
        // A loop played once that hands over to an endless one.
        track->storedState.savedLoops = { { 1.0, 1.5, 1 }, { 2.0, 2.5, -1 } };
        track->activateSavedLoops = c.activateAtLoad;
        local.loadAndPlay (track);
        c.arm (local);
        local.render();
        auto state = local.deck.published.loopState.load();
        ASSERT_TRUE (state.active);
        EXPECT_EQ (state.savedLoop, 0);
        EXPECT_FALSE (state.mixAssist);
        EXPECT_EQ (state.armedByProgram, c.armedByProgram);

        // Through the hand-over into the endless loop.
        local.renderSamples ((int)(2.2 * rate));
        state = local.deck.published.loopState.load();
        ASSERT_TRUE (state.active);
        EXPECT_EQ (state.savedLoop, 1);
        EXPECT_EQ (state.armedByProgram, c.armedByProgram);

        // A loop made by hand replaces the sequence; a mix-assist loop stands outside it.
        local.post (Type::AutoLoop, 4.0);
        local.render();
        state = local.deck.published.loopState.load();
        EXPECT_TRUE (state.active);
        EXPECT_EQ (state.savedLoop, -1);
        EXPECT_FALSE (state.armedByProgram);
        local.deck.mixAssistLoop (2.0);
        local.render();
        state = local.deck.published.loopState.load();
        EXPECT_TRUE (state.active && state.mixAssist);
        EXPECT_FALSE (state.armedByProgram);
    }
}
