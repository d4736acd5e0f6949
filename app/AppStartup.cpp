#include "app/AppStartup.h"

#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsValueIO.h"
#include "settings/ThemeManager.h"

namespace appstartup
{
juce::File userDataFolder()
{
    return settings::kelvoDataFolder();
}

juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kelvo Pro";
    options.filenameSuffix = settingsSuffix;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    // On Linux the framework resolves the folder against the home folder; name the data folder
    // relative to it where possible, so the all-users fallback stays a separate file.
    auto folder = userDataFolder();
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    options.folderName =
        folder.isAChildOf (home) ? folder.getRelativePathFrom (home) : folder.getFullPathName();
    return options;
}

juce::String prepareDataFolder (const juce::File& folder)
{
    bool ok = folder.createDirectory().wasOk() && folder.isDirectory();

    if (ok)
    {
        auto probe = folder.getNonexistentChildFile (".write-test", ".tmp", false);
        ok = probe.replaceWithText ("ok") && probe.deleteFile();
    }

    if (ok)
        return {};

    return tr ("Der Datenordner ist nicht beschreibbar: ") + folder.getFullPathName() + "\n" +
           tr ("Einstellungen und Log werden in dieser Sitzung nicht gespeichert.");
}

std::unique_ptr<juce::FileLogger> createLogger (const juce::File& folder, const juce::String& version)
{
    return std::make_unique<juce::FileLogger> (folder.getChildFile (logFileName),
                                               "Kelvo Pro " + version + " gestartet", logSizeLimitBytes);
}

juce::File setAsideUnreadableSettings (const juce::File& settingsFile)
{
    if (!settingsFile.existsAsFile())
        return {};

    if (auto xml = juce::parseXML (settingsFile); xml != nullptr && xml->hasTagName ("PROPERTIES"))
        return {};

    // An empty file holds no settings worth keeping; the framework treats it as no file.
    if (settingsFile.getSize() == 0)
        return {};

    auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unlesbar");
    aside = aside.getNonexistentSibling (false);

    if (settingsFile.moveFileTo (aside))
    {
        juce::Logger::writeToLog ("Einstellungen: Datei nicht lesbar, beiseitegelegt als " +
                                  aside.getFullPathName());
        return aside;
    }

    juce::Logger::writeToLog ("Einstellungen: Datei nicht lesbar und nicht verschiebbar: " +
                              settingsFile.getFullPathName());
    return {};
}

void applyLookSettings (juce::PropertiesFile* userSettings, const juce::String& commandLine)
{
    settings::loadRender (userSettings);

    if (commandLine.contains ("--nofx"))
        settings::daZoLowResMode.store (true);

    if (userSettings != nullptr)
    {
        Localisation::setUiFontScale (userSettings->getDoubleValue ("uiFontScale", 1.0));
        ThemeManager::applyBuiltInTheme (
            userSettings->getIntValue ("themeIndex", ThemeManager::defaultThemeIndex));
        ThemeManager::applyThemeXml (userSettings->getValue ("activeColours", {}));
        settings::renderStyle.store (
            settings::readWhole (*userSettings, "renderStyle", 0, 0, settings::renderStyleCount - 1));
        settings::compactLayout.store (settings::readWhole (*userSettings, "compactLayout",
                                                            settings::compactLayout.load(), 0,
                                                            settings::compactLayoutCount - 1));
    }

    if (settings::daZoLowResMode.load())
    {
        ThemeManager::applyBuiltInTheme (ThemeManager::lowResourceThemeIndex);
        settings::renderStyle.store (settings::lowResourceRenderStyle);
        settings::compactLayout.store (settings::lowResourceCompactLayout);
    }
}
} // namespace appstartup
