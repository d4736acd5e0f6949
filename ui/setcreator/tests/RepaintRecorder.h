#pragma once

// Records the areas a component asks to repaint: the framework hands them to the component's
// cached image before it reaches a window. Install it with setCachedComponentImage on a
// visible component that has a size; the component owns it then.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace setcreatortest
{
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        all = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    bool touched (juce::Rectangle<int> area) const
    {
        return all || std::any_of (areas.begin(), areas.end(), [&] (auto a) { return a.intersects (area); });
    }
    void clear()
    {
        areas.clear();
        all = false;
    }

    std::vector<juce::Rectangle<int>> areas;
    bool all = false;
};
} // namespace setcreatortest
