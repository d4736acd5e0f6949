#include "audio/Recorder.h"
#include "audio/tests/FlacProbe.h"
#include "audio/tests/RecorderTestTools.h"
#include "audio/tests/SignalTools.h"
#include "audiofile/AudioFileAccess.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <optional>
#include <vector>

#include <sys/mount.h>

// A take that fills the disk ends on its own; the file it leaves must open in every reader, with
// a header that names exactly the whole frames on disk.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr double toneHz = 1000.0;
constexpr double maxFedSeconds = 20.0;

// Records the tone until the disk refuses the take, as the audio thread would: a block the
// FIFO has no room for waits for the disk thread.
void recordUntilTheDiskIsFull (Recorder& recorder)
{
    std::vector<float> l (block), r (block);
    for (std::int64_t at = 0; at < (std::int64_t) (maxFedSeconds * rate) && recorder.isRecording();
         at += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (double)(at + i) / rate;
            l[(size_t)i] = 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * toneHz * t);
            r[(size_t)i] = 0.5f * l[(size_t)i];
        }
        const auto before = recorder.getRecordedSamples();
        while (recorder.isRecording() && recorder.getRecordedSamples() == before)
        {
            recorder.write (l.data(), r.data(), block);
            if (recorder.getRecordedSamples() == before)
                juce::Thread::sleep (1);
        }
    }
    kelvotest::runMessageLoopUntil ([&] { return !recorder.isRecording(); }, 20000);
}

std::uint32_t le32 (const juce::MemoryBlock& bytes, int at)
{
    const auto* b = static_cast<const std::uint8_t*> (bytes.getData()) + at;
    return (std::uint32_t)b[0] | ((std::uint32_t)b[1] << 8) | ((std::uint32_t)b[2] << 16) |
           ((std::uint32_t)b[3] << 24);
}

// libsndfile's count of frames and the left channel it decodes; nothing when it cannot open it.
std::optional<std::vector<float>> readWithSndfile (const juce::File& file, sf_count_t& frames)
{
    SF_INFO info{};
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
        return std::nullopt;
    frames = info.frames;
    constexpr sf_count_t framesOfAnHour = 48000 * 3600;
    if (info.frames < 0 || info.frames > framesOfAnHour) // a length the header left unknown
    {
        sf_close (sf);
        return std::nullopt;
    }
    std::vector<float> interleaved ((size_t)std::max<sf_count_t> (0, info.frames) * 2);
    const auto read = sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);
    if (read != info.frames || info.channels != 2)
        return std::nullopt;
    std::vector<float> left ((size_t)read);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = interleaved[i * 2];
    return left;
}

// Checks the file against every reader and returns the frames it holds.
std::int64_t checkEveryReaderOpens (const juce::File& file, bool flac)
{
    constexpr float tolerance = 0.01f; // the tone does not end on a whole period
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    const auto size = (std::int64_t)bytes.getSize();

    std::int64_t frames = -1;
    if (flac)
    {
        // libFLAC decodes every frame without an error, and as many samples as the header names.
        const auto decoded = kelvotest::decodeFlac (file);
        EXPECT_TRUE (decoded.ok);
        if (decoded.samples.size() != 2u)
        {
            ADD_FAILURE() << "libFLAC decoded no stereo audio";
            return -1;
        }
        frames = (std::int64_t)decoded.samples[0].size();
        const auto* b = static_cast<const std::uint8_t*> (bytes.getData());
        const auto named = ((std::int64_t) (b[21] & 0x0f) << 32) | ((std::int64_t)b[22] << 24) |
                           ((std::int64_t)b[23] << 16) | ((std::int64_t)b[24] << 8) | (std::int64_t)b[25];
        EXPECT_EQ (named, frames);
        EXPECT_NEAR (kelvotest::toneMagnitude (decoded.samples[0].data(), (int)frames, toneHz, rate), 0.5f,
                     tolerance);
    }
    else
    {
        // Whole frames after the header, and a header that names exactly them.
        constexpr int header = RecordingFile::wavHeaderBytes;
        EXPECT_EQ ((size - header) % RecordingFile::wavFrameBytes, 0) << size;
        frames = (size - header) / RecordingFile::wavFrameBytes;
        EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "RIFF");
        EXPECT_EQ ((std::int64_t)le32 (bytes, 4), size - 8);
        EXPECT_EQ ((std::int64_t)le32 (bytes, header - 4), size - header);
    }

    // The program's own reader.
    juce::AudioFormatManager formats;
    audiofile::registerFormats (formats);
    if (auto reader = audiofile::openReader (formats, file);
        reader != nullptr && reader->lengthInSamples == frames)
    {
        juce::AudioBuffer<float> audio (2, (int)frames);
        EXPECT_TRUE (reader->read (&audio, 0, (int)frames, 0, true, true));
        EXPECT_NEAR (kelvotest::toneMagnitude (audio.getReadPointer (0), (int)frames, toneHz, rate), 0.5f,
                     tolerance);
        EXPECT_NEAR (kelvotest::toneMagnitude (audio.getReadPointer (1), (int)frames, toneHz, rate), 0.25f,
                     tolerance);
    }
    else
    {
        ADD_FAILURE() << "the program's reader does not open the recording with its " << frames << " frames";
    }

    sf_count_t sndfileFrames = -1;
    const auto left = readWithSndfile (file, sndfileFrames);
    EXPECT_TRUE (left.has_value()) << sf_strerror (nullptr);
    EXPECT_EQ ((std::int64_t)sndfileFrames, frames);
    if (left.has_value() && !left->empty())
        EXPECT_NEAR (kelvotest::toneMagnitude (left->data(), (int)left->size(), toneHz, rate), 0.5f,
                     tolerance);

    const auto ffmpeg = kelvotest::decodeWithFfmpegProgram (file);
    EXPECT_EQ (ffmpeg.exitCode, 0);
    EXPECT_EQ (ffmpeg.messages, "");
    EXPECT_EQ ((std::int64_t)ffmpeg.samples.size() / 2, frames);
    return frames;
}

// A small tmpfs (needs the right to mount, as the tests have in CI); unmounted when it goes.
class SmallDisk
{
public:
    SmallDisk (const juce::File& folder, int kilobytes) : path (folder.getFullPathName().toStdString())
    {
        const auto options = "size=" + std::to_string (kilobytes) + "k";
        mounted = ::mount ("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (path.c_str(), MNT_DETACH);
    }
    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;
    bool isMounted() const { return mounted; }

private:
    std::string path;
    bool mounted = false;
};
} // namespace

TEST (RecorderFullDisk, ATakeStoppedByASizeLimitKeepsWholeFramesThatEveryReaderOpens)
{
    // Odd sizes, so that the last write is cut inside a frame.
    for (const rlim_t limit : { rlim_t{ 20011 }, rlim_t{ 65539 }, rlim_t{ 300001 } })
        for (const char* name : { "take.wav", "take.flac" })
        {
            SCOPED_TRACE (testing::Message() << name << ", room for " << limit << " bytes");
            const auto file = kelvotest::freshFolder ("limited").getChildFile (name);
            const bool flac = file.hasFileExtension ("flac");
            Recorder recorder;
            ASSERT_EQ (recorder.start (file, rate), "");
            {
                kelvotest::FileSizeLimit full (limit);
                ASSERT_TRUE (full.isApplied());
                recordUntilTheDiskIsFull (recorder);
                ASSERT_FALSE (recorder.isRecording()) << "a full disk went unnoticed";
                EXPECT_TRUE (recorder.takeFailure().isNotEmpty());
                ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 20000));
            }

            EXPECT_LE (file.getSize(), (juce::int64)limit);
            const auto frames = checkEveryReaderOpens (file, flac);
            if (flac)
            {
                // Whole frames of the encoder's block; at most one more would have fitted.
                constexpr int flacBlock = 4096;
                EXPECT_GT (frames, 0);
                EXPECT_EQ (frames % flacBlock, 0);
            }
            else
            {
                // Everything that fitted is kept.
                EXPECT_EQ (frames, ((std::int64_t)limit - RecordingFile::wavHeaderBytes) /
                                       RecordingFile::wavFrameBytes);
            }
        }
}

TEST (RecorderFullDisk, ATakeThatFillsASmallDiskKeepsAFileEveryReaderOpens)
{
    constexpr int diskKilobytes = 256;
    for (const char* name : { "take.wav", "take.flac" })
    {
        SCOPED_TRACE (name);
        const auto folder = kelvotest::freshFolder ("small-disk");
        const SmallDisk disk (folder, diskKilobytes);
        if (!disk.isMounted())
            GTEST_SKIP() << "no right to mount a small disk here";

        const auto file = folder.getChildFile (name);
        Recorder recorder;
        ASSERT_EQ (recorder.start (file, rate), "");
        recordUntilTheDiskIsFull (recorder);
        ASSERT_FALSE (recorder.isRecording()) << "a full disk went unnoticed";
        EXPECT_TRUE (recorder.takeFailure().isNotEmpty());
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 20000));

        // Most of the disk holds audio.
        const auto frames = checkEveryReaderOpens (file, file.hasFileExtension ("flac"));
        EXPECT_GT (file.getSize(), diskKilobytes * 1024 / 2);
        EXPECT_GT (frames, 0);
    }
}
