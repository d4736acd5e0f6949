#include "testing/TestEnvironment.h"
#include "testing/ThreadsByName.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{
constexpr int periodMs = 500;
// The framework's timer thread waits up to 300 ms for the message thread to take its message.
constexpr int busyMs = 250;
// The framework's millisecond counter and the start of the count may be a tick apart.
constexpr double toleranceMs = 2.0;

struct CountingTimer : juce::Timer
{
    std::function<void()> onTick;
    void timerCallback() override
    {
        if (onTick)
            onTick();
    }
};
} // namespace

// A timer started, or started again, while the message thread is busy still waits its whole
// period from that moment, and so does a delayed call (a window shown for a while is closed by
// one). The timer thread has posted its message for another timer and waits for it to be taken:
// before, the time of that wait was taken off the new timer's period.
TEST (FrameworkTimer, ATimerStartedWhileTheMessageThreadIsBusyWaitsItsWholePeriod)
{
    enum class Start
    {
        fresh,
        again,
        delayedCall
    };
    struct Case
    {
        const char* name;
        Start start;
    };
    const Case cases[] = { { "started", Start::fresh },
                           { "started again", Start::again },
                           { "delayed call", Start::delayedCall } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A short timer keeps the timer thread posting.
        CountingTimer busy;
        busy.startTimer (10);
        CountingTimer later;
        auto firedAt = std::make_shared<double> (0.0);
        later.onTick = [&]
        {
            *firedAt = juce::Time::getMillisecondCounterHiRes();
            later.stopTimer();
        };
        if (c.start == Start::again)
            later.startTimer (60 * 1000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        std::this_thread::sleep_for (std::chrono::milliseconds (busyMs)); // the message thread is busy
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        if (c.start == Start::delayedCall)
            juce::Timer::callAfterDelay (periodMs,
                                         [firedAt] { *firedAt = juce::Time::getMillisecondCounterHiRes(); });
        else
            later.startTimer (periodMs);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return *firedAt > 0.0; }, 10 * periodMs));
        EXPECT_GE (*firedAt - startedAt, periodMs - toleranceMs);
        busy.stopTimer();
    }
}

// With no countdown due the timer thread sleeps until the first one ends: an idle program's only
// timers are seconds apart. Before, it woke every 100 ms to keep the approximate counter fresh; that
// counter now reads the clock, so it is current however long the thread sleeps.
TEST (FrameworkTimer, TheTimerThreadSleepsUntilItsFirstCountdownAndTheApproximateCounterStaysCurrent)
{
    constexpr int quietMs = 1000;
    CountingTimer distant;
    distant.startTimer (60 * 1000);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [] { return kelvotest::sleepsOfThreadsNamed ("JUCE Timer") >= 0; }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the thread has taken the timer

    const auto sleepsBefore = kelvotest::sleepsOfThreadsNamed ("JUCE Timer");
    const auto clockBefore = juce::Time::getMillisecondCounter();
    std::this_thread::sleep_for (std::chrono::milliseconds (quietMs));
    const auto approximate = juce::Time::getApproximateMillisecondCounter();
    const auto sleeps = kelvotest::sleepsOfThreadsNamed ("JUCE Timer") - sleepsBefore;

    EXPECT_GE (approximate - clockBefore, (juce::uint32)quietMs);
    // A wake-up or two for the start of the wait; ten a second before.
    EXPECT_LE (sleeps, 2) << sleeps << " wake-ups of the timer thread in " << quietMs << " ms";

    // A timer started during the long sleep is woken for, not left until the distant one.
    bool fired = false;
    CountingTimer soon;
    soon.onTick = [&]
    {
        fired = true;
        soon.stopTimer();
    };
    soon.startTimer (20);
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return fired; }, 10 * 1000));
}
