#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ui
{
// Runs a display's refresh timer on a clock its window wakes for anyway. Every window wakes the
// message thread once a frame while something moves (the framework's frame clock, which also
// flushes the repaints); a display that keeps a timer of its own wakes it again at its own moment,
// and the twenty-odd displays of the deck, waveform and mixer views woke an idle program more
// than a thousand times a second between them. While the display is on a window, its timer is
// stopped and its callback runs on one of two clocks:
// - frames (the default, for intervals shorter than programTickMs): on the frame nearest to each
//   multiple of the interval on the program's clock, so the rate stays what the interval says and
//   displays of one interval tick together;
// - the program tick: one clock of the whole program every programTickMs, for the deck panels
//   (Clock::programTick) and every interval of a tick or longer, on the tick nearest to each
//   multiple of the interval: all of them tick in one wake-up, what they repaint is painted in
//   the same pass, and no window needs frames for them.
// Off a window the timer runs as before. The owner starts its timer as usual, stops it through
// stop(); a restarted timer is taken over at its new interval on the next frame or tick.
// A display on frames whose refresh found nothing new may rest(): it leaves the frames (a window
// with nothing moving then lets its frame clock rest) and the program tick asks its news check
// once a tick; news runs the refresh on that tick, painted in that pass, and the display is back
// on frames. wake() and a mouse press, release, drag or wheel on its window bring it
// back to frames at once (after input its news check runs once a frame for a short while, since
// a control's change reaches the deck a moment later). A stopped timer leaves the frames too: the
// program tick watches for its owner to start it again (meanwhile it runs as a timer). A display
// on a window that is not showing (it or a parent hidden: a deck's other views) refreshes on the
// program tick, every tick for intervals up to programTickMs, and is back on the frames on the
// next frame after it is shown (a parent's showing within a tick). Message thread only.
class FrameTimer : private juce::ComponentListener, private juce::ComponentPeer::VBlankListener
{
public:
    enum class Clock
    {
        frames,
        programTick
    };
    static constexpr int programTickMs = 50;
    // How long after input a resting display's news check runs once a frame.
    static constexpr int inputNewsMs = 250;

    FrameTimer (juce::Component& display, juce::Timer& refreshTimer, Clock clock = Clock::frames);
    ~FrameTimer() override;

    // Stops the refresh for good, on a clock and as a timer.
    void stop();

    // What rest() waits for: asked once a program tick while resting, so it must be cheap (a
    // revision or a few values against the display's own copies). Given once, before rest().
    void setNewsCheck (std::function<bool()> hasNews);
    // Skips the refresh until the news check answers true or wake() is called. Only on frames:
    // off a window (or on the program tick) the timer runs on as started.
    void rest();
    // Ends a rest: the refresh runs on the next frame.
    void wake();
    bool isResting() const noexcept { return resting; }
    // Whether the display listens to its window's frames (it does not while it rests).
    bool isListeningToFrames() const noexcept { return framePeer != nullptr; }
    // Refreshes run on frames or program ticks, by all frame timers of the program (a test seam).
    static juce::int64 getFrameRefreshCount() noexcept { return frameRefreshCount; }
    // Program ticks so far (a test seam).
    static juce::int64 getProgramTickCount() noexcept;
    // Whether a window's frame clock runs: it rests while nothing waits to be painted on the
    // window and nothing listens to its frames (a test seam).
    static bool isFrameClockRunning (const juce::ComponentPeer& window);

    // The interval the refresh runs at, also while it runs on a clock; 0 when stopped.
    int getInterval() const;
    // Whether the refresh has been taken over by a clock of its window (frames or program tick).
    bool isOnFrames() const { return onFrames; }

    // What a frame of the window's clock does, at nowMs on the program's clock (the frame clock
    // calls it with the time of the frame).
    void frameAt (double nowMs);

private:
    class ProgramTick;
    friend class ProgramTick;

    void backToTimer();
    void refresh();
    juce::int64 slotAt (double ms) const; // number of whole intervals up to ms
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void onVBlank() override;
    void updateClock();
    bool isHiddenOnWindow() const;
    void listenToFrames (bool listen);
    // The program tick's part: true when it refreshed.
    bool onProgramTick (double nowMs);
    bool tickAt (double nowMs);
    bool ridesTheTick() const;
    bool checkRestingNews (double nowMs);
    void inputCame (double nowMs);

    juce::Component& component;
    juce::Timer& timer;
    const Clock clock;
    juce::ComponentPeer* framePeer = nullptr;
    int interval = 0;
    bool onFrames = false;
    juce::int64 lastTickSlot = 0;
    double lastFrameMs = 0.0;
    double framePeriodMs = 0.0;
    double checkFramesUntilMs = 0.0;
    std::function<bool()> newsCheck;
    bool resting = false, woken = false;
    bool hidden = false; // on a window but not showing: on the program tick, not the frames
    static inline juce::int64 frameRefreshCount = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
} // namespace ui
