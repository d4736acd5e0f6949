// The engine on a real audio server: a private JACK server with its dummy driver, so that no
// sound card is needed. The server is a child process that ends with this test (or with this
// process, should it die).

#include "audio/AudioEngine.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* jackdPath = "/usr/bin/jackd";
constexpr int serverRate = 44100;
constexpr int serverPeriod = 256;
constexpr int serverPlaybackPorts = 4;
constexpr int serverStartTimeoutMs = 10000;
constexpr int serverStopTimeoutMs = 5000;
constexpr int runTimeoutMs = 10000;

// Counts the frames the engine rendered, through its first master sink.
struct FrameCounter : AudioEngine::MasterAudioSink
{
    std::atomic<long> frames{ 0 };
    void push (const float*, const float*, int n) override
    {
        // Relaxed order is enough: the test reads nothing but the count, and no other data depends
        // on it.
        frames.fetch_add (n, std::memory_order_relaxed);
    }
};

// Owns one jackd child from construction to stop(). The constructor returns right after the fork,
// when the server may not accept clients yet, so the caller has to wait for its ports.
class JackServer
{
public:
    // The environment is set before the fork because both sides need it: the child inherits it,
    // and JACK clients in this process find the private server through it and do not start one
    // themselves.
    explicit JackServer (const juce::String& name)
    {
        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        ::setenv ("JACK_NO_START_SERVER", "1", 1);

        const juce::StringArray args{ jackdPath,
                                      "-n",
                                      name,
                                      "-d",
                                      "dummy",
                                      "-r",
                                      juce::String (serverRate),
                                      "-p",
                                      juce::String (serverPeriod),
                                      "-P",
                                      juce::String (serverPlaybackPorts) };
        // Holds the text that argv points into. It is filled completely first, since a growing
        // vector moves its strings and would leave earlier pointers dangling. All of this happens
        // before the fork, as the child must not allocate.
        std::vector<std::string> storage;
        for (auto& a : args)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls until exec: the server must not outlive this process.
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl() took effect, no signal will come any more. The
            // child then has another parent, which this comparison with the pid taken before the
            // fork detects.
            if (::getppid() != parent)
                ::_exit (1);
            ::execve (jackdPath, argv.data(), environ);
            ::_exit (127);
        }
    }

    ~JackServer() { stop(); }

    // Signal 0 is not delivered and only asks whether the process exists. The pid is tested first
    // because kill() with -1 would address all processes it may signal.
    bool isRunning() const { return pid > 0 && ::kill (pid, 0) == 0; }

    void stop()
    {
        // Makes a second call harmless: the test stops the server itself, and the destructor calls
        // this again.
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)serverStopTimeoutMs;
        int status = 0;
        // waitpid() also collects the ended child, without which its pid would go on existing and
        // isRunning() would stay true.
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            // A server that ignores SIGTERM for 5 s is killed; the wait after that may block,
            // since SIGKILL cannot be ignored.
            if (juce::Time::getMillisecondCounter() > end)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            juce::Thread::sleep (10);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};
} // namespace

TEST (JackIntegration, EngineRunsOnAPrivateDummyServer)
{
    // The process id in the name keeps test processes that run at the same time on separate
    // servers.
    const auto serverName = "kelvo-test-" + juce::String (::getpid());
    // Declared before the engine and so destroyed after it: even when an ASSERT leaves the test
    // early, the engine closes while its server is still there.
    JackServer server (serverName);
    ASSERT_TRUE (server.isRunning());

    AudioEngine engine (nullptr);
    auto& manager = engine.getDeviceManager();

    // The server needs a moment before it accepts clients; ask until it lists its ports.
    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;
    ASSERT_NE (jack, nullptr);

    const bool listed = kelvotest::runMessageLoopUntil (
        [&]
        {
            // Device names come from the last scan, so each attempt has to scan again.
            jack->scanForDevices();
            return jack->getDeviceNames (false).size() > 0;
        },
        serverStartTimeoutMs);
    ASSERT_TRUE (listed) << "the JACK server did not come up";

    manager.setCurrentAudioDeviceType ("JACK", true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = jack->getDeviceNames (false)[jack->getDefaultDeviceIndex (false)];
    setup.inputDeviceName = {};
    // The explicit channel set below counts only with the defaults switched off. Input stays
    // empty, so the device opens for output alone.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, AudioEngine::numOutputChannels, true);
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    FrameCounter counter;
    engine.visualsSink = &counter;
    // 44100 frames are one second of sound at the server's rate; 10 s are allowed for it.
    const bool ranASecond =
        kelvotest::runMessageLoopUntil ([&] { return counter.frames.load() >= serverRate; }, runTimeoutMs);
    // The counter is destroyed before the engine, so the engine must let go of it here.
    engine.visualsSink = nullptr;
    manager.closeAudioDevice();

    EXPECT_TRUE (ranASecond) << counter.frames.load() << " frames rendered";
    EXPECT_EQ (engine.getSampleRate(), (double)serverRate);
    EXPECT_GT (engine.peakLoad.load(), 0.0);
    EXPECT_TRUE (engine.areCueOutputsAvailable() || manager.getCurrentAudioDevice() == nullptr);

    // Stopped only after the device is closed, so that the engine does not lose its server while
    // it runs.
    server.stop();
    EXPECT_FALSE (server.isRunning());
}
