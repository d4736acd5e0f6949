#pragma once

// Rules that pick which output uses a display: at most one enabled output per display index,
// chosen by a preferred id, else the enabled one, else the first. Plain functions on the list.

#include "vfx/engine/output/DisplayProvider.h"
#include "vfx/engine/output/OutputConfig.h"

#include <vector>

namespace vfx
{
struct DisplayInfo
{
    juce::String label;
    int width = 0, height = 0;
    bool isPrimary = false;
};

// Index of the output with that id on the display, else of its first enabled output, else of
// its first output; -1 when the display has none.
int findDisplayOutput (const std::vector<OutputConfig>& outputs, int displayIndex,
                       const juce::String& preferredId);

// Enables only the picked output of the display (none without activate) and clears blackout
// and test pattern on all of them. Returns the picked index.
int enableOnlyOnDisplay (std::vector<OutputConfig>& outputs, int displayIndex, bool activate,
                         const juce::String& preferredId);

// After reading outputs.json: no blackout survives, disabled outputs lose their test pattern,
// and of several enabled outputs on one display only the first stays enabled.
void normaliseOutputs (std::vector<OutputConfig>& outputs);

std::vector<DisplayInfo> enumerateDisplays (const DisplayProvider& displays = DisplayProvider::desktop());

// The total areas of all displays; a scale change alone keeps it.
juce::String displaySignature (const DisplayProvider& displays);
} // namespace vfx
