#pragma once

// Bounded GETs for the update manifest, the news page and its pictures. Only https is fetched
// (plain http only on the origin of KELVO_UPDATE_URL, as the tests use it); redirects are
// followed by hand, at most five and only to http(s); the answer must be 2xx and no larger
// than the caller's cap. A FetchCancel ends a transfer from another thread at once.

#include "core/WebFetcher.h"

#include <juce_core/juce_core.h>

namespace kelvo::updates
{
inline constexpr const char* baseUrlVariable = "KELVO_UPDATE_URL";
// The product web site; the update manifest and the news page live below it.
inline constexpr const char* defaultBaseUrl = "https://kelvo.pro";
inline constexpr int connectTimeoutMs = 15000;
inline constexpr int maxRedirects = kelvo::web::defaultMaxRedirects;

// KELVO_UPDATE_URL when set, else the product web site; without a trailing slash.
juce::String productBaseUrl();
// The host part of productBaseUrl(), for the site link's text.
juce::String productHost();

// https, or http on the origin of an overriding KELVO_UPDATE_URL.
bool isAllowedAddress (const juce::URL& url);

// Ends the transfers under it from any thread (see core/WebFetcher.h).
using FetchCancel = kelvo::web::FetchCancel;

struct FetchRequest
{
    juce::String address;
    juce::String extraHeaders;
    juce::int64 maxBytes = 0;
};

// True with the whole body when the final answer was 2xx and within the cap. status is the
// last answer's status, 0 when none came.
bool fetchBody (const FetchRequest& request, int& status, juce::MemoryBlock& body,
                FetchCancel* cancel = nullptr);
} // namespace kelvo::updates
