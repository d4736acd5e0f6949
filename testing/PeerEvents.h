#pragma once

// Input as the window system delivers it: mouse events through a component's peer, with
// event times that move on, so that clicks are told from double clicks as a user's are.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvotest
{
struct PeerMouse
{
    juce::int64 eventTime = juce::Time::currentTimeMillis();

    // One mouse event at p in the component's coordinates, stepMs after the previous one.
    void at (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods, int stepMs)
    {
        eventTime += stepMs;
        auto* peer = c.getPeer();
        jassert (peer != nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint (&c, p);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime);
    }

    // Move there, press and release the left button; stepMs apart from the last event.
    void click (juce::Component& c, juce::Point<int> p, int stepMs = 1000)
    {
        at (c, p, {}, stepMs);
        at (c, p, juce::ModifierKeys::leftButtonModifier, 10);
        at (c, p, {}, 10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

// The last descendant of that type in a depth-first walk, or nullptr.
template <typename T>
T* findDescendant (juce::Component& root)
{
    T* found = nullptr;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* t = dynamic_cast<T*> (child))
                found = t;
            walk (*child);
        }
    };
    walk (root);
    return found;
}
} // namespace kelvotest
