// Import through the library service: files per second for 1,000 tagged FLAC files (tags
// read, no analysis), and how long a deck load waits while a 10,000-file import runs.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "library/tags/TagWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Times imports that run in the background while the benchmark's own thread pumps the message
// loop. Both benchmarks write their audio files first, then make a Service with an empty database
// for each pass and start a scan, whose progress callback sets a local flag. runUntil dispatches
// messages until that flag is set. The second benchmark sends deck loads while the scan is going
// and collects how long each waits.
constexpr int taggedFileCount = 1000;
constexpr int longImportFileCount = 10000;
constexpr int loadsDuringImport = 20;
constexpr int waitMs = 600'000;

juce::File benchFolder()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelvo-import-bench-" + juce::String (juce::Time::currentTimeMillis()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Returns true once done() holds and false after ten minutes. done() is tested before each 1 ms of
// dispatching, so a condition that already holds returns at once.
bool runUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// Writes 16-bit stereo at 44.1 kHz with a tone on the left and silence on the right; 441 samples
// make 10 ms.
juce::File writeWav (const juce::File& file, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, 0.2f * std::sin ((float)i * 0.05f)), buffer.setSample (1, i, 0.0f);
    file.getParentDirectory().createDirectory();
    // A FileOutputStream appends to an existing file, so an old one must go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes ownership of the stream. Its destructor completes the file, which is
    // therefore whole when the function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    return file;
}

// A quarter second of FLAC made by ffmpeg, copied and retagged per file.
juce::Array<juce::File> taggedFiles (const juce::File& folder, int count)
{
    folder.createDirectory();
    const auto source = folder.getChildFile ("source.flac");
    juce::ChildProcess ffmpeg;
    // The conditions are tested in order: started, ended within a minute, exit code zero.
    if (!ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=0.25", source.getFullPathName() }) ||
        !ffmpeg.waitForProcessToFinish (60'000) || ffmpeg.getExitCode() != 0)
    {
        std::fprintf (stderr, "ffmpeg failed\n");
        std::abort();
    }

    juce::Array<juce::File> files;
    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("track" + juce::String (i).paddedLeft ('0', 5) + ".flac");
        source.copyFileTo (file);
        // The remainder spreads the files over 97 artists. The source file gets no tags and is not
        // in the returned list.
        TagWriter::writeTags (file, "Title " + juce::String (i), "Artist " + juce::String (i % 97), "Album",
                              "House", "", "8A");
        files.add (file);
    }
    return files;
}

struct Service
{
    // Declared first, so JUCE is up before the engine and shut down after it. The service comes
    // last and is thus destroyed before the engine it uses.
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine{ nullptr };
    std::unique_ptr<LibraryService> service;

    explicit Service (const juce::File& databaseFile)
    {
        // Removes any old database, so that each file of the import is new to the library.
        databaseFile.deleteFile();
        // Background work off: no analysis or cover backlog after the import.
        service = std::make_unique<LibraryService> (engine);
        service->setLowResourceMode (true);
        bool opened = false;
        service->start (databaseFile, [&] (const juce::String&) { opened = true; });
        // The callback refers to a local variable, so the constructor waits here until it has run.
        runUntil ([&] { return opened; });
    }
};

void BM_ImportTaggedFiles (benchmark::State& state)
{
    const auto files = taggedFiles (benchFolder().getChildFile ("tagged"), taggedFileCount);
    int round = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        Service s (benchFolder().getChildFile ("import-" + juce::String (round++) + ".db"));
        bool finished = false;
        state.ResumeTiming();

        // Once set, the flag stays set, even if another progress report follows.
        s.service->scanFiles (
            files, [&] (LibraryService::ScanProgress p) { finished = finished || p.finished; }, {});
        runUntil ([&] { return finished; });
    }

    // Turns the report into files per second.
    state.SetItemsProcessed (state.iterations() * taggedFileCount);
    benchFolder().getChildFile ("tagged").deleteRecursively();
}

// Deck loads asked for one after another while a folder scan of 10,000 files runs: the time
// from the request until the deck starts loading (the library's part of a load).
void BM_DeckLoadDuringLongImport (benchmark::State& state)
{
    const auto folder = benchFolder().getChildFile ("long");
    // Puts 500 files into each subfolder, so 10,000 files fill d0 to d19.
    for (int i = 0; i < longImportFileCount; ++i)
        writeWav (
            folder.getChildFile ("d" + juce::String (i / 500)).getChildFile ("f" + juce::String (i) + ".wav"),
            441);
    // Lies beside the scanned folder and not in it, so the scan does not meet it.
    const auto deckFile = writeWav (benchFolder().getChildFile ("deck.wav"), 4410);

    std::vector<double> latencies;
    double importMs = 0.0;
    int round = 0;

    for (auto _ : state)
    {
        Service s (benchFolder().getChildFile ("long-" + juce::String (round++) + ".db"));
        auto& deck = s.engine.getDeck (0);
        bool finished = false;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        s.service->scanFolder (folder,
                               [&] (LibraryService::ScanProgress p)
                               {
                                   if (p.finished)
                                   {
                                       finished = true;
                                       importMs = juce::Time::getMillisecondCounterHiRes() - started;
                                   }
                               });

        int loads = 0;
        while (!finished && loads < loadsDuringImport)
        {
            // Read before the request, so that a changed value shows that this load has begun.
            const auto generation = deck.getLoadGeneration();
            const auto asked = juce::Time::getMillisecondCounterHiRes();
            s.service->loadIntoDeck (0, deckFile, 0);
            runUntil ([&] { return deck.getLoadGeneration() != generation; });
            // A load during which the import ended is left out, since it did not wait beside a
            // running import for its whole time.
            if (!finished)
                latencies.push_back (juce::Time::getMillisecondCounterHiRes() - asked);
            ++loads;
            // Leaves 50 ms between loads, or less if the import ends first.
            const auto pause = juce::Time::getMillisecondCounterHiRes() + 50.0;
            runUntil ([&] { return finished || juce::Time::getMillisecondCounterHiRes() > pause; });
        }
        // The scan's callback refers to locals of this pass, so the import must end before they go
        // out of scope.
        runUntil ([&] { return finished; });
    }

    std::sort (latencies.begin(), latencies.end());
    state.counters["loads"] = (double)latencies.size();
    // Needs the sorted order. With 20 values it takes index 10, the upper of the two middle ones;
    // without any value the counters are 0.
    state.counters["median_ms"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.empty() ? 0.0 : latencies.back();
    state.counters["import_ms"] = importMs;
    folder.deleteRecursively();
}
} // namespace

// Wall-clock time: the work runs on the library thread.
BENCHMARK (BM_ImportTaggedFiles)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
// A single pass, so import_ms is the time of that one import.
BENCHMARK (BM_DeckLoadDuringLongImport)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
