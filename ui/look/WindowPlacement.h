#pragma once

// Where the program's top-level windows appear: inside the free area (the work area) of a screen.
// A window's first size can be larger than a small screen (1280 x 800 holds no 1600 x 900 window)
// and a stored position can lie on a screen that is gone; every top-level window is placed through
// here once it has its first size and position. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// The bounds a window that wants `wanted` gets in the free area `area`: unchanged when it lies
// inside; otherwise as large as wanted but at most the area, not below the given minimum, centred
// in the area. An empty area changes nothing.
juce::Rectangle<int> boundsOnScreen (juce::Rectangle<int> wanted, juce::Rectangle<int> area, int minimumWidth,
                                     int minimumHeight);

// The free area of the display that shows the largest part of the bounds; the main display's when
// none shows any of it. Empty when there is no display.
juce::Rectangle<int> freeAreaFor (juce::Rectangle<int> bounds);

// Moves and shrinks a window into the free area of its screen by the rule above, with its own
// minimum size (its constrainer's, when it has one). A full-screen or minimised window stays.
void keepOnScreen (juce::ResizableWindow& window);
} // namespace ui
