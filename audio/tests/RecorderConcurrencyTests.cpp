// The recorder's hand-over between the audio thread and the message thread with both running at
// once (also run under ThreadSanitizer): takes start and stop while blocks keep arriving, and every
// block a take accepted is in its file.
#include "audio/Recorder.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (RecorderConcurrency, TakesStartAndStopWhileTheAudioThreadWrites)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    constexpr int takes = 12;
    const auto folder = kelvotest::freshFolder ("recorder-concurrency");
    Recorder recorder;

    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            std::vector<float> left ((size_t)block, 0.25f), right ((size_t)block, -0.25f);
            while (running.load())
            {
                recorder.write (left.data(), right.data(), block);
                std::this_thread::yield();
            }
        });

    std::vector<std::pair<juce::File, std::int64_t>> written;
    for (int t = 0; t < takes; ++t)
    {
        const auto file = folder.getChildFile ("take" + juce::String (t) + (t % 2 == 0 ? ".wav" : ".flac"));
        ASSERT_EQ (recorder.start (file, rate), "");
        ASSERT_TRUE (
            kelvotest::runMessageLoopUntil ([&] { return recorder.getRecordedSamples() >= 4800; }, 20000));
        recorder.stop();
        // Once stop() has returned the audio thread has left the take: the count is final.
        written.emplace_back (file, recorder.getRecordedSamples());
    }
    running = false;
    audio.join();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !recorder.isClosing(); }, 20000));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& [file, samples] : written)
    {
        SCOPED_TRACE (file.getFileName());
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, samples);
        EXPECT_EQ (samples % block, 0);
    }
}
