/*
 * Holds a deck's beat grid and locks its tempo and phase to a master deck. The grid is set in
 * seconds on the message thread, published, and sent as a command to handleSetBeatgrid(), which
 * keeps it in samples for the phase functions. updateSync() compares those phases with the
 * master's once a block, moves the playhead, and then sets effectiveRatio. Engaging sync, or a new
 * grid while playing in sync, requests a hard alignment; once that is done, small corrections take
 * over. estimateFirstDownbeat() is separate and guesses a downbeat from waveform levels.
 */
#include "audio/Deck.h"
#include "core/MusicTime.h"

#include "analysis/KeyNotation.h"
#include "analysis/WaveformData.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using MusicTime::secondsPerMinute;
constexpr double beatsPerBar = MusicTime::beatsPerBar;
// Divided by a tempo this gives the length of a bar: with four beats, 240 / 120 BPM is 2 seconds.
constexpr double secondsPerBarMinute = secondsPerMinute * beatsPerBar;
constexpr int hardAlignmentBlocks = 12;

// Soft phase correction per block, in beats: stronger far from the master, gentle near it.
constexpr double softCorrectionThreshold = 0.02;
// An error of 0.04 beats is reduced by 0.35 * 0.04 = 0.014 in one block; from about 0.057 beats
// on, the limit of 0.02 applies.
constexpr double softCorrectionFarGain = 0.35;
constexpr double softCorrectionFarLimit = 0.02;
constexpr double softCorrectionNearGain = 0.15;
constexpr double softCorrectionNearLimit = 0.004;

// A master slower than this does not set the tempo.
constexpr double minMasterBpm = 1.0;
// Half- or double-time matching keeps the sync ratio within this band.
constexpr double maxSyncRatio = 1.5;
// Half of maxSyncRatio, so halving a ratio just above 1.5 lands at 0.75 or more and is not doubled
// again.
constexpr double minSyncRatio = 0.75;
// More halvings or doublings than a ratio within the tempo bounds can need.
constexpr int maxOctaveSteps = 16;

// Rounding down keeps negative input within 0 to 1: -0.25 gives 0.75.
double frac (double x) noexcept
{
    return x - std::floor (x);
}

// Whole bars added to an origin until it is not negative.
double raiseToNonNegative (double origin, double bar)
{
    // With a 2 second bar, -0.5 needs one bar and becomes 1.5, still on the same raster.
    if (origin < 0.0)
        origin += std::ceil (-origin / bar) * bar;
    return origin;
}

// Carries no bar origin: that is only published, and the audio thread never receives it. The
// handler reads a, b and c in this order.
DeckCommand gridCommand (double bpm, double first, double downbeat)
{
    DeckCommand c;
    c.type = DeckCommand::Type::SetBeatgrid;
    c.a = bpm;
    c.b = first;
    c.c = downbeat;
    return c;
}
} // namespace

void Deck::setBeatgrid (double newBpm, double firstBeat, double firstDownbeat, double barOrigin)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!isUsableBpm (newBpm))
        newBpm = 0.0;
    if (newBpm <= 0.0 || firstDownbeat < 0.0)
    {
        // Without a tempo or a downbeat there is no bar raster, so both are marked unset.
        firstDownbeat = -1.0;
        barOrigin = -1.0;
    }
    else
    {
        // The bar origin stays on the downbeat's bar raster and is not negative.
        const double bar = secondsPerBarMinute / newBpm;
        // At 120 BPM with 2 second bars and the downbeat at 1.0, an origin of 6.3 is 2.65 bars
        // away, rounds to 3 and moves to 7.0.
        if (barOrigin < 0.0 || !std::isfinite (barOrigin))
            barOrigin = firstDownbeat;
        else
            barOrigin = firstDownbeat + std::round ((barOrigin - firstDownbeat) / bar) * bar;
        barOrigin = raiseToNonNegative (barOrigin, bar);
    }

    published.bpm.show (newBpm);
    published.firstBeat.show (firstBeat);
    published.firstDownbeat.show (firstDownbeat);
    published.barOrigin.store (barOrigin, std::memory_order_relaxed);
    bumpRevision();
    postCommand (gridCommand (newBpm, firstBeat, firstDownbeat));
}

void Deck::adjustBeatgrid (double newBpm, double firstBeat)
{
    JUCE_ASSERT_MESSAGE_THREAD
    double downbeat = -1.0;
    const double oldDownbeat = published.firstDownbeat.load (std::memory_order_relaxed);
    if (newBpm > 0.0 && oldDownbeat >= 0.0)
    {
        const double beat = secondsPerMinute / newBpm;
        // Counts beats from the new first beat to the old downbeat, so the bars keep their place
        // when the grid shifts. At 120 BPM with a first beat at 0.1, an old downbeat at 3.2 is 6
        // beats away, and the new one falls on beat 2, at 1.1.
        const auto n = (long long)std::round ((oldDownbeat - firstBeat) / beat);
        // The second modulo keeps the result within 0 to 3 when the old downbeat lies before the
        // first beat: -1 gives 3.
        const auto beatOfBar = ((n % 4) + 4) % 4;
        downbeat = (double)beatOfBar * beat + firstBeat;
    }

    double origin = -1.0;
    const double oldOrigin = published.barOrigin.load (std::memory_order_relaxed);
    if (newBpm > 0.0 && downbeat >= 0.0 && oldOrigin >= 0.0)
    {
        const double bar = secondsPerBarMinute / newBpm;
        // Moves the old origin to the nearest bar line of the new raster.
        origin = raiseToNonNegative (std::round ((oldOrigin - downbeat) / bar) * bar + downbeat, bar);
    }

    setBeatgrid (newBpm, firstBeat, downbeat, origin);
}

void Deck::setKey (const juce::String& key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    keyText = key;
    published.tonic.store (keyTonic (key), std::memory_order_relaxed);
}

void Deck::handleSetBeatgrid (const DeckCommand& command) noexcept
{
    const double r = trackSampleRate();
    if (isUsableBpm (command.a))
    {
        bpm = command.a;
        firstBeatSamples = command.b * r;
        // 120 BPM at 44100 Hz makes 22050 samples a beat.
        beatLengthSamples = r * secondsPerMinute / command.a;
        firstDownbeatSamples = command.c >= 0.0 ? command.c * r : -1.0;
        if (controls.sync.load (std::memory_order_relaxed) && getState() == State::Playing)
            requestHardAlignment();
    }
    else
    {
        // An invalid tempo clears the grid.
        bpm = 0.0;
        firstBeatSamples = 0.0;
        beatLengthSamples = 0.0;
        firstDownbeatSamples = -1.0;
    }
}

void Deck::requestHardAlignment() noexcept
{
    hardAlignRequested = true;
    hardAlignBlocksLeft = hardAlignmentBlocks;
}

double Deck::beatPhaseAt (double position) const noexcept
{
    // Returns -1 without a grid; callers test for a negative phase before using it or make sure of
    // a beat length.
    return beatLengthSamples > 0.0 ? frac ((position - firstBeatSamples) / beatLengthSamples) : -1.0;
}

double Deck::barPhaseAt (double position) const noexcept
{
    if (beatLengthSamples <= 0.0 || firstDownbeatSamples < 0.0)
        return -1.0;
    return frac ((position - firstDownbeatSamples) / (beatsPerBar * beatLengthSamples));
}

void Deck::updateSync (double blockSeconds) noexcept
{
    // Audio thread, once per block before the transport moves.
    const double inputRatio = controls.tempoRatioInput.load (std::memory_order_relaxed);
    const Deck* master = controls.syncMaster.load (std::memory_order_relaxed);
    const bool applies = controls.sync.load (std::memory_order_relaxed) && master != nullptr &&
                         master != this && beatLengthSamples > 0.0;
    if (!applies)
    {
        // Forgetting the engagement makes the next one start with a hard alignment.
        syncEngaged = false;
        effectiveRatio = juce::jlimit (minTempoRatio, maxTempoRatio, inputRatio);
        return;
    }

    if (!syncEngaged)
    {
        syncEngaged = true;
        requestHardAlignment();
    }

    const double masterBpm = master->published.effectiveBpm.load (std::memory_order_relaxed);
    double masterBeatPhase = master->published.beatPhase.load (std::memory_order_relaxed);
    double masterBarPhase = master->published.barPhase.load (std::memory_order_relaxed);
    // Relies on the decks being rendered in index order. At 120 BPM a 10 ms block is 0.02 beats,
    // so a phase of 0.01 wraps back to 0.99.
    if (master->getIndex() < index)
    {
        // The master has already rendered this block: step its phases back to the block start.
        if (masterBeatPhase >= 0.0)
            masterBeatPhase = frac (masterBeatPhase - masterBpm * blockSeconds / secondsPerMinute);
        if (masterBarPhase >= 0.0)
            masterBarPhase = frac (masterBarPhase - masterBpm * blockSeconds / secondsPerBarMinute);
    }

    const bool bothPlaying = getState() == State::Playing && master->getState() == State::Playing;
    const double length = getPlayableLength();
    const double playheadBefore = playhead;
    if (hardAlignRequested && bothPlaying)
    {
        bool corrected = false;
        const double barPhase = barPhaseAt (getAudiblePosition());
        if (barPhase >= 0.0 && masterBarPhase >= 0.0)
        {
            // Subtracting the rounded value takes the shorter way round: 0.9 against 0.1 gives
            // -0.2, so the playhead moves 0.2 bars forward, not 0.8 back.
            const double d = barPhase - masterBarPhase;
            playhead =
                juce::jlimit (0.0, length, playhead - (d - std::round (d)) * beatsPerBar * beatLengthSamples);
            corrected = true;
        }
        // Measured again after the bar step, which has already chosen the right beat of the bar.
        // Without a downbeat on both decks, only this step aligns.
        const double beatPhase = beatPhaseAt (getAudiblePosition());
        if (beatPhase >= 0.0 && masterBeatPhase >= 0.0)
        {
            const double d = beatPhase - masterBeatPhase;
            playhead = juce::jlimit (0.0, length, playhead - (d - std::round (d)) * beatLengthSamples);
            corrected = true;
        }
        // Only blocks with a correction count, so the request stays open until phases can be
        // compared.
        if (corrected && --hardAlignBlocksLeft <= 0)
            hardAlignRequested = false;
    }
    else if (!hardAlignRequested && bothPlaying && masterBeatPhase >= 0.0)
    {
        // The deck's own phase cannot be -1 here, because applies requires a beat length.
        const double d = beatPhaseAt (getAudiblePosition()) - masterBeatPhase;
        const double e = d - std::round (d);
        const double correction =
            std::abs (e) > softCorrectionThreshold
                ? juce::jlimit (-softCorrectionFarLimit, softCorrectionFarLimit, softCorrectionFarGain * e)
                : juce::jlimit (-softCorrectionNearLimit, softCorrectionNearLimit,
                                softCorrectionNearGain * e);
        playhead = juce::jlimit (0.0, length, playhead - correction * beatLengthSamples);
    }
    // A correction of a sample or more is a jump in what is played: it cross-fades.
    if (std::abs (playhead - playheadBefore) >= 1.0)
        fadeOutFrom (playheadBefore, heardSource());

    // Without a usable master tempo the deck's own tempo input stands.
    double ratio = inputRatio;
    if (masterBpm > minMasterBpm && std::isfinite (masterBpm))
    {
        // Half- and double-time masters are followed at the nearer multiple.
        ratio = masterBpm / bpm;
        // 150 against 90 BPM gives 1.667, which is halved to 0.833. The step limit also ends the
        // loop for an infinite ratio.
        for (int i = 0; i < maxOctaveSteps && ratio > maxSyncRatio; ++i)
            ratio *= 0.5;
        for (int i = 0; i < maxOctaveSteps && ratio < minSyncRatio; ++i)
            ratio *= 2.0;
        if (!std::isfinite (ratio))
            ratio = inputRatio;
    }
    effectiveRatio = juce::jlimit (minTempoRatio, maxTempoRatio, ratio);
}

// Finds the first beat that starts a sustained loud passage and returns the matching beat within
// the first bar of the grid, or -1 when nothing is clear enough.
double estimateFirstDownbeat (const WaveformData* w, double bpm, double firstBeat, double duration)
{
    constexpr int minBeats = 20;
    constexpr int passageBeats = 16;
    constexpr double levelPercentile = 0.9;
    constexpr double minLevel = 8.0;
    constexpr double startShare = 0.55;
    constexpr double holdShare = 0.3;

    if (w == nullptr || w->overviewRate <= 0.0 || w->overviewLow.empty() || bpm <= 0.0 || duration <= 0.0)
        return -1.0;

    const double beat = secondsPerMinute / bpm;
    const double first = std::max (firstBeat, 0.0);
    const auto& bytes = w->overviewLow;
    const auto size = (std::int64_t)bytes.size();
    std::vector<double> energies;
    for (int beatIndex = 0;; ++beatIndex)
    {
        const double t = first + beatIndex * beat;
        if (t > duration)
            break;
        const auto from =
            std::max<std::int64_t> ((std::int64_t)std::floor ((t - w->overviewOffset) * w->overviewRate), 0);
        const auto to = std::min<std::int64_t> (
            (std::int64_t)std::ceil ((t + beat - w->overviewOffset) * w->overviewRate), size);
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += bytes[(size_t)i];
        // A beat outside the overview data counts as silent, which keeps the indices in step with
        // the beats.
        energies.push_back (to > from ? sum / (double)(to - from) : 0.0);
    }

    const int count = (int)energies.size();
    if (count < minBeats)
        return -1.0;

    auto sorted = energies;
    std::sort (sorted.begin(), sorted.end());
    // The reference is a high percentile, not the maximum, so a few peaks do not set it: of 100
    // beats it takes sorted index 90.
    const double level = sorted[(size_t)std::min (std::max ((int)(levelPercentile * count), 0), count - 1)];
    if (level < minLevel)
        return -1.0;

    for (int i = 0; i <= count - passageBeats; ++i)
    {
        // At a level of 100, the first beat needs at least 55, and all 16 beats of the passage at
        // least 30.
        if (energies[(size_t)i] < startShare * level)
            continue;
        bool sustained = true;
        for (int k = i; k < i + passageBeats && sustained; ++k)
            sustained = energies[(size_t)k] >= holdShare * level;
        // At 120 BPM with the first beat at 0.2, a passage from beat 37 gives 37 % 4 = 1 and so a
        // downbeat at 0.7.
        if (sustained)
            return (double)(i % 4) * beat + first;
    }
    return -1.0;
}
