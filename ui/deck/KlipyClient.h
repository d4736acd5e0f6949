#pragma once

// The conversation with the KLIPY GIF service: one page of trending GIFs or search hits, a text
// GET, a byte fetch that can be cancelled, a download into a file through a ".part" file, and
// the file names of cached GIFs. Free functions without state; any thread, each call blocks its
// thread for the whole exchange.
//
// The service key travels only in the path of the API address and is never logged. Addresses
// taken from answers are fetched over https only (plain http only while the API root is
// overridden through KELVO_KLIPY_URL, as the tests do), never from file: or other schemes.
// Bodies are capped, so an endless or huge answer cannot exhaust memory.

#include "core/WebFetcher.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace klipy
{
inline constexpr const char* apiRootVariable = "KELVO_KLIPY_URL";
inline constexpr const char* defaultApiRoot = "https://api.klipy.com/api/v1";
inline constexpr const char* homePage = "https://klipy.com";

inline constexpr int minPerPage = 8;
inline constexpr int maxPerPage = 50;
inline constexpr int textTimeoutMs = 15000;
inline constexpr int bytesTimeoutMs = 20000;
inline constexpr int maxRedirects = 5;
inline constexpr size_t maxTextBytes = 4u * 1024 * 1024;
// An answer nests about seven levels deep.
inline constexpr int maxAnswerNesting = 32;
inline constexpr size_t maxGifBytes = 32u * 1024 * 1024;
inline constexpr size_t maxThumbnailBytes = 8u * 1024 * 1024;

struct GifItem
{
    juce::String id;
    juce::String title;
    juce::String stillUrl;
    juce::String previewGifUrl;
    juce::String gifUrl;
    int width = 0;
    int height = 0;
};

struct SearchResult
{
    bool ok = false;
    juce::String error;
    std::vector<GifItem> items;
    int page = 1;
    bool hasNext = false;
};

// Shared by a window and its jobs. Once set it stays set: transfers stop before their next
// chunk, and streams opened under it are cancelled at once, so no worker waits for a time-out.
class ClosingFlag : public kelvo::web::FetchCancel
{
public:
    bool isSet() const noexcept { return isCancelled(); }
    void set() { cancel(); }
};

using ShouldCancel = std::function<bool()>;

// KELVO_KLIPY_URL when set, else the public API root; without a trailing slash.
juce::String apiRoot();
// https, or http while the API root is overridden with an http address.
bool isFetchableAddress (const juce::String& url);

SearchResult fetchGifs (const juce::String& apiKey, const juce::String& query, int page, int perPage,
                        ClosingFlag* closing = nullptr);

// The trimmed "url" of the first size in the list that has the format; width and height are
// set from that rendition and left alone when none has it.
juce::String pickRendition (const juce::var& file, const juce::StringArray& sizes, const juce::String& format,
                            int& width, int& height);
juce::String pickRendition (const juce::var& file, const juce::StringArray& sizes,
                            const juce::String& format);

// The body of a 2xx answer (or one without a status); empty otherwise, with the status kept.
juce::String fetchText (const juce::String& url, int& status, ClosingFlag* closing = nullptr);

// The body of a 2xx answer of at most maxBytes; empty on any failure or when cancelled.
juce::MemoryBlock fetchBytes (const juce::String& url, const ShouldCancel& shouldCancel,
                              size_t maxBytes = maxGifBytes, ClosingFlag* closing = nullptr);

// Writes a fetched GIF to target through target + ".part"; false, with neither file written,
// on any failure, on cancelling and for a body that is no GIF.
bool downloadToFile (const juce::String& url, const juce::File& target, const ShouldCancel& shouldCancel,
                     ClosingFlag* closing = nullptr);

// The letters and digits of an id, "item" when none are left.
juce::String safeFileStem (const juce::String& id);
// "klipy_" + stem + ".gif"; where the stem dropped characters, a hash of the whole id follows
// the stem, so that two ids never share a cache file.
juce::String cacheFileName (const juce::String& id);
bool hasGifSignature (const void* data, size_t size);
} // namespace klipy
