// The end of page 0: every float and colour token of the theme, one group per token group.

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

#include <cstring>

namespace
{
constexpr int groupHeaderHeight = 30;
constexpr int floatRowHeight = 28;
constexpr int colourRowHeight = 24;
} // namespace

void SettingsPanel::buildThemeTokenRows()
{
    // Matched against the tables' untranslated group texts.
    static constexpr const char* groups[]{ "Basis",           "Panels & Buttons", "Text & Akzente",
                                           "Decks & Hotcues", "Waveforms",        "Mixer & Meter",
                                           "Library" };
    for (const char* group : groups)
    {
        registerRow (*groupHeaders.add (new GroupHeader (tr (group))), groupHeaderHeight, themesPage);
        for (const auto& property : ThemeManager::floatProperties())
            if (std::strcmp (property.group, group) == 0)
                registerRow (*floatRows.add (new FloatRow (*this, property)), floatRowHeight, themesPage);
        for (const auto& property : ThemeManager::colourProperties())
            if (std::strcmp (property.group, group) == 0)
                registerRow (*colourRows.add (new ColourRow (*this, property)), colourRowHeight, themesPage);
    }
}
