#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// What juce::Component::isShowing() answers, for the many refresh timers that ask it every
// frame. Each time the framework is asked whether a window is minimised, it sends what Xlib
// holds back and reads the connection (the build's known-minimised-state patch keeps the answer
// itself); the minimised state is asked at most a few times a second per window instead of
// thousands of times. Message thread only.
bool isOnScreen (const juce::Component& component);
} // namespace ui
