#pragma once

// The main window's content and the owner of every long-lived service of the run. Its
// constructor is the program's start-up after the settings file and the log exist: it creates
// the services in a fixed order (engine, library, plug-in host, AutoMix, visuals, streaming,
// controller registry, MIDI mapper, HID manager), loads every settings group, installs the
// settings hooks, opens the library on the library thread and starts the watchdog and its
// one-second timer. Once the library has opened the last session is restored; autosave follows
// a few seconds later. Quitting runs a shut-down worker that stops the library and analysis
// threads and the watchdog with time-outs (never killing a thread); the destructor then saves
// the session and deletes the services, users before the services they use.
//
// Threads: everything here runs on the message thread except the shut-down worker, which only
// stops threads and posts its progress back, and the controller hooks, which any thread may
// call and which only post to the message thread.
//
// Implementation: MainComponent.cpp (construction, hooks, library opening),
// MainComponentSession.cpp (session, timer, audio settings) and MainComponentShutdown.cpp (quit,
// shut-down worker, teardown).

#include "analysis/AnalysisEngine.h"
#include "app/MainLayout.h"
#include "app/ShutdownOverlay.h"
#include "app/UiStallWatchdog.h"
#include "library/db/LibraryDatabase.h"
#include "ui/look/KelLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class AudioEngine;
class AutoMixEngine;
class LibraryService;
class MidiActionRegistry;
class MidiMapper;
class PluginHost;
class DeckPanel;
class ParallelWaveformStrip;
class StatusBar;
class NewsWindow;
class StartupUpdateCheck;
class FooterBar;
class MixerPanel;
class FxRackPanel;
class LibraryPanel;
class BrowserPanel;
class LibrarySplitter;
class SettingsPanel;

namespace kelvo::hid
{
class ControllerManager;
}
namespace streaming
{
class OnAirPanel;
class StreamingService;
} // namespace streaming
namespace vfx
{
class VfxEngine;
class VfxMiniLivePanel;
class VfxStudioWindow;
} // namespace vfx

class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 900;
    static constexpr int numDecks = 4;
    static constexpr int timerIntervalMs = 1000;
    static constexpr int defaultAutosaveDelayMs = 4000;
    static constexpr int tooltipDelayMs = 700;
    static constexpr int thumbnailCount = 32;
    static constexpr int lowResourceThumbnailCount = 8;
    static constexpr int midiTimerIntervalMs = 33;
    static constexpr int libraryStopTimeoutMs = 10000;
    static constexpr int watchdogStopTimeoutMs = 2000;
    static constexpr int lowResourceWatchdogStopTimeoutMs = 1000;
    static constexpr double performanceLogPeakLoad = 0.75;
    static constexpr int defaultThemeIndex = 22;
    static constexpr int maxThemeIndex = 22;

    // What tests replace; the program takes the defaults.
    struct Options
    {
        AnalysisEngine::Analyser analyser; // empty: the real analysis
        UiStallWatchdog::Timing watchdogTiming;
        int autosaveDelayMs = defaultAutosaveDelayMs;
        std::optional<juce::String> commandLine; // empty: the process's command line
    };

    explicit MainComponent (juce::ApplicationProperties& properties);
    MainComponent (juce::ApplicationProperties& properties, Options options);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Called by the window's constrainer while the user drags the window border.
    void setLiveResize (bool active);
    bool isLiveResizing() const noexcept { return liveResize; }

    void performLayout();
    int getFullLayoutCount() const noexcept { return fullLayoutCount; }

    //==============================================================================
    // Layout and panels (MainComponentLayout.cpp, MainComponentUi.cpp)

    static constexpr int liveResizeIntervalMs = 16;
    static constexpr int libraryTabDepth = 26;
    static constexpr int minDraggedLibraryHeight = 60;
    static constexpr int fallbackLibraryHeight = 300;
    static constexpr int overlayHysteresis = 4;
    static constexpr float overlayAlpha = 0.8f;
    static constexpr int maximizedLibraryHeight = 600;

    // Deletes and recreates every panel; the services keep running.
    void buildUi (bool restoreRackPlugins);
    // The same, with the new panels built one per message-loop turn beside the shown ones and
    // swapped in at the end, then `afterwards`. A build before the end takes over `afterwards`.
    void buildUiInTurns (std::function<void()> afterwards);
    bool isBuildingUiInTurns() const noexcept { return stagedPanels != nullptr; }
    void placeLibraryOverlay();
    void setLibraryCollapsed (bool collapsed);
    void dragLibrary (int delta);
    void endLibraryDrag();
    void saveLibraryLayout();
    void setDeckView (int view, bool save);
    void setMixerLayoutStyle (int style);
    void applyAutoMixDeckModes();

    //==============================================================================
    // AutoMix source dialog (MainComponentAutoMix.cpp)

    // The status bar's AUTOMIX button switched on: asks the library for its playlists, then
    // opens the dialog.
    void promptAutoMixSource();
    void showAutoMixSourceDialog (std::vector<LibraryDatabase::PlaylistInfo> playlists);
    // 1 Start, 0 cancelled; reads the dialog's controls.
    void applyAutoMixSourceChoice (int result, juce::AlertWindow& dialog);
    void pickAutoMixFolder();
    // An empty or missing folder means the choice was cancelled.
    void onAutoMixFolderChosen (const juce::File& folder);
    juce::AlertWindow* getAutoMixDialog() const noexcept { return autoMixDialog.getComponent(); }
    // Replaces the folder chooser: called with the function that takes the answer.
    std::function<void (std::function<void (const juce::File&)>)> chooseAutoMixFolder;
    // Attaches or detaches the OpenGL context as the render setting asks.
    void applyRenderer();
    bool isOpenGLAttached() const noexcept { return openGLContext != nullptr && openGLContext->isAttached(); }

    const mainlayout::Result& getLastLayout() const noexcept { return lastLayout; }
    int getLibraryHeight() const noexcept { return libraryHeight; }
    bool isLibraryCollapsed() const noexcept { return libraryCollapsed; }
    bool isLibraryDragging() const noexcept { return libraryDragging; }
    int getBuildCount() const noexcept { return buildCount; }

    StatusBar* getStatusBar() const noexcept { return statusBar.get(); }
    ParallelWaveformStrip* getWaveformStrip() const noexcept { return waveformStrip.get(); }
    DeckPanel* getDeckPanel (int index) const noexcept;
    MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }
    FxRackPanel* getFxRack (int index) const noexcept;
    juce::TabbedComponent* getLibraryTabs() const noexcept { return libraryTabs.get(); }
    LibraryPanel* getLibraryPanel() const noexcept { return libraryPanel; }
    BrowserPanel* getBrowserPanel() const noexcept { return browserPanel; }
    LibrarySplitter* getLibrarySplitter() const noexcept { return librarySplitter.get(); }
    FooterBar* getFooterBar() const noexcept { return footerBar.get(); }

    //==============================================================================
    // News window and the start-up update check (MainComponentNews.cpp)

    // Opens the news window, or brings the open one to the front.
    void showNews();
    NewsWindow* getNewsWindow() const noexcept { return newsWindow.get(); }
    // The version the start-up check found, empty while none.
    const juce::String& getAvailableUpdateVersion() const noexcept { return availableUpdateVersion; }
    bool hasStartedUpdateCheck() const noexcept { return startupUpdateCheck != nullptr; }
    bool hasFinishedUpdateCheck() const;

    //==============================================================================
    // VFX Studio window (MainComponentVfx.cpp)

    // Opens the studio window, or brings the open one to the front; refused in low-resource mode.
    void showVfxStudio();
    vfx::VfxStudioWindow* getVfxStudioWindow() const noexcept { return vfxStudioWindow.get(); }

    //==============================================================================
    // Settings window (MainComponentSettings.cpp)

    struct DesignPreset
    {
        int renderStyle;
        int themeIndex;
    };
    static constexpr int designPresetCount = 10;
    static constexpr DesignPreset designPresets[designPresetCount]{ { 0, 22 }, { 0, 0 }, { 2, 10 }, { 1, 17 },
                                                                    { 4, 12 }, { 4, 8 }, { 3, 7 },  { 3, 15 },
                                                                    { 5, 20 }, { 5, 21 } };

    // Replaces an open settings window with a new one on the page.
    void openSettingsWindow (int page);
    void closeSettingsWindow();
    // Posted after a language change: rebuilds an open settings window on the page it showed.
    void reopenSettingsAt (int page);
    juce::DialogWindow* getSettingsDialog() const noexcept { return settingsDialog.getComponent(); }
    SettingsPanel* getSettingsPanel() const;
    // The page the open settings window shows; -1 when none is open.
    int getOpenSettingsPage() const;
    void setThemeIndex (int index);
    void setRenderStyle (int style);
    void setCompactLayout (int mode);
    void setUiFontScale (float scale);
    void applyDesignPreset (int preset);
    // Re-applies the current colour tokens to every panel and window, saving them first.
    void refreshLook();
    void saveActiveColours();
    void applyWindowBackground (juce::Component* window);

    // Settings file export and import (MainComponentTransfer.cpp); both report their outcome in
    // the settings window and the log.
    void exportSettings();
    void importSettings();
    void exportSettingsTo (const juce::File& file);
    void importSettingsFrom (const juce::File& file);
    // Replaces the file chooser: whether it saves, its start file, and the function that takes
    // the answer (an empty file when cancelled).
    std::function<void (bool, const juce::File&, std::function<void (const juce::File&)>)> chooseSettingsFile;

    //==============================================================================
    // Quit (MainComponentShutdown.cpp)

    // Takes over a quit request: asks first while a deck plays, then shuts down. Always true;
    // onDone runs later on the message thread, at most once.
    bool requestShutdown (std::function<void()> onDone);
    // A termination signal: shuts down without asking; a question already open is answered
    // with "quit". Always true.
    bool requestShutdownWithoutAsking (std::function<void()> onDone);
    // The once-only sequence: overlay, then the worker that stops the threads; onDone at its end.
    bool beginShutdown (std::function<void()> onDone);
    bool isShuttingDown() const noexcept { return shutdownStarted.load(); }
    bool isQuitDialogOpen() const noexcept { return quitDialogOpen.load(); }
    ShutdownOverlay* getShutdownOverlay() const noexcept { return shutdownOverlay.get(); }

    //==============================================================================
    // Session, timer and audio settings (MainComponentSession.cpp)

    void saveSession();
    void restoreSession();
    void autosaveSession();
    void saveAudioSettings();
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Copies the process-wide transport values into the four decks.
    void applyTransportSettings();
    // Follows the low-resource flag: background work, the visuals engine and the watchdog.
    void applyLowResourceMode() { applyLowResourceMode (true); }

    // The library service's answer to the opening of the database; empty text on success.
    void onLibraryOpened (const juce::String& error);

    //==============================================================================
    AudioEngine* getAudioEngine() const noexcept { return audioEngine.get(); }
    LibraryService* getLibraryService() const noexcept { return libraryService.get(); }
    AutoMixEngine* getAutoMixEngine() const noexcept { return autoMixEngine.get(); }
    vfx::VfxEngine* getVfxEngine() const noexcept { return vfxEngine.get(); }
    vfx::VfxMiniLivePanel* getVfxMiniLivePanel() const noexcept { return vfxMiniLivePanel.get(); }
    streaming::StreamingService* getStreamingService() const noexcept { return streamingService.get(); }
    PluginHost* getPluginHost() const noexcept { return pluginHost.get(); }
    MidiActionRegistry* getActionRegistry() const noexcept { return actionRegistry.get(); }
    MidiMapper* getMidiMapper() const noexcept { return midiMapper.get(); }
    kelvo::hid::ControllerManager* getControllerManager() const noexcept { return controllerManager.get(); }
    UiStallWatchdog* getWatchdog() const noexcept { return watchdog.get(); }
    juce::PropertiesFile* getFactoryDefaults() const noexcept { return factoryDefaults.get(); }
    juce::AudioThumbnailCache& getThumbnailCache() noexcept { return thumbnailCache; }
    bool isLibraryReady() const noexcept { return libraryReady; }
    bool isAutosaveEnabled() const noexcept { return autosaveEnabled; }
    int getDeckView() const noexcept { return deckView; }
    bool isSmallScreen() const noexcept { return smallScreen; }
    int getMixerLayoutStyle() const noexcept { return mixerLayoutStyle; }
    int getThemeIndex() const noexcept { return themeIndex; }

private:
    enum class ControllerHook
    {
        browserMove,
        browserActivate,
        browserBack,
        browserFilter,
        browserTag,
        loadSelectedTrack,
        loadAdjacentTrack
    };

    // Runs its function once, after the delay it was started with; owned, so that nothing is
    // left behind when the component goes first.
    struct OneShotTimer : juce::Timer
    {
        std::function<void()> onTime;
        void timerCallback() override
        {
            stopTimer();
            if (onTime != nullptr)
                onTime();
        }
    };

    juce::PropertiesFile* getUserSettings() const;
    void readLayoutAndLanguage (juce::PropertiesFile& user);
    void createFactoryDefaults();
    void loadSettingsGroups (juce::PropertiesFile* user);
    void applyMixerSettings (juce::PropertiesFile& user);
    void applyAudioSettings (juce::PropertiesFile& user);
    void applyImportedSettings (juce::PropertiesFile& user);
    void reportTransfer (const juce::String& text, bool failure);
    std::unique_ptr<juce::FileChooser> settingsFileChooser;
    void createControllers();
    void installSettingsHooks();
    void clearSettingsHooks();
    void runControllerHook (ControllerHook hook, int first, int second);
    juce::String buildSessionSignature() const;
    void writePerformanceLog();
    void runShutdownWorker (juce::Component::SafePointer<MainComponent> safeThis,
                            std::function<void()> onDone);

    juce::String sessionSignature;
    bool autosaveEnabled = false;
    juce::ApplicationProperties& properties;
    Options options;
    juce::String commandLine;
    std::unique_ptr<juce::PropertiesFile> factoryDefaults;
    KelLookAndFeel lookAndFeel;

    // The start-up has applied the stored look before the window exists; the constructor passes
    // false so that a large stored theme is not read twice.
    void applyLowResourceMode (bool applyStoredLook);
    void runDeferredLayout (int generation);
    void repaintDecks();
    void repaintStrip();
    void repaintWaveformsAndDecks();
    void repaintMixer();
    void addPanelsInOrder();

    void startStartupUpdateCheck();
    void markUpdateAvailable (const juce::String& version);
    // The status bar's news button, its update mark and the start-up check, from buildUi.
    void wireNewsAndUpdates();
    void closeNewsAndUpdateCheck();
    std::unique_ptr<NewsWindow> newsWindow;
    // Deleted before the visuals engine (destructor, low-resource mode): its workspace uses it.
    std::unique_ptr<vfx::VfxStudioWindow> vfxStudioWindow;
    void closeVfxStudio();
    void reopenVfxStudioLater();
    std::unique_ptr<StartupUpdateCheck> startupUpdateCheck;
    juce::String availableUpdateVersion;

    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<ParallelWaveformStrip> waveformStrip;
    std::array<std::unique_ptr<DeckPanel>, numDecks> deckPanels;
    std::unique_ptr<MixerPanel> mixerPanel;
    // The show control on the mixer's VFX live page: it drives the visual engine's outputs, so it
    // goes before the mixer panel and before the engine.
    std::unique_ptr<vfx::VfxMiniLivePanel> vfxMiniLivePanel;
    void buildVfxMiniLivePanel();
    // The mixer's ON AIR page; goes before the mixer panel and the streaming service.
    std::unique_ptr<streaming::OnAirPanel> onAirPanel;
    std::array<std::unique_ptr<FxRackPanel>, mainlayout::numRacks> fxRacks;
    std::unique_ptr<juce::TabbedComponent> libraryTabs;
    LibraryPanel* libraryPanel = nullptr; // owned by libraryTabs
    BrowserPanel* browserPanel = nullptr; // owned by libraryTabs
    std::unique_ptr<LibrarySplitter> librarySplitter;
    std::unique_ptr<FooterBar> footerBar;
    std::unique_ptr<juce::OpenGLContext> openGLContext;
    int buildCount = 0;
    struct PanelSet;
    // Shared: the set is complete only in MainComponentUi.cpp.
    std::shared_ptr<PanelSet> stagedPanels;
    int stagedGeneration = 0;
    void buildNextStage (PanelSet& set);
    void installPanels (PanelSet& set);
    void postBuildStage (int generation);

    mainlayout::Result lastLayout;
    int libraryHeight = 0;
    bool libraryCollapsed = false;
    bool libraryDragging = false;
    // Why the library may stand over the decks: the user let go of the splitter above the normal
    // maximum (in a window of overlaySize, also at an earlier start), or a start option asked for
    // its height. A height chosen in another window size is shown within the layout so that the
    // decks stay in sight.
    enum class LibraryOverlay
    {
        none,
        dragged,
        startOption
    };
    LibraryOverlay libraryOverlay = LibraryOverlay::none;
    juce::Point<int> overlaySize;
    static constexpr const char* libraryOverlaySizeKey = "libraryOverlaySize";
    void restoreLibraryOverlay (const juce::PropertiesFile* user);
    bool firstLayoutPending = true;
    bool autoMixStemView = false;
    // A panel of the first two decks into the stem view that AutoMix drives.
    void showAutoMixStemView (DeckPanel& panel);
    std::array<int, 2> savedAutoMixDeckModes{};
    std::vector<LibraryDatabase::PlaylistInfo> autoMixPlaylists;
    std::unique_ptr<juce::FileChooser> autoMixFolderChooser;
    juce::Component::SafePointer<juce::AlertWindow> autoMixDialog;

    bool liveResize = false;
    int layoutGeneration = 0;
    bool deferredLayout = false;
    juce::uint32 lastLayoutTime = 0;
    int fullLayoutCount = 0;

    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<LibraryService> libraryService;
    std::unique_ptr<AutoMixEngine> autoMixEngine;
    std::unique_ptr<vfx::VfxEngine> vfxEngine;
    std::unique_ptr<streaming::StreamingService> streamingService;
    std::unique_ptr<PluginHost> pluginHost;
    std::unique_ptr<MidiActionRegistry> actionRegistry;
    std::unique_ptr<MidiMapper> midiMapper;
    std::unique_ptr<kelvo::hid::ControllerManager> controllerManager;
    juce::AudioThumbnailCache thumbnailCache;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<UiStallWatchdog> watchdog;
    juce::int64 lastOverrunCount = 0;

    std::atomic<bool> shutdownStarted{ false };
    std::atomic<bool> quitDialogOpen{ false };
    juce::Component::SafePointer<juce::Component> quitQuestion; // the open question's window
    std::unique_ptr<ShutdownOverlay> shutdownOverlay;
    std::function<void (const juce::String&, double)> shutdownProgress;
    std::thread shutdownThread;

    bool smallScreen = false;
    int deckView = 4;
    int mixerLayoutStyle = 0;
    int themeIndex = defaultThemeIndex;
    bool libraryReady = false;
    // A deck whose stored session has not come back yet (library not open, load still running)
    // keeps its session keys until its first load since the start has ended; see saveSession.
    std::array<bool, numDecks> restorePending{};
    std::array<int, numDecks> startLoadGeneration{};
    OneShotTimer autosaveStarter;
    OneShotTimer deferredLayoutTimer;
    juce::Component::SafePointer<juce::DialogWindow> settingsDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
