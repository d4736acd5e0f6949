#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Records the final master to a 24-bit stereo WAV or FLAC file. The audio thread copies each
// sub-block into a threaded writer's lock-free buffer; the "Recorder Disk" thread writes it out.
//
// Threads: start() and stop() run on the message thread, write() on the audio thread. The active
// writer pointer and the in-use counter form the hand-off: stop() withdraws the pointer and
// deletes the writer only once the audio thread has left it.
class Recorder
{
public:
    static constexpr int threadedWriterSamples = 262144;
    static constexpr int streamBufferBytes = 32768;
    static constexpr int bitsPerSample = 24;
    static constexpr int numChannels = 2;
    static constexpr int stopWaitStepMs = 1;
    static constexpr int stopWaitSteps = 200;
    static constexpr int diskThreadStopMs = 3000;

    Recorder();
    ~Recorder();

    // Message thread. Returns an empty text on success, else the German error text.
    juce::String start (const juce::File& file, double sampleRate);
    // Message thread; does nothing without a running recording.
    void stop();

    // Audio thread, once per sub-block.
    void write (const float* left, const float* right, int numSamples) noexcept;

    bool isRecording() const noexcept { return writer.load (std::memory_order_acquire) != nullptr; }
    std::int64_t getRecordedSamples() const noexcept
    {
        return recordedSamples.load (std::memory_order_relaxed);
    }
    double getSampleRate() const noexcept { return recordingRate.load (std::memory_order_relaxed); }
    juce::File getFile() const { return file; }

    // "Kelvo " + the local time + extension in folder; a name that is taken (a second recording
    // within the same second) gets " (2)", " (3)", ... so no recording overwrites another.
    static juce::File makeRecordingFile (const juce::File& folder, juce::Time time,
                                         const juce::String& extension);

private:
    friend struct RecorderTestAccess;

    juce::TimeSliceThread diskThread{ "Recorder Disk" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> ownedWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> writer{ nullptr };
    std::atomic<int> inUse{ 0 }; // how often the audio thread is inside the writer right now
    juce::File file;
    std::atomic<std::int64_t> recordedSamples{ 0 };
    std::atomic<double> recordingRate{ 0.0 };

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
