/*
 * Fits windows into the work area of a display. keepOnScreen takes the window's bounds, gets the
 * area from freeAreaFor, takes off a native frame where its size is known, and lets boundsOnScreen
 * work out the result. Only keepOnScreen changes a window; the other two just compute.
 */
#include "ui/look/WindowPlacement.h"

namespace ui
{
juce::Rectangle<int> boundsOnScreen (juce::Rectangle<int> wanted, juce::Rectangle<int> area, int minimumWidth,
                                     int minimumHeight)
{
    if (area.isEmpty() || area.contains (wanted))
        return wanted;
    // The minimum beats the area: 1600 x 900 in an area of 1280 x 760 becomes 1280 x 760, but with
    // a minimum width of 1400 it stays 1400 wide and sticks out 60 on either side. A window that
    // fits but lies partly outside keeps its size and is centred, not nudged back.
    const int width = std::max (minimumWidth, std::min (wanted.getWidth(), area.getWidth()));
    const int height = std::max (minimumHeight, std::min (wanted.getHeight(), area.getHeight()));
    return juce::Rectangle<int> (width, height).withCentre (area.getCentre());
}

juce::Rectangle<int> freeAreaFor (juce::Rectangle<int> bounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* best = nullptr;
    int bestArea = 0;
    for (const auto& display : displays.displays)
    {
        const auto shown = display.totalArea.getIntersection (bounds);
        // The overlap is measured on the whole display, so a part behind a taskbar counts too. On
        // a tie the display listed first stays, and without overlap best stays null.
        if (const int a = shown.getWidth() * shown.getHeight(); a > bestArea)
        {
            bestArea = a;
            best = &display;
        }
    }
    if (best == nullptr)
        best = displays.getPrimaryDisplay();
    return best != nullptr ? best->userArea : juce::Rectangle<int>();
}

void keepOnScreen (juce::ResizableWindow& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (window.isFullScreen() || window.isMinimised())
        return;
    const auto* constrainer = window.getConstrainer();
    const auto bounds = window.getBounds();
    auto area = freeAreaFor (bounds);
    // A window manager's frame around a native title bar takes room too, once it is known.
    if (auto* peer = window.getPeer(); peer != nullptr && window.isUsingNativeTitleBar())
        if (const auto frame = peer->getFrameSizeIfPresent())
            area = frame->subtractedFrom (area);
    const auto placed =
        boundsOnScreen (bounds, area, constrainer != nullptr ? constrainer->getMinimumWidth() : 0,
                        constrainer != nullptr ? constrainer->getMinimumHeight() : 0);
    if (placed != bounds)
        window.setBounds (placed);
}
} // namespace ui
