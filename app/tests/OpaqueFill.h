#pragma once

// Whether what a window shows after a repaint depends on what the screen held before. An opaque
// window is not cleared before it repaints (cmake/patches), and the framework paints nothing
// behind a component that says it is opaque: such a component must cover every pixel of its
// bounds, or the previous frame stays visible through it.
//
// Each check paints into an image filled with one marker colour, then with another, then with
// the first again: a pixel the two markers change, where the two paints over the first marker
// agree, showed what lay below. (Comparing two paints over the same marker leaves out what
// changes between paints on its own, such as a blinking caret.) A component an OpenGL context
// draws is left out: its pixels come from the context, not from the window's painting.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <typeinfo>

namespace apptest
{
struct MarkerLeak
{
    int pixels = 0;
    juce::Point<int> first;
    juce::Rectangle<int> within; // around every such pixel
};

inline bool drawnByOpenGL (juce::Component& c)
{
    return juce::OpenGLContext::getContextAttachedTo (c) != nullptr;
}

inline MarkerLeak markerLeak (juce::Component& c)
{
    // Where an OpenGL context draws, in c's coordinates.
    juce::RectangleList<int> drawnElsewhere;
    std::function<void (juce::Component&)> findGl = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (child->isVisible())
            {
                if (drawnByOpenGL (*child))
                    drawnElsewhere.add (c.getLocalArea (child, child->getLocalBounds()));
                else
                    findGl (*child);
            }
    };
    findGl (c);

    const int w = c.getWidth(), h = c.getHeight();
    MarkerLeak leak;
    if (w <= 0 || h <= 0)
        return leak;
    const auto paintOver = [&] (juce::Colour marker)
    {
        juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (marker);
        // As the peer paints its component: at full alpha.
        c.paintEntireComponent (g, true);
        return image;
    };
    const auto first = paintOver (juce::Colour (0xffff00ff));
    const auto second = paintOver (juce::Colour (0xff00ff00));
    const auto again = paintOver (juce::Colour (0xffff00ff));
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (second, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a2 (again, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.getPixelColour (x, y) == a2.getPixelColour (x, y) &&
                a.getPixelColour (x, y) != b.getPixelColour (x, y) &&
                !drawnElsewhere.containsPoint ({ x, y }))
            {
                if (leak.pixels++ == 0)
                    leak.first = { x, y };
                leak.within = leak.within.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                    : leak.within.getUnion ({ x, y, 1, 1 });
            }
    return leak;
}

inline juce::String describeForLeak (juce::Component& c)
{
    juce::String text = typeid (c).name();
    if (c.getName().isNotEmpty())
        text << " [" << c.getName() << "]";
    if (c.getComponentID().isNotEmpty())
        text << " #" << c.getComponentID();
    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
        text << " in " << typeid (*p).name();
    return text + " " + c.getBounds().toString();
}

// What of this window (or component tree) shows the previous frame: the root as a whole, as its
// peer paints it, and every shown component below it that says it is opaque, each alone.
inline juce::StringArray opaqueFillFaults (juce::Component& root)
{
    juce::StringArray faults;
    const auto note = [&] (juce::Component& c, const MarkerLeak& leak, const char* what)
    {
        faults.add (juce::String (what) + describeForLeak (c) + ": " + juce::String (leak.pixels) +
                    " pixels unpainted, the first at " + leak.first.toString() + ", all within " +
                    leak.within.toString());
    };
    if (root.isOpaque() && !drawnByOpenGL (root))
        if (const auto leak = markerLeak (root); leak.pixels > 0)
            note (root, leak, "window shows what lay below: ");

    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (!child->isVisible() || child->getBounds().isEmpty() || drawnByOpenGL (*child))
                continue;
            if (child->isOpaque())
                if (const auto leak = markerLeak (*child); leak.pixels > 0)
                    note (*child, leak, "opaque but leaves pixels: ");
            walk (*child);
        }
    };
    walk (root);
    return faults;
}
} // namespace apptest
