/*
 * Checks how a mapping turns a snapshot feature into a uniform value, from its JSON record to the
 * evaluated number. The helpers supply a fixed list of base uniforms and a mapping without
 * smoothing, then evaluate one frame and return the first uniform. An evaluator carries envelopes
 * and random values from call to call, so a test either makes a new one for each case or depends
 * on the order of its calls. Random results are predicted by a second generator started from the
 * same seed.
 */
#include "vfx/engine/render/Mapping.h"

#include <gtest/gtest.h>

#include <cmath>

using vfx::FeatureSnapshot;
using vfx::Mapping;
using vfx::MappingEvaluator;
using vfx::StaticUniform;

namespace
{
// Shared by the evaluators and the juce::Random objects that predict their draws; the two must
// match.
constexpr juce::int64 seed = 69;
constexpr double frame60 = 1.0 / 60.0;

std::vector<StaticUniform> uniforms()
{
    StaticUniform speed{ "speed", 1, false, { 2.0f } };
    StaticUniform count{ "count", 1, true, { 3.0f } };
    StaticUniform centre{ "centre", 2, false, { 0.5f, 0.5f } };
    return { speed, count, centre };
}

Mapping mappingOf (int source, const char* target = "speed")
{
    Mapping m;
    m.source = source;
    m.target = target;
    m.attackMs = 0.0f; // 1 ms: a 1/60 s frame settles fully
    m.releaseMs = 0.0f;
    return m;
}

// Each call advances the evaluator by dt, so calling it and dropping the result is a way to let
// time pass.
float speedAfter (MappingEvaluator& e, const FeatureSnapshot& f, double dt = frame60)
{
    return e.evaluate (uniforms(), f, dt)[0].values[0];
}
} // namespace

TEST (MappingRecord, ReadsMissingKeysAsTheTableSaysAndRoundTrips)
{
    EXPECT_EQ (Mapping::fromVar (juce::JSON::parse ("{}")).source, 0);
    // A value that is not an object yields source 4, while an object without the key reads source
    // as 0.
    EXPECT_EQ (Mapping::fromVar (juce::var (3)).source, 4);
    // The 5 is no object but still yields an entry, so positions in the list match those in the
    // array. A value that is no array gives an empty list.
    const auto list = vfx::mappingsFromVar (juce::JSON::parse (R"([ { "target": "a", "inMax": 2 }, 5 ])"));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].inMax, 2.0f);
    EXPECT_EQ (list[0].releaseMs, 120.0f);
    EXPECT_TRUE (list[0].active);
    EXPECT_EQ (list[1].source, 4);
    EXPECT_TRUE (vfx::mappingsFromVar (juce::var ("x")).empty());

    Mapping m;
    // Source 99 and curve 7 are out of range on purpose: the record must carry them through
    // unchanged, not clamp them.
    m.source = 99;
    m.target = "glow";
    m.inMin = 0.25f;
    m.curve = 7;
    m.invert = m.gate = true;
    m.active = false;
    m.quantizeSteps = 4.0f;
    m.mode = 2;
    m.lfoRateHz = 0.5f;
    m.lfoSync = 2;
    const auto text = juce::JSON::toString (vfx::mappingsToVar ({ m }), true);
    // Pins the order of the keys as well as their values.
    EXPECT_TRUE (text.startsWith ("[{\"source\": 99, \"target\": \"glow\", \"inMin\": 0.25")) << text;
    const auto back = vfx::mappingsFromVar (juce::JSON::parse (text));
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (back[0].toVar()), juce::JSON::toString (m.toVar()));

    EXPECT_EQ (vfx::mappingSourceNames().size(), vfx::numMappingSources);
    EXPECT_EQ (vfx::mappingSourceName (4), "Bass");
    EXPECT_EQ (vfx::mappingSourceName (23), juce::String::fromUTF8 ("LFO S\xc3\xa4gezahn"));
    // An index outside the list gives "?" on either side instead of reading past its ends.
    EXPECT_EQ (vfx::mappingSourceName (27), "?");
    EXPECT_EQ (vfx::mappingSourceName (-1), "?");
}

TEST (MappingEvaluator, ShapesTheSourceIntoTheOutputRange)
{
    // Each setup edits a fresh mapping of source 4, the bass, onto speed. The expected number is
    // the value of speed afterwards, whatever the mapping targets.
    struct Case
    {
        const char* name;
        float source;
        void (*setup) (Mapping&);
        float expected;
    };
    // Smoothstep is 3x² - 2x³: at 0.25 that is 0.1875 - 0.03125 = 0.15625. Four quantise steps
    // round 0.6 * 4 = 2.4 down to 2/4 and 0.65 * 4 = 2.6 up to 3/4. Add and multiply work on the
    // base of 2.0, giving 2.5 and 1.0. The last three cases leave speed at 2.0, the final one
    // because target names are case-sensitive.
    const Case cases[] = {
        { "linear", 0.3f, [] (Mapping&) {}, 0.3f },
        { "out range", 0.5f,
          [] (Mapping& m)
          {
              m.outMin = 10.0f;
              m.outMax = 20.0f;
          },
          15.0f },
        { "square", 0.5f, [] (Mapping& m) { m.curve = 1; }, 0.25f },
        { "square root", 0.25f, [] (Mapping& m) { m.curve = 2; }, 0.5f },
        { "smoothstep", 0.25f, [] (Mapping& m) { m.curve = 3; }, 0.15625f },
        { "unknown curve", 0.25f, [] (Mapping& m) { m.curve = 9; }, 0.25f },
        { "quantise down", 0.6f, [] (Mapping& m) { m.quantizeSteps = 4.0f; }, 0.5f },
        { "quantise up", 0.65f, [] (Mapping& m) { m.quantizeSteps = 4.0f; }, 0.75f },
        { "quantise off below 1", 0.6f, [] (Mapping& m) { m.quantizeSteps = 0.5f; }, 0.6f },
        { "reversed range", 0.25f,
          [] (Mapping& m)
          {
              // Swapped limits flip the slope: (0.25 - 1) / (0 - 1) = 0.75.
              m.inMin = 1.0f;
              m.inMax = 0.0f;
          },
          0.75f },
        { "empty range", 0.7f, [] (Mapping& m) { m.inMin = m.inMax = 0.5f; }, 0.0f },
        { "empty range inverted", 0.7f,
          [] (Mapping& m)
          {
              // An empty input range counts as 0 instead of dividing by zero, and inversion comes
              // after that, hence 1.
              m.inMin = m.inMax = 0.5f;
              m.invert = true;
          },
          1.0f },
        { "gate closed", 0.2f,
          [] (Mapping& m)
          {
              m.gate = true;
              m.threshold = 0.3f;
          },
          0.0f },
        { "gate open", 0.4f,
          [] (Mapping& m)
          {
              // An open gate passes the value itself, 0.4, and not a full 1.
              m.gate = true;
              m.threshold = 0.3f;
          },
          0.4f },
        { "add", 0.5f, [] (Mapping& m) { m.mode = 1; }, 2.5f },
        { "multiply", 0.5f, [] (Mapping& m) { m.mode = 2; }, 1.0f },
        { "inactive", 0.5f, [] (Mapping& m) { m.active = false; }, 2.0f },
        { "integer target", 0.5f, [] (Mapping& m) { m.target = "count"; }, 2.0f },
        { "unknown target", 0.5f, [] (Mapping& m) { m.target = "Speed"; }, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MappingEvaluator e (seed);
        auto m = mappingOf (4);
        c.setup (m);
        e.setMappings ({ m });
        FeatureSnapshot f;
        f.bass = c.source;
        EXPECT_NEAR (speedAfter (e, f), c.expected, 1e-4f);
    }

    // The mappings run in list order. The crossfader replaces 2.0 with 0.5, then bass adds 0.25
    // for 0.75; the other way round the result would be 0.5.
    MappingEvaluator e (seed);
    auto second = mappingOf (4);
    second.mode = 1;
    auto first = mappingOf (19);
    e.setMappings ({ first, second });
    FeatureSnapshot f;
    f.bass = 0.25f;
    f.crossfader = 0.5f;
    EXPECT_NEAR (speedAfter (e, f), 0.75f, 1e-5f) << "replace, then add to what the first left";
    // A uniform that no mapping targets comes back with its base value.
    EXPECT_EQ (e.evaluate (uniforms(), f, frame60)[2].values[0], 0.5f);
}

TEST (MappingEvaluator, EnvelopeFollowsAttackAndRelease)
{
    MappingEvaluator e (seed);
    Mapping m;
    m.source = 1;
    m.target = "speed";
    e.setMappings ({ m });
    FeatureSnapshot f;
    f.rms = 1.0f;
    // The default attack is 5 ms, so one frame of 16.7 ms covers 1 - exp(-3.33), about 0.964 of
    // the way.
    EXPECT_NEAR (speedAfter (e, f), 1.0f - std::exp (-1000.0f / 60.0f / 5.0f), 1e-5f);
    // Ten more frames bring the envelope to practically 1, the starting point the release check
    // assumes.
    for (int i = 0; i < 10; ++i)
        speedAfter (e, f);
    f.rms = 0.0f;
    EXPECT_NEAR (speedAfter (e, f), std::exp (-1000.0f / 60.0f / 120.0f), 1e-3f)
        << "about 13 % down per frame";

    // Inactive keeps the envelope; edited in place keeps it too.
    m.active = false;
    e.setMappings ({ m });
    EXPECT_EQ (speedAfter (e, f), 2.0f);
    m.active = true;
    m.releaseMs = -5.0f;
    e.setMappings ({ m });
    f.rms = 0.5f;
    // The envelope is still above 0.5 here, so it falls with the edited release. Had the edit
    // reset it to 0, it would rise with the 5 ms attack to only about 0.482 and fail.
    const float settled = speedAfter (e, f);
    EXPECT_NEAR (settled, 0.5f, 1e-4f) << "a time constant of 0 or less acts as 1 ms";
}

TEST (MappingEvaluator, LfosAndBeatRandomsFollowTheirClocks)
{
    MappingEvaluator e (seed);
    // Synced to beats, the phase is the fraction of (beatCount + beatPhase) * rate. At 0.25 a
    // cycle lasts four beats: 2.5 beats give 0.625, and beat 4 wraps to 0.
    auto beatSaw = mappingOf (23);
    beatSaw.lfoSync = 1;
    beatSaw.lfoRateHz = 0.25f;
    // No uniform is called "other" in this list, so the second LFO runs without a place to write
    // and must not disturb speed.
    auto freeSquare = mappingOf (24, "other");
    freeSquare.lfoRateHz = 2.0f;
    e.setMappings ({ beatSaw, freeSquare });
    FeatureSnapshot f;
    struct Beat
    {
        std::int64_t count;
        float phase, saw;
    };
    // The count jumps from 4 to 7 to show that the phase follows the beat position and is not
    // summed up frame by frame.
    for (const Beat b : { Beat{ 0, 0.0f, 0.0f }, Beat{ 1, 0.0f, 0.25f }, Beat{ 2, 0.5f, 0.625f },
                          Beat{ 4, 0.0f, 0.0f }, Beat{ 7, 0.0f, 0.75f } })
    {
        f.beatCount = b.count;
        f.beatPhase = b.phase;
        EXPECT_NEAR (speedAfter (e, f), b.saw, 1e-4f) << b.count;
    }
    beatSaw.lfoRateHz = 0.0f;
    e.setMappings ({ beatSaw });
    // 50 beats * 0.01 = 0.5.
    f.beatCount = 50;
    f.beatPhase = 0.0f;
    EXPECT_NEAR (speedAfter (e, f), 0.5f, 1e-4f) << "rate 0 acts as 0.01";

    MappingEvaluator r (seed);
    auto hold = mappingOf (25);
    auto smooth = mappingOf (26, "other");
    r.setMappings ({ hold, smooth });
    std::vector<StaticUniform> base = uniforms();
    // Gives the smooth random a uniform to write to, at index 3, with no base values of its own.
    base.push_back ({ "other", 1, false, {} });
    FeatureSnapshot g;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (r.evaluate (base, g, frame60)[0].values[0], 0.0f) << "no beat, no draw";
    // The rise of the pulse from 0 to 1 triggers the draws, one for each mapping in list order:
    // hold takes the first number of the generator and smooth the second.
    g.beatPulse = 1.0f;
    auto out = r.evaluate (base, g, frame60);
    const float held = out[0].values[0];
    const float target = r.getLastOutput()[1];
    EXPECT_GT (held, 0.0f);
    juce::Random expected (seed);
    EXPECT_NEAR (held, expected.nextFloat(), 1e-6f);
    // The smooth value starts at 0 and covers its distance in 0.25 s, so one frame moves it (1/60)
    // / 0.25 = 1/15 of the way.
    EXPECT_NEAR (out[3].values[0], expected.nextFloat() / 15.0f, 1e-6f) << "a fifteenth of the way at 60 fps";
    EXPECT_LT (target, 1.0f);
    out = r.evaluate (base, g, 0.25);
    EXPECT_NEAR (out[0].values[0], held, 1e-6f) << "a held pulse draws nothing more";
    // Starts the sequence again and skips the number that hold took.
    juce::Random again (seed);
    again.nextFloat();
    EXPECT_NEAR (out[3].values[0], again.nextFloat(), 1e-6f) << "0.25 s reaches the target";
}
