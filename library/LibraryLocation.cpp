#include "library/LibraryLocation.h"

#include "settings/DataFolder.h"
#include "settings/Localisation.h"

namespace library
{
juce::File databaseFileFor (const juce::File& settingsFile)
{
    if (settingsFile != juce::File())
        return settingsFile.getSiblingFile (databaseFileName);

    return settings::kelvoDataFolder().getChildFile (databaseFileName);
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
