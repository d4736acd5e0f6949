#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>

// Records the final master. Starting and stopping a recording arrive with the status bar; the
// audio thread's side (the in-use bracket around the writer) is in place.
class Recorder
{
public:
    Recorder();
    ~Recorder();

    // Audio thread, once per sub-block.
    void write (const float* left, const float* right, int numSamples) noexcept;

    std::int64_t getRecordedSamples() const noexcept
    {
        return recordedSamples.load (std::memory_order_relaxed);
    }

private:
    juce::TimeSliceThread diskThread{ "Recorder Disk" };
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> writer{ nullptr };
    std::atomic<int> inUse{ 0 }; // lets stop() wait until the audio thread has left the writer
    std::atomic<std::int64_t> recordedSamples{ 0 };
};
