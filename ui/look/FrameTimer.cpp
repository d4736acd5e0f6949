#include "ui/look/FrameTimer.h"

#include <cmath>

namespace ui
{
FrameTimer::FrameTimer (juce::Component& display, juce::Timer& refreshTimer)
    : component (display), timer (refreshTimer)
{
    component.addComponentListener (this);
    attachment = std::make_unique<juce::VBlankAttachment> (
        &component, [this] { frameAt (juce::Time::getMillisecondCounterHiRes()); });
}

FrameTimer::~FrameTimer()
{
    attachment.reset();
    component.removeComponentListener (this);
}

void FrameTimer::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    onFrames = false;
    resting = false;
    interval = 0;
    timer.stopTimer();
}

void FrameTimer::setNewsCheck (std::function<bool()> hasNews)
{
    JUCE_ASSERT_MESSAGE_THREAD
    newsCheck = std::move (hasNews);
}

void FrameTimer::rest()
{
    JUCE_ASSERT_MESSAGE_THREAD
    resting = onFrames && interval > 0;
    woken = false;
}

void FrameTimer::wake()
{
    JUCE_ASSERT_MESSAGE_THREAD
    woken = resting;
}

void FrameTimer::refresh()
{
    ++frameRefreshCount;
    timer.timerCallback();
}

int FrameTimer::getInterval() const
{
    return onFrames ? interval : timer.getTimerInterval();
}

void FrameTimer::frameAt (double now)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (lastFrameMs > 0.0 && now > lastFrameMs)
        framePeriodMs = now - lastFrameMs;
    lastFrameMs = now;

    if (timer.isTimerRunning())
    {
        // Started (or started again) by the owner: from now on it ticks here.
        interval = timer.getTimerInterval();
        timer.stopTimer();
        onFrames = true;
        resting = false;
        lastTickSlot = slotAt (now);
        return;
    }
    if (!onFrames || interval <= 0)
        return;

    if (resting)
    {
        if (!woken && !(newsCheck && newsCheck()))
            return;
        // News: the refresh runs now, and from here on the interval's own frames again.
        resting = woken = false;
        lastTickSlot = slotAt (now + 0.5 * juce::jmin (framePeriodMs, (double)interval));
        refresh();
        return;
    }

    // Due on the frame nearest to the next multiple of the interval on the program's clock
    // (half a frame early is closer than half a frame late), so that all displays of one rate
    // tick on the same frames and their repaints go out in one pass. After a late frame the next
    // comes sooner: half the long gap ahead put that one in the slot already taken (a display
    // faster than the frames skipped it), half the short gap in the slot before (a second tick
    // within one interval); so never more than half an interval ahead, and slots only forward.
    const double lookAheadMs = 0.5 * juce::jmin (framePeriodMs, (double)interval);
    if (const auto slot = slotAt (now + lookAheadMs); slot > lastTickSlot)
    {
        lastTickSlot = slot;
        refresh();
    }
}

juce::int64 FrameTimer::slotAt (double ms) const
{
    return (juce::int64)std::floor (ms / (double)interval);
}

void FrameTimer::backToTimer()
{
    if (onFrames && interval > 0)
        timer.startTimer (interval);
    onFrames = false;
    resting = woken = false;
    lastFrameMs = 0.0;
    framePeriodMs = 0.0;
}

void FrameTimer::componentParentHierarchyChanged (juce::Component&)
{
    // Off its window no frame comes; the timer runs until the next window's first frame.
    if (component.getPeer() == nullptr)
        backToTimer();
}
} // namespace ui
