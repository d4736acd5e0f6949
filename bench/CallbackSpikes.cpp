// Callback time distribution of the engine with four key-locked, synced decks (the first N of them
// with --decks N), driven in real time from a thread the way a device drives it: one 256-frame
// callback every 5.8 ms. Prints p50, p99, p99.9 and max as a share of the block time, and when each
// callback over the block time came.
// A plain program, run by hand:
//   kelvo_callback_spikes [seconds=60] [--rt] [--cpu N] [--decks N] [--no-sync] [--no-keylock]
//                         [--control] [--dump blocks.csv] [--sweep] [--analyse folder]
// --sweep moves deck 1's tempo by up to 16 % and back every 20 s, as a DJ riding the master's
// pitch would; the synced decks follow, so the key-lock factors cross the stretchers' bands.
// --control replaces the callback by fixed arithmetic of about the engine's median time: spikes
// it shows as well come from the machine (another process, the host), not from the engine.
// --analyse runs the background analysis over the folder's audio files for the whole time, each
// file queued again once its result is in, as a library import would keep the analyser busy.

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "audio/CallbackTimeSlice.h"
#include "audiofile/AudioFileAccess.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
constexpr int bufferSize = 256;
constexpr double sampleRate = 44100.0;
constexpr int numOutputs = 4;
// Track length per second of the run, and beyond it: a synced deck plays up to about 1.25 times
// as fast (tempos below, --sweep). Shorter tracks start the run sooner on a loaded machine.
constexpr double trackSecondsPerRunSecond = 1.5;
constexpr double trackSecondsMargin = 10.0;

struct SpikeDevice : juce::AudioIODevice
{
    SpikeDevice() : juce::AudioIODevice ("spikes", "spikes") {}
    juce::StringArray getOutputChannelNames() override { return { "1", "2", "3", "4" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 15; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

// A track of beats at the given tempo, long enough that no deck reaches its end.
std::shared_ptr<LoadedTrack> makeBeats (double bpm, double frequency, double runSeconds)
{
    const double trackSeconds = runSeconds * trackSecondsPerRunSecond + trackSecondsMargin;
    auto track = std::make_shared<LoadedTrack>();
    const int length = (int)(trackSeconds * sampleRate);
    track->audio.setSize (2, length);
    const double beatSamples = 60.0 / bpm * sampleRate;
    for (int i = 0; i < length; ++i)
    {
        const double sinceBeat = std::fmod ((double)i, beatSamples);
        const double envelope = std::exp (-sinceBeat / (0.08 * sampleRate));
        const auto v = (float)(0.3 * (0.5 + envelope) *
                               std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->sampleRate = sampleRate;
    track->numSamples = length;
    track->durationSeconds = trackSeconds;
    return track;
}

// What the thread did during one callback besides running: CPU time it got, page faults (first
// touch of memory), and the times it gave up the core (a lock, a syscall) or lost it (preempted).
struct Sample
{
    double wall = 0.0, cpu = 0.0;
    long minorFaults = 0, majorFaults = 0, voluntary = 0, involuntary = 0;
};

struct ThreadCounters
{
    double cpu;
    rusage usage;
    static ThreadCounters now()
    {
        ThreadCounters c{};
        timespec t{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        c.cpu = (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
        getrusage (RUSAGE_THREAD, &c.usage);
        return c;
    }
};

// The same work every call, for --control.
float fixedWork (std::vector<float>& data, int passes) noexcept
{
    float sum = 0.0f;
    for (int p = 0; p < passes; ++p)
        for (auto& x : data)
        {
            x = x * 0.999f + 0.001f;
            sum += x;
        }
    return sum;
}

double percentile (std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const auto index = std::min (sorted.size() - 1, (size_t)std::ceil (p * (double)sorted.size()) - 1);
    return sorted[index];
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    bool realTime = false;
    int cpu = -1;
    int decks = AudioEngine::numDecks;
    bool sync = true, keyLock = true, control = false, sweep = false;
    const char* dumpPath = nullptr;
    const char* analyseFolder = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rt") == 0)
            realTime = true;
        else if (std::strcmp (argv[i], "--no-sync") == 0)
            sync = false;
        else if (std::strcmp (argv[i], "--dump") == 0 && i + 1 < argc)
            dumpPath = argv[++i];
        else if (std::strcmp (argv[i], "--analyse") == 0 && i + 1 < argc)
            analyseFolder = argv[++i];
        else if (std::strcmp (argv[i], "--sweep") == 0)
            sweep = true;
        else if (std::strcmp (argv[i], "--control") == 0)
            control = true;
        else if (std::strcmp (argv[i], "--no-keylock") == 0)
            keyLock = false;
        else if (std::strcmp (argv[i], "--cpu") == 0 && i + 1 < argc)
            cpu = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--decks") == 0 && i + 1 < argc)
            decks = std::clamp (std::atoi (argv[++i]), 1, (int)AudioEngine::numDecks);
        else
            seconds = std::atof (argv[i]);
    }

    const juce::ScopedJuceInitialiser_GUI juceInit;
    AudioEngine engine (nullptr);
    engine.getDeviceManager().removeAudioCallback (&engine); // this program is the device
    SpikeDevice device;
    engine.audioDeviceAboutToStart (&device);
    // The decks' stretchers are built on the engine's own thread after the device opens.
    if (!engine.waitForStretchers (60000))
    {
        std::fprintf (stderr, "the stretchers were not built\n");
        return 1;
    }

    // Four tracks at different tempos, all synced to deck 1 with key lock, as in a four-deck mix.
    const double tempos[] = { 124.0, 118.0, 128.0, 121.0 };
    for (int d = 0; d < decks; ++d)
    {
        auto& deck = engine.getDeck (d);
        deck.installTrack (makeBeats (tempos[d], 110.0 * (d + 1), seconds));
        deck.setBeatgrid (tempos[d], 0.0, 0.0, 0.0);
        deck.controls.keyLock = keyLock;
        deck.controls.sync = sync && d != 0;
        if (!sync)
            deck.setTempoRatio (tempos[0] / tempos[d]);
    }
    engine.setSyncMaster (0);
    for (int d = 0; d < decks; ++d)
        engine.getDeck (d).togglePlay();

    // The background analysis, started before the callbacks so that it is busy from the first one.
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats); // the readers the app analyses with
    juce::Array<juce::File> analysedFiles;
    if (analyseFolder != nullptr)
        analysedFiles = juce::File::getCurrentWorkingDirectory()
                            .getChildFile (juce::String::fromUTF8 (analyseFolder))
                            .findChildFiles (juce::File::findFiles, false, "*.mp3;*.ogg;*.wav;*.flac");
    analysedFiles.sort();
    std::atomic<bool> measuring{ true };
    std::atomic<int> analysed{ 0 }, analysisErrors{ 0 };
    std::atomic<std::int64_t> nextTrackId{ 1 };
    // The engine is reached through a plain pointer: while it is being destroyed, its thread may
    // still deliver a result, and the owning pointer is already empty then.
    std::atomic<AnalysisEngine*> analysisEngine{ nullptr };
    auto queueNext = [&]
    {
        const auto id = nextTrackId.fetch_add (1);
        const auto& file = analysedFiles.getReference ((int)((id - 1) % analysedFiles.size()));
        analysisEngine.load()->enqueue (id, file.getFullPathName(), false);
    };
    std::unique_ptr<AnalysisEngine> analysis;
    if (!analysedFiles.isEmpty())
    {
        analysis = std::make_unique<AnalysisEngine> (formats,
                                                     [&] (std::int64_t, const AnalysisEngine::Result& result)
                                                     {
                                                         if (!measuring.load())
                                                             return;
                                                         ++analysed;
                                                         if (!result.ok || result.error.isNotEmpty())
                                                             ++analysisErrors;
                                                         queueNext();
                                                     });
        analysisEngine.store (analysis.get());
        // One file waits behind the one being analysed; each result queues the next.
        queueNext();
        queueNext();
    }

    const auto blockTime = std::chrono::duration<double> (bufferSize / sampleRate);
    const auto numBlocks = (size_t)(seconds / blockTime.count());
    std::vector<double> durations (numBlocks, 0.0);
    // From the time the block was due to its end: a thread that wakes late misses the device's
    // deadline as well, though its callback is short.
    std::vector<double> sinceDue (numBlocks, 0.0);
    std::vector<Sample> samples (numBlocks);
    juce::AudioBuffer<float> out (numOutputs, bufferSize);
    bool gotRealTime = false;
    std::uint64_t lastSlice = 0;
    std::vector<float> controlData (4096, 0.5f);
    int controlPasses = 1;
    if (control)
    {
        // Passes that take about a quarter of the block, like the engine's median callback.
        const auto start = std::chrono::steady_clock::now();
        volatile float sink = fixedWork (controlData, 1000);
        juce::ignoreUnused (sink);
        const double perPass =
            std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / 1000.0;
        controlPasses = std::max (1, (int)(0.24 * blockTime.count() / perPass));
    }
    volatile float controlSink = 0.0f;

    std::thread audio (
        [&]
        {
            if (cpu >= 0)
            {
                cpu_set_t set;
                CPU_ZERO (&set);
                CPU_SET (cpu, &set);
                pthread_setaffinity_np (pthread_self(), sizeof (set), &set);
            }
            if (realTime)
            {
                sched_param param{};
                param.sched_priority = 70;
                gotRealTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
            }
            using clock = std::chrono::steady_clock;
            const auto period = std::chrono::duration_cast<clock::duration> (blockTime);
            auto next = clock::now();
            for (size_t b = 0; b < numBlocks; ++b)
            {
                std::this_thread::sleep_until (next);
                const auto before = ThreadCounters::now();
                const auto start = clock::now();
                if (control)
                    controlSink = fixedWork (controlData, controlPasses);
                else
                    engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(),
                                                             numOutputs, bufferSize, {});
                const auto end = clock::now();
                const auto after = ThreadCounters::now();
                durations[b] = std::chrono::duration<double> (end - start).count() / blockTime.count();
                sinceDue[b] = std::chrono::duration<double> (end - next).count() / blockTime.count();
                auto& s = samples[b];
                s.wall = durations[b];
                s.cpu = (after.cpu - before.cpu) / blockTime.count();
                s.minorFaults = after.usage.ru_minflt - before.usage.ru_minflt;
                s.majorFaults = after.usage.ru_majflt - before.usage.ru_majflt;
                s.voluntary = after.usage.ru_nvcsw - before.usage.ru_nvcsw;
                s.involuntary = after.usage.ru_nivcsw - before.usage.ru_nivcsw;
                if (b + 1 == numBlocks)
                    lastSlice = CallbackTimeSlice::currentSliceNanoseconds();
                next += period;
                if (next < end) // a late block starts the next period at once, as a device would
                    next = end;
            }
        });
    if (sweep)
    {
        constexpr double sweepSeconds = 20.0;
        constexpr double sweepDepth = 0.16;
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double> (seconds))
        {
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
            engine.getDeck (0).setTempoRatio (
                1.0 + sweepDepth * std::sin (juce::MathConstants<double>::twoPi * t / sweepSeconds));
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }
    audio.join();
    measuring.store (false);
    const int analysedDuringRun = analysed.load();
    analysis.reset(); // stops the track in hand through the cancel query
    engine.audioDeviceStopped();

    auto sorted = durations;
    std::sort (sorted.begin(), sorted.end());
    std::printf (
        "callbacks %zu, block %.2f ms, real-time priority %s, cpu %d, decks %d, sync %s, key lock %s\n",
        numBlocks, blockTime.count() * 1000.0, realTime ? (gotRealTime ? "yes" : "refused") : "no", cpu,
        decks, sync ? "on" : "off", keyLock ? "on" : "off");
    std::printf ("time slice of the callback's thread at the end: %.2f ms\n", (double)lastSlice / 1e6);
    if (sweep)
        std::printf ("sweep: deck 1's tempo moves by up to 16 %% every 20 s\n");
    if (control)
        std::printf ("control: fixed arithmetic instead of the engine\n");
    if (analyseFolder != nullptr)
        std::printf ("background analysis: %d files in the folder, %d results during the run (%d failed), "
                     "%d workers beside the analysis thread\n",
                     analysedFiles.size(), analysedDuringRun, analysisErrors.load(),
                     AnalysisWorkers::workerCountForThisMachine());
    std::printf ("share of block time: p50 %.1f %%  p99 %.1f %%  p99.9 %.1f %%  max %.1f %%\n",
                 100.0 * percentile (sorted, 0.5), 100.0 * percentile (sorted, 0.99),
                 100.0 * percentile (sorted, 0.999), 100.0 * sorted.back());
    int over = 0;
    for (size_t b = 0; b < numBlocks; ++b)
        if (durations[b] > 1.0)
        {
            const auto& s = samples[b];
            if (++over <= 60)
                std::printf ("  over: block %zu at %.2f s: wall %.0f %%, cpu %.0f %%, faults %ld/%ld, "
                             "switches voluntary %ld involuntary %ld\n",
                             b, (double)b * blockTime.count(), 100.0 * s.wall, 100.0 * s.cpu, s.minorFaults,
                             s.majorFaults, s.voluntary, s.involuntary);
        }
    std::printf ("callbacks over the block time: %d\n", over);
    const auto missed = std::count_if (sinceDue.begin(), sinceDue.end(), [] (double d) { return d > 1.0; });
    std::printf ("callbacks that ended more than a block after they were due: %ld (latest %.1f %%)\n",
                 (long)missed, 100.0 * *std::max_element (sinceDue.begin(), sinceDue.end()));
    long faultBlocks = 0, faults = 0;
    for (const auto& s : samples)
        if (s.minorFaults + s.majorFaults > 0)
            ++faultBlocks, faults += s.minorFaults + s.majorFaults;
    std::printf ("callbacks with page faults: %ld (%ld faults)\n", faultBlocks, faults);
    // Faults per ten seconds: a steady count means the callback walks through untouched memory.
    constexpr double bucketSeconds = 10.0;
    std::vector<long> buckets ((size_t)std::ceil (seconds / bucketSeconds) + 1, 0);
    for (size_t b = 0; b < numBlocks; ++b)
        buckets[(size_t)((double)b * blockTime.count() / bucketSeconds)] +=
            samples[b].minorFaults + samples[b].majorFaults;
    int listed = 0;
    for (size_t b = 0; b < numBlocks && listed < 12; ++b)
        if (samples[b].minorFaults + samples[b].majorFaults > 0)
            std::printf ("  faults: block %zu: %ld, wall %.0f %%\n", b,
                         samples[b].minorFaults + samples[b].majorFaults, 100.0 * samples[b].wall),
                ++listed;
    std::printf ("faults per %.0f s:", bucketSeconds);
    for (auto n : buckets)
        std::printf (" %ld", n);
    std::printf ("\n");
    if (dumpPath != nullptr)
        if (auto* f = std::fopen (dumpPath, "w"))
        {
            std::fprintf (f, "block,since_due,wall,cpu,minor_faults,major_faults,voluntary,involuntary\n");
            for (size_t b = 0; b < numBlocks; ++b)
                std::fprintf (f, "%zu,%.4f,%.4f,%.4f,%ld,%ld,%ld,%ld\n", b, sinceDue[b], samples[b].wall,
                              samples[b].cpu, samples[b].minorFaults, samples[b].majorFaults,
                              samples[b].voluntary, samples[b].involuntary);
            std::fclose (f);
        }
    return 0;
}
