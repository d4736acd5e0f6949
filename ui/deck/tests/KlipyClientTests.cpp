// The GIF service client against a server on 127.0.0.1: the request it builds, how it reads
// answers and every error, renditions, downloads with cancelling, caps and refused addresses.

#include "testing/TestEnvironment.h"
#include "ui/deck/tests/KlipyTestSupport.h"

#include <thread>

using namespace klipytest;

namespace
{
using Client = ServiceFixture;
}

// Each row gives the arguments of one fetchGifs call, the answer the server returns, the request
// that must have arrived and the result that must come back. The call blocks until the answer is
// read, so the server's log can be checked straight after it.
TEST_F (Client, RequestsAndAnswers)
{
    // This page carries has_next as true, so the rows that answer with it also show that hasNext
    // is read from the body.
    const auto okPage = pageJson ({ itemJson ("1", "https://media.example") }, true);
    const struct
    {
        const char* name;
        juce::String key, query;
        // These are the values as the caller passes them. What is really sent stands in
        // perPageSent and pageSent, since out-of-range numbers are corrected first.
        int page, perPage;
        Server::Response answer;
        // What was sent (path as escaped) and what came back.
        juce::String path, perPageSent, pageSent, q;
        bool ok;
        // The error text is compared literally, so a changed wording in the client has to be
        // changed here too. It is empty for a successful row.
        juce::String error;
        // The result reports the corrected page and not the argument: page -3 comes back as 1. It
        // is also filled in for failures.
        int resultPage;
    } cases[] = {
        { "trending",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, okPage),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          true,
          {},
          1 },
        { "small page size",
          "abc",
          "",
          2,
          5,
          Server::Response::text (200, okPage),
          "/abc/gifs/trending",
          "8",
          "2",
          {},
          true,
          {},
          2 },
        { "large page size",
          "abc",
          "",
          1,
          100,
          Server::Response::text (200, okPage),
          "/abc/gifs/trending",
          "50",
          "1",
          {},
          true,
          {},
          1 },
        { "page below 1",
          "abc",
          "",
          -3,
          24,
          Server::Response::text (200, okPage),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          true,
          {},
          1 },
        { "blank query",
          " abc ",
          "   ",
          1,
          24,
          Server::Response::text (200, okPage),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          true,
          {},
          1 },
        { "search trimmed",
          "abc",
          "  happy cats ",
          1,
          24,
          Server::Response::text (200, okPage),
          "/abc/gifs/search",
          "24",
          "1",
          "happy cats",
          true,
          {},
          1 },
        { "key with slash",
          "a/b c",
          "",
          1,
          24,
          Server::Response::text (200, okPage),
          "/a%2Fb%20c/gifs/trending",
          "24",
          "1",
          {},
          true,
          {},
          1 },
        { "not found",
          "abc",
          "",
          1,
          24,
          Server::Response::text (404, ""),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "HTTP 404",
          1 },
        { "error page with json",
          "abc",
          "",
          1,
          24,
          Server::Response::text (429, "{\"result\":false,\"message\":\"slow down\"}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "HTTP 429",
          1 },
        { "no object",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "[1,2]"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          juce::String::fromUTF8 ("ungültige Antwort"),
          1 },
        { "no json",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "<html>"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          juce::String::fromUTF8 ("ungültige Antwort"),
          1 },
        { "refusal without message",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "{\"result\":false}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "API-Fehler",
          1 },
        { "result missing",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "{\"data\":{}}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "API-Fehler",
          1 },
        { "refusal with message",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "{\"result\":false,\"message\":\"Key invalid\"}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "Key invalid",
          1 },
        { "no data",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "{\"result\":true}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          false,
          "leere Antwort",
          1 },
        { "no items",
          "abc",
          "",
          1,
          24,
          Server::Response::text (200, "{\"result\":true,\"data\":{}}"),
          "/abc/gifs/trending",
          "24",
          "1",
          {},
          true,
          {},
          1 },
    };

    for (const auto& c : cases)
    {
        // The server's log keeps growing over the rows, so each row compares against the count
        // taken just before its own call.
        const auto before = server.getRequests().size();
        // The answer is copied into the handler, which therefore does not depend on the loop
        // variable.
        setRoute ([answer = c.answer] (const Server::Request&) { return answer; });
        const auto result = klipy::fetchGifs (c.key, c.query, c.page, c.perPage);
        SCOPED_TRACE (c.name);
        const auto sent = server.getRequests();
        // One call must make exactly one request, so a failed answer is not retried. The assertion
        // also protects the access to the last element below.
        ASSERT_EQ (sent.size(), before + 1);
        const auto& r = sent.back();
        // The path is compared in its escaped form. For the key "a/b c" it has to be
        // "/a%2Fb%20c/gifs/trending", because a bare slash would split the key into two path
        // segments. The key " abc " arrives as "abc", so blanks around it are cut off.
        EXPECT_EQ (r.path, c.path);
        // A page size of 24 goes out unchanged, while 5 is raised to 8 and 100 is lowered to 50.
        EXPECT_EQ (r.parameter ("per_page"), c.perPageSent);
        EXPECT_EQ (r.parameter ("page"), c.pageSent);
        // A query that is blank after trimming must leave the parameter out altogether, not send
        // it empty. Counting the occurrences tells the two apart, which comparing the value alone
        // would not.
        EXPECT_EQ (r.parameters ("q").size(), c.q.isEmpty() ? 0 : 1);
        EXPECT_EQ (r.parameter ("q"), c.q);
        EXPECT_FALSE (r.query.contains ("abc")) << "the key travels only in the path";
        EXPECT_EQ (result.ok, c.ok);
        // The HTTP status is judged before the body: the 429 answer holds valid JSON with the
        // message "slow down", yet the error is "HTTP 429". Only with status 200 does the
        // service's own message count, and "API-Fehler" stands in when there is none.
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.page, c.resultPage);
        // A failed call reports no further page. The "no items" row succeeds, but its data object
        // has no has_next, which reads as false.
        EXPECT_EQ (result.hasNext, c.ok && juce::String (c.name) != "no items");
    }

    // No key: nothing goes out.
    const auto before = server.getRequests().size();
    // The blank key shows that the check is made on the trimmed text. Sent as it is, it would give
    // a path without a usable key segment.
    for (const char* key : { "", "   " })
    {
        const auto result = klipy::fetchGifs (key, "cats", 1, 24);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "kein API-Key");
    }
    EXPECT_EQ (server.getRequests().size(), before);

    // Nobody listening.
    server.stop();
    // This stays at the end of the test, because after the stop no call can be answered any more.
    // A refused connection has to come back as an ordinary failed result.
    const auto result = klipy::fetchGifs ("abc", "", 1, 24);
    EXPECT_EQ (result.error, "keine Verbindung");
    EXPECT_FALSE (result.hasNext);
}

// Malformed or extreme bodies must end as a normal failed result. The HTTP status is 200
// throughout, so only the body can cause the failure.
TEST_F (Client, AnswersTheJsonParserCannotTakeAreInvalid)
{
    // The argument is put in unquoted as the value of has_next, so it can be any piece of JSON.
    // The rest of the page is valid with an empty list, which leaves that piece alone to decide
    // the outcome.
    const auto page = [] (const juce::String& hasNext)
    { return "{\"result\":true,\"data\":{\"has_next\":" + hasNext + ",\"data\":[]}}"; };
    const struct
    {
        const char* name;
        // With 200000 brackets a recursion per bracket could use up the stack, so such a body must
        // be refused without descending that far. The second row puts maxAnswerNesting arrays
        // inside the two objects of the page and so goes just two levels past the bound. The
        // number of 40 nines is far beyond a 64-bit integer, which ends at 19 digits. The last
        // body stops right after the minus, where a digit would have to follow.
        juce::String body;
    } cases[] = {
        // The parser recurses once per bracket.
        { "nested brackets",
          page (juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000)) },
        { "nested past the bound", page (juce::String::repeatedString ("[", klipy::maxAnswerNesting) +
                                         juce::String::repeatedString ("]", klipy::maxAnswerNesting)) },
        { "number overflowing its integer", page (juce::String::repeatedString ("9", 40)) },
        { "lone minus at the end", "{\"result\":true,\"data\":{\"has_next\":-" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute ([body = c.body] (const Server::Request&) { return Server::Response::text (200, body); });
        const auto result = klipy::fetchGifs ("abc", "", 1, 24);
        EXPECT_FALSE (result.ok);
        // The message is the same one that an answer which is no JSON at all gets, so callers need
        // not tell the two cases apart.
        EXPECT_EQ (result.error, juce::String::fromUTF8 ("ungültige Antwort"));
        EXPECT_FALSE (result.hasNext);
    }

    // Nesting within the bound is read as before.
    setRoute (
        [&] (const Server::Request&)
        {
            // Eight arrays inside the two objects make ten levels. This guards against a bound set
            // so low that it rejects ordinary answers. has_next is an array here and no truth
            // value, so only ok is checked.
            return Server::Response::text (200, page (juce::String::repeatedString ("[", 8) + "1" +
                                                      juce::String::repeatedString ("]", 8)));
        });
    const auto result = klipy::fetchGifs ("abc", "", 1, 24);
    EXPECT_TRUE (result.ok) << result.error;
}

// Six entries go in and four come out. The test fixes which rendition serves as still, preview and
// full GIF, and which entries are dropped.
TEST_F (Client, ItemsTakeTheirRenditions)
{
    // The answer mixes types on purpose: has_next and one height are strings, and the first id is
    // a number. "no-animation" is dropped because a GIF in xs alone does not count as the full
    // GIF, and the plain string is skipped as it is no object.
    const juce::String answer = R"({"result":true,"data":{"has_next":"true","data":[
        {"id":123,"title":"Cat","file":{
            "xs":{"gif":{"url":" https://m/xs.gif "}},
            "sm":{"jpg":{"url":"https://m/sm.jpg"},"gif":{"url":"https://m/sm.gif"}},
            "md":{"gif":{"url":"https://m/md.gif","width":480,"height":"270"}}}},
        {"id":" only-md ","file":{"md":{"gif":{"url":"https://m/only.gif"}}}},
        {"id":"no-animation","file":{"xs":{"gif":{"url":"https://m/x.gif"}},"md":{"jpg":{"url":"https://m/x.jpg"}}}},
        "not an object",
        {"id":"blank-md","file":{"md":{"gif":{"url":"   "}},"hd":{"gif":{"url":"https://m/hd.gif","width":1920}}}},
        {"id":"no-jpg","title":"","file":{"sm":{"gif":{"url":"https://m/sm2.gif"}}}}
    ]}})";
    setRoute ([answer] (const Server::Request&) { return Server::Response::text (200, answer); });
    const auto result = klipy::fetchGifs ("abc", "", 1, 24);
    ASSERT_TRUE (result.ok);
    // The string "true" has to count as true here, like the real boolean in the other tests.
    EXPECT_TRUE (result.hasNext);
    // The loop below indexes four items, so a different number must end the test here.
    ASSERT_EQ (result.items.size(), 4u);

    // The still takes the sm JPG and falls back to the sm GIF. The preview takes the xs GIF and
    // falls back to the sm GIF. The full GIF is looked for in md, and the rows show hd and sm
    // stepping in. An item with only md is kept, with empty still and preview addresses.
    const struct
    {
        const char *id, *title, *still, *preview, *gif;
        int width, height;
    } expected[] = {
        { "123", "Cat", "https://m/sm.jpg", "https://m/xs.gif", "https://m/md.gif", 480, 270 },
        { "only-md", "", "", "", "https://m/only.gif", 0, 0 },
        { "blank-md", "", "", "", "https://m/hd.gif", 1920, 0 },
        { "no-jpg", "", "https://m/sm2.gif", "https://m/sm2.gif", "https://m/sm2.gif", 0, 0 },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& item = result.items[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (item.id, e.id);
        EXPECT_EQ (item.title, e.title);
        EXPECT_EQ (item.stillUrl, e.still);
        EXPECT_EQ (item.previewGifUrl, e.preview);
        // A blank address counts as missing: "blank-md" has only spaces in md, so its hd GIF is
        // used. Blanks around a real address are cut off, as the xs preview of the first item
        // shows.
        EXPECT_EQ (item.gifUrl, e.gif);
        // The size belongs to the rendition chosen for gifUrl. "blank-md" therefore takes the
        // width 1920 from hd, and a side that is not stated stays 0.
        EXPECT_EQ (item.width, e.width);
        EXPECT_EQ (item.height, e.height);
    }

    // A file that is no object leaves the size alone.
    int w = 7, h = 9;
    EXPECT_TRUE (klipy::pickRendition (juce::var ("x"), { "md" }, "gif", w, h).isEmpty());
    // The starting values 7 and 9 make a stray write visible, which a start at 0 would hide.
    EXPECT_EQ (w, 7);
    EXPECT_EQ (h, 9);
}

// The test covers the path from the address to the finished file: successful replacement, failures
// that leave nothing behind, the size cap and the rule for plain http.
TEST_F (Client, Downloads)
{
    const auto gif = writeGif (8, 8, 2);
    const auto folder = kelvotest::freshFolder ("klipy-downloads");
    const auto target = folder.getChildFile ("sub").getChildFile ("klipy_abc.gif");
    // The name has to match the one downloadToFile uses for its unfinished file. If the two drift
    // apart, the checks that no part file is left still pass but prove nothing.
    const auto part = target.getSiblingFile ("klipy_abc.gif.part");
    const auto base = server.getBaseUrl();
    const klipy::ShouldCancel never = [] { return false; };

    setRoute (
        [gif] (const Server::Request& r)
        {
            if (r.path == "/gif")
                return bytes (gif);
            // The body is a valid GIF, so only the status can make this download fail.
            if (r.path == "/error")
                return bytes (gif, 404);
            // Here it is the other way round: the status is 200 and only the content shows that
            // this is no GIF.
            if (r.path == "/html")
                return Server::Response::text (200, "<html>not found</html>", "text/html");
            if (r.path == "/endless")
            {
                auto response = bytes (gif);
                // Without a stated length the client cannot refuse the body up front. It has to
                // count the bytes while it reads.
                response.sendContentLength = false;
                response.endless = true;
                return response;
            }
            // A slow GIF of 50 chunks, several reads long.
            juce::MemoryBlock body (gif);
            // The zeros follow a real GIF, so the body still starts as one and is not refused for
            // its content. At 8000 bytes per chunk and 5 ms between chunks the transfer lasts
            // roughly 250 ms, enough for a cancel to fall in the middle.
            body.append (juce::MemoryBlock (400000, true).getData(), 400000);
            auto response = bytes (body);
            response.chunkBytes = 8000;
            response.chunkDelayMs = 5;
            return response;
        });

    // A download replaces an earlier target and leaves no part file.
    target.getParentDirectory().createDirectory();
    // The old content differs from the GIF, so the comparison below fails if the earlier file is
    // kept or only partly overwritten.
    target.replaceWithText ("old");
    ASSERT_TRUE (klipy::downloadToFile (base + "/gif", target, never));
    juce::MemoryBlock written;
    target.loadFileAsData (written);
    EXPECT_EQ (written, gif);
    EXPECT_FALSE (part.exists());

    // Failures write nothing: an error status, a body that is no GIF, a body over the cap,
    // a cancel half way, and addresses that are not to be fetched.
    int calls = 0;
    // The first three calls return false and the fourth returns true. The counter is captured by
    // reference, so the copies of this function in the table count in the same variable.
    const klipy::ShouldCancel halfWay = [&calls] { return ++calls > 3; };
    const struct
    {
        const char* name;
        juce::String url;
        klipy::ShouldCancel cancel;
    } failures[] = {
        { "error status", base + "/error", never },
        { "error page", base + "/html", never },
        { "cancelled", base + "/slow", halfWay },
        { "file address", "file://" + target.getFullPathName(), never },
        { "other scheme", "ftp://127.0.0.1/x.gif", never },
    };
    for (const auto& f : failures)
    {
        // The target is removed before each round, so a file found afterwards can only come from
        // the download that was meant to fail.
        target.deleteFile();
        EXPECT_FALSE (klipy::downloadToFile (f.url, target, f.cancel)) << f.name;
        EXPECT_FALSE (target.exists()) << f.name;
        EXPECT_FALSE (part.exists()) << f.name;
    }
    // This proves that the cancel function was asked until it said yes, and that the download did
    // not fail earlier for another reason.
    EXPECT_GT (calls, 3);

    // Bodies are capped, with or without a stated length.
    EXPECT_TRUE (klipy::fetchBytes (base + "/slow", never, 20000).isEmpty());
    // The server goes on sending, so this call returns only because the reading stops at the cap.
    // Too large a body yields an empty block, not a shortened one.
    EXPECT_TRUE (klipy::fetchBytes (base + "/endless", never, 200000).isEmpty());
    // The same body passes in full under the default cap, so the empty result for 20000 came from
    // the limit and not from the slow transfer.
    EXPECT_EQ (klipy::fetchBytes (base + "/slow", never).getSize(), gif.getSize() + 400000);

    // Plain http only while the API root is overridden with it.
    ::unsetenv (klipy::apiRootVariable);
    // The address served a GIF a moment ago, so the missing variable is the one thing that has
    // changed. The unchanged count shows that the refusal comes before any connection. Calls to
    // this server that should succeed must stand above this point.
    const auto before = server.getRequests().size();
    EXPECT_TRUE (klipy::fetchBytes (base + "/gif", never).isEmpty());
    EXPECT_EQ (server.getRequests().size(), before);
}

TEST_F (Client, EveryRedirectHopMustBeAFetchableAddress)
{
    // A second server stands for plain http elsewhere: only the overridden root may be plain.
    const auto gif = writeGif (4, 4, 1);
    // It listens on a port of its own and is therefore another origin. It would deliver a valid
    // GIF, so the fetch can fail only because the address is refused.
    Server elsewhere ([gif] (const Server::Request&) { return bytes (gif); });
    const auto base = server.getBaseUrl();
    setRoute (
        [&] (const Server::Request& r)
        {
            if (r.path == "/gif")
                return bytes (gif);
            // The target is relative and has to be resolved against the address that was asked
            // for.
            if (r.path == "/same")
                return Server::Response::redirect ("/gif");
            if (r.path == "/plain-elsewhere")
                return Server::Response::redirect (elsewhere.getBaseUrl() + "/gif");
            if (r.path == "/file")
                return Server::Response::redirect ("file:///etc/passwd");
            // This address points to itself, so only a limit on the number of hops ends the fetch.
            if (r.path == "/loop")
                return Server::Response::redirect ("/loop");
            return Server::Response::text (404, "");
        });
    const klipy::ShouldCancel never = [] { return false; };

    EXPECT_EQ (klipy::fetchBytes (base + "/same", never), gif) << "a hop on the same origin is followed";
    for (const char* path : { "/plain-elsewhere", "/file", "/loop" })
    {
        SCOPED_TRACE (path);
        EXPECT_TRUE (klipy::fetchBytes (base + path, never).isEmpty());
        int status = 0;
        // Text and bytes are fetched through separate functions, and both have to apply the rules
        // to each hop.
        EXPECT_TRUE (klipy::fetchText (base + path, status).isEmpty());
    }
    // An empty result alone would not be enough: the second server must not even be contacted.
    EXPECT_TRUE (elsewhere.getRequests().empty()) << "the refused hop was fetched";
    // Each fetch sends the first request and then follows maxRedirects hops. The loop above
    // fetches the address twice, once as bytes and once as text, which gives the factor 2. With a
    // limit of 3 it would be 8 requests.
    EXPECT_EQ (requests ("/loop").size(), (size_t)2 * (klipy::maxRedirects + 1));
}

TEST_F (Client, ClosingCancelsAStalledTransferAtOnce)
{
    // The server's pause between chunks, longer than the test ever waits.
    constexpr int stallMs = 60000;
    // The client gets 16 bytes and then waits inside a read for the next chunk. A flag that is
    // looked at only between reads would not be noticed for a minute.
    setRoute (
        [] (const Server::Request&)
        {
            auto response = bytes (writeGif (4, 4, 1));
            response.sendContentLength = false;
            response.endless = true;
            response.chunkBytes = 16;
            response.chunkDelayMs = stallMs;
            return response;
        });
    klipy::ClosingFlag closing;
    // The fetch blocks this thread, so the flag has to be set from another one.
    std::thread closer (
        [&]
        {
            // Waiting for a connection, and then a little longer, makes it likely that the fetch
            // is already stuck in its read when the flag is set.
            while (server.getActiveConnections() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            closing.set();
        });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The cancel function is left empty, so only the closing flag can end this transfer.
    const auto bytesRead =
        klipy::fetchBytes (server.getBaseUrl() + "/stall", {}, klipy::maxGifBytes, &closing);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // The thread uses locals of this test by reference and has to be joined before they go.
    // Destroying a thread that is still joinable would also end the program.
    closer.join();
    EXPECT_TRUE (bytesRead.isEmpty());
    EXPECT_LT (elapsed, stallMs) << "only a close that breaks into the read returns before the next chunk";

    // Once set, nothing more is opened.
    const auto before = server.getRequests().size();
    EXPECT_TRUE (
        klipy::fetchBytes (server.getBaseUrl() + "/gif", {}, klipy::maxGifBytes, &closing).isEmpty());
    EXPECT_EQ (server.getRequests().size(), before);
}

TEST (KlipyNames, StemsAndCacheNames)
{
    const struct
    {
        // A null cacheName marks ids that lose characters in the stem. For them only the beginning
        // of the file name is fixed.
        const char *id, *stem, *cacheName;
    } cases[] = {
        { "a-b_c 1", "abc1", nullptr },
        { "abc123", "abc123", "klipy_abc123.gif" },
        { "", "item", nullptr },
        { "-_-", "item", nullptr },
    };
    for (const auto& c : cases)
    {
        // Dashes, underscores and blanks are dropped, so "a-b_c 1" becomes "abc1". If nothing is
        // left, the stem is "item", so a file name is not left without one.
        EXPECT_EQ (klipy::safeFileStem (c.id), c.stem) << c.id;
        // An id that survives unchanged gets the plain name. A changed one gets a further part
        // after the stem that keeps it apart from others with the same stem.
        if (c.cacheName != nullptr)
            EXPECT_EQ (klipy::cacheFileName (c.id), c.cacheName) << c.id;
        else
            EXPECT_TRUE (klipy::cacheFileName (c.id).startsWith (juce::String ("klipy_") + c.stem + "_"))
                << c.id;
    }
    // Ids that lose different characters keep different files.
    EXPECT_NE (klipy::cacheFileName ("a-b"), klipy::cacheFileName ("a_b"));
    // Both ids have the stem "ab", but only "ab" itself may use the plain name klipy_ab.gif.
    // Without the difference one GIF would be delivered from the cache for the other.
    EXPECT_NE (klipy::cacheFileName ("a-b"), klipy::cacheFileName ("ab"));
}
