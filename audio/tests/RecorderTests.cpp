#include "audio/Recorder.h"
#include "audio/tests/FlacProbe.h"
#include "audio/tests/LogCapture.h"
#include "audio/tests/RecorderTestTools.h"
#include "audio/tests/RecordingReaders.h"
#include "audio/tests/SignalTools.h"
#include "audiofile/AudioFileAccess.h"
#include "testing/ChildProgram.h"
#include "testing/ReadOnlyView.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

struct RecorderTestAccess
{
    static std::atomic<int>& inUse (Recorder& r) { return r.active.usesInFlightForTests(); }
    // Holds the disk thread off the takes, as a disk that does not answer would.
    static void pauseDisk (Recorder& r, bool paused) { r.diskPausedForTest = paused; }
    // Keeps the header of a WAV take as it is, as a program killed between two rewrites leaves it.
    static void holdHeader (Recorder& r) { r.headerHeldForTest = true; }
    // Holds start() between making the take's file and naming it in the journal.
    static void holdAfterCreating (Recorder& r) { r.heldAfterCreatingForTest = true; }
};

namespace
{
using kelvotest::rate;
using kelvotest::toneHz;
constexpr int block = 480;

// One block of the tone at sample offset `at`.
void toneBlock (std::vector<float>& l, std::vector<float>& r, std::int64_t at)
{
    for (int i = 0; i < block; ++i)
    {
        const double t = (double)(at + i) / rate;
        l[(size_t)i] = 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * toneHz * t);
        r[(size_t)i] = 0.5f * l[(size_t)i];
    }
}

// Feeds seconds of a 1 kHz tone (left 0.5, right 0.25), from sample offset `from` on, like the
// audio thread would; a block the writer refuses (disk behind) is offered again, so the file
// holds the whole signal.
void feedTone (Recorder& recorder, double seconds, std::int64_t from = 0)
{
    std::vector<float> l (block), r (block);
    const int blocks = (int)(seconds * rate) / block;
    for (int b = 0; b < blocks; ++b)
    {
        toneBlock (l, r, from + (std::int64_t)b * block);
        const auto before = recorder.getRecordedSamples();
        for (int attempt = 0; attempt < 5000 && recorder.getRecordedSamples() == before; ++attempt)
        {
            recorder.write (l.data(), r.data(), block);
            if (recorder.getRecordedSamples() == before)
                juce::Thread::sleep (1);
        }
        ASSERT_EQ (recorder.getRecordedSamples(), before + block);
    }
}

constexpr const char* killedFileVar = "KELVO_TEST_RECORDER_FILE";
constexpr double killedSeconds = 3.0;
constexpr int flacBlock = 4096; // the encoder's block at its default level

// Starts this test program as a child that runs only the named disabled test.
bool startChild (kelvotest::ChildProgram& child, const juce::String& test)
{
    return child.start (juce::StringArray{
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_filter=" + test, "--gtest_also_run_disabled_tests" });
}

// The file is finished on the disk thread after stop(); waits (bounded) for that.
bool closed (Recorder& recorder)
{
    return kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 20000);
}

// Opens the file as WAV whatever its name says.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& f)
{
    auto stream = f.createInputStream();
    if (stream == nullptr)
        return {};
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (stream.release(), true));
}
} // namespace

TEST (Recorder, RecordsATwentyFourBitStereoFileByExtension)
{
    struct Case
    {
        const char* name;
        const char* format;
    };
    const auto folder = kelvotest::freshFolder ("recordings");
    for (const auto c :
         { Case{ "take.wav", "WAV file" }, Case{ "take2.FLAC", "FLAC file" }, Case{ "take3.mp3", "WAV file" },
           Case{ "take4", "WAV file" }, Case{ "new sub/take5.flac", "FLAC file" } })
    {
        SCOPED_TRACE (c.name);
        Recorder recorder;
        const auto file = folder.getChildFile (c.name);
        ASSERT_EQ (recorder.start (file, rate), "");
        EXPECT_TRUE (recorder.isRecording());
        feedTone (recorder, 0.5);
        recorder.stop();
        EXPECT_FALSE (recorder.isRecording());
        ASSERT_TRUE (closed (recorder));

        kelvotest::DecodedAudio decoded;
        if (juce::String (c.format) == "FLAC file")
        {
            decoded = kelvotest::decodeFlac (file);
            ASSERT_TRUE (decoded.ok);
        }
        else
        {
            auto reader = openReader (file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->getFormatName(), c.format);
            decoded.channels = reader->numChannels;
            decoded.bitsPerSample = reader->bitsPerSample;
            decoded.sampleRate = reader->sampleRate;
            juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                decoded.samples.emplace_back (audio.getReadPointer (ch),
                                              audio.getReadPointer (ch) + audio.getNumSamples());
        }
        EXPECT_EQ (decoded.bitsPerSample, 24u);
        ASSERT_EQ (decoded.channels, 2u);
        EXPECT_EQ (decoded.sampleRate, rate);
        const int n = (int)decoded.samples[0].size();
        EXPECT_EQ (n, (int)(0.5 * rate));
        EXPECT_NEAR (kelvotest::toneMagnitude (decoded.samples[0].data(), n, toneHz, rate), 0.5f, 1e-3f);
        EXPECT_NEAR (kelvotest::toneMagnitude (decoded.samples[1].data(), n, toneHz, rate), 0.25f, 1e-3f);
    }
}

TEST (Recorder, TenSecondsAreLoggedAsTenSeconds)
{
    kelvotest::LogCapture log;
    const auto file = kelvotest::freshFolder ("ten").getChildFile ("ten.wav");
    Recorder recorder;
    ASSERT_EQ (recorder.start (file, rate), "");
    feedTone (recorder, 10.0);
    recorder.stop();
    ASSERT_TRUE (closed (recorder));
    EXPECT_TRUE (log.contains ("Recorder: Aufnahme beendet (10.0 s) -> " + file.getFullPathName()));
    EXPECT_TRUE (log.contains ("Recorder: Aufnahme gestartet -> " + file.getFullPathName()));
    EXPECT_EQ (openReader (file)->lengthInSamples, (juce::int64) (10.0 * rate));
}

TEST (Recorder, StartErrorsRecordNothing)
{
    kelvotest::LogCapture log;
    const auto folder = kelvotest::freshFolder ("errors");
    Recorder recorder;

    EXPECT_EQ (recorder.start (folder.getChildFile ("a.wav"), 0.0),
               juce::String::fromUTF8 ("Kein aktives Audiogerät"));
    EXPECT_FALSE (folder.getChildFile ("a.wav").exists());

    const auto plainFile = folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_EQ (recorder.start (plainFile.getChildFile ("sub/b.wav"), rate),
               "Aufnahmeordner konnte nicht angelegt werden");

    // Each says why (a full disk has a test of its own).
    const auto locked = folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    {
        kelvotest::ReadOnlyView readOnly (locked);
        if (readOnly.isReadOnly())
        {
            EXPECT_EQ (recorder.start (locked.getChildFile ("c.wav"), rate),
                       juce::String::fromUTF8 ("Aufnahmedatei konnte nicht angelegt werden: Die Datei oder "
                                               "ihr Ordner ist schreibgeschützt."));
            EXPECT_FALSE (locked.getChildFile ("c.wav").exists());
        }
    }

    EXPECT_FALSE (recorder.isRecording());
    std::vector<float> silence (block, 0.0f);
    recorder.write (silence.data(), silence.data(), block);
    EXPECT_EQ (recorder.getRecordedSamples(), 0);

    recorder.stop(); // nothing running: nothing logged
    EXPECT_FALSE (log.contains ("Aufnahme beendet"));
    EXPECT_FALSE (log.contains ("Aufnahme gestartet"));
}

TEST (Recorder, StopNeverDeletesTheWriterWhileTheAudioThreadIsInside)
{
    kelvotest::LogCapture log;
    const auto file = kelvotest::freshFolder ("inuse").getChildFile ("held.wav");
    Recorder recorder;
    ASSERT_EQ (recorder.start (file, rate), "");
    feedTone (recorder, 0.1);

    auto& inUse = RecorderTestAccess::inUse (recorder);
    inUse.fetch_add (1); // the audio thread is inside the writer
    auto stopped = std::async (std::launch::async, [&] { recorder.stop(); });
    // Past the usual wait stop() says that it waits on; once it has said so, it is still waiting.
    constexpr int eventWaitMs = 60000;
    const auto said = [&] { return log.contains ("Recorder: Audio-Thread noch im Writer, warte"); };
    for (int waited = 0; !said() && waited < eventWaitMs; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const bool saidIt = said();
    const bool stillWaiting = stopped.wait_for (std::chrono::seconds (0)) == std::future_status::timeout;
    EXPECT_FALSE (recorder.isRecording());
    inUse.fetch_sub (1); // the audio thread leaves
    EXPECT_TRUE (saidIt);
    EXPECT_TRUE (stillWaiting);
    ASSERT_EQ (stopped.wait_for (std::chrono::milliseconds (eventWaitMs)), std::future_status::ready);
    ASSERT_TRUE (closed (recorder));
    EXPECT_EQ (openReader (file)->lengthInSamples, (juce::int64) (0.1 * rate));
}

TEST (Recorder, RecordingsStartedWithinOneSecondGetTheirOwnFiles)
{
    const auto folder = kelvotest::freshFolder ("same-second");
    const auto now = juce::Time (2026, 11, 12, 19, 30, 5);
    const auto first = Recorder::makeRecordingFile (folder, now, ".wav");
    EXPECT_EQ (first.getFileName(), "Kelvo 2026-12-12 19.30.05.wav");

    Recorder recorder;
    ASSERT_EQ (recorder.start (first, rate), "");
    feedTone (recorder, 0.2);
    const auto second = Recorder::makeRecordingFile (folder, now, ".wav");
    EXPECT_EQ (second.getFileName(), "Kelvo 2026-12-12 19.30.05 (2).wav");
    ASSERT_EQ (recorder.start (second, rate), ""); // finishes the first
    feedTone (recorder, 0.1);
    recorder.stop();
    ASSERT_TRUE (closed (recorder));

    EXPECT_EQ (openReader (first)->lengthInSamples, (juce::int64) (0.2 * rate));
    EXPECT_EQ (openReader (second)->lengthInSamples, (juce::int64) (0.1 * rate));
    EXPECT_EQ (Recorder::makeRecordingFile (folder, now, ".wav").getFileName(),
               "Kelvo 2026-12-12 19.30.05 (3).wav");
}

TEST (Recorder, AWriteErrorStopsTheTakeWithAMessageAndLeavesAReadableFile)
{
    const auto file = kelvotest::freshFolder ("full-disk").getChildFile ("full.wav");
    Recorder recorder;
    ASSERT_EQ (recorder.start (file, rate), "");

    // About one second of audio fits.
    constexpr rlim_t fits = 300000;
    kelvotest::FileSizeLimit full (fits);
    ASSERT_TRUE (full.isActive());

    std::vector<float> l (block), r (block);
    for (std::int64_t at = 0; at < (std::int64_t) (3.0 * rate); at += block)
    {
        toneBlock (l, r, at);
        recorder.write (l.data(), r.data(), block);
    }
    const bool stopped = kelvotest::runMessageLoopUntil ([&] { return !recorder.isRecording(); }, 20000);
    full.lift();
    ASSERT_TRUE (stopped) << "a full disk went unnoticed";

    EXPECT_TRUE (recorder.takeFailure().isNotEmpty());
    EXPECT_TRUE (recorder.takeFailure().isEmpty()); // said once
    ASSERT_TRUE (closed (recorder));

    // The file plays up to where the disk gave out (its header may count the file stream's
    // buffer, a tenth of a second, that never reached the disk).
    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    const auto n = (int)reader->lengthInSamples;
    const int fitted = (int)(fits / (Recorder::numChannels * Recorder::bitsPerSample / 8));
    EXPECT_GT (n, fitted - (int)(0.2 * rate));
    EXPECT_LT (n, fitted + (int)(0.2 * rate));
    const int heard = fitted - (int)(0.2 * rate);
    juce::AudioBuffer<float> audio (2, heard);
    reader->read (&audio, 0, heard, 0, true, true);
    EXPECT_NEAR (kelvotest::toneMagnitude (audio.getReadPointer (0), heard, toneHz, rate), 0.5f, 1e-3f);
}

TEST (Recorder, RecordPressedAgainOnAFullDiskLeavesNoFile)
{
    // Nothing fits, or only part of the file header.
    for (const rlim_t room : { rlim_t{ 0 }, rlim_t{ 20 } })
    {
        SCOPED_TRACE (testing::Message() << "room for " << room << " bytes");
        const auto folder = kelvotest::freshFolder ("full-again");
        const auto first = folder.getChildFile ("first.wav");
        const auto again = folder.getChildFile ("again.wav");
        Recorder recorder;
        ASSERT_EQ (recorder.start (first, rate), "");

        kelvotest::FileSizeLimit full (room);
        ASSERT_TRUE (full.isActive());
        std::vector<float> l (block), r (block);
        for (std::int64_t at = 0; at < (std::int64_t) (0.5 * rate); at += block)
        {
            toneBlock (l, r, at);
            recorder.write (l.data(), r.data(), block);
        }
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isRecording(); }, 20000));
        EXPECT_TRUE (recorder.takeFailure().isNotEmpty());
        ASSERT_TRUE (closed (recorder));

        EXPECT_EQ (
            recorder.start (again, rate),
            juce::String::fromUTF8 ("Aufnahmedatei konnte nicht angelegt werden: Der Datenträger ist voll."));
        EXPECT_FALSE (again.exists());
        EXPECT_FALSE (recorder.isRecording());
        const auto recorded = recorder.getRecordedSamples();
        recorder.write (l.data(), r.data(), block);
        EXPECT_EQ (recorder.getRecordedSamples(), recorded);
        EXPECT_TRUE (recorder.takeFailure().isEmpty());

        // Once there is room again, the same button records.
        full.lift();
        ASSERT_EQ (recorder.start (again, rate), "");
        feedTone (recorder, 0.1);
        recorder.stop();
        ASSERT_TRUE (closed (recorder));
        EXPECT_EQ (openReader (again)->lengthInSamples, (juce::int64) (0.1 * rate));
    }
}

TEST (Recorder, AStalledDiskDropsWholeBlocksAndCountsThem)
{
    const auto file = kelvotest::freshFolder ("stalled").getChildFile ("stalled.wav");
    Recorder recorder;
    ASSERT_EQ (recorder.start (file, rate), "");
    RecorderTestAccess::pauseDisk (recorder, true);

    // Seven seconds against a FIFO of five and a half: the audio thread goes on, the rest is
    // dropped block by block, and said.
    constexpr int blocks = (int)(7.0 * rate) / block;
    constexpr int fitting = (Recorder::fifoSamples - 1) / block;
    std::vector<float> l (block), r (block);
    for (int b = 0; b < blocks; ++b)
    {
        toneBlock (l, r, (std::int64_t)b * block);
        recorder.write (l.data(), r.data(), block);
    }
    EXPECT_EQ (recorder.getRecordedSamples(), (std::int64_t)fitting * block);
    EXPECT_EQ (recorder.getDroppedBlocks(), blocks - fitting);
    EXPECT_TRUE (recorder.isRecording());

    RecorderTestAccess::pauseDisk (recorder, false);
    recorder.stop();
    ASSERT_TRUE (closed (recorder));
    EXPECT_EQ (openReader (file)->lengthInSamples, (juce::int64)fitting * block);
}

// Run only as a child process by the test below, which kills it while it records.
TEST (RecorderChild, DISABLED_RecordUntilKilled)
{
    const char* path = std::getenv (killedFileVar);
    ASSERT_NE (path, nullptr);
    Recorder recorder;
    ASSERT_EQ (recorder.start (juce::File (path), rate), "");
    feedTone (recorder, killedSeconds);
    juce::WaitableEvent().wait (120000); // until killed
}

// A killed WAV's header holds the length written up to a few seconds before; a FLAC encoder holds
// back at most one block, the rest is in the file, readable by the program's own reader, by
// libFLAC and by FFmpeg.
TEST (Recorder, AProgramKilledWhileRecordingLeavesAReadableFile)
{
    const auto expected = (juce::int64) (killedSeconds * rate);
    for (const char* name : { "killed.wav", "killed.flac" })
    {
        SCOPED_TRACE (name);
        const auto file = kelvotest::freshFolder ("killed").getChildFile (name);
        const bool flac = file.hasFileExtension ("flac");
        ::setenv (killedFileVar, file.getFullPathName().toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        ASSERT_TRUE (startChild (child, "RecorderChild.DISABLED_RecordUntilKilled"));

        // The file is brought up to date every few seconds while the take runs.
        juce::AudioFormatManager formats;
        audiofile::registerFormats (formats);
        const auto programReader = [&]
        { return flac ? audiofile::openReader (formats, file) : openReader (file); };
        const bool complete = kelvotest::runMessageLoopUntil (
            [&]
            {
                auto reader = programReader();
                return reader != nullptr && (flac ? reader->lengthInSamples >= expected - flacBlock
                                                  : reader->lengthInSamples == expected);
            },
            30000);
        child.kill();
        child.waitForProcessToFinish (10000);
        ASSERT_TRUE (complete) << "the file never held what was recorded";

        auto reader = programReader();
        ASSERT_NE (reader, nullptr);
        const auto held = (int)reader->lengthInSamples;
        EXPECT_LE (held, expected);
        juce::AudioBuffer<float> audio (2, held);
        ASSERT_TRUE (reader->read (&audio, 0, held, 0, true, true));
        EXPECT_NEAR (kelvotest::toneMagnitude (audio.getReadPointer (0), held, toneHz, rate), 0.5f, 1e-3f);
        EXPECT_NEAR (kelvotest::toneMagnitude (audio.getReadPointer (1), held, toneHz, rate), 0.25f, 1e-3f);
        if (!flac)
            continue;

        const auto probed = kelvotest::decodeFlac (file);
        EXPECT_TRUE (probed.ok);
        ASSERT_EQ (probed.samples.size(), 2u);
        EXPECT_EQ ((int)probed.samples[0].size(), held);

        const auto interleaved = kelvotest::decodeWithFfmpegProgram (file).samples;
        const int frames = (int)interleaved.size() / 2;
        EXPECT_GE (frames, expected - flacBlock);
        EXPECT_LE (frames, expected);
        std::vector<float> left ((size_t)frames);
        for (int i = 0; i < frames; ++i)
            left[(size_t)i] = interleaved[(size_t)i * 2];
        EXPECT_NEAR (kelvotest::toneMagnitude (left.data(), frames, toneHz, rate), 0.5f, 1e-3f);
    }
}

// A take stopped before any audio reached it is no recording: no file stays, and the user is told
// once. While a take is open the journal lists it, with the file's identity.
TEST (Recorder, ATakeStoppedBeforeAnyAudioLeavesNoFileAndSaysSoOnce)
{
    kelvotest::LogCapture log;
    for (const char* name : { "empty.wav", "empty.flac" })
    {
        SCOPED_TRACE (name);
        const auto folder = kelvotest::freshFolder ("empty-take");
        const auto file = folder.getChildFile (name);
        const auto journalFile = folder.getChildFile (Recorder::journalFileName);
        Recorder recorder;
        recorder.useJournal (journalFile);
        ASSERT_EQ (recorder.start (file, rate), "");
        const auto listed = RecordingJournal (journalFile).entries();
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed[0].file, file);
        const auto identity = RecordingJournal::identify (file);
        ASSERT_TRUE (identity.has_value());
        EXPECT_EQ (listed[0].inode, identity->inode);
        EXPECT_EQ (listed[0].device, identity->device);

        recorder.stop();
        ASSERT_TRUE (closed (recorder));
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (recorder.takeFailure().contains ("keine Audiodaten"));
        EXPECT_TRUE (recorder.takeFailure().isEmpty());
        EXPECT_TRUE (log.contains ("Recorder: Aufnahme ohne Audio verworfen -> " + file.getFullPathName()));
        EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
        EXPECT_FALSE (journalFile.exists());
    }
}

namespace
{
constexpr const char* journalVar = "KELVO_TEST_RECORDER_JOURNAL";
constexpr double headerSeconds = 1.0;

// The frames a WAV header names.
std::int64_t wavHeaderFrames (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() < (size_t)RecordingFile::wavHeaderBytes)
        return -1;
    return (std::int64_t)kelvotest::le32 (bytes, RecordingFile::wavHeaderBytes - 4) /
           RecordingFile::wavFrameBytes;
}

// The total sample count a FLAC STREAMINFO names (0: unknown).
std::int64_t flacHeaderFrames (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() < 26)
        return -1;
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
    return ((std::int64_t) (b[21] & 0x0f) << 32) | ((std::int64_t)b[22] << 24) | ((std::int64_t)b[23] << 16) |
           ((std::int64_t)b[24] << 8) | (std::int64_t)b[25];
}
} // namespace

// Run only as a child process by the test below: a take listed in the journal whose WAV header
// was last brought up to date after one second, with three seconds on disk.
TEST (RecorderChild, DISABLED_RecordListedUntilKilled)
{
    const char* path = std::getenv (killedFileVar);
    const char* journal = std::getenv (journalVar);
    ASSERT_NE (path, nullptr);
    ASSERT_NE (journal, nullptr);
    const juce::File file (path);
    Recorder recorder;
    recorder.useJournal (juce::File (journal));
    ASSERT_EQ (recorder.start (file, rate), "");
    feedTone (recorder, headerSeconds);
    if (!file.hasFileExtension ("flac"))
    {
        const auto named = (std::int64_t) (headerSeconds * rate);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return wavHeaderFrames (file) == named; }, 30000));
    }
    RecorderTestAccess::holdHeader (recorder);
    feedTone (recorder, killedSeconds - headerSeconds, (std::int64_t) (headerSeconds * rate));
    juce::WaitableEvent().wait (120000); // until killed
}

namespace
{
// The frames of a killed listed take that are whole on disk: all for WAV, for FLAC all but what
// the encoder holds back (less than a block).
std::int64_t framesOfKilledTake (bool flac)
{
    const auto recorded = (std::int64_t) (killedSeconds * rate);
    return flac ? (recorded / flacBlock) * flacBlock : recorded;
}

// Runs RecorderChild.DISABLED_RecordListedUntilKilled into file with the journal, and kills it
// once all it recorded is on disk; false when that never came.
bool recordListedUntilKilled (const juce::File& file, const juce::File& journalFile)
{
    const bool flac = file.hasFileExtension ("flac");
    ::setenv (killedFileVar, file.getFullPathName().toRawUTF8(), 1);
    ::setenv (journalVar, journalFile.getFullPathName().toRawUTF8(), 1);
    kelvotest::ChildProgram child;
    if (!startChild (child, "RecorderChild.DISABLED_RecordListedUntilKilled"))
        return false;
    const auto frames = framesOfKilledTake (flac);
    const bool complete = kelvotest::runMessageLoopUntil (
        [&]
        {
            if (!flac)
                return file.getSize() ==
                       RecordingFile::wavHeaderBytes + frames * RecordingFile::wavFrameBytes;
            const auto decoded = kelvotest::decodeFlac (file);
            return decoded.samples.size() == 2u && (std::int64_t)decoded.samples[0].size() == frames;
        },
        30000);
    child.kill();
    child.waitForProcessToFinish (10000);
    return complete;
}
} // namespace

// kill -9 in the middle of a take: the header names less than is on disk, and the last write
// was cut inside a frame. The next start gives the take a header that names exactly its whole
// frames, says so in the log and takes it off the journal.
TEST (Recorder, ATakeOfAKilledProgramIsFinishedAtTheNextStart)
{
    const auto recorded = (std::int64_t) (killedSeconds * rate);
    for (const char* name : { "killed.wav", "killed.flac" })
    {
        SCOPED_TRACE (name);
        const auto folder = kelvotest::freshFolder ("killed-listed");
        const auto file = folder.getChildFile (name);
        const auto journalFile = folder.getChildFile (Recorder::journalFileName);
        const bool flac = file.hasFileExtension ("flac");
        const auto flacFrames = framesOfKilledTake (true);
        ASSERT_TRUE (recordListedUntilKilled (file, journalFile)) << "the take never reached the disk";

        // What a reader that trusts the header gets: a WAV header a second behind, a FLAC
        // header that leaves the length open.
        EXPECT_EQ (flac ? flacHeaderFrames (file) : wavHeaderFrames (file),
                   flac ? 0 : (std::int64_t) (headerSeconds * rate));
        ASSERT_EQ (RecordingJournal (journalFile).entries().size(), 1u);
        // The write the kill cut short: part of a frame (for FLAC, a frame's sync code and a
        // broken rest).
        {
            juce::FileOutputStream tail (file);
            ASSERT_TRUE (tail.openedOk());
            const std::uint8_t partial[] = { 0xff, 0xf8, 0x69, 0x08, 0x00, 0x13, 0x5a };
            tail.write (partial, flac ? sizeof (partial) : 4);
        }

        // The next start.
        kelvotest::LogCapture log;
        {
            Recorder next;
            next.useJournal (journalFile);
            ASSERT_TRUE (
                kelvotest::runMessageLoopUntil ([&] { return !next.isFinishingLeftTakes(); }, 30000));
        }
        const auto frames = kelvotest::checkEveryReaderOpens (file, flac);
        EXPECT_EQ (frames, flac ? flacFrames : recorded);
        const auto seconds = juce::String ((double)frames / rate, 1);
        EXPECT_TRUE (log.contains ("Recorder: Aufnahme nach Programmabbruch abgeschlossen (" + seconds +
                                   " s) -> " + file.getFullPathName()));
        EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());

        // Read with the framework's own reader of the format.
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac ? juce::FlacAudioFormat().createReaderFor (file.createInputStream().release(), true)
                 : juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((std::int64_t)reader->lengthInSamples, frames);

        // A start after that finds nothing left to do.
        log.clear();
        Recorder later;
        later.useJournal (journalFile);
        EXPECT_FALSE (later.isFinishingLeftTakes());
        EXPECT_FALSE (log.contains ("Programmabbruch"));
    }
}

// The journal is the program's own file, but read as outside input: entries that are not well
// formed are left out, and nothing that is not a take listed there is touched.
TEST (RecordingJournal, ReadsBackWhatItWroteAndLeavesOutWhatIsNotWellFormed)
{
    const std::vector<RecordingJournal::Entry> entries{
        { juce::File ("/music/Kelvo 1.wav"), 2049, 18446744073709551615ull },
        { juce::File (juce::String::fromUTF8 ("/music/\xc3\xbc \"quoted\".flac")), 0, 7 }
    };
    const auto back = RecordingJournal::fromText (RecordingJournal::toText (entries));
    ASSERT_EQ (back.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (back[i].file, entries[i].file);
        EXPECT_EQ (back[i].device, entries[i].device);
        EXPECT_EQ (back[i].inode, entries[i].inode);
    }
    for (const char* text :
         { "", "{", "[]", "{\"takes\": 3}", "{\"takes\": [[[[[[[[]]]]]]]]}",
           "{\"takes\": [{\"path\": \"relative.wav\", \"device\": \"1\", \"inode\": \"2\"}]}",
           "{\"takes\": [{\"path\": \"/a.wav\", \"device\": 1, \"inode\": \"2\"}]}",
           "{\"takes\": [{\"path\": \"/a.wav\", \"device\": \"-1\", \"inode\": \"2\"}]}",
           "{\"takes\": [{\"path\": \"/a.wav\", \"device\": \"1\", \"inode\": \"18446744073709551616\"}]}" })
        EXPECT_TRUE (RecordingJournal::fromText (text).empty()) << text;
}

// A journal entry whose file is another one now (replaced, or never a take) changes nothing.
TEST (RecordingJournal, AListedFileThatIsNotTheTakeIsLeftAsItIs)
{
    kelvotest::LogCapture log;
    const auto folder = kelvotest::freshFolder ("not-the-take");
    const auto song = folder.getChildFile ("song.wav");
    ASSERT_TRUE (song.replaceWithText ("RIFF but not a take, and longer than a header would be ......."
                                       "............................................................"));
    const auto replaced = folder.getChildFile ("replaced.wav");
    ASSERT_TRUE (replaced.replaceWithText ("x"));
    const auto journalFile = folder.getChildFile (Recorder::journalFileName);
    {
        RecordingJournal journal (journalFile);
        const auto id = RecordingJournal::identify (song);
        ASSERT_TRUE (id.has_value());
        ASSERT_TRUE (journal.add (*id));
        ASSERT_TRUE (journal.add ({ replaced, id->device, id->inode })); // another file's identity
        // On the drive the take was made on, so known to be gone.
        ASSERT_TRUE (journal.add ({ folder.getChildFile ("gone.flac"), id->device, 2 }));
    }
    const auto before = song.loadFileAsString();
    {
        Recorder next;
        next.useJournal (journalFile);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !next.isFinishingLeftTakes(); }, 30000));
    }
    EXPECT_EQ (song.loadFileAsString(), before);
    EXPECT_EQ (replaced.loadFileAsString(), "x");
    EXPECT_EQ (log.count ("Recorder: offene Aufnahme nicht erkannt"), 2);
    EXPECT_TRUE (log.contains ("Recorder: offene Aufnahme nicht mehr vorhanden -> " +
                               folder.getChildFile ("gone.flac").getFullPathName()));
    EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
}

namespace
{
// The file's identity and size now (0, 0 when there is nothing).
struct Seen
{
    std::uint64_t inode = 0;
    std::int64_t size = 0;
};

Seen seen (const juce::File& f)
{
    const auto id = RecordingJournal::identify (f);
    return { id.has_value() ? id->inode : 0, f.getSize() };
}

// Waits until the second process's take holds audio.
bool recordsInto (const juce::File& f)
{
    return kelvotest::runMessageLoopUntil ([&] { return f.getSize() > 4 * RecordingFile::wavHeaderBytes; },
                                           30000);
}
} // namespace

// What is under a take's name stays: a take another run records into at this moment, a file of
// the user's, a folder, a link (also one that leads nowhere). The take gets the first free name
// and records there; the journal lists the take under that name.
TEST (Recorder, ATakeNeverReplacesWhatIsUnderItsNameAndRecordsUnderANameOfItsOwn)
{
    enum class Kind
    {
        anotherRunsTake,
        usersFile,
        usersFileAndTheNextNameToo,
        folder,
        danglingLink
    };
    const struct
    {
        Kind kind;
        const char* what;
        int expectedNumber;
    } cases[] = {
        { Kind::anotherRunsTake, "another run's take", 2 },
        { Kind::usersFile, "a user's file", 2 },
        { Kind::usersFileAndTheNextNameToo, "a user's file, and one under the next name", 3 },
        { Kind::folder, "a folder", 2 },
        { Kind::danglingLink, "a link to nowhere", 2 },
    };
    for (const char* extension : { ".wav", ".flac" })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", " << extension);
            const auto folder = kelvotest::freshFolder ("taken");
            const auto target = folder.getChildFile (juce::String ("Kelvo 2026-12-25 21.00.00") + extension);
            const auto journalFile = folder.getChildFile (Recorder::journalFileName);
            kelvotest::ChildProgram child;
            const auto linkTarget = folder.getChildFile ("nowhere.wav");
            switch (c.kind)
            {
            case Kind::anotherRunsTake:
                ::setenv (killedFileVar, target.getFullPathName().toRawUTF8(), 1);
                ASSERT_TRUE (startChild (child, "RecorderChild.DISABLED_RecordUntilKilled"));
                ASSERT_TRUE (recordsInto (target));
                break;
            case Kind::usersFileAndTheNextNameToo:
                ASSERT_TRUE (Recorder::numberedName (target, 2).replaceWithText ("the user's second file"));
                [[fallthrough]];
            case Kind::usersFile:
                ASSERT_TRUE (target.replaceWithText ("the user's file"));
                break;
            case Kind::folder:
                ASSERT_TRUE (target.getChildFile ("inside").create());
                break;
            case Kind::danglingLink:
                ASSERT_EQ (::symlink (linkTarget.getFullPathName().toRawUTF8(),
                                      target.getFullPathName().toRawUTF8()),
                           0);
                break;
            }
            const auto before = seen (target);
            const auto userText = target.existsAsFile() && c.kind != Kind::anotherRunsTake
                                      ? target.loadFileAsString()
                                      : juce::String();

            Recorder recorder;
            recorder.useJournal (journalFile);
            ASSERT_EQ (recorder.start (target, rate), "");
            const auto own = Recorder::numberedName (target, c.expectedNumber);
            EXPECT_EQ (recorder.getFile(), own);
            const auto listed = RecordingJournal (journalFile).entries();
            ASSERT_EQ (listed.size(), 1u);
            EXPECT_EQ (listed[0].file, own);
            EXPECT_EQ (listed[0].inode, seen (own).inode);
            feedTone (recorder, 0.2);
            recorder.stop();
            ASSERT_TRUE (closed (recorder));
            EXPECT_EQ (kelvotest::checkEveryReaderOpens (own, juce::String (extension) == ".flac"),
                       (std::int64_t) (0.2 * rate));

            // What was there is there still, untouched.
            EXPECT_EQ (seen (target).inode, before.inode);
            switch (c.kind)
            {
            case Kind::anotherRunsTake:
                // The other run's take is whole.
                EXPECT_GE (target.getSize(), before.size);
                child.kill();
                child.waitForProcessToFinish (10000);
                break;
            case Kind::usersFileAndTheNextNameToo:
                EXPECT_EQ (Recorder::numberedName (target, 2).loadFileAsString(), "the user's second file");
                [[fallthrough]];
            case Kind::usersFile:
                EXPECT_EQ (target.loadFileAsString(), userText);
                break;
            case Kind::folder:
                EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
                break;
            case Kind::danglingLink:
                EXPECT_TRUE (target.isSymbolicLink());
                EXPECT_FALSE (linkTarget.exists());
                break;
            }
            EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
        }
}

// Run only as a child process by the test below: killed while start() holds between making the
// take's file and naming it in the journal.
TEST (RecorderChild, DISABLED_KilledAfterMakingTheTake)
{
    const char* path = std::getenv (killedFileVar);
    const char* journal = std::getenv (journalVar);
    ASSERT_NE (path, nullptr);
    ASSERT_NE (journal, nullptr);
    Recorder recorder;
    recorder.useJournal (juce::File (journal));
    RecorderTestAccess::holdAfterCreating (recorder);
    recorder.start (juce::File (path), rate); // held until killed
}

// A run killed while it starts a take leaves the take listed however far it got, and the next start
// settles it: a take listed before its file was made, and killed before or after making it, or
// with audio under its name that it never wrote.
TEST (Recorder, ARunKilledWhileItStartsATakeLeavesNothingTheNextStartDoesNotSettle)
{
    for (const char* name : { "starting.wav", "starting.flac" })
    {
        SCOPED_TRACE (name);
        const auto folder = kelvotest::freshFolder ("killed-starting");
        const auto file = folder.getChildFile (name);
        const auto journalFile = folder.getChildFile (Recorder::journalFileName);
        ::setenv (killedFileVar, file.getFullPathName().toRawUTF8(), 1);
        ::setenv (journalVar, journalFile.getFullPathName().toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        ASSERT_TRUE (startChild (child, "RecorderChild.DISABLED_KilledAfterMakingTheTake"));
        const bool made = kelvotest::runMessageLoopUntil (
            [&] { return file.getSize() > 0 && RecordingJournal (journalFile).entries().size() == 1; },
            30000);
        child.kill();
        child.waitForProcessToFinish (10000);
        ASSERT_TRUE (made);
        const auto listed = RecordingJournal (journalFile).entries();
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_FALSE (listed[0].isIdentified());

        // The other ways such an entry is left: killed before the file was made, and a file with
        // audio under the name that the listed take never wrote (it is not touched).
        const auto notMade = folder.getChildFile (juce::String ("never made") + file.getFileExtension());
        const auto notOurs = folder.getChildFile (juce::String ("not ours") + file.getFileExtension());
        {
            Recorder other;
            ASSERT_EQ (other.start (notOurs, rate), "");
            feedTone (other, 0.2);
            other.stop();
            ASSERT_TRUE (closed (other));
        }
        const auto notOursBefore = notOurs.loadFileAsString();
        {
            RecordingJournal journal (journalFile);
            for (const auto& f : { notMade, notOurs })
            {
                const auto entry = RecordingJournal::beforeMaking (f);
                ASSERT_TRUE (entry.has_value());
                ASSERT_TRUE (journal.add (*entry));
            }
        }

        kelvotest::LogCapture log;
        {
            Recorder next;
            next.useJournal (journalFile);
            ASSERT_TRUE (
                kelvotest::runMessageLoopUntil ([&] { return !next.isFinishingLeftTakes(); }, 30000));
        }
        EXPECT_FALSE (file.exists());
        EXPECT_TRUE (log.contains ("Recorder: Aufnahme nach Programmabbruch ohne Audio, entfernt -> " +
                                   file.getFullPathName()));
        EXPECT_TRUE (
            log.contains ("Recorder: offene Aufnahme nicht mehr vorhanden -> " + notMade.getFullPathName()));
        EXPECT_TRUE (log.contains (
            juce::String::fromUTF8 ("Recorder: offene Aufnahme nicht erkannt, unverändert gelassen -> ") +
            notOurs.getFullPathName()));
        EXPECT_EQ (notOurs.loadFileAsString(), notOursBefore);
        EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
    }
}

namespace
{
// A drive of its own (a small tmpfs) mounted at a folder, that can be taken away and brought back
// as it was: a second mount of it elsewhere keeps it while its folder is empty. Needs the right to
// mount.
class RemovableDrive
{
public:
    RemovableDrive (const juce::File& at, const juce::File& keeper)
        : mountPoint (at.getFullPathName().toStdString()), kept (keeper.getFullPathName().toStdString())
    {
        at.createDirectory();
        keeper.createDirectory();
        mounted = ::mount ("kelvo-test-drive", mountPoint.c_str(), "tmpfs", 0, "size=16m") == 0;
        held = mounted && ::mount (mountPoint.c_str(), kept.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~RemovableDrive()
    {
        if (mounted)
            ::umount2 (mountPoint.c_str(), MNT_DETACH);
        if (held)
            ::umount2 (kept.c_str(), MNT_DETACH);
    }
    RemovableDrive (const RemovableDrive&) = delete;
    RemovableDrive& operator= (const RemovableDrive&) = delete;

    bool isReady() const noexcept { return mounted && held; }
    bool takeAway()
    {
        mounted = !(::umount2 (mountPoint.c_str(), MNT_DETACH) == 0);
        return !mounted;
    }
    bool bringBack()
    {
        mounted = ::mount (kept.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
        return mounted;
    }

private:
    std::string mountPoint, kept;
    bool mounted = false, held = false;
};
} // namespace

// A take whose drive is not there at the next start is not given up: it stays listed (and says so)
// until a start finds the drive back, which finishes it. Its header then names all it holds.
TEST (Recorder, ATakeOnADriveThatIsAwayStaysListedUntilTheDriveIsBack)
{
    for (const char* name : { "away.wav", "away.flac" })
    {
        SCOPED_TRACE (name);
        const auto folder = kelvotest::freshFolder ("drive-away");
        RemovableDrive drive (folder.getChildFile ("drive"), folder.getChildFile ("kept"));
        if (!drive.isReady())
            GTEST_SKIP() << "needs the right to mount";
        const auto file = folder.getChildFile ("drive").getChildFile ("Recordings").getChildFile (name);
        const auto journalFile = folder.getChildFile (Recorder::journalFileName);
        const bool flac = file.hasFileExtension ("flac");
        ASSERT_TRUE (recordListedUntilKilled (file, journalFile));
        const auto recorded = framesOfKilledTake (false), flacFrames = framesOfKilledTake (true);
        ASSERT_TRUE (drive.takeAway());
        ASSERT_FALSE (file.exists());

        kelvotest::LogCapture log;
        for (int start = 0; start < 2; ++start) // twice: it stays listed, not only once
        {
            Recorder next;
            next.useJournal (journalFile);
            ASSERT_TRUE (
                kelvotest::runMessageLoopUntil ([&] { return !next.isFinishingLeftTakes(); }, 30000));
            ASSERT_EQ (RecordingJournal (journalFile).entries().size(), 1u);
        }
        EXPECT_EQ (
            log.count (
                juce::String::fromUTF8 (
                    "Recorder: Laufwerk der offenen Aufnahme nicht erreichbar, bleibt vorgemerkt -> ") +
                file.getFullPathName()),
            2);
        EXPECT_FALSE (log.contains ("nicht mehr vorhanden"));

        ASSERT_TRUE (drive.bringBack());
        {
            Recorder next;
            next.useJournal (journalFile);
            ASSERT_TRUE (
                kelvotest::runMessageLoopUntil ([&] { return !next.isFinishingLeftTakes(); }, 30000));
        }
        EXPECT_EQ (kelvotest::checkEveryReaderOpens (file, flac), flac ? flacFrames : recorded);
        EXPECT_EQ (flac ? flacHeaderFrames (file) : wavHeaderFrames (file), flac ? flacFrames : recorded);
        EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
    }
}
