#pragma once

// Moving the whole settings file in and out of the program. An import is outside input: it is
// read through the bounded settings reader, and keys that choose code to load or places on disk
// (plug-ins, streaming, service keys, folders and files) are not taken from it, so an imported
// file cannot make the program load a plug-in, start an encoder or write somewhere new. An
// export leaves out the secrets a settings file holds. Message thread only.

#include "settings/SettingsFileReader.h"

#include <juce_core/juce_core.h>

#include <map>

namespace settings
{
// Keys an import leaves at their current values.
bool isImportProtectedKey (const juce::String& key);

struct SettingsImport
{
    SettingsFileContents::Status status = SettingsFileContents::Status::missing;
    // The values the import takes, as the settings reader gives them.
    std::map<juce::String, juce::String> values;
    // Protected keys the file carried and the import left alone.
    juce::StringArray keptKeys;

    // Only a file the start-up would read as settings is imported; an empty one is not.
    bool usable() const noexcept { return status == SettingsFileContents::Status::ok; }
};

SettingsImport readSettingsImport (const juce::File& file);

// The report of an import that was refused, in the interface's language, with the reason: what
// the name is when it is no regular file (a FIFO, a device, a folder), else why the reader
// refused the file (too large, nested too deep, a value too costly to read, ...).
juce::String settingsImportRefusal (const juce::File& file, SettingsFileContents::Status status);
SettingsImport readSettingsImportText (const juce::String& text);

// The values of a settings file without its secrets: the stream key and the GIF service key go,
// a server address keeps no user name or password.
std::map<juce::String, juce::String> exportableValues (const juce::StringPairArray& values);
// "scheme://user:password@host/path" without "user:password@".
juce::String withoutUserInfo (const juce::String& url);

// Writes the values in the settings file's own format through a temporary file beside the
// target; false when it could not be written.
bool writeSettingsExport (const juce::StringPairArray& values, const juce::File& target);
} // namespace settings
