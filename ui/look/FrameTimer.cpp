#include "ui/look/FrameTimer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if JUCE_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace juce
{
// The patched framework: a resting frame clock starts again for a listener added to it, and
// tells whether it runs.
void juce_frameListenerAdded (ComponentPeer&);
bool juce_isFrameClockRunning (const ComponentPeer&);
} // namespace juce

namespace ui
{
// One clock of the whole program every programTickMs: it ticks the timers that ride it, asks the
// resting displays for news and paints what they repainted in the same wake-up. It exists while
// it has members and runs only then. A timer descriptor on the message loop (elsewhere a
// juce::Timer), so a tick wakes the message thread alone.
class FrameTimer::ProgramTick : private juce::MouseListener
#if !JUCE_LINUX
    ,
                                private juce::Timer
#endif
{
public:
    static ProgramTick* get() { return instance; }

    static void join (FrameTimer& t)
    {
        if (instance == nullptr)
            instance = new ProgramTick();
        auto& m = instance->members;
        if (std::find (m.begin(), m.end(), &t) == m.end())
            m.push_back (&t);
        instance->watchInputOf (t.component);
    }

    static void leave (FrameTimer& t)
    {
        if (instance == nullptr)
            return;
        auto& m = instance->members;
        m.erase (std::remove (m.begin(), m.end(), &t), m.end());
        if (m.empty() && !instance->ticking)
        {
            delete instance;
            instance = nullptr;
        }
    }

    static juce::int64 tickCount() noexcept { return ticks; }

private:
    ProgramTick()
    {
#if JUCE_LINUX
        fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd >= 0)
        {
            juce::LinuxEventLoop::registerFdCallback (
                fd,
                [fd = fd] (int)
                {
                    std::uint64_t expirations = 0;
                    if (::read (fd, &expirations, sizeof (expirations)) == (ssize_t)sizeof (expirations) &&
                        instance != nullptr && instance->fd == fd)
                        instance->tick();
                });
            itimerspec spec{};
            spec.it_interval.tv_nsec = (long)programTickMs * 1000000L;
            spec.it_value = spec.it_interval;
            ::timerfd_settime (fd, 0, &spec, nullptr);
        }
#else
        startTimer (programTickMs);
#endif
    }

    ~ProgramTick() override
    {
        for (auto& w : watchedWindows)
            if (w != nullptr)
                w->removeMouseListener (this);
#if JUCE_LINUX
        if (fd >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }
#else
        stopTimer();
#endif
    }

#if !JUCE_LINUX
    void timerCallback() override
    {
        tick();
    }
#endif

    // Input reaches the tick from the windows of its members (a listener of the whole program
    // would start the framework's pointer polling timer).
    void watchInputOf (juce::Component& c)
    {
        auto* top = c.getTopLevelComponent();
        if (top == nullptr)
            return;
        watchedWindows.erase (std::remove_if (watchedWindows.begin(), watchedWindows.end(),
                                              [] (const auto& w) { return w == nullptr; }),
                              watchedWindows.end());
        for (const auto& w : watchedWindows)
            if (w.getComponent() == top)
                return;
        top->addMouseListener (this, true);
        watchedWindows.emplace_back (top);
    }

    bool isMember (FrameTimer* t) const
    {
        return std::find (members.begin(), members.end(), t) != members.end();
    }

    void tick()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        ++ticks;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // A refresh may add or remove members (a panel that makes or drops a display).
        const auto snapshot = members;
        std::vector<juce::ComponentPeer*> peers;
        ticking = true;
        for (auto* t : snapshot)
        {
            if (!isMember (t))
                continue;
            auto& c = t->component;
            if (t->onProgramTick (now))
                if (auto* peer = c.getPeer();
                    peer != nullptr && std::find (peers.begin(), peers.end(), peer) == peers.end())
                    peers.push_back (peer);
        }
        ticking = false;
        if (members.empty())
        {
            instance = nullptr;
            delete this;
            return;
        }
        // What the tick repainted goes out now, in one pass a window, not a frame later.
        for (auto* peer : peers)
            if (juce::ComponentPeer::isValidPeer (peer))
                peer->performAnyPendingRepaintsNow();
    }

    void inputCame()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto snapshot = members;
        for (auto* t : snapshot)
            if (instance == this && isMember (t))
                t->inputCame (now);
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        inputCame();
    }
    void mouseUp (const juce::MouseEvent&) override
    {
        inputCame();
    }
    void mouseDrag (const juce::MouseEvent&) override
    {
        inputCame();
    }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override
    {
        inputCame();
    }

    std::vector<FrameTimer*> members;
    std::vector<juce::Component::SafePointer<juce::Component>> watchedWindows;
    bool ticking = false;
#if JUCE_LINUX
    int fd = -1;
#endif
    static inline ProgramTick* instance = nullptr;
    static inline juce::int64 ticks = 0;
};

juce::int64 FrameTimer::getProgramTickCount() noexcept
{
    return ProgramTick::tickCount();
}

bool FrameTimer::isFrameClockRunning (const juce::ComponentPeer& window)
{
    return juce::juce_isFrameClockRunning (window);
}

FrameTimer::FrameTimer (juce::Component& display, juce::Timer& refreshTimer, Clock c)
    : component (display), timer (refreshTimer), clock (c)
{
    component.addComponentListener (this);
    updateClock();
}

FrameTimer::~FrameTimer()
{
    listenToFrames (false);
    ProgramTick::leave (*this);
    component.removeComponentListener (this);
}

void FrameTimer::listenToFrames (bool listen)
{
    auto* peer = listen ? component.getPeer() : nullptr;
    if (peer == framePeer)
        return;
    if (framePeer != nullptr && juce::ComponentPeer::isValidPeer (framePeer))
        framePeer->removeVBlankListener (this);
    framePeer = peer;
    if (framePeer != nullptr)
    {
        framePeer->addVBlankListener (this);
        juce::juce_frameListenerAdded (*framePeer);
    }
}

// Where the refresh goes for the component's place and the timer's state. On a window: frames
// while it refreshes there or has a timer to take over; the program tick otherwise (a resting
// display's news, a stopped timer that its owner may start again). Off a window on neither.
void FrameTimer::updateClock()
{
    const bool onWindow = component.getPeer() != nullptr;
    const bool refreshing = onFrames && interval > 0;
    hidden = isHiddenOnWindow();
    const bool wantsFrames =
        onWindow && !ridesTheTick() &&
        (timer.isTimerRunning() ||
         (refreshing && (!resting || checkFramesUntilMs > juce::Time::getMillisecondCounterHiRes())));
    const bool wantsTick = onWindow && (clock == Clock::programTick || !wantsFrames);
    listenToFrames (wantsFrames);
    if (wantsTick)
        ProgramTick::join (*this);
    else
        ProgramTick::leave (*this);
}

void FrameTimer::onVBlank()
{
    frameAt (juce::Time::getMillisecondCounterHiRes());
}

void FrameTimer::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    onFrames = false;
    resting = false;
    interval = 0;
    timer.stopTimer();
    updateClock();
}

void FrameTimer::setNewsCheck (std::function<bool()> hasNews)
{
    JUCE_ASSERT_MESSAGE_THREAD
    newsCheck = std::move (hasNews);
}

void FrameTimer::rest()
{
    JUCE_ASSERT_MESSAGE_THREAD
    resting = onFrames && interval > 0 && clock == Clock::frames;
    woken = false;
    // Called from within a frame: the listener list allows a listener to leave during its call.
    updateClock();
}

void FrameTimer::wake()
{
    JUCE_ASSERT_MESSAGE_THREAD
    woken = resting;
    if (resting)
    {
        checkFramesUntilMs = juce::Time::getMillisecondCounterHiRes() + 1.0;
        listenToFrames (component.getPeer() != nullptr);
    }
}

void FrameTimer::inputCame (double nowMs)
{
    if (!resting)
        return;
    checkFramesUntilMs = nowMs + inputNewsMs;
    updateClock();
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

bool FrameTimer::onProgramTick (double now)
{
    if (hidden != isHiddenOnWindow())
    {
        // Shown again: due on the next frame (or tick). Hidden: on the ticks from now.
        if (hidden)
            lastTickSlot = slotAt (now) - 1;
        updateClock();
        if (!ridesTheTick())
            return false;
    }
    if (resting)
    {
        if (timer.isTimerRunning())
        {
            // Started again by its owner: taken over on the next frame or tick.
            resting = woken = false;
            updateClock();
            return false;
        }
        return checkRestingNews (now);
    }
    if (!ridesTheTick())
    {
        updateClock(); // started again by its owner, or at a shorter interval: on to the frames
        return false;
    }
    return tickAt (now);
}

// The deck panels, hidden displays and intervals of a tick or longer tick on the program tick:
// frames would not show them sooner, and the window's clock may rest.
bool FrameTimer::ridesTheTick() const
{
    const int ms = onFrames ? interval : timer.getTimerInterval();
    return clock == Clock::programTick || hidden ||
           (ms >= programTickMs && (onFrames || timer.isTimerRunning()));
}

bool FrameTimer::tickAt (double now)
{
    // Due on the tick nearest to each multiple of the interval, as on frames.
    if (timer.isTimerRunning())
    {
        // Started (or started again) by the owner: from now on it ticks here, this tick too.
        interval = timer.getTimerInterval();
        timer.stopTimer();
        onFrames = true;
        lastTickSlot = slotAt (now + 0.5 * juce::jmin ((double)programTickMs, (double)interval));
        updateClock(); // a short interval goes on on the frames
        refresh();
        return true;
    }
    if (!onFrames || interval <= 0)
        return false;
    if (const auto slot = slotAt (now + 0.5 * juce::jmin ((double)programTickMs, (double)interval));
        slot > lastTickSlot)
    {
        lastTickSlot = slot;
        refresh();
        return true;
    }
    return false;
}

bool FrameTimer::checkRestingNews (double now)
{
    if (!resting || !(woken || (newsCheck && newsCheck())))
        return false;
    // News: the refresh runs now, and from here on the interval's own frames (or, hidden, its
    // ticks) again.
    resting = woken = false;
    const double periodMs = ridesTheTick() ? (double)programTickMs : framePeriodMs;
    lastTickSlot = slotAt (now + 0.5 * juce::jmin (periodMs, (double)interval));
    updateClock();
    refresh();
    return true;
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
        updateClock();
        return;
    }
    if (hidden != isHiddenOnWindow())
    {
        updateClock(); // hidden (by a parent): on the ticks from now
        if (hidden)
            return;
    }
    if (!onFrames || interval <= 0)
    {
        updateClock(); // stopped: the program tick watches for a start
        return;
    }

    if (resting)
    {
        // On frames while resting only for a wake or a short while after input.
        if (!woken && !(newsCheck && newsCheck()))
        {
            if (now >= checkFramesUntilMs)
                updateClock();
            return;
        }
        resting = woken = false;
        lastTickSlot = slotAt (now + 0.5 * juce::jmin (framePeriodMs, (double)interval));
        updateClock();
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

bool FrameTimer::isHiddenOnWindow() const
{
    // Not isShowing(): on X11 its question whether the window is minimised goes to the server.
    if (component.getPeer() == nullptr)
        return false;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return true;
    return false;
}

juce::int64 FrameTimer::slotAt (double ms) const
{
    return interval > 0 ? (juce::int64)std::floor (ms / (double)interval) : 0;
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

void FrameTimer::componentVisibilityChanged (juce::Component&)
{
    const bool wasHidden = hidden;
    updateClock();
    if (wasHidden && !hidden)
        lastTickSlot = slotAt (juce::Time::getMillisecondCounterHiRes()) - 1; // due on the next frame
}

void FrameTimer::componentParentHierarchyChanged (juce::Component&)
{
    // Off its window no frame or tick comes; the timer runs until the next window takes it over.
    if (component.getPeer() == nullptr)
        backToTimer();
    updateClock();
}
} // namespace ui
