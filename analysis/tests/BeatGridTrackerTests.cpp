#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/beatgrid/PhaseChecks.h"
#include "analysis/tests/SyntheticDrums.h"
#include "testing/CpuTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{
using kelvotest::DrumTrackSpec;

// The analysis pipeline's tempo window.
constexpr double windowMin = 90.0;
constexpr double windowMax = 180.0;
constexpr double tempoTolerance = 0.005;
constexpr double phaseToleranceSec = 0.010;
// The grid lands consistently before the kick attack (the beat path's fixed latency and the
// envelope's window centres); clean cases must stay within this, far below any beat error.
constexpr double phaseBoundSec = 0.025;

double foldIntoWindow (double bpm)
{
    while (bpm < windowMin)
        bpm *= 2.0;
    while (bpm > windowMax)
        bpm *= 0.5;
    return bpm;
}

struct Outcome
{
    double tempoError = 1.0; // relative
    double phaseError = 1.0; // seconds
    bool downbeatRight = false;
    beatgrid::Result result;
};

Outcome analyseTrack (const DrumTrackSpec& spec)
{
    const auto track = kelvotest::makeDrumTrack (spec);
    Outcome o;
    o.result = beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                  windowMin, windowMax, -1.0, 0.0);
    if (!o.result.ok)
        return o;

    const double expectedBpm = foldIntoWindow (track.bpm);
    const double period = 60.0 / expectedBpm;
    o.tempoError = std::abs (o.result.bpm - expectedBpm) / expectedBpm;
    o.phaseError = beatgrid::circularDifference (o.result.firstBeat - track.firstDownbeat, period);

    const double bar = 4.0 * 60.0 / track.bpm;
    o.downbeatRight = o.result.firstDownbeat >= 0.0 && expectedBpm == track.bpm &&
                      std::abs (beatgrid::circularDifference (o.result.firstDownbeat - track.firstDownbeat,
                                                              bar)) <= phaseToleranceSec * 2.0;
    return o;
}

void print (const DrumTrackSpec& spec, const Outcome& o)
{
    std::printf (
        "%-22s %6.1f BPM -> %s %8.3f BPM  tempo %.3f %%  phase %+6.1f ms  conf %.2f  downbeat %s (%.2f)\n",
        spec.name.c_str(), spec.bpm, o.result.ok ? "ok " : "ERR", o.result.bpm, 100.0 * o.tempoError,
        1000.0 * o.phaseError, o.result.confidence, o.downbeatRight ? "right" : "wrong",
        o.result.downbeatConfidence);
}

std::vector<DrumTrackSpec> cleanCases()
{
    std::vector<DrumTrackSpec> cases;
    auto add = [&] (const char* name, double bpm, double silence, uint32_t seed)
    {
        DrumTrackSpec s;
        s.name = name;
        s.bpm = bpm;
        s.leadSilence = silence;
        s.seed = seed;
        cases.push_back (s);
    };
    add ("clean-70", 70.0, 0.0, 1);
    add ("clean-96", 96.0, 0.31, 2);
    add ("clean-120", 120.0, 0.0, 3);
    add ("clean-128-silence", 128.0, 4.2, 4);
    add ("clean-140", 140.0, 0.17, 5);
    add ("clean-174", 174.0, 0.05, 6);
    return cases;
}

std::vector<DrumTrackSpec> hardCases()
{
    std::vector<DrumTrackSpec> cases;
    auto add = [&] (const char* name, double bpm, auto tweak)
    {
        DrumTrackSpec s;
        s.name = name;
        s.bpm = bpm;
        s.seed = (uint32_t)(cases.size() + 100);
        tweak (s);
        cases.push_back (s);
    };
    add ("swing-100", 100.0, [] (DrumTrackSpec& s) { s.swing = 0.33; });
    add ("fills-124", 124.0, [] (DrumTrackSpec& s) { s.fills = true; });
    add ("bass-122", 122.0, [] (DrumTrackSpec& s) { s.bass = true; });
    add ("noise-132", 132.0, [] (DrumTrackSpec& s) { s.noise = 0.05; });
    add ("halftime-85", 85.0, [] (DrumTrackSpec& s) { s.kickOnEveryBeat = false; });
    add ("all-155", 155.0,
         [] (DrumTrackSpec& s)
         {
             s.swing = 0.2;
             s.fills = true;
             s.bass = true;
             s.noise = 0.03;
             s.leadSilence = 2.5;
         });
    return cases;
}
} // namespace

TEST (BeatGridTracker, SyntheticSetAccuracy)
{
    struct Count
    {
        int tempo = 0, phase = 0, phaseBound = 0, downbeat = 0, total = 0;
    } all, clean;

    for (int group = 0; group < 2; ++group)
        for (const auto& spec : group == 0 ? cleanCases() : hardCases())
        {
            const auto o = analyseTrack (spec);
            print (spec, o);
            for (auto* c : { &all, group == 0 ? &clean : nullptr })
                if (c != nullptr)
                {
                    ++c->total;
                    c->tempo += o.tempoError <= tempoTolerance ? 1 : 0;
                    c->phase += std::abs (o.phaseError) <= phaseToleranceSec ? 1 : 0;
                    c->phaseBound += std::abs (o.phaseError) <= phaseBoundSec ? 1 : 0;
                    c->downbeat += o.downbeatRight ? 1 : 0;
                }

            if (group == 0)
            {
                SCOPED_TRACE (spec.name);
                ASSERT_TRUE (o.result.ok) << o.result.error;
                EXPECT_LE (o.tempoError, tempoTolerance);
                EXPECT_LE (std::abs (o.phaseError), phaseBoundSec);
                EXPECT_GE (o.result.firstBeat, 0.0);
                EXPECT_LT (o.result.firstBeat, 60.0 / o.result.bpm);
                EXPECT_GT (o.result.confidence, 0.5);
                EXPECT_FALSE (o.result.kickTimes.empty());
            }
        }

    for (const auto& [name, c] : { std::pair{ "clean", clean }, std::pair{ "whole set", all } })
        std::printf (
            "%s: tempo within 0.5 %% %d/%d, phase within 10 ms %d/%d, within 25 ms %d/%d, downbeat %d/%d\n",
            name, c.tempo, c.total, c.phase, c.total, c.phaseBound, c.total, c.downbeat, c.total);
    // Swing, fills, bass and noise must not break the tempo either.
    EXPECT_EQ (all.tempo, all.total);
}

TEST (BeatGridTracker, FailureTexts)
{
    const std::vector<float> silence ((size_t)44100 * 30, 0.0f);
    struct Case
    {
        const float* samples;
        int count;
        const char* error;
    };
    const Case cases[] = {
        { nullptr, 44100, "zu kurz" },
        { silence.data(), 44099, "zu kurz" },
        { silence.data(), 44100, "keine stabile Beatfolge" },
        { silence.data(), (int)silence.size(), "keine stabile Beatfolge" },
    };
    for (const auto& c : cases)
    {
        const auto r = beatgrid::analyse (c.samples, c.count, 44100.0, windowMin, windowMax, -1.0, 0.0);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.error, juce::String (c.error)) << c.count;
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_EQ (r.firstDownbeat, -1.0);
        EXPECT_EQ (r.lowBandPhase, -1.0);
        EXPECT_TRUE (r.kickTimes.empty());
    }
}

TEST (BeatGridTracker, PriorPhase)
{
    DrumTrackSpec spec;
    spec.bpm = 124.0;
    spec.leadSilence = 0.2;
    const auto track = kelvotest::makeDrumTrack (spec);
    auto run = [&] (double priorBeat, double priorBpm)
    {
        return beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                  windowMin, windowMax, priorBeat, priorBpm);
    };

    const auto alone = run (-1.0, 0.0);
    ASSERT_TRUE (alone.ok);
    const double period = 60.0 / alone.bpm;

    // A prior on the same grid changes nothing.
    const auto agreeing = run (alone.firstBeat + 0.01, 124.0);
    EXPECT_DOUBLE_EQ (agreeing.firstBeat, alone.firstBeat);
    EXPECT_DOUBLE_EQ (agreeing.confidence, alone.confidence);

    // Half a beat away at the same tempo, with nothing to settle it (30 s is too short for the
    // low band, the prior grid sits on the off-beats): own phase kept, confidence capped.
    const auto conflicting = run (beatgrid::wrapPhase (alone.firstBeat + 0.5 * period, period), 124.0);
    EXPECT_DOUBLE_EQ (conflicting.firstBeat, alone.firstBeat);
    EXPECT_LE (conflicting.confidence, 0.4);
    EXPECT_GT (alone.confidence, 0.4);
}

TEST (BeatGridTracker, StopsSoonAfterCancel)
{
    DrumTrackSpec spec;
    spec.bpm = 128.0;
    const auto track = kelvotest::makeDrumTrack (spec);

    // Work is measured in processor time of this thread (the run has no workers), so a busy
    // machine does not change it; every stretch is held against the whole run's work.
    // The FFT library plans each size once per process; that set-up is not a run's work.
    ASSERT_TRUE (beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                    windowMin, windowMax, -1.0, 0.0)
                     .ok);
    // A full run: count the polls and the longest stretch of work without one.
    int polls = 0;
    auto last = kelvotest::threadCpuMs();
    const auto fullStart = last;
    double longestGapMs = 0.0;
    int longestGapAt = 0;
    const auto full = beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                         windowMin, windowMax, -1.0, 0.0,
                                         [&]
                                         {
                                             const auto now = kelvotest::threadCpuMs();
                                             if (now - last > longestGapMs)
                                             {
                                                 longestGapMs = now - last;
                                                 longestGapAt = polls;
                                             }
                                             last = now;
                                             ++polls;
                                             return false;
                                         });
    const auto fullMs = kelvotest::threadCpuMs() - fullStart;
    ASSERT_TRUE (full.ok);
    std::printf ("%d cancel polls, longest gap %.2f ms (before poll %d) of %.1f ms processor time\n", polls,
                 longestGapMs, longestGapAt, fullMs);
    // No stage runs on without asking: the longest stretch is a small part of the run.
    constexpr double longestGapShare = 0.1;
    EXPECT_LT (longestGapMs, longestGapShare * fullMs);

    // Cancelling at any point of the run ends it with the cancel text and an empty result, after
    // little more work than the stretch to the next poll.
    constexpr double afterCancelShare = 0.1;
    for (int stopAt : { 1, polls / 8, polls / 3, polls / 2, (3 * polls) / 4, polls - 1 })
    {
        int asked = 0;
        double cancelledAt = 0.0;
        const auto r = beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                          windowMin, windowMax, -1.0, 0.0,
                                          [&]
                                          {
                                              if (++asked < stopAt)
                                                  return false;
                                              if (asked == stopAt)
                                                  cancelledAt = kelvotest::threadCpuMs();
                                              return true;
                                          });
        const auto afterMs = kelvotest::threadCpuMs() - cancelledAt;
        EXPECT_FALSE (r.ok) << stopAt;
        EXPECT_EQ (r.error, "abgebrochen") << stopAt;
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_TRUE (r.kickTimes.empty());
        EXPECT_LT (afterMs, afterCancelShare * fullMs) << "cancelled at poll " << stopAt;
    }

    // Cancelled before it starts: it gives up at its first question. That takes about 3 ms, but the
    // thread's clock also counts what the kernel does for it (page faults of its first buffer), and
    // on a loaded machine it once read 23 ms: the least of a few tries is the work.
    constexpr int tries = 3;
    double stoppedAfterMs = fullMs;
    for (int t = 0; t < tries; ++t)
    {
        const auto startMs = kelvotest::threadCpuMs();
        const auto r = beatgrid::analyse (track.samples.data(), (int)track.samples.size(), track.sampleRate,
                                          windowMin, windowMax, -1.0, 0.0, [] { return true; });
        stoppedAfterMs = std::min (stoppedAfterMs, kelvotest::threadCpuMs() - startMs);
        EXPECT_EQ (r.error, "abgebrochen");
    }
    EXPECT_LT (stoppedAfterMs, afterCancelShare * fullMs);
}
