#pragma once

// Where the library database lives and how a failed opening is told to the user; the main
// component uses both when it starts the library service.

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
} // namespace library
