#include "app/MainComponent.h"
#include "app/StartupUpdateCheck.h"
#include "install/NewsView.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiMapper.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/SettingsWriter.h"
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
// The overlay's steps, untranslated; the message thread translates them when it shows them.
constexpr const char* stepPreparing = "Wird vorbereitet …";
constexpr const char* stepStoppingWork = "Analyse und Stems werden gestoppt …";
constexpr const char* stepClosingInterface = "Oberfläche wird beendet …";
constexpr const char* stepSaving = "Wird gespeichert …";
constexpr const char* stepStillSaving = "Die Einstellungen werden noch gespeichert …";
constexpr const char* stepDone = "Fertig";
constexpr double progressPreparing = 0.05;
constexpr double progressStoppingWork = 0.3;
constexpr double progressClosingInterface = 0.78;
constexpr double progressSaving = 0.94;
constexpr double progressDone = 1.0;
constexpr int quitAnswer = 1; // "Trotzdem beenden"

// Shows a step on the overlay; messages keep their order, so the steps appear in sequence.
void postStep (juce::Component::SafePointer<MainComponent> safeThis, const char* text, double progress,
               const std::function<void (MainComponent&, const juce::String&, double)>& show)
{
    juce::MessageManager::callAsync (
        [safeThis, text, progress, show]
        {
            if (auto* main = safeThis.getComponent())
                show (*main, tr (juce::String::fromUTF8 (text)), progress);
        });
}
} // namespace

bool MainComponent::requestShutdown (std::function<void()> onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (shutdownStarted.load())
        return true;

    bool anyPlaying = false;
    if (audioEngine != nullptr)
        for (int i = 0; i < numDecks; ++i)
        {
            const auto& deck = audioEngine->getDeck (i);
            // Pending first: once the audio thread has taken the Play, its state is visible.
            anyPlaying |= deck.isPlayPending() || deck.getState() == Deck::State::Playing;
        }

    if (!anyPlaying)
        return beginShutdown (std::move (onDone));

    // A second request while the question is open is dropped.
    if (quitDialogOpen.exchange (true))
        return true;

    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, tr ("Kelvo wirklich beenden?"),
        tr (juce::String::fromUTF8 (
            "Mindestens ein Deck spielt gerade. Möchtest du Kelvo trotzdem beenden?")),
        tr ("Trotzdem beenden"), tr ("Weiterlaufen lassen"), this,
        juce::ModalCallbackFunction::create (
            [safeThis = juce::Component::SafePointer<MainComponent> (this),
             onDone = std::move (onDone)] (int result)
            {
                auto* main = safeThis.getComponent();
                if (main == nullptr)
                    return;
                main->quitDialogOpen.store (false);
                if (result == quitAnswer)
                    main->beginShutdown (onDone);
            }));
    // The framework shows the question at once as the topmost modal window; kept so that a
    // termination signal can answer it.
    quitQuestion =
        dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    return true;
}

bool MainComponent::requestShutdownWithoutAsking (std::function<void()> onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD
    beginShutdown (std::move (onDone));
    // The question's answer finds the shut-down running and adds nothing.
    if (quitDialogOpen.load())
        if (auto* question = quitQuestion.getComponent())
            question->exitModalState (quitAnswer);
    return true;
}

bool MainComponent::beginShutdown (std::function<void()> onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (shutdownStarted.exchange (true))
        return true;

    juce::Logger::writeToLog ("MainComponent: Beenden angefordert");
    // A rebuild in turns would otherwise swap new panels in while the services stop.
    stagedPanels.reset();

    shutdownOverlay =
        std::make_unique<ShutdownOverlay> (tr (juce::String::fromUTF8 ("Kelvo Pro wird beendet …")));
    addAndMakeVisible (*shutdownOverlay);
    shutdownOverlay->setBounds (getLocalBounds());
    shutdownOverlay->toFront (false);

    shutdownProgress = [overlay = shutdownOverlay.get()] (const juce::String& text, double progress)
    { overlay->setStatus (text, progress); };
    shutdownOverlay->setStatus (tr (juce::String::fromUTF8 (stepPreparing)), progressPreparing);

    if (libraryService != nullptr)
        libraryService->stopStemBatch();

    shutdownThread = std::thread ([this, safeThis = juce::Component::SafePointer<MainComponent> (this),
                                   onDone = std::move (onDone)]() mutable
                                  { runShutdownWorker (std::move (safeThis), std::move (onDone)); });
    return true;
}

// Shut-down worker thread. The destructor joins this thread before it deletes anything, so the
// services it stops stay alive while it runs.
void MainComponent::runShutdownWorker (juce::Component::SafePointer<MainComponent> safeThis,
                                       std::function<void()> onDone)
{
    const auto show = [] (MainComponent& main, const juce::String& text, double progress)
    {
        if (main.shutdownProgress != nullptr)
            main.shutdownProgress (text, progress);
    };

    postStep (safeThis, stepStoppingWork, progressStoppingWork, show);
    if (libraryService != nullptr)
        libraryService->stopThreads (libraryStopTimeoutMs);

    postStep (safeThis, stepClosingInterface, progressClosingInterface, show);
    if (watchdog != nullptr)
        watchdog->stop (watchdogStopTimeoutMs);

    postStep (safeThis, stepSaving, progressSaving, show);
    // A save that takes long (a slow or hung disk) is waited for here, where the window says so,
    // not on the message thread.
    if (!settings::SettingsWriter::instance().flush (settings::SettingsWriter::messageThreadWaitMs))
    {
        postStep (safeThis, stepStillSaving, progressSaving, show);
        settings::SettingsWriter::instance().flush();
    }
    postStep (safeThis, stepDone, progressDone, show);

    juce::MessageManager::callAsync (
        [onDone = std::move (onDone)]
        {
            if (onDone != nullptr)
                onDone();
        });
}

MainComponent::~MainComponent()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    closeNewsAndUpdateCheck();
    closeVfxStudio();

    if (shutdownThread.joinable())
        shutdownThread.join();

    clearSettingsHooks();
    // The window's pages use the engine and the MIDI mapper, which go below.
    closeSettingsWindow();

    if (openGLContext != nullptr)
        openGLContext->detach();

    if (watchdog != nullptr)
        watchdog->stop (watchdogStopTimeoutMs);

    if (audioEngine != nullptr)
        audioEngine->getDeviceManager().removeChangeListener (this);

    saveSession();
    for (auto& rack : fxRacks)
        if (rack != nullptr)
            rack->saveState (getUserSettings());

    // Panels hold references into the services, so they go before them.
    stagedPanels.reset();
    footerBar.reset();
    libraryPanel = nullptr;
    browserPanel = nullptr;
    libraryTabs.reset();
    librarySplitter.reset();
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

    // The controllers' threads call the hooks, so they go before everything the hooks reach.
    controllerManager.reset();
    if (audioEngine != nullptr && midiMapper != nullptr)
        audioEngine->getDeviceManager().removeMidiInputDeviceCallback ({}, midiMapper.get());
    midiMapper.reset();
    actionRegistry.reset();

    if (streamingService != nullptr)
    {
        streamingService->stop();
        streamingService.reset();
    }
    pluginHost.reset();
    libraryService.reset();

    // What the panels and services saved on their way out is on disk before the program
    // writes its last settings.
    if (auto* user = getUserSettings())
        settings::SettingsWriter::instance().unfollow (*user);
    // Bounded on the message thread; the application waits for the rest when it ends the writer.
    if (!settings::SettingsWriter::instance().flush (settings::SettingsWriter::messageThreadWaitMs))
        juce::Logger::writeToLog ("MainComponent: Einstellungen werden noch gespeichert");

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The rest goes in reverse declaration order: overlay, watchdog, tooltip window, thumbnail
    // cache, visuals engine, AutoMix engine, audio engine (last of the services), look-and-feel.
}
