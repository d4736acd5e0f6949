#pragma once

// The look of the interface: the render style every painter reads at paint time, and the
// colour arithmetic the painters share. The painters of this library (look-and-feel, knobs,
// faders, icons, panels) run on the message thread and read the process-wide theme tokens
// and settings when they paint; they keep no state besides reusable path and gradient
// scratch objects, so a theme or style change shows at the next repaint.

#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <juce_graphics/juce_graphics.h>

namespace uistyle
{
enum class RenderStyle
{
    modern = 0,
    retro3d = 1,
    flat = 2,
    hardware = 3,
    lcd = 4,
    minimal = 5
};

// The stored style; values outside 0..5 paint as modern.
inline RenderStyle currentRenderStyle() noexcept
{
    const int value = settings::renderStyle.load (std::memory_order_relaxed);
    return value >= 0 && value < settings::renderStyleCount ? static_cast<RenderStyle> (value)
                                                            : RenderStyle::modern;
}

// Flat and minimal share the control painters; they differ only in panels and faces.
inline bool paintsFlat (RenderStyle style) noexcept
{
    return style == RenderStyle::flat || style == RenderStyle::minimal;
}

inline juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}

// Alpha byte times f, rounded, at most 255.
inline juce::Colour alphaTimes (juce::Colour c, float f)
{
    return c.withMultipliedAlpha (f);
}

// Replaces the alpha byte.
inline juce::Colour alphaByte (juce::Colour c, int byte)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, byte)));
}

// Keeps v within lo..hi; when the range is empty the lower end wins (a cap longer than its rail
// starts at the rail start).
inline float clampTo (float v, float lo, float hi) noexcept
{
    return std::max (lo, std::min (v, hi));
}

inline float nonNegative (float v) noexcept
{
    return std::max (v, 0.0f);
}
} // namespace uistyle
