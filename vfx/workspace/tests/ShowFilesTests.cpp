// Show files on disk: what saving writes byte for byte, what loading makes of hostile files
// (ids that climb out of the folder, deep nesting, a huge file, a FIFO), the node recipes and
// edits, and the node pictures with their cache.

#include "imaging/tests/HugePng.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/repository/ScriptInfo.h"
#include "vfx/workspace/ShowFiles.h"
#include "vfx/workspace/ShowItemPictures.h"
#include "vfx/workspace/ShowRecipes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vfx
{
namespace
{
// Turns a show into one line of text with up to 15 decimal places, so two shows can be compared in
// one check and a mismatch prints both in full.
juce::String json (const VfxPlaylist& show)
{
    return juce::JSON::toString (show.toVar(), true, 15);
}

// Accepts 32 lower-case hex digits with a 4 at index 12, which is where a random (version 4) UUID
// written without dashes carries its version. Upper-case digits or dashes fail.
bool isShowId (const juce::String& id)
{
    return id.length() == 32 && id.containsOnly ("0123456789abcdef") && id[12] == '4';
}

// Holds one node of each kind: visual, image and text. The text has umlauts and a line break, so a
// round trip also covers encoding and escaping. No id is set here; save() puts one into the show
// it is given, which is why the tests keep the show in a non-const variable.
VfxPlaylist sampleShow()
{
    VfxPlaylist show;
    show.name = "Mein Set";
    show.mode = 0;
    show.items.push_back (
        showrecipes::makeVisualItem ("tunnel", "Tunnel", 1, juce::var (0.5), "void main(){}"));
    show.items.push_back (showrecipes::makeImageItem (juce::File ("/pics/a.b.png"), -1));
    show.items.push_back (showrecipes::makeTextItem (juce::String::fromUTF8 ("Grüße\nvom DJ"), 0));
    return show;
}

// Makes each text write report failure without touching the disk. The other file operations stay
// as the base has them, so a save gets as far as its write and fails there.
struct FailingWrites : FileOperations
{
    bool writeText (const juce::File&, const juce::String&) override { return false; }
};

TEST (ShowFiles, SavingWritesTheIdNamedFileWithCrLfAndLoadsBackEqual)
{
    // The test creates neither VFX nor shows, so save() has to make the missing parent folders
    // itself.
    const auto folder = kelvotest::freshFolder ("shows").getChildFile ("VFX/shows");
    ShowFiles files (folder);
    auto show = sampleShow();
    const auto written = files.save (show);
    ASSERT_TRUE (written.has_value());
    EXPECT_TRUE (isShowId (show.id)) << show.id;
    EXPECT_EQ (*written, folder.getChildFile (show.id + ".json"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (written->loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_NE ((juce::uint8)bytes[0], 0xef); // no byte-order mark
    EXPECT_GT (text.length(), 0);
    // The line break inside the sample text is escaped in JSON as a backslash and a letter, so the
    // raw line feeds counted here come from the layout of the file. Wanting more than three of
    // them rules out a file written as a single line, which would pass the CR check without
    // testing anything.
    int lineEnds = 0;
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n')
        {
            ++lineEnds;
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    EXPECT_GT (lineEnds, 3);

    const auto loaded = ShowFiles::load (*written);
    ASSERT_TRUE (loaded.has_value());
    // save() has already written the new id into show, so the loaded show is compared with the
    // state that went to disk, not with the sample as first built.
    EXPECT_EQ (json (*loaded), json (show));
    EXPECT_EQ (ShowFiles::displayName (*written), "Mein Set");

    // The id stays: a second save writes the same file, and nothing else appears.
    auto again = *loaded;
    again.name = "Umbenannt";
    // Both sides are optionals. The first save was asserted to hold a path, so a failed second
    // save, being empty, cannot compare equal.
    EXPECT_EQ (files.save (again), written);
    EXPECT_EQ (files.list().size(), 1);
    EXPECT_EQ (ShowFiles::displayName (*written), "Umbenannt");
}

TEST (ShowFiles, IdsThatCannotNameAFileInTheFolderAreReplaced)
{
    const auto root = kelvotest::freshFolder ("show-ids");
    // Three folders lie below root: a, a/b and a/b/shows. The recursive count at the end must be
    // those three plus the listed shows. A file that landed in a/b, for instance, would raise the
    // count but not the list, and the check would fail.
    const auto folder = root.getChildFile ("a/b/shows");
    ShowFiles files (folder);
    // The ids cover path separators of both kinds, the two dot names, an empty id, a control
    // character and excess length. The 200 letters are all valid hex digits and would fit the
    // usual 255-byte limit for file names, so that case pins a length rule of the id itself.
    for (const auto& id : juce::StringArray{ "../x", "../../x", "a/b", "..", ".", "", "x\\y",
                                             juce::String::repeatedString ("a", 200), "tab\there" })
    {
        SCOPED_TRACE (id);
        auto show = sampleShow();
        show.id = id;
        const auto written = files.save (show);
        ASSERT_TRUE (written.has_value());
        EXPECT_TRUE (isShowId (show.id));
        EXPECT_EQ (written->getParentDirectory(), folder);
    }
    // Nothing was written beside or above the shows folder.
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, true).size(),
               3 + files.list().size());
}

TEST (ShowFiles, HostileFilesLoadAsNothingOrAsASafeShowWithoutBlocking)
{
    const auto folder = kelvotest::freshFolder ("hostile-shows");
    // Writes the text as UTF-8 without a byte-order mark and leaves its line ends alone, so the
    // file holds just what the test spells out. It uses EXPECT because the ASSERT macros return
    // without a value, which does not compile in a lambda that returns a file.
    const auto write = [&folder] (const char* name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    };

    // An id that climbs out takes the file's name; the next save stays in the folder.
    const auto climbing =
        write ("climb.json", R"({"id":"../../x","name":"","mode":1,"items":[{"label":"n"}]})");
    auto loaded = ShowFiles::load (climbing);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->id, "climb");
    // The name in the file is empty, so the file name stands in for it as well as for the id.
    EXPECT_EQ (loaded->name, "climb");
    EXPECT_EQ (ShowFiles (folder).save (*loaded), climbing);

    // A file whose name cannot be an id gets a new id.
    const auto dots = write ("...json", R"({"name":"Dots","items":[]})");
    // Without its extension "...json" is "..", one of the ids that the test above shows being
    // replaced. The file name therefore cannot serve as the fallback here.
    loaded = ShowFiles::load (dots);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_TRUE (isShowId (loaded->id)) << loaded->id;

    // The brackets balance, so the text is well-formed JSON and its depth is the point: a parser
    // that calls itself once per level could run out of stack on 100000 levels.
    const auto deep = write ("deep.json", juce::String::repeatedString ("[", 100000) +
                                              juce::String::repeatedString ("]", 100000));
    const auto notJson = write ("dash.json", "-");
    const auto huge = folder.getChildFile ("huge.json");
    {
        // Seeking 50 MiB ahead before writing the closing two bytes gives a file of 52428802 bytes
        // from very little writing; the gap reads as zeros. The block closes the stream, so
        // everything is flushed before the file is loaded.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("{\"name\":\"", false, false, nullptr);
        ASSERT_TRUE (out.setPosition (50 * 1024 * 1024));
        out.writeText ("\"}", false, false, nullptr);
    }
    const auto fifo = folder.getChildFile ("fifo.json");
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a loader that simply opened the file would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto dir = folder.getChildFile ("folder.json");
    ASSERT_TRUE (dir.createDirectory());

    // Each of these must give no show, while displayName() still answers with the bare file name.
    // For the default-constructed File both sides are empty strings.
    for (const auto& file :
         { deep, notJson, huge, fifo, dir, folder.getChildFile ("missing.json"), juce::File() })
    {
        SCOPED_TRACE (file.getFullPathName());
        EXPECT_FALSE (ShowFiles::load (file).has_value());
        EXPECT_EQ (ShowFiles::displayName (file), file.getFileNameWithoutExtension());
    }

    // The list holds regular files only.
    juce::StringArray listed;
    for (const auto& f : ShowFiles (folder).list())
        listed.add (f.getFileName());
    // Sorted so that the check does not depend on the order list() returns. The result includes
    // deep, dash and huge, which do not load: list() goes by the kind of file and not by its
    // content. A leading dot does not hide a file from it either.
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString (","), "...json,climb.json,dash.json,deep.json,huge.json");
}

TEST (ShowFiles, AFailedWriteReportsAndLeavesTheOldFile)
{
    const auto folder = kelvotest::freshFolder ("show-write-fail");
    auto show = sampleShow();
    const auto first = ShowFiles (folder).save (show);
    ASSERT_TRUE (first.has_value());
    const auto before = first->loadFileAsString();

    FailingWrites failing;
    // The show kept its id from the first save, so this save aims at the same file. The old text
    // must survive, and the file count of one shows that no temporary file stays behind.
    show.name = "Neu";
    EXPECT_FALSE (ShowFiles (folder, failing).save (show).has_value());
    EXPECT_EQ (first->loadFileAsString(), before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // A folder that cannot be made: a file is in its place.
    const auto blocked = folder.getChildFile ("blocked");
    // A regular file as the parent makes creating the folder fail for every user, whereas removed
    // write permission would not stop root.
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_FALSE (ShowFiles (blocked.getChildFile ("shows")).save (show).has_value());
}

TEST (ShowRecipes, NewNodesFollowTheirRecipes)
{
    // One row per recipe. The values that differ between recipes are columns; those shared by all
    // of them are checked as constants in the loop.
    struct Case
    {
        const char* name;
        PlaylistItem item;
        juce::String label;
        int kind;
        double seconds, transitionSeconds;
    };
    // 26 letters and 4 digits make 30 characters. The label keeps the first 24, a to x, behind
    // "Text: ", while the overlay must keep all 30.
    const auto thirty = juce::String ("abcdefghijklmnopqrstuvwxyz0123");
    const std::vector<Case> cases = {
        { "visual", showrecipes::makeVisualItem ("plasma", "Plasma", 2), "Plasma", 0, 8.0, 1.0 },
        { "unknown visual", showrecipes::makeVisualItem ("gone", "", 2), "", 0, 8.0, 1.0 },
        { "image with dots", showrecipes::makeImageItem (juce::File ("/p/a.b.png"), 2), "a.b", 1, 6.0, 0.8 },
        { "image without extension", showrecipes::makeImageItem (juce::File ("/p/noext"), 2), "noext", 1, 6.0,
          0.8 },
        { "text of 30 characters", showrecipes::makeTextItem (thirty, 2), "Text: abcdefghijklmnopqrstuvwx", 2,
          8.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.item.label, c.label);
        EXPECT_EQ (c.item.overlay.kind, c.kind);
        EXPECT_EQ (c.item.duration, c.seconds);
        EXPECT_EQ (c.item.transitionSeconds, c.transitionSeconds);
        EXPECT_EQ (c.item.unit, 0);
        EXPECT_FALSE (c.item.quantize);
        EXPECT_EQ (c.item.transition, 1);
        EXPECT_EQ (c.item.targetDisplay, 2);
        EXPECT_EQ (c.item.repeats, 1);
    }
    // This and the next check pick rows by position, 2 for the dotted image and 4 for the text, so
    // new rows belong at the end of the table.
    EXPECT_EQ (cases[2].item.overlay.mediaPath, "/p/a.b.png");
    const auto& text = cases[4].item.overlay;
    EXPECT_EQ (text.text, thirty);
    // Compared as text, so a value such as 0.08 need not match a double literal bit for bit if it
    // is held as a float.
    EXPECT_EQ (juce::String (text.x) + " " + juce::String (text.y) + " " + juce::String (text.width) + " " +
                   juce::String (text.height),
               "0.08 0.72 0.84 0.18");
}

TEST (ShowRecipes, ADroppedVisualReplacesOverlayAndShaderButKeepsTiming)
{
    auto item = showrecipes::makeTextItem ("Hallo", 1);
    // These values differ from what the text recipe sets, for example 3 seconds instead of 8 and
    // transition 2 instead of 1. A drop that reset the timing to the recipe would therefore be
    // noticed.
    item.duration = 3.0;
    item.unit = 1;
    item.transition = 2;
    item.source = "old shader";
    item.params = juce::var (7);
    item.overlay.fadeInSeconds = 1.5f;
    item.overlay.textColour = 0xff00ff00;

    ScriptInfo info;
    info.id = "tunnel";
    info.name = "Tunnel";
    showrecipes::setItemVisual (item, "tunnel", &info);
    EXPECT_EQ (item.scriptId, "tunnel");
    EXPECT_EQ (item.label, "Tunnel");
    EXPECT_TRUE (item.source.isEmpty());
    EXPECT_FALSE (showrecipes::hasOverlayContent (item));
    // A default overlay with only the fade-in carried over. Comparing the whole overlay as JSON
    // catches leftovers of the text node, such as its green text colour.
    ShowOverlay expected;
    expected.fadeInSeconds = 1.5f;
    EXPECT_EQ (juce::JSON::toString (item.overlay.toVar()), juce::JSON::toString (expected.toVar()));
    EXPECT_EQ (item.duration, 3.0);
    EXPECT_EQ (item.unit, 1);
    EXPECT_EQ (item.transition, 2);
    EXPECT_EQ (item.params, juce::var (7));

    // An unknown visual keeps the label.
    showrecipes::setItemVisual (item, "gone", nullptr);
    // The label is taken from the ScriptInfo, so with a null pointer the one from the earlier drop
    // remains.
    EXPECT_EQ (item.label, "Tunnel");
}

TEST (ShowRecipes, MovesStayInsideTheNodeList)
{
    struct Case
    {
        int index, delta;
        bool moved;
        const char* order;
    };
    // The first two rows swap neighbours. The next two would leave the list, to index 3 and to -1.
    // In the last two the target is valid (3 - 1 = 2 and -1 + 1 = 0) but the start is not, so
    // checking the target alone would not be enough.
    for (const auto& c : std::vector<Case>{ { 0, 1, true, "BAC" },
                                            { 2, -1, true, "ACB" },
                                            { 2, 1, false, "ABC" },
                                            { 0, -1, false, "ABC" },
                                            { 3, -1, false, "ABC" },
                                            { -1, 1, false, "ABC" } })
    {
        SCOPED_TRACE (juce::String (c.index) + " " + juce::String (c.delta));
        VfxPlaylist show;
        for (const char* label : { "A", "B", "C" })
            show.items.push_back (showrecipes::makeVisualItem (label, label, -1));
        EXPECT_EQ (showrecipes::moveItem (show, c.index, c.delta), c.moved);
        juce::String order;
        for (const auto& item : show.items)
            order << item.label;
        EXPECT_EQ (order, c.order);
    }
}

// A real 8192 x 8192 PNG as a slideshow picture: its node's picture is asked for while the
// cards paint; the window goes on answering while it decodes, and the picture arrives.
TEST (ShowItemPictures, AHugePictureIsDecodedWhileTheWindowAnswers)
{
    // At four bytes per pixel the decoded picture takes 256 MiB, enough work for a decode on the
    // message thread to show up as a stall.
    const auto huge =
        kelvotest::sharedFixture ("huge-show-png", [] (const juce::File& f)
                                  { return imagingtest::writeHugePng (f.getChildFile ("huge.png")); })
            .getChildFile ("huge.png");
    ASSERT_TRUE (huge.existsAsFile());
    ShowItemPictures pictures;
    bool arrived = false, answeredBefore = false;
    pictures.onPictureArrived = [&] { arrived = true; };
    const auto item = showrecipes::makeImageItem (huge, -1);
    EXPECT_EQ (pictures.pictureFor (item).getPixelAt (160, 90).getAlpha(), 0);
    EXPECT_TRUE (pictures.isLoading());
    // Posted after the request and before the message loop runs. It records whether the picture
    // was still outstanding when the loop got to it, which tells a background decode from one that
    // holds up the queue.
    juce::MessageManager::callAsync ([&] { answeredBefore = !arrived; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return arrived; }, 120000));
    EXPECT_TRUE (answeredBefore) << "a message posted after the request waited for the picture";
    const auto centre = pictures.pictureFor (item).getPixelAt (160, 90);
    // Limits instead of an exact colour leave room for small shifts from scaling.
    EXPECT_GT (centre.getRed(), 200);
    EXPECT_LT (centre.getGreen(), 40);
}

TEST (ShowItemPictures, ImagesCoverThePictureTextsDrawOnTheirBackground)
{
    const auto folder = kelvotest::freshFolder ("node-pictures");
    // 400 × 100: red left quarter, green middle, blue right quarter. Covering 320 × 180 keeps
    // the middle 178 source pixels, all green.
    juce::Image source (juce::Image::RGB, 400, 100, true);
    {
        juce::Graphics g (source);
        g.fillAll (juce::Colours::lime);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 100, 100);
        g.setColour (juce::Colours::blue);
        g.fillRect (300, 0, 100, 100);
    }
    const auto file = folder.getChildFile ("wide.png");
    {
        // The block closes the stream, so the PNG is complete on disk before a picture is
        // requested from it.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (source, out));
    }

    ShowItemPictures pictures;
    int visualCalls = 0;
    // The 4 x 4 size differs from the 320 x 180 of drawn and decoded pictures, so a width of 4
    // further down proves that the picture came from this callback.
    pictures.visualPicture = [&visualCalls] (const juce::String& id)
    {
        ++visualCalls;
        EXPECT_EQ (id, "plasma");
        return juce::Image (juce::Image::ARGB, 4, 4, true);
    };

    // A file's picture is decoded off the message thread: an empty one stands in until it is
    // there, and the owner hears when it arrived.
    int arrivals = 0;
    pictures.onPictureArrived = [&arrivals] { ++arrivals; };
    const auto first = pictures.pictureFor (showrecipes::makeImageItem (file, -1));
    EXPECT_EQ (first.getPixelAt (160, 90).getAlpha(), 0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return arrivals == 1; }, 30000));
    EXPECT_FALSE (pictures.isLoading());
    // This is a newly made node for the same file, so finding the picture depends on the node's
    // content and not on the particular object.
    const auto image = pictures.pictureFor (showrecipes::makeImageItem (file, -1));
    // Covering uses the larger of 320 / 400 = 0.8 and 180 / 100 = 1.8. At 1.8 the source is 720
    // wide and loses 200 on each side, which leaves source columns 111 to 289, inside the green
    // band from 100 to 300.
    ASSERT_EQ (image.getWidth(), 320);
    ASSERT_EQ (image.getHeight(), 180);
    // The outermost pixels are resampled against the edge; one pixel in, the cover is solid.
    for (const auto& p : { juce::Point<int> (1, 1), juce::Point<int> (318, 178), juce::Point<int> (160, 90) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xff00ff00u) << p.toString();

    auto text = showrecipes::makeTextItem ("Hallo Welt", -1);
    text.overlay.backgroundColour = 0xff102030;
    text.overlay.textColour = 0xffffff00;
    // Text is drawn within the call, so no message loop is needed. The image is kept because
    // juce::Image compares by shared pixel data: the later equality check passes only if the cache
    // hands out this very image, not an identical redraw.
    const auto drawn = pictures.pictureFor (text);
    EXPECT_EQ (drawn.getPixelAt (1, 1).getARGB(), 0xff102030u);
    bool hasText = false;
    // Smoothed glyph edges blend with the background, so the search wants just one pixel that is
    // fully covered and has the exact text colour.
    for (int y = 0; y < 180 && !hasText; ++y)
        for (int x = 0; x < 320 && !hasText; ++x)
            hasText = drawn.getPixelAt (x, y).getARGB() == 0xffffff00u;
    EXPECT_TRUE (hasText);
    // The colour enters the key as a signed 32-bit decimal: 0xffffff00 becomes -256, so the key
    // reads "text:Hallo Welt-256".
    EXPECT_EQ (ShowItemPictures::cacheKey (text), "text:Hallo Welt" + juce::String ((juce::int32)0xffffff00));

    // Cached: the same picture again; a missing file gives a transparent one, and so does a FIFO
    // named like a picture, which is never opened for reading (it would block the reader).
    EXPECT_TRUE (pictures.pictureFor (text) == drawn);
    const auto fifo = folder.getChildFile ("x.png");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& none : { folder.getChildFile ("none.png"), fifo })
    {
        const auto item = showrecipes::makeImageItem (none, -1);
        pictures.pictureFor (item);
        // Waits for loading to end and not for an arrival, so the test does not depend on whether
        // a failed picture is announced.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !pictures.isLoading(); }, 30000));
        EXPECT_EQ (pictures.pictureFor (item).getPixelAt (160, 90).getAlpha(), 0);
    }

    // A visual's node, and overlay nodes without content, show the visual's picture.
    auto visual = showrecipes::makeVisualItem ("plasma", "Plasma", -1);
    visual.overlay.kind = 2; // text node without text
    EXPECT_EQ (pictures.pictureFor (visual).getWidth(), 4);
    // One call in total also shows that the image and text nodes above never asked for a visual's
    // picture.
    EXPECT_EQ (visualCalls, 1);

    // Typing into a text node makes a key per keystroke; the cache stays bounded.
    for (int i = 0; i < 300; ++i)
        pictures.pictureFor (showrecipes::makeTextItem ("T" + juce::String (i), -1));
    // The loop makes 300 different texts, T0 to T299. It puts the bound to the test only while
    // maxCachedPictures is lower than that, so raising the limit past it calls for a longer loop.
    EXPECT_LE (pictures.cachedCount(), ShowItemPictures::maxCachedPictures);
}
} // namespace
} // namespace vfx
