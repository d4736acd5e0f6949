#include "ui/look/FrameTimer.h"

namespace ui
{
FrameTimer::FrameTimer (juce::Component& display, juce::Timer& refreshTimer)
    : component (display), timer (refreshTimer)
{
    component.addComponentListener (this);
    attachment = std::make_unique<juce::VBlankAttachment> (&component, [this] { frame(); });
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
    interval = 0;
    timer.stopTimer();
}

int FrameTimer::getInterval() const
{
    return onFrames ? interval : timer.getTimerInterval();
}

void FrameTimer::frame()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (lastFrameMs > 0.0 && now > lastFrameMs)
        framePeriodMs = now - lastFrameMs;
    lastFrameMs = now;

    if (timer.isTimerRunning())
    {
        // Started (or started again) by the owner: from now on it ticks here.
        interval = timer.getTimerInterval();
        timer.stopTimer();
        onFrames = true;
        lastTickMs = now;
        return;
    }
    if (!onFrames || interval <= 0)
        return;

    // The frame nearest to the due time: half a frame early is closer than half a frame late.
    if (now - lastTickMs + 0.5 * framePeriodMs >= (double)interval)
    {
        lastTickMs = now;
        timer.timerCallback();
    }
}

void FrameTimer::backToTimer()
{
    if (onFrames && interval > 0)
        timer.startTimer (interval);
    onFrames = false;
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
