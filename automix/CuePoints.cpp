/*
 * Turns a track's section list, overview envelopes and audio into section profiles and a
 * bar-ordered list of scored cue points. buildTrackCueData drives it: the profiles come first,
 * since the cue rules read only those and a bar grid. Each rule that matches a section proposes a
 * bar, makeCuePoint rejects bars outside the track and fills in the rest, and a final sort keeps
 * one cue per bar. The audio path cuts a short mono window, measures note powers with Goertzel
 * filters and folds them into twelve pitch classes. Nothing is kept between calls except one
 * cached processor check.
 */
#include "automix/CuePoints.h"

#include "automix/AutoMixMath.h"
#include "core/LoadedTrack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace automix
{
namespace
{
// Four beats of 60 seconds each: dividing by the tempo gives the bar length, so 120 BPM yields 2
// seconds.
constexpr double secondsPerBarAtOneBpm = 240.0;
constexpr double byteScale = 255.0;
constexpr double profileWindowSeconds = 2.0;
constexpr double reducedRate = 11025.0;
// MIDI note numbers. These run from about 65 Hz to 2093 Hz, well below half of the reduced rate.
constexpr int chromaFirstNote = 36, chromaLastNote = 96;
constexpr int bassFirstNote = 24, bassLastNote = 48;
constexpr int beatsPerBar = 4;

// One row of the cue tables. A section proposes a cue for each row whose kind equals its own.
struct Rule
{
    int kind;
    bool atEnd; // the cue sits on the section's end bar instead of its first bar
    double score;
};

// Where the outgoing track may be left, by section kind.
constexpr Rule cueOutRules[]{
    { vocalPart, true, 0.7 },         { drop, true, 0.85 },      { vocalDrop, true, 0.75 },
    { breakSection, true, 0.75 },     { breakdown, false, 0.8 }, { outro, false, 0.95 },
    { outroWithGroove, false, 0.95 },
};
// Bars counted back from the track's bar count, whatever the sections are. With 128 bars the
// proposals are 120, 112 and 96.
constexpr struct
{
    int barsBeforeEnd;
    double score;
} cueOutBeforeEnd[]{ { 8, 0.7 }, { 16, 0.6 }, { 32, 0.5 } };

// Where the incoming track may come in, by section kind (always its first bar).
constexpr Rule cueInRules[]{
    { intro, false, 0.9 }, { introWithGroove, false, 0.95 }, { vocalPart, false, 0.7 },
    { drop, false, 0.85 }, { vocalDrop, false, 0.75 },       { breakSection, false, 0.75 },
};
// Lead-ins ahead of a drop, scored lower the longer they are. They apply to sections of kind drop
// only, not vocalDrop.
constexpr struct
{
    int barsBefore;
    double score;
} cueInBeforeDrop[]{ { 8, 0.8 }, { 16, 0.7 }, { 32, 0.6 } };

// Equal temperament around note 69 at 440 Hz; twelve notes down halves it, so note 57 is 220 Hz.
double noteFrequency (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Goertzel recursions of a group of notes over the same samples, held in vector registers:
// N vectors of W doubles. Every lane computes (x + c s1) - s2 in double precision, exactly as a
// scalar loop would (no fused multiply-add), so the vector width never changes a result.
template <typename V, int N>
__attribute__ ((always_inline)) inline void
goertzelGroup (const float* x, size_t count, const double* coefficients, double* s1Out, double* s2Out)
{
    // Lanes per vector. N * W must equal groupLanes, because the callers' arrays hold exactly that
    // many notes.
    constexpr int W = (int)(sizeof (V) / sizeof (double));
    // Zeroed whole: lane-wise stores into an uninitialised vector read its other lanes.
    V c[N]{}, s1[N]{}, s2[N]{};
    for (int k = 0; k < N; ++k)
        for (int w = 0; w < W; ++w)
            c[k][w] = coefficients[k * W + w];
    for (size_t i = 0; i < count; ++i)
    {
        // Adding a scalar to a zero vector copies the sample into every lane.
        const V v = V{} + (double)x[i];
        for (int k = 0; k < N; ++k)
        {
            // s2 has to take the old s1 before s1 is overwritten; swapping the two assignments
            // would destroy the recursion's memory of two samples back.
            const V s0 = v + c[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    for (int k = 0; k < N; ++k)
        for (int w = 0; w < W; ++w)
        {
            s1Out[k * W + w] = s1[k][w];
            s2Out[k * W + w] = s2[k][w];
        }
}

using Double2 = double __attribute__ ((vector_size (16)));
using Double4 = double __attribute__ ((vector_size (32)));
// Must match both instantiations below: 4 vectors of 4 doubles and 8 vectors of 2.
constexpr int groupLanes = 16;

// Sixteen notes per pass: four AVX2 registers each, or eight SSE2 ones.
__attribute__ ((target ("avx2"))) void goertzelGroupWide (const float* x, size_t count, const double* c,
                                                          double* s1, double* s2)
{
    // The forced inlining compiles the template's body under this function's AVX2 target. It may
    // therefore run only after the processor check has passed.
    goertzelGroup<Double4, 4> (x, count, c, s1, s2);
}

void goertzelGroupPlain (const float* x, size_t count, const double* c, double* s1, double* s2)
{
    goertzelGroup<Double2, 8> (x, count, c, s1, s2);
}

void goertzelPowers (const float* x, size_t count, double rate, int first, int last, double* out)
{
    // Checked on the first call and reused afterwards.
    static const bool wide = __builtin_cpu_supports ("avx2");
    detail::goertzelPowers (x, count, rate, first, last, out, wide);
}
} // namespace

namespace detail
{
// Needs count above zero, since the powers are divided by it, and room in out for last - first + 1
// values. out[0] belongs to note first.
void goertzelPowers (const float* x, size_t count, double rate, int first, int last, double* out, bool wide)
{
    // A caller's request for the wide variant is honoured only where the processor supports it;
    // otherwise the plain one runs.
    wide = wide && __builtin_cpu_supports ("avx2");
    // Notes 24 to 96 are 73 notes, so five passes run, and the last one, from base 88, uses nine
    // of its sixteen lanes.
    for (int base = first; base <= last; base += groupLanes)
    {
        double c[groupLanes], s1[groupLanes], s2[groupLanes];
        for (int l = 0; l < groupLanes; ++l)
        {
            const int note = base + l;
            const double f = noteFrequency (note);
            // Lanes past the last note, or at or above half the sample rate, still run but with
            // coefficient 0. Their states are ignored below.
            c[l] = note <= last && f < rate / 2.0 ? 2.0 * std::cos (2.0 * M_PI * f / rate) : 0.0;
        }
        if (wide)
            goertzelGroupWide (x, count, c, s1, s2);
        else
            goertzelGroupPlain (x, count, c, s1, s2);
        // The second condition keeps the padding lanes of the last group from writing past the end
        // of out.
        for (int l = 0; l < groupLanes && base + l <= last; ++l)
        {
            const int note = base + l;
            double p = 0.0;
            if (noteFrequency (note) < rate / 2.0)
            {
                // Squared magnitude at the note's frequency, taken from the two final states
                // alone. Dividing by count scales all notes alike, so it cancels out once bins are
                // normalised.
                p = s1[l] * s1[l] + s2[l] * s2[l] - c[l] * s1[l] * s2[l];
                p /= (double)count;
                // Written as a negation so that NaN becomes 0 along with small negative rounding
                // results; one NaN would otherwise spoil the whole sum of bins.
                if (!(p > 0.0))
                    p = 0.0;
            }
            out[note - first] = p;
        }
    }
}

} // namespace detail

namespace
{
// Scales the bins to sum to 1. Silence leaves them all zero instead of dividing by zero.
void normaliseBins (std::array<double, 12>& bins)
{
    double sum = 0.0;
    for (double v : bins)
        sum += v;
    if (sum > 0.0)
        for (auto& v : bins)
            v /= sum;
}

// Prefers the first section that contains the bar. In a gap or past the last end it falls back to
// the latest-starting section before the bar. With sections 0..16 and 16..32 (ends exclusive), bar
// 16 and bar 40 both give the second. Returns nullptr if every section starts later.
const SectionProfile* sectionAt (const std::vector<SectionProfile>& sections, int bar)
{
    for (const auto& s : sections)
        if (s.firstBar <= bar && bar < s.endBar)
            return &s;
    const SectionProfile* best = nullptr;
    for (const auto& s : sections)
        if (s.firstBar <= bar && (best == nullptr || s.firstBar > best->firstBar))
            best = &s;
    return best;
}

// Takes the maximum over all sections rather than the last one's end, so it does not depend on
// their order. Gives 0 for an empty list.
int largestEndBar (const std::vector<SectionProfile>& sections)
{
    int end = 0;
    for (const auto& s : sections)
        end = std::max (end, s.endBar);
    return end;
}

// Drops bars that makeCuePoint rejects, which lets the rule loops propose negative or too late
// bars without checking them.
void addCue (std::vector<CuePoint>& out, int bar, double score, const std::vector<SectionProfile>& sections,
             const CueGrid& grid, int barCount)
{
    if (auto p = makeCuePoint (bar, score, sections, grid.barOrigin, grid.secondsPerBar, grid.phraseLength,
                               barCount))
        out.push_back (*p);
}
} // namespace

std::optional<CuePoint> makeCuePoint (int bar, double score, const std::vector<SectionProfile>& sections,
                                      double barOrigin, double secondsPerBar, int phraseLength, int barCount)
{
    // The negated comparisons reject NaN too. Valid bars are 0 to barCount - 1, so a bar count of
    // 0 yields no cue at all.
    if (!(barOrigin >= 0.0) || !std::isfinite (barOrigin) || !(secondsPerBar > 0.0) ||
        !std::isfinite (secondsPerBar) || bar < 0 || bar > barCount - 1)
        return std::nullopt;

    CuePoint p;
    p.time = barOrigin + bar * secondsPerBar;
    // Multiplied as double so that a large bar cannot overflow int before the cast.
    p.beatIndex = saturatingCast<int> ((double)beatsPerBar * bar);
    p.bar = bar;
    p.phraseIndex = bar / std::max (1, phraseLength);
    // The section starting at this bar describes the cue, so a cue on one section's end bar
    // carries the kind and levels of the section that follows. Without a section the fields stay
    // 0.
    if (const auto* s = sectionAt (sections, bar))
    {
        p.sectionKind = s->kind;
        p.midShare = clamp01 (s->midShare);
        p.lowLevel = clamp01 (s->lowLevel);
        p.level = clamp01 (s->level);
    }
    // Distance to the nearest section edge strictly after the bar. With edges at 0, 16 and 48, bar
    // 8 gives 8 and bar 16 gives 32. A result of 0 means that no edge lies ahead.
    int nearest = std::numeric_limits<int>::max();
    for (const auto& s : sections)
        for (int edge : { s.firstBar, s.endBar })
            if (edge > bar)
                nearest = std::min (nearest, edge - bar);
    p.barsToBoundary = nearest == std::numeric_limits<int>::max() ? 0 : nearest;
    p.score = clamp01 (score);
    return p;
}

// The larger of the sections' end and the whole bars that fit after the origin. A 242 second track
// with origin 2 and 2 second bars has 120. An unusable grid leaves the sections' count alone.
int trackBarCount (const std::vector<SectionProfile>& sections, double barOrigin, double secondsPerBar,
                   double duration)
{
    int count = largestEndBar (sections);
    if (barOrigin >= 0.0 && std::isfinite (barOrigin) && secondsPerBar > 0.0 &&
        std::isfinite (secondsPerBar) && duration > barOrigin)
        count = std::max (count, saturatingCast<int> (std::floor ((duration - barOrigin) / secondsPerBar)));
    return count;
}

// Sorting puts the best score first within each bar, so the erase, which keeps the first of equal
// neighbours, retains the highest-scored cue. The sort must come first, as unique compares
// adjacent elements only.
void sortUniqueCuePoints (std::vector<CuePoint>& points)
{
    std::stable_sort (points.begin(), points.end(),
                      [] (const CuePoint& a, const CuePoint& b)
                      { return a.bar != b.bar ? a.bar < b.bar : a.score > b.score; });
    points.erase (std::unique (points.begin(), points.end(),
                               [] (const CuePoint& a, const CuePoint& b) { return a.bar == b.bar; }),
                  points.end());
}

// The duration counts here, so bars of audio after the last section are still usable. A cue on the
// final section's end bar survives only if such bars exist.
std::vector<CuePoint> cueOutCandidates (const std::vector<SectionProfile>& sections, const CueGrid& grid,
                                        double duration)
{
    const int barCount = trackBarCount (sections, grid.barOrigin, grid.secondsPerBar, duration);
    std::vector<CuePoint> out;
    for (const auto& s : sections)
        for (const auto& rule : cueOutRules)
            if (rule.kind == s.kind)
                addCue (out, rule.atEnd ? s.endBar : s.firstBar, rule.score, sections, grid, barCount);
    // On a 12 bar track only bar 4 survives; the other two come out negative and are rejected.
    for (const auto& e : cueOutBeforeEnd)
        addCue (out, barCount - e.barsBeforeEnd, e.score, sections, grid, barCount);
    sortUniqueCuePoints (out);
    return out;
}

// Bars are bounded by the sections alone, without the track's duration.
std::vector<CuePoint> cueInCandidates (const std::vector<SectionProfile>& sections, const CueGrid& grid)
{
    const int barCount = largestEndBar (sections);
    std::vector<CuePoint> out;
    for (const auto& s : sections)
        for (const auto& rule : cueInRules)
            if (rule.kind == s.kind)
            {
                addCue (out, s.firstBar, rule.score, sections, grid, barCount);
                // A drop at bar 16 proposes bar 8 at 0.8 and bar 0 at 0.7, while bar -16 is
                // rejected. An intro at bar 0 scores 0.9 and replaces the 0.7 when duplicates are
                // removed.
                if (s.kind == drop)
                    for (const auto& e : cueInBeforeDrop)
                        addCue (out, s.firstBar - e.barsBefore, e.score, sections, grid, barCount);
            }
    sortUniqueCuePoints (out);
    return out;
}

// Cuts a time range out of the track, mixes it to mono and lowers its rate. Unusable input or an
// empty range gives no samples and a rate of 0.
MonoWindow readMonoWindow (const LoadedTrack* track, double from, double to, double longestWindow)
{
    MonoWindow w;
    if (track == nullptr || !std::isfinite (from) || !std::isfinite (to) || !std::isfinite (longestWindow))
        return w;
    const double rate = track->sampleRate;
    const int channels = track->audio.getNumChannels();
    // The smaller of the stated length and the buffer's real one, so that reads stay inside the
    // buffer.
    const auto length = std::min<std::int64_t> (track->numSamples, track->audio.getNumSamples());
    if (!(rate > 0.0) || !std::isfinite (rate) || channels < 1 || length <= 0)
        return w;

    const auto first = std::clamp<std::int64_t> (
        saturatingCast<std::int64_t> (std::floor (std::max (from, 0.0) * rate)), 0, length);
    auto end = std::clamp<std::int64_t> (saturatingCast<std::int64_t> (std::ceil (std::max (to, 0.0) * rate)),
                                         0, length);
    // The cap shortens the window from its end; the start stays put.
    const auto most = saturatingCast<std::int64_t> (std::floor (std::max (longestWindow, 0.0) * rate));
    end = std::min (end, first + std::max<std::int64_t> (most, 0));
    if (end <= first)
        return w;

    // Samples averaged into one. 44100 Hz gives 4 and exactly 11025 Hz; 48000 Hz also gives 4 but
    // 12000 Hz, so the true resulting rate is stored for the filters.
    const int block = std::max (1, (int)std::round (rate / reducedRate));
    // Whole blocks only: a trailing remainder is dropped, and a range shorter than one block
    // leaves samples empty although the rate is set.
    const auto blocks = (end - first) / block;
    w.sampleRate = rate / block;
    w.samples.resize ((size_t)blocks);
    const float* left = track->audio.getReadPointer (0);
    const float* right = track->audio.getReadPointer (channels >= 2 ? 1 : 0);
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        double sum = 0.0;
        const auto at = first + b * block;
        for (int k = 0; k < block; ++k)
        {
            const auto i = (size_t)(at + k);
            sum += channels >= 2 ? ((double)left[i] + (double)right[i]) * 0.5 : (double)left[i];
        }
        w.samples[(size_t)b] = (float)(sum / block);
    }
    return w;
}

std::array<double, 12> goertzelChroma (const float* samples, size_t count, double sampleRate, int firstNote,
                                       int lastNote)
{
    std::array<double, 12> bins{};
    if (samples == nullptr || count == 0 || !(sampleRate > 0.0) || !std::isfinite (sampleRate) ||
        lastNote < firstNote)
        return bins;
    std::vector<double> powers ((size_t)(lastNote - firstNote + 1));
    goertzelPowers (samples, count, sampleRate, firstNote, lastNote, powers.data());
    // Folds octaves together. Adding 12 before the second modulo keeps negative notes in range: -1
    // lands in bin 11.
    for (int k = firstNote; k <= lastNote; ++k)
        bins[(size_t)(((k % 12) + 12) % 12)] += powers[(size_t)(k - firstNote)];
    normaliseBins (bins);
    return bins;
}

SpectralSnapshot spectralSnapshot (const LoadedTrack* track, double from, double to, double longestWindow)
{
    SpectralSnapshot snap;
    const auto w = readMonoWindow (track, from, to, longestWindow);
    // Also keeps a zero count away from the division in goertzelPowers.
    if (w.samples.empty() || !(w.sampleRate > 0.0))
        return snap;

    // One pass over every note from the bass range to the top of the chroma range; both sums
    // read the same powers that separate passes would compute.
    constexpr int first = std::min (bassFirstNote, chromaFirstNote),
                  last = std::max (bassLastNote, chromaLastNote);
    double powers[last - first + 1];
    goertzelPowers (w.samples.data(), w.samples.size(), w.sampleRate, first, last, powers);

    for (int k = chromaFirstNote; k <= chromaLastNote; ++k)
        snap.chroma[(size_t)(k % 12)] += powers[k - first];
    normaliseBins (snap.chroma);

    std::array<double, 12> bass{};
    for (int k = bassFirstNote; k <= bassLastNote; ++k)
        bass[(size_t)(k % 12)] += powers[k - first];
    normaliseBins (bass);
    // The strict comparison lets the lowest pitch class win a tie and leaves bassRoot at -1 when
    // the bass range is silent.
    double best = 0.0;
    for (int pc = 0; pc < 12; ++pc)
        if (bass[(size_t)pc] > best)
        {
            best = bass[(size_t)pc];
            snap.bassRoot = pc;
        }
    return snap;
}

// Mean over the half-open frame range, clipped to the envelope and scaled to 0..1. Bytes 51 and
// 102 give 76.5 / 255 = 0.3. An empty range gives 0.
double envelopeMean (const std::vector<std::uint8_t>& envelope, std::int64_t firstFrame,
                     std::int64_t endFrame)
{
    firstFrame = std::max<std::int64_t> (firstFrame, 0);
    endFrame = std::min<std::int64_t> (endFrame, (std::int64_t)envelope.size());
    if (endFrame <= firstFrame)
        return 0.0;
    std::int64_t sum = 0;
    for (auto k = firstFrame; k < endFrame; ++k)
        sum += envelope[(size_t)k];
    return (double)sum / (double)(endFrame - firstFrame) / byteScale;
}

// Skips negative and non-finite bins, so one bad value cannot spoil the sum.
double chromaTotal (const std::array<double, 12>& chroma)
{
    double sum = 0.0;
    for (double v : chroma)
        if (std::isfinite (v) && v > 0.0)
            sum += v;
    return sum;
}

// Gives one profile per section, in the same order. Without a usable wave or tempo the list is
// empty; without a usable track the profiles still carry levels and bands, but zero chroma and
// bass root -1.
std::vector<SectionProfile> buildSectionProfiles (const SectionList& sectionList, const WaveformData* wave,
                                                  const LoadedTrack* track, double bpm, double firstBeat)
{
    std::vector<SectionProfile> out;
    if (wave == nullptr || !(bpm > 0.0) || !std::isfinite (bpm))
        return out;
    const double bar = secondsPerBarAtOneBpm / bpm;
    const double rate = wave->overviewRate, t0 = wave->overviewOffset;
    const bool framesUsable = rate > 0.0 && std::isfinite (rate) && std::isfinite (t0);
    out.reserve (sectionList.sections.size());
    for (const auto& s : sectionList.sections)
    {
        SectionProfile p;
        p.kind = s.kind;
        p.firstBar = s.firstBar;
        // Turns the inclusive last bar into an exclusive end: bars 0 to 15 give 16.
        p.endBar = s.lastBar + 1;
        p.level = s.level;
        p.midShare = s.midShare;
        p.lowLevel = s.low;

        const double start = p.firstBar * bar + firstBeat;
        const double end = p.endBar * bar + firstBeat;
        if (framesUsable)
        {
            // Seconds become overview frames relative to the overview's own offset. Floor and ceil
            // include frames the section only partly covers.
            const auto h = saturatingCast<std::int64_t> (std::floor ((start - t0) * rate));
            const auto e = saturatingCast<std::int64_t> (std::ceil ((end - t0) * rate));
            const double bands[3]{ envelopeMean (wave->overviewLow, h, e),
                                   envelopeMean (wave->overviewMid, h, e),
                                   envelopeMean (wave->overviewHigh, h, e) };
            for (size_t i = 0; i < 8; ++i)
                p.bandProfile[i] = bands[i < 3 ? 0 : (i < 6 ? 1 : 2)];
        }
        // Listens to at most the first two seconds of the section, and less if the section ends
        // sooner.
        const auto snap = spectralSnapshot (track, start, std::min (start + profileWindowSeconds, end),
                                            profileWindowSeconds);
        p.chroma = snap.chroma;
        p.bassRoot = snap.bassRoot;
        out.push_back (p);
    }
    return out;
}

// Invalid tempo, duration or wave returns the default record, recognisable by a bpm of 0 and empty
// lists.
TrackCueData buildTrackCueData (const SectionList& sectionList, const WaveformData* wave,
                                const LoadedTrack* track, double bpm, double firstBeat, double firstDownbeat,
                                double duration, bool outgoing,
                                const std::vector<SectionProfile>* knownProfiles)
{
    TrackCueData data;
    if (wave == nullptr || !(bpm > 0.0) || !std::isfinite (bpm) || !(duration > 0.0) ||
        !std::isfinite (duration))
        return data;

    data.bpm = bpm;
    data.firstDownbeat = firstDownbeat;
    data.secondsPerBar = secondsPerBarAtOneBpm / bpm;
    data.phraseLength = std::max (1, sectionList.phraseLength);
    data.duration = duration;
    // Profiles do not depend on the outgoing flag, so passing the other role's set saves reading
    // the audio again.
    data.sections = knownProfiles != nullptr
                        ? *knownProfiles
                        : buildSectionProfiles (sectionList, wave, track, bpm, firstBeat);

    CueGrid grid;
    // Without a downbeat the grid starts at a positive first beat, else at 0. data.firstDownbeat
    // keeps the value passed in, so a negative one stays visible to readers of the record.
    grid.barOrigin = firstDownbeat >= 0.0 ? firstDownbeat : (firstBeat > 0.0 ? firstBeat : 0.0);
    grid.secondsPerBar = data.secondsPerBar;
    grid.phraseLength = data.phraseLength;
    data.cuePoints =
        outgoing ? cueOutCandidates (data.sections, grid, duration) : cueInCandidates (data.sections, grid);
    return data;
}
} // namespace automix
