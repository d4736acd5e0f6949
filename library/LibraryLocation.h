#pragma once

// Where the library database lives and how a failed opening or a kept safety copy is told to
// the user; the main component uses both when it starts the library service.

#include "library/db/LibraryDatabase.h"

#include <juce_core/juce_core.h>

namespace library
{
inline constexpr const char* databaseFileName = "library.db";

// "library.db" beside the settings file, or in "KelvoPro" under the user's application data
// folder when there is no settings file.
juce::File databaseFileFor (const juce::File& settingsFile);

// The translated warning shown when the opening returned an error text.
juce::String openFailureTitle();
juce::String openFailureMessage (const juce::String& errorText);
// The opening's error text as the user reads it: the library's own texts translated, the
// engine's as they are.
juce::String describeOpenError (const juce::String& errorText);
// The final report of an import while the library is not open: it takes no tracks now, and why.
juce::String closedLibraryImportText (const juce::String& errorText);

// The notice at start for a library that a newer version of the program made: it is only read.
juce::String newerVersionMessage (const juce::File& databaseFile);
// The notice at start for a library that cannot take a write (the file named, its log or index
// write-protected, a full disk): it is only read.
juce::String unwritableLibraryMessage (const juce::File& unwritableFile);
// The final report of an import into a library that is only read (a newer version's, or one in
// a folder that cannot be written): nothing was imported.
juce::String readOnlyImportText (bool madeByNewerVersion);

// The text of the "Bibliothek" alert after an opening: the failure, the damaged file that was
// left in place and where the last good safety copy is. Empty when there is nothing to tell.
juce::String openAlertMessage (const juce::File& databaseFile, const juce::String& errorText,
                               LibraryDatabase::SafetyCopyOutcome outcome);
} // namespace library
