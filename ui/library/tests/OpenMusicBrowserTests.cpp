// The free-music browser against a local HTTP server: the query it sends, which hits it keeps,
// which file it takes, where and under which name it stores it with its licence note, and that
// no failure leaves a file, a ".part" or a callback behind.

#include "library/tests/LibraryServiceTestSupport.h"
#include "testing/HttpTestServer.h"
#include "testing/TestEnvironment.h"
#include "ui/library/OpenMusicBrowser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using Server = kelvotest::HttpTestServer;

namespace
{
constexpr int waitMs = 20000;

// The German texts carry umlauts and ellipses, so literals are read as UTF-8.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The same size and seed give the same bytes on every run. Varied content lets a comparison notice
// blocks that were swapped, repeated or lost on the way.
juce::MemoryBlock bytes (int size, int seed = 1)
{
    juce::MemoryBlock block ((size_t)size);
    juce::Random random (seed);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char)random.nextInt (256);
    return block;
}

// Builds a metadata answer, pairing name and source by index, so both lists need the same length.
// JSON::toString adds the quotes and escapes. One pair a.mp3 and original gives
// {"files":[{"name":"a.mp3","source":"original"}]}.
juce::String filesJson (const juce::StringArray& names, const juce::StringArray& sources)
{
    juce::StringArray entries;
    for (int i = 0; i < names.size(); ++i)
        entries.add ("{\"name\":" + juce::JSON::toString (names[i]) +
                     ",\"source\":" + juce::JSON::toString (sources[i]) + "}");
    return "{\"files\":[" + entries.joinIntoString (",") + "]}";
}

// Puts the server's address into the browser's environment for one test.
struct ArchiveAddress
{
    explicit ArchiveAddress (const juce::String& url)
    {
        ::setenv (OpenMusicBrowser::baseUrlVariable, url.toRawUTF8(), 1);
    }
    // Removes the variable instead of restoring an earlier value. When two of these overlap, the
    // end of the inner one clears the address for the outer one as well.
    ~ArchiveAddress() { ::unsetenv (OpenMusicBrowser::baseUrlVariable); }
};

// The order of the members matters. The server's handler uses routeLock and route, so they come
// before it; address needs the running server's URL; the browser comes later still and is
// therefore destroyed before the server and the address.
struct BrowserFixture : ::testing::Test
{
    std::mutex routeLock;
    Server::Handler route = [] (const Server::Request&) { return Server::Response::text (404, "no route"); };
    Server server{ [this] (const Server::Request& r)
                   {
                       Server::Handler h;
                       {
                           // Only the copy is made under the lock. A handler that blocks, as the
                           // one in NewestWaitingRequestReplacesAnOlderOne does, would otherwise
                           // hold up serve() and the other requests.
                           std::lock_guard<std::mutex> lock (routeLock);
                           h = route;
                       }
                       return h (r);
                   } };
    ArchiveAddress address{ server.getBaseUrl() };
    juce::File root = kelvotest::freshFolder ("free-music");
    juce::File folder = root.getChildFile ("Kelvo Free Music").getChildFile ("Internet Archive");
    std::unique_ptr<OpenMusicBrowser> browser;
    juce::Array<juce::File> downloaded;

    void SetUp() override
    {
        // Created here and not in the member list, so the address variable is already set and a
        // test can destroy or replace the browser itself.
        browser = std::make_unique<OpenMusicBrowser>();
        browser->setDownloadFolder (folder);
        browser->onFileDownloaded = [this] (const juce::File& f) { downloaded.add (f); };
        browser->setBounds (0, 0, 600, 500);
    }

    // May be called while the server runs. Requests that have already copied the old handler
    // finish with it; later ones get the new one.
    void serve (Server::Handler h)
    {
        std::lock_guard<std::mutex> lock (routeLock);
        route = std::move (h);
    }

    // An archive with one item: its metadata lists the files, each file's body is given.
    void serveItem (const juce::String& identifier, const juce::String& metadata,
                    std::map<juce::String, Server::Response> downloads)
    {
        // Everything is captured by value, because the handler stays in route long after serveItem
        // has returned.
        serve (
            [identifier, metadata, downloads] (const Server::Request& r)
            {
                if (r.path == "/metadata/" + identifier)
                    return Server::Response::text (200, metadata);
                // The prefix is matched on the raw path, while the file is looked up by its
                // decoded name. A request for live%20set.mp3 therefore finds the entry "live
                // set.mp3".
                const auto prefix = "/download/" + identifier + "/";
                if (r.path.startsWith (prefix))
                {
                    const auto it =
                        downloads.find (r.decodedPath().fromFirstOccurrenceOf (prefix, false, false));
                    if (it != downloads.end())
                        return it->second;
                }
                return Server::Response::text (404, "missing");
            });
    }

    static Server::Response body (const juce::MemoryBlock& data)
    {
        Server::Response r;
        if (data.getSize() > 0) // (the framework's assignment copies from null for an empty block)
            r.body = data;
        return r;
    }

    juce::String status() const
    {
        // The result of the cast is used unchecked, so the browser must have a Label with this ID.
        return dynamic_cast<juce::Label*> (browser->findChildWithID ("status"))->getText();
    }
    juce::Button& button (const char* id) const
    {
        // The caller must pass the ID of an existing button; the result of the cast is not
        // checked.
        return *dynamic_cast<juce::Button*> (browser->findChildWithID (id));
    }

    // Every file below the test's root, folders left out.
    juce::StringArray filesUnderRoot() const
    {
        juce::StringArray names;
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true)) // hidden ones too
            names.add (f.getRelativePathFrom (root));
        // The order in which the file system lists entries is not fixed, so the names are sorted
        // to let tests compare whole lists.
        names.sort (false);
        return names;
    }

    // Runs one search through the text field and returns once it has ended, whether it succeeded
    // or failed. The ASSERT macros leave only this helper, so a calling test goes on after a
    // failure here.
    void runSearch (const juce::String& text)
    {
        auto* field = dynamic_cast<juce::TextEditor*> (browser->findChildWithID ("search"));
        field->setText (text);
        browser->startSearch();
        // The disabled button is the sign of a running search. If it were still enabled here, the
        // wait below would end at once and the test would read the old state.
        ASSERT_FALSE (button ("searchButton").isEnabled());
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return button ("searchButton").isEnabled(); }, waitMs));
    }
};
} // namespace

TEST (OpenMusicHelpers, SearchTermsLoseQueryCharactersAndBackslashes)
{
    // Each special character becomes one space, runs of spaces stay, and the ends are trimmed. In
    // "artist:name (live)" the space and the bracket give two spaces before live, and the closing
    // bracket disappears with the trimming.
    const std::pair<const char*, const char*> cases[] = {
        { "artist:name (live)", "artist name  live" },
        { "  [a] {b}  ", "a   b" },
        { "\"quoted\"", "quoted" },
        { "end\\", "end" }, // the backslash would escape the closing quote
        { "a\\\" OR x:(y", "a   OR x  y" },
        { "plain words", "plain words" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (OpenMusicBrowser::searchTerms (in), out) << in;
}

TEST (OpenMusicHelpers, AnswersTheFrameworkParserCannotTakeAreRefused)
{
    // The framework's parser overflows a 64-bit integer on a 19-digit whole part, reads past the
    // text after a lone minus sign and recurses once per bracket.
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("[", depth) + "1" + juce::String::repeatedString ("]", depth); };
    // 18 digits pass and 19 do not, even though this 19-digit value would still fit into 64 bits.
    // Leading zeros in an exponent do no harm, so e0005 passes while e12345 is refused. The last
    // two cases sit exactly on the depth limit and one above it.
    const std::pair<juce::String, bool> cases[] = {
        { "{\"response\":{\"numFound\":123456789012345678}}", true },
        { "{\"response\":{\"numFound\":1234567890123456789}}", false },
        { "{\"size\":\"1234567890123456789012\"}", true }, // digits inside a string are text
        { "{\"n\":1.5e0005}", true },
        { "{\"n\":1e12345}", false },
        { "{\"n\":-}", false },
        { "{\"n\":-4}", true },
        { nested (OpenMusicBrowser::maxJsonDepth), true },
        { nested (OpenMusicBrowser::maxJsonDepth + 1), false },
    };
    // A refused answer comes back as a void var, so callers need no separate error value.
    for (const auto& [text, parsed] : cases)
        EXPECT_EQ (!OpenMusicBrowser::parseAnswer (text).isVoid(), parsed) << text.substring (0, 80);
}

TEST (OpenMusicHelpers, QueryCarriesTheTwentyFourLicenceClauses)
{
    // Two schemes times two licences times five versions make 20, and two schemes times two
    // public-domain marks make 4. Indices 0 to 9 are http (by, then by-sa), 10 to 19 the same for
    // https, and 20 to 23 the public-domain ones.
    const auto clauses = OpenMusicBrowser::licenceClauses();
    ASSERT_EQ (clauses.size(), 24);
    EXPECT_EQ (clauses[0], "licenseurl:\"http://creativecommons.org/licenses/by/1.0/\"");
    EXPECT_EQ (clauses[4], "licenseurl:\"http://creativecommons.org/licenses/by/4.0/\"");
    EXPECT_EQ (clauses[5], "licenseurl:\"http://creativecommons.org/licenses/by-sa/1.0/\"");
    EXPECT_EQ (clauses[10], "licenseurl:\"https://creativecommons.org/licenses/by/1.0/\"");
    EXPECT_EQ (clauses[19], "licenseurl:\"https://creativecommons.org/licenses/by-sa/4.0/\"");
    EXPECT_EQ (clauses[20], "licenseurl:\"http://creativecommons.org/publicdomain/zero/1.0/\"");
    EXPECT_EQ (clauses[21], "licenseurl:\"http://creativecommons.org/publicdomain/mark/1.0/\"");
    EXPECT_EQ (clauses[23], "licenseurl:\"https://creativecommons.org/publicdomain/mark/1.0/\"");

    // The text goes in twice, as a quoted phrase for the title and for the creator. That is why
    // searchTerms has to take quotes and backslashes out first.
    EXPECT_EQ (OpenMusicBrowser::searchQuery ("x y"), "mediatype:audio AND (" +
                                                          clauses.joinIntoString (" OR ") +
                                                          ") AND (title:(\"x y\") OR creator:(\"x y\"))");
}

TEST (OpenMusicHelpers, FreeLicenceTable)
{
    // Upper and lower case make no difference. The nc and nd variants also contain "by", and one
    // of them "sa", so finding those parts in the address is not enough to call a licence free.
    const std::pair<const char*, bool> cases[] = {
        { "http://creativecommons.org/publicdomain/zero/1.0/", true },
        { "https://creativecommons.org/publicdomain/mark/1.0/", true },
        { "http://creativecommons.org/licenses/by/3.0/", true },
        { "HTTPS://CreativeCommons.org/Licenses/BY-SA/4.0/", true },
        { "http://creativecommons.org/licenses/by-nc-sa/4.0/", false },
        { "http://creativecommons.org/licenses/by-nc/3.0/", false },
        { "http://creativecommons.org/licenses/by-nd/2.0/", false },
        { "http://creativecommons.org/licenses/by-nc-nd/4.0/", false },
        { "http://example.org/some/licence", false },
        { "", false },
    };
    for (const auto& [url, free] : cases)
        EXPECT_EQ (OpenMusicBrowser::isFreeLicence (url), free) << url;
}

TEST (OpenMusicHelpers, FileChoiceByScore)
{
    // names and sources run in parallel, and chosen is an index into them; -1 means that no file
    // is suitable.
    struct Case
    {
        juce::StringArray names, sources;
        int chosen;
    };
    // With equal scores the first file wins, as the two FLAC files show. Extensions, sources and
    // the word spectrogram match in any case. The last extension of the path decides:
    // x.mp3.torrent is no audio file, and dir.flac/track.mp3 counts as an MP3.
    const Case cases[] = {
        // Original MP3 170 against derivative FLAC 100; the spectrogram never.
        { { "a.flac", "a.mp3", "a_spectrogram.png" }, { "derivative", "original", "derivative" }, 1 },
        { { "one.flac", "two.flac" }, { "derivative", "derivative" }, 0 },
        { { "x.WAV", "x.ogg", "x.m4a" }, { "derivative", "derivative", "derivative" }, 0 },
        { { "x.m4a", "x.ogg" }, { "ORIGINAL", "derivative" }, 0 }, // 150 against 60
        { { "cover.jpg", "notes.txt", "x.mp3.torrent" }, { "original", "original", "original" }, -1 },
        { { "Spectrogram.flac", "dir.flac/track.mp3" }, { "original", "derivative" }, 1 },
        { {}, {}, -1 },
    };
    for (const auto& c : cases)
    {
        const auto json = juce::JSON::parse (filesJson (c.names, c.sources));
        EXPECT_EQ (OpenMusicBrowser::chooseFile (json["files"]), c.chosen) << c.names.joinIntoString (",");
    }
    // Metadata may hold something other than a list under "files"; that gives -1, just like an
    // empty list.
    EXPECT_EQ (OpenMusicBrowser::chooseFile (juce::var ("not a list")), -1);
}

TEST (OpenMusicHelpers, ServerNamesBecomeSafeFileNames)
{
    // Unwanted characters are dropped, not replaced, and then dots and spaces at the ends are
    // trimmed. "../../x" first loses its slashes, which leaves "....x", and then the leading dots.
    // A name made of dots alone ends up empty, which means there is no usable name.
    const std::pair<juce::String, juce::String> cases[] = {
        { "../../x", "x" },
        { "..", "" },
        { ".", "" },
        { " . hidden", "hidden" },
        { "a/b\\c:d?e*f", "abcdef" },
        { juce::String ("Tab\tNew\nLine\r") + juce::String::charToString (0x7f), "TabNewLine" },
        { "name.", "name" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (OpenMusicBrowser::cleanFileName (in), out) << in;
    // Long names are cut: 300 characters become 128.
    EXPECT_EQ (OpenMusicBrowser::cleanFileName (juce::String::repeatedString ("a", 300)).length(), 128);
    EXPECT_EQ (OpenMusicBrowser::escapePath ("dir/my file.mp3"), "dir/my%20file.mp3");
    // The slash stays a separator. A segment of two dots is written as %2E%2E so that it is not
    // taken for a step upwards, while the dot in file.mp3 above stays as it is.
    EXPECT_EQ (OpenMusicBrowser::escapePath ("../x"), "%2E%2E/x");
}

TEST (OpenMusicHelpers, LicenceNoteKeepsItsFourLines)
{
    // A field that tries to add a line of its own is flattened into its line.
    const OpenMusicBrowser::Item item{ "id\r\nx", "Song\r\nSource: http://evil.example/",
                                       juce::String ("Ann") + juce::String::charToString (0x2028) + "a\x01",
                                       "http://creativecommons.org/licenses/by/3.0/\n" };
    // Line breaks and control characters are removed without a space in their place, so "id\r\nx"
    // becomes idx and the U+2028 inside the name vanishes to give Anna. The forged Source text
    // stays visible, but within the title's line.
    EXPECT_EQ (OpenMusicBrowser::licenceText (item, "https://archive.org"),
               "Title: SongSource: http://evil.example/\r\n"
               "Creator: Anna\r\n"
               "License: http://creativecommons.org/licenses/by/3.0/\r\n"
               "Source: https://archive.org/details/idx\r\n");
}

TEST (OpenMusicHelpers, AddressAndFolderDefaults)
{
    ::unsetenv (OpenMusicBrowser::baseUrlVariable);
    EXPECT_EQ (OpenMusicBrowser::baseUrlFromEnvironment(), "https://archive.org");
    ::setenv (OpenMusicBrowser::baseUrlVariable, "http://127.0.0.1:9/base//", 1);
    // Both trailing slashes go, so that paths beginning with a slash can be appended without
    // doubling it.
    EXPECT_EQ (OpenMusicBrowser::baseUrlFromEnvironment(), "http://127.0.0.1:9/base");
    ::unsetenv (OpenMusicBrowser::baseUrlVariable);

    const auto folder = OpenMusicBrowser::defaultDownloadFolder();
    // The default lies below the home folder of the test environment, so this also shows that the
    // lookup follows that home.
    EXPECT_EQ (folder, kelvotest::temporaryHome().getChildFile ("Music/Kelvo Free Music/Internet Archive"));
}

TEST_F (BrowserFixture, SearchSendsTheQueryAndKeepsOnlyFreeHits)
{
    // Of the five hits two may stay: cc0 and pair. The others fail for a non-commercial licence, a
    // missing licence and an empty identifier, although the last one has a free licence.
    serve (
        [] (const Server::Request& r)
        {
            if (r.path != "/advancedsearch.php")
                return Server::Response::text (404, "");
            return Server::Response::text (200, R"({"response":{"docs":[
                    {"identifier":"cc0","title":"Zero","creator":"Anna","licenseurl":"http://creativecommons.org/publicdomain/zero/1.0/"},
                    {"identifier":"nc","title":"No","creator":"Ben","licenseurl":"https://creativecommons.org/licenses/by-nc-sa/4.0/"},
                    {"identifier":"none","title":"Nothing","creator":"Cy"},
                    {"identifier":"","title":"No id","licenseurl":"http://creativecommons.org/licenses/by/3.0/"},
                    {"identifier":"pair","title":"Two","creator":["Dee","Eve"],"licenseurl":"http://creativecommons.org/licenses/by-sa/3.0/"}
                ]}})");
        });
    // The colon, the space and the bracket turn into three spaces between the words, and the outer
    // ones are trimmed. The query below is therefore built from "live   set".
    runSearch ("  live: (set)  ");

    ASSERT_EQ (browser->getHits().size(), 2u);
    EXPECT_EQ (browser->getHits()[0].identifier, "cc0");
    // A creator may arrive as a list instead of a string; its entries are joined with a comma and
    // a space.
    EXPECT_EQ (browser->getHits()[1].creator, "Dee, Eve");
    EXPECT_EQ (status(), "2 frei lizenzierte Treffer");
    // New hits come without a selected row, so there is nothing to download yet.
    EXPECT_FALSE (button ("downloadButton").isEnabled());

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ (r.method, "GET");
    EXPECT_EQ (r.parameter ("q"), OpenMusicBrowser::searchQuery ("live   set"));
    // Each field has its own fl[] parameter, hence the comparison with a list in the order sent.
    EXPECT_EQ (r.parameters ("fl[]"), juce::StringArray ({ "identifier", "title", "creator", "licenseurl" }));
    EXPECT_EQ (r.parameter ("rows"), "50");
    EXPECT_EQ (r.parameter ("page"), "1");
    EXPECT_EQ (r.parameter ("output"), "json");
    // The parameters go in this order.
    EXPECT_TRUE (r.query.startsWith ("q="));
    EXPECT_TRUE (r.query.endsWith ("output=json"));
}

TEST_F (BrowserFixture, SearchFailuresShowTheirStatus)
{
    struct Case
    {
        const char* what;
        Server::Response answer;
        juce::String status;
    };
    // This answer never ends by itself, so the search can finish only through the size cap set
    // below.
    Server::Response endless;
    endless.contentType = "application/json";
    endless.endless = true;
    // 200000 brackets stay under the cap of 262144 bytes, so the length is not what stops this
    // answer.
    Server::Response deep = Server::Response::text (200, juce::String::repeatedString ("[", 200000));
    // A hit whose title ends in the first byte of a two-byte character: the framework's string
    // would read past the answer's end.
    Server::Response cut = Server::Response::text (200, "{\"response\":{\"docs\":[{\"title\":\"Rain");
    // The byte is appended to the raw body, because half a character cannot be passed through a
    // juce::String intact.
    cut.body.append ("\xc3", 1);
    // Errors in the content show the HTTP status as well, so a code of 200 here means that the
    // answer arrived but could not be used. The redirect points to itself and ends with the 302 of
    // the last answer.
    const Case cases[] = {
        { "error status", Server::Response::text (500, "{\"response\":{}}"), "Internet Archive: HTTP 500" },
        { "not found", Server::Response::text (404, "{}"), "Internet Archive: HTTP 404" },
        { "no JSON", Server::Response::text (200, "<html>busy</html>", "text/html"),
          "Internet Archive: HTTP 200" },
        { "endless answer", endless, "Internet Archive: HTTP 200" },
        { "nested too deep", deep, "Internet Archive: HTTP 200" },
        { "not UTF-8", cut, "Internet Archive: HTTP 200" },
        { "redirect loop", Server::Response::redirect ("/advancedsearch.php"), "Internet Archive: HTTP 302" },
    };
    browser->setMaxTextBytes (256 * 1024); // the endless answer reaches the cap sooner
    // A hit from before stays until a search answers.
    browser->applySearchResults ({ { "old", "Old", "", "http://creativecommons.org/licenses/by/3.0/" } }, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto answer = c.answer;
        // The handler holds its own copy of the answer, since it outlives this pass of the loop.
        serve ([answer] (const Server::Request&) { return answer; });
        runSearch ("x");
        EXPECT_EQ (status(), c.status);
        // In the first pass this shows that a failed search also removes the hit set before the
        // loop.
        EXPECT_TRUE (browser->getHits().empty());
    }

    // Nobody listening on the port.
    Server closed ([] (const Server::Request&) { return Server::Response::text (200, "{}"); });
    const auto deadAddress = closed.getBaseUrl();
    closed.stop();
    ArchiveAddress dead (deadAddress);
    // The browser is built anew after the address has changed, so it works with the dead one.
    // Without any answer there is no HTTP code to show, hence the different text.
    browser = std::make_unique<OpenMusicBrowser>();
    runSearch ("x");
    EXPECT_EQ (status(), "Internet Archive ist nicht erreichbar.");
}

TEST_F (BrowserFixture, DownloadStoresFileAndLicenceNoteAndHandsItOver)
{
    const auto audio = bytes (200000);
    // The metadata also offers a FLAC, but only the MP3 can be downloaded. A wrong choice would
    // end in a 404.
    serveItem ("live-1",
               filesJson ({ "live.flac", "live set.mp3", "live_spectrogram.png" },
                          { "derivative", "original", "derivative" }),
               { { "live set.mp3", body (audio) } });
    const OpenMusicBrowser::Item item{ "live-1", "Live Set", "Anna",
                                       "http://creativecommons.org/licenses/by/4.0/" };
    // Puts the hit in place without a search, so no search request appears in the count at the
    // end.
    browser->applySearchResults ({ item }, {});
    auto* list = dynamic_cast<juce::ListBox*> (browser->findChildWithID ("list"));
    list->selectRow (0);
    EXPECT_TRUE (button ("downloadButton").isEnabled());

    // The same hit is downloaded twice. The second run must not overwrite the first file, so it
    // gets a 2 directly after the title.
    for (const char* expected : { "Anna - Live Set.mp3", "Anna - Live Set2.mp3" })
    {
        SCOPED_TRACE (expected);
        const int before = downloaded.size();
        browser->startDownload();
        EXPECT_EQ (status(), u8 ("Audiodatei wird heruntergeladen …"));
        // The callback marks the end. Comparing with the earlier count makes the second pass wait
        // for its own file and not for the first one.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return downloaded.size() > before; }, waitMs));

        const auto file = folder.getChildFile (expected);
        EXPECT_EQ (downloaded.getLast(), file);
        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored));
        EXPECT_EQ (stored, audio);
        EXPECT_EQ (status(), juce::String ("Importiert: ") + expected);
        EXPECT_TRUE (button ("searchButton").isEnabled());
        EXPECT_TRUE (button ("downloadButton").isEnabled()); // the row is still selected

        juce::MemoryBlock side;
        // The note takes its name from the stored file, number included, so the second download
        // does not overwrite the first note.
        ASSERT_TRUE (
            file.getSiblingFile (file.getFileNameWithoutExtension() + ".license.txt").loadFileAsData (side));
        const juce::String expectedText = "Title: Live Set\r\nCreator: Anna\r\n"
                                          "License: http://creativecommons.org/licenses/by/4.0/\r\n"
                                          "Source: " +
                                          server.getBaseUrl() + "/details/live-1\r\n";
        EXPECT_EQ (side.toString(), expectedText); // UTF-8, no byte-order mark
        EXPECT_EQ (side.getSize(), expectedText.getNumBytesAsUTF8());
    }
    // The full list also shows that no ".part" file is left after a success.
    EXPECT_EQ (filesUnderRoot(),
               juce::StringArray ({ "Kelvo Free Music/Internet Archive/Anna - Live Set.license.txt",
                                    "Kelvo Free Music/Internet Archive/Anna - Live Set.mp3",
                                    "Kelvo Free Music/Internet Archive/Anna - Live Set2.license.txt",
                                    "Kelvo Free Music/Internet Archive/Anna - Live Set2.mp3" }));

    const auto requests = server.getRequests();
    // Each download makes two requests, first for the metadata and then for the file; two
    // downloads make four.
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (requests[0].path, "/metadata/live-1");
    EXPECT_EQ (requests[1].path, "/download/live-1/live%20set.mp3");
}

TEST_F (BrowserFixture, NamesFromTheServerStayInsideTheFolder)
{
    struct Case
    {
        const char* what;
        OpenMusicBrowser::Item item;
        juce::String expected; // empty: nothing is stored
    };
    const juce::String licence = "http://creativecommons.org/publicdomain/zero/1.0/";
    // The name is "creator - title". An empty creator is left out together with the dash, and an
    // empty title is replaced by the identifier. With "dots only" the title and the identifier
    // both come out empty after cleaning, so no name is left and nothing is stored.
    const Case cases[] = {
        { "creator empty", { "id1", "Only Title", "", licence }, "Only Title.ogg" },
        { "title and creator empty", { "ident-2", "", "", licence }, "ident-2.ogg" },
        { "climbing creator", { "id3", "t", "../../x", licence }, "x - t.ogg" },
        { "climbing title", { "id4", "../../../etc/passwd", "", licence }, "etcpasswd.ogg" },
        { "climbing identifier", { "../../x", "", "", licence }, "x.ogg" },
        { "dots only", { "..", "..", "", licence }, "" },
        { "control characters", { "id5", "Line\r\nBreak", "Tab\tby", licence }, "Tabby - LineBreak.ogg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        serve (
            [] (const Server::Request& r)
            {
                // Only the extension of this name reaches the disk. Its folders and its "track"
                // appear in none of the expected names.
                if (r.path.startsWith ("/metadata/"))
                    return Server::Response::text (
                        200, filesJson ({ "../../../../up/track.ogg" }, { "original" }));
                return Server::Response::text (200, "OggS and more bytes", "audio/ogg");
            });
        // Removes the files of the previous case, so that the counts below belong to this case
        // alone.
        folder.deleteRecursively();
        // Called directly, without the worker or the message loop, so the result is there when the
        // call returns.
        const auto result = browser->downloadItem (c.item);
        if (c.expected.isEmpty())
        {
            EXPECT_EQ (result.file, juce::File());
            EXPECT_EQ (result.error, "Download konnte nicht gestartet werden.");
            EXPECT_TRUE (filesUnderRoot().isEmpty()) << filesUnderRoot().joinIntoString (";");
            continue;
        }
        EXPECT_EQ (result.error, "");
        EXPECT_EQ (result.file, folder.getChildFile (c.expected));
        // The two files are the audio file and its licence note; a third would be a leftover.
        EXPECT_EQ (filesUnderRoot().size(), 2) << filesUnderRoot().joinIntoString (";");
        EXPECT_TRUE (result.file.existsAsFile());
        const auto side =
            result.file.getSiblingFile (result.file.getFileNameWithoutExtension() + ".license.txt")
                .loadFileAsString();
        // Four lines, each ended by CR LF, and no other line break or control character.
        EXPECT_EQ (side.length() - side.replace ("\r\n", "").length(), 8) << side;
        EXPECT_FALSE (side.replace ("\r\n", "").containsAnyOf ("\r\n\t")) << side;
    }
    // The escaped file name went to the server; its dots cannot climb.
    EXPECT_TRUE (server.getRequests().back().path.endsWith ("/%2E%2E/%2E%2E/%2E%2E/%2E%2E/up/track.ogg"));
}

TEST_F (BrowserFixture, FailedDownloadsLeaveNothingBehind)
{
    // The cap lies between the small bodies of 1000 bytes and the declared length of 200000.
    browser->setMaxDownloadBytes (100000);
    Server::Response endless;
    endless.endless = true;
    Server::Response tooLong = body (bytes (1000));
    // Only 1000 bytes would come, far below the cap. The declared length alone has to lead to the
    // refusal.
    tooLong.declaredLength = 200000;
    tooLong.sendContentLength = true;
    Server::Response truncated = body (bytes (1000));
    // 5000 bytes are declared, which the cap allows, but 1000 are sent. The missing 4000 show only
    // when the body ends too soon.
    truncated.declaredLength = 5000;
    struct Case
    {
        const char* what;
        juce::String metadata;
        std::map<juce::String, Server::Response> downloads;
        juce::String error;
    };
    const auto mp3 = filesJson ({ "a.mp3" }, { "original" });
    // The two texts mark two stages: notStarted stands for an answer that is refused before its
    // body is taken, failed for a body that turns out too long, too short or empty.
    const juce::String notStarted = "Download konnte nicht gestartet werden.";
    const juce::String failed = "Download ist fehlgeschlagen oder wurde abgebrochen.";
    // An empty download map makes serveItem answer 404. b_spectrogram.mp3 has an audio extension
    // and is still passed over. Redirects that lead away from HTTP are not followed, so neither
    // the ftp nor the file address is opened.
    const Case cases[] = {
        { "no file list", "{\"files\":{}}", {}, u8 ("Keine Dateiliste für diesen Treffer verfügbar.") },
        { "metadata not JSON", "<html/>", {}, u8 ("Keine Dateiliste für diesen Treffer verfügbar.") },
        { "no audio",
          filesJson ({ "a.txt", "b_spectrogram.mp3" }, { "original", "original" }),
          {},
          u8 ("Keine unterstützte Audiodatei in diesem Treffer gefunden.") },
        { "404", mp3, {}, notStarted },
        { "500", mp3, { { "a.mp3", Server::Response::text (500, "error page") } }, notStarted },
        { "declared too large", mp3, { { "a.mp3", tooLong } }, notStarted },
        { "endless body", mp3, { { "a.mp3", endless } }, failed },
        { "truncated body", mp3, { { "a.mp3", truncated } }, failed },
        { "empty body", mp3, { { "a.mp3", body ({}) } }, failed },
        { "redirect to ftp",
          mp3,
          { { "a.mp3", Server::Response::redirect ("ftp://127.0.0.1/a.mp3") } },
          notStarted },
        { "redirect to a file",
          mp3,
          { { "a.mp3", Server::Response::redirect ("file:///etc/passwd") } },
          notStarted },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        serveItem ("item", c.metadata, c.downloads);
        // The licence is empty in all these cases; downloadItem does not refuse an item because of
        // it, as the cases get as far as the metadata and the body.
        const auto result = browser->downloadItem ({ "item", "Title", "Creator", "" });
        EXPECT_EQ (result.file, juce::File());
        EXPECT_EQ (result.error, c.error);
        EXPECT_TRUE (filesUnderRoot().isEmpty()) << filesUnderRoot().joinIntoString (";");
    }

    // Through the worker: a failure shows its text and calls nobody.
    serveItem ("item", mp3, {});
    browser->applySearchResults ({ { "item", "Title", "Creator", "" } }, {});
    dynamic_cast<juce::ListBox*> (browser->findChildWithID ("list"))->selectRow (0);
    browser->startDownload();
    // A failure calls no callback, so the end shows only in the search button being enabled again.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return button ("searchButton").isEnabled(); }, waitMs));
    EXPECT_EQ (status(), notStarted);
    EXPECT_TRUE (downloaded.isEmpty());
    // Unlike a failed search, a failed download keeps the hits, so the user can try again.
    EXPECT_EQ (browser->getHits().size(), 1u);
}

TEST_F (BrowserFixture, FollowsFiveRedirectsButNotSix)
{
    const auto audio = bytes (5000);
    // The number equals the redirects followed. With 5, the download address leads to /hop/1, four
    // more lead on to /hop/5, and that one sends the file.
    for (int hops : { 5, 6 })
    {
        SCOPED_TRACE (hops);
        serve (
            [&, hops] (const Server::Request& r)
            {
                if (r.path.startsWith ("/metadata/"))
                    return Server::Response::text (200, filesJson ({ "a.wav" }, { "original" }));
                // The first redirect is a relative address; the later ones are absolute and use
                // status 301, so both forms are covered.
                if (r.path.startsWith ("/download/"))
                    return Server::Response::redirect ("/hop/1");
                const int hop = r.path.fromLastOccurrenceOf ("/", false, false).getIntValue();
                if (hop < hops)
                    return Server::Response::redirect (server.getBaseUrl() + "/hop/" + juce::String (hop + 1),
                                                       301);
                return body (audio);
            });
        const auto result = browser->downloadItem ({ "r", "Title", "", "" });
        // The pass with 5 runs first and leaves Title.wav behind. A file from the second pass
        // would therefore be called Title2.wav, which is why that name is checked.
        if (hops == 5)
        {
            EXPECT_EQ (result.file, folder.getChildFile ("Title.wav"));
            EXPECT_EQ (result.file.getSize(), 5000);
        }
        else
        {
            EXPECT_EQ (result.file, juce::File());
            EXPECT_EQ (result.error, "Download konnte nicht gestartet werden.");
            EXPECT_FALSE (folder.getChildFile ("Title2.wav").exists());
            EXPECT_FALSE (folder.getChildFile ("Title2.wav.part").exists());
        }
    }
}

TEST_F (BrowserFixture, ClosingDuringASlowDownloadReturnsWithinOneRead)
{
    Server::Response slow = body (bytes (2000));
    // The body alone takes about two seconds, 20 chunks of 100 bytes with 100 ms each, so the
    // close further down falls into the middle of it.
    slow.endless = true; // then a trickle that never ends
    slow.chunkBytes = 100;
    slow.chunkDelayMs = 100;
    serveItem ("slow", filesJson ({ "s.flac" }, { "original" }), { { "s.flac", slow } });
    browser->applySearchResults ({ { "slow", "Slow", "", "" } }, {});
    dynamic_cast<juce::ListBox*> (browser->findChildWithID ("list"))->selectRow (0);
    browser->startDownload();
    const auto part = folder.getChildFile ("Slow.flac.part");
    // Both signs are needed: the ".part" file shows that storing has begun, the open connection
    // that it has not ended.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return part.existsAsFile() && server.getActiveConnections() > 0; }, waitMs));
    // The condition is never true, so this simply runs the loop for 300 ms and lets a few more
    // chunks arrive.
    kelvotest::runMessageLoopUntil ([] { return false; }, 300);

    // Has to exist before the browser is destroyed, since it collects the lines logged during the
    // close.
    const librarytest::LogLines log;
    browser.reset();
    // The trickle never ends: only a download that looks at the close between reads ends before
    // the stop time-out gives up on it, which the close logs.
    EXPECT_EQ (log.count ("Thread endet nicht"), 0) << log.lines().joinIntoString ("\n");

    // Delivers messages that were posted before or during the close. A callback still on its way
    // would show up in downloaded now.
    ASSERT_TRUE (kelvotest::runPostedMessages());
    EXPECT_TRUE (downloaded.isEmpty());
    EXPECT_TRUE (filesUnderRoot().isEmpty()) << filesUnderRoot().joinIntoString (";");
    // The server's side of the connection has to end too; this may take a moment, so it is given
    // up to five seconds.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return server.getActiveConnections() == 0; }, 5000));
}

// While one request runs, a single further one can wait. The server holds back the first answer so
// that the test decides when the worker becomes free.
TEST_F (BrowserFixture, NewestWaitingRequestReplacesAnOlderOne)
{
    // The handler runs on the server's side while the test body reads the list, so searched is
    // accessed under this mutex.
    std::mutex mutex;
    juce::StringArray searched;
    juce::WaitableEvent firstArrived, releaseFirst;
    serve (
        [&] (const Server::Request& r)
        {
            juce::String q;
            for (const auto* word : { "first", "second", "third", "fourth" })
                if (r.parameter ("q").contains (word))
                    q = word;
            {
                // The lock ends with this block, before the wait below, so it is not held while
                // the first request is blocked.
                std::lock_guard<std::mutex> guard (mutex);
                searched.add (q);
            }
            if (q.contains ("first"))
            {
                // The worker stays busy with the first one while the others are posted.
                firstArrived.signal();
                // The time-out lets the handler return even if the test stops before it signals.
                releaseFirst.wait (waitMs);
            }
            // The word found in the query comes back as the identifier, so the hits tell which
            // search they belong to.
            return Server::Response::text (
                200, "{\"response\":{\"docs\":[{\"identifier\":" + juce::JSON::toString (q) +
                         ",\"licenseurl\":\"http://creativecommons.org/licenses/by/3.0/\"}]}}");
        });
    auto shows = [&] (const juce::String& id)
    {
        return kelvotest::runMessageLoopUntil (
            [&] { return !browser->getHits().empty() && browser->getHits()[0].identifier == id; }, waitMs);
    };
    browser->postRequest ({ 1, "first", {} });
    // The first request must have reached the server before the next is posted. Otherwise it might
    // still be waiting and be replaced itself.
    ASSERT_TRUE (firstArrived.wait (waitMs));
    browser->postRequest ({ 1, "second", {} });
    // Takes the place of "second", which has not started because the worker is still held in the
    // first request.
    browser->postRequest ({ 1, "third", {} });
    releaseFirst.signal();
    ASSERT_TRUE (shows ("third"));
    // Requests run in order: once a later one is answered, the second can no longer run.
    browser->postRequest ({ 1, "fourth", {} });
    ASSERT_TRUE (shows ("fourth"));
    std::lock_guard<std::mutex> guard (mutex);
    // "second" is missing because it was never sent; hiding its result would not be enough, since
    // the server would have recorded it.
    EXPECT_EQ (searched, (juce::StringArray{ "first", "third", "fourth" }));
}

TEST_F (BrowserFixture, LayoutFollowsTheIntegerFormulas)
{
    // Margins of 12 and 10 px leave 576 by 380. Downwards, 10 + 28 + 48 + 5 gives 91 for the
    // search row, and 91 + 28 + 7 gives 126 for the list. Its 227 px and a gap of 7 lead to 360,
    // and the bottom row ends at 390. Across, 576 - 92 - 6 gives 478 for the search field and 576
    // - 220 - 8 gives 348 for the status.
    browser->setBounds (0, 0, 600, 400);
    // Worked by hand: w 576, h 380; search row at 91, list 234 high less 7, bottom row at 360.
    const std::pair<const char*, juce::Rectangle<int>> cases[] = {
        { "title", { 12, 10, 576, 28 } },        { "info", { 12, 38, 576, 48 } },
        { "searchButton", { 496, 91, 92, 28 } }, { "search", { 12, 91, 478, 28 } },
        { "list", { 12, 126, 576, 227 } },       { "downloadButton", { 368, 360, 220, 30 } },
        { "status", { 12, 360, 348, 30 } },
    };
    for (const auto& [id, bounds] : cases)
        EXPECT_EQ (browser->findChildWithID (id)->getBounds(), bounds) << id;
}
