/*
 * Pins how a shader compile log becomes diagnostics that point into the user's own source. The log
 * is parsed line by line into entries with line, column, kind and message; the entries are then
 * shifted from the assembled shader's numbering to the user's, and the location inside the message
 * text is rewritten to match. The tests share no state, and the last one runs all three steps in
 * that order.
 */
#include "vfx/editors/ShaderDiagnostics.h"

#include <gtest/gtest.h>

namespace
{
// Column 0 stands for a log line that gives no column.
struct LogCase
{
    const char* log;
    int line, column;
    bool isError;
};

TEST (ShaderDiagnostics, ReadsTheThreeLogStylesAndTheKindWords)
{
    // In the "0:33:" style the first number is dropped and the second is the line, so "1:4:"
    // yields 4. Where the words of the line decide, "error" beats "warning" in either letter case,
    // even behind a WARNING prefix, and a line with neither word counts as an error.
    const LogCase cases[] = {
        { "0(12) : error C0000: syntax error", 12, 0, true },
        { "  0(12): warning C7022: unrecognized profile", 12, 0, false },
        { "0:7(14): warning: `x' unused", 7, 14, false },
        { "0:7(14): error: `y' undeclared", 7, 14, true },
        // No kind word after the colon: the words of the line decide.
        { "0:7(14): syntax problem near `}'", 7, 14, true },
        { "0:7(14): this is a warning only", 7, 14, false },
        { "0:7(14): note: a warning beside an error", 7, 14, true },
        { "ERROR: 0:33: 'foo' : undeclared identifier", 33, 0, true },
        { "WARNING: 0:33: implicit cast", 33, 0, false },
        { "WARNING: 0:33: treat as Error", 33, 0, true },
        // Pattern 3 is not anchored.
        { "Fragment info: ERROR : 1:4: bad", 4, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.log);
        const auto d = vfx::parseCompileLog (c.log);
        ASSERT_EQ (d.size(), 1u);
        EXPECT_EQ (d[0].line, c.line);
        EXPECT_EQ (d[0].column, c.column);
        EXPECT_EQ (d[0].isError, c.isError);
        EXPECT_EQ (d[0].message, juce::String (c.log).trim());
    }
}

TEST (ShaderDiagnostics, SkipsUnmatchedAndEmptyLinesKeepsOrderAndDuplicates)
{
    EXPECT_TRUE (vfx::parseCompileLog ({}).empty());
    EXPECT_TRUE (vfx::parseCompileLog ("error: linking with uncompiled/unspecialized shader").empty());

    const auto d = vfx::parseCompileLog ("0:9(2): error: a\r\n\r\nlink failed\r0:3(1): warning: b\n"
                                         "0:9(2): error: a\n  \t \n0:9(2): error: a");
    ASSERT_EQ (d.size(), 4u);
    EXPECT_EQ (d[0].line, 9);
    EXPECT_EQ (d[1].line, 3);
    EXPECT_FALSE (d[1].isError);
    for (int i : { 2, 3 })
    {
        EXPECT_EQ (d[(size_t)i].line, d[0].line);
        EXPECT_EQ (d[(size_t)i].message, d[0].message);
    }
}

TEST (ShaderDiagnostics, VeryLongLinesAreMatchedOnTheirStartOnly)
{
    // A multi-megabyte line once overflowed the stack of the recursive regex matcher.
    const auto longLine = "0:5(3): error: " + juce::String::repeatedString ("x", 2'000'000);
    const auto d = vfx::parseCompileLog (longLine);
    ASSERT_EQ (d.size(), 1u);
    EXPECT_EQ (d[0].line, 5);
    // Only the matching is limited to the start of the line; the message still carries the whole
    // text.
    EXPECT_EQ (d[0].message.length(), longLine.length());

    // The "(1)" that completes the location comes after half a million digits, outside the part
    // that is matched, so there is no entry at all.
    const auto digits = juce::String::repeatedString ("9", 500'000);
    EXPECT_TRUE (vfx::parseCompileLog ("0:" + digits + "(1): error").empty());
    // This number is short enough to match but too big for an int, so it ends at the largest int
    // instead of wrapping.
    const auto huge = vfx::parseCompileLog ("0:99999999999999(1): error");
    ASSERT_EQ (huge.size(), 1u);
    EXPECT_EQ (huge[0].line, std::numeric_limits<int>::max());
}

TEST (ShaderDiagnostics, OffsetMovesLinesOntoTheUserSourceAndClampsThePreamble)
{
    struct Case
    {
        int line, offset, firstLine, expected;
    };
    // The result is line - offset + firstLine, but at least firstLine: 55 - 50 + 12 is 17, while 3
    // - 50 + 12 is negative and becomes 12.
    const Case cases[] = {
        { 50, 50, 12, 12 }, { 55, 50, 12, 17 }, { 3, 50, 12, 12 },  { 0, 50, 12, 12 },
        { 40, 40, 1, 1 },   { 41, 40, 1, 2 },   { 100, 1, 1, 100 },
    };
    // One entry per case, so that index i below means the same case in both lists.
    std::vector<vfx::ShaderDiagnostic> in;
    for (const auto& c : cases)
        in.push_back ({ c.line, c.line % 7, "m" + juce::String (c.line), c.line % 2 == 0 });

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.line);
        const auto out = vfx::offsetDiagnostics (in, c.offset, c.firstLine);
        ASSERT_EQ (out.size(), in.size());
        EXPECT_EQ (out[i].line, c.expected);
        EXPECT_EQ (out[i].column, in[i].column);
        EXPECT_EQ (out[i].message, in[i].message);
        EXPECT_EQ (out[i].isError, in[i].isError);
    }
    EXPECT_EQ (in[1].line, 55); // the input stays as it was
}
TEST (ShaderDiagnostics, TheMessageNamesTheUserLineInPlaceOfTheAssembledOne)
{
    struct Case
    {
        const char* log;
        int userLine;
        const char* shown;
    };
    const Case cases[] = {
        { "0:64(16): error: syntax error, unexpected ';'", 24, "24:16: error: syntax error, unexpected ';'" },
        { "0(12) : error C0000: syntax error", 3, "3 : error C0000: syntax error" },
        { "ERROR: 0:33: 'x' : undeclared identifier", 7, "ERROR: 7: 'x' : undeclared identifier" },
        { "WARNING: 0:40: 'y' : unused \xc3\xa4", 9, "WARNING: 9: 'y' : unused \xc3\xa4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.log);
        const auto parsed = vfx::parseCompileLog (juce::String::fromUTF8 (c.log));
        ASSERT_EQ (parsed.size(), 1u);
        // Turns the shift around to find the offset that lands on userLine when the first line is
        // 1: for 64 and 24 it is 41, and 64 - 41 + 1 gives 24 again.
        const int lineOffset = parsed[0].line - c.userLine + 1;
        const auto moved = vfx::offsetDiagnostics (parsed, lineOffset, 1);
        ASSERT_EQ (moved[0].line, c.userLine);
        EXPECT_EQ (vfx::messageAtUserLine (moved[0]), juce::String::fromUTF8 (c.shown));
    }
    // A message without a location stays as it is.
    const vfx::ShaderDiagnostic bare{ 5, 0, "error: linking failed", true };
    EXPECT_EQ (vfx::messageAtUserLine (bare), bare.message);
}
} // namespace
