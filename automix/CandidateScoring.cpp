/*
 * Turns pairs of cue points into scored transition candidates. The grid builder drops tempos too
 * far from either track, then evaluation combines section harmony, band similarity, cue data and
 * type suitability into ten sub-scores, less penalties. Section comparisons are split off because
 * they depend on the cue pair alone and can be reused. Render prediction and composite are
 * separate, later estimates built from the same section data and evaluation results. Nearly all
 * inputs pass through a clamp or a finite check, so NaN ends as a neutral or worst value instead
 * of spreading.
 */
#include "automix/CandidateScoring.h"

#include "automix/AutoMixMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace automix
{
namespace
{
constexpr double bandEpsilon = 1e-9;
// Indexed by interval class, 0 to 6 semitones: one semitone is harshest at 1.0, six follows at
// 0.9, and five, which also covers seven, costs only 0.1.
constexpr std::array<double, 7> intervalDissonance{ 0.0, 1.0, 0.55, 0.2, 0.2, 0.1, 0.9 };
constexpr double bassDissonanceWeight = 1.3;
// The weights in hundredths: they add up to exactly 100, so that ten perfect sub-scores give
// exactly 1.
constexpr std::array<double, numSubScores> subScoreHundredths{ 18, 15, 14, 10, 10, 8, 8, 8, 5, 4 };
constexpr double boundaryStep = 0.125;
constexpr double phrasePenalty = 0.25;
constexpr double tempoPenaltySlope = 10.0;
constexpr double bandPenaltyFrom = 0.5;
constexpr double renderOverlapWeight = 0.35, renderHarmonyWeight = 0.35;
constexpr std::array<double, 6> confidenceWeights{ 3.0, 3.0, 1.5, 1.5, 1.0, 1.0 };

// Indexed directly by transition type, so the rows must keep the order of the type constants. The
// flag bars a type unless both tracks have stems.
constexpr TransitionTypeProfile typeProfiles[numTransitionTypes]{
    { "Standard Phrase Blend", false },
    { "Bass Swap", false },
    { "Drop Handoff", false },
    { "Double Drop", true },
    { "Breakdown to Intro", false },
    { "Vocal Handoff", true },
    { "Stem Replacement", true },
    { "Loop Extension", false },
    { "Echo Out", false },
};

double nonNegative (double v)
{
    return std::isfinite (v) && v > 0.0 ? v : 0.0;
}

// The remainder of a negative number is negative in C++, hence the added 12. For d = -7 this gives
// 5, and min (5, 7) = 5, so direction and octave drop out.
int intervalClass (int d)
{
    d = ((d % 12) + 12) % 12;
    return std::min (d, 12 - d);
}

bool isDropKind (int k)
{
    return k == drop || k == vocalDrop;
}
bool isIntroKind (int k)
{
    return k == intro || k == introWithGroove;
}
// A range test: it relies on the order of the section kind constants, and a kind inserted between
// these two would count as an ending.
bool isEndingKind (int k)
{
    return k >= breakdown && k <= outroWithGroove;
}
bool isVocalKind (int k)
{
    return k == vocalPart || k == vocalDrop;
}

// Infinity marks an unusable tempo, NaN included; evaluateCandidate turns it into a tempo fit of 0
// and a deviation of 100 percent.
double relativeDistance (double tempo, double bpm)
{
    if (!(bpm > 0.0) || !(tempo > 0.0))
        return std::numeric_limits<double>::infinity();
    return std::abs (tempo - bpm) / bpm;
}

// A phrase length of 0 or less becomes 1, which avoids a modulo by zero and makes every bar count
// as aligned.
bool phraseAligned (int bar, int phraseLength)
{
    return bar % std::max (1, phraseLength) == 0;
}

// On the boundary this is 1, four bars away 0.5, and from eight bars on 0. Negative distances also
// give 1 here, but evaluateCandidate rejects those candidates.
double boundaryCloseness (int barsToBoundary)
{
    return barsToBoundary < 1 ? 1.0 : clamp01 (1.0 - boundaryStep * barsToBoundary);
}

bool beatIndexUsable (int beatIndex)
{
    return beatIndex >= 0 && beatIndex % 4 == 0;
}
} // namespace

TransitionTypeProfile transitionTypeProfile (int type)
{
    if (type < 0 || type >= numTransitionTypes)
        type = echoOut;
    return typeProfiles[type];
}

std::vector<TransitionCandidate>
buildCandidateGrid (const std::vector<CuePoint>& cueOutsA, const std::vector<CuePoint>& cueInsB, double bpmB,
                    double bpmA, const std::vector<int>& lengths, const std::vector<int>& types,
                    const std::vector<double>& targetTempos, double tolerance)
{
    std::vector<TransitionCandidate> grid;
    if (cueOutsA.empty() || cueInsB.empty() || lengths.empty() || types.empty() || targetTempos.empty())
        return grid;

    // With a negative tolerance treated as 0, only a tempo equal to both tracks' BPM passes.
    const double tol = std::max (tolerance, 0.0);
    std::vector<double> tempos;
    for (double t : targetTempos)
        if (t > 0.0 && bpmB > 0.0 && bpmA > 0.0 && std::abs (t - bpmB) / bpmB <= tol &&
            std::abs (t - bpmA) / bpmA <= tol)
            tempos.push_back (t);
    if (tempos.empty())
        return grid;

    size_t positiveLengths = 0;
    for (int l : lengths)
        positiveLengths += l > 0 ? 1 : 0;
    grid.reserve (cueOutsA.size() * cueInsB.size() * positiveLengths * types.size() * tempos.size());
    // The cue pair must stay in the outer loops: selectTransitionCandidate compares neighbouring
    // candidates to reuse section scores, and another nesting would make it recompute them far
    // more often.
    for (const auto& out : cueOutsA)
        for (const auto& in : cueInsB)
            for (int length : lengths)
            {
                if (length <= 0)
                    continue;
                for (int type : types)
                    for (double t : tempos)
                        grid.push_back ({ out, in, length, type, t });
            }
    return grid;
}

// A NaN score becomes 0, which evaluateCandidate rejects. A finite time also matters to
// selectTransitionCandidate, whose check for an unchanged cue pair would never match on NaN.
CuePoint sanitizeCuePoint (const CuePoint& point)
{
    auto p = point;
    if (!std::isfinite (p.time))
        p.time = 0.0;
    p.midShare = clamp01 (p.midShare);
    p.lowLevel = clamp01 (p.lowLevel);
    p.level = clamp01 (p.level);
    p.score = clamp01 (p.score);
    return p;
}

// endBar is exclusive, and the first matching section wins if sections overlap. The pointer leads
// into data.sections, so it is valid only while that container lives unchanged; a bar outside all
// sections gives null.
const SectionProfile* sectionProfileAt (const TrackCueData& data, int bar)
{
    for (const auto& s : data.sections)
        if (s.firstBar <= bar && bar < s.endBar)
            return &s;
    return nullptr;
}

// Averages the smaller-to-larger ratio per band: 0.2 against 0.4 counts 0.5. Bands silent on both
// sides are left out of the average, so shared silence does not pass for similarity.
double bandSimilarity (const SectionProfile* a, const SectionProfile* b)
{
    if (a == nullptr || b == nullptr)
        return 0.0;
    double sum = 0.0;
    int counted = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const double x = nonNegative (a->bandProfile[i]), y = nonNegative (b->bandProfile[i]);
        const double hi = std::max (x, y);
        if (hi > bandEpsilon)
        {
            sum += std::min (x, y) / hi;
            ++counted;
        }
    }
    return counted > 0 ? sum / counted : 0.0;
}

// Cosine of the two profiles, so overall loudness cancels out. A profile without positive energy
// gives 0, which also avoids dividing by zero.
double chromaSimilarity (const std::array<double, 12>& a, const std::array<double, 12>& b)
{
    double dot = 0.0, na = 0.0, nb = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        const double x = nonNegative (a[i]), y = nonNegative (b[i]);
        dot += x * y;
        na += x * x;
        nb += y * y;
    }
    if (na == 0.0 || nb == 0.0)
        return 0.0;
    return clamp01 (dot / std::sqrt (na * nb));
}

// Averages the interval table over all pitch pairs, weighted by each pitch's share of its profile.
// If A is all on pitch 0 and B is split evenly between 0 and 1, the result is 0.5 * 0 + 0.5 * 1 =
// 0.5. Identical profiles can therefore still score above 0 when they hold several pitches, while
// a silent one gives 0.
double chromaDissonance (const std::array<double, 12>& a, const std::array<double, 12>& b)
{
    double sa = 0.0, sb = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        sa += nonNegative (a[i]);
        sb += nonNegative (b[i]);
    }
    if (sa == 0.0 || sb == 0.0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double pa = nonNegative (a[(size_t)i]) / sa;
        for (int j = 0; j < 12; ++j)
            sum += pa * (nonNegative (b[(size_t)j]) / sb) * intervalDissonance[(size_t)intervalClass (j - i)];
    }
    return clamp01 (sum);
}

// The lower confidence scales both dissonances, so uncertain analysis pulls harmony towards 1, not
// 0. Roots 0 and 7 at full confidence cost 1.3 * 0.1 = 0.13; with a chroma dissonance of 0.2,
// harmony is 0.67. A root outside 0..11, such as the -1 used for a missing section, skips the bass
// calculation.
HarmonicMatch harmonicMatch (const std::array<double, 12>& chromaA, const std::array<double, 12>& chromaB,
                             int bassRootA, int bassRootB, double confidenceA, double confidenceB)
{
    HarmonicMatch h;
    const double confidence = std::min (clamp01 (confidenceA), clamp01 (confidenceB));
    h.chromaSimilarity = chromaSimilarity (chromaA, chromaB);
    if (bassRootA >= 0 && bassRootA <= 11 && bassRootB >= 0 && bassRootB <= 11)
        h.bassDissonance =
            clamp01 (intervalDissonance[(size_t)intervalClass (bassRootB - bassRootA)] * confidence);
    h.chromaDissonance = clamp01 (chromaDissonance (chromaA, chromaB) * confidence);
    h.harmony = clamp01 (1.0 - (bassDissonanceWeight * h.bassDissonance + h.chromaDissonance));
    return h;
}

// The -1 lies outside the normal 0..1 range so that callers can tell a rejection from a poor
// score. Negative penalties count as 0 and cannot raise the score; NaN penalties are ignored.
double transitionScore (const std::array<double, numSubScores>& subScores,
                        const std::array<double, numPenalties>& penalties, bool hardRejected)
{
    if (hardRejected)
        return -1.0;
    double weighted = 0.0;
    for (size_t i = 0; i < subScores.size(); ++i)
        weighted += subScoreHundredths[i] * clamp01 (subScores[i]);
    double score = weighted / 100.0;
    for (double p : penalties)
        score -= std::isnan (p) ? 0.0 : std::max (0.0, p);
    return clamp01 (score);
}

// Rates how well a type fits the sections, levels, harmony, cue confidence and tempo. The value
// matters twice: it is a small sub-score in evaluateCandidate, where 0 also rejects the candidate,
// and it picks the final type in selectTransitionCandidate.
double typeSuitability (int type, const TypeContext& ctx)
{
    if (type < 0 || type >= numTransitionTypes)
        type = echoOut;
    if (transitionTypeProfile (type).needsStems && !ctx.stemsBoth)
        return 0.0;

    const double a = clamp01 (ctx.levelA), b = clamp01 (ctx.levelB), h = clamp01 (ctx.harmony),
                 q = clamp01 (ctx.confidence);
    const double pct = std::isfinite (ctx.tempoDeviationPercent) ? ctx.tempoDeviationPercent : 100.0;
    // Falls from 1 at equal tempo to 0.5 at 2 percent deviation and 0 from 4 percent on, in either
    // direction.
    const double m = clamp01 (1.0 - 0.25 * std::abs (pct));
    const int kA = ctx.kindA, kB = ctx.kindB;

    double v = 0.0;
    switch (type)
    {
    case standardPhraseBlend:
        v = (0.45 + 0.3 * h + 0.2 * clamp01 (1.0 - std::abs (a - b))) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m);
        break;
    // The quieter side decides the level term, which is full once both levels reach about 0.71.
    case bassSwapType:
        v = (0.3 + 0.35 * h + 0.3 * clamp01 (1.4 * std::min (a, b))) * (0.4 + 0.6 * q) * (0.4 + 0.6 * m);
        break;
    case dropHandoff:
    {
        double f = 0.15;
        // Order matters: the plain test on A must follow the two pairings, or a drop into a drop
        // or an intro would end at 0.15.
        if (isDropKind (kA) && isDropKind (kB))
            f = 1.0;
        else if (isDropKind (kA) && isIntroKind (kB))
            f = 0.7;
        else if (isDropKind (kA))
            f = 0.15;
        else if (isDropKind (kB))
            f = 0.45;
        v = (0.7 + 0.3 * clamp01 ((a + b) / 2.0)) * f * (0.85 + 0.15 * h) * (0.6 + 0.4 * q) * (0.6 + 0.4 * m);
        break;
    }
    // With stems present, this is the only type that can still reach 0: it needs two drops,
    // confidence and harmony both above 0.6, and a deviation under 4 percent. Confidence 0.8,
    // harmony 0.9 and equal tempo give 0.95 * 0.5 * 0.75 = 0.356.
    case doubleDrop:
        if (isDropKind (kA) && isDropKind (kB))
            v = 0.95 * clamp01 ((q - 0.6) / 0.4) * clamp01 ((h - 0.6) / 0.4) * m;
        break;
    case breakdownToIntro:
    {
        double hf = 0.4;
        if (isEndingKind (kA) && isIntroKind (kB))
            hf = 1.0;
        else if (isEndingKind (kA))
            hf = 0.6;
        else if (isIntroKind (kB))
            hf = 0.7;
        // Favours a falling level: equal levels give 0.4 + 0.6 * 0.2 = 0.52, and A 0.8 above B
        // gives the full 1. Tempo plays no part here.
        v = (0.4 + 0.6 * clamp01 (a - b + 0.2)) * hf * (0.7 + 0.3 * h) * (0.6 + 0.4 * q);
        break;
    }
    case vocalHandoff:
    {
        double vf = 0.3;
        if (isVocalKind (kA) && isVocalKind (kB))
            vf = 0.85;
        else if (isVocalKind (kA))
            vf = 0.45;
        else if (isVocalKind (kB))
            vf = 0.55;
        v = (0.5 + 0.5 * h) * vf * (0.5 + 0.5 * q) * (0.6 + 0.4 * m);
        break;
    }
    case stemReplacement:
        v = (0.35 + 0.35 * h + 0.25 * clamp01 (1.3 * std::min (a, b))) * (0.5 + 0.5 * q) * (0.5 + 0.5 * m);
        break;
    case loopExtension:
        v = (0.7 + 0.3 * h) * (isEndingKind (kA) ? 0.45 : 0.3) * (0.5 + 0.5 * q) * (0.5 + 0.5 * m);
        break;
    // Echo out lands here and stays above 0 for any input, so suitability alone never rejects it.
    default:
        v = std::max (0.05,
                      (0.8 + 0.2 * h) * (isEndingKind (kA) ? 0.3 : 0.2) * (0.7 + 0.3 * q) * (0.7 + 0.3 * m));
        break;
    }
    return clamp01 (v);
}

// Depends only on the tracks and the two cue bars, so one result serves all lengths, types and
// tempos of a cue pair. The section pointers lead into a and b, which must outlive it. A missing
// section is compared as an empty chroma with no bass root.
SectionPairScores sectionPairScores (const TransitionCandidate& c, const TrackCueData& a,
                                     const TrackCueData& b)
{
    static const std::array<double, 12> noChroma{};
    SectionPairScores p;
    p.sectionA = sectionProfileAt (a, c.cueOutA.bar);
    p.sectionB = sectionProfileAt (b, c.cueInB.bar);
    const auto* sa = p.sectionA;
    const auto* sb = p.sectionB;
    p.harmony =
        harmonicMatch (sa != nullptr ? sa->chroma : noChroma, sb != nullptr ? sb->chroma : noChroma,
                       sa != nullptr ? sa->bassRoot : -1, sb != nullptr ? sb->bassRoot : -1, 1.0, 1.0);
    p.bandSimilarity = bandSimilarity (sa, sb);
    return p;
}

CandidateEvaluation evaluateCandidate (const TransitionCandidate& c, const TrackCueData& a,
                                       const TrackCueData& b, double tolerance, bool stemsBoth)
{
    return evaluateCandidate (c, a, b, tolerance, stemsBoth, sectionPairScores (c, a, b));
}

// The pair must come from sectionPairScores with the same tracks and cue bars; nothing here checks
// that. The section pointers are passed on in the result.
CandidateEvaluation evaluateCandidate (const TransitionCandidate& c, const TrackCueData& a,
                                       const TrackCueData& b, double tolerance, bool stemsBoth,
                                       const SectionPairScores& pair)
{
    CandidateEvaluation ev;
    const auto* sa = pair.sectionA;
    const auto* sb = pair.sectionB;
    const auto& harmony = pair.harmony;
    const double similarity = pair.bandSimilarity;

    const bool alignedA = phraseAligned (c.cueOutA.bar, a.phraseLength);
    const bool alignedB = phraseAligned (c.cueInB.bar, b.phraseLength);
    const double phrase = alignedA && alignedB ? 1.0 : (alignedA || alignedB ? 0.5 : 0.0);
    const double boundary =
        (boundaryCloseness (c.cueOutA.barsToBoundary) + boundaryCloseness (c.cueInB.barsToBoundary)) / 2.0;

    // The track that has to stretch more decides, so a tempo perfect for one side cannot hide a
    // strain on the other.
    const double d =
        std::max (relativeDistance (c.targetTempo, a.bpm), relativeDistance (c.targetTempo, b.bpm));
    const bool finiteD = std::isfinite (d);
    // At tolerance 0.04, a deviation of 0.03 gives a fit of 0.25. The lower limit on the divisor
    // keeps a tolerance of 0 from dividing by zero.
    const double tempoFit = finiteD ? clamp01 (1.0 - d / std::max (tolerance, 1e-6)) : 0.0;
    const double deviation = finiteD ? d : 1.0;
    const double deviationPercent = finiteD ? d * 100.0 : 100.0;
    const double levelMatch = clamp01 (1.0 - std::abs (c.cueOutA.level - c.cueInB.level));

    TypeContext ctx;
    // The section under the cue bar takes precedence; the kind stored in the cue point is only the
    // fallback. selectTransitionCandidate follows the same rule when it picks the final type.
    ctx.kindA = sa != nullptr ? sa->kind : c.cueOutA.sectionKind;
    ctx.kindB = sb != nullptr ? sb->kind : c.cueInB.sectionKind;
    ctx.levelA = c.cueOutA.level;
    ctx.levelB = c.cueInB.level;
    ctx.harmony = harmony.harmony;
    ctx.stemsBoth = stemsBoth;
    ctx.confidence = std::min (c.cueOutA.score, c.cueInB.score);
    ctx.tempoDeviationPercent = deviationPercent;
    const double suitability = typeSuitability (c.transitionType, ctx);

    // The order must match subScoreHundredths, since transitionScore pairs them by index. Tempo
    // fit appears twice and so carries 18 of the 100 points.
    const std::array<double, numSubScores> subs{ phrase,
                                                 boundary,
                                                 harmony.harmony,
                                                 tempoFit,
                                                 levelMatch,
                                                 tempoFit,
                                                 clamp01 (1.0 -
                                                          std::min (c.cueOutA.midShare, c.cueInB.midShare)),
                                                 clamp01 (1.0 - harmony.bassDissonance),
                                                 clamp01 (1.0 - similarity),
                                                 suitability };
    // One cue off its phrase costs 0.09 through the halved sub-score plus the flat 0.25 here. The
    // tempo term adds 0.2 for a deviation of 0.05 at tolerance 0.03; candidates from
    // buildCandidateGrid with the same non-negative tolerance do not reach it.
    const std::array<double, numPenalties> penalties{
        0.0,
        std::max (0.0, similarity - bandPenaltyFrom),
        0.0,
        alignedA && alignedB ? 0.0 : phrasePenalty,
        deviation > tolerance ? std::min (1.0, tempoPenaltySlope * (deviation - tolerance)) : 0.0,
        0.0
    };
    // A hard rejection overrides all sub-scores: cues need a positive score, a non-negative
    // distance to the boundary and a beat index divisible by four, and the type must be possible.
    const bool rejected = c.cueOutA.score <= 0.0 || c.cueOutA.barsToBoundary < 0 ||
                          !beatIndexUsable (c.cueOutA.beatIndex) || c.cueInB.score <= 0.0 ||
                          c.cueInB.barsToBoundary < 0 || !beatIndexUsable (c.cueInB.beatIndex) ||
                          suitability <= 0.0;

    ev.planningScore = transitionScore (subs, penalties, rejected);
    ev.harmony = harmony.harmony;
    ev.levelMatch = levelMatch;
    ev.tempoFit = tempoFit;
    ev.phraseAlignment = phrase;
    ev.tempoDeviation = deviation;
    ev.typeSuitability = suitability;
    ev.sectionA = sa;
    ev.sectionB = sb;
    return ev;
}

// A missing section gives the best value, 1, because nothing can be held against the pair.
// Otherwise full band overlap and zero harmony each take off 0.35, so the result never drops below
// 0.3.
double predictRenderScore (const SectionProfile* a, const SectionProfile* b)
{
    if (a == nullptr || b == nullptr)
        return 1.0;
    double overlap = 0.0;
    for (size_t i = 0; i < 8; ++i)
    {
        const double x = nonNegative (a->bandProfile[i]), y = nonNegative (b->bandProfile[i]);
        const double hi = std::max (x, y);
        const double ratio = hi > 0.0 ? std::min (x, y) / hi : 0.0;
        // Squaring softens partial overlap: a ratio of 0.5 adds only 0.25. The sum is divided by
        // all eight bands, so silent ones lower the overlap, unlike in bandSimilarity.
        overlap += ratio * ratio;
    }
    overlap /= 8.0;
    const auto h = harmonicMatch (a->chroma, b->chroma, a->bassRoot, b->bassRoot, 1.0, 1.0);
    return clamp01 (1.0 - renderOverlapWeight * overlap - renderHarmonyWeight * (1.0 - h.harmony));
}

// The final weights add up to 1. Level and phrase enter through several terms: level counts 0.08 +
// 0.12 + 0.084 = 0.284 in total. Band similarity only lowers the result, through contrast and
// room, and a vocal overlap at full harmony costs 0.2 * 0.65 = 0.13.
double blendCompositeScore (double phraseAlignment, double harmony, double levelMatch, double bandSim,
                            double tempoFit, bool noVocalOverlap)
{
    const double p = clamp01 (phraseAlignment), h = clamp01 (harmony), l = clamp01 (levelMatch),
                 s = clamp01 (bandSim), t = clamp01 (tempoFit);
    const double flow = 0.6 * l + 0.4 * p;
    const double contrast = (l + (1.0 - s) + p) / 3.0;
    const double groove = 0.65 * t + 0.35 * p;
    const double tonal = noVocalOverlap ? h : h * 0.35;
    const double room = 1.0 - s;
    return clamp01 (0.24 * contrast + 0.12 * l + 0.2 * groove + 0.2 * tonal + 0.14 * flow + 0.1 * room);
}

// The weighted mean sets the tier from 1 to 4, but only if both flags are set; otherwise the tier
// is at most 1, however high the confidence.
TransitionConfidence transitionConfidence (const std::array<double, 6>& values, bool flagA, bool flagB)
{
    TransitionConfidence r;
    double sum = 0.0, weights = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        sum += confidenceWeights[i] * clamp01 (values[i]);
        weights += confidenceWeights[i];
    }
    r.confidence = clamp01 (sum / weights);

    const double c = r.confidence;
    int base = 1;
    if (c >= 0.8)
        base = clamp01 (values[5]) < 0.6 ? 3 : 4;
    else if (c >= 0.65)
        base = 3;
    else if (c >= 0.5)
        base = 2;

    if (flagA && flagB)
    {
        r.confidenceClass = c < 0.8 ? 1 : 0;
        r.tier = base;
    }
    else
    {
        // Without both flags, a confidence under 0.35 gives class 3 and tier 0, and anything
        // higher gives class 2 and tier 1.
        r.confidenceClass = c < 0.35 ? 3 : 2;
        r.tier = r.confidenceClass == 3 ? 0 : 1;
    }
    return r;
}
} // namespace automix
