// Building the panel set (again on every look change), the AutoMix deck-mode switch and the
// renderer choice. Message thread only.

#include "app/CommandLine.h"
#include "app/LibraryTabs.h"
#include "app/MainComponent.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/BrowserPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/LibrarySplitter.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/streaming/OnAirPanel.h"
#include "ui/waveform/FooterBar.h"
#include "ui/waveform/ParallelWaveformStrip.h"
#include "ui/waveform/StatusBar.h"
#include "vfx/workspace/VfxMiniLivePanel.h"

#include <cmath>

namespace
{
constexpr int stemDeckMode = 2;
// Only the first two decks are switched to the stem view; the loops over this count leave the
// other panels' modes alone.
constexpr int autoMixDecks = 2;
constexpr const char* libraryHeightOption = "--library-height=";
// Read when panels are installed and written when the tempo field changes, so both places must use
// the same key.
constexpr const char* masterBpmKey = "autoMixMasterBpm";

// "--mixertab=streaming" opens the mixer's on-air page, "vfx" its VFX live page.
MixerPanel::View startMixerPage (const juce::String& commandLine)
{
    switch (cmdline::mixerTab (cmdline::Arguments::fromText (commandLine)))
    {
    case cmdline::MixerTab::streaming:
        return MixerPanel::onAirView;
    case cmdline::MixerTab::vfx:
        return MixerPanel::vfxView;
    case cmdline::MixerTab::mixer:
        break;
    }
    // The mixer case breaks out of the switch and ends here, so the plain mixer page is also the
    // fallback.
    return MixerPanel::mixerView;
}
} // namespace

// Creates the small VFX panel at most once and hands the mixer panel a plain pointer to it. It
// does nothing while one exists, without a mixer panel or visuals engine, or in low-resource mode,
// so installPanels must reset the old one and put the new mixer panel in place before calling it.
void MainComponent::buildVfxMiniLivePanel()
{
    if (vfxMiniLivePanel != nullptr || mixerPanel == nullptr || vfxEngine == nullptr ||
        settings::daZoLowResMode.load())
        return;
    vfxMiniLivePanel = std::make_unique<vfx::VfxMiniLivePanel> (*vfxEngine);
    // The panel lives inside the mixer panel, which this component outlives.
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    // The callback holds a SafePointer, which turns null when the main component is deleted, so a
    // late click finds nothing to call.
    vfxMiniLivePanel->onOpenStudio = [safeThis]
    {
        if (auto* main = safeThis.getComponent())
            main->showVfxStudio();
    };
    mixerPanel->setVfxMiniLivePanel (vfxMiniLivePanel.get());
}

// The panels of one build before they replace the shown ones. The library tabs are made when
// the set is installed: the library panel takes the service's callbacks, which the old one
// clears when it goes.
struct MainComponent::PanelSet
{
    // Stage numbers select what buildNextStage makes: 0 is the status bar, 1 the waveform strip,
    // then one stage per deck, one for the mixer and one per effect rack. With four decks and five
    // racks the decks are stages 2 to 5, the mixer 6 and the racks 7 to 11, twelve in all. A new
    // kind of panel needs its place here and a branch there.
    static constexpr int firstDeckStage = 2;
    static constexpr int mixerStage = firstDeckStage + numDecks;
    static constexpr int firstRackStage = mixerStage + 1;
    static constexpr int stageCount = firstRackStage + mainlayout::numRacks;

    // Stays false for a build in turns, which therefore makes the racks without loading their
    // stored state; only buildUi can set it.
    bool restoreRackPlugins = false;
    // The next stage to build; the set is complete when this equals stageCount.
    int next = 0;
    std::function<void()> afterwards;
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<ParallelWaveformStrip> waveformStrip;
    std::array<std::unique_ptr<DeckPanel>, numDecks> deckPanels;
    std::unique_ptr<MixerPanel> mixerPanel;
    std::array<std::unique_ptr<FxRackPanel>, mainlayout::numRacks> fxRacks;
};

// Builds the whole set within one call and swaps it in before returning, so callers can use the
// new panels at once. The set lives on the stack, and the panels leave it by move in
// installPanels.
void MainComponent::buildUi (bool restoreRackPlugins)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A build in turns still running is overtaken; what was to follow it follows this one.
    std::function<void()> afterwards;
    if (stagedPanels != nullptr)
        afterwards = std::move (stagedPanels->afterwards);
    stagedPanels.reset();
    // A stage message of the overtaken build may still be queued; the new number makes it return
    // without touching anything.
    ++stagedGeneration;

    PanelSet set;
    set.restoreRackPlugins = restoreRackPlugins;
    while (set.next < PanelSet::stageCount)
        buildNextStage (set);
    installPanels (set);
    if (afterwards != nullptr)
        afterwards();
}

// Starts a build spread over several messages and returns before any panel is made. The shown
// panels stay in use until the last stage is done; the callback runs after the new ones are
// installed.
void MainComponent::buildUiInTurns (std::function<void()> afterwards)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stagedPanels = std::make_shared<PanelSet>();
    stagedPanels->afterwards = std::move (afterwards);
    postBuildStage (++stagedGeneration);
}

// Posts one step of the staged build. Each step builds a single panel and posts the next, so other
// messages such as input and painting get their turn in between. Once every stage is built, one
// further message installs the set.
void MainComponent::postBuildStage (int generation)
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis, generation]
        {
            auto* main = safeThis.getComponent();
            // The component may be gone, the set already taken or the build overtaken by a newer
            // one. The number is needed besides the null test, because a newer build in turns has
            // a set of its own that an old message must not advance.
            if (main == nullptr || main->stagedPanels == nullptr || generation != main->stagedGeneration)
                return;
            if (main->stagedPanels->next < PanelSet::stageCount)
            {
                main->buildNextStage (*main->stagedPanels);
                main->postBuildStage (generation);
                return;
            }
            // Moving the set into a local empties the member first, so a build started from the
            // callback finds no set in progress, while this one stays alive until the callback
            // returns.
            const auto set = std::move (main->stagedPanels);
            main->installPanels (*set);
            if (set->afterwards != nullptr)
                set->afterwards();
        });
}

void MainComponent::buildNextStage (PanelSet& set)
{
    auto* user = getUserSettings();
    auto& engine = *audioEngine;
    auto& library = *libraryService;
    // The counter moves on before the panel is made, so each call handles one stage and the loops
    // in buildUi and postBuildStage come to an end.
    const int stage = set.next++;

    if (stage == 0)
    {
        set.statusBar = std::make_unique<StatusBar> (engine);
        set.statusBar->onSettings = [this] { openSettingsWindow (0); };
        // Switching on only asks for a source here; the engine is not enabled by this handler.
        // Switching off takes effect directly, if there is an engine.
        set.statusBar->onAutoMixToggled = [this] (bool on)
        {
            if (on)
                promptAutoMixSource();
            else if (autoMixEngine != nullptr)
                autoMixEngine->setEnabled (false);
        };
        set.statusBar->onVfxStudio = [this] { showVfxStudio(); };
    }
    else if (stage == 1)
    {
        set.waveformStrip = std::make_unique<ParallelWaveformStrip> (engine, library, thumbnailCache);
        // The strip and the deck panels report grid editing to each other. Both handlers look up
        // the partner when called, not when built, because the panels of this set are not
        // installed yet.
        set.waveformStrip->onGridEditChanged = [this] (int index, bool on)
        {
            if (auto* panel = getDeckPanel (index))
                panel->setGridEditMode (on);
        };
    }
    else if (stage < PanelSet::mixerStage)
    {
        const int i = stage - PanelSet::firstDeckStage;
        auto panel = std::make_unique<DeckPanel> (engine, library, i, thumbnailCache);
        panel->onGridEditModeChanged = [this, i] (bool on)
        {
            // The strip can be absent while panels are being replaced, as installPanels drops it
            // before the deck panels.
            if (waveformStrip != nullptr)
                waveformStrip->setRowGridEdit (i, on);
        };
        panel->loadState (user);
        set.deckPanels[(size_t)i] = std::move (panel);
    }
    else if (stage == PanelSet::mixerStage)
    {
        set.mixerPanel = std::make_unique<MixerPanel> (engine);
        // Layout style and start page are set on the new panel before it is installed, so it first
        // appears in the right form.
        set.mixerPanel->setLayoutStyle (mixerLayoutStyle);
        set.mixerPanel->setView (startMixerPage (commandLine));
        set.mixerPanel->onLimiterToggled = [this] (bool) { saveAudioSettings(); };
    }
    else if (stage < PanelSet::stageCount)
    {
        const int i = stage - PanelSet::firstRackStage;
        set.fxRacks[(size_t)i] = std::make_unique<FxRackPanel> (engine, *pluginHost, i);
        if (set.restoreRackPlugins)
            set.fxRacks[(size_t)i]->loadState (user);
    }
}

// Replaces the shown panels by a fully built set: old panels go, new ones move in, then the
// library, splitter and footer are made and the AutoMix state is applied. The set must be
// complete, since the status bar and mixer panel are used without a null test.
void MainComponent::installPanels (PanelSet& set)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++buildCount;
    auto* user = getUserSettings();

    // Old panels go first, the ones that point into others before those they point into.
    footerBar.reset();
    // These are plain pointers to pages the tabs own and delete, so they are cleared before the
    // tabs go and cannot be left dangling.
    libraryPanel = nullptr;
    browserPanel = nullptr;
    libraryTabs.reset();
    waveformStrip.reset();
    for (auto& panel : deckPanels)
        panel.reset();
    // Off the mixer panel while everything it shows still exists, then gone.
    if (mixerPanel != nullptr)
        mixerPanel->setVfxMiniLivePanel (nullptr);
    vfxMiniLivePanel.reset();
    onAirPanel.reset();
    mixerPanel.reset();
    for (auto& rack : fxRacks)
        rack.reset();
    statusBar.reset();

    auto& engine = *audioEngine;
    auto& library = *libraryService;

    statusBar = std::move (set.statusBar);
    wireNewsAndUpdates();
    waveformStrip = std::move (set.waveformStrip);
    deckPanels = std::move (set.deckPanels);
    mixerPanel = std::move (set.mixerPanel);
    buildVfxMiniLivePanel();
    if (streamingService != nullptr)
    {
        onAirPanel = std::make_unique<streaming::OnAirPanel> (*streamingService);
        mixerPanel->setOnAirPanel (onAirPanel.get());
        // The new mixer panel and status bar know nothing of a stream already running, so both are
        // told the current state.
        const bool onAir = streamingService->getStatus() == streaming::StreamingService::onAir;
        mixerPanel->setOnAir (onAir);
        statusBar->setOnAir (onAir);
    }
    fxRacks = std::move (set.fxRacks);

    auto tabs = std::make_unique<LibraryTabs>();
    // Kept because ownership moves to libraryTabs on the next line; the object stays the same, and
    // the corner control is set through this pointer further down.
    auto* tabsWithCorner = tabs.get();
    libraryTabs = std::move (tabs);
    libraryTabs->setTabBarDepth (libraryTabDepth);
    libraryTabs->setOutline (0);
    const auto panelColour = theme::colour (theme::backgroundPanel);
    libraryTabs->setColour (juce::TabbedComponent::backgroundColourId, panelColour);
    libraryPanel = new LibraryPanel (engine, library, user);
    browserPanel = new BrowserPanel (engine, library, user);
    // The final true hands the page to the tabbed component, which deletes it with the tab;
    // libraryPanel and browserPanel must not be deleted elsewhere.
    libraryTabs->addTab (tr ("BIBLIOTHEK"), panelColour, libraryPanel, true);
    libraryTabs->addTab (tr ("DATEIEN"), panelColour, browserPanel, true);

    // Zero means that no height has been chosen, and the layout then works out a default.
    libraryHeight = user != nullptr ? user->getIntValue ("libraryHeight", 0) : 0;
    libraryCollapsed = user != nullptr && user->getBoolValue ("libraryCollapsed", false);
    // Low-resource mode ignores the stored height and collapsed state for this build, without
    // changing the settings here.
    if (settings::daZoLowResMode.load())
    {
        libraryHeight = 0;
        libraryCollapsed = false;
    }

    restoreLibraryOverlay (settings::daZoLowResMode.load() ? nullptr : user);
    if (cmdline::Arguments::fromText (commandLine).has ("--maximize-library"))
    {
        libraryHeight = maximizedLibraryHeight;
        libraryOverlay = LibraryOverlay::startOption;
    }
    // Runs after the maximise option and so overrides it. With several values the last one in the
    // loop wins, and a value below the smallest draggable height is raised to it.
    for (const auto& value : cmdline::Arguments::fromText (commandLine).values (libraryHeightOption))
    {
        libraryHeight = juce::jmax (minDraggedLibraryHeight, cmdline::integerValue (value));
        libraryOverlay = LibraryOverlay::startOption;
    }

    // The old splitter is released by this assignment, after the old tabs that held its button as
    // their corner control are already gone.
    librarySplitter = std::make_unique<LibrarySplitter>();
    librarySplitter->setCollapsed (libraryCollapsed);
    librarySplitter->onToggle = [this] { setLibraryCollapsed (!libraryCollapsed); };
    librarySplitter->onDrag = [this] (int delta) { dragLibrary (delta); };
    librarySplitter->onDragEnd = [this] { endLibraryDrag(); };
    tabsWithCorner->setCornerControl (&librarySplitter->getCollapseButton());

    footerBar = std::make_unique<FooterBar> (engine);
    // The footer asks for its values when it needs them. Reading the member each time keeps it on
    // the current library panel, and without one it shows zero or an empty name.
    footerBar->getTrackCount = [this]
    { return libraryPanel != nullptr ? libraryPanel->getListedRowCount() : 0; };
    footerBar->getTotalSeconds = [this]
    { return libraryPanel != nullptr ? libraryPanel->getListedTotalSeconds() : 0.0; };
    footerBar->getListName = [this]
    { return libraryPanel != nullptr ? libraryPanel->getContainerName() : juce::String(); };
    footerBar->getAnalysisProgress = [this]
    {
        // The status is copied once, so total, count and name come from the same answer.
        const auto status = libraryService->getAnalysisStatus();
        return FooterBar::AnalysisUiProgress{ status.total, status.done, status.currentName };
    };
    footerBar->getStemProgress = [this]
    {
        const auto status = audioEngine->getStemEngine().getBatchStatus();
        return FooterBar::AnalysisUiProgress{ status.total, status.processed, status.currentName };
    };

    addPanelsInOrder();

    if (autoMixEngine != nullptr)
    {
        statusBar->setAutoMixOn (autoMixEngine->isEnabled());
        // The stored tempo reaches the engine too (it applies it to a running mix and reports
        // the change), not only the field.
        const double stored = user != nullptr
                                  ? user->getDoubleValue (masterBpmKey, autoMixEngine->getMasterBpm())
                                  : autoMixEngine->getMasterBpm();
        // A stored value that is not a finite number, such as NaN from a damaged settings entry,
        // is replaced by the tempo the engine already has.
        autoMixEngine->setMasterBpm (std::isfinite (stored) ? stored : autoMixEngine->getMasterBpm());
        // The field is filled from the engine, not from the stored number, so it shows what the
        // engine holds. The change handler is attached only afterwards and cannot run for this
        // first value.
        statusBar->setMasterBpm (autoMixEngine->getMasterBpm(), false);
        statusBar->onMasterBpmChanged = [this] (double bpm)
        {
            autoMixEngine->setMasterBpm (bpm);
            // Without AutoMix the field sets the tempo of the deck the others follow.
            if (!autoMixEngine->isEnabled())
            {
                auto& master = audioEngine->getDeck (audioEngine->getSyncMaster());
                const double trackBpm = master.published.bpm.load();
                // A deck without a known tempo reports zero and is skipped, which also avoids
                // dividing by it. Otherwise the ratio is wanted over track tempo: 126 for a track
                // of 120 gives 1.05, then limited to the range AutoMix uses.
                if (trackBpm > 0.0)
                    master.setTempoRatio (juce::jlimit (AutoMixEngine::minTempoRatio,
                                                        AutoMixEngine::maxTempoRatio, bpm / trackBpm));
            }
            // Saves the tempo read back from the engine, so the settings match what is in force.
            if (auto* settingsFile = getUserSettings())
                settingsFile->setValue (masterBpmKey, autoMixEngine->getMasterBpm());
        };
        mixerPanel->setAutoMixActive (autoMixEngine->isEnabled());
    }

    addPanelsInOrder();
    setDeckView (deckView, false);
    // Rebuilt during a stem blend: the new panels of the first two decks, built in their stored
    // modes, join it; the modes kept from before it come back when it ends.
    if (autoMixStemView)
        for (int i = 0; i < autoMixDecks; ++i)
            if (auto* panel = getDeckPanel (i))
                showAutoMixStemView (*panel);
    // Before the library is ready there is nothing to list, so the new library panel is left
    // unfilled here.
    if (libraryReady)
        libraryPanel->refresh (true, true);

    // The window has kept its size, so JUCE sends no resize of its own; without this call the new
    // panels would have no bounds.
    resized();
    repaint();
}

void MainComponent::addPanelsInOrder()
{
    // Later ones lie on top.
    addAndMakeVisible (statusBar.get());
    addAndMakeVisible (waveformStrip.get());
    for (auto& panel : deckPanels)
        addAndMakeVisible (panel.get());
    addAndMakeVisible (mixerPanel.get());
    for (auto& rack : fxRacks)
        addAndMakeVisible (rack.get());
    addAndMakeVisible (libraryTabs.get());
    addAndMakeVisible (librarySplitter.get());
    addAndMakeVisible (footerBar.get());
    // Panels just added would otherwise cover the shutdown overlay. It is raised without taking
    // the keyboard focus.
    if (shutdownOverlay != nullptr)
        shutdownOverlay->toFront (false);
}

// Brings the first two decks in line with AutoMix: the stem view while it is enabled with a stem
// transition, otherwise the modes they had before. It can be called after any change to the
// engine, as it works out the wanted state itself.
void MainComponent::applyAutoMixDeckModes()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (autoMixEngine == nullptr)
        return;
    const bool wanted = autoMixEngine->isEnabled() && autoMixEngine->isStemTransition();
    // Only a real change goes on. A repeated call during a blend would otherwise save the stem
    // mode over the user's mode, and nothing would be left to restore.
    if (wanted == autoMixStemView)
        return;
    autoMixStemView = wanted;

    for (int i = 0; i < autoMixDecks; ++i)
    {
        auto* panel = getDeckPanel (i);
        if (panel == nullptr)
            continue;
        if (wanted)
        {
            // Saved before the switch: a deck in mode 1 keeps 1 here, shows mode 2 during the
            // blend and returns to 1 afterwards.
            savedAutoMixDeckModes[(size_t)i] = panel->getDeckMode();
            showAutoMixStemView (*panel);
        }
        else
        {
            panel->setDeckMode (savedAutoMixDeckModes[(size_t)i], false);
            panel->setStemViewExternallyDriven (false);
        }
    }
}

// Does not save the current mode, so the caller must do that first. installPanels skips the saving
// on purpose, since the modes from before the blend are already kept.
void MainComponent::showAutoMixStemView (DeckPanel& panel)
{
    panel.setStemViewExternallyDriven (true);
    panel.setDeckMode (stemDeckMode, false);
}

// Attaches or detaches the OpenGL context to match the settings. Calling it again with unchanged
// settings does nothing, so it may follow any settings change; low-resource mode outweighs the GPU
// setting.
void MainComponent::applyRenderer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool wanted = !settings::daZoLowResMode.load() && settings::gpuAcceleration.load();
    if (!wanted)
    {
        if (openGLContext != nullptr && openGLContext->isAttached())
        {
            // The context object is kept after detaching, and a later call attaches it again.
            openGLContext->detach();
            juce::Logger::writeToLog ("Renderer: nativ (kein OpenGL)");
        }
        return;
    }

    if (openGLContext == nullptr)
        openGLContext = std::make_unique<juce::OpenGLContext>();
    if (openGLContext->isAttached())
        return;
    // Set before attaching, so the context draws only on request and not in a constant loop; the
    // first frame is therefore asked for explicitly below.
    openGLContext->setContinuousRepainting (false);
    openGLContext->attachTo (*this);
    openGLContext->triggerRepaint();
    juce::Logger::writeToLog ("Renderer: OpenGL (ereignisgesteuert) aktiviert");
}
