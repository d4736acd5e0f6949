/*
 * Runs the update check against a small HTTP server inside the test process and compares what it
 * reports. Helpers build manifest text and server answers, and the KELVO_UPDATE_URL variable
 * points the code under test at that server, so it has to be set before checkForUpdates or
 * manifestUrl is called. The first tests cover manifest contents, a dead server, request headers,
 * redirects, permitted addresses and cancelling. The last two call the version, digest and
 * artifact functions directly, without a server.
 */
#include "install/UpdateCheck.h"

#include "testing/FakeDesktop.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <cstring>

using kelvotest::HttpTestServer;
using namespace kelvo::updates;

namespace
{
// 64 lower-case hex digits, the sixteen digits four times over. Tests derive upper-case and
// shortened forms from it, so it has to stay lower-case and exactly this long.
juce::String goodDigest()
{
    return "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}

// Both arguments go in as raw JSON. A text version therefore brings its own quotes, "\"9.0\"",
// while a bare "2" yields a JSON number, which one case relies on.
juce::String manifest (const juce::String& version, const juce::String& platforms)
{
    // The blanks around notes and date are deliberate: the redirect test expects the date trimmed
    // to "2026-12-01" but the notes kept as " Fixes ".
    return "{\"version\": " + version +
           ", \"notes\": \" Fixes \", \"date\": \" 2026-12-01 \", \"platforms\": " + platforms + "}";
}

// extra is appended straight after the digest's closing quote, so it has to begin with a comma, as
// in ", \"size\": \"123\"".
juce::String entry (const juce::String& url, const juce::String& digest = goodDigest(),
                    const juce::String& extra = {})
{
    return "{\"url\": \"" + url + "\", \"sha256\": \"" + digest + "\"" + extra + "}";
}

// The cases expect this key to be picked as the machine's own platform, so they hold only where
// the code under test runs as linux-x64.
juce::String linuxOnly (const juce::String& e)
{
    return "{\"linux-x64\": " + e + "}";
}

// One row of the manifest table: what the server answers, which version is said to be running, and
// the expected outcome. An empty platform means that the field is not compared, not that it has to
// be empty.
struct CheckCase
{
    const char* name;
    HttpTestServer::Response answer;
    juce::String running;
    bool completed;
    bool available;
    juce::String error;
    juce::String platform = {};
};

HttpTestServer::Response json (const juce::String& body, int status = 200)
{
    return HttpTestServer::Response::text (status, body);
}

// The bytes as they are: a juce::String would turn the malformed ones into U+FFFD.
HttpTestServer::Response rawBody (const char* bytes)
{
    // Starts from an ordinary 200 answer and swaps only the body. The length comes from strlen, so
    // the bytes must not contain a zero.
    auto r = json ({});
    r.body = juce::MemoryBlock (bytes, std::strlen (bytes));
    return r;
}

// Without a Content-Length the client cannot refuse the answer by its announced size. It has to
// count what it reads and stop by itself. The notes string is left open, so the body never becomes
// a complete manifest.
HttpTestServer::Response endless()
{
    auto r = json ("{\"version\": \"9.9\", \"notes\": \"");
    r.sendContentLength = false;
    r.endless = true;
    return r;
}

// fromUTF8 is needed because of the umlaut: juce::String's plain char constructor expects ASCII
// only.
juce::String packageError()
{
    return juce::String::fromUTF8 ("Update-Manifest ohne gültiges, plattformspezifisches HTTPS-Artefakt");
}

// The status is part of the text because the server did answer. Both oversized cases are sent with
// 200, so the number is fixed here.
juce::String tooLarge()
{
    return juce::String::fromUTF8 (
        "Antwort des Update-Servers zu groß (über 64 KB) oder abgebrochen (HTTP 200)");
}

juce::String invalidManifest()
{
    return juce::String::fromUTF8 ("Ungültiges Update-Manifest");
}
} // namespace

TEST (UpdateCheck, ManifestCasesAgainstTheLocalServer)
{
    const auto https = entry ("https://dl.example/kelvo.tar.gz");
    const std::vector<CheckCase> cases = {
        { "404", json ("nope", 404), "1.7.7", false, false, "Update-Server nicht erreichbar (HTTP 404)" },
        { "500 with a good body", json (manifest ("\"9.0\"", linuxOnly (https)), 500), "1.7.7", false, false,
          "Update-Server nicht erreichbar (HTTP 500)" },
        { "empty 200", json (""), "1.7.7", false, false, "Update-Server nicht erreichbar (HTTP 200)" },
        { "array", json ("[1, 2]"), "1.7.7", false, false, invalidManifest() },
        { "not json", json ("<html>"), "1.7.7", false, false, invalidManifest() },
        { "broken utf-8", rawBody ("{\"version\": \"\xff\"}"), "1.7.7", false, false, invalidManifest() },
        { "deep nesting",
          json ("{\"version\": \"9\", \"x\": " + juce::String::repeatedString ("[", 5000) + "}"), "1.7.7",
          false, false, invalidManifest() },
        { "no version", json ("{\"platforms\": {}}"), "1.7.7", false, false, "Manifest ohne Versionsangabe" },
        { "blank version", json (manifest ("\"  \"", linuxOnly (https))), "1.7.7", false, false,
          "Manifest ohne Versionsangabe" },
        { "same with more places", json (manifest ("\"1.7.7\"", "{}")), "1.7.7.0", true, false, {} },
        { "numbers not text",
          json (manifest ("\"1.10\"", linuxOnly (https))),
          "1.9.5",
          true,
          true,
          {},
          "linux-x64" },
        { "rc newer", json (manifest ("\"2.0-rc1\"", linuxOnly (https))), "1.9", true, true, {} },
        { "rc equal", json (manifest ("\"2.0-rc1\"", linuxOnly (https))), "2.0", true, false, {} },
        { "number as version", json (manifest ("2", linuxOnly (https))), "1.7.7", true, true, {} },
        { "older", json (manifest ("\"1.2\"", linuxOnly (https))), "1.7.7", true, false, {} },
        { "http package, newer", json (manifest ("\"9.0\"", linuxOnly (entry ("http://dl.example/k")))),
          "1.7.7", false, false, packageError() },
        { "http package, older",
          json (manifest ("\"1.0\"", linuxOnly (entry ("http://dl.example/k")))),
          "1.7.7",
          true,
          false,
          {} },
        { "short digest", json (manifest ("\"9.0\"", linuxOnly (entry ("https://dl.example/k", "abc")))),
          "1.7.7", false, false, packageError() },
        { "family entry only",
          json (manifest ("\"9.0\"", "{\"linux\": " + https + "}")),
          "1.7.7",
          true,
          true,
          {},
          "linux" },
        { "windows only", json (manifest ("\"9.0\"", "{\"windows-x64\": " + https + "}")), "1.7.7", false,
          false, packageError() },
        { "own entry without url hides the family",
          json (manifest ("\"9.0\"", "{\"linux-x64\": {\"sha256\": \"" + goodDigest() +
                                         "\"}, \"linux\": " + https + "}")),
          "1.7.7", false, false, packageError() },
        { "own entry as text",
          json (manifest ("\"9.0\"", "{\"linux-x64\": \"x\", \"linux\": " + https + "}")),
          "1.7.7",
          true,
          true,
          {},
          "linux" },
        // The server answered, but too much: said so, not "unreachable".
        { "endless body", endless(), "1.7.7", false, false, tooLarge() },
        { "manifest over 64 KB",
          json ("{\"version\": \"9.0\", \"notes\": \"" + juce::String::repeatedString ("n", 70000) + "\"}"),
          "1.7.7", false, false, tooLarge() },
    };

    // Every row gets its own server and its own override, so no state carries over from one case
    // to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The handler holds c by reference, which is fine because the row outlives the server of
        // its loop pass.
        HttpTestServer server ([&] (const HttpTestServer::Request&) { return c.answer; });
        kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
        const auto result = checkForUpdates (c.running);
        EXPECT_EQ (result.checkCompleted, c.completed);
        EXPECT_EQ (result.updateAvailable, c.available);
        EXPECT_EQ (result.error, c.error);
        if (c.platform.isNotEmpty())
            EXPECT_EQ (result.platform, c.platform);
    }
}

// A connection that fails has no HTTP status, so the message must come without the "(HTTP ...)"
// part that the table's cases expect.
TEST (UpdateCheck, NoServerGivesNoStatus)
{
    int port = 0;
    {
        // Starting a server and letting it go at the end of the block yields a port number that
        // was just free to use and on which nobody listens any more.
        HttpTestServer gone ([] (const HttpTestServer::Request&) { return json ("{}"); });
        port = gone.getPort();
    }
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", "http://127.0.0.1:" + juce::String (port));
    const auto result = checkForUpdates ("1.7.7");
    EXPECT_FALSE (result.checkCompleted);
    EXPECT_EQ (result.error, "Update-Server nicht erreichbar");
}

// Checks the address that manifestUrl builds and then the request that really arrives, since a
// correct address alone would not show which headers were sent.
TEST (UpdateCheck, RequestCarriesNoCacheHeadersAndAFreshQuery)
{
    HttpTestServer server ([] (const HttpTestServer::Request&) { return json (manifest ("\"1.0\"", "{}")); });
    // The trailing slash is there to prove that joining it with "/update.json" does not produce a
    // double slash.
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl() + "/");
    const auto first = manifestUrl();
    juce::Thread::sleep (2); // the query holds the wall clock's milliseconds
    EXPECT_NE (first, manifestUrl());
    EXPECT_TRUE (first.startsWith (server.getBaseUrl() + "/update.json?_=")) << first;

    // Version 1.0 is older than 1.7.7, so the empty platforms object does not matter and the check
    // completes.
    EXPECT_TRUE (checkForUpdates ("1.7.7").checkCompleted);
    const auto requests = server.getRequests();
    // manifestUrl only builds text, so the check's single request is the only one recorded. The
    // assertion also guards the indexing below against an empty list.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/update.json");
    // Read as a 64-bit value because a count of milliseconds this large does not fit into an int.
    EXPECT_GT (requests[0].parameter ("_").getLargeIntValue(), 1700000000000ll);
    EXPECT_EQ (requests[0].headers["Cache-Control"], "no-cache");
    EXPECT_EQ (requests[0].headers["Pragma"], "no-cache");
}

// Follows redirect chains of different lengths through one server. Five redirects are followed and
// a sixth is not; a redirect to ftp is not followed at all. In both refusals the 302 itself
// becomes the reported status.
TEST (UpdateCheck, RedirectsAreBoundedAndStayOnTheWeb)
{
    // "/hop/N" sends on to "/hop/N-1"; "/hop/0" serves the manifest.
    HttpTestServer server (
        [] (const HttpTestServer::Request& r)
        {
            if (r.path.startsWith ("/ftp"))
                return HttpTestServer::Response::redirect ("ftp://127.0.0.1/update.json");
            // getIntValue stops at the first non-digit, so "/hop/5/update.json" gives 5. The
            // redirect goes to "/hop/4" without the file name, and from there on the path is only
            // the counter. A path without "/hop/" gives 0.
            const int left = r.path.fromFirstOccurrenceOf ("/hop/", false, false).getIntValue();
            if (r.path.startsWith ("/hop/") && left > 0)
                return HttpTestServer::Response::redirect ("/hop/" + juce::String (left - 1));
            // The values are unusual on purpose: upper-case scheme and digest, a format with a
            // trailing blank and a size given as text. The checks at the end of the loop show
            // which of them are normalised.
            return json (
                manifest ("\"9.0\"", linuxOnly (entry ("HTTPS://Dl.example/K.tgz", goodDigest().toUpperCase(),
                                                       ", \"format\": \"TAR \", \"size\": \"123\""))));
        });
    struct Hop
    {
        const char* base;
        bool completed;
        juce::String error;
    };
    // "/hop/5" needs the redirects to 4, 3, 2, 1 and 0, five in all, and then gets the manifest.
    // "/hop/6" needs one more and ends on a 302.
    const std::vector<Hop> hops = { { "/hop/5", true, {} },
                                    { "/hop/6", false, "Update-Server nicht erreichbar (HTTP 302)" },
                                    { "/ftp", false, "Update-Server nicht erreichbar (HTTP 302)" } };
    for (const auto& hop : hops)
    {
        SCOPED_TRACE (hop.base);
        // The base carries the hop count; "/update.json" is appended as a last segment.
        kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl() + hop.base);
        const auto result = checkForUpdates ("1.7.7");
        EXPECT_EQ (result.checkCompleted, hop.completed);
        EXPECT_EQ (result.error, hop.error);
        if (hop.completed)
        {
            // The address is kept exactly as written, although its scheme is accepted in capitals.
            // Digest and format are turned to lower case, and the text "123" becomes a number.
            EXPECT_EQ (result.url, "HTTPS://Dl.example/K.tgz");
            EXPECT_EQ (result.sha256, goodDigest());
            EXPECT_EQ (result.format, "tar");
            EXPECT_EQ (result.size, 123);
            EXPECT_EQ (result.notes, " Fixes ");
            EXPECT_EQ (result.date, "2026-12-01");
        }
    }
}

// Plain http is allowed for one origin only, the one named by the override, while https is allowed
// for any host tried here.
TEST (UpdateCheck, PlainHttpOnlyOnTheOverridesOrigin)
{
    HttpTestServer server ([] (const HttpTestServer::Request&) { return json (manifest ("\"1.0\"", "{}")); });
    {
        kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
        EXPECT_TRUE (isAllowedAddress (juce::URL (server.getBaseUrl() + "/x.png")));
        // The origin includes the port, and the host is compared as written: another port is
        // refused, and so is localhost, even though it reaches the same machine as 127.0.0.1.
        EXPECT_FALSE (isAllowedAddress (juce::URL ("http://127.0.0.1:1/x.png")));
        EXPECT_FALSE (isAllowedAddress (juce::URL ("http://localhost:" + juce::String (server.getPort()))));
        EXPECT_FALSE (isAllowedAddress (juce::URL ("file:///etc/passwd")));
        EXPECT_FALSE (isAllowedAddress (juce::URL ("pic.png")));
        EXPECT_TRUE (isAllowedAddress (juce::URL ("https://elsewhere.example/x.png")));
    }
    ::unsetenv ("KELVO_UPDATE_URL");
    // With the variable gone, the very address that was allowed above is refused, and the base
    // falls back to the built-in one.
    EXPECT_FALSE (isAllowedAddress (juce::URL (server.getBaseUrl())));
    EXPECT_EQ (productBaseUrl(), defaultBaseUrl);
}

// A worker thread hangs in a very slow download while the test thread cancels it. The elapsed time
// tells whether the cancel interrupted the read or merely took effect after it.
TEST (UpdateCheck, CancelEndsAStalledRequestAtOnce)
{
    // The server's pause between bytes, longer than the test ever waits.
    constexpr double stallMs = 60000.0;
    HttpTestServer server (
        [] (const HttpTestServer::Request&)
        {
            // A body of 4000 blanks sent one byte at a time with a minute between them, so the
            // request cannot finish on its own while the test runs.
            auto r = json (juce::String::repeatedString (" ", 4000));
            r.chunkBytes = 1;
            r.chunkDelayMs = (int)stallMs;
            return r;
        });
    kelvotest::ScopedEnvironment base ("KELVO_UPDATE_URL", server.getBaseUrl());
    // The worker uses cancel, done and result by reference, so they are declared before it and it
    // is joined before they go away.
    FetchCancel cancel;
    std::atomic<bool> done{ false };
    UpdateCheckResult result;
    std::thread worker (
        [&]
        {
            result = checkForUpdates ("1.7.7", &cancel);
            done = true;
        });
    // Cancelling before the connection exists would test a different case, so this waits until the
    // server has accepted the request.
    while (server.getActiveConnections() == 0)
        juce::Thread::yield();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    cancel.cancel();
    // result is a plain object written by the worker; only the join makes it valid to read here.
    worker.join();
    // Only a cancel that breaks into the read returns before the server's next byte.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stallMs);
    EXPECT_TRUE (done);
    EXPECT_FALSE (result.checkCompleted);
}

// A version is cut at its dots and each piece gives its leading digits, or 0 if it has none.
TEST (UpdateCheck, VersionsAndDigests)
{
    struct V
    {
        const char* text;
        std::vector<int> numbers;
    };
    // "1..2" keeps its empty middle piece as 0, "a1.3" starts with 0 because the piece begins with
    // a letter, and a number too large for int stops at 2147483647 instead of wrapping. Empty text
    // gives no numbers at all.
    for (const auto& v : std::vector<V>{ { "1.7.7", { 1, 7, 7 } },
                                         { " 2.0-beta ", { 2, 0 } },
                                         { "1..2", { 1, 0, 2 } },
                                         { "", {} },
                                         { "a1.3", { 0, 3 } },
                                         { "99999999999999999999", { 2147483647 } } })
    {
        SCOPED_TRACE (v.text);
        const auto got = parseVersion (v.text);
        EXPECT_EQ (std::vector<int> (got.begin(), got.end()), v.numbers);
    }
    // Blanks around the digest and capital letters are accepted. The next two lines fail for
    // different reasons: 63 digits, then the right length with a letter that is not hex.
    EXPECT_TRUE (isSha256Hex (" " + goodDigest().toUpperCase() + " "));
    EXPECT_FALSE (isSha256Hex (goodDigest().dropLastCharacters (1)));
    EXPECT_FALSE (isSha256Hex (goodDigest().dropLastCharacters (1) + "g"));
}

// Calls the selection alone. It succeeds for entries without any sha256, so a missing digest is
// not refused at this step; the table above shows checkForUpdates refusing a bad one.
TEST (UpdateCheck, SelectArtifactFieldsAndFallbacks)
{
    UpdateCheckResult r;
    // A leftover value shows that a failed selection clears the result instead of leaving an
    // earlier address in it.
    r.url = "stale";
    EXPECT_FALSE (selectArtifact (juce::JSON::parse ("{\"platforms\": []}"), "linux-x64", r));
    EXPECT_TRUE (r.url.isEmpty());

    // Only family entries exist here, so "linux-x64" has to fall back to "linux". The blanks in
    // the url, the missing format and the oversized size each exercise one default or clean-up.
    const auto m = juce::JSON::parse ("{\"platforms\": {\"windows\": {\"url\": \"https://w\"}, \"linux\": "
                                      "{\"url\": \" https://l \", \"size\": 1e30}}}");
    EXPECT_TRUE (selectArtifact (m, "linux-x64", r));
    EXPECT_EQ (r.platform, "linux");
    EXPECT_EQ (r.url, "https://l");
    EXPECT_EQ (r.format, "zip");
    // 1e30 is beyond any 64-bit integer, so the size is reported as 0 rather than as a converted
    // garbage value.
    EXPECT_EQ (r.size, 0);
    EXPECT_TRUE (selectArtifact (m, "windows-x64", r));
    EXPECT_EQ (r.platform, "windows");
    // r still holds "windows" from the call before, which makes the empty platform below a real
    // check of the reset.
    EXPECT_FALSE (selectArtifact (m, "macos-arm64", r));
    EXPECT_TRUE (r.platform.isEmpty());
}
