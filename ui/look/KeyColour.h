#pragma once

// The colour of a musical key name ("Am", "F#", "Db"): neighbours on the circle of fifths get
// neighbouring hues and a minor key the hue of its relative major, so keys that mix well look
// alike. Minor keys are more saturated and a little darker. Message thread (reads the theme).

#include <juce_graphics/juce_graphics.h>

// Anything that is not a key name (wheel codes, "H", "C♯") gives the theme's secondary text colour.
juce::Colour keyColour (const juce::String& key);
