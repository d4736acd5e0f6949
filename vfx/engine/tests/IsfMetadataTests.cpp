/*
 * Checks the JSON header in a shader's leading comment through its whole use: splitting it from
 * the body, reading inputs and passes with fallbacks, turning parameter values into uniforms and
 * writing such values back as defaults. Broken, oversized or deeply nested headers must be refused
 * with a prefixed message while the body stays available. The baking test parses its own output
 * again, so it relies on the parsing that the earlier tests pin down.
 */
#include "vfx/engine/shader/IsfMetadata.h"

#include "testing/CpuTime.h"

#include <gtest/gtest.h>

using namespace vfx::isf;

namespace
{
// Takes the literal as UTF-8. The text null yields an empty value, which the uniform test uses for
// no parameters given.
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

bool startsWithPrefix (const juce::String& error)
{
    return error.startsWith (juce::String::fromUTF8 (invalidHeaderPrefix));
}
} // namespace

TEST (IsfHeader, FindsTheHeaderAndTheBodyLine)
{
    struct Case
    {
        const char* name;
        juce::String source;
        bool ok;
        int bodyFirstLine;
        juce::String body;
    };
    juce::String twentyLines = "/*\n{\n\"DESCRIPTION\": \"d\"";
    for (int i = 0; i < 15; ++i)
        twentyLines << "\n";
    twentyLines << "\n}\n*/void main(){}\n";
    // A comment that opens the source but holds no JSON object is refused, yet its body is still
    // cut off behind it. Where no comment closes after it opens, the whole source is the body and
    // counts as valid. The case with two-byte characters fails if a byte offset is used as a
    // character index: the body would no longer be just x.
    const Case cases[] = {
        { "plain GLSL", "void main() { gl_FragColor = vec4(1.0); }\n", true, 1,
          "void main() { gl_FragColor = vec4(1.0); }\n" },
        { "header on lines 1 to 20", twentyLines, true, 20, "void main(){}\n" },
        { "licence before the brace", "/* MIT licence, (c) someone\n\n{ \"CREDIT\": \"x\" } */\nbody", true,
          3, "\nbody" },
        { "end before start", "*/ x /* y", true, 1, "*/ x /* y" },
        { "brace without JSON", "/* { not json */\nmain", false, 1, "\nmain" },
        { "array header", "/* [1, 2] */\nmain", false, 1, "\nmain" },
        { "no brace", "/* just a comment */main", false, 1, "main" },
        { "two-byte characters before the end",
          juce::String::fromUTF8 ("/* {\"CREDIT\": \"\xc3\xa4\n\xc3\xb6\"} */x"), true, 2, "x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = parseMetadata (c.source);
        EXPECT_EQ (m.ok, c.ok);
        EXPECT_EQ (m.bodyFirstLine, c.bodyFirstLine);
        EXPECT_EQ (m.body, c.body);
        if (!c.ok)
        {
            EXPECT_TRUE (startsWithPrefix (m.error)) << m.error;
            EXPECT_TRUE (m.inputs.empty());
        }
        else
            EXPECT_TRUE (m.error.isEmpty());
    }
    // Counts line breaks, not lines: three lines of text give 2, and the multi-byte characters
    // must not disturb the count.
    EXPECT_EQ (countLines (juce::String::fromUTF8 ("a\xc3\xa4\nb\n\xe2\x82\xac")), 2);
}

TEST (IsfHeader, ReadsInputsPassesAndTheirDefaults)
{
    const auto m = parseMetadata (juce::String::fromUTF8 (R"(/*{
        "DESCRIPTION": "Plasma", "CREDIT": "K", "CATEGORIES": ["Beat", 3], "ISFVSN": "2",
        "INPUTS": [
            { "NAME": "speed", "TYPE": "Float", "DEFAULT": 0.5 },
            { "NAME": "mode", "TYPE": "long", "DEFAULT": 2.7, "MIN": null, "MAX": 4, "LABELS": ["A", "B"] },
            { "NAME": "flash", "TYPE": "event", "DEFAULT": true },
            { "NAME": "centre", "TYPE": "point2d", "DEFAULT": [0.25] },
            { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.1, 0.2, 0.3], "LABEL": "Farbe" },
            { "NAME": "tint3", "TYPE": "vec3" },
            "not an object",
            { "TYPE": "bool" },
            { "NAME": "progress", "TYPE": "float", "DEFAULT": 1e999, "MIN": 1e999 },
            { "NAME": "big", "TYPE": "long", "DEFAULT": 1e12 }
        ],
        "PASSES": [ { "TARGET": "buf", "PERSISTENT": 1, "FLOAT": true, "WIDTH": "$WIDTH/2" }, 7, {} ]
    }*/
void main(){})"));
    ASSERT_TRUE (m.ok) << m.error;
    EXPECT_EQ (m.description, "Plasma");
    EXPECT_EQ (m.credit, "K");
    // A number among the categories is kept as text.
    EXPECT_EQ (m.categories, juce::StringArray ({ "Beat", "3" }));
    EXPECT_TRUE (m.isTransition);
    // Ten entries are listed, and the plain string is dropped. Everything after it therefore moves
    // up by one: progress is index 7 and big is index 8.
    ASSERT_EQ (m.inputs.size(), 9u);

    const auto& speed = m.inputs[0];
    // The header writes Float with a capital, so type names match regardless of case.
    EXPECT_EQ (speed.type, InputType::Float);
    EXPECT_EQ (speed.defaultValue, 0.5);
    EXPECT_EQ (speed.minValue, 0.0);
    EXPECT_EQ (speed.maxValue, 1.0);
    // Without a LABEL the name serves as label.
    EXPECT_EQ (speed.label, "speed");

    const auto& mode = m.inputs[1];
    EXPECT_EQ (mode.type, InputType::Long);
    EXPECT_EQ (mode.defaultValue, 2.7);
    // The default is kept twice: 2.7 as written and 2 as the truncated integer.
    EXPECT_EQ (mode.defaultInt, 2);
    // A MIN of null counts as absent and takes the fallback 0.
    EXPECT_EQ (mode.minValue, 0.0);
    EXPECT_EQ (mode.maxValue, 4.0);
    EXPECT_EQ (mode.labels, juce::StringArray ({ "A", "B" }));

    EXPECT_TRUE (m.inputs[2].defaultBool);
    EXPECT_EQ (m.inputs[3].defaultPoint[0], 0.25);
    // A coordinate missing from the list falls back to 0.5, separately from the one that is given.
    EXPECT_EQ (m.inputs[3].defaultPoint[1], 0.5);
    // Three colour components are enough; the missing alpha becomes 1.
    EXPECT_EQ (m.inputs[4].defaultColour, (std::array<double, 4>{ 0.1, 0.2, 0.3, 1.0 }));
    EXPECT_EQ (m.inputs[4].label, "Farbe");
    EXPECT_EQ (m.inputs[5].type, InputType::Other);
    // An input without a name is kept with an empty one, so the list still matches the
    // declarations made from it.
    EXPECT_EQ (m.inputs[6].name, "");
    EXPECT_EQ (m.inputs[6].type, InputType::Bool);
    EXPECT_EQ (m.inputs[7].defaultValue, 0.0) << "an infinite default takes the fallback";
    EXPECT_EQ (m.inputs[7].minValue, 0.0);
    EXPECT_EQ (m.inputs[8].defaultValue, 1e12);
    EXPECT_EQ (m.inputs[8].defaultInt, 0) << "beyond the int range takes the fallback";

    // The number 7 is no pass and is dropped, while the empty object stays as a pass with
    // everything at its default.
    ASSERT_EQ (m.passes.size(), 2u);
    EXPECT_EQ (m.passes[0].target, "buf");
    // The header has the number 1 here, not true.
    EXPECT_TRUE (m.passes[0].persistent);
    EXPECT_TRUE (m.passes[0].isFloat);
    // The size stays an unevaluated expression at this stage.
    EXPECT_EQ (m.passes[0].width, "$WIDTH/2");
    EXPECT_EQ (m.passes[0].height, "");
    EXPECT_FALSE (m.passes[1].persistent);
    EXPECT_EQ (m.bodyFirstLine, 16);
}

TEST (IsfHeader, RefusesHostileHeadersQuickly)
{
    auto repeated = [] (const char* piece, int n) { return juce::String::repeatedString (piece, n); };
    juce::String manyInputs = "{\"INPUTS\": [";
    // Runs up to and including the limit, so the list is one entry too long. The pass and label
    // lists below exceed their limits by one in the same way.
    for (int i = 0; i <= maxInputs; ++i)
        manyInputs << (i > 0 ? "," : "") << "{\"NAME\": \"n" << i << "\"}";
    manyInputs << "]}";
    juce::String manyPasses = "{\"PASSES\": [" + repeated ("{},", maxPasses) + "{}]}";
    std::string keys = "{";
    for (int i = 0; i < 100000; ++i)
        keys += "\"k" + std::to_string (i) + "\":1,";
    const juce::String manyKeys (keys + "\"end\":1}");

    // Each header breaks a different rule: nesting 100000 deep, a huge number of keys, one input,
    // pass or label too many, and a minus sign without digits.
    const juce::String headers[] = {
        "{\"a\": " + repeated ("[", 100000) + repeated ("]", 100000) + "}",
        manyKeys,
        manyInputs,
        manyPasses,
        "{\"INPUTS\": [{\"NAME\": \"l\", \"LABELS\": [" + repeated ("1,", maxLabels) + "1]}]}",
        "{\"DESCRIPTION\": -}",
    };
    // Quickly: no hostile header costs much more than reading the longest plain header allowed
    // (one description string), measured in this thread's processor time.
    constexpr int plainBytes = maxHeaderBytes - 64;
    const auto plain = "/*{\"DESCRIPTION\": \"" + repeated ("a", plainBytes) + "\"}*/\nvoid main(){}";
    // The plain header is the yardstick. A limit relative to it, rather than in milliseconds, also
    // holds on slow machines and in instrumented builds.
    const auto plainMs = kelvotest::leastThreadCpuMs (3, [&] { EXPECT_TRUE (parseMetadata (plain).ok); });
    constexpr double plainFactor = 10.0;
    for (const auto& header : headers)
    {
        Metadata m;
        const auto hostileMs =
            kelvotest::leastThreadCpuMs (1, [&] { m = parseMetadata ("/*" + header + "*/\nvoid main(){}"); });
        EXPECT_FALSE (m.ok) << header.substring (0, 40);
        EXPECT_TRUE (startsWithPrefix (m.error)) << m.error;
        // A refusal must not leave a half-read input list behind, but the body is still split off
        // as usual.
        EXPECT_TRUE (m.inputs.empty());
        EXPECT_EQ (m.body, "\nvoid main(){}");
        EXPECT_LT (hostileMs, plainFactor * plainMs)
            << header.substring (0, 40) << ": " << hostileMs << " ms against " << plainMs << " ms";
    }
}

TEST (IsfUniforms, ParametersOverrideDefaultsByType)
{
    const auto m = parseMetadata (juce::String::fromUTF8 (R"(/*{ "INPUTS": [
        { "NAME": "speed", "TYPE": "float", "DEFAULT": 0.5 },
        { "NAME": "mode", "TYPE": "long", "DEFAULT": 2.7 },
        { "NAME": "on", "TYPE": "bool", "DEFAULT": true },
        { "NAME": "centre", "TYPE": "point2d", "DEFAULT": [0.1, 0.2] },
        { "NAME": "tint", "TYPE": "color" },
        { "NAME": "wave", "TYPE": "audio" },
        { "NAME": "fft", "TYPE": "audioFFT" },
        { "NAME": "picture", "TYPE": "image" },
        { "NAME": "v", "TYPE": "vec3" } ] }*/ void main(){})"));
    ASSERT_TRUE (m.ok);

    struct Expected
    {
        const char* name;
        int components;
        bool isInt;
        std::array<float, 4> values;
    };
    struct Case
    {
        const char* params;
        std::vector<Expected> expected;
    };
    // Uniforms come in input order, followed by parameters that no input declares. The image and
    // vec3 inputs produce none, so nine inputs give seven entries. The audio inputs always show
    // the fixed integers 1 and 0 here, even when a parameter sets fft to 5. An integer beyond its
    // range (1e20) returns to the default 2, and 3.9 is cut to 3.
    const Case cases[] = {
        { "null",
          { { "speed", 1, false, { 0.5f } },
            { "mode", 1, true, { 2.0f } },
            { "on", 1, true, { 1.0f } },
            { "centre", 2, false, { 0.1f, 0.2f } },
            { "tint", 4, false, { 1, 1, 1, 1 } },
            { "wave", 1, true, { 1.0f } },
            { "fft", 1, true, { 0.0f } } } },
        { R"({ "speed": 3, "mode": 1e20, "on": 0, "centre": [0.7], "tint": "red", "extra": 2, "fft": 5 })",
          { { "speed", 1, false, { 3.0f } },
            { "mode", 1, true, { 2.0f } },
            { "on", 1, true, { 0.0f } },
            { "centre", 2, false, { 0.7f, 0.0f } },
            { "tint", 4, false, { 0, 0, 0, 0 } },
            { "wave", 1, true, { 1.0f } },
            { "fft", 1, true, { 0.0f } },
            { "extra", 1, false, { 2.0f } } } },
        { R"({ "tint": [0.1, 0.2, 0.3, 0.4, 0.5], "mode": 3.9, "speed": "abc" })",
          { { "speed", 1, false, { 0.0f } },
            { "mode", 1, true, { 3.0f } },
            { "on", 1, true, { 1.0f } },
            { "centre", 2, false, { 0.1f, 0.2f } },
            { "tint", 4, false, { 0.1f, 0.2f, 0.3f, 0.4f } },
            { "wave", 1, true, { 1.0f } },
            { "fft", 1, true, { 0.0f } } } },
    };
    // A parameter that is present but unusable does not bring the default back: "red" makes the
    // colour all zeros, "abc" makes speed 0, and [0.7] sets the second coordinate to 0 instead of
    // 0.2. A fifth colour component is ignored.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.params);
        const auto uniforms = buildStaticUniforms (m, json (c.params));
        // Must stop the case on a mismatch, since the loop indexes both lists by the same
        // position.
        ASSERT_EQ (uniforms.size(), c.expected.size());
        for (size_t i = 0; i < uniforms.size(); ++i)
        {
            SCOPED_TRACE (c.expected[i].name);
            EXPECT_EQ (uniforms[i].name, c.expected[i].name);
            EXPECT_EQ (uniforms[i].components, c.expected[i].components);
            EXPECT_EQ (uniforms[i].isInt, c.expected[i].isInt);
            // Compares all four slots. Values not listed in the table are zero-initialised, so
            // unused components have to be 0 too.
            for (size_t k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ (uniforms[i].values[k], c.expected[i].values[k]);
        }
    }

    const auto plain = buildStaticUniforms (parseMetadata ("void main(){}"), json (R"({ "speed": 2 })"));
    // Without a header there are no declared inputs, and the parameter still becomes a float
    // uniform.
    ASSERT_EQ (plain.size(), 1u);
    EXPECT_EQ (plain[0].name, "speed");
    EXPECT_EQ (plain[0].values[0], 2.0f);
}

TEST (IsfBake, WritesParameterValuesAsDefaults)
{
    // The header has text on both sides of the JSON and two odd entries, a bare number and an
    // input with an empty name, which baking has to get past.
    const juce::String source =
        "// top\n/* licence\n{ \"ISFVSN\": \"2\", \"INPUTS\": [ { \"NAME\": \"speed\", \"TYPE\": "
        "\"float\", \"DEFAULT\": 0.5 }, { \"NAME\": \"tint\", \"TYPE\": \"color\" }, 4, "
        "{ \"NAME\": \"\" } ] } trailing */\nvoid main(){}\n";
    const auto baked = bakeDefaults (source, json (R"({ "speed": 2.5, "tint": [1, 0, 0, 1], "other": 1 })"));
    EXPECT_TRUE (baked.startsWith ("// top\n/* licence\n{"));
    // Text in front of the brace survives, while what stood between the closing brace and the
    // comment end is dropped.
    EXPECT_TRUE (baked.endsWith ("}*/\nvoid main(){}\n"));
    EXPECT_FALSE (baked.contains ("trailing"));
    EXPECT_LT (baked.indexOf ("ISFVSN"), baked.indexOf ("INPUTS")) << "key order stays";

    const auto m = parseMetadata (baked);
    ASSERT_TRUE (m.ok) << m.error;
    // Parsing drops the bare 4 but keeps the unnamed input, hence three.
    ASSERT_EQ (m.inputs.size(), 3u);
    EXPECT_EQ (m.inputs[0].defaultValue, 2.5);
    EXPECT_EQ (m.inputs[1].defaultColour, (std::array<double, 4>{ 1.0, 0.0, 0.0, 1.0 }));
    EXPECT_EQ (m.body, "\nvoid main(){}\n");

    // A comment end inside a JSON string stays inside the comment.
    for (const juce::String closing : { "/*{\"*\\/\":2}*/", "/*{\"NAME\":\"a**\\/b*\\/\"}*/x" })
    {
        SCOPED_TRACE (closing.toStdString());
        ASSERT_TRUE (parseMetadata (closing).ok);
        const auto rebaked = bakeDefaults (closing, json (R"({ "speed": 1 })"));
        // First and last position agree only if the result has a single comment end.
        EXPECT_EQ (rebaked.indexOf ("*/"), rebaked.lastIndexOf ("*/"));
        EXPECT_TRUE (parseMetadata (rebaked).ok) << rebaked;
    }

    // Baking returns the text unchanged when there is no header, when the header does not parse,
    // and, for the valid source, when the parameters are not an object.
    const juce::String unchanged[] = { "void main(){}", "/* no brace */ x", "/* { broken */ x", source };
    for (const auto& s : unchanged)
        EXPECT_EQ (bakeDefaults (s, s == source ? juce::var ("not an object") : json (R"({ "speed": 1 })")),
                   s);
}
