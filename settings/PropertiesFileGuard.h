#pragma once

// Every properties file the framework opens (the user settings and the all-users file beside
// them) is read through the bounded settings reader: a FIFO, a device, a folder, a file past the
// size cap or nested too deep loads nothing and is named on the log, instead of blocking, reading
// without end or overflowing the stack in the framework's own parsers. The framework takes the
// reader through a hook of its properties file (see cmake/patches).

#include <juce_data_structures/juce_data_structures.h>

namespace settings
{
// The environment variable naming the all-users folder; without it the framework's "/var".
inline constexpr const char* allUsersFolderVariable = "KELVO_ALL_USERS_FOLDER";

// Installs the reader and the all-users folder in the framework. Idempotent; to be called before
// the first properties file is opened.
void guardPropertiesFiles();

// The all-users folder the framework resolves the common settings file against.
juce::File allUsersFolder();

// What the installed reader does with one file: the values of a usable file go into values;
// anything else leaves them empty, logs why and returns false. An all-users file that is the
// user's own file (the data folder named by its full path) is left to the user file's reading.
bool readPropertiesFileGuarded (const juce::File& file, const juce::PropertiesFile::Options& options,
                                juce::StringPairArray& values);
} // namespace settings
