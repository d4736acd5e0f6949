/*
 * Checks the scan that finds number literals in GLSL source and reports each one's text, value,
 * position and whether audio may drive it, along with the helpers that cut a source line for
 * display and write a value back as GLSL. The expectations are written out by hand, and the three
 * tests share no state.
 */
#include "vfx/engine/shader/CodeConstants.h"

#include <gtest/gtest.h>

using namespace vfx::constscan;

TEST (CodeConstants, FindsLiteralsOutsideCommentsAndPreprocessorLines)
{
    const auto code =
        juce::String::fromUTF8 ("#version 150\n"
                                "#define K 4.0\n"
                                "const float a = 0.25; // 9.0\n"
                                "/* 7.5\n 8.5 */ vec3 c = vec3(0.5, 1.0, 2.);\n"
                                "for (int i = 0; i < 8; i++) x -= 1e-3 + 2.0f + 0x1F + 3u + .5 + 4e;\n"
                                "\xc3\xa4 = 6.0;");
    struct Expected
    {
        const char* text;
        double value;
        bool isInteger;
        int line, column;
        bool eligible;
    };
    const Expected expected[] = {
        { "0.25", 0.25, false, 3, 17, false }, { "0.5", 0.5, false, 5, 23, true },
        { "1.0", 1.0, false, 5, 28, true },    { "2.", 2.0, false, 5, 33, true },
        { "0", 0.0, true, 6, 14, false },      { "8", 8.0, true, 6, 21, false },
        { "1e-3", 0.001, false, 6, 34, true }, { "2.0f", 2.0, false, 6, 41, true },
        { "0x1F", 31.0, true, 6, 48, false },  { "3u", 3.0, true, 6, 55, false },
        { ".5", 0.5, false, 6, 60, true },     { "4", 4.0, true, 6, 65, false },
        { "6.0", 6.0, false, 7, 6, true },
    };
    const auto found = scan (code);
    // Fatal, because the loop below indexes expected by the position in found.
    ASSERT_EQ (found.size(), std::size (expected));
    const auto* bytes = code.toRawUTF8();
    for (size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE (expected[i].text);
        const auto& k = found[i];
        EXPECT_EQ (k.text, expected[i].text);
        EXPECT_EQ (k.length, (int)std::strlen (expected[i].text));
        // offset and length count UTF-8 bytes, so the slice is taken from the raw bytes and not by
        // character.
        EXPECT_EQ (juce::String::fromUTF8 (bytes + k.offset, k.length), k.text);
        EXPECT_DOUBLE_EQ (k.value, expected[i].value);
        EXPECT_EQ (k.isInteger, expected[i].isInteger);
        EXPECT_EQ (k.line, expected[i].line);
        EXPECT_EQ (k.column, expected[i].column);
        EXPECT_EQ (k.audioEligible, expected[i].eligible);
    }
    EXPECT_EQ (found[0].lineText, "const float a = 0.25; // 9.0");
}

TEST (CodeConstants, KeepsTheFirst256AndCutsLongLines)
{
    juce::String code;
    // One literal more than the limit, so the last one kept is number 255 counted from 0, and both
    // later ones are dropped.
    for (int i = 0; i < maxConstants + 1; ++i)
        code << "x = " << i << ".5;\n";
    code << "y = 1.0; " << juce::String::repeatedString ("z", 100);
    const auto found = scan (code);
    ASSERT_EQ ((int)found.size(), maxConstants);
    EXPECT_EQ (found.back().text, "255.5");

    // Offset 5 is the first character after the line break. The line's indentation is trimmed
    // before the cut at 60 characters.
    const auto snippet = lineSnippet ("   a\n  " + juce::String::repeatedString ("b", 70) + "  \nc", 5);
    EXPECT_EQ (snippet, juce::String::repeatedString ("b", 60) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (lineSnippet ("   a\n", 0), "a");
}

TEST (CodeConstants, FormatsValuesSoGlslReadsTheSameKind)
{
    struct Case
    {
        double value;
        bool isInteger;
        const char* expected;
    };
    // Halves round away from zero. Floats keep six significant digits and get a ".0" unless a
    // point or exponent already marks them as floats.
    const Case cases[] = {
        { 3.0, false, "3.0" },   { 0.125, false, "0.125" }, { 1234567.0, false, "1.23457e+06" },
        { 2.6, true, "3" },      { -2.5, true, "-3" },      { 2.5, true, "3" },
        { -0.5, false, "-0.5" }, { 1e-7, false, "1e-07" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.value, c.isInteger), c.expected) << c.value;
}
