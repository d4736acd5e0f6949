/*
 * Pins down the values of an untouched AnalysisResult and what a copy of it shares with the
 * original, which matters to code that hands results on while the source still changes.
 */
#include "analysis/WaveformData.h"
#include "core/AnalysisResult.h"

#include <gtest/gtest.h>

TEST (AnalysisResult, DefaultIsAFailedAnalysisOfTheCurrentVersion)
{
    const AnalysisResult r;
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.analysisVersion, 27);
    EXPECT_EQ (r.bpm, 0.0);
    EXPECT_EQ (r.firstBeat, 0.0);
    EXPECT_EQ (r.confidence, 0.0);
    // -1 marks a missing downbeat or bar origin, because 0.0 is a valid time in the file.
    EXPECT_EQ (r.firstDownbeat, -1.0);
    EXPECT_EQ (r.barOrigin, -1.0);
    EXPECT_EQ (r.downbeatConfidence, 0.0);
    EXPECT_EQ (r.tempoClass, steadyTempo);
    EXPECT_TRUE (r.beatAnchors.empty());
    EXPECT_TRUE (r.beatSpans.empty());
    EXPECT_TRUE (r.structures.empty());
    EXPECT_TRUE (r.key.isEmpty());
    EXPECT_EQ (r.waveform, nullptr);
    EXPECT_TRUE (r.error.isEmpty());
}

TEST (AnalysisResult, CopyDuplicatesListsAndSharesTheWaveform)
{
    AnalysisResult r;
    r.ok = true;
    r.key = "Am";
    r.beatAnchors.push_back ({ 1.0, 2.0, 0.9, true, false });
    r.beatSpans.push_back ({ "Intro", 0.0, 32.0, 0.8 });
    r.structures.push_back ({ StructureRegion::vocalKind, 10.0, 20.0, 0.7, "Vocal" });
    auto wf = std::make_shared<WaveformData>();
    wf->overviewRate = 86.0;
    r.waveform = wf;

    auto copy = r;
    // Changing the original after the copy shows that the lists, their labels and the key are
    // independent.
    r.beatAnchors.clear();
    r.beatSpans[0].label = "changed";
    r.structures.clear();
    r.key = "C";

    ASSERT_EQ (copy.beatAnchors.size(), 1u);
    EXPECT_TRUE (copy.beatAnchors[0].isDownbeat);
    EXPECT_EQ (copy.beatSpans[0].label, "Intro");
    ASSERT_EQ (copy.structures.size(), 1u);
    EXPECT_EQ (copy.structures[0].label, "Vocal");
    EXPECT_EQ (copy.key, "Am");
    EXPECT_EQ (copy.waveform.get(), wf.get());
    // The three owners are wf, r.waveform and copy.waveform; a deep copy would leave two.
    EXPECT_EQ (wf.use_count(), 3);
}
