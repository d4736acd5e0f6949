#include "install/WebFetch.h"

#include <vector>

namespace kelvo::updates
{
namespace
{
constexpr int readChunkBytes = 16384;

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

juce::String withoutTrailingSlashes (juce::String url)
{
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return url;
}

int effectivePort (const juce::URL& url)
{
    if (url.getPort() > 0)
        return url.getPort();
    return url.getScheme().equalsIgnoreCase ("https") ? 443 : 80;
}

// The address a Location header points to, or empty for anything but an absolute http(s)
// address or a path on the same server.
juce::String resolveLocation (const juce::URL& from, const juce::String& location)
{
    const auto lower = location.toLowerCase();
    if (lower.startsWith ("http://") || lower.startsWith ("https://"))
        return location;
    if (location.startsWith ("//"))
        return from.getScheme() + ":" + location;
    if (location.startsWith ("/"))
        return from.getScheme() + "://" + from.getDomain() +
               (from.getPort() > 0 ? ":" + juce::String (from.getPort()) : juce::String()) + location;
    return {};
}
} // namespace

juce::String productBaseUrl()
{
    auto url = juce::SystemStats::getEnvironmentVariable (baseUrlVariable, {}).trim();
    return withoutTrailingSlashes (url.isEmpty() ? juce::String (defaultBaseUrl) : url);
}

juce::String productHost()
{
    return juce::URL (productBaseUrl()).getDomain();
}

bool isAllowedAddress (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    if (url.getDomain().isEmpty())
        return false;
    if (scheme == "https")
        return true;
    if (scheme != "http")
        return false;
    const auto override = juce::SystemStats::getEnvironmentVariable (baseUrlVariable, {}).trim();
    if (override.isEmpty())
        return false;
    const juce::URL origin (override);
    return origin.getScheme().equalsIgnoreCase ("http") &&
           origin.getDomain().equalsIgnoreCase (url.getDomain()) &&
           effectivePort (origin) == effectivePort (url);
}

void FetchCancel::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

// Makes one stream cancellable for as long as it lives; registered before it connects.
class StreamRegistration
{
public:
    StreamRegistration (FetchCancel* c, juce::WebInputStream& stream) : cancel (c)
    {
        if (cancel == nullptr)
            return;
        const juce::ScopedLock sl (cancel->lock);
        cancel->current = &stream;
        if (cancel->cancelled)
            stream.cancel();
    }
    ~StreamRegistration()
    {
        if (cancel == nullptr)
            return;
        const juce::ScopedLock sl (cancel->lock);
        cancel->current = nullptr;
    }

private:
    FetchCancel* cancel;
};

bool fetchBody (const FetchRequest& request, int& status, juce::MemoryBlock& body, FetchCancel* cancel)
{
    status = 0;
    body.reset();
    juce::URL url (request.address);
    for (int hop = 0;; ++hop)
    {
        if (!isAllowedAddress (url) || (cancel != nullptr && cancel->isCancelled()))
            return false;

        juce::WebInputStream web (url, false);
        web.withConnectionTimeout (connectTimeoutMs).withNumRedirectsToFollow (0);
        if (request.extraHeaders.isNotEmpty())
            web.withExtraHeaders (request.extraHeaders);
        const StreamRegistration registration (cancel, web);
        if (!web.connect (nullptr))
        {
            status = web.getStatusCode();
            return false;
        }
        status = web.getStatusCode();
        if (isRedirect (status))
        {
            if (hop >= maxRedirects)
                return false;
            const auto next = resolveLocation (url, web.getResponseHeaders()["Location"].trim());
            if (next.isEmpty())
                return false;
            url = juce::URL (next);
            continue;
        }
        if (status < 200 || status > 299 || web.getTotalLength() > request.maxBytes)
            return false;

        juce::MemoryOutputStream out;
        std::vector<char> buffer ((size_t)readChunkBytes);
        for (;;)
        {
            if (cancel != nullptr && cancel->isCancelled())
                return false;
            const int got = web.read (buffer.data(), readChunkBytes);
            if (got <= 0)
                break;
            out.write (buffer.data(), (size_t)got);
            if ((juce::int64)out.getDataSize() > request.maxBytes)
                return false;
        }
        if (web.isError() || (cancel != nullptr && cancel->isCancelled()))
            return false;
        body = out.getMemoryBlock();
        return true;
    }
}
} // namespace kelvo::updates
