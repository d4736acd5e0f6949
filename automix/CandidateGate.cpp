/*
 * Narrows a grid of possible transitions to one in two passes: a planning score that can reject a
 * candidate outright, then a finer blend over a short list. The cue points are sanitised before
 * the grid is built, and the track copies must outlive the scoring because evaluations hold
 * pointers to their sections. Transition type and gate come last. The gate decides only the
 * release flag and the text, so a refused winner still reports its cues and scores, while unusable
 * input returns early with just a reason.
 */
#include "automix/CandidateGate.h"

#include "automix/AutoMixMath.h"
#include "automix/CandidateScoring.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
constexpr int refinedCandidates = 5;
constexpr double renderWeight = 0.55;
constexpr double planningWeight = 0.45;
constexpr double compositeFloor = 0.85;
constexpr double compositeWeight = 0.15;
constexpr double vocalOverlapShare = 0.5;

struct Kept
{
    TransitionCandidate candidate;
    CandidateEvaluation evaluation;
    double bandSimilarity = 0.0;
};

double finiteOr (double x, double fallback)
{
    return std::isfinite (x) ? x : fallback;
}
} // namespace

// The result may exceed the intro: 12 bars give 32 and 50 give 64. A NaN fails each comparison and
// ends at 16.
int lengthForIntroBars (double introBars)
{
    if (introBars >= 80.0)
        return 96;
    if (introBars >= 48.0)
        return 64;
    if (introBars >= 12.0)
        return 32;
    return 16;
}

CandidateSelection selectTransitionCandidate (const TrackCueData& a, const TrackCueData& b,
                                              const std::vector<int>& lengths, double stretchTolerance,
                                              bool stemsBoth, double gate)
{
    CandidateSelection s;
    // The negated comparison also turns away a NaN tempo, which bpm <= 0 would let through.
    if (a.cuePoints.empty() || b.cuePoints.empty() || lengths.empty() || !(a.bpm > 0.0) || !(b.bpm > 0.0))
    {
        s.reason = "Keine Kandidaten (leere Cues/Laengen oder fehlendes BPM)";
        return s;
    }

    // The evaluation points into the records it is given, so the sanitised copies live here.
    TrackCueData ca = a, cb = b;
    for (auto& p : ca.cuePoints)
        p = sanitizeCuePoint (p);
    for (auto& p : cb.cuePoints)
        p = sanitizeCuePoint (p);

    std::vector<int> types;
    for (int t = 0; t < numTransitionTypes; ++t)
        types.push_back (t);
    // A tempo must suit both tracks, so the mean can survive alone: for 120 and 126 BPM at
    // tolerance 0.04, either track's own tempo is about 0.05 off the other, but 123 is at most
    // 0.025 off.
    const std::vector<double> tempos{ cb.bpm, ca.bpm, (ca.bpm + cb.bpm) / 2.0 };
    const auto grid = buildCandidateGrid (ca.cuePoints, cb.cuePoints, cb.bpm, ca.bpm, lengths, types, tempos,
                                          stretchTolerance);
    if (grid.empty())
    {
        s.reason = "Alle Kandidaten hart verworfen (Stretch/Downbeat/Phrase)";
        return s;
    }

    // The section scores depend only on the pair of cue points, not on length, type or tempo.
    std::vector<Kept> kept;
    // Points into grid, which must not change during the loop. The grid keeps candidates of one
    // cue pair together, so comparing with the last pair is enough to reuse its scores across
    // lengths, types and tempos.
    const TransitionCandidate* pairOf = nullptr;
    SectionPairScores pair;
    for (const auto& c : grid)
    {
        if (pairOf == nullptr || pairOf->cueOutA.time != c.cueOutA.time ||
            pairOf->cueInB.time != c.cueInB.time || pairOf->cueOutA.bar != c.cueOutA.bar ||
            pairOf->cueInB.bar != c.cueInB.bar)
        {
            pair = sectionPairScores (c, ca, cb);
            pairOf = &c;
        }
        const auto ev = evaluateCandidate (c, ca, cb, stretchTolerance, stemsBoth, pair);
        // Only a hard rejection is negative; a candidate whose penalties push it down to 0 stays
        // in.
        if (ev.planningScore < 0.0)
            continue;
        kept.push_back ({ c, ev, pair.bandSimilarity });
    }
    if (kept.empty())
    {
        s.reason = "Kein Kandidat mit gueltigem Planning-Score";
        return s;
    }

    const auto refined = std::min (kept.size(), (size_t)refinedCandidates);
    std::partial_sort (kept.begin(), kept.begin() + (std::ptrdiff_t)refined, kept.end(),
                       [] (const Kept& x, const Kept& y)
                       { return x.evaluation.planningScore > y.evaluation.planningScore; });

    double best = -1.0;
    const Kept* winner = nullptr;
    double winnerRender = 0.0;
    for (size_t i = 0; i < refined; ++i)
    {
        const auto& k = kept[i];
        const double render =
            finiteOr (predictRenderScore (k.evaluation.sectionA, k.evaluation.sectionB), 0.0);
        // Render 0.8 and planning 0.6 give 0.44 + 0.27 = 0.71; a composite of 0.5 then scales that
        // by 0.925 to about 0.657. The composite can take away at most 15 percent.
        double base = renderWeight * clamp01 (render) + planningWeight * clamp01 (k.evaluation.planningScore);
        const bool noVocalOverlap =
            std::min (k.candidate.cueOutA.midShare, k.candidate.cueInB.midShare) < vocalOverlapShare;
        const double composite =
            blendCompositeScore (k.evaluation.phraseAlignment, k.evaluation.harmony, k.evaluation.levelMatch,
                                 k.bandSimilarity, k.evaluation.tempoFit, noVocalOverlap);
        if (std::isfinite (base) && base > 0.0)
            base = clamp01 ((compositeFloor + compositeWeight * clamp01 (composite)) * base);
        const double final = clamp01 (base);
        // Since best starts at -1 and final is at least 0, the first entry always sets winner,
        // which makes the dereference below valid. On a tie the earlier entry stays.
        if (final > best)
        {
            best = final;
            winner = &k;
            winnerRender = render;
        }
    }

    const auto& w = *winner;
    s.cueOutA = w.candidate.cueOutA.time;
    s.cueInB = w.candidate.cueInB.time;
    s.lengthBars = w.candidate.lengthBars;
    s.planningScore = clamp01 (w.evaluation.planningScore);
    s.renderScore = clamp01 (winnerRender);
    s.finalScore = clamp01 (best);

    TypeContext ctx;
    ctx.kindA =
        w.evaluation.sectionA != nullptr ? w.evaluation.sectionA->kind : w.candidate.cueOutA.sectionKind;
    ctx.kindB =
        w.evaluation.sectionB != nullptr ? w.evaluation.sectionB->kind : w.candidate.cueInB.sectionKind;
    ctx.levelA = w.candidate.cueOutA.level;
    ctx.levelB = w.candidate.cueInB.level;
    ctx.harmony = w.evaluation.harmony;
    ctx.stemsBoth = stemsBoth;
    ctx.confidence = std::min (w.candidate.cueOutA.score, w.candidate.cueInB.score);
    ctx.tempoDeviationPercent =
        std::isfinite (w.evaluation.tempoDeviation) ? w.evaluation.tempoDeviation * 100.0 : 100.0;
    // The type is chosen afresh for the winning cues and tempo, and may differ from the one the
    // winning candidate carried. Equal suitability keeps the lower type number.
    double bestSuitability = -1e300;
    for (int t = 0; t < numTransitionTypes; ++t)
    {
        const double v = typeSuitability (t, ctx);
        if (v > bestSuitability)
        {
            bestSuitability = v;
            s.transitionType = t;
        }
    }

    if (s.finalScore >= gate)
    {
        s.released = 1;
        s.reason = "Freigegeben (final >= Gate)";
    }
    else
    {
        s.released = 0;
        s.reason = "Bester Kandidat unter Gate (" + juce::String (s.finalScore, 3) + " < " +
                   juce::String (gate, 2) + ")";
    }
    return s;
}
} // namespace automix
