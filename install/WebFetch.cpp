/*
 * Binds the general fetcher to the product's base address and limits. The environment override is
 * read anew on each call, and both the base address and the address test go by it. fetchBody hands
 * that test to the fetcher as a callback.
 */
#include "install/WebFetch.h"
#include "core/Utf8.h"

namespace kelvo::updates
{
namespace
{
juce::String withoutTrailingSlashes (juce::String url)
{
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return url;
}
} // namespace

juce::String productBaseUrl()
{
    auto url = kelvo::environmentText (baseUrlVariable, {}).trim();
    // Trimming comes before the empty test, so an override of blanks counts as unset.
    return withoutTrailingSlashes (url.isEmpty() ? juce::String (defaultBaseUrl) : url);
}

juce::String productHost()
{
    return juce::URL (productBaseUrl()).getDomain();
}

bool isAllowedAddress (const juce::URL& url)
{
    return kelvo::web::isSecureOrTestOrigin (url, kelvo::environmentText (baseUrlVariable, {}));
}

bool fetchBody (const FetchRequest& request, int& status, juce::MemoryBlock& body, FetchCancel* cancel)
{
    kelvo::web::FetchOptions options;
    options.isAllowed = [] (const juce::URL& url) { return isAllowedAddress (url); };
    options.connectTimeoutMs = connectTimeoutMs;
    options.maxRedirects = maxRedirects;
    options.extraHeaders = request.extraHeaders;
    options.cancel = cancel;
    return kelvo::web::fetch (juce::URL (request.address), options, request.maxBytes, status, body);
}
} // namespace kelvo::updates
