// The streaming service's audio-thread push at 64 to 1024 frames (p50, p99 and max per call, and
// the allocations made while pushing), and a soak run: the engine plays a 1 kHz tone in real
// time through the real encoder to an RTMP receiver on 127.0.0.1 for KELVO_STREAM_SOAK_SECONDS
// (600 unless set), counting dropped frames, the share of samples not on air, and the CPU time
// of the thread "Kelvo Broadcast".

#include "audio/tests/ToneTrack.h"
#include "streaming/StreamingService.h"
#include "testing/ChildProgram.h"
#include "testing/TestAudioDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Per thread, so that only the pushing thread's own allocations count.
thread_local long long allocations = 0;
} // namespace

// Replaces the allocator for the whole program, but raises the counter of the calling thread.
// Memory taken with malloc directly is not counted.
void* operator new (std::size_t size)
{
    ++allocations;
    // malloc may return null for zero bytes, while operator new must return a usable pointer or
    // throw, so an empty request asks for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete have to be replaced along with new, because the memory comes from malloc
// and must go back through free.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace
{
using streaming::StreamingService;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before the return so that the receiver can bind the same number.
int freePort (int type)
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

// Tests the condition before the deadline on each pass, so one that already holds succeeds even
// with a timeout of 0. It polls every 5 ms on the calling thread.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

// utime + stime of this process's thread with the given name, in seconds.
double threadCpuSeconds (const juce::String& name)
{
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        // Linux keeps at most 15 characters of a thread's name, so the wanted name is cut to
        // match; "Kelvo Broadcast" is exactly 15. The trim removes the newline that ends comm.
        if (task.getChildFile ("comm").loadFileAsString().trim() != name.substring (0, 15))
            continue;
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        // After the name: state is field 0, utime 11, stime 12.
        return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) /
               (double)::sysconf (_SC_CLK_TCK);
    }
    // No thread has that name; a real time is zero or more.
    return -1.0;
}

// Member order carries the set-up: the engine exists before the test device is opened on its
// device manager and before the service is made from it, and the service is destroyed before the
// engine. Callers initialise JUCE first.
struct Streaming
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device =
        kelvotest::openTestDevice (engine.getDeviceManager(), { 2, blockSize, sampleRate });
    std::unique_ptr<StreamingService> service = streaming::makeStreamingService (engine);

    // Sets the address alone, which is enough for a file target. The soak run also needs a stream
    // key and so fills in its own settings.
    bool start (const juce::String& url)
    {
        streaming::StreamingSettings s;
        s.serverUrl = url;
        service->setSettings (s);
        return service->start();
    }
};

void BM_Push (benchmark::State& state)
{
    const int frames = (int)state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;
    Streaming s;
    // The encoder writes a file; the sender drains the ring as it does in a stream.
    const auto target = juce::File::createTempFile (".flv");
    target.deleteFile();
    if (!s.start (target.getFullPathName()))
    {
        state.SkipWithError (s.service->getLastError().toRawUTF8());
        return;
    }
    std::vector<float> left ((size_t)frames, 0.25f), right ((size_t)frames, -0.25f);
    std::vector<double> times;
    // Room for 1,048,576 times, well above the 200,000 iterations, so storing a time does not
    // reallocate in the loop.
    times.reserve (1 << 20);
    long long allocated = 0;
    for (auto _ : state)
    {
        // The counter is read right around the push, so the benchmark's own bookkeeping stays out
        // of the sum.
        const auto before = allocations;
        const auto t0 = std::chrono::steady_clock::now();
        s.service->push (left.data(), right.data(), frames);
        const auto t1 = std::chrono::steady_clock::now();
        allocated += allocations - before;
        if (times.size() < times.capacity())
            times.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count());
        // Pace roughly like an audio callback so that the ring does not only measure drops.
        if (s.service->getBufferedFrames() > StreamingService::ringCapacity / 2)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // Read before stop, which ends the stream and with it the state to be reported.
    const bool streamed = s.service->getStatus() == StreamingService::onAir;
    s.service->stop();
    target.deleteFile();
    // The percentiles are positions in the sorted times: with 200,000 calls p50 is entry 100,000,
    // p99 entry 198,000 and the maximum entry 199,999.
    std::sort (times.begin(), times.end());
    state.counters["on_air_at_end"] = streamed ? 1 : 0;
    state.counters["p50_ns"] = times[times.size() / 2];
    state.counters["p99_ns"] = times[times.size() * 99 / 100];
    state.counters["max_ns"] = times.back();
    state.counters["allocations"] = (double)allocated;
    state.counters["dropped"] = (double)s.service->getDroppedFrames();
}
BENCHMARK (BM_Push)->Arg (64)->Arg (128)->Arg (256)->Arg (512)->Arg (1024)->Iterations (200000);

void BM_SoakThroughRealEncoder (benchmark::State& state)
{
    const char* env = std::getenv ("KELVO_STREAM_SOAK_SECONDS");
    const double seconds = env != nullptr ? std::atof (env) : 600.0;
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
    {
        const int port = freePort (SOCK_STREAM);
        kelvotest::ChildProgram receiver;
        // ffmpeg acts as the RTMP server here, and copying to the null output discards the stream
        // without decoding it. The path /live/KEY must match the server address and stream key set
        // below.
        receiver.start ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-listen", "1", "-i",
                          "rtmp://127.0.0.1:" + juce::String (port) + "/live/KEY", "-c", "copy", "-f", "null",
                          "-" });
        juce::Thread::sleep (500); // a bench, not a test: give the listener a moment
        Streaming s;
        // The tone lasts 30 s longer than the soak because the deck already plays during the wait
        // of up to 20 s for the stream to go on air.
        s.engine.getDeck (0).installTrack (
            kelvotest::makeToneTrack (seconds + 30.0, 1000.0, 0.5f, sampleRate));
        s.engine.getDeck (0).togglePlay();
        streaming::StreamingSettings settings;
        settings.serverUrl = "rtmp://127.0.0.1:" + juce::String (port) + "/live";
        settings.streamKey = "KEY";
        s.service->setSettings (settings);
        if (!s.service->start())
        {
            state.SkipWithError (s.service->getLastError().toRawUTF8());
            return;
        }

        std::atomic<bool> done{ false };
        // Plays the part of the sound card: it drives the engine block by block while this thread
        // watches the status.
        std::thread audio (
            [&]
            {
                const double blockMs = blockSize * 1000.0 / sampleRate;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                for (juce::int64 block = 0; !done.load(); ++block)
                {
                    // Each block is due at a time counted from the start, 256 / 48000 s or 5.33 ms
                    // apart, so sleep errors do not add up: block 3 is due at 16 ms. A late thread
                    // runs blocks without sleeping until it has caught up.
                    while (juce::Time::getMillisecondCounterHiRes() < start + (double)block * blockMs)
                        juce::Thread::sleep (1);
                    s.device->process();
                }
            });

        // A timeout does not end the run: went_on_air becomes 0 and the off-air samples show the
        // rest.
        const bool wentOnAir =
            waitFor ([&] { return s.service->getStatus() == StreamingService::onAir; }, 20000);
        // Both starting points are taken after the wait, which keeps connecting out of the
        // measured span.
        const double cpuStart = threadCpuSeconds ("Kelvo Broadcast");
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        long long samples = 0, offAir = 0;
        // Samples the status about every 100 ms, near 6,000 times in 600 s. Off-air samples over
        // all samples give the share.
        while (juce::Time::getMillisecondCounterHiRes() - wallStart < seconds * 1000.0)
        {
            juce::Thread::sleep (100);
            ++samples;
            if (s.service->getStatus() != StreamingService::onAir)
                ++offAir;
        }
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        const double cpu = threadCpuSeconds ("Kelvo Broadcast") - cpuStart;
        state.counters["went_on_air"] = wentOnAir ? 1 : 0;
        state.counters["seconds"] = wall;
        state.counters["off_air_samples"] = (double)offAir;
        state.counters["samples"] = (double)samples;
        state.counters["dropped_frames"] = (double)s.service->getDroppedFrames();
        state.counters["sender_cpu_percent"] = 100.0 * cpu / wall;
        // Counters hold numbers, so the error text is reduced to its length; 0 means no error.
        state.counters["last_error_chars"] = (double)s.service->getLastError().length();
        // The service stops while audio still flows and the receiver still listens. The audio
        // thread must then be joined before the end of the scope, because it uses the device in s
        // and a std::thread destroyed unjoined ends the program.
        s.service->stop();
        done = true;
        audio.join();
        receiver.terminate (5000);
    }
}
// One iteration, since the body sets its own length, and real time, since this thread mostly
// sleeps.
BENCHMARK (BM_SoakThroughRealEncoder)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
