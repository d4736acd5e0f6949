/*
 * Tells a listed file whose name could not be decoded from one that has since gone.
 */
#include "core/UnopenableFile.h"

namespace kelvo
{
const char* const unreadableNameReason = "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: ";
const char* const goneFileReason = "Datei nicht mehr vorhanden: ";

bool hasUnreadableName (const juce::File& file)
{
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;
    // The existence test matters because U+FFFD is a legal character in a name: a file really
    // called that can be opened.
    return file.getFileName().containsChar (replacementCharacter) && !file.exists();
}

juce::String unopenableReason (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || file.exists())
        return {};
    return hasUnreadableName (file) ? juce::String (unreadableNameReason) : juce::String (goneFileReason);
}
} // namespace kelvo
