/*
 * Checks how visual scenes are read from and written to JSON, how blend modes are named, and how
 * the scene store keeps its files. Scene text is parsed into a var, turned into a VisualScene and,
 * for round trips, written out again and compared as text. The store tests use real folders and
 * look at both the list in memory and the files on disk, because a refused or failed save must
 * change neither. File failures come from an operations object handed to the store, and log output
 * is caught by a logger that lives for one scope.
 */
#include "testing/TestEnvironment.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/render/BlendModes.h"
#include "vfx/engine/render/SceneStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vfx::SceneLayer;
using vfx::SceneStore;
using vfx::VisualInstance;
using vfx::VisualScene;

namespace
{
// Uses the overload without a reader, so a failed read does not show here; tests about failure
// pass their own VarReader.
VisualScene parseScene (const char* json)
{
    return VisualScene::fromVar (juce::JSON::parse (juce::String::fromUTF8 (json)));
}

// Gives the first layer values unlike the defaults (opacity 0.25 instead of 1, visible false
// instead of true), so a field lost on the way shows up. The second layer stays as constructed to
// cover void params and empty lists.
VisualScene sampleScene (const juce::String& id)
{
    VisualScene scene;
    scene.id = id;
    scene.name = juce::String::fromUTF8 ("Bühne");
    SceneLayer layer;
    layer.id = "layer-1";
    layer.name = "Plasma";
    layer.blend = 4;
    // A quarter is exact in binary, so the round trip may compare it with plain equality.
    layer.opacity = 0.25f;
    layer.visible = false;
    layer.solo = true;
    layer.instance.id = "inst";
    layer.instance.scriptId = "script";
    layer.instance.isfSource = "/*{ \"INPUTS\": [] }*/\nvoid main() {\n  gl_FragColor = vec4(1.0);\n}\n";
    layer.instance.pinnedSource = true;
    layer.instance.seed = -7;
    vfx::Mapping m;
    m.target = "speed";
    m.source = 12;
    // The same mapping twice: reading must keep both and not merge equal entries.
    layer.instance.mappings = { m, m };
    layer.instance.params = juce::JSON::parse ("{\"speed\": 2.5, \"tint\": [1, 0, 0, 1]}");
    scene.layers = { layer, SceneLayer() };
    return scene;
}

// A file operation seam whose writes or renames fail.
struct FailingOperations : vfx::FileOperations
{
    // Both start off, so a test can first save a good state through the real operations and then
    // switch on one failure at a time.
    bool failWrites = false, failMoves = false;
    bool writeText (const juce::File& f, const juce::String& t) override
    {
        return !failWrites && FileOperations::writeText (f, t);
    }
    bool move (const juce::File& from, const juce::File& to) override
    {
        // With failMoves set nothing is renamed, so whatever was written before the move still
        // lies on disk and the store has to remove it.
        return !failMoves && FileOperations::move (from, to);
    }
};

// Collects log lines for as long as it lives. JUCE asserts that a logger is no longer the current
// one when its base destructor runs, hence the reset in the destructor. The reset goes to no
// logger, not to the previous one, so two captures must not be nested.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Looks at direct children only and counts folders as well as files, so a save that made a
// subfolder would change the number too.
int countFilesBelow (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}
} // namespace

TEST (SceneJson, ReadsMissingKeysAndNonObjectsWithTheirDefaults)
{
    // An object without a name reads as an empty name, while a value that is no object at all gets
    // the default name "Szene".
    EXPECT_EQ (parseScene ("{}").name, "");
    EXPECT_EQ (parseScene ("42").name, "Szene");
    EXPECT_TRUE (parseScene ("{\"layers\": {\"id\": 1}}").layers.empty());

    // The 5 is no object but still takes its place in the list as a default layer, so the layer
    // after it keeps index 1.
    const auto scene = parseScene (R"({ "id": "s", "layers": [ 5, { "id": "only" } ] })");
    ASSERT_EQ (scene.layers.size(), 2u);
    for (const auto& layer : scene.layers)
    {
        EXPECT_EQ (layer.opacity, 1.0f);
        EXPECT_TRUE (layer.visible);
        EXPECT_FALSE (layer.solo);
        EXPECT_FALSE (layer.mute);
        EXPECT_EQ (layer.blend, 0);
        EXPECT_TRUE (layer.instance.params.isVoid());
        EXPECT_TRUE (layer.instance.mappings.empty());
    }
    EXPECT_EQ (scene.layers[0].id, "");
    EXPECT_EQ (scene.layers[1].id, "only");

    // Present values are kept as they are, unclamped.
    const auto odd = parseScene (
        R"({ "layers": [ { "blend": 14, "opacity": -0.5, "visible": false, "mute": 1, "solo": "1" } ] })");
    ASSERT_EQ (odd.layers.size(), 1u);
    // The last blend mode has index 10, so 14 names none, yet reading leaves it to later code to
    // deal with that.
    EXPECT_EQ (odd.layers[0].blend, 14);
    EXPECT_EQ (odd.layers[0].opacity, -0.5f);
    EXPECT_FALSE (odd.layers[0].visible);
    // A number serves as a flag here: 1 is not a JSON boolean but reads as true.
    EXPECT_TRUE (odd.layers[0].mute);
}

TEST (SceneJson, RoundTripKeepsEveryFieldAndParamsAsHeld)
{
    const auto scene = sampleScene ("round");
    const auto text = juce::JSON::toString (scene.toVar(), false, 15);
    const auto back = VisualScene::fromVar (juce::JSON::parse (text));
    // Equal text covers the written fields in one go, but it would also come out if toVar left a
    // field out both times. The checks below therefore compare single fields with the source
    // scene.
    EXPECT_EQ (juce::JSON::toString (back.toVar(), false, 15), text);
    ASSERT_EQ (back.layers.size(), 2u);
    EXPECT_EQ (back.layers[0].instance.isfSource, scene.layers[0].instance.isfSource);
    EXPECT_TRUE (back.layers[0].instance.pinnedSource);
    EXPECT_EQ (back.layers[0].instance.seed, -7);
    EXPECT_EQ (back.layers[0].instance.mappings.size(), 2u);
    EXPECT_EQ (back.layers[0].opacity, 0.25f);
    EXPECT_TRUE (back.layers[1].instance.params.isVoid());

    // Keys in the written order.
    EXPECT_LT (text.indexOf ("\"id\""), text.indexOf ("\"name\""));
    // indexOf finds the first occurrence, so these positions belong to the first layer.
    EXPECT_LT (text.indexOf ("\"blend\""), text.indexOf ("\"opacity\""));
    EXPECT_LT (text.indexOf ("\"mappings\""), text.indexOf ("\"seed\""));

    // A layer instance takes params of any JSON kind as they are and does not force them into an
    // object, unlike a preset.
    for (const char* params : { "[1, 2, 3]", "7.5", "\"text\"" })
    {
        SCOPED_TRACE (params);
        VisualInstance instance;
        instance.params = juce::JSON::parse (params);
        const auto again =
            VisualInstance::fromVar (juce::JSON::parse (juce::JSON::toString (instance.toVar())));
        EXPECT_EQ (juce::JSON::toString (again.params), juce::JSON::toString (instance.params));
    }
}

// An unusable number or an overlong list must be reported through the reader, and the scene
// returned all the same must hold harmless values.
TEST (SceneJson, NumbersOutOfRangeAndOverCapsMarkTheReadAsFailed)
{
    struct Case
    {
        const char* name;
        juce::String json;
    };
    juce::String manyLayers = "{\"id\": \"x\", \"layers\": [";
    // The loop includes the cap itself, so a cap of n gives n + 1 entries, the shortest list that
    // has to fail.
    for (size_t i = 0; i <= VisualScene::maxLayers; ++i)
        manyLayers << (i > 0 ? ", " : "") << "{}";
    manyLayers << "]}";
    juce::String manyMappings = "{\"id\": \"x\", \"layers\": [{\"instance\": {\"mappings\": [";
    for (size_t i = 0; i <= VisualInstance::maxMappings; ++i)
        manyMappings << (i > 0 ? ", " : "") << "{}";
    manyMappings << "]}}]}";

    // Each number is valid JSON but too large for its field. -3000000000 lies below the smallest
    // int, -2147483648; 9000000000 fits into 64 bits but not into 32; 1e300 is finite as a double
    // but not as a float.
    const Case cases[] = {
        { "blend 1e30", R"({"id": "x", "layers": [{"blend": 1e30}]})" },
        { "blend below int", R"({"id": "x", "layers": [{"blend": -3000000000}]})" },
        { "seed 1e30", R"({"id": "x", "layers": [{"instance": {"seed": 1e30}}]})" },
        { "mapping source", R"({"id": "x", "layers": [{"instance": {"mappings": [{"source": 9e99}]}}]})" },
        { "mapping curve int64",
          R"({"id": "x", "layers": [{"instance": {"mappings": [{"curve": 9000000000}]}}]})" },
        { "opacity past float", R"({"id": "x", "layers": [{"opacity": 1e300}]})" },
        { "layers over cap", manyLayers },
        { "mappings over cap", manyMappings },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh reader for each case, so one failure cannot stand in for the next.
        vfx::VarReader reader;
        const auto scene = VisualScene::fromVar (juce::JSON::parse (c.json), reader);
        EXPECT_FALSE (reader.isOk());
        // Read without a check the values are safe and bounded.
        EXPECT_LE (scene.layers.size(), VisualScene::maxLayers);
        for (const auto& layer : scene.layers)
        {
            // A blend that does not fit becomes 0 and is not clamped to the nearest int.
            EXPECT_EQ (layer.blend, 0);
            EXPECT_LE (layer.instance.mappings.size(), VisualInstance::maxMappings);
            EXPECT_TRUE (std::isfinite (layer.opacity));
        }
    }

    // The other side of the limits: 2147483647 is the largest int, and 1e30 is below the float
    // maximum of about 3.4e38. The same 1e30 fails as a blend, so the limit follows the type of
    // the field.
    vfx::VarReader fine;
    VisualScene::fromVar (juce::JSON::parse (R"({"layers": [{"blend": 2147483647, "opacity": 1e30}]})"),
                          fine);
    EXPECT_TRUE (fine.isOk());
}

TEST (BlendModes, NamesInIndexOrderAndQuestionMarkOutside)
{
    // Scene files hold the index and not the name, so moving an entry would label saved layers
    // with a different mode.
    const char* names[] = {
        "Normal",      "Addieren",  "Multiplizieren", "Negativ multiplizieren", "Ineinanderkopieren",
        "Differenz",   "Aufhellen", "Abdunkeln",      "Weiches Licht",          "Hartes Licht",
        "Subtrahieren"
    };
    // Has to end the test on a mismatch, because the loop below indexes names up to numBlendModes.
    ASSERT_EQ ((int)std::size (names), vfx::numBlendModes);
    for (int i = 0; i < vfx::numBlendModes; ++i)
        EXPECT_EQ (vfx::blendModeName (i), names[i]) << i;
    // -1 and 11 are the nearest indices outside the valid range 0 to 10.
    for (int outside : { -1, 11, 1000 })
        EXPECT_EQ (vfx::blendModeName (outside), "?");
}

TEST (SceneStore, SavesOneFilePerIdAndReloadsIt)
{
    const auto folder = kelvotest::freshFolder ("scenes-save");
    SceneStore store (folder);
    auto scene = sampleScene ("abc");
    EXPECT_TRUE (store.saveScene (scene));
    // Saving again under the same id replaces both the list entry and the file, so both counts
    // stay at 1.
    scene.name = "Zweiter Stand";
    EXPECT_TRUE (store.saveScene (scene));
    EXPECT_EQ (store.getScenes().size(), 1u);
    EXPECT_EQ (store.findScene ("abc")->name, "Zweiter Stand");
    // Ids are compared with case.
    EXPECT_EQ (store.findScene ("ABC"), nullptr);

    const auto file = folder.getChildFile ("abc.json");
    EXPECT_EQ (countFilesBelow (folder), 1);
    // Read as raw bytes so that the line endings are seen as written and a byte order mark would
    // show up in front of the brace.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_EQ (text[0], '{');
    EXPECT_TRUE (text.contains ("\r\n"));
    // Taking out each CR LF pair leaves only lone line feeds: "a\r\nb\nc" would become "ab\nc" and
    // fail.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A scene without an id has no file name; it is refused before the list or the folder changes.
    VisualScene empty;
    EXPECT_FALSE (store.saveScene (empty));
    EXPECT_EQ (store.getScenes().size(), 1u);
    EXPECT_EQ (countFilesBelow (folder), 1);

    // A second store on the same folder knows nothing of the first one's list, so what it finds
    // came from disk.
    SceneStore reloaded (folder);
    reloaded.loadAll();
    ASSERT_EQ (reloaded.getScenes().size(), 1u);
    const auto& back = reloaded.getScenes()[0];
    EXPECT_EQ (back.name, "Zweiter Stand");
    EXPECT_EQ (juce::JSON::toString (back.toVar()), juce::JSON::toString (scene.toVar()));
}

TEST (SceneStore, LoadSkipsFilesItCannotTakeAndKeepsDuplicateIds)
{
    const auto folder = kelvotest::freshFolder ("scenes-load");
    folder.getChildFile ("good.json").replaceWithText (R"({"id": "one", "name": "A"})");
    folder.getChildFile ("copy.json").replaceWithText (R"({"id": "one", "name": "B"})");
    folder.getChildFile ("noid.json").replaceWithText (R"({"name": "ohne"})");
    folder.getChildFile ("broken.json").replaceWithText ("{\"id\": ");
    folder.getChildFile ("other.txt").replaceWithText (R"({"id": "txt"})");
    // Well-formed and with an id, but the blend does not fit an int; the failed read drops the
    // whole file, not just the layer.
    folder.getChildFile ("huge.json").replaceWithText (R"({"id": "huge", "layers": [{"blend": 1e30}]})");
    // Valid JSON with an id, so only its 100 nested arrays can be the reason for skipping it.
    folder.getChildFile ("deep.json")
        .replaceWithText ("{\"id\": \"deep\", \"x\": " + juce::String::repeatedString ("[", 100) +
                          juce::String::repeatedString ("]", 100) + "}");
    // The inner file would load if subfolders were searched.
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/inner.json").replaceWithText (R"({"id": "inner"})");
    // Opening a FIFO for reading blocks until someone opens it for writing, so a loader that picks
    // it by its extension alone would hang here.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo.json").getFullPathName().toRawUTF8(), 0600), 0);
    {
        // One byte past the cap.
        const juce::String head = "{\"id\": \"big\", \"pad\": \"", tail = "\"}";
        // Every character is ASCII and takes one byte. Head and tail have 22 and 2 characters, so
        // the padding is the cap minus 23.
        const auto padding = (int)vfx::files::sceneFileLimits.maxBytes + 1 - head.length() - tail.length();
        const auto text = head + juce::String::repeatedString ("x", padding) + tail;
        ASSERT_TRUE (folder.getChildFile ("big.json").replaceWithText (text));
        ASSERT_EQ (folder.getChildFile ("big.json").getSize(), vfx::files::sceneFileLimits.maxBytes + 1);
    }

    SceneStore store (folder);
    store.loadAll();
    juce::StringArray ids;
    for (const auto& s : store.getScenes())
        ids.add (s.id);
    EXPECT_EQ (ids.size(), 2) << ids.joinIntoString (",");
    // StringArray returns an empty string for an index past its end, so a short list fails here
    // without a crash.
    EXPECT_EQ (ids[0], "one");
    EXPECT_EQ (ids[1], "one");
    // With duplicate ids the lookup returns the first entry. Which of the two files comes first is
    // left open.
    EXPECT_EQ (store.findScene ("one"), &store.getScenes()[0]);
}

TEST (SceneStore, HostileIdsAndFailedWritesLeaveDiskAndListAlone)
{
    const auto root = kelvotest::freshFolder ("scenes-hostile");
    // The store gets a folder one level below the root, so an id such as "../x" would drop its
    // file where the count of the root sees it.
    const auto folder = root.getChildFile ("Scenes");
    ASSERT_TRUE (folder.createDirectory());
    // Declared before the store so that it outlives it; the store must see the switches that are
    // changed later on.
    FailingOperations operations;
    SceneStore store (folder, operations);
    ASSERT_TRUE (store.saveScene (sampleScene ("kept")));

    const juce::String hostile[] = { "../../x", "../x", "a/b", "..", ".", "x\ny", juce::String ("tab\there"),
                                     "back\\slash",
                                     // The framework takes a name starting with a tilde as a
                                     // path in the home folder.
                                     "~kelvo-scene", juce::String::repeatedString ("a", 129) };
    for (const auto& id : hostile)
    {
        SCOPED_TRACE (id.quoted());
        // A new capture for each id, so the line count belongs to this one save.
        LogCapture log;
        EXPECT_FALSE (store.saveScene (sampleScene (id)));
        ASSERT_EQ (log.lines.size(), 1);
        // The id stays out of the log, so a line break in it cannot forge a line.
        EXPECT_FALSE (log.lines[0].containsAnyOf ("\r\n"));
    }
    // Only the file of "kept" may be here, and only the Scenes folder in the root.
    EXPECT_EQ (countFilesBelow (folder), 1);
    EXPECT_EQ (countFilesBelow (root), 1);
    EXPECT_EQ (store.getScenes().size(), 1u);
    // 128 characters are accepted and 129 were refused above. These saves come after the counts,
    // which they would change.
    EXPECT_TRUE (store.saveScene (sampleScene (juce::String::repeatedString ("a", 128))));
    EXPECT_TRUE (store.saveScene (sampleScene ("..dots.and.more")));

    auto changed = sampleScene ("kept");
    changed.name = "neu";
    // The first pass fails while writing, the second while renaming.
    for (int which = 0; which < 2; ++which)
    {
        operations.failWrites = which == 0;
        operations.failMoves = which == 1;
        LogCapture log;
        EXPECT_FALSE (store.saveScene (changed));
        EXPECT_EQ (log.lines.size(), 1);
        // The list may take the new scene only once the file is in place, or memory and disk would
        // disagree.
        EXPECT_EQ (store.findScene ("kept")->name, juce::String::fromUTF8 ("Bühne"));
        EXPECT_FALSE (folder.getChildFile ("kept.json.tmp").exists());
        // Reads the file itself and not the store's list, which proves that the old content
        // survived on disk.
        EXPECT_EQ (SceneStore::readSceneFile (folder.getChildFile ("kept.json"))->name,
                   juce::String::fromUTF8 ("Bühne"));
    }
}
