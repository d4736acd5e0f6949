/*
 * Checks the package code at three levels: the name and size rules on plain entry lists, export
 * from folders on disk, and import from archives built in memory. Small helpers write a visual's
 * folder or turn ZipItem lists into a package file, and the tests compare the returned text word
 * for word. An empty text means plain success; a text together with a filled import path means
 * success with notes. The refusal tests share one import root that has to be empty again after
 * each case, so a leftover of one case would show up at once. The export tests compare the
 * target's bytes before and after each failure in the same way.
 */
#include "testing/TestEnvironment.h"
#include "vfx/engine/package/VfxPackage.h"
#include "vfx/engine/tests/ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using vfx::PackageEntry;
using vfxtest::bytes;
using vfxtest::ZipItem;

namespace
{
// The 64-bit type carries through the products below. 40 * mebibyte is 41943040, the figure the
// size messages print.
constexpr juce::int64 mebibyte = 1024 * 1024;
// The comment block is the ISF header and has to parse as JSON, since import checks it. The rest
// is plain GLSL.
const juce::String shaderText =
    "/*{\"DESCRIPTION\": \"glow\"}*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";

// The expected texts hold umlauts, and juce::String built directly from a char pointer expects
// plain ASCII, so such literals have to go through here.
juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Writes the two files that export insists on, a shader and studio.json. The folder is handed back
// so that a caller can create and name it in one expression.
juce::File writeVisual (const juce::File& folder, const juce::String& id)
{
    folder.createDirectory();
    folder.getChildFile ("visual.fs").replaceWithText (shaderText);
    folder.getChildFile ("studio.json").replaceWithText ("{\"id\": \"" + id + "\", \"name\": \"Glow\"}");
    return folder;
}

juce::File writePackage (const juce::File& file, const std::vector<ZipItem>& items)
{
    // The temporary blocks live until the end of the full expression, so the data pointer stays
    // valid while the file is written.
    file.replaceWithData (vfxtest::buildZip (items).getData(), vfxtest::buildZip (items).getSize());
    return file;
}

// Leaves the remaining members at their defaults; tests that need a link, a wrong size or
// compression set those on the returned value. The default text is an empty JSON object, which
// parses but has no id.
ZipItem item (const juce::String& name, const juce::String& text = "{}")
{
    return { name, bytes (text) };
}

// Holds the two files without which import refuses a package. The id can be replaced to test what
// import makes of it.
std::vector<ZipItem> minimal (const juce::String& id = "pkg-id")
{
    return { item ("visual.fs", shaderText), item ("studio.json", "{\"id\": \"" + id + "\"}") };
}

// Keeps the order of the archive's directory, so comparing the joined names also checks the order
// in which export wrote them.
juce::StringArray entryNames (const juce::File& package)
{
    juce::ZipFile zip (package);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    return names;
}

// The result of the load is not looked at: a file that cannot be read gives an empty block.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Lets export finish its temporary package and then fail at the last step, without needing a file
// system that refuses a move.
class FailingMove : public vfx::FileOperations
{
public:
    bool move (const juce::File&, const juce::File&) override { return false; }
};
} // namespace

// The two checks are independent: "../evil.fs" has an allowed ending but an unsafe path, and
// "readme.md" is the reverse. Import needs both to pass.
TEST (PackageNames, SafeNamesAndAllowedFiles)
{
    struct Case
    {
        const char* name;
        bool safe;
        bool allowed;
    };
    // Endings are compared without regard to case and are taken from the last path part alone, so
    // "a.b/c" has none. A name that is nothing but an ending, such as ".fs" or "presets/.json", is
    // not allowed either. Empty parts count as unsafe, which covers "a//b.fs" and "a/", and so do
    // colons, backslashes and control characters in the positions tried here.
    const Case cases[] = {
        { "visual.fs", true, true },      { "presets/a/b.json", true, true },
        { "Shader.FS", true, true },      { "x.JPEG", true, true },
        { "readme.md", true, false },     { ".fs", true, false },
        { "presets/.json", true, false }, { "noextension", true, false },
        { "a.b/c", true, false },         { "", false, false },
        { "../evil.fs", false, true },    { "a/../b.fs", false, true },
        { "a/./b.fs", false, true },      { "./a.fs", false, true },
        { "/abs.fs", false, true },       { "\\abs.fs", false, true },
        { "//server/x.fs", false, true }, { "C:x.fs", false, true },
        { "a/b:c.fs", false, true },      { "a//b.fs", false, true },
        { "a/", false, false },           { "a\\..\\b.fs", false, true },
        { "tab\t.fs", false, true },      { "nl\n.fs", false, true },
    };
    for (const auto& c : cases)
    {
        // The quotes make the empty name visible in a failure report.
        SCOPED_TRACE (juce::String (c.name).quoted());
        EXPECT_EQ (vfx::isSafePackageEntryName (c.name), c.safe);
        EXPECT_EQ (vfx::isAllowedPackageFile (c.name), c.allowed);
    }
}

// Entries are judged in list order and the first problem decides the message: "y.md" before
// "../x.fs" reports the ending, the other way round the path.
TEST (PackageNames, EntryChecksGiveTheFirstFailure)
{
    // The default limits are those printed in the messages: 200 files, 33554432 bytes (32 MiB) for
    // one file and 67108864 bytes (64 MiB) for the sum.
    const vfx::PackageLimits limits;
    struct Case
    {
        std::vector<PackageEntry> entries;
        juce::String message;
    };
    // One entry past the limit. Names and sizes are fine, so nothing but the count can be refused.
    std::vector<PackageEntry> many (201, { "a.png", 1 });
    // Limits are inclusive: exactly 32 MiB passes, 40 MiB does not. The sum is checked while
    // walking the list: 30 + 30 = 60 MiB still fits, the third file makes 90 MiB, and that is
    // reported before the unsafe "../d" behind it is reached. A size of zero is valid, a negative
    // one is not.
    const std::vector<Case> cases = {
        { { { "a.fs", 10 }, { "b.json", 0 } }, "" },
        { many, u ("Paket enthält zu viele Dateien (201 > 200).") },
        { { { "ok.fs", 1 }, { "../x.fs", 1 }, { "y.md", 1 } },
          "Unsicherer Eintragsname (Path Traversal / absoluter Pfad): \"../x.fs\"." },
        { { { "y.md", 1 }, { "../x.fs", 1 } }, "Nicht erlaubte Dateiendung: \"y.md\"." },
        { { { "a.png", -1 } }, u ("Ungültige Dateigröße für \"a.png\".") },
        { { { "a.png", 40 * mebibyte } }, u ("Datei zu groß: \"a.png\" (41943040 > 33554432 Bytes).") },
        { { { "a.png", 32 * mebibyte } }, "" },
        { { { "a.png", 30 * mebibyte },
            { "b.png", 30 * mebibyte },
            { "c.png", 30 * mebibyte },
            { "../d", 1 } },
          u ("Paket insgesamt zu groß (> 67108864 Bytes).") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto check = vfx::checkPackageEntries (c.entries, limits);
        // An accepted list has an empty message and a refused one has a text, so the expected text
        // also gives the expected flag.
        EXPECT_EQ (check.ok, c.message.isEmpty());
        EXPECT_EQ (check.message, c.message);
    }
}

TEST (Package, ExportedVisualImportsAndASecondImportIsNumberedAndNoted)
{
    const auto base = kelvotest::freshFolder ("pkg-roundtrip");
    const auto visual = writeVisual (base.getChildFile ("src"), "glow-id");
    // create() also makes the missing presets folder, which the write on the next line needs.
    visual.getChildFile ("presets/a.json").create();
    visual.getChildFile ("presets/a.json").replaceWithText ("{\"p\": 1}");

    // The "out" folder does not exist yet, so export has to make it.
    const auto package = base.getChildFile ("out/glow.vfxpack");
    ASSERT_EQ (vfx::exportVfxPack (visual, package), "");
    EXPECT_EQ (entryNames (package).joinIntoString ("|"), "visual.fs|studio.json|presets/a.json");
    // The temporary file is the target's full name with a further ending. It has to be gone once
    // the package is in place.
    EXPECT_FALSE (base.getChildFile ("out/glow.vfxpack.vfxpack.tmp").exists());

    const auto root = base.getChildFile ("ImportedScripts");
    // Starts with a wrong value so that the check below proves the import wrote the path.
    juce::String imported = "stale";
    ASSERT_EQ (vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits), "");
    // The new folder takes its name from the package file, not from the id or the name in
    // studio.json.
    EXPECT_EQ (imported, root.getChildFile ("glow").getFullPathName());
    EXPECT_EQ (contents (root.getChildFile ("glow/visual.fs")), contents (visual.getChildFile ("visual.fs")));
    EXPECT_EQ (root.getChildFile ("glow/presets/a.json").loadFileAsString(), "{\"p\": 1}");

    // The id is already present in the root, which is a note and no refusal. The text is not empty
    // although the import succeeded, so a caller has to look at the path to tell the two apart.
    EXPECT_EQ (vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits),
               "Import erfolgreich, aber mit Hinweisen: id \"glow-id\" existiert bereits im Ziel (Duplikat)");
    EXPECT_EQ (imported, root.getChildFile ("glow (1)").getFullPathName());
    // The text is not of interest here; this shows that numbering goes on past the first free
    // suffix, from "glow (1)" to "glow (2)".
    vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits);
    EXPECT_EQ (imported, root.getChildFile ("glow (2)").getFullPathName());
}

TEST (Package, ExportPacksTheFixedEntriesAndKeepsTheOldPackageOnFailure)
{
    const auto base = kelvotest::freshFolder ("pkg-export");
    const auto visual = writeVisual (base.getChildFile ("v"), "v-id");
    const auto target = base.getChildFile ("v.vfxpack");

    ASSERT_EQ (vfx::exportVfxPack (visual, target), "");
    EXPECT_EQ (entryNames (target).joinIntoString ("|"), "visual.fs|studio.json");

    // The content is no real image: export picks the thumbnail by its name and does not look
    // inside.
    visual.getChildFile ("thumbnail.png").replaceWithText ("png");
    visual.getChildFile ("assets/deep/.hidden.txt").create();
    visual.getChildFile ("assets/img.jpg").create();
    visual.getChildFile ("presets/p.json").create();
    visual.getChildFile ("notes.txt").create(); // outside the packed folders
    // The ending .txt is allowed and the folder is a packed one, so being a link is what keeps
    // this entry out. Following it would put a file from outside the visual into the package.
    ASSERT_TRUE (
        juce::File ("/etc/hostname").createSymbolicLink (visual.getChildFile ("assets/link.txt"), true));
    // The target exists from the first export and has to be replaced.
    ASSERT_EQ (vfx::exportVfxPack (visual, target), "");
    auto names = entryNames (target);
    // Six entries: the shader, studio.json, the thumbnail, one preset and two assets. The first
    // four have fixed places. The two assets are looked up without a place, because their order
    // depends on how the folder is listed.
    EXPECT_EQ (names.size(), 6) << names.joinIntoString ("|");
    EXPECT_EQ (names[0], "visual.fs");
    EXPECT_EQ (names[1], "studio.json");
    EXPECT_EQ (names[2], "thumbnail.png");
    EXPECT_EQ (names[3], "presets/p.json");
    EXPECT_TRUE (names.contains ("assets/deep/.hidden.txt"));
    EXPECT_TRUE (names.contains ("assets/img.jpg"));
    EXPECT_FALSE (names.contains ("assets/link.txt"));

    // visual.frag is taken when there is no visual.fs.
    const auto frag = base.getChildFile ("frag");
    frag.createDirectory();
    frag.getChildFile ("visual.frag").replaceWithText ("void main() {}");
    frag.getChildFile ("studio.json").replaceWithText ("{}");
    ASSERT_EQ (vfx::exportVfxPack (frag, base.getChildFile ("frag.vfxpack")), "");
    EXPECT_EQ (entryNames (base.getChildFile ("frag.vfxpack")).joinIntoString ("|"),
               "visual.frag|studio.json");

    // The last good package. Every failing export below has to leave exactly these bytes behind.
    const auto before = contents (target);
    // The temporary file's name is taken by a folder: nothing can be written.
    const auto temporary = base.getChildFile ("v.vfxpack.vfxpack.tmp");
    // The file inside keeps the folder from being removed by a plain delete, so the path stays
    // blocked.
    ASSERT_TRUE (temporary.getChildFile ("x").create().wasOk());
    EXPECT_EQ (vfx::exportVfxPack (visual, target),
               u ("Kann Ausgabedatei nicht öffnen: ") + temporary.getFullPathName());
    EXPECT_EQ (contents (target), before);
    // Frees the name again; otherwise the next case would fail on opening and not on moving.
    temporary.deleteRecursively();

    FailingMove failingMove;
    // Exports the other visual on purpose: its package would differ from the old one, so unchanged
    // bytes prove that the target was not touched. The temporary file has to be cleaned up as
    // well.
    EXPECT_EQ (vfx::exportVfxPack (frag, target, failingMove),
               "Kann fertiges Paket nicht nach " + target.getFullPathName() + " verschieben.");
    EXPECT_EQ (contents (target), before);
    EXPECT_FALSE (temporary.exists());

    const auto missing = base.getChildFile ("missing");
    EXPECT_EQ (vfx::exportVfxPack (missing, target),
               "Paketordner existiert nicht: " + missing.getFullPathName());
    // This visual has no visual.frag to fall back on, so deleting visual.fs leaves it without a
    // shader.
    visual.getChildFile ("visual.fs").deleteFile();
    EXPECT_EQ (vfx::exportVfxPack (visual, target), u ("Paket enthält weder visual.fs noch visual.frag."));
    frag.getChildFile ("studio.json").deleteFile();
    EXPECT_EQ (vfx::exportVfxPack (frag, target), u ("Paket enthält keine studio.json."));
    // Covers the three refusals above in one go.
    EXPECT_EQ (contents (target), before);
}

TEST (Package, RefusedImportsGiveTheirTextAndLeaveNoFolder)
{
    const auto base = kelvotest::freshFolder ("pkg-refuse");
    const auto root = base.getChildFile ("root");
    ASSERT_TRUE (root.createDirectory().wasOk());

    // Adds entries to a package that would otherwise import, so the added entry is the reason for
    // the refusal.
    auto with = [] (std::vector<ZipItem> extra)
    {
        auto items = minimal();
        for (auto& e : extra)
            items.push_back (std::move (e));
        return items;
    };
    // The names differ and each file is one byte. There is no shader among them, yet the count is
    // what gets reported, so the entry checks come before the check for required files.
    auto many = [] (int count)
    {
        std::vector<ZipItem> items;
        for (int i = 0; i < count; ++i)
            items.push_back (item ("f" + juce::String (i) + ".txt", "x"));
        return items;
    };
    ZipItem link = item ("l.txt", "/etc/passwd");
    // In the Unix mode the upper octal digits give the file type: 0120000 is a symbolic link, and
    // 0010000 below is a named pipe. The lower digits are the permissions.
    link.unixMode = 0120777;
    ZipItem fifo = item ("f.txt", "");
    fifo.unixMode = 0010644;
    ZipItem big = item ("big.png", "x");
    // The header claims 40 MiB while the data is one byte. The refusal has to come from the
    // declared size, before anything is unpacked.
    big.declaredSize = 40 * mebibyte;
    // Inflates far past what it declares and past the per-file limit.
    ZipItem bomb{ "bomb.png", vfxtest::deflatedZeros (200 * mebibyte), false, 1000, 0100644, true };
    // Declares exactly the per-file limit, which the entry check accepts. Counting the bytes while
    // they inflate is then what stops it.
    ZipItem bombAtLimit{ "bomb.png", vfxtest::deflatedZeros (200 * mebibyte), false, 32 * mebibyte, 0100644,
                         true };
    ZipItem longer = item ("long.txt", juce::String::repeatedString ("x", 5000));
    // 5000 real bytes against 100 declared, and below 3 against 100. Extraction has to yield
    // exactly the declared size, so both directions fail.
    longer.declaredSize = 100;
    ZipItem shorter = item ("short.txt", "abc");
    shorter.declaredSize = 100;
    // Each file is within its own limit, but the declared sizes reach 90 MiB against 64 MiB.
    std::vector<ZipItem> threeLarge = minimal();
    for (const auto* name : { "a.png", "b.png", "c.png" })
    {
        ZipItem large = item (name, "x");
        large.declaredSize = 30 * mebibyte;
        threeLarge.push_back (large);
    }

    const auto quoted = [] (const char* prefix, const char* name)
    { return u (prefix) + "\"" + name + "\"."; };
    // This prefix belongs to the messages of the entry check. Refusals from other steps, such as
    // links, folder names and extraction, come without it.
    const auto rejected = [] (const juce::String& text) { return "Import abgelehnt: " + text; };

    struct Case
    {
        const char* label;
        std::vector<ZipItem> items;
        juce::String message;
    };
    const juce::String unsafe = "Unsicherer Eintragsname (Path Traversal / absoluter Pfad): ";
    // Folder entries take a path of their own: "../" has its own message, and a package of folders
    // alone counts as having no files. The extraction cases fail after unpacking has begun, which
    // makes them the ones where a leftover folder is most likely. The last case has a well-formed
    // package whose id is not a simple file name.
    const std::vector<Case> cases = {
        { "traversal", with ({ item ("../evil.fs") }), rejected (unsafe + "\"../evil.fs\".") },
        { "absolute", with ({ item ("/evil.fs") }), rejected (unsafe + "\"/evil.fs\".") },
        { "drive", with ({ item ("C:evil.fs") }), rejected (unsafe + "\"C:evil.fs\".") },
        { "dot part", with ({ item ("a/./evil.fs") }), rejected (unsafe + "\"a/./evil.fs\".") },
        { "tab", with ({ item ("e\tvil.fs") }), rejected (unsafe + "\"e\tvil.fs\".") },
        { "extension", with ({ item ("readme.md") }),
          rejected ("Nicht erlaubte Dateiendung: \"readme.md\".") },
        { "folder traversal", with ({ item ("../") }), "Unsicherer Verzeichnisname: \"../\"." },
        { "link", with ({ link }), quoted ("Paket enthält einen symbolischen Link: ", "l.txt") },
        { "fifo", with ({ fifo }), quoted ("Paket enthält einen Eintrag, der keine Datei ist: ", "f.txt") },
        { "201 entries", many (201), rejected (u ("Paket enthält zu viele Dateien (201 > 200).")) },
        { "40 MiB", with ({ big }),
          rejected (u ("Datei zu groß: \"big.png\" (41943040 > 33554432 Bytes).")) },
        { "three of 30 MiB", threeLarge, rejected (u ("Paket insgesamt zu groß (> 67108864 Bytes).")) },
        { "folders only", { item ("assets/"), item ("presets/") }, u ("Paket enthält keine Dateien.") },
        { "deflate bomb", with ({ bomb }),
          u ("Extraktion fehlgeschlagen bei \"bomb.png\": Eintrag ist größer als angegeben") },
        { "bomb at the limit", with ({ bombAtLimit }),
          u ("Extraktion fehlgeschlagen bei \"bomb.png\": Eintrag ist größer als angegeben") },
        { "longer than declared", with ({ longer }),
          u ("Extraktion fehlgeschlagen bei \"long.txt\": Eintrag ist größer als angegeben") },
        { "shorter than declared", with ({ shorter }),
          u ("Extraktion fehlgeschlagen bei \"short.txt\": Eintrag ist kürzer als angegeben") },
        { "no shader",
          { item ("studio.json"), item ("presets/a.json") },
          u ("Paket enthält weder visual.fs noch visual.frag.") },
        { "no studio.json", { item ("visual.fs", shaderText) }, u ("Paket enthält keine studio.json.") },
        { "id names a path", minimal ("../escape"),
          u ("studio.json enthält eine id, die kein einfacher Dateiname ist: \"../escape\".") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The same file is overwritten for each case.
        const auto package = writePackage (base.getChildFile ("p.vfxpack"), c.items);
        juce::String imported = "stale";
        EXPECT_EQ (vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits), c.message);
        // A refusal has to empty the path, so that a caller cannot go on with the one from an
        // earlier import.
        EXPECT_EQ (imported, "");
        // Files and folders both count, so a half-filled or temporary folder in the root would be
        // noticed.
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // An invalid header names the parser's error.
    const auto badHeader =
        writePackage (base.getChildFile ("bad.vfxpack"),
                      { item ("visual.fs", "/*{ nope */ void main() {}"), item ("studio.json") });
    juce::String imported;
    // Compares the beginning alone, because the parser's own words follow.
    EXPECT_TRUE (vfx::importVfxPack (badHeader, root, imported, vfx::studioPackageLimits)
                     .startsWith (u ("visual.fs ist kein gültiges ISF/GLSL: ")));
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A name that is no UTF-8 (a lead byte before a plain one) is refused before the framework's
    // zip reader makes text of it (it would overrun the heap).
    {
        // Built with a plain "~" and patched afterwards, so that the lengths and offsets in the
        // archive stay right. The checksum covers the content and not the name.
        auto zip = vfxtest::buildZip (with ({ item ("bad~.txt") }));
        auto* raw = static_cast<char*> (zip.getData());
        int patched = 0;
        // Adding 4 on the left, not subtracting it from the unsigned size, keeps the comparison
        // inside the block without the risk of wrapping round.
        for (size_t i = 0; i + 4 <= zip.getSize(); ++i)
            if (std::memcmp (raw + i, "bad~", 4) == 0)
            {
                // 0xc3 opens a two-byte character, but the "." after it is no continuation byte.
                raw[i + 3] = (char)0xc3;
                ++patched;
            }
        ASSERT_EQ (patched, 2); // the entry's own header and the central directory
        const auto malformed = base.getChildFile ("malformed.vfxpack");
        ASSERT_TRUE (malformed.replaceWithData (zip.getData(), zip.getSize()));
        EXPECT_EQ (vfx::importVfxPack (malformed, root, imported, vfx::studioPackageLimits),
                   u ("Paket enthält einen Eintragsnamen, der kein gültiges UTF-8 ist."));
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    const auto text = base.getChildFile ("text.vfxpack");
    text.replaceWithText ("no zip at all");
    EXPECT_EQ (vfx::importVfxPack (text, root, imported, vfx::studioPackageLimits),
               u ("Paket ist leer oder kein gültiges ZIP."));
    const auto missing = base.getChildFile ("missing.vfxpack");
    EXPECT_EQ (vfx::importVfxPack (missing, root, imported, vfx::studioPackageLimits),
               "Paketdatei existiert nicht: " + missing.getFullPathName());

    // A package past the file cap is not opened (a sparse file costs no disk).
    const auto huge = base.getChildFile ("huge.vfxpack");
    huge.create();
    // One byte past the cap of 134217728. The file holds zeros and would be no valid ZIP either,
    // so the message shows that the size is checked first.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(),
                                  (std::uintmax_t)vfx::maxPackageFileBytes + 1);
    EXPECT_EQ (vfx::importVfxPack (huge, root, imported, vfx::studioPackageLimits),
               u ("Paketdatei zu groß (> 134217728 Bytes)."));
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// These packages all import. The cases share one root, so their ids differ; a repeated one would
// add the duplicate note.
TEST (Package, ImportsWithNotesAndOddButHarmlessEntries)
{
    const auto base = kelvotest::freshFolder ("pkg-notes");
    const auto root = base.getChildFile ("missing/root"); // made by the import
    struct Case
    {
        const char* label;
        std::vector<ZipItem> items;
        juce::String message;
        // Looked up inside the imported folder, to show that the files arrived and not just the
        // folder.
        const char* expectFile;
    };
    // 3000 characters that compress well, to take the inflating path with an honest size.
    ZipItem packed = item ("assets/a.txt", juce::String::repeatedString ("abc", 1000));
    packed.deflate = true;
    // Problems in studio.json beyond the file being absent are notes: a missing id, an id of
    // spaces and broken JSON each import with a hint. A shader without an ISF header is accepted
    // without one.
    const std::vector<Case> cases = {
        { "frag, folder entries, upper-case extension and deflate",
          { item ("assets/"), item ("visual.frag", "void main() {}"), item ("studio.json", "{\"id\": \"f\"}"),
            item ("Shader.FS", "x"), packed },
          "",
          "assets/a.txt" },
        { "no id",
          { item ("visual.fs", shaderText), item ("studio.json", "{\"name\": \"x\"}") },
          u ("Import erfolgreich, aber mit Hinweisen: studio.json enthält keine gültige id"),
          "visual.fs" },
        { "blank id",
          { item ("visual.fs", shaderText), item ("studio.json", "{\"id\": \"  \"}") },
          u ("Import erfolgreich, aber mit Hinweisen: studio.json enthält keine gültige id"),
          "visual.fs" },
        { "no JSON",
          { item ("visual.fs", shaderText), item ("studio.json", "[1, 2") },
          u ("Import erfolgreich, aber mit Hinweisen: studio.json ist kein gültiges JSON"),
          "studio.json" },
        { "a shader without header",
          { item ("visual.fs", "void main() {}"), item ("studio.json", "{\"id\": \"g\"}") },
          "",
          "visual.fs" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A name of its own for each package keeps the folders apart and lets the check after the
        // loop find the first one as "p0".
        const auto package =
            writePackage (base.getChildFile ("p" + juce::String (n++) + ".vfxpack"), c.items);
        juce::String imported;
        EXPECT_EQ (vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits), c.message);
        // Stops here on an empty path, since the next line would build a file from it.
        ASSERT_TRUE (imported.isNotEmpty());
        EXPECT_TRUE (juce::File (imported).getChildFile (c.expectFile).existsAsFile());
    }
    // The inflated text has to match in full, not just exist.
    EXPECT_EQ (juce::File (root.getChildFile ("p0/assets/a.txt")).loadFileAsString(),
               juce::String::repeatedString ("abc", 1000));
}
