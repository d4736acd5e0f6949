#include "analysis/KeyNotation.h"
#include "setcreator/BpmTransitionCost.h"
#include "setcreator/KeyTables.h"
#include "setcreator/SetPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace setplan;

namespace
{
setplan::Params shape (int s)
{
    Params p;
    p.curveShape = s;
    return p;
}
} // namespace

TEST (SetPlanCurves, ValuesAtStartPeakAndEndPerShape)
{
    // Default energies 0.35 / 0.95 / 0.7, relief 0.15, one peak; middle values worked out with
    // smooth(0.85) = 0.93925, cos(1.7 pi) = 0.587785, sin(0.85 pi) = 0.453990.
    struct Case
    {
        int shape;
        double atStart, at85, atEnd;
    };
    const Case cases[] = {
        { 0, 0.35, 0.95, 0.7 },       { 1, 0.20, 0.7944661, 0.7 },  // starts one relief below the start value
        { 2, 0.35, 0.9190839, 0.7 },  { 3, 0.35, 0.6035975, 0.62 }, // ends at the warm-up ceiling
        { 4, 0.35, 0.5815352, 0.35 },                               // returns to the start value
        { 7, 0.35, 0.86, 0.95 },                                    // unknown shapes are a straight line
        { -1, 0.35, 0.86, 0.95 },
    };
    for (const auto& c : cases)
    {
        const auto p = shape (c.shape);
        EXPECT_NEAR (energyAt (p, 0.0), c.atStart, 1e-6) << c.shape;
        EXPECT_NEAR (energyAt (p, 0.85), c.at85, 1e-6) << c.shape;
        EXPECT_NEAR (energyAt (p, 1.0), c.atEnd, 1e-6) << c.shape;

        // Positions outside the set clamp to its ends; NaN counts as the start.
        EXPECT_EQ (energyAt (p, -3.0), energyAt (p, 0.0)) << c.shape;
        EXPECT_EQ (energyAt (p, 7.0), energyAt (p, 1.0)) << c.shape;
        EXPECT_EQ (energyAt (p, std::numeric_limits<double>::quiet_NaN()), energyAt (p, 0.0)) << c.shape;
    }
}

TEST (SetPlanCurves, ReliefPeaksAndEnergiesAreClamped)
{
    for (const int s : { 1, 2 })
    {
        auto deep = shape (s), capped = shape (s);
        deep.reliefDepth = 1.0;
        capped.reliefDepth = 0.6;
        auto noPeaks = shape (s), onePeak = shape (s), negativePeaks = shape (s);
        noPeaks.peaks = 0;
        negativePeaks.peaks = -4;
        auto wild = shape (s), tame = shape (s);
        wild.energyStart = -2.0;
        wild.energyMax = 5.0;
        tame.energyStart = 0.0;
        tame.energyMax = 1.0;

        for (double x = 0.0; x <= 1.0; x += 0.05)
        {
            EXPECT_EQ (energyAt (deep, x), energyAt (capped, x)) << s << " " << x;
            EXPECT_EQ (energyAt (noPeaks, x), energyAt (onePeak, x)) << s << " " << x;
            EXPECT_EQ (energyAt (negativePeaks, x), energyAt (onePeak, x)) << s << " " << x;
            EXPECT_EQ (energyAt (wild, x), energyAt (tame, x)) << s << " " << x;
            EXPECT_GE (energyAt (deep, x), 0.0);
            EXPECT_LE (energyAt (wild, x), 1.0);
        }
    }

    // Two waves: on the crests (0.25, 0.75) the curve touches the rising line, at 0.5 it dips
    // by the full relief. smooth(0.25) = 0.15625, smooth(0.75) = 0.84375.
    auto waves = shape (1);
    waves.peaks = 2;
    EXPECT_NEAR (energyAt (waves, 0.25), 0.35 + 0.6 * 0.15625, 1e-12);
    EXPECT_NEAR (energyAt (waves, 0.5), 0.35 + 0.6 * 0.5 - 0.15, 1e-12);
    EXPECT_NEAR (energyAt (waves, 0.75), 0.35 + 0.6 * 0.84375, 1e-12);

    // Peak-time dips at its peaks' midpoints instead: 0.95 - 0.15 at t = 0.25 with two peaks.
    auto peakTime = shape (2);
    peakTime.peaks = 2;
    EXPECT_NEAR (energyAt (peakTime, 0.25), 0.8, 1e-12);
    EXPECT_NEAR (energyAt (peakTime, 0.5), 0.95, 1e-12);
}

TEST (SetPlanCatalogues, Labels)
{
    const char* const shapes[] = { "Linearer Aufbau", "Energiewellen", "Peak-Time", "Warm-up",
                                   "Harmonische Reise" };
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ (curveShapeName (s), shapes[s]);
    EXPECT_TRUE (curveShapeName (5).isEmpty());
    EXPECT_TRUE (curveShapeName (-1).isEmpty());

    const char* const moves[] = { "0", "+1", "+2", "+3", "-1", "-2", "-3", "A/B", "Mood" };
    for (int t = 0; t < keyMoveTypeCount; ++t)
        EXPECT_EQ (keyMoveName (t), moves[t]);
    for (const int t : { -2, -1, 9, 100 })
        EXPECT_EQ (keyMoveName (t), "Andere") << t;

    EXPECT_EQ (characterName (0), "Sicher");
    EXPECT_EQ (characterName (1), "Ausgewogen");
    EXPECT_EQ (characterName (2), "Kreativ");
    EXPECT_EQ (characterName (3), "Benutzerdefiniert");
    EXPECT_EQ (characterName (9), "Ausgewogen");
}

TEST (SetPlanCatalogues, CharacterWeightsClampHarmonyButNotCreativity)
{
    struct Case
    {
        int character;
        double h, c, wT, wE, hK, j;
    };
    const Case cases[] = {
        { 0, 0.5, 0.5, 2.4, 2.5, 1.75, 0.15 }, { 1, 0.5, 0.5, 1.6, 3.0, 1.4, 0.45 },
        { 2, 0.5, 0.5, 1.0, 3.5, 1.1, 0.9 },   { 3, 0.5, 0.5, 0.0, 0.0, 0.0, 0.18 },
        { 1, 3.0, 2.0, 1.6, 3.0, 2.0, 0.9 },   // harmony clamped to 1, creativity not
        { 0, -1.0, -1.0, 2.4, 2.5, 1.0, 0.0 }, // harmony clamped to 0
        { 7, 0.5, 0.5, 1.6, 3.0, 1.4, 0.45 },  // other values act as "Ausgewogen"
        { -1, 0.5, 0.5, 1.6, 3.0, 1.4, 0.45 },
    };
    for (const auto& c : cases)
    {
        const auto w = characterWeights (c.character, c.h, c.c);
        EXPECT_DOUBLE_EQ (w.transition, c.wT) << c.character;
        EXPECT_DOUBLE_EQ (w.energy, c.wE) << c.character;
        EXPECT_DOUBLE_EQ (w.harmonic, c.hK) << c.character;
        EXPECT_NEAR (w.jitter, c.j, 1e-12) << c.character;
    }
}

TEST (SetPlanKeyMoves, PairsFromKeyNames)
{
    // Wheel codes in brackets; the library stores key names.
    struct Case
    {
        const char* first;
        const char* second;
        int type;
    };
    const Case cases[] = {
        { "Am", "Am", 0 },   // 8A  -> 8A
        { "Am", "Em", 1 },   // 8A  -> 9A
        { "Am", "Bm", 2 },   // 8A  -> 10A
        { "Am", "F#m", 3 },  // 8A  -> 11A
        { "Am", "Dm", 4 },   // 8A  -> 7A
        { "Am", "Gm", 5 },   // 8A  -> 6A
        { "Am", "Cm", 6 },   // 8A  -> 5A
        { "Am", "C", 7 },    // 8A  -> 8B
        { "Am", "A", 8 },    // 8A  -> 11B
        { "A", "Am", 8 },    // 11B -> 8A
        { "E", "B", 1 },     // 12B -> 1B, across the wrap
        { "Abm", "C#m", 4 }, // 1A  -> 12A, across the wrap
        { "Am", "Ebm", -2 }, // 8A  -> 2A, six steps down
        { "Ebm", "Am", -2 }, // 2A  -> 8A, six steps up
        { "Am", "G", -2 },   // 8A  -> 9B
        { "Am", "Eb", -2 },  // 8A  -> 5B: minus three from A is not a mood change
        { "C", "F#m", -2 },  // 8B  -> 11A: plus three from B is not either
        { "C", "Am", 7 },    // 8B  -> 8A
        { "Am", "H", -1 },   { "", "Am", -1 },
        { "8A", "8B", -1 }, // wheel codes are not key names to keyToWheelCode
    };
    for (const auto& c : cases)
        EXPECT_EQ (keyMoveType (c.first, c.second), c.type) << c.first << " -> " << c.second;
}

TEST (SetPlanKeyMoves, TablesEqualTheRealFunctionsForEveryPairOfKeys)
{
    // Every key in the spellings the library stores: analysis names, enharmonic and lower-case
    // spellings, padded names, and texts that do not read as keys.
    juce::StringArray texts;
    const char* const tonics[] = { "C",  "C#", "Db", "D",  "D#", "Eb", "E",  "Fb", "F",  "E#", "F#",
                                   "Gb", "G",  "G#", "Ab", "A",  "A#", "Bb", "B",  "Cb", "B#" };
    for (const auto* t : tonics)
    {
        texts.add (t);
        texts.add (juce::String (t) + "m");
        texts.add (juce::String (t).toLowerCase() + "m");
        texts.add (" " + juce::String (t) + " ");
    }
    for (const auto* bad : { "", "8A", "12B", "Amaj", "H", "?", "AM" })
        texts.add (bad);

    const auto& t = keys::tables();
    int readable = 0;
    for (const auto& a : texts)
    {
        const auto ia = keys::wheelIndex (a);
        EXPECT_EQ (keys::wheelCodeText (ia), keyToWheelCode (a)) << a;
        readable += ia != keys::unreadable ? 1 : 0;
        for (const auto& b : texts)
        {
            const auto ib = keys::wheelIndex (b);
            EXPECT_EQ (t.distance[(size_t)ia][(size_t)ib], keyDistance (a, b)) << a << " / " << b;
            EXPECT_EQ (t.moveType[(size_t)ia][(size_t)ib], keyMoveType (a, b)) << a << " / " << b;
        }
    }
    EXPECT_EQ (readable, 21 * 4);

    // And every one of the 24 x 24 wheel-code pairs is reached and classified consistently.
    int pairs = 0;
    for (int a = 0; a < keys::wheelCodeCount; ++a)
        for (int b = 0; b < keys::wheelCodeCount; ++b)
        {
            ++pairs;
            const auto type = t.moveType[(size_t)a][(size_t)b];
            EXPECT_GE (type, -2);
            EXPECT_LE (type, 8);
            EXPECT_EQ (type == 0, a == b);
            EXPECT_EQ (t.distance[(size_t)a][(size_t)b] == 0.0, a == b);
            EXPECT_EQ (t.distance[(size_t)a][(size_t)b], t.distance[(size_t)b][(size_t)a]);
        }
    EXPECT_EQ (pairs, 576);
    EXPECT_EQ (t.moveType[keys::unreadable][0], keyMoveUnreadable);
    EXPECT_EQ (t.distance[0][keys::unreadable], 3.0);
}

TEST (SetPlanRoles, RulesOverEnergyTargets)
{
    using Roles = std::vector<juce::String>;
    EXPECT_EQ (rolesForTargets ({}), Roles{});
    EXPECT_EQ (rolesForTargets ({ 0.9 }), Roles{ "Opener" });
    EXPECT_EQ (rolesForTargets ({ 0.2, 0.9 }), Roles ({ "Opener", "Closing" }));

    // The highest target in the first or last row gives no "Anthem".
    EXPECT_EQ (rolesForTargets ({ 0.9, 0.5, 0.6, 0.3 }),
               Roles ({ "Opener", "Builder", "Driver", "Closing" }));
    EXPECT_EQ (rolesForTargets ({ 0.3, 0.5, 0.4, 0.95 }), Roles ({ "Opener", "Groove", "Reset", "Closing" }));

    // Ties on the highest target: the first is the anthem, the second a peak.
    EXPECT_EQ (rolesForTargets ({ 0.3, 0.9, 0.9, 0.3 }), Roles ({ "Opener", "Anthem", "Peak", "Closing" }));

    // Every rule once.
    const std::vector<double> e{ 0.3, 0.4,  0.5,  0.65, 0.7, 0.8,  0.95, 0.78,
                                 0.8, 0.76, 0.58, 0.4,  0.5, 0.55, 0.5,  0.3 };
    const Roles expected{ "Opener",  "Foundation", "Builder", "Driver", "Pre-Peak", "Pre-Peak",
                          "Anthem",  "Pre-Peak",   "Peak",    "Driver", "Groove",   "Reset",
                          "Builder", "Groove",     "Groove",  "Closing" };
    EXPECT_EQ (rolesForTargets (e), expected);
}

TEST (SetPlanCandidates, Acceptance)
{
    struct Case
    {
        const char* what;
        double bpm;
        bool strict;
        double lo, hi;
        bool accepted;
    };
    const Case cases[] = {
        { "no tempo", 0.0, false, 0, 0, false },
        { "negative tempo", -120.0, false, 0, 0, false },
        { "NaN tempo", std::numeric_limits<double>::quiet_NaN(), false, 0, 0, false },
        { "inside", 124.0, true, 120, 130, true },
        { "below, soft", 100.0, false, 120, 130, true },
        { "above, soft", 140.0, false, 120, 130, true },
        { "below, strict", 100.0, true, 120, 130, false },
        { "above, strict", 140.0, true, 120, 130, false },
        { "on the bounds", 120.0, true, 120, 120, true },
        { "no lower bound", 60.0, true, 0, 130, true },
        { "no upper bound", 200.0, true, 120, 0, true },
        { "negative bounds", 200.0, true, -5, -1, true },
    };
    for (const auto& c : cases)
    {
        Params p;
        p.strictBpmWindow = c.strict;
        p.bpmMin = c.lo;
        p.bpmMax = c.hi;
        Candidate cand;
        cand.bpm = c.bpm;
        cand.key = "Am";
        EXPECT_EQ (acceptsCandidate (cand, p), c.accepted) << c.what;
    }

    Candidate am;
    am.id = 42;
    am.bpm = 124.0;
    am.key = "Am";
    Params p;
    p.excludedTrackIds = { 1, 42 };
    EXPECT_FALSE (acceptsCandidate (am, p));
    p.excludedTrackIds = { 1 };
    p.excludedKeys = { "8a", "Am" }; // exact matches of the wheel code only
    EXPECT_TRUE (acceptsCandidate (am, p));
    p.excludedKeys.add ("8A");
    EXPECT_FALSE (acceptsCandidate (am, p));
}

TEST (SetPlanJitter, HashWorkedOutByHand)
{
    // seed 12345, character 1, slot 3, index 7:
    //   12345 * 73856093 = 0x48bdd8b5 (mod 2^32), 1 * 1130469199 = 0x4361974f, difference 0x055c4166
    //   3 * 19349663 = 0x0375c1dd, 7 * 83492791 = 0x22d5fe01, xor of the three 0x24fc7eba
    //   ^ >> 13: 0x24fd5959, * 1274126177: 0x8e4621b9, ^ >> 16: 0x8e46afff
    EXPECT_EQ (jitterHash (12345, 1, 3, 7), 0x8e46afffu);
    // Negative seed wraps: 0xfb990ba3 - 3 * 1130469199 (0xca24c5ed) = 0x317445b6 before mixing.
    EXPECT_EQ (jitterHash (-1, 3, 0, 0), 3312796897u);
    EXPECT_EQ (jitterHash (0, 0, 0, 0), 0u);
    EXPECT_EQ (jitterHash (2147483647, -5, 40000, 49999), 2703909231u);
}

TEST (BpmTransitionCost, Cases)
{
    struct Case
    {
        double a, b;
        bool halfDouble;
        double cost;
    };
    const Case cases[] = {
        { 0.0, 120.0, true, 5.0 },    { 120.0, -1.0, true, 5.0 },   { 120.0, 120.0, true, 0.0 },
        { 100.0, 103.0, false, 0.5 }, // r = 0.03, half the tolerance
        { 100.0, 106.0, false, 1.0 }, // exactly the tolerance
        { 100.0, 110.0, false, 2.0 }, // (0.1 - 0.06) x 25 + 1
        { 128.0, 64.0, true, 0.0 },   { 128.0, 64.0, false, 12.0 }, { 64.0, 128.0, true, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bpmTransitionCost (c.a, c.b, 0.06, c.halfDouble), c.cost, 1e-12) << c.a << " " << c.b;
    EXPECT_EQ (bpmTransitionCost (std::numeric_limits<double>::quiet_NaN(), 120.0, 0.06, true), 5.0);
}

TEST (SetPlanAutoMix, ParamsFromPlanOptions)
{
    AutoMixPlanOptions o;
    o.minutes = 5.0;
    o.bpmMin = -1.0;
    o.bpmMax = 0.0;
    o.startEndBpm = 128.0;
    o.curveShape = 2;
    o.character = 0;
    std::vector<std::int64_t> excluded{ 7, 9 };

    const auto p = paramsForAutoMix (o, excluded, 4711);
    EXPECT_EQ (p.minutes, 10.0);
    EXPECT_EQ (p.bpmMin, 0.0);
    EXPECT_EQ (p.bpmMax, 0.0);
    EXPECT_EQ (p.startBpm, 128.0);
    EXPECT_EQ (p.endBpm, 128.0);
    EXPECT_EQ (p.curveShape, 2);
    EXPECT_EQ (p.character, 0);
    EXPECT_FALSE (p.strictBpmWindow);
    EXPECT_EQ (p.seed, 4711);

    // The record owns its ids.
    excluded.push_back (11);
    EXPECT_EQ (p.excludedTrackIds, (std::vector<std::int64_t>{ 7, 9 }));

    // Everything else keeps the defaults.
    const Params d;
    EXPECT_EQ (p.keyMoveLimits, d.keyMoveLimits);
    EXPECT_EQ (p.variantTargets, d.variantTargets);
    EXPECT_EQ (p.energyStart, d.energyStart);
    EXPECT_EQ (p.harmonicWeight, d.harmonicWeight);
    EXPECT_EQ (p.maxTracksPerArtist, d.maxTracksPerArtist);
    EXPECT_TRUE (p.mandatoryTrackIds.empty());
    EXPECT_TRUE (p.allowHalfDouble);
    EXPECT_FALSE (p.allowKeyClashes);

    o.minutes = 180.0;
    o.startEndBpm = 0.0;
    o.bpmMin = 118.0;
    o.bpmMax = 132.0;
    const auto q = paramsForAutoMix (o, {}, 1);
    EXPECT_EQ (q.minutes, 180.0);
    EXPECT_EQ (q.startBpm, 0.0);
    EXPECT_EQ (q.endBpm, 0.0);
    EXPECT_EQ (q.bpmMin, 118.0);
    EXPECT_EQ (q.bpmMax, 132.0);

    o.minutes = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (paramsForAutoMix (o, {}, 1).minutes, 10.0);

    // The record AutoMix fills starts as AutoMix's defaults say.
    const AutoMixPlanOptions fresh;
    EXPECT_FALSE (fresh.enabled);
    EXPECT_EQ (fresh.character, 1);
    EXPECT_EQ (fresh.minutes, 180.0);
}
