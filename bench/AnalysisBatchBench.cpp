// A folder import's analysis: 25 generated 4-6 minute tracks (Ogg Vorbis and MP3) queued on the
// analysis engine at once, timed from the first enqueue to the last delivered result.
//   kelvo_analysis_batch_bench [--folder D] [--count N] [--dump D]
// Prints wall seconds, CPU seconds of the process (user + system), the peak resident size and
// one line per track. --dump writes every stored value of each result to D/<file>.txt, so that
// two builds can be compared with compare_dumps.py. Run it under taskset to pick the cores.

#include "analysis/AnalysisEngine.h"
#include "analysis/tests/SyntheticDrums.h"
#include "audiofile/AudioFileAccess.h"
#include "bench/AnalysisDump.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

namespace
{
constexpr int defaultTrackCount = 25;
constexpr double shortestSeconds = 240.0;
constexpr double longestSeconds = 360.0;
constexpr int oggQualityIndex = 4;
constexpr int resultWaitMs = 30 * 60 * 1000;

// Indices count from 0 and alternate the formats: track00.ogg, track01.mp3. The engine ids in main
// are one higher.
juce::File trackFile (const juce::File& folder, int index)
{
    return folder.getChildFile ("track" + juce::String (index).paddedLeft ('0', 2) +
                                (index % 2 == 0 ? ".ogg" : ".mp3"));
}

// Drums, off-beat bass and noise at a tempo and length of its own per track; the right channel
// differs a little from the left so that the mono mix is a real mix.
juce::AudioBuffer<float> makeTrack (int index, int count)
{
    kelvotest::DrumTrackSpec spec;
    spec.bpm = 92.0 + 3.7 * index;
    // Lengths are spread evenly: of 25 tracks, index 0 gets 240 s, index 12 gets 300 s and index
    // 24 gets 360 s. std::max keeps a count of 1 from dividing by zero.
    spec.seconds = shortestSeconds + (longestSeconds - shortestSeconds) * index / std::max (count - 1, 1);
    spec.leadSilence = 0.13 * (index % 7);
    spec.bass = index % 3 != 1;
    spec.fills = index % 2 == 0;
    spec.swing = index % 5 == 4 ? 0.2 : 0.0;
    spec.noise = 0.01 * (index % 4);
    spec.seed = (uint32_t)(index + 1);
    const auto track = kelvotest::makeDrumTrack (spec);
    juce::AudioBuffer<float> buffer (2, (int)track.samples.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float v = 0.7f * track.samples[(size_t)i];
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, 0.9f * v + 0.05f * std::sin ((float)i * 0.0123f));
    }
    return buffer;
}

bool writeTrack (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // juce::FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    if (file.hasFileExtension ("ogg"))
    {
        juce::OggVorbisAudioFormat ogg;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            ogg.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, oggQualityIndex));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // MP3 through ffmpeg from a temporary WAV.
    const auto wavFile = file.withFileExtension ("wav");
    {
        // The inner scope destroys the writer, which completes the WAV header and closes the file
        // before ffmpeg opens it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (wavFile), 44100.0, 2, 16, {}, 0));
        if (writer == nullptr || !writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;
    }
    juce::ChildProcess ffmpeg;
    // The chain stops at the first failure: ffmpeg did not start, did not finish within 120 s, or
    // returned a non-zero code. The arguments go in as a list, so spaces in a path need no
    // quoting.
    const bool ok = ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                                     wavFile.getFullPathName(), "-b:a", "192k",
                                                     file.getFullPathName() }) &&
                    ffmpeg.waitForProcessToFinish (120'000) && ffmpeg.getExitCode() == 0;
    // Runs whether or not ffmpeg succeeded, since ok already holds the outcome.
    wavFile.deleteFile();
    return ok;
}

using analysisdump::dumpResult;

double cpuSeconds()
{
    // RUSAGE_SELF adds up the threads of this process, so the CPU seconds can exceed the wall
    // seconds. The ffmpeg children are not part of it.
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

long peakResidentMb()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is the highest value since the process started, so a
    // run that first has to write the tracks includes the memory used for that.
    return usage.ru_maxrss / 1024;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-analysis-batch");
    juce::File dumpFolder;
    int count = defaultTrackCount;
    // Options are read in pairs with their values. A last option without a value is not looked at,
    // and a pair with an unknown name is skipped.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const auto value =
            juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[i + 1]));
        if (option == "--folder")
            folder = value;
        else if (option == "--dump")
            dumpFolder = value;
        else if (option == "--count")
            count = juce::String (argv[i + 1]).getIntValue();
    }

    folder.createDirectory();
    // Tracks that already exist are reused, which keeps the input equal between runs. A change to
    // makeTrack, or the other lengths that come with another count, needs a folder without the old
    // files.
    for (int i = 0; i < count; ++i)
        if (const auto file = trackFile (folder, i); !file.existsAsFile())
        {
            std::printf ("writing %s\n", file.getFullPathName().toRawUTF8());
            std::fflush (stdout);
            if (!writeTrack (file, makeTrack (i, count)))
            {
                std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
    if (dumpFolder != juce::File())
        dumpFolder.createDirectory();

    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats); // the readers the app analyses with

    std::mutex lock;
    std::condition_variable finished;
    std::map<std::int64_t, AnalysisEngine::Result> results;
    std::map<std::int64_t, double> doneAt;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Taken after the tracks are written, so that generating them does not count as analysis time.
    const double cpuAtStart = cpuSeconds();
    {
        // The callback refers to lock, finished, results and doneAt, so these are declared before
        // the engine and outlive it. The block ends the engine before the maps are read further
        // down without the lock.
        AnalysisEngine engine (formats,
                               [&] (std::int64_t id, const AnalysisEngine::Result& r)
                               {
                                   const std::lock_guard<std::mutex> guard (lock);
                                   results[id] = r;
                                   doneAt[id] = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                                   finished.notify_all();
                               });
        for (int i = 0; i < count; ++i)
            engine.enqueue (i + 1, trackFile (folder, i).getFullPathName(), false);

        // Declared after the engine and therefore released before the engine is destroyed, so a
        // callback still waiting for the lock can finish.
        std::unique_lock<std::mutex> guard (lock);
        // The predicate is also tested before sleeping, so results that came in before the wait
        // are counted and a stray wake-up does no harm.
        if (!finished.wait_for (guard, std::chrono::milliseconds (resultWaitMs),
                                [&] { return (int)results.size() == count; }))
        {
            std::fprintf (stderr, "only %d of %d results arrived\n", (int)results.size(), count);
            return 1;
        }
    }
    const double cpu = cpuSeconds() - cpuAtStart;
    double wall = 0.0;
    // The map is ordered by id and not by finishing time, so its last entry need not be the latest
    // one.
    for (const auto& [id, at] : doneAt)
        wall = std::max (wall, at);

    for (const auto& [id, r] : results)
    {
        const auto file = trackFile (folder, (int)id - 1);
        std::printf ("%s\t%.3f s\tbpm %.3f\tkey %s\t%s\n", file.getFileName().toRawUTF8(), doneAt[id], r.bpm,
                     r.key.toRawUTF8(), r.error.toRawUTF8());
        if (dumpFolder != juce::File())
            dumpResult (dumpFolder.getChildFile (file.getFileName() + ".txt"), r);
    }
    std::printf ("tracks %d\twall %.2f s\tcpu %.2f s\tpeak rss %ld MB\n", count, wall, cpu, peakResidentMb());
    return 0;
}
