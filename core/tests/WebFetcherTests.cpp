// The shared web fetcher against a server on 127.0.0.1: which addresses pass, that the check runs
// on every redirect hop before it is fetched, the hop limit, the body cap and cancelling.
#include "core/WebFetcher.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace
{
using Server = kelvotest::HttpTestServer;

// Only the size of the body matters to these tests; the bytes are all zero.
Server::Response body (int size)
{
    Server::Response r;
    r.body.setSize ((size_t)size, true);
    return r;
}
} // namespace

TEST (WebFetcher, OnlyHttpsOrThePlainTestOriginPasses)
{
    // The path of the origin plays no part in the match: /other passes although it is not below
    // /base. Scheme, host and port must all agree, so localhost fails even though it usually names
    // the same machine.
    const juce::String origin = "http://127.0.0.1:8080/base";
    const struct
    {
        const char* address;
        // Left empty, no plain http address passes at all.
        juce::String testOrigin;
        bool allowed;
    } cases[] = {
        { "https://api.example.com/x", {}, true },
        { "HTTPS://api.example.com/x", {}, true },
        { "https://", {}, false },
        { "http://api.example.com/x", {}, false },
        { "http://127.0.0.1:8080/other", origin, true },
        { "http://127.0.0.1:8081/x", origin, false },
        { "http://localhost:8080/x", origin, false },
        { "http://127.0.0.1/x", origin, false },
        { "file:///etc/passwd", origin, false },
        { "ftp://127.0.0.1:8080/x", origin, false },
        { "data:text/plain,hi", origin, false },
        { "http://127.0.0.1:8080/x", "https://127.0.0.1:8080", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::web::isSecureOrTestOrigin (juce::URL (c.address), c.testOrigin), c.allowed)
            << c.address;
}

TEST (WebFetcher, EveryHopIsCheckedBeforeItIsFetched)
{
    // Declared before the server whose handler refers to it, so it outlives that handler. It
    // answers normally, so a hop that slipped through would show in its request list.
    Server target ([] (const Server::Request&) { return body (10); });
    Server server (
        [&] (const Server::Request& r)
        {
            if (r.path == "/ok")
                return body (10);
            if (r.path == "/hop")
                return Server::Response::redirect ("/ok");
            if (r.path == "/to-plain")
                return Server::Response::redirect (target.getBaseUrl() + "/x");
            if (r.path == "/to-file")
                return Server::Response::redirect ("file:///etc/passwd");
            if (r.path == "/to-ftp")
                return Server::Response::redirect ("ftp://127.0.0.1/x");
            // Every other path, /loop included, leads to /loop, which makes the redirect endless.
            return Server::Response::redirect ("/loop");
        });

    // The local server stands for https; the second one for plain http elsewhere.
    std::mutex mutex;
    juce::StringArray asked;
    kelvo::web::FetchOptions options;
    options.isAllowed = [&] (const juce::URL& url)
    {
        std::lock_guard<std::mutex> guard (mutex);
        // The address is noted before the decision, so refused hops appear in the list as well.
        asked.add (url.toString (false));
        return kelvo::web::isSecureOrTestOrigin (url, server.getBaseUrl());
    };

    const struct
    {
        const char* path;
        bool ok;
        juce::StringArray asked; // after the first address
    } cases[] = {
        { "/hop", true, { server.getBaseUrl() + "/ok" } },
        { "/to-plain", false, { target.getBaseUrl() + "/x" } },
        { "/to-file", false, {} }, // not even offered to the check: no http(s) location
        { "/to-ftp", false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The callback adds to the same list in every case, so it has to start empty.
        asked.clear();
        int status = 0;
        juce::MemoryBlock got;
        EXPECT_EQ (kelvo::web::fetch (juce::URL (server.getBaseUrl() + c.path), options, 100, status, got),
                   c.ok);
        // A fetch that fails must leave no body behind, not even that of the redirect answer.
        EXPECT_EQ (got.getSize(), c.ok ? 10u : 0u);
        auto expected = c.asked;
        // The starting address goes through the check like any hop, so it comes first.
        expected.insert (0, server.getBaseUrl() + c.path);
        EXPECT_EQ (asked, expected);
    }
    EXPECT_TRUE (target.getRequests().empty()) << "a refused hop was fetched";

    // A redirect loop ends after the limit: the first answer and that many hops.
    int status = 0;
    EXPECT_EQ (kelvo::web::open (juce::URL (server.getBaseUrl() + "/loop"), options, status), nullptr);
    // Although no stream comes back, the status of the last redirect is still reported.
    EXPECT_EQ (status, 302);
    int loops = 0;
    // The server's list also holds the requests made for the table above, so only those for /loop
    // are counted.
    for (const auto& r : server.getRequests())
        loops += r.path == "/loop" ? 1 : 0;
    EXPECT_EQ (loops, kelvo::web::defaultMaxRedirects + 1);
}

TEST (WebFetcher, BodiesAreCappedAndACancelledFetchConnectsNowhere)
{
    Server server (
        [] (const Server::Request& r)
        {
            auto response = body (5000);
            if (r.path == "/unannounced")
            {
                // With no length announced and no end to the body, the cap can take effect only by
                // counting the bytes as they arrive.
                response.sendContentLength = false;
                response.endless = true;
            }
            if (r.path == "/missing")
                response.status = 404;
            return response;
        });
    kelvo::web::FetchOptions options;
    options.isAllowed = [&] (const juce::URL& url)
    { return kelvo::web::isSecureOrTestOrigin (url, server.getBaseUrl()); };

    const struct
    {
        const char* path;
        // The cap is inclusive: 5000 bytes pass at 5000 and fail at 4999.
        juce::int64 cap;
        // tooLarge separates a body over the cap from other failures; the 404 fails with it still
        // false.
        bool ok, tooLarge;
    } cases[] = {
        { "/exact", 5000, true, false },
        { "/announced", 4999, false, true },
        { "/unannounced", 100000, false, true },
        { "/missing", 100000, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        int status = 0;
        bool tooLarge = false;
        juce::MemoryBlock got;
        EXPECT_EQ (kelvo::web::fetch (juce::URL (server.getBaseUrl() + c.path), options, c.cap, status, got,
                                      &tooLarge),
                   c.ok);
        EXPECT_EQ (tooLarge, c.tooLarge);
        // What was read before the cap was hit must not reach the caller.
        EXPECT_EQ (got.getSize(), c.ok ? 5000u : 0u);
    }

    kelvo::web::FetchCancel cancel;
    // Cancelled before the fetch starts, so the fetch has to look at the flag before it connects.
    cancel.cancel();
    // options keeps just the pointer, so the cancel object has to live as long as the fetches that
    // use it.
    options.cancel = &cancel;
    // The table's requests are already in the list, so the count is compared with its earlier
    // value, not with zero.
    const auto before = server.getRequests().size();
    int status = 0;
    juce::MemoryBlock got;
    EXPECT_FALSE (kelvo::web::fetch (juce::URL (server.getBaseUrl() + "/exact"), options, 5000, status, got));
    EXPECT_EQ (server.getRequests().size(), before);
}

TEST (WebFetcher, LocationsResolveAsRelativeReferences)
{
    // The examples of RFC 3986, 5.4, from their base address (fragments are never sent).
    const juce::URL base ("http://a/b/c/d;p?q");
    const struct
    {
        const char* location;
        // An empty result means the location is not followed; that holds for other schemes and for
        // an empty location.
        const char* resolved;
    } cases[] = {
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "g#s", "http://a/b/c/g" },
        { ";x", "http://a/b/c/;x" },
        { "..", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { "./g/.", "http://a/b/c/g/" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "HTTPS://other/x?k=1", "HTTPS://other/x?k=1" },
        { "ftp://a/x", "" },
        { "javascript:alert(1)", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::web::resolveLocation (base, c.location), juce::String (c.resolved)) << c.location;
}

TEST (WebFetcher, CallerHeadersGoToTheFirstServerOnlyAndARelativeHopIsFollowed)
{
    Server elsewhere ([] (const Server::Request&) { return body (10); });
    Server server (
        [&] (const Server::Request& r)
        {
            if (r.path == "/dir/start")
                return Server::Response::redirect ("next"); // relative, no leading slash
            if (r.path == "/dir/next")
                return Server::Response::redirect (elsewhere.getBaseUrl() + "/x");
            return body (10);
        });
    kelvo::web::FetchOptions options;
    // The domain carries no port, so this lets both servers through and leaves the header as the
    // one thing that differs between them.
    options.isAllowed = [] (const juce::URL& url) { return url.getDomain() == "127.0.0.1"; };
    options.extraHeaders = "X-Kelvo-Key: secret\r\n";
    int status = 0;
    juce::MemoryBlock got;
    ASSERT_TRUE (
        kelvo::web::fetch (juce::URL (server.getBaseUrl() + "/dir/start"), options, 100, status, got));
    EXPECT_EQ (got.getSize(), 10u);

    const auto hops = server.getRequests();
    // Must hold before the second entry is used below.
    ASSERT_EQ (hops.size(), 2u);
    EXPECT_EQ (hops[1].path, "/dir/next");
    // The hop to /dir/next stays on the first server, so the header has to be sent again there.
    for (const auto& r : hops)
        EXPECT_EQ (r.headers["X-Kelvo-Key"], "secret") << r.path;
    const auto away = elsewhere.getRequests();
    // Shows that the second server was really asked; without that, a missing header would prove
    // nothing.
    ASSERT_EQ (away.size(), 1u);
    EXPECT_FALSE (away[0].headers.containsKey ("X-Kelvo-Key")) << "the key went to another server";
}

TEST (WebFetcher, ACancelEndsAReadThatWaitsForTheServer)
{
    // About a minute of body in slow chunks; the cancel comes while a read waits for the next.
    Server server (
        [] (const Server::Request&)
        {
            auto r = body (600 * 1024);
            // 600 chunks of 1024 bytes with 100 ms between them make about 60 seconds.
            r.chunkBytes = 1024;
            r.chunkDelayMs = 100;
            return r;
        });
    kelvo::web::FetchOptions options;
    options.isAllowed = [&] (const juce::URL& url)
    { return kelvo::web::isSecureOrTestOrigin (url, server.getBaseUrl()); };
    kelvo::web::FetchCancel cancel;
    options.cancel = &cancel;
    // Runs on its own thread so that this one can cancel. The future's destructor waits for that
    // thread, so after a failed assertion the test still ends only when the fetch does; options
    // and cancel are declared earlier and outlive it.
    auto fetched = std::async (std::launch::async,
                               [&]
                               {
                                   int status = 0;
                                   juce::MemoryBlock got;
                                   // The cap of 1 MiB lies above the 600 KiB body, so it cannot be
                                   // what ends the fetch.
                                   return kelvo::web::fetch (juce::URL (server.getBaseUrl() + "/slow"),
                                                             options, 1024 * 1024, status, got);
                               });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Waits until the server has the connection, since an earlier cancel would test the case
    // before connecting instead. The deadline keeps a fetch that never connects from hanging the
    // test.
    while (server.getActiveConnections() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_GT (server.getActiveConnections(), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // mid-body
    cancel.cancel();
    // Five seconds are far less than the body needs, so a fetch that is ready by then was ended by
    // the cancel.
    ASSERT_EQ (fetched.wait_for (std::chrono::seconds (5)), std::future_status::ready)
        << "the cancel did not reach the waiting read";
    EXPECT_FALSE (fetched.get());
}
