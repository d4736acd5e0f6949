#pragma once

// The desktop's displays as the outputs see them: display index i is position i of the list,
// each with its total area in desktop coordinates. The output manager and its windows read them
// through this interface so that tests can stand in displays of their own (a second virtual X
// screen reaches the framework with an empty area). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace vfx
{
struct DisplayArea
{
    juce::Rectangle<int> totalArea;
    bool isMain = false;
};

class DisplayProvider
{
public:
    virtual ~DisplayProvider() = default;
    virtual std::vector<DisplayArea> displays() const = 0;

    // The total area of display index, or nothing for an index outside the list.
    std::optional<juce::Rectangle<int>> totalArea (int index) const;

    // The framework's desktop display list.
    static DisplayProvider& desktop();
};
} // namespace vfx
