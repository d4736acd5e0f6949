/*
 * Checks how recommendTransition turns what is known about two tracks into a level, a label and a
 * confidence. The inputs are built by copying one another from a fully known pair and changing a
 * few fields, so a failing case points at those fields. A table covers levels and labels; the
 * checks after it pin one exact confidence, a weak planning score and the level names.
 */
#include "automix/TransitionRecommendation.h"

#include <gtest/gtest.h>

using namespace automix;

namespace
{
// Leaves the stem, grid confirmation, phrase and harmony fields at their defaults, so a case has
// to set them itself to reach level 0.
TransitionInputs everythingPresent()
{
    TransitionInputs in;
    in.gridA = in.gridB = in.downbeatA = in.downbeatB = in.tempoInRange = true;
    in.keyCost = 0.0;
    in.beatConfidenceA = in.beatConfidenceB = 0.9;
    in.downbeatConfidenceA = in.downbeatConfidenceB = 0.9;
    in.downbeatsBoth = true;
    in.bpmError = 0.0;
    return in;
}
} // namespace

TEST (Recommendation, Table)
{
    struct Case
    {
        const char* name;
        TransitionInputs in;
        int level;
        // At level 2 the missing items joined by commas, grids before downbeats before tempo;
        // otherwise the name of the blend.
        const char* label;
    };
    auto noBpmB = everythingPresent();
    noBpmB.gridB = false;
    auto noBpmNoDownbeatB = noBpmB;
    noBpmNoDownbeatB.downbeatB = false;
    noBpmNoDownbeatB.downbeatsBoth = false;
    auto outOfRange = everythingPresent();
    outOfRange.tempoInRange = false;
    outOfRange.bpmError = 0.07;
    auto allMissing = TransitionInputs{};

    // Stems on both, confirmed grids: confidence (3 x 0.9 + 3 x 0.9 + 1.5 x 0.9 + 1.5 x 0.6 + 1 + 0.8) / 11,
    // above 0.8, and the top tier.
    auto stems = everythingPresent();
    stems.stemsBoth = true;
    stems.gridsConfirmed = true;
    stems.phraseConfidence = 0.9;
    auto weakHarmony = stems;
    weakHarmony.harmonicFit = 0.2;
    auto goodHarmony = stems;
    goodHarmony.harmonicFit = 0.9;
    auto unconfirmed = goodHarmony;
    unconfirmed.gridsConfirmed = false;
    auto noStems = goodHarmony;
    noStems.stemsBoth = false;

    // The literals are split after \x9f because the following "e" is a hex digit and would be read
    // as part of the escape.
    const Case cases[]{
        { "no bpm on B", noBpmB, 2, "B: kein Grid" },
        { "no bpm nor downbeat on B", noBpmNoDownbeatB, 2, "B: kein Grid, B: kein Downbeat" },
        { "bpm error 0.07", outOfRange, 2,
          "BPM au\xc3\x9f"
          "er Reichweite" },
        { "nothing", allMissing, 2,
          "A: kein Grid, B: kein Grid, A: kein Downbeat, B: kein Downbeat, BPM au\xc3\x9f"
          "er Reichweite" },
        { "weak harmony", weakHarmony, 1, "EQ-Blend" },
        { "good harmony", goodHarmony, 0, "Stem-Drop" },
        { "grids unconfirmed", unconfirmed, 1, "EQ-Blend" },
        { "no stems", noStems, 1, "EQ-Blend" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = recommendTransition (c.in);
        EXPECT_EQ (r.level, c.level);
        EXPECT_EQ (r.label, juce::String::fromUTF8 (c.label));
        EXPECT_GE (r.confidence, 0.0);
        EXPECT_LE (r.confidence, 1.0);
    }
    // The loop only bounds the confidence; this pins the sum 9.45 over 11, about 0.859.
    EXPECT_NEAR (recommendTransition (goodHarmony).confidence, 9.45 / 11.0, 1e-12);

    // A weak planning score keeps the equaliser blend even with good harmony: phrase and
    // structure 0.4, tempo and energy 0 give 0.493, while the confidence still reaches 0.818.
    auto weakScore = goodHarmony;
    // Raised to 1.0 to offset the low phrase and structure values: 3 + 3 + 0.6 + 0.6 + 1 + 0.8 = 9
    // over 11. At 0.9 the sum would be 8.4, about 0.764, and level 1 would no longer isolate the
    // planning score.
    weakScore.beatConfidenceA = weakScore.beatConfidenceB = 1.0;
    weakScore.downbeatConfidenceA = weakScore.downbeatConfidenceB = 1.0;
    weakScore.phraseConfidence = 0.4;
    weakScore.structureConfidence = 0.4;
    weakScore.bpmError = 0.06;
    weakScore.energyFit = 0.0;
    const auto r = recommendTransition (weakScore);
    EXPECT_GE (r.confidence, 0.8);
    EXPECT_EQ (r.level, 1);

    EXPECT_EQ (safetyLevelName (0), "Stem-Beatmatch");
    EXPECT_EQ (safetyLevelName (1), "EQ-Beatmatch");
    EXPECT_EQ (safetyLevelName (2), "Sicherer Crossfade");
    // A level past the last one gives an empty name.
    EXPECT_TRUE (safetyLevelName (3).isEmpty());
}
