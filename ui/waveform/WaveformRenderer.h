#pragma once

// Draws an analysed waveform as styled vertical bars for a time window, in the look of one
// style profile. Stateless: no background, grid or playhead, nothing outside the graphics
// context changes. Callable on any thread that owns the context (the waveform views on the
// message thread, the Set Creator into its own images); it reads the immutable waveform data,
// the profile's atomics and the theme tokens.

#include "settings/WaveProfile.h"

#include <juce_graphics/juce_graphics.h>

class WaveformData;

// The caller fills the background first. overview: the window shows a whole track, which
// changes how fine-level columns under one pixel are merged.
void renderWaveform (juce::Graphics& g, const WaveformData* data, juce::Rectangle<int> area,
                     double startSeconds, double endSeconds, const waveprofile::Profile& profile,
                     juce::Colour baseColour, bool overview);
