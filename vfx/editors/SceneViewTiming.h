#pragma once

// What the scene and program views share per frame: the timer's rate from the settings, the
// frame step and the pixel size of the GL image.

#include "vfx/engine/audio/FeatureSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx::sceneview
{
inline constexpr double maxFrameStepSeconds = 0.1;
inline constexpr double firstFrameStepSeconds = 1.0 / 60.0;
inline constexpr juce::uint32 backgroundColour = 0xff05060a;

// 10 in low-resource mode, else 30, 45 or 60 by vfxFpsIdx.
int wantedFrameRate();

// Seconds since the previous frame, held to 0..0.1; 1/60 before the first frame.
double frameStep (double nowMs, double lastFrameMs);

// The neutral frame used when no feature source is set.
FeatureSnapshot neutralFeatures();

// The component's size times the rendering scale, rounded, at least 1 each.
juce::Point<int> pixelSize (const juce::Component& component, double renderingScale);
} // namespace vfx::sceneview
