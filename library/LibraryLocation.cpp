#include "library/LibraryLocation.h"

#include "settings/Localisation.h"

namespace library
{
juce::File databaseFileFor (const juce::File& settingsFile)
{
    if (settingsFile != juce::File())
        return settingsFile.getSiblingFile (databaseFileName);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (dataFolderName)
        .getChildFile (databaseFileName);
}

juce::String openFailureTitle()
{
    return tr ("Bibliothek");
}

juce::String openFailureMessage (const juce::String& errorText)
{
    return tr ("Die Musikbibliothek konnte nicht geöffnet werden.") + "\n" + errorText;
}
} // namespace library
