// The real encoder against receivers that the test starts on 127.0.0.1: the engine plays a
// 1 kHz tone in real time through the test device, the stream goes out as RTMP, Icecast or SRT,
// and the received file is decoded and checked for the tone.

#include "audio/tests/ToneTrack.h"
#include "streaming/tests/StreamingTestSupport.h"
#include "testing/ChildProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using streaming::StreamingService;
using streamtest::waitUntil;

// Streams a generated tone through the service to a local ffmpeg listener and judges the result
// from the receiver's side. A Protocol value describes both ends of one connection; streamTo
// starts the listener, waits for its port, configures and starts the service, and drives the
// device from RealTimePump until enough has been streamed. It also checks that the secrets stay
// out of the encoder's command line, the log and the last error. expectTone then decodes the
// returned file and measures the tone, while the capture tests ask ffprobe for the picture size
// instead.
constexpr double sampleRate = 48000.0;
constexpr double toneHz = 1000.0;
constexpr int receiverWaitMs = 10000;
constexpr double streamedSeconds = 3.0;
const char* const secretKey = "sk_live_SECRET42";
const char* const secretPassword = "hackme77";
const char* const secretPassphrase = "SecretPass1234";

// Lines written to the framework's log while a test runs.
struct LogCapture : juce::Logger
{
    // Messages can be logged from other threads, so both the writer and the reader of lines take
    // this lock.
    juce::CriticalSection lock;
    juce::StringArray lines;
    // JUCE keeps only the pointer and does not own the logger, so the destructor must take it
    // back. It resets to no logger rather than to an earlier one, so two captures must not
    // overlap.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock l (lock);
        lines.add (message);
    }
    juce::String all()
    {
        const juce::ScopedLock l (lock);
        return lines.joinIntoString ("\n");
    }
};

// The audio thread: one device buffer whenever its time has come.
struct RealTimePump
{
    // Declared before thread, because members are initialised in that order and the thread reads
    // this flag as soon as it runs.
    std::atomic<bool> done{ false };
    std::thread thread;
    explicit RealTimePump (kelvotest::TestAudioDevice& device)
        : thread (
              [this, &device]
              {
                  const double blockMs = 256.0 * 1000.0 / sampleRate;
                  const auto start = juce::Time::getMillisecondCounterHiRes();
                  // Each block is due at a time counted from the start, not from the previous
                  // block, so sleep errors do not add up. A block is 256 / 48000 s = 5.33 ms, so
                  // block 3 is due 16 ms after the start; after a delay the overdue blocks follow
                  // without sleeping.
                  for (juce::int64 block = 0; !done.load(); ++block)
                  {
                      while (juce::Time::getMillisecondCounterHiRes() < start + (double)block * blockMs)
                          juce::Thread::sleep (1);
                      device.process();
                  }
              })
    {
    }
    ~RealTimePump()
    {
        // The join must come before the device is destroyed, since the thread holds a reference to
        // it.
        done = true;
        thread.join();
    }
};

// Reads the kernel's socket tables instead of connecting, because a trial connection could use up
// a receiver that serves a single client.
bool isListening (int port, bool udp)
{
    // The tables write ports as four upper-case hex digits: 1935 becomes ":078F".
    const auto hexPort = ":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);
    for (const auto* table :
         { udp ? "/proc/net/udp" : "/proc/net/tcp", udp ? "/proc/net/udp6" : "/proc/net/tcp6" })
    {
        juce::StringArray lines;
        lines.addLines (juce::File (table).loadFileAsString());
        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line.trim(), " ", {});
            // Field 1 is the local address and field 3 the state. 0A is TCP's listening state; UDP
            // has no such state, so a bound port is enough. The trim above matters because leading
            // spaces would shift the field numbers.
            if (fields.size() > 3 && fields[1].endsWith (hexPort) && (udp || fields[3] == "0A"))
                return true;
        }
    }
    return false;
}

// The command lines of this process's children but one (the receiver, which is given the key),
// as every local user can read them.
juce::String childCommandLines (pid_t except)
{
    // Read as streams: files in /proc tell no size.
    const auto contents = [] (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    };
    juce::String lines;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        // Entries of /proc that are not processes, such as "meminfo", give 0 and are skipped.
        const int pid = std::atoi (name.c_str());
        if (pid <= 0 || pid == except)
            continue;
        const auto stat = contents (entry.path().string() + "/stat");
        // After the name: the state, then the parent's id.
        const auto nameEnd = stat.rfind (')');
        // The process name stands in parentheses and may itself contain spaces or parentheses, so
        // parsing begins after the last one. From "412 (a) b) S 77" this reads state S and parent
        // 77.
        char state = 0;
        int parent = 0;
        // A process that ended since the directory was listed gives empty text, finds no
        // parenthesis and is passed over like one with another parent.
        if (nameEnd == std::string::npos ||
            std::sscanf (stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2 ||
            parent != (int)::getpid())
            continue;
        auto commandLine = contents (entry.path().string() + "/cmdline");
        // The arguments are separated by NUL bytes, and a juce::String ends at the first one;
        // without the replacement only the program name would be searched for secrets.
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');
        lines << juce::String::fromUTF8 (commandLine.data(), (int)commandLine.size()) << "\n";
    }
    return lines;
}

// The decoded file as mono floats at the stream's rate.
std::vector<float> decode (const juce::File& file)
{
    const auto raw = file.getSiblingFile ("decoded.raw");
    kelvotest::ChildProgram decoder;
    if (!decoder.start ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file.getFullPathName(),
                          "-vn", "-f", "f32le", "-ac", "1", "-ar", juce::String ((int)sampleRate),
                          raw.getFullPathName() }))
        return {};
    // The decoder's exit code is not looked at. A decoder that writes nothing leads to an empty
    // vector, which the length check in expectTone rejects.
    decoder.waitForProcessToFinish (20000);
    juce::MemoryBlock data;
    raw.loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    if (!samples.empty()) // nothing decoded: no copy from a null block
        std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

// Share of the signal's power at the tone's frequency, over its middle (codec start-up aside).
double toneShare (const std::vector<float>& s)
{
    // 0.2 s is 9600 samples, cut from each end. The test below asks for at least 28800 samples,
    // which also keeps the unsigned subtraction for n from wrapping.
    const size_t skip = (size_t)(0.2 * sampleRate);
    if (s.size() < skip * 3)
        return 0.0;
    // Correlates the signal with a cosine and a sine, so the unknown phase of the received tone
    // does not matter.
    double a = 0.0, b = 0.0, total = 0.0;
    const size_t n = s.size() - 2 * skip;
    for (size_t i = 0; i < n; ++i)
    {
        const double x = s[skip + i];
        const double phase = juce::MathConstants<double>::twoPi * toneHz * (double)i / sampleRate;
        a += x * std::cos (phase);
        b += x * std::sin (phase);
        total += x * x;
    }
    // A pure tone gives 1. With amplitude 0.5 and n = 48000, a * a + b * b is 12000 squared, the
    // numerator becomes 2 * 144000000 / 48000 = 6000, and total is 48000 * 0.125 = 6000. Other
    // frequencies and noise raise only total. Silence would divide by zero and gives 0 instead.
    return total > 0.0 ? 2.0 * (a * a + b * b) / (double)n / total : 0.0;
}

// Returns "width,height" of the first video stream, such as "320,240". If ffprobe cannot start the
// result is empty, so the caller's comparison fails.
juce::String probeVideoSize (const juce::File& file)
{
    kelvotest::ChildProgram probe;
    if (!probe.start ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=width,height", "-of", "csv=p=0", file.getFullPathName() }))
        return {};
    return probe.readAllProcessOutput().trim();
}

// Uses the same toneHz and sampleRate as toneShare, so the measurement looks for the frequency
// that was played.
struct ToneFixture : streamtest::ServiceFixture
{
    ToneFixture()
    {
        engine.getDeck (0).installTrack (kelvotest::makeToneTrack (60.0, toneHz, 0.5f, sampleRate));
        engine.getDeck (0).togglePlay();
    }
};

// receiver and url are called with the same port and must describe matching ends. udp selects both
// the kind of free port and the table that isListening reads. The extension of fileName matters as
// well: the receivers copy the stream without naming an output format, so ffmpeg picks the
// container from it.
struct Protocol
{
    const char* name;
    int format;
    bool udp;
    const char* fileName;
    std::function<juce::StringArray (int port, const juce::File& out)> receiver;
    std::function<juce::String (int port)> url;
    const char* key;
};

// The receiver expects the key as the last part of its path, while url stops at "/live" and the
// key travels separately in the settings. Like icecast and srt, this must stay above the variant
// that copies its receiver, because these objects are initialised in the order of their
// definitions.
const Protocol rtmp{
    "rtmp",
    0,
    false,
    "a.flv",
    [] (int p, const juce::File& out)
    {
        return juce::StringArray{
            // "info" shows the receiver's "Unexpected stream" when the stream name is wrong.
            "ffmpeg", "-hide_banner", "-loglevel",
            "info",   "-y",           "-listen",
            "1",      "-i",           "rtmp://127.0.0.1:" + juce::String (p) + "/live/" + secretKey,
            "-c",     "copy",         out.getFullPathName()
        };
    },
    [] (int p) { return "rtmp://127.0.0.1:" + juce::String (p) + "/live"; },
    secretKey
};

// The password is part of the address here, so there is no stream key.
const Protocol icecast{ "icecast",
                        2,
                        false,
                        "a.mp3",
                        [] (int p, const juce::File& out)
                        {
                            return juce::StringArray{ "ffmpeg",
                                                      "-hide_banner",
                                                      "-loglevel",
                                                      "error",
                                                      "-y",
                                                      "-listen",
                                                      "1",
                                                      "-method",
                                                      "PUT",
                                                      "-f",
                                                      "mp3",
                                                      "-i",
                                                      "http://127.0.0.1:" + juce::String (p) + "/m",
                                                      "-c",
                                                      "copy",
                                                      out.getFullPathName() };
                        },
                        [] (int p) {
                            return "icecast://source:" + juce::String (secretPassword) +
                                   "@127.0.0.1:" + juce::String (p) + "/m";
                        },
                        "" };

// Icecast named by http://: the receiver takes only the source's PUT, as Icecast does.
const Protocol icecastHttp{ "icecast-http",
                            2,
                            false,
                            "a.mp3",
                            icecast.receiver,
                            [] (int p) {
                                return "http://source:" + juce::String (secretPassword) +
                                       "@127.0.0.1:" + juce::String (p) + "/m";
                            },
                            "" };

// RTMP with a query on the address: the key is still the stream name the receiver expects.
const Protocol rtmpQuery{
    "rtmp-query",  0,
    false,         "a.flv",
    rtmp.receiver, [] (int p) { return "rtmp://127.0.0.1:" + juce::String (p) + "/live?token=abc"; },
    secretKey
};

// One end listens and the other calls, and both must carry the same passphrase for the connection
// to come about.
const Protocol srt{ "srt",
                    1,
                    true,
                    "a.ts",
                    [] (int p, const juce::File& out)
                    {
                        return juce::StringArray{ "ffmpeg",
                                                  "-hide_banner",
                                                  "-loglevel",
                                                  "error",
                                                  "-y",
                                                  "-i",
                                                  "srt://127.0.0.1:" + juce::String (p) +
                                                      "?mode=listener&passphrase=" + secretPassphrase,
                                                  "-c",
                                                  "copy",
                                                  out.getFullPathName() };
                    },
                    [] (int p) {
                        return "srt://127.0.0.1:" + juce::String (p) +
                               "?mode=caller&passphrase=" + secretPassphrase;
                    },
                    "" };

// An RTMP key left in the settings of an SRT stream: it goes as the stream id, not after the
// address's query, and the stream arrives.
const Protocol srtWithStaleKey{ "srt-stale-key",
                                1,
                                true,
                                "a.ts",
                                srt.receiver,
                                [] (int p) {
                                    // Leaves out the mode, for which ffmpeg's default is to call,
                                    // so it still fits the listening receiver.
                                    return "srt://127.0.0.1:" + juce::String (p) +
                                           "?pbkeylen=16&passphrase=" + secretPassphrase;
                                },
                                secretKey };

// Streams the tone to a receiver of the protocol; returns the received file.
juce::File streamTo (const Protocol& protocol, int videoSource = 0, int width = 1280, int height = 720,
                     std::function<juce::uint64()> windowId = {})
{
    // Installed before the service exists, so messages from its set-up are also searched for
    // secrets at the end.
    LogCapture log;
    const auto folder = kelvotest::freshFolder (protocol.name);
    const auto out = folder.getChildFile (protocol.fileName);
    const int port = streamtest::freePort (protocol.udp ? SOCK_DGRAM : SOCK_STREAM);

    kelvotest::ChildProgram receiver;
    // The checks in this function are EXPECT ones because ASSERT macros return without a value,
    // which a function returning a file does not allow.
    EXPECT_TRUE (receiver.start (protocol.receiver (port, out)));
    // The encoder connects outwards, so the service must not start before the receiver's port is
    // open.
    EXPECT_TRUE (waitUntil ([&] { return isListening (port, protocol.udp); }, receiverWaitMs))
        << protocol.name;

    ToneFixture f;
    auto s = f.settingsFor ("");
    s.format = protocol.format;
    s.serverUrl = protocol.url (port);
    s.streamKey = protocol.key;
    s.videoSource = videoSource;
    s.width = width;
    s.height = height;
    s.fps = 10;
    s.x264Preset = "ultrafast";
    f.service->setSettings (s);
    // An empty function means that the caller captures no window, and the service's provider is
    // left as it is.
    if (windowId)
        f.service->setWindowIdProvider (windowId);
    EXPECT_TRUE (f.service->start()) << f.service->getLastError();
    {
        // The pump must run before the wait for onAir, since the encoder makes progress only when
        // it has audio to read. The block around it joins the audio thread before the dropped
        // frames are counted and before f, which owns the device, goes away.
        RealTimePump pump (*f.device);
        EXPECT_TRUE (waitUntil ([&] { return f.service->getStatus() == StreamingService::onAir; }))
            << protocol.name << ": " << f.service->getLastError();
        EXPECT_TRUE (waitUntil ([&] { return out.getSize() > 0; }, receiverWaitMs)) << protocol.name;
        // Also ends when the stream leaves onAir, so a failure shows at once with its error text
        // instead of after the whole timeout.
        EXPECT_TRUE (waitUntil (
            [&]
            {
                return f.service->getOnAirSeconds() >= streamedSeconds ||
                       f.service->getStatus() != StreamingService::onAir;
            }));
        EXPECT_EQ (f.service->getStatus(), StreamingService::onAir) << f.service->getLastError();
        // Silence would pass the checks so far; this one makes sure that the engine was really
        // playing the tone.
        EXPECT_GT (f.engine.peakLeft.load(), 0.3f);
        // Must be read before stop(), while the encoder still exists. The receiver is left out
        // because its own arguments may hold a secret.
        const auto commandLines = childCommandLines (receiver.getPid());
        // Proves that the encoder's command line was among those found; without it, the search for
        // secrets would also pass on an empty list.
        EXPECT_TRUE (commandLines.contains (streaming::audioFeedInput)) << commandLines;
        for (const auto* secret : { secretKey, secretPassword, secretPassphrase })
            EXPECT_FALSE (commandLines.contains (secret)) << commandLines;
        // Called while the pump is still rendering, so stopping has to work alongside the audio
        // thread.
        f.service->stop();
    }
    EXPECT_EQ (f.service->getDroppedFrames(), 0);
    // A receiver that sees the stream end finishes its file and exits by itself; terminate() is
    // for one that keeps waiting. Either way it is done before the file is handed back for
    // decoding.
    if (!receiver.waitForProcessToFinish (receiverWaitMs))
        receiver.terminate (5000);
    // The key reached the receiver, though no longer on the encoder's command line.
    const auto received = receiver.readAllProcessOutput();
    EXPECT_FALSE (received.contains ("Unexpected stream")) << received;

    // Collected after stop(), so messages written during shutdown are covered too.
    const auto logged = log.all() + f.service->getLastError();
    EXPECT_FALSE (logged.contains (secretKey));
    EXPECT_FALSE (logged.contains (secretPassword));
    EXPECT_FALSE (logged.contains (secretPassphrase));
    return out;
}

void expectTone (const Protocol& protocol)
{
    // About 3 s are streamed, and half of that, 72000 samples, must arrive, which leaves room for
    // start-up and buffering. It is also well above the 28800 samples that toneShare needs. The
    // share of 0.9 instead of 1 allows for the losses of the codecs.
    const auto file = streamTo (protocol);
    const auto samples = decode (file);
    EXPECT_GT ((double)samples.size(), 1.5 * sampleRate) << file.getSize();
    EXPECT_GT (toneShare (samples), 0.9);
}

TEST (StreamingReceiver, ToneArrivesOverRtmp)
{
    expectTone (rtmp);
}

TEST (StreamingReceiver, ToneArrivesOverIcecast)
{
    expectTone (icecast);
}

TEST (StreamingReceiver, ToneArrivesOverIcecastNamedByHttp)
{
    expectTone (icecastHttp);
}

TEST (StreamingReceiver, ToneArrivesOverRtmpWithAQueryOnTheAddress)
{
    expectTone (rtmpQuery);
}

TEST (StreamingReceiver, ToneArrivesOverSrt)
{
    expectTone (srt);
}

TEST (StreamingReceiver, ToneArrivesOverSrtWithAKeyLeftFromRtmp)
{
    expectTone (srtWithStaleKey);
}

TEST (StreamingReceiver, NeverOnAirWithoutAReceiverAndTheErrorHidesTheKey)
{
    LogCapture log;
    ToneFixture f;
    auto s = f.settingsFor ("");
    // No receiver is started for this port, so the connection has nobody to answer it.
    s.serverUrl = "rtmp://127.0.0.1:" + juce::String (streamtest::freePort (SOCK_STREAM)) + "/live";
    s.streamKey = secretKey;
    f.service->setSettings (s);
    // start() is expected to succeed even so: the failed connection shows only later, as the error
    // status.
    ASSERT_TRUE (f.service->start());
    bool everOnAir = false;
    {
        // Audio is supplied as in a real stream, so a lack of input cannot be what keeps the
        // service off the air.
        RealTimePump pump (*f.device);
        EXPECT_TRUE (waitUntil (
            [&]
            {
                // Remembers onAir once a poll has seen it, because the final error status would
                // otherwise hide it.
                everOnAir = everOnAir || f.service->getStatus() == StreamingService::onAir;
                return f.service->getStatus() == StreamingService::error;
            }));
    }
    EXPECT_FALSE (everOnAir);
    const auto error = f.service->getLastError();
    // The German wording is matched literally, so a change to the service's message has to be made
    // here too. The next check wants the address still readable, so hiding the key must not remove
    // the whole line.
    EXPECT_TRUE (error.startsWith ("FFmpeg wurde beendet:\n")) << error;
    EXPECT_TRUE (error.contains ("rtmp://127.0.0.1:")) << error;
    EXPECT_FALSE ((error + log.all()).contains (secretKey));
    f.service->stop();
}

TEST (StreamingReceiver, DesktopCaptureGivesVideoOfTheChosenSize)
{
    // The size differs from streamTo's default of 1280 by 720, so a service that ignored the
    // settings would fail.
    EXPECT_EQ (probeVideoSize (streamTo (rtmp, 1, 320, 240)), "320,240");
}

TEST (StreamingReceiver, WindowCaptureGivesVideoOfTheChosenSize)
{
    juce::DocumentWindow window ("Kelvo Pro", juce::Colours::darkred, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.setSize (400, 300);
    window.setVisible (true);
    // The window appears only while the message loop runs. This is an ASSERT because the peer is
    // dereferenced right below.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return window.getPeer() != nullptr && window.isShowing(); }, receiverWaitMs));
    // The handle comes as a void pointer, so it is cast to an integer of pointer size first and
    // then widened to 64 bits.
    const auto id = (juce::uint64) (juce::pointer_sized_uint)window.getPeer()->getNativeHandle();
    // The window is 400 by 300, so a result of 640,360 shows that the picture is brought to the
    // size in the settings and does not keep the window's own.
    EXPECT_EQ (probeVideoSize (streamTo (rtmp, 2, 640, 360, [id] { return id; })), "640,360");
}
} // namespace
