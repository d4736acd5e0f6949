#include "ui/look/FrameTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// A display that found nothing new rests: on frames it still hears (after input, until it leaves
// them), only its news check runs, once a frame; news, a wake or a restart of its timer runs the
// refresh on the very next frame, and the interval's own frames follow. Off a window there is no
// rest: the timer runs as started.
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

// A window's frame clock runs only while something waits to be painted or rides its frames: a
// frame (or a flush) that leaves nothing stops it, a repaint or a display on frames starts it
// again, and a repaint is painted on the frame it started.
TEST (FrameTimer, TheWindowsFrameClockRestsWhileNothingMoves)
{
    struct Painted : juce::Component
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::black);
        }
    } plain;
    Window window (plain);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto runs = [peer] { return ui::FrameTimer::isFrameClockRunning (*peer); };
    ASSERT_TRUE (pumpUntil ([&] { return plain.paints > 0 && !runs(); })) << "the first paint, then rest";

    for (int round = 0; round < 3; ++round)
    {
        const int before = plain.paints;
        plain.repaint();
        EXPECT_TRUE (runs()) << "a repaint starts it, round " << round;
        ASSERT_TRUE (pumpUntil ([&] { return plain.paints > before && !runs(); })) << "round " << round;
    }

    // A flush that leaves nothing stops it too. One held back by the last paint still in flight
    // to the server keeps its region and the clock, which paints it on its frame.
    int flushed = 0;
    for (int attempt = 0; attempt < 20 && flushed < 3; ++attempt)
    {
        const int before = plain.paints;
        plain.repaint();
        peer->performAnyPendingRepaintsNow();
        if (plain.paints > before)
        {
            ++flushed;
            EXPECT_FALSE (runs()) << "attempt " << attempt;
        }
        ASSERT_TRUE (pumpUntil ([&] { return plain.paints > before && !runs(); }));
    }
    EXPECT_EQ (flushed, 3);

    // A display on frames keeps the clock running for as long as it is on the window.
    Display d;
    d.startTimer (1);
    window.addAndMakeVisible (d);
    EXPECT_TRUE (runs()) << "a new frame listener starts it";
    ASSERT_TRUE (pumpUntil ([&] { return d.frames.isOnFrames() && d.ticks > 5; }));
    EXPECT_TRUE (runs());
    window.removeChildComponent (&d);
    ASSERT_TRUE (pumpUntil ([&] { return !runs(); }));
}

namespace
{
// A display whose refresh rests when it found nothing new, counting its news checks.
struct RestingDisplay : Display
{
    int revision = 0, seen = -1, checks = 0;
    RestingDisplay()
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
        Display::timerCallback();
        if (revision == seen)
            frames.rest();
        seen = revision;
    }
};

bool pumpTicks (juce::int64 n)
{
    const auto until = ui::FrameTimer::getProgramTickCount() + n;
    return pumpUntil ([&] { return ui::FrameTimer::getProgramTickCount() >= until; });
}
} // namespace

// A resting display leaves its window's frames, so the window's clock stops; its news check runs
// once a program tick, and news runs the refresh on that very tick, after which it is back on
// the frames until it rests again. A wake, or input on its window, brings it back to the frames at
// once; after input its check runs a frame at a time for a short while, then it leaves again.
TEST (FrameTimer, ARestingDisplayLeavesTheFramesAndItsNewsComesOnTheProgramTick)
{
    RestingDisplay d;
    d.startTimer (1);
    Window window (d);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto runs = [peer] { return ui::FrameTimer::isFrameClockRunning (*peer); };
    ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting() && !runs(); }));
    EXPECT_FALSE (d.frames.isListeningToFrames());

    const int checksBefore = d.checks, ticksBefore = d.ticks;
    ASSERT_TRUE (pumpTicks (6));
    EXPECT_NEAR (d.checks - checksBefore, 6, 1) << "one check a tick";
    EXPECT_EQ (d.ticks, ticksBefore) << "no refresh while resting";
    EXPECT_FALSE (runs());

    struct Cause
    {
        const char* name;
        std::function<void()> cause;
        bool onTheTick; // refreshed by the program tick, not a frame
    };
    auto inputAt = [&] (juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 10.0f, 10.0f }, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    const std::vector<Cause> causes{
        { "news", [&] { ++d.revision; }, true },
        { "a wake", [&] { d.frames.wake(); }, false },
    };
    for (const auto& c : causes)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting() && !runs(); }));
        const int before = d.ticks;
        const auto tickBefore = ui::FrameTimer::getProgramTickCount();
        c.cause();
        if (!c.onTheTick)
        {
            EXPECT_TRUE (d.frames.isListeningToFrames()) << "back on the frames at once";
            EXPECT_TRUE (runs());
        }
        ASSERT_TRUE (pumpUntil ([&] { return d.ticks > before; }));
        if (c.onTheTick)
            EXPECT_EQ (ui::FrameTimer::getProgramTickCount() - tickBefore, 1) << "on the first tick";
        ASSERT_TRUE (
            pumpUntil ([&] { return d.frames.isResting() && !d.frames.isListeningToFrames() && !runs(); }))
            << "at rest again, off the frames";
    }

    // Input: a press and a release on the window.
    ASSERT_TRUE (pumpUntil ([&] { return !runs(); }));
    inputAt ({});
    inputAt (juce::ModifierKeys::leftButtonModifier);
    inputAt ({});
    EXPECT_TRUE (d.frames.isListeningToFrames());
    EXPECT_TRUE (d.frames.isResting());
    FrameCounter counter (d);
    const int checksAtInput = d.checks;
    ASSERT_TRUE (pumpUntil ([&] { return counter.frames >= 3; }));
    EXPECT_GE (d.checks - checksAtInput, 2) << "checked on the frames after input";
    ++d.revision;
    const int before = d.ticks;
    const int framesAtNews = counter.frames;
    ASSERT_TRUE (pumpUntil ([&] { return d.ticks > before; }));
    EXPECT_LE (counter.frames - framesAtNews, 2) << "news after input shows on the next frame";
    ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting() && !d.frames.isListeningToFrames(); }))
        << "it leaves the frames again";
}

// Timers on the program tick: off a window the timer runs as started; on one, timers started at
// different moments tick on the same program ticks, at their interval, what they repaint is
// painted in one pass of that tick, and the window's frames rest between the ticks.
TEST (FrameTimer, TimersOnTheProgramTickTickTogetherAndPaintInOnePass)
{
    struct TickDisplay : juce::Component, juce::Timer
    {
        std::vector<juce::int64> tickAt;
        int paints = 0;
        int* passes = nullptr;
        std::vector<int> paintPass;
        void timerCallback() override
        {
            tickAt.push_back (ui::FrameTimer::getProgramTickCount());
            repaint();
        }
        void paint (juce::Graphics& g) override
        {
            ++paints;
            paintPass.push_back (*passes);
            g.fillAll (juce::Colours::grey);
        }
        ui::FrameTimer frames{ *this, *this, ui::FrameTimer::Clock::programTick };
    };
    struct PassWindow : juce::Component
    {
        int passes = 0;
        void paint (juce::Graphics&) override { ++passes; }
    };

    TickDisplay off;
    off.startTimer (ui::FrameTimer::programTickMs);
    EXPECT_TRUE (off.isTimerRunning());
    EXPECT_FALSE (off.frames.isOnFrames());

    PassWindow window;
    window.setBounds (0, 0, 300, 80);
    std::array<TickDisplay, 2> displays;
    for (size_t i = 0; i < displays.size(); ++i)
    {
        displays[i].passes = &window.passes;
        window.addAndMakeVisible (displays[i]);
        displays[i].setBounds (10 + 150 * (int)i, 10, 40, 40);
    }
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    displays[0].startTimer (ui::FrameTimer::programTickMs);
    ASSERT_TRUE (pumpUntil ([&] { return displays[0].tickAt.size() >= 2; }));
    displays[1].startTimer (ui::FrameTimer::programTickMs);
    ASSERT_TRUE (pumpUntil ([&] { return displays[1].tickAt.size() >= 12; }));
    EXPECT_FALSE (displays[0].isTimerRunning());
    EXPECT_EQ (displays[0].frames.getInterval(), ui::FrameTimer::programTickMs);

    // Every tick of the second is a tick of the first, one refresh a program tick at most. (A
    // program tick that came late or early by more than half an interval is skipped, so that the
    // rate stays the interval's; a loaded machine does that now and then.)
    const auto& first = displays[0].tickAt;
    const auto& second = displays[1].tickAt;
    for (size_t i = 1; i < second.size(); ++i)
    {
        EXPECT_GT (second[i], second[i - 1]) << i;
        EXPECT_NE (std::find (first.begin(), first.end(), second[i]), first.end()) << i;
    }
    // The two paints of a tick in one pass of the window. A pass the server asks for (an
    // expose) may paint one of them alone now and then.
    int shared = 0;
    for (const int pass : displays[1].paintPass)
        shared += std::count (displays[0].paintPass.begin(), displays[0].paintPass.end(), pass) > 0 ? 1 : 0;
    EXPECT_GE (shared, (int)displays[1].paintPass.size() - 2);
    EXPECT_GE (displays[1].paints, (int)second.size() - 1) << "each tick's repaint is painted";
    // Between the ticks nothing runs the frames.
    int clockRestingAt = 0;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (pumpTicks (1));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        clockRestingAt += ui::FrameTimer::isFrameClockRunning (*peer) ? 0 : 1;
    }
    EXPECT_GE (clockRestingAt, 4);

    window.removeAllChildren();
    EXPECT_TRUE (displays[0].isTimerRunning()) << "off the window its own timer again";
    EXPECT_EQ (displays[0].getTimerInterval(), ui::FrameTimer::programTickMs);
}

// A display that is not showing (hidden itself, or a parent hidden) leaves the frames: it ticks
// once a program tick, and the window's frame clock rests; shown again, it is back on the frames.
TEST (FrameTimer, AHiddenDisplayTicksOnTheProgramTickOffTheFrames)
{
    struct Hider
    {
        const char* name;
        std::function<void (juce::Component& display, juce::Component& parent, bool show)> set;
    };
    const std::vector<Hider> hiders{
        { "itself", [] (juce::Component& d, juce::Component&, bool show) { d.setVisible (show); } },
        { "a parent", [] (juce::Component&, juce::Component& p, bool show) { p.setVisible (show); } },
    };
    for (const auto& h : hiders)
    {
        SCOPED_TRACE (h.name);
        Display d;
        juce::Component parent;
        parent.setBounds (0, 0, 60, 40);
        parent.addAndMakeVisible (d);
        d.setBounds (0, 0, 60, 40);
        Window window (parent);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        d.startTimer (1);
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isOnFrames() && d.frames.isListeningToFrames(); }));

        h.set (d, parent, false);
        ASSERT_TRUE (pumpUntil (
            [&] { return !d.frames.isListeningToFrames() && !ui::FrameTimer::isFrameClockRunning (*peer); }));
        const int before = d.ticks;
        ASSERT_TRUE (pumpTicks (6));
        EXPECT_NEAR (d.ticks - before, 6, 1) << "once a tick";
        EXPECT_FALSE (d.isTimerRunning());

        h.set (d, parent, true);
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isListeningToFrames(); }));
        FrameCounter counter (d);
        const int shownTicks = d.ticks;
        ASSERT_TRUE (pumpUntil ([&] { return counter.frames >= 10; }));
        EXPECT_NEAR (d.ticks - shownTicks, counter.frames, 2) << "a tick a frame again";
        window.removeAllChildren();
        parent.removeAllChildren();
    }

    // Hidden and at rest: news runs the refresh on the tick, the ticks after it go on until one
    // finds nothing new, and it rests again.
    RestingDisplay d;
    Window window (d);
    d.startTimer (1);
    ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting(); }));
    d.setVisible (false);
    for (int news = 0; news < 3; ++news)
    {
        SCOPED_TRACE (news);
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting(); }));
        EXPECT_FALSE (d.frames.isListeningToFrames());
        const int before = d.ticks;
        ++d.revision;
        ASSERT_TRUE (pumpUntil ([&] { return d.ticks > before; }));
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isResting(); })) << "its ticks go on until it rests";
        EXPECT_EQ (d.ticks - before, 2) << "the news, then nothing new";
    }
    window.removeAllChildren();
}

// Intervals of a program tick or longer ride the program tick, not the frames: on the tick
// nearest to each multiple of the interval, and the window's frame clock rests.
TEST (FrameTimer, IntervalsOfATickOrLongerRideTheProgramTick)
{
    for (const int interval : { ui::FrameTimer::programTickMs, 2 * ui::FrameTimer::programTickMs, 125 })
    {
        SCOPED_TRACE (interval);
        Display d;
        Window window (d);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        d.startTimer (interval);
        ASSERT_TRUE (pumpUntil ([&] { return d.frames.isOnFrames(); }));
        EXPECT_FALSE (d.frames.isListeningToFrames());
        ASSERT_TRUE (pumpUntil ([&] { return !ui::FrameTimer::isFrameClockRunning (*peer); }));
        const int before = d.ticks;
        constexpr int ticks = 20;
        ASSERT_TRUE (pumpTicks (ticks));
        const double expected = ticks * (double)ui::FrameTimer::programTickMs / interval;
        EXPECT_NEAR (d.ticks - before, expected, 1.0) << "at its own rate";
        EXPECT_FALSE (ui::FrameTimer::isFrameClockRunning (*peer));
        window.removeAllChildren();
    }
}
