#pragma once

// The interface's pictograms: 46 stroked vector paths on a 24 x 24 design grid, built once and
// drawn into any rectangle in any colour. Message thread (the table itself is safe to build
// from any thread).

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace icons
{
inline constexpr int iconCount = 46;
inline constexpr int fallbackIcon = 1; // folder

// The 46 paths on the 24 x 24 grid, built on first use.
const std::array<juce::Path, iconCount>& iconPaths();

juce::Path buildIconPath (int iconId);

// Draws the icon fitted by its own extent into the area; ids outside 0..45 draw the folder.
void drawIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale);

// The icons by name ("search", "folder", "play", ...): an unknown name draws nothing.
juce::String iconName (int iconId);
int iconIdForName (juce::StringRef name); // -1 when unknown
void drawIcon (juce::Graphics& g, juce::StringRef name, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale);
} // namespace icons
