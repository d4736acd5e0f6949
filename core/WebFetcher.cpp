/*
 * Fetches go through fetch, which has open follow the redirects and hand back a Response, then has
 * that Response read its body under the byte cap. Each pass of the loop in open checks the
 * address, registers a new stream with the FetchCancel, connects, and either returns the answer or
 * resolves Location into the next address. The URL helpers above it work on strings and do no
 * network access. FetchCancel and Response share raw stream pointers, so a stream must leave the
 * cancel's list before it is freed.
 */
#include "core/WebFetcher.h"

#include <algorithm>

namespace kelvo::web
{
namespace
{
int effectivePort (const juce::URL& url)
{
    if (url.getPort() > 0)
        return url.getPort();
    return url.getScheme().equalsIgnoreCase ("https") ? 443 : 80;
}
} // namespace

// Other 3xx codes, such as 304, count as final answers: open returns them and fetch then refuses
// them as not 2xx.
bool isRedirectStatus (int status) noexcept
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isSuccessStatus (int status) noexcept
{
    return status >= 200 && status <= 299;
}

bool isSecureOrTestOrigin (const juce::URL& url, const juce::String& testOrigin)
{
    const auto scheme = url.getScheme().toLowerCase();
    if (url.getDomain().isEmpty())
        return false;
    if (scheme == "https")
        return true;
    if (scheme != "http" || testOrigin.trim().isEmpty())
        return false;
    const juce::URL origin (testOrigin.trim());
    return origin.getScheme().equalsIgnoreCase ("http") &&
           origin.getDomain().equalsIgnoreCase (url.getDomain()) &&
           effectivePort (origin) == effectivePort (url);
}

namespace
{
// RFC 3986, 5.2.4: "." and ".." segments of a path taken out.
juce::String removeDotSegments (juce::String input)
{
    juce::String output;
    // Cuts the output at its last slash. With no slash the index is -1, which jmax turns into 0,
    // so ".." at the root leaves the output empty.
    const auto dropLastSegment = [&output]
    { output = output.substring (0, juce::jmax (0, output.lastIndexOfChar ('/'))); };
    // Each pass shortens the input or rewrites it to "/". For "/a/b/../c" the output grows to
    // "/a/b", drops back to "/a" at "/../c", and ends as "/a/c".
    while (input.isNotEmpty())
    {
        if (input.startsWith ("../"))
            input = input.substring (3);
        else if (input.startsWith ("./"))
            input = input.substring (2);
        else if (input.startsWith ("/./"))
            input = input.substring (2);
        else if (input == "/.")
            input = "/";
        else if (input.startsWith ("/../"))
        {
            // Removes only "/..", keeping the slash that starts the next segment.
            input = input.substring (3);
            dropLastSegment();
        }
        else if (input == "/..")
        {
            input = "/";
            dropLastSegment();
        }
        else if (input == "." || input == "..")
            input.clear();
        else
        {
            // The search starts at 1 because a segment carries its own leading slash. From 0 it
            // would find that slash, move nothing and loop for ever.
            const int next = input.indexOfChar (1, '/');
            const int end = next < 0 ? input.length() : next;
            output << input.substring (0, end);
            input = input.substring (end);
        }
    }
    return output;
}

// The "scheme://authority" of an absolute http(s) address, and the path and query after it.
struct Parts
{
    juce::String origin, path, query;
};

Parts split (const juce::String& address)
{
    Parts parts;
    auto rest = address.upToFirstOccurrenceOf ("#", false, false);
    const int authority = rest.indexOf ("://") + 3;
    const int pathStart = rest.indexOfAnyOf ("/?", authority);
    parts.origin = pathStart < 0 ? rest : rest.substring (0, pathStart);
    rest = pathStart < 0 ? juce::String() : rest.substring (pathStart);
    parts.path = rest.upToFirstOccurrenceOf ("?", false, false);
    parts.query = rest.fromFirstOccurrenceOf ("?", true, false);
    return parts;
}
} // namespace

juce::String resolveLocation (const juce::URL& from, const juce::String& location)
{
    // A reference resolved against the address it came from as RFC 3986 (5.2) says; the
    // fragment is left out, as it is never sent.
    const auto reference = location.upToFirstOccurrenceOf ("#", false, false);
    if (reference.isEmpty())
        return {};
    const auto colon = reference.indexOfChar (':');
    const auto firstDelimiter = reference.indexOfAnyOf ("/?");
    if (colon > 0 && (firstDelimiter < 0 || colon < firstDelimiter))
    {
        // It names its scheme: only http(s) is followed.
        const auto scheme = reference.substring (0, colon).toLowerCase();
        return scheme == "http" || scheme == "https" ? reference : juce::String();
    }
    const auto base = split (from.toString (true));
    if (reference.startsWith ("//"))
        return from.getScheme() + ":" + reference;

    const auto path = reference.upToFirstOccurrenceOf ("?", false, false);
    const auto query = reference.fromFirstOccurrenceOf ("?", true, false);
    if (path.isEmpty())
        return base.origin + base.path + (query.isNotEmpty() ? query : base.query);
    if (path.startsWith ("/"))
        return base.origin + removeDotSegments (path) + query;
    // A relative path replaces what follows the base's last slash: "c" against "/a/b" gives
    // "/a/c".
    const auto merged = base.path.isEmpty()
                            ? "/" + path
                            : base.path.substring (0, base.path.lastIndexOfChar ('/') + 1) + path;
    return base.origin + removeDotSegments (merged) + query;
}

bool isSameOrigin (const juce::URL& a, const juce::URL& b)
{
    return a.getScheme().equalsIgnoreCase (b.getScheme()) && a.getDomain().equalsIgnoreCase (b.getDomain()) &&
           effectivePort (a) == effectivePort (b);
}

//==============================================================================
void FetchCancel::cancel()
{
    // The lock is held while the streams are cancelled, so removeStream waits and no stream in the
    // list can be freed during the loop. Setting the flag under it means a stream is either
    // refused by addStream or reached here.
    std::lock_guard<std::mutex> lock (mutex);
    cancelled.store (true);
    for (auto* stream : streams)
        stream->cancel();
}

bool FetchCancel::addStream (juce::WebInputStream* stream)
{
    std::lock_guard<std::mutex> lock (mutex);
    if (cancelled.load())
        return false;
    streams.push_back (stream);
    return true;
}

void FetchCancel::removeStream (juce::WebInputStream* stream)
{
    std::lock_guard<std::mutex> lock (mutex);
    streams.erase (std::remove (streams.begin(), streams.end(), stream), streams.end());
}

//==============================================================================
Response::Response (std::unique_ptr<juce::WebInputStream> s, const FetchOptions& o, int st)
    : stream (std::move (s)), cancel (o.cancel), shouldStop (o.shouldStop), status (st)
{
}

Response::~Response()
{
    // This body runs before the members are destroyed, so the stream is off the list before it is
    // freed.
    if (cancel != nullptr)
        cancel->removeStream (stream.get());
}

bool Response::isStopped() const
{
    return (cancel != nullptr && cancel->isCancelled()) || (shouldStop != nullptr && shouldStop());
}

// A negative result from the stream also becomes 0, so a caller needs isError and isStopped to
// tell a failure from the end.
int Response::read (void* buffer, int maxBytes)
{
    if (isStopped())
        return 0;
    return std::max (0, stream->read (buffer, maxBytes));
}

Response::Body Response::readAll (juce::MemoryBlock& into, juce::int64 maxBytes)
{
    const auto total = stream->getTotalLength();
    // An unannounced length is -1 and passes here; the check in the loop then enforces the cap.
    if (total > maxBytes)
        return Body::tooLarge;
    juce::HeapBlock<char> chunk ((size_t)readChunkBytes);
    // Appends to what the block already holds, and those bytes count towards maxBytes as well.
    juce::MemoryOutputStream out (into, true);
    for (;;)
    {
        if (isStopped())
            return Body::failed;
        const int got = stream->read (chunk.get(), readChunkBytes);
        if (got <= 0)
            break;
        // Tested before writing, so the block never grows past the cap: with a cap of 100000, a
        // second full chunk would make 131072 and is refused.
        if ((juce::int64)out.getDataSize() + got > maxBytes)
            return Body::tooLarge;
        out.write (chunk.get(), (size_t)got);
    }
    out.flush();
    // A stopped or broken transfer is no body, whatever arrived before.
    return isStopped() || stream->isError() ? Body::failed : Body::complete;
}

//==============================================================================
std::unique_ptr<Response> open (const juce::URL& first, const FetchOptions& options, int& status)
{
    status = 0;
    juce::URL url (first);
    bool sameOrigin = true;
    for (int hop = 0;; ++hop)
    {
        if (options.isAllowed == nullptr || !options.isAllowed (url))
            return nullptr;
        if ((options.cancel != nullptr && options.cancel->isCancelled()) ||
            (options.shouldStop != nullptr && options.shouldStop()))
            return nullptr;

        auto stream = std::make_unique<juce::WebInputStream> (url, false);
        // With no redirects followed by the stream itself, a 3xx answer comes back here and its
        // target has to pass isAllowed first.
        stream->withConnectionTimeout (options.connectTimeoutMs).withNumRedirectsToFollow (0);
        // The caller's headers (a key, say) go to the first address's server only, as browsers
        // do with credentials: a hop elsewhere, and every hop after it, goes without them.
        sameOrigin = sameOrigin && isSameOrigin (url, first);
        if (options.extraHeaders.isNotEmpty() && sameOrigin)
            stream->withExtraHeaders (options.extraHeaders);
        // Registered before it connects, so that a cancel always reaches it.
        if (options.cancel != nullptr && !options.cancel->addStream (stream.get()))
            return nullptr;
        // The Response takes over the registered stream before connecting, so every return below
        // unregisters it through the destructor.
        auto response = std::unique_ptr<Response> (new Response (std::move (stream), options, 0));
        const bool connected = response->stream->connect (nullptr);
        status = response->stream->getStatusCode();
        response->status = status;
        if (!connected || response->isStopped())
            return nullptr;
        if (!isRedirectStatus (status))
            return response;
        // hop counts the redirects already followed: a limit of 5 allows six requests, and a limit
        // of 0 refuses the first redirect.
        if (hop >= options.maxRedirects)
            return nullptr;
        // Resolved against the current hop's address, not the first one. A missing header reads as
        // empty and ends the fetch.
        const auto next = resolveLocation (url, response->stream->getResponseHeaders()["Location"].trim());
        if (next.isEmpty())
            return nullptr;
        url = juce::URL (next);
    }
}

bool fetch (const juce::URL& url, const FetchOptions& options, juce::int64 maxBytes, int& status,
            juce::MemoryBlock& body, bool* tooLarge)
{
    // Emptied first because readAll appends and counts existing bytes against the cap.
    body.reset();
    if (tooLarge != nullptr)
        *tooLarge = false;
    auto response = open (url, options, status);
    if (response == nullptr || !isSuccessStatus (status))
        return false;
    const auto outcome = response->readAll (body, maxBytes);
    if (tooLarge != nullptr)
        *tooLarge = outcome == Response::Body::tooLarge;
    if (outcome != Response::Body::complete)
    {
        // Drops the partial bytes that readAll leaves behind when it stops early.
        body.reset();
        return false;
    }
    return true;
}
} // namespace kelvo::web
