#pragma once

// The user data folder "KelvoPro" ($XDG_CONFIG_HOME/KelvoPro), computed the same way as the
// application shell does, so that this library does not depend on it.

#include <juce_core/juce_core.h>

namespace settings
{
inline juce::File kelvoDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KelvoPro");
}
} // namespace settings
