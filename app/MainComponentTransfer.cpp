// Export and import of the whole settings file. The import merges the file's values into the open
// settings (as the start-up hands its values over) without the keys that choose code or places,
// applies them through the same clamping loaders as the start-up, writes the clamped values back
// and saves the file in one atomic write; the old file stays until then.

#include "app/MainComponent.h"
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTransfer.h"
#include "settings/SettingsValueIO.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "ui/settings/SettingsPanel.h"

namespace
{
constexpr const char* exportExtension = ".settings";
constexpr const char* exportPattern = "*.settings";
constexpr const char* importPatterns = "*.settings;*.xml";
constexpr int fxUnitCount = 5;
constexpr int crossfaderDecks = 4;

juce::File documentsFolder()
{
    // The XDG documents folder, or the home folder on an account that has none yet: a save into
    // a folder that does not exist fails.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

void MainComponent::reportTransfer (const juce::String& text, bool failure)
{
    juce::Logger::writeToLog ("Einstellungen: " + text);
    if (auto* panel = getSettingsPanel())
        panel->setStatus (text, failure);
}

void MainComponent::exportSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (getUserSettings() == nullptr)
        return;
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    auto take = [safeThis] (const juce::File& file)
    {
        if (auto* main = safeThis.getComponent(); main != nullptr && file.getFullPathName().isNotEmpty())
            main->exportSettingsTo (file);
    };
    const auto documents = documentsFolder();
    // Named in the interface's language.
    const auto name = juce::File::createLegalFileName (tr ("Kelvo-Einstellungen") + exportExtension);
    const auto start =
        documents.getFullPathName().isNotEmpty() ? documents.getChildFile (name) : juce::File();
    if (chooseSettingsFile != nullptr)
    {
        chooseSettingsFile (true, start, take);
        return;
    }
    settingsFileChooser =
        std::make_unique<juce::FileChooser> (tr ("Einstellungen exportieren"), start, exportPattern);
    settingsFileChooser->launchAsync (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [take] (const juce::FileChooser& chooser) { take (chooser.getResult()); });
}

void MainComponent::importSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    auto take = [safeThis] (const juce::File& file)
    {
        if (auto* main = safeThis.getComponent(); main != nullptr && file.existsAsFile())
            main->importSettingsFrom (file);
    };
    if (chooseSettingsFile != nullptr)
    {
        chooseSettingsFile (false, documentsFolder(), take);
        return;
    }
    settingsFileChooser = std::make_unique<juce::FileChooser> (tr ("Einstellungen importieren"),
                                                               documentsFolder(), importPatterns);
    settingsFileChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [take] (const juce::FileChooser& chooser) { take (chooser.getResult()); });
}

void MainComponent::exportSettingsTo (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr)
        return;
    if (settings::writeSettingsExport (user->getAllProperties(), file))
        reportTransfer (tr ("Einstellungen exportiert: ") + file.getFileName(), false);
    else
        reportTransfer (tr ("Export der Einstellungen fehlgeschlagen."), true);
}

void MainComponent::importSettingsFrom (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* user = getUserSettings();
    if (user == nullptr)
        return;

    const auto imported = settings::readSettingsImport (file);
    if (!imported.usable())
    {
        juce::Logger::writeToLog ("Einstellungen: Import abgelehnt (" +
                                  settings::describeSettingsStatus (imported.status) +
                                  "): " + file.getFileName());
        reportTransfer (settings::settingsImportRefusal (file, imported.status), true);
        return;
    }

    user->getAllProperties().addMap (imported.values);
    applyImportedSettings (*user);

    // One atomic write of the merged, clamped values through the settings writer, as every save
    // goes: it writes the values guarded and drops any older copy that arrives late. A slow disk
    // holds the window up only so long.
    const auto outcome = settings::SettingsWriter::instance().saveAndWait (
        *user, settings::SettingsWriter::messageThreadWaitMs);
    if (outcome == settings::SettingsWriter::Outcome::failed)
    {
        reportTransfer (tr ("Einstellungen übernommen, aber nicht gespeichert."), true);
        return;
    }
    if (outcome == settings::SettingsWriter::Outcome::stillRunning)
    {
        reportTransfer (tr (juce::String::fromUTF8 ("Die Einstellungen werden noch gespeichert …")), true);
        return;
    }
    auto text = tr ("Einstellungen importiert: ") + file.getFileName();
    if (!imported.keptKeys.isEmpty())
        text << " " << tr ("(Pfade, Plug-ins, Streaming und Dienst-Schlüssel blieben unverändert)");
    reportTransfer (text, false);
}

void MainComponent::applyImportedSettings (juce::PropertiesFile& user)
{
    // The same loaders as the start-up, each clamping what it reads.
    loadSettingsGroups (&user);
    settings::groupEdited (&settings::mixerKnobDetentRevision, {});
    if (libraryService != nullptr)
        libraryService->refreshAnalysisQualityBacklog();

    const int storedRenderStyle =
        settings::readWhole (user, "renderStyle", 0, 0, settings::renderStyleCount - 1);
    const int storedCompactLayout = settings::readWhole (
        user, "compactLayout", settings::compactLayout.load(), 0, settings::compactLayoutCount - 1);
    // Theme, active colours, render style, compact layout and deck view, as at start-up.
    applyLowResourceMode (true);
    applyMixerSettings (user);
    applyAudioSettings (user);
    Localisation::setUiFontScale (
        (float)settings::readNumber (user, "uiFontScale", Localisation::getUiFontScale(), 0.0, 100.0));
    if (user.containsKey ("stripWindowSeconds"))
        settings::setStripWindowSeconds (
            user.getDoubleValue ("stripWindowSeconds", settings::stripWindowSeconds.load()));

    // Written back as they are now in effect, so the file holds no value the loaders refused.
    for (auto* profile : { &waveprofile::beatProfile, &waveprofile::deckProfile,
                           &waveprofile::deckOverviewProfile, &waveprofile::miniProfile })
        profile->save (&user);
    settings::saveAllGroups (&user);
    user.setValue ("themeIndex", themeIndex);
    user.setValue ("renderStyle", storedRenderStyle);
    user.setValue ("compactLayout", storedCompactLayout);
    user.setValue ("uiFontScale", (double)Localisation::getUiFontScale());
    if (user.containsKey ("language"))
        user.setValue ("language", Localisation::languageCode (
                                       Localisation::languageIdForCode (user.getValue ("language"))));
    if (user.containsKey ("stripWindowSeconds"))
        user.setValue ("stripWindowSeconds", settings::stripWindowSeconds.load());
    for (const char* key : { "deckView", "daZoDeckView" })
        if (user.containsKey (key))
            user.setValue (key, user.getIntValue (key) == 2 ? 2 : 4);
    if (audioEngine != nullptr)
    {
        user.setValue ("mixerXfCurve", (int)audioEngine->crossfaderCurve.load());
        for (int i = 0; i < crossfaderDecks; ++i)
            user.setValue ("mixerXfAssign" + juce::String (i),
                           (int)audioEngine->crossfaderAssign[(size_t)i].load());
        for (int m = 0; m < fxUnitCount; ++m)
        {
            const auto prefix = "fx" + juce::String (m) + ".";
            auto& unit = audioEngine->getFxUnit (m);
            user.setValue (prefix + "type", (int)unit.type.load());
            user.setValue (prefix + "on", unit.on.load() != 0);
            user.setValue (prefix + "p1", (double)unit.param1.load());
            user.setValue (prefix + "p2", (double)unit.param2.load());
            user.setValue (prefix + "mix", (double)unit.mix.load());
        }
        saveAudioSettings();
    }
    if (!settings::daZoLowResMode.load())
        saveActiveColours();

    lookAndFeel.applyThemeColours();
    buildUi (false);
    resized();
    applyRenderer();
    sendLookAndFeelChange();
    applyWindowBackground (getTopLevelComponent());
    if (auto* panel = getSettingsPanel())
    {
        panel->refreshRows();
        panel->updateRowStates();
    }
}
