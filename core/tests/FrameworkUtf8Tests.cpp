#include "core/Utf8.h"
#include "testing/HostileNames.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <sys/stat.h>

namespace
{
#define FFFD "\xef\xbf\xbd"

std::string bytesOf (const juce::String& text)
{
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

// Every way the framework makes a string from UTF-8 gives the strict reader's text.
TEST (FrameworkUtf8, MalformedSequencesReadAsReplacementCharacters)
{
    struct Case
    {
        const char* name;
        std::string bytes, expected;
    };
    const Case cases[] = {
        { "overlong slash",
          "a\xc0\xaf"
          "b",
          "a" FFFD FFFD "b" },
        { "overlong dot dot", "\xc0\xae\xc0\xae", FFFD FFFD FFFD FFFD },
        { "surrogate", "\xed\xa0\x80", FFFD FFFD FFFD },
        { "cut off by text", "\xe2\x82x", FFFD "x" },
        { "cut off at the end", "x\xf0\x9f\x8e", "x" FFFD },
        { "lone continuation bytes", "\x80\xbf", FFFD FFFD },
        { "FE and FF", "\xfe\xff", FFFD FFFD },
        { "five-byte form", "\xf8\x88\x80\x80\x80", FFFD FFFD FFFD FFFD FFFD },
        { "past U+10FFFF", "\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD },
        { "well-formed", "Gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb5", "Gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (bytesOf (juce::String::fromUTF8 (c.bytes.data(), (int)c.bytes.size())), c.expected);
        EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF8 (c.bytes.c_str()))), c.expected);
        EXPECT_EQ (bytesOf (juce::String (c.bytes)), c.expected);
        juce::String appended;
        appended += c.bytes.c_str();
        EXPECT_EQ (bytesOf (appended), c.expected);
        EXPECT_EQ (bytesOf (juce::String (juce::CharPointer_UTF8 (c.bytes.c_str()))),
                   bytesOf (kelvo::stringFromUtf8 (c.bytes.data(), c.bytes.size())));
        EXPECT_EQ (juce::CharPointer_UTF8::isValidString (c.bytes.c_str(), (int)c.bytes.size()),
                   c.bytes == c.expected);
    }
}

// A folder of names that are not UTF-8 lists without a fault: each name shows with replacement
// characters, none reads as a path step, and none names another file.
TEST (FrameworkUtf8, FolderOfHostileNamesListsSafely)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("hostile-names-" + juce::String::toHexString (juce::Random().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    std::set<std::string> planted;
    for (const auto& name : kelvotest::hostileNames())
        if (kelvotest::plantHostileName (folder, name.bytes))
            planted.insert (name.bytes);
    ASSERT_EQ (planted.size(), kelvotest::hostileNames().size());
    ASSERT_TRUE (folder.getChildFile ("Plain.mp3").replaceWithText ("x"));

    const auto listed = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ ((std::size_t)listed.size(), planted.size() + 1);
    int replaced = 0;
    for (const auto& file : listed)
    {
        const auto name = file.getFileName();
        SCOPED_TRACE (name.toStdString());
        EXPECT_TRUE (kelvo::isWellFormedUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()));
        EXPECT_FALSE (name.containsChar ('/'));
        EXPECT_NE (name, "..");
        EXPECT_EQ (file.getParentDirectory(), folder);
        if (name.containsChar (0xfffd))
        {
            ++replaced;
            // The shown name is not the name on disk: it names no file, never another one.
            EXPECT_FALSE (file.exists());
        }
        else
            EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_EQ (replaced, (int)planted.size());

    int walked = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.mp3"))
    {
        EXPECT_TRUE (entry.getFile().getFileName().endsWith (".mp3"));
        ++walked;
    }
    EXPECT_EQ (walked, listed.size() - 1); // the overlong dot dot has no extension

    for (const auto& name : kelvotest::hostileNames())
        ::unlink ((folder.getFullPathName().toStdString() + "/" + name.bytes).c_str());
    folder.deleteRecursively();
}

// The directory iterator reads an entry whose name is not UTF-8 by the name's bytes: a file with
// its true size, time and write access, a folder as a folder. By the name's text it found nothing,
// and file browsers listed every such file as empty and from 1970.
TEST (FrameworkUtf8, TheDirectoryIteratorReadsAnEntryThatIsNotUtf8ByItsBytes)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("hostile-details-" + juce::String::toHexString (juce::Random().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const std::string content (1234, 'k');
    {
        kelvotest::PlantedNames planted (folder);
        for (const auto& name : kelvotest::hostileNames())
            ASSERT_TRUE (planted.plant (name.bytes, content)) << name.label;
        const auto oddFolder = folder.getFullPathName().toStdString() + "/Folder \xff\xfe";
        ASSERT_EQ (::mkdir (oddFolder.c_str(), 0755), 0);

        const auto now = juce::Time::getCurrentTime();
        int files = 0, folders = 0;
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            SCOPED_TRACE (entry.getFile().getFileName().toStdString());
            ASSERT_TRUE (entry.getFile().getFileName().containsChar (0xfffd));
            if (entry.getFile().getFileName().startsWith ("Folder"))
            {
                ++folders;
                EXPECT_TRUE (entry.isDirectory());
                continue;
            }
            ++files;
            EXPECT_FALSE (entry.isDirectory());
            EXPECT_EQ (entry.getFileSize(), (juce::int64)content.size());
            EXPECT_LT (std::abs ((entry.getModificationTime() - now).inHours()), 24.0);
            EXPECT_FALSE (entry.isReadOnly());
        }
        EXPECT_EQ (files, (int)kelvotest::hostileNames().size());
        EXPECT_EQ (folders, 1);
        ::rmdir (oddFolder.c_str());
    }
    folder.deleteRecursively();
}

// The framework's JSON writer escapes a character past U+FFFF as a pair of \u escapes; its reader
// must join them again, or a saved name with an emoji comes back as two U+FFFD.
TEST (FrameworkUtf8, JsonEscapesOfCharactersPastTheBasicPlaneComeBackWhole)
{
    const auto emoji = juce::String::fromUTF8 ("B\xf0\x9f\x98\x80 \xc3\xa9");
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("name", emoji);
    const auto written = juce::JSON::toString (juce::var (object.get()), true);
    EXPECT_EQ (bytesOf (juce::JSON::parse (written)["name"].toString()), bytesOf (emoji)) << written;

    struct Case
    {
        const char* json;
        std::string expected;
    };
    const Case cases[] = {
        { R"("\ud83d\ude00")", "\xf0\x9f\x98\x80" },
        { R"("\uD83D\uDE00x")", "\xf0\x9f\x98\x80x" },
        { R"("a\ud83db")", "a" FFFD "b" },                      // high half alone
        { R"("\ude00")", FFFD },                                // low half alone
        { R"("\ud83d\u0041")", FFFD "A" },                      // high half before another character
        { R"("\ud83d\ud83d\ude00")", FFFD "\xf0\x9f\x98\x80" }, // two highs, then a pair
        { R"("\ud83d\"")", FFFD "\"" },                         // followed by an escaped quote
    };
    for (const auto& c : cases)
    {
        juce::var result;
        ASSERT_TRUE (juce::JSON::parse (juce::String ("[") + c.json + "]", result).wasOk()) << c.json;
        EXPECT_EQ (bytesOf (result[0].toString()), c.expected) << c.json;
    }
}
