#include "audio/Recorder.h"
#include "audio/tests/RecordingReaders.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include <sys/mount.h>

// A take that fills the disk ends on its own; the file it leaves must open in every reader, with
// a header that names exactly the whole frames on disk.
namespace
{
using kelvotest::checkEveryReaderOpens;
using kelvotest::rate;
using kelvotest::toneHz;

constexpr int block = 480;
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
                ASSERT_TRUE (full.isActive());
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

// A disk that fills within the take's first frames: the file that stays keeps its header and
// every whole frame, and every reader finds exactly those; when not one whole frame fitted
// (a FLAC frame holds 4096 samples, here about 10 kB), no file stays and the message says so.
TEST (RecorderFullDisk, ATakeCutWithinItsFirstFramesKeepsWhatIsWholeOrLeavesNoFileAndSaysSo)
{
    const auto nothingKept = juce::String::fromUTF8 ("keine Audiodaten");
    bool flacKept = false, flacNone = false;
    for (const rlim_t limit : { rlim_t{ 84 }, rlim_t{ 100 }, rlim_t{ 150 }, rlim_t{ 1000 }, rlim_t{ 4099 },
                                rlim_t{ 9000 }, rlim_t{ 20000 } })
        for (const char* name : { "take.wav", "take.flac" })
        {
            SCOPED_TRACE (testing::Message() << name << ", room for " << limit << " bytes");
            const auto file = kelvotest::freshFolder ("cut-early").getChildFile (name);
            const bool flac = file.hasFileExtension ("flac");
            Recorder recorder;
            ASSERT_EQ (recorder.start (file, rate), "");
            juce::String told;
            {
                kelvotest::FileSizeLimit full (limit);
                ASSERT_TRUE (full.isActive());
                recordUntilTheDiskIsFull (recorder);
                ASSERT_FALSE (recorder.isRecording()) << "a full disk went unnoticed";
                told = recorder.takeFailure();
                ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 20000));
            }
            EXPECT_TRUE (told.contains (juce::String::fromUTF8 ("Datenträger voll"))) << told;
            EXPECT_TRUE (recorder.takeFailure().isEmpty()) << "said once";

            if (file.exists())
            {
                EXPECT_LE (file.getSize(), (juce::int64)limit);
                EXPECT_GT (checkEveryReaderOpens (file, flac), 0);
                EXPECT_FALSE (told.contains (nothingKept)) << told;
                flacKept |= flac;
            }
            else
            {
                EXPECT_TRUE (told.contains (nothingKept)) << told;
                flacNone |= flac;
            }
            // A WAV keeps every frame that fitted after its 80-byte header.
            if (!flac)
                EXPECT_EQ (file.exists(), (std::int64_t)limit >=
                                              RecordingFile::wavHeaderBytes + RecordingFile::wavFrameBytes);
        }
    // The table reaches both sides of a FLAC take's first frame.
    EXPECT_TRUE (flacKept);
    EXPECT_TRUE (flacNone);
}
