#include "settings/ThemeManager.h"

void ThemeManager::applyBuiltInTheme (int index)
{
    currentTheme.store (juce::jlimit (0, builtInThemeCount - 1, index));
}

void ThemeManager::applyThemeXml (const juce::String& xmlText)
{
    // Stored colour sets are read once the theme files exist; until then nothing changes.
    juce::ignoreUnused (xmlText);
}
