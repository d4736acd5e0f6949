// Decoding one track in parts: the samples equal a decode from the start bit for bit in every
// format the library reads, a reader that lands in the wrong place is caught at the seam, a
// decode that fails from the start fails here too, and a cancel stops every part.

#include "analysis/AnalysisWorkers.h"
#include "analysis/PartDecoder.h"
#include "analysis/tests/SyntheticDrums.h"
#include "audiofile/AudioFileAccess.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
// Sample rate of the written files, and the rate smallParts uses to turn seconds into sample
// counts. The seam positions in the silence test are worked out from it too, so a change here
// moves them.
constexpr double rate = 44100.0;
// Four parts of the tests' 1.5 s minimum: three seams, as many as a decoder can get wrong.
constexpr double trackSeconds = 6.5;

// Drums, bass and noise, the right channel a little different, so that every seam is busy.
juce::AudioBuffer<float> makeTrack()
{
    kelvotest::DrumTrackSpec spec;
    spec.seconds = trackSeconds;
    spec.bass = true;
    spec.fills = true;
    spec.noise = 0.02;
    const auto track = kelvotest::makeDrumTrack (spec);
    juce::AudioBuffer<float> buffer (2, (int)track.samples.size());
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The 0.7 leaves headroom before the integer formats: for a track that peaks at 1, the
        // left channel peaks at 0.7 and the right stays within 0.8 * 0.7 + 0.05 = 0.61. The added
        // sine keeps the right channel from being a scaled copy of the left, so swapped or doubled
        // channels show up as a difference.
        const float v = 0.7f * track.samples[(size_t)i];
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, 0.8f * v + 0.05f * std::sin ((float)i * 0.0123f));
    }
    return buffer;
}

// Writes the buffer with any JUCE format; bits and quality are passed straight to its writer. A
// failure is recorded with ADD_FAILURE because gtest's ASSERT macros only work in functions that
// return void, so the caller carries on and gets the file name back either way.
juce::File writeWith (juce::AudioFormat& format, const juce::File& file,
                      const juce::AudioBuffer<float>& buffer, int bits, int quality)
{
    // A JUCE FileOutputStream appends to a file that already exists, so a leftover has to go
    // first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned int)buffer.getNumChannels(), bits, {}, quality));
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
    // The writer is destroyed on the way out, which finishes the header and closes the stream; the
    // file is only complete once the caller has it.
    return file;
}

// Runs the ffmpeg command line tool, which must be on the path, and waits up to two minutes for
// it. The exit code is asked for only after the process has ended, and false covers a failed
// start, a timeout and an error from ffmpeg alike.
bool encodeMp3 (const juce::File& source, const juce::File& mp3)
{
    juce::ChildProcess ffmpeg;
    return ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-nostdin", "-y", "-i",
                                            source.getFullPathName(), "-b:a", "160k",
                                            mp3.getFullPathName() }) &&
           ffmpeg.waitForProcessToFinish (120'000) && ffmpeg.getExitCode() == 0;
}

struct TestFiles
{
    juce::File wav, flac, ogg, mp3;
};

// Creates the files on first use and keeps them for the rest of the process, since encoding is
// slow and the tests only read them. A test that needs a damaged file writes its own copy
// elsewhere.
const TestFiles& testFiles()
{
    static const TestFiles files = []
    {
        const auto folder = kelvotest::freshFolder ("part-decoder");
        const auto buffer = makeTrack();
        TestFiles f;
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        // The WAV has to come first because ffmpeg makes the MP3 from it. The bit depths differ
        // between formats without harm, as a decode in parts is compared only with a serial decode
        // of the same file.
        f.wav = writeWith (wav, folder.getChildFile ("t.wav"), buffer, 16, 0);
        f.flac = writeWith (flac, folder.getChildFile ("t.flac"), buffer, 24, 5);
        f.ogg = writeWith (ogg, folder.getChildFile ("t.ogg"), buffer, 16, 4);
        f.mp3 = folder.getChildFile ("t.mp3");
        if (!encodeMp3 (f.wav, f.mp3))
            ADD_FAILURE() << "ffmpeg could not write the MP3 file";
        return f;
    }();
    return files;
}

// The manager decides which decoder reads the file, so the same file can be tested through two
// libraries. The result is null when none of its formats can open the file.
std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// The decoded channels, one after the other.
struct Decoded
{
    int channels = 0;
    std::int64_t length = 0;
    std::vector<float> samples;
    bool ok = false;

    // Channels lie one after the other, each length samples long: with a length of 1000, channel 1
    // at position 5 is index 1005. Nothing is checked, so ch and position must be in range.
    float* at (int ch, std::int64_t position)
    {
        return samples.data() + (size_t)ch * (size_t)length + (size_t)position;
    }
};

// What the analysis read before: one reader, block after block from the start.
Decoded decodeFromStart (juce::AudioFormatManager& formats, const juce::File& file)
{
    // ok stays false until the last block has been read, so an early return for a missing reader
    // or a failed read is told apart from a complete decode.
    Decoded out;
    auto reader = readerFor (formats, file);
    if (reader == nullptr)
        return out;
    // At most two channels are compared; a file with more is read as its first two.
    out.channels = reader->numChannels >= 2 ? 2 : 1;
    out.length = reader->lengthInSamples;
    out.samples.assign ((size_t)(out.channels * out.length), 0.0f);
    juce::AudioBuffer<float> block (out.channels, PartDecoder::blockSize);
    for (std::int64_t at = 0; at < out.length; at += PartDecoder::blockSize)
    {
        // The last block is cut to what is left, so that nothing is written past the end of the
        // channel.
        const int count = (int)std::min<std::int64_t> (PartDecoder::blockSize, out.length - at);
        block.clear();
        if (!reader->read (&block, 0, count, at, true, out.channels == 2))
            return out;
        for (int ch = 0; ch < out.channels; ++ch)
            std::copy_n (block.getReadPointer (ch), count, out.at (ch, at));
    }
    out.ok = true;
    return out;
}

// What one run delivered and reported. finals keeps the values in the order they arrived, and
// progressElsewhere turns true if progress is ever reported off the thread that called run.
struct PartRun
{
    Decoded decoded;
    PartDecoder::Report report;
    std::vector<std::int64_t> finals;
    bool progressElsewhere = false;
};

// Runs the decoder on a file and gathers everything it hands back. The first reader always comes
// from the file itself, so a faulty source touches only the readers the decoder asks for
// afterwards. An empty source means more good readers of the same file.
PartRun decodeInParts (juce::AudioFormatManager& formats, const juce::File& file,
                       PartDecoder::ReaderSource source, PartDecoder::Settings settings,
                       AnalysisWorkers* workers, const PartDecoder::CancelQuery& cancel = {})
{
    PartRun run;
    auto first = readerFor (formats, file);
    if (first == nullptr)
    {
        ADD_FAILURE() << "no reader for " << file.getFullPathName();
        return run;
    }
    auto& out = run.decoded;
    out.channels = first->numChannels >= 2 ? 2 : 1;
    out.length = first->lengthInSamples;
    // Sized once before the run, so the block callback can write from several threads without the
    // vector moving. Blocks are placed by position, so a part decoded again overwrites what its
    // first attempt left.
    out.samples.assign ((size_t)(out.channels * out.length), 0.0f);
    if (!source)
        source = [&formats, file] { return readerFor (formats, file); };

    // Guards the list of final positions, since a push_back from two threads at once would corrupt
    // it.
    std::mutex finalsLock;
    const auto caller = std::this_thread::get_id();
    PartDecoder decoder (std::move (first), source, out.length, settings);
    run.report = decoder.run (
        workers,
        [&] (std::int64_t position, const juce::AudioBuffer<float>& block, int count)
        {
            for (int ch = 0; ch < out.channels; ++ch)
                std::copy_n (block.getReadPointer (ch), count, out.at (ch, position));
        },
        [&] (std::int64_t samples)
        {
            const std::lock_guard<std::mutex> guard (finalsLock);
            run.finals.push_back (samples);
        },
        [&] (std::int64_t)
        { run.progressElsewhere = run.progressElsewhere || std::this_thread::get_id() != caller; },
        cancel);
    out.ok = run.report.outcome == PartDecoder::Outcome::complete;
    return run;
}

// The first sample where the two differ, or -1.
std::int64_t firstDifference (Decoded& a, Decoded& b)
{
    // Different shapes count as a difference at sample 0, so they can never pass for the -1 that
    // means equal.
    if (a.channels != b.channels || a.length != b.length)
        return 0;
    // Bytes are compared, not values, so 0.0 and -0.0 count as different. The result is a position
    // within a channel, and the left channel is searched first: a difference at 5000 on the left
    // is returned even if the right differs at 10.
    for (int ch = 0; ch < a.channels; ++ch)
        for (std::int64_t i = 0; i < a.length; ++i)
            if (std::memcmp (a.at (ch, i), b.at (ch, i), sizeof (float)) != 0)
                return i;
    return -1;
}

// Settings that let a short track be split: a part must hold at least 3 * 44100 / 2 = 66150
// samples, or 1.5 s. parts is therefore an upper limit, and the 6.5 s track gives four at most.
// freshReaders asks for a new reader for every part instead of letting one go on.
PartDecoder::Settings smallParts (int parts, bool freshReaders)
{
    PartDecoder::Settings s;
    s.parts = parts;
    s.minPartSamples = 3 * (std::int64_t)rate / 2;
    s.leadInSamples = (std::int64_t) (rate * PartDecoder::leadInSeconds);
    s.freshReaderEveryPart = freshReaders;
    return s;
}

// Wraps a good reader and goes wrong in one way after its first jump away from the start.
class FaultyReader : public juce::AudioFormatReader
{
public:
    enum class Fault
    {
        landsEarly,
        landsLate,
        failsAfterJump
    };

    // The offset is in samples and has no effect for failsAfterJump. The base class gets no
    // stream, because the wrapped reader does the reading.
    FaultyReader (std::unique_ptr<juce::AudioFormatReader> wrapped, Fault f, int by)
        : juce::AudioFormatReader (nullptr, "Faulty"), inner (std::move (wrapped)), fault (f), offset (by)
    {
        // The base class relies on these fields, for example to tell whether samples must be
        // converted from integers to float, so they have to equal those of the wrapped reader.
        // They are read from inner because wrapped has already been moved from.
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
    }

    bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int count) override
    {
        // A jump is a read that does not go on where the last one ended. With expected at 0, a
        // first read at 88576 is a jump, while a read at 0 never is. The flag stays set, so every
        // later read is faulty too.
        if (start != expected && start > 0)
            jumped = true;
        // Counts the position that was asked for, not the shifted one, so that reading straight on
        // is still seen as such.
        expected = start + count;
        if (!jumped)
            return inner->readSamples (dest, numDest, destOffset, start, count);
        if (fault == Fault::failsAfterJump)
            return false;
        // Landing early returns older audio: with an offset of 100, a read at 88576 gets the
        // samples from 88476 on. The shifted start is held at 0 so that it cannot turn negative.
        const auto shifted = fault == Fault::landsEarly ? start - offset : start + offset;
        return inner->readSamples (dest, numDest, destOffset, std::max<juce::int64> (shifted, 0), count);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    Fault fault;
    int offset;
    juce::int64 expected = 0;
    bool jumped = false;
};
} // namespace

// Every format, part counts from two to far more than the track holds, one reader per part or
// readers going on where they can, on this thread alone and on workers.
TEST (PartDecoder, SameSamplesAsADecodeFromTheStart)
{
    const auto& files = testFiles();
    juce::AudioFormatManager libraryFormats;
    audiofile::registerFormats (libraryFormats);
    struct Format
    {
        const char* name;
        juce::AudioFormatManager* formats;
        juce::File file;
        bool exactJumps; // every seam must match, so that the parts really come from their own readers
    };
    const Format formats[]{
        { "wav", &libraryFormats, files.wav, true },
        { "flac via ffmpeg", &libraryFormats, files.flac, true },
        { "ogg via ffmpeg", &libraryFormats, files.ogg, true },
        { "mp3 via ffmpeg", &libraryFormats, files.mp3, true },
        { "flac via juce", &kelvotest::basicFormats(), files.flac, true },
        { "ogg via juce", &kelvotest::basicFormats(), files.ogg, true },
        { "mp3 via juce", &kelvotest::basicFormats(), files.mp3, false },
    };
    // One pool serves every case, so the runs also show that it can be used again after a decode.
    AnalysisWorkers three (3);
    for (const auto& format : formats)
    {
        // The reference comes from the same manager as the parts, since two decoders may round the
        // same lossy file differently.
        auto serial = decodeFromStart (*format.formats, format.file);
        ASSERT_TRUE (serial.ok) << format.name;
        for (int parts : { 2, 3, 1000 })
            for (bool fresh : { true, false })
                for (auto* workers : { (AnalysisWorkers*)nullptr, &three })
                {
                    SCOPED_TRACE (std::string (format.name) + ", " + std::to_string (parts) + " parts" +
                                  (fresh ? ", a reader per part" : "") + (workers ? ", 3 workers" : ""));
                    auto run =
                        decodeInParts (*format.formats, format.file, {}, smallParts (parts, fresh), workers);
                    ASSERT_EQ (run.report.outcome, PartDecoder::Outcome::complete);
                    EXPECT_EQ (firstDifference (serial, run.decoded), -1);
                    // 6.5 / 1.5 is 4.33, so 1000 requested parts come down to 4, while 2 and 3 are
                    // used as they are.
                    EXPECT_EQ (run.report.parts, std::min (parts, (int)(trackSeconds / 1.5)));
                    // This has to stop the test, as back() on an empty vector is undefined.
                    ASSERT_FALSE (run.finals.empty());
                    EXPECT_TRUE (std::is_sorted (run.finals.begin(), run.finals.end()));
                    EXPECT_EQ (run.finals.back(), serial.length);
                    EXPECT_FALSE (run.progressElsewhere);
                    if (fresh)
                    {
                        // With a reader per part, every part but the first has a seam that either
                        // matches or has the part redone: four parts account for three. Formats
                        // without exact jumps may split that sum either way.
                        EXPECT_EQ (run.report.seamsMatched + run.report.partsRedone, run.report.parts - 1);
                        if (format.exactJumps)
                            EXPECT_EQ (run.report.seamsMatched, run.report.parts - 1);
                    }
                    if (workers == nullptr && !fresh)
                        EXPECT_EQ (run.report.seamsMatched + run.report.partsRedone, 0)
                            << "one thread alone reads the track from start to end";
                }
    }
}

// A reader that lands a few samples off, or fails once it has jumped, or sees another track:
// the seam or the failed read sends the part back to a decode from the part before it.
TEST (PartDecoder, ReadersThatGoWrongAreCaughtAndTheSamplesStayTheSame)
{
    juce::AudioFormatManager libraryFormats;
    audiofile::registerFormats (libraryFormats);
    const auto& files = testFiles();
    auto serial = decodeFromStart (libraryFormats, files.wav);
    ASSERT_TRUE (serial.ok);

    using Fault = FaultyReader::Fault;
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioFormatReader>()> source;
    };
    // Builds a source for one kind of fault. The inner lambda copies fault and by, which are gone
    // once this call returns, and refers to the files and formats, which outlive every run.
    auto faulty = [&] (Fault fault, int by)
    {
        return [fault, by, &files, &libraryFormats]
        { return std::make_unique<FaultyReader> (readerFor (libraryFormats, files.wav), fault, by); };
    };
    // The offsets run from a single sample to a whole block, so a check that only looks at block
    // positions would not be enough. The MP3 was made from this WAV, so it holds the same music
    // with slightly different samples, and a near match must be refused too.
    const Case cases[]{
        { "one sample early", faulty (Fault::landsEarly, 1) },
        { "37 samples late", faulty (Fault::landsLate, 37) },
        { "a block early", faulty (Fault::landsEarly, PartDecoder::blockSize) },
        { "fails after the jump", faulty (Fault::failsAfterJump, 0) },
        { "no reader", [] { return std::unique_ptr<juce::AudioFormatReader>(); } },
        { "another track", [&] { return readerFor (libraryFormats, files.mp3); } },
    };
    AnalysisWorkers three (3);
    for (const auto& c : cases)
        for (bool fresh : { true, false })
            for (auto* workers : { (AnalysisWorkers*)nullptr, &three })
            {
                SCOPED_TRACE (std::string (c.name) + (fresh ? ", a reader per part" : "") +
                              (workers ? ", 3 workers" : ""));
                // Six parts are more than the track can hold, so the minimum length brings them
                // down to four.
                auto run =
                    decodeInParts (libraryFormats, files.wav, c.source, smallParts (6, fresh), workers);
                ASSERT_EQ (run.report.outcome, PartDecoder::Outcome::complete);
                EXPECT_EQ (firstDifference (serial, run.decoded), -1);
                // No reader from these sources may pass a seam, whichever thread it runs on.
                EXPECT_EQ (run.report.seamsMatched, 0);
                // The number is fixed only with a reader per part. When readers go on, one thread
                // alone has no seam at all.
                if (fresh)
                    EXPECT_EQ (run.report.partsRedone, run.report.parts - 1);
                EXPECT_TRUE (std::is_sorted (run.finals.begin(), run.finals.end()));
            }
}

// A seam over silence says nothing about where a reader landed, so it is never taken as a
// match: here the silence ends exactly at each part's start, and a reader that lands early would
// shift the noise after it.
TEST (PartDecoder, SilentSeamsAreNotTrusted)
{
    juce::AudioFormatManager libraryFormats;
    audiofile::registerFormats (libraryFormats);
    // Six seconds in three parts start the parts at these samples (on the 512-sample grid).
    constexpr std::int64_t seams[]{ 88576, 177152 };
    // Long enough to hide the fault used below: a reader 100 samples early still returns zeros for
    // the last 5900 samples before the seam, just as a correct one does. The first difference
    // comes at the seam itself, where it gives 100 more zeros instead of noise.
    constexpr std::int64_t silenceBefore = 6000;
    // A fixed seed gives the same noise on every run.
    juce::Random random (7);
    std::vector<float> samples ((size_t)(rate * 6));
    for (auto& v : samples)
        v = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    // Part lengths are rounded up to the grid: 264600 / 3 = 88200 becomes 173 * 512 = 88576, and
    // the second seam lies at twice that. The first gap thus covers samples 82576 to 88575.
    for (auto seam : seams)
        std::fill (samples.begin() + seam - silenceBefore, samples.begin() + seam, 0.0f);
    const auto file = kelvotest::writeWav (
        kelvotest::freshFolder ("part-decoder-silent").getChildFile ("gaps.wav"), samples, rate);
    auto serial = decodeFromStart (libraryFormats, file);
    ASSERT_TRUE (serial.ok);

    auto run = decodeInParts (
        libraryFormats, file,
        [&]
        {
            return std::make_unique<FaultyReader> (readerFor (libraryFormats, file),
                                                   FaultyReader::Fault::landsEarly, 100);
        },
        smallParts (3, true), nullptr);
    ASSERT_EQ (run.report.outcome, PartDecoder::Outcome::complete);
    // With any other number of parts the gaps would not lie at the seams, and the checks below
    // would prove nothing.
    ASSERT_EQ (run.report.parts, 3);
    EXPECT_EQ (firstDifference (serial, run.decoded), -1);
    EXPECT_EQ (run.report.seamsMatched, 0);
    // Both parts after the first are decoded again, as neither silent seam can vouch for its
    // reader.
    EXPECT_EQ (run.report.partsRedone, 2);
}

// An MP3 cut part-way reads as the audio it still holds, and in parts exactly as from the start,
// on any pool.
TEST (PartDecoder, ACutFileDecodesInPartsAsFromTheStart)
{
    juce::AudioFormatManager libraryFormats;
    audiofile::registerFormats (libraryFormats);
    const auto& files = testFiles();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (files.mp3.loadFileAsData (bytes));
    // Keeps the first half of the bytes, so the cut will usually fall inside an MP3 frame rather
    // than between two.
    bytes.setSize (bytes.getSize() / 2);
    const auto cut = kelvotest::freshFolder ("part-decoder-cut").getChildFile ("cut.mp3");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));
    auto serial = decodeFromStart (libraryFormats, cut);
    ASSERT_TRUE (serial.ok);
    const auto whole = decodeFromStart (libraryFormats, files.mp3);
    ASSERT_TRUE (whole.ok);
    // Makes sure the cut really shortened the audio; otherwise this would only repeat the test on
    // the whole file.
    EXPECT_LT (serial.length, whole.length);

    AnalysisWorkers three (3);
    for (bool fresh : { true, false })
        for (auto* workers : { (AnalysisWorkers*)nullptr, &three })
        {
            SCOPED_TRACE (std::string (fresh ? "a reader per part" : "readers go on") +
                          (workers ? ", 3 workers" : ""));
            auto run = decodeInParts (libraryFormats, cut, {}, smallParts (4, fresh), workers);
            EXPECT_EQ (run.report.outcome, PartDecoder::Outcome::complete);
            EXPECT_EQ (firstDifference (serial, run.decoded), -1);
        }
}

// Cancelled part-way, no part goes on: at most the block each thread was reading is still
// delivered, and run returns with nothing final past where it stopped.
TEST (PartDecoder, CancelStopsEveryPart)
{
    juce::AudioFormatManager libraryFormats;
    audiofile::registerFormats (libraryFormats);
    const auto& files = testFiles();
    AnalysisWorkers three (3);
    for (const auto& file : { files.wav, files.mp3 })
        for (int cancelAfterBlocks : { 1, 40, 400 })
        {
            SCOPED_TRACE (file.getFileName().toStdString() + ", after " + std::to_string (cancelAfterBlocks));
            // Atomic because blocks arrive from several worker threads at once, and the cancel
            // query may be asked on any of them.
            std::atomic<int> blocks{ 0 }, blocksAfterCancel{ 0 };
            std::atomic<bool> cancelled{ false };
            auto first = readerFor (libraryFormats, file);
            // Read before the reader is moved into the decoder below.
            const auto length = first->lengthInSamples;
            PartDecoder decoder (
                std::move (first), [&] { return readerFor (libraryFormats, file); }, length,
                smallParts (4, true));
            std::int64_t lastFinal = 0;
            const auto report = decoder.run (
                &three,
                [&] (std::int64_t, const juce::AudioBuffer<float>&, int)
                {
                    // Checked before the count goes up, so the block that triggers the cancel is
                    // not itself counted as late.
                    if (cancelled.load())
                        ++blocksAfterCancel;
                    // Equality lets exactly one block set the flag. The count must be reached
                    // before the decode ends, or the cancel never comes and the outcome is
                    // complete.
                    if (++blocks == cancelAfterBlocks)
                        cancelled.store (true);
                },
                [&] (std::int64_t samples) { lastFinal = samples; }, {}, [&] { return cancelled.load(); });
            EXPECT_EQ (report.outcome, PartDecoder::Outcome::cancelled);
            // Each worker may have been inside one read when the flag was set, which allows three
            // late blocks here.
            EXPECT_LE (blocksAfterCancel.load(), three.getWorkerCount());
            // Also holds when nothing became final before the cancel, as lastFinal then stays 0.
            EXPECT_LT (lastFinal, length);
        }
}
