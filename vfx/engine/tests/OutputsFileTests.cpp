/*
 * Checks how the document of outputs, canvas and scenes is stored as JSON and read back. Writing
 * goes through a FileOperations object in two steps, text into a temporary file and then a move
 * onto the real name, and a subclass here can make either step fail. Reading takes the file
 * directly and returns an optional that is empty when the file as a whole is refused, while odd
 * values inside a readable file are corrected or left out. Each test works in a folder of its own
 * name and shares nothing in memory with the others.
 */
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/OutputsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using vfx::OutputsDocument;

namespace
{
// The one layer matters: an override scene without layers is dropped on reading, so a bare scene
// would not survive the round trip.
vfx::VisualScene sceneWithLayer (const juce::String& id, const juce::String& name)
{
    vfx::VisualScene scene;
    scene.id = id;
    scene.name = name;
    vfx::SceneLayer layer;
    layer.id = id + "-layer";
    layer.opacity = 0.5f;
    scene.layers.push_back (layer);
    return scene;
}

// Behaves like the real operations until a flag is set. A step told to fail never reaches the base
// class, so it leaves nothing on disk.
struct FailingOperations : vfx::FileOperations
{
    bool failWrites = false, failMoves = false;
    bool writeText (const juce::File& f, const juce::String& t) override
    {
        return !failWrites && FileOperations::writeText (f, t);
    }
    bool move (const juce::File& from, const juce::File& to) override
    {
        return !failMoves && FileOperations::move (from, to);
    }
};
} // namespace

TEST (OutputsFile, WritesCrLfInOrderAndReadsBackEverything)
{
    const auto folder = kelvotest::freshFolder ("outputs-roundtrip");
    OutputsDocument document;
    document.canvas.enabled = true;
    document.canvas.width = 5760;
    vfx::OutputConfig first;
    first.id = "b0";
    first.name = juce::String::fromUTF8 ("Bühne links");
    first.calib.lutEnabled = true;
    first.calib.lutPath = "/tmp/x.cube";
    // The masks are free-form JSON. Mixed types, a nested object and a null must all come back as
    // they were.
    first.calib.masks = juce::JSON::parse (R"({"any": [1, {"shape": "kept"}], "n": null})");
    vfx::OutputConfig second;
    second.id = "a1";
    second.testPattern = true;
    // 2 by 3 cells have 3 * 4 = 12 points, which makes the 24 floats expected after reading.
    second.calib.setMeshSize (2, 3);
    document.outputs = { first, second };
    document.programScene = sceneWithLayer ("prog", "Programm");
    // Added in the opposite order to the one expected in the file, where "Ab" comes before "zz".
    document.outputScenes["zz"] = sceneWithLayer ("s2", "Zwei");
    document.outputScenes["Ab"] = sceneWithLayer ("s1", "Eins");

    const auto file = folder.getChildFile ("outputs.json");
    FailingOperations operations;
    ASSERT_TRUE (document.write (operations, file));
    EXPECT_FALSE (folder.getChildFile ("outputs.json.tmp").exists());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto raw = bytes.toString();
    ASSERT_GT (raw.length(), 0);
    EXPECT_NE ((unsigned char)raw.toRawUTF8()[0], 0xef) << "no byte-order mark";
    int lineFeeds = 0;
    // Each line feed must follow a carriage return. The test for i > 0 keeps the look back inside
    // the text when the very first character is a line feed.
    for (int i = 0; i < raw.length(); ++i)
        if (raw[i] == '\n')
        {
            ++lineFeeds;
            ASSERT_TRUE (i > 0 && raw[i - 1] == '\r') << "bare line feed at " << i;
        }
    EXPECT_GT (lineFeeds, 20) << "the scenes inside are pretty-printed too";
    EXPECT_TRUE (raw.contains (juce::String::fromUTF8 ("Bühne links")));

    // Top-level keys and the overrides come in their fixed order.
    const auto keyAt = [&raw] (const char* key) { return raw.indexOf (key); };
    EXPECT_LT (keyAt ("\"canvas\""), keyAt ("\"outputs\""));
    EXPECT_LT (keyAt ("\"outputs\""), keyAt ("\"programScene\""));
    EXPECT_LT (keyAt ("\"programScene\""), keyAt ("\"outputScenes\""));
    EXPECT_LT (keyAt ("\"Ab\""), keyAt ("\"zz\""));

    const auto read = OutputsDocument::read (file);
    ASSERT_TRUE (read.has_value());
    // Compares everything that is written in one go. A field that toVar left out would be missing
    // on both sides and go unnoticed, so the important ones are also compared directly below.
    EXPECT_EQ (juce::JSON::toString (read->toVar()), juce::JSON::toString (document.toVar()));
    ASSERT_EQ (read->outputs.size(), 2u);
    EXPECT_EQ (read->outputs[0].name, first.name);
    EXPECT_EQ (juce::JSON::toString (read->outputs[0].calib.masks), juce::JSON::toString (first.calib.masks));
    EXPECT_EQ (read->outputs[0].calib.lutPath, "/tmp/x.cube");
    EXPECT_EQ (read->outputs[1].calib.meshPoints.size(), 24u);
    EXPECT_TRUE (read->canvas.enabled);
    EXPECT_EQ (read->canvas.width, 5760);
    EXPECT_EQ (read->programScene.name, "Programm");
    ASSERT_EQ (read->outputScenes.size(), 2u);
    EXPECT_EQ (read->outputScenes.at ("zz").name, "Zwei");

    // A calibration without masks writes no key; an empty LUT path is not written.
    EXPECT_EQ (raw.indexOf ("\"masks\""), raw.lastIndexOf ("\"masks\""));
    EXPECT_EQ (raw.indexOf ("\"lutPath\""), raw.lastIndexOf ("\"lutPath\""));
}

TEST (OutputsFile, ReadsOutputsAndOverridesByTheirRules)
{
    const auto folder = kelvotest::freshFolder ("outputs-rules");
    const auto file = folder.getChildFile ("outputs.json");
    juce::String manyOutputs = R"({"outputs": [)";
    // Ids run from o0 to o99. Ending at o63 shows that the first 64 are kept and the rest dropped,
    // and that the file is not refused for having too many.
    for (int i = 0; i < 100; ++i)
        manyOutputs << (i > 0 ? "," : "") << "{\"id\": \"o" << i << "\"}";
    manyOutputs << "]}";
    ASSERT_TRUE (file.replaceWithText (manyOutputs));
    auto read = OutputsDocument::read (file);
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->outputs.size(), OutputsDocument::maxOutputs);
    EXPECT_EQ (read->outputs.back().id, "o63");

    // Each entry breaks one rule. Mesh sizes are held within 1 to 16, so 1e30 gives 16 and -5
    // gives 1. Overrides with an empty output id, without layers or that are not objects are
    // skipped, and of two for the same output the later wins, which leaves one. The missing canvas
    // gets its defaults.
    ASSERT_TRUE (file.replaceWithText (R"({
        "outputs": [7, {"id": "x", "calib": {"meshCols": 1e30, "meshRows": -5}}],
        "programScene": {"id": "p", "layers": [{"opacity": 1e300}]},
        "outputScenes": [
            {"outputId": "", "scene": {"layers": [{}]}},
            {"outputId": "empty", "scene": {"layers": []}},
            "not an object",
            {"outputId": "x", "scene": {"name": "first", "layers": [{}]}},
            {"outputId": "x", "scene": {"name": "later", "layers": [{}]}}
        ]})"));
    read = OutputsDocument::read (file);
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->outputs.size(), 2u);
    EXPECT_TRUE (read->outputs[0].id.isEmpty()) << "a non-object element is a default output";
    EXPECT_EQ (read->outputs[0].name, "Ausgang");
    EXPECT_EQ (read->outputs[1].calib.meshCols, 16);
    EXPECT_EQ (read->outputs[1].calib.meshRows, 1);
    EXPECT_TRUE (read->programScene.layers.empty()) << "a scene that does not read cleanly is left out";
    EXPECT_FALSE (read->canvas.enabled);
    EXPECT_EQ (read->canvas.width, 3840);
    ASSERT_EQ (read->outputScenes.size(), 1u);
    EXPECT_EQ (read->outputScenes.at ("x").name, "later");
}

TEST (OutputsFile, UnreadableFilesGiveNothing)
{
    const auto folder = kelvotest::freshFolder ("outputs-unreadable");
    struct Case
    {
        const char* name;
        juce::String text;
    };
    // The first two are valid JSON but not an object at the top. The deep one is valid as well and
    // is refused only for its 80 nested arrays.
    const Case cases[] = {
        { "array", "[1, 2]" },
        { "number", "42" },
        { "not json", "{\"outputs\": " },
        { "deep", "{\"x\": " + juce::String::repeatedString ("[", 80) +
                      juce::String::repeatedString ("]", 80) + "}" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name) + ".json");
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_FALSE (OutputsDocument::read (file).has_value());
    }
    EXPECT_FALSE (OutputsDocument::read (juce::File()).has_value());
    EXPECT_FALSE (OutputsDocument::read (folder.getChildFile ("missing.json")).has_value());
    EXPECT_FALSE (OutputsDocument::read (folder).has_value());
    const auto fifo = folder.getChildFile ("fifo.json");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. The kind of file therefore has to be checked without such an open.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (OutputsDocument::read (fifo).has_value()) << "and it returned instead of blocking";

    // Past the size cap; sparse, so the test writes nothing of it.
    const auto big = folder.getChildFile ("big.json");
    ASSERT_TRUE (big.replaceWithText ("{}"));
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file (big.getFullPathName().toStdString(),
                                  (std::uintmax_t)OutputsDocument::fileLimits.maxBytes + 1);
    EXPECT_FALSE (OutputsDocument::read (big).has_value());
}

TEST (OutputsFile, AFailedWriteLeavesTheOldFile)
{
    const auto folder = kelvotest::freshFolder ("outputs-failed-write");
    const auto file = folder.getChildFile ("outputs.json");
    ASSERT_TRUE (file.replaceWithText ("{\"old\": true}"));
    OutputsDocument document;
    // One default output makes the new text differ from the old file, so a write that got through
    // would show.
    document.outputs.emplace_back();
    // True stops the write at the temporary file, false lets that succeed and stops the move. In
    // both cases the old text must still be there.
    for (const bool failWrite : { true, false })
    {
        SCOPED_TRACE (failWrite ? "temporary file not written" : "rename failed");
        FailingOperations operations;
        operations.failWrites = failWrite;
        operations.failMoves = !failWrite;
        EXPECT_FALSE (document.write (operations, file));
        EXPECT_EQ (file.loadFileAsString(), "{\"old\": true}");
    }
    // A FIFO planted under the name is refused rather than written into.
    const auto fifoTarget = folder.getChildFile ("fifo-outputs.json");
    ASSERT_EQ (::mkfifo (fifoTarget.getFullPathName().toRawUTF8(), 0600), 0);
    FailingOperations operations;
    const auto written = document.write (operations, fifoTarget);
    // The word struct is needed because stat is also the name of a function.
    struct stat info
    {
    };
    // lstat looks at the entry under that name itself and would not follow a link.
    ASSERT_EQ (::lstat (fifoTarget.getFullPathName().toRawUTF8(), &info), 0);
    // Only one outcome is wrong: a write that reports success while the FIFO is still there, since
    // its text would then be stored nowhere.
    EXPECT_TRUE (!written || S_ISREG (info.st_mode))
        << "a write either fails or replaces the FIFO with a file";
}
