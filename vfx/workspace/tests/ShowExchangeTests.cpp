// Shows in and out: media playlists of other programs read line by line (a table of playlists
// with what each must give), show files of other installations, and the exact bytes of both
// exports.

#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/workspace/ShowExchange.h"
#include "vfx/workspace/ShowRecipes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vfx
{
namespace
{
// One node a case expects, compared field by field with the parsed item of the same index. The
// fields that are the same for every imported picture are checked in the test loop, not here.
struct Node
{
    juce::String label;
    juce::String path; // relative to the playlist's folder unless it starts with "/"
    // Compared with exact equality. 6.0 is the expected value wherever the playlist gives no
    // usable duration.
    double seconds;
};

// One row of the table: the raw playlist text and the nodes it must give, in playlist order. An
// empty node list means the parsed show must have no items at all.
struct PlaylistCase
{
    const char* name;
    juce::String text;
    std::vector<Node> nodes;
};

// The byte-order mark as a character, not as bytes: the parser gets text that is already decoded,
// so it has to cope with a mark still standing at its start.
const juce::String bom = juce::String::charToString (0xfeff);

// Each row pins one parsing rule. A title and duration wait for the next usable picture line: in
// "#EXTINF:3,Slide", "clip.mp4", "pic.png" the video is skipped and pic.png becomes "Slide" with 3
// seconds. Comment lines and empty lines do not use them up either.
std::vector<PlaylistCase> playlistCases()
{
    // Intro takes its title and 5 seconds; song.mp3 gives no node. The second tag has a duration
    // of -1 and an empty title, so outro.JPG falls back to 6 seconds and to its file name without
    // extension. The upper-case extension counts as a picture.
    const juce::String first = "#EXTM3U\n#EXTINF:5,Intro\nintro.png\nsong.mp3\n#EXTINF:-1,\noutro.JPG\n";
    // Shared by the first three rows, whose texts differ only in line ends and the byte-order
    // mark, so those must not change the result.
    const std::vector<Node> firstNodes{ { "Intro", "intro.png", 5.0 }, { "outro", "outro.JPG", 6.0 } };
    // Relative paths are resolved against /music/lists: "../up.png" gives /music/up.png, and
    // "../../../../~x.png" reaches the root after two steps, stays there for the other two and
    // gives /~x.png. Backslashes become slashes, and a drive letter, a URL or a tilde is just an
    // ordinary folder or file name, so "C:\pics\a.bmp" ends up below the playlist's folder.
    // Durations that are no finite number, such as 1e999, fall back to 6 seconds.
    return {
        { "titles, skipped media, a negative duration", first, firstNodes },
        { "byte-order mark and CR LF", bom + first.replace ("\n", "\r\n"), firstNodes },
        { "lone CR line ends", first.replace ("\n", "\r"), firstNodes },
        { "a skipped line passes its title on",
          "#EXTINF:3,Slide\nclip.mp4\npic.png\n",
          { { "Slide", "pic.png", 3.0 } } },
        { "comments and empty lines pass it on too",
          "#EXTINF:4.5 , Long\n\n# note\n  b.webp  \n",
          { { "Long", "b.webp", 4.5 } } },
        { "quotes",
          "\"my pic.png\"\n'x.gif'\n\"half.bmp\n",
          { { "my pic", "my pic.png", 6.0 }, { "x", "x.gif", 6.0 }, { "half", "half.bmp", 6.0 } } },
        { "an absolute path", "/srv/pics/a.webp\n", { { "a", "/srv/pics/a.webp", 6.0 } } },
        { "a drive letter is relative here", "C:\\pics\\a.bmp\n", { { "a", "C:/pics/a.bmp", 6.0 } } },
        { "backslashes separate folders", "sub\\b.PNG\n", { { "b", "sub/b.PNG", 6.0 } } },
        { "a URL is a relative path", "http://host/x.png\n", { { "x", "http:/host/x.png", 6.0 } } },
        { "a tilde is no home folder",
          "~/x.png\n~user.png\n",
          { { "x", "~/x.png", 6.0 }, { "~user", "~user.png", 6.0 } } },
        { "a parent folder", "../up.png\n", { { "up", "/music/up.png", 6.0 } } },
        { "parent folders past the root stay at the root, a tilde after them too",
          "../../../../~x.png\n/../~y.png\nsub/../../../../../~z.png\n/srv/./a/../b.png\n",
          { { "~x", "/~x.png", 6.0 },
            { "~y", "/~y.png", 6.0 },
            { "~z", "/~z.png", 6.0 },
            { "b", "/srv/b.png", 6.0 } } },
        { "no extension, a dot in a folder name",
          "pic\nfolder.png/file\nfine.jpeg\n",
          { { "fine", "fine.jpeg", 6.0 } } },
        { "a duration without title", "#EXTINF:7\nseven.png\n", { { "seven", "seven.png", 7.0 } } },
        { "a duration that is no number", "#EXTINF:abc,Named\nn.png\n", { { "Named", "n.png", 6.0 } } },
        { "an endless duration", "#EXTINF:1e999,Big\nbig.png\n", { { "Big", "big.png", 6.0 } } },
        { "an exponent of ten digits", "#EXTINF:1e9999999999,Huge\nh.png\n", { { "Huge", "h.png", 6.0 } } },
        { "a lower-case tag is a comment", "#extinf:9,No\nlower.png\n", { { "lower", "lower.png", 6.0 } } },
        { "the title is the text after the first comma",
          "#EXTINF:2,A, B\nab.png\n",
          { { "A, B", "ab.png", 2.0 } } },
        { "nothing usable", "#EXTM3U\nsong.mp3\n\n", {} },
    };
}

TEST (MediaPlaylistImport, LinesGiveTheirImageNodes)
{
    // Nothing has to exist at this place: the parser gets the text directly and uses the file for
    // the show's name and as the base of relative paths. Pictures that are not on disk therefore
    // still become nodes here.
    const auto folder = juce::File ("/music/lists");
    const auto playlist = folder.getChildFile ("Party Mix.m3u8");
    for (const auto& c : playlistCases())
    {
        // Names the failing row, since all rows run through the same checks.
        SCOPED_TRACE (c.name);
        const auto show = showexchange::parseMediaPlaylist (c.text, playlist);
        EXPECT_EQ (show.name, "Party Mix");
        EXPECT_EQ (show.mode, 1);
        EXPECT_EQ (show.id.length(), 32);
        // Has to be an ASSERT: the loop below indexes the parsed items by the expected count and
        // would read past the end of a shorter list.
        ASSERT_EQ (show.items.size(), c.nodes.size());
        for (size_t i = 0; i < c.nodes.size(); ++i)
        {
            const auto& item = show.items[i];
            const auto& expected = c.nodes[i];
            // Expected paths that start with "/" are taken as they stand, which also covers
            // results that left the playlist's folder, such as /music/up.png. The others get the
            // folder in front, so "~/x.png" must become /music/lists/~/x.png.
            const auto path = expected.path.startsWith ("/") ? expected.path
                                                             : folder.getFullPathName() + "/" + expected.path;
            EXPECT_EQ (item.label, expected.label);
            EXPECT_EQ (item.overlay.mediaPath, path);
            EXPECT_EQ (item.duration, expected.seconds);
            EXPECT_EQ (item.overlay.kind, 1);
            // Unit 1 means beats, so 0 keeps an imported duration in seconds. This and the next
            // checks hold for every picture, whatever its playlist line says.
            EXPECT_EQ (item.unit, 0);
            EXPECT_FALSE (item.quantize);
            EXPECT_EQ (item.transition, 1);
            EXPECT_EQ (item.transitionSeconds, 0.8);
            EXPECT_EQ (item.targetDisplay, -1);
            EXPECT_TRUE (item.scriptId.isEmpty());
        }
    }
}

TEST (MediaPlaylistImport, FilesFromOutsideAreReadSafely)
{
    const auto folder = kelvotest::freshFolder ("playlist-import");
    const auto noImages = tr ("Keine unterstützten Bilder in der Playlist gefunden.");

    // Latin-1 text of an old ".m3u" reads as its characters.
    const auto latin = folder.getChildFile ("alt.m3u");
    // The byte E9 is "é" in Latin-1 but no valid UTF-8 in front of a line feed or a dot, so the
    // reader must fall back to Latin-1. The size below leaves out the literal's closing zero byte.
    const char latinBytes[] = "#EXTINF:2,Caf\xe9\ncaf\xe9.png\n";
    ASSERT_TRUE (latin.replaceWithData (latinBytes, sizeof (latinBytes) - 1));
    // On disk the name is in UTF-8. The picture is found only if the Latin-1 byte was turned into
    // the right character. Its content is no real image, which the import accepts.
    ASSERT_TRUE (folder.getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9.png"))
                     .replaceWithText ("a picture's bytes"));
    auto result = showexchange::importMediaPlaylist (latin);
    ASSERT_TRUE (result.show.has_value());
    EXPECT_EQ (result.show->items[0].label, juce::String::fromUTF8 ("Caf\xc3\xa9"));
    // The bare status also shows that the picture was found, because a missing one would add a
    // remark.
    EXPECT_EQ (result.status, tr ("Show importiert – mit Speichern in Kelvo übernehmen."));

    const auto empty = folder.getChildFile ("songs.m3u");
    ASSERT_TRUE (empty.replaceWithText ("#EXTM3U\nsong.mp3\n"));
    const auto fifo = folder.getChildFile ("x.m3u8");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. An import
    // that opened it like a plain file would hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile ("huge.m3u8");
    {
        // The inner block closes the stream, so that everything is written before the import reads
        // the file.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        out.writeText ("a.png\n", false, false, nullptr);
        // Jumping ahead leaves a gap that reads as zeros, so the file is 50 MiB plus 6 bytes long
        // without that much being written. Both ends name a picture, so a lack of picture lines is
        // not what gets it refused.
        ASSERT_TRUE (out.setPosition (50 * 1024 * 1024));
        out.writeText ("b.png\n", false, false, nullptr);
    }
    // Four different reasons, one outcome: no show, and the same message as for a playlist without
    // pictures.
    for (const auto& file : { empty, fifo, huge, folder.getChildFile ("missing.m3u") })
    {
        SCOPED_TRACE (file.getFileName());
        result = showexchange::importMediaPlaylist (file);
        EXPECT_FALSE (result.show.has_value());
        EXPECT_EQ (result.status, noImages);
    }
}

TEST (ShowImport, AShowFileWithNodesGetsANewIdOthersAreRefused)
{
    const auto folder = kelvotest::freshFolder ("show-import");
    VfxPlaylist show;
    // Already a well-formed id of 32 characters, so the different id expected below comes from the
    // import giving a new one, not from repairing a bad one.
    show.id = "0123456789abcdef0123456789abcdef";
    show.name = "Fremd";
    show.items.push_back (showrecipes::makeTextItem ("Hallo", -1));
    const auto good = folder.getChildFile ("good.json");
    ASSERT_TRUE (good.replaceWithText (show.toFileText()));
    auto result = showexchange::importShow (good);
    ASSERT_TRUE (result.show.has_value());
    EXPECT_EQ (result.show->name, "Fremd");
    EXPECT_EQ (result.show->id.length(), 32);
    EXPECT_NE (result.show->id, show.id);
    EXPECT_EQ (result.show->items[0].overlay.text, "Hallo");

    // Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a lambda that
    // returns a file.
    const auto write = [&folder] (const char* name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    };
    // An empty node list, text that is no JSON object, an object nested 5000 levels deep that
    // could exhaust the stack of a recursive reader, and an "items" that is a string instead of a
    // list. All must end in the same refusal.
    for (const auto& file : { write ("none.json", R"({"name":"Leer","items":[]})"), write ("dash.json", "-"),
                              write ("deep.json", juce::String::repeatedString ("{\"a\":", 5000) + "1" +
                                                      juce::String::repeatedString ("}", 5000)),
                              write ("id.json", R"({"id":"../x","items":"nope"})") })
    {
        SCOPED_TRACE (file.getFileName());
        result = showexchange::importShow (file);
        EXPECT_FALSE (result.show.has_value());
        EXPECT_EQ (result.status, tr ("Import enthält keine Show-Nodes."));
    }
}

// Entries whose path holds no picture (a FIFO, a device, a folder) become no node, and the status
// says how many and which; pictures still missing stay (a drive may bring them back), and the
// status names them too.
TEST (ShowImport, EntriesThatHoldNoPictureAreLeftOutAndNamed)
{
    const auto folder = kelvotest::freshFolder ("show-import-hostile");
    const auto fifo = folder.getChildFile ("fifo.png");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.jpg");
    // The link is created at zero.jpg and points to the device. Reading it would never reach an
    // end, so the extension alone must not decide that an entry is a picture.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto pics = folder.getChildFile ("pics.png");
    // A folder with a picture's extension: it exists, but is no file.
    ASSERT_TRUE (pics.createDirectory());
    const auto picture = folder.getChildFile ("ok.png");
    ASSERT_TRUE (picture.replaceWithText ("a picture's bytes"));
    // Never created, so it stands for the picture that is missing but must stay in the show.
    const auto later = folder.getChildFile ("later.png");

    const auto imported = tr ("Show importiert – mit Speichern in Kelvo übernehmen.");
    // The names come in playlist order, although ok.png stands between the first two. The literal
    // holds umlauts, hence the reading as UTF-8.
    const auto remark =
        juce::String::fromUTF8 ("3 Einträge übergangen, dort liegt kein Bild (Ordner, FIFO oder "
                                "Gerät): fifo.png, zero.jpg, pics.png");
    const juce::File hostile[] = { fifo, zero, pics };

    // A media playlist, and the same pictures in a show file of another installation.
    juce::String playlist ("#EXTM3U\n");
    VfxPlaylist show;
    show.name = "Fremd";
    // Both files list the same five entries in the same order, the playlist by bare name and the
    // show by full path, so one set of expectations serves both kinds of import.
    for (const auto& f : { fifo, picture, zero, pics, later })
    {
        playlist << f.getFileName() << "\n";
        show.items.push_back (showrecipes::makeImageItem (f, -1));
    }
    // Only the show file has this node, and it must not be counted among the skipped entries. The
    // loop over the result filters by kind 1 so that the paths of both imports compare equal.
    show.items.push_back (showrecipes::makeTextItem ("Text", -1));
    const auto playlistFile = folder.getChildFile ("list.m3u8");
    ASSERT_TRUE (playlistFile.replaceWithText (playlist));
    const auto showFile = folder.getChildFile ("show.json");
    ASSERT_TRUE (showFile.replaceWithText (show.toFileText()));

    for (const bool mediaPlaylist : { true, false })
    {
        SCOPED_TRACE (mediaPlaylist ? "media playlist" : "show file");
        const auto result = mediaPlaylist ? showexchange::importMediaPlaylist (playlistFile)
                                          : showexchange::importShow (showFile);
        ASSERT_TRUE (result.show.has_value());
        juce::StringArray paths;
        for (const auto& item : result.show->items)
            if (item.overlay.kind == 1)
                paths.add (item.overlay.mediaPath);
        // Comparing the joined paths checks the number and order of the pictures as well as their
        // names.
        EXPECT_EQ (paths.joinIntoString ("\n"), picture.getFullPathName() + "\n" + later.getFullPathName());
        for (const auto& f : hostile)
            EXPECT_FALSE (paths.contains (f.getFullPathName()));
        // Fixes the order of the parts: success first, then the skipped entries, then the missing
        // pictures.
        EXPECT_EQ (result.status, imported + " " + remark + " " +
                                      trCount (1, "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") +
                                      " later.png");
    }

    // Nothing left: the refusal names them too.
    const auto onlyHostile = folder.getChildFile ("hostile.m3u");
    // Same order as in the list above, so the same remark must come out, this time behind the
    // refusal.
    ASSERT_TRUE (onlyHostile.replaceWithText ("fifo.png\nzero.jpg\npics.png\n"));
    const auto none = showexchange::importMediaPlaylist (onlyHostile);
    EXPECT_FALSE (none.show.has_value());
    EXPECT_EQ (none.status, tr ("Keine unterstützten Bilder in der Playlist gefunden.") + " " + remark);
}

// Pictures not found are named whatever the kind of import: a few by name, the rest as "…".
TEST (ShowImport, PicturesNotFoundAreKeptAndNamed)
{
    const auto folder = kelvotest::freshFolder ("show-import-missing");
    const auto present = folder.getChildFile ("here.png");
    ASSERT_TRUE (present.replaceWithText ("a picture's bytes"));
    const auto imported = tr ("Show importiert – mit Speichern in Kelvo übernehmen.");
    // No missing picture gives no remark, one gives the singular form, and four give the first
    // three names and an ellipsis in place of the fourth.
    const struct
    {
        juce::StringArray missing;
        juce::String remark;
    } cases[] = {
        { {}, {} },
        { { "gone.png" },
          " " + trCount (1, "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") + " gone.png" },
        { { "a.png", "b.jpg", "c.webp", "d.gif" },
          " " + trCount (4, "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") +
              juce::String::fromUTF8 (" a.png, b.jpg, c.webp, \xe2\x80\xa6") },
    };
    for (const auto& c : cases)
    {
        juce::String playlist ("#EXTM3U\n");
        VfxPlaylist show;
        show.name = "Fremd";
        auto names = c.missing;
        // The picture that exists goes first, so that every case leaves a show and the counts in
        // the remarks cover the missing ones only.
        names.insert (0, "here.png");
        for (const auto& name : names)
        {
            playlist << name << "\n";
            show.items.push_back (showrecipes::makeImageItem (folder.getChildFile (name), -1));
        }
        const auto playlistFile = folder.getChildFile ("list.m3u8");
        ASSERT_TRUE (playlistFile.replaceWithText (playlist));
        const auto showFile = folder.getChildFile ("show.json");
        ASSERT_TRUE (showFile.replaceWithText (show.toFileText()));
        for (const bool mediaPlaylist : { true, false })
        {
            SCOPED_TRACE (c.missing.joinIntoString (",") +
                          (mediaPlaylist ? " media playlist" : " show file"));
            const auto result = mediaPlaylist ? showexchange::importMediaPlaylist (playlistFile)
                                              : showexchange::importShow (showFile);
            ASSERT_TRUE (result.show.has_value());
            EXPECT_EQ (result.show->items.size(), (size_t)(1 + c.missing.size())) << "missing pictures stay";
            EXPECT_EQ (result.status, imported + c.remark);
        }
    }
}

// Both kinds of import past what a show holds: the first nodes come in and the status says how
// many the file named; at the cap exactly, nothing is said.
TEST (ShowImport, ListsPastTheCapTakeTheFirstNodesAndSaySo)
{
    const auto folder = kelvotest::freshFolder ("show-import-cap");
    const auto cap = VfxPlaylist::maxItems;
    const auto playlistOf = [&] (std::size_t pictures)
    {
        juce::MemoryOutputStream text; // appending to one text copies it whole each time
        text << "#EXTM3U\n";
        // Each picture is followed by a song. The songs must count neither towards the cap nor in
        // the number the status gives: the checks below expect exactly the number of pictures.
        for (std::size_t i = 0; i < pictures; ++i)
            text << "#EXTINF:2,Bild " << (juce::int64)i << "\npic.png\nsong.mp3\n";
        const auto file = folder.getChildFile ("list" + juce::String ((juce::int64)pictures) + ".m3u8");
        EXPECT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
        return file;
    };
    // The same for show files, with text nodes, so that no picture has to be looked up.
    const auto showOf = [&] (std::size_t nodes)
    {
        VfxPlaylist show;
        show.name = "Gross";
        for (std::size_t i = 0; i < nodes; ++i)
            show.items.push_back (showrecipes::makeTextItem ("Text " + juce::String ((juce::int64)i), -1));
        // Written as another installation could: the writer here does not cap.
        const auto file = folder.getChildFile ("show" + juce::String ((juce::int64)nodes) + ".json");
        EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (show.toVar(), true)));
        return file;
    };
    // One picture that is there, named again and again: no picture is missing.
    EXPECT_TRUE (folder.getChildFile ("pic.png").replaceWithText ("a picture's bytes"));
    const auto imported = tr ("Show importiert – mit Speichern in Kelvo übernehmen.");
    // Exactly full, one too many and far too many: the first must stay silent, the second is the
    // smallest list that is cut.
    for (const auto named : { cap, cap + 1, cap + 1000 })
        for (const bool mediaPlaylist : { true, false })
        {
            SCOPED_TRACE (juce::String ((juce::int64)named) + (mediaPlaylist ? " pictures" : " nodes"));
            const auto result = mediaPlaylist ? showexchange::importMediaPlaylist (playlistOf (named))
                                              : showexchange::importShow (showOf (named));
            ASSERT_TRUE (result.show.has_value());
            ASSERT_EQ (result.show->items.size(), cap);
            // The entries are numbered from 0, so the last one kept carries the number cap - 1. A
            // wrong number here means that nodes other than the first ones were taken.
            const auto last = juce::String ((juce::int64)cap - 1);
            if (mediaPlaylist)
                EXPECT_EQ (result.show->items.back().label, "Bild " + last);
            else
                EXPECT_EQ (result.show->items.back().overlay.text, "Text " + last);
            if (named == cap)
                EXPECT_EQ (result.status, imported);
            else
                EXPECT_EQ (result.status, imported + " " + showexchange::cappedImportText (named));
        }
    EXPECT_TRUE (showexchange::cappedImportText (5000).contains ("5000"));
    EXPECT_TRUE (showexchange::cappedImportText (5000).contains (juce::String ((juce::int64)cap)));
}

// The reading thread hears how far it got, in rising steps below the whole, and a progress that
// says stop ends the read without a show or a status.
TEST (ShowImport, ProgressRisesAndAStopEndsTheRead)
{
    const auto folder = kelvotest::freshFolder ("show-import-progress");
    const auto file = folder.getChildFile ("many.m3u");
    juce::MemoryOutputStream text;
    // Long enough for the progress to be reported in several steps. None of these pictures exists,
    // which does not keep the show from being imported.
    for (int i = 0; i < 20000; ++i)
        text << "p" << i << ".jpg\n";
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
    const auto json = folder.getChildFile ("show.json");
    VfxPlaylist show;
    show.items.push_back (showrecipes::makeTextItem ("Hallo", -1));
    ASSERT_TRUE (json.replaceWithText (show.toFileText()));

    for (const bool mediaPlaylist : { true, false })
    {
        SCOPED_TRACE (mediaPlaylist ? "media playlist" : "show");
        const auto& target = mediaPlaylist ? file : json;
        std::vector<double> seen;
        // The choice is between two functions, so both must keep the same signature. Called this
        // way, default arguments do not apply and the progress has to be passed explicitly.
        const auto result = (mediaPlaylist ? showexchange::importMediaPlaylist
                                           : showexchange::importShow) (target,
                                                                        [&] (double fraction)
                                                                        {
                                                                            seen.push_back (fraction);
                                                                            return true;
                                                                        });
        ASSERT_TRUE (result.show.has_value());
        ASSERT_FALSE (seen.empty());
        // Equal neighbours pass too: the progress must not fall, but it may repeat a value.
        EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
        EXPECT_GE (seen.front(), 0.0);
        EXPECT_LT (seen.back(), 1.0);
        if (mediaPlaylist)
            EXPECT_GT (seen.size(), 5u) << "more than one step for a long list";

        // Counts the calls after the first "stop": the import must not ask again once it was told
        // to end.
        int calls = 0;
        const auto stopped =
            (mediaPlaylist ? showexchange::importMediaPlaylist : showexchange::importShow) (target,
                                                                                            [&] (double)
                                                                                            {
                                                                                                ++calls;
                                                                                                return false;
                                                                                            });
        // An empty status tells a stopped import from a refused one, which also has no show but
        // does give a message.
        EXPECT_FALSE (stopped.show.has_value());
        EXPECT_TRUE (stopped.status.isEmpty());
        EXPECT_EQ (calls, 1);
    }
}

// A show with one of everything the exports must treat specially. Only its two pictures can appear
// in a media playlist; the visual and the text have no file to name.
VfxPlaylist exportShow()
{
    VfxPlaylist show;
    // The space and the slash are there for the proposed file name, which must turn both into
    // underscores.
    show.name = "Set 1/2";
    show.items.push_back (showrecipes::makeImageItem (juce::File ("/p/a.png"), -1));
    show.items.push_back (showrecipes::makeVisualItem ("plasma", "Plasma", -1));
    auto beats = showrecipes::makeImageItem (juce::File ("/p/b c.jpg"), -1);
    beats.duration = 16;
    beats.unit = 1; // beats: the stored number all the same
    // A line break in a label would split the #EXTINF line, so the playlist must write it as a
    // space, while the JSON keeps it.
    beats.label = "Zwei\nZeilen";
    show.items.push_back (beats);
    show.items.push_back (showrecipes::makeTextItem ("Text", -1));
    return show;
}

TEST (ShowExport, TextsAreByteExact)
{
    const auto show = exportShow();
    // Durations have two decimals and every line ends in CR LF, the last one too. The 16 beats are
    // written as 16.00, as the format has no place for the unit.
    EXPECT_EQ (showexchange::mediaPlaylistText (show),
               "#EXTM3U\r\n#EXTINF:6.00,a\r\n/p/a.png\r\n#EXTINF:16.00,Zwei Zeilen\r\n/p/b c.jpg\r\n");
    EXPECT_EQ (showexchange::mediaPlaylistText (VfxPlaylist()), "#EXTM3U\r\n");

    const auto json = showexchange::showJsonText (show);
    // The JSON is a single line: the line break in the label may appear only in its escaped form.
    EXPECT_FALSE (json.containsAnyOf ("\r\n"));
    // Both sides go through the same writer, so this compares the content and not the layout.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (json)), juce::JSON::toString (show.toVar()));

    // The playlist reads back to the same pictures.
    const auto back =
        showexchange::parseMediaPlaylist (showexchange::mediaPlaylistText (show), juce::File ("/x/y.m3u8"));
    // Two of the four nodes come back. Their paths are absolute, so the unrelated folder given to
    // the parser does not matter.
    ASSERT_EQ (back.items.size(), 2u);
    EXPECT_EQ (back.items[1].overlay.mediaPath, "/p/b c.jpg");
    EXPECT_EQ (back.items[1].duration, 16.0);
    EXPECT_EQ (back.items[1].label, "Zwei Zeilen");
}

TEST (ShowExport, WritesReplaceTheTargetWholeOrNotAtAll)
{
    const auto folder = kelvotest::freshFolder ("show-export");
    const auto target = folder.getChildFile ("out.m3u8");
    // Longer than the new text on purpose: writing over it in place without cutting the file would
    // leave a tail of the old content.
    ASSERT_TRUE (target.replaceWithText ("old and longer content than the new one"));
    ASSERT_TRUE (showexchange::writeExport (target, "#EXTM3U\nline\r\nlone\rend\n"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    // A single LF becomes CR LF, an existing CR LF is not doubled, and a lone CR stays as it is.
    EXPECT_EQ (bytes.toString(), "#EXTM3U\r\nline\r\nlone\rend\r\n");
    // Only the target is left, so no temporary file of the write remains.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // Makes just the move fail, the step that puts the finished text in the target's place. The
    // old content must then survive, and no half-done file may stay beside it.
    struct FailingMove : FileOperations
    {
        bool move (const juce::File&, const juce::File&) override { return false; }
    } failingMove;
    EXPECT_FALSE (showexchange::writeExport (target, "new", failingMove));
    EXPECT_EQ (target.loadFileAsString(), "#EXTM3U\r\nline\r\nlone\rend\r\n");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    // A missing parent folder is a failure; the export is not expected to create it.
    EXPECT_FALSE (showexchange::writeExport (folder.getChildFile ("missing/out.json"), "x"));
    EXPECT_EQ (showexchange::exportStatus (false), tr ("Show-Export fehlgeschlagen"));
}

TEST (ShowExport, TheProposedFileIsOnTheDesktopOrElseInHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // Must come before the deletions: the test removes the desktop folder with all it holds, so it
    // stops here unless the home folder is the temporary one of the tests.
    ASSERT_EQ (home, kelvotest::temporaryHome());
    desktop.deleteRecursively();
    const auto show = exportShow();
    // Without a desktop folder the proposal falls back to home. The flag picks the extension: true
    // gives .m3u8, false gives .json.
    EXPECT_EQ (showexchange::exportTarget (show, true), home.getChildFile ("Set_1_2.m3u8"));
    ASSERT_TRUE (desktop.createDirectory());
    EXPECT_EQ (showexchange::exportTarget (show, false), desktop.getChildFile ("Set_1_2.json"));
    // Leaves no desktop folder behind for other tests that share this home.
    desktop.deleteRecursively();
}
} // namespace
} // namespace vfx
