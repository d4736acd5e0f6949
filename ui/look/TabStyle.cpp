/*
 * Paints a tabbed component and its button bar in the current theme's colours. The tab backgrounds
 * belong to the single tabs, so a call made after more tabs were added brings those into line too.
 */
#include "ui/look/TabStyle.h"

#include "settings/ThemeManager.h"

namespace uistyle
{
namespace
{
constexpr juce::uint8 tabTextAlpha = 0xbf;
}

void styleLibraryTabs (juce::TabbedComponent& tabs)
{
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    auto& bar = tabs.getTabbedButtonBar();
    bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::TabbedButtonBar::tabTextColourId,
                   theme::colour (theme::textSecondary).withAlpha (tabTextAlpha));
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, theme::colour (theme::textPrimary));
    const auto background = theme::colour (theme::backgroundPanel);
    bool changed = false;
    for (int i = 0; i < bar.getNumTabs(); ++i)
    {
        // Only a tab whose background differs is written, so a repeat call under the same theme
        // requests no repaint at the end.
        if (bar.getTabBackgroundColour (i) != background)
        {
            bar.setTabBackgroundColour (i, background);
            changed = true;
        }
    }
    if (changed)
        bar.repaint();
}
} // namespace uistyle
