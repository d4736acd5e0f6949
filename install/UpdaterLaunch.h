#pragma once

// The hand-off to the separate updater: a copy of "kvo_updater" goes into a fresh private folder
// (mkdtemp, 0700) inside the per-user updater root and is started from there, without a shell
// and without elevation, with the running program's process id, version and folder. The
// updater later confirms the restart through "--update-success=" with a file in that root.

#include <juce_core/juce_core.h>

namespace appinstall
{
inline constexpr const char* updaterFileName = "kvo_updater";
inline constexpr const char* updaterRootPrefix = "KelvoPro-Updater-";

// runningFolder() + "kvo_updater".
juce::File updaterExecutable();

// "<tmp>/KelvoPro-Updater-<uid>": one root per user, so no other user can plant files there.
juce::File updaterRoot();

// Creates the root (0700) when missing; false when it is not a real folder of this user that
// only this user can reach (a link, another owner, group or world access that cannot be removed).
bool prepareUpdaterRoot();

// A double quote, the argument with every double quote escaped by a backslash, a double quote.
juce::String quoteArgument (const juce::String& argument);

// The four arguments the updater gets, unquoted (they travel as an argument list).
juce::StringArray updaterArguments (const juce::String& currentVersion, const juce::File& target);

// Copies updater into a fresh folder under the root and starts the copy there with the four
// arguments. On failure false with a German error text.
bool launchUpdaterFrom (const juce::File& updater, const juce::String& currentVersion, juce::String& error);

// The German beginnings of launchUpdaterFrom's error texts (a detail may follow each).
juce::StringArray launchMessageTexts();

// launchUpdaterFrom with updaterExecutable(); message thread.
bool launchUpdater (const juce::String& currentVersion, juce::String& error);

// The "--update-success=" start option: writes version into path when path lies inside the
// updater root (creating its folders), and logs whether it was accepted. True when written.
bool confirmUpdateSuccess (const juce::String& path, const juce::String& version);
} // namespace appinstall
