#include "core/CheckedFileWrite.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
bool isCharacterDevice (const char* path)
{
    struct stat info;
    return ::stat (path, &info) == 0 && S_ISCHR (info.st_mode);
}
} // namespace

// The bytes must reach the file: a device that refuses them fails the write, and a device under
// the name is written to, never deleted (the one-shot runs may run as root).
TEST (CheckedFileWrite, ReportsRefusedBytesAndLeavesDevicesInPlace)
{
    const auto folder = kelvotest::freshFolder ("checked-write");
    const auto existing = folder.getChildFile ("shot.png");
    ASSERT_TRUE (existing.replaceWithText ("an older and longer file"));
    const auto linkTarget = folder.getChildFile ("target.txt");
    ASSERT_TRUE (linkTarget.replaceWithText ("kept"));
    const auto link = folder.getChildFile ("link.png");
    ASSERT_TRUE (linkTarget.createSymbolicLink (link, true));
    const juce::String bytes ("new bytes");

    struct Case
    {
        juce::File file;
        bool written;
    };
    const Case cases[] = {
        { juce::File ("/dev/full"), false },
        { folder.getChildFile ("no such folder/shot.png"), false },
        { juce::File ("/dev/null"), true },
        { existing, true },
        { link, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::writeWholeFileChecked (c.file, bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()),
                   c.written)
            << c.file.getFullPathName();

    EXPECT_TRUE (isCharacterDevice ("/dev/full"));
    EXPECT_TRUE (isCharacterDevice ("/dev/null"));
    EXPECT_EQ (existing.loadFileAsString(), bytes);
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_EQ (link.loadFileAsString(), bytes);
    EXPECT_EQ (linkTarget.loadFileAsString(), "kept");
}
