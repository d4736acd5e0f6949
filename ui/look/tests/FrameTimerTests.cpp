#include "ui/look/FrameTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int meterInterval = 33;
constexpr int frameWaitMs = 10000;

struct Display : juce::Component, juce::Timer
{
    int ticks = 0;
    void timerCallback() override { ++ticks; }
    ui::FrameTimer frames{ *this, *this };
};

// Counts the window's frames, the clock the display's ticks ride on.
struct FrameCounter
{
    explicit FrameCounter (juce::Component& c) : attachment (&c, [this] { ++frames; }) {}
    int frames = 0;
    juce::VBlankAttachment attachment;
};

bool pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)frameWaitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// A window of its own with the display inside, as a panel holds its displays.
struct Window : juce::Component
{
    explicit Window (juce::Component& display)
    {
        setBounds (0, 0, 120, 80);
        addAndMakeVisible (display);
        display.setBounds (0, 0, 60, 40);
        addToDesktop (0);
        setVisible (true);
    }
    ~Window() override { removeAllChildren(); }
};
} // namespace

TEST (FrameTimer, OffAWindowTheTimerRunsAsStarted)
{
    Display d;
    d.startTimer (meterInterval);
    EXPECT_TRUE (d.isTimerRunning());
    EXPECT_FALSE (d.frames.isOnFrames());
    EXPECT_EQ (d.frames.getInterval(), meterInterval);
}

// On a window the display's own timer stops, and its refresh runs once a frame when the interval
// is shorter than a frame; it ticks on no frame when the interval is far longer than the frames
// counted. Taken out of the window, the timer runs again at the same interval.
TEST (FrameTimer, OnAWindowTheRefreshRidesTheFrames)
{
    Display fast;
    fast.startTimer (1);
    Window window (fast);
    ASSERT_TRUE (pumpUntil ([&] { return fast.frames.isOnFrames(); }));
    EXPECT_FALSE (fast.isTimerRunning());
    EXPECT_EQ (fast.frames.getInterval(), 1);

    Display slow;
    slow.startTimer (600'000);
    Window slowWindow (slow);
    ASSERT_TRUE (pumpUntil ([&] { return slow.frames.isOnFrames(); }));

    FrameCounter counter (fast);
    const int fastBefore = fast.ticks, slowBefore = slow.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return counter.frames >= 20; }));
    // Both hear the same frames; the counter may be called before or after the display.
    EXPECT_NEAR (fast.ticks - fastBefore, counter.frames, 1);
    EXPECT_EQ (slow.ticks, slowBefore);

    window.removeChildComponent (&fast);
    EXPECT_FALSE (fast.frames.isOnFrames());
    EXPECT_TRUE (fast.isTimerRunning());
    EXPECT_EQ (fast.getTimerInterval(), 1);
}

// Frames that come late and then early (a busy message thread) give a display one tick per
// interval, on the frame nearest to each multiple, and a display faster than the frames one tick
// on every frame.
TEST (FrameTimer, UnevenFramesTickOncePerIntervalAndNeverSkipAFrame)
{
    struct Case
    {
        int interval;
        std::vector<double> frameMs; // the first takes the timer over
        std::vector<double> tickMs;
    };
    const std::vector<Case> cases{
        { 40, { 1000, 1030, 1036, 1070, 1110, 1116, 1150 }, { 1030, 1070, 1110, 1150 } },
        { 1, { 2000, 2030, 2040, 2056.7, 2090, 2100 }, { 2030, 2040, 2056.7, 2090, 2100 } },
    };
    for (const auto& c : cases)
    {
        struct Stamped : Display
        {
            double now = 0.0;
            std::vector<double> at;
            void timerCallback() override { at.push_back (now); }
        } d;
        d.startTimer (c.interval);
        for (const double ms : c.frameMs)
        {
            d.now = ms;
            d.frames.frameAt (ms);
        }
        EXPECT_EQ (d.at, c.tickMs) << "interval " << c.interval;
        EXPECT_FALSE (d.isTimerRunning());
    }
}

// A timer the owner starts again while it rides the frames is taken over at its new interval;
// stop() ends the refresh on frames and off them.
TEST (FrameTimer, RestartAndStop)
{
    Display d;
    d.startTimer (600'000);
    Window window (d);
    ASSERT_TRUE (pumpUntil ([&] { return d.frames.isOnFrames(); }));
    d.startTimer (1);
    ASSERT_TRUE (pumpUntil ([&] { return !d.isTimerRunning() && d.frames.getInterval() == 1; }));
    const int before = d.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return d.ticks > before + 2; }));

    d.frames.stop();
    FrameCounter counter (d);
    const int stoppedAt = d.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return counter.frames >= 10; }));
    EXPECT_EQ (d.ticks, stoppedAt);
    EXPECT_EQ (d.frames.getInterval(), 0);
    window.removeChildComponent (&d);
    EXPECT_FALSE (d.isTimerRunning());
}

// Displays of one interval started at different moments tick on the same frames, so their
// repaints go out together; each still ticks at its interval.
TEST (FrameTimer, DisplaysOfOneIntervalTickOnTheSameFrames)
{
    constexpr int interval = 50;
    struct Stamped : Display
    {
        std::vector<double> at;
        void timerCallback() override
        {
            Display::timerCallback();
            at.push_back (juce::Time::getMillisecondCounterHiRes());
        }
    };
    Stamped first, second;
    juce::Component holder;
    holder.setBounds (0, 0, 120, 80);
    holder.addAndMakeVisible (second);
    Window window (first);
    window.addAndMakeVisible (holder);
    first.startTimer (interval);
    ASSERT_TRUE (pumpUntil ([&] { return first.ticks >= 1; }));
    // Half an interval later.
    const auto half = juce::Time::getMillisecondCounterHiRes() + interval / 2;
    ASSERT_TRUE (pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= half; }));
    const int firstBefore = first.ticks;
    second.startTimer (interval);
    ASSERT_TRUE (pumpUntil ([&] { return second.ticks >= 12; }));
    window.removeAllChildren();
    holder.removeAllChildren();

    int matched = 0;
    for (size_t i = 2; i < second.at.size(); ++i)
    {
        const auto t = second.at[i];
        const auto nearest =
            std::min_element (first.at.begin(), first.at.end(),
                              [t] (double a, double b) { return std::abs (a - t) < std::abs (b - t); });
        // Ticks of one frame run within one pass over the frame's listeners; other frames are
        // a frame period (at most 1/60 s) or more apart.
        matched += std::abs (*nearest - t) < 8.0 ? 1 : 0;
    }
    EXPECT_EQ (matched, (int)second.at.size() - 2);
    EXPECT_NEAR (first.ticks - firstBefore, second.ticks, 2) << "the same rate";
}

// A display that found nothing new rests: on the frames after, only its news check runs, once a
// frame; news, a wake or a restart of its timer runs the refresh on the very next frame, and the
// interval's own frames follow. Off a window there is no rest: the timer runs as started.
TEST (FrameTimer, ARestingDisplayRefreshesOnTheFrameNewsComes)
{
    struct Resting : Display
    {
        int revision = 0, seen = -1, checks = 0;
        std::vector<int> tickFrames;
        int frame = 0;
        Resting()
        {
            frames.setNewsCheck (
                [this]
                {
                    ++checks;
                    return revision != seen;
                });
        }
        void timerCallback() override
        {
            tickFrames.push_back (frame);
            if (revision == seen)
                frames.rest();
            seen = revision;
        }
    } d;
    constexpr double periodMs = 1000.0 / 60.0;
    d.startTimer (1); // every frame
    auto runFrames = [&] (int n)
    {
        d.tickFrames.clear();
        const int checksBefore = d.checks;
        for (int i = 0; i < n; ++i)
        {
            ++d.frame;
            d.frames.frameAt (1000.0 + d.frame * periodMs);
        }
        return d.checks - checksBefore;
    };
    runFrames (3); // taken over, the first refresh sees news, the second none
    EXPECT_TRUE (d.frames.isResting());
    const int restFrom = d.frame;

    struct Cause
    {
        const char* name;
        std::function<void()> cause;
        int framesToRefresh; // a restarted timer is taken over first, then refreshes
        bool newsSeen;       // that refresh saw something new, so the next one runs too
    };
    const std::vector<Cause> causes{ { "news", [&] { ++d.revision; }, 1, true },
                                     { "a wake", [&] { d.frames.wake(); }, 1, false },
                                     { "a restarted timer", [&] { d.startTimer (1); }, 2, false } };
    for (const auto& c : causes)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (runFrames (50), 50) << "one check a frame";
        EXPECT_TRUE (d.tickFrames.empty()) << "no refresh while resting, from frame " << restFrom;
        EXPECT_TRUE (d.frames.isResting());
        c.cause();
        const int causedAt = d.frame;
        runFrames (c.framesToRefresh + 1);
        std::vector<int> expected{ causedAt + c.framesToRefresh };
        if (c.newsSeen)
            expected.push_back (causedAt + c.framesToRefresh + 1);
        EXPECT_EQ (d.tickFrames, expected);
        EXPECT_TRUE (d.frames.isResting()) << "nothing new: at rest again";
    }

    Display off;
    off.startTimer (meterInterval);
    off.frames.rest();
    EXPECT_FALSE (off.frames.isResting());
    EXPECT_TRUE (off.isTimerRunning());
}
