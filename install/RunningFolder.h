#pragma once

#include <juce_core/juce_core.h>

namespace appinstall
{
// The folder of the running program file.
juce::File runningFolder();
} // namespace appinstall
