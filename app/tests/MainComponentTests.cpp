// The main component as the program runs it: its services, the session across two starts, the
// autosave, the quit question and the shut-down with work running on every worker.

#include "app/MainComponent.h"
#include "app/tests/MainComponentTestSupport.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/Recorder.h"
#include "automix/AutoMixEngine.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/midi/MidiActionRegistry.h"
#include "controllers/midi/MidiMapper.h"
#include "library/LibraryLocation.h"
#include "library/LibraryService.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "streaming/StreamingService.h"
#include "testing/TestAudioDevice.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/waveform/ParallelWaveformStrip.h"
#include "ui/waveform/WaveformView.h"
#include "vfx/engine/VfxEngine.h"

#include "testing/NoticeCapture.h"
#include "ui/waveform/StatusBar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using apptest::SettingsFolder;

namespace
{
// Runs the whole main component on a settings folder of its own and checks what it does at start,
// while running and when quitting. The usual path is start, which builds the component and waits
// for the library, then actions through the services, the window's input or a direct
// timerCallback, then quit, which waits for the shutdown worker, deletes the component and saves
// the settings. A second start on the same SettingsFolder shows what was kept. Workers answer
// through the message loop, so tests poll instead of blocking. Some settings are process-wide and
// outlive a component, which matters when tests follow one another.
constexpr int waitMs = 20000;
// Kept short so that tests which need the autosave switched on reach that point quickly; the test
// of the delay itself sets a longer one.
constexpr int shortAutosaveDelayMs = 50;

// Runs the message loop between polls, so answers posted to this thread can arrive. Returns false
// on time-out and leaves it to the caller to fail the test.
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// The predicate is always false, so the loop runs for the whole time. It stands before checks that
// something did not happen, for which there is no condition to wait for.
void settle (int ms = 50)
{
    kelvotest::runMessageLoopUntil ([] { return false; }, ms);
}

using apptest::quickAnalysis;

// Tests that need another analysis or autosave delay take these options and change the one field
// before building the component.
MainComponent::Options testOptions()
{
    MainComponent::Options options;
    options.analyser = &quickAnalysis;
    options.autosaveDelayMs = shortAutosaveDelayMs;
    options.commandLine = juce::String();
    return options;
}

// Meant for a library that can open. With a damaged one the wait would last its full 20 s and fail
// the test, and a test that quits early must not wait at all, so those build the component
// themselves. EXPECT is used because ASSERT cannot return from a function with a result; the
// component is handed back even when the wait failed.
std::unique_ptr<MainComponent> start (SettingsFolder& settings,
                                      MainComponent::Options options = testOptions())
{
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    EXPECT_TRUE (waitFor ([&] { return main->isLibraryReady(); })) << "the library did not open";
    return main;
}

// Quits as the application does: the request, the worker, then the window deletes the component
// and the application object saves the settings file.
void quit (std::unique_ptr<MainComponent>& main, SettingsFolder& settings)
{
    // The shutdown callback writes to this local through a reference, so the function must stay
    // here until the callback has run.
    bool done = false;
    main->requestShutdown ([&] { done = true; });
    // A failed ASSERT leaves only this function, not the calling test: main is then still alive
    // and the settings have not been saved here.
    ASSERT_TRUE (waitFor ([&] { return done; })) << "the shut-down worker did not finish";
    main.reset();
    // Comes after the reset so that values set during the component's destruction reach the file
    // too.
    settings.user().saveIfNeeded();
}

// Loads by way of the library service rather than the deck, which is how the session tests get a
// track with a library id. Call it only once the library is ready.
void loadThroughLibrary (MainComponent& main, int deck, const juce::File& file)
{
    main.getLibraryService()->loadIntoDeck (deck, file, 0);
    auto& d = main.getAudioEngine()->getDeck (deck);
    // Ready alone would not be enough: a deck that already held a track could still be Ready with
    // the old one. Comparing the file shows that the new track has arrived.
    ASSERT_TRUE (waitFor (
        [&]
        {
            const auto track = d.getCurrentTrack();
            return d.getState() == Deck::State::Ready && track != nullptr && track->file == file;
        }))
        << "deck " << deck << " did not load " << file.getFullPathName();
}

// Waits until the library has run every task queued so far (deck loads go first) and their
// answers have arrived on the message thread.
bool libraryDone (MainComponent& main)
{
    // Two hops are needed. The task runs after those queued before it, and its callAsync then
    // lands behind the answers they posted. The shared flag stays valid if the wait times out
    // before the second hop.
    auto done = std::make_shared<std::atomic<bool>> (false);
    main.getLibraryService()->enqueueTask (
        [done] { juce::MessageManager::callAsync ([done] { done->store (true); }); }, false);
    return waitFor ([done] { return done->load(); });
}

// The file key alone decides whether a deck has a session entry; the playlist id is a separate key
// that tests check by itself.
bool hasSessionFile (SettingsFolder& settings, int deck)
{
    return settings.user().containsKey ("session.deck" + juce::String (deck) + ".file");
}
} // namespace

TEST (MainComponentStart, CreatesEveryServiceAndOpensTheLibraryBesideTheSettings)
{
    SettingsFolder settings ("services");
    // Long enough that an autosave switched on with the library would come clearly too early.
    constexpr int autosaveDelayMs = 1000;
    auto options = testOptions();
    options.autosaveDelayMs = autosaveDelayMs;
    // Built directly instead of through start, because the state before the library has opened is
    // part of what is checked.
    auto main = std::make_unique<MainComponent> (settings.get(), std::move (options));
    // The library opens on its thread and answers on the message thread, so after the
    // constructor: the delay runs from a moment after this one.
    const auto built = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (main->isLibraryReady());
    EXPECT_FALSE (main->isAutosaveEnabled());
    // Latches a wrong order. The condition is sampled on each poll, and one bad sample stays
    // remembered even if the library becomes ready right afterwards.
    bool autosaveBeforeLibrary = false;
    ASSERT_TRUE (waitFor (
        [&]
        {
            autosaveBeforeLibrary =
                autosaveBeforeLibrary || (main->isAutosaveEnabled() && !main->isLibraryReady());
            return main->isLibraryReady();
        }))
        << "the library did not open";
    EXPECT_FALSE (autosaveBeforeLibrary);

    EXPECT_NE (main->getAudioEngine(), nullptr);
    EXPECT_NE (main->getLibraryService(), nullptr);
    EXPECT_NE (main->getPluginHost(), nullptr);
    EXPECT_NE (main->getAutoMixEngine(), nullptr);
    EXPECT_NE (main->getVfxEngine(), nullptr);
    EXPECT_NE (main->getStreamingService(), nullptr);
    EXPECT_NE (main->getActionRegistry(), nullptr);
    EXPECT_NE (main->getMidiMapper(), nullptr);
    ASSERT_NE (main->getControllerManager(), nullptr);
    // A service that exists but is not running would pass the null checks above, so the manager,
    // the watchdog and the two timers are also asked whether they run.
    EXPECT_TRUE (main->getControllerManager()->isRunning());
    ASSERT_NE (main->getWatchdog(), nullptr);
    EXPECT_TRUE (main->getWatchdog()->isThreadRunning());
    EXPECT_TRUE (main->getMidiMapper()->isTimerRunning());
    EXPECT_TRUE (main->isTimerRunning());
    EXPECT_EQ (main->getWidth(), MainComponent::initialWidth);
    EXPECT_EQ (main->getHeight(), MainComponent::initialHeight);
    EXPECT_TRUE (settings.libraryFile().existsAsFile());

    // The visuals' analyser waits for the studio: no tap, no thread until then.
    EXPECT_EQ (main->getAudioEngine()->visualsSink.load(), nullptr);
    EXPECT_FALSE (main->getVfxEngine()->isAudioAnalysisRunning());

    // First start: the deck view and compact layout are written; the factory defaults hold the
    // built-in values but never reach the disk.
    EXPECT_TRUE (settings.user().containsKey ("deckView"));
    EXPECT_EQ (settings.user().getValue ("compactLayout"), "0");
    auto* defaults = main->getFactoryDefaults();
    ASSERT_NE (defaults, nullptr);
    EXPECT_FALSE (defaults->needsToBeSaved());
    EXPECT_EQ (defaults->getIntValue ("analysisQuality", -1), settings::builtin::analysisQuality);
    EXPECT_TRUE (defaults->containsKey ("wpBeat.showBarNumbers"));
    EXPECT_GT (defaults->getAllProperties().size(), 100);

    // Switched on the delay after the library opened, however long the machine took to get there.
    ASSERT_TRUE (waitFor ([&] { return main->isAutosaveEnabled(); }));
    // The clock was read before the library opened, so a delay of 1000 ms counted from the opening
    // gives at least 1000 here. There is no upper bound, since a slow machine may take longer.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - built, (double)autosaveDelayMs);

    quit (main, settings);
    // Searches both folders with their subfolders after the shutdown, when a factory defaults file
    // written at any point of the run, the end included, would be lying there.
    for (const auto& folder : { juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory) })
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "kelvo_factory_defaults*").size(), 0);
}

// A library that does not open is a failure notice: the main component hands the service's alert
// to the one notice path.
TEST (MainComponentStart, ALibraryThatDoesNotOpenIsAFailureNotice)
{
    SettingsFolder settings ("damaged-library");
    // Noise from a constant seed gives the same unreadable database file on each run.
    juce::MemoryBlock noise (8192);
    juce::Random (11).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (settings.libraryFile().replaceWithData (noise.getData(), noise.getSize()));
    // In place before the component is built, so that a notice raised early in the start is
    // captured as well.
    kelvotest::NoticeCapture notices;

    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_TRUE (waitFor ([&] { return !notices.notices.empty(); }, 20000));
    EXPECT_EQ (notices.notices[0].title, library::openFailureTitle());
    EXPECT_TRUE (notices.notices[0].text.isNotEmpty());
    waitFor ([&] { return main->isLibraryReady(); });
    quit (main, settings);
}

// A take that a killed run left open, as the journal in the data folder lists it: the start gives
// it the header that names its whole frames, says so in the log and takes it off the list.
TEST (MainComponentStart, ATakeAKilledRunLeftOpenIsFinishedAtStart)
{
    SettingsFolder settings ("left-take");
    // Declared before the component and so destroyed after it: log lines from construction to
    // destruction all find a living logger.
    apptest::LogLines log;
    constexpr double rate = 48000.0;
    constexpr int frames = 4800;
    const auto take = settings.folderPath().getChildFile ("Kelvo 2026-12-12 19.30.05.wav");
    // Its header still names no frame; a tenth of a second is on disk, and half a frame more.
    auto bytes = RecordingFile::wavHeader (0, rate);
    // 4800 frames at 48000 Hz are the 0.1 s named in the notice and the log. The 3 bytes beyond
    // them do not make a whole frame and must be gone at the end, when the size is the header plus
    // exactly 4800 frames.
    const std::vector<char> audio ((size_t)frames * RecordingFile::wavFrameBytes + 3, 0x11);
    bytes.append (audio.data(), audio.size());
    ASSERT_TRUE (take.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto journalFile = settings::kelvoDataFolder().getChildFile (Recorder::journalFileName);
    const auto identity = RecordingJournal::identify (take);
    ASSERT_TRUE (identity.has_value());
    // The entry has to be in the journal before the component starts, because the start is what
    // works through the list.
    ASSERT_TRUE (RecordingJournal (journalFile).add (*identity));

    kelvotest::NoticeCapture notices;
    auto main = start (settings);
    auto& recorder = main->getAudioEngine()->getRecorder();
    // The takes are finished alongside the start, so a ready library says nothing about them; the
    // recorder has its own state to wait for.
    ASSERT_TRUE (waitFor ([&] { return !recorder.isFinishingLeftTakes(); }));
    // The window tells it once, with the take's name.
    ASSERT_TRUE (waitFor ([&] { return !notices.notices.empty(); }));
    auto* statusBar = main->getStatusBar();
    // Extra ticks by hand, to show that the notice is given once and not again on each tick.
    for (int i = 0; i < 3; ++i)
        statusBar->timerCallback();
    ASSERT_EQ (notices.notices.size(), 1u);
    EXPECT_EQ (notices.notices[0].title, "Aufnahme");
    EXPECT_EQ (notices.notices[0].text,
               "Nach dem Programmabbruch abgeschlossene Aufnahme: " + take.getFileName() + " (0.1 s)");
    EXPECT_EQ (log.count ("Recorder: Aufnahme nach Programmabbruch abgeschlossen (0.1 s) -> " +
                          take.getFullPathName()),
               1);
    EXPECT_EQ (take.getSize(), RecordingFile::wavHeaderBytes + frames * RecordingFile::wavFrameBytes);
    // Reading the file through the WAV format proves that the header matches the data, which the
    // file size alone could not show.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (take.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    EXPECT_TRUE (RecordingJournal (journalFile).entries().empty());
}

TEST (MainComponentStart, StoredMixerAndAudioValuesAreClampedAndTheFilterMigrationRunsOnce)
{
    SettingsFolder settings ("mixer values");
    // Points into the properties that SettingsFolder holds at this moment; reopen() would replace
    // them and leave the reference dangling. This test does not reopen.
    auto& user = settings.user();
    // Values outside their ranges, each of which must arrive at the nearest limit: the mix 1.7 as
    // 1, the type 9 as 5, the parameter -3 as 0, the crossfader assignment -1 as 0, the curve 7 as
    // 2, the cue mix 2 as 1, and the monitor gain -40 dB as -24 dB.
    user.setValue ("fx2.mix", 1.7);
    user.setValue ("fx2.type", 9);
    user.setValue ("fx4.p1", -3.0);
    user.setValue ("mixerXfAssign3", -1);
    user.setValue ("mixerXfCurve", 7);
    // The two switches are treated differently. The stored "off" of a filter is overridden by the
    // migration on this first start, while the "off" of the low band is kept.
    user.setValue ("mixerBand1.filter", false);
    user.setValue ("mixerBand2.low", false);
    user.setValue ("audioMonitorGainDb", -40.0);
    user.setValue ("audioCueMix", 2.0);
    user.setValue ("audioLimiterEnabled", false);

    {
        auto main = start (settings);
        auto& engine = *main->getAudioEngine();
        EXPECT_FLOAT_EQ (engine.getFxUnit (2).mix.load(), 1.0f);
        EXPECT_EQ (engine.getFxUnit (2).type.load(), 5);
        EXPECT_FLOAT_EQ (engine.getFxUnit (4).param1.load(), 0.0f);
        EXPECT_EQ (engine.crossfaderAssign[3].load(), 0);
        EXPECT_EQ (engine.crossfaderCurve.load(), 2);
        EXPECT_NEAR (engine.headphoneGain.load(), juce::Decibels::decibelsToGain (-24.0f), 1e-6);
        EXPECT_FLOAT_EQ (engine.cueMix.load(), 1.0f);
        EXPECT_FALSE (engine.limiterOn.load());

        // A file from before the channel filter existed: every filter is switched on, once.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (engine.getChannelStrip (i).filterOn.load(), 1) << "channel " << i;
        EXPECT_EQ (engine.getChannelStrip (2).lowOn.load(), 0);
        // This flag is what makes the migration a single event: the next start finds it set and
        // leaves the filters as stored.
        EXPECT_TRUE (user.getBoolValue ("mixerBandFilterDefaultOnMigrated"));
        quit (main, settings);
    }

    // The same value as before the first start, now with the migration done, so the filter must
    // stay off. The gain of 10 dB checks the upper limit, which is 6 dB.
    settings.user().setValue ("mixerBand1.filter", false);
    settings.user().setValue ("audioMonitorGainDb", 10.0);
    auto main = start (settings);
    EXPECT_EQ (main->getAudioEngine()->getChannelStrip (1).filterOn.load(), 0);
    EXPECT_NEAR (main->getAudioEngine()->headphoneGain.load(), juce::Decibels::decibelsToGain (6.0f), 1e-5);

    // The audio settings go back as dB with a -24 dB floor.
    struct Case
    {
        float gain;
        double storedDb;
    };
    // A gain of 0 has no finite level and is stored as the floor. A gain of 2 is about 6.02 dB and
    // is stored as it is, although loading would limit it to 6 dB. A gain of 0.01 is -40 dB and is
    // raised to -24 dB.
    for (auto c : { Case{ 0.0f, -24.0 }, Case{ 2.0f, 20.0 * std::log10 (2.0) }, Case{ 0.01f, -24.0 } })
    {
        main->getAudioEngine()->headphoneGain.store (c.gain);
        main->saveAudioSettings();
        EXPECT_NEAR (settings.user().getDoubleValue ("audioMonitorGainDb"), c.storedDb, 1e-4) << c.gain;
    }
    quit (main, settings);
}

TEST (MainComponentSession, StripZoomedOutToTheWholeTrackIsSavedAndTheNextStartShowsTheWindow)
{
    SettingsFolder settings ("strip whole track");
    {
        auto main = start (settings);
        // The component needs a native window of its own: only then is there a peer to send mouse
        // events to, and only then do its children count as showing.
        main->addToDesktop (0);
        main->setVisible (true);
        auto* strip = main->getWaveformStrip();
        ASSERT_NE (strip, nullptr);
        auto* zoomOut = apptest::findButton (*strip, "-");
        ASSERT_TRUE (zoomOut != nullptr && zoomOut->isShowing());

        // Clicks on "-" through the window until the window grows past its widest span.
        auto* peer = main->getPeer();
        ASSERT_NE (peer, nullptr);
        // The peer takes positions relative to its own component, so the centre of the button is
        // converted from the button's coordinates.
        const auto at =
            peer->getComponent().getLocalPoint (zoomOut, zoomOut->getLocalBounds().getCentre()).toFloat();
        auto eventTime = juce::Time::currentTimeMillis();
        // Ends as soon as the whole track is reached. The limit of 30 clicks keeps a button that
        // does nothing from looping for ever and leaves the failure to the check after the loop.
        for (int click = 0; click < 30 && !stripFullTrack.load(); ++click)
        {
            // Time is advanced by hand, 300 ms from click to click and 20 ms from press to
            // release, so the events are in order without the test having to sleep.
            eventTime += 300;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                    juce::ModifierKeys::leftButtonModifier,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, eventTime);
            // No button modifier means that the button is up: this is the release that completes
            // the click.
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, eventTime + 20);
        }
        ASSERT_TRUE (stripFullTrack.load()) << "the strip's \"-\" did not reach the whole track";
        quit (main, settings);
    }

    // Reads the file from disk, so the checks see what was really written and not values still in
    // memory. Only possible after quit, because the component was given a reference to the
    // properties that are replaced here.
    settings.reopen();
    EXPECT_TRUE (settings.user().getBoolValue ("stripFullTrack", false));
    // The whole-track state is kept in its own key, while the window length is stored at its upper
    // limit, the last span before it.
    EXPECT_DOUBLE_EQ (settings.user().getDoubleValue ("stripWindowSeconds", 0.0),
                      settings::stripWindowSecondsMax);

    // Still set in this process from the first run: the start clears it.
    ASSERT_TRUE (stripFullTrack.load());
    auto main = start (settings);
    EXPECT_FALSE (stripFullTrack.load());
    quit (main, settings);
}

TEST (MainComponentSession, HeadphoneMixAndLevelTurnedOnTheMixerComeBackOnTheNextStart)
{
    SettingsFolder settings ("headphone knobs");
    // Declared outside the block, since the values reached in the first run are compared with the
    // file and with the second run.
    float cueMix = 0.0f, headphoneGain = 0.0f;
    {
        auto main = start (settings);
        main->addToDesktop (0);
        main->setVisible (true);
        // CUE/MIX and PHONES work only with a device that has the monitor outputs 3/4.
        ASSERT_NE (kelvotest::openTestDevice (main->getAudioEngine()->getDeviceManager(), { 4, 256 }),
                   nullptr);
        auto* mixer = main->getMixerPanel();
        ASSERT_NE (mixer, nullptr);
        auto* mix = dynamic_cast<juce::Slider*> (mixer->findChildWithID ("cueMix"));
        auto* phones = dynamic_cast<juce::Slider*> (mixer->findChildWithID ("phones"));
        ASSERT_TRUE (mix != nullptr && phones != nullptr);
        // The knobs are enabled some time after the device has opened, not during the call, so the
        // test waits before it scrolls.
        ASSERT_TRUE (waitFor ([&] { return mix->isEnabled() && phones->isEnabled(); }));
        ASSERT_TRUE (mix->isShowing() && phones->isShowing());

        // The wheel over each knob, through the window, as a user scrolls: mix up, level down.
        auto* peer = main->getPeer();
        ASSERT_NE (peer, nullptr);
        auto eventTime = juce::Time::currentTimeMillis();
        const auto scroll = [&] (juce::Slider& knob, float delta, int ticks)
        {
            // Converted for each knob, so that the wheel event falls on the middle of that knob in
            // the window's coordinates.
            const auto at = peer->getComponent().getLocalPoint (&knob, knob.getLocalBounds().getCentre());
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = delta;
            for (int i = 0; i < ticks; ++i)
                peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                        eventTime += 50, wheel);
        };
        scroll (*mix, 0.5f, 3);
        scroll (*phones, -0.5f, 3);
        cueMix = main->getAudioEngine()->cueMix.load();
        headphoneGain = main->getAudioEngine()->headphoneGain.load();
        // Both values must have moved clearly. Otherwise the round trip below would also succeed
        // with values that were not changed at all.
        ASSERT_GT (cueMix, 0.1f) << "the wheel did not turn CUE/MIX";
        ASSERT_LT (headphoneGain, juce::Decibels::decibelsToGain (-1.0f)) << "the wheel did not turn PHONES";
        quit (main, settings);
    }

    settings.reopen();
    // The fallbacks -1 and 99 are far from anything the knobs can have produced, so a missing key
    // fails the comparison instead of passing by chance.
    EXPECT_NEAR (settings.user().getDoubleValue ("audioCueMix", -1.0), cueMix, 1e-6);
    EXPECT_NEAR (settings.user().getDoubleValue ("audioMonitorGainDb", 99.0),
                 juce::Decibels::gainToDecibels (headphoneGain), 1e-4);

    auto main = start (settings);
    auto& engine = *main->getAudioEngine();
    EXPECT_NEAR (engine.cueMix.load(), cueMix, 1e-6f);
    EXPECT_NEAR (engine.headphoneGain.load(), headphoneGain, 1e-5f);
    auto* mixer = main->getMixerPanel();
    ASSERT_NE (mixer, nullptr);
    // Checks the knobs as well as the engine: a mixer showing another value than the one in use
    // would jump at the next turn.
    EXPECT_NEAR (dynamic_cast<juce::Slider&> (*mixer->findChildWithID ("cueMix")).getValue(), cueMix, 1e-6);
    EXPECT_NEAR (dynamic_cast<juce::Slider&> (*mixer->findChildWithID ("phones")).getValue(),
                 juce::Decibels::gainToDecibels (headphoneGain), 1e-4);
    quit (main, settings);
}

TEST (MainComponentSession, TrackLoadedThroughTheLibraryComesBackWithItsCuesOnTheNextStart)
{
    SettingsFolder settings ("session round trip");
    // Six seconds long, so that the cues at 1.25 s and 2.5 s lie within the track.
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("round trip.wav"), 6.0);
    constexpr double mainCue = 1.25;
    constexpr double hotCue = 2.5;
    constexpr int hotCueIndex = 2;

    {
        auto main = start (settings);
        loadThroughLibrary (*main, 1, track);
        auto& deck = main->getAudioEngine()->getDeck (1);
        const auto trackId = deck.getCurrentTrack()->trackId;
        // Cues are saved under the library id, so a track without one would have nothing to save
        // them to.
        ASSERT_GT (trackId, 0);

        // What the deck panel stores when cues are set.
        auto state = deck.getStoredState();
        state.cuePosition = mainCue;
        state.hotCuePositions[(size_t)hotCueIndex] = hotCue;
        state.hotCueLabels[(size_t)hotCueIndex] = "Drop";
        auto* library = main->getLibraryService();
        // Has to be read before the save. The save is carried out later, and a revision read after
        // it might already include it, in which case the wait would never see a rise.
        const auto revision = library->getCueStateRevision();
        library->saveDeckState (trackId, state);
        ASSERT_TRUE (waitFor ([&] { return library->getCueStateRevision() > revision; }));

        // 0.375 is exact in binary, so it survives the way through the file without rounding.
        main->getAudioEngine()->getFxUnit (4).mix.store (0.375f);
        quit (main, settings);
    }

    // Only deck 1 held a track, and it was not loaded from a playlist, so there is neither an
    // entry for deck 0 nor a playlist id.
    EXPECT_EQ (settings.user().getValue ("session.deck1.file"), track.getFullPathName());
    EXPECT_FALSE (settings.user().containsKey ("session.deck1.kvoPlaylistId"));
    EXPECT_FALSE (hasSessionFile (settings, 0));
    EXPECT_NEAR (settings.user().getDoubleValue ("fx4.mix"), 0.375, 1e-6);

    settings.reopen();
    auto main = start (settings);
    auto& deck = main->getAudioEngine()->getDeck (1);
    // The library being ready is only the start of the restore; the deck's own state tells when
    // its track is there.
    ASSERT_TRUE (waitFor ([&] { return deck.getState() == Deck::State::Ready; }))
        << "the session was not restored";
    ASSERT_NE (deck.getCurrentTrack(), nullptr);
    EXPECT_EQ (deck.getCurrentTrack()->file, track);
    EXPECT_GT (deck.getCurrentTrack()->trackId, 0);
    // The restored deck stands on its main cue at 1.25 s, not at the beginning of the track.
    EXPECT_DOUBLE_EQ (deck.published.position.load(), mainCue);
    EXPECT_DOUBLE_EQ (deck.published.mainCue.load(), mainCue);
    EXPECT_DOUBLE_EQ (deck.published.hotCues[(size_t)hotCueIndex].load(), hotCue);
    EXPECT_EQ (deck.hotCueLabels[(size_t)hotCueIndex], "Drop");
    EXPECT_FLOAT_EQ (main->getAudioEngine()->getFxUnit (4).mix.load(), 0.375f);
    for (int other : { 0, 2, 3 })
        EXPECT_EQ (main->getAudioEngine()->getDeck (other).getCurrentTrack(), nullptr);

    // Ejected: the next save drops the deck's entry.
    deck.eject();
    main->saveSession();
    EXPECT_FALSE (hasSessionFile (settings, 1));
    quit (main, settings);
}

TEST (MainComponentSession, SavedPathsThatNoLongerNameAFileAreNeitherRestoredNorKept)
{
    SettingsFolder settings ("stale session");
    // A folder with a WAV name exists on disk, so a plain check for existence would let it
    // through.
    const auto folder = settings.folderPath().getChildFile ("a folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    settings.user().setValue ("session.deck0.file", folder.getFullPathName());
    settings.user().setValue ("session.deck2.file",
                              settings.folderPath().getChildFile ("gone.wav").getFullPathName());
    settings.user().setValue ("session.deck2.kvoPlaylistId", "12");
    // The third kind of bad entry, a path that is not absolute. Deck 1 has no entry at all.
    settings.user().setValue ("session.deck3.file", "relative/path.wav");

    auto main = start (settings);
    // The decks would also be empty while a load was still queued. Only after the library has
    // worked through its queue does Empty mean that nothing was restored.
    ASSERT_TRUE (libraryDone (*main));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (main->getAudioEngine()->getDeck (i).getState(), Deck::State::Empty) << "deck " << i;
    // Saving now counts, because the restore is over: the useless file entries go, and the
    // playlist id of deck 2 goes with its file.
    main->saveSession();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (hasSessionFile (settings, i)) << "deck " << i;
    EXPECT_FALSE (settings.user().containsKey ("session.deck2.kvoPlaylistId"));
    quit (main, settings);
}

TEST (MainComponentSession, QuitBeforeTheRestoreArrivedKeepsTheSavedSession)
{
    SettingsFolder settings ("early quit");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("kept.wav"), 2.0);
    settings.user().setValue ("session.deck0.file", track.getFullPathName());
    settings.user().setValue ("session.deck0.kvoPlaylistId", "12");

    // Quit at once: the library has not opened, nothing has been restored.
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    quit (main, settings);
    EXPECT_EQ (settings.user().getValue ("session.deck0.file"), track.getFullPathName());
    EXPECT_EQ (settings.user().getValue ("session.deck0.kvoPlaylistId"), "12");

    // Quit while the restored load is still on its way.
    settings.reopen();
    // The quit above has already reset main, so no two components share the settings folder while
    // this one is being built.
    main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_TRUE (waitFor ([&] { return main->isLibraryReady(); }));
    quit (main, settings);
    // The deck was still empty at this quit, yet its entry must stay: an empty deck removes its
    // key only once its restore has been completed.
    EXPECT_EQ (settings.user().getValue ("session.deck0.file"), track.getFullPathName());
}

TEST (MainComponentSession, DamagedLibraryShowsTheAlertAndKeepsTheSavedSession)
{
    SettingsFolder settings ("damaged library");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("kept.wav"), 2.0);
    settings.user().setValue ("session.deck0.file", track.getFullPathName());
    juce::MemoryBlock noise (4096);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (settings.libraryFile().replaceWithData (noise.getData(), noise.getSize()));

    // Built without start, as this library does not become ready.
    auto main = std::make_unique<MainComponent> (settings.get(), testOptions());
    ASSERT_TRUE (waitFor ([] { return !apptest::alertWindows().isEmpty(); })) << "no alert was shown";
    auto alerts = apptest::alertWindows();
    ASSERT_EQ (alerts.size(), 1) << "one failure, one alert";
    EXPECT_EQ (alerts[0]->getName(), "Bibliothek");
    EXPECT_TRUE (alerts[0]->isVisible());

    // Autosave runs at once, but the decks were never restored, so their entries stay.
    EXPECT_TRUE (main->isAutosaveEnabled());
    EXPECT_FALSE (main->isLibraryReady());
    // A tick called by hand, so the autosave is known to have run when the entry is checked.
    main->timerCallback();
    EXPECT_TRUE (hasSessionFile (settings, 0));
    // Closes the alert by whichever way it offers: a click on a button labelled OK, or else the
    // end of its modal state when it has buttons with other texts.
    if (auto* ok = apptest::findButton (*alerts[0], "OK"))
        ok->triggerClick();
    else if (alerts[0]->getNumButtons() > 0)
        alerts[0]->exitModalState (0);
    // The alerts array holds plain pointers, which must not be used once the windows have gone.
    ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }));

    quit (main, settings);
    EXPECT_EQ (settings.user().getValue ("session.deck0.file"), track.getFullPathName());
}

TEST (MainComponentSession, AutosaveWritesOnlyWhenTheSessionChanged)
{
    SettingsFolder settings ("autosave");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("autosave.wav"), 2.0);
    auto main = start (settings);
    ASSERT_TRUE (waitFor ([&] { return main->isAutosaveEnabled(); }));
    auto& user = settings.user();

    // The first tick always saves; a marker key that a save would remove shows whether one ran.
    main->timerCallback();
    // The file itself is written by the settings writer's thread.
    EXPECT_TRUE (waitFor ([&] { return user.getFile().existsAsFile(); }));
    const auto marker = "session.deck3.file";
    // Written straight into the settings, behind the component's back, so it does not count as a
    // change of the session.
    user.setValue (marker, track.getFullPathName());

    main->timerCallback();
    EXPECT_TRUE (user.containsKey (marker)) << "nothing changed, yet the session was saved";

    // An effect switch is part of the state that the autosave compares with the last saved one, so
    // this single change is enough for the next tick to save.
    main->getAudioEngine()->getFxUnit (0).on.store (1);
    main->timerCallback();
    EXPECT_FALSE (user.containsKey (marker)) << "a changed effect switch was not saved";
    EXPECT_TRUE (user.getBoolValue ("fx0.on"));

    user.setValue (marker, track.getFullPathName());
    // Set before the load, so that the session changes while the window is being resized and the
    // tick has something to hold back.
    main->setLiveResize (true);
    loadThroughLibrary (*main, 0, track);
    main->timerCallback();
    EXPECT_TRUE (user.containsKey (marker)) << "saved during a live resize";
    // The change held back is not lost: the first tick after the resize still sees it and saves
    // the loaded deck.
    main->setLiveResize (false);
    main->timerCallback();
    EXPECT_EQ (user.getValue ("session.deck0.file"), track.getFullPathName());
    EXPECT_FALSE (user.containsKey (marker));

    quit (main, settings);
}

TEST (MainComponentTimer, PerformanceLineAtThreeQuartersLoadOrNewOverruns)
{
    SettingsFolder settings ("performance");
    auto main = start (settings);
    auto& engine = *main->getAudioEngine();
    // Attached after the start, so the lines written while the component was being built are not
    // collected.
    apptest::LogLines log;

    struct Case
    {
        double peak;
        std::int64_t overruns;
        const char* expected; // nullptr: no line
    };
    // The order matters, because overruns are compared with those of the tick before. 0.80 is
    // reported for its load alone. 0.30 is reported when the count goes from 0 to 2 and again from
    // 2 to 3, with the total. 0.74 with an unchanged 3 gives no line. 0.75 is reported, so the
    // limit itself is included, but without overruns, as none are new.
    for (auto c : { Case{ 0.80, 0, "Audio performance: callback peak 80.0%" },
                    Case{ 0.30, 2, "Audio performance: callback peak 30.0%, overruns total 2" },
                    Case{ 0.30, 3, "Audio performance: callback peak 30.0%, overruns total 3" },
                    Case{ 0.74, 3, nullptr }, Case{ 0.75, 3, "Audio performance: callback peak 75.0%" } })
    {
        log.clear();
        // The message loop does not run between these stores and the tick, so the component's own
        // timer cannot take the peak first.
        engine.peakLoad.store (c.peak);
        engine.overrunCount.store (c.overruns);
        main->timerCallback();
        // The later search in these lines compares whole lines, so the 75.0% case also proves that
        // no overruns part is appended.
        const auto lines = log.lines();
        const auto performance = lines.joinIntoString ("\n").contains ("Audio performance");
        if (c.expected == nullptr)
            EXPECT_FALSE (performance) << lines.joinIntoString ("\n");
        else
            EXPECT_TRUE (lines.contains (c.expected)) << c.peak << "\n" << lines.joinIntoString ("\n");
        // The peak starts again from 0 after each tick, so a line describes the time since the
        // last one and not the highest load ever.
        EXPECT_EQ (engine.peakLoad.load(), 0.0) << "the tick takes the peak";
    }
    quit (main, settings);
}

TEST (MainComponentHooks, TransportHookClampsIntoEveryDeckAndTheHooksEndWithTheComponent)
{
    SettingsFolder settings ("hooks");
    auto main = start (settings);
    ASSERT_TRUE (settings::onTransportChanged != nullptr);

    // All three values lie outside what a deck accepts: the stop time 10 becomes 8, the start mode
    // 3 becomes 1 and the start time 0 becomes 0.05.
    settings::transportStopTime.store (10.0);
    settings::transportStartMode.store (3);
    settings::transportStartTime.store (0.0);
    settings::onTransportChanged();
    for (int i = 0; i < 4; ++i)
    {
        const auto& controls = main->getAudioEngine()->getDeck (i).controls;
        EXPECT_DOUBLE_EQ (controls.stopTime.load(), 8.0);
        EXPECT_EQ (controls.startMode.load(), 1);
        EXPECT_DOUBLE_EQ (controls.startTime.load(), 0.05);
    }
    // The limits apply to the decks' controls only; the settings file keeps the 10 as it was set.
    EXPECT_DOUBLE_EQ (settings.user().getDoubleValue ("transportStopTime"), 10.0);

    // These values belong to the process and not to the component, so they are put back for the
    // tests that run afterwards.
    settings::transportStopTime.store (settings::builtin::transportStopTime);
    settings::transportStartMode.store (settings::builtin::transportStartMode);
    settings::transportStartTime.store (settings::builtin::transportStartTime);
    quit (main, settings);
    // A hook left behind would call into the deleted component at the next change of a setting.
    EXPECT_TRUE (settings::onTransportChanged == nullptr);
    EXPECT_TRUE (settings::onRenderChanged == nullptr);
}

TEST (MainComponentQuit, PlayingDeckAsksFirstAndBothAnswersAreHonoured)
{
    SettingsFolder settings ("quit question");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("playing.wav"), 6.0);
    auto main = start (settings);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    // The engine has to be prepared by the device before blocks are rendered, as a real device
    // does before its first callback.
    engine.audioDeviceAboutToStart (&device);

    loadThroughLibrary (*main, 0, track);
    auto& deck = engine.getDeck (0);
    // Only asks for playback; the deck changes its state in an audio callback, so blocks must be
    // rendered. Four blocks of 256 are 1024 frames, about 23 ms, which is far from the end of the
    // 6 s track.
    deck.togglePlay();
    device.render (engine, 4);
    ASSERT_EQ (deck.getState(), Deck::State::Playing);

    // A counter and not a flag, so that a callback called twice is noticed.
    int done = 0;
    EXPECT_TRUE (main->requestShutdown ([&] { ++done; }));
    ASSERT_TRUE (waitFor ([] { return !apptest::alertWindows().isEmpty(); })) << "no question was asked";
    // Asked again while the question is open: the request is accepted, but the window already
    // there has to serve for both.
    EXPECT_TRUE (main->requestShutdown ([&] { ++done; }));
    settle();
    ASSERT_EQ (apptest::alertWindows().size(), 1) << "a second request opened a second question";
    auto* question = apptest::alertWindows()[0];
    EXPECT_EQ (question->getName(), "Kelvo wirklich beenden?");
    EXPECT_TRUE (main->isQuitDialogOpen());

    auto* keepRunning = apptest::findButton (*question, "Weiterlaufen lassen");
    ASSERT_NE (keepRunning, nullptr);
    keepRunning->triggerClick();
    ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }));
    // Leaves time for a shutdown started by mistake to show itself before the checks that none is
    // running.
    settle (200);
    EXPECT_FALSE (main->isShuttingDown());
    EXPECT_FALSE (main->isQuitDialogOpen());
    EXPECT_EQ (main->getShutdownOverlay(), nullptr);
    EXPECT_EQ (done, 0);
    // Playback must really go on after the refusal, so more audio is rendered before the state is
    // read again.
    device.render (engine, 2);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);

    EXPECT_TRUE (main->requestShutdown ([&] { ++done; }));
    ASSERT_TRUE (waitFor ([] { return !apptest::alertWindows().isEmpty(); }));
    auto* quitAnyway = apptest::findButton (*apptest::alertWindows()[0], "Trotzdem beenden");
    ASSERT_NE (quitAnyway, nullptr);
    quitAnyway->triggerClick();
    // When the callback comes, the overlay must already stand at its last step; the texts and the
    // progress below are read right after it.
    ASSERT_TRUE (waitFor ([&] { return done > 0; }));
    EXPECT_TRUE (main->isShuttingDown());
    ASSERT_NE (main->getShutdownOverlay(), nullptr);
    EXPECT_EQ (main->getShutdownOverlay()->getStatusText(), "Fertig");
    EXPECT_DOUBLE_EQ (main->getShutdownOverlay()->getProgress(), 1.0);
    EXPECT_EQ (main->getShutdownOverlay()->getBounds(), main->getLocalBounds());

    EXPECT_TRUE (main->requestShutdown ([&] { ++done; }));
    settle (200);
    // Four requests, one call: those made before the refusal were dropped with it, and the one
    // made after the shutdown had finished does not call back.
    EXPECT_EQ (done, 1);
    // Stopped while the engine still exists, since it is deleted together with the component on
    // the next line.
    engine.audioDeviceStopped();
    main.reset();
}

// The close button right after Play, before the audio thread's next block: the deck is about to
// play, so the question comes all the same.
TEST (MainComponentQuit, APlayTheAudioThreadHasNotTakenYetAsksToo)
{
    SettingsFolder settings ("quit pending play");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("pending.wav"), 6.0);
    auto main = start (settings);
    auto& engine = *main->getAudioEngine();
    apptest::HandDrivenDevice device;
    engine.audioDeviceAboutToStart (&device);

    loadThroughLibrary (*main, 0, track);
    auto& deck = engine.getDeck (0);
    ASSERT_FALSE (deck.isPlayPending());
    // No block is rendered after this, so the request stays pending: the state is not yet Playing
    // while isPlayPending is already true.
    deck.togglePlay();
    EXPECT_NE (deck.getState(), Deck::State::Playing);
    EXPECT_TRUE (deck.isPlayPending());

    EXPECT_TRUE (main->requestShutdown ([] {}));
    ASSERT_TRUE (waitFor ([] { return !apptest::alertWindows().isEmpty(); }))
        << "the program would have quit under a deck about to play";
    auto* keepRunning = apptest::findButton (*apptest::alertWindows()[0], "Weiterlaufen lassen");
    ASSERT_NE (keepRunning, nullptr);
    keepRunning->triggerClick();
    ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }));

    // The first callback takes the waiting request. Refusing to quit must not have withdrawn it,
    // so the deck plays now and nothing is pending.
    device.render (engine, 2);
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    EXPECT_FALSE (deck.isPlayPending());
    engine.audioDeviceStopped();
    main.reset();
}

TEST (MainComponentQuit, OverlayShowsTheFirstStepAtOnceWhenNoDeckPlays)
{
    SettingsFolder settings ("quit overlay");
    auto main = start (settings);
    bool done = false;
    main->requestShutdown ([&] { done = true; });

    // Read before the message loop runs again, so the overlay has to be there when requestShutdown
    // returns and not only after a later message.
    ASSERT_NE (main->getShutdownOverlay(), nullptr);
    EXPECT_EQ (main->getShutdownOverlay()->getStatusText(), juce::String::fromUTF8 ("Wird vorbereitet …"));
    EXPECT_DOUBLE_EQ (main->getShutdownOverlay()->getProgress(), 0.05);
    EXPECT_TRUE (main->getShutdownOverlay()->isVisible());
    EXPECT_TRUE (apptest::alertWindows().isEmpty());
    ASSERT_TRUE (waitFor ([&] { return done; }));
    main.reset();
}

TEST (MainComponentQuit, ShutdownWithWorkOnEveryWorkerEndsWithinItsTimeouts)
{
    SettingsFolder settings ("busy shutdown");
    const auto track = apptest::writeWav (settings.folderPath().getChildFile ("busy.wav"), 30.0);

    // An analysis that runs until it is cancelled, as a long track's would.
    std::atomic<bool> analysisStarted{ false }, analysisCancelled{ false };
    auto options = testOptions();
    options.analyser = [&] (juce::AudioFormatManager&, const juce::File&,
                            const AnalysisEngine::CancelCallback& cancel,
                            const AnalysisEngine::ProgressCallback&)
    {
        analysisStarted = true;
        // Nothing but the cancel callback ends this loop, so a shutdown that forgot to cancel
        // would leave a thread that does not stop.
        while (!cancel())
            juce::Thread::sleep (5);
        analysisCancelled = true;
        return AnalysisEngine::Result();
    };
    apptest::LogLines log;
    auto main = start (settings, options);
    auto* library = main->getLibraryService();

    // The load also brings the analysis of the new track into motion, which is then waited for, so
    // that it is certainly running when the quit comes.
    library->loadIntoDeck (0, track, 0);
    ASSERT_TRUE (waitFor ([&] { return analysisStarted.load(); })) << "the analysis did not start";

    // A library task that is busy when the quit comes, and a decode on the loader's pool.
    std::atomic<bool> queryRunning{ false }, queryFinished{ false };
    library->enqueueTask (
        [&]
        {
            queryRunning = true;
            // Long enough to be still asleep when the shutdown is requested, which follows right
            // after the task has reported that it runs.
            juce::Thread::sleep (800);
            queryFinished = true;
        },
        true);
    // Given straight to the deck and its loader, without the library, whose thread is held by the
    // sleeping task.
    main->getAudioEngine()->getDeck (1).loadTrack (track, main->getAudioEngine()->getTrackLoader(), {});
    ASSERT_TRUE (waitFor ([&] { return queryRunning.load(); }));

    // The stops keep their time-outs when no thread outlives one: each that does logs it. That
    // log is the state to check, not the time the quit took on this machine.
    bool done = false;
    main->requestShutdown ([&] { done = true; });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    // The results are read only after the component has gone, when its workers have been stopped
    // and can no longer change them.
    main.reset();

    EXPECT_TRUE (analysisCancelled.load());
    EXPECT_TRUE (queryFinished.load()) << "the running task was not waited for";
    EXPECT_EQ (log.count ("beendet sich nicht"), 0) << log.lines().joinIntoString ("\n");
}

TEST (MainComponentQuit, ATerminationSignalNeverAsksAndAnswersAnOpenQuestionWithQuit)
{
    for (const bool questionOpen : { true, false })
    {
        SCOPED_TRACE (questionOpen ? "question open" : "no question yet");
        SettingsFolder settings ("quit on signal");
        const auto track = apptest::writeWav (settings.folderPath().getChildFile ("playing.wav"), 6.0);
        auto main = start (settings);
        auto& engine = *main->getAudioEngine();
        apptest::HandDrivenDevice device;
        engine.audioDeviceAboutToStart (&device);
        loadThroughLibrary (*main, 0, track);
        engine.getDeck (0).togglePlay();
        device.render (engine, 4);
        ASSERT_EQ (engine.getDeck (0).getState(), Deck::State::Playing);

        // Which of the two callbacks is called is left open, so they are counted apart and judged
        // by their sum, which must be exactly 1.
        int askedDone = 0, signalDone = 0;
        if (questionOpen)
        {
            EXPECT_TRUE (main->requestShutdown ([&] { ++askedDone; }));
            ASSERT_TRUE (waitFor ([] { return !apptest::alertWindows().isEmpty(); }));
        }

        // A deck is playing in both rounds, so an ordinary request would ask. This one starts the
        // shutdown at once, which the next check reads before the message loop has run.
        EXPECT_TRUE (main->requestShutdownWithoutAsking ([&] { ++signalDone; }));
        EXPECT_TRUE (main->isShuttingDown());
        ASSERT_TRUE (waitFor ([&] { return askedDone + signalDone > 0; }));
        // In the round with a question open, its window must close by itself, as nobody clicks a
        // button.
        ASSERT_TRUE (waitFor ([] { return apptest::alertWindows().isEmpty(); }))
            << "the question stayed open";
        // Time for a second callback to arrive, should both requests be answered, before the sum
        // is checked.
        settle (200);
        EXPECT_FALSE (main->isQuitDialogOpen());
        EXPECT_EQ (askedDone + signalDone, 1);
        ASSERT_NE (main->getShutdownOverlay(), nullptr);
        EXPECT_EQ (main->getShutdownOverlay()->getStatusText(), "Fertig");
        engine.audioDeviceStopped();
        main.reset();
    }
}
