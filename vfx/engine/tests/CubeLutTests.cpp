/*
 * Checks the parser of .cube colour tables on text built in memory, then the loader on files in a
 * fresh folder. The parser cases pair a text with the size it must give, or 0 where it must be
 * refused. The loader test is one sequence: a short table fails, the same path is rewritten with a
 * full one, and the read counter shows when the disk was touched. Paths that are no plain absolute
 * file come last.
 */
#include "vfx/engine/output/CubeLut.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vfx::CubeLut;
using vfx::CubeLutLoader;
using vfx::parseCubeLut;

namespace
{
// Writes a header and then at most the given number of rows, so a count below size cubed makes a
// table that ends too early. Size 2 with 7 lines lacks only the last corner, 1 1 1.
std::string identityCube (int size, int lines, const char* sizeLine = "LUT_3D_SIZE", const char* eol = "\n")
{
    std::string text = std::string ("TITLE \"t\"") + eol + "# comment" + eol + "DOMAIN_MIN 0 0 0" + eol +
                       sizeLine + " " + std::to_string (size) + eol;
    int written = 0;
    // All three conditions test the shared row count; otherwise an outer loop would go on adding
    // rows after the inner one had stopped. Blue is outermost, so red changes from row to row.
    for (int b = 0; b < size && written < lines; ++b)
        for (int g = 0; g < size && written < lines; ++g)
            for (int r = 0; r < size && written < lines; ++r, ++written)
                text += std::to_string ((double)r / (size - 1)) + " " +
                        std::to_string ((double)g / (size - 1)) + "\t" +
                        std::to_string ((double)b / (size - 1)) + eol;
    return text;
}
} // namespace

TEST (CubeLut, ParsesOnlyWhatAddsUpToTheCube)
{
    struct Case
    {
        const char* what;
        std::string text;
        int size; // 0: refused
    };
    // 2097152 is 2^21, so its cube is 2^63: too large for a signed 64-bit number and zero in its
    // low 32 bits. A product computed before the size is limited could pass for a small table.
    const Case cases[] = {
        { "size 2, eight lines", identityCube (2, 8), 2 },
        { "size 2, seven lines", identityCube (2, 7), 0 },
        { "lower-case keyword, CRLF", identityCube (2, 8, "lut_3d_size", "\r\n"), 2 },
        { "size 17", identityCube (17, 17 * 17 * 17), 17 },
        { "size 1", identityCube (1, 1), 0 },
        { "1D table", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0 },
        { "no size", "0 0 0\n1 1 1\n", 0 },
        { "data before the size line",
          "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\nLUT_3D_SIZE 2\n", 2 },
        { "short and long lines",
          "LUT_3D_SIZE 2\n5 5\n0 0 0 9\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n", 2 },
        { "size beyond the cap", "LUT_3D_SIZE 257\n0 0 0\n", 0 },
        { "size overflowing 32 bits", "LUT_3D_SIZE 2097152\n0 0 0\n", 0 },
        { "size overflowing 64 bits", "LUT_3D_SIZE 99999999999999999999999999\n0 0 0\n", 0 },
        { "size without a space", "LUT_3D_SIZE\n0 0 0\n", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto lut = parseCubeLut (c.text);
        ASSERT_EQ (lut.has_value(), c.size != 0);
        if (lut)
        {
            EXPECT_EQ (lut->size, c.size);
            EXPECT_EQ (lut->data.size(), (size_t)(3 * c.size * c.size * c.size));
        }
    }

    // Red runs fastest; the fourth number of a line is ignored, a two-number line skipped.
    const auto lut = parseCubeLut (cases[8].text);
    // The index 8 picks the case with short and long lines by position, so a case inserted before
    // it must move the index too.
    ASSERT_TRUE (lut);
    // Had 5 5 or the trailing 9 been stored, these first two triples would be shifted.
    EXPECT_EQ (std::vector<float> (lut->data.begin(), lut->data.begin() + 6),
               (std::vector<float>{ 0, 0, 0, 1, 0, 0 }));
}

TEST (CubeLut, TheLoaderReadsAFailedPathAgainOnlyWhenTheFileChanges)
{
    const auto folder = kelvotest::freshFolder ("cube-lut");
    const auto file = folder.getChildFile ("warm.cube");
    ASSERT_TRUE (file.replaceWithText (juce::String (identityCube (2, 7)), false, false, "\n"));

    CubeLutLoader loader;
    EXPECT_EQ (loader.load (file.getFullPathName()), nullptr);
    // Eleven loads of the unchanged broken file in total must cost one read, so a failure has to
    // be remembered like a success.
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ (loader.load (file.getFullPathName()), nullptr);
    EXPECT_EQ (loader.getReadCount(), 1);

    ASSERT_TRUE (file.replaceWithText (juce::String (identityCube (2, 8)), false, false, "\n"));
    const auto* lut = loader.load (file.getFullPathName());
    ASSERT_NE (lut, nullptr);
    EXPECT_EQ (lut->size, 2);
    // The same pointer must come back, so an unchanged file is not parsed into a new table.
    EXPECT_EQ (loader.load (file.getFullPathName()), lut);
    EXPECT_EQ (loader.getReadCount(), 2);

    // Folders, FIFOs, missing and relative paths give no table and never block.
    const auto fifo = folder.getChildFile ("pipe.cube");
    // Opening a pipe for reading normally waits for a writer, and this one has none: a loader that
    // simply opened it would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& path :
         { folder.getFullPathName(), fifo.getFullPathName(),
           folder.getChildFile ("none.cube").getFullPathName(), juce::String ("warm.cube"), juce::String() })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (loader.load (path), nullptr);
    }
}
