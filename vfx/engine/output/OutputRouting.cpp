/*
 * Picks the output that drives a display and describes the desktop's displays. findDisplayOutput
 * ranks the candidates and enableOnlyOnDisplay switches to its pick, while normaliseOutputs
 * applies the same limit of one enabled output per display to a whole list. The functions keep no
 * state; an index they return holds only until the list is reordered or shortened.
 */
#include "vfx/engine/output/OutputRouting.h"

#include "settings/Localisation.h"

#include <set>

namespace vfx
{
int findDisplayOutput (const std::vector<OutputConfig>& outputs, int displayIndex,
                       const juce::String& preferredId)
{
    const auto count = (int)outputs.size();
    // A preferred id wins even when that output is disabled, so a caller can name the one it is
    // about to enable.
    if (preferredId.isNotEmpty())
        for (int i = 0; i < count; ++i)
            if (outputs[(size_t)i].displayIndex == displayIndex && outputs[(size_t)i].id == preferredId)
                return i;
    for (int i = 0; i < count; ++i)
        if (outputs[(size_t)i].displayIndex == displayIndex && outputs[(size_t)i].enabled)
            return i;
    for (int i = 0; i < count; ++i)
        if (outputs[(size_t)i].displayIndex == displayIndex)
            return i;
    return -1;
}

int enableOnlyOnDisplay (std::vector<OutputConfig>& outputs, int displayIndex, bool activate,
                         const juce::String& preferredId)
{
    const auto chosen = findDisplayOutput (outputs, displayIndex, preferredId);
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].displayIndex == displayIndex)
        {
            // With B preferred over A on one display, B ends enabled and A disabled. Without
            // activate both end disabled, yet the index of B is still returned.
            outputs[i].enabled = activate && (int)i == chosen;
            outputs[i].blackout = false;
            outputs[i].testPattern = false;
        }
    return chosen;
}

void normaliseOutputs (std::vector<OutputConfig>& outputs)
{
    std::set<int> claimed;
    for (auto& output : outputs)
    {
        output.blackout = false;
        // insert reports false for a display already claimed: of enabled outputs on displays 0, 1
        // and 0, the third is switched off.
        if (!output.enabled)
            output.testPattern = false;
        else if (!claimed.insert (output.displayIndex).second)
            output.enabled = output.testPattern = false;
    }
}

std::vector<DisplayInfo> enumerateDisplays (const DisplayProvider& displays)
{
    std::vector<DisplayInfo> list;
    const auto areas = displays.displays();
    for (size_t i = 0; i < areas.size(); ++i)
    {
        DisplayInfo info;
        info.label = tr ("Display") + " " + juce::String ((int)i + 1);
        if (areas[i].isMain)
            info.label << " (" << tr ("Prim\xc3\xa4r") << ")";
        info.width = areas[i].totalArea.getWidth();
        info.height = areas[i].totalArea.getHeight();
        info.isPrimary = areas[i].isMain;
        list.push_back (info);
    }
    return list;
}

juce::String displaySignature (const DisplayProvider& displays)
{
    juce::String signature;
    for (const auto& display : displays.displays())
    {
        const auto& a = display.totalArea;
        // One display can read "1920x1080@0,0;", so moving a display changes the text just as
        // resizing it does.
        signature << a.getWidth() << "x" << a.getHeight() << "@" << a.getX() << "," << a.getY() << ";";
    }
    return signature;
}
} // namespace vfx
