// Work done after a cancel: for the beat-grid tracker, a whole track analysis, the stem separator, a deck
// stem job and the library stem batch, the work is started, cancelled after a delay swept over its run, and
// the process CPU time (all threads) and the wall time from the cancel until the work has ended are measured.
// CPU time does not depend on how busy the machine is; wall time does.
//   kelvo_cancel_latency [--points N] [--seconds S] [--only tracker|analysis|separator|deck|batch]
//                        [--verbose 1]
// Prints one line per path: the full run's CPU and wall time and the worst and median of both
// figures after the cancel. Run it beside a load (stress-ng --cpu 16) to see the wall figures grow.

#include "analysis/AnalysisEngine.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/beatgrid/BeatGridTracker.h"
#include "analysis/tests/SyntheticDrums.h"
#include "core/LoadedTrack.h"
#include "stems/StemEngine.h"
#include "stems/StemSeparator.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr int defaultPoints = 12;
constexpr double defaultSeconds = 180.0;
constexpr double rate = 44100.0;
// The cancel falls between these fractions of a full run.
constexpr double firstFraction = 0.02, lastFraction = 0.95;

double cpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct AfterCancel
{
    double cpu = 0.0, wall = 0.0;
};

// run (cancelFlag) does the work and returns when it has ended; cancel() asks it to stop.
struct Path
{
    const char* name;
    std::function<void (std::atomic<bool>& flag)> run;
    std::function<void (std::atomic<bool>& flag)> cancel = [] (std::atomic<bool>& f) { f.store (true); };
};

bool verbose = false;

void measure (const Path& path, int points)
{
    std::atomic<bool> never{ false };
    const auto c0 = cpuMs(), w0 = wallMs();
    path.run (never);
    const auto fullCpu = cpuMs() - c0, fullWall = wallMs() - w0;

    std::vector<AfterCancel> samples;
    for (int i = 0; i < points; ++i)
    {
        const auto fraction = firstFraction + (lastFraction - firstFraction) * i / std::max (1, points - 1);
        std::atomic<bool> flag{ false };
        std::atomic<double> cpuAtCancel{ 0.0 }, wallAtCancel{ 0.0 };
        std::atomic<bool> finished{ false };
        std::thread canceller (
            [&]
            {
                const auto until = wallMs() + fraction * fullWall;
                while (wallMs() < until && !finished.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                if (finished.load())
                    return;
                cpuAtCancel = cpuMs();
                wallAtCancel = wallMs();
                path.cancel (flag);
            });
        path.run (flag);
        const auto cpuEnd = cpuMs(), wallEnd = wallMs();
        finished = true;
        canceller.join();
        if (wallAtCancel.load() > 0.0)
        {
            samples.push_back ({ cpuEnd - cpuAtCancel.load(), wallEnd - wallAtCancel.load() });
            if (verbose)
                std::printf ("  %-10s cancel at %4.0f %% of the run: cpu %7.1f ms, wall %7.1f ms after it\n",
                             path.name, 100.0 * fraction, samples.back().cpu, samples.back().wall);
        }
    }
    if (samples.empty())
    {
        std::printf ("%-10s no cancel landed inside the run\n", path.name);
        return;
    }
    auto worst = [&] (double AfterCancel::*f)
    {
        double m = 0.0;
        for (const auto& s : samples)
            m = std::max (m, s.*f);
        return m;
    };
    auto median = [&] (double AfterCancel::*f)
    {
        std::vector<double> v;
        for (const auto& s : samples)
            v.push_back (s.*f);
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf ("%-10s full run cpu %8.0f ms wall %7.0f ms | after cancel (%zu runs): cpu worst %7.1f ms "
                 "median %7.1f ms, wall worst %7.1f ms median %7.1f ms\n",
                 path.name, fullCpu, fullWall, samples.size(), worst (&AfterCancel::cpu),
                 median (&AfterCancel::cpu), worst (&AfterCancel::wall), median (&AfterCancel::wall));
    std::fflush (stdout);
}

juce::AudioBuffer<float> drumMix (double seconds)
{
    kelvotest::DrumTrackSpec spec;
    spec.bpm = 126.0;
    spec.seconds = seconds;
    spec.bass = true;
    spec.noise = 0.01;
    const auto track = kelvotest::makeDrumTrack (spec);
    juce::AudioBuffer<float> buffer (2, (int)track.samples.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.7f * track.samples[(size_t)i]);
        buffer.setSample (1, i, 0.6f * track.samples[(size_t)i] + 0.05f * std::sin ((float)i * 0.0123f));
    }
    return buffer;
}

std::shared_ptr<LoadedTrack> writeTrack (const juce::File& folder, const juce::String& name,
                                         const juce::AudioBuffer<float>& audio)
{
    auto track = std::make_shared<LoadedTrack>();
    track->file = folder.getChildFile (name + ".wav");
    track->file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (track->file), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    track->audio = audio;
    track->sampleRate = rate;
    track->numSamples = audio.getNumSamples();
    return track;
}

void clearCache()
{
    for (const auto& f : StemEngine::cacheDirectory().findChildFiles (juce::File::findFiles, false))
        f.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    int points = defaultPoints;
    double seconds = defaultSeconds;
    juce::String only;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]);
        if (key == "--points")
            points = std::max (1, juce::String (argv[i + 1]).getIntValue());
        else if (key == "--seconds")
            seconds = std::max (30.0, juce::String (argv[i + 1]).getDoubleValue());
        else if (key == "--only")
            only = argv[i + 1];
        else if (key == "--verbose")
            verbose = juce::String (argv[i + 1]).getIntValue() != 0;
    }

    // Stem caches and settings go to a folder of their own, never the user's.
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-cancel-bench");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto audio = drumMix (seconds);
    std::printf ("track %.0f s at %.0f Hz, %d cancel points\n", seconds, rate, points);

    if (only.isEmpty() || only == "tracker")
    {
        AnalysisWorkers workers (AnalysisWorkers::workerCountForThisMachine());
        std::vector<float> mono ((size_t)audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
            mono[(size_t)i] = 0.5f * (audio.getSample (0, i) + audio.getSample (1, i));
        measure ({ "tracker",
                   [&] (std::atomic<bool>& flag)
                   {
                       beatgrid::analyse (
                           mono.data(), (int)mono.size(), rate, 70.0, 180.0, -1.0, 0.0,
                           [&] { return flag.load (std::memory_order_relaxed); }, &workers);
                   } },
                 points);
    }

    const auto folder = home.getChildFile ("tracks");
    folder.createDirectory();
    const auto track = writeTrack (folder, "cancel", audio);

    if (only.isEmpty() || only == "analysis")
    {
        // The analysis thread's whole job on a file: decode, waveform, tracker, key and the rest.
        AnalysisWorkers workers (AnalysisWorkers::workerCountForThisMachine());
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        measure ({ "analysis",
                   [&] (std::atomic<bool>& flag)
                   {
                       AnalysisEngine::analyseFile (
                           formats, track->file, [&] { return flag.load (std::memory_order_relaxed); }, {},
                           &workers);
                   } },
                 points);
    }

    if (only.isEmpty() || only == "separator")
        measure ({ "separator",
                   [&] (std::atomic<bool>& flag)
                   {
                       StemSeparator separator;
                       separator.separate (audio, rate, {}, {},
                                           [&] { return flag.load (std::memory_order_relaxed); });
                   } },
                 points);

    if (only.isEmpty() || only == "deck")
    {
        // A deck job separates; the cancel is the quit: the deck's flag, then the engine's
        // destruction, which returns once the job has ended.
        measure ({ "deck",
                   [&] (std::atomic<bool>& flag)
                   {
                       clearCache();
                       auto engine = std::make_unique<StemEngine>();
                       bool done = false;
                       StemEngine::JobCallbacks callbacks;
                       callbacks.onDone = [&done] (std::shared_ptr<juce::AudioBuffer<float>>)
                       { done = true; };
                       callbacks.onError = [&done] (juce::String) { done = true; };
                       engine->requestStems (0, track, callbacks, true);
                       while (!done && !flag.load())
                           juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                       engine->cancelDeckJob (0);
                       engine.reset();
                   } },
                 points);
    }

    if (only.isEmpty() || only == "batch")
    {
        StemEngine engine;
        measure ({ "batch",
                   [&] (std::atomic<bool>& flag)
                   {
                       clearCache();
                       engine.startBatch ({ track->file });
                       while (engine.getBatchStatus().running)
                       {
                           if (flag.exchange (false))
                               engine.cancelBatch();
                           std::this_thread::sleep_for (std::chrono::milliseconds (1));
                       }
                   } },
                 points);
    }
    return 0;
}
