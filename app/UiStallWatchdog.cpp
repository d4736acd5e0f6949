/*
 * Measures how long the message thread has gone without handling a heartbeat. run() calls
 * checkOnce() at each poll; that posts a heartbeat, which later stores its time in the shared
 * State, and compares the age of the last one with two thresholds. Stopping wakes the wait and
 * joins the thread.
 */
#include "app/UiStallWatchdog.h"

UiStallWatchdog::UiStallWatchdog (Timing t, Clock c)
    : juce::Thread ("UI Watchdog"), state (std::make_shared<State>()), timing (t),
      clock (c != nullptr ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
}

UiStallWatchdog::~UiStallWatchdog()
{
    stop (stopTimeoutMs);
}

bool UiStallWatchdog::stop (int timeoutMs)
{
    signalThreadShouldExit();
    notify();
    if (waitForThreadToExit (timeoutMs))
        return true;
    juce::Logger::writeToLog ("UiStallWatchdog: Thread beendet sich nicht rechtzeitig, warte weiter");
    // -1 waits without limit: the thread uses this object's members, so it must have ended before
    // they are destroyed.
    waitForThreadToExit (-1);
    return false;
}

void UiStallWatchdog::heartbeat (State& s, juce::uint32 nowMs)
{
    // The time is stored before the flag is cleared, so a pass that finds no ping pending already
    // sees this heartbeat's time.
    s.lastBeatMs.store (nowMs);
    s.pingPending.store (false);
}

void UiStallWatchdog::checkOnce()
{
    // A blocked message thread gathers at most one heartbeat from here.
    if (!state->pingPending.exchange (true))
        juce::MessageManager::callAsync ([s = state, c = clock] { heartbeat (*s, c()); });

    const auto now = clock();
    const auto last = state->lastBeatMs.load();
    if (last == 0)
        return;

    // A heartbeat handled after "now" was read counts as fresh; the difference survives the
    // counter's wrap-around.
    const auto signedAge = (juce::int32) (now - last);
    // With now 1000 and last 1003 the difference is -3 and the age 0; with now 5 and last five
    // below the wrap-around it is 10.
    const auto age = signedAge > 0 ? (juce::uint32)signedAge : 0u;

    if (age > timing.stallMs)
    {
        if (!stallReported)
        {
            stallReported = true;
            juce::Logger::writeToLog ("WARNUNG: Message-Thread blockiert seit " + juce::String (age) + " ms");
        }
    }
    else if (stallReported && age <= timing.recoveryMs)
    {
        juce::Logger::writeToLog ("Message-Thread wieder frei");
        stallReported = false;
    }
}

void UiStallWatchdog::run()
{
    while (!threadShouldExit())
    {
        checkOnce();
        wait (timing.pollMs);
    }
}

std::unique_ptr<UiStallWatchdog> makeUiStallWatchdog (UiStallWatchdog::Timing timing,
                                                      UiStallWatchdog::Clock clock)
{
    return std::make_unique<UiStallWatchdog> (timing, std::move (clock));
}
