#include "audio/Recorder.h"

#include "settings/Localisation.h"

#include <juce_events/juce_events.h>

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    stop();
    // Never killed: a disk thread that misses the time-out is waited for.
    diskThread.signalThreadShouldExit();
    if (!diskThread.waitForThreadToExit (diskThreadStopMs))
    {
        juce::Logger::writeToLog ("Recorder: Disk-Thread reagiert nicht");
        diskThread.waitForThreadToExit (-1);
    }
    ownedWriter.reset();
}

juce::File Recorder::makeRecordingFile (const juce::File& folder, juce::Time time,
                                        const juce::String& extension)
{
    const auto stem = "Kelvo " + time.formatted ("%Y-%m-%d %H.%M.%S");
    auto candidate = folder.getChildFile (stem + extension);
    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
    return candidate;
}

juce::String Recorder::start (const juce::File& target, double sampleRate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stop();

    if (sampleRate <= 0.0)
        return tr ("Kein aktives Audiogerät");

    if (!target.getParentDirectory().createDirectory())
        return tr ("Aufnahmeordner konnte nicht angelegt werden");

    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (target, streamBufferBytes);
    if (stream->failedToOpen())
        return tr ("Aufnahmedatei konnte nicht angelegt werden");

    std::unique_ptr<juce::AudioFormat> format;
    if (target.getFileExtension().equalsIgnoreCase (".flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> w (
        format->createWriterFor (stream.get(), sampleRate, numChannels, bitsPerSample, {}, 0));
    if (w == nullptr)
        return tr ("Audio-Writer konnte nicht erstellt werden");
    stream.release(); // the writer owns it now

    if (!diskThread.isThreadRunning())
        diskThread.startThread();

    ownedWriter = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (w.release(), diskThread,
                                                                             threadedWriterSamples);
    file = target;
    recordedSamples.store (0);
    recordingRate.store (sampleRate);
    writer.exchange (ownedWriter.get(), std::memory_order_acq_rel);

    juce::Logger::writeToLog ("Recorder: Aufnahme gestartet -> " + target.getFullPathName());
    return {};
}

void Recorder::stop()
{
    if (writer.exchange (nullptr, std::memory_order_acq_rel) == nullptr)
        return;

    // The writer may only go once the audio thread has left it. It never stays inside for long;
    // should it still be there after the usual wait, say so and wait on rather than free it
    // under the audio thread.
    for (int step = 0; step < stopWaitSteps && inUse.load (std::memory_order_acquire) > 0; ++step)
        juce::Thread::sleep (stopWaitStepMs);
    if (inUse.load (std::memory_order_acquire) > 0)
    {
        juce::Logger::writeToLog ("Recorder: Audio-Thread noch im Writer, warte");
        while (inUse.load (std::memory_order_acquire) > 0)
            juce::Thread::sleep (stopWaitStepMs);
    }

    ownedWriter.reset(); // writes the buffered rest and closes the file

    const double rate = recordingRate.load();
    const double seconds = rate > 0.0 ? (double)recordedSamples.load() / rate : 0.0;
    juce::Logger::writeToLog ("Recorder: Aufnahme beendet (" + juce::String (seconds, 1) + " s) -> " +
                              file.getFullPathName());
}

void Recorder::write (const float* left, const float* right, int numSamples) noexcept
{
    inUse.fetch_add (1, std::memory_order_acq_rel);
    if (auto* w = writer.load (std::memory_order_acquire))
    {
        const float* channels[] = { left, right };
        if (w->write (channels, numSamples))
            recordedSamples.fetch_add (numSamples, std::memory_order_relaxed);
    }
    inUse.fetch_sub (1, std::memory_order_acq_rel);
}
