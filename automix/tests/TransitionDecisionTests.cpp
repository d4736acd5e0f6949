// The arithmetic of transitions as tables of cases: lengths, plan kinds, curves, watchdog
// levels, the stem vetoes, the outcome file and its gate, the candidate gate's tempos, the stem checks and
// the PhraseMix planner.

#include "automix/CandidateGate.h"
#include "automix/OutcomeLog.h"
#include "automix/PhrasePlanner.h"
#include "automix/StemCheck.h"
#include "automix/TransitionCurves.h"
#include "testing/HostileFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace automix;

TEST (TransitionDecision, LengthFollowsAlgorithmLoopAssistAndBarsLeft)
{
    // Without loop assist the wanted 32 bars shrink to fit A: 20 bars left give 16 and 6.3 give 5,
    // both about 80 % of what is left, while 1 bar left still gives 2. With the setting on, the
    // length stays at 32 and loopAssist tells whether A is too short for it: true with 6 bars
    // left, false with 40.
    struct Case
    {
        const char* name;
        int algorithm, requested;
        bool handoff;
        double left;
        bool loopSetting;
        int bars;
        bool loopAssist;
    };
    // Algorithm 1 raises a request of 8 to 16 without a handoff and keeps 8 with one. A request of
    // 100 comes back as 96 although 200 bars are left, so the length also has a ceiling.
    const Case cases[] = {
        { "classic, no assist, 20 bars left", 0, 32, false, 20.0, false, 16, false },
        { "classic, no assist, 6.3 bars left", 0, 32, false, 6.3, false, 5, false },
        { "classic, assist, 6 bars left", 0, 32, false, 6.0, true, 32, true },
        { "classic, assist, 40 bars left", 0, 32, false, 40.0, true, 32, false },
        { "classic, 100 wanted, 200 left", 0, 100, false, 200.0, true, 96, false },
        { "classic, no assist, 1 bar left", 0, 16, false, 1.0, false, 2, false },
        { "PhraseMix without handoff, 8 asked", 1, 8, false, 100.0, true, 16, false },
        { "PhraseMix with handoff, 8 asked", 1, 8, true, 100.0, true, 8, false },
        { "PhraseMix longer than A", 1, 32, false, 10.0, true, 32, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LengthInputs in;
        in.algorithm = c.algorithm;
        in.requestedBars = c.requested;
        in.phraseHandoff = c.handoff;
        in.barsLeft = c.left;
        in.loopAssistSetting = c.loopSetting;
        const auto d = transitionLength (in);
        EXPECT_EQ (d.bars, c.bars);
        EXPECT_EQ (d.loopAssist, c.loopAssist);
    }
}

// The results are the kind numbers that choosePlan takes; its table gives breakdown-intro for 4,
// drop-handoff for 2, vocal-handoff for 5 and phrase-blend for 0. A key distance of 2.0 still gets
// the plain blend and 2.5 does not.
TEST (TransitionDecision, PlanKindWithoutSelection)
{
    EXPECT_EQ (fallbackPlanKind (false, 32.0, 0.0), 4); // no bass on A: breakdown into intro
    EXPECT_EQ (fallbackPlanKind (true, 4.0, 0.0), 2);   // B's main part comes at once
    EXPECT_EQ (fallbackPlanKind (true, 32.0, 2.5), 5);  // keys apart: vocal handoff
    EXPECT_EQ (fallbackPlanKind (true, 32.0, 2.0), 0);
}

TEST (TransitionDecision, StemVetoesAndTheBlendChoice)
{
    struct Case
    {
        const char* name;
        double score, densityA, densityB, load;
        bool render, density, cpu;
    };
    // The rows sit close to the limits. A render score of 0.35 passes and 0.349 is vetoed; density
    // needs both tracks above 1.1, so 1.6 against 1.0 passes; a callback load of 0.85 passes and
    // 0.9 does not. The last row trips all three to check that one veto does not hide another.
    const Case cases[] = {
        { "clean", 0.9, 0.5, 0.5, 0.2, false, false, false },
        { "render score just under the line", 0.349, 0.5, 0.5, 0.2, true, false, false },
        { "render score on the line", 0.35, 0.5, 0.5, 0.2, false, false, false },
        { "both dense", 0.9, 1.2, 1.15, 0.2, false, true, false },
        { "only A dense", 0.9, 1.6, 1.0, 0.2, false, false, false },
        { "density on the line", 0.9, 1.1, 1.5, 0.2, false, false, false },
        { "callback at 90 %", 0.9, 0.5, 0.5, 0.9, false, false, true },
        { "callback at 85 %", 0.9, 0.5, 0.5, 0.85, false, false, false },
        { "everything at once", 0.1, 2.0, 2.0, 1.0, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StemVetoInputs in;
        in.renderScore = c.score;
        in.densityA = c.densityA;
        in.densityB = c.densityB;
        in.callbackLoad = c.load;
        const auto v = stemVetoes (in);
        EXPECT_EQ (v.render, c.render);
        EXPECT_EQ (v.density, c.density);
        EXPECT_EQ (v.cpu, c.cpu);
        const bool vetoed = c.render || c.density || c.cpu;
        EXPECT_EQ (chooseStemBlend (true, 0, v), !vetoed);
        // The clean row gives these two checks their weight: with no veto set, just the blend mode
        // or the missing stems can turn the blend down.
        EXPECT_FALSE (chooseStemBlend (true, 1, v)) << "blend mode 1 is equalisers only";
        EXPECT_FALSE (chooseStemBlend (false, 0, v)) << "stems missing or failing the quality check";
    }
}

TEST (TransitionDecision, CurvesAtKnownPoints)
{
    EXPECT_DOUBLE_EQ (smoothStep (0.5), 0.5);
    EXPECT_DOUBLE_EQ (smoothStep (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (smoothStep (2.0), 1.0);

    // The balanced plan: the low bands cross between 0.32 and 0.68, half way at 0.5.
    const auto plan = defaultTransitionPlan();
    // The edges are the swap point minus and plus the width: 0.5 - 0.18 = 0.32 and 0.5 + 0.18 =
    // 0.68. DefaultAndBlendProfiles checks the same width, so a new value has to change both
    // tests.
    EXPECT_NEAR (mixCurves (plan, 0.5, 1.0).lowB, 0.5, 1e-12);
    EXPECT_NEAR (mixCurves (plan, 0.32, 1.0).lowB, 0.0, 1e-12);
    EXPECT_NEAR (mixCurves (plan, 0.68, 1.0).lowB, 1.0, 1e-12);
    const auto start = mixCurves (plan, 0.0, 1.0);
    EXPECT_DOUBLE_EQ (start.faderA, 1.0);
    EXPECT_DOUBLE_EQ (start.faderB, 0.0);
    const auto end = mixCurves (plan, 1.0, 1.0);
    EXPECT_NEAR (end.faderA, plan.faderOutFloor, 1e-12);
    EXPECT_DOUBLE_EQ (end.faderB, 1.0);
    // Dimmed highs for two bright tracks.
    EXPECT_NEAR (mixCurves (plan, 1.0, 0.5).highB, 0.5, 1e-12);

    // The vocal gate: closed from 0.2 up, half at 0.16, open at 0.12.
    EXPECT_DOUBLE_EQ (vocalGate (0.3), 0.0);
    EXPECT_NEAR (vocalGate (0.16), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ (vocalGate (0.12), 1.0);

    StemFadePlan fades;
    fades.inStart = { 0.2, 0.0, 0.0, 0.0 };
    fades.inEnd = { 0.6, 1.0, 1.0, 1.0 };
    // Index 1 starts and ends at 0.5, the zero-length case tested below. Widened to 0.02 it runs
    // from 0.5 to 0.52, so 0.51 is half way and the expected value is 1 - smoothStep (0.5) = 0.5.
    fades.outStart = { 0.0, 0.5, 0.0, 0.0 };
    fades.outEnd = { 0.4, 0.5, 1.0, 1.0 };
    fades.equalPower = { true, false, false, false };
    // 0.4 is half way through 0.2 to 0.6, and 0.2 is half way through 0.0 to 0.4, so both curves
    // stand at 45 degrees, about 0.707. The squares add up to 1, which is what equal power means;
    // stems without that flag follow smoothStep.
    EXPECT_NEAR (stemInCurve (fades, 0, 0.4), std::sin (0.5 * juce::MathConstants<double>::halfPi), 1e-12);
    EXPECT_NEAR (stemOutCurve (fades, 0, 0.2), std::cos (0.5 * juce::MathConstants<double>::halfPi), 1e-12);
    // A zero-length window is widened to 0.02, never divided by zero.
    EXPECT_NEAR (stemOutCurve (fades, 1, 0.51), 1.0 - smoothStep (0.5), 1e-12);
}

TEST (TransitionDecision, WatchdogLevels)
{
    // The level is the worst that a single measure asks for. By the rows, cpu gives 1 at 0.85 and
    // 2 at 0.95, overlap 1 at 0.5 and 2 at 0.8, and excess 1 at 2.0 and still 1 at 3.01. A NaN
    // raises no alarm. In the last row 2.5 and 0.86 ask for 1 but the overlap of 0.8 asks for 2,
    // so 2 wins.
    struct Case
    {
        double excess, overlap, cpu;
        int level;
    };
    const Case cases[] = {
        { 0.0, 0.0, 0.0, 0 },   { 0.0, 0.0, 0.85, 1 }, { 0.0, 0.0, 0.95, 2 }, { 2.0, 0.0, 0.0, 1 },
        { 3.01, 0.49, 0.5, 1 }, { 0.0, 0.5, 0.0, 1 },  { 0.0, 0.8, 0.0, 2 },  { 0.0, 0.0, NAN, 0 },
        { NAN, 0.0, 0.0, 0 },   { 2.5, 0.8, 0.86, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (evaluateWatchdog ({ c.excess, c.overlap, c.cpu }), c.level)
            << c.excess << " " << c.overlap << " " << c.cpu;

    // Two equal powers add up to 10 * log10 (2) = 3.0103 dB more than one alone. A clearly weaker
    // partner counts as no excess, whichever side it is on.
    EXPECT_NEAR (lowBandExcess (0.5, 0.5), 3.0103, 1e-4);
    EXPECT_DOUBLE_EQ (lowBandExcess (0.3, 0.9), 0.0);
    EXPECT_DOUBLE_EQ (lowBandExcess (0.9, 0.3), 0.0);
}

TEST (OutcomeLog, BucketsAndCalibratedGate)
{
    // An edge belongs to the bucket above it, 0.2 to 1 and 0.6 to 3, but 1.0 has to stay in 4, the
    // last index of the five-element arrays.
    EXPECT_EQ (outcomeBucket (1.0), 4);
    EXPECT_EQ (outcomeBucket (0.6), 3);
    EXPECT_EQ (outcomeBucket (0.2), 1);
    EXPECT_EQ (outcomeBucket (-0.5), 0);
    // Converting NaN to an int is undefined in C++, so it has to be caught before an index is
    // computed from it.
    EXPECT_EQ (outcomeBucket (NAN), 0);

    struct Case
    {
        const char* name;
        std::array<int, 5> total, ok;
        double gate;
    };
    // calibratedGate keeps the passed 0.45 unless the log gives reason to lower it. Twelve
    // outcomes are enough and eleven are not; 9 of 12 is 0.75 and meets the wanted 0.7, while 4 of
    // 6 is 0.67 and misses it. The results stay between 0.3 and 0.45: bucket 1 reaches down to 0.2
    // but gives 0.3, and a good bucket 3 leaves 0.45.
    const Case cases[] = {
        { "eleven in bucket 1", { 0, 11, 0, 0, 0 }, { 0, 11, 0, 0, 0 }, 0.45 },
        { "twelve in bucket 1", { 0, 12, 0, 0, 0 }, { 0, 12, 0, 0, 0 }, 0.3 },
        { "bucket 2, 9 of 12", { 0, 0, 12, 0, 0 }, { 0, 0, 9, 0, 0 }, 0.4 },
        { "bucket 2, 7 of 10", { 0, 0, 10, 0, 0 }, { 0, 0, 7, 0, 0 }, 0.45 },
        { "bucket 0 too small, bucket 3 fine", { 2, 0, 0, 20, 0 }, { 2, 0, 0, 15, 0 }, 0.45 },
        { "no bucket successful enough", { 0, 6, 6, 0, 0 }, { 0, 2, 4, 0, 0 }, 0.45 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutcomeStats s;
        s.total = c.total;
        s.ok = c.ok;
        EXPECT_DOUBLE_EQ (calibratedGate (s, 0.45, 0.7), c.gate);
    }
}

TEST (OutcomeLog, FileIsReadLeniently)
{
    const auto folder = kelvotest::freshFolder ("outcomes");
    const auto file = folder.getChildFile ("automix_outcomes.json");
    struct Case
    {
        const char* text;
        std::array<int, 5> total, ok;
    };
    // A list that is too long is cut after five values and a short one is filled with zeros. In
    // the third row total is not a list and becomes zeros, yet ok from the same file is still
    // read.
    const Case cases[] = {
        { R"({"total": [1, 2, 3, 4, 5, 6, 7], "ok": [1, 1]})", { 1, 2, 3, 4, 5 }, { 1, 1, 0, 0, 0 } },
        { "not json at all", {}, {} },
        { R"({"total": 3, "ok": [2]})", {}, { 2, 0, 0, 0, 0 } },
        { "[1, 2]", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        file.replaceWithText (c.text);
        OutcomeStats s;
        // The nines show that readOutcomeStats clears what the caller had; otherwise a file that
        // cannot be parsed would leave them standing.
        s.total = { 9, 9, 9, 9, 9 };
        readOutcomeStats (file, s);
        EXPECT_EQ (s.total, c.total);
        EXPECT_EQ (s.ok, c.ok);
    }

    // Written through a temporary file, CR LF lines, no byte-order mark; reads back the same.
    OutcomeStats s;
    s.total = { 1, 2, 3, 4, 5 };
    s.ok = { 0, 1, 2, 3, 4 };
    ASSERT_TRUE (writeOutcomeStats (file, s));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    ASSERT_GT (bytes.getSize(), 3u);
    // 0xef is the first byte of the UTF-8 byte-order mark. Without the cast a signed char would
    // hold it as -17, and the comparison with 239 could not fail.
    EXPECT_NE ((unsigned char)bytes[0], 0xef);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    // A single file means that the temporary one has replaced the target and is not left beside
    // it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    OutcomeStats back;
    readOutcomeStats (file, back);
    EXPECT_EQ (back.total, s.total);
    EXPECT_EQ (back.ok, s.ok);

    // A folder under that name counts as no file.
    const auto asFolder = folder.getChildFile ("folder.json");
    asFolder.createDirectory();
    OutcomeStats none;
    readOutcomeStats (asFolder, none);
    EXPECT_EQ (none.total, (std::array<int, 5>{}));
    EXPECT_FALSE (writeOutcomeStats (juce::File(), s));
}

TEST (OutcomeLog, HostileFilesCountAsAnEmptyLogWithoutBlocking)
{
    const auto folder = kelvotest::freshFolder ("hostile-outcomes");
    std::vector<juce::File> files;
    for (auto kind : kelvotest::hostileFiles())
    {
        files.push_back (folder.getChildFile (juce::String ((int)kind) + ".json"));
        // The planted text begins with readable totals, so a reader that kept half-parsed data
        // would return 1 and 2 instead of zeros. ASSERT is used because a file that was not
        // planted could pass as an empty log and test nothing.
        ASSERT_TRUE (
            kelvotest::plantHostileFile (files.back(), kind, 64 * 1024, R"({"total": [1, 2], "ok": [")"))
            << kelvotest::hostileFileName (kind);
    }
    // Nested past what the framework's recursive parser can take.
    files.push_back (folder.getChildFile ("deep.json"));
    files.back().replaceWithText (R"({"total": [1, 2], "ok": )" + juce::String::repeatedString ("[", 200000));

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        // Built inside the loop so that each file gets its own limit under its own name; an EXPECT
        // cannot report a read that does not return.
        const kelvotest::Watchdog watchdog (file.getFileName().toStdString(), 60000);
        OutcomeStats s;
        s.total = { 9, 9, 9, 9, 9 };
        readOutcomeStats (file, s);
        EXPECT_EQ (s.total, (std::array<int, 5>{}));
    }
}

TEST (CandidateGate, TempoWindowAndMessages)
{
    // A bar is four beats, 240 / bpm seconds: 1.875 at 128 bpm, where bar 16 falls at 30.0 s. For
    // 0 bpm the floating-point division gives infinity, and the selection has to refuse that
    // track.
    auto cueData = [] (double bpm)
    {
        TrackCueData d;
        d.bpm = bpm;
        d.secondsPerBar = 240.0 / bpm;
        CuePoint p;
        p.time = 30.0;
        p.bar = 16;
        p.score = 0.8;
        p.level = 0.5;
        d.cuePoints.push_back (p);
        return d;
    };
    // 120 and 140 are too far apart even when they meet at 130, which is 8.3 % above 120 against a
    // limit of 6 %.
    EXPECT_EQ (
        selectTransitionCandidate (cueData (120), cueData (140), { 16, 32, 64 }, 0.06, false, 0.45).reason,
        "Alle Kandidaten hart verworfen (Stretch/Downbeat/Phrase)");
    EXPECT_EQ (selectTransitionCandidate (cueData (0), cueData (128), { 16 }, 0.06, false, 0.45).reason,
               "Keine Kandidaten (leere Cues/Laengen oder fehlendes BPM)");
    EXPECT_EQ (selectTransitionCandidate (cueData (128), cueData (128), {}, 0.06, false, 0.45).reason,
               "Keine Kandidaten (leere Cues/Laengen oder fehlendes BPM)");
    // 120 against 134: only the mean lies within 6 % of both, so candidates exist.
    const auto mean = selectTransitionCandidate (cueData (120), cueData (134), { 16 }, 0.06, false, 0.0);
    // The mean is 127, 5.8 % above 120 and 5.2 % below 134, while going straight from 120 to 134
    // would take 11.7 %.
    EXPECT_NE (mean.reason, "Alle Kandidaten hart verworfen (Stretch/Downbeat/Phrase)");

    // The gate is inclusive: a final score equal to it is released, just above it is not.
    const auto any = selectTransitionCandidate (cueData (128), cueData (128), { 16 }, 0.06, false, 0.0);
    if (any.finalScore > 0.0)
    {
        // The score just returned is fed back as the gate, which relies on the selection giving
        // the same score for the same input.
        EXPECT_EQ (
            selectTransitionCandidate (cueData (128), cueData (128), { 16 }, 0.06, false, any.finalScore)
                .released,
            1);
        const auto above = selectTransitionCandidate (cueData (128), cueData (128), { 16 }, 0.06, false,
                                                      any.finalScore + 0.001);
        EXPECT_EQ (above.released, 0);
        EXPECT_TRUE (above.reason.startsWith ("Bester Kandidat unter Gate (")) << above.reason;
    }

    EXPECT_EQ (lengthForIntroBars (80), 96);
    EXPECT_EQ (lengthForIntroBars (48), 64);
    EXPECT_EQ (lengthForIntroBars (12), 32);
    EXPECT_EQ (lengthForIntroBars (11.9), 16);
}

TEST (StemCheck, ReconstructionErrorAndVocalEnvelope)
{
    constexpr double rate = 1000.0;
    auto music = [] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, 0.5f * (float)std::sin (0.05 * i + c));
        return b;
    };
    const auto track = music (2000);
    juce::AudioBuffer<float> exact (8, 2000), silent (8, 2000);
    // A juce::AudioBuffer built by size holds undefined samples, so the channels that are not
    // filled below have to be cleared.
    exact.clear();
    silent.clear();
    for (int c = 0; c < 2; ++c)
    {
        // Split the track over drums and melody: the sum is the track.
        exact.copyFrom (2 + c, 0, track, c, 0, 2000);
        // Stems lie in stereo pairs, drums at channels 2 and 3, melody at 6 and 7. The gains 0.25
        // and 0.75 add up to 1, so the pairs sum back to the track.
        exact.applyGain (2 + c, 0, 2000, 0.25f);
        exact.copyFrom (6 + c, 0, track, c, 0, 2000);
        exact.applyGain (6 + c, 0, 2000, 0.75f);
    }
    EXPECT_NEAR (stemReconstructionError (track, exact, rate), 0.0, 1e-6);
    // Silent stems miss the whole track, which gives 1.0: the error is relative to the track's own
    // level.
    EXPECT_NEAR (stemReconstructionError (track, silent, rate), 1.0, 1e-12);
    EXPECT_TRUE (stemQualityAcceptable (0.0));
    // The limit of 0.35 itself passes. NaN has to fail, although a test written as "not above the
    // limit" would let it through.
    EXPECT_TRUE (stemQualityAcceptable (0.35));
    EXPECT_FALSE (stemQualityAcceptable (0.36));
    EXPECT_FALSE (stemQualityAcceptable (1.0));
    EXPECT_FALSE (stemQualityAcceptable (NAN));
    // Too short to judge.
    EXPECT_LT (stemReconstructionError (music (1000), exact, rate), 0.0);

    // The window starts a third of the way in, 2000 / 3 rounded down to 666, and its 1334 samples
    // reach exactly to the end.
    const auto w = reconstructionWindow (2000, 44100.0);
    EXPECT_EQ (w.start, 666);
    EXPECT_EQ (w.length, 1334);

    // Plain RMS: a short last window is not inflated by dividing by its length.
    juce::AudioBuffer<float> vox (8, 2600);
    vox.clear();
    for (int i = 0; i < 2600; ++i)
    {
        // A constant 0.5 comes back as 1.0, so the envelope is relative and not the raw RMS. The
        // last window has 600 samples instead of 1000 and still has to give the same value.
        vox.setSample (0, i, 0.5f);
        vox.setSample (1, i, 0.5f);
    }
    const auto env = vocalEnvelope (vox, 4000.0); // 1000-sample windows: 1000, 1000, 600
    ASSERT_EQ (env.size(), 3u);
    for (float v : env)
        EXPECT_NEAR (v, 1.0f, 1e-6f);
    for (int i = 1000; i < 2000; ++i)
        vox.setSample (0, i, 0.0f), vox.setSample (1, i, 0.0f);
    const auto dip = vocalEnvelope (vox, 4000.0);
    EXPECT_NEAR (dip[1], 0.0f, 1e-6f);
    EXPECT_NEAR (dip[2], 1.0f, 1e-6f);
}

namespace
{
StructureSection section (int first, int last, int kind, double level, double mid)
{
    StructureSection s;
    s.firstBar = first;
    s.lastBar = last;
    s.kind = kind;
    s.level = level;
    s.midShare = mid;
    return s;
}

PhraseStructure structure (int bars, std::vector<StructureSection> sections, std::vector<int> starts)
{
    PhraseStructure p;
    p.valid = true;
    p.barCount = bars;
    p.sections = std::move (sections);
    for (int b : starts)
        p.phraseStarts.push_back ({ b, 0.9, true });
    return p;
}
} // namespace

TEST (PhrasePlanner, PlansAndFailures)
{
    // A: 100 bars whose main parts end at bar 80, an outro from 84. B: intro to 16, main after.
    const auto a = structure (100,
                              { section (0, 15, intro, 0.3, 0.1), section (16, 79, mainPart, 0.8, 0.3),
                                section (80, 83, breakSection, 0.4, 0.3), section (84, 99, outro, 0.4, 0.1) },
                              { 0, 16, 32, 48, 64, 80, 84 });
    const auto b = structure (100, { section (0, 15, intro, 0.3, 0.1), section (16, 99, drop, 0.9, 0.3) },
                              { 0, 16, 32, 48 });
    // A PhraseDeck points to its structure, so a and b must outlive it. 0.5 is the time of the
    // first downbeat and 1.875 the seconds per bar, which puts bar n at 0.5 + n * 1.875.
    const PhraseDeck da{ &a, 0.5, 1.875 }, db{ &b, 0.5, 1.875 };

    const auto plan = planPhraseTransition (da, db, 10.0, 0.0, true, 0.5);
    ASSERT_TRUE (plan.valid) << plan.reason;
    EXPECT_EQ (plan.cueInBar, 0);
    // Only 16 bars fit before B's drop at 16 (64 and 32 need 16 + 2 bars, 8 needs 15 at most).
    EXPECT_EQ (plan.lengthBars, 16);
    // Bars 80 and 84 are both phrase starts after the main part, and 16 bars fit from either: they
    // end at 96 or at 100, the bar count.
    EXPECT_GE (plan.cueOutBar, 80);
    EXPECT_EQ (plan.sectionKindB, intro);
    EXPECT_NEAR (plan.startTime, plan.cueOutBar * 1.875 + 0.5, 1e-9);
    EXPECT_NEAR (plan.cueInTime, 0.5, 1e-9);
    EXPECT_FALSE (plan.endHandoff);
    EXPECT_EQ (plan.reason, "Professioneller Phrasenmix, kompletter Exit-Fit");

    struct Case
    {
        const char* name;
        PhraseDeck a, b;
        double keyDistance;
        bool keysKnown;
        const char* reason;
        bool valid;
    };
    PhraseStructure invalid;
    const auto noMain = structure (100, { section (0, 99, intro, 0.3, 0.1) }, { 0 });
    const auto busyStart =
        structure (100, { section (0, 15, mainPart, 0.2, 0.6), section (16, 99, drop, 0.9, 0.5) }, { 0, 16 });
    // Each failing row changes one thing in the setup that passed above, so its reason can be
    // traced to that change. A key distance of 2.5 passes and 3.0 fails, but 9.0 is ignored when
    // the keys are unknown.
    const Case cases[] = {
        { "structure not valid", { &invalid, 0.5, 1.875 }, db, 0.0, true, "Phrasenanalyse unsicher", false },
        { "no downbeat", da, { &b, -1.0, 1.875 }, 0.0, true, "Kein verlaesslicher Downbeat", false },
        { "keys 3 apart", da, db, 3.0, true, "Tonarten nicht kompatibel", false },
        { "keys 2.5 apart pass", da, db, 2.5, true, "Professioneller Phrasenmix, kompletter Exit-Fit", true },
        { "unknown keys pass", da, db, 9.0, false, "Professioneller Phrasenmix, kompletter Exit-Fit", true },
        { "B without a main part",
          da,
          { &noMain, 0.5, 1.875 },
          0.0,
          true,
          "B hat keinen sicheren ersten Hauptteil",
          false },
        { "B busy from its start",
          da,
          { &busyStart, 0.5, 1.875 },
          0.0,
          true,
          "B hat keinen fruehen, phrasigen Cue-In",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = planPhraseTransition (c.a, c.b, 10.0, c.keyDistance, c.keysKnown, 0.5);
        EXPECT_EQ (p.valid, c.valid);
        EXPECT_EQ (p.reason, c.reason);
    }

    // No phrase start of A after its main arc: the last exit at bar 80 (0.8 of 100, on a multiple
    // of 8) with an end handoff.
    auto noExit = a;
    // noExit is a copy, so a keeps its phrase starts. Cutting the list to five removes those at 80
    // and 84, the two after the main part.
    noExit.phraseStarts.resize (5); // bars 0..64
    const auto last = planPhraseTransition ({ &noExit, 0.5, 1.875 }, db, 10.0, 0.0, true, 0.5);
    ASSERT_TRUE (last.valid) << last.reason;
    EXPECT_TRUE (last.endHandoff);
    EXPECT_EQ (last.cueOutBar, 80);
    EXPECT_EQ (last.lengthBars, 16);
    EXPECT_EQ (last.reason, "Frueher DJ-Tail, isolierter Reserve-Handoff");

    // Already at bar 86: nothing is left that fits.
    const auto none = planPhraseTransition (da, db, 0.5 + 86 * 1.875, 0.0, true, 0.5);
    // At bar 86 the phrase starts at 80 and 84 have passed and 14 bars remain, fewer than the 16
    // planned above.
    EXPECT_FALSE (none.valid);
    EXPECT_EQ (none.reason, "A hat auch am Trackende keine sichere Cue-Out-Phrase");
}
