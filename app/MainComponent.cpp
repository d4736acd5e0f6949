/*
 * Creates the services behind the main screen and keeps them in step with the stored settings. The
 * constructor makes the audio engine first, because the library, AutoMix, effects, streaming and
 * controller objects are built on it; it then loads the settings, installs the change hooks,
 * starts the library and builds the panels. After that, control comes from settings hooks that
 * save and then repaint or rebuild, from controller actions posted to the message thread, and from
 * the library's answer, which starts the session restore. Low-resource mode decides which of the
 * heavier parts exist. Panels can be missing during a rebuild, so their pointers are tested before
 * use, and callbacks posted to the message loop or kept in global hooks hold a SafePointer.
 */
#include "app/MainComponent.h"

#include "app/CommandLine.h"
#include "app/StartupUpdateCheck.h"
#include "install/NewsView.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/Recorder.h"
#include "automix/AutoMixEngine.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiMapper.h"
#include "core/FailureNotice.h"
#include "library/LibraryLocation.h"
#include "library/LibraryService.h"
#include "settings/DataFolder.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsValueIO.h"
#include "settings/SettingsWriter.h"
#include "settings/SettingsXmlValue.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "streaming/StreamingService.h"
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
#include "vfx/engine/VfxEngine.h"
#include "vfx/workspace/VfxMiniLivePanel.h"
#include "vfx/workspace/VfxStudioWindow.h"

namespace
{
constexpr const char* factoryDefaultsName = "kelvo_factory_defaults";
constexpr const char* factoryDefaultsSuffix = "tmp";
constexpr double minMonitorGainDb = -24.0;
constexpr double maxMonitorGainDb = 6.0;
constexpr double silenceFloorDb = -100.0;
constexpr int numFxUnits = 5;
constexpr int maxCrossfaderCurve = 2;
constexpr int maxCrossfaderAssign = 2;
constexpr int maxFxType = 5;
constexpr int filesTabIndex = 1; // the folder browser's tab among the library tabs

// The one list of profiles that the factory copy, the loading, the change hooks and their clearing
// all walk through. A profile added here takes part in all four; one left out would be neither
// loaded nor saved by this class.
std::array<waveprofile::Profile*, 4> waveProfiles()
{
    return { &waveprofile::beatProfile, &waveprofile::deckProfile, &waveprofile::deckOverviewProfile,
             &waveprofile::miniProfile };
}
} // namespace

MainComponent::MainComponent (juce::ApplicationProperties& props) : MainComponent (props, Options{}) {}

// The order of the body matters: engine, then the objects that take a reference to it, then
// settings, hooks, library and panels. A command line given in the options replaces the process's
// own, so the start options tested below can be set without touching the real arguments. The
// thumbnail cache gets its size here from the low-resource flag as it stands at construction.
MainComponent::MainComponent (juce::ApplicationProperties& props, Options opts)
    : properties (props), options (std::move (opts)),
      commandLine (options.commandLine.has_value() ? *options.commandLine
                                                   : juce::JUCEApplicationBase::getCommandLineParameters()),
      thumbnailCache (settings::daZoLowResMode.load() ? lowResourceThumbnailCount : thumbnailCount),
      tooltipWindow (this, tooltipDelayMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setOpaque (true);

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // May be null, and the run then goes on with built-in values: the steps below that read or
    // write stored values directly are skipped.
    auto* user = getUserSettings();
    settings::loadAnalysisQuality (user);
    // Every change of the user settings is written off the message thread.
    if (user != nullptr)
        settings::SettingsWriter::instance().follow (*user);

    {
        // The XML lives only for this block, as the engine needs it just while it is constructed.
        // Without settings, or without a stored device state, the engine is handed a null pointer.
        std::unique_ptr<juce::XmlElement> deviceState;
        if (user != nullptr)
            deviceState = settings::xmlValue (*user, AudioEngine::deviceStateKey);
        audioEngine = std::make_unique<AudioEngine> (deviceState.get());
    }
    audioEngine->getDeviceManager().addChangeListener (this);
    // Takes are listed while they are open; one a killed run left open is finished now.
    audioEngine->getRecorder().useJournal (
        settings::kelvoDataFolder().getChildFile (Recorder::journalFileName));
    // Both arrays are filled before the library starts and before any session is restored, so they
    // record the state of the decks at start: the load counter each deck began with, and whether
    // the stored session names a file for it.
    for (int i = 0; i < numDecks; ++i)
    {
        startLoadGeneration[(size_t)i] = audioEngine->getDeck (i).getLoadGeneration();
        restorePending[(size_t)i] =
            user != nullptr && user->getValue ("session.deck" + juce::String (i) + ".file").isNotEmpty();
    }
    if (audioEngine->getDeviceManager().getCurrentAudioDevice() == nullptr)
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "MainComponent: Kein Audiogerät geöffnet, Kelvo Pro läuft ohne Tonausgabe weiter"));

    // Set before the library, AutoMix and the panels exist, so these find the limiter, cue mix and
    // headphone level already at their stored values.
    if (user != nullptr)
        applyAudioSettings (*user);

    libraryService = std::make_unique<LibraryService> (*audioEngine, options.analyser);
    pluginHost = std::make_unique<PluginHost> (user);
    autoMixEngine = std::make_unique<AutoMixEngine> (*audioEngine, *libraryService);
    // AutoMix can switch itself off (no usable track); the button follows.
    autoMixEngine->onChange = [this]
    {
        // The engine can report a change before the first buildUi or during a rebuild, when there
        // is no status bar or mixer panel to update.
        if (statusBar != nullptr)
        {
            statusBar->setAutoMixOn (autoMixEngine->isEnabled());
            // Switched off by itself: the status says why until AutoMix runs again; running, it
            // says why it did not take on engine 2.0.
            const bool on = autoMixEngine->isEnabled();
            // Two sources, one line: while AutoMix is on, the text is its notice without a detail;
            // once off, it is the stop reason with the detail added. An empty reason clears the
            // line, and the detail is then dropped as well.
            const auto& why = on ? autoMixEngine->getNotice() : autoMixEngine->getStopReason();
            statusBar->setNotice (why.isEmpty() ? juce::String()
                                                : "AutoMix: " + tr (why) +
                                                      (on ? juce::String() : autoMixEngine->getStopDetail()));
        }
        if (mixerPanel != nullptr)
            mixerPanel->setAutoMixActive (autoMixEngine->isEnabled());
    };
    // This tests the flag as it was before the settings groups are loaded. If the flag changes
    // further down, for instance through "--nofx", applyLowResourceMode removes the engine made
    // here, or makes the one that was left out.
    if (!settings::daZoLowResMode.load())
        vfxEngine = std::make_unique<vfx::VfxEngine> (*audioEngine);
    streamingService = streaming::makeStreamingService (*audioEngine);
    // The encoder captures the main window by its X window id, read when a stream starts.
    streamingService->setWindowIdProvider (
        [this]
        {
            // A component has no peer until it sits in a window on the desktop, so the id is asked
            // for at call time instead of being stored here; 0 stands for no window. The cast
            // through pointer_sized_uint turns the handle into a number before it is widened to 64
            // bits.
            auto* peer = getPeer();
            return peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint)peer->getNativeHandle() : 0;
        });

    createControllers();

    if (user != nullptr)
    {
        // These calls depend on their order. The built-in profile values are set first, the
        // factory copy is taken from them, and only then are the user's values loaded; loading any
        // earlier would put the user's own choices into the factory copy.
        readLayoutAndLanguage (*user);
        waveprofile::applyBuiltInDefaults();
        createFactoryDefaults();
        loadSettingsGroups (user);
        streaming::StreamingSettings streamingSettings;
        streamingSettings.load (*user);
        streamingService->setSettings (streamingSettings);

        // Set after the groups are loaded, so that no loaded value can replace it, and before
        // applyLowResourceMode, which reads the flag.
        if (cmdline::Arguments::fromText (commandLine).has ("--nofx"))
            settings::daZoLowResMode.store (true);
        // False leaves the look alone: in normal mode the theme, render style and compact layout
        // stay as they already are. The call still settles the deck view and creates or removes
        // the effects engine and the watchdog.
        applyLowResourceMode (false);

        applyMixerSettings (*user);
    }

    // Installed after loading, so a change announced while values are read in cannot be written
    // back through these hooks or rebuild an interface that does not exist yet.
    installSettingsHooks();

    libraryService->onAlert = [] (const juce::String& message) {
        kelvo::failurenotice::show ({ library::openFailureTitle(), message });
    };
    const auto libraryFile = library::databaseFileFor (user != nullptr ? user->getFile() : juce::File());
    // The answer can come after this component is gone, hence the SafePointer. It leads to
    // onLibraryOpened, which restores the session or, on an error, leaves it unrestored.
    libraryService->start (
        libraryFile,
        [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& error)
        {
            if (auto* main = safeThis.getComponent())
                main->onLibraryOpened (error);
        });

    // Unlike the group hooks in installSettingsHooks, this one saves at once and rebuilds the
    // whole interface. The mode is applied before buildUi, so the rebuild starts from the new
    // mode's deck view, layout and engines. An open settings window is not part of this
    // component's own repaint and gets its background separately.
    settings::onRenderChanged = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        auto* main = safeThis.getComponent();
        if (main == nullptr)
            return;
        if (auto* file = main->getUserSettings())
        {
            settings::saveRender (file);
            settings::saveInBackground (*file);
        }
        main->applyLowResourceMode();
        main->applyRenderer();
        main->buildUi (false);
        main->resized();
        main->repaint();
        main->sendLookAndFeelChange();
        if (auto* dialog = main->getSettingsDialog())
            main->applyWindowBackground (dialog);
    };

    // With user settings, applyLowResourceMode has already started the watchdog. This covers a run
    // without them, where that call was skipped; the null test keeps a second one from being
    // started.
    if (!settings::daZoLowResMode.load() && watchdog == nullptr)
    {
        watchdog = makeUiStallWatchdog (options.watchdogTiming);
        watchdog->startThread();
    }

    buildUi (true);

    if (cmdline::Arguments::fromText (commandLine).has ("--open-news"))
    {
        const juce::Component::SafePointer<MainComponent> safeThis (this);
        // Posted instead of called, so the news opens from the message loop after the constructor
        // has returned and the component is complete.
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (auto* main = safeThis.getComponent())
                    main->showNews();
            });
    }

    startTimer (timerIntervalMs);
    setBounds (getX(), getY(), initialWidth, initialHeight);
    if (!cmdline::Arguments::fromText (commandLine).has ("--snapshot="))
        applyRenderer();
}

void MainComponent::repaintDecks()
{
    for (auto& panel : deckPanels)
        if (panel != nullptr)
            panel->repaint();
}

void MainComponent::repaintStrip()
{
    if (waveformStrip != nullptr)
        waveformStrip->repaint();
}

void MainComponent::repaintWaveformsAndDecks()
{
    repaintStrip();
    repaintDecks();
}

void MainComponent::repaintMixer()
{
    if (mixerPanel != nullptr)
        mixerPanel->repaint();
}

// ApplicationProperties creates the file object on the first call and hands out the same one
// afterwards, so a value set through one call is seen by the next.
juce::PropertiesFile* MainComponent::getUserSettings() const
{
    return properties.getUserSettings();
}

// Turns controller actions into calls on this component. Each hook is packed into an enum value
// and two numbers, so that one poster serves them all: loadAdjacentTrack (1, -1) arrives as
// runControllerHook (ControllerHook::loadAdjacentTrack, 1, -1), and hooks with fewer values fill
// up with 0.
void MainComponent::createControllers()
{
    auto targets = makeMidiTargets (*audioEngine);

    // Any thread may call a hook; the work runs on the message thread, in call order, and only
    // while this component exists.
    const juce::Component::SafePointer<MainComponent> safeThis (this);
    auto post = [safeThis] (ControllerHook hook, int first, int second)
    {
        juce::MessageManager::callAsync (
            [safeThis, hook, first, second]
            {
                if (auto* main = safeThis.getComponent())
                    main->runControllerHook (hook, first, second);
            });
    };
    targets.browserMove = [post] (int steps) { post (ControllerHook::browserMove, steps, 0); };
    targets.browserActivate = [post] { post (ControllerHook::browserActivate, 0, 0); };
    targets.browserBack = [post] { post (ControllerHook::browserBack, 0, 0); };
    targets.browserFilter = [post] { post (ControllerHook::browserFilter, 0, 0); };
    targets.browserTag = [post] { post (ControllerHook::browserTag, 0, 0); };
    targets.loadSelectedTrack = [post] (int deck) { post (ControllerHook::loadSelectedTrack, deck, 0); };
    targets.loadAdjacentTrack = [post] (int deck, int step)
    { post (ControllerHook::loadAdjacentTrack, deck, step); };

    // The targets must be complete by now, as the registry is built from them. The registry in
    // turn comes before the MIDI mapper and the controller manager, which both take a reference to
    // it and so share one set of actions.
    actionRegistry = std::make_unique<MidiActionRegistry> (targets);

    auto* user = getUserSettings();
    midiMapper = std::make_unique<MidiMapper> (*actionRegistry, user);
    midiMapper->attachToDeviceManager (audioEngine->getDeviceManager());

    controllerManager = std::make_unique<kelvo::hid::ControllerManager> (*actionRegistry, user);
}

// The meaning of the two numbers depends on the hook: browserMove takes the steps in the first,
// the load hooks take the deck there, and loadAdjacentTrack alone uses the second, as its step.
// The other hooks ignore both.
void MainComponent::runControllerHook (ControllerHook hook, int first, int second)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The shown tab decides: the folder browser while its tab is in front, else the library
    // panel. A panel that does not exist (mid-rebuild) leaves the hook without effect.
    const bool filesTab = libraryTabs != nullptr && libraryTabs->getCurrentTabIndex() == filesTabIndex;
    // At most one of these two is non-null, so the cases below can test one after the other.
    // Filter and tag look at the track list alone and therefore do nothing while the files tab is
    // in front.
    auto* files = filesTab ? browserPanel : nullptr;
    auto* tracks = filesTab ? nullptr : libraryPanel;

    switch (hook)
    {
    case ControllerHook::browserMove:
        if (files != nullptr)
            files->moveSelection (first);
        else if (tracks != nullptr)
            tracks->moveSelection (first);
        break;
    case ControllerHook::browserActivate:
        if (files != nullptr)
            files->activateSelection();
        else if (tracks != nullptr)
            tracks->loadSelectedRowIntoFreeDeck();
        break;
    // In the track list this works in stages. With a playlist or other container shown (an id
    // other than 0), it selects the sidebar's first row; with id 0 already shown, it clears the
    // filter instead. Going back from a filtered container can therefore take two presses.
    case ControllerHook::browserBack:
        if (files != nullptr)
            files->goToParentFolder();
        else if (tracks != nullptr)
        {
            // Back to all tracks through the sidebar, so that its selection follows.
            if (tracks->getShownContainerId() != 0)
                tracks->getSidebarList().selectRow (0);
            else
                tracks->clearFilter();
        }
        break;
    case ControllerHook::browserFilter:
        if (tracks != nullptr)
            tracks->toggleSearchFocus();
        break;
    case ControllerHook::browserTag:
        if (tracks != nullptr)
            tracks->toggleFiveStarsOnSelection();
        break;
    case ControllerHook::loadSelectedTrack:
        if (files != nullptr)
            files->loadSelectedIntoDeck (first);
        else if (tracks != nullptr)
            tracks->loadSelectedRowIntoDeck (first);
        break;
    case ControllerHook::loadAdjacentTrack:
        // The library's order even while the files tab is in front.
        if (libraryPanel != nullptr)
            libraryPanel->loadAdjacentRowIntoDeck (first, second);
        break;
    }
}

void MainComponent::readLayoutAndLanguage (juce::PropertiesFile& user)
{
    // These stay 0 when there is no primary display, and the small-screen test and the default
    // deck view then work from a size of 0 by 0.
    int width = 0, height = 0;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        width = display->userArea.getWidth();
        height = display->userArea.getHeight();
    }
    smallScreen = settings::isSmallScreen (width, height);
    settings::smallScreen.store (smallScreen);

    if (user.containsKey ("deckView"))
    {
        // Only 2 and 4 are valid views, and anything but 2 becomes 4: a stored 3 gives 4 decks.
        deckView = user.getIntValue ("deckView", 4) == 2 ? 2 : 4;
    }
    else
    {
        // The choice made from the screen size is stored at once, so later starts take the branch
        // above and keep this view even on a display of another size.
        deckView = settings::defaultDeckView (width, height);
        user.setValue ("deckView", deckView);
    }

    if (!user.containsKey ("compactLayout"))
    {
        settings::compactLayout.store (0);
        user.setValue ("compactLayout", juce::var (0));
    }

    // Applied after the stored value has been read or written, so the option changes this run's
    // view without being saved.
    if (cmdline::Arguments::fromText (commandLine).has ("--decks2"))
        deckView = 2;

    // The settings window marks this theme as the current one: only a built-in theme's index.
    themeIndex = juce::jlimit (0, maxThemeIndex, user.getIntValue ("themeIndex", defaultThemeIndex));
    mixerLayoutStyle = cmdline::Arguments::fromText (commandLine).has ("--analog-mixer") ? 1 : 0;
    settings::setStripWindowSeconds (
        user.getDoubleValue ("stripWindowSeconds", settings::stripWindowSeconds.load()));
    // Every start shows the strip's window; the whole-track flag is only written to the session.
    ::stripFullTrack = false;

    Localisation::setUiFontScale (user.getDoubleValue ("uiFontScale", 1.0));
    // A missing entry means English. The language hook is not installed until later in the
    // constructor, so setting the language here neither writes it back nor starts a rebuild.
    Localisation::instance().setLanguage (Localisation::languageIdForCode (user.getValue ("language", "en")));
}

// Builds a set of built-in values under the same keys as the user's file, by running the profiles'
// normal save into a separate properties object.
void MainComponent::createFactoryDefaults()
{
    juce::PropertiesFile::Options storeOptions;
    storeOptions.applicationName = factoryDefaultsName;
    storeOptions.filenameSuffix = factoryDefaultsSuffix;
    storeOptions.folderName = settings::dataFolderName;
    storeOptions.osxLibrarySubFolder = "Application Support";

    // Held in memory only: built without a file, so nothing on disk is read or written.
    factoryDefaults = std::make_unique<juce::PropertiesFile> (juce::File(), storeOptions);
    factoryDefaults->clear();

    // The profiles hold their built-in values here: applyBuiltInDefaults ran and nothing has
    // been loaded into them yet.
    for (auto* profile : waveProfiles())
        profile->save (factoryDefaults.get());
    settings::saveBuiltInDefaults (factoryDefaults.get());
    // The saves above mark the object as changed, and a PropertiesFile with pending changes tries
    // to write itself, at the latest when it is destroyed. Clearing the mark keeps this
    // memory-only copy from trying.
    factoryDefaults->setNeedsToBeSaved (false);
}

void MainComponent::loadSettingsGroups (juce::PropertiesFile* user)
{
    for (auto* profile : waveProfiles())
        profile->load (user);
    settings::loadAllGroups (user);
    // Loading fills only the global settings; the decks hold copies of the transport values, which
    // have to be refreshed from them.
    applyTransportSettings();
}

// Copies the stored mixer state into the engine's atomics. Crossfader assignment and effect units
// pass the engine's present value as the default, so a key missing from the file leaves the engine
// as it was built.
void MainComponent::applyMixerSettings (juce::PropertiesFile& user)
{
    auto& engine = *audioEngine;
    engine.crossfaderCurve.store (settings::readWhole (user, "mixerXfCurve", 0, 0, maxCrossfaderCurve));

    for (int i = 0; i < numDecks; ++i)
    {
        auto& assign = engine.crossfaderAssign[(size_t)i];
        assign.store (settings::readWhole (user, "mixerXfAssign" + juce::String (i), (int)assign.load(), 0,
                                           maxCrossfaderAssign));
    }

    // Files from before the channel filter existed get it switched on once; later choices stand.
    if (!settings::readFlag (user, "mixerBandFilterDefaultOnMigrated", false))
    {
        // This has to come before the loop that reads the filter keys. With a stored
        // "mixerBand2.filter" of false and no migration flag, the key becomes true here and is
        // read as true below; on the next start the flag is set and a false chosen since then
        // stands.
        for (int i = 0; i < numDecks; ++i)
            user.setValue ("mixerBand" + juce::String (i) + ".filter", true);
        user.setValue ("mixerBandFilterDefaultOnMigrated", true);
    }

    for (int i = 0; i < numDecks; ++i)
    {
        // Gives keys such as "mixerBand0.high" for the first deck; the migration above spells the
        // filter key the same way, and the two must stay alike.
        const auto prefix = "mixerBand" + juce::String (i) + ".";
        auto& strip = engine.getChannelStrip (i);
        strip.highOn.store (settings::readFlag (user, prefix + "high", true) ? 1 : 0);
        strip.midOn.store (settings::readFlag (user, prefix + "mid", true) ? 1 : 0);
        strip.lowOn.store (settings::readFlag (user, prefix + "low", true) ? 1 : 0);
        strip.filterOn.store (settings::readFlag (user, prefix + "filter", true) ? 1 : 0);
    }

    for (int m = 0; m < numFxUnits; ++m)
    {
        const auto prefix = "fx" + juce::String (m) + ".";
        auto& unit = engine.getFxUnit (m);
        unit.type.store (settings::readWhole (user, prefix + "type", (int)unit.type.load(), 0, maxFxType));
        unit.on.store (settings::readFlag (user, prefix + "on", unit.on.load() != 0) ? 1 : 0);
        unit.param1.store ((float)settings::readNumber (user, prefix + "p1", unit.param1.load(), 0.0, 1.0));
        unit.param2.store ((float)settings::readNumber (user, prefix + "p2", unit.param2.load(), 0.0, 1.0));
        unit.mix.store ((float)settings::readNumber (user, prefix + "mix", unit.mix.load(), 0.0, 1.0));
    }
}

void MainComponent::applyAudioSettings (juce::PropertiesFile& user)
{
    audioEngine->limiterOn.store (settings::readFlag (user, "audioLimiterEnabled", true));
    audioEngine->cueMix.store ((float)settings::readNumber (user, "audioCueMix", 0.0, 0.0, 1.0));
    const auto gainDb =
        settings::readNumber (user, "audioMonitorGainDb", 0.0, minMonitorGainDb, maxMonitorGainDb);
    // The engine wants a linear factor: 0 dB gives 1.0, 6 dB about 2.0 and -24 dB about 0.063.
    // decibelsToGain returns 0 at or below the silence floor, which lies well under the lowest
    // gain asked for above.
    audioEngine->headphoneGain.store (juce::Decibels::decibelsToGain ((float)gainDb, (float)silenceFloorDb));
}

// The hooks are global function objects that do not end with this component, so they capture a
// SafePointer and return early once it is empty. A hook added here also needs its entry in
// clearSettingsHooks.
void MainComponent::installSettingsHooks()
{
    const juce::Component::SafePointer<MainComponent> safeThis (this);

    Localisation::instance().onLanguageChanged = [safeThis]
    {
        auto* main = safeThis.getComponent();
        if (main == nullptr)
            return;
        if (auto* user = main->getUserSettings())
        {
            user->setValue ("language", Localisation::languageCode (Localisation::instance().getLanguage()));
            settings::saveInBackground (*user);
        }
        // In turns, so that the message thread stays free for the whole rebuild.
        main->buildUiInTurns (
            [safeThis]
            {
                // Looked up again because the rebuild runs over several turns of the message loop,
                // and the component may have been deleted in one of them.
                auto* built = safeThis.getComponent();
                if (built == nullptr)
                    return;
                built->resized();
                built->repaint();
                // The settings window and the studio each in a turn of its own.
                const int page = built->getOpenSettingsPage();
                // The open page is read before this call and carried along by value. A negative
                // page means that no settings window has to be reopened; the studio is asked to
                // reopen in either case.
                juce::MessageManager::callAsync (
                    [safeThis, page]
                    {
                        if (auto* again = safeThis.getComponent())
                        {
                            if (page >= 0)
                                again->reopenSettingsAt (page);
                            again->reopenVfxStudioLater();
                        }
                    });
            });
    };

    // The profiles are globals, so capturing the bare pointer is enough; only the component needs
    // the SafePointer. They do not use the helper below, because their save is a member function
    // and the helper takes a plain function pointer.
    for (auto* profile : waveProfiles())
        profile->onChanged = [safeThis, profile]
        {
            auto* main = safeThis.getComponent();
            if (main == nullptr)
                return;
            profile->save (main->getUserSettings());
            main->repaintWaveformsAndDecks();
            // The library's rows draw their stripes again in the new look.
            if (profile == &waveprofile::miniProfile && main->libraryPanel != nullptr)
                main->libraryPanel->clearStripeCache();
        };

    // Each group hook writes its group back; the file saves itself after its delay.
    auto saving =
        [safeThis] (void (*save) (juce::PropertySet*), std::function<void (MainComponent&)> then = {})
    {
        // Saves first, then runs the optional follow-up: a meter change calls saveMeters and then
        // repaints the mixer. With no follow-up given, the std::function is empty and the hook
        // only saves.
        return std::function<void()> (
            [safeThis, save, then]
            {
                auto* main = safeThis.getComponent();
                if (main == nullptr)
                    return;
                save (main->getUserSettings());
                if (then != nullptr)
                    then (*main);
            });
    };

    const auto mixer = [] (MainComponent& main) { main.repaintMixer(); };
    const auto decks = [] (MainComponent& main) { main.repaintDecks(); };
    const auto strip = [] (MainComponent& main) { main.repaintStrip(); };
    const auto stripAndDecks = [] (MainComponent& main) { main.repaintWaveformsAndDecks(); };

    settings::onMetersChanged = saving (&settings::saveMeters, mixer);
    settings::onKnobsChanged = saving (&settings::saveKnobs,
                                       [] (MainComponent& main)
                                       {
                                           main.repaintMixer();
                                           main.repaintDecks();
                                       });
    settings::onMixerKnobDetentChanged = saving (&settings::saveMixerKnobDetent);
    settings::onPadStemColoursChanged = saving (&settings::savePadStemColours, decks);
    settings::onLibraryOverlayChanged =
        saving (&settings::saveLibraryOverlay, [] (MainComponent& main) { main.placeLibraryOverlay(); });
    settings::onAutomixChanged = saving (&settings::saveAutomix);
    settings::onJogFxChanged = saving (&settings::saveJogFx, decks);
    deckdispopts::onChanged = saving (&deckdispopts::saveAll, decks);
    settings::onStemsChanged = saving (&settings::saveStems);
    settings::onTransportChanged =
        saving (&settings::saveTransport, [] (MainComponent& main) { main.applyTransportSettings(); });
    settings::onWaveClickChanged = saving (&settings::saveWaveClick);
    settings::onPhaseAlignChanged = saving (&settings::savePhaseAlign, strip);
    settings::onZoomChanged = saving (&settings::saveZoom);
    settings::onRecordingChanged = saving (&settings::saveRecording);
    settings::onDeckWarnSecondsChanged = saving (&settings::saveDeckWarnSeconds, stripAndDecks);
    settings::onSyncOffBehaviourChanged = saving (&settings::saveSyncOffBehaviour);
    settings::onJogRingTextChanged = saving (&settings::saveJogRingText, decks);
}

// The counterpart to installSettingsHooks and to the render hook set in the constructor.
// Afterwards a settings change no longer reaches this component.
void MainComponent::clearSettingsHooks()
{
    settings::onRenderChanged = nullptr;

    for (auto* hook :
         { &settings::onMetersChanged, &settings::onKnobsChanged, &settings::onMixerKnobDetentChanged,
           &settings::onPadStemColoursChanged, &settings::onLibraryOverlayChanged,
           &settings::onAutomixChanged, &settings::onJogFxChanged, &deckdispopts::onChanged,
           &settings::onStemsChanged, &settings::onTransportChanged, &settings::onWaveClickChanged,
           &settings::onPhaseAlignChanged, &settings::onZoomChanged, &settings::onRecordingChanged,
           &settings::onDeckWarnSecondsChanged, &settings::onSyncOffBehaviourChanged,
           &settings::onJogRingTextChanged })
        *hook = nullptr;

    for (auto* profile : waveProfiles())
        profile->onChanged = nullptr;

    Localisation::instance().onLanguageChanged = nullptr;
}

// Copies the global transport settings to every deck, at start and again on each transport change.
// Values are limited here, on the way to the decks, while the stored settings stay as they are.
void MainComponent::applyTransportSettings()
{
    if (audioEngine == nullptr)
        return;

    // The mode is an index into its table, so the highest valid value is the table's size minus
    // one and follows the table when entries are added.
    constexpr int maxStartMode = (int)std::size (settings::transportStartModes) - 1;
    constexpr int maxStopMode = (int)std::size (settings::transportStopModes) - 1;
    constexpr double minRampSeconds = 0.05;
    constexpr double maxStartSeconds = 5.0;
    constexpr double maxStopSeconds = 8.0;

    const int startMode = juce::jlimit (0, maxStartMode, settings::transportStartMode.load());
    const int stopMode = juce::jlimit (0, maxStopMode, settings::transportStopMode.load());
    // A start time of 0 becomes 0.05 s and one of 9 becomes 5 s; the stop time has the same lower
    // limit but may run up to 8 s.
    const double startTime =
        juce::jlimit (minRampSeconds, maxStartSeconds, settings::transportStartTime.load());
    const double stopTime = juce::jlimit (minRampSeconds, maxStopSeconds, settings::transportStopTime.load());

    for (int i = 0; i < numDecks; ++i)
    {
        auto& controls = audioEngine->getDeck (i).controls;
        controls.startMode.store (startMode);
        controls.stopMode.store (stopMode);
        controls.startTime.store (startTime);
        controls.stopTime.store (stopTime);
    }
}

// Brings the running parts in line with the low-resource flag, at start and after a render change.
// The deck view and look are settled first; then the mode either takes the effects engine, its
// panels and the watchdog down, or creates whichever of them is absent. It can be called
// repeatedly, since an existing engine or watchdog is kept.
void MainComponent::applyLowResourceMode (bool applyStoredLook)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The shut-down worker owns the watchdog's stop from its start on.
    if (shutdownStarted.load())
        return;

    constexpr int lowResourceTheme = 10;
    constexpr int lowResourceCompactLayout = 1;

    const bool lowResource = settings::daZoLowResMode.load();
    auto* user = getUserSettings();

    // The low-resource mode keeps a deck view of its own and falls back to the normal one.
    if (user != nullptr)
    {
        // The normal view serves as the default for the special key: with "deckView" 4 and no
        // "daZoDeckView" the low-resource mode shows 4 decks, and with "daZoDeckView" 2 it shows
        // 2.
        const int view = user->getIntValue ("deckView", deckView);
        deckView = user->getIntValue (lowResource ? "daZoDeckView" : "deckView", view) == 2 ? 2 : 4;
    }
    // Needed again here, because the view has just been read back from the settings and would
    // otherwise undo the start option.
    if (cmdline::Arguments::fromText (commandLine).has ("--decks2"))
        deckView = 2;

    if (lowResource)
    {
        // These values go to the live settings only. Neither themeIndex nor the user's file is
        // changed in this branch, so the branch below can bring the normal look back from the
        // file.
        ThemeManager::applyBuiltInTheme (lowResourceTheme);
        settings::renderStyle.store (settings::lowResourceRenderStyle);
        settings::compactLayout.store (lowResourceCompactLayout);
    }
    else if (user != nullptr && applyStoredLook)
    {
        // The built-in theme comes first and the stored colours go on top; the other way round,
        // the theme would replace the user's own colours. Theme index, render style and layout are
        // limited to their ranges, as the file may hold any number.
        themeIndex = juce::jlimit (0, maxThemeIndex, user->getIntValue ("themeIndex", defaultThemeIndex));
        ThemeManager::applyBuiltInTheme (themeIndex);
        ThemeManager::applyThemeXml (user->getValue ("activeColours"));
        settings::renderStyle.store (
            juce::jlimit (0, settings::renderStyleCount - 1, user->getIntValue ("renderStyle", 0)));
        settings::compactLayout.store (
            juce::jlimit (0, settings::compactLayoutCount - 1, user->getIntValue ("compactLayout", 0)));
    }

    if (libraryService != nullptr)
        libraryService->setLowResourceMode (lowResource);

    if (lowResource)
    {
        if (audioEngine != nullptr)
            audioEngine->getStemEngine().cancelAllWork();
        // The studio window's workspace uses the engine: it goes first.
        closeVfxStudio();
        // The mixer panel lets go of the mini panel before it is destroyed, and the mini panel
        // goes before the engine it was made for.
        if (mixerPanel != nullptr && mixerPanel->getVfxMiniLivePanel() != nullptr)
            mixerPanel->setVfxMiniLivePanel (nullptr);
        vfxMiniLivePanel.reset();
        vfxEngine.reset();
        if (watchdog != nullptr)
        {
            // Asked to stop with a time limit before the object is released, so the thread is told
            // to end before its owner goes.
            watchdog->stop (lowResourceWatchdogStopTimeoutMs);
            watchdog.reset();
        }
        lookAndFeel.applyThemeColours();
        return;
    }

    // Back in normal mode, the engine has to exist before the mini panel is built.
    if (vfxEngine == nullptr && audioEngine != nullptr)
        vfxEngine = std::make_unique<vfx::VfxEngine> (*audioEngine);
    buildVfxMiniLivePanel();
    if (watchdog == nullptr)
    {
        watchdog = makeUiStallWatchdog (options.watchdogTiming);
        watchdog->startThread();
    }
    lookAndFeel.applyThemeColours();
}

// Takes the library's answer after start. On an error libraryReady is not set and no session is
// restored; on success the list is refreshed, the session is restored and autosave follows after a
// delay.
void MainComponent::onLibraryOpened (const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (error.isNotEmpty())
    {
        // The user has been told through the library's alert; the stored session stays as it is
        // until something is changed (see saveSession).
        autosaveEnabled = true;
        return;
    }

    libraryReady = true;
    if (libraryPanel != nullptr)
        libraryPanel->refresh (true, true);
    restoreSession();

    // Autosave waits for options.autosaveDelayMs after the restore has begun, so that it does not
    // write over the stored session while the decks are still being filled.
    autosaveStarter.onTime = [this] { autosaveEnabled = true; };
    autosaveStarter.startTimer (options.autosaveDelayMs);
}
