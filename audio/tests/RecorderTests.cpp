#include "audio/Recorder.h"
#include "audio/tests/FlacProbe.h"
#include "audio/tests/LogCapture.h"
#include "audio/tests/RecorderTestTools.h"
#include "audio/tests/SignalTools.h"
#include "audiofile/AudioFileAccess.h"
#include "testing/ChildProgram.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <sys/resource.h>

struct RecorderTestAccess
{
    static std::atomic<int>& inUse (Recorder& r) { return r.inUse; }
    // Holds the disk thread off the takes, as a disk that does not answer would.
    static void pauseDisk (Recorder& r, bool paused) { r.diskPausedForTest = paused; }
};

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr double toneHz = 1000.0;

// Feeds seconds of a 1 kHz tone (left 0.5, right 0.25) like the audio thread would; a block the
// writer refuses (disk behind) is offered again, so the file holds the whole signal.
void feedTone (Recorder& recorder, double seconds)
{
    std::vector<float> l (block), r (block);
    const int blocks = (int)(seconds * rate) / block;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (double)(b * block + i) / rate;
            l[(size_t)i] = 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * toneHz * t);
            r[(size_t)i] = 0.5f * l[(size_t)i];
        }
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

constexpr const char* killedFileVar = "KELVO_TEST_RECORDER_FILE";
constexpr double killedSeconds = 3.0;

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

    const auto busy = folder.getChildFile ("busy.wav"); // a folder in the file's place
    ASSERT_TRUE (busy.getChildFile ("inside").create());
    EXPECT_EQ (recorder.start (busy, rate), "Aufnahmedatei konnte nicht angelegt werden");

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
    ASSERT_TRUE (full.isApplied());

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
        ASSERT_TRUE (full.isApplied());
        std::vector<float> l (block), r (block);
        for (std::int64_t at = 0; at < (std::int64_t) (0.5 * rate); at += block)
        {
            toneBlock (l, r, at);
            recorder.write (l.data(), r.data(), block);
        }
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isRecording(); }, 20000));
        EXPECT_TRUE (recorder.takeFailure().isNotEmpty());
        ASSERT_TRUE (closed (recorder));

        EXPECT_EQ (recorder.start (again, rate), "Aufnahmedatei konnte nicht angelegt werden");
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
    constexpr int flacBlock = 4096; // the encoder's block at its default level
    const auto expected = (juce::int64) (killedSeconds * rate);
    for (const char* name : { "killed.wav", "killed.flac" })
    {
        SCOPED_TRACE (name);
        const auto file = kelvotest::freshFolder ("killed").getChildFile (name);
        const bool flac = file.hasFileExtension ("flac");
        ::setenv (killedFileVar, file.getFullPathName().toRawUTF8(), 1);
        kelvotest::ChildProgram child;
        ASSERT_TRUE (child.start (juce::StringArray{
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=RecorderChild.DISABLED_RecordUntilKilled", "--gtest_also_run_disabled_tests" }));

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
