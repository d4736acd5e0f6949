#include "settings/PropertiesFileGuard.h"

#include "settings/SettingsFileReader.h"

#include <cstdlib>

// Defined by the framework's patched properties file.
namespace juce
{
extern bool (*propertiesFileReader) (const File&, const PropertiesFile::Options&, StringPairArray&);
extern File (*propertiesFileAllUsersFolder)();
} // namespace juce

namespace settings
{
namespace
{
constexpr const char* frameworkAllUsersFolder = "/var";

bool readerHook (const juce::File& file, const juce::PropertiesFile::Options& options,
                 juce::StringPairArray& values)
{
    return readPropertiesFileGuarded (file, options, values);
}

juce::File allUsersFolderHook()
{
    return allUsersFolder();
}
} // namespace

juce::File allUsersFolder()
{
    // Only an absolute path names a folder; anything else would land beside the working folder.
    if (const auto* named = std::getenv (allUsersFolderVariable);
        named != nullptr && juce::File::isAbsolutePath (juce::String::fromUTF8 (named)))
        return juce::File (juce::String::fromUTF8 (named));
    return juce::File (frameworkAllUsersFolder);
}

void guardPropertiesFiles()
{
    // Written once, before the first file is opened; every later call only waits for that.
    static const bool installed = []
    {
        juce::propertiesFileReader = readerHook;
        juce::propertiesFileAllUsersFolder = allUsersFolderHook;
        return true;
    }();
    juce::ignoreUnused (installed);
}

bool readPropertiesFileGuarded (const juce::File& file, const juce::PropertiesFile::Options& options,
                                juce::StringPairArray& values)
{
    if (options.commonToAllUsers)
    {
        auto own = options;
        own.commonToAllUsers = false;
        if (file == own.getDefaultFile())
            return true;
    }

    const auto contents = readSettingsFile (file);
    if (!contents.usable())
    {
        juce::Logger::writeToLog (
            juce::String ("Einstellungen: ") +
            (options.commonToAllUsers ? juce::String::fromUTF8 ("Datei für alle Benutzer")
                                      : juce::String ("Datei")) +
            " nicht gelesen (" + describeSettingsStatus (contents.status) + "): " + file.getFullPathName());
        return false;
    }
    // In one go: setting keys one by one searches the whole list each time.
    values.addMap (contents.values);
    return true;
}
} // namespace settings
