#pragma once

// Shapes the painters fill, built into reusable per-thread scratch paths and gradients so that
// a paint call creates no paths or gradients of its own. Outlines are filled rings rather than
// framework strokes: the framework's stroker allocates its working arrays on every call.

#include <juce_graphics/juce_graphics.h>

namespace uistyle::paint
{
// Each call clears and reuses the scratch path; its storage only grows.
juce::Path& scratchPath();

void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner);
// The band a stroke of the given thickness along the rounded rectangle would cover.
void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness);
void fillEllipse (juce::Graphics& g, juce::Rectangle<float> r);
void outlineEllipse (juce::Graphics& g, juce::Rectangle<float> r, float thickness);
// A line with flat ends.
void line (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float thickness);
// The open polyline a-b-c with a mitred joint and flat ends.
void polyline (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
               float thickness);
void triangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c);

// A circular arc around (cx, cy) from angle a0 to a1 (radians clockwise from 12 o'clock), as the
// band of the given thickness; rounded ends add half-circles, flat ends cut square.
void arc (juce::Graphics& g, float cx, float cy, float radius, float a0, float a1, float thickness,
          bool roundEnds);

// The point at angle a and distance d from the centre.
inline juce::Point<float> polar (float cx, float cy, float d, float a)
{
    return { cx + d * std::sin (a), cy - d * std::cos (a) };
}

// Fill with a vertical gradient from top colour at y0 to bottom colour at y1.
void setVerticalGradient (juce::Graphics& g, juce::Colour top, float y0, juce::Colour bottom, float y1);
void setRadialGradient (juce::Graphics& g, juce::Colour inner, juce::Point<float> centre, juce::Colour outer,
                        juce::Point<float> edge);
} // namespace uistyle::paint
