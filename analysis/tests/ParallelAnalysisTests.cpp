// The analysis shared with the engine's workers: the pool itself, results identical to the
// analysis on one thread for generated tracks in several file formats, and cancelling.

#include "analysis/AnalysisEngine.h"
#include "analysis/AnalysisWorkers.h"
#include "analysis/WaveformData.h"
#include "analysis/tests/TestSignals.h"
#include "audiofile/AudioFileAccess.h"
#include "bench/AnalysisDump.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Waits until every worker of the pool runs one item at the same time: only free workers can.
bool allWorkersFree (AnalysisWorkers& workers)
{
    // One more than the workers, because the calling thread takes items as well.
    const int count = workers.getWorkerCount() + 1;
    std::mutex lock;
    std::condition_variable arrived;
    int present = 0;
    bool complete = true;
    // forEach returns after its items have finished, so the locals captured by reference outlive
    // their use and complete can be read without the lock.
    workers.forEach (
        count,
        [&] (int)
        {
            std::unique_lock<std::mutex> guard (lock);
            ++present;
            arrived.notify_all();
            // Each item holds its thread until all have arrived, so no thread can take two. If a
            // worker is stuck elsewhere, its item stays open and the others give up after 20
            // seconds. The wait takes the lock again before returning, which guards the write to
            // complete.
            if (!arrived.wait_for (guard, std::chrono::seconds (20), [&] { return present == count; }))
                complete = false;
        });
    return complete;
}

// Stricter than ==: 0.0 and -0.0 differ, and a NaN matches itself when its bits are the same.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Every value the library stores, bit for bit.
void expectIdentical (const AnalysisEngine::Result& a, const AnalysisEngine::Result& b,
                      const juce::String& name)
{
    SCOPED_TRACE (name.toStdString());
    EXPECT_EQ (a.ok, b.ok);
    EXPECT_EQ (a.error, b.error);
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.analysisVersion, b.analysisVersion);
    // Kept as a table so that a failure names the field and prints both values.
    const std::pair<const char*, std::pair<double, double>> values[]{
        { "bpm", { a.bpm, b.bpm } },
        { "firstBeat", { a.firstBeat, b.firstBeat } },
        { "confidence", { a.confidence, b.confidence } },
        { "firstDownbeat", { a.firstDownbeat, b.firstDownbeat } },
        { "barOrigin", { a.barOrigin, b.barOrigin } },
        { "downbeatConfidence", { a.downbeatConfidence, b.downbeatConfidence } },
        { "anchorCoverage", { a.anchorCoverage, b.anchorCoverage } },
        { "tempoDrift", { a.tempoDrift, b.tempoDrift } },
        { "tempoVariability", { a.tempoVariability, b.tempoVariability } },
    };
    for (const auto& [field, pair] : values)
        EXPECT_TRUE (sameBits (pair.first, pair.second))
            << field << ": " << pair.first << " vs " << pair.second;
    EXPECT_EQ (a.tempoClass, b.tempoClass);

    // Stops this helper on a difference in length, since the loop indexes both lists by the size
    // of the first. The calling test goes on with its next comparison.
    ASSERT_EQ (a.beatAnchors.size(), b.beatAnchors.size());
    for (size_t i = 0; i < a.beatAnchors.size(); ++i)
    {
        const auto &x = a.beatAnchors[i], &y = b.beatAnchors[i];
        EXPECT_TRUE (sameBits (x.time, y.time) && sameBits (x.beatIndex, y.beatIndex) &&
                     sameBits (x.confidence, y.confidence) && x.isDownbeat == y.isDownbeat &&
                     x.isOrigin == y.isOrigin)
            << "anchor " << i;
    }
    ASSERT_EQ (a.beatSpans.size(), b.beatSpans.size());
    for (size_t i = 0; i < a.beatSpans.size(); ++i)
        EXPECT_TRUE (a.beatSpans[i].label == b.beatSpans[i].label &&
                     sameBits (a.beatSpans[i].startBeat, b.beatSpans[i].startBeat) &&
                     sameBits (a.beatSpans[i].lengthBeats, b.beatSpans[i].lengthBeats) &&
                     sameBits (a.beatSpans[i].confidence, b.beatSpans[i].confidence));
    ASSERT_EQ (a.structures.size(), b.structures.size());
    for (size_t i = 0; i < a.structures.size(); ++i)
        EXPECT_TRUE (a.structures[i].kind == b.structures[i].kind &&
                     sameBits (a.structures[i].start, b.structures[i].start) &&
                     sameBits (a.structures[i].end, b.structures[i].end) &&
                     sameBits (a.structures[i].confidence, b.structures[i].confidence) &&
                     a.structures[i].label == b.structures[i].label);

    // Either both results have a waveform or neither has. After this, testing one pointer is
    // enough before using both.
    ASSERT_EQ (a.waveform == nullptr, b.waveform == nullptr);
    if (a.waveform != nullptr)
        EXPECT_TRUE (a.waveform->toBlob() == b.waveform->toBlob()) << "waveform differs";
}

juce::File writeWith (juce::AudioFormat& format, const juce::File& file,
                      const juce::AudioBuffer<float>& buffer, double rate, int bits, int quality)
{
    // A FileOutputStream on an existing file starts at its end, so an old file would be appended
    // to rather than replaced.
    file.deleteFile();
    // A writer that was created owns the stream. Both end when this function returns, which
    // completes the file before the caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned int)buffer.getNumChannels(), bits, {}, quality));
    // A failure is recorded without stopping, and the path is still returned, so the set keeps its
    // order and the remaining files are tested.
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
    return file;
}

juce::AudioBuffer<float> stereoOf (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> buffer (2, (int)samples.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The channels differ in level, and the right one carries a quiet sine of about 77 Hz at
        // 44.1 kHz, so a mix-up of channels changes the audio. Samples within -1 to 1 stay below
        // 0.84, clear of clipping.
        buffer.setSample (0, i, 0.8f * samples[(size_t)i]);
        buffer.setSample (1, i, 0.7f * samples[(size_t)i] + 0.03f * std::sin ((float)i * 0.011f));
    }
    return buffer;
}

// Generated tracks in the shapes the library meets, and the formats the loader reads.
std::vector<juce::File> generatedSet()
{
    const auto folder = kelvotest::freshFolder ("parallel-set");
    std::vector<juce::File> files;

    struct Drums
    {
        const char* name;
        double bpm, seconds, rate, silence, swing, noise;
        bool bass, fills, everyBeat;
    };
    // Long enough that every stage's work falls into several chunks at one of the rates.
    const Drums drums[]{
        { "long-126", 126.0, 75.0, 44100.0, 1.3, 0.0, 0.01, true, true, true },
        { "swing-98", 98.0, 24.0, 44100.0, 0.0, 0.3, 0.0, false, false, true },
        { "half-86", 86.0, 20.0, 48000.0, 0.4, 0.0, 0.02, true, false, false },
        { "fast-174", 174.0, 16.0, 22050.0, 0.0, 0.0, 0.0, false, true, true },
    };
    for (const auto& d : drums)
    {
        kelvotest::DrumTrackSpec spec;
        spec.bpm = d.bpm;
        spec.seconds = d.seconds;
        spec.sampleRate = d.rate;
        spec.leadSilence = d.silence;
        spec.swing = d.swing;
        spec.noise = d.noise;
        spec.bass = d.bass;
        spec.fills = d.fills;
        spec.kickOnEveryBeat = d.everyBeat;
        // The seeds follow the position in the list: 3, 4, 5 and 6. Inserting or reordering tracks
        // changes the audio of those after it, and with it the hashes recorded for them.
        spec.seed = (uint32_t)files.size() + 3;
        const auto track = kelvotest::makeDrumTrack (spec);
        files.push_back (kelvotest::writeWav (folder.getChildFile (juce::String (d.name) + ".wav"),
                                              track.samples, d.rate, files.size() % 2 == 0 ? 2 : 1));
    }

    kelvotest::ChordSpec chords;
    chords.tonic = 4;
    chords.minor = true;
    chords.drums = true;
    chords.seconds = 30.0;
    const auto progression = kelvotest::makeChordProgression (chords);
    // One buffer goes through all the chord files, so they differ by format, bit depth and coding
    // loss, not by content.
    const auto buffer = stereoOf (progression);
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    juce::OggVorbisAudioFormat ogg;
    files.push_back (writeWith (flac, folder.getChildFile ("chords.flac"), buffer, 44100.0, 24, 5));
    files.push_back (writeWith (aiff, folder.getChildFile ("chords.aiff"), buffer, 44100.0, 16, 0));
    files.push_back (writeWith (ogg, folder.getChildFile ("chords.ogg"), buffer, 44100.0, 16, 4));

    // MP3 through ffmpeg, which the set-up installs.
    const auto mp3 = folder.getChildFile ("chords.mp3");
    // The MP3 is encoded from the AIFF file written just above, so this step has to follow it.
    juce::ChildProcess ffmpeg;
    const auto source = folder.getChildFile ("chords.aiff").getFullPathName();
    // -nostdin keeps ffmpeg from waiting for the terminal and -y from asking before it overwrites.
    // The exit code is read only after the process has ended within two minutes. If any step
    // fails, the test is marked as failed and the MP3 is left out of the set.
    if (ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source, "-b:a",
                                         "160k", mp3.getFullPathName() }) &&
        ffmpeg.waitForProcessToFinish (120'000) && ffmpeg.getExitCode() == 0)
        files.push_back (mp3);
    else
        ADD_FAILURE() << "ffmpeg could not write the MP3 file";

    // The failures: noise, silence, too short for a tempo, too short for anything.
    files.push_back (kelvotest::writeWav (folder.getChildFile ("noise.wav"),
                                          kelvotest::makeNoise (12.0, 44100.0, 0.4f, 5), 44100.0));
    files.push_back (kelvotest::writeWav (folder.getChildFile ("silence.wav"),
                                          std::vector<float> (44100 * 12, 0.0f), 44100.0));
    // 176 * 512 samples are about 2.04 s of a constant level, with no onset in them.
    files.push_back (kelvotest::writeWav (folder.getChildFile ("brief.wav"),
                                          std::vector<float> (176 * 512, 0.1f), 44100.0));
    files.push_back (kelvotest::writeWav (folder.getChildFile ("tiny.wav"),
                                          kelvotest::makeNoise (0.5, 44100.0, 0.4f, 9), 44100.0));
    return files;
}
} // namespace

TEST (AnalysisWorkers, RunEveryItemOnceAlsoNestedAndPassOnTheFirstError)
{
    // With 0 workers the calling thread has to run everything itself.
    for (int workerCount : { 0, 1, 3 })
    {
        SCOPED_TRACE (workerCount);
        AnalysisWorkers workers (workerCount);
        EXPECT_EQ (workers.getWorkerCount(), workerCount);

        // One counter for each pair of outer and inner item: outer 99 with inner 4 is 99 * 5 + 4 =
        // 499, the last one. An item that is skipped or run twice shows up as a count other than
        // 1.
        std::vector<std::atomic<int>> runs (500);
        std::mutex lock;
        std::set<std::thread::id> threads;
        workers.forEach (100,
                         [&] (int outer)
                         {
                             {
                                 const std::lock_guard<std::mutex> guard (lock);
                                 threads.insert (std::this_thread::get_id());
                             }
                             // Nested work from inside a worker must not wait for a free one.
                             workers.forEach (5, [&] (int inner) { runs[(size_t)(outer * 5 + inner)]++; });
                         });
        for (const auto& r : runs)
            ASSERT_EQ (r.load(), 1);
        // An upper bound rather than an exact count, because a quick thread may take several items
        // before another wakes. The extra one is the caller.
        EXPECT_LE ((int)threads.size(), workerCount + 1);

        // Item 7 throws before it counts, so 19 of the 20 items can finish. The exception has to
        // reach the caller of forEach, and only after the remaining items are done.
        std::atomic<int> finished{ 0 };
        EXPECT_THROW (workers.forEach (20,
                                       [&] (int i)
                                       {
                                           if (i == 7)
                                               throw std::runtime_error ("item 7");
                                           finished++;
                                       }),
                      std::runtime_error);
        EXPECT_EQ (finished.load(), 19); // the others still ran to the end

        // Items that follow the caller's own work may wait for it to get ahead, even when
        // there is no worker at all.
        std::mutex frontLock;
        std::condition_variable moved;
        int front = 0;
        std::atomic<int> seen{ 0 };
        // Without a pool the caller's own work has to run before the items: they wait for a
        // counter that this work advances, so the other order would never end. With a pool they
        // may start at any time and wait for it.
        analysisworkers::runBeside (workerCount == 0 ? nullptr : &workers,
                                    [&]
                                    {
                                        for (int i = 1; i <= 50; ++i)
                                        {
                                            {
                                                // The counter changes under the lock that the
                                                // waiting items hold while they test it, so no
                                                // wake-up falls between their test and their sleep.
                                                const std::lock_guard<std::mutex> guard (frontLock);
                                                front = i;
                                            }
                                            moved.notify_all();
                                        }
                                    },
                                    { [&]
                                      {
                                          std::unique_lock<std::mutex> guard (frontLock);
                                          // Testing for equality works because 50 is the last
                                          // value and stays. An item that starts after the loop
                                          // has ended finds the condition true and does not sleep.
                                          moved.wait (guard, [&] { return front == 50; });
                                          seen++;
                                      },
                                      [&]
                                      {
                                          std::unique_lock<std::mutex> guard (frontLock);
                                          // This one needs >=, as the counter may have moved past
                                          // 25 by the time the item looks.
                                          moved.wait (guard, [&] { return front >= 25; });
                                          seen++;
                                      } });
        EXPECT_EQ (seen.load(), 2);
        // A worker left waiting in one of the items above would be missing here.
        if (workerCount > 0)
            EXPECT_TRUE (allWorkersFree (workers));
    }
}

TEST (AnalysisWorkers, PoolSizeLeavesACoreAndKeepsOne)
{
    const int count = AnalysisWorkers::workerCountForThisMachine();
    EXPECT_GE (count, AnalysisWorkers::minWorkers);
    // On a machine with few cores the subtraction can fall below the minimum, or below zero, and
    // the max lifts the bound back to it.
    EXPECT_LE (count, std::max (juce::SystemStats::getNumCpus() - AnalysisWorkers::coresLeftFree,
                                AnalysisWorkers::minWorkers));

    juce::AudioFormatManager formats;
    auto engine = std::make_unique<AnalysisEngine> (formats, nullptr);
    // An engine made without an explicit count must arrive at the same number.
    EXPECT_EQ (engine->getWorkerCount(), count);
    engine.reset(); // the pool's threads end with the engine; a hang here fails the test run
}

// The old order (one thread) against the shared one with pools of several sizes, for every
// stored value of every track.
TEST (ParallelAnalysis, MatchesTheAnalysisOnOneThreadBitForBit)
{
    const auto files = generatedSet();
    // The pools live through the whole file list, so each track also runs on threads that have
    // just handled another one, including the tracks that fail.
    AnalysisWorkers one (1), three (3), seven (7);
    for (const auto& file : files)
    {
        // A null pool keeps the work on this thread. The two empty arguments are the cancel check
        // and the progress callback. The result is computed once per file and serves as the
        // reference for all three pools.
        const auto serial = AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {}, nullptr);
        for (auto* workers : { &one, &three, &seven })
        {
            const auto shared =
                AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {}, workers);
            expectIdentical (serial, shared,
                             file.getFileName() + " with " + juce::String (workers->getWorkerCount()) +
                                 " workers");
        }
    }
}

// Every stored value of the generated WAV and AIFF tracks, as the benchmark tool's dump writes
// it, hashed and compared with the hashes recorded from the analysis that ran every stage on
// one thread from start to end. A change in how the work is cut up must not move one bit; a
// chunk that starts from the wrong spectrum, or sums added in another order, would.
// Recording: kelvo_analyse_files --dump D <files>, then the FNV-1a hash of each D/<name>.txt.
namespace
{
// The XOR comes before the multiplication; the other order is FNV-1 and gives different hashes.
// The product wraps at 64 bits, which unsigned arithmetic defines.
std::uint64_t fnv1a (const juce::MemoryBlock& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        // The cast stops sign extension: where char is signed, a byte of 0x80 or more would
        // otherwise also flip the upper 56 bits.
        hash ^= (std::uint8_t)bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}
} // namespace

TEST (ParallelAnalysis, StoredValuesAreTheOnesRecordedFromTheSerialAnalysis)
{
    // Maps a file name to its hash. Each line is split at its first space, so the names must not
    // contain one; if a name occurs twice, the later line counts.
    std::map<juce::String, juce::String> recorded;
    juce::StringArray lines;
    juce::File (KELVO_SOURCE_DIR).getChildFile ("analysis/tests/recorded-results.txt").readLines (lines);
    for (const auto& line : lines)
        if (line.isNotEmpty() && !line.startsWith ("#"))
            recorded[line.upToFirstOccurrenceOf (" ", false, false)] =
                line.fromFirstOccurrenceOf (" ", false, false);
    // Ends the test once when the list cannot be read, instead of reporting a mismatch for each
    // track.
    ASSERT_FALSE (recorded.empty());

    const auto dumps = kelvotest::freshFolder ("parallel-dumps");
    AnalysisWorkers seven (7);
    int compared = 0;
    for (const auto& file : generatedSet())
    {
        if (!file.hasFileExtension ("wav;aiff"))
            continue;
        // The cast gives both entries one type. A plain nullptr beside a pointer would leave the
        // loop's list without a type to deduce.
        for (auto* workers : { (AnalysisWorkers*)nullptr, &seven })
        {
            const auto result =
                AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {}, workers);
            // The dump name drops the extension. Chords is dumped as AIFF only, so no two tracks
            // share a dump, and the two runs of one track use the same name in turn.
            const auto dump = dumps.getChildFile (file.getFileNameWithoutExtension() + ".txt");
            analysisdump::dumpResult (dump, result);
            juce::MemoryBlock bytes;
            ASSERT_TRUE (dump.loadFileAsData (bytes));
            // toHexString writes no leading zeros, so the recorded hashes must not have them
            // either. A track without a record reads as an empty string and fails here.
            EXPECT_EQ (juce::String::toHexString ((juce::int64)fnv1a (bytes)), recorded[file.getFileName()])
                << file.getFileName() << (workers != nullptr ? " with 7 workers" : " on one thread")
                << ": bpm " << result.bpm << ", key " << result.key << ", error " << result.error;
            ++compared;
        }
    }
    // Catches the opposite case, a recorded name for which no track was generated. Looking up an
    // unknown name above adds it to the map, so that case does not show in this count.
    EXPECT_EQ (compared, 2 * (int)recorded.size());
}

// Tracks long enough to be decoded in parts, read as the app reads them (FFmpeg, which jumps
// into the later parts): the same result as one thread reading from the start.
TEST (ParallelAnalysis, TracksDecodedInPartsMatchTheAnalysisOnOneThread)
{
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    const auto folder = kelvotest::freshFolder ("parallel-parts");
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 70.0;
    spec.bpm = 124.0;
    spec.bass = true;
    spec.fills = true;
    spec.noise = 0.01;
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;
    const auto buffer = stereoOf (kelvotest::makeDrumTrack (spec).samples);
    const auto source = writeWith (wav, folder.getChildFile ("long.wav"), buffer, 44100.0, 16, 0);
    // The OGG file is written from the same buffer, while the MP3 below is encoded from the
    // finished WAV file.
    std::vector<juce::File> files{ source, writeWith (ogg, folder.getChildFile ("long.ogg"), buffer, 44100.0,
                                                      16, 4) };
    const auto mp3 = folder.getChildFile ("long.mp3");
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (
        ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                         source.getFullPathName(), "-b:a", "160k", mp3.getFullPathName() }) &&
        ffmpeg.waitForProcessToFinish (120'000) && ffmpeg.getExitCode() == 0);
    files.push_back (mp3);

    AnalysisWorkers seven (7);
    for (const auto& file : files)
    {
        const auto serial = AnalysisEngine::analyseFile (formats, file, {}, {}, nullptr);
        // Two analyses that failed in the same way would also be identical, so the reference must
        // have found a tempo.
        EXPECT_GT (serial.bpm, 0.0) << file.getFileName();
        expectIdentical (serial, AnalysisEngine::analyseFile (formats, file, {}, {}, &seven),
                         file.getFileName() + " with 7 workers");
    }
}

// MP3 files cut part-way, read as the app reads them: the reader takes the length the file still
// holds, and every pool analyses that as the analysis on one thread does.
TEST (ParallelAnalysis, CutFilesAnalyseTheSameWayOnEveryPool)
{
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    const auto folder = kelvotest::freshFolder ("parallel-cut");
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 60.0;
    spec.bass = true;
    juce::WavAudioFormat wav;
    const auto source = writeWith (wav, folder.getChildFile ("whole.wav"),
                                   stereoOf (kelvotest::makeDrumTrack (spec).samples), 44100.0, 16, 0);
    // MP3 through ffmpeg: its header counts the frames, so a cut shows as missing audio.
    const auto whole = folder.getChildFile ("whole.mp3");
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                                  source.getFullPathName(), "-b:a", "160k",
                                                  whole.getFullPathName() }) &&
                 ffmpeg.waitForProcessToFinish (120'000) && ffmpeg.getExitCode() == 0);

    AnalysisWorkers one (1), three (3);
    for (double keptShare : { 0.3, 0.7 })
    {
        // The whole file is loaded again for each share, because shortening the block discards the
        // rest.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        // Keeps the front of the file. At 160 kbit/s, 60 s take about 1.2 MB, so a share of 0.3
        // leaves about 360 kB, or 18 s of audio. The cut pays no heed to frame borders.
        bytes.setSize ((size_t)((double)bytes.getSize() * keptShare));
        const auto cut = folder.getChildFile ("cut-" + juce::String (keptShare) + ".mp3");
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto serial = AnalysisEngine::analyseFile (formats, cut, {}, {}, nullptr);
        // The cut file has to be accepted; otherwise equal error texts would pass as a match.
        EXPECT_TRUE (serial.error.isEmpty()) << serial.error;
        for (auto* workers : { &one, &three })
            expectIdentical (serial, AnalysisEngine::analyseFile (formats, cut, {}, {}, workers),
                             cut.getFileName() + " with " + juce::String (workers->getWorkerCount()) +
                                 " workers");
    }
}

TEST (ParallelAnalysis, ProgressStaysOnTheCallersThreadInTheSameOrder)
{
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 30.0;
    spec.bass = true;
    const auto track = kelvotest::makeDrumTrack (spec);
    const auto file = kelvotest::writeWav (
        kelvotest::freshFolder ("parallel-progress").getChildFile ("t.wav"), track.samples, 44100.0);

    AnalysisWorkers workers (3);
    std::vector<std::pair<double, int>> serial, shared;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    AnalysisEngine::analyseFile (
        kelvotest::basicFormats(), file, {}, [&] (double v, int s) { serial.emplace_back (v, s); }, nullptr);
    AnalysisEngine::analyseFile (
        kelvotest::basicFormats(), file, {},
        [&] (double v, int s)
        {
            // Once set, the flag stays set, so one report from another thread is enough. Neither
            // it nor the list has a lock, which relies on progress arriving on the caller's
            // thread, as this test requires.
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            shared.emplace_back (v, s);
        },
        &workers);
    EXPECT_FALSE (elsewhere);
    // Compares the number of reports, their order and their exact values, so a step reported twice
    // or out of turn fails as well.
    EXPECT_EQ (serial, shared);
}

// Cancelled at points all through the analysis, the shared analysis returns about as soon as
// the one-thread analysis does, and no worker is still busy with the track afterwards.
TEST (ParallelAnalysis, CancelStopsEveryWorkerAsSoonAsOneThreadStops)
{
    kelvotest::DrumTrackSpec spec;
    spec.seconds = 75.0;
    spec.bass = true;
    spec.fills = true;
    const auto track = kelvotest::makeDrumTrack (spec);
    const auto file = kelvotest::writeWav (kelvotest::freshFolder ("parallel-cancel").getChildFile ("t.wav"),
                                           track.samples, 44100.0);
    AnalysisWorkers workers (3);

    // The analysis is cancelled once this much of its one-thread running time has passed.
    const auto fullStart = Clock::now();
    AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, {}, {}, nullptr);
    // The running time is measured on this machine first, so the cancel points below are shares of
    // it and scale with the machine's speed and build.
    const auto full = Clock::now() - fullStart;

    // Runs one analysis that is cancelled after the given share of the one-thread time, and
    // returns how long it took to come back after that.
    auto stopLatency = [&] (AnalysisWorkers* pool, double share)
    {
        const auto start = Clock::now();
        std::atomic<bool> stop{ false };
        // A time point stored as its plain count, because the cancel check may be called from
        // several workers at once and both values have to be atomic.
        std::atomic<Clock::rep> stoppedAt{ 0 };
        const auto cancel = [&]
        {
            if (!stop.load() && Clock::now() - start >= share * full)
            {
                // The time is stored before the flag, so whoever sees the flag set also finds a
                // time. From then on the check keeps answering true.
                stoppedAt.store (Clock::now().time_since_epoch().count());
                stop.store (true);
            }
            return stop.load();
        };
        const auto r = AnalysisEngine::analyseFile (kelvotest::basicFormats(), file, cancel, {}, pool);
        const auto returned = Clock::now();
        // The time is checked only when the analysis asks, so a run that ended first never set the
        // flag and has no delay to measure.
        if (!stop.load())
            return std::chrono::milliseconds (-1); // finished before the cancel point
        // A cancelled run may hold a tempo or beat anchors, but not both together.
        EXPECT_EQ (r.bpm > 0.0 && !r.beatAnchors.empty(), false) << "a cancelled analysis ran to its end";
        return std::chrono::duration_cast<std::chrono::milliseconds> (
            returned - Clock::time_point (Clock::duration (stoppedAt.load())));
    };

    // Both start at 0, so the -1 of a run that finished early never becomes the worst value.
    std::chrono::milliseconds worstSerial{ 0 }, worstShared{ 0 };
    for (double share : { 0.05, 0.2, 0.4, 0.55, 0.7, 0.85 })
    {
        worstSerial = std::max (worstSerial, stopLatency (nullptr, share));
        // The pool finishes sooner than one thread, so its cancel points come at half the share:
        // 0.85 becomes 0.425 of the one-thread time. This makes it likelier that they fall within
        // the run.
        worstShared = std::max (worstShared, stopLatency (&workers, share * 0.5));
        // Checked after each cancel, before the next round gives the pool new work that could hide
        // a worker still busy with the old track.
        ASSERT_TRUE (allWorkersFree (workers))
            << "a worker was still busy after the cancelled track returned";
    }
    // Shown on passing runs too. The limit below is twice the one-thread delay but at least 200
    // ms: a delay of 30 ms allows 200, one of 150 ms allows 300.
    std::printf ("stop after cancel: one thread %lld ms, shared %lld ms at most\n",
                 (long long)worstSerial.count(), (long long)worstShared.count());
    // Both stop within one poll interval of their loops; the margin covers a loaded machine.
    EXPECT_LE (worstShared.count(), std::max<long long> (2 * worstSerial.count(), 200));
}
