/*
 * Serves scripted HTTP answers to clients on the same machine. One thread accepts connections and
 * starts another for each, which reads a request head, records it, asks the handler for a response
 * and writes that out. The mutex guards the recorded requests and the list of connection threads,
 * while an atomic flag tells all loops to end. Waits are cut into short slices so that stop() can
 * join the threads soon after raising the flag.
 */
#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kelvotest
{
namespace
{
// Longest single wait for a socket before a loop looks at the stop flag again.
constexpr int pollMs = 50;
constexpr size_t maxRequestHeadBytes = 64 * 1024;
constexpr int requestReadTimeoutMs = 10000;
constexpr size_t fillerChunkBytes = 16 * 1024;

juce::String reasonPhrase (int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

juce::StringArray HttpTestServer::Request::parameters (const juce::String& name) const
{
    juce::StringArray values;
    // The query is split while still escaped, so an escaped separator stays inside its value:
    // "q=a%26b&q=c" gives "a&b" and "c" for q.
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
    {
        const auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        // A pair without "=" counts as a key with an empty value.
        if (key == name)
            values.add (juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    }
    return values;
}

HttpTestServer::Response HttpTestServer::Response::text (int status, const juce::String& body,
                                                         const juce::String& type)
{
    Response r;
    r.status = status;
    r.contentType = type;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    return r;
}

HttpTestServer::Response HttpTestServer::Response::redirect (const juce::String& location, int status)
{
    Response r;
    r.status = status;
    r.headers.set ("Location", location);
    return r;
}

HttpTestServer::HttpTestServer (Handler h) : handler (std::move (h))
{
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    jassert (listener >= 0);
    const int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0; // any free port
    // On failure the port stays 0 and no thread starts; stop() copes with both.
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        ::listen (listener, 16) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }
    // Port 0 let the system choose, so the real number has to be asked for after binding.
    socklen_t length = sizeof (address);
    ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    port = ntohs (address.sin_port);
    acceptThread = std::thread ([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    stop();
}

juce::String HttpTestServer::getBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

std::vector<HttpTestServer::Request> HttpTestServer::getRequests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

void HttpTestServer::stop()
{
    // The order matters: the flag ends the loops, and joining the accept thread first means no
    // connection can be added while the list is emptied. A second call finds nothing left to join
    // or close, so the destructor may follow an explicit stop().
    stopping.store (true);
    if (acceptThread.joinable())
        acceptThread.join();
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The threads are joined outside the lock because serve() takes the same mutex to record
        // its request; joining while holding it could deadlock.
        toJoin.swap (connections);
    }
    for (auto& t : toJoin)
        t.join();
    if (listener >= 0)
    {
        ::close (listener);
        listener = -1;
    }
}

void HttpTestServer::acceptLoop()
{
    while (!stopping.load())
    {
        pollfd p{ listener, POLLIN, 0 };
        if (::poll (&p, 1, pollMs) <= 0)
            continue;
        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock (mutex);
        // Counted before the thread exists, so an accepted connection shows as active at once.
        // Finished threads stay in the list until stop() joins them.
        active.fetch_add (1);
        connections.emplace_back (
            [this, client]
            {
                // serve() returns early in several places, so the socket is closed here for all of
                // them.
                serve (client);
                ::close (client);
                active.fetch_sub (1);
            });
    }
}

bool HttpTestServer::sendAll (int socket, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        if (stopping.load())
            return false;
        pollfd p{ socket, POLLOUT, 0 };
        if (::poll (&p, 1, pollMs) <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A send may take only part of the data, so the loop goes
        // on with the rest.
        const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false; // the client went away
        bytes += sent;
        size -= (size_t)sent;
    }
    return true;
}

void HttpTestServer::serve (int socket)
{
    std::string head;
    // One deadline covers the whole head, so a client trickling single bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (requestReadTimeoutMs);
    while (head.find ("\r\n\r\n") == std::string::npos)
    {
        // The size is tested before each read of up to 4096 bytes, so a head can reach 65536 +
        // 4096 = 69632 bytes before it is refused.
        if (stopping.load() || head.size() > maxRequestHeadBytes ||
            std::chrono::steady_clock::now() > deadline)
            return;
        pollfd p{ socket, POLLIN, 0 };
        if (::poll (&p, 1, pollMs) <= 0)
            continue;
        char buffer[4096];
        const auto got = ::recv (socket, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return;
        head.append (buffer, (size_t)got);
    }

    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (head.data(), (int)head.size()));
    Request request;
    // "GET /a?b=c HTTP/1.1" gives the method GET, the path "/a" and the query "b=c". Missing parts
    // come out as empty strings, because StringArray accepts an index out of range.
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    request.method = requestLine[0];
    const auto target = requestLine[1];
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    request.query = target.fromFirstOccurrenceOf ("?", false, false);
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].contains (":"))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    {
        // Recorded before the handler runs, so a test that has its answer also finds the request
        // in the list. The lock is released first; handlers can therefore run on several
        // connection threads at once.
        std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (request);
    }

    const auto response = handler (request);
    juce::String out;
    out << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n";
    out << "Content-Type: " << response.contentType << "\r\n";
    out << "Connection: close\r\n";
    // A declared length may differ from the body: 100 declared with 10 sent leaves the client 90
    // bytes short when the connection closes. Without the header, the close alone marks the end.
    if (response.sendContentLength && !response.endless)
        out << "Content-Length: "
            << (response.declaredLength >= 0 ? response.declaredLength : (juce::int64)response.body.getSize())
            << "\r\n";
    for (const auto& key : response.headers.getAllKeys())
        out << key << ": " << response.headers[key] << "\r\n";
    out << "\r\n";
    if (!sendAll (socket, out.toRawUTF8(), out.getNumBytesAsUTF8()))
        return;

    const auto* body = static_cast<const char*> (response.body.getData());
    const size_t size = response.body.getSize();
    // A body of 10 bytes in chunks of 4 goes out as 4, 4 and 2.
    const size_t chunk = response.chunkBytes > 0 ? (size_t)response.chunkBytes : std::max<size_t> (size, 1);
    auto pause = [&]
    {
        // Sleeps in steps of 10 ms to notice a stop, so a delay of 25 ms becomes 30.
        for (int waited = 0; waited < response.chunkDelayMs && !stopping.load(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };
    for (size_t pos = 0; pos < size; pos += chunk)
    {
        if (!sendAll (socket, body + pos, std::min (chunk, size - pos)))
            return;
        pause();
    }

    if (response.endless)
    {
        const std::vector<char> filler (
            response.chunkBytes > 0 ? (size_t)response.chunkBytes : fillerChunkBytes, 'x');
        // Ends when the server stops or a send fails because the client has left.
        while (!stopping.load() && sendAll (socket, filler.data(), filler.size()))
            pause();
    }
    ::shutdown (socket, SHUT_WR);
}
} // namespace kelvotest
