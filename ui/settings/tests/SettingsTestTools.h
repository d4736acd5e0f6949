#pragma once

// Helpers for the settings window's tests: a panel with every service absent, mouse events
// delivered straight to a component, and a factory-defaults store as the main component fills it.

#include "settings/JogOptions.h"
#include "settings/SettingsStore.h"
#include "settings/WaveProfile.h"
#include "testing/TestEnvironment.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace settingstest
{
// The snapshot mode's panel: theme 0, deck count 4, mixer layout 0, every pointer null.
inline std::unique_ptr<SettingsPanel> barePanel (int page = 0, int decks = 4, int mixerLayout = 0,
                                                 juce::PropertiesFile* user = nullptr)
{
    return std::make_unique<SettingsPanel> (0, nullptr, nullptr, page, decks, nullptr, nullptr, user,
                                            mixerLayout, nullptr);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             at.toFloat(), now, 1, false);
}

// A click as the component sees it: press and release at the point.
inline void click (juce::Component& c, juce::Point<int> at,
                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (mouseAt (c, at, mods));
    c.mouseUp (mouseAt (c, at, mods));
}

// The in-memory store of every group's built-in defaults.
inline std::unique_ptr<juce::PropertiesFile> factoryDefaults()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "factory";
    options.filenameSuffix = ".defaults";
    auto store = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    waveprofile::applyBuiltInDefaults();
    for (auto* profile : { &waveprofile::beatProfile, &waveprofile::deckProfile,
                           &waveprofile::deckOverviewProfile, &waveprofile::miniProfile })
        profile->save (store.get());
    settings::saveBuiltInDefaults (store.get());
    store->setNeedsToBeSaved (false);
    return store;
}

inline std::unique_ptr<juce::PropertiesFile> userFile (const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "user";
    options.filenameSuffix = ".settings";
    return std::make_unique<juce::PropertiesFile> (
        kelvotest::freshFolder (name).getChildFile ("user.settings"), options);
}

inline bool waitFor (const std::function<bool()>& predicate, int timeoutMs = 5000)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// Puts the process-wide values a test changes back.
struct ProcessValues
{
    bool lowRes = settings::daZoLowResMode.load();
    int jogDeck = settings::jogSettingsDeck.load();
    int renderStyle = settings::renderStyle.load();
    int compact = settings::compactLayout.load();
    ~ProcessValues()
    {
        settings::daZoLowResMode.store (lowRes);
        settings::jogSettingsDeck.store (jogDeck);
        settings::renderStyle.store (renderStyle);
        settings::compactLayout.store (compact);
        for (auto& options : settings::jogFxOptions)
            options.displayType.store (0);
    }
};
} // namespace settingstest
