/*
 * Plants files that could block or flood a reader and checks that each reading function refuses
 * them with the same problem and leaves no old data in its output. Then it reads ordinary files:
 * one exactly at the cap, an empty one, a missing one, and texts in several encodings. Both tests
 * work in a fresh folder and share the same cap.
 */
#include "core/RegularFile.h"

#include "testing/HostileFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::int64_t cap = 4096;
constexpr int blockedMs = 20000;
} // namespace

TEST (RegularFile, HostileFilesAreRefusedWithoutBlockingOrGrowing)
{
    const auto folder = kelvotest::freshFolder ("hostile");
    struct Case
    {
        kelvotest::HostileFile kind;
        kelvo::FileReadProblem expected;
    };
    const Case cases[] = {
        { kelvotest::HostileFile::fifo, kelvo::FileReadProblem::notRegular },
        { kelvotest::HostileFile::linkToDevZero, kelvo::FileReadProblem::notRegular },
        { kelvotest::HostileFile::folder, kelvo::FileReadProblem::notRegular },
        { kelvotest::HostileFile::oversized, kelvo::FileReadProblem::tooLarge },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (kelvotest::hostileFileName (c.kind));
        const auto file = folder.getChildFile (juce::String ((int)c.kind) + ".json");
        ASSERT_TRUE (kelvotest::plantHostileFile (file, c.kind, cap));

        // Opening a fifo that has no writer can block for good, so the watchdog covers all reads
        // of this file.
        const kelvotest::Watchdog watchdog (kelvotest::hostileFileName (c.kind), blockedMs);
        // The outputs start with old content, so the checks below show that a refused read resets
        // them instead of leaving them as they were.
        std::string buffer = "left over";
        std::size_t size = 99;
        EXPECT_EQ (kelvo::readRegularFile (file, cap, buffer, size), c.expected);
        EXPECT_EQ (size, 0u);
        EXPECT_EQ (buffer[0], 0);

        kelvo::FileReadProblem problem = kelvo::FileReadProblem::none;
        EXPECT_FALSE (kelvo::readRegularTextFile (file, cap, &problem).has_value());
        EXPECT_EQ (problem, c.expected);

        juce::MemoryBlock block ("x", 1);
        EXPECT_EQ (kelvo::readRegularFile (file, cap, block), c.expected);
        EXPECT_EQ (block.getSize(), 0u);

        // The oversized file is left out: it is a regular file and fails only on its size.
        if (c.expected == kelvo::FileReadProblem::notRegular)
        {
            EXPECT_FALSE (kelvo::isRegularFile (file));
            EXPECT_EQ (kelvo::openRegularFile (file), nullptr);
        }
    }
}

TEST (RegularFile, RegularFilesAreReadWholeUpToTheCap)
{
    const auto folder = kelvotest::freshFolder ("regular");
    const auto exact = folder.getChildFile ("exact.txt");
    // The cap is inclusive: a file of exactly 4096 bytes is still read whole.
    ASSERT_TRUE (exact.replaceWithText (juce::String::repeatedString ("a", (int)cap)));
    const auto small = folder.getChildFile ("small.txt");
    ASSERT_TRUE (small.replaceWithText (juce::String::fromUTF8 ("\xef\xbb\xbfGrüße")));
    const auto empty = folder.getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create().wasOk());

    std::string buffer;
    std::size_t size = 0;
    EXPECT_EQ (kelvo::readRegularFile (exact, cap, buffer, size), kelvo::FileReadProblem::none);
    EXPECT_EQ (size, (std::size_t)cap);
    EXPECT_EQ (buffer[size], 0);
    // The buffer is reused: a shorter file after a longer one is read exactly.
    EXPECT_EQ (kelvo::readRegularFile (empty, cap, buffer, size), kelvo::FileReadProblem::none);
    EXPECT_EQ (size, 0u);

    // Text is decoded as the framework decodes a text file: the UTF-8 mark is dropped.
    EXPECT_EQ (kelvo::readRegularTextFile (small, cap), juce::String::fromUTF8 ("Grüße"));
    // The file has 10 bytes, 3 for the mark and 7 for the text, so a cap of 3 gives no value at
    // all instead of a cut text.
    EXPECT_EQ (kelvo::readRegularTextFile (small, 3).has_value(), false);
    // Broken UTF-8, with or without the mark, gives U+FFFD for each broken sequence; UTF-16 with
    // its mark is still UTF-16.
    struct Case
    {
        const char* name;
        // A std::string with an explicit length, because the UTF-16 bytes contain zeros that would
        // end a C string early.
        std::string bytes;
        const char* text;
    };
    // In the first text c3 lacks its second byte and gives one U+FFFD. The bytes e0 80 af give
    // three, since 80 may not follow e0, and the cut-off f0 9f gives one. The surrogate ed a0 80
    // gives three in the same way.
    const Case texts[] = {
        { "broken", "a\xc3(\xe0\x80\xaf\xf0\x9f",
          "a\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "broken after the mark", "\xef\xbb\xbf\xed\xa0\x80z", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz" },
        { "utf-16", std::string ("\xff\xfeG\0\xfc\0", 6), "G\xc3\xbc" },
    };
    for (const auto& c : texts)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name) + ".txt");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (kelvo::readRegularTextFile (file, cap), juce::String::fromUTF8 (c.text));
    }

    kelvo::FileReadProblem problem = kelvo::FileReadProblem::none;
    EXPECT_FALSE (kelvo::readRegularTextFile (folder.getChildFile ("none.txt"), cap, &problem));
    EXPECT_EQ (problem, kelvo::FileReadProblem::missing);

    auto stream = kelvo::openRegularFile (exact);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), cap);
    EXPECT_EQ (stream->readEntireStreamAsString().length(), (int)cap);
}
