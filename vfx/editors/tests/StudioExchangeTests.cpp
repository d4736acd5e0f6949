// The studio's exchange of visuals with files chosen through the dialog seam: ISF shaders in
// (kind from the header, name from the file, tag "ISF") and out (CR LF, ".fs" added without
// replacing a file unasked), and packages out and back in.

#include "StudioFixture.h"

using studiotest::VfxStudio;

namespace
{
// Holds list entries without the enclosing brackets, so a test can splice them in behind another
// input. The Wipe case below does this to get a header that carries the marks of an effect and of
// a transition at once.
const char* const transitionInputs = R"({ "NAME": "startImage", "TYPE": "image" },
    { "NAME": "endImage", "TYPE": "image" }, { "NAME": "progress", "TYPE": "float" })";

// The inputs are pasted as raw JSON into the INPUTS array: an empty string gives an empty array,
// and several entries must bring their own commas. The text has LF line ends only, which the
// comparisons after an import rely on.
juce::String shader (const juce::String& inputs)
{
    return "/*{\n  \"INPUTS\": [ " + inputs +
           " ]\n}*/\nvoid main() {\n    gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0);\n}\n";
}

// Writes UTF-8 without a byte order mark and with LF line ends. Without the explicit "\n" JUCE
// would write CR LF, and an imported source would no longer equal the text of its case. Returning
// the file lets a call stand directly in a case table.
juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    return file;
}

// Reads the stored bytes as they are, so the line ends can be checked exactly.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}
} // namespace

TEST_F (VfxStudio, ImportsIsfShadersAsTheirKind)
{
    const auto dir = kelvotest::freshFolder ("isf-in");
    struct Case
    {
        const char* file;
        juce::String text;
        const char* name;
        const char* kind;
    };
    // The inputs decide the kind: none gives a generator, inputImage an effect, and startImage,
    // endImage and progress a transition even when inputImage is declared too.
    const Case cases[] = {
        { "Tunnel.frag", shader (""), "Tunnel", "generator" },
        { "Blur.fs", shader (R"({ "NAME": "inputImage", "TYPE": "image" })"), "Blur", "effect" },
        { "Wipe.fs",
          shader (R"({ "NAME": "inputImage", "TYPE": "image" }, )" + juce::String (transitionInputs)), "Wipe",
          "transition" },
    };
    auto s = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // Assigning the whole queue leaves exactly one answer for the import that follows,
        // whatever an earlier pass left behind.
        dialogs->files = { writeFile (dir.getChildFile (c.file), c.text) };
        s.doImportIsf();
        EXPECT_EQ (dialogs->fileRequests.back().patterns, "*.fs;*.frag");
        EXPECT_FALSE (dialogs->fileRequests.back().save);
        // The script is looked up through the current id, which also proves that the import
        // selected the new visual.
        const auto* info = repo().findScript (s.currentId());
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->name, c.name);
        EXPECT_EQ (info->scriptType, c.kind);
        EXPECT_TRUE (info->tags.contains ("ISF"));
        EXPECT_FALSE (info->readOnly);
        EXPECT_EQ (info->source, c.text);
        // The stored text and the text shown in the editor are separate copies, and both have to
        // match the file.
        EXPECT_EQ (s.editor().getSource(), c.text);
        EXPECT_EQ (s.rows()[(size_t)s.list().getSelectedRow()].id, info->id);
        EXPECT_EQ (s.status().getText(),
                   juce::String::fromUTF8 ("ISF importiert \xe2\x80\x93 kompatibel mit ISF-Hosts"));
    }
}

TEST_F (VfxStudio, RefusesIsfFilesThatAreNotShaders)
{
    const auto dir = kelvotest::freshFolder ("isf-bad");
    auto s = make();
    const auto count = repo().getScripts().size();
    struct Case
    {
        const char* what;
        juce::File file;
        juce::String status;
    };
    // The tail is 600 * 1024 * 2 = 1,228,800 bytes of line comment after a good shader, so the
    // size is the only ground for refusing it.
    const auto big = writeFile (dir.getChildFile ("big.fs"),
                                shader ("") + juce::String::repeatedString ("//", 600 * 1024));
    // A non-empty status is the expected beginning of the message. An empty one means that the
    // import has to end silently, as for a directory or a dismissed chooser.
    const Case cases[] = {
        { "bad header", writeFile (dir.getChildFile ("bad.fs"), "/*{ \"INPUTS\": [ }*/\nvoid main(){}"),
          juce::String::fromUTF8 ("ISF/GLSL ung\xc3\xbcltig: ") },
        { "empty", writeFile (dir.getChildFile ("empty.fs"), "  \n"), "Shaderquelle ist leer." },
        { "over the cap", big, "Datei nicht lesbar." },
        { "a directory", dir, "" },
        { "dismissed", juce::File(), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared for each case, so a message from the case before cannot satisfy the checks.
        s.status().setText ({}, juce::dontSendNotification);
        dialogs->files = { c.file };
        s.doImportIsf();
        EXPECT_TRUE (s.status().getText().startsWith (c.status));
        // Every text starts with an empty string, so this second check is what makes the silent
        // cases count.
        EXPECT_EQ (s.status().getText().isEmpty(), c.status.isEmpty());
        EXPECT_EQ (repo().getScripts().size(), count);
        EXPECT_TRUE (s.currentId().isEmpty());
    }
}

TEST_F (VfxStudio, ExportsTheStoredShaderWithCrLfAndAddsTheExtension)
{
    // One CR LF among LF line ends: an export that merely turned each LF into CR LF would write CR
    // CR LF here.
    const auto stored = shader ("").replace ("void main", "// windows line\r\nvoid main");
    const auto id = addVisual ("A/B Test", stored);
    const auto dir = kelvotest::freshFolder ("isf-out");
    auto s = make();

    // Nothing current: no dialog.
    s.doExportIsf();
    s.doExport();
    EXPECT_TRUE (dialogs->fileRequests.empty());

    s.selectById (id);
    // The editor now differs from the repository. The bytes expected below come from the stored
    // text, so the export must not pick up unsaved edits.
    s.editor().loadSource ("unsaved editor text");
    dialogs->files = { dir.getChildFile ("out") };
    s.doExportIsf();
    const auto& request = dialogs->fileRequests.back();
    EXPECT_EQ (request.initialFile.getFileName(), "A_B_Test.fs");
    EXPECT_TRUE (request.save);
    EXPECT_EQ (request.patterns, "*.fs");
    const auto out = dir.getChildFile ("out.fs");
    ASSERT_TRUE (out.existsAsFile());
    // Going through LF first gives the expected text one kind of line end, whichever kind each
    // line had.
    EXPECT_EQ (bytesOf (out), stored.replace ("\r\n", "\n").replace ("\n", "\r\n"));
    EXPECT_FALSE (bytesOf (out).contains ("\r\r"));
    EXPECT_EQ (s.status().getText(), "Als Standard-ISF exportiert");

    // The added extension meets an existing file: asked first, kept on "Abbrechen".
    writeFile (out, "keep me");
    dialogs->files = { dir.getChildFile ("out") };
    // 0 declines. The queue is filled explicitly although an empty one would answer the same.
    dialogs->answers = { 0 };
    dialogs->asked.clear();
    s.doExportIsf();
    // The two titles are the file chooser and the question about the existing file.
    EXPECT_EQ (dialogs->asked.size(), 2);
    EXPECT_EQ (bytesOf (out), "keep me");
    // The previous export took its file from the queue, so the next one needs a new entry.
    dialogs->files = { dir.getChildFile ("out") };
    dialogs->answers = { 1 };
    s.doExportIsf();
    EXPECT_TRUE (bytesOf (out).startsWith ("/*{"));

    // A name the chooser returned as it is: its own overwrite warning was the question.
    writeFile (out, "old");
    dialogs->files = { out };
    dialogs->asked.clear();
    s.doExportIsf();
    // Only the chooser was shown: the name already ended in ".fs", so nothing was added and no
    // second question was due.
    EXPECT_EQ (dialogs->asked.size(), 1);
    EXPECT_TRUE (bytesOf (out).startsWith ("/*{"));
    // One entry in the folder means that no temporary file and no "out" without extension was
    // left.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (VfxStudio, APackageExportedAndImportedAppearsAfterTheRescan)
{
    const auto id = addVisual ("Paket Test");
    const auto dir = kelvotest::freshFolder ("packages");
    const auto other = addVisual ("Andere");
    auto s = make();
    s.selectById (id);
    const auto package = dir.getChildFile ("mine.vfxpack");
    dialogs->files = { package };
    s.doExport();
    EXPECT_EQ (dialogs->fileRequests.back().initialFile.getFileName(), "Paket_Test.vfxpack");
    EXPECT_EQ (s.status().getText(), "Exportiert");
    ASSERT_TRUE (package.existsAsFile());

    s.selectById (other);
    // Counts in the studio's own rows and not in the repository, so the result changes only once
    // the list has been rebuilt. A count also shows a visual that is listed twice.
    const auto countNamed = [&]
    {
        int n = 0;
        for (const auto& info : s.rows())
            n += info.name == "Paket Test" ? 1 : 0;
        return n;
    };
    // The package keeps the visual's id, so it comes back in place of a removed original.
    ASSERT_TRUE (repo().moveToTrash (id).ok);
    s.refreshList();
    EXPECT_EQ (countNamed(), 0);
    dialogs->files = { package };
    s.doImport();
    EXPECT_FALSE (dialogs->fileRequests.back().save);
    EXPECT_EQ (s.status().getText(), "Importiert");
    EXPECT_EQ (countNamed(), 1);
    const auto* imported = repo().findScript (id);
    ASSERT_NE (imported, nullptr);
    // Imported visuals get their own folder under the root, one subfolder for each.
    EXPECT_EQ (imported->folder.getParentDirectory(), root.getChildFile ("ImportedScripts"));
    // Line ends are levelled first, so only the text itself is compared.
    EXPECT_EQ (imported->source.replace ("\r\n", "\n"), juce::String (studiotest::ringsSource));

    // A package the verification rejects: its message, and the list is rescanned all the same.
    const auto bad = writeFile (dir.getChildFile ("bad.vfxpack"), "not a zip");
    // Added after the last refresh and not refreshed by hand, so its row is the sign that the
    // failed import rescanned too.
    const auto late = addVisual ("Spaet");
    dialogs->files = { bad };
    s.doImport();
    EXPECT_TRUE (s.status().getText().isNotEmpty());
    // The wording of the failure is left open; it only has to differ from the success message.
    EXPECT_NE (s.status().getText(), "Importiert");
    bool listed = false;
    for (const auto& info : s.rows())
        listed = listed || info.id == late;
    EXPECT_TRUE (listed);
    EXPECT_EQ (s.currentId(), other); // imports select nothing
}
