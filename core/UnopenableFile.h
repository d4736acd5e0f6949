#pragma once

// Why a file that a listing named cannot be opened. A name on disk that is not UTF-8 reads with
// U+FFFD (the framework reads UTF-8 strictly), and no file goes by that text: the file it stands
// for is never guessed at. The reasons are German and end in ": ", for the name to follow; the
// panels translate them, the services' reports carry them as they are. Any thread.

#include <juce_core/juce_core.h>

namespace kelvo
{
// "Dateiname nicht lesbar (kein UTF-8), bitte umbenennen: "
extern const char* const unreadableNameReason;
// "Datei nicht mehr vorhanden: "
extern const char* const goneFileReason;

// A name read with U+FFFD under which no file is found.
bool hasUnreadableName (const juce::File& file);

// unreadableNameReason or goneFileReason for a named file that is not there; empty when it is
// there or no file is named.
juce::String unopenableReason (const juce::File& file);
} // namespace kelvo
