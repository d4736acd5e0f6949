/*
 * Keeps one process-wide map from chooser kind to folder, which rememberChooserFolder fills and
 * chooserStartFolder reads; it lives in memory only, so each run starts empty.
 */
#include "settings/ChooserFolders.h"

#include <map>

namespace settings
{
namespace
{
std::map<juce::String, juce::File>& lastFolders()
{
    static std::map<juce::String, juce::File> folders;
    return folders;
}
} // namespace

juce::File chooserStartFolder (const juce::String& kind)
{
    const auto& folders = lastFolders();
    // Checked again on reading, since the folder may have disappeared after it was stored.
    if (const auto found = folders.find (kind); found != folders.end() && found->second.isDirectory())
        return found->second;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void rememberChooserFolder (const juce::String& kind, const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;
    const auto folder = chosen.isDirectory() ? chosen : chosen.getParentDirectory();
    if (folder.isDirectory())
        lastFolders()[kind] = folder;
}
} // namespace settings
