/*
 * Asks the desktop for its display list anew on each query and looks an index up in that fresh
 * list, so a display plugged in or removed shifts the answers.
 */
#include "vfx/engine/output/DisplayProvider.h"

namespace vfx
{
namespace
{
class DesktopDisplays final : public DisplayProvider
{
public:
    std::vector<DisplayArea> displays() const override
    {
        std::vector<DisplayArea> list;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            list.push_back ({ display.totalArea, display.isMain });
        return list;
    }
};
} // namespace

std::optional<juce::Rectangle<int>> DisplayProvider::totalArea (int index) const
{
    const auto list = displays();
    // An index equal to the size is already outside, and an empty list gives nullopt throughout.
    if (index < 0 || (size_t)index >= list.size())
        return std::nullopt;
    return list[(size_t)index].totalArea;
}

DisplayProvider& DisplayProvider::desktop()
{
    static DesktopDisplays instance;
    return instance;
}
} // namespace vfx
