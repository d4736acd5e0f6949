/*
 * Derives the folder from the executable's own path, so the working directory plays no part.
 */
#include "install/RunningFolder.h"

namespace appinstall
{
juce::File runningFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
} // namespace appinstall
