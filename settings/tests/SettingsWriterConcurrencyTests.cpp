// The settings writer with several threads at once (also run under ThreadSanitizer): whoever
// saves, the copy taken last is the one on disk, and the end of the writer leaves nothing behind.
#include "settings/SettingsWriter.h"
#include "settings/tests/SettingsTestSupport.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr int waitMs = 20000;

using settingstest::writerTestOptions;
} // namespace

TEST (SettingsWriterConcurrency, TwoThreadsSavingOneFileLeaveTheNewestCopyEveryTime)
{
    constexpr int rounds = 400;
    constexpr int savesPerThread = 4;
    const auto folder = kelvotest::freshFolder ("settings-writer-two-threads");
    settings::SettingsWriter writer;
    juce::PropertiesFile file (writerTestOptions (folder));
    for (int round = 0; round < rounds; ++round)
    {
        // The threads save in step, so that their copies keep crossing on the way to the writer.
        std::atomic<int> arrived{ 0 };
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread (
                [&, t]
                {
                    for (int i = 0; i < savesPerThread; ++i)
                    {
                        arrived.fetch_add (1);
                        while (arrived.load() < 2 * (i + 1))
                            std::this_thread::yield();
                        file.setValue ("thread" + juce::String (t), round * savesPerThread + i);
                        file.setValue ("last", juce::String (t) + ":" + juce::String (i));
                        writer.save (file);
                    }
                });
        for (auto& t : threads)
            t.join();
        ASSERT_TRUE (writer.flush (waitMs));
        juce::PropertiesFile onDisk (writerTestOptions (folder));
        ASSERT_EQ (onDisk.getAllProperties(), file.getAllProperties()) << "round " << round;
    }
}

TEST (SettingsWriterConcurrency, AWaitedSaveReportsItsOwnCopyAndShutdownWritesTheRest)
{
    const auto folder = kelvotest::freshFolder ("settings-writer-shutdown");
    juce::PropertiesFile first (writerTestOptions (folder.getChildFile ("a")));
    juce::PropertiesFile second (writerTestOptions (folder.getChildFile ("b")));
    {
        settings::SettingsWriter writer;
        first.setValue ("value", 1);
        EXPECT_EQ (writer.saveAndWait (first, waitMs), settings::SettingsWriter::Outcome::written);
        EXPECT_EQ (juce::PropertiesFile (writerTestOptions (folder.getChildFile ("a"))).getIntValue ("value"),
                   1);

        // Saves from another thread while the writer ends: each one is on disk afterwards.
        std::thread saver (
            [&]
            {
                for (int i = 2; i <= 50; ++i)
                {
                    first.setValue ("value", i);
                    writer.save (first);
                }
            });
        second.setValue ("value", 7);
        writer.save (second);
        saver.join();
        writer.shutdown();
        first.setValue ("value", 51); // after the thread: written on the caller's thread
        EXPECT_EQ (writer.saveAndWait (first, 0), settings::SettingsWriter::Outcome::written);

        writer.setReadOnlyRun (true);
        first.setValue ("value", 52);
        EXPECT_EQ (writer.saveAndWait (first, waitMs), settings::SettingsWriter::Outcome::failed);
    }
    EXPECT_EQ (juce::PropertiesFile (writerTestOptions (folder.getChildFile ("a"))).getIntValue ("value"),
               51);
    EXPECT_EQ (juce::PropertiesFile (writerTestOptions (folder.getChildFile ("b"))).getIntValue ("value"), 7);
}
