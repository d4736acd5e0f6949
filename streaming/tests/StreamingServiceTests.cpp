#include "settings/Settings.h"
#include "streaming/tests/StreamingTestSupport.h"

#include <csignal>

namespace
{
using streaming::StreamingService;
using streamtest::FakeEncoderRun;
using streamtest::ServiceFixture;
using streamtest::waitUntil;

const juce::String fakeEncoder = KELVO_FAKE_ENCODER;

struct ScopedPath
{
    juce::String old = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    explicit ScopedPath (const juce::String& path) { ::setenv ("PATH", path.toRawUTF8(), 1); }
    ~ScopedPath() { ::setenv ("PATH", old.toRawUTF8(), 1); }
};

struct ScopedLowRes
{
    explicit ScopedLowRes (bool on) { settings::daZoLowResMode = on; }
    ~ScopedLowRes() { settings::daZoLowResMode = false; }
};

juce::File makeExecutable (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("#!/bin/true\n");
    f.setExecutePermission (true);
    return f;
}

TEST (ResolveFfmpeg, TypedFileThenBesideTheProgramThenPath)
{
    const auto root = kelvotest::freshFolder ("resolve");
    const auto spaced = makeExecutable (root.getChildFile ("my tools/ffmpeg-5"));
    const auto program = root.getChildFile ("program");
    const auto beside = root.getChildFile ("besides");
    makeExecutable (beside.getChildFile ("ffmpeg"));
    const auto pathA = makeExecutable (root.getChildFile ("a/ffmpeg"));
    const auto pathB = makeExecutable (root.getChildFile ("b/ffmpeg"));
    root.getChildFile ("noexec").createDirectory();
    root.getChildFile ("noexec/ffmpeg").replaceWithText ("not a program");
    program.createDirectory();
    const auto a = root.getChildFile ("a").getFullPathName();
    const auto b = root.getChildFile ("b").getFullPathName();
    const auto noexec = root.getChildFile ("noexec").getFullPathName();

    struct Case
    {
        juce::String typed, path;
        juce::File folder;
        juce::String expected;
    };
    const Case cases[] = {
        { "  \"" + spaced.getFullPathName() + "\"  ", "", program, spaced.getFullPathName() },
        { "'" + spaced.getFullPathName() + "'", "", program, spaced.getFullPathName() },
        { spaced.getParentDirectory().getFullPathName(), a, program, pathA.getFullPathName() }, // a folder
        { "", b + ":" + a, beside, beside.getChildFile ("ffmpeg").getFullPathName() },
        { "/no/such/ffmpeg", " : :" + noexec + ":\"" + b + "\":" + a, program, pathB.getFullPathName() },
        { "", "", program, "" },
        { "", "relative/dir", program, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (streaming::resolveFfmpeg (c.typed, c.path, c.folder), c.expected)
            << c.typed << " | " << c.path;
}

TEST (StreamingService, StartChecksRunInOrderAndLeaveNoSink)
{
    const juce::String found =
        juce::String::fromUTF8 ("FFmpeg wurde nicht gefunden. Bitte den Pfad zu ffmpeg eintragen.");
    const juce::String noUrl = "Streaming-Server/URL fehlt.";
    const juce::String stopped = juce::String::fromUTF8 ("Das Audiogerät läuft nicht.");
    const juce::String icecast =
        juce::String::fromUTF8 ("Icecast/MP3 unterstützt in Kelvo nur Audiostreaming.");
    struct Case
    {
        bool encoder;
        const char* url;
        bool deviceRuns;
        int format, video;
        juce::String expected;
    };
    const Case cases[] = {
        { false, "", false, 2, 1, found },
        { false, "rtmp://h/l", true, 0, 0, found },
        { true, "   ", false, 2, 1, noUrl },
        { true, "rtmp://h/l", false, 2, 1, stopped },
        { true, "icecast://h/m", true, 2, 1, icecast },
        { true, "icecast://h/m", true, 2, 2, icecast },
    };
    const ScopedPath noPath (kelvotest::freshFolder ("emptypath").getFullPathName());
    for (const auto& c : cases)
    {
        ServiceFixture f;
        auto s = f.settingsFor (c.encoder ? fakeEncoder : juce::String ("/no/such/ffmpeg"));
        s.serverUrl = c.url;
        s.format = c.format;
        s.videoSource = c.video;
        f.service->setSettings (s);
        if (!c.deviceRuns)
            f.device->stop();
        EXPECT_FALSE (f.service->start());
        EXPECT_EQ (f.service->getStatus(), StreamingService::error);
        EXPECT_EQ (f.service->getLastError(), c.expected) << c.url;
        EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    }
}

TEST (StreamingService, GoesOnAirOnlyOnceTheEncoderReportsProgress)
{
    FakeEncoderRun run;
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    EXPECT_EQ (f.engine.streamSink.load(), f.service.get());
    EXPECT_FALSE (f.service->start()); // a second start changes nothing
    EXPECT_EQ (f.service->getLastError(), "");

    // Without audio the encoder reports no progress: well past the old 800 ms it still connects.
    EXPECT_FALSE (waitUntil ([&] { return f.service->getStatus() != StreamingService::connecting; }, 1500));
    EXPECT_EQ (f.service->getOnAirSeconds(), 0.0);

    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    EXPECT_TRUE (waitUntil ([&] { return run.frames() > 48000; }, streamtest::waitMs, [&] { f.render(); }));
    EXPECT_EQ (run.badDatagrams(), 0);
    EXPECT_GE (f.service->getOnAirSeconds(), 0.0);
    EXPECT_EQ (f.service->getDroppedFrames(), 0);

    // Settings stay while on air and are taken again after the stop.
    auto other = f.settingsFor (fakeEncoder);
    other.serverUrl = "rtmp://elsewhere/live";
    f.service->setSettings (other);
    EXPECT_EQ (f.service->getSettings().serverUrl, "rtmp://127.0.0.1:1/live");
    f.service->stop();
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
    EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    EXPECT_EQ (f.service->getBufferedFrames(), 0);
    EXPECT_EQ (f.service->getOnAirSeconds(), 0.0);
    EXPECT_TRUE (waitUntil ([&] { return run.ending() == "terminated"; }));
    f.service->setSettings (other);
    EXPECT_EQ (f.service->getSettings().serverUrl, "rtmp://elsewhere/live");
}

TEST (StreamingService, StalledProgressFallsBackToConnecting)
{
    FakeEncoderRun run;
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    f.service->setProgressStallTimeout (300);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    run.cue.replaceWithText ("stall");
    ASSERT_TRUE (f.waitForStatus (StreamingService::connecting));
    EXPECT_EQ (f.service->getOnAirSeconds(), 0.0);
    run.cue.deleteFile();
    f.service->stop();
}

TEST (StreamingService, EncoderEndShowsItsMaskedOutput)
{
    FakeEncoderRun run;
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    run.cue.replaceWithText ("go");
    ASSERT_TRUE (f.waitForStatus (StreamingService::error));
    EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    EXPECT_EQ (f.service->getLastError(),
               juce::String ("FFmpeg wurde beendet:\nrtmp://127.0.0.1:1/live/***: Connection reset by peer"));
    EXPECT_GT (f.service->getOnAirSeconds(), 0.0); // keeps counting until a stop or start

    const auto dropped = f.service->getDroppedFrames();
    f.service->stop(); // from error back to offline, error and count kept
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
    EXPECT_TRUE (f.service->getLastError().startsWith ("FFmpeg wurde beendet:"));
    EXPECT_EQ (f.service->getDroppedFrames(), dropped);
}

TEST (StreamingService, LongOutputKeepsItsLastCharactersWithoutTheKey)
{
    for (const int chars : { 5000, 0 })
    {
        FakeEncoderRun run ("exit");
        ::setenv ("KELVO_FAKE_EXIT_CHARS", juce::String (chars).toRawUTF8(), 1);
        ServiceFixture f;
        f.service->setSettings (f.settingsFor (fakeEncoder));
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (f.waitForStatus (StreamingService::error));
        const auto text = f.service->getLastError();
        if (chars == 0)
        {
            EXPECT_EQ (text, "FFmpeg wurde unerwartet beendet.");
            continue;
        }
        EXPECT_FALSE (text.contains ("SECRET42"));
        EXPECT_TRUE (text.startsWith ("FFmpeg wurde beendet:\n"));
        const auto output = text.fromFirstOccurrenceOf ("\n", false, false);
        EXPECT_EQ (output.length(), 1600);
        EXPECT_TRUE (output.endsWith ("rtmp://127.0.0.1:1/live/***"));
    }
}

TEST (StreamingService, ChattyEncoderIsDrainedAndGoesOnAir)
{
    FakeEncoderRun run ("chatter");
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    f.service->stop();
}

TEST (StreamingService, FullRingDropsTheNewestFramesAndSendsTheRest)
{
    FakeEncoderRun run ("silent");
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    constexpr int pushed = StreamingService::ringCapacity + 1000;
    std::vector<float> left ((size_t)pushed, 0.25f), right ((size_t)pushed, -0.25f);
    f.service->push (left.data(), right.data(), pushed);
    EXPECT_EQ (f.service->getDroppedFrames(), pushed - (StreamingService::ringCapacity - 1));
    f.service->push (nullptr, right.data(), 10);
    f.service->push (left.data(), right.data(), 0);
    EXPECT_EQ (f.service->getDroppedFrames(), pushed - (StreamingService::ringCapacity - 1));
    ASSERT_TRUE (waitUntil ([&] { return f.service->getBufferedFrames() == 0 && run.frames() > 0; }));
    EXPECT_EQ (run.badDatagrams(), 0);
    EXPECT_EQ (f.service->getStatus(), StreamingService::connecting); // silent: never on air
    f.service->stop();
    f.service->push (left.data(), right.data(), 100); // offline: ignored
    EXPECT_EQ (f.service->getBufferedFrames(), 0);
}

TEST (StreamingService, StopInEachStateEndsTheEncoderAndReturnsToOffline)
{
    ServiceFixture f;
    const auto t0 = juce::Time::getMillisecondCounter();
    f.service->stop(); // offline: nothing to wait for
    // Returns before the shortest wait stop() has (for the audio thread's pushes) could run out.
    EXPECT_LT (juce::Time::getMillisecondCounter() - t0, (juce::uint32)StreamingService::pushDrainTimeoutMs);
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);

    for (const int state : { (int)StreamingService::connecting, (int)StreamingService::onAir })
    {
        FakeEncoderRun run (state == StreamingService::connecting ? "silent" : "progress");
        f.service->setSettings (f.settingsFor (fakeEncoder));
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (f.waitForStatus (state));
        ASSERT_TRUE (waitUntil ([&] { return run.args.existsAsFile(); }));
        f.service->stop();
        EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
        EXPECT_EQ (run.ending(), "terminated");
        EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    }
}

TEST (StreamingService, LowResourceModeStreamsAudioOnlyAndWindowCaptureUsesTheWindowId)
{
    {
        const ScopedLowRes low (true);
        FakeEncoderRun run;
        ServiceFixture f;
        auto s = f.settingsFor (fakeEncoder);
        s.format = 2;
        s.videoSource = 1;
        f.service->setSettings (s);
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (waitUntil ([&] { return run.arguments().contains ("-vn"); }));
        EXPECT_FALSE (run.arguments().contains ("x11grab"));
        EXPECT_EQ (f.service->getSettings().videoSource, 1); // the stored choice stays
        f.service->stop();
    }
    FakeEncoderRun run;
    ServiceFixture f;
    auto s = f.settingsFor (fakeEncoder);
    s.videoSource = 2;
    f.service->setSettings (s);
    f.service->setWindowIdProvider ([] { return (juce::uint64)0x3e00007; });
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (waitUntil ([&] { return run.arguments().contains ("x11grab"); }));
    const auto args = run.arguments();
    EXPECT_EQ (args[args.indexOf ("-window_id") + 1], "0x3e00007");
    EXPECT_EQ (args[args.indexOf ("-window_id") + 3],
               juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));
    f.service->stop();
}

TEST (StreamingService, SetSettingsInErrorReplacesTheRecord)
{
    ServiceFixture f;
    auto s = f.settingsFor ("/no/such/ffmpeg");
    const ScopedPath noPath (kelvotest::freshFolder ("emptypath2").getFullPathName());
    f.service->setSettings (s);
    EXPECT_FALSE (f.service->start());
    ASSERT_EQ (f.service->getStatus(), StreamingService::error);
    s.serverUrl = "srt://127.0.0.1:9";
    f.service->setSettings (s);
    EXPECT_EQ (f.service->getSettings().serverUrl, "srt://127.0.0.1:9");
}
} // namespace
