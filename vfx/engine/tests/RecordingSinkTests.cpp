/*
 * Runs the PNG recording sink against real files in fresh folders and checks its states, counters,
 * file names and decoded pixels. Frames go in through submitFrame and are written by a worker, so
 * the tests poll the counters and the state before they judge a result. The helpers build
 * patterned frames, and a gated writer can hold the worker in the middle of a write, which makes
 * the full queue and the failed write repeatable. A recording normally runs begin, submitFrame,
 * end; end also brings a failed sink back to idle, after which begin works again.
 */
#include "testing/TestEnvironment.h"
#include "vfx/engine/record/VfxRecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using vfx::IVisualOutputSink;
using vfx::VfxRecordingSink;

namespace
{
// Upper bound in milliseconds for a slow machine. Waits return as soon as their condition holds,
// so a passing run does not use it up.
constexpr int waitMs = 10000;

// Polls because the sink's counters and state change on its worker. False means the time ran out,
// so callers wrap the call in ASSERT_TRUE.
bool waitFor (const std::function<bool()>& condition)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
    // The condition is tested before the clock, so one that already holds returns true without
    // sleeping.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// RGBA pixels with a pattern that depends on the frame number, position and row.
std::vector<std::uint8_t> pattern (int width, int height, int stride, int seed)
{
    // The 0xee fill survives only in the bytes after each row's pixels. Width 7 with stride 40
    // leaves 12 such bytes per row, and a reader that took them for pixels would fail the colour
    // comparison.
    std::vector<std::uint8_t> pixels ((size_t)(stride * height), 0xee);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = pixels.data() + y * stride + x * 4;
            // The casts wrap modulo 256: seed 9 and x 1 give 360 + 7 = 367, stored as 111.
            p[0] = (std::uint8_t) (seed * 40 + x * 7);
            p[1] = (std::uint8_t) (y * 50);
            p[2] = (std::uint8_t) (x * 30 + y);
            p[3] = 255; // opaque: premultiplied and straight agree
        }
    return pixels;
}

// The frame only points into the vector, so never pass a temporary. Stride 0 stands for tightly
// packed rows of width * 4 bytes.
IVisualOutputSink::Frame frameOf (const std::vector<std::uint8_t>& pixels, int width, int height,
                                  int stride = 0)
{
    return { pixels.data(), width, height, stride, 0.0 };
}

// A writer that holds the worker inside its first write until released.
struct GatedWriter
{
    // Both events are manual-reset: once release is signalled it stays signalled, so later writes
    // pass straight through.
    std::shared_ptr<juce::WaitableEvent> entered = std::make_shared<juce::WaitableEvent> (true);
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);

    VfxRecordingSink::PngWriter writer() const
    {
        // The lambda holds its own shared pointers. The tests declare the gate after the sink, so
        // the gate is destroyed first while the sink may still hold the writer.
        return [entered = entered, release = release] (const juce::Image& image, juce::OutputStream& out)
        {
            // Signalled before the wait, so a test that sees entered knows the worker is inside
            // the write and stays there.
            entered->signal();
            release->wait (-1);
            return juce::PNGImageFormat().writeImageToStream (image, out);
        };
    }
};
} // namespace

TEST (RecordingSink, GeometryAndFolderRefusalsLeaveTheFailedState)
{
    const auto base = kelvotest::freshFolder ("rec-refuse");
    struct Case
    {
        int width, height;
        bool withFolder;
        const char* message;
    };
    const Case cases[] = {
        { 0, 10, true, "Ungueltige Aufnahme-Geometrie" },
        { 10, -1, true, "Ungueltige Aufnahme-Geometrie" },
        { 10, 10, false, "Kein Zielordner angegeben" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        VfxRecordingSink sink (c.withFolder ? base : juce::File());
        EXPECT_EQ (sink.begin (c.width, c.height, 30.0), c.message);
        EXPECT_EQ (sink.state(), IVisualOutputSink::stateFailed);
        // This frame is valid in itself, so the refusal comes from the failed state.
        const auto pixels = pattern (4, 4, 16, 0);
        EXPECT_FALSE (sink.submitFrame (frameOf (pixels, 4, 4)));
        sink.end();
        EXPECT_EQ (sink.state(), IVisualOutputSink::stateIdle);
        // A second end on an idle sink must change nothing.
        sink.end();
        EXPECT_EQ (sink.state(), IVisualOutputSink::stateIdle);
    }
    // Neither kind of refusal may leave a recording folder behind.
    EXPECT_EQ (base.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A file where the base folder should be: the sub-folder cannot be made.
    const auto blocker = base.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    VfxRecordingSink blocked (blocker);
    EXPECT_TRUE (blocked.begin (4, 4, 30.0).startsWith ("Zielordner konnte nicht angelegt werden: "));
    EXPECT_EQ (blocked.state(), IVisualOutputSink::stateFailed);
    EXPECT_EQ (VfxRecordingSink (base).displayName(), "PNG-Sequenz");
}

TEST (RecordingSink, RecordingsTakeTheNextFreeFolderAndNumberTheirFramesFromOne)
{
    const auto base = kelvotest::freshFolder ("rec-number");
    ASSERT_TRUE (base.getChildFile ("aufnahme_1").createDirectory());
    // A plain file blocks a number just as a folder does, so the first recording gets 3. The
    // second gets 4 because the first one's folder is still there.
    ASSERT_TRUE (base.getChildFile ("aufnahme_2").replaceWithText ("a file"));

    VfxRecordingSink sink (base);
    for (const auto* expectedFolder : { "aufnahme_3", "aufnahme_4" })
    {
        SCOPED_TRACE (expectedFolder);
        ASSERT_EQ (sink.begin (5, 3, 30.0), "");
        EXPECT_EQ (sink.state(), IVisualOutputSink::stateRecording);
        EXPECT_EQ (sink.getRecordingFolder(), base.getChildFile (expectedFolder));
        for (int i = 0; i < 2; ++i)
        {
            const auto pixels = pattern (5, 3, 20, i);
            ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 5, 3)));
            // Waiting for each write keeps the queue from filling, so no frame is dropped and the
            // file numbers stay predictable.
            ASSERT_TRUE (waitFor ([&] { return sink.getFramesWritten() == i + 1; }));
        }
        sink.end();
        EXPECT_EQ (sink.state(), IVisualOutputSink::stateIdle);
        const auto folder = base.getChildFile (expectedFolder);
        EXPECT_TRUE (folder.getChildFile ("frame_000001.png").existsAsFile());
        EXPECT_TRUE (folder.getChildFile ("frame_000002.png").existsAsFile());
        EXPECT_FALSE (folder.getChildFile ("frame_000003.png").exists());
    }

    // Six digits are a minimum width, not a limit: 1000000 keeps all seven.
    EXPECT_EQ (VfxRecordingSink::frameFileName (1), "frame_000001.png");
    EXPECT_EQ (VfxRecordingSink::frameFileName (999999), "frame_999999.png");
    EXPECT_EQ (VfxRecordingSink::frameFileName (1000000), "frame_1000000.png");
}

TEST (RecordingSink, WrittenFilesDecodeToTheSubmittedPixelsWhateverTheStride)
{
    const auto base = kelvotest::freshFolder ("rec-decode");
    VfxRecordingSink sink (base);
    ASSERT_EQ (sink.begin (7, 4, 30.0), "");

    constexpr int width = 7, height = 4;
    // For width 7 these are 0 (packed), 28 (packed, but stated) and 40 (12 bytes of padding per
    // row).
    const int strides[] = { 0, width * 4, width * 4 + 12 };
    std::vector<std::vector<std::uint8_t>> sent;
    int number = 0;
    for (const int stride : strides)
    {
        // The pattern needs the real row step, while the frame is sent with the raw stride so that
        // 0 reaches the sink.
        const auto rowStride = stride > 0 ? stride : width * 4;
        sent.push_back (pattern (width, height, rowStride, number));
        ASSERT_TRUE (sink.submitFrame (frameOf (sent.back(), width, height, stride)));
        ++number;
        ASSERT_TRUE (waitFor ([&] { return sink.getFramesWritten() == number; }));
    }

    // A different size is taken and written at its own size.
    const auto small = pattern (2, 2, 8, 9);
    ASSERT_TRUE (sink.submitFrame (frameOf (small, 2, 2)));
    ASSERT_TRUE (waitFor ([&] { return sink.getFramesWritten() == 4; }));
    sink.end();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // The recording folder can still be asked for after end, which the tests use to find the
        // files.
        const auto image = juce::ImageFileFormat::loadFrom (
            sink.getRecordingFolder().getChildFile (VfxRecordingSink::frameFileName (i + 1)));
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);
        const int stride = strides[i] > 0 ? strides[i] : width * 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = sent[(size_t)i].data() + y * stride + x * 4;
                const auto c = image.getPixelAt (x, y);
                ASSERT_EQ (c.getRed(), p[0]) << x << "," << y;
                ASSERT_EQ (c.getGreen(), p[1]) << x << "," << y;
                ASSERT_EQ (c.getBlue(), p[2]) << x << "," << y;
                ASSERT_EQ (c.getAlpha(), p[3]) << x << "," << y;
            }
    }
    const auto smallImage =
        juce::ImageFileFormat::loadFrom (sink.getRecordingFolder().getChildFile ("frame_000004.png"));
    EXPECT_EQ (smallImage.getWidth(), 2);
}

TEST (RecordingSink, AFullQueueDropsFramesAndAShortStrideIsRefusedUncounted)
{
    const auto base = kelvotest::freshFolder ("rec-drop");
    VfxRecordingSink sink (base);
    GatedWriter gate;
    sink.setPngWriter (gate.writer());
    ASSERT_EQ (sink.begin (4, 4, 30.0), "");

    const auto pixels = pattern (4, 4, 16, 1);
    ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 4, 4)));
    // The worker holds the first frame inside its write; the queue is empty again.
    ASSERT_TRUE (gate.entered->wait (waitMs));

    // With one frame held in the write, the queue takes three of the five and the other two count
    // as dropped. The held frame plus the three queued ones make the four files expected below.
    int taken = 0;
    for (int i = 0; i < 5; ++i)
        taken += sink.submitFrame (frameOf (pixels, 4, 4)) ? 1 : 0;
    EXPECT_EQ (taken, 3);
    EXPECT_EQ (sink.getFramesDropped(), 2);

    // A row of four RGBA pixels needs 16 bytes, so 15 is too short. This and the null pointer are
    // bad input, not overload, and must not raise the dropped count.
    EXPECT_FALSE (sink.submitFrame (frameOf (pixels, 4, 4, 15)));
    EXPECT_FALSE (sink.submitFrame ({ nullptr, 4, 4, 0, 0.0 }));
    EXPECT_EQ (sink.getFramesDropped(), 2);

    gate.release->signal();
    ASSERT_TRUE (waitFor ([&] { return sink.getFramesWritten() == 4; }));
    sink.end();
    EXPECT_EQ (sink.getRecordingFolder().getNumberOfChildFiles (juce::File::findFiles), 4);

    // A new recording counts afresh.
    ASSERT_EQ (sink.begin (4, 4, 30.0), "");
    EXPECT_EQ (sink.getFramesDropped(), 0);
    EXPECT_EQ (sink.getFramesWritten(), 0);
    sink.end();
}

TEST (RecordingSink, AFailedWriteStopsTheRecordingAndDiscardsTheQueue)
{
    const auto base = kelvotest::freshFolder ("rec-fail");
    VfxRecordingSink sink (base);
    GatedWriter gate;
    // Takes the same gate but reports failure, so two more frames are surely waiting in the queue
    // when the write fails.
    auto failAfterGate =
        [entered = gate.entered, release = gate.release] (const juce::Image&, juce::OutputStream&)
    {
        entered->signal();
        release->wait (-1);
        return false; // a full disk
    };
    sink.setPngWriter (failAfterGate);
    ASSERT_EQ (sink.begin (4, 4, 30.0), "");

    const auto pixels = pattern (4, 4, 16, 2);
    ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 4, 4)));
    ASSERT_TRUE (gate.entered->wait (waitMs));
    ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 4, 4)));
    ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 4, 4)));
    gate.release->signal();

    // The failure shows up on the worker after the gate opens, so the state has to be polled.
    ASSERT_TRUE (waitFor ([&] { return sink.state() == IVisualOutputSink::stateFailed; }));
    EXPECT_EQ (sink.getFramesWritten(), 0);
    EXPECT_FALSE (sink.submitFrame (frameOf (pixels, 4, 4)));
    sink.end();
    EXPECT_EQ (sink.state(), IVisualOutputSink::stateIdle);

    // The real writer works again in a fresh recording.
    sink.setPngWriter (nullptr);
    ASSERT_EQ (sink.begin (4, 4, 30.0), "");
    ASSERT_TRUE (sink.submitFrame (frameOf (pixels, 4, 4)));
    ASSERT_TRUE (waitFor ([&] { return sink.getFramesWritten() == 1; }));
}

TEST (RecordingSink, DestroyingWhileRecordingWritesTheQueuedFramesAndStops)
{
    const auto base = kelvotest::freshFolder ("rec-destroy");
    // Declared outside the block because the files are read only after the sink has been
    // destroyed.
    juce::File folder;
    {
        VfxRecordingSink sink (base);
        ASSERT_EQ (sink.begin (64, 64, 30.0), "");
        folder = sink.getRecordingFolder();
        const auto pixels = pattern (64, 64, 256, 3);
        for (int i = 0; i < 3; ++i)
            sink.submitFrame (frameOf (pixels, 64, 64));
    }
    // Whatever was written is complete: every file decodes.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << file.getFileName();
}
