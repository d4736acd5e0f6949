/*
 * Turns frames handed over by a render thread into a numbered PNG sequence without making that
 * thread wait for encoding or disk. begin creates a new folder and starts the worker, submitFrame
 * packs the pixels into the bounded queue, and run takes them out in order and passes them to
 * writeFrame. recorderState decides whether frames are accepted, while queueLock guards only the
 * queue. After a failed write the worker ends by itself and recording stays refused until begin is
 * called again.
 */
#include "vfx/engine/record/VfxRecordingSink.h"

#include <cstring>

namespace vfx
{
namespace
{
bool writePng (const juce::Image& image, juce::OutputStream& stream)
{
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}
} // namespace

VfxRecordingSink::VfxRecordingSink (juce::File folder)
    : juce::Thread ("VFX PNG recorder"), baseFolder (std::move (folder)), pngWriter (writePng)
{
}

VfxRecordingSink::~VfxRecordingSink()
{
    // The worker uses this object's members, so it has to be joined before they are destroyed.
    if (recorderState.load() != stateIdle || isThreadRunning())
        end();
    const juce::ScopedLock lock (queueLock);
    queue.clear();
}

void VfxRecordingSink::setPngWriter (PngWriter writer)
{
    jassert (!isThreadRunning());
    // An empty writer restores the built-in PNG encoder, so the worker has a function to call in
    // either case.
    pngWriter = writer != nullptr ? std::move (writer) : PngWriter (writePng);
}

juce::String VfxRecordingSink::frameFileName (int number)
{
    // Number 42 gives frame_000042.png; a number with more than six digits keeps all of them.
    return "frame_" + juce::String (number).paddedLeft ('0', frameNumberDigits) + ".png";
}

void VfxRecordingSink::stopWorker()
{
    signalThreadShouldExit();
    // Wakes a worker waiting for a frame, which could otherwise take up to frameWaitMs to notice
    // the stop.
    frameEvent.signal();
    // Never killed: a worker still encoding is waited for.
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        juce::Logger::writeToLog ("VFX PNG recorder: Worker beendet sich nicht rechtzeitig, warte weiter");
        waitForThreadToExit (-1);
    }
}

void VfxRecordingSink::end()
{
    // Going idle first makes submitFrame refuse new frames, so the worker can write out what is
    // left and finish.
    const int previous = recorderState.exchange (stateIdle);
    if (previous == stateIdle && !isThreadRunning())
        return;

    stopWorker();
    const juce::ScopedLock lock (queueLock);
    // A frame whose submitFrame passed the state check just before the exchange may have arrived
    // after the worker left.
    queue.clear();
}

juce::String VfxRecordingSink::begin (int newWidth, int newHeight, double framesPerSecond)
{
    end();
    // A worker that ended by itself after a failed write has to be joined before a restart.
    if (isThreadRunning())
        stopWorker();
    framesWritten = 0;
    framesDropped = 0;

    if (newWidth <= 0 || newHeight <= 0)
    {
        recorderState = stateFailed;
        return "Ungueltige Aufnahme-Geometrie";
    }

    width = newWidth;
    height = newHeight;
    fps = framesPerSecond;

    if (baseFolder == juce::File())
    {
        recorderState = stateFailed;
        return "Kein Zielordner angegeben";
    }

    juce::File candidate;
    for (int n = 1; n <= maxFolderNumber; ++n)
    {
        // The first unused number wins, so with aufnahme_1 and aufnahme_3 present the recording
        // goes into aufnahme_2.
        const auto folder = baseFolder.getChildFile ("aufnahme_" + juce::String (n));
        if (!folder.exists())
        {
            candidate = folder;
            break;
        }
    }
    if (candidate == juce::File())
    {
        recorderState = stateFailed;
        return "Kein freier Aufnahme-Unterordner gefunden";
    }

    const auto created = candidate.createDirectory();
    if (created.failed())
    {
        recorderState = stateFailed;
        return "Zielordner konnte nicht angelegt werden: " + created.getErrorMessage();
    }

    // Set before the thread starts, because writeFrame reads the folder without a lock.
    recordingFolder = candidate;
    recorderState = stateRecording;
    if (!startThread (juce::Thread::Priority::low))
    {
        recorderState = stateFailed;
        return "PNG-Worker konnte nicht gestartet werden";
    }
    return {};
}

bool VfxRecordingSink::submitFrame (const Frame& frame)
{
    if (recorderState.load() != stateRecording || frame.pixels == nullptr || frame.width <= 0 ||
        frame.height <= 0)
        return false;

    // Overflow-free row size: a width past this cannot be packed into a vector index.
    const auto rowBytes = (std::size_t)frame.width * 4;
    // With a width of 3 and a stride of 16, each row has 12 bytes of pixels and 4 of padding,
    // which the copy leaves out.
    const auto stride = frame.strideBytes > 0 ? (std::size_t)frame.strideBytes : rowBytes;
    if (stride < rowBytes)
        return false;

    {
        const juce::ScopedLock lock (queueLock);
        // Checked before copying so that a full queue costs the render thread no allocation or
        // pixel copy.
        if ((int)queue.size() >= maxQueuedFrames)
        {
            ++framesDropped;
            return false;
        }
    }

    PendingFrame copy;
    copy.width = frame.width;
    copy.height = frame.height;
    copy.timeSeconds = frame.timeSeconds;
    copy.pixels.resize (rowBytes * (std::size_t)frame.height);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy (copy.pixels.data() + rowBytes * (std::size_t)y, frame.pixels + stride * (std::size_t)y,
                     rowBytes);

    {
        const juce::ScopedLock lock (queueLock);
        // Another producer thread may have filled the queue while this one copied.
        if ((int)queue.size() >= maxQueuedFrames)
        {
            ++framesDropped;
            return false;
        }
        queue.push_back (std::move (copy));
    }
    frameEvent.signal();
    return true;
}

void VfxRecordingSink::run()
{
    for (;;)
    {
        PendingFrame frame;
        bool haveFrame = false;
        {
            const juce::ScopedLock lock (queueLock);
            if (!queue.empty())
            {
                frame = std::move (queue.front());
                queue.pop_front();
                haveFrame = true;
            }
        }

        if (haveFrame)
        {
            if (!writeFrame (frame))
            {
                // The state changes before the queue is cleared, so later submitFrame calls are
                // refused instead of filling a queue nobody empties.
                recorderState = stateFailed;
                const juce::ScopedLock lock (queueLock);
                queue.clear();
                return;
            }
            continue;
        }

        // Looked at only when the queue is empty, so frames queued before end are still written
        // unless a write fails.
        if (threadShouldExit())
            return;
        frameEvent.wait (frameWaitMs);
    }
}

bool VfxRecordingSink::writeFrame (const PendingFrame& frame)
{
    // Left uncleared, since the loop sets every pixel. The inner scope ends the bitmap access
    // before the image is encoded.
    juce::Image image (juce::Image::ARGB, frame.width, frame.height, false);
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < frame.height; ++y)
        {
            const auto* source = frame.pixels.data() + (std::size_t)y * (std::size_t)frame.width * 4;
            // RGBA bytes 10, 20, 30, 255 become setARGB (255, 10, 20, 30); the values are stored
            // as they come.
            for (int x = 0; x < frame.width; ++x, source += 4)
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))
                    ->setARGB (source[3], source[0], source[1], source[2]);
        }
    }

    // The number comes from the frames written so far, so dropped frames leave no gap in the file
    // names.
    const auto file = recordingFolder.getChildFile (frameFileName (framesWritten.load() + 1));
    juce::FileOutputStream stream (file, fileBufferBytes);
    if (stream.failedToOpen())
        return false;
    // FileOutputStream opens an existing file at its end, so going back and truncating keeps old
    // bytes out of the new image.
    stream.setPosition (0);
    if (stream.truncate().failed())
        return false;
    if (!pngWriter (image, stream))
        return false;
    // Buffered bytes may reach the disk only here, so an error such as a full disk can first show
    // in the status after the flush.
    stream.flush();
    if (stream.getStatus().failed())
        return false;
    ++framesWritten;
    return true;
}
} // namespace vfx
