// The live source the studio hands the preview and the engine: where the "_ka" declarations go,
// what replaces each literal, which editor line a compiler line belongs to, and the mapping an
// audio request becomes.

#include "vfx/editors/StudioLiveSource.h"

#include <gtest/gtest.h>

using vfx::studio::buildLiveSource;

namespace
{
const char* const withHeader = "/*{ \"INPUTS\": [] }*/\n"
                               "void main() {\n"
                               "    vec4 c = vec4(0.1, 0.2, 0.3, 0.75);\n"
                               "    gl_FragColor = c * 2.0;\n"
                               "}\n";

const char* const withoutHeader = "void main() {\n"
                                  "    gl_FragColor = vec4(0.5, 0.25, 1.0, 1.0);\n"
                                  "}\n";
} // namespace

// Each audio index turns its literal into "_ka" plus the index and adds one uniform declaration.
// The other literals take their tuned value, or stay as written when no values are given.
TEST (StudioLiveSource, DeclaresAudioDrivenConstantsAfterTheHeaderAndKeepsTheRestInPlace)
{
    struct Case
    {
        const char* name;
        const char* source;
        std::vector<int> audio;
        // One value for each constant in scan order, or empty to keep all the literals.
        std::vector<double> values;
        const char* expected;
    };
    // In the second case constant 3 becomes 0.9 from the values, while 0 and 4 become uniforms
    // although values exist for them too: audio wins. Tuned values alone add no lines, and an
    // index without a constant leaves the text untouched.
    const Case cases[] = {
        { "constant 3 after the header",
          withHeader,
          { 3 },
          {},
          "/*{ \"INPUTS\": [] }*/\nuniform float _ka3;\n\n"
          "void main() {\n    vec4 c = vec4(0.1, 0.2, 0.3, _ka3);\n    gl_FragColor = c * 2.0;\n}\n" },
        { "two constants, highest first",
          withHeader,
          { 0, 4 },
          { 0.1, 0.2, 0.3, 0.9, 2.0 },
          "/*{ \"INPUTS\": [] }*/\nuniform float _ka4;\nuniform float _ka0;\n\n"
          "void main() {\n    vec4 c = vec4(_ka0, 0.2, 0.3, 0.9);\n    gl_FragColor = c * _ka4;\n}\n" },
        { "tuned values only",
          withHeader,
          {},
          { 0.5, 0.2, 0.3, 0.75, 3.0 },
          "/*{ \"INPUTS\": [] }*/\n"
          "void main() {\n    vec4 c = vec4(0.5, 0.2, 0.3, 0.75);\n    gl_FragColor = c * 3.0;\n}\n" },
        { "no header: in front",
          withoutHeader,
          { 1 },
          {},
          "\nuniform float _ka1;\nvoid main() {\n    gl_FragColor = vec4(0.5, _ka1, 1.0, 1.0);\n}\n" },
        { "index outside the constants", withoutHeader, { 9 }, {}, withoutHeader },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The scan and the build must get the same text, since the constants describe places in
        // it.
        const auto constants = vfx::constscan::scan (c.source);
        const auto live = buildLiveSource (c.source, constants, c.values, c.audio);
        EXPECT_EQ (live.text, juce::String (c.expected));
    }
}

TEST (StudioLiveSource, MapsCompilerLinesBackToTheEditor)
{
    const auto constants = vfx::constscan::scan (withHeader);
    // Two declarations put three line feeds after the header, so everything below it moves down by
    // three.
    const auto two = buildLiveSource (withHeader, constants, {}, { 0, 3 });
    // Line 1 ends the header; the declarations and the header line's rest take lines 2..4.
    struct Case
    {
        int live, editor;
    };
    for (const auto& c :
         { Case{ 1, 1 }, Case{ 2, 1 }, Case{ 3, 1 }, Case{ 4, 1 }, Case{ 5, 2 }, Case{ 6, 3 }, Case{ 8, 5 } })
    {
        SCOPED_TRACE (c.live);
        EXPECT_EQ (two.editorLine (c.live), c.editor);
    }
    // The live text's own line 6 really is the editor's line 3.
    EXPECT_EQ (juce::StringArray::fromLines (two.text)[5],
               juce::StringArray::fromLines (withHeader)[2].replace ("0.1", "_ka0").replace ("0.75", "_ka3"));

    const auto front = buildLiveSource (withoutHeader, vfx::constscan::scan (withoutHeader), {}, { 0 });
    EXPECT_EQ (front.editorLine (1), 1);
    EXPECT_EQ (front.editorLine (2), 1);
    EXPECT_EQ (front.editorLine (3), 1);
    EXPECT_EQ (front.editorLine (4), 2);

    // With nothing declared there is no shift, and lines map to themselves.
    const auto plain = buildLiveSource (withHeader, constants, {}, {});
    EXPECT_EQ (plain.editorLine (4), 4);

    // Only the line is converted, 6 to 3 and 2 to 1; the column is passed on as it came.
    const auto moved = two.toEditorLines ({ { 6, 9, "x", true }, { 2, 0, "y", false } });
    EXPECT_EQ (moved[0].line, 3);
    EXPECT_EQ (moved[0].column, 9);
    EXPECT_EQ (moved[1].line, 1);
}

TEST (StudioLiveSource, RequestBecomesAnAddingMapping)
{
    vfx::VfxParameterInspector::AudioRequest constant;
    constant.isConstant = true;
    constant.constantIndex = 3;
    constant.source = 7;
    constant.strength = 0.5f;
    constant.range = 3.0;
    vfx::VfxParameterInspector::AudioRequest input;
    input.name = "zoom";
    // Set although this is not a constant, to show that the name decides the target and the index
    // is ignored.
    input.constantIndex = 3;
    input.range = 2.0;
    input.strength = 0.25f;

    const auto a = vfx::studio::mappingFromRequest (constant);
    EXPECT_EQ (a.target, "_ka3");
    EXPECT_EQ (a.source, 7);
    EXPECT_FLOAT_EQ (a.outMin, 0.0f);
    // The upper end is strength times range: 0.5 * 3.0 = 1.5. It starts from 0, so a silent source
    // adds nothing to the value. The input below gets 0.25 * 2.0 = 0.5 in the same way.
    EXPECT_FLOAT_EQ (a.outMax, 1.5f);
    EXPECT_EQ (a.mode, 1);
    EXPECT_TRUE (a.active);
    EXPECT_FLOAT_EQ (a.releaseMs, 120.0f);

    const auto b = vfx::studio::mappingFromRequest (input);
    EXPECT_EQ (b.target, "zoom");
    EXPECT_FLOAT_EQ (b.outMax, 0.5f);
}
