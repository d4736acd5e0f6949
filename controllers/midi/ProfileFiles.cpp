#include "controllers/midi/ProfileFiles.h"

#include <algorithm>

namespace profilefiles
{
void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const auto c = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
                   return c != 0 ? c < 0 : a.getFullPathName() < b.getFullPathName();
               });
}

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern, bool recursive)
{
    if (folder == juce::File() || !folder.isDirectory())
        return {};
    auto files = folder.findChildFiles (juce::File::findFiles, recursive, pattern,
                                        juce::File::FollowSymlinks::noCycles);
    sortByPath (files);
    return files;
}

juce::Array<juce::File> importFiles (const juce::File& fileOrFolder, const juce::String& pattern)
{
    if (fileOrFolder.getFullPathName().isEmpty())
        return {};
    if (fileOrFolder.isDirectory())
        return filesIn (fileOrFolder, pattern, true);
    if (fileOrFolder.existsAsFile())
        return { fileOrFolder };
    return {};
}
} // namespace profilefiles
