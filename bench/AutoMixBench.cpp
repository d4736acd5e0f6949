// The message-thread cost of AutoMix's analysis on a generated pair of six-minute tracks (A at
// 128 BPM, B at 126 BPM, both through the real analysis): the per-deck structure, the grid
// cross-check, the cue data of each role, the candidate grid of the pair evaluated as the gate
// does, a 20 s render check, and the whole selection tick from cold caches (both decks' cue data
// and the grid). Every one of them runs inside a 33 ms timer tick and should stay under 16 ms.

#include "audio/Deck.h"
#include "automix/CandidateScoring.h"
#include "automix/DeckStructures.h"
#include "automix/GridCheck.h"
#include "automix/RenderCheck.h"
#include "automix/tests/ScriptedTrack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace automix;

namespace
{
using kelvotest::PartKind;

// 192 bars at 128 BPM = 6 minutes: two drops, two breakdowns, chords moving through the key.
kelvotest::TrackScript sixMinuteScript (double bpm, unsigned seed)
{
    // The second number of each part is its length in bars, and they add up to 192. At 128 BPM
    // that is 192 * 4 * 60 / 128 = 360 s; the same script at 126 BPM runs about 366 s.
    kelvotest::TrackScript s;
    s.bpm = bpm;
    s.seed = seed;
    s.parts = { { PartKind::intro, 16, 9, true },      { PartKind::main, 32, 5, false },
                { PartKind::breakdown, 16, 0, false }, { PartKind::buildUp, 8, 7, false },
                { PartKind::drop, 32, 9, true },       { PartKind::main, 16, 2, true },
                { PartKind::breakdown, 16, 5, false }, { PartKind::buildUp, 8, 7, false },
                { PartKind::drop, 32, 9, true },       { PartKind::outro, 16, 9, true } };
    return s;
}

// The two analysed tracks and the decks they are loaded on, shared by the benchmarks below. The
// tracks are declared before the decks and so are destroyed after them.
struct Pair
{
    kelvotest::ScriptedTrack a, b;
    Deck deckA{ 0 }, deckB{ 1 };

    Pair()
    {
        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-automix-bench");
        a = kelvotest::makeScriptedTrack (sixMinuteScript (128.0, 1), folder, 1);
        b = kelvotest::makeScriptedTrack (sixMinuteScript (126.0, 2), folder, 2);
        deckA.installTrack (a.track);
        deckB.installTrack (b.track);
    }
};

// Built on the first call and kept for the rest of the process. Each benchmark calls this ahead of
// its timed loop, so generating and analysing the tracks stays out of the results.
Pair& pair()
{
    static Pair p;
    return p;
}

const std::vector<int> lengths{ 16, 32, 64 };
const std::vector<int> types{ 0, 1, 2, 3, 4, 5, 6, 7, 8 };
constexpr double stretchTolerance = 0.06;

// What the candidate gate computes: the grid, every planning score, the five best by planning
// score with the render prediction and the composite.
double evaluateGrid (const TrackCueData& a, const TrackCueData& b, bool stemsBoth, size_t& cells)
{
    // Sanitised copies go into the grid, while the scoring below still gets the whole cue data of
    // both tracks.
    std::vector<CuePoint> outs, ins;
    for (const auto& p : a.cuePoints)
        outs.push_back (sanitizeCuePoint (p));
    for (const auto& p : b.cuePoints)
        ins.push_back (sanitizeCuePoint (p));
    // Both the incoming and the outgoing list lead with track B's tempo here. The tempo choices
    // are B's, A's and their mean: 126, 128 and 127 for this pair.
    const auto grid = buildCandidateGrid (outs, ins, b.bpm, a.bpm, lengths, types,
                                          { b.bpm, a.bpm, (a.bpm + b.bpm) / 2.0 }, stretchTolerance);
    cells = grid.size();
    std::vector<std::pair<double, size_t>> kept;
    kept.reserve (grid.size());
    // Kept across cells to save repeated section scoring. A different grid order would only cost
    // more recomputation, not change the scores. The i == 0 test has to come first, since it keeps
    // grid[i - 1] from reading before the start.
    SectionPairScores pairScores;
    for (size_t i = 0; i < grid.size(); ++i)
    {
        // Consecutive cells share their cue pair until the cue-in changes.
        if (i == 0 || grid[i].cueInB.bar != grid[i - 1].cueInB.bar ||
            grid[i].cueOutA.bar != grid[i - 1].cueOutA.bar)
            pairScores = sectionPairScores (grid[i], a, b);
        const auto ev = evaluateCandidate (grid[i], a, b, stretchTolerance, stemsBoth, pairScores);
        // A negative planning score marks a cell as ruled out. The index is stored in place of the
        // cell, which keeps the sort below light.
        if (ev.planningScore >= 0.0)
            kept.emplace_back (ev.planningScore, i);
    }
    // With three cells kept, top is 3; with none it is 0, the loop below is skipped and the
    // function returns -1.
    const auto top = std::min<size_t> (5, kept.size());
    // Puts only the first top entries in order, highest score first; the rest stay unsorted. Equal
    // scores are ordered by the higher grid index.
    std::partial_sort (kept.begin(), kept.begin() + (long)top, kept.end(), std::greater<>());
    double best = -1.0;
    for (size_t k = 0; k < top; ++k)
    {
        const auto& c = grid[kept[k].second];
        const auto* sa = sectionProfileAt (a, c.cueOutA.bar);
        const auto* sb = sectionProfileAt (b, c.cueInB.bar);
        const double render = predictRenderScore (sa, sb);
        // The first pass kept just a score and an index, so the separate parts needed for the
        // composite are worked out again for these few cells.
        const auto ev = evaluateCandidate (c, a, b, stretchTolerance, stemsBoth);
        // The last argument turns true when either cue has a mid share below 0.5: shares of 0.7
        // and 0.4 give a minimum of 0.4, so true.
        const double composite =
            blendCompositeScore (ev.phraseAlignment, ev.harmony, ev.levelMatch, bandSimilarity (sa, sb),
                                 ev.tempoFit, std::min (c.cueOutA.midShare, c.cueInB.midShare) < 0.5);
        // The composite scales the mix of render and planning score by 0.85 at 0 and by 1.0 at 1.
        // For example, render 0.8, planning 0.6 and composite 0.5 give (0.44 + 0.27) * 0.925,
        // about 0.657.
        best = std::max (best, (0.55 * render + 0.45 * kept[k].first) * (0.85 + 0.15 * composite));
    }
    return best;
}

// A dense pair: a cue point on every fourth bar of both tracks, the upper end of the grid.
TrackCueData densify (const TrackCueData& d, bool outgoing)
{
    // Starts from a full copy, so sections, tempo and phrase data stay as analysed and only the
    // cue points are replaced.
    auto dense = d;
    dense.cuePoints.clear();
    const int bars = (int)(d.duration / d.secondsPerBar);
    // The last four bars get no cue point: with 192 bars the loop runs from bar 0 to bar 184, 47
    // tries in all. A bar for which makeCuePoint yields nothing is skipped, so the list can be
    // shorter.
    for (int bar = 0; bar + 4 < bars; bar += 4)
        if (auto p = makeCuePoint (bar, outgoing ? 0.7 : 0.8, d.sections, d.firstDownbeat, d.secondsPerBar,
                                   d.phraseLength, bars))
            dense.cuePoints.push_back (*p);
    return dense;
}

void deckStructureBench (benchmark::State& state)
{
    auto& p = pair();
    for (auto _ : state)
    {
        // A new instance in each iteration keeps the caches cold; a shared one would let later
        // iterations reuse the first result.
        DeckStructures caches;
        benchmark::DoNotOptimize (caches.deckStructure (p.deckA).sectionList.sections.size());
    }
    // The counters come from a separate instance after the loop, so they add nothing to the
    // timing.
    DeckStructures caches;
    state.counters["bars"] = (double)caches.deckStructure (p.deckA).barFeatures.size();
    state.counters["sections"] = (double)caches.deckStructure (p.deckA).sectionList.sections.size();
}

void gridConfirmedBench (benchmark::State& state)
{
    auto& p = pair();
    // Serves only the "confirmed" counter. The loop calls storedGridConfirmed directly with the
    // track's waveform, tempo and first beat, past any cache.
    DeckStructures warm;
    warm.deckStructure (p.deckA);
    for (auto _ : state)
        benchmark::DoNotOptimize (
            storedGridConfirmed (p.a.track->waveform.get(), p.a.track->bpm, p.a.track->firstBeat));
    state.counters["confirmed"] = warm.gridConfirmed (p.deckA) ? 1.0 : 0.0;
}

void cueDataBench (benchmark::State& state)
{
    auto& p = pair();
    // Argument 1 measures deck A as the outgoing track, 0 measures deck B as the incoming one.
    // Deck and track have to be switched together, since the section list comes from the deck and
    // the other inputs from the track.
    const bool outgoing = state.range (0) == 1;
    auto& deck = outgoing ? p.deckA : p.deckB;
    const auto& track = outgoing ? p.a.track : p.b.track;
    // The sections are found here, before timing, so the loop measures only the cue data built
    // from them.
    DeckStructures warm;
    const auto& entry = warm.deckStructure (deck);
    size_t cues = 0;
    for (auto _ : state)
    {
        const auto data =
            buildTrackCueData (entry.sectionList, track->waveform.get(), track.get(), track->bpm,
                               track->firstBeat, track->firstDownbeat, track->durationSeconds, outgoing);
        cues = data.cuePoints.size();
        benchmark::DoNotOptimize (data.sections.data());
    }
    state.counters["cues"] = (double)cues;
    state.counters["sections"] = (double)entry.sectionList.sections.size();
}

void bothRolesBench (benchmark::State& state)
{
    auto& p = pair();
    for (auto _ : state)
    {
        // Both roles are asked of one deck through one instance, so whatever the first call leaves
        // cached is there for the second.
        DeckStructures caches;
        benchmark::DoNotOptimize (caches.cuePointsForDeck (p.deckA, true).cuePoints.size());
        benchmark::DoNotOptimize (caches.cuePointsForDeck (p.deckA, false).cuePoints.size());
    }
}

void gridBench (benchmark::State& state)
{
    auto& p = pair();
    // Both cue data sets are ready before the loop, which then times the grid alone. The caches
    // stay in scope as long as the references taken from them.
    DeckStructures caches;
    const auto& a = caches.cuePointsForDeck (p.deckA, true);
    const auto& b = caches.cuePointsForDeck (p.deckB, false);
    const bool dense = state.range (0) == 1;
    // With argument 0 the analysed cue points are used as they are; with 1 densify swaps in the
    // regular four-bar spacing.
    const auto da = dense ? densify (a, true) : a;
    const auto db = dense ? densify (b, false) : b;
    size_t cells = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (evaluateGrid (da, db, true, cells));
    state.counters["cueOuts"] = (double)da.cuePoints.size();
    state.counters["cueIns"] = (double)db.cuePoints.size();
    state.counters["cells"] = (double)cells;
}

void renderCheckBench (benchmark::State& state)
{
    auto& p = pair();
    // The plan is chosen once, so only the render simulation is timed.
    const auto plan = choosePlan (1, 32, false, 0.0, true);
    for (auto _ : state)
        benchmark::DoNotOptimize (simulateRenderScore (p.deckA, p.deckB, 200.0, 30.0, 20.0, plan));
}

void selectionTickBench (benchmark::State& state)
{
    auto& p = pair();
    size_t cells = 0;
    for (auto _ : state)
    {
        // Unlike gridBench, the caches are created inside the loop, so each iteration also pays
        // for both decks' cue data. The references below are used up before the instance goes at
        // the end of the iteration.
        DeckStructures caches;
        const auto& a = caches.cuePointsForDeck (p.deckA, true);
        const auto& b = caches.cuePointsForDeck (p.deckB, false);
        benchmark::DoNotOptimize (evaluateGrid (a, b, true, cells));
    }
    state.counters["cells"] = (double)cells;
}
} // namespace

BENCHMARK (deckStructureBench)->Unit (benchmark::kMillisecond);
BENCHMARK (gridConfirmedBench)->Unit (benchmark::kMillisecond);
// Registers two runs, one for each role, reported with "outgoing:1" and "outgoing:0" in their
// names.
BENCHMARK (cueDataBench)->ArgName ("outgoing")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (bothRolesBench)->Unit (benchmark::kMillisecond);
BENCHMARK (gridBench)->ArgName ("dense")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (renderCheckBench)->Unit (benchmark::kMillisecond);
BENCHMARK (selectionTickBench)->Unit (benchmark::kMillisecond);
