// The studio's files on a real disk: recovery snapshots that are replaced in one step and read
// under a cap, mappings.json, the ISF kind and name detection and the export file names.

#include "testing/TestEnvironment.h"
#include "vfx/editors/StudioFiles.h"

#include <gtest/gtest.h>

namespace studio = vfx::studio;

TEST (StudioFiles, TextsThatDifferOnlyInLineEndsOrTrailingBlanksAreEqual)
{
    struct Case
    {
        const char *a, *b;
        bool equal;
    };
    // CR LF and a lone CR count as LF, and blanks or empty lines at the very end are dropped. A
    // blank before an inner line end and an empty line between two others remain differences.
    const Case cases[] = { { "a\nb\n", "a\r\nb\r\n", true }, { "a\nb", "a\nb  \n\n\t", true },
                           { "a\rb", "a\nb", true },         { "a \nb", "a\nb", false },
                           { "a\n\nb", "a\nb", false },      { "", " \r\n", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a).quoted());
        // Compares two normalised texts with each other, so the test does not pin down what the
        // normal form looks like.
        EXPECT_EQ (studio::normaliseText (c.a) == studio::normaliseText (c.b), c.equal);
    }
}

TEST (StudioFiles, SnapshotNamesKeepOnlyPlainCharacters)
{
    const juce::File dir ("/tmp/x");
    EXPECT_EQ (studio::recoveryFileFor (dir, "editor").getFileName(), "editor.json");
    // Both dots, the slash and the blank each become "_", so "../a b" turns into "___a_b" and no
    // path separator is left to lead out of the folder.
    EXPECT_EQ (studio::recoveryFileFor (dir, "../a b").getFileName(), "___a_b.json");
    // An empty key falls back to a fixed name, as the file would otherwise be called ".json".
    EXPECT_EQ (studio::recoveryFileFor (dir, "").getFileName(), "snapshot.json");
    // The umlaut is two bytes in UTF-8 but one character, so it gives a single underscore. The
    // hyphen and the digit stay.
    EXPECT_EQ (studio::recoveryFileFor (dir, juce::String::fromUTF8 ("\xc3\xa4-1")).getFileName(),
               "_-1.json");
}

TEST (StudioFiles, SnapshotIsReplacedInOneStepAndReadBack)
{
    // CrashRecovery is only named here and not created, so the first write has to make the folder
    // itself.
    const auto dir = kelvotest::freshFolder ("recovery").getChildFile ("CrashRecovery");
    ASSERT_TRUE (studio::writeRecoverySnapshot (dir, "editor", "id-1\r\nline\r\n"));
    studio::RecoverySnapshot read;
    ASSERT_EQ (studio::readRecoverySnapshot (studio::recoveryFileFor (dir, "editor"), read),
               studio::SnapshotRead::ok);
    // The first line of a snapshot is the id and the rest is the text. "id-1\r\nline\r\n" comes
    // back as "id-1" and "line\n": CR LF is read as LF and the last line end is kept.
    EXPECT_EQ (read.id, "id-1");
    EXPECT_EQ (read.text, "line\n");

    // A second write under the same key, read into the same struct, so both the file and the old
    // field values have to be replaced.
    ASSERT_TRUE (studio::writeRecoverySnapshot (dir, "editor", "id-2\nnew"));
    ASSERT_EQ (studio::readRecoverySnapshot (studio::recoveryFileFor (dir, "editor"), read),
               studio::SnapshotRead::ok);
    EXPECT_EQ (read.id, "id-2");
    // The temporary file must be gone after a successful write.
    EXPECT_FALSE (dir.getChildFile ("editor.json.tmp").exists());

    // A directory where the temporary file goes: the write fails and the old snapshot stays.
    const auto blocker = dir.getChildFile ("editor.json.tmp");
    ASSERT_TRUE (blocker.createDirectory().wasOk());
    // The entry inside keeps the directory from being removed as an empty one, so the temporary
    // file cannot take its place.
    ASSERT_TRUE (blocker.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (studio::writeRecoverySnapshot (dir, "editor", "id-3\nnewer"));
    ASSERT_EQ (studio::readRecoverySnapshot (studio::recoveryFileFor (dir, "editor"), read),
               studio::SnapshotRead::ok);
    // Still the text of the second write: a failed write must not touch the last good snapshot.
    EXPECT_EQ (read.text, "new");
    EXPECT_TRUE (blocker.getChildFile ("inside").existsAsFile());
}

TEST (StudioFiles, MalformedOrMissingSnapshotsAreToldApart)
{
    const auto dir = kelvotest::freshFolder ("recovery-bad");
    studio::RecoverySnapshot read;
    const auto file = dir.getChildFile ("editor.json");
    EXPECT_EQ (studio::readRecoverySnapshot (file, read), studio::SnapshotRead::missing);
    // Without a line feed there is no id line to split off, so the file counts as malformed and
    // not as a snapshot with empty text.
    ASSERT_TRUE (file.replaceWithText ("no line feed"));
    EXPECT_EQ (studio::readRecoverySnapshot (file, read), studio::SnapshotRead::malformed);
    // Over the cap.
    ASSERT_TRUE (
        file.replaceWithText ("id\n" + juce::String::repeatedString ("x", (int)studio::maxSnapshotBytes)));
    // The text has a proper id line and is only a few bytes longer than maxSnapshotBytes, so it is
    // the size that makes it malformed.
    EXPECT_EQ (studio::readRecoverySnapshot (file, read), studio::SnapshotRead::malformed);
    // A directory is no snapshot.
    ASSERT_TRUE (file.deleteFile());
    // The file had to be deleted first, because a directory cannot be created under a name that a
    // file holds.
    ASSERT_TRUE (file.createDirectory().wasOk());
    EXPECT_EQ (studio::readRecoverySnapshot (file, read), studio::SnapshotRead::missing);
}

TEST (StudioFiles, MappingsFileRoundTripsWithCrLfAndRejectsBadInput)
{
    const auto dir = kelvotest::freshFolder ("mappings");
    const auto file = dir.getChildFile ("mappings.json");
    vfx::Mapping m;
    m.target = "zoom";
    m.source = 22;
    m.outMax = 2.5f;
    // Two entries, so that reading the second one back below also tests what comes after the
    // first.
    ASSERT_TRUE (studio::writeMappingsFile (file, { m, m }));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("\r\r"));
    // With the CR LF pairs taken out no LF may remain, which proves that each line end is a pair.
    // The check before it rules out a doubled CR.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto back = studio::readMappingsFile (file);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[1].target, "zoom");
    EXPECT_EQ (back[1].source, 22);
    EXPECT_FLOAT_EQ (back[1].outMax, 2.5f);

    struct Case
    {
        const char* name;
        juce::String content;
    };
    // The last text is well-formed JSON of 1 + 400,000 * 3 + 2 + 1 = 1,200,004 bytes, there to
    // exceed the size cap. The second nests 200 arrays.
    const Case cases[] = { { "not JSON", "[{" },
                           { "too deep", juce::String::repeatedString ("[", 200) },
                           { "over the cap", "[" + juce::String::repeatedString ("{},", 400000) + "{}]" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.content));
        EXPECT_TRUE (studio::readMappingsFile (file).empty());
    }
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory().wasOk());
    // Bad JSON, too large a file and a directory all give an empty list, so a caller cannot tell
    // them from a file without mappings.
    EXPECT_TRUE (studio::readMappingsFile (file).empty());
}

TEST (StudioFiles, IsfKindAndImportName)
{
    struct Case
    {
        const char* header;
        const char* kind;
    };
    // The last header declares inputImage together with the three transition inputs: the
    // transition has to win over the effect.
    const Case cases[] = {
        { "/*{ \"INPUTS\": [] }*/\nvoid main(){}", "generator" },
        { "/*{ \"INPUTS\": [ { \"NAME\": \"inputImage\", \"TYPE\": \"image\" } ] }*/\nvoid main(){}",
          "effect" },
        { "/*{ \"INPUTS\": [ { \"NAME\": \"startImage\", \"TYPE\": \"image\" }, { \"NAME\": \"endImage\", "
          "\"TYPE\": "
          "\"image\" }, { \"NAME\": \"progress\", \"TYPE\": \"float\" } ] }*/\nvoid main(){}",
          "transition" },
        { "/*{ \"INPUTS\": [ { \"NAME\": \"inputImage\", \"TYPE\": \"image\" }, { \"NAME\": \"startImage\", "
          "\"TYPE\": \"image\" }, { \"NAME\": \"endImage\", \"TYPE\": \"image\" }, { \"NAME\": \"progress\", "
          "\"TYPE\": \"float\" } ] }*/\nvoid main(){}",
          "transition" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const auto header = vfx::isf::parseMetadata (c.header);
        // Stops the test on a header that does not parse, since the kind is derived from the
        // parsed inputs.
        ASSERT_TRUE (header.ok) << header.error;
        EXPECT_EQ (studio::isfKind (header), c.kind);
    }

    EXPECT_EQ (studio::isfImportName (juce::File ("/a/Tunnel.frag")), "Tunnel");
    // Only the last extension is removed, so dots inside the name survive.
    EXPECT_EQ (studio::isfImportName (juce::File ("/a/my.shader.fs")), "my.shader");
    // Removing the extension would leave nothing, so the whole file name is used.
    EXPECT_EQ (studio::isfImportName (juce::File ("/a/.fs")), ".fs");
    EXPECT_EQ (studio::isfImportName (juce::File ("/a/Plain")), "Plain");
}

TEST (StudioFiles, ExportNamesAndTheIsfFile)
{
    const auto proposed = studio::proposedExportFile ("A/B Test", ".vfxpack");
    EXPECT_EQ (proposed.getFileName(), "A_B_Test.vfxpack");
    // The test home has no desktop folder: the home folder is proposed.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    EXPECT_EQ (proposed.getParentDirectory(),
               desktop.isDirectory() ? desktop
                                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    const auto dir = kelvotest::freshFolder ("isf-out");
    EXPECT_EQ (studio::withIsfExtension (dir.getChildFile ("out")), dir.getChildFile ("out.fs"));
    // ".fs" is added only to a name without an extension; another extension stays as the user
    // typed it.
    EXPECT_EQ (studio::withIsfExtension (dir.getChildFile ("out.glsl")), dir.getChildFile ("out.glsl"));

    const auto target = dir.getChildFile ("out.fs");
    // Mixed line ends on purpose: the LF after "a" has to become CR LF, while the CR LF after "b"
    // must not be widened again.
    ASSERT_TRUE (studio::writeIsfFile (target, "a\nb\r\nc"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "a\r\nb\r\nc");
    // The target is the only entry, so the write left no temporary file beside it.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
