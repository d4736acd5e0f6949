#include "automix/CuePoints.h"
#include "automix/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace automix;

namespace
{
SectionProfile section (int kind, int firstBar, int endBar, double level = 0.5)
{
    SectionProfile s;
    s.kind = kind;
    s.firstBar = firstBar;
    s.endBar = endBar;
    s.level = level;
    s.midShare = 0.3;
    s.lowLevel = 0.4;
    return s;
}

std::vector<std::pair<int, double>> barsAndScores (const std::vector<CuePoint>& points)
{
    std::vector<std::pair<int, double>> out;
    for (const auto& p : points)
        out.emplace_back (p.bar, p.score);
    return out;
}

using BarScores = std::vector<std::pair<int, double>>;

constexpr double twoPi = 6.283185307179586;
double midiHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

std::vector<float> tones (std::vector<int> notes, double seconds, double rate, double amplitude = 0.2)
{
    std::vector<float> out ((size_t)(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
    {
        double v = 0.0;
        for (int n : notes)
            v += amplitude * std::sin (twoPi * midiHz (n) * (double)i / rate);
        out[i] = (float)v;
    }
    return out;
}

int argmax (const std::array<double, 12>& bins)
{
    return (int)(std::max_element (bins.begin(), bins.end()) - bins.begin());
}
} // namespace

TEST (CuePoints, CueInsOfTheIncomingTrack)
{
    const CueGrid grid{ 0.5, 2.0, 16 };
    // A drop at bar 20: in at 20, 8 and 16 bars earlier; 32 earlier would be negative.
    EXPECT_EQ (barsAndScores (cueInCandidates ({ section (mainPart, 0, 20), section (drop, 20, 40) }, grid)),
               (BarScores{ { 4, 0.7 }, { 12, 0.8 }, { 20, 0.85 } }));
    // Two rules on the same bar: the intro's 0.9 beats the drop's 8-bars-earlier 0.8.
    EXPECT_EQ (barsAndScores (cueInCandidates ({ section (intro, 0, 8), section (drop, 8, 24) }, grid)),
               (BarScores{ { 0, 0.9 }, { 8, 0.85 } }));
    // Kinds that give no cue-in, and the other kinds' scores.
    EXPECT_EQ (barsAndScores (cueInCandidates ({ section (introWithGroove, 0, 8), section (vocalPart, 8, 16),
                                                 section (breakdown, 16, 24), section (vocalDrop, 24, 32),
                                                 section (breakSection, 32, 40), section (outro, 40, 48) },
                                               grid)),
               (BarScores{ { 0, 0.95 }, { 8, 0.7 }, { 24, 0.75 }, { 32, 0.75 } }));
}

TEST (CuePoints, CueOutsOfTheOutgoingTrack)
{
    const CueGrid grid{ 0.5, 2.0, 16 };
    // A drop that ends on the last bar: no cue at its end (outside the track), but the points
    // 8, 16 and 32 bars before the end.
    const double duration = 0.5 + 64 * 2.0;
    EXPECT_EQ (barsAndScores (
                   cueOutCandidates ({ section (mainPart, 0, 32), section (drop, 32, 64) }, grid, duration)),
               (BarScores{ { 32, 0.5 }, { 48, 0.6 }, { 56, 0.7 } }));
    // Breakdown and outro at their first bar, vocal parts, drops and breaks at their end; a
    // longer duration adds bars after the last section.
    const auto points =
        cueOutCandidates ({ section (vocalPart, 0, 16), section (breakdown, 16, 24), section (drop, 24, 40),
                            section (breakSection, 40, 48), section (outroWithGroove, 48, 64) },
                          grid, 0.5 + 80 * 2.0);
    EXPECT_EQ (barsAndScores (points),
               (BarScores{ { 16, 0.8 }, { 40, 0.85 }, { 48, 0.95 }, { 64, 0.6 }, { 72, 0.7 } }));
}

TEST (CuePoints, MakeCuePointFields)
{
    const std::vector<SectionProfile> sections{ section (intro, 0, 16, 0.2), section (drop, 16, 48, 1.4) };
    const auto p = makeCuePoint (20, 1.3, sections, 0.5, 1.875, 16, 48);
    ASSERT_TRUE (p.has_value());
    EXPECT_DOUBLE_EQ (p->time, 0.5 + 20 * 1.875);
    EXPECT_EQ (p->beatIndex, 80);
    EXPECT_EQ (p->phraseIndex, 1);
    EXPECT_EQ (p->sectionKind, drop);
    EXPECT_EQ (p->barsToBoundary, 28);
    EXPECT_DOUBLE_EQ (p->level, 1.0); // clamped
    EXPECT_DOUBLE_EQ (p->score, 1.0);
    // Beyond the last section: the one with the largest first bar; no boundary ahead.
    const auto after = makeCuePoint (50, 0.5, sections, 0.5, 1.875, 16, 60);
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->sectionKind, drop);
    EXPECT_EQ (after->barsToBoundary, 0);
    EXPECT_FALSE (makeCuePoint (48, 0.5, sections, 0.5, 1.875, 16, 48).has_value());
    EXPECT_FALSE (makeCuePoint (-1, 0.5, sections, 0.5, 1.875, 16, 48).has_value());
    EXPECT_FALSE (makeCuePoint (4, 0.5, sections, -0.1, 1.875, 16, 48).has_value());
    EXPECT_FALSE (makeCuePoint (4, 0.5, sections, 0.5, 0.0, 16, 48).has_value());
    EXPECT_FALSE (makeCuePoint (4, 0.5, sections, std::nan (""), 1.875, 16, 48).has_value());
    EXPECT_EQ (trackBarCount (sections, 0.5, 1.875, 0.5 + 60 * 1.875 + 1.0), 60);
    EXPECT_EQ (trackBarCount (sections, -1.0, 1.875, 500.0), 48);
}

TEST (CuePoints, ChromaAndBassRootOfKnownChords)
{
    // C major triad around middle C at the reduced rate.
    const auto triad = tones ({ 60, 64, 67 }, 2.0, 11025.0);
    const auto chroma = goertzelChroma (triad.data(), triad.size(), 11025.0, 36, 96);
    EXPECT_NEAR (chromaTotal (chroma), 1.0, 1e-9);
    for (int pc : { 0, 4, 7 })
        EXPECT_GT (chroma[(size_t)pc], 0.25) << pc;
    for (int pc : { 1, 2, 3, 5, 6, 8, 9, 10, 11 })
        EXPECT_LT (chroma[(size_t)pc], 0.02) << pc;
    // Notes at or above half the rate are left out rather than aliased.
    const auto lowRate = goertzelChroma (triad.data(), triad.size(), 400.0, 36, 96);
    EXPECT_TRUE (std::all_of (lowRate.begin(), lowRate.end(), [] (double v) { return std::isfinite (v); }));
    EXPECT_EQ (chromaTotal (goertzelChroma (nullptr, 0, 11025.0, 36, 96)), 0.0);

    // F major over a D bass, at 44.1 kHz through the reduced window.
    auto mix = tones ({ 65, 69, 72 }, 3.0, 44100.0, 0.1);
    const auto bass = tones ({ 38 }, 3.0, 44100.0, 0.3);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] += bass[i];
    const auto track = kelvotest::makeLoadedTrack (mix, 44100.0, 120.0, 0.0, 0.0);
    const auto snap = spectralSnapshot (track.get(), 0.5, 2.5, 2.0);
    EXPECT_EQ (snap.bassRoot, 2);
    for (int pc : { 5, 9, 0, 2 })
        EXPECT_GT (snap.chroma[(size_t)pc], 0.05) << pc;
    EXPECT_EQ (spectralSnapshot (nullptr, 0.0, 2.0, 2.0).bassRoot, -1);
    EXPECT_EQ (spectralSnapshot (track.get(), 5.0, 7.0, 2.0).bassRoot, -1); // beyond the track
}

TEST (CuePoints, GoertzelVariantsGiveTheSameBits)
{
    // The AVX2 pass (where the processor has it) and the plain one: identical powers.
    std::vector<float> noise (22050);
    juce::Random random (7);
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;
    std::vector<double> wide (73), plain (73);
    detail::goertzelPowers (noise.data(), noise.size(), 11025.0, 24, 96, wide.data(), true);
    detail::goertzelPowers (noise.data(), noise.size(), 11025.0, 24, 96, plain.data(), false);
    EXPECT_EQ (wide, plain);
    EXPECT_GT (wide[40], 0.0);
}

TEST (CuePoints, MonoWindowAndEnvelopeMeans)
{
    auto track = kelvotest::makeLoadedTrack (std::vector<float> (44100, 0.0f), 44100.0, 120.0, 0.0, 0.0);
    for (int i = 0; i < 44100; ++i)
    {
        track->audio.setSample (0, i, (float)(i % 4));
        track->audio.setSample (1, i, 1.0f);
    }
    // Blocks of 4 samples: the mean of (0 + 1) / 2, (1 + 1) / 2, ... = (0.5 + 1 + 1.5 + 2) / 4.
    const auto w = readMonoWindow (track.get(), 0.1, 0.2, 2.0);
    EXPECT_DOUBLE_EQ (w.sampleRate, 11025.0);
    EXPECT_EQ (w.samples.size(), 1102u); // 4410 input samples, the last incomplete block dropped
    EXPECT_FLOAT_EQ (w.samples.front(), 1.25f);
    EXPECT_EQ (readMonoWindow (track.get(), 0.0, 10.0, 0.5).samples.size(), 5512u);
    EXPECT_TRUE (readMonoWindow (track.get(), 0.6, 0.4, 2.0).samples.empty());
    EXPECT_TRUE (readMonoWindow (nullptr, 0.0, 1.0, 2.0).samples.empty());

    const std::vector<std::uint8_t> env{ 0, 255, 255, 0 };
    EXPECT_DOUBLE_EQ (envelopeMean (env, -3, 2), 0.5);
    EXPECT_DOUBLE_EQ (envelopeMean (env, 1, 99), 2.0 / 3.0);
    EXPECT_EQ (envelopeMean (env, 3, 3), 0.0);
    EXPECT_DOUBLE_EQ (chromaTotal ({ 0.5, -1.0, std::nan (""), INFINITY, 0.25 }), 0.75);
}

TEST (CuePoints, ClubTrackCuesAndSectionProfiles)
{
    const auto& st = kelvotest::clubTrack();
    ASSERT_TRUE (st.analysis.ok);
    const auto track = kelvotest::withScriptGrid (st);
    const double bpm = track->bpm, origin = track->firstBeat, duration = track->durationSeconds;
    const auto list = segmentSections (barFeatures (track->waveform.get(), bpm, origin, duration));

    const auto out =
        buildTrackCueData (list, track->waveform.get(), track.get(), bpm, origin, origin, duration, true);
    // Cue-outs at the breakdown, the outro (the drop's end has the lower score) and 8, 16 and
    // 32 bars before the end.
    EXPECT_EQ (barsAndScores (out.cuePoints),
               (BarScores{ { 48, 0.8 }, { 88, 0.5 }, { 104, 0.95 }, { 112, 0.7 } }));
    EXPECT_EQ (out.phraseLength, 16);
    EXPECT_DOUBLE_EQ (out.secondsPerBar, 240.0 / bpm);
    for (const auto& p : out.cuePoints)
        EXPECT_NEAR (p.time, st.barTime (p.bar), 1e-9);

    // Cue-ins at the intro and before the drop.
    const auto in =
        buildTrackCueData (list, track->waveform.get(), track.get(), bpm, origin, origin, duration, false);
    EXPECT_EQ (barsAndScores (in.cuePoints),
               (BarScores{ { 0, 0.9 }, { 40, 0.6 }, { 56, 0.7 }, { 64, 0.8 }, { 72, 0.85 } }));

    // Section profiles: the scripted chords and bass notes, and the bands.
    ASSERT_EQ (out.sections.size(), 6u);
    const auto& introS = out.sections[0];
    const auto& mainS = out.sections[1];
    const auto& breakdownS = out.sections[2];
    const auto& dropS = out.sections[4];
    for (int pc : { 9, 0, 4 }) // A minor
        EXPECT_GT (introS.chroma[(size_t)pc], 0.2) << pc;
    for (int pc : { 0, 4, 7 }) // C major
        EXPECT_GT (breakdownS.chroma[(size_t)pc], 0.2) << pc;
    EXPECT_EQ (argmax (mainS.chroma), 5); // F, with the bass on F
    EXPECT_EQ (mainS.bassRoot, 5);
    EXPECT_EQ (argmax (dropS.chroma), 9);
    EXPECT_EQ (dropS.bassRoot, 9);
    // Bands: low in 0..2, mid in 3..5, high in 6..7; no bass or kick in the breakdown.
    EXPECT_EQ (breakdownS.bandProfile[0], breakdownS.bandProfile[2]);
    EXPECT_EQ (breakdownS.bandProfile[3], breakdownS.bandProfile[5]);
    EXPECT_EQ (breakdownS.bandProfile[6], breakdownS.bandProfile[7]);
    EXPECT_LT (breakdownS.bandProfile[0], 0.1);
    EXPECT_GT (dropS.bandProfile[0], 0.4);
    // Profiles are identical in both roles.
    for (size_t k = 0; k < out.sections.size(); ++k)
        EXPECT_EQ (out.sections[k].chroma, in.sections[k].chroma);
}
