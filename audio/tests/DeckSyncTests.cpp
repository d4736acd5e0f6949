/*
 * Tests how a deck follows a master's tempo and phase, how beat grids, bar origins and key texts
 * are normalised, and how a first downbeat is estimated. Some sync tests write the master's tempo
 * or phase into its published values by hand to pin down exact arithmetic; others render real
 * decks together and compare the phases they publish. The key-lock test also finds the clicks in
 * the rendered audio, so that the offset shown is held against the offset heard. Where a follower
 * is rendered along with its master, the master goes first, so both phases belong to the same
 * block.
 */
#include "analysis/WaveformData.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/ToneTrack.h"
#include "testing/BeatClicks.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>

using kelvotest::OfflineDeck;

namespace
{
constexpr double rate = OfflineDeck::rate;

// Signed distance between two phases in cycles, within [-0.5, 0.5).
double phaseDistance (double a, double b)
{
    // Subtracting the nearest whole number of cycles takes the short way round: 0.95 against 0.05
    // differs by 0.9, floor (1.4) is 1, and the result is -0.1. A difference of exactly 0.5 comes
    // out as -0.5.
    const double d = a - b;
    return d - std::floor (d + 0.5);
}

// The audio is a steady tone that has nothing to do with the grid; only the three grid fields
// matter to these tests. A downbeat of -1.0 means that none is known.
std::shared_ptr<LoadedTrack> gridTrack (double seconds, double bpm, double firstBeat, double downbeat)
{
    auto track = kelvotest::makeToneTrack (seconds, 440.0, 0.3f);
    track->bpm = bpm;
    track->firstBeat = firstBeat;
    track->firstDownbeat = downbeat;
    return track;
}

std::vector<unsigned> testSeeds()
{
    // A seed from the environment replaces the whole list, so a failing run can be repeated alone.
    // Text that is not a number gives seed 0.
    if (const char* fixed = std::getenv ("KELVO_TEST_SEED"))
        return { (unsigned)std::strtoul (fixed, nullptr, 10) };
    return { 11, 12, 13 };
}
} // namespace

TEST (DeckSync, TempoRatioFollowsTheMasterAtHalfOrDoubleTime)
{
    struct Case
    {
        double masterBpm;
        double deckBpm;
        double expectedRatio;
    };
    // The deck folds the raw ratio by factors of two until it is usable. The cases bracket the
    // lower limit: 0.711 is doubled, while 128 / 170 = 0.753 is kept. Above, 1.422 is kept and 2
    // is halved.
    const Case cases[] = {
        { 128.0, 64.0, 1.0 },           // 2 is halved
        { 128.0, 180.0, 128.0 / 90.0 }, // 0.711 is doubled
        { 128.0, 170.0, 128.0 / 170.0 },
        { 100.0, 300.0, 400.0 / 300.0 }, // 1/3 doubled twice
        { 128.0, 128.0, 1.0 },
        { 0.5, 120.0, 1.07 }, // a master without a usable tempo leaves the fader in force
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.masterBpm) + " / " + juce::String (c.deckBpm));
        Deck master (0);
        OfflineDeck rig (1);
        // This master never renders; its tempo is written straight into the published value the
        // follower reads.
        master.published.effectiveBpm.show (c.masterBpm);
        rig.deck.controls.syncMaster = &master;
        rig.deck.controls.sync = true;
        // The fader is set away from 1.0 and from each synced ratio, so a result of 1.07 can only
        // mean that sync is not in force.
        rig.deck.setTempoRatio (1.07);
        rig.deck.installTrack (gridTrack (2.0, c.deckBpm, 0.0, -1.0));
        rig.render();
        EXPECT_NEAR (rig.deck.published.effectiveTempoRatio.load(), c.expectedRatio, 1e-9);
        // The deck's own tempo is shown, not the master's: at 180 BPM with ratio 128 / 90 it is
        // 256, twice the master's 128.
        EXPECT_NEAR (rig.deck.published.effectiveBpm.load(), c.deckBpm * c.expectedRatio, 1e-6);

        // Sync off, or no grid on this deck: the fader's ratio again.
        rig.deck.controls.sync = false;
        // The ratio has to be back after a single block, with no glide from the synced tempo.
        rig.render();
        EXPECT_NEAR (rig.deck.published.effectiveTempoRatio.load(), 1.07, 1e-12);
    }
}

TEST (DeckSync, TempoOutsideTheUsableRangeIsNoGridAndSyncStillReturns)
{
    // A tempo ratio derived from such a tempo used to be infinite, and halving it never ended.
    const double tempos[] = { 0.0,
                              std::numeric_limits<double>::denorm_min(),
                              1e-300,
                              0.5,
                              -120.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              1e6 };
    // Each tempo takes two ways in: with the track itself, and as a new grid on a deck that
    // already follows the master. Both have to end without a grid and with the fader's ratio.
    for (const double bpm : tempos)
    {
        SCOPED_TRACE (bpm);
        Deck master (0);
        master.published.effectiveBpm.show (128.0);
        OfflineDeck rig (1);
        rig.deck.controls.syncMaster = &master;
        rig.deck.controls.sync = true;
        rig.deck.setTempoRatio (1.07);
        rig.loadAndPlay (gridTrack (2.0, bpm, 0.0, 0.0));
        rig.render();
        // No grid: the fader's ratio, no phase.
        EXPECT_EQ (rig.deck.published.bpm.load(), 0.0);
        EXPECT_NEAR (rig.deck.published.effectiveTempoRatio.load(), 1.07, 1e-12);
        EXPECT_LT (rig.deck.published.beatPhase.load(), 0.0);

        // The same tempo arriving as a new grid while synced.
        rig.deck.installTrack (gridTrack (2.0, 120.0, 0.0, 0.0));
        // Rendering with the valid 120 BPM grid first puts the deck in sync, so the bad tempo then
        // hits a running sync rather than a fresh deck.
        rig.render();
        rig.post (DeckCommand::Type::SetBeatgrid, bpm, 0.0, 0.0);
        rig.render();
        EXPECT_NEAR (rig.deck.published.effectiveTempoRatio.load(), 1.07, 1e-12);
        EXPECT_LT (rig.deck.published.beatPhase.load(), 0.0);
    }

    // A master whose tempo is not finite leaves the fader in force.
    for (const double masterBpm :
         { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max() })
    {
        SCOPED_TRACE (masterBpm);
        Deck master (0);
        master.published.effectiveBpm.show (masterBpm);
        OfflineDeck rig (1);
        rig.deck.controls.syncMaster = &master;
        rig.deck.controls.sync = true;
        rig.loadAndPlay (gridTrack (2.0, 120.0, 0.0, 0.0));
        rig.render();
        const double ratio = rig.deck.published.effectiveTempoRatio.load();
        // Only the limits are checked here, not the fader's 1.07: max() is still a finite number,
        // and what counts is that neither value drives the ratio out of range.
        EXPECT_TRUE (ratio >= Deck::minTempoRatio && ratio <= Deck::maxTempoRatio) << ratio;
    }
}

TEST (DeckSync, SoftCorrectionMovesAFixedShareOfThePhaseErrorPerBlock)
{
    struct Case
    {
        double error;            // beats this deck is ahead of the master
        double expectedPullBack; // beats
    };
    // Small errors are corrected by 15 percent per block (0.01 gives 0.0015, 0.003 gives 0.00045),
    // the larger ones of 0.1 by 20 percent (0.02). The sign follows the error, so a deck that is
    // behind gets pushed forward.
    for (const auto c :
         { Case{ 0.1, 0.02 }, Case{ 0.01, 0.0015 }, Case{ -0.1, -0.02 }, Case{ 0.003, 0.00045 } })
    {
        SCOPED_TRACE (c.error);
        // Samples per beat: 60 / 120 × 44100. It has to change along with the 120 BPM given to the
        // master and the track below.
        constexpr double beat = 22050.0;
        Deck master (1); // renders after this deck: its phases need no step back
        master.published.state.show ((std::int32_t)Deck::State::Playing);
        master.published.effectiveBpm.show (120.0);
        OfflineDeck rig (0);
        rig.deck.controls.syncMaster = &master;
        rig.deck.controls.sync = true;
        rig.loadAndPlay (gridTrack (10.0, 120.0, 0.0, -1.0));

        // The master keeps the phase this deck has at each block start until alignment is over.
        auto phaseNow = [&] { return std::fmod (rig.positionSamples() / beat, 1.0); };
        // With the master's phase set equal to the deck's before each block, there is no error to
        // correct, and the starting alignment runs out without moving the deck.
        for (int b = 0; b < 20; ++b)
        {
            master.published.beatPhase.show (phaseNow());
            rig.render();
        }

        const double before = rig.positionSamples();
        // The master is put behind the deck by the wanted error, for one block. Adding 1 keeps the
        // phase from going negative: a deck at 0.05 with an error of 0.1 needs a master at 0.95,
        // not -0.05.
        master.published.beatPhase.show (phaseNow() - c.error + (phaseNow() - c.error < 0.0 ? 1.0 : 0.0));
        rig.render();
        // Both tempos are 120, so the ratio is 1 and an uncorrected deck would advance by exactly
        // one block. What is missing is the correction: an error of 0.1 beats must hold it back by
        // 0.02 × 22050 = 441 samples.
        EXPECT_NEAR (before + OfflineDeck::block - rig.positionSamples(), c.expectedPullBack * beat, 1e-6);
    }
}

TEST (DeckSync, TwoDecksAtDifferentTemposStayPhaseLockedOverALongRender)
{
    OfflineDeck master (0), follower (1);
    // The master deck points to itself as well, so each deck has the same master set and has to
    // recognise when it is the one leading.
    for (auto* rig : { &master, &follower })
        rig->deck.controls.syncMaster = &master.deck;
    master.deck.setTempoRatio (1.03);
    // The downbeat is three beats after the first beat here but only one beat after it in the
    // follower's grid. Matching beats alone would therefore leave the bars apart, which the bar
    // phase check would show.
    master.loadAndPlay (gridTrack (100.0, 128.0, 0.21, 0.21 + 3.0 * 60.0 / 128.0));
    follower.deck.installTrack (gridTrack (120.0, 120.0, 0.37, 0.87));
    follower.render();
    follower.post (DeckCommand::Type::Seek, 0.0523); // well off the master's phase
    follower.deck.controls.sync = true;
    follower.post (DeckCommand::Type::Play, 1.0);

    double worstBeat = 0.0, worstBar = 0.0;
    // Neither track may run out. In 90 s the master uses 90 × 1.03 = 92.7 s of its 100; the
    // follower starts near 6.3 s and, at a ratio of about 1.1, ends near 105 s of its 120.
    const int blocks = (int)(90.0 * rate / OfflineDeck::block);
    for (int b = 0; b < blocks; ++b)
    {
        master.render();
        follower.render();
        if (b < (int)(rate / OfflineDeck::block))
            continue; // one second to lock
        worstBeat = std::max (worstBeat, std::abs (phaseDistance (follower.deck.published.beatPhase,
                                                                  master.deck.published.beatPhase)));
        worstBar = std::max (worstBar, std::abs (phaseDistance (follower.deck.published.barPhase,
                                                                master.deck.published.barPhase)));
    }
    EXPECT_NEAR (follower.deck.published.effectiveBpm.load(), 128.0 * 1.03, 1e-9);
    // The worst block counts, not the average. At 131.84 BPM a ten-thousandth of a beat is about
    // 0.05 ms.
    EXPECT_LT (worstBeat, 1e-4);
    EXPECT_LT (worstBar, 1e-4);
    EXPECT_TRUE (follower.deck.isSyncEngaged());
}

TEST (DeckSync, ScheduledTempoChangesPausesAndSyncTogglesRelockThePhase)
{
    for (const unsigned seed : testSeeds())
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (replay with KELVO_TEST_SEED)");
        // The generator's output for a seed is fixed by the C++ standard, and the plain modulo
        // below avoids library distributions, which are not. A seed therefore gives the same
        // events on every platform.
        std::mt19937 random (seed);
        OfflineDeck master (0), follower (1);
        for (auto* rig : { &master, &follower })
            rig->deck.controls.syncMaster = &master.deck;
        master.loadAndPlay (gridTrack (120.0, 126.0, 0.05, 0.05));
        follower.deck.controls.sync = true;
        follower.loadAndPlay (gridTrack (120.0, 100.0, 0.4, 1.1));

        for (int event = 0; event < 8; ++event)
        {
            switch (random() % 4)
            {
            case 0:
                // Gives ratios from 0.92 to just under 1.08, so the master runs between about 116
                // and 136 BPM and the follower's 100 BPM track needs ratios up to about 1.36.
                master.deck.setTempoRatio (0.92 + 0.16 * (random() % 100) / 100.0);
                break;
            case 1:
                follower.deck.togglePlay();
                // One block has to pass between the toggle and the play command, so that the deck
                // really goes through the pause.
                follower.render();
                follower.post (DeckCommand::Type::Play, 1.0);
                break;
            case 2:
                follower.deck.controls.sync = false;
                follower.deck.setTempoRatio (0.9 + 0.2 * (random() % 100) / 100.0);
                // The block rendered with sync off lets the deck run at its own tempo and drift
                // from the master before sync returns.
                follower.render();
                follower.deck.controls.sync = true;
                break;
            default:
                // Seeks stay below half of the track. Even from 0.49 some 61 s remain, far more
                // than the eight events of 1.5 s each can use up.
                follower.post (DeckCommand::Type::Seek, (random() % 50) / 100.0);
                break;
            }
            // The time allowed for locking again after each event; nothing is compared before it
            // is over.
            for (int b = 0; b < (int)(1.5 * rate / OfflineDeck::block); ++b)
            {
                master.render();
                follower.render();
            }
            // A deck that stopped has no phase worth comparing, so this ends the test at once,
            // including the seeds still to come.
            ASSERT_EQ (follower.deck.getState(), Deck::State::Playing) << "event " << event;
            const double masterBpm = master.deck.published.effectiveBpm.load();
            EXPECT_NEAR (follower.deck.published.effectiveBpm.load(), masterBpm, 1e-6 * masterBpm)
                << "event " << event;
            EXPECT_LT (
                std::abs (phaseDistance (follower.deck.published.beatPhase, master.deck.published.beatPhase)),
                1e-3)
                << "event " << event;
        }
    }
}

namespace
{
// Here the clicks lie on the grid itself, so the position of a beat can be measured in the
// rendered audio. Length and duration are taken from the audio actually made, not from the seconds
// asked for.
std::shared_ptr<LoadedTrack> clickTrack (double seconds, double bpm, double firstBeat)
{
    auto track = std::make_shared<LoadedTrack>();
    track->audio = kelvotest::makeBeatClicks (seconds, bpm, firstBeat, rate);
    track->sampleRate = rate;
    track->numSamples = track->audio.getNumSamples();
    track->durationSeconds = track->numSamples / rate;
    track->bpm = bpm;
    track->firstBeat = firstBeat;
    track->firstDownbeat = firstBeat;
    return track;
}

// The four decks rendered in the engine's order through the uneven buffers of a device that
// runs late and catches up, with what the DJ does landing in the middle of a callback, between
// the first deck's block and the others'. Keeps what decks 1 and 2 played.
struct FourDeckSet
{
    // The short buffers come in pairs that add up to 256 (96 + 160, 32 + 224, 128 + 128), so the
    // device falls behind and catches up without losing time. No size may exceed
    // OfflineDeck::block, the length of the buffers in run.
    static constexpr std::array<int, 12> callbackSizes{ 256, 256, 96,  160, 256, 32,
                                                        224, 256, 128, 128, 256, 256 };

    FourDeckSet()
    {
        for (int i = 0; i < 4; ++i)
        {
            decks[(size_t)i] = std::make_unique<Deck> (i);
            decks[(size_t)i]->prepare (rate, OfflineDeck::block);
        }
    }

    // Takes the number a DJ would say, 1 to 4; the array counts from 0.
    Deck& deck (int number) { return *decks[(size_t)number - 1]; }

    void makeMaster (int number)
    {
        // All four decks switch together, the new master included, so no two of them follow
        // different masters.
        for (auto& d : decks)
            d->controls.syncMaster = &deck (number);
    }

    // midCallback runs once, in the first callback.
    void run (double seconds, std::function<void()> midCallback = {})
    {
        ThreadRole::mark (ThreadRole::audio);
        std::vector<float> left (OfflineDeck::block), right (OfflineDeck::block);
        // Time is counted in samples kept from deck 1. The run stops after the first callback that
        // reaches the end, so it can overshoot by part of a callback; now() gives the true time.
        // The callback counter lives on between runs, so the size pattern continues where it
        // stopped.
        for (const auto end = heard[0].size() + (size_t)(seconds * rate); heard[0].size() < end; ++callback)
        {
            const int n = callbackSizes[(size_t)callback % callbackSizes.size()];
            for (int d = 0; d < 4; ++d)
            {
                // Deck 1 has already rendered this buffer, so a change made here reaches it one
                // callback later than the other three. Clearing the function makes it run once,
                // and the role is marked again in case it marked another.
                if (d == 1 && midCallback)
                {
                    midCallback();
                    midCallback = {};
                    ThreadRole::mark (ThreadRole::audio);
                }
                decks[(size_t)d]->render (left.data(), right.data(), n);
                if (d < 2)
                    heard[(size_t)d].insert (heard[(size_t)d].end(), left.begin(), left.begin() + n);
            }
            // What the phase strip shows: deck 2 against the master, in beats.
            shown.push_back ({ heard[0].size() / rate,
                               phaseDistance (deck (2).published.beatPhase, deck (1).published.beatPhase) });
        }
    }

    double now() const { return heard[0].size() / rate; }

    // Deck 2's clicks against deck 1's nearest, in seconds (negative: deck 2 is heard first).
    std::vector<double> heardOffsets (double from, double to) const
    {
        const auto one = kelvotest::clickCentres (heard[0], rate, from, to);
        std::vector<double> offsets;
        for (const double t : kelvotest::clickCentres (heard[1], rate, from, to))
        {
            // Starts at 1 s, farther than a true partner can be, so a click without one stays at
            // 1.0 and is dropped below.
            double nearest = 1.0;
            for (const double u : one)
                if (std::abs (t - u) < std::abs (nearest))
                    nearest = t - u;
            // A quarter of a second is half a beat at 120 BPM. Anything that far off is a click
            // whose partner falls outside the window, not an offset between the decks.
            if (std::abs (nearest) < 0.25)
                offsets.push_back (nearest);
        }
        return offsets;
    }

    double meanShown (double from, double to) const
    {
        double sum = 0.0;
        int n = 0;
        for (const auto& [time, beats] : shown)
            if (time >= from && time < to)
            {
                sum += beats;
                ++n;
            }
        // A mean of phase distances cannot exceed half a beat, so 1.0 for an empty span makes the
        // comparison fail instead of passing as perfect sync.
        return n > 0 ? sum / n : 1.0;
    }

    std::array<std::unique_ptr<Deck>, 4> decks;
    // Left channel of decks 1 and 2. The length of the first recording is also the clock of the
    // whole set.
    std::array<std::vector<float>, 2> heard;
    std::vector<std::pair<double, double>> shown;
    size_t callback = 0;
};

double mean (const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 1.0 : sum / (double)v.size();
}
} // namespace

// Deck 1 (120 BPM) leads deck 2 (126 BPM), both key-locked, after deck 3 led decks 3 and 4;
// deck 2 starts four seconds after deck 1, then deck 1's tempo goes up by a tenth of a BPM.
// Their beats are heard together, the offset the strip shows is the one heard, and the tempo
// press changes no beat interval by more than the new tempo does.
TEST (DeckSync, KeyLockedDecksAreHeardInPhaseAndShowTheOffsetHeard)
{
    constexpr double beat = 0.5;
    constexpr double heardTolerance = 0.003;
    FourDeckSet set;
    // Deck 3 leads first, so that the later change to deck 1 is a handover between masters and not
    // a first assignment.
    set.makeMaster (3);
    set.deck (3).controls.sync = true;
    set.deck (4).controls.sync = true;
    set.deck (1).installTrack (clickTrack (40.0, 120.0, 0.1));
    set.deck (2).installTrack (clickTrack (40.0, 126.0, 0.3));
    set.run (0.1);
    set.deck (1).controls.keyLock = true;
    set.deck (2).controls.keyLock = true;
    set.deck (2).controls.sync = true;
    set.makeMaster (1);
    set.deck (1).controls.quantize = true;
    set.deck (2).controls.quantize = true;

    // The toggle lands after deck 1's block of that callback, so deck 1 can start in the next one
    // at the earliest.
    set.run (0.1, [&] { set.deck (1).togglePlay(); });
    set.run (4.0);
    set.run (0.1, [&] { set.deck (2).togglePlay(); });
    const double twoStarted = set.now();
    set.run (8.0);
    ASSERT_EQ (set.deck (2).getState(), Deck::State::Playing);
    ASSERT_NEAR (set.deck (2).published.effectiveBpm.load(), 120.0, 1e-6);

    // Two seconds are left for deck 2 to lock. The six that remain hold about 12 beats of 0.5 s,
    // hence at least 10 pairs below.
    const double lockedFrom = twoStarted + 2.0, pressAt = set.now();
    const auto before = set.heardOffsets (lockedFrom, pressAt);
    ASSERT_GE (before.size(), 10u);
    for (const double offset : before)
        EXPECT_LT (std::abs (offset), heardTolerance);
    // The strip counts in beats and the clicks are measured in seconds; at 120 BPM a beat is 0.5
    // s.
    EXPECT_NEAR (set.meanShown (lockedFrom, pressAt) * beat, mean (before), heardTolerance);

    set.run (0.1, [&] { set.deck (1).setTempoRatio (120.1 / 120.0); });
    set.run (8.0);
    // About 0.4996 s, only 0.4 ms shorter than before. That is well inside the 4 ms allowed, so
    // the intervals before and after the press can be held against the same value, and a jump in
    // phase would stand out.
    const double newBeat = 60.0 / 120.1;
    for (int number : { 1, 2 })
    {
        const auto clicks =
            kelvotest::clickCentres (set.heard[(size_t)number - 1], rate, pressAt - 1.0, pressAt + 3.0);
        ASSERT_GE (clicks.size(), 6u);
        for (size_t i = 1; i < clicks.size(); ++i)
            EXPECT_NEAR (clicks[i] - clicks[i - 1], newBeat, 0.004) << "deck " << number << " click " << i;
    }
    // Three seconds after the press the remaining five hold about ten beats.
    const double settledFrom = pressAt + 3.0, end = set.now();
    const auto after = set.heardOffsets (settledFrom, end);
    ASSERT_GE (after.size(), 8u);
    for (const double offset : after)
        EXPECT_LT (std::abs (offset), heardTolerance);
    EXPECT_NEAR (set.meanShown (settledFrom, end) * newBeat, mean (after), heardTolerance);
}

TEST (DeckBeatgrid, BarOriginStaysOnTheDownbeatRaster)
{
    struct Case
    {
        double bpm, first, downbeat, origin;
        double expectedDownbeat, expectedOrigin;
    };
    // A bar lasts 2 s at 120 BPM. An origin of 7.0 is 2.25 bars after the downbeat at 2.5 and
    // moves to 6.5, two whole bars after it. Origins before the downbeat, or not a number, fall
    // back to the downbeat. Without a downbeat or a tempo there is no bar raster, and both values
    // are -1.
    const Case cases[] = {
        { 120.0, 0.5, 2.5, 7.0, 2.5, 6.5 }, { 120.0, 0.5, 2.5, -3.0, 2.5, 2.5 },
        { 120.0, 0.5, 1.5, 0.1, 1.5, 1.5 }, { 120.0, 0.5, -1.0, 7.0, -1.0, -1.0 },
        { 0.0, 0.5, 2.5, 7.0, -1.0, -1.0 }, { 120.0, 0.5, 2.5, std::nan (""), 2.5, 2.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " " + juce::String (c.downbeat) + " " + juce::String (c.origin));
        Deck deck (0);
        deck.setBeatgrid (c.bpm, c.first, c.downbeat, c.origin);
        // No render runs here: setBeatgrid publishes the normalised values itself.
        EXPECT_DOUBLE_EQ (deck.published.firstDownbeat.load(), c.expectedDownbeat);
        EXPECT_NEAR (deck.published.barOrigin.load(), c.expectedOrigin, 1e-12);
        EXPECT_DOUBLE_EQ (deck.published.bpm.load(), c.bpm);
    }
}

TEST (DeckBeatgrid, SetAndAdjustReachTheAudioThreadAndKeepTheBarPosition)
{
    OfflineDeck rig;
    rig.deck.installTrack (kelvotest::makeRampTrack (10.0));
    rig.render();
    EXPECT_EQ (rig.deck.published.beatPhase.load(), -1.0); // no grid, no phases

    rig.deck.setBeatgrid (120.0, 0.5, 2.5, 6.5); // the downbeat is beat 4 of the grid: 0 mod 4
    rig.post (DeckCommand::Type::Seek, 3.0 * rate / rig.deck.getPlayableLength());
    rig.render();
    // Three seconds are five whole beats after 0.5. Rounding may leave the phase just below 1
    // instead of at 0, and the cyclic distance treats both alike.
    EXPECT_NEAR (phaseDistance (rig.deck.published.beatPhase.load(), 0.0), 0.0, 1e-9);
    EXPECT_NEAR (rig.deck.published.barPhase.load(), 0.25, 1e-9); // 0.5 s into a 2 s bar

    // Moving the first beat by half a beat keeps the downbeat on the same beat of the bar.
    rig.deck.adjustBeatgrid (120.0, 0.75);
    // From the new first beat the old downbeat is (2.5 - 0.75) / 0.5 = 3.5 beats on, which rounds
    // to 4 and so to beat 0 of the bar.
    EXPECT_DOUBLE_EQ (rig.deck.published.firstDownbeat.load(), 0.75);
    // The bar origin keeps its distance instead of wrapping into the first bar: (6.5 - 0.75) / 0.5
    // = 11.5 rounds to 12 beats, and 0.75 + 6 is 6.75.
    EXPECT_DOUBLE_EQ (rig.deck.published.barOrigin.load(), 6.75);
    // From 1.0 the downbeat at 0.75 is half a beat back: -1 (halves away from zero), beat 3 of 4.
    rig.deck.adjustBeatgrid (120.0, 1.0);
    EXPECT_DOUBLE_EQ (rig.deck.published.firstDownbeat.load(), 2.5);
    rig.deck.adjustBeatgrid (120.0, 0.0); // 2.5 is beat 5 from 0: beat 1 of the bar
    EXPECT_DOUBLE_EQ (rig.deck.published.firstDownbeat.load(), 0.5);
    rig.render();
    EXPECT_NEAR (rig.deck.published.firstBeat.load(), 0.0, 1e-12);

    // An invalid tempo clears the grid on the audio thread.
    rig.deck.setBeatgrid (-5.0, 0.0, 1.0, 1.0);
    rig.render();
    EXPECT_EQ (rig.deck.published.beatPhase.load(), -1.0);
    EXPECT_EQ (rig.deck.published.firstDownbeat.load(), -1.0);
}

TEST (DeckKey, TonicFollowsTheKeyText)
{
    struct Case
    {
        const char* key;
        int tonic;
    };
    // The tonic counts semitones above C, with -1 for no key. Wheel codes and note names are both
    // read, regardless of case and surrounding spaces; 8A is A minor and 8B is C major. The wheel
    // ends at 12, so 13B is no key.
    const Case cases[] = { { "8a", 9 }, { "Am", 9 },    { "Bb", 10 }, { "13B", -1 },     { "8B", 0 },
                           { "1A", 8 }, { " 12b ", 4 }, { "", -1 },   { "nonsense", -1 } };
    Deck deck (0);
    for (const auto& c : cases)
    {
        deck.setKey (c.key);
        EXPECT_EQ (deck.published.tonic.load(), c.tonic) << c.key;
        // The text stays as it was entered, even when it names no key.
        EXPECT_EQ (deck.getKeyText(), juce::String (c.key));
    }

    auto track = kelvotest::makeToneTrack (1.0, 0.0, 0.1f);
    track->key = "F#m";
    deck.installTrack (track);
    EXPECT_EQ (deck.published.tonic.load(), 6);
    deck.eject();
    EXPECT_EQ (deck.published.tonic.load(), -1);
}

TEST (DeckBeatgrid, FirstDownbeatStartsTheFirstSustainedPassage)
{
    constexpr double bpm = 120.0, beat = 0.5, first = 0.3;
    constexpr double pointsPerSecond = 100.0;
    // Quiet for 6 beats (one loud beat among them), then loud: the passage starts on beat 6.
    auto makeWaveform = [&] (int beats, int quietBeats)
    {
        auto w = std::make_shared<WaveformData>();
        w->overviewRate = pointsPerSecond;
        w->overviewOffset = 0.0;
        const auto points = (size_t)((first + beats * beat) * pointsPerSecond);
        w->overviewLow.assign (points, 2);
        for (size_t i = 0; i < points; ++i)
        {
            // Points before the first beat get a negative beat index and stay quiet. Beat 2 is
            // loud in every waveform made here, to check that a single loud beat is not taken for
            // the passage.
            const double t = i / pointsPerSecond;
            const int beatIndex = (int)std::floor ((t - first) / beat);
            if (beatIndex >= quietBeats || beatIndex == 2)
                w->overviewLow[i] = 200;
        }
        // All bands are alike, so the result does not hang on which of them the estimate reads.
        w->overviewPeak = w->overviewMid = w->overviewHigh = w->overviewLow;
        return w;
    };

    const double duration = first + 40 * beat;
    auto w = makeWaveform (40, 6);
    // The result is the first downbeat of the track, not the start of the passage: beat 6 is beat
    // 2 of its bar, giving 2 × 0.5 + 0.3 = 1.3 s rather than 3.3 s.
    EXPECT_DOUBLE_EQ (estimateFirstDownbeat (w.get(), bpm, first, duration), (6 % 4) * beat + first);
    // 19 beats are too few to tell.
    EXPECT_EQ (estimateFirstDownbeat (w.get(), bpm, first, first + 18.5 * beat), -1.0);
    // Nothing but a faint level; no waveform; no tempo.
    auto faint = makeWaveform (40, 100);
    // With 100 quiet beats asked of a 40 beat track, the passage never comes and only the lone
    // beat 2 is loud.
    EXPECT_EQ (estimateFirstDownbeat (faint.get(), bpm, first, duration), -1.0);
    EXPECT_EQ (estimateFirstDownbeat (nullptr, bpm, first, duration), -1.0);
    EXPECT_EQ (estimateFirstDownbeat (w.get(), 0.0, first, duration), -1.0);
}
