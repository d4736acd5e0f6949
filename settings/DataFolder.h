#pragma once

// The user data folder "KelvoPro" ($XDG_CONFIG_HOME/KelvoPro): settings file, log, library,
// themes and language overrides all live here.

#include <juce_core/juce_core.h>

namespace settings
{
inline constexpr const char* dataFolderName = "KelvoPro";

inline juce::File kelvoDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (dataFolderName);
}
} // namespace settings
