/*
 * Exercises ScriptRepository on real folders and compares what it returns with the files it leaves
 * on disk. A test takes a fresh root folder and builds a repository over it; building another one
 * on the same root stands for a restart. Where a scan needs prepared visuals, a first repository
 * lays out the folders, the test writes into them, and a second repository reads them.
 * SeamOperations sits between repository and disk so that a chosen step can fail, while
 * ChangeCounter and changesOf count the broadcasts that reach a listener.
 */
#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/render/SceneStore.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vfx::PresetInfo;
using vfx::ScriptInfo;
using vfx::ScriptRepository;

namespace
{
// File operations that fail where the test says so.
struct SeamOperations : vfx::FileOperations
{
    // Asked before each operation below; true makes that operation report failure. It can be
    // swapped while a repository is in use, but it must hold a callable, because calling an empty
    // std::function throws.
    std::function<bool (const juce::String& operation, const juce::File& file)> fails =
        [] (const juce::String&, const juce::File&) { return false; };

    bool writeText (const juce::File& f, const juce::String& t) override
    {
        // The test's answer comes first and short-circuits, so an injected failure leaves the disk
        // untouched instead of doing the work and then reporting an error.
        return !fails ("write", f) && FileOperations::writeText (f, t);
    }
    bool move (const juce::File& from, const juce::File& to) override
    {
        // The predicate sees the source of the move. To make the replacement of visual.fs fail, a
        // test therefore names visual.fs.tmp, not the target.
        return !fails ("move", from) && FileOperations::move (from, to);
    }
    bool copyFile (const juce::File& from, const juce::File& to) override
    {
        // As with move, the file being copied from is the one matched.
        return !fails ("copy", from) && FileOperations::copyFile (from, to);
    }
    bool deleteFile (const juce::File& f) override
    {
        return !fails ("delete", f) && FileOperations::deleteFile (f);
    }
    bool createFolder (const juce::File& f) override
    {
        return !fails ("mkdir", f) && FileOperations::createFolder (f);
    }
};

// Counts callbacks, not changes: a ChangeBroadcaster merges messages that are still pending, so
// several changes in a row can arrive as one.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Changes broadcast since the last call.
int changesOf (ScriptRepository& repository, ChangeCounter& counter)
{
    // Broadcasts are asynchronous. Delivering them here makes the count exact without a running
    // message loop.
    repository.dispatchPendingMessages();
    const int n = counter.count;
    // Reset so that the next call reports what happened after this one. Calling it once and
    // ignoring the result therefore clears whatever the setup caused.
    counter.count = 0;
    return n;
}

// Has bare LF line ends, so a comparison shows whether a text was stored with CRLF or left as it
// was.
const juce::String validSource = "/*{ \"INPUTS\": [] }*/\nvoid main() { gl_FragColor = vec4(1.0); }\n";

// Builds one element of the factory resource. The studio part is JSON held as a string, so a test
// can put unreadable text in it while the element around it stays valid JSON.
juce::String resourceElement (const juce::String& folder, const juce::String& studio, const juce::String& fs)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("folder", folder);
    o->setProperty ("studio", studio);
    o->setProperty ("fs", fs);
    // The var takes shared ownership of the object, which is reference counted, so the plain new
    // above needs no delete.
    return juce::JSON::toString (juce::var (o), true);
}

// Gives a studio.json text with an id and a name; the remaining fields keep the defaults of
// ScriptInfo.
juce::String studioText (const juce::String& id, const juce::String& name)
{
    ScriptInfo info;
    info.id = id;
    info.name = name;
    return info.toJsonText();
}

// Puts a readable visual on disk without going through a repository, so it is found at the next
// scan. It returns void because the ASSERT macros need that, and a failed one leaves this helper
// but not the test that called it.
void writeVisual (const juce::File& folder, const juce::String& id, const juce::String& name,
                  const char* sourceName = "visual.fs")
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("studio.json").replaceWithText (studioText (id, name)));
    // The null line-end argument keeps the LF ends. With the default they would become CRLF, and
    // the later comparisons with validSource would fail.
    ASSERT_TRUE (folder.getChildFile (sourceName).replaceWithText (validSource, false, false, nullptr));
}

juce::StringArray idsOf (const std::vector<ScriptInfo>& list)
{
    juce::StringArray ids;
    for (const auto& s : list)
        ids.add (s.id);
    return ids;
}

juce::StringArray namesOf (const std::vector<ScriptInfo>& list)
{
    juce::StringArray names;
    for (const auto& s : list)
        names.add (s.name);
    return names;
}

// Reads the bytes unchanged, so CRLF can be checked. A missing file gives an empty text, and the
// comparison that follows then fails.
juce::String readFile (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}
} // namespace

TEST (ScriptRepositoryNames, SafeFolderNamesAndUniqueFolders)
{
    // 137 characters in all, long enough to pass through both cuts that the last comment in the
    // table describes.
    const juce::String longName = juce::String::repeatedString ("n", 130) + ".preset";
    struct Case
    {
        juce::String in, out;
    };
    // Dots and spaces are stripped from the front and separators and other special characters are
    // dropped, so "../../etc" turns into "....etc" and then "etc". A name with nothing left
    // becomes "Script". 125 letters are under the first limit and meet just the second, which
    // leaves 120.
    const Case cases[] = {
        { "....", "Script" },
        { " . .x", "x" },
        { "a/b\\c:d*e?f\"g<h>i|j#k@l,m;n^o", "abcdefghijklmno" },
        { "../../etc", "etc" },
        { "  Plasma  ", "Plasma" },
        { "", "Script" },
        // Cut to 128 keeping the short extension, then to 120 (which drops it again).
        { longName, juce::String::repeatedString ("n", 120) },
        { juce::String::repeatedString ("x", 125), juce::String::repeatedString ("x", 120) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScriptRepository::safeFolderName (c.in), c.out) << c.in;

    // The name is taken as it is while it is free; after that a number is added, starting at 2.
    // Files block a name just as folders do.
    const auto parent = kelvotest::freshFolder ("unique-folders");
    EXPECT_EQ (ScriptRepository::uniqueFolder (parent, "Neu").getFileName(), "Neu");
    parent.getChildFile ("Neu").createDirectory();
    EXPECT_EQ (ScriptRepository::uniqueFolder (parent, "Neu").getFileName(), "Neu 2");
    parent.getChildFile ("Neu 2").replaceWithText ("a file takes the name too");
    EXPECT_EQ (ScriptRepository::uniqueFolder (parent, "Neu").getFileName(), "Neu 3");
    // uniqueFolder just picks a name. Creating the folder is left to the caller.
    EXPECT_FALSE (parent.getChildFile ("Neu 3").exists());
}

TEST (ScriptRepositoryNames, FactoryIdsFollowTheNameHash)
{
    // Values computed outside the program from the hash rule (h = h * 101 + code point).
    EXPECT_EQ (ScriptRepository::factoryScriptId ("Bass Pulse"), "6f9e95e3-da57-4584-b09e-95e3da570584");
    // These ids must not change between releases of the hash code: saved scenes and hidden.json
    // refer to factory visuals by them.
    EXPECT_EQ (ScriptRepository::factoryScriptId ("Feedback Trails"), "e9a7d6cd-1afa-4787-aaa7-d6cd1afa6787");
    // One code point written as two UTF-8 bytes. Hashing the bytes c3 and 84 instead of the code
    // point 196 would give a different id.
    EXPECT_EQ (ScriptRepository::factoryScriptId (juce::String::fromUTF8 ("\xc3\x84")),
               "d1763d1d-31c5-4c56-9276-3d1d31c58c56");
}

TEST (ScriptRepositoryInstall, FoldersFactoryVisualsAndTheSameIdsAfterARestart)
{
    // The VFX folder itself is not made here, so the constructor has to create the root as well as
    // the folders below it.
    const auto root = kelvotest::freshFolder ("repo-install").getChildFile ("VFX");
    juce::StringArray firstIds;
    {
        ScriptRepository repository (root);
        for (const char* name : { "FactoryScripts", "UserScripts", "ImportedScripts", "Trash", "Presets",
                                  "Projects", "Thumbnails", "Cache", "Autosave", "CrashRecovery", "Logs" })
            EXPECT_TRUE (root.getChildFile (name).isDirectory()) << name;
        // Checks each built-in visual by the id worked out from its name, which must hold without
        // any stored table of ids.
        for (const auto& visual : vfx::builtInVisualSources())
        {
            SCOPED_TRACE (visual.name);
            const auto id = ScriptRepository::factoryScriptId (visual.name);
            const auto* info = repository.findScript (id);
            ASSERT_NE (info, nullptr);
            EXPECT_TRUE (info->builtIn && info->readOnly);
            EXPECT_EQ (info->folder, root.getChildFile ("FactoryScripts").getChildFile (visual.name));
            EXPECT_EQ (info->categoryPath.joinIntoString ("/"), visual.category);
            // The listed source has CRLF because it was read back from the installed file; the
            // built-in text has to be converted before the two can be equal.
            EXPECT_EQ (info->source, vfx::files::withCrLf (visual.source));
            EXPECT_TRUE (
                readFile (info->folder.getChildFile ("studio.json")).contains ("\"readOnly\": true"));
            firstIds.add (id);
        }
    }
    // A changed factory file is rewritten at the next start; a preset beside it stays.
    const auto bass = root.getChildFile ("FactoryScripts/Bass Pulse");
    // Damages one installed source and adds a preset next to it, so the restart has to repair the
    // one and keep the other.
    bass.getChildFile ("visual.fs").replaceWithText ("kaputt");
    bass.getChildFile ("presets").createDirectory();
    bass.getChildFile ("presets/p.json").replaceWithText (R"({"id": "p", "name": "N", "params": {}})");
    ScriptRepository again (root);
    for (const auto& id : firstIds)
        EXPECT_NE (again.findScript (id), nullptr);
    // Relies on Bass Pulse being the first built-in source, since the damage and the preset went
    // into its folder. The header at the start shows that the damaged text is gone.
    EXPECT_TRUE (again.findScript (firstIds[0])->source.startsWith ("/*{"));
    EXPECT_EQ (again.listPresets (firstIds[0]).size(), 1u);
}

TEST (ScriptRepositoryInstall, ASavedSceneFindsItsBuiltInVisualAfterARestart)
{
    const auto root = kelvotest::freshFolder ("repo-scene-restart");
    const auto scenes = root.getChildFile ("Scenes");
    scenes.createDirectory();
    {
        ScriptRepository repository (root);
        vfx::SceneStore store (scenes);
        vfx::VisualScene scene;
        scene.id = "abend";
        vfx::SceneLayer layer;
        layer.id = "l1";
        // The scene stores nothing but the id to point at its visual, so the link survives a
        // restart because the id is derived from the name and is the same on each run.
        layer.instance.scriptId = ScriptRepository::factoryScriptId ("Plasma Beat");
        ASSERT_NE (repository.findScript (layer.instance.scriptId), nullptr);
        scene.layers.push_back (layer);
        ASSERT_TRUE (store.saveScene (scene));
    }
    // The first repository and store are gone by now, so what follows can come just from the files
    // under the root.
    ScriptRepository repository (root);
    vfx::SceneStore store (scenes);
    store.loadAll();
    const auto* scene = store.findScene ("abend");
    ASSERT_NE (scene, nullptr);
    const auto* visual = repository.findScript (scene->layers.at (0).instance.scriptId);
    ASSERT_NE (visual, nullptr);
    EXPECT_EQ (visual->name, "Plasma Beat");
}

TEST (ScriptRepositoryInstall, ResourceElementsAreWrittenAndListedByTheirRules)
{
    const auto root = kelvotest::freshFolder ("repo-resource");
    // Five elements: a sound one, one with unreadable studio text, one with an empty source, one
    // whose folder name tries to climb out of the factory folder, and a plain number. The array is
    // joined by hand so that the number can stand among the objects.
    const juce::String resource =
        "[" +
        resourceElement ("Eins", studioText ("11111111-1111-4111-8111-111111111111", "Erster"), validSource) +
        ", " + resourceElement ("Kaputt", "{nicht json", validSource) + ", " +
        resourceElement ("Leer", studioText ("22222222-2222-4222-8222-222222222222", "Leer"), "") + ", " +
        resourceElement ("../../Ausbruch", studioText ("33333333-3333-4333-8333-333333333333", "Raus"),
                         validSource) +
        ", 7]";
    // Declared before the repository, which keeps using this object after construction and so must
    // not outlive it.
    SeamOperations operations;
    ScriptRepository repository (root, operations, resource);
    const auto factory = root.getChildFile ("FactoryScripts");
    const auto* first = repository.findScript ("11111111-1111-4111-8111-111111111111");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->name, "Erster");
    EXPECT_TRUE (first->readOnly && first->builtIn);
    EXPECT_EQ (first->folder.getFileName(), "Eins");
    // The source given had LF ends, so CRLF here shows that the install converts the text when it
    // writes it.
    EXPECT_TRUE (readFile (first->folder.getChildFile ("visual.fs")).contains ("\r\n"));

    // The install copies studio text without needing to understand it. The folder exists, but the
    // scan cannot read it and so does not list it.
    EXPECT_TRUE (factory.getChildFile ("Kaputt/studio.json").existsAsFile());
    // An element without a source leaves no folder behind, not even one with just a studio.json.
    EXPECT_FALSE (factory.getChildFile ("Leer").exists());
    EXPECT_EQ (repository.findScript ("22222222-2222-4222-8222-222222222222"), nullptr);
    ASSERT_NE (repository.findScript ("33333333-3333-4333-8333-333333333333"), nullptr);
    // The climbing parts of the folder name are removed before it is used, so the visual lands
    // directly under FactoryScripts and is listed like any other.
    EXPECT_EQ (repository.findScript ("33333333-3333-4333-8333-333333333333")->folder.getParentDirectory(),
               factory);
    // The two extra entries are Erster and Raus. Kaputt is on disk but unreadable, Leer was not
    // written, and the number was skipped.
    EXPECT_EQ (repository.getScripts().size(), vfx::builtInVisualSources().size() + 2);

    // A folder the install no longer writes stays and is listed, read-only.
    ScriptRepository later (root, operations, juce::String ("[]"));
    EXPECT_NE (later.findScript ("11111111-1111-4111-8111-111111111111"), nullptr);
    EXPECT_TRUE (later.findScript ("11111111-1111-4111-8111-111111111111")->readOnly);
}

TEST (ScriptRepositoryScan, PrecedenceUnreadableFoldersAndSources)
{
    const auto root = kelvotest::freshFolder ("repo-scan");
    const juce::String empty ("[]");
    SeamOperations operations;
    {
        // Built just to create the folders and install the factory visuals, so the test can add
        // its own packages before the scan that counts.
        ScriptRepository create (root, operations, empty);
    }
    const auto user = root.getChildFile ("UserScripts");
    const auto imported = root.getChildFile ("ImportedScripts");
    const auto bassId = ScriptRepository::factoryScriptId ("Bass Pulse");
    // Claims the id of a factory visual from a user folder. The factory one has to win, or a user
    // package could replace it in the list.
    writeVisual (user.getChildFile ("Gleiche Id wie Fabrik"), bassId, "Nachbau");
    // A package with visual.frag alone is readable too; the next one has both files, and there
    // visual.fs is the one to be read.
    writeVisual (user.getChildFile ("Frag"), "frag-only", "Nur frag", "visual.frag");
    writeVisual (user.getChildFile ("Beide"), "both", "Beide");
    user.getChildFile ("Beide/visual.frag").replaceWithText ("frag text");
    // Same id as the user package above. User scripts come before imported ones, so this one must
    // not show up.
    writeVisual (imported.getChildFile ("Beide"), "both", "Importiert");
    writeVisual (imported.getChildFile ("Eigen"), "imported", "Importiert");

    struct Broken
    {
        const char* folder;
        std::function<void (const juce::File&)> damage;
    };
    // Each entry spoils one thing in a package that was readable until then, so a refusal can be
    // traced to that one fault. The revision 1e30 is a valid JSON number but far outside the range
    // of an int.
    const Broken broken[] = {
        { "array", [] (auto& f) { f.getChildFile ("studio.json").replaceWithText ("[1]"); } },
        { "no id", [] (auto& f) { f.getChildFile ("studio.json").replaceWithText (R"({"name": "x"})"); } },
        { "no source", [] (auto& f) { f.getChildFile ("visual.fs").deleteFile(); } },
        { "revision out of range", [] (auto& f)
          { f.getChildFile ("studio.json").replaceWithText (R"({"id": "r", "revision": 1e30})"); } },
        { "source too large",
          [] (auto& f)
          {
              // One byte over the limit, since each slash takes one byte in UTF-8. A source of
              // exactly maxSourceBytes is not tested here.
              f.getChildFile ("visual.fs")
                  .replaceWithText (juce::String::repeatedString ("/", (int)vfx::files::maxSourceBytes + 1));
          } },
        { "bad utf8",
          [] (auto& f)
          {
              // c1 81 is an overlong form of the letter A (41 hex), which UTF-8 forbids. The final
              // zero is not written, as the length passed is 3.
              const char bytes[] = { 'v', (char)0xc1, (char)0x81, 0 };
              f.getChildFile ("visual.fs").replaceWithData (bytes, 3);
          } },
        { "fifo studio",
          [] (auto& f)
          {
              // Opening a pipe for reading blocks until a writer appears, so the scan has to check
              // for a regular file first. If that check is lost, this test hangs instead of
              // failing. The old file goes first because mkfifo refuses a path that exists.
              f.getChildFile ("studio.json").deleteFile();
              ::mkfifo (f.getChildFile ("studio.json").getFullPathName().toRawUTF8(), 0600);
          } },
    };
    for (const auto& b : broken)
    {
        const auto folder = user.getChildFile (b.folder);
        // The name of the case serves as folder name and as part of the id, so the checks below
        // can find it again.
        writeVisual (folder, juce::String ("broken-") + b.folder, b.folder);
        b.damage (folder);
    }

    ScriptRepository repository (root, operations, empty);
    // The name tells the two packages with this id apart: the user copy is called Nachbau.
    EXPECT_EQ (repository.findScript (bassId)->name, "Bass Pulse");
    EXPECT_TRUE (repository.findScript (bassId)->readOnly);
    EXPECT_EQ (repository.findScript ("frag-only")->source, validSource);
    EXPECT_EQ (repository.findScript ("both")->source, validSource);
    EXPECT_EQ (repository.findScript ("both")->name, "Beide");
    EXPECT_FALSE (repository.findScript ("both")->readOnly);
    EXPECT_NE (repository.findScript ("imported"), nullptr);
    for (const auto& b : broken)
        EXPECT_EQ (repository.findScript (juce::String ("broken-") + b.folder), nullptr) << b.folder;
    // The three extra entries are frag-only, both and imported. The count also catches a broken
    // package listed under another id, as in the revision case, whose studio.json says "r" and not
    // the "broken-" id looked up above.
    EXPECT_EQ (repository.getScripts().size(), vfx::builtInVisualSources().size() + 3);
}

TEST (ScriptRepositoryScan, SearchAndListsSortByNameIgnoringCase)
{
    const auto root = kelvotest::freshFolder ("repo-search");
    SeamOperations operations;
    {
        ScriptRepository create (root, operations, juce::String ("[]"));
    }
    const auto user = root.getChildFile ("UserScripts");
    writeVisual (user.getChildFile ("z"), "z", "zebra");
    writeVisual (user.getChildFile ("a"), "a", "Alpha");
    auto studio = ScriptInfo::fromVar (juce::JSON::parse (studioText ("t", "Tagged")));
    studio.author = "Maria Licht";
    studio.tags = { "Stroboskop" };
    studio.categoryPath = { "Geheim" };
    studio.license = "Frei";
    // Replaces the studio.json of zebra, so folder z now holds the visual with id "t" and name
    // Tagged. The id comes from the file and not from the folder.
    user.getChildFile ("z/studio.json").replaceWithText (studio.toJsonText());

    ScriptRepository repository (root, operations, juce::String ("[]"));
    const auto names = namesOf (repository.getScripts());
    auto sorted = names;
    sorted.sortNatural();
    juce::StringArray caseless = names;
    // Compares neighbours, which is enough to prove the order of the whole list.
    for (int i = 1; i < caseless.size(); ++i)
        EXPECT_LE (caseless[i - 1].compareIgnoreCase (caseless[i]), 0) << names.joinIntoString (", ");
    // A blank query is trimmed to nothing and gives the full list, not an empty result.
    EXPECT_EQ (repository.search ("   ").size(), repository.getScripts().size());
    // The query is trimmed and matched anywhere in the name, ignoring case. The next two lines
    // show that author and tags are searched in the same way.
    EXPECT_EQ (idsOf (repository.search (" ALPH ")), juce::StringArray ("a"));
    EXPECT_EQ (idsOf (repository.search ("licht")), juce::StringArray ("t"));
    EXPECT_EQ (idsOf (repository.search ("STROBO")), juce::StringArray ("t"));
    // Category and licence are set on Tagged to words found nowhere else in it, so an empty result
    // shows that these two fields are not searched.
    EXPECT_TRUE (repository.search ("geheim").empty());
    EXPECT_TRUE (repository.search ("frei").empty());
    EXPECT_TRUE (repository.search ("t").size() >= 2);
    EXPECT_TRUE (repository.getScript ("a").has_value());
    // Unlike the search, a lookup by id respects case.
    EXPECT_FALSE (repository.getScript ("A").has_value());
}

TEST (ScriptRepositoryHidden, TrashedFactoryVisualsStayHiddenUntilHiddenJsonGoes)
{
    const auto root = kelvotest::freshFolder ("repo-hidden");
    SeamOperations operations;
    const juce::String empty ("[]");
    const auto bassId = ScriptRepository::factoryScriptId ("Bass Pulse");
    const auto plasmaId = ScriptRepository::factoryScriptId ("Plasma Beat");
    {
        ScriptRepository repository (root, operations, empty);
        ChangeCounter counter;
        repository.addChangeListener (&counter);
        // Discards any broadcast from the setup, so the count below starts at zero.
        changesOf (repository, counter);
        EXPECT_TRUE (repository.moveToTrash (bassId).ok);
        EXPECT_TRUE (repository.moveToTrash (plasmaId).ok);
        // Two removals give one callback, because the second message is merged with the first
        // while that is still pending.
        EXPECT_EQ (changesOf (repository, counter), 1);
        EXPECT_EQ (repository.findScript (bassId), nullptr);
        // A factory visual is hidden by noting its id and its files stay. Deleting them would not
        // last, as the next start installs them again.
        EXPECT_TRUE (root.getChildFile ("FactoryScripts/Bass Pulse/visual.fs").existsAsFile());
        // The counter was declared after the repository and is destroyed first, so it has to be
        // removed or the repository would keep a dangling pointer.
        repository.removeChangeListener (&counter);
    }
    // Pins the exact bytes: ids in the order they were trashed, two spaces of indent and CRLF line
    // ends.
    EXPECT_EQ (readFile (root.getChildFile ("hidden.json")),
               "[\r\n  \"" + bassId + "\",\r\n  \"" + plasmaId + "\"\r\n]");
    {
        ScriptRepository restarted (root, operations, empty);
        EXPECT_EQ (restarted.findScript (bassId), nullptr);
        EXPECT_EQ (restarted.getHidden().size(), 2);
    }
    // A hidden.json that is no list, past its cap or no regular file hides nothing.
    const auto hiddenFile = root.getChildFile ("hidden.json");
    const auto listed = hiddenFile.loadFileAsString();
    juce::String tooMany = "[";
    // Adds maxValues fillers, and the real id after them makes the list one longer than that. The
    // text is valid JSON, so nothing but the cap can cause it to be refused.
    for (int i = 0; i < vfx::files::hiddenJsonLimits.maxValues; ++i)
        tooMany << "\"x\", ";
    tooMany << "\"" << bassId << "\"]";
    const std::function<void()> spoil[] = {
        [&] { hiddenFile.replaceWithText ("{\"not\": \"a list\"}"); },
        [&] { hiddenFile.replaceWithText (tooMany); },
        [&]
        {
            hiddenFile.deleteFile();
            ::mkfifo (hiddenFile.getFullPathName().toRawUTF8(), 0600);
        },
    };
    for (const auto& damage : spoil)
    {
        damage();
        ScriptRepository unreadable (root, operations, empty);
        EXPECT_NE (unreadable.findScript (bassId), nullptr);
        EXPECT_TRUE (unreadable.getHidden().isEmpty());
        // After the last case this path is a pipe, so it is removed before the text is written, to
        // get an ordinary file again.
        hiddenFile.deleteFile();
        hiddenFile.replaceWithText (listed, false, false, nullptr);
        // The counter-check: with the good text back, the visual is hidden again. That shows the
        // spoiled file, and not some other change, brought it back in this pass.
        EXPECT_EQ (ScriptRepository (root, operations, empty).findScript (bassId), nullptr);
    }
    root.getChildFile ("hidden.json").deleteFile();
    ScriptRepository back (root, operations, empty);
    EXPECT_NE (back.findScript (bassId), nullptr);
    EXPECT_NE (back.findScript (plasmaId), nullptr);
}

TEST (ScriptRepositoryWrites, CreateFromTemplatesByType)
{
    const auto root = kelvotest::freshFolder ("repo-create");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    struct Case
    {
        const char* type;
        const char* expectedType;
        const char* templateType;
    };
    // Types are matched ignoring case, and unknown or empty ones fall back to generator.
    // ShaderToy, GLSL and rawglsl are all stored as "raw" but start from different templates,
    // which is why the table has two expected columns.
    const Case cases[] = {
        { "effect", "effect", "effect" },    { "Transition", "transition", "transition" },
        { "ShaderToy", "raw", "shadertoy" }, { "GLSL", "raw", "glsl" },
        { "rawglsl", "raw", "raw" },         { "generator", "generator", "generator" },
        { "", "generator", "generator" },    { "irgendwas", "generator", "generator" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto result = repository.createScript (c.type, "  Neu  ");
        ASSERT_TRUE (result.ok) << result.message;
        const auto* info = repository.findScript (result.value);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->scriptType, c.expectedType);
        EXPECT_EQ (info->name, "Neu");
        EXPECT_EQ (info->source, vfx::scriptTemplate (c.templateType));
        // The repository holds the template as it is, while the file gets CRLF line ends, so just
        // the disk side needs the conversion.
        EXPECT_EQ (readFile (info->folder.getChildFile ("visual.fs")), vfx::files::withCrLf (info->source));
        // Creating a visual replaces nothing, so there is no earlier source to keep yet.
        EXPECT_FALSE (info->folder.getChildFile ("revisions").exists());
        // The length of a UUID in text form: 32 hex digits and 4 dashes.
        EXPECT_EQ (result.value.length(), 36);
    }
    // The eight cases all ask for the name Neu, so the folders run from "Neu" and "Neu 2" up to
    // "Neu 8".
    EXPECT_TRUE (root.getChildFile ("UserScripts/Neu 8").isDirectory());
    // A name of dots leaves nothing usable for a folder, so the fallback "Script" is taken. A
    // blank name, as in the next check, gets a default display name instead.
    EXPECT_EQ (repository.findScript (repository.createScript ("effect", "...").value)->folder.getFileName(),
               "Script");
    EXPECT_EQ (repository.findScript (repository.createScript ("effect", "   ").value)->name, "Neues Script");
}

TEST (ScriptRepositoryWrites, SavesKeepTwentyRevisionsAndCountThemUp)
{
    const auto root = kelvotest::freshFolder ("repo-revisions");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    const auto id = repository.createScript ("generator", "Versionen").value;
    // Kept for the end of the test, where another generator visual starts from the same template.
    const auto templateText = repository.findScript (id)->source;
    for (int i = 1; i <= 21; ++i)
    {
        // A copy, so editing it does not touch the repository's entry until saveScript is called.
        auto info = *repository.findScript (id);
        info.source = validSource + "// " + juce::String (i) + "\n";
        const auto result = repository.saveScript (info);
        ASSERT_TRUE (result.ok) << result.message;
        EXPECT_EQ (result.value, id);
        // saveScript updates the object passed to it. A new visual has revision 1, so after save
        // number i the revision is i + 1.
        EXPECT_EQ (info.revision, i + 1);
    }
    const auto folder = repository.findScript (id)->folder;
    juce::Array<int> expected;
    // Each save stores the previous source under its old number, so 21 saves produce revisions 1
    // to 21. With twenty kept, number 1 is the one dropped and 2 to 21 remain.
    for (int n = 2; n <= 21; ++n)
        expected.add (n);
    EXPECT_EQ (repository.listRevisions (id), expected);
    EXPECT_EQ (folder.getChildFile ("revisions").getNumberOfChildFiles (juce::File::findFiles), 20);
    // Revision 21 is the source that save 20 wrote and save 21 replaced, hence the text "// 20".
    // The source of save 21 is the current visual.fs, under revision 22.
    EXPECT_EQ (readFile (folder.getChildFile ("revisions/21.fs")),
               vfx::files::withCrLf (validSource + "// 20\n"));
    EXPECT_FALSE (folder.getChildFile ("visual.fs.bak").exists());
    EXPECT_FALSE (folder.getChildFile ("studio.json.bak").exists());
    EXPECT_FALSE (folder.getChildFile ("visual.fs.tmp").exists());
    EXPECT_EQ (ScriptRepository::readPackage (folder)->revision, 22);

    // The number is what the name starts with; other names do not count.
    folder.getChildFile ("revisions/30abc.fs").replaceWithText ("x");
    folder.getChildFile ("revisions/abc.fs").replaceWithText ("x");
    folder.getChildFile ("revisions/0.fs").replaceWithText ("x");
    folder.getChildFile ("revisions/99999999999.fs").replaceWithText ("x");
    // Of the four names just 30abc.fs counts, as 30. There is no number in abc, 0 is not a
    // revision, and 99999999999 does not fit an int, so the list grows from 20 entries to 21.
    EXPECT_EQ (repository.listRevisions (id).getLast(), 30);
    EXPECT_EQ (repository.listRevisions (id).size(), 21);
    EXPECT_TRUE (repository.listRevisions ("unknown").isEmpty());

    // The first save of a new visual keeps the template as revision 1.
    const auto fresh = repository.createScript ("generator", "Frisch").value;
    auto info = *repository.findScript (fresh);
    info.source = validSource;
    ASSERT_TRUE (repository.saveScript (info).ok);
    EXPECT_EQ (readFile (info.folder.getChildFile ("revisions/1.fs")), vfx::files::withCrLf (templateText));
}

TEST (ScriptRepositoryWrites, FragOnlyFolderGainsVisualFsWithoutARevision)
{
    const auto root = kelvotest::freshFolder ("repo-frag");
    SeamOperations operations;
    {
        ScriptRepository create (root, operations, juce::String ("[]"));
    }
    // Written directly to disk, as createScript would produce a visual.fs and not this older
    // layout.
    writeVisual (root.getChildFile ("UserScripts/F"), "f", "F", "visual.frag");
    ScriptRepository repository (root, operations, juce::String ("[]"));
    auto info = *repository.findScript ("f");
    info.source = validSource + "// neu\n";
    ASSERT_TRUE (repository.saveScript (info).ok);
    EXPECT_TRUE (info.folder.getChildFile ("visual.fs").existsAsFile());
    EXPECT_TRUE (info.folder.getChildFile ("visual.frag").existsAsFile());
    // There was no visual.fs to replace, so no revision is made, and the old visual.frag stays as
    // it was.
    EXPECT_FALSE (info.folder.getChildFile ("revisions").exists());
    // Both files are present now. Reading back the new text shows that visual.fs is preferred from
    // here on.
    EXPECT_EQ (ScriptRepository::readPackage (info.folder)->source, vfx::files::withCrLf (info.source));
}

TEST (ScriptRepositoryWrites, FactoryVisualsAreSavedAsCopiesAndDuplicatesGetKopieNames)
{
    const auto root = kelvotest::freshFolder ("repo-copies");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    const auto bassId = ScriptRepository::factoryScriptId ("Bass Pulse");
    const auto presets = repository.findScript (bassId)->folder.getChildFile ("presets");
    PresetInfo preset;
    preset.name = "Hell";
    // Read-only covers the visual itself; presets may still be saved beside a factory visual.
    ASSERT_TRUE (repository.savePreset (bassId, preset).ok);

    auto info = *repository.findScript (bassId);
    info.source = validSource;
    // Saving a changed factory visual creates a user script and points info at it: new id, new
    // folder and both flags cleared. An editor that holds info goes on with the copy, and its next
    // save goes there.
    const auto saved = repository.saveScript (info);
    ASSERT_TRUE (saved.ok);
    EXPECT_NE (saved.value, bassId);
    EXPECT_EQ (info.id, saved.value);
    EXPECT_FALSE (info.readOnly || info.builtIn);
    EXPECT_EQ (info.name, "Bass Pulse");
    EXPECT_EQ (info.folder, root.getChildFile ("UserScripts/Bass Pulse"));
    // The original has to stay as installed, in the list as well as on disk.
    EXPECT_NE (repository.findScript (bassId)->source, validSource);
    EXPECT_EQ (repository.findScript (saved.value)->source, validSource);

    // A blank name counts as no name, so both calls use the default. The second folder gets a
    // number because the first has taken the name.
    const auto first = repository.duplicateScript (bassId, "   ");
    const auto second = repository.duplicateScript (bassId, "");
    ASSERT_TRUE (first.ok && second.ok);
    EXPECT_EQ (repository.findScript (first.value)->name, "Bass Pulse Kopie");
    EXPECT_EQ (repository.findScript (first.value)->folder.getFileName(), "Bass Pulse Kopie");
    EXPECT_EQ (repository.findScript (second.value)->folder.getFileName(), "Bass Pulse Kopie 2");
    // The preset saved at the start of the test was copied along with the visual.
    EXPECT_EQ (repository.listPresets (first.value).size(), 1u);
    // A duplicate starts its own count and does not take over the history of its source.
    EXPECT_EQ (repository.findScript (first.value)->revision, 1);
    EXPECT_FALSE (repository.findScript (first.value)->readOnly);
    {
        // A copy's default name is in the interface language.
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
        const auto english = repository.duplicateScript (bassId, "");
        // Set back before the ASSERT, which would leave the test on failure. The language is
        // shared by the whole process, and other checks compare German texts.
        Localisation::instance().setLanguage (Localisation::germanId);
        ASSERT_TRUE (english.ok);
        EXPECT_EQ (repository.findScript (english.value)->name, "Bass Pulse Copy");
    }
    const auto named = repository.duplicateScript (first.value, " Eigener ");
    EXPECT_EQ (repository.findScript (named.value)->name, "Eigener");
    EXPECT_EQ (repository.duplicateScript ("fehlt", "x").message, "Script nicht gefunden: fehlt");
}

TEST (ScriptRepositoryWrites, RenameCategoryAndTrashRefuseWhatTheyMust)
{
    const auto root = kelvotest::freshFolder ("repo-rename");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    ChangeCounter counter;
    repository.addChangeListener (&counter);
    const auto bassId = ScriptRepository::factoryScriptId ("Bass Pulse");
    const auto id = repository.createScript ("effect", "Alt").value;
    // Creating the visual caused a broadcast of its own; it is cleared here so that the refusals
    // can be checked for none.
    changesOf (repository, counter);

    EXPECT_EQ (repository.renameScript (bassId, "x").message,
               juce::String::fromUTF8 ("Factory-Script ist schreibgesch\xc3\xbctzt (bitte duplizieren)."));
    EXPECT_EQ (repository.setCategoryPath (bassId, { "a" }).message,
               juce::String::fromUTF8 ("Factory-Script ist schreibgesch\xc3\xbctzt (bitte duplizieren)."));
    EXPECT_EQ (repository.renameScript (id, "  ").message, "Neuer Name ist leer.");
    EXPECT_EQ (repository.renameScript ("nope", "x").message, "Script nicht gefunden: nope");
    EXPECT_EQ (repository.setCategoryPath ("nope", {}).message, "Script nicht gefunden: nope");
    EXPECT_EQ (repository.moveToTrash ("nope").message, "Script nicht gefunden: nope");
    // None of the refusals above may tell listeners that something changed.
    EXPECT_EQ (changesOf (repository, counter), 0);

    EXPECT_TRUE (repository.renameScript (id, " Neu ").ok);
    // Blank parts of the path are dropped but the others are kept untrimmed, so " Bass " still has
    // its spaces on disk. The name is trimmed, as the line above shows.
    EXPECT_TRUE (repository.setCategoryPath (id, { "Audio", "  ", "", " Bass " }).ok);
    EXPECT_EQ (changesOf (repository, counter), 1);
    const auto onDisk = ScriptRepository::readPackage (repository.findScript (id)->folder);
    EXPECT_EQ (onDisk->name, "Neu");
    EXPECT_EQ (onDisk->categoryPath.joinIntoString ("|"), "Audio| Bass ");
    // Renaming changes the name in studio.json and leaves the folder alone, so paths held
    // elsewhere stay valid.
    EXPECT_EQ (repository.findScript (id)->folder.getFileName(), "Alt");

    // Taken before the move, because afterwards the id is no longer found in the list.
    const auto folder = repository.findScript (id)->folder;
    EXPECT_TRUE (repository.moveToTrash (id).ok);
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (root.getChildFile ("Trash/Alt/studio.json").existsAsFile());
    ASSERT_EQ (repository.getTrash().size(), 1u);
    EXPECT_EQ (repository.getTrash()[0].id, id);
    EXPECT_EQ (repository.findScript (id), nullptr);

    // A second visual with the same folder name goes to "Alt 2"; a missing folder is reported.
    const auto other = repository.createScript ("effect", "Alt").value;
    ASSERT_TRUE (repository.moveToTrash (other).ok);
    EXPECT_TRUE (root.getChildFile ("Trash/Alt 2").isDirectory());
    const auto gone = repository.createScript ("effect", "Weg").value;
    // Removes the folder without telling the repository, which still lists the visual and finds
    // out just when it tries to move it.
    repository.findScript (gone)->folder.deleteRecursively();
    EXPECT_EQ (repository.moveToTrash (gone).message, "Paketordner fehlt.");
    repository.removeChangeListener (&counter);
}

TEST (ScriptRepositoryWrites, PresetsListSaveDeleteAndHostileIds)
{
    const auto root = kelvotest::freshFolder ("repo-presets");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    const auto id = repository.createScript ("generator", "Mit Presets").value;
    const auto presets = repository.findScript (id)->folder.getChildFile ("presets");

    PresetInfo preset;
    preset.name = "Warm";
    // An array is no valid set of parameters. Saving replaces it with an empty object, both in the
    // preset passed in and in the file.
    preset.params = juce::JSON::parse ("[1, 2]");
    const auto saved = repository.savePreset (id, preset);
    ASSERT_TRUE (saved.ok);
    // The value returned is the id of the script. The id of the new preset is filled into the
    // object passed in.
    EXPECT_EQ (saved.value, id);
    EXPECT_EQ (preset.id.length(), 36);
    EXPECT_NE (preset.params.getDynamicObject(), nullptr);
    EXPECT_EQ (readFile (presets.getChildFile (preset.id + ".json")),
               "{\"schemaVersion\": 1, \"id\": \"" + preset.id + "\", \"name\": \"Warm\", \"params\": {}}");

    PresetInfo hashed;
    // Special characters are dropped to form the file name, so this id is stored in abc.json.
    hashed.id = "a#b@c";
    ASSERT_TRUE (repository.savePreset (id, hashed).ok);
    EXPECT_TRUE (presets.getChildFile ("abc.json").existsAsFile());
    EXPECT_FALSE (presets.getChildFile ("a#b@c.json.tmp").exists());

    // Unlike the id above, these are refused outright: they hold path separators, a parent folder
    // or a line break. Nothing may be written for them, not even a temporary file.
    for (const char* hostile : { "../../x", "..", "a/b", "x\ny" })
    {
        SCOPED_TRACE (hostile);
        PresetInfo bad;
        bad.id = hostile;
        EXPECT_EQ (repository.savePreset (id, bad).message, "Preset konnte nicht gespeichert werden.");
    }
    // From the presets folder, "../../x" would lead to UserScripts. This and the next check look
    // there and one level higher for leftovers.
    EXPECT_FALSE (root.getChildFile ("UserScripts/x.json.tmp").exists());
    EXPECT_FALSE (root.getChildFile ("x.json.tmp").exists());
    // Exactly the two presets saved above, so the refused ids left no file or folder here.
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    presets.getChildFile ("broken.json").replaceWithText ("{");
    presets.getChildFile ("noid.json").replaceWithText (R"({"name": "ohne"})");
    // A preset file that does not parse or has no id is skipped, and the rest of the list is still
    // returned.
    EXPECT_EQ (repository.listPresets (id).size(), 2u);
    EXPECT_TRUE (repository.listPresets ("nope").empty());

    // Deleting the default preset clears it in studio.json too.
    auto info = *repository.findScript (id);
    // Goes through a save so that the default is on disk too before the preset is deleted.
    info.defaultPresetId = preset.id;
    ASSERT_TRUE (repository.saveScript (info).ok);
    EXPECT_TRUE (repository.deletePreset (id, preset.id).ok);
    EXPECT_EQ (repository.findScript (id)->defaultPresetId, "");
    EXPECT_EQ (ScriptRepository::readPackage (info.folder)->defaultPresetId, "");
    EXPECT_EQ (repository.deletePreset (id, preset.id).message, "Preset-Datei nicht gefunden.");
    EXPECT_EQ (repository.deletePreset ("nope", "x").message, "Script nicht gefunden: nope");
    EXPECT_EQ (repository.savePreset ("nope", preset).message, "Script nicht gefunden: nope");
}

TEST (ScriptRepositoryWrites, EveryFailureGivesItsTextAndNoBroadcast)
{
    const auto root = kelvotest::freshFolder ("repo-failures");
    SeamOperations operations;
    ScriptRepository repository (root, operations, juce::String ("[]"));
    ChangeCounter counter;
    repository.addChangeListener (&counter);
    const auto id = repository.createScript ("generator", "Ziel").value;
    PresetInfo preset;
    preset.id = "p";
    ASSERT_TRUE (repository.savePreset (id, preset).ok);
    changesOf (repository, counter);

    // Builds a predicate for one operation on one file name. It captures its own copies of both
    // strings, since it is stored in the table and called long after this call has ended.
    auto fileIs = [] (const char* op, const char* name)
    {
        return
            [op = juce::String (op), name = juce::String (name)] (const juce::String& o, const juce::File& f)
        { return o == op && f.getFileName() == name; };
    };
    // Reads the visual afresh on each call, so one failed save cannot hand its changes on to the
    // next case.
    auto save = [&]
    {
        auto info = *repository.findScript (id);
        info.source = validSource;
        return repository.saveScript (info);
    };
    struct Case
    {
        const char* name;
        std::function<bool (const juce::String&, const juce::File&)> fails;
        std::function<ScriptRepository::Result()> run;
        juce::String message;
    };
    // Worked out in advance because the message for a folder that cannot be created ends with its
    // full path.
    const auto folderPath = root.getChildFile ("UserScripts/Neu").getFullPathName();
    // The cases run in order on one repository, so each failure has to leave the visual and its
    // preset intact for the next. A null predicate means that the disk works and the input itself
    // is refused.
    const Case cases[] = {
        { "temporary source", fileIs ("write", "visual.fs.tmp"), save,
          juce::String::fromUTF8 ("Tempor\xc3\xa4re Shaderdatei nicht schreibbar.") },
        { "temporary json", fileIs ("write", "studio.json.tmp"), save,
          juce::String::fromUTF8 ("Tempor\xc3\xa4re JSON-Datei nicht schreibbar.") },
        { "replace source", fileIs ("move", "visual.fs.tmp"), save,
          "Shaderdatei konnte nicht atomar ersetzt werden." },
        { "replace json", fileIs ("move", "studio.json.tmp"), save,
          "studio.json konnte nicht atomar ersetzt werden." },
        { "create folder", fileIs ("mkdir", "Neu"), [&] { return repository.createScript ("effect", "Neu"); },
          "Paketordner konnte nicht angelegt werden: " + folderPath },
        { "trash", fileIs ("move", "Ziel"), [&] { return repository.moveToTrash (id); },
          "Verschieben in den Papierkorb fehlgeschlagen." },
        { "delete preset", fileIs ("delete", "p.json"), [&] { return repository.deletePreset (id, "p"); },
          juce::String::fromUTF8 ("Preset konnte nicht gel\xc3\xb6scht werden.") },
        { "write preset", fileIs ("write", "p.json.tmp"), [&] { return repository.savePreset (id, preset); },
          "Preset konnte nicht gespeichert werden." },
        { "move preset", fileIs ("move", "p.json.tmp"), [&] { return repository.savePreset (id, preset); },
          "Preset konnte nicht gespeichert werden." },
        { "empty source", nullptr,
          [&]
          {
              auto info = *repository.findScript (id);
              info.source = " \n ";
              return repository.saveScript (info);
          },
          "Shaderquelle ist leer." },
        { "bad header", nullptr,
          [&]
          {
              auto info = *repository.findScript (id);
              info.source = "/*{ \"INPUTS\": [ }*/ void main() {}";
              return repository.saveScript (info);
          },
          juce::String::fromUTF8 ("ISF/GLSL ung\xc3\xbcltig: ") + "ISF-Header ist kein" },
        { "no folder", nullptr,
          [&]
          {
              ScriptInfo info;
              info.source = validSource;
              return repository.writePackage (info, false);
          },
          "Kein Paketordner gesetzt." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty predicate is replaced by one that answers false, as SeamOperations would throw
        // on calling an empty one.
        operations.fails = c.fails ? c.fails : [] (const juce::String&, const juce::File&) { return false; };
        const auto before = repository.getScripts().size();
        const auto result = c.run();
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (result.value.isEmpty());
        // Compared by its start, because the message for a bad header goes on with details from
        // the parser.
        EXPECT_TRUE (result.message.startsWith (c.message)) << result.message;
        EXPECT_EQ (repository.getScripts().size(), before);
        EXPECT_EQ (changesOf (repository, counter), 0);
        // The id must still be found, even after the failed move to the trash. The temporary files
        // that a failed step leaves half done must have been cleaned up.
        const auto folder = repository.findScript (id)->folder;
        EXPECT_FALSE (folder.getChildFile ("visual.fs.tmp").exists());
        EXPECT_FALSE (folder.getChildFile ("studio.json.tmp").exists());
        EXPECT_FALSE (folder.getChildFile ("presets/p.json.tmp").exists());
    }
    // Lets the disk work again, or the last case's predicate would still be in place for the final
    // save.
    operations.fails = [] (const juce::String&, const juce::File&) { return false; };
    // After the failures the visual is still whole and saves again.
    EXPECT_TRUE (ScriptRepository::readPackage (repository.findScript (id)->folder).has_value());
    EXPECT_TRUE (save().ok);
    repository.removeChangeListener (&counter);
}

TEST (ScriptRepositoryInstall, TheProgramsFactoryVisualsAreListedReadOnlyAndParse)
{
    int size = 0;
    const char* data = findEmbeddedResource ("bundled_visuals_json", size);
    ASSERT_NE (data, nullptr);
    // The size is passed along, so the embedded data needs no terminating zero.
    const auto resource = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    ASSERT_TRUE (resource.isArray());

    const auto root = kelvotest::freshFolder ("repo-factory-set");
    // Without operations and resource arguments the repository uses its defaults, so this installs
    // the set that the program ships with.
    ScriptRepository repository (root);
    // Holds only if each element is installed, readable and has an id of its own; two elements
    // sharing an id would make the list shorter.
    EXPECT_EQ (repository.getScripts().size(), vfx::builtInVisualSources().size() + (size_t)resource.size());
    int withPasses = 0, withoutHeader = 0, readingFft = 0;
    for (const auto& element : *resource.getArray())
    {
        // The studio part is JSON inside a JSON string, so it is parsed a second time to get at
        // the id.
        const auto id = juce::JSON::parse (element["studio"].toString())["id"].toString();
        SCOPED_TRACE (element["folder"].toString());
        const auto* info = repository.findScript (id);
        ASSERT_NE (info, nullptr);
        EXPECT_TRUE (info->readOnly && info->builtIn);
        EXPECT_EQ (info->folder.getParentDirectory(), root.getChildFile ("FactoryScripts"));
        EXPECT_EQ (info->source, vfx::files::withCrLf (element["fs"].toString()));
        EXPECT_TRUE (ScriptRepository::validateSource (info->source).ok);
        const auto metadata = vfx::isf::parseMetadata (info->source);
        // The size is tested first, so passes[0] is not read from an empty list.
        withPasses += metadata.passes.size() > 1 && metadata.passes[0].persistent ? 1 : 0;
        withoutHeader += info->source.trimStart().startsWith ("/*") ? 0 : 1;
        readingFft += info->source.contains ("DJ_MASTER_FFT") ? 1 : 0;
    }
    // The three counts make sure that the shipped set still has a visual of each kind: several
    // passes with a persistent first one, no leading header, and use of DJ_MASTER_FFT. Otherwise
    // the loop could pass without having checked them.
    EXPECT_GE (withPasses, 1);
    EXPECT_GE (withoutHeader, 1);
    EXPECT_GE (readingFft, 1);

    for (const auto& visual : vfx::builtInVisualSources())
        EXPECT_TRUE (ScriptRepository::validateSource (visual.source).ok) << visual.name;
    // A new visual starts out with one of these texts, so each has to pass the same check as the
    // factory sources.
    for (const char* type : { "effect", "transition", "glsl", "shadertoy", "generator" })
        EXPECT_TRUE (ScriptRepository::validateSource (vfx::scriptTemplate (type)).ok) << type;
}
