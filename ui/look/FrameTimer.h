#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{
// Runs a display's refresh timer on its window's frame clock. Every window wakes the message
// thread once a frame anyway (the framework's vertical-blank timer, which also flushes the
// repaints); a display that keeps a timer of its own wakes it again at its own moment, and the
// twenty-odd displays of the deck, waveform and mixer views woke an idle program more than a
// thousand times a second between them. While the display is on a window, its timer is stopped
// and its callback runs on the frame nearest to each multiple of the interval on the program's
// clock, so the rate stays what the interval says, nothing reacts later, and displays of one
// interval tick together (their repaints go out in one pass); off a window the timer runs as
// before.
// The owner starts its timer as usual, stops it through stop(); a restarted timer is taken over
// at its new interval on the next frame. A display whose refresh found nothing new may rest():
// its refresh is then skipped, frame after frame, until the news check it gave answers true or
// wake() is called, and runs on that very frame, so nothing it shows reacts later. The displays
// of a stopped deck then cost an idle window a cheap check each a frame instead of a refresh.
// Message thread only.
class FrameTimer : private juce::ComponentListener
{
public:
    FrameTimer (juce::Component& display, juce::Timer& refreshTimer);
    ~FrameTimer() override;

    // Stops the refresh for good, on frames and as a timer.
    void stop();

    // What rest() waits for: asked once a frame while resting, so it must be cheap (a revision or
    // a few values against the display's own copies). Given once, before the first rest().
    void setNewsCheck (std::function<bool()> hasNews);
    // Skips the refresh until the news check answers true or wake() is called. Only on frames:
    // off a window the timer runs on as started.
    void rest();
    // Ends a rest: the refresh runs on the next frame.
    void wake();
    bool isResting() const noexcept { return resting; }
    // Refreshes run on frames, by all frame timers of the program (a test seam).
    static juce::int64 getFrameRefreshCount() noexcept { return frameRefreshCount; }

    // The interval the refresh runs at, also while it runs on frames; 0 when stopped.
    int getInterval() const;
    bool isOnFrames() const { return onFrames; }

    // What a frame of the window's clock does, at nowMs on the program's clock (the frame clock
    // calls it with the time of the frame).
    void frameAt (double nowMs);

private:
    void backToTimer();
    void refresh();
    juce::int64 slotAt (double ms) const; // number of whole intervals up to ms
    void componentParentHierarchyChanged (juce::Component&) override;

    juce::Component& component;
    juce::Timer& timer;
    std::unique_ptr<juce::VBlankAttachment> attachment;
    int interval = 0;
    bool onFrames = false;
    juce::int64 lastTickSlot = 0;
    double lastFrameMs = 0.0;
    double framePeriodMs = 0.0;
    std::function<bool()> newsCheck;
    bool resting = false, woken = false;
    static inline juce::int64 frameRefreshCount = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
} // namespace ui
