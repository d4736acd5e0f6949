/*
 * Checks that bytes from outside become well-formed framework strings: valid sequences pass
 * unchanged and broken ones turn into U+FFFD. Each table row goes through the overload with a
 * length, is compared byte by byte, and must then pass the well-formedness check itself. A second
 * test covers zero-terminated input and null pointers.
 */
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A macro rather than a constant, so that the compiler can join it with the string literals next
// to it.
#define FFFD "\xef\xbf\xbd"

std::string converted (const std::string& bytes)
{
    const auto text = kelvo::stringFromUtf8 (bytes.data(), bytes.size());
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

TEST (Utf8, OutsideBytesKeepWellFormedTextAndReplaceEachMaximalSubpart)
{
    struct Case
    {
        const char* name;
        // Held as std::string so that a row can carry a zero byte, given an explicit length.
        std::string bytes, expected;
    };
    // The number of replacements matters: E2 82 cut short gives one, since both bytes begin a
    // valid sequence, but E0 80 AF gives three, since 80 cannot follow E0. Some literals are split
    // because a hex escape would otherwise swallow a following letter such as a or b.
    const Case cases[] = {
        { "ascii", "Track 01", "Track 01" },
        { "two, three and four bytes", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5",
          "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "edges of the ranges",
          "\xc2\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
          "\xc2\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf" },
        { "lone lead bytes", "a\xc3z\xe2z\xf0z\xf4", "a" FFFD "z" FFFD "z" FFFD "z" FFFD },
        { "two-byte lead at the end", "end\xc3", "end" FFFD },
        { "three-byte sequence cut at the end", "end\xe2\x82", "end" FFFD },
        { "four-byte sequence cut at the end", "end\xf0\x9f\x8e", "end" FFFD },
        { "four-byte sequence cut by ascii",
          "\xf0\x9f"
          "a",
          FFFD "a" },
        { "overlong two-byte forms", "\xc0\xaf\xc1\x81", FFFD FFFD FFFD FFFD },
        { "overlong three-byte form", "\xe0\x80\xaf", FFFD FFFD FFFD },
        { "overlong four-byte form", "\xf0\x80\x80\xaf", FFFD FFFD FFFD FFFD },
        { "surrogates", "\xed\xa0\x80\xed\xbf\xbf", FFFD FFFD FFFD FFFD FFFD FFFD },
        { "past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80", FFFD FFFD FFFD FFFD FFFD FFFD FFFD FFFD },
        { "stray continuation bytes",
          "a\x80\xbf"
          "b\xbf",
          "a" FFFD FFFD "b" FFFD },
        { "five-byte form", "\xf8\x88\x80\x80\x80", FFFD FFFD FFFD FFFD FFFD },
        { "six-byte form", "\xfc\x84\x80\x80\x80\x80", FFFD FFFD FFFD FFFD FFFD FFFD },
        { "bytes that are never in UTF-8", "\xfe\xff", FFFD FFFD },
        // The standard's own example of maximal subparts.
        { "mixed", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
          "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d" },
        // A title tag that overran the framework's copy.
        { "tag",
          "\x0eK\x83\xe0w\xc4\x07"
          "8?\xf0V)\r",
          "\x0eK" FFFD FFFD "w" FFFD "\x07"
          "8?" FFFD "V)\r" },
        { "text ends at a zero byte", std::string ("ab\0\xff", 4), "ab" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = converted (c.bytes);
        EXPECT_EQ (text, c.expected);
        EXPECT_TRUE (kelvo::isWellFormedUtf8 (text.data(), text.size()));
    }
}

TEST (Utf8, ZeroTerminatedOutsideText)
{
    EXPECT_EQ (kelvo::stringFromUtf8 (nullptr), juce::String());
    EXPECT_EQ (kelvo::stringFromUtf8 ("Pad \xc3\xa4\xff"), juce::String::fromUTF8 ("Pad \xc3\xa4" FFFD));
    // The length is ignored when there is no data to read.
    EXPECT_EQ (kelvo::stringFromUtf8 (nullptr, 5), juce::String());
}
