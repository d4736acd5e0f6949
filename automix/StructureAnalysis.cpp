/*
 * Turns a waveform's overview envelopes into bars, labelled sections and rated phrase starts.
 * barFeatures averages the envelopes over each bar of the tempo grid, and its list feeds
 * buildPhraseStructure, which takes the sections from segmentSections and then looks for phrase
 * starts with a contrast measure of its own. Section starts, contrast peaks and both ends of the
 * track become candidates, which mergePhraseStarts thins out. The functions work on their
 * arguments alone and keep no state between calls.
 */
#include "automix/StructureAnalysis.h"

#include "automix/AutoMixMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace automix
{
namespace
{
constexpr double secondsPerBarAtOneBpm = 240.0;
constexpr double byteScale = 255.0;
// Smallest rise between neighbouring peak bytes, on their scale of 0 to 255, that is exceeded by
// an onset.
constexpr int onsetRise = 12;
constexpr double shareEpsilon = 1e-6;

// Segmentation
constexpr double noveltyLevelWeight = 0.5, noveltyBandWeight = 0.35, noveltyShareWeight = 0.4;
constexpr int minSectionBars = 4;
constexpr double boundaryThreshold = 0.45;
constexpr int maxPreDropBars = 4;
constexpr double preDropConfidence = 0.6;

// Labelling
constexpr double silentLevel = 0.08, silentOnsets = 0.05, silentLow = 0.05;
constexpr double buildUpRise = 0.28, buildUpMaxLevel = 0.7;
constexpr double dropLevel = 0.72, dropLow = 0.4, vocalDropShare = 0.4;
constexpr double vocalShare = 0.5, vocalLevel = 0.3;
constexpr double quietLevel = 0.28, quietLow = 0.3;
constexpr double grooveOnsets = 0.15;
constexpr double mediumLevel = 0.45;

// Phrase structure
constexpr int minPhraseBars = 12;
// One weight per feature column, in the order of the values array in buildPhraseStructure. They
// add up to 1, which keeps the contrast between 0 and 1.
constexpr std::array<double, 6> phraseWeights{ 0.24, 0.2, 0.13, 0.11, 0.16, 0.16 };
constexpr double wD2 = 0.45, wD4 = 0.35, wD8 = 0.2;
constexpr double startConfidence = 0.9, endConfidence = 0.88;
constexpr double sectionNoveltyWeight = 0.44, sectionConfidenceWeight = 0.48;
constexpr double peakNovelty = 0.52, peakNoveltyWeight = 0.58, peakBase = 0.22;
constexpr int minMergeDistance = 4;
constexpr double replaceMargin = 0.05;
constexpr double validMeanConfidence = 0.48;
constexpr size_t minValidStarts = 3;

double finiteClamp (double x)
{
    return clamp01 (x);
}

// The range includes from but not to. Frames outside the envelope are left out of the average
// instead of counting as silence, and a range wholly outside gives 0.
double meanOfBytes (const std::vector<std::uint8_t>& env, std::int64_t from, std::int64_t to)
{
    from = std::max<std::int64_t> (from, 0);
    to = std::min<std::int64_t> (to, (std::int64_t)env.size());
    if (to <= from)
        return 0.0;
    std::int64_t sum = 0;
    for (auto k = from; k < to; ++k)
        sum += env[(size_t)k];
    return (double)sum / (double)(to - from) / byteScale;
}

int phraseLengthFor (int bars)
{
    return bars < 32 ? 8 : (bars < 160 ? 16 : 32);
}
} // namespace

// Both ends are inclusive, unlike in meanOfBytes, and are cut to the list, so the mean covers only
// bars that exist.
double rangeMean (const std::vector<double>& values, int first, int last)
{
    if (values.empty())
        return 0.0;
    first = std::max (first, 0);
    last = std::min (last, (int)values.size() - 1);
    if (last < first)
        return 0.0;
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
        sum += values[(size_t)i];
    return sum / (double)(last - first + 1);
}

// Lays bars of four beats from the origin, each 240 / bpm seconds long, so 2 s at 120 bpm. A
// negative or non-finite origin becomes 0, and audio before the origin belongs to no bar. Unusable
// input gives an empty list.
std::vector<BarFeatures> barFeatures (const WaveformData* wave, double bpm, double origin, double duration)
{
    std::vector<BarFeatures> bars;
    if (wave == nullptr || !(wave->overviewRate > 0.0) || !std::isfinite (wave->overviewRate) ||
        !(bpm > 0.0) || !std::isfinite (bpm) || !(duration > 0.0) || !std::isfinite (duration) ||
        wave->overviewPeak.empty() || !std::isfinite (wave->overviewOffset))
        return bars;

    const auto& w = *wave;
    const double rate = w.overviewRate, t0 = w.overviewOffset;
    const double bar = secondsPerBarAtOneBpm / bpm;
    // A bar shorter than a frame measures nothing; with a sane tempo there is never more than
    // one bar per frame, which bounds the list by the waveform's size whatever the inputs say.
    if (bar * rate < 1.0)
        return bars;
    const double start = std::isfinite (origin) ? std::max (origin, 0.0) : 0.0;
    const auto length = (std::int64_t)w.overviewPeak.size();
    const auto maxBars = (size_t)length;

    for (std::int64_t i = 0;; ++i)
    {
        const double d = start + (double)i * bar;
        // A last bar is kept if at least half of it lies within the track: with 2 s bars from 0
        // and 61 s of audio, the bar from 60 to 62 s still counts.
        if (!(d + bar <= duration + bar / 2.0) || bars.size() >= maxBars)
            break;
        // Floor and ceiling take in each frame the bar touches, so a frame across a bar line
        // counts in both bars. At 10 frames per second and 1.875 s per bar, bar 0 covers frames 0
        // to 18 and bar 1 frames 18 to 37.
        const auto h = saturatingCast<std::int64_t> (std::floor ((d - t0) * rate));
        const auto e = saturatingCast<std::int64_t> (std::ceil ((d + bar - t0) * rate));

        BarFeatures f;
        f.low = meanOfBytes (w.overviewLow, h, e);
        f.mid = meanOfBytes (w.overviewMid, h, e);
        f.high = meanOfBytes (w.overviewHigh, h, e);
        f.level = meanOfBytes (w.overviewPeak, h, e);

        // Each frame is compared with the one before it, so frame 0 is skipped, and the first
        // frame of a later bar looks back into the previous bar.
        const auto from = std::max<std::int64_t> (h, 1), to = std::min (e, length);
        if (to > from)
        {
            std::int64_t rises = 0;
            for (auto k = from; k < to; ++k)
                if ((int)w.overviewPeak[(size_t)k] - (int)w.overviewPeak[(size_t)k - 1] > onsetRise)
                    ++rises;
            f.onsetRate = (double)rises / (double)(to - from);
        }
        // The epsilon gives a silent bar a share of 0 instead of 0 divided by 0.
        f.midShare = clamp01 (f.mid / (f.mid + f.low + f.high + shareEpsilon));
        bars.push_back (f);
    }
    return bars;
}

// Only the level is stretched over the track's own range; the other columns stay absolute. With
// levels from 0.2 to 0.7, a bar at 0.45 becomes 0.5. The level limits in labelSection are
// therefore relative to the track.
SectionColumns sectionColumns (const std::vector<BarFeatures>& bars)
{
    SectionColumns c;
    const auto n = bars.size();
    c.normalisedLevel.resize (n);
    c.midShare.resize (n);
    c.low.resize (n);
    c.onsetRate.resize (n);
    double lo = 0.0, hi = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double level = finiteClamp (bars[i].level);
        c.normalisedLevel[i] = level;
        lo = i == 0 ? level : std::min (lo, level);
        hi = i == 0 ? level : std::max (hi, level);
        c.midShare[i] = finiteClamp (bars[i].midShare);
        c.low[i] = finiteClamp (bars[i].low);
        c.onsetRate[i] = finiteClamp (bars[i].onsetRate);
    }
    // A track of even level has no range to stretch; each bar then gets 0.
    const double span = std::max (hi - lo, shareEpsilon);
    for (auto& v : c.normalisedLevel)
        v = (v - lo) / span;
    return c;
}

// Judges bars a to b, both inclusive, by their column means. The first matching test wins, so the
// order matters: silence comes before the quiet kinds whose limits it also meets, and drops come
// before vocal parts for the same reason.
StructureSection labelSection (int a, int b, const SectionColumns& cols)
{
    const int n = cols.barCount();
    StructureSection s;
    s.firstBar = a;
    s.lastBar = b;

    const double c = rangeMean (cols.normalisedLevel, a, b);
    const double d = rangeMean (cols.midShare, a, b);
    const double e = rangeMean (cols.low, a, b);
    const double f = rangeMean (cols.onsetRate, a, b);
    const int q = std::max ((b - a + 1) / 4, 1);
    // The closing quarter minus the opening quarter: in a section of 16 bars, the last four
    // against the first four.
    const double rise =
        rangeMean (cols.normalisedLevel, b - q + 1, b) - rangeMean (cols.normalisedLevel, a, a + q - 1);
    s.level = c;
    s.rise = rise;
    s.midShare = d;
    s.low = e;
    s.onsetRate = f;

    // In a track of 100 bars, a section ends early if its last bar is before bar 80.
    const int fifth = n / 5;
    const bool endsEarly = b < n - std::max (fifth, 1);
    double confidence = 0.5;
    if (c < silentLevel && f < silentOnsets && e < silentLow)
    {
        s.kind = silence;
        confidence = 0.9;
    }
    else if (rise > buildUpRise && c < buildUpMaxLevel)
    {
        s.kind = buildUp;
        confidence = 0.6 + std::min (rise, 0.3);
    }
    else if (c >= dropLevel && e >= dropLow)
    {
        s.kind = d >= vocalDropShare ? vocalDrop : drop;
        // Confidence grows with the distance from the limit, up to a cap: a level of 0.9 gives 0.7
        // + 0.18 = 0.88.
        confidence = 0.7 + std::min (c - dropLevel, 0.25);
    }
    else if (d >= vocalShare && c >= vocalLevel)
    {
        s.kind = vocalPart;
        confidence = 0.55 + std::min (d - vocalShare, 0.3);
    }
    else if (c < quietLevel && e < quietLow)
    {
        const bool groove = f > grooveOnsets;
        // Quiet sections differ by position: those that start in about the first fifth are intros,
        // later ones are outros if they reach the last fifth and breakdowns if not. Onsets split
        // only intros and outros.
        if (a > fifth)
            s.kind = endsEarly ? breakdown : (groove ? outroWithGroove : outro);
        else
            s.kind = groove ? introWithGroove : intro;
        confidence = 0.6;
    }
    else
    {
        // What is left is told apart by level and end position alone, so a middling section at the
        // very start becomes a break, not an intro.
        s.kind = c < mediumLevel ? (endsEarly ? breakSection : outro) : mainPart;
        confidence = 0.5;
    }
    s.confidence = finiteClamp (confidence);
    return s;
}

// Cuts the track where neighbouring bars differ most, then labels each piece. The sections follow
// each other without gaps, cover each bar once and, if there is more than one, are at least four
// bars long.
SectionList segmentSections (const std::vector<BarFeatures>& bars)
{
    SectionList list;
    const int n = (int)bars.size();
    if (n == 0)
        return list;

    const auto cols = sectionColumns (bars);
    std::vector<double> low ((size_t)n), mid ((size_t)n), high ((size_t)n);
    for (size_t i = 0; i < (size_t)n; ++i)
    {
        mid[i] = finiteClamp (bars[i].mid);
        high[i] = finiteClamp (bars[i].high);
    }

    std::vector<double> novelty ((size_t)n, 0.0);
    for (size_t i = 1; i < (size_t)n; ++i)
    {
        const double dl = std::abs (cols.normalisedLevel[i] - cols.normalisedLevel[i - 1]);
        const double db = std::abs (cols.low[i] - cols.low[i - 1]) + std::abs (mid[i] - mid[i - 1]) +
                          std::abs (high[i] - high[i - 1]);
        const double ds = std::abs (cols.midShare[i] - cols.midShare[i - 1]);
        // The band differences are averaged over three bands. The weights add up to more than 1,
        // hence the clamp below.
        const double v = noveltyLevelWeight * dl + noveltyBandWeight * db / 3.0 + noveltyShareWeight * ds;
        novelty[i] = std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
    }
    // Bar 0 has a novelty of 0, so the threshold is 45 percent of the largest jump, or 0.18 for a
    // jump of 0.4. The minimum span keeps it above 0, so a track without any change is not cut.
    const auto [loIt, hiIt] = std::minmax_element (novelty.begin(), novelty.end());
    const double threshold = *loIt + boundaryThreshold * std::max (*hiIt - *loIt, 1e-6);

    std::vector<int> boundaries{ 0 };
    for (int i = 1; i < n; ++i)
    {
        if (i - boundaries.back() < minSectionBars)
            continue;
        // Leaves four bars for the last section and keeps the look at bar i + 1 inside the list.
        if (n - i < minSectionBars)
            break;
        const double v = novelty[(size_t)i];
        // Equal neighbours pass. The scan runs from left to right, so an accepted boundary hides
        // the next three bars even if one of them has a stronger jump.
        if (v >= threshold && v >= novelty[(size_t)i - 1] && v >= novelty[(size_t)i + 1])
            boundaries.push_back (i);
    }

    for (size_t k = 0; k < boundaries.size(); ++k)
    {
        const int last = k + 1 < boundaries.size() ? boundaries[k + 1] - 1 : n - 1;
        list.sections.push_back (labelSection (boundaries[k], last, cols));
    }

    // Runs after the labelling because the new kind depends on the section that follows. With
    // sections of at least four bars, only a break or breakdown of exactly four qualifies.
    for (size_t k = 0; k + 1 < list.sections.size(); ++k)
    {
        auto& s = list.sections[k];
        const int next = list.sections[k + 1].kind;
        if ((s.kind == breakdown || s.kind == breakSection) && (next == drop || next == vocalDrop) &&
            s.lastBar - s.firstBar + 1 <= maxPreDropBars)
        {
            s.kind = preDrop;
            s.confidence = std::max (preDropConfidence, s.confidence);
        }
    }

    // A plain count from bar 0, independent of the boundaries found: 100 bars give steps of 16.
    // buildPhraseStructure takes only the sections and leaves this grid aside.
    list.phraseLength = phraseLengthFor (n);
    for (int b = 0; b < n; b += list.phraseLength)
        list.phraseGrid.push_back (b);
    return list;
}

// Returns the starts in ascending order and at least four bars apart, except that the end marker
// at bar n is kept however close it is to the one before.
std::vector<PhraseStart> mergePhraseStarts (std::vector<PhraseStart> candidates, int n)
{
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const PhraseStart& x, const PhraseStart& y)
                      { return x.bar != y.bar ? x.bar < y.bar : x.confidence > y.confidence; });

    std::vector<PhraseStart> starts;
    for (const auto& c : candidates)
    {
        if (starts.empty())
        {
            starts.push_back (c);
            continue;
        }
        auto& last = starts.back();
        if (c.bar == last.bar)
        {
            // The sort puts the highest confidence first, so a further candidate on the same bar
            // normally adds no more than its strong flag.
            if (c.confidence > last.confidence)
                last = c;
            else
                last.strong = last.strong || c.strong;
        }
        else if (c.bar >= last.bar + minMergeDistance || c.bar == n)
            starts.push_back (c);
        else if (last.bar == 0)
            continue;
        else if (c.confidence > last.confidence + replaceMargin || (c.strong && !last.strong))
            last = c;
    }

    return starts;
}

// With fewer than 12 bars only the bar count is filled in.
PhraseStructure buildPhraseStructure (const std::vector<BarFeatures>& bars)
{
    PhraseStructure ps;
    const int n = (int)bars.size();
    ps.barCount = n;
    if (n < minPhraseBars)
        return ps;

    ps.sections = segmentSections (bars).sections;

    // Feature matrix, each column min-max normalised over the track.
    constexpr size_t numColumns = phraseWeights.size();
    std::array<std::vector<double>, numColumns> m;
    for (auto& col : m)
        col.resize ((size_t)n);
    for (size_t i = 0; i < (size_t)n; ++i)
    {
        const auto& b = bars[i];
        const double values[numColumns]{ b.level, b.low, b.mid, b.high, b.onsetRate, b.midShare };
        for (size_t c = 0; c < numColumns; ++c)
            m[c][i] = finiteClamp (values[c]);
    }
    for (auto& col : m)
    {
        const auto [lo, hi] = std::minmax_element (col.begin(), col.end());
        const double l = *lo, span = *hi - *lo;
        // A column that hardly varies becomes 0 throughout and so adds nothing to the contrast.
        for (auto& v : col)
            v = span > 1e-6 ? (v - l) / span : 0.0;
    }

    // Windows of at most 8 bars on either side: summed directly.
    auto contrast = [&] (int i, int k)
    {
        if (i < k || i + k > n)
            return 0.0;
        double d = 0.0;
        for (size_t c = 0; c < numColumns; ++c)
        {
            double before = 0.0, after = 0.0;
            for (int j = i - k; j < i; ++j)
                before += m[c][(size_t)j];
            for (int j = i; j < i + k; ++j)
                after += m[c][(size_t)j];
            d += phraseWeights[c] * std::abs (before / k - after / k);
        }
        return std::isfinite (d) ? std::clamp (d, 0.0, 1.0) : 0.0;
    };

    std::vector<double> novelty ((size_t)n + 1, 0.0);
    for (int i = 1; i < n; ++i)
        novelty[(size_t)i] = wD2 * contrast (i, 2) + wD4 * contrast (i, 4) + wD8 * contrast (i, 8);
    // Scaling by the largest value makes the strongest change 1, so the confidences below are
    // relative to the track. Without any change the division is skipped.
    const double top = *std::max_element (novelty.begin(), novelty.end());
    if (top > 1e-6)
        for (auto& v : novelty)
            v /= top;

    std::vector<PhraseStart> candidates;
    auto clampConf = [] (double v) { return finiteClamp (v); };
    // Bar 0 and the end marker have fixed confidences. The marker at n lies one past the last bar,
    // so code that needs a real bar has to skip it.
    candidates.push_back ({ 0, startConfidence, true });
    for (const auto& s : ps.sections)
        if (s.firstBar >= 1 && s.firstBar < n)
        {
            // Starts on a multiple of 8 or 4 bars get a bonus: novelty 0.5 and section confidence
            // 0.5 at bar 16 give 0.22 + 0.24 + 0.08 = 0.54.
            const double bonus = s.firstBar % 8 == 0 ? 0.08 : (s.firstBar % 4 == 0 ? 0.04 : 0.0);
            candidates.push_back ({ s.firstBar,
                                    clampConf (sectionNoveltyWeight * novelty[(size_t)s.firstBar] +
                                               sectionConfidenceWeight * s.confidence + bonus),
                                    true });
        }
    if (n >= 8)
        for (int j = 4; j <= n - 4; ++j)
        {
            const double v = novelty[(size_t)j];
            // Adds changes that did not become a section boundary. Their confidence runs from
            // about 0.52 to 0.9, and as they are not strong, a section start less than four bars
            // later replaces them.
            if (v >= peakNovelty && v >= novelty[(size_t)j - 1] && v >= novelty[(size_t)j + 1])
            {
                const double bonus = j % 8 == 0 ? 0.1 : (j % 4 == 0 ? 0.05 : 0.0);
                candidates.push_back ({ j, clampConf (peakNoveltyWeight * v + peakBase + bonus), false });
            }
        }
    candidates.push_back ({ n, endConfidence, true });

    ps.phraseStarts = mergePhraseStarts (std::move (candidates), n);
    const auto& starts = ps.phraseStarts;
    double sum = 0.0;
    int count = 0;
    // The two ends are left out because their fixed confidences would lift the mean.
    for (const auto& s : starts)
        if (s.bar >= 1 && s.bar < n)
        {
            sum += s.confidence;
            ++count;
        }
    ps.meanConfidence = count > 0 ? sum / count : 0.0;
    // Both ends are in the list by now, so three starts mean at least one inside the track.
    ps.valid = starts.size() >= minValidStarts && ps.meanConfidence >= validMeanConfidence;
    return ps;
}
} // namespace automix
