#pragma once

// Shared helpers of the mixer tests: finding a control by its component id, putting a panel on
// screen (timers only work while a component shows) and setting look settings for one test.

#include "settings/Settings.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

namespace mixertest
{
template <typename T>
T& child (juce::Component& parent, const juce::String& id)
{
    auto* c = dynamic_cast<T*> (parent.findChildWithID (id));
    if (c == nullptr)
        throw std::runtime_error (("no child " + id).toStdString());
    return *c;
}

// Keeps a component on the desktop for the test's length, so that isShowing() holds.
struct OnScreen
{
    explicit OnScreen (juce::Component& c) : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }
    ~OnScreen() { component.removeFromDesktop(); }
    juce::Component& component;
};

// Sets the layout-related settings for one test and restores them after it.
struct LookSettings
{
    LookSettings (int compactLayout, bool lowResource, bool knobDetent = false)
        : oldCompact (settings::compactLayout.load()), oldLowRes (settings::daZoLowResMode.load()),
          oldDetent (settings::mixerKnobDetent.load())
    {
        settings::compactLayout = compactLayout;
        settings::daZoLowResMode = lowResource;
        settings::mixerKnobDetent = knobDetent;
    }
    ~LookSettings()
    {
        settings::compactLayout = oldCompact;
        settings::daZoLowResMode = oldLowRes;
        settings::mixerKnobDetent = oldDetent;
    }
    int oldCompact;
    bool oldLowRes, oldDetent;
};

inline void tickTimer (juce::Timer& t)
{
    t.timerCallback();
}
} // namespace mixertest
