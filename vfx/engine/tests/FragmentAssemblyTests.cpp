/*
 * Checks how a fragment shader is assembled from parsed metadata: a fixed preamble, the input and
 * buffer declarations, then the rewritten body. The first test cuts the body out at its marker and
 * compares the rewrites. The second pins the line layout, because the mapping from an assembled
 * line back to the user's source is computed from it.
 */
#include "vfx/engine/shader/FragmentAssembly.h"

#include <gtest/gtest.h>

using namespace vfx::isf;

namespace
{
juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    return lines;
}
} // namespace

TEST (FragmentAssembly, RewritesTheBody)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* expected;
    };
    // The rewrites follow different rules. Noise names change only as whole words, so mynoise2 and
    // noise3_ stay, while gl_FragColor is replaced wherever the letters occur, even in comments
    // and longer names. The first mainImage definition with an out parameter gets that parameter
    // zeroed right after its brace; calls and later definitions are left alone.
    const Case cases[] = {
        { "own noise function",
          "float noise2(vec2 p){return 0.;}\nfloat x = noise2(uv) + mynoise2(uv) + noise2x;",
          "float isf_noise2(vec2 p){return 0.;}\nfloat x = isf_noise2(uv) + mynoise2(uv) + noise2x;" },
        { "noise at both ends", "noise1 noise3_ noise4", "isf_noise1 noise3_ isf_noise4" },
        { "mainImage definition", "void mainImage( out vec4 fragColor, in vec2 fragCoord ) {\n}",
          "void mainImage( out vec4 fragColor, in vec2 fragCoord ) { fragColor = vec4 (0.0);\n}" },
        { "call before definition",
          "void main(){ mainImage(gl_FragColor, gl_FragCoord.xy); }\nvoid mainImage(out vec4 c, vec2 p)\n{}",
          "void main(){ mainImage(isf_FragColor, gl_FragCoord.xy); }\nvoid mainImage(out vec4 c, vec2 p)\n{ "
          "c = vec4 (0.0);}" },
        { "definition without out", "void mainImage(vec4 c){}", "void mainImage(vec4 c){}" },
        { "only the first definition", "void mainImage(out vec4 a){}\nvoid mainImage(out vec4 b){}",
          "void mainImage(out vec4 a){ a = vec4 (0.0);}\nvoid mainImage(out vec4 b){}" },
        { "unclosed bracket", "mainImage(out vec4 a", "mainImage(out vec4 a" },
        { "comment and substring", "// write gl_FragColor\nmy_gl_FragColorX = 1;",
          "// write isf_FragColor\nmy_isf_FragColorX = 1;" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // These texts have no header comment, so the whole text is the body.
        Metadata m = parseMetadata (c.body);
        const auto assembled = buildFragmentSource (m);
        const auto body = assembled.fromFirstOccurrenceOf ("// ---- BODY ----\n", false, false);
        EXPECT_EQ (body, c.expected);
        // An added or lost line would shift each error position after it.
        EXPECT_EQ (countLines (body), countLines (juce::String (c.body))) << "rewrites keep the line count";
    }
}

TEST (FragmentAssembly, DeclaresInputsAndBuffersAndKeepsTheBodyLine)
{
    const auto m = parseMetadata (R"(/*{
"INPUTS": [ { "NAME": "speed", "TYPE": "float" }, { "NAME": "wave", "TYPE": "audio" },
            { "NAME": "on", "TYPE": "event" }, { "NAME": "n", "TYPE": "long" }, { "NAME": "p", "TYPE": "point2d" },
            { "NAME": "c", "TYPE": "color" }, { "NAME": "v", "TYPE": "vec3" }, { "TYPE": "float" } ],
"PASSES": [ { "TARGET": "trail", "PERSISTENT": true }, { "TARGET": "trail" }, { "TARGET": "glow" }, {} ]
}*/
void main() {
  gl_FragColor = vec4(speed);
  broken here
})");
    ASSERT_TRUE (m.ok);
    const auto lines = linesOf (buildFragmentSource (m));
    // Indices into the list count from 0, whereas bodyStartLine and sourceLineOf count from 1.
    EXPECT_EQ (lines[0], "#version 150");
    EXPECT_EQ (lines[4], "// ---- ISF standard ----");
    EXPECT_EQ (lines[42], "uniform sampler2D DJ_MASTER_AUDIO;");
    EXPECT_EQ (lines[43], "// ---- INPUTS ----");
    // One line per input, in header order. An unknown type such as vec3 falls back to float, and
    // the unnamed input still takes its line, which keeps the line arithmetic below simple.
    const juce::StringArray declarations{ "uniform float speed;", "uniform sampler2D wave;",
                                          "uniform bool on;",     "uniform int n;",
                                          "uniform vec2 p;",      "uniform vec4 c;",
                                          "uniform float v;",     "uniform float ;" };
    for (int i = 0; i < declarations.size(); ++i)
        EXPECT_EQ (lines[44 + i], declarations[i]);
    EXPECT_EQ (lines[52], "// ---- BUFFERS ----");
    // The repeated target trail is declared once and the pass without a target adds nothing, so
    // four passes give two lines.
    EXPECT_EQ (lines[53], "uniform sampler2D trail;");
    EXPECT_EQ (lines[54], "uniform sampler2D glow;");
    EXPECT_EQ (lines[55], "// ---- BODY ----");

    // The header ends on source line 6, so the body's first line is that line's remainder.
    EXPECT_EQ (m.bodyFirstLine, 6);
    // 47 fixed lines plus 8 inputs plus 2 distinct buffers make 57, the line holding what follows
    // the comment end.
    EXPECT_EQ (bodyStartLine (m), 47 + 8 + 2);
    EXPECT_EQ (lines[bodyStartLine (m) + 1 - 1], "void main() {");
    const int brokenAssembled = lines.indexOf ("  broken here") + 1;
    EXPECT_EQ (sourceLineOf (m, brokenAssembled), 9);
    EXPECT_EQ (sourceLineOf (m, 20), 0) << "preamble lines belong to no source line";

    const auto two = parseMetadata (R"(/*{ "INPUTS": [ {"NAME": "a"}, {"NAME": "b"} ],
"PASSES": [ {"TARGET": "t"}, {"TARGET": "t"} ] }*/x)");
    // 47 + 2 inputs + 1 distinct buffer is 50, which is index 49 in the list.
    EXPECT_EQ (bodyStartLine (two), 50);
    EXPECT_EQ (linesOf (buildFragmentSource (two))[49], "x");
}
