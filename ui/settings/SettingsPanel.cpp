/*
 * Builds the settings window and switches, lays out and refreshes its pages. Pages come in two
 * kinds: row pages share one scrolling content component filled from the rows list, while the
 * others show a hosted panel or a few direct controls. currentPage drives everything: showPage
 * sets it, updateRowStates decides what is enabled, and resized shows the matching components and
 * calls layoutRows to stack the rows. The jogwheel page keeps a single set of setting rows that is
 * rebound to the edited deck. Colour edits are collected by a timer before the owner is told.
 */
#include "ui/settings/SettingsPanel.h"

#include "install/InstallPanel.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/controllers/MidiLearnComponent.h"
#include "ui/settings/KelvoAudioControlPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/streaming/StreamingSettingsPanel.h"

namespace
{
constexpr int hostedInset = 10;
constexpr int audioPanelHeight = 126;
constexpr int audioPanelGap = 8;
constexpr int footerInsetX = 14;
constexpr int footerInsetY = 10;
constexpr int resetWidth = 130;
constexpr int resetHeight = 26;
constexpr int footerGap = 10;
constexpr int scrollBarSpace = 14;
constexpr int contentSlack = 10;
constexpr int contentBottom = 12;
constexpr float statusFontHeight = 11.0f;

// The fixed section of page 0: y and height of each item in placing order.
struct FixedPlace
{
    int y, height;
};
// These positions are absolute, so a changed height means moving every later entry and
// fixedSectionEnd, where the rows begin. For example, the design grid ends at 102 + 230 = 332 and
// the next title starts 16 px below, at 348.
constexpr FixedPlace lowResPlace{ 10, 28 };
constexpr FixedPlace deckViewPlace{ 38, 28 };
constexpr FixedPlace formTitlePlace{ 78, 22 };
constexpr FixedPlace designGridPlace{ 102, 230 };
constexpr FixedPlace formPresetTitlePlace{ 348, 22 };
constexpr FixedPlace renderBoxPlace{ 372, 26 };
constexpr FixedPlace compactTitlePlace{ 414, 22 };
constexpr FixedPlace compactBoxPlace{ 438, 26 };
constexpr FixedPlace colourPresetTitlePlace{ 480, 22 };
constexpr FixedPlace presetGridPlace{ 504, 360 };
constexpr FixedPlace coloursTitlePlace{ 878, 22 };

// Read afresh on each call, so a switch of the mode shows in the rows once updateRowStates runs
// again.
bool lowResource()
{
    return settings::daZoLowResMode.load();
}
} // namespace

SettingsPanel::SettingsPanel (int themeIndex, juce::AudioDeviceManager* deviceManager, MidiMapper* midiMapper,
                              int initialPage, int deckCount, AudioEngine* engine,
                              streaming::StreamingService* streaming, juce::PropertiesFile* settingsFile,
                              int mixerLayoutStyle, kelvo::hid::ControllerManager* controllers)
    : currentThemeIndex (themeIndex), userSettings (settingsFile)
{
    JUCE_ASSERT_MESSAGE_THREAD
    formTitle = std::make_unique<SectionTitle> (tr ("FORM/SKIN"));
    formPresetTitle = std::make_unique<SectionTitle> (tr ("FORM/SKIN-PRESETS"));
    compactTitle = std::make_unique<SectionTitle> (tr ("KOMPAKTANSICHT (KLEINE MONITORE)"));
    colourPresetTitle = std::make_unique<SectionTitle> (tr ("FARBPRESETS"));
    coloursTitle = std::make_unique<SectionTitle> (tr ("FARBEN"));

    currentPage = juce::jlimit (0, lastPage, initialPage);
    // In this mode isPageAvailable refuses both jogwheel pages, so a window asked to open on one
    // of them starts on the themes page.
    if (lowResource() && (currentPage == jogwheelPage || currentPage == ringTextPage))
        currentPage = themesPage;
    deckViewChoice.store (deckCount == 2 ? 1 : 0);
    mixerLayoutChoice.store (mixerLayoutStyle == 1 ? 1 : 0);

    // The false keeps ownership of content with this panel; the viewport must not delete a member.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    buildFixedControls();

    if (deviceManager != nullptr)
    {
        constexpr int minOutputs = 2;
        constexpr int maxOutputs = 4;
        // No inputs, between two and four outputs, no MIDI sections, channels offered as stereo
        // pairs and the advanced options not hidden behind a button.
        deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (
            *deviceManager, 0, 0, minOutputs, maxOutputs, false, false, true, false);
        translateDeviceSelectorTexts (*deviceSelector);
        // Hosted panels are added hidden; resized shows the one that belongs to the current page.
        addChildComponent (*deviceSelector);
        if (engine != nullptr)
        {
            audioControlPanel = std::make_unique<KelvoAudioControlPanel> (*engine);
            // onAudioOptionsChanged is looked up when the change happens, so the owner may set it
            // after construction.
            audioControlPanel->onChange = [this]
            {
                if (onAudioOptionsChanged != nullptr)
                    onAudioOptionsChanged();
            };
            addChildComponent (*audioControlPanel);
        }
    }

    // The optional services may be null. Their panels are then not created, which is why resized
    // tests these pointers, and the page stays empty.
    if (midiMapper != nullptr)
    {
        midiLearn = std::make_unique<MidiLearnComponent> (*midiMapper, controllers);
        midiLearn->setDeckCount (deckCount);
        addChildComponent (*midiLearn);
    }

    aboutPanel = std::make_unique<AboutPanel>();
    addChildComponent (*aboutPanel);
    installPanel = std::make_unique<InstallPanel>();
    addChildComponent (*installPanel);
    if (streaming != nullptr)
    {
        streamingPanel = std::make_unique<streaming::StreamingSettingsPanel> (*streaming, userSettings);
        addChildComponent (*streamingPanel);
    }

    designGrid = std::make_unique<DesignGrid> (*this);
    presetGrid = std::make_unique<PresetGrid> (*this);
    for (auto* item : std::initializer_list<juce::Component*>{
             formTitle.get(), designGrid.get(), formPresetTitle.get(), compactTitle.get(),
             colourPresetTitle.get(), presetGrid.get(), coloursTitle.get() })
        content.addAndMakeVisible (item);
    content.addAndMakeVisible (renderStyleBox);
    content.addAndMakeVisible (compactBox);

    // Registration order is the order on the page, so this header and its panel have to be
    // registered before the editor rows to stand above them.
    auto* ioHeader = groupHeaders.add (new GroupHeader (tr ("EIGENE THEMES / IMPORT & EXPORT")));
    registerRow (*ioHeader, themeHeaderHeight, themesPage);
    themeIoPanel = std::make_unique<ThemeIoPanel> (*this);
    registerRow (*themeIoPanel, themePanelHeight, themesPage);

    buildEditorRows();

    navList = std::make_unique<NavList> (*this);
    addAndMakeVisible (*navList);

    resetButton.setButtonText (tr ("Zurücksetzen"));
    resetButton.setTooltip (tr ("Diese Kategorie auf Standard zurücksetzen"));
    resetButton.onClick = [this] { resetCurrentPage(); };
    addAndMakeVisible (resetButton);
    statusLabel.setFont (juce::Font (statusFontHeight));
    setStatus (tr ("Änderungen wirken sofort und werden automatisch gespeichert."));
    addAndMakeVisible (statusLabel);

    buildLanguageControls();

    // setSize triggers resized, which uses navList and, on row pages, the fixed controls, so those
    // must exist by now.
    setSize (initialWidth, initialHeight);
    // resized lays out rows only on a row page; this call also hides them when the window opens on
    // another page.
    layoutRows();
    updateRowStates();
}

SettingsPanel::~SettingsPanel()
{
    // Comes first so that an open colour selector can no longer call into rows that are about to
    // be destroyed.
    closeColourCallOut();
    // A colour edit closed within the refresh delay would otherwise never be applied or saved;
    // the owner gets it once the window is gone.
    if (isTimerRunning() && onColoursChanged != nullptr)
        juce::MessageManager::callAsync (onColoursChanged);
    stopTimer();
}

//==============================================================================
void SettingsPanel::registerRow (juce::Component& row, int height, int page,
                                 std::function<bool()> enabledWhen, int deck)
{
    content.addAndMakeVisible (row);
    rows.push_back ({ &row, height, page, std::move (enabledWhen), deck });
}

void SettingsPanel::registerJogProfileRow (std::function<void (int)> rebind)
{
    // Each callback points one row at the profile of the deck it is given; selectJogSettingsDeck
    // runs them.
    jogDeckRebinders.push_back (std::move (rebind));
}

bool SettingsPanel::isRowPage (int page) noexcept
{
    // Relies on the page numbers: everything from themesPage to behaviourPage must be a row page,
    // and deckLayoutPage is named separately. A page that fails this test gets no viewport, footer
    // or reset button.
    return (page >= themesPage && page <= behaviourPage) || page == deckLayoutPage;
}

bool SettingsPanel::isPageAvailable (int page) const
{
    if (lowResource())
        return page != jogwheelPage && page != ringTextPage;
    if (page != ringTextPage)
        return true;
    // The ring text page depends on the edited deck, not on a global setting: it is available
    // while that deck's displayType is 0, so changing the deck can make it come or go.
    return settings::jogFx (settings::clampDeck (settings::jogSettingsDeck.load())).displayType.load() == 0;
}

void SettingsPanel::setStatus (const juce::String& text, bool failure)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId,
                           theme::colour (failure ? theme::accentDanger : theme::textSecondary));
}

//==============================================================================
void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    if (!isRowPage (currentPage))
        return;
    const int top = getHeight() - footerHeight;
    g.setColour (theme::colour (theme::footerBackground));
    g.fillRect (navWidth, top, getWidth() - navWidth, footerHeight);
    g.setColour (theme::colour (theme::borderSubtle));
    g.fillRect (navWidth, top, getWidth() - navWidth, 1);
}

// Also serves as the page switch: showPage calls it directly, because a new page does not change
// the size and JUCE would not call it. Each component's visibility is therefore set here on every
// run, not just its bounds.
void SettingsPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int n = juce::jmin (w, navWidth);
    const int r = w - n;
    navList->setBounds (0, 0, n, h);

    const bool rowPage = isRowPage (currentPage);
    viewport.setVisible (rowPage);
    statusLabel.setVisible (rowPage);
    resetButton.setVisible (rowPage);
    for (auto* c : std::initializer_list<juce::Component*>{ &languageCaption, &languageBox, &fontCaption,
                                                            &fontScaleBox, &languageHint })
        c->setVisible (currentPage == languagePage);

    const juce::Rectangle<int> hosted (n + hostedInset, hostedInset, juce::jmax (0, r - 2 * hostedInset),
                                       juce::jmax (0, h - 2 * hostedInset));
    auto showHosted = [&] (juce::Component* c, int page)
    {
        if (c == nullptr)
            return;
        c->setVisible (currentPage == page);
        if (currentPage == page)
            c->setBounds (hosted);
    };

    if (deviceSelector != nullptr)
        deviceSelector->setVisible (currentPage == audioPage);
    if (audioControlPanel != nullptr)
        audioControlPanel->setVisible (currentPage == audioPage);
    // The audio page is not handled by showHosted because two components share it. With the
    // control panel present, the device selector starts 126 + 8 = 134 px below the top of the
    // hosted area; without it, the selector gets the whole area.
    if (currentPage == audioPage)
    {
        auto area = hosted;
        if (audioControlPanel != nullptr)
        {
            audioControlPanel->setBounds (
                area.removeFromTop (juce::jmin (area.getHeight(), audioPanelHeight)));
            area.removeFromTop (juce::jmin (area.getHeight(), audioPanelGap));
        }
        if (deviceSelector != nullptr)
            deviceSelector->setBounds (area);
    }
    showHosted (midiLearn.get(), midiPage);
    showHosted (aboutPanel.get(), aboutPage);
    showHosted (installPanel.get(), installationPage);
    // Runs on each resize while this page is showing, not only when it is opened.
    if (currentPage == installationPage && installPanel != nullptr)
        installPanel->refreshStatus();
    showHosted (streamingPanel.get(), streamingPage);

    if (rowPage)
    {
        const int f = juce::jmin (h, footerHeight);
        // The status label takes what the button leaves: in a wide enough window it starts 14 +
        // 130 + 10 = 154 px right of the list. The jmin calls keep widths from going negative in a
        // tiny window.
        auto footer = juce::Rectangle<int> (n, h - f, r, f).reduced (footerInsetX, footerInsetY);
        const int rowHeight = juce::jmin (footer.getHeight(), resetHeight);
        resetButton.setBounds (footer.getX(), footer.getY(), juce::jmin (footer.getWidth(), resetWidth),
                               rowHeight);
        footer.removeFromLeft (juce::jmin (footer.getWidth(), resetWidth));
        footer.removeFromLeft (juce::jmin (footer.getWidth(), footerGap));
        statusLabel.setBounds (footer.getX(), footer.getY(), footer.getWidth(), rowHeight);
        // Must precede layoutRows, which derives the row width from the viewport. With 700 px
        // beside the list, the viewport gets 686 and the content 676, unless minContentWidth is
        // larger.
        viewport.setBounds (n, 0, juce::jmax (0, r - scrollBarSpace), h - f);
        layoutRows();
    }

    if (currentPage == languagePage)
    {
        constexpr int inset = 18;
        constexpr int captionHeight = 24;
        constexpr int boxWidth = 260;
        constexpr int boxHeight = 28;
        constexpr int smallGap = 8;
        constexpr int largeGap = 18;
        constexpr int hintHeight = 80;
        auto area = juce::Rectangle<int> (n, 0, r, h).reduced (inset);
        // Cuts the next strip off the top and yields less, down to nothing, when the height runs
        // out. In a tall window the language box lands at y = 18 + 24 + 8 = 50 and the font box at
        // 128.
        auto take = [&area] (int height)
        { return area.removeFromTop (juce::jmin (area.getHeight(), height)); };
        languageCaption.setBounds (take (captionHeight));
        take (smallGap);
        languageBox.setBounds (take (boxHeight).withWidth (juce::jmin (area.getWidth(), boxWidth)));
        take (largeGap);
        fontCaption.setBounds (take (captionHeight));
        take (smallGap);
        fontScaleBox.setBounds (take (boxHeight).withWidth (juce::jmin (area.getWidth(), boxWidth)));
        take (largeGap);
        languageHint.setBounds (take (hintHeight));
    }
}

//==============================================================================
juce::Array<juce::Component*> SettingsPanel::fixedSectionItems()
{
    // Leaves out lowResToggle and deckViewRow, because updateRowStates enables those two by
    // different rules.
    return { formTitle.get(),         designGrid.get(),   formPresetTitle.get(),
             &renderStyleBox,         compactTitle.get(), &compactBox,
             colourPresetTitle.get(), presetGrid.get(),   coloursTitle.get() };
}

void SettingsPanel::setFixedSectionVisible (bool visible)
{
    for (auto* c : fixedSectionItems())
        c->setVisible (visible);
    lowResToggle->setVisible (visible);
    deckViewRow->setVisible (visible);
}

void SettingsPanel::placeFixedSection (int width)
{
    auto place = [width] (juce::Component& c, FixedPlace p) { c.setBounds (rowInset, p.y, width, p.height); };
    place (*lowResToggle, lowResPlace);
    place (*deckViewRow, deckViewPlace);
    place (*formTitle, formTitlePlace);
    place (*designGrid, designGridPlace);
    place (*formPresetTitle, formPresetTitlePlace);
    place (renderStyleBox, renderBoxPlace);
    place (*compactTitle, compactTitlePlace);
    place (compactBox, compactBoxPlace);
    place (*colourPresetTitle, colourPresetTitlePlace);
    place (*presetGrid, presetGridPlace);
    place (*coloursTitle, coloursTitlePlace);
}

// Stacks the visible rows of the current page from top to bottom and sizes the content to match.
// It has to run after anything that changes the page, the viewport width, the edited deck or the
// accordion state.
void SettingsPanel::layoutRows()
{
    const int cw = juce::jmax (viewport.getWidth() - contentSlack, minContentWidth);
    const int rowWidth = cw - 2 * rowInset;

    setFixedSectionVisible (currentPage == themesPage);
    int y = pageTop;
    if (currentPage == themesPage)
    {
        placeFixedSection (rowWidth);
        y = fixedSectionEnd;
    }

    // Everything is hidden first, so rows of the previous page or of a closed accordion do not
    // linger at their old position.
    for (auto& entry : rows)
        entry.component->setVisible (false);

    auto placeEntry = [&] (const RowEntry& entry)
    {
        entry.component->setBounds (rowInset, y, rowWidth, entry.height);
        entry.component->setVisible (true);
        y += entry.height;
    };

    if (currentPage == jogwheelPage)
    {
        const int edited = settings::clampDeck (settings::jogSettingsDeck.load());
        // Headers carry their deck number, shared setting rows a negative one. With deck 1 open,
        // the order is header 0, header 1, the shared rows, then the remaining headers; when
        // collapsed, the headers simply follow one another.
        for (int d = 0; d < settings::deckCount; ++d)
        {
            for (auto& entry : rows)
                if (entry.page == jogwheelPage && entry.deck == d)
                    placeEntry (entry);
            if (jogSettingsExpanded && d == edited)
                for (auto& entry : rows)
                    if (entry.page == jogwheelPage && entry.deck < 0)
                        placeEntry (entry);
        }
    }
    else
    {
        for (auto& entry : rows)
            if (entry.page == currentPage)
                placeEntry (entry);
    }

    // The position is kept, so toggling the accordion does not throw the scrolling back to the
    // top; only showPage does that.
    content.setBounds (content.getX(), content.getY(), cw, y + contentBottom);
}

void SettingsPanel::updateRowStates()
{
    const bool low = lowResource();
    for (auto& entry : rows)
    {
        bool enabled = entry.enabledWhen != nullptr ? entry.enabledWhen() : true;
        // The low-resource mode overrides a row's own condition on these three pages.
        if (low && (entry.page == themesPage || entry.page == jogwheelPage || entry.page == ringTextPage))
            enabled = false;
        if (entry.component->isEnabled() != enabled)
        {
            entry.component->setEnabled (enabled);
            // The fade is applied to the row's direct children, and only when the state flips.
            for (auto* control : entry.component->getChildren())
                control->setAlpha (enabled ? 1.0f : settingsrows::disabledControlAlpha);
            entry.component->repaint();
        }
    }
    for (auto* c : fixedSectionItems())
    {
        c->setEnabled (!low);
        c->repaint();
    }
    // The toggle stays usable so the mode can be switched off again from this page, and the deck
    // view row is the one control here that works only while the mode is on.
    lowResToggle->setEnabled (true);
    deckViewRow->setEnabled (low);
    resetButton.setEnabled (
        !(low && (currentPage == themesPage || currentPage == jogwheelPage || currentPage == ringTextPage)));
    navList->repaint();
    content.repaint();
}

void SettingsPanel::refreshRows()
{
    for (auto* row : floatRows)
        row->refresh();
    for (auto* row : sliderRows)
        row->refresh();
    for (auto* row : toggleRows)
        row->refresh();
    for (auto* row : choiceRows)
        row->refresh();
    for (auto* row : swatchRows)
        row->repaint();
    for (auto* row : folderRows)
        row->repaint();
    for (auto* row : textRows)
        row->refresh();
    for (auto* row : stringChoiceRows)
        row->refresh();
    repaint();
    content.repaint();
}

// The subset of refreshRows for the number rows, leaving toggles, choices, swatches and text rows
// alone.
void SettingsPanel::refreshFloatRows()
{
    for (auto* row : floatRows)
        row->refresh();
    for (auto* row : sliderRows)
        row->refresh();
    repaint();
    content.repaint();
}

// Clamps the number but does not ask isPageAvailable; the list checks that before it calls.
// currentPage must be set before updateRowStates and resized, which both read it.
void SettingsPanel::showPage (int page)
{
    // A page's message ("Category reset to default", a refused theme) is about that page.
    if (const int shown = juce::jlimit (0, lastPage, page); shown != currentPage)
        setStatus (tr ("Änderungen wirken sofort und werden automatisch gespeichert."));
    currentPage = juce::jlimit (0, lastPage, page);
    updateRowStates();
    navList->repaint();
    resized();
    if (isRowPage (currentPage))
        viewport.setViewPosition (0, 0);
    repaint();
    content.repaint();
}

//==============================================================================
void SettingsPanel::jogHeaderClicked (int deck)
{
    // A click on another deck selects and opens it, even if everything was collapsed; a click on
    // the edited deck toggles it. With deck 0 open, clicking deck 1 moves the rows there and
    // clicking deck 1 again closes them.
    const int d = settings::clampDeck (deck);
    if (d != settings::clampDeck (settings::jogSettingsDeck.load()))
    {
        settings::jogSettingsDeck.store (d);
        jogSettingsExpanded = true;
        selectJogSettingsDeck();
        return;
    }
    // The rows are already bound to this deck, so a new layout is enough and no rebinding is
    // needed.
    jogSettingsExpanded = !jogSettingsExpanded;
    layoutRows();
    for (auto* header : accordionHeaders)
        header->repaint();
}

void SettingsPanel::selectJogSettingsDeck()
{
    // An open colour selector still belongs to the previous deck's profile, so it has to go before
    // the rows are rebound.
    closeColourCallOut();
    const int deck = settings::clampDeck (settings::jogSettingsDeck.load());
    settings::jogSettingsDeck.store (deck);
    // Rebinding comes before the refresh, otherwise the rows would reload the old deck's values.
    // Row states follow because conditions and the ring text page can depend on the deck.
    for (auto& rebind : jogDeckRebinders)
        rebind (deck);
    refreshRows();
    updateRowStates();
    layoutRows();
    for (auto* header : accordionHeaders)
        header->repaint();
}

void SettingsPanel::noteAutoSave()
{
    setStatus (tr ("Änderungen werden automatisch gespeichert."));
    // Restarting a running timer begins its interval anew, so a drag through many colours leads to
    // one update after the last change.
    startTimer (colourRefreshMs);
}

void SettingsPanel::timerCallback()
{
    // Makes the timer fire once per burst of edits. The owner is told first, so that the
    // look-and-feel change sent afterwards lets components pick up what it has applied.
    stopTimer();
    if (onColoursChanged != nullptr)
        onColoursChanged();
    sendLookAndFeelChange();
    repaint();
}

//==============================================================================
void SettingsPanel::showColourCallOut (std::unique_ptr<juce::ColourSelector> selector,
                                       juce::Rectangle<int> screenArea)
{
    closeColourCallOut();
    // The raw pointer must be taken before the move, which hands the selector to the call-out box.
    // Both members are weak references that turn null when the component is deleted.
    colourSelector = selector.get();
    colourCallOut = &juce::CallOutBox::launchAsynchronously (std::move (selector), screenArea, nullptr);
}

void SettingsPanel::closeColourCallOut()
{
    // The box goes asynchronously; until then its selector must reach no row.
    if (auto* selector = colourSelector.getComponent())
    {
        selector->removeAllChangeListeners();
        // This selector type also reports through its own callback, which removing the listeners
        // does not silence.
        if (auto* token = dynamic_cast<ColourRow::TokenColourSelector*> (selector))
            token->onChange = nullptr;
    }
    // The box may already have been closed by the user, in which case the reference is null and
    // there is nothing to dismiss. Calling this with no box open therefore does nothing.
    if (auto* box = colourCallOut.getComponent())
        box->dismiss();
    colourCallOut = nullptr;
    colourSelector = nullptr;
}
