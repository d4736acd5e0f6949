#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests of the web clients (free music, GIF search,
// updates, news). It listens on a free port, answers every request through the test's handler
// on a thread per connection, closes each connection after its answer, and records the requests.
// Answers can be slow (chunks with pauses) or endless, so that tests can cancel a client mid-way;
// a client that goes away ends its connection's thread. Destruction stops and joins everything.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvotest
{
class HttpTestServer
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;  // as sent, still escaped
        juce::String query; // after '?', still escaped
        juce::StringPairArray headers;

        // The decoded values of a query parameter, in their order ("+" is a blank).
        juce::StringArray parameters (const juce::String& name) const;
        juce::String parameter (const juce::String& name) const { return parameters (name)[0]; }
        juce::String decodedPath() const { return juce::URL::removeEscapeChars (path); }
    };

    struct Response
    {
        int status = 200;
        juce::String contentType = "application/octet-stream";
        juce::StringPairArray headers;
        juce::MemoryBlock body;
        bool sendContentLength = true;
        juce::int64 declaredLength = -1; // sent as Content-Length instead of the body's size
        bool endless = false;            // after the body, filler bytes until the client leaves
        int chunkBytes = 0;              // 0: the body in one piece
        int chunkDelayMs = 0;            // pause after each chunk

        static Response text (int status, const juce::String& body,
                              const juce::String& type = "application/json");
        static Response redirect (const juce::String& location, int status = 302);
    };

    using Handler = std::function<Response (const Request&)>;

    explicit HttpTestServer (Handler handler);
    ~HttpTestServer();

    int getPort() const noexcept { return port; }
    // "http://127.0.0.1:" and the port.
    juce::String getBaseUrl() const;

    std::vector<Request> getRequests() const;
    // Connections whose answer is still being written.
    int getActiveConnections() const noexcept { return active.load(); }

    void stop();

private:
    void acceptLoop();
    void serve (int socket);
    bool sendAll (int socket, const void* data, size_t size);

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{ false };
    std::atomic<int> active{ 0 };
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::vector<std::thread> connections;
    std::vector<Request> requests;
};
} // namespace kelvotest
