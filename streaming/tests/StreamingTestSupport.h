#pragma once

// A service on an engine that renders through the test audio device, with the fake encoder
// (FakeEncoder.cpp) configured through the environment that the service's child inherits.

#include "audio/AudioEngine.h"
#include "streaming/StreamingService.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamtest
{
inline constexpr int waitMs = 20000;

// A port on 127.0.0.1 that nobody uses right now.
inline int freePort (int type = SOCK_DGRAM)
{
    const int s = ::socket (AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (s, (sockaddr*)&a, sizeof (a));
    socklen_t length = sizeof (a);
    ::getsockname (s, (sockaddr*)&a, &length);
    ::close (s);
    return ntohs (a.sin_port);
}

// Waits without the message loop; the service needs none.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = waitMs,
                       const std::function<void()>& eachPass = {})
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (eachPass)
            eachPass();
        else
            juce::Thread::sleep (2);
    }
    return true;
}

struct FakeEncoderRun
{
    juce::File folder = kelvotest::freshFolder ("encoder");
    juce::File report = folder.getChildFile ("report");
    juce::File cue = folder.getChildFile ("cue");
    juce::File args = folder.getChildFile ("args");
    juce::File record = folder.getChildFile ("record");

    // With recording, the encoder keeps the bytes of its audio input in record (the real
    // encoder of mode "ffmpeg": as a float WAV file).
    explicit FakeEncoderRun (const char* mode = "progress", bool recording = false)
    {
        ::setenv ("KELVO_FAKE_MODE", mode, 1);
        ::setenv ("KELVO_FAKE_REPORT", report.getFullPathName().toRawUTF8(), 1);
        ::setenv ("KELVO_FAKE_CUE", cue.getFullPathName().toRawUTF8(), 1);
        ::setenv ("KELVO_FAKE_ARGS", args.getFullPathName().toRawUTF8(), 1);
        if (recording)
            ::setenv ("KELVO_FAKE_RECORD", record.getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("KELVO_FAKE_RECORD");
    }

    // Whether the encoder has begun to read its audio input.
    bool reading() const { return report.existsAsFile(); }
    int pid() const { return report.withFileExtension ("pid").loadFileAsString().trim().getIntValue(); }

    juce::int64 frames() const
    {
        return report.loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    }
    juce::int64 badSamples() const
    {
        return report.loadFileAsString().fromFirstOccurrenceOf (" ", false, false).trim().getLargeIntValue();
    }
    juce::String ending() const { return report.withFileExtension ("end").loadFileAsString().trim(); }
    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        lines.addLines (args.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};

struct ServiceFixture
{
    static constexpr const char* key = "sk_live_SECRET42";

    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device =
        kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256, 48000.0 });
    std::unique_ptr<streaming::StreamingService> service = streaming::makeStreamingService (engine);

    streaming::StreamingSettings settingsFor (const juce::String& encoder)
    {
        streaming::StreamingSettings s;
        s.ffmpegPath = encoder;
        s.serverUrl = "rtmp://127.0.0.1:1/live";
        s.streamKey = key;
        return s;
    }

    // The audio thread's part, played by the test: one device buffer.
    void render() { device->process(); }
    // One buffer at about the pace a sound card asks for it (256 frames at 48 kHz are 5.3 ms):
    // a test that renders faster than that on a loaded machine outruns the encoder it feeds.
    void renderAtDevicePace()
    {
        render();
        juce::Thread::sleep (5);
    }
    bool waitForStatus (int wanted, int timeoutMs = waitMs)
    {
        return waitUntil ([&] { return service->getStatus() == wanted; }, timeoutMs,
                          [&]
                          {
                              render();
                              juce::Thread::sleep (1);
                          });
    }
};
} // namespace streamtest
