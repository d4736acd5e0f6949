// The controls the settings window builds itself (low-resource toggle, deck view, render style,
// compact layout, language and font size, the device selector's texts) and the per-page reset
// from the factory-defaults store.

#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValueIO.h"
#include "settings/WaveProfile.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

namespace
{
constexpr float captionFontHeight = 13.0f;
constexpr float hintFontHeight = 12.0f;

// Ids start at 1 because a juce::ComboBox uses 0 for no selection.
struct FontScaleItem
{
    int id;
    float scale;
    float upperBound; // the item shown for scales below this
};
// The bounds lie halfway between neighbouring scales, so a stored scale snaps to the nearest
// entry: 1.07 is not below 1.05 but is below 1.15, which gives id 3 (110 %). Keep the entries in
// ascending order, as the first match wins, and keep the ids in step with the items that
// buildLanguageControls adds by hand.
constexpr FontScaleItem fontScaleItems[]{
    { 1, 0.9f, 0.95f }, { 2, 1.0f, 1.05f }, { 3, 1.1f, 1.15f }, { 4, 1.2f, 1.25f }, { 5, 1.3f, 100.0f }
};
// An id, not an index: fontScaleForItem subtracts 1 to reach the 1.0 entry, which works while each
// id equals its position plus one.
constexpr int defaultFontScaleItem = 2;

// Gives the global profile behind a waveform page. Null means that the page is not one of the
// four, and resetPageFromDefaults then goes on to its own switch.
waveprofile::Profile* profileForPage (int page)
{
    switch (page)
    {
    case SettingsPanel::waveformBeatPage:
        return &waveprofile::beatProfile;
    case SettingsPanel::waveformDecksPage:
        return &waveprofile::deckProfile;
    case SettingsPanel::waveformOverviewPage:
        return &waveprofile::deckOverviewProfile;
    case SettingsPanel::waveformMiniPage:
        return &waveprofile::miniProfile;
    default:
        return nullptr;
    }
}

// Calling an empty std::function throws std::bad_function_call, hence the test before the call.
void callHook (const std::function<void()>& hook)
{
    if (hook != nullptr)
        hook();
}
} // namespace

// Builds the rows and boxes that sit directly in the scrolled content without going through
// registerRow. The owner lists toggleRows and choiceRows own the two rows; lowResToggle and
// deckViewRow are plain pointers into them and become invalid if a list is cleared. Starting
// selections are set without notification, so building the window applies nothing.
void SettingsPanel::buildFixedControls()
{
    // The row stores the new flag before it runs this action, so lowResourceToggled already reads
    // the mode that was switched to.
    lowResToggle = toggleRows.add (new ToggleRow (tr ("DaZO | LowRes - Mode"), settings::daZoLowResMode,
                                                  [this] { lowResourceToggled(); }));
    lowResToggle->toggle.setTooltip (
        tr ("Maximale Entlastung für sehr schwache PCs: flache Mixing-UI, keine Animationen, kein "
            "VFX/GPU-Rendering. Audio, Mixing, Audio-FX und Waveforms bleiben aktiv."));
    lowResToggle->infoButton.setButtonText ("i");
    lowResToggle->infoButton.setTooltip (tr ("Informationen zu diesem Leistungsmodus"));
    // The lambda captures nothing, so the message box, which stays open after this call returns,
    // holds no reference to the panel.
    lowResToggle->infoButton.onClick = []
    {
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::InfoIcon, tr ("DaZO | LowRes - Mode"),
            tr ("Für ältere und leistungsschwache Computer.\n\nKelvo reduziert automatisch die Grafiklast "
                "und "
                "schaltet aufwendige Hintergrundfunktionen aus. Dadurch läuft die App auf schwacher Hardware "
                "flüssiger und stabiler.\n\nMixing, Musik, Audioeffekte und Waveforms bleiben weiterhin "
                "verfügbar."));
    };
    lowResToggle->addAndMakeVisible (lowResToggle->infoButton);
    // ToggleRow::resized reserves space for the info button just when it is visible, and adding a
    // child does not lay out its parent, so the layout is run again by hand.
    lowResToggle->resized();
    content.addAndMakeVisible (*lowResToggle);

    // The row stores the position of the chosen text, so the order of the two texts carries the
    // meaning: position 0 is four decks, position 1 is two.
    deckViewRow = choiceRows.add (new ChoiceRow (tr ("Deck-Ansicht (DaZO)"),
                                                 { tr ("4 Decks"), tr ("2 Decks (weniger Last)") },
                                                 deckViewChoice, [this] { deckViewChanged(); }));
    deckViewRow->box.setTooltip (
        tr ("Bei zwei Decks sind Deck 3/4, FX 3/4 und deren Controller-Aktionen nicht verfügbar."));
    content.addAndMakeVisible (*deckViewRow);

    // The id is the style plus 1, and renderStyleChanged subtracts it again. The stored style is
    // clamped before it is selected, so an out-of-range number still shows an entry.
    for (int style = 0; style < settings::renderStyleCount; ++style)
        renderStyleBox.addItem (ThemeManager::renderStyleLabel (style), style + 1);
    renderStyleBox.setSelectedId (
        juce::jlimit (0, settings::renderStyleCount - 1, settings::renderStyle.load()) + 1,
        juce::dontSendNotification);
    renderStyleBox.onChange = [this] { renderStyleChanged(); };

    const char* compactTexts[]{ "Automatisch (nach Größe)", "Immer an", "Immer aus" };
    // The position in compactTexts is the mode, so the array needs at least compactLayoutCount
    // entries. A text whose translation is empty is left out, since a combo box does not accept
    // empty items; the other ids do not shift, because they come from the mode and not from the
    // number of items added.
    for (int mode = 0; mode < settings::compactLayoutCount; ++mode)
        if (const auto text = tr (compactTexts[mode]); text.isNotEmpty())
            compactBox.addItem (text, mode + 1);
    compactBox.setSelectedId (settings::compactLayout.load() + 1, juce::dontSendNotification);
    compactBox.onChange = [this] { compactLayoutChanged(); };
}

// Fills the language and font size controls. Both boxes get their selection before their onChange
// is set and without notification, so opening the window changes neither setting.
void SettingsPanel::buildLanguageControls()
{
    languageCaption.setText (tr ("Sprache") + ":", juce::dontSendNotification);
    fontCaption.setText (tr ("Schriftgröße") + ":", juce::dontSendNotification);
    for (auto* caption : { &languageCaption, &fontCaption })
    {
        caption->setFont (juce::Font (captionFontHeight));
        caption->setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
        caption->setJustificationType (juce::Justification::centredLeft);
    }
    languageHint.setText (tr ("Die Sprache wirkt sofort auf die gesamte Oberfläche."),
                          juce::dontSendNotification);
    languageHint.setFont (juce::Font (hintFontHeight));
    languageHint.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    languageHint.setJustificationType (juce::Justification::topLeft);

    const auto& languages = Localisation::languages();
    const int current = Localisation::instance().getLanguage();
    // Falls back to the first language if the current one is not in the list. Item ids are list
    // positions plus 1, while the language's own id is used for the comparison; the two numbers
    // must not be mixed up.
    int selected = 1;
    for (size_t i = 0; i < languages.size(); ++i)
    {
        const auto name = juce::String::fromUTF8 (languages[i].nativeName);
        if (name.isNotEmpty())
            languageBox.addItem (name, (int)i + 1);
        if (languages[i].id == current)
            selected = (int)i + 1;
    }
    languageBox.setSelectedId (selected, juce::dontSendNotification);
    languageBox.onChange = [this] { languageChosen(); };

    // The ids must match fontScaleItems, which turns them into scales and back.
    fontScaleBox.addItem ("90 %", 1);
    fontScaleBox.addItem ("100 % (" + tr ("Standard") + ")", 2);
    fontScaleBox.addItem ("110 %", 3);
    fontScaleBox.addItem ("120 %", 4);
    fontScaleBox.addItem ("130 %", 5);
    fontScaleBox.setSelectedId (fontScaleItemFor (Localisation::getUiFontScale()),
                                juce::dontSendNotification);
    fontScaleBox.onChange = [this] { fontScaleChosen(); };

    // These are children of the panel itself and not of the scrolled content. addChildComponent
    // leaves them hidden until they are made visible.
    for (auto* c : std::initializer_list<juce::Component*>{ &languageCaption, &languageBox, &fontCaption,
                                                            &fontScaleBox, &languageHint })
        addChildComponent (c);
}

// Returns the first entry whose bound lies above the scale. A scale exactly on a bound belongs to
// the next entry, so 1.05f gives id 3. Anything below 0.95 gives id 1, and a scale that is below
// no bound gets the last id.
int SettingsPanel::fontScaleItemFor (float scale) noexcept
{
    for (const auto& item : fontScaleItems)
        if (scale < item.upperBound)
            return item.id;
    return fontScaleItems[std::size (fontScaleItems) - 1].id;
}

// An id without an entry, such as 0 from a box with nothing selected, gives the 100 % scale.
float SettingsPanel::fontScaleForItem (int id) noexcept
{
    for (const auto& item : fontScaleItems)
        if (item.id == id)
            return item.scale;
    return fontScaleItems[defaultFontScaleItem - 1].scale;
}

//==============================================================================
void SettingsPanel::renderStyleChanged()
{
    // Turns the item id back into the style number. The panel does not store the style itself; the
    // owner gets it through the hook.
    const int style = renderStyleBox.getSelectedId() - 1;
    if (onRenderStyleChanged != nullptr)
        onRenderStyleChanged (style);
    setStatus (tr ("Form \"") + ThemeManager::renderStyleLabel (style) + tr ("\" angewendet"));
}

// As with the render style, the mode is the item id less 1 and goes to the owner, which applies
// it.
void SettingsPanel::compactLayoutChanged()
{
    const int mode = compactBox.getSelectedId() - 1;
    if (onCompactLayoutChanged != nullptr)
        onCompactLayoutChanged (mode);
    setStatus (tr ("Kompaktansicht: ") + compactBox.getText());
}

void SettingsPanel::languageChosen()
{
    const auto& languages = Localisation::languages();
    // With nothing selected the id is 0 and the index -1, which the range check below turns away.
    const int index = languageBox.getSelectedId() - 1;
    if (index < 0 || index >= (int)languages.size())
        return;
    auto& translator = Localisation::instance();
    // Choosing the language already in use does nothing, so the interface is not switched again
    // without need.
    if (languages[(size_t)index].id != translator.getLanguage())
        translator.setLanguage (languages[(size_t)index].id);
}

void SettingsPanel::fontScaleChosen()
{
    if (onFontScaleChanged != nullptr)
        onFontScaleChanged (fontScaleForItem (fontScaleBox.getSelectedId()));
}

// Low-resource mode and normal mode each remember their own deck count. The count comes from the
// mode's key, else from "deckView", else from the present choice. Switching on with daZoDeckView =
// 2 and deckView = 4 gives stored 4, view 2 and so two decks; without a daZoDeckView entry it
// stays at four. A stored number other than 2 counts as four decks.
void SettingsPanel::lowResourceToggled()
{
    int decks = deckViewChoice.load() == 1 ? 2 : 4;
    if (userSettings != nullptr)
    {
        const int stored = userSettings->getIntValue ("deckView", decks);
        const int view =
            userSettings->getIntValue (settings::daZoLowResMode.load() ? "daZoDeckView" : "deckView", stored);
        decks = view == 2 ? 2 : 4;
    }
    // Stored directly and shown through a refresh, which sends no notification, so deckViewChanged
    // and onDeckCountChanged do not run from here. The change goes out through
    // settings::onRenderChanged.
    deckViewChoice.store (decks == 2 ? 1 : 0);
    refreshRows();
    updateRowStates();
    if (midiLearn != nullptr)
        midiLearn->setDeckCount (decks);
    // Called last, so that the hook finds the deck choice, the rows and the MIDI page already
    // updated.
    callHook (settings::onRenderChanged);
}

// Runs as the deck view row's action, after the row has stored deckViewChoice. The owner's hook
// comes before the row states are updated, so that conditions depending on the deck count see the
// new one.
void SettingsPanel::deckViewChanged()
{
    const int decks = deckViewChoice.load() == 1 ? 2 : 4;
    if (midiLearn != nullptr)
        midiLearn->setDeckCount (decks);
    if (onDeckCountChanged != nullptr)
        onDeckCountChanged (decks);
    refreshRows();
    updateRowStates();
    setStatus (decks == 2 ? tr ("2-Deck-Ansicht aktiv: Deck 3/4 sind nicht verfügbar")
                          : tr ("4-Deck-Ansicht aktiv"));
}

// Walks the whole component tree and swaps known English texts by exact match. A label that has
// been translated no longer matches, so running it again does no harm. JUCE's device selector
// creates new controls when the device type changes; those start in English and need another pass.
void SettingsPanel::translateDeviceSelectorTexts (juce::Component& root)
{
    // German text and the framework's English label.
    // list_tr_texts: table
    static const std::pair<const char*, const char*> labels[]{ { "Audiogerätetyp:", "Audio device type:" },
                                                               { "Ausgang:", "Output:" },
                                                               { "Abtastrate:", "Sample rate:" },
                                                               { "Audiopuffergröße:",
                                                                 "Audio buffer size:" } };
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            const auto text = label->getText().trim();
            for (const auto& [german, english] : labels)
                if (text == english)
                    label->setText (tr (german), juce::dontSendNotification);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (child);
                 button != nullptr && button->getButtonText() == "Test")
        {
            button->setButtonText (tr ("Testen"));
        }
        translateDeviceSelectorTexts (*child);
    }
}

//==============================================================================
void SettingsPanel::resetCurrentPage()
{
    // The theme page goes through the owner's hook and does not need factoryDefaults, so it is
    // handled before the null check.
    if (currentPage == themesPage)
    {
        if (onResetDesign != nullptr)
            onResetDesign();
        currentThemeIndex = ThemeManager::defaultThemeIndex;
        // Id 1 is render style 0. The silent selection keeps renderStyleChanged from sending a
        // second change to the owner after onResetDesign.
        renderStyleBox.setSelectedId (1, juce::dontSendNotification);
        refreshFloatRows();
        designGrid->repaint();
        presetGrid->repaint();
        setStatus (tr ("Design zurückgesetzt"));
        return;
    }

    // The owner sets the store after construction. Without it no value is touched, and the user
    // gets a failure message.
    if (factoryDefaults == nullptr)
    {
        setStatus (tr ("Zurücksetzen nicht verfügbar."), true);
        return;
    }

    // The values are loaded first, then shown, and then the enabled states are worked out from
    // them; another order would leave rows showing or judging the old values.
    resetPageFromDefaults (currentPage);
    refreshRows();
    updateRowStates();
    setStatus (tr ("Kategorie auf Standard zurückgesetzt"));
}

// Loads the page's groups from the defaults into the live values and then reports each through
// groupEdited, the route an edited row takes. The load must come before its notification, because
// the hook applies whatever the values hold at that moment.
void SettingsPanel::resetPageFromDefaults (int page)
{
    auto* defaults = factoryDefaults;
    if (auto* profile = profileForPage (page))
    {
        profile->load (defaults);
        settings::groupEdited (&profile->revision, profile->onChanged);
        return;
    }

    switch (page)
    {
    case meterPage:
        settings::loadMeters (defaults);
        settings::groupEdited (&settings::metersRevision, settings::onMetersChanged);
        break;
    case fadersKnobsPage:
        settings::loadKnobs (defaults);
        settings::groupEdited (&settings::knobsRevision, settings::onKnobsChanged);
        // The detent is a group of its own with its own revision and hook, so it is loaded and
        // reported separately.
        settings::loadMixerKnobDetent (defaults);
        settings::groupEdited (&settings::mixerKnobDetentRevision, settings::onMixerKnobDetentChanged);
        break;
    case padsStemsPage:
        settings::loadPadStemColours (defaults);
        settings::groupEdited (&settings::padStemColoursRevision, settings::onPadStemColoursChanged);
        break;
    case jogwheelPage:
        settings::loadJogFx (defaults);
        settings::groupEdited (&settings::jogFxRevision, settings::onJogFxChanged);
        deckdispopts::loadAll (defaults);
        settings::groupEdited (&deckdispopts::revision, deckdispopts::onChanged);
        break;
    case ringTextPage:
        settings::loadJogRingText (defaults);
        settings::groupEdited (&settings::jogRingTextRevision, settings::onJogRingTextChanged);
        break;
    case autoMixPage:
    {
        // The group also holds the set planner's keys, which this page does not show.
        constexpr int maxAlgorithm = 1;
        constexpr int maxBlendMode = 2;
        // Just these four keys are read, instead of loading the whole group. The present value is
        // passed as the fallback, and the two numbers are given their valid range.
        settings::automixAlgorithm.store (settings::readWhole (
            *defaults, "automixAlgorithm", settings::automixAlgorithm.load(), 0, maxAlgorithm));
        settings::automixBlendMode.store (settings::readWhole (
            *defaults, "automixBlendMode", settings::automixBlendMode.load(), 0, maxBlendMode));
        settings::automixLoopAssist.store (
            settings::readFlag (*defaults, "automixLoopAssist", settings::automixLoopAssist.load()));
        settings::automixSkipTrailingSilence.store (settings::readFlag (
            *defaults, "automixSkipTrailingSilence", settings::automixSkipTrailingSilence.load()));
        settings::groupEdited (&settings::automixRevision, settings::onAutomixChanged);
        break;
    }
    case behaviourPage:
    {
        settings::loadDeckWarnSeconds (defaults);
        // A null revision means that the group has no change counter to raise here; its hook alone
        // carries the news.
        settings::groupEdited (nullptr, settings::onDeckWarnSecondsChanged);
        settings::loadSyncOffBehaviour (defaults);
        settings::groupEdited (nullptr, settings::onSyncOffBehaviourChanged);
        // The render group holds the low-resource flag, which this page does not show.
        const bool lowResourceMode = settings::daZoLowResMode.load();
        settings::loadRender (defaults);
        // Put back before the hook runs. Otherwise resetting this page could switch low-resource
        // mode on or off without its toggle being touched.
        settings::daZoLowResMode.store (lowResourceMode);
        settings::groupEdited (nullptr, settings::onRenderChanged);
        settings::loadAnalysisQuality (defaults);
        // Analysis quality is written to the user's settings here, before the panel's own hook is
        // called, and does not pass through groupEdited.
        if (userSettings != nullptr)
            settings::saveAnalysisQuality (userSettings);
        callHook (onAnalysisQualityChanged);
        settings::loadStems (defaults);
        settings::groupEdited (nullptr, settings::onStemsChanged);
        settings::loadTransport (defaults);
        settings::groupEdited (nullptr, settings::onTransportChanged);
        settings::loadRecording (defaults);
        settings::groupEdited (nullptr, settings::onRecordingChanged);
        settings::loadLibraryOverlay (defaults);
        settings::groupEdited (nullptr, settings::onLibraryOverlayChanged);
        // The page's "Waveform-Zoom" group.
        settings::loadZoom (defaults);
        settings::groupEdited (nullptr, settings::onZoomChanged);
        break;
    }
    case deckLayoutPage:
        // This page has fixed defaults: four decks and mixer layout 0. Storing the choices
        // directly runs no row action, so the MIDI page and the owner are told here, and
        // resetCurrentPage refreshes the rows afterwards.
        deckViewChoice.store (0);
        mixerLayoutChoice.store (0);
        if (midiLearn != nullptr)
            midiLearn->setDeckCount (4);
        if (onDeckCountChanged != nullptr)
            onDeckCountChanged (4);
        if (onMixerLayoutChanged != nullptr)
            onMixerLayoutChanged (0);
        break;
    // Pages without a case have nothing to load from the defaults.
    default:
        break;
    }
}
