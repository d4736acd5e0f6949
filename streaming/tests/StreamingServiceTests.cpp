#include "settings/MessageTranslation.h"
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
        { true, "icecast://h/l", false, 2, 1, stopped },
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
    EXPECT_TRUE (waitUntil ([&] { return run.frames() > 48000; }, streamtest::waitMs,
                            [&] { f.renderAtDevicePace(); }));
    EXPECT_EQ (run.badSamples(), 0);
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
               juce::String ("FFmpeg wurde beendet:\nrtmp://127.0.0.1:1/live: Connection reset by peer"));
    // The on-air time stands still from the encoder's end.
    const auto onAir = f.service->getOnAirSeconds();
    EXPECT_GT (onAir, 0.0);
    const auto seen = juce::Time::currentTimeMillis();
    EXPECT_TRUE (waitUntil ([&] { return juce::Time::currentTimeMillis() >= seen + 20; }));
    EXPECT_EQ (f.service->getOnAirSeconds(), onAir);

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
        EXPECT_TRUE (output.endsWith ("rtmp://127.0.0.1:1/live")); // the key is not in the target
    }
}

// Real encoders' outputs: the receiver went away (between progress blocks such as
// "bitrate= 148.3kbits/s"), an HTTP server answered 400, nothing listened. The lines that name
// the cause come first, information lines ("Guessed Channel Layout", "Last message repeated")
// and progress are left out, and secrets stay masked.
TEST (StreamingService, EncoderEndShowsTheCauseFirstWithoutInformationOrProgress)
{
    const struct
    {
        const char* capture;
        juce::StringArray expected;
    } cases[] = {
        { "ffmpeg-broken-pipe.txt",
          { "av_interleaved_write_frame(): Broken pipe",
            "Error writing trailer of rtmp://127.0.0.1:19035/live/***: Broken pipe",
            "Error closing file rtmp://127.0.0.1:19035/live/***: Broken pipe",
            "[flv @ 0x55bb33a30a00] Failed to update header with correct duration.",
            "[flv @ 0x55bb33a30a00] Failed to update header with correct filesize." } },
        { "ffmpeg-http-400.txt",
          { "[http @ 0x55e9cb3d8880] HTTP error 400 Bad Request",
            "http://source:***@127.0.0.1:43203/live2.mp3: Server returned 400 Bad Request" } },
        { "ffmpeg-connection-refused.txt",
          { "[tcp @ 0x560250a1a780] Connection to tcp://127.0.0.1:18125?tcp_nodelay=0 failed: Connection "
            "refused",
            "rtmp://127.0.0.1:18125/live: Connection refused",
            "[rtmp @ 0x560250a8b9c0] Cannot open connection tcp://127.0.0.1:18125?tcp_nodelay=0" } },
    };
    for (const auto& c : cases)
    {
        FakeEncoderRun run ("replay");
        const auto capture =
            juce::File (KELVO_SOURCE_DIR).getChildFile ("streaming/tests/data").getChildFile (c.capture);
        ASSERT_TRUE (capture.existsAsFile()) << c.capture;
        ::setenv ("KELVO_FAKE_REPLAY", capture.getFullPathName().toRawUTF8(), 1);
        ServiceFixture f;
        f.service->setSettings (f.settingsFor (fakeEncoder));
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (f.waitForStatus (StreamingService::error)) << c.capture;
        EXPECT_EQ (f.service->getLastError(), "FFmpeg wurde beendet:\n" + c.expected.joinIntoString ("\n"))
            << c.capture;
        f.service->stop();
    }
}

// Only the protocol's own schemes reach the encoder: "mystream" was written to a local file.
TEST (StreamingService, TargetsOfAnotherSchemeAreRefusedBeforeTheEncoderStarts)
{
    const auto rtmpText =
        juce::String::fromUTF8 ("Für RTMP(S) / FLV muss die Ziel-URL mit rtmp:// oder rtmps:// beginnen.");
    const auto srtText = juce::String::fromUTF8 ("Für SRT / MPEG-TS muss die Ziel-URL mit srt:// beginnen.");
    const auto icecastText =
        juce::String::fromUTF8 ("Für Icecast / MP3 muss die Ziel-URL mit icecast:// oder http:// beginnen.");
    struct Case
    {
        int format;
        const char* url;
        juce::String expected; // empty: accepted
    };
    const Case cases[] = {
        { 0, "rtmp://127.0.0.1:1/live", "" },
        { 0, " rtmps://127.0.0.1:1/live ", "" },
        { 1, "srt://127.0.0.1:1?mode=caller", "" },
        { 2, "icecast://source:pw@127.0.0.1:1/m", "" },
        { 2, "http://127.0.0.1:1/m", "" },
        { 0, "mystream", rtmpText },
        { 0, "/tmp/out.flv", rtmpText },
        { 0, "file:out.flv", rtmpText },
        { 0, "rtmp://", rtmpText },
        { 0, "srt://127.0.0.1:1", rtmpText },
        { 0, "RTMP://127.0.0.1:1/live", rtmpText },
        { 1, "rtmp://127.0.0.1:1/live", srtText },
        { 1, "udp://127.0.0.1:1", srtText },
        { 2, "https://127.0.0.1:1/m", icecastText },
        { 2, "mystream.mp3", icecastText },
    };
    for (const auto& c : cases)
    {
        FakeEncoderRun run ("silent");
        ServiceFixture f;
        auto s = f.settingsFor (fakeEncoder);
        s.format = c.format;
        s.serverUrl = c.url;
        f.service->setSettings (s);
        EXPECT_EQ (streaming::targetSchemeProblem (s), c.expected) << c.url;
        const bool started = f.service->start();
        EXPECT_EQ (started, c.expected.isEmpty()) << c.url;
        if (started)
        {
            EXPECT_TRUE (waitUntil ([&] { return run.args.existsAsFile(); })) << c.url;
            f.service->stop();
            continue;
        }
        EXPECT_EQ (f.service->getLastError(), c.expected) << c.url;
        EXPECT_EQ (f.service->getStatus(), StreamingService::error);
        EXPECT_FALSE (run.args.existsAsFile()) << c.url;
    }
}

// The time-out message as stored and logged (German) and as the panels show it: every count takes
// the form its language gives it, in German too ("nach 1 Sekunde"); a fraction reads as a plural.
TEST (StreamingService, TheTimeOutMessageTakesTheFormOfItsCount)
{
    const auto german = [] (const char* seconds)
    {
        return juce::String::fromUTF8 ("Der Server antwortet nicht: nach ") + seconds +
               (juce::String (seconds) == "1" ? " Sekunde" : " Sekunden") + " noch keine Verbindung.";
    };
    const auto english = [] (const char* seconds)
    {
        return juce::String ("The server does not answer: still no connection after ") + seconds +
               (juce::String (seconds) == "1" ? " second." : " seconds.");
    };
    const auto russian = [] (const char* seconds, const char* word)
    {
        return juce::String::fromUTF8 ("Сервер не отвечает: соединения нет и через ") + seconds + " " +
               juce::String::fromUTF8 (word) + ".";
    };
    struct Case
    {
        int limitMs;
        const char* seconds;
        const char* russianWord;
    };
    const Case cases[] = {
        { 0, "0", "секунд" },    { 1000, "1", "секунду" },   { 2000, "2", "секунды" },
        { 5000, "5", "секунд" }, { 21000, "21", "секунду" }, { 2500, "2.5", "секунды" },
    };
    const auto shown = [] (const juce::String& stored)
    {
        return settings::translateLeading (stored, StreamingService::messageTexts(),
                                           StreamingService::countedMessageTexts());
    };
    for (const auto& c : cases)
    {
        const auto stored = StreamingService::connectTimedOutText (c.limitMs);
        EXPECT_EQ (stored, german (c.seconds)) << c.limitMs;
        Localisation::instance().setLanguage (Localisation::germanId);
        EXPECT_EQ (shown (stored), german (c.seconds)) << c.limitMs;
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
        EXPECT_EQ (shown (stored), english (c.seconds)) << c.limitMs;
        Localisation::instance().setLanguage (Localisation::languageIdForCode ("ru"));
        EXPECT_EQ (shown (stored), russian (c.seconds, c.russianWord)) << c.limitMs;
    }

    // A message stored with the plural for every count, as earlier versions wrote it, still reads
    // right; other languages' forms come from their tables.
    const juce::String older =
        juce::String::fromUTF8 ("Der Server antwortet nicht: nach 1 Sekunden noch keine Verbindung.");
    struct Other
    {
        const char* language;
        const juce::String stored;
        const char* expected;
    };
    const Other others[] = {
        { "de", older, "Der Server antwortet nicht: nach 1 Sekunde noch keine Verbindung." },
        { "en", older, "The server does not answer: still no connection after 1 second." },
        { "fr", StreamingService::connectTimedOutText (1000),
          "Le serveur ne répond pas : toujours aucune connexion après 1 seconde." },
        { "fr", StreamingService::connectTimedOutText (2500),
          "Le serveur ne répond pas : toujours aucune connexion après 2.5 secondes." },
        { "pl", StreamingService::connectTimedOutText (5000),
          "Serwer nie odpowiada: po 5 sekundach nadal brak połączenia." },
    };
    for (const auto& o : others)
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (o.language));
        EXPECT_EQ (shown (o.stored), juce::String::fromUTF8 (o.expected)) << o.language << " " << o.stored;
    }
    Localisation::instance().setLanguage (Localisation::germanId);
}

// A server that takes the connection and never answers: connecting ends with its own message
// and the encoder is ended.
TEST (StreamingService, ConnectingThatNeverGoesOnAirTimesOut)
{
    FakeEncoderRun run ("silent");
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    // Long enough for the sanitized encoder to reach its SIGTERM handler on a busy machine:
    // ended before that, it cannot report how it ended.
    f.service->setConnectTimeout (3000);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::error));
    EXPECT_EQ (f.service->getLastError(),
               juce::String::fromUTF8 ("Der Server antwortet nicht: nach 3 Sekunden noch keine Verbindung."));
    // The panels translate it around the number.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    EXPECT_EQ (settings::translateLeading (f.service->getLastError(), StreamingService::messageTexts(),
                                           StreamingService::countedMessageTexts()),
               juce::String ("The server does not answer: still no connection after 3 seconds."));
    Localisation::instance().setLanguage (Localisation::germanId);
    EXPECT_EQ (f.engine.streamSink.load(), nullptr);
    EXPECT_TRUE (waitUntil ([&] { return run.ending() == "terminated"; }));
    EXPECT_EQ (f.service->getOnAirSeconds(), 0.0);
    f.service->stop();
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
}

// The wait for the encoder to finish its stream is no longer the caller's (the window's):
// stop returns at once while an encoder that ignores the request still runs.
TEST (StreamingService, StopLeavesTheEncoderItsTimeOnAnotherThread)
{
    FakeEncoderRun run ("stubborn");
    const auto pidFile = run.report.withFileExtension ("pid");
    {
        ServiceFixture f;
        f.service->setSettings (f.settingsFor (fakeEncoder));
        f.service->setEncoderStopTimeout (60000);
        ASSERT_TRUE (f.service->start());
        ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT (pid, 0);
        f.service->stop();
        EXPECT_EQ (f.service->getStatus(), StreamingService::offline);
        EXPECT_EQ (f.engine.streamSink.load(), nullptr);
        EXPECT_EQ (::kill (pid, 0), 0) << "stop waited for the encoder";
        // The stop thread reaps it once it has gone.
        ::kill (pid, SIGKILL);
        EXPECT_TRUE (waitUntil ([&] { return ::kill (pid, 0) != 0; }));
    }
}

// Stop, start and stop again in quick succession: no call waits for the first encoder, which
// ignores the request to end; the new encoder starts only once the old one has let go of the
// stream.
TEST (StreamingService, StopStartAndStopAgainNeverWaitForAnEndingEncoder)
{
    FakeEncoderRun run ("stubborn");
    const auto pidFile = run.report.withFileExtension ("pid");
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    f.service->setEncoderStopTimeout (4000);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    const int first = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (first, 0);
    ASSERT_TRUE (pidFile.deleteFile());

    f.service->stop();
    ASSERT_TRUE (f.service->start());
    EXPECT_EQ (::kill (first, 0), 0) << "start waited for the stopped encoder";
    EXPECT_FALSE (pidFile.exists()) << "a second encoder started beside the first";
    f.service->stop();
    EXPECT_EQ (::kill (first, 0), 0) << "stop waited for the stopped encoder";
    EXPECT_EQ (f.service->getStatus(), StreamingService::offline);

    // Once the first has been ended, a start goes on air as usual.
    ASSERT_TRUE (waitUntil ([&] { return ::kill (first, 0) != 0; }));
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (f.waitForStatus (StreamingService::onAir));
    const int second = pidFile.loadFileAsString().trim().getIntValue();
    EXPECT_GT (second, 0);
    EXPECT_NE (second, first);
    f.service->stop();
    if (second > 0)
        ::kill (second, SIGKILL);
}

// The encoder's command line (readable by every local user) holds no key, password or
// passphrase: they arrive through the options file it is handed.
TEST (StreamingService, SecretsReachTheEncoderOutsideItsCommandLine)
{
    struct Case
    {
        int format;
        const char* url;
        const char* key;
        juce::StringArray secrets;
        juce::StringArray options;
    };
    const Case cases[] = {
        { 0,
          "rtmp://127.0.0.1:1/live",
          "sk_live_SECRET42",
          { "SECRET42" },
          { "fpre: rtmp_app=live", "fpre: rtmp_playpath=sk_live_SECRET42" } },
        { 0,
          "rtmp://127.0.0.1:1/live?token=tok9secret",
          "RtmpKey4242secret",
          { "RtmpKey4242secret", "tok9secret" },
          { "fpre: rtmp_app=live?token=tok9secret", "fpre: rtmp_playpath=RtmpKey4242secret" } },
        { 2, "icecast://source:hackme77@127.0.0.1:1/m", "", { "hackme77" }, { "fpre: password=hackme77" } },
        { 2,
          "http://source:IceSecret77@127.0.0.1:1/m",
          "",
          { "IceSecret77" },
          { "fpre: password=IceSecret77" } },
        { 1,
          "srt://127.0.0.1:1?mode=caller&passphrase=SecretPass1234",
          "",
          { "SecretPass1234" },
          { "fpre: passphrase=SecretPass1234" } },
        // An RTMP key left in the settings of an SRT stream: its stream id, not part of the address.
        { 1,
          "srt://127.0.0.1:1?pbkeylen=16",
          "SeCrEtKeY99",
          { "SeCrEtKeY99" },
          { "fpre: streamid=SeCrEtKeY99" } },
        { 2,
          "icecast://source@127.0.0.1:1/m",
          "IceKey4242",
          { "IceKey4242" },
          { "fpre: password=IceKey4242" } },
    };
    for (const auto& c : cases)
    {
        FakeEncoderRun run ("silent");
        ServiceFixture f;
        auto s = f.settingsFor (fakeEncoder);
        s.format = c.format;
        s.serverUrl = c.url;
        s.streamKey = c.key;
        f.service->setSettings (s);
        ASSERT_TRUE (f.service->start()) << c.url;
        ASSERT_TRUE (waitUntil ([&] { return run.arguments().joinIntoString ("\n").contains ("fpre: "); }))
            << c.url;
        juce::StringArray commandLine, options;
        for (const auto& line : run.arguments())
            (line.startsWith ("fpre: ") ? options : commandLine).add (line);
        for (const auto& secret : c.secrets)
            EXPECT_FALSE (commandLine.joinIntoString (" ").contains (secret))
                << commandLine.joinIntoString (" ");
        EXPECT_EQ (options, c.options) << c.url;
        f.service->stop();
    }
}

TEST (StreamingService, SecretsTheOptionsFileCannotCarryStopTheStartWithAMessage)
{
    for (const auto& key : { juce::String::repeatedString ("k", 900), juce::String ("sk_1\nx") })
    {
        FakeEncoderRun run ("silent");
        ServiceFixture f;
        auto s = f.settingsFor (fakeEncoder);
        s.streamKey = key;
        f.service->setSettings (s);
        EXPECT_FALSE (f.service->start());
        EXPECT_EQ (f.service->getStatus(), StreamingService::error);
        EXPECT_EQ (f.service->getLastError(),
                   juce::String::fromUTF8 ("Stream-Key, Passwort und Passphrase dürfen höchstens 899 Bytes "
                                           "lang sein und keinen Zeilenumbruch enthalten."));
        EXPECT_EQ (f.engine.streamSink.load(), nullptr);
        EXPECT_FALSE (run.args.existsAsFile()); // no encoder was started
        // The panels find it among the messages to translate.
        EXPECT_TRUE (StreamingService::messageTexts().contains (f.service->getLastError()));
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
    const auto s = f.settingsFor (fakeEncoder);
    f.service->setSettings (s);
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (waitUntil ([&] { return run.reading(); }));
    constexpr int pushed = StreamingService::ringCapacity + 1000;
    std::vector<float> left ((size_t)pushed, 0.25f), right ((size_t)pushed, -0.25f);
    f.service->push (left.data(), right.data(), pushed);
    EXPECT_EQ (f.service->getDroppedFrames(), pushed - (StreamingService::ringCapacity - 1));
    f.service->push (nullptr, right.data(), 10);
    f.service->push (left.data(), right.data(), 0);
    EXPECT_EQ (f.service->getDroppedFrames(), pushed - (StreamingService::ringCapacity - 1));
    ASSERT_TRUE (waitUntil ([&] { return f.service->getBufferedFrames() == 0 && run.frames() > 0; }));
    EXPECT_EQ (run.badSamples(), 0);
    EXPECT_EQ (f.service->getStatus(), StreamingService::connecting); // silent: never on air
    f.service->stop();
    f.service->push (left.data(), right.data(), 100); // offline: ignored
    EXPECT_EQ (f.service->getBufferedFrames(), 0);
}

// An encoder that stops reading: once its pipe is full the sender drops what it cannot take and
// the ring empties, so the audio thread's pushes find room.
TEST (StreamingService, AnEncoderThatStopsReadingLosesFramesAtTheSender)
{
    FakeEncoderRun run ("deaf");
    ServiceFixture f;
    f.service->setSettings (f.settingsFor (fakeEncoder));
    ASSERT_TRUE (f.service->start());
    ASSERT_TRUE (waitUntil ([&] { return run.reading(); }));
    constexpr int burst = 100000; // two of them overfill the pipe
    std::vector<float> left ((size_t)burst, 0.25f), right ((size_t)burst, -0.25f);
    for (int i = 0; i < 2; ++i)
    {
        f.service->push (left.data(), right.data(), burst);
        ASSERT_TRUE (waitUntil ([&] { return f.service->getBufferedFrames() == 0; }));
    }
    const auto pipeFrames = streaming::EncoderProcess::feedPipeBytes / StreamingService::bytesPerFrame;
    EXPECT_GE (f.service->getDroppedFrames(), 2 * burst - pipeFrames);
    EXPECT_LT (f.service->getDroppedFrames(), 2 * burst); // the pipe took some
    EXPECT_EQ (f.service->getStatus(), StreamingService::connecting);
    f.service->stop();
    EXPECT_TRUE (waitUntil ([&] { return run.ending() == "terminated"; }));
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
        EXPECT_TRUE (waitUntil ([&] { return run.ending() == "terminated"; }));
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
        s.serverUrl = "icecast://127.0.0.1:1/m";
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
