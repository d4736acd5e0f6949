// The settings window: opening it on a page, the panel's hooks, and the look changes that only
// the main component can make (theme, render style, compact layout, font scale, design).

#include "app/MainComponent.h"
#include "audio/AudioEngine.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiMapper.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "streaming/StreamingService.h"
#include "ui/deck/DeckPanel.h"
#include "ui/look/WindowPlacement.h"
#include "ui/settings/SettingsPanel.h"

// Carries a choice made in the settings panel to the running interface and the settings file.
// openSettingsWindow wires the panel's hooks to methods of the main component, which put the new
// value into effect, store it in the user settings and rebuild the interface. Render style and
// compact layout keep two values apart: the live one, which low-resource mode overrides, and the
// stored one, which stays the user's choice. Theme changes and design presets both end in
// refreshLook, so colours, panels and window backgrounds change together. Everything that touches
// the window or the look runs on the message thread.
static_assert (MainComponent::maxThemeIndex == ThemeManager::builtInThemeCount - 1);

// Returns null when no window is open, and also when the window's content is not a SettingsPanel,
// so callers have to check the result.
SettingsPanel* MainComponent::getSettingsPanel() const
{
    if (auto* dialog = settingsDialog.getComponent())
        return dynamic_cast<SettingsPanel*> (dialog->getContentComponent());
    return nullptr;
}

// -1 stands for "no settings panel open"; otherwise this is the page the user is on now.
int MainComponent::getOpenSettingsPage() const
{
    if (auto* panel = getSettingsPanel())
        return panel->getCurrentPage();
    return -1;
}

// Deletes the window at once rather than asking it to close, and the panel it owns goes with it.
// The destructor relies on this: no page may be left when the audio engine and MIDI mapper are
// destroyed.
void MainComponent::closeSettingsWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* dialog = settingsDialog.getComponent())
        delete dialog;
    settingsDialog = nullptr;
}

// Closes an open window first, so there is at most one, and the new panel starts from the current
// theme, deck view and mixer layout.
void MainComponent::openSettingsWindow (int page)
{
    JUCE_ASSERT_MESSAGE_THREAD
    closeSettingsWindow();

    // The panel gets plain pointers to services the main component owns, and some may be null.
    // Without an audio engine there is no device manager to ask for either, hence the check.
    auto panel = std::make_unique<SettingsPanel> (
        themeIndex, audioEngine != nullptr ? &audioEngine->getDeviceManager() : nullptr, midiMapper.get(),
        page, deckView, audioEngine.get(), streamingService.get(), getUserSettings(), mixerLayoutStyle,
        controllerManager.get());

    // Each hook holds the main component weakly: the window may outlive it by a message.
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    // Wraps an action so that it runs only while the main component exists. The argument pack lets
    // one wrapper serve hooks with and without parameters: onThemeSelected (2) becomes
    // setThemeIndex (2), while onColoursChanged passes nothing on.
    auto with = [safeThis] (auto action)
    {
        return [safeThis, action] (auto... args)
        {
            if (auto* main = safeThis.getComponent())
                action (*main, args...);
        };
    };

    panel->onThemeSelected = with ([] (MainComponent& m, int index) { m.setThemeIndex (index); });
    panel->onRenderStyleChanged = with ([] (MainComponent& m, int style) { m.setRenderStyle (style); });
    panel->onCompactLayoutChanged = with ([] (MainComponent& m, int mode) { m.setCompactLayout (mode); });
    panel->onFontScaleChanged = with ([] (MainComponent& m, float scale) { m.setUiFontScale (scale); });
    panel->onDesignPresetSelected =
        with ([] (MainComponent& m, int design) { m.applyDesignPreset (design); });
    panel->onColoursChanged = with ([] (MainComponent& m) { m.refreshLook(); });
    panel->onResetDesign = with ([] (MainComponent& m) { m.applyDesignPreset (0); });
    panel->onDeckCountChanged = with ([] (MainComponent& m, int decks) { m.setDeckView (decks, true); });
    panel->onMixerLayoutChanged = with ([] (MainComponent& m, int style) { m.setMixerLayoutStyle (style); });
    panel->onAudioOptionsChanged = with ([] (MainComponent& m) { m.saveAudioSettings(); });
    // The new quality is stored only if there are user settings, but the library's backlog is
    // refreshed either way.
    panel->onAnalysisQualityChanged = with (
        [] (MainComponent& m)
        {
            if (auto* user = m.getUserSettings())
            {
                settings::saveAnalysisQuality (user);
                settings::saveInBackground (*user);
            }
            if (m.libraryService != nullptr)
                m.libraryService->refreshAnalysisQualityBacklog();
        });
    // The deck panel is looked up when the hook fires, not captured here, because rebuilding the
    // interface can replace panels while the window stays open. The same goes for the two jog
    // hooks below.
    panel->onChooseJogImage = with (
        [] (MainComponent& m, int deck)
        {
            if (auto* deckPanel = m.getDeckPanel (deck))
                deckPanel->chooseJogBackground();
        });
    panel->onSearchJogGif = with (
        [] (MainComponent& m, int deck)
        {
            if (auto* deckPanel = m.getDeckPanel (deck))
                deckPanel->openKlipySearch();
        });
    panel->onResetJogBackground = with (
        [] (MainComponent& m, int deck)
        {
            if (auto* deckPanel = m.getDeckPanel (deck))
                deckPanel->resetJogBackground();
        });
    panel->onExportSettings = with ([] (MainComponent& m) { m.exportSettings(); });
    panel->onImportSettings = with ([] (MainComponent& m) { m.importSettings(); });
    panel->factoryDefaults = factoryDefaults.get();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = tr ("Einstellungen");
    options.dialogBackgroundColour = theme::colour (theme::backgroundPanel);
    // Ownership moves to the dialog here and the local pointer becomes null, so hooks must be set
    // before this line.
    options.content.setOwned (panel.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    options.componentToCentreAround = this;
    // The dialog deletes itself when dismissed, so only a weak pointer is kept; it turns null by
    // itself.
    settingsDialog = options.launchAsync();
    if (auto* dialog = settingsDialog.getComponent())
        ui::keepOnScreen (*dialog);
}

void MainComponent::reopenSettingsAt (int page)
{
    if (settingsDialog != nullptr)
        openSettingsWindow (page);
}

//==============================================================================
void MainComponent::setThemeIndex (int index)
{
    JUCE_ASSERT_MESSAGE_THREAD
    themeIndex = juce::jlimit (0, maxThemeIndex, index);
    auto* user = getUserSettings();
    if (user != nullptr)
        user->setValue ("themeIndex", themeIndex);
    ThemeManager::applyBuiltInTheme (themeIndex);
    // The stored colours belong to the previous theme. Outside low-resource mode, refreshLook
    // writes the new theme's colours in their place.
    if (user != nullptr)
        user->removeValue ("activeColours");
    if (settings::daZoLowResMode.load())
        applyLowResourceMode();
    refreshLook();
}

// The look-and-feel takes the new colours before the panels are rebuilt, so that these are created
// with them. In low-resource mode the active colours are not saved. The settings dialog is a
// separate top-level window that the main component's own update does not reach, so its background
// is set separately.
void MainComponent::refreshLook()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (settings::daZoLowResMode.load())
        applyLowResourceMode();
    else
        saveActiveColours();
    lookAndFeel.applyThemeColours();
    buildUi (false);
    resized();
    sendLookAndFeelChange();
    applyWindowBackground (getTopLevelComponent());
    if (auto* dialog = settingsDialog.getComponent())
        applyWindowBackground (dialog);
}

void MainComponent::saveActiveColours()
{
    if (auto* user = getUserSettings())
    {
        user->setValue ("activeColours", ThemeManager::activeColoursText());
        settings::saveInBackground (*user);
    }
}

// Accepts null or a window of another kind and then does nothing, so callers can pass
// getTopLevelComponent() unchecked.
void MainComponent::applyWindowBackground (juce::Component* window)
{
    auto* document = dynamic_cast<juce::DocumentWindow*> (window);
    if (document == nullptr)
        return;
    const auto background = theme::colour (theme::backgroundPrimary);
    document->setBackgroundColour (background);
    // Opacity follows the colour's alpha: a window marked opaque must fill its whole area, which a
    // translucent background cannot do.
    document->setOpaque (background.isOpaque());
    document->repaint();
    document->sendLookAndFeelChange();
    document->repaint();
}

void MainComponent::setRenderStyle (int style)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int s = juce::jlimit (0, settings::renderStyleCount - 1, style);
    // Low-resource mode keeps its own style in effect, while the clamped choice still goes to the
    // file below. With -1 as input, s is 0: the file gets 0 and the live value is
    // lowResourceRenderStyle if the mode is on, otherwise 0.
    settings::renderStyle.store (settings::daZoLowResMode.load() ? settings::lowResourceRenderStyle : s);
    if (auto* user = getUserSettings())
    {
        user->setValue ("renderStyle", s);
        settings::saveInBackground (*user);
    }
    lookAndFeel.applyThemeColours();
    buildUi (false);
    resized();
    sendLookAndFeelChange();
}

void MainComponent::setCompactLayout (int mode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int c = juce::jlimit (0, settings::compactLayoutCount - 1, mode);
    // Live and stored values part here as in setRenderStyle. The colours are untouched, so
    // rebuilding and laying out the panels is enough.
    settings::compactLayout.store (settings::daZoLowResMode.load() ? settings::lowResourceCompactLayout : c);
    if (auto* user = getUserSettings())
    {
        user->setValue ("compactLayout", c);
        settings::saveInBackground (*user);
    }
    buildUi (false);
    resized();
}

void MainComponent::setUiFontScale (float scale)
{
    JUCE_ASSERT_MESSAGE_THREAD
    Localisation::setUiFontScale (scale);
    if (auto* user = getUserSettings())
    {
        // Reads the scale back from Localisation instead of storing the argument, so the file
        // holds the value actually in effect.
        user->setValue ("uiFontScale", (double)Localisation::getUiFontScale());
        settings::saveInBackground (*user);
    }
    buildUi (false);
    resized();
    sendLookAndFeelChange();
    if (auto* dialog = settingsDialog.getComponent())
    {
        dialog->sendLookAndFeelChange();
        dialog->repaint();
    }
}

// Sets the style directly instead of through setRenderStyle, which would rebuild the interface
// once more. The style has to be in place before setThemeIndex, whose refreshLook does the
// rebuild. An out-of-range preset picks the nearest row, so -1 gives row 0, the one the reset hook
// uses.
void MainComponent::applyDesignPreset (int preset)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& row = designPresets[juce::jlimit (0, designPresetCount - 1, preset)];
    const int style = juce::jlimit (0, settings::renderStyleCount - 1, row.renderStyle);
    settings::renderStyle.store (style);
    if (auto* user = getUserSettings())
    {
        user->setValue ("renderStyle", style);
        settings::saveInBackground (*user);
    }
    setThemeIndex (row.themeIndex);
}
