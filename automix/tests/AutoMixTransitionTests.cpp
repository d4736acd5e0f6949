// AutoMix mixing on its own, end to end: generated club tracks with four known stems and a valid
// stem cache in a real library, played on the real engine through the test device with time
// from the engine's clock, ten transitions per planning engine. Every tick of every transition
// is compared with the plan's curves, and the master is checked for gaps and clipping.

#include "automix/tests/MixFixture.h"

#include <algorithm>

using namespace automixflow;

namespace
{
void runTenTransitions (int algorithm)
{
    AlgorithmSetting setting (algorithm);
    const auto& specs = mixTracks();
    Flow flow (specs);
    const auto outcomes = flow.autoMix->outcomeFile;
    const auto seeded = seedOutcomes (outcomes);
    flow.autoMix->setMasterBpm (mixBpm);
    flow.startOverPlayingDeck (0);
    ASSERT_EQ (flow.autoMix->getAlgorithm(), algorithm);

    MixRun run{ flow, algorithm, {} };
    ASSERT_TRUE (run.run (transitionsPerRun)) << "transitions finished: " << run.records.size();
    ASSERT_EQ ((int)run.records.size(), transitionsPerRun);

    const double bar = 240.0 / mixBpm;
    const double tick = AutoMixEngine::tickIntervalMs / 1000.0 + 0.02;
    int stemBlends = 0;
    for (size_t i = 0; i < run.records.size(); ++i)
    {
        SCOPED_TRACE ("transition " + std::to_string (i + 1));
        const auto& r = run.records[i];
        if (algorithm == 1)
        {
            EXPECT_GE (r.startPos, r.plannedStart - 0.045);
            EXPECT_LE (r.startPos, r.plannedStart + tick);
        }
        else
        {
            // The tracks' first downbeat is the script's lead-in: 0.5 s.
            const double block = 16.0 * bar;
            const double fromBoundary = r.startPos - 0.5 - std::round ((r.startPos - 0.5) / block) * block;
            EXPECT_GE (fromBoundary, -0.021) << r.startPos;
            EXPECT_LE (fromBoundary, tick) << r.startPos;
        }
        EXPECT_TRUE (r.cueInOnBar) << r.cueInB;
        EXPECT_LT (r.bPositionError, 0.1);
        EXPECT_GT (r.curveChecks, 100);
        EXPECT_EQ (r.curveMismatches, 0);
        EXPECT_GT (r.windows, 100);
        EXPECT_EQ (r.gapWindows, 0);
        EXPECT_LT (r.peak, 1.0f);
        stemBlends += r.stemBlend ? 1 : 0;
    }
    EXPECT_GT (stemBlends, 0);

    const auto lines = flow.log.lines();
    int starts = 0, plans = 0;
    const char* keys[] = { "valid",       "analysis_confidence", "target_bpm", "track_a_bpm", "track_a_key",
                           "track_b_bpm", "track_b_key",         "cue_out_a",  "cue_in_b",    "type",
                           "length_bars", "beat_synced",         "stem_blend", "final_score" };
    for (const auto& line : lines)
    {
        starts += line.startsWith ("[AutoMix] START MIX: ") ? 1 : 0;
        if (!line.startsWith ("[AutoMix] PLAN "))
            continue;
        ++plans;
        const auto json = juce::JSON::parse (line.fromFirstOccurrenceOf ("[AutoMix] PLAN ", false, false));
        auto* object = json.getDynamicObject();
        ASSERT_NE (object, nullptr) << line;
        const auto& props = object->getProperties();
        ASSERT_EQ (props.size(), 14);
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ (props.getName (k).toString(), juce::String (keys[k]));
        EXPECT_EQ ((double)props["target_bpm"], mixBpm);
    }
    EXPECT_EQ (starts, transitionsPerRun);
    EXPECT_EQ (plans, transitionsPerRun);

    if (algorithm == 0)
    {
        // The twelfth outcome calibrates the gate down from 0.45.
        EXPECT_EQ (flow.log.count ("-> kalibriertes Gate 0.30 (12 Samples)"), 1);
        automix::OutcomeStats stats;
        automix::readOutcomeStats (outcomes, stats);
        int total = 0;
        for (int t : stats.total)
            total += t;
        EXPECT_EQ (total, 11 + transitionsPerRun);
    }
    else
    {
        EXPECT_EQ (flow.log.count ("[AutoMix] OUTCOME"), 0);
        EXPECT_EQ (outcomes.loadFileAsString(), seeded);
    }
}
} // namespace

TEST (AutoMixTransitions, ClassicMixesTenTransitionsOnSixteenBarBoundaries)
{
    runTenTransitions (0);
}

TEST (AutoMixTransitions, PhraseMixMixesTenTransitionsOnItsPlannedBars)
{
    runTenTransitions (1);
}

TEST (AutoMixTransitions, AGappedOutroNeverLeavesTheMasterNearSilence)
{
    // The outgoing track drops out for 0.4 s in every bar of its last two parts (the drop and
    // the outro), where it mixes out while the incoming track is still faded down.
    const auto outgoing = mixScript (1), incoming = mixScript (2);
    int gappedFrom = 0;
    for (size_t i = 0; i + 2 < outgoing.parts.size(); ++i)
        gappedFrom += outgoing.parts[i].bars;
    const int gappedBars = outgoing.parts[outgoing.parts.size() - 2].bars + outgoing.parts.back().bars;
    const double bar = 240.0 / outgoing.bpm;
    std::vector<std::pair<double, double>> gaps;
    for (int k = gappedFrom; k < gappedFrom + gappedBars; ++k)
        gaps.push_back ({ outgoing.leadIn + (k + 0.5) * bar, 0.4 });
    const auto generated = kelvotest::sharedFixture (
        "gapped-tail",
        [&] (const juce::File& folder)
        {
            return generateSideBySide ({ [&] { return generateTrack (folder, "gapped", outgoing, gaps); },
                                         [&] { return generateTrack (folder, "next", incoming); } });
        });
    ASSERT_TRUE (generated.isDirectory());

    for (int algorithm : { 0, 1 })
    {
        SCOPED_TRACE ("algorithm " + std::to_string (algorithm));
        AlgorithmSetting setting (algorithm);
        Flow flow (copyTracks (generated, "gapped-tail", { "gapped", "next" }, { outgoing, incoming }));
        flow.autoMix->setMasterBpm (mixBpm);
        flow.startOverPlayingDeck (0);
        MixRun run{ flow, algorithm, {} };
        ASSERT_TRUE (run.run (1)) << "transitions finished: " << run.records.size();
        const auto& r = run.records.front();
        EXPECT_TRUE (std::any_of (gaps.begin(), gaps.end(),
                                  [&] (auto gap)
                                  { return gap.first > r.startPos && gap.first < r.startPos + bar; }))
            << "a gap comes in the mix's first bar, from " << r.startPos;
        EXPECT_GT (r.windows, 100);
        EXPECT_EQ (r.gapWindows, 0);
        EXPECT_GT (r.curveChecks, 100);
        EXPECT_EQ (r.curveMismatches, 0);
        EXPECT_LT (r.peak, 1.0f);
    }
}

// A 140 s track at 120 BPM that plays on until 100 s and then sounds for 1.5 s of every 4 s to
// its end. AutoMix switched on at points of that outro, where its planned cue-out has passed or
// is too close, mixes the next track in at the next bar, or at once when the outgoing track falls
// silent; from the moment the next track is ready the master never stands near silent for more
// than a beat.
TEST (AutoMixTransitions, StartedInAGappedOutroTheMixComesInAtTheNextBar)
{
    constexpr double bpm = 120.0;
    constexpr double continuousUntil = 100.0, sounding = 1.5, period = 4.0;
    auto outgoing = mixScript (3), incoming = mixScript (2);
    outgoing.bpm = incoming.bpm = bpm;
    using kelvotest::PartKind;
    outgoing.parts = { { PartKind::intro, 8, 9, true, false },
                       { PartKind::main, 24, 5, false, true },
                       { PartKind::drop, 20, 9, true, false },
                       { PartKind::outro, 18, 9, true, false } }; // 70 bars: 140 s
    const double length = outgoing.leadIn + 70 * 240.0 / bpm + outgoing.tailSeconds;
    std::vector<std::pair<double, double>> gaps;
    for (double t = continuousUntil + sounding; t < length; t += period)
        gaps.push_back ({ t, period - sounding });
    const auto generated = kelvotest::sharedFixture (
        "late-gapped-outro",
        [&] (const juce::File& folder)
        {
            return generateSideBySide ({ [&] { return generateTrack (folder, "gapped", outgoing, gaps); },
                                         [&] { return generateTrack (folder, "next", incoming); } });
        });
    ASSERT_TRUE (generated.isDirectory());

    const double bar = 240.0 / bpm, beat = bar / 4.0;
    const double tick = AutoMixEngine::tickIntervalMs / 1000.0;
    struct Case
    {
        double from;
        const char* what;
    };
    // Bars fall on 0.5 s + 2k s; the gaps span 101.5-104, 105.5-108, ... 137.5-140 s.
    const Case cases[] = { { 90.0, "the cue-out too close for a 16-bar boundary" },
                           { 101.8, "inside a gap" },
                           { 113.2, "a gap coming before the next bar" },
                           { 132.6, "four bars left, a gap coming" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from, 1) + " s: " + c.what);
        Flow flow (copyTracks (generated, "late-gapped-outro", { "gapped", "next" }, { outgoing, incoming }));
        flow.autoMix->setMasterBpm (bpm);
        flow.startOverPlayingDeck (0, c.from);

        MixRun run{ flow, 0, {} };
        run.skipping = false;
        // The longest near-silent stretch of the master from the moment a next track is ready.
        int quietRun = 0, longestQuiet = 0, window = 0, watched = 0;
        double sum = 0.0;
        bool ready = false;
        run.onBlock = [&] (const float* l, const float* r)
        {
            ready = ready || flow.autoMix->isNextReady();
            if (!ready)
                return;
            for (int i = 0; i < bufferSize; ++i)
            {
                sum += 0.5 * ((double)l[i] * l[i] + (double)r[i] * r[i]);
                if (++window < windowSamples)
                    continue;
                ++watched;
                quietRun = std::sqrt (sum / windowSamples) < gapRms ? quietRun + 1 : 0;
                longestQuiet = std::max (longestQuiet, quietRun);
                sum = 0.0;
                window = 0;
            }
        };
        ASSERT_TRUE (run.run (1)) << "transitions finished: " << run.records.size();
        // Two more bars of the incoming track alone.
        for (int t = 0; t < (int)(2.0 * bar / tick); ++t)
            run.tick();

        const auto& r = run.records.front();
        EXPECT_GE (r.startPos, c.from - tick);
        EXPECT_LE (r.startPos, c.from + bar + 2.0 * tick) << "the mix waited past the next bar";
        EXPECT_GT (watched * windowSamples / sampleRate, 2.0 * bar);
        EXPECT_LE (longestQuiet * windowSamples / sampleRate, beat)
            << "the master stood near silent for " << longestQuiet * windowSamples / sampleRate << " s";
        EXPECT_EQ (r.curveMismatches, 0);
        EXPECT_LT (r.peak, 1.0f);
        EXPECT_EQ (flow.deck (flow.autoMix->getCurrentDeck()).published.state.load(),
                   (std::int32_t)Deck::State::Playing);
    }
}
