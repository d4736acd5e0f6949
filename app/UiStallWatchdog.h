#pragma once

// Watches the message thread from its own thread ("UI Watchdog"): it posts a heartbeat to the
// message thread, and when the last handled heartbeat is older than the stall threshold it logs
// one warning; once heartbeats arrive again it logs one recovery line. It changes nothing else.
//
// Threads: run() and checkOnce() on the watchdog thread (tests call checkOnce directly);
// heartbeats on the message thread. The two share only the atomics of State, which posted
// heartbeats keep alive through their shared pointer.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Outside the class, so that it can be a default argument of the class's own functions.
struct UiStallWatchdogTiming
{
    juce::uint32 stallMs = 1500;   // older heartbeats count as a stall
    juce::uint32 recoveryMs = 500; // a heartbeat this fresh ends the stall
    int pollMs = 300;
};

class UiStallWatchdog : public juce::Thread
{
public:
    static constexpr int stopTimeoutMs = 2000;

    using Timing = UiStallWatchdogTiming;

    // Monotonic milliseconds; juce::Time::getMillisecondCounter unless a test gives its own.
    using Clock = std::function<juce::uint32()>;

    struct State
    {
        std::atomic<juce::uint32> lastBeatMs{ 0 }; // 0: no heartbeat yet
        std::atomic<bool> pingPending{ false };
    };

    explicit UiStallWatchdog (Timing timing = {}, Clock clock = {});
    ~UiStallWatchdog() override;

    // One pass of the loop without its wait: post a heartbeat unless one is pending, then
    // compare its age with the thresholds.
    void checkOnce();

    // Message thread, run by each posted heartbeat.
    static void heartbeat (State& state, juce::uint32 nowMs);

    // Asks the thread to exit and waits up to timeoutMs; then logs and waits on, never kills.
    // Returns false when the thread overran the time-out.
    bool stop (int timeoutMs);

    const std::shared_ptr<State>& getState() const noexcept { return state; }

private:
    void run() override;

    std::shared_ptr<State> state;
    bool stallReported = false; // watchdog thread only
    Timing timing;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (UiStallWatchdog)
};

// An unstarted watchdog with a fresh state.
std::unique_ptr<UiStallWatchdog> makeUiStallWatchdog (UiStallWatchdog::Timing timing = {},
                                                      UiStallWatchdog::Clock clock = {});
