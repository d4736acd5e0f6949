/*
 * Checks that a use of the pointer keeps the value it read and is counted until its scope ends,
 * and that an owner waits for that count to reach zero. The first test steps through this on one
 * thread. The second raises the counter by hand to fake a stuck use, lets another thread wait on
 * it, and follows that thread through the lines it logs.
 */
#include "core/realtime/InFlightPointer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <future>
#include <mutex>

namespace
{
// Becomes the global JUCE logger while it lives. The destructor sets the logger to null instead of
// putting back an earlier one, so two of these must not overlap.
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        lines.add (message);
    }
    int count (const juce::String& line)
    {
        // The test polls from its own thread while the waiting thread logs, so both sides take the
        // lock.
        const std::lock_guard<std::mutex> hold (lock);
        int n = 0;
        for (const auto& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    std::mutex lock;
    juce::StringArray lines;
};

constexpr int eventWaitMs = 60000;
} // namespace

TEST (InFlightPointer, AUseKeepsThePointerItStartedWithAndIsCountedWhileItLasts)
{
    int first = 1, second = 2;
    kelvo::InFlightPointer<int> pointer;
    {
        auto none = pointer.use();
        EXPECT_FALSE (none);
    }
    pointer = &first;
    {
        auto use = pointer.use();
        ASSERT_TRUE (use);
        EXPECT_EQ (pointer.exchange (&second), &first);
        EXPECT_EQ (use.get(), &first) << "a use under way keeps what it read";
        EXPECT_EQ (pointer.usesInFlightForTests().load(), 1);
    }
    EXPECT_EQ (pointer.usesInFlightForTests().load(), 0);
    // A failed exchange writes the value it found into expected. It therefore goes from &first to
    // &second here, and the second call succeeds without setting it again.
    int* expected = &first;
    EXPECT_FALSE (pointer.compare_exchange_strong (expected, nullptr))
        << "only the owner's own pointer is cleared";
    EXPECT_EQ (expected, &second);
    EXPECT_TRUE (pointer.compare_exchange_strong (expected, nullptr));
    EXPECT_EQ (pointer.load(), nullptr);
}

TEST (InFlightPointer, AnOwnerWaitingOnAStuckUseSaysSoOnceAndWaitsOn)
{
    LogLines log;
    const juce::String late ("Test: Audio-Thread noch in der Senke, warte");
    int object = 1;
    kelvo::InFlightPointer<int> pointer;
    pointer = &object;
    auto& uses = pointer.usesInFlightForTests();
    uses.fetch_add (1); // the audio thread is inside

    auto waited = std::async (std::launch::async,
                              [&]
                              {
                                  pointer.exchange (nullptr);
                                  pointer.waitUntilUnused (20, late.toRawUTF8());
                              });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (eventWaitMs);
    while (log.count (late) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (log.count (late), 1);
    // A wait of zero seconds only polls: timeout means the task has not returned although the line
    // is already logged.
    EXPECT_EQ (waited.wait_for (std::chrono::seconds (0)), std::future_status::timeout) << "it waits on";

    uses.fetch_sub (1); // the audio thread leaves
    ASSERT_EQ (waited.wait_for (std::chrono::milliseconds (eventWaitMs)), std::future_status::ready);
    EXPECT_EQ (log.count (late), 1) << "said once";

    // Without a stuck use the wait ends at once and says nothing.
    pointer.waitUntilUnused (0, late.toRawUTF8());
    EXPECT_EQ (log.count (late), 1);
}
