#pragma once

// The user data folder "KelvoPro" ($XDG_CONFIG_HOME/KelvoPro): settings file, log, library,
// themes and language overrides all live here.

#include "core/Utf8.h"

#include <juce_core/juce_core.h>

namespace settings
{
inline constexpr const char* dataFolderName = "KelvoPro";

// $XDG_CONFIG_HOME when it holds an absolute path, else ~/.config (the XDG base directory
// rules: an empty or relative value is ignored). The framework's user application data folder
// reads only ~/.config/user-dirs.dirs, which never names this variable.
inline juce::File userConfigFolder()
{
    const auto value = kelvo::environmentText ("XDG_CONFIG_HOME");
    if (value.startsWithChar ('/'))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}

inline juce::File kelvoDataFolder()
{
    return userConfigFolder().getChildFile (dataFolderName);
}
} // namespace settings
