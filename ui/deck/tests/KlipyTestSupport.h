#pragma once

// A GIF service on 127.0.0.1 for the client and window tests: the API root points at the test
// server for the fixture's lifetime, and the handler can be swapped while it runs. GIFs are
// written with giflib in the sizes and frame counts a test needs.

#include "testing/HttpTestServer.h"
#include "ui/deck/KlipyClient.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace klipytest
{
using Server = kelvotest::HttpTestServer;

inline int writeBytes (GifFileType* gif, const GifByteType* data, int n)
{
    auto& out = *static_cast<juce::MemoryBlock*> (gif->UserData);
    out.append (data, (size_t)n);
    return n;
}

// frames frames of width x height, each a different palette entry, delays in hundredths.
inline juce::MemoryBlock writeGif (int width, int height, int frames, int delayHundredths = 2)
{
    juce::MemoryBlock out;
    int error = 0;
    GifFileType* gif = EGifOpen (&out, writeBytes, &error);
    EXPECT_NE (gif, nullptr);
    const GifColorType colours[4] = { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
    ColorMapObject* map = GifMakeMapObject (4, colours);
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, width, height, 2, 0, map);
    std::vector<GifPixelType> row ((size_t)width);
    for (int f = 0; f < frames; ++f)
    {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = delayHundredths;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension (&gcb, ext);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int)n, ext);
        EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
        std::fill (row.begin(), row.end(), (GifPixelType)(f % 4));
        for (int y = 0; y < height; ++y)
            EGifPutLine (gif, row.data(), width);
    }
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out;
}

inline Server::Response bytes (const juce::MemoryBlock& body, int status = 200)
{
    Server::Response r;
    r.status = status;
    r.contentType = "image/gif";
    r.body = body;
    return r;
}

// One result item of the service's answer with a "gif" rendition in "md" and a preview in "xs".
inline juce::String itemJson (const juce::String& id, const juce::String& base,
                              const juce::String& title = "GIF")
{
    return "{\"id\":" + juce::JSON::toString (id) + ",\"title\":" + juce::JSON::toString (title) +
           ",\"file\":{\"md\":{\"gif\":{\"url\":\"" + base + "/gif/" + id +
           "\",\"width\":480,\"height\":270}},\"xs\":{\"gif\":{\"url\":\"" + base + "/preview/" + id +
           "\"}}}}";
}

inline juce::String pageJson (const juce::StringArray& items, bool hasNext)
{
    return "{\"result\":true,\"data\":{\"has_next\":" + juce::String (hasNext ? "true" : "false") +
           ",\"data\":[" + items.joinIntoString (",") + "]}}";
}

struct ServiceFixture : ::testing::Test
{
    std::mutex routeLock;
    Server::Handler route = [] (const Server::Request&) { return Server::Response::text (404, ""); };
    Server server{ [this] (const Server::Request& r)
                   {
                       Server::Handler h;
                       {
                           std::lock_guard<std::mutex> lock (routeLock);
                           h = route;
                       }
                       return h (r);
                   } };

    ServiceFixture() { ::setenv (klipy::apiRootVariable, server.getBaseUrl().toRawUTF8(), 1); }
    ~ServiceFixture() override { ::unsetenv (klipy::apiRootVariable); }

    void setRoute (Server::Handler h)
    {
        std::lock_guard<std::mutex> lock (routeLock);
        route = std::move (h);
    }

    std::vector<Server::Request> requests (const juce::String& pathPart = {}) const
    {
        std::vector<Server::Request> result;
        for (const auto& r : server.getRequests())
            if (r.path.contains (pathPart))
                result.push_back (r);
        return result;
    }
};
} // namespace klipytest
