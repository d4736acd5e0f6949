#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// What juce::Component::isShowing() answers, for the many refresh timers that ask it every
// frame. The framework asks the X server whether the window is minimised on each call; at
// thousands of round trips a second Xlib reads the input events off the connection while it
// waits for the replies, and the event loop, which only wakes on new data, leaves clicks
// unhandled for as long as the flood lasts. The minimised state is asked at most a few times a
// second per window instead. Message thread only.
bool isOnScreen (const juce::Component& component);
} // namespace ui
