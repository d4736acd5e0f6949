/*
 * Turns a query into a page of GIF entries and fetches the pictures behind them. Text answers go
 * through readText, pictures through fetchBytes, and both take their limits and address check from
 * optionsFor. The search reports failure as a message in its result, while the other fetches
 * report it as an empty value or false. A download is held in memory and checked before the disk
 * is touched, then reaches its target by way of a sibling file.
 */
#include "ui/deck/KlipyClient.h"
#include "core/Utf8.h"

#include "core/JsonGuard.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace klipy
{
namespace
{
constexpr const char* noKey = "kein API-Key";
constexpr const char* noConnection = "keine Verbindung";
// This text and answerTooLarge hold non-ASCII letters and must go through String::fromUTF8; the
// plain String constructor expects ASCII.
constexpr const char* invalidAnswer = "ungültige Antwort";
constexpr const char* apiError = "API-Fehler";
constexpr const char* emptyAnswer = "leere Antwort";
constexpr const char* answerTooLarge = "Antwort zu groß";

// The framework counts arrays as objects too; the answer's objects are JSON objects only.
bool isJsonObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

bool isSuccess (int status)
{
    return status >= 200 && status <= 299;
}

// Trimmed, so a variable holding nothing but blanks counts as not set.
juce::String overriddenRoot()
{
    return kelvo::environmentText (apiRootVariable, {}).trim();
}

// Every hop of every fetch passes the same check.
kelvo::web::FetchOptions optionsFor (int timeoutMs, ClosingFlag* closing, const ShouldCancel& shouldCancel)
{
    // The options keep the bare closing pointer, so the flag must outlive the transfer that uses
    // them.
    kelvo::web::FetchOptions options;
    options.isAllowed = [] (const juce::URL& url) { return isFetchableAddress (url.toString (true)); };
    options.connectTimeoutMs = timeoutMs;
    options.maxRedirects = maxRedirects;
    options.cancel = closing;
    options.shouldStop = shouldCancel;
    return options;
}

// Either source may be null, and a null one never cancels.
bool cancelled (const ShouldCancel& shouldCancel, ClosingFlag* closing)
{
    return (closing != nullptr && closing->isSet()) || (shouldCancel != nullptr && shouldCancel());
}

// An empty return has several causes, which the caller tells apart by tooLarge and status. Both
// are reset first, so nothing from an earlier call is left in them.
juce::String readText (const juce::String& url, int& status, ClosingFlag* closing, bool& tooLarge)
{
    status = 0;
    tooLarge = false;
    auto response = kelvo::web::open (juce::URL (url), optionsFor (textTimeoutMs, closing, {}), status);
    if (response == nullptr)
        return {};
    juce::MemoryBlock body;
    const auto outcome = response->readAll (body, (juce::int64)maxTextBytes);
    tooLarge = outcome == kelvo::web::Response::Body::tooLarge;
    // A body cut short is dropped whole, never handed on in part. Status 0 means that no status is
    // known, and such a body is accepted.
    if (outcome != kelvo::web::Response::Body::complete || (status != 0 && !isSuccess (status)))
        return {};
    return kelvo::stringFromUtf8 (static_cast<const char*> (body.getData()), body.getSize());
}
} // namespace

//==============================================================================
juce::String apiRoot()
{
    auto root = overriddenRoot();
    if (root.isEmpty())
        root = defaultApiRoot;
    // A loop, since the value may end in several slashes; fetchGifs adds its own slash after the
    // root.
    while (root.endsWithChar ('/'))
        root = root.dropLastCharacters (1);
    return root;
}

bool isFetchableAddress (const juce::String& url)
{
    const auto root = overriddenRoot();
    // The root is passed as the test origin only when it is plain http; an override with https
    // passes an empty string, the same as no override.
    return kelvo::web::isSecureOrTestOrigin (juce::URL (url.trim()),
                                             root.startsWithIgnoreCase ("http://") ? root : juce::String());
}

// The order of sizes is the caller's preference. A size that is missing, lacks the format or has a
// blank url is passed over, so with "md", "hd", "sm" and no usable "md" the "hd" rendition is
// taken.
juce::String pickRendition (const juce::var& file, const juce::StringArray& sizes, const juce::String& format,
                            int& width, int& height)
{
    if (!isJsonObject (file))
        return {};
    for (const auto& size : sizes)
    {
        const auto sized = file.getProperty (juce::Identifier (size), {});
        if (!isJsonObject (sized))
            continue;
        const auto rendition = sized.getProperty (juce::Identifier (format), {});
        if (!isJsonObject (rendition))
            continue;
        const auto url = rendition.getProperty ("url", {}).toString().trim();
        if (url.isEmpty())
            continue;
        // Written only once a url is found; a rendition without dimensions yields 0, not the
        // caller's old values.
        width = (int)rendition.getProperty ("width", 0);
        height = (int)rendition.getProperty ("height", 0);
        return url;
    }
    return {};
}

juce::String pickRendition (const juce::var& file, const juce::StringArray& sizes, const juce::String& format)
{
    int width = 0, height = 0;
    return pickRendition (file, sizes, format, width, height);
}

SearchResult fetchGifs (const juce::String& apiKey, const juce::String& query, int page, int perPage,
                        ClosingFlag* closing)
{
    SearchResult result;
    // Page numbers start at 1, so 0 or a negative page asks for page 1. The result carries the
    // corrected number, also when the fetch fails.
    result.page = juce::jmax (1, page);

    const auto key = apiKey.trim();
    if (key.isEmpty())
    {
        result.error = noKey;
        return result;
    }

    const auto terms = query.trim();
    const bool search = terms.isNotEmpty();
    // The key is escaped because it forms one segment of the path. A perPage of 100 is sent as 50,
    // and 3 as 8.
    auto url = juce::URL (apiRoot() + "/" + juce::URL::addEscapeChars (key, false) +
                          (search ? "/gifs/search" : "/gifs/trending"))
                   .withParameter ("per_page", juce::String (juce::jlimit (minPerPage, maxPerPage, perPage)))
                   .withParameter ("page", juce::String (result.page));
    if (search)
        url = url.withParameter ("q", terms);

    int status = 0;
    bool tooLarge = false;
    const auto body = readText (url.toString (true), status, closing, tooLarge);
    if (body.isEmpty())
    {
        // The size is tested first, because an oversized answer can carry status 200 and would
        // otherwise read "HTTP 200". Without a status the message is that of a missing connection,
        // which also covers a cancelled start.
        result.error = tooLarge      ? juce::String::fromUTF8 (answerTooLarge)
                       : status != 0 ? "HTTP " + juce::String (status)
                                     : juce::String (noConnection);
        return result;
    }

    // An answer the framework's parser cannot take safely is no answer.
    const auto json = kelvo::unsafeForJsonParser (body.toRawUTF8(), maxAnswerNesting)
                          ? juce::var()
                          : juce::JSON::parse (body);
    // An answer refused by the nesting guard is a void value here and ends in the same message as
    // broken JSON.
    if (!isJsonObject (json))
    {
        result.error = juce::String::fromUTF8 (invalidAnswer);
        return result;
    }
    // A missing "result" counts as false. The service's own message is preferred over the general
    // one.
    if (!(bool)json.getProperty ("result", false))
    {
        const auto message = json.getProperty ("message", {}).toString();
        result.error = message.isNotEmpty() ? message : juce::String (apiError);
        return result;
    }
    const auto data = json.getProperty ("data", {});
    if (!isJsonObject (data))
    {
        result.error = emptyAnswer;
        return result;
    }

    // The list sits in a "data" member inside the outer "data" object. If it is absent or no
    // array, the result is still ok, with no items.
    result.hasNext = (bool)data.getProperty ("has_next", false);
    if (const auto* items = data.getProperty ("data", {}).getArray())
        for (const auto& element : *items)
        {
            if (!isJsonObject (element))
                continue;
            const auto file = element.getProperty ("file", {});
            GifItem item;
            item.id = element.getProperty ("id", {}).toString().trim();
            item.title = element.getProperty ("title", {}).toString();
            // Small sizes come first for the preview and the still, while the full GIF below
            // starts at "md".
            item.previewGifUrl = pickRendition (file, { "xs", "sm" }, "gif");
            item.stillUrl = pickRendition (file, { "sm", "xs", "md" }, "jpg");
            // Without a jpg the preview GIF stands in; if that is missing too, stillUrl stays
            // empty and the item is still kept.
            if (item.stillUrl.isEmpty())
                item.stillUrl = item.previewGifUrl;
            // Width and height belong to this rendition, not to the preview or the still.
            item.gifUrl = pickRendition (file, { "md", "hd", "sm" }, "gif", item.width, item.height);
            // An entry without a full GIF is dropped, so a page can hold fewer items than were
            // asked for.
            if (item.gifUrl.isNotEmpty())
                result.items.push_back (std::move (item));
        }
    result.ok = true;
    return result;
}

// The size flag is dropped here, so an oversized body looks like an empty one with its status.
juce::String fetchText (const juce::String& url, int& status, ClosingFlag* closing)
{
    bool tooLarge = false;
    return readText (url, status, closing, tooLarge);
}

juce::MemoryBlock fetchBytes (const juce::String& url, const ShouldCancel& shouldCancel, size_t maxBytes,
                              ClosingFlag* closing)
{
    // Asked before the request, so a job cancelled while waiting opens no connection.
    if (cancelled (shouldCancel, closing))
        return {};
    int status = 0;
    juce::MemoryBlock body;
    // An error page is no picture: only a 2xx body counts.
    if (!kelvo::web::fetch (juce::URL (url.trim()), optionsFor (bytesTimeoutMs, closing, shouldCancel),
                            (juce::int64)maxBytes, status, body))
        return {};
    return body;
}

bool downloadToFile (const juce::String& url, const juce::File& target, const ShouldCancel& shouldCancel,
                     ClosingFlag* closing)
{
    const auto bytes = fetchBytes (url, shouldCancel, maxGifBytes, closing);
    // Cancelling is asked again because it may come after the last chunk, when the fetch has
    // already succeeded.
    if (bytes.isEmpty() || cancelled (shouldCancel, closing) ||
        !hasGifSignature (bytes.getData(), bytes.getSize()))
        return false;

    if (!target.getParentDirectory().createDirectory())
        return false;
    // A sibling lies in the target's own directory, so the move need not cross volumes. Readers of
    // target do not see a half-written GIF.
    const auto part = target.getSiblingFile (target.getFileName() + ".part");
    part.deleteFile();
    if (!part.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        part.deleteFile();
        return false;
    }
    // Up to this point an existing target is untouched; the new bytes are already complete in the
    // part file.
    target.deleteFile();
    if (!part.moveFileTo (target))
    {
        part.deleteFile();
        return false;
    }
    return true;
}

juce::String safeFileStem (const juce::String& id)
{
    juce::String stem;
    for (auto p = id.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Separators and dots fall out here, so an id cannot lead out of the cache directory:
        // "../a b" becomes "ab".
        if (std::iswalnum ((wint_t)(c & 0xffff)) != 0)
            stem += c;
    }
    return stem.isEmpty() ? juce::String ("item") : stem;
}

juce::String cacheFileName (const juce::String& id)
{
    const auto stem = safeFileStem (id);
    // The id "a1" gives "klipy_a1.gif", while "a-1" has the same stem but differs from it and so
    // gets the hash.
    const auto unique = stem == id ? stem : stem + "_" + juce::String::toHexString (id.hashCode64());
    return "klipy_" + unique + ".gif";
}

bool hasGifSignature (const void* data, size_t size)
{
    // The length is tested before the compare, which reads six bytes. Only the header is checked,
    // so a damaged GIF can still pass.
    return data != nullptr && size >= 6 &&
           (std::memcmp (data, "GIF87a", 6) == 0 || std::memcmp (data, "GIF89a", 6) == 0);
}
} // namespace klipy
