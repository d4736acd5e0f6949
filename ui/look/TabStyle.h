#pragma once

// The look of the library area's tabs, set by whichever of its panels joins them first: no
// outlines, dimmed tab text with the front tab bright, and every tab on the panel colour.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uistyle
{
void styleLibraryTabs (juce::TabbedComponent& tabs);
} // namespace uistyle
