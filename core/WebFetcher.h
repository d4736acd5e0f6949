#pragma once

// The one way the program GETs from the web (update manifest, news page and pictures, GIF
// search, free music). Redirects are followed by hand, so the caller's address check runs on
// the first address and on every hop; only http(s) locations are followed, at most a bounded
// number; connects time out; bodies are capped. A FetchCancel ends the transfers under it from
// any other thread at once. Any thread but the message thread: each call blocks for its exchange.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo::web
{
inline constexpr int defaultMaxRedirects = 5;
inline constexpr int defaultConnectTimeoutMs = 15000;
inline constexpr int readChunkBytes = 65536;

bool isRedirectStatus (int status) noexcept;
bool isSuccessStatus (int status) noexcept;

// https with a host; plain http only on the origin (host and port) of testOrigin, an http
// address that an environment variable put in place of a service's own so that tests can serve
// it from 127.0.0.1. Nothing else (file:, ftp:, data:, ...) ever.
bool isSecureOrTestOrigin (const juce::URL& url, const juce::String& testOrigin);

// The absolute address a Location header leads to from `from`, a reference resolved as RFC 3986
// says (relative paths, "..", a query alone), without its fragment; empty for an empty location
// and for any scheme but http(s).
juce::String resolveLocation (const juce::URL& from, const juce::String& location);

// Same scheme, host and port.
bool isSameOrigin (const juce::URL& a, const juce::URL& b);

// Shared by a window or a check and its transfers. Once cancelled it stays so: open streams
// stop at once and later fetches under it fail without connecting.
class FetchCancel
{
public:
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }

    // False (and nothing kept) when already cancelled.
    bool addStream (juce::WebInputStream* stream);
    void removeStream (juce::WebInputStream* stream);

private:
    std::atomic<bool> cancelled{ false };
    std::mutex mutex;
    std::vector<juce::WebInputStream*> streams;
};

struct FetchOptions
{
    // Asked for the first address and for every redirect target; empty refuses everything.
    std::function<bool (const juce::URL&)> isAllowed;
    int connectTimeoutMs = defaultConnectTimeoutMs;
    int maxRedirects = defaultMaxRedirects;
    // Sent to the first address's server only, not after a hop to another one.
    juce::String extraHeaders;
    FetchCancel* cancel = nullptr;
    // Polled between reads, beside the cancel (a worker thread's exit request, say).
    std::function<bool()> shouldStop;
};

// An answer that is not a redirect, its body not read yet. Registered with the options' cancel
// for as long as it lives.
class Response
{
public:
    ~Response();

    int getStatus() const noexcept { return status; }
    // The announced body length, -1 when none was sent.
    juce::int64 getTotalLength() { return stream->getTotalLength(); }
    bool isStopped() const;

    enum class Body
    {
        complete,
        tooLarge,
        failed // stopped, cancelled or broken off
    };
    // The whole rest of the body, at most maxBytes (an announced larger length fails at once).
    Body readAll (juce::MemoryBlock& into, juce::int64 maxBytes);
    // One read for transfers that go elsewhere than memory: the bytes read, 0 at the end or
    // when stopped.
    int read (void* buffer, int maxBytes);
    // The transfer broke off (after reads ended).
    bool isError() { return stream->isError(); }

private:
    friend std::unique_ptr<Response> open (const juce::URL&, const FetchOptions&, int&);
    Response (std::unique_ptr<juce::WebInputStream> s, const FetchOptions& o, int st);

    std::unique_ptr<juce::WebInputStream> stream;
    FetchCancel* cancel;
    std::function<bool()> shouldStop;
    int status;
};

// Opens url and follows its redirects. Null when an address is refused, a connection fails, a
// redirect leads nowhere or past the limit, or the fetch is cancelled. status is the last
// answer's status code, 0 when none came.
std::unique_ptr<Response> open (const juce::URL& url, const FetchOptions& options, int& status);

// The whole body of a 2xx answer of at most maxBytes; false otherwise, with tooLarge set when
// the cap was the reason.
bool fetch (const juce::URL& url, const FetchOptions& options, juce::int64 maxBytes, int& status,
            juce::MemoryBlock& body, bool* tooLarge = nullptr);
} // namespace kelvo::web
