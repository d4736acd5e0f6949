/*
 * Builds one scrolling studio page with visual cards, preview, code editor, output tiles,
 * parameters and show timeline, followed by a mapping editor and a show editor, and keeps it in
 * step with the engine, the repository and a show session. The constructor wires the widgets'
 * callbacks, moves the widgets onto the page and leaves the two large editors to a later message.
 * The layout pass stores the page's areas, which the panel painting and the section buttons then
 * reuse. A timer follows displays, outputs, thumbnails and the running show. Teardown cuts the
 * session's callbacks before it stops a show and frees editors and tiles.
 */
#include "vfx/workspace/VfxLiveWorkspace.h"

#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/KnobKind.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/show/ShowNames.h"
#include "vfx/workspace/VfxMappingWorkspace.h"
#include "vfx/workspace/VfxMiniLivePanel.h"

namespace vfx
{
namespace
{
// Alphas are out of 255, so 0x38 (56) lets about 22 percent of the colour through, 0x57 (87) about
// 34, 0x75 (117) about 46 and 0x6b (107) about 42.
constexpr juce::uint8 accentButtonAlpha = 0x38;
constexpr juce::uint8 buttonOnAlpha = 0x57;
constexpr juce::uint8 columnFillAlpha = 0x75;
constexpr juce::uint8 sectionFillAlpha = 0x6b;
constexpr int sectionButtonWidth = 84;
constexpr int sectionButtonGap = 4;
constexpr int minShowNameWidth = 120;

juce::Colour token (const theme::ColourToken& t)
{
    return theme::colour (t);
}

// Takes at most what is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int amount)
{
    // The clamp also turns a negative amount into 0. With 10 pixels left a request for 25 returns
    // 10 and leaves r empty, so later cuts from r give empty rectangles instead of negative sizes.
    return r.removeFromTop (juce::jlimit (0, r.getHeight(), amount));
}
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromLeft (juce::jlimit (0, r.getWidth(), amount));
}
juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromRight (juce::jlimit (0, r.getWidth(), amount));
}
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& r, int amount)
{
    return r.removeFromBottom (juce::jlimit (0, r.getHeight(), amount));
}
// Insets both sides but stops at the centre: 8 off each side of a 10 wide rectangle becomes 5,
// leaving width 0 rather than -6. A negative inset counts as 0, so the result never grows.
juce::Rectangle<int> reduced (juce::Rectangle<int> r, int dx, int dy)
{
    dx = juce::jmin (dx, r.getWidth() / 2);
    dy = juce::jmin (dy, r.getHeight() / 2);
    return r.reduced (juce::jmax (0, dx), juce::jmax (0, dy));
}
} // namespace

// Colours are copied into the slider as values, so a theme change reaches it only when this runs
// again, which applyColours does for the duration slider.
void styleSlimSlider (juce::Slider& slider)
{
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    slider.setColour (juce::Slider::trackColourId, token (theme::accentPrimary));
    slider.setColour (juce::Slider::backgroundColourId, token (theme::borderSubtle));
    slider.setColour (juce::Slider::textBoxTextColourId, token (theme::textPrimary));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
}

// The page's owner supplies the painting through onPaint; until it is set, a plain background fill
// keeps the page opaque.
void VfxStudioPage::paint (juce::Graphics& g)
{
    if (onPaint != nullptr)
        onPaint (g);
    else
        g.fillAll (token (theme::backgroundPrimary));
}

VfxLiveWorkspace::VfxLiveWorkspace (VfxEngine& e, const DisplayProvider& d, const juce::File& showsFolder)
    : engine (e), displays (d),
      session (
          *e.outputManager, e.repository.get(),
          showsFolder != juce::File() ? showsFolder : VfxMiniLivePanel::defaultShowsFolder(),
          [this] { return clock(); }, d)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The providers capture only the engine, which outlives every page.
    auto* visuals = &engine;
    // The destructor leaves this and the feature provider installed on the output manager, so
    // neither may capture this: they can be called after the page is gone.
    engine.outputManager->setSceneSync ([visuals] (VisualScene& scene)
                                        { visuals->syncSceneWithRepository (scene); });
    engine.outputManager->setFeatureProvider ([visuals] { return visuals->getFeatureSnapshot(); });
    featureProvider = [visuals] { return visuals->getFeatureSnapshot(); };
    editorPreview.setFeatureProvider (featureProvider);
    thumbnailPreview.setFeatureProvider (featureProvider);
    addAndMakeVisible (thumbnailPreview);

    addSectionLabel (visualsLabel, tr ("VISUALS"));
    addSectionLabel (previewLabel, tr ("VORSCHAU · ÜBERGANG"));
    addSectionLabel (outputsLabel, tr ("AUSGÄNGE · MONITORE"));
    addSectionLabel (liveSettingsLabel, tr ("LIVE-EINSTELLUNGEN"));
    addSectionLabel (codeLabel, tr ("SHADER-CODE"));
    titleLabel.setText (tr ("VFX STUDIO · ALL-IN-ONE"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);
    showNameLabel.setText (tr ("Live-Show"), juce::dontSendNotification);
    showNameLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (showNameLabel);

    // The section number is captured by value and goes to showSection: 0 is the top of the page, 1
    // the mapping area, 2 the show area.
    const auto sectionButton =
        [this] (juce::TextButton& button, const juce::String& caption, const juce::String& tip, int section)
    {
        button.setButtonText (caption);
        button.setTooltip (tip);
        addStyledButton (button, false);
        button.onClick = [this, section] { showSection (section); };
    };
    sectionButton (createSectionButton, tr ("ERSTELLEN"),
                   tr ("Shader, Vorschau und Live-Parameter bearbeiten"), 0);
    sectionButton (mappingSectionButton, tr ("MAPPING"),
                   tr ("Ausgänge und Projektionskalibrierung im Studio anzeigen"), 1);
    sectionButton (showSectionButton, tr ("SHOW"), tr ("Show-Timeline im großen Editor öffnen"), 2);

    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), token (theme::textSecondary));
    searchField.onTextChange = [this] { rebuildCards(); };
    addAndMakeVisible (searchField);
    // The false keeps ownership here: the container is a member, and a viewport that deleted it
    // would free it a second time. The other viewports are set up the same way.
    cardViewport.setViewedComponent (&cardContainer, false);
    cardViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (cardViewport);

    addAndMakeVisible (editorPreview);
    shaderEditor.onCompile = [this] (const juce::String& text) { compileForPreview (text); };
    shaderEditor.onSaveAndGoLive = [this] (const juce::String& text) { saveVisual (text, true); };
    shaderEditor.onSave = [this] (const juce::String& text) { saveVisual (text, false); };
    shaderEditor.onSaveAs = [this] (const juce::String& text) { showSaveAsDialog (text); };
    addAndMakeVisible (shaderEditor);
    // The inspector hands over its whole list, which replaces the stored one before
    // applyEditorState runs. The order matters, as applying first would still work with the
    // previous values.
    parameterInspector.onParametersChanged = [this] (std::vector<StaticUniform> list)
    {
        staticUniforms = std::move (list);
        applyEditorState();
    };
    parameterInspector.onConstantsChanged = [this] (std::vector<double> values)
    {
        constantValues = std::move (values);
        applyEditorState();
    };
    parameterInspector.onSavePreset = [this] (juce::String name) { saveCurrentPreset (name); };
    parameterInspector.onLoadPreset = [this] (juce::String id) { loadPreset (id); };
    parameterInspector.onDeletePreset = [this] (juce::String id) { deletePreset (id); };
    addAndMakeVisible (parameterInspector);

    transitionLabel.setText (tr ("Übergang"), juce::dontSendNotification);
    durationLabel.setText (tr ("Dauer"), juce::dontSendNotification);
    addAndMakeVisible (transitionLabel);
    addAndMakeVisible (durationLabel);
    // Item ids start at 1 because a ComboBox reserves 0 for no selection. An item's index in
    // transitionNames is therefore its id minus 1, and the id 2 selected below is the second name.
    transitionBox.addItemList (transitionNames(), 1);
    transitionBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (transitionBox);
    durationSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    durationSlider.setRange (0.0, durationMaxMs, durationStepMs);
    durationSlider.setValue (durationDefaultMs, juce::dontSendNotification);
    durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, durationBoxMin, durationBoxHeight);
    durationSlider.setTextValueSuffix (tr (" ms"));
    addAndMakeVisible (durationSlider);
    takeButton.setButtonText (tr ("▶ Übernehmen"));
    takeButton.onClick = [this] { takeToOutput(); };
    addStyledButton (takeButton, true);
    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);
    tileViewport.setViewedComponent (&tileContainer, false);
    tileViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (tileViewport);
    detectButton.setButtonText (tr ("⟲ Erkennen"));
    detectButton.setTooltip (
        tr ("Monitore neu erkennen und Display-Nummern auf den echten Bildschirmen anzeigen"));
    // Tiles are rebuilt before the numbers are shown, so that the numbering on the screens belongs
    // to the monitors found just now.
    detectButton.onClick = [this]
    {
        rebuildTiles();
        identifyMonitors();
    };
    addStyledButton (detectButton, false);
    infoLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (infoLabel);

    showGeneratorButton.setTooltip (
        tr ("Show-Generator: Shader-Ablauf mit Dauer, Übergängen, Ziel-Monitor und Loop"));
    showGeneratorButton.onClick = [this] { showSection (2); };
    addStyledButton (showGeneratorButton, false);
    playButton.setButtonText (tr ("▶ Abspielen"));
    addStyledButton (playButton, true);
    stopButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xa0"));
    stopButton.setTooltip (tr ("Show stoppen"));
    addStyledButton (stopButton, false);
    addSceneButton.setButtonText (tr ("+ Szene"));
    addStyledButton (addSceneButton, true);
    // One button both starts and stops, decided by the session's state at the click. The strip is
    // refreshed at once, so the caption and the playing mark don't wait for another event.
    playButton.onClick = [this]
    {
        if (session.isPlaying())
            session.stopShow();
        else
            session.startShow();
        refreshShowStrip();
    };
    stopButton.onClick = [this] { session.stopShow(); };
    // currentScriptId is read at the click, not when the callback is set, so the node gets the
    // visual that is selected at that moment.
    addSceneButton.onClick = [this] { addShaderNode (currentScriptId); };
    addSectionLabel (timelineLabel, tr ("SHOW-TIMELINE"));
    timelineViewport.setViewedComponent (&timelineStrip, false);
    timelineViewport.setScrollBarsShown (false, true);
    addAndMakeVisible (timelineViewport);
    // The strip gets a pointer to the member itself, so it sees edits to the show without being
    // handed a new copy. refreshShowStrip is still needed after an edit, since the strip's width
    // depends on the item count.
    timelineStrip.getShow = [this] { return &currentShow; };
    timelineStrip.getThumbnail = [this] (const PlaylistItem& item) { return showItemThumbnail (item); };
    timelineStrip.onAddClicked = [this] { addShaderNode (currentScriptId); };
    timelineStrip.isFailing = [this] (const PlaylistItem& item) { return session.nodeFails (item); };
    // Any index is remembered, but a visual is selected only for an existing item that names a
    // script. With 3 items, index 3 or -1 changes selectedNode and nothing else.
    timelineStrip.onNodeClicked = [this] (int index)
    {
        selectedNode = index;
        if (juce::isPositiveAndBelow (index, (int)currentShow.items.size()) &&
            currentShow.items[(size_t)index].scriptId.isNotEmpty())
            selectVisual (currentShow.items[(size_t)index].scriptId);
    };
    timelineStrip.onNodeDoubleClicked = [this] { showSection (2); };
    showNameLabel.setText (currentShow.name, juce::dontSendNotification);
    // Changes arrive in changeListenerCallback. The destructor must take this listener off again,
    // as the repository belongs to the engine and outlives the page.
    engine.repository->addChangeListener (this);
    addSectionLabel (savedShowsLabel, tr ("GESPEICHERTE SHOWS"));
    savedShowsViewport.setViewedComponent (&savedShowsContainer, false);
    savedShowsViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (savedShowsViewport);

    showPictures.visualPicture = [this] (const juce::String& id) { return thumbnailFor (id); };
    // Pictures can arrive before the show editor has been created, hence the null check; the strip
    // exists from the start.
    showPictures.onPictureArrived = [this]
    {
        timelineStrip.repaint();
        if (showEditor != nullptr)
            showEditor->repaint();
    };
    wireShowSession();

    // This has to follow the addAndMakeVisible calls above. They put the widgets on the workspace,
    // and running one of them later would pull its widget off the scrolling page again.
    prepareUnifiedPage();
    refreshSavedShows();
    rebuildCards();
    rebuildTiles();
    refreshShowStrip();
    // Runs after the styling helpers and overrides part of what they set: a plain button's
    // backgroundPanel fill, for example, becomes buttonIdle here.
    applyColours();

    // The two large editors are built from the message loop, after this constructor has returned.
    // The page may be deleted before that message is handled; the weak reference is then null and
    // nothing is built.
    const juce::WeakReference<VfxLiveWorkspace> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* self = weak.get())
                self->ensureSectionEditors();
        });
    startTimerHz (tickHz);
}

// Order matters here: first the sources of calls (timer, repository, session) are cut off, then
// the show is stopped, and only then are the widgets those calls would touch destroyed.
VfxLiveWorkspace::~VfxLiveWorkspace()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    engine.repository->removeChangeListener (this);
    // Nothing here is told about the show any more. A running show has no controls left once
    // its window is gone: it stops, so that no display stays claimed (and saved as on) for it.
    session.onStatus = nullptr;
    session.onNodesRebuilt = nullptr;
    session.onSelectNode = nullptr;
    session.onSavedShowsChanged = nullptr;
    session.onShowRowButtons = nullptr;
    session.onPlayState = nullptr;
    session.onVisualSent = nullptr;
    session.onOutputsChanged = nullptr;
    session.sourceFails = nullptr;
    // The callbacks above must already be empty at this point, or stopping could report into a
    // page that is being taken down.
    if (session.isPlaying())
        session.stopShow();
    // The editor was built on *showHost, so it is destroyed explicitly while that host still
    // exists, whatever the order of the members.
    showEditor.reset();
    showRows.clear();
    // Previews detach their contexts in their destructors; the tiles' go first.
    tiles.clear();
    identifyWindows.clear();
}

void VfxLiveWorkspace::addSectionLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, token (theme::textSecondary));
    label.setFont (juce::Font (11.0f, juce::Font::bold));
    addAndMakeVisible (label);
}

// Unlike addSectionLabel this adds straight to the scrolling page, so these headers need no entry
// in the list in prepareUnifiedPage. The font is larger too, 15 against 11.
void VfxLiveWorkspace::addSectionHeader (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, token (theme::textSecondary));
    label.setFont (juce::Font (15.0f, juce::Font::bold));
    studioPage.addAndMakeVisible (label);
}

// Sets only the normal colours and makes the button a child of the workspace; the colours of the
// toggled state come from applyColours.
void VfxLiveWorkspace::addStyledButton (juce::TextButton& button, bool accent)
{
    if (accent)
    {
        button.setColour (juce::TextButton::buttonColourId,
                          token (theme::accentPrimary).withAlpha (accentButtonAlpha));
        button.setColour (juce::TextButton::textColourOffId, token (theme::accentPrimary));
    }
    else
    {
        button.setColour (juce::TextButton::buttonColourId, token (theme::backgroundPanel));
        button.setColour (juce::TextButton::textColourOffId, token (theme::textPrimary));
    }
    addAndMakeVisible (button);
}

// Adding a component to a new parent takes it off the old one, so this loop moves the widgets from
// the workspace to the page. The title, show name, info label and section buttons are left out on
// purpose of the layout: they sit in the header, which doesn't scroll. A new page widget must be
// listed here, or its page coordinates would be applied to the workspace.
void VfxLiveWorkspace::prepareUnifiedPage()
{
    studioPage.onPaint = [this] (juce::Graphics& g) { paintPage (g); };
    pageViewport.setViewedComponent (&studioPage, false);
    pageViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (pageViewport);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &visualsLabel,    &previewLabel,     &codeLabel,           &outputsLabel,    &liveSettingsLabel,
             &transitionLabel, &durationLabel,    &searchField,         &cardViewport,    &editorPreview,
             &shaderEditor,    &transitionBox,    &durationSlider,      &takeButton,      &statusLabel,
             &tileViewport,    &detectButton,     &parameterInspector,  &savedShowsLabel, &savedShowsViewport,
             &timelineLabel,   &timelineViewport, &showGeneratorButton, &playButton,      &stopButton,
             &addSceneButton })
        studioPage.addAndMakeVisible (c);
    addSectionHeader (mappingHeader, tr ("MAPPING · AUSGÄNGE UND PROJEKTION"));
    addSectionHeader (showHeader, tr ("SHOW-GENERATOR"));
}

// Safe to call repeatedly, as each editor is built only while its pointer is null. The host comes
// before the editor that is constructed from it. The closing layout gives new editors their
// bounds, because earlier layout passes skipped them while they were null.
void VfxLiveWorkspace::ensureSectionEditors()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (mappingWorkspace == nullptr)
    {
        mappingWorkspace = std::make_unique<VfxMappingWorkspace> (engine, displays);
        studioPage.addAndMakeVisible (*mappingWorkspace);
    }
    if (showEditor == nullptr)
    {
        if (showHost == nullptr)
            showHost = std::make_unique<ShowHost> (*this);
        showEditor = std::make_unique<ShowEditorContent> (*showHost);
        studioPage.addAndMakeVisible (*showEditor);
    }
    resized();
}

// The editors are ensured first because that call also lays out the page, so mappingArea and
// showArea are current when they are read. Any other section number scrolls to the top.
void VfxLiveWorkspace::showSection (int section)
{
    ensureSectionEditors();
    int target = 0;
    if (section == 1)
        target = mappingArea.getY();
    else if (section == 2)
        target = showArea.getY();
    // Works with the page's offset, which is 0 at the top and negative further down. With a view
    // 800 high and a page of 2000, lowest is -1200, so a target of 1500 ends at scroll position
    // 1200. A page shorter than the view gives lowest 0 and stays at the top.
    const int lowest = juce::jmin (0, pageViewport.getHeight() - studioPage.getHeight());
    const int y = juce::jlimit (lowest, 0, -target);
    pageViewport.setViewPosition (0, -y);
}

// Components keep colours as values, so each one has to be set again after a theme change. A
// widget that gets its own token colours belongs in here as well as in its setup, or it keeps the
// old theme's colours.
void VfxLiveWorkspace::applyColours()
{
    for (auto* b : { &takeButton, &playButton, &addSceneButton })
    {
        b->setColour (juce::TextButton::buttonColourId,
                      token (theme::accentPrimary).withAlpha (accentButtonAlpha));
        b->setColour (juce::TextButton::buttonOnColourId,
                      token (theme::accentPrimary).withAlpha (buttonOnAlpha));
        b->setColour (juce::TextButton::textColourOffId, token (theme::accentPrimary));
        b->setColour (juce::TextButton::textColourOnId, token (theme::textPrimary));
    }
    for (auto* b : { &detectButton, &stopButton, &showGeneratorButton, &createSectionButton,
                     &mappingSectionButton, &showSectionButton })
    {
        b->setColour (juce::TextButton::buttonColourId, token (theme::buttonIdle));
        b->setColour (juce::TextButton::buttonOnColourId,
                      token (theme::accentPrimary).withAlpha (buttonOnAlpha));
        b->setColour (juce::TextButton::textColourOffId, token (theme::textPrimary));
        b->setColour (juce::TextButton::textColourOnId, token (theme::textPrimary));
    }
    searchField.setColour (juce::TextEditor::backgroundColourId, token (theme::insetBox));
    searchField.setColour (juce::TextEditor::textColourId, token (theme::textPrimary));
    searchField.setColour (juce::TextEditor::outlineColourId, token (theme::borderSubtle));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, token (theme::accentPrimary));
    // The placeholder's colour is handed over together with its text, so the text has to be passed
    // again to change the colour.
    searchField.setTextToShowWhenEmpty (tr ("Suchen …"), token (theme::textSecondary));
    transitionBox.setColour (juce::ComboBox::backgroundColourId, token (theme::insetBox));
    styleSlimSlider (durationSlider);
    titleLabel.setColour (juce::Label::textColourId, token (theme::textPrimary));
    for (auto* l : { &showNameLabel, &infoLabel, &visualsLabel, &previewLabel, &codeLabel, &outputsLabel,
                     &liveSettingsLabel, &transitionLabel, &durationLabel, &mappingHeader, &showHeader,
                     &timelineLabel, &savedShowsLabel })
        l->setColour (juce::Label::textColourId, token (theme::textSecondary));
    statusLabel.setColour (juce::Label::textColourId, token (theme::accentPrimary));
    for (auto* v : { &timelineViewport, &pageViewport })
    {
        v->getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, token (theme::borderSubtle));
        v->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, token (theme::borderSubtle));
    }
    timelineStrip.repaint();
    studioPage.repaint();
}

// Setting colours triggers colourChanged and not this method, so calling applyColours from here
// does not loop.
void VfxLiveWorkspace::lookAndFeelChanged()
{
    applyColours();
    repaint();
}

// Paints only the fixed header and the ground behind the page; the scrolling part is drawn by
// paintPage.
void VfxLiveWorkspace::paint (juce::Graphics& g)
{
    g.fillAll (token (theme::backgroundPrimary));
    g.setColour (token (theme::backgroundPanel));
    g.fillRect (headerArea);
    g.setColour (token (theme::borderSubtle));
    // The border is the header's own last pixel row: with a bottom edge at 40 it lies at y 39.
    // Before the first layout the header is empty and no line is drawn.
    if (!headerArea.isEmpty())
        g.fillRect (headerArea.getX(), headerArea.getBottom() - 1, headerArea.getWidth(), 1);
}

// Called through studioPage.onPaint, so g and the stored areas are both in page coordinates.
void VfxLiveWorkspace::paintPage (juce::Graphics& g)
{
    g.fillAll (token (theme::backgroundPrimary));
    const float radius = theme::value (theme::cornerRadius);
    const auto panel = [&] (juce::Rectangle<int> r, juce::uint8 alpha)
    {
        // Areas are empty before the first layout, and a column can be squeezed to nothing; an
        // outline one pixel smaller would then have a negative size.
        if (r.isEmpty())
            return;
        g.setColour (token (theme::backgroundPanel).withAlpha (alpha));
        g.fillRoundedRectangle (r.toFloat(), radius);
        g.setColour (token (theme::borderSubtle));
        g.drawRoundedRectangle (
            r.toFloat()
                .translated (0.5f, 0.5f)
                .withSizeKeepingCentre ((float)r.getWidth() - 1.0f, (float)r.getHeight() - 1.0f),
            radius, 1.0f);
    };
    for (const auto& column : columnAreas)
        panel (column, columnFillAlpha);
    for (const auto& r : { timelineArea, mappingArea, showArea })
        panel (r, sectionFillAlpha);
}

// Lays out in dependency order: header, page size, timeline, columns, then the areas below. Each
// block cuts strips off a shrinking rectangle, so the order of the cuts is the order on screen,
// and swapping two lines moves widgets.
void VfxLiveWorkspace::resized()
{
    thumbnailPreview.setBounds (0, 0, 4, 4);
    auto area = getLocalBounds();
    headerArea = takeTop (area, headerHeight);
    {
        auto header = reduced (headerArea, 10, 5);
        titleLabel.setBounds (takeLeft (header, 270));
        takeLeft (header, 8);
        // For a header 702 wide at this point, the info label gets 702 / 3 = 234 and 468 remain.
        // The buttons need 3 * 84 + 3 * 4 = 264, which leaves the name 204, above its minimum of
        // 120, so they are shown.
        const int r = header.getWidth();
        infoLabel.setBounds (takeRight (header, juce::jlimit (170, 310, r / 3)));
        // The section buttons take the right end of the name's place while it keeps some room.
        const int buttons = 3 * sectionButtonWidth + 3 * sectionButtonGap;
        const bool room = header.getWidth() - buttons >= minShowNameWidth;
        // Cut from the right, so the show button comes first and ends up outermost. All three are
        // shown or hidden together; when hidden they take no width and the name keeps it.
        for (auto* b : { &showSectionButton, &mappingSectionButton, &createSectionButton })
        {
            b->setVisible (room);
            if (room)
            {
                takeRight (header, sectionButtonGap);
                b->setBounds (takeRight (header, sectionButtonWidth));
            }
        }
        showNameLabel.setBounds (header);
    }
    pageViewport.setBounds (area);

    const int vw = pageViewport.getMaximumVisibleWidth();
    const int vh = pageViewport.getMaximumVisibleHeight();
    // The page never gets smaller than its minimum size. In a smaller window it is larger than the
    // view and scrolls vertically instead of squeezing its contents.
    const int cw = juce::jmax (vw, minPageWidth);
    const int ch = juce::jmax (vh, minTopHeight);
    mappingArea = { 8, ch + 12, cw - 16, mappingHeight };
    showArea = { 8, ch + 744, cw - 16, showAreaHeight };
    studioPage.setSize (cw, ch + pageExtraHeight);
    // The viewport's visible width follows the page's height (scroll bar); settle it once.
    if (pageViewport.getMaximumVisibleWidth() != vw)
    {
        // The second pass settles because the page's height doesn't depend on the width and there
        // is no horizontal scroll bar, so the same height is set again. The return matters: the
        // rest of the outer call would otherwise lay out with the outdated vw.
        resized();
        return;
    }

    topArea = { 0, 0, cw, ch };
    auto top = topArea;
    // The timeline takes a quarter of the top part, between 176 and 224 pixels: 800 gives 200,
    // while 1000 would give 250 and is held at 224.
    timelineArea = reduced (takeBottom (top, juce::jlimit (176, 224, ch * 25 / 100)), 8, 5);
    {
        auto band = reduced (timelineArea, 9, 7);
        auto row = takeTop (band, 25);
        timelineLabel.setBounds (takeLeft (row, 150));
        showGeneratorButton.setButtonText (tr ("Zum Show-Generator"));
        showGeneratorButton.setBounds (takeRight (row, 132));
        takeRight (row, 6);
        addSceneButton.setBounds (takeRight (row, 86));
        takeRight (row, 6);
        stopButton.setBounds (takeRight (row, 34));
        takeRight (row, 4);
        playButton.setBounds (takeRight (row, 102));
        takeTop (band, 5);
        timelineViewport.setBounds (band);
    }
    // Called after the timeline viewport has its bounds, because the strip's size is derived from
    // the viewport's visible area.
    refreshShowStrip();

    auto columns = reduced (top, 8, 6);
    // B is the full width and U what remains after three gaps of 8, kept at 1 or more. With B =
    // 1584, U is 1560 and the first three columns get 327, 452 and 405, leaving 376 for the last.
    // That one has no limits of its own: it takes all surplus on wide pages and is the first to
    // shrink on narrow ones.
    const int B = columns.getWidth();
    const int U = juce::jmax (B - 24, 1);
    columnAreas[0] = takeLeft (columns, juce::jmin (B, juce::jlimit (220, 350, U * 21 / 100)));
    takeLeft (columns, 8);
    columnAreas[1] = takeLeft (columns, juce::jlimit (270, 500, U * 29 / 100));
    takeLeft (columns, 8);
    columnAreas[2] = takeLeft (columns, juce::jlimit (300, 540, U * 26 / 100));
    takeLeft (columns, 8);
    columnAreas[3] = columns;

    {
        auto c = reduced (columnAreas[0], 10, 8);
        visualsLabel.setBounds (takeTop (c, 16));
        searchField.setBounds (takeTop (c, 28));
        takeTop (c, 8);
        cardViewport.setBounds (c);
        // Needs the viewport's new bounds, so it comes after setBounds; layoutSavedShows and
        // layoutTiles follow their viewports for the same reason.
        layoutCards();
    }
    {
        auto c = reduced (columnAreas[1], 10, 8);
        previewLabel.setBounds (takeTop (c, 16));
        takeTop (c, 6);
        const int rest = c.getHeight();
        // The preview takes 54 percent of the remaining height, at least 140, but never more than
        // there is: 500 gives 270, 200 gives 140 and 100 gives 100.
        editorPreview.setBounds (takeTop (c, juce::jmin (rest, juce::jmax ((int)(rest * 0.54), 140))));
        takeTop (c, 8);
        takeButton.setBounds (takeTop (c, 32));
        takeTop (c, 8);
        // The two captions share a width that holds the longer of them (a language's "Dauer"
        // may be three times as long), up to half the row.
        const auto captionWidth = [] (const juce::Label& label)
        {
            return juce::roundToInt (label.getFont().getStringWidthFloat (label.getText())) +
                   label.getBorderSize().getLeftAndRight() + 2;
        };
        // The upper limit is raised to transitionCaptionMin where half the row is smaller, since
        // jlimit requires its lower limit not to exceed the upper one. The box width below is
        // limited in the same way.
        const int captions =
            juce::jlimit (transitionCaptionMin, juce::jmax (transitionCaptionMin, c.getWidth() / 2),
                          juce::jmax (captionWidth (transitionLabel), captionWidth (durationLabel)));
        auto row = takeTop (c, 26);
        transitionLabel.setBounds (takeLeft (row, captions));
        transitionBox.setBounds (row);
        takeTop (c, 5);
        row = takeTop (c, 26);
        durationLabel.setBounds (takeLeft (row, captions));
        // The value box holds the longest value with its unit whole: Thai writes the unit as a
        // word ("800 มิ…" in a box made for " ms"), up to half the row.
        if (auto* valueBox = durationValueBox())
        {
            const auto font = valueBox->getLookAndFeel().getLabelFont (*valueBox);
            // getTextFromValue includes the unit suffix, so the largest duration is measured as it
            // is displayed. Rounding up keeps a fraction of a pixel from clipping the text.
            const int widest =
                (int)std::ceil (font.getStringWidthFloat (durationSlider.getTextFromValue (durationMaxMs))) +
                valueBox->getBorderSize().getLeftAndRight() + durationBoxSpare;
            const int box =
                juce::jlimit (durationBoxMin, juce::jmax (durationBoxMin, row.getWidth() / 2), widest);
            // Changing the text box style makes the slider recreate its value label. It is
            // therefore done only when the width differs, which spares a value being typed, and
            // valueBox must not be used after it.
            if (durationSlider.getTextBoxWidth() != box)
                durationSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, box, durationBoxHeight);
        }
        durationSlider.setBounds (row);
        takeTop (c, 5);
        statusLabel.setBounds (takeTop (c, 20));
        takeTop (c, 6);
        savedShowsLabel.setBounds (takeTop (c, 14));
        takeTop (c, 4);
        savedShowsViewport.setBounds (c);
        layoutSavedShows();
    }
    {
        auto c = reduced (columnAreas[2], 6, 8);
        codeLabel.setBounds (reduced (takeTop (c, 16), 4, 0));
        takeTop (c, 5);
        shaderEditor.setBounds (c);
    }
    {
        auto c = reduced (columnAreas[3], 10, 8);
        takeRight (c, 4);
        auto row = takeTop (c, 20);
        detectButton.setBounds (takeRight (row, 108));
        takeTop (row, 2);
        outputsLabel.setBounds (row);
        takeTop (c, 6);
        const int rest = c.getHeight();
        // Tiles get 42 percent of the height, at least 116 and at most what is there: 600 gives
        // 252, 200 gives 116. The parameter inspector takes whatever is left.
        tileViewport.setBounds (takeTop (c, juce::jmin (rest, juce::jmax (rest * 42 / 100, 116))));
        layoutTiles();
        takeTop (c, 8);
        liveSettingsLabel.setBounds (takeTop (c, 14));
        takeTop (c, 4);
        parameterInspector.setBounds (c);
    }
    {
        auto m = reduced (mappingArea, 4, 4);
        mappingHeader.setBounds (takeTop (m, 22));
        takeTop (m, 4);
        // Both editors are still null during the first layouts; ensureSectionEditors runs this
        // layout again once they exist.
        if (mappingWorkspace != nullptr)
            mappingWorkspace->setBounds (m);
        auto s = reduced (showArea, 4, 4);
        showHeader.setBounds (takeTop (s, 22));
        takeTop (s, 4);
        if (showEditor != nullptr)
            showEditor->setBounds (s);
    }
    studioPage.repaint();
}

// The caches are emptied before the cards are rebuilt, so the rebuild can't pick up verdicts from
// before the change.
void VfxLiveWorkspace::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A repository change may have repaired a visual whose picture was given up on.
    thumbnailFailed.clear();
    unsupportedCache.clear(); // a vertex shader file may have come or gone
    rebuildCards();
}

// Brings the strip, the play button and the show name in line with currentShow and the session.
// Call it after any change to the items, the selection or the play state.
void VfxLiveWorkspace::refreshShowStrip()
{
    const int count = (int)currentShow.items.size();
    // The strip is as wide as its nodes plus the extra width, but at least fills the visible area,
    // so it scrolls only when the nodes need more room. The floor of 1 keeps it from being empty
    // before the viewport has a size.
    timelineStrip.setSize (
        juce::jmax (1, timelineViewport.getMaximumVisibleWidth(),
                    count * VfxShowTimelineStrip::nodeStep + VfxShowTimelineStrip::extraWidth),
        juce::jmax (1, timelineViewport.getMaximumVisibleHeight()));
    if (timelineStrip.selectedIndex != selectedNode)
        timelineStrip.selectedIndex = selectedNode;
    // An index of -1 matches no node, so nothing is marked as playing while the show is stopped.
    timelineStrip.playingIndex = session.isPlaying() ? session.getCurrentItemIndex() : -1;
    playButton.setButtonText (session.isPlaying() ? tr ("■ Stop") : tr ("▶ Abspielen"));
    showNameLabel.setText (currentShow.name.isNotEmpty() ? currentShow.name : tr ("Live-Show"),
                           juce::dontSendNotification);
    timelineStrip.repaint();
}

// Display and output changes are handled first, so the repaint loop below runs over the current
// tiles.
void VfxLiveWorkspace::timerCallback()
{
    const double now = clock();
    // A changed display layout needs new tiles; if only the outputs differ from what the tiles
    // show, the cheaper refresh is enough, and with neither the tiles are left alone.
    if (displayLayoutKey() != displayKey)
        rebuildTiles();
    else if (!tilesFollowOutputs())
        refreshTiles();
    // Taken once per tick, so the show and the BPM readout below work from the same values.
    const auto snapshot = engine.getFeatureSnapshot();
    driveThumbnails (now);
    for (auto* tile : tiles)
        if (tile->outputOn)
            tile->repaint();
    syncDiagnostics();
    tickShow (snapshot);
    const auto dot = juce::String::fromUTF8 ("   \xc2\xb7   ");
    auto info = "BPM " + juce::String (snapshot.bpm, 1) + dot +
                juce::String (juce::roundToInt (editorPreview.getMeasuredFps())) + " FPS" + dot +
                tr ("Displays") + " " + juce::String (tiles.size());
    // The session counts items from 0 and the readout from 1: index 0 in a show of 5 reads 1/5.
    if (session.isPlaying())
        info << "    " << tr ("Show: Node") << " " << (session.getCurrentItemIndex() + 1) << "/"
             << (int)currentShow.items.size();
    infoLabel.setText (info, juce::dontSendNotification);
}
} // namespace vfx
