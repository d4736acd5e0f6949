// The deck panel as a user works it: mouse and key events go in through the window's peer, the
// deck is rendered offline on its own thread, and what the deck and the library did is read back.

#include "audio/AudioEngine.h"
#include "audio/tests/DeckTestTools.h"
#include "imaging/GifLoader.h"
#include "imaging/tests/HugePng.h"
#include "library/db/TrackRow.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/JogOptions.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/SettingsWriter.h"
#include "settings/ThemeManager.h"
#include "testing/HostileFiles.h"
#include "testing/HttpTestServer.h"
#include "testing/NoticeCapture.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/KlipyGifBrowser.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/KeyColour.h"
#include "ui/look/tests/GlyphFontRecorder.h"
#include "ui/waveform/StemDeckView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

namespace
{
// Drives a DeckPanel with mouse and key events and checks what that did to the deck, the library
// database and the settings. The fixture opens an engine with a test device and a library service,
// puts the panel on the desktop and stops its timer. A test therefore acts, renders blocks so that
// the deck takes the change over, and calls timerCallback() so that the widgets follow. Blinking,
// pulses and delayed saves run on a counter that the tests step. Loads, library answers and
// pictures arrive through the message loop, which tests pump until a condition holds or a time
// limit passes.
constexpr double bpm = 120.0;
// The device opened in SetUp() runs at this rate with blocks of 256 frames, so one block lasts
// about 5.8 ms.
constexpr double rate = 44100.0;

// Process-wide settings the panel reads, restored after each test.
struct SettingsGuard
{
    // The member initialisers read the settings while the fixture is being constructed, which is
    // before SetUp() changes them.
    int compact = settings::compactLayout.load();
    bool small = settings::smallScreen.load();
    bool lowRes = settings::daZoLowResMode.load();
    double warn = settings::deckWarnSeconds.load();
    int syncOff = settings::syncOffBehaviour.load();
    ~SettingsGuard()
    {
        settings::compactLayout.store (compact);
        settings::smallScreen.store (small);
        settings::daZoLowResMode.store (lowRes);
        settings::deckWarnSeconds.store (warn);
        settings::syncOffBehaviour.store (syncOff);
    }
};

// GoogleTest builds a new fixture object for every test, so no panel, service or clock value
// carries over from one test to the next.
class DeckPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With 2 the layout in deck mode 0 is full at any width the tests use, so the widgets they
        // click are laid out.
        settings::compactLayout.store (2);
        settings::smallScreen.store (false);
        lib.open();
        device = kelvotest::openTestDevice (lib.engine.getDeviceManager(), { 2, 256, rate });
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown(), which
        // copes with a panel that was not made.
        ASSERT_NE (device, nullptr);
        panel = std::make_unique<DeckPanel> (lib.engine, *lib.service, 0, cache);
        panel->stopTimer();                           // the tests tick it themselves
        panel->setClock ([this] { return clockMs; }); // and step its clock
        panel->setBounds (0, 0, 1000, 420);
        // The panel needs a native window of its own, because the event helpers send through
        // getPeer(), which is null for a component that is on no window.
        panel->addToDesktop (0);
        panel->setVisible (true);
        kelvotest::runMessageLoopUntil ([this] { return panel->isShowing(); }, 2000);
    }

    void TearDown() override
    {
        // The panel was built on the service and can ask it for work, so it goes before the
        // service's threads are stopped.
        panel.reset();
        lib.service->stopThreads (5000);
    }

    Deck& deck() { return lib.engine.getDeck (0); }

    // Renders device buffers on a thread of its own, as the audio device would.
    void render (int blocks = 2)
    {
        std::thread audio (
            [this, blocks]
            {
                for (int i = 0; i < blocks; ++i)
                    device->process();
            });
        // Joining makes the call synchronous: what the blocks published can be read afterwards,
        // and this thread renders nothing while the test changes the deck.
        audio.join();
    }

    // Rounds up to whole blocks: 1.0 s is 172.3 blocks, so 173 are rendered, about 1.004 s. Checks
    // on times need a tolerance for that.
    void renderSeconds (double seconds) { render ((int)std::ceil (seconds * rate / 256.0)); }

    // Looks among the panel's direct children only. An unknown ID throws std::runtime_error and a
    // child of another type makes the reference cast throw std::bad_cast, so a wrong name ends the
    // test instead of passing a null pointer on.
    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = panel->findChildWithID (id);
        if (c == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());
        return dynamic_cast<T&> (*c);
    }

    // Sends one event at the centre of the target, converted to the panel's coordinates. It goes
    // in at the window and not at the target, so JUCE's own hit test decides which component
    // receives it.
    void mouseEvent (juce::Component& target, juce::ModifierKeys mods)
    {
        auto* peer = panel->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto pos = panel->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        // Each event is dated one second after the one before, so two clicks in a row are too far
        // apart for JUCE to count them as a double-click.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime += 1000);
    }
    void press (juce::Component& target, bool right = false)
    {
        // A move without buttons brings the pointer over the target first, then the button goes
        // down and stays down until release().
        mouseEvent (target, {});
        mouseEvent (target,
                    right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }
    // The same event as a plain move: after a press, an event without button modifiers is the
    // button going up.
    void release (juce::Component& target) { mouseEvent (target, {}); }
    void click (juce::Component& target, bool right = false)
    {
        press (target, right);
        release (target);
    }
    void click (const juce::String& id) { click (child (id)); }

    void type (const juce::String& text)
    {
        auto* peer = panel->getPeer();
        for (auto c : text)
            peer->handleKeyPress (juce::KeyPress ((int)c, {}, c));
    }
    void pressKey (int code) { panel->getPeer()->handleKeyPress (juce::KeyPress (code)); }

    // A 60 s ramp track at 120 BPM, installed directly (no library row).
    std::shared_ptr<LoadedTrack> installRamp (const juce::String& name = "Artist - Title.wav",
                                              double seconds = 60.0)
    {
        auto track = kelvotest::makeRampTrack (seconds, bpm, 0.0, 0.0, rate);
        track->file = kelvotest::temporaryHome().getChildFile (name);
        track->key = "8A";
        deck().installTrack (track);
        // The order matters: the block lets the deck take the track over, and the tick after it
        // copies the new state to the widgets. A tick before the block would show the state from
        // before the load.
        render();
        panel->timerCallback();
        return track;
    }

    // A short WAV on disk, loaded through a drop and the library; returns its library id.
    juce::int64 dropAndLoad (const juce::String& name)
    {
        const auto file = writeTone (name);
        panel->filesDropped ({ file.getFullPathName() }, 10, 10);
        // The file is compared as well as the state, so that a different track still standing
        // Ready on the deck does not end the wait.
        const bool loaded = kelvotest::runMessageLoopUntil (
            [&]
            {
                auto t = deck().getCurrentTrack();
                return t != nullptr && t->file == file && deck().getState() == Deck::State::Ready;
            },
            librarytest::waitMs);
        EXPECT_TRUE (loaded) << name;
        render();
        panel->timerCallback();
        auto t = deck().getCurrentTrack();
        // 0 stands for a track that did not arrive, so tests that query the library with the id
        // first check that it is above 0.
        return t != nullptr ? t->trackId : 0;
    }

    juce::File writeTone (const juce::String& name)
    {
        // Four seconds, 176400 samples, of a sine. A step of 0.05 rad per sample at 44100 Hz is a
        // tone of about 351 Hz.
        std::vector<float> samples ((size_t)(rate * 4));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float)std::sin (0.05 * (double)i);
        return kelvotest::writeWav (folder.getChildFile (name), samples, rate);
    }

    StoredDeckState storedState (juce::int64 trackId)
    {
        StoredDeckState result;
        bool done = false;
        // Lets the service work off what was queued before, so that a save already asked for is
        // seen by the query below.
        librarytest::drain (*lib.service);
        // The answer comes back through the message loop. Pumping until the callback has set done
        // turns the query into a plain function call for the tests.
        lib.service->getDeckState (trackId,
                                   [&] (const StoredDeckState& s)
                                   {
                                       result = s;
                                       done = true;
                                   });
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, librarytest::waitMs));
        return result;
    }

    double position() { return lib.engine.getDeck (0).published.position.load(); }

    // For a check that a save did not happen: a refresh that sees the latest cue change, then
    // one when a save asked for by it is due on the panel's clock.
    void runTimerThroughTheQuietTime()
    {
        panel->timerCallback();
        clockMs += (std::uint32_t)DeckPanel::saveDelayMs;
        panel->timerCallback();
        // A save asked for at the first tick would have gone out at the second, so nothing is
        // waiting any more and a look at the library after this call is conclusive.
        EXPECT_FALSE (panel->isSavePending());
    }
    juce::String text (const juce::String& id) { return child<juce::Label> (id).getText(); }

    // Dropped tracks are analysed as in the program, unless a test holds their results back and
    // lets each arrive when it signals.
    struct HeldAnalysis
    {
        std::atomic<bool> holding{ false };
        // Resets itself, so one signal lets one waiting analysis go and the next track's analysis
        // is held again.
        juce::WaitableEvent release;
        AnalysisEngine::Result result; // set before holding
    };

    AnalysisEngine::Result analyse (juce::AudioFormatManager& formats, const juce::File& file,
                                    const AnalysisEngine::CancelCallback& cancel,
                                    const AnalysisEngine::ProgressCallback& progress)
    {
        if (!held.holding.load())
            return AnalysisEngine::analyseFile (formats, file, cancel, progress);
        // The wait is cut into steps of 20 ms so that cancel() is asked between them. Without
        // that, an analysis nobody signals could not be ended; a cancelled one returns a default
        // result.
        constexpr int pollMs = 20;
        while (!held.release.wait (pollMs))
            if (cancel())
                return {};
        return held.result;
    }

    // Declared first and so destroyed last: the settings go back to their old values after the
    // panel, the cache and the library are gone.
    SettingsGuard guard;
    // Must stay above lib, whose analysis callback reads it: members are destroyed in reverse
    // order, so this one outlives the service.
    HeldAnalysis held;
    librarytest::ServiceFixture lib{ [this] (auto& formats, const auto& file, const auto& cancel,
                                             const auto& progress)
                                     { return analyse (formats, file, cancel, progress); } };
    // Not owned by the fixture. SetUp() fills it in, and render() calls it from a thread of its
    // own.
    kelvotest::TestAudioDevice* device = nullptr;
    juce::AudioThumbnailCache cache{ 4 };
    std::unique_ptr<DeckPanel> panel;
    std::uint32_t clockMs = 1'000'000; // the panel's clock, stepped by the tests
    juce::int64 eventTime = juce::Time::currentTimeMillis();
    juce::File folder = kelvotest::freshFolder ("deckpanel");
};
} // namespace

//==============================================================================
// Transport, cues, loops and sync by mouse

TEST_F (DeckPanelTest, PlayAndPauseByClicks)
{
    installRamp();
    EXPECT_TRUE (child ("play").isEnabled());

    click ("play");
    render (4);
    EXPECT_EQ (deck().getState(), Deck::State::Playing);
    EXPECT_GT (position(), 0.0);
    panel->timerCallback();
    EXPECT_TRUE (child<juce::Button> ("play").getToggleState());

    click ("play");
    render();
    EXPECT_EQ (deck().getState(), Deck::State::Paused);
    panel->timerCallback();
    EXPECT_FALSE (child<juce::Button> ("play").getToggleState());
}

TEST_F (DeckPanelTest, PlayAndCueAnswerTheFirstClickAfterALoadBeforeTheNextRefresh)
{
    // The refresh tick that enables the buttons has not come since the deck became ready.
    for (const bool playFirst : { true, false })
    {
        SCOPED_TRACE (playFirst ? "play" : "cue");
        // Both rounds start from an empty deck whose tick has disabled the buttons. In the second
        // round the track of the first one is still loaded and has to go.
        deck().eject();
        render();
        panel->timerCallback();
        ASSERT_FALSE (child ("play").isEnabled());
        ASSERT_FALSE (child ("cue").isEnabled());

        auto track = kelvotest::makeRampTrack (60.0, bpm, 0.0, 0.0, rate);
        deck().installTrack (track);
        render();
        if (playFirst)
        {
            click ("play");
            render (4);
            EXPECT_EQ (deck().getState(), Deck::State::Playing);
            // Stops the deck again before the next round ejects it.
            click ("play");
            render();
        }
        else
        {
            // The preview lasts only while the button is held, so the blocks are rendered between
            // press and release. A whole click would have ended it before the first block.
            press (child ("cue"));
            render (4);
            EXPECT_EQ (deck().getState(), Deck::State::CuePreview);
            release (child ("cue"));
            render();
        }
    }
}

TEST_F (DeckPanelTest, EmptyDeckIgnoresTransportAndPads)
{
    panel->timerCallback();
    EXPECT_FALSE (child ("play").isEnabled());
    EXPECT_FALSE (child ("eject").isEnabled());
    click ("play");
    click ("hotcue1");
    render();
    EXPECT_EQ (deck().getState(), Deck::State::Empty);
    // A slot without a cue holds a negative time, and the click on the pad has to leave it that
    // way.
    EXPECT_LT (deck().published.hotCues[0].load(), 0.0);
}

TEST_F (DeckPanelTest, CueHoldPreviewsAndReturns)
{
    installRamp();
    click ("quantize"); // off, so that the cue lands exactly where the playhead is
    EXPECT_FALSE (deck().controls.quantize.load());

    auto& cue = child ("cue");
    press (cue);
    EXPECT_TRUE (deck().controls.cueHeld.load());
    // Eight blocks are about 46 ms, enough for the playhead to leave the cue, so that the return
    // to it can be seen afterwards.
    render (8);
    EXPECT_EQ (deck().getState(), Deck::State::CuePreview);
    EXPECT_GT (position(), 0.0);
    release (cue);
    EXPECT_FALSE (deck().controls.cueHeld.load());
    render (4);
    EXPECT_EQ (deck().getState(), Deck::State::Paused);
    EXPECT_NEAR (position(), deck().published.mainCue.load(), 0.01) << "back at the cue, less the fade-out";
}

TEST_F (DeckPanelTest, HotCueSetJumpAndDelete)
{
    installRamp();
    click ("quantize");
    click ("play");
    renderSeconds (1.0);
    panel->timerCallback();

    auto& pad = child ("hotcue1");
    click (pad);
    render();
    const double cueTime = deck().published.hotCues[0].load();
    // The pad was clicked after about 1.004 s of playing, and the lower bound leaves room for the
    // start of playback.
    EXPECT_GT (cueTime, 0.9);
    panel->timerCallback();
    EXPECT_TRUE (dynamic_cast<DeckPanel::HotcuePad&> (pad).isSet);

    renderSeconds (2.0);
    // The playhead has to be well past the cue before the next click, or the jump could not be
    // told from standing there already.
    EXPECT_GT (position(), cueTime + 1.5);
    click (pad);
    // One block only, so the playhead has moved on from the cue by no more than about 6 ms, well
    // within the tolerance of 0.05 s.
    render (1);
    EXPECT_NEAR (position(), cueTime, 0.05) << "a set pad jumps to its cue";

    // A right click on a set pad deletes its cue, where a left click jumps to it.
    click (pad, true);
    render();
    panel->timerCallback();
    EXPECT_LT (deck().published.hotCues[0].load(), 0.0);
    EXPECT_FALSE (dynamic_cast<DeckPanel::HotcuePad&> (pad).isSet);
}

TEST_F (DeckPanelTest, LoopInOutActiveAndDouble)
{
    installRamp();
    click ("quantize");
    click ("play");
    renderSeconds (0.5);
    panel->timerCallback();
    click ("loopIn");
    renderSeconds (1.0);
    panel->timerCallback();
    EXPECT_TRUE (child ("loopOut").isEnabled());
    click ("loopOut");
    render();
    const double start = deck().published.loopStart.load();
    const double end = deck().published.loopEnd.load();
    // 173 blocks lie between the two clicks, 1.004 s, which is why the tolerance is wider than for
    // a computed length.
    EXPECT_NEAR (end - start, 1.0, 0.02);
    EXPECT_TRUE (deck().published.loopActive.load());
    panel->timerCallback();
    EXPECT_TRUE (child<juce::Button> ("loopActive").getToggleState());

    click ("loopDouble");
    render();
    // Doubling moves the end and keeps the start, so the start read before still serves; the
    // tolerance doubles along with the length.
    EXPECT_NEAR (deck().published.loopEnd.load() - start, 2.0, 0.04);

    click ("loopActive");
    render();
    EXPECT_FALSE (deck().published.loopActive.load());
}

TEST_F (DeckPanelTest, LoopActiveWithoutLoopStartsAutoLoopOfCurrentSize)
{
    installRamp();
    click ("play");
    render();
    panel->timerCallback();
    ASSERT_EQ (panel->getLoopSizeIndex(), DeckPanel::initialLoopSizeIndex);
    click ("loopActive");
    render();
    EXPECT_TRUE (deck().published.loopActive.load());
    // Converts the loop's seconds to beats. At 120 BPM a beat is 0.5 s, so four beats are a loop
    // of 2 s.
    EXPECT_NEAR ((deck().published.loopEnd.load() - deck().published.loopStart.load()) * bpm / 60.0, 4.0,
                 1e-3);

    // An auto-loop button takes its size first, then loops that long from the playhead.
    click ("autoLoop1");
    render();
    // The button names count from 0, so autoLoop1 is the second auto-loop button, one step above
    // the first index, with 2 beats.
    EXPECT_EQ (panel->getLoopSizeIndex(), DeckPanel::firstAutoLoopIndex + 1);
    EXPECT_DOUBLE_EQ (deck().controls.autoLoopBeats.load(), 2.0);
    EXPECT_NEAR ((deck().published.loopEnd.load() - deck().published.loopStart.load()) * bpm / 60.0, 2.0,
                 1e-3);
}

TEST_F (DeckPanelTest, BeatJumpWidthCyclesAndJumps)
{
    installRamp();
    const double start = position();
    // Number of clicks from width 1 and the width they lead to. The fourth click wraps from 8 back
    // to 1.
    const std::pair<int, double> cases[] = { { 0, 1.0 }, { 1, 2.0 }, { 2, 4.0 }, { 3, 8.0 }, { 4, 1.0 } };
    for (auto [clicks, width] : cases)
    {
        // Brings each case to width 1 first. This ends from any width because the button cycles
        // through all of them.
        while (panel->getJumpWidth() != 1)
            click ("jumpWidth");
        for (int i = 0; i < clicks; ++i)
            click ("jumpWidth");
        EXPECT_EQ (panel->getJumpWidth(), (int)width);
        EXPECT_EQ (child<juce::Button> ("jumpWidth").getButtonText(), juce::String ((int)width));
    }

    // The last case left the width at 1, so three clicks give 8.
    for (int i = 0; i < 3; ++i)
        click ("jumpWidth"); // 8
    click ("jumpForwardFar");
    render();
    // The far jump covers four widths: 4 x 8 = 32 beats, which are 16 s at 120 BPM.
    EXPECT_NEAR (position() - start, 32.0 * 60.0 / bpm, 1e-3);
    click ("jumpBack");
    render();
    // The near jump goes back one width, 32 - 8 = 24 beats, so the playhead stands 12 s from the
    // start.
    EXPECT_NEAR (position() - start, 24.0 * 60.0 / bpm, 1e-3);
}

TEST_F (DeckPanelTest, SyncButtonsAndMaster)
{
    installRamp();
    click ("sync");
    EXPECT_TRUE (deck().controls.sync.load());
    panel->timerCallback();
    EXPECT_TRUE (child<juce::Button> ("syncIndicator").getToggleState());
    // The indicator is a second button on the same control: it switches off what the sync button
    // switched on.
    click ("syncIndicator");
    EXPECT_FALSE (deck().controls.sync.load());
    panel->timerCallback();
    EXPECT_FALSE (child<juce::Button> ("sync").getToggleState());

    // Another deck becomes the master first, so that the click on the indicator has something to
    // change. The index counts from 0, so this is the third deck.
    lib.engine.setSyncMaster (2);
    panel->timerCallback();
    EXPECT_FALSE (child<juce::Button> ("masterIndicator").getToggleState());
    click ("masterIndicator");
    EXPECT_EQ (lib.engine.getSyncMaster(), 0);
    panel->timerCallback();
    EXPECT_TRUE (child<juce::Button> ("masterIndicator").getToggleState());
}

TEST_F (DeckPanelTest, SyncWarningFollowsPhaseOffset)
{
    auto& other = lib.engine.getDeck (1);
    other.installTrack (kelvotest::makeRampTrack (60.0, bpm, 0.0, 0.0, rate));
    installRamp();
    lib.engine.setSyncMaster (1);
    other.togglePlay();
    deck().togglePlay();
    render (4);
    deck().controls.sync.store (true);

    struct Case
    {
        double ownBeat, masterBeat, ownBar, masterBar;
        int warning;
    };
    // The audio thread publishes phases each block; set them between blocks, then tick.
    const Case cases[] = { { 0.3, 0.1, 0.3, 0.1, 2 },  // 0.2 of a beat off
                           { 0.1, 0.1, 0.35, 0.1, 1 }, // in beat, one beat of the bar off
                           { 0.1, 0.12, 0.1, 0.12, 0 } };
    // In the second case the bar phases differ by 0.25, one beat of four, while the beat phases
    // agree. The last case is 0.02 of a beat off and must not warn, so small offsets are
    // tolerated.
    for (const auto& c : cases)
    {
        deck().published.beatPhase.show (c.ownBeat);
        other.published.beatPhase.show (c.masterBeat);
        deck().published.barPhase.show (c.ownBar);
        other.published.barPhase.show (c.masterBar);
        panel->timerCallback();
        EXPECT_EQ (panel->getSyncWarning(), c.warning) << c.ownBeat << " " << c.ownBar;
    }
}

//==============================================================================
// Tempo: slider, bend and typed BPM

TEST_F (DeckPanelTest, BendHeldOverSlider)
{
    installRamp();
    deck().controls.pitchRangePercent.store (8);
    // The slider's value is a share of the pitch range: 0.5 of 8 % is 4 %, a ratio of 1.04.
    child<juce::Slider> ("pitch").setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 1.04, 1e-9);

    auto& bend = child ("bendDown");
    press (bend);
    // While held, the bend multiplies the slider's ratio instead of replacing it: 1.04 x 0.96 =
    // 0.9984. Letting go must bring back exactly the slider's 1.04.
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 1.04 * 0.96, 1e-9);
    release (bend);
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 1.04, 1e-9);
}

TEST_F (DeckPanelTest, TypedBpm)
{
    installRamp();
    auto& field = child<juce::TextEditor> ("bpmField");
    EXPECT_EQ (field.getText(), "120.00");

    struct Case
    {
        const char* typed;
        double ratio; // 0: unchanged
    };
    // A comma is taken as a decimal point: "128,5" gives 128.5 / 120, about 1.0708. "600" would be
    // a ratio of 5 and ends at 4.
    const Case cases[] = {
        { "128,5", 128.5 / bpm },
        { "60.0", 0.5 },
        { "600", 4.0 }, // the deck's ratio range caps it
        { "", 0.0 },
        { "0", 0.0 },
        { ".", 0.0 },
        { "abc", 0.0 },             // letters cannot be typed
        { "130.5.1", 130.5 / bpm }, // the leading number counts
    };
    for (const auto& c : cases)
    {
        // Each case starts from ratio 1.0 with the field refreshed to it, so a case that must
        // change nothing cannot pass or fail through the one before.
        deck().setTempoRatio (1.0);
        panel->timerCallback();
        click (field);
        ASSERT_TRUE (field.hasKeyboardFocus (false)) << "the field takes the keyboard focus on a click";
        pressKey (juce::KeyPress::backspaceKey); // all text is selected on focus
        type (c.typed);
        pressKey (juce::KeyPress::returnKey);
        // The editor hands Enter on through the message loop.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !field.hasKeyboardFocus (false); }, 2000))
            << c.typed;
        const double expected = c.ratio > 0.0 ? c.ratio : 1.0;
        EXPECT_NEAR (deck().controls.tempoRatioInput.load(), expected, 1e-9) << c.typed;
    }
}

TEST_F (DeckPanelTest, TypedBpmWithoutTrackTempoChangesNothing)
{
    installRamp();
    deck().published.bpm.show (0.0); // a track without a grid
    // With a track tempo of 0 there is no ratio of target to tempo, so the target is ignored and
    // the ratio stays 1.0.
    panel->setTargetBpm (128.0);
    EXPECT_DOUBLE_EQ (deck().controls.tempoRatioInput.load(), 1.0);
    // parseBpm() skips spaces in front, reads the leading number and ignores what follows. Text
    // that does not begin with a number gives 0, which callers can take as no tempo.
    EXPECT_DOUBLE_EQ (DeckPanel::parseBpm ("128,5"), 128.5);
    EXPECT_DOUBLE_EQ (DeckPanel::parseBpm (" 99x"), 99.0);
    EXPECT_DOUBLE_EQ (DeckPanel::parseBpm ("x99"), 0.0);
}

TEST_F (DeckPanelTest, NudgeAndDeckBpmButtons)
{
    installRamp();
    render();
    panel->timerCallback();
    EXPECT_FALSE (child ("deckBpm1").isEnabled()) << "its own deck";
    click ("nudgeUp");
    render();
    // One nudge adds 0.1 BPM to the effective tempo: 120.1 / 120 is a ratio of about 1.00083.
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 120.1 / bpm, 1e-9);

    auto& other = lib.engine.getDeck (1);
    auto track = kelvotest::makeRampTrack (10.0, 125.0, 0.0, 0.0, rate);
    other.installTrack (track);
    render();
    click ("deckBpm2");
    // The ratio is computed from the track's own tempo and not from the nudged one: 125 / 120,
    // about 1.0417.
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 125.0 / bpm, 1e-9);
}

TEST_F (DeckPanelTest, SyncOffKeepsOrDropsTheSyncedTempo)
{
    for (int behaviour : { 0, 1 })
    {
        // With 0 the ratio that sync had reached is kept when sync goes off, with 1 it is dropped
        // and the ratio is 1.0 again.
        settings::syncOffBehaviour.store (behaviour);
        installRamp();
        deck().controls.sync.store (true);
        deck().published.effectiveTempoRatio.store (1.05); // as sync to a faster master leaves it
        // The test stores the control directly, past the panel, so the panel learns of it at a
        // tick only. This tick sees sync on and the next sees it off; without the first there
        // would be no change to react to.
        panel->timerCallback();
        EXPECT_FALSE (child ("pitch").isEnabled());
        deck().controls.sync.store (false);
        panel->timerCallback();
        const double expected = behaviour == 0 ? 1.05 : 1.0;
        EXPECT_NEAR (deck().controls.tempoRatioInput.load(), expected, 1e-9) << behaviour;
        // A ratio of 1.05 is 5 % of a pitch range of 10 %, so the slider moves to 0.5.
        EXPECT_NEAR (child<juce::Slider> ("pitch").getValue(), behaviour == 0 ? 0.5 : 0.0, 1e-9) << behaviour;
        EXPECT_TRUE (child ("pitch").isEnabled());
    }
}

//==============================================================================
// Refresh texts following a rendered deck

TEST_F (DeckPanelTest, RefreshShowsTitleTimesTempoAndKey)
{
    // The panel splits the file name at " - " into artist and title and drops the extension.
    installRamp ("Some Artist - Some Title.wav", 65.0);
    EXPECT_EQ (text ("title"), "Some Title");
    EXPECT_EQ (text ("secondLine"), "Some Artist");
    EXPECT_EQ (text ("duration"), "01:05");
    EXPECT_EQ (text ("remaining"), "-01:05");
    EXPECT_EQ (text ("keyLabel"), "8A");
    EXPECT_EQ (child<juce::Button> ("key").getButtonText(), juce::String::fromUTF8 ("8A ▾"));
    EXPECT_EQ (text ("pitchRange"), juce::String::fromUTF8 ("±10%"));

    click ("play");
    renderSeconds (2.1);
    deck().controls.tempoRatioInput.store (1.05);
    render();
    panel->timerCallback();
    // About 2.1 s of 65 have played. The 62.9 s that remain are cut to whole seconds, not rounded,
    // and read 01:02.
    EXPECT_EQ (text ("remaining"), "-01:02");
    // The field shows the tempo as played, 120 x 1.05 = 126, not the track's own.
    EXPECT_EQ (child<juce::TextEditor> ("bpmField").getText(), "126.00");

    deck().controls.keyShift.store (-2);
    panel->timerCallback();
    EXPECT_EQ (child<juce::Button> ("keyShift").getButtonText(), juce::String::fromUTF8 ("-2 ▾"));

    // Long tracks show their minutes uncut.
    deck().published.duration.store (2 * 3600 + 65);
    panel->timerCallback();
    // 2 h and 65 s are 7265 s, or 121 min 5 s: the minutes run past 60 instead of turning into
    // hours.
    EXPECT_EQ (text ("duration"), "121:05");

    click ("eject");
    render();
    panel->timerCallback();
    // The expected texts are the German ones, the language the tests run in unless one sets
    // another.
    EXPECT_EQ (text ("title"), "Kein Track");
    EXPECT_EQ (text ("remaining"), "--:--");
    EXPECT_EQ (child<juce::TextEditor> ("bpmField").getText(), "");
}

TEST_F (DeckPanelTest, TitleWithoutSeparatorAndLoadFailure)
{
    // Keeps a weak pointer only, so the test itself does not hold the track alive and expired() at
    // the end shows whether everyone else let go of it.
    std::weak_ptr<LoadedTrack> previous = installRamp ("JustATitle.wav");
    EXPECT_EQ (text ("title"), "JustATitle");
    EXPECT_EQ (text ("secondLine"), "");

    // The previous track played with its tempo and key when the load failed.
    click ("play");
    renderSeconds (0.5);
    ASSERT_EQ (child<juce::TextEditor> ("bpmField").getText(), "120.00");

    const auto broken = folder.getChildFile ("broken.wav");
    // The file exists and has the right extension, so the load gets as far as reading it and fails
    // on the content.
    broken.replaceWithText ("not audio");
    std::vector<bool> outcomes;
    // Loads through the deck itself and not by a drop, because this way the outcome callback can
    // be recorded.
    deck().loadTrack (broken, lib.engine.getTrackLoader(), {},
                      [&] (bool loaded) { outcomes.push_back (loaded); });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return deck().getState() == Deck::State::LoadFailed; },
                                                 librarytest::waitMs));
    // One entry proves that the callback ran exactly once, and that it reported the failure.
    EXPECT_EQ (outcomes, std::vector<bool> ({ false }));
    // The audio thread's blocks after the failure publish nothing of the old track either.
    render (4);
    panel->timerCallback();
    EXPECT_EQ (text ("title"), "Ladefehler");
    // The second line holds a text about the failure in place of the artist; the test asks only
    // that there is one.
    EXPECT_FALSE (text ("secondLine").isEmpty());
    EXPECT_EQ (deck().getState(), Deck::State::LoadFailed);

    // Every display shows the empty deck: no time, tempo, key, grid or waveform.
    EXPECT_EQ (text ("remaining"), "--:--");
    EXPECT_EQ (text ("duration"), "");
    EXPECT_EQ (child<juce::TextEditor> ("bpmField").getText(), "");
    EXPECT_EQ (text ("keyLabel"), "");
    EXPECT_EQ (child<juce::Button> ("key").getButtonText(), juce::String::fromUTF8 ("– ▾"));
    EXPECT_EQ (deck().published.effectiveBpm.load(), 0.0);
    EXPECT_EQ (deck().published.bpm.load(), 0.0);
    EXPECT_EQ (deck().published.position.load(), 0.0);
    // -1 stands for no beat phase, since 0 is a phase that a running grid passes through. The
    // tonic below uses -1 for none in the same way.
    EXPECT_EQ (deck().published.beatPhase.load(), -1.0);
    EXPECT_EQ (deck().published.tonic.load(), -1);
    EXPECT_EQ (deck().getWaveform(), nullptr);
    EXPECT_EQ (deck().getCurrentTrack(), nullptr);
    // The audio thread let go of the previous track, so the clean-up frees it.
    deck().releaseUnusedTracks();
    EXPECT_TRUE (previous.expired());
}

TEST_F (DeckPanelTest, EndWarningBlinksOnlyWhilePlaying)
{
    settings::deckWarnSeconds.store (30.0);
    installRamp ("Warn.wav", 60.0);
    const auto danger = theme::colour (theme::accentDanger);
    const auto white = juce::Colours::white;
    // The colours of refreshes at every panel tick over ms of the panel's clock.
    auto coloursOver = [this] (int ms)
    {
        std::set<juce::uint32> seen;
        for (int t = 0; t < ms; t += DeckPanel::refreshIntervalMs)
        {
            // The tick comes before the colour is read and the clock moves on afterwards, so every
            // colour belongs to the clock value of its own round.
            panel->timerCallback();
            seen.insert (child<juce::Label> ("remaining").findColour (juce::Label::textColourId).getARGB());
            clockMs += (std::uint32_t)DeckPanel::refreshIntervalMs;
        }
        return seen;
    };

    deck().seekNormalised (30.1 / 60.0); // 29.9 s left
    click ("play");
    render (2);
    // Over 900 ms both colours of the blink must turn up. The set keeps each colour once, so a
    // count of 1 means that it was seen at all.
    auto seen = coloursOver (900);
    EXPECT_TRUE (seen.count (danger.getARGB()) == 1 && seen.count (white.getARGB()) == 1);

    click ("play");
    deck().seekNormalised (50.0 / 60.0); // paused with 10 s left
    render (2);
    seen = coloursOver (500);
    // A set of one element means that the colour never changed: a paused deck keeps the normal
    // text colour although its 10 s left are inside the warning time.
    EXPECT_EQ (seen, std::set<juce::uint32>{ theme::colour (theme::textPrimary).getARGB() });
}

//==============================================================================
// Library: plays, saves and the pending save of a track that leaves

TEST_F (DeckPanelTest, PlayCountedOncePerLoad)
{
    const auto id = dropAndLoad ("Counted - Track.wav");
    ASSERT_GT (id, 0);
    librarytest::RawDb raw (lib.databaseFile);
    auto plays = [&]
    {
        // Draining lets the play just reported reach the database, which the raw query then reads
        // directly.
        librarytest::drain (*lib.service);
        return raw.rows ("SELECT play_count FROM tracks WHERE id = " + juce::String (id) + ";")[0]
            .getIntValue();
    };

    // Play, pause, play: the same load starts twice, with a refresh after each click, and must
    // still count as a single play.
    click ("play");
    render();
    panel->timerCallback();
    click ("play");
    render();
    panel->timerCallback();
    click ("play");
    render();
    panel->timerCallback();
    EXPECT_EQ (plays(), 1);

    // The same file again counts once more.
    click ("play");
    render();
    // The deck is paused here. Left playing, it would play on with the new load and not become
    // Ready, which dropAndLoad() waits for. Being paused also keeps the old load of this same file
    // from passing for the new one.
    dropAndLoad ("Counted - Track.wav");
    click ("play");
    render();
    panel->timerCallback();
    EXPECT_EQ (plays(), 2);

    // Dropped over the playing deck, it plays on, and that play counts.
    const auto generation = deck().getLoadGeneration();
    // The dropped file is the same as the loaded one, so its path cannot show when the new load is
    // there. A changed generation and a different track object can.
    const auto track = deck().getCurrentTrack();
    ASSERT_NE (track, nullptr);
    panel->filesDropped ({ track->file.getFullPathName() }, 10, 10);
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // Blocks go on between the messages, as with a running device, so that the playing
            // deck can change over to the new track while the test waits.
            render();
            return deck().getLoadGeneration() != generation && deck().getCurrentTrack() != track &&
                   deck().getCurrentTrack() != nullptr && deck().getState() == Deck::State::Playing;
        },
        librarytest::waitMs));
    panel->timerCallback();
    EXPECT_EQ (plays(), 3);
}

TEST_F (DeckPanelTest, ChangedCuesSavedAfterQuietTime)
{
    const auto id = dropAndLoad ("Cues - Saved.wav");
    ASSERT_GT (id, 0);
    click ("quantize");
    click ("hotcue2");
    render();
    panel->timerCallback();
    EXPECT_TRUE (panel->isSavePending());
    // Stops one millisecond short of the quiet time, where the save still has to wait. The single
    // millisecond added further down makes it due.
    clockMs += (std::uint32_t)DeckPanel::saveDelayMs - 1;
    panel->timerCallback();
    EXPECT_TRUE (panel->isSavePending()) << "not before the quiet time";
    librarytest::drain (*lib.service);
    // The stored positions count from 0, so pad hotcue2 is position 1, and a negative value means
    // that no cue is stored.
    EXPECT_LT (storedState (id).hotCuePositions[1], 0.0) << "not before the quiet time";

    // After it, until the cue arrives in the library.
    clockMs += 1;
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // The tick sends the save, but the service writes it in its own time, so tick and
            // query repeat until the cue shows up.
            panel->timerCallback();
            return storedState (id).hotCuePositions[1] >= 0.0;
        },
        librarytest::waitMs));
}

TEST_F (DeckPanelTest, PendingSaveGoesToTheTrackItBelongsTo)
{
    const auto first = dropAndLoad ("First - Track.wav");
    ASSERT_GT (first, 0);
    click ("quantize");
    click ("hotcue3");
    render();
    panel->timerCallback(); // the save is pending now

    const auto second = dropAndLoad ("Second - Track.wav"); // well inside the quiet time
    ASSERT_GT (second, 0);
    ASSERT_NE (first, second);

    // The panel's clock has not moved since the cue was set, so the delay cannot have triggered
    // this save. It was sent because another track took the deck.
    EXPECT_GE (storedState (first).hotCuePositions[2], 0.0) << "the leaving track keeps its new cue";
    runTimerThroughTheQuietTime();
    EXPECT_LT (storedState (second).hotCuePositions[2], 0.0) << "nothing of the first track's cues";
}

TEST_F (DeckPanelTest, TrackWithoutLibraryRowIsNeitherCountedNorSaved)
{
    // This track never went through the library and has no id there, so neither the play nor the
    // cue has a row to go to.
    installRamp();
    click ("play");
    click ("hotcue1");
    render();
    panel->timerCallback();
    runTimerThroughTheQuietTime();
    librarytest::drain (*lib.service);
    librarytest::RawDb raw (lib.databaseFile);
    // Looks at the whole tables: the play must not have written history, and the cue must not have
    // created a track row.
    EXPECT_EQ (raw.rows ("SELECT COUNT(*) FROM play_history;")[0], "0");
    EXPECT_EQ (raw.rows ("SELECT COUNT(*) FROM tracks;")[0], "0");
}

//==============================================================================
// Drops

TEST_F (DeckPanelTest, DroppedFileLoadsIntoTheDeck)
{
    const auto id = dropAndLoad ("Dropped - File.wav");
    EXPECT_GT (id, 0);
    EXPECT_EQ (text ("title"), "File");
    EXPECT_TRUE (child ("play").isEnabled());

    // Only the first audio file of several loads.
    const auto a = writeTone ("A.wav");
    const auto b = writeTone ("B.wav");
    const auto notes = folder.getChildFile ("notes.txt");
    notes.replaceWithText ("x");
    // The text file comes first, so a panel that took the first path without looking at its type
    // would load nothing.
    panel->filesDropped ({ notes.getFullPathName(), a.getFullPathName(), b.getFullPathName() }, 5, 5);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            auto t = deck().getCurrentTrack();
            return t != nullptr && t->file == a;
        },
        librarytest::waitMs));
}

TEST_F (DeckPanelTest, LibraryRowDropLoadsWithItsPlaylist)
{
    const auto file = writeTone ("Row - Track.wav");
    // Not leaked: the juce::var below counts references to the object and deletes it with the last
    // one.
    auto* row = new juce::DynamicObject();
    row->setProperty ("filePath", file.getFullPathName());
    row->setProperty ("kvoPlaylistId", (juce::int64)0);
    const juce::var description (row);
    juce::Label source;
    const juce::DragAndDropTarget::SourceDetails details (description, &source, { 20, 20 });

    ASSERT_TRUE (panel->isInterestedInDragSource (details));
    panel->itemDragEnter (details);
    EXPECT_TRUE (panel->isDragHovering());
    panel->itemDropped (details);
    // The drop itself ends the hover, with no itemDragExit() in between. Otherwise the frame would
    // stay lit after a drop.
    EXPECT_FALSE (panel->isDragHovering());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            auto t = deck().getCurrentTrack();
            // An id above 0 shows that the drop went through the library, which gave the file a
            // row, and not straight to the deck.
            return t != nullptr && t->file == file && t->trackId > 0;
        },
        librarytest::waitMs));

    // A plain text path is taken like "filePath".
    const juce::DragAndDropTarget::SourceDetails plain (file.getFullPathName(), &source, { 20, 20 });
    EXPECT_TRUE (panel->isInterestedInDragSource (plain));
}

TEST_F (DeckPanelTest, NonAudioDropsAreRefused)
{
    const auto notes = folder.getChildFile ("notes.txt");
    notes.replaceWithText ("x");
    const auto bare = folder.getChildFile ("noextension");
    bare.replaceWithText ("x");
    const auto sub = folder.getChildFile ("sub");
    sub.createDirectory();

    // A wrong extension, no extension and a folder. All three exist on disk, so they are refused
    // for what they are and not for being missing.
    for (const auto& f : { notes, bare, sub })
        EXPECT_FALSE (DeckPanel::isLoadableAudioPath (f.getFullPathName())) << f.getFileName();
    EXPECT_FALSE (DeckPanel::isLoadableAudioPath ("relative.wav"));
    // This file was never written: the check goes by the absolute path and its extension, in
    // capitals too, and does not need the file.
    EXPECT_TRUE (DeckPanel::isLoadableAudioPath (folder.getChildFile ("x.FLAC").getFullPathName()));

    EXPECT_FALSE (panel->isInterestedInFileDrag ({ sub.getFullPathName() })) << "a folder alone";
    juce::Label source;
    // From inside the program the text file is not accepted as a drag at all. From the system,
    // below, the drag is accepted so that the drop can explain the refusal.
    EXPECT_FALSE (panel->isInterestedInDragSource ({ notes.getFullPathName(), &source, {} }));

    // A wrong file from the system is refused with a message naming it.
    ASSERT_TRUE (panel->isInterestedInFileDrag ({ notes.getFullPathName() }));
    panel->filesDropped ({ notes.getFullPathName() }, 5, 5);
    panel->timerCallback();
    EXPECT_TRUE (panel->getDropNotice().contains ("notes.txt"));
    EXPECT_EQ (text ("secondLine"), panel->getDropNotice());
    librarytest::drain (*lib.service);
    // The condition never holds, so this runs the message loop for 200 ms and gives a load that
    // should not have been started time to show.
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (deck().getCurrentTrack(), nullptr);
    EXPECT_EQ (deck().getState(), Deck::State::Empty);
}

//==============================================================================
// Layout

TEST_F (DeckPanelTest, FullOrCompactLayout)
{
    struct Case
    {
        int compactSetting, width, mode;
        bool full;
    };
    // Setting 0 goes by width, with 799 compact and 800 full. Setting 1 is compact even at 1200,
    // and 2 is full even at 500, but not in deck modes 1 and 2.
    const Case cases[] = { { 0, 799, 0, false }, { 0, 800, 0, true },   { 1, 1200, 0, false },
                           { 2, 500, 0, true },  { 2, 1200, 1, false }, { 2, 1200, 2, false } };
    for (const auto& c : cases)
    {
        settings::compactLayout.store (c.compactSetting);
        panel->setDeckMode (c.mode, false);
        panel->setSize (c.width, 400);
        // setSize() calls resized() only when the size really changes, and storing a setting
        // triggers no layout, so the layout is asked for directly.
        panel->resized();
        EXPECT_EQ (panel->isFullLayout(), c.full) << c.compactSetting << " " << c.width << " " << c.mode;
    }
    settings::compactLayout.store (0);
    settings::smallScreen.store (true);
    panel->setDeckMode (0, false);
    panel->setSize (1200, 400);
    EXPECT_FALSE (panel->isFullLayout()) << "small screens are compact unless asked";
}

TEST_F (DeckPanelTest, LayoutInvariants)
{
    // Four widths, three heights and both forced layouts give 24 arrangements, from cramped to
    // roomy.
    for (int width : { 420, 551, 800, 1300 })
        for (int height : { 200, 372, 700 })
            for (int compact : { 1, 2 })
            {
                settings::compactLayout.store (compact);
                panel->setSize (width, height);
                panel->resized();
                auto& jog = child ("jog");
                const auto where =
                    juce::String (width) + "x" + juce::String (height) + " c" + juce::String (compact);
                EXPECT_GE (jog.getWidth(), 40) << where;
                EXPECT_LE (jog.getWidth(), 320) << where;
                EXPECT_LE (jog.getHeight(), jog.getWidth()) << where;
                // The eject sits in the jog's corner outside its round face, or, beside a jog too
                // small for that, in a header row beside or above it.
                auto& eject = child ("eject");
                EXPECT_GE (juce::jmin (eject.getWidth(), eject.getHeight()), 14) << where;
                if (jog.getBounds().contains (eject.getBounds()))
                {
                    EXPECT_LE (jog.getRight() - eject.getRight(), 6) << where;
                    const auto centre = jog.getBounds().toFloat().getCentre();
                    // This is the point of the button closest to the jog's centre. If it lies at
                    // the radius or beyond, no part of the button covers the round face.
                    const auto nearest = eject.getBounds().toFloat().getConstrainedPoint (centre);
                    EXPECT_GE (nearest.getDistanceFrom (centre), jog.getWidth() / 2.0f) << where;
                }
                else
                {
                    EXPECT_FALSE (eject.getBounds().intersects (jog.getBounds())) << where;
                }
                for (int i = 1; i <= 8; ++i)
                    EXPECT_TRUE (
                        panel->getLocalBounds().contains (child ("hotcue" + juce::String (i)).getBounds()))
                        << where << " pad " << i;
            }
}

// The stem view at the sizes a 1280 x 800 window gives a deck (two decks: 486 x 370, four decks:
// 486 x 187), and the content of a 1280 x 800 screen under its title bar (486 x 346, 486 x 183),
// in scripts of different widths. Before, at four decks each lane's waveform was
// 94 px wide, the stem mode box 9 px high (its text cut at the top), the stem icons squashed to
// 18 x 5, and in Thai the lanes' volume read "1...".
TEST_F (DeckPanelTest, TheStemViewFitsTheDeckOfA1280By800WindowInEveryLanguage)
{
    constexpr int readableWaveWidth = 120, smallestIcon = 10;
    // The program's look: its fonts, a larger one in Thai.
    KelLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // Cleans up however the test ends. It is declared after look and so destroyed before it: the
    // panel goes first, then the default look is cleared, and only then does look itself go.
    struct Restore
    {
        // A reference to the fixture's pointer, so what is freed is the panel that the loop below
        // made last.
        std::unique_ptr<DeckPanel>& panel;
        ~Restore()
        {
            panel.reset();
            Localisation::instance().setLanguage (Localisation::germanId);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
    } restore{ panel };
    settings::compactLayout.store (0);
    // Takes the program's own answer on whether this screen is small, so the test follows if that
    // limit moves.
    settings::smallScreen.store (settings::isSmallScreen (1280, 800));

    // Measures with the font and border the look reports for this label and compares with the
    // space left inside the border. Half a pixel is allowed for rounding.
    auto textFits = [] (juce::Label& label, const juce::String& text)
    {
        auto& lf = label.getLookAndFeel();
        const auto font = lf.getLabelFont (label);
        const auto border = lf.getLabelBorderSize (label);
        EXPECT_LE (font.getStringWidthFloat (text),
                   (float)(label.getWidth() - border.getLeftAndRight()) + 0.5f)
            << text << " in " << label.getWidth() << " px";
        EXPECT_GE ((float)(label.getHeight() - border.getTopAndBottom()) + 0.5f, font.getHeight())
            << text << " in " << label.getHeight() << " px high";
    };

    for (const char* code : { "en", "fr", "th" })
        for (const auto size : { juce::Point<int> (486, 370), juce::Point<int> (486, 346),
                                 juce::Point<int> (486, 187), juce::Point<int> (486, 183) })
        {
            SCOPED_TRACE (juce::String (code) + " " + size.toString());
            // The language is set before the panel is built, so that its texts are made in it. The
            // assignment below also destroys the panel of the round before.
            Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
            panel = std::make_unique<DeckPanel> (lib.engine, *lib.service, 0, cache);
            panel->stopTimer();
            panel->setBounds (0, 0, size.x, size.y);
            panel->setDeckMode (2, false);
            auto& stems = child<StemDeckView> ("stemDeck");
            ASSERT_TRUE (stems.isVisible());

            for (int k = 0; k < StemDeckView::numStems; ++k)
            {
                SCOPED_TRACE ("lane " + juce::String (k));
                EXPECT_GE (stems.getWaveRect (k).getWidth(), readableWaveWidth);
                const auto icon = stems.getIconBox (k);
                // Checks the shape apart from the size: an icon of 18 x 5 differs by 13 and fails
                // here, whatever the minimum says.
                EXPECT_LE (std::abs (icon.getWidth() - icon.getHeight()), 1) << icon.toString();
                EXPECT_GE (juce::jmin (icon.getWidth(), icon.getHeight()), smallestIcon) << icon.toString();
            }

            // Two decks leave room for each lane's name beside its controls.
            int names = 0;
            for (auto* c : stems.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (c);
                    label != nullptr &&
                    juce::StringArray ({ "VOCALS", "DRUMS", "BASS", "MELODY" }).contains (label->getText()) &&
                    label->getWidth() > 0)
                {
                    // A name that is shown must fit at every size, also where it could have been
                    // left out.
                    textFits (*label, label->getText());
                    ++names;
                }
            // Applies to the heights of two decks, 370 and 346. At 187 and 183 a lane may go
            // without its name.
            if (size.y > 300)
                EXPECT_EQ (names, StemDeckView::numStems);

            for (auto* c : stems.getChildren())
            {
                if (!c->isVisible() || c->getWidth() <= 0 || c->getHeight() <= 0)
                    continue;
                // A lane's volume readout shows its widest value whole, or is left out.
                if (auto* label = dynamic_cast<juce::Label*> (c);
                    label != nullptr && label->getText().endsWith ("%"))
                    textFits (*label, "125%");
            }

            // The stem mode shows its chosen text whole, with room for the letters' height.
            auto& mode = dynamic_cast<juce::ComboBox&> (*stems.findChildWithID ("mode"));
            // A ComboBox draws its text in a child Label, so that label is what has to be
            // measured.
            juce::Label* shown = nullptr;
            for (auto* c : mode.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (c))
                    shown = l;
            ASSERT_NE (shown, nullptr);
            // Lets the look place the label for the box's present size first, so the measured
            // bounds are those the text is drawn in.
            mode.getLookAndFeel().positionComboBoxText (mode, *shown);
            textFits (*shown, mode.getText());
        }
}

TEST_F (DeckPanelTest, TwoDecksHideDeckBpmButtonsThreeAndFour)
{
    // Measured before the view changes, because the slider's growth can only be judged against its
    // height with four decks.
    const int fourDeckSlider = child ("pitch").getHeight();
    panel->setDeckView (2);
    for (int n : { 3, 4 })
    {
        EXPECT_FALSE (child ("deckBpm" + juce::String (n)).isVisible());
        EXPECT_TRUE (child ("deckBpm" + juce::String (n)).getBounds().isEmpty());
    }
    EXPECT_TRUE (child ("deckBpm2").isVisible());
    // The room of the two hidden buttons goes to the slider, which requires their bounds to be
    // empty and not just their visibility off.
    EXPECT_GT (child ("pitch").getHeight(), fourDeckSlider);
}

TEST_F (DeckPanelTest, ViewButtonsSwitchArrangements)
{
    click ("viewPad");
    // The modes are 0 for the normal deck, 1 for the pads and 2 for the stems; the same numbers
    // are stored in the settings.
    EXPECT_EQ (panel->getDeckMode(), 1);
    EXPECT_TRUE (child ("padDeck").isVisible());
    EXPECT_FALSE (child ("hotcue1").isVisible());
    EXPECT_FALSE (child ("jog").isVisible());

    click ("viewStems");
    EXPECT_EQ (panel->getDeckMode(), 2);
    EXPECT_TRUE (child ("stemDeck").isVisible());
    EXPECT_FALSE (child ("padDeck").isVisible());
    EXPECT_TRUE (child ("hotcue1").isVisible());
    EXPECT_TRUE (child ("loopIn").isVisible());
    // The stem view keeps the hot cues and the loop buttons and gives up the beat jumps.
    EXPECT_FALSE (child ("jumpBack").isVisible());

    click ("viewDeck");
    EXPECT_EQ (panel->getDeckMode(), 0);
    EXPECT_TRUE (panel->isFullLayout());
    EXPECT_TRUE (child ("hotcue1").isVisible());
    EXPECT_EQ (child ("hotcue1").getY(), child ("play").getY()) << "the pads are back in the transport row";
    EXPECT_TRUE (child<juce::Button> ("viewDeck").getToggleState());
}

TEST_F (DeckPanelTest, NewTrackResetsTheStemView)
{
    // Each reset starts a new request generation (no cache, so nothing is requested).
    auto& stems = child<StemDeckView> ("stemDeck");
    const auto before = stems.getRequestGeneration();
    installRamp();
    // Exactly one more, although installRamp() renders blocks and ticks: the reset belongs to the
    // change of track and not to the refresh.
    EXPECT_EQ (stems.getRequestGeneration(), before + 1);
    EXPECT_EQ (stems.getStatusText(), "Keine Stems");
    panel->timerCallback();
    // A further tick with the same track must leave the view alone. Otherwise every refresh would
    // throw away what the view had asked for.
    EXPECT_EQ (stems.getRequestGeneration(), before + 1);
    deck().eject();
    panel->timerCallback();
    EXPECT_EQ (stems.getRequestGeneration(), before + 2);
}

//==============================================================================
// Painting

TEST_F (DeckPanelTest, FrameShowsHoverAndPlaying)
{
    // SettingsGuard does not cover this setting, so the test keeps the old value and puts it back
    // in its last line.
    const int style = settings::renderStyle.load();
    auto frameColour = [this]
    {
        // Paints into an image and reads one pixel at the left edge, halfway down, where only the
        // frame is drawn.
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        panel->paint (g);
        return image.getPixelAt (0, panel->getHeight() / 2);
    };
    const auto deckColour = ThemeManager::deckColour (0);

    settings::renderStyle.store (5);
    EXPECT_EQ (frameColour(), theme::colour (theme::borderSubtle));
    installRamp();
    click ("play");
    render();
    EXPECT_EQ (frameColour(), deckColour) << "a plain frame in the deck colour while playing";

    juce::Label source;
    const juce::DragAndDropTarget::SourceDetails row (writeTone ("Hover.wav").getFullPathName(), &source, {});
    panel->itemDragEnter (row);
    // The playing frame of style 0 is softer than the deck colour, so under this style the pixel
    // can tell hovering from playing. Under style 5 both would look alike.
    settings::renderStyle.store (0);
    EXPECT_EQ (frameColour(), deckColour) << "hovering wins over playing";
    panel->itemDragExit (row);
    EXPECT_NE (frameColour(), deckColour) << "the playing frame of other styles is softer";
    settings::renderStyle.store (style);
}

TEST_F (DeckPanelTest, APulseRepaintsOnlyThePlayButtonFromItsKeptFaces)
{
    installRamp();
    ASSERT_EQ (deck().getState(), Deck::State::Ready);
    auto& play = child<DeckPanel::PlayButton> ("play");
    // A loaded deck that does not play pulses. The whole test rests on this, since timerCallback()
    // then repaints the button each time.
    ASSERT_TRUE (play.pulse);
    // Out of the way of the windows of the tests beside it, whose comings and goings would make
    // the server ask this one to paint again.
    panel->setAlwaysOnTop (true);
    panel->setTopLeftPosition (880, 640);
    // Paints go out through the window's own cycle (each waits for the last to reach the server).
    auto paintedAfter = [&] (auto&& cause)
    {
        // The count is taken before the cause runs, so a paint that comes during the call is
        // noticed too. The result is false if none comes within 3 s.
        const int before = play.getPaintCount();
        cause();
        return kelvotest::runMessageLoopUntil ([&] { return play.getPaintCount() > before; }, 3000);
    };

    // The whole panel once: its own paint runs, and the faces are painted. Then the panel rests
    // (a just loaded track's displays settle first).
    ASSERT_TRUE (paintedAfter ([&] { panel->repaint(); }));
    // Waits until the panel's own paint has been still for the given time without a break. Each
    // paint starts the time again, and after 20 s the wait gives up with false.
    auto quietFor = [&] (int ms)
    {
        auto last = panel->getOwnPaintCount();
        auto since = juce::Time::getMillisecondCounter();
        return kelvotest::runMessageLoopUntil (
            [&]
            {
                if (panel->getOwnPaintCount() != last)
                {
                    last = panel->getOwnPaintCount();
                    since = juce::Time::getMillisecondCounter();
                }
                // The difference is unsigned, so it stays right when the millisecond counter wraps
                // round to 0.
                return juce::Time::getMillisecondCounter() - since >= (juce::uint32)ms;
            },
            20000);
    };
    ASSERT_TRUE (quietFor (500)) << "an idle panel keeps painting";
    const auto panelPaints = panel->getOwnPaintCount();
    const int facePaints = play.getFacePaintCount();
    EXPECT_GT (facePaints, 0);

    // Pulses: only the button repaints, and from its kept faces. A child's late update (under a
    // loaded machine, after the quiet time) may still paint the panel now and then; a pulse that
    // painted it would do so every time.
    // The same holds for new faces, which a pulse that changed nothing must not paint (the shared
    // display's pointer crossing the button changes its face legitimately).
    int pulsesWithAPanelPaint = 0, pulsesWithNewFaces = 0;
    for (int i = 0; i < 10; ++i)
    {
        const auto before = panel->getOwnPaintCount();
        const int facesBefore = play.getFacePaintCount();
        const bool overBefore = play.isOver();
        ASSERT_TRUE (paintedAfter ([&] { panel->timerCallback(); })) << "pulse " << i;
        const bool panelPainted = panel->getOwnPaintCount() != before;
        if (panelPainted)
            ++pulsesWithAPanelPaint;
        if (!panelPainted && play.isOver() == overBefore && play.getFacePaintCount() != facesBefore)
            ++pulsesWithNewFaces;
    }
    // Two of the ten rounds may meet a stray paint. A pulse that caused one itself would do so in
    // all ten.
    EXPECT_LT (pulsesWithAPanelPaint, 3) << "pulses paint the panel behind the button";
    EXPECT_LT (pulsesWithNewFaces, 3) << "pulses paint the faces anew";

    // Once the panel has painted again, what it paints behind the button may differ: new faces.
    ASSERT_TRUE (paintedAfter ([&] { panel->repaint(); }));
    EXPECT_GT (panel->getOwnPaintCount(), panelPaints);
    // Compared with the count from before the pulses, so the faces must have been painted anew at
    // least once since.
    EXPECT_GT (play.getFacePaintCount(), facePaints);
}

TEST_F (DeckPanelTest, APulseIsTheOnColourOverTheRestingFaceBesideTheSymbol)
{
    installRamp();
    auto& play = child<DeckPanel::PlayButton> ("play");
    auto picture = [&] (bool pulse)
    {
        // The flag is set by hand and the button painted into an image, so the same button gives
        // its resting and its lit picture without the window taking part.
        play.pulse = pulse;
        juce::Image image (juce::Image::ARGB, play.getWidth(), play.getHeight(), true);
        juce::Graphics g (image);
        play.paintEntireComponent (g, false);
        return image;
    };
    // The alpha the button should have at the present clock value: a sine over the pulse period,
    // moved to 0.15 up to 0.75. At the start of a period it is 0.45, and a quarter of a period
    // later it peaks at 0.75.
    auto alphaNow = [this]
    {
        const double t = (double)(clockMs % (juce::uint32)DeckPanel::PlayButton::pulsePeriodMs);
        const double wave = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * t /
                                                  DeckPanel::PlayButton::pulsePeriodMs);
        return juce::jlimit (0.0, 1.0, 0.15 + 0.6 * wave);
    };

    const auto resting = picture (false);
    const auto on = play.findColour (juce::TextButton::buttonOnColourId);
    const int w = play.getWidth(), h = play.getHeight();
    // One point lies an eighth of the width in from the left, at least 3 px, on the bare face. The
    // other is the centre, where the symbol is.
    const juce::Point<int> besideSymbol (juce::jmax (3, w / 8), h / 2), onSymbol (w / 2, h / 2);
    std::set<int> alphasSeen;
    for (int i = 0; i < 6; ++i)
    {
        const auto lit = picture (true);
        const double a = alphaNow();
        // Rounded to steps of 0.05, so that only clearly different alphas count as different in
        // the set.
        alphasSeen.insert (juce::roundToInt (a * 20.0));
        const auto under = resting.getPixelAt (besideSymbol.x, besideSymbol.y);
        const auto got = lit.getPixelAt (besideSymbol.x, besideSymbol.y);
        // Ordinary alpha blending for each channel: 100 under an on colour of 200 at alpha 0.45
        // gives 55 + 90 = 145. The checks allow 3 for rounding.
        auto expected = [&] (juce::uint8 r, juce::uint8 o) { return (double)r * (1.0 - a) + (double)o * a; };
        EXPECT_NEAR (got.getRed(), expected (under.getRed(), on.getRed()), 3.0) << "alpha " << a;
        EXPECT_NEAR (got.getGreen(), expected (under.getGreen(), on.getGreen()), 3.0) << "alpha " << a;
        EXPECT_NEAR (got.getBlue(), expected (under.getBlue(), on.getBlue()), 3.0) << "alpha " << a;
        EXPECT_EQ (lit.getPixelAt (onSymbol.x, onSymbol.y), juce::Colours::white)
            << "the symbol stays on top";
        clockMs += 190;
    }
    EXPECT_GT (alphasSeen.size(), 2u) << "the pulse breathes";
}

TEST_F (DeckPanelTest, LowResourceCompactLayoutDropsThePhaseMeter)
{
    settings::compactLayout.store (1);
    settings::daZoLowResMode.store (true);
    panel->setSize (900, 372);
    // Asked for directly, since the two stored settings trigger no layout and setSize() does so
    // only when the size changes.
    panel->resized();
    EXPECT_TRUE (child ("phaseMeter").getBounds().isEmpty());
    // The title starts 8 px right of the jog. The check below allows one pixel less.
    const int rightArea = child ("jog").getRight() + 8;
    EXPECT_GE (child ("title").getX(), rightArea - 1) << "the title moves right of the jog";
    EXPECT_EQ (child ("bendDown").getY() - child ("masterBpm").getBottom(), 2) << "tighter gaps";
    EXPECT_EQ (child ("deckBpm1").getY(), 10) << "the tempo column starts at the top";
}

//==============================================================================
// Menus

namespace
{
// Holds the parts of a menu item that the tests compare, copied out so that they outlive the menu
// and its iterator.
struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false;
    juce::Colour colour;
};

std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> result;
    // Visits the top level only, in the order the menu shows, so tests can check the order as well
    // as the content.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators and section headers have id 0 in JUCE and are left out.
        if (item.itemID != 0)
            result.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.colour });
    }
    return result;
}

// An id the menu lacks gives nullopt. Callers that use value() on it then get an exception, which
// fails the test.
std::optional<MenuEntry> entry (const juce::PopupMenu& menu, int id)
{
    for (const auto& e : entries (menu))
        if (e.id == id)
            return e;
    return std::nullopt;
}

std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& e : entries (menu))
        if (e.ticked)
            ids.push_back (e.id);
    return ids;
}
} // namespace

TEST_F (DeckPanelTest, KeyShiftMenuTicksAndStores)
{
    auto menu = panel->createKeyShiftMenu();
    const auto all = entries (menu);
    // An id is 206 plus the shift, so 200 to 212 stand for -6 to +6 and 206 for none. The list
    // runs from the highest down.
    ASSERT_EQ (all.size(), 13u);
    EXPECT_EQ (all.front().id, 212);
    EXPECT_EQ (all.front().text, "+6");
    EXPECT_EQ (all.back().id, 200);
    EXPECT_EQ (all.back().text, "-6");
    EXPECT_EQ (entry (menu, 206).value().text, juce::String::fromUTF8 ("±0"));
    EXPECT_EQ (tickedIds (menu), std::vector<int>{ 206 });

    // The cases build on each other. After 200 has set -6, the results 0, 213 and 199 must leave
    // it there: a dismissed menu returns 0, and the other two lie just outside the ids.
    const struct
    {
        int result, expected;
    } cases[] = { { 212, 6 }, { 200, -6 }, { 0, -6 }, { 213, -6 }, { 199, -6 }, { 207, 1 } };
    for (const auto& c : cases)
    {
        panel->handleKeyShiftResult (c.result);
        EXPECT_EQ (deck().controls.keyShift.load(), c.expected) << c.result;
    }
    EXPECT_EQ (tickedIds (panel->createKeyShiftMenu()), std::vector<int>{ 207 });
}

TEST_F (DeckPanelTest, KeyMenuListsWheelCodesAndSetsTheKey)
{
    deck().setKey ("Am");
    auto menu = panel->createKeyMenu();
    // Ids 1 to 12 are the wheel codes 1A to 12A, and 21 to 32 are 1B to 12B, so 8 is 8A and 32 is
    // 12B.
    const auto am = entry (menu, 8);
    ASSERT_TRUE (am.has_value());
    EXPECT_EQ (am->text, juce::String::fromUTF8 ("8A  ·  Am"));
    EXPECT_EQ (am->colour, keyColour ("Am"));
    EXPECT_EQ (tickedIds (menu), std::vector<int>{ 8 });
    EXPECT_EQ (entry (menu, 21).value().text, juce::String::fromUTF8 ("1B  ·  B"));
    EXPECT_EQ (entry (menu, 32).value().text, juce::String::fromUTF8 ("12B  ·  E"));
    EXPECT_EQ (entries (menu).size(), 24u);

    deck().setKey ("8A");
    EXPECT_TRUE (tickedIds (panel->createKeyMenu()).empty()) << "wheel notation ticks nothing";

    // 0, 13 and 33 belong to no entry and must leave the G#m that result 1 has set. 28 is wheel
    // code 8B, stored under its name C.
    const struct
    {
        int result;
        const char* key;
    } cases[] = { { 28, "C" }, { 1, "G#m" }, { 0, "G#m" }, { 13, "G#m" }, { 33, "G#m" }, { 32, "E" } };
    for (const auto& c : cases)
    {
        panel->handleKeyResult (c.result);
        EXPECT_EQ (deck().getKeyText(), c.key) << c.result;
    }
}

TEST_F (DeckPanelTest, BeatgridMenuEnablesAndTicksFromTheDeck)
{
    // Empty deck: no grid, no track.
    auto empty = panel->createBeatgridMenu (panel->captureBeatgridContext());
    std::vector<int> order;
    for (const auto& e : entries (empty))
        order.push_back (e.id);
    // The order as the menu shows it, with 5 before 4. The ids 108 to 150 are pitch ranges, 100
    // plus the percentage.
    EXPECT_EQ (order, (std::vector<int>{ 1, 2, 3, 5, 4, 6, 7, 8, 108, 110, 116, 150, 30, 32, 31 }));
    for (int id : { 1, 2, 3, 4, 5, 6, 31 })
        EXPECT_FALSE (entry (empty, id).value().enabled) << id;
    for (int id : { 7, 8, 30, 32, 108, 150 })
        EXPECT_TRUE (entry (empty, id).value().enabled) << id;

    installRamp();
    // Range, slip, sync master and grid editor are switched on here and quantize is on from the
    // start, which makes the five ticks expected below.
    deck().controls.pitchRangePercent.store (8);
    deck().controls.slip.store (true);
    lib.engine.setSyncMaster (0);
    panel->setGridEditMode (true);
    auto menu = panel->createBeatgridMenu (panel->captureBeatgridContext());
    for (int id : { 1, 2, 3, 5, 6 })
        EXPECT_TRUE (entry (menu, id).value().enabled) << id;
    EXPECT_FALSE (entry (menu, 4).value().enabled) << "not in the library";
    auto ticked = tickedIds (menu);
    std::sort (ticked.begin(), ticked.end());
    EXPECT_EQ (ticked, (std::vector<int>{ 5, 6, 7, 8, 108 }));
    EXPECT_EQ (entry (menu, 116).value().text, juce::String::fromUTF8 ("±16%"));

    deck().controls.pitchRangePercent.store (12);
    for (int id : tickedIds (panel->createBeatgridMenu (panel->captureBeatgridContext())))
        EXPECT_LT (id, 100) << "12 % is none of the ranges";

    // Low-resource mode must grey out 30 and 32, which were enabled even for an empty deck.
    settings::daZoLowResMode.store (true);
    auto lowRes = panel->createBeatgridMenu (panel->captureBeatgridContext());
    for (int id : { 30, 31, 32 })
        EXPECT_FALSE (entry (lowRes, id).value().enabled) << id;
}

TEST_F (DeckPanelTest, BeatgridResults)
{
    installRamp();
    // The context keeps the deck as it was when the menu opened, so a result can be judged by that
    // state and not by whatever is loaded later.
    const auto context = panel->captureBeatgridContext();
    ASSERT_DOUBLE_EQ (context.bpm, bpm);

    // Downbeat to the playhead: 10.3 s at 120 BPM puts the first beat at 0.3 s.
    deck().published.position.show (10.3);
    // The playhead becomes the downbeat, and the first beat is found by taking off whole beats:
    // 10.3 s less 20 beats of 0.5 s is 0.3 s.
    panel->handleBeatgridResult (DeckPanel::downbeatToPlayheadId, context);
    EXPECT_NEAR (deck().published.firstBeat.load(), 0.3, 1e-9);
    EXPECT_NEAR (deck().published.firstDownbeat.load(), 10.3, 1e-9);
    EXPECT_NEAR (deck().published.barOrigin.load(), 10.3, 1e-9);

    panel->handleBeatgridResult (DeckPanel::doubleBpmId, context);
    EXPECT_DOUBLE_EQ (deck().published.bpm.load(), 240.0);
    // Takes a new context, because the first one still says 120 BPM while the deck is at 240 now.
    panel->handleBeatgridResult (DeckPanel::halveBpmId, panel->captureBeatgridContext());
    EXPECT_DOUBLE_EQ (deck().published.bpm.load(), 120.0);

    // The rows run in order on one deck, so each shows the sum of those before it. Results 0 and 9
    // change nothing, and the second slip result switches slip off again. A master of -1 means
    // that the one set before the loop remains.
    const struct
    {
        int result;
        bool slip, quantize;
        int range, master;
    } cases[] = {
        { DeckPanel::slipId, true, true, 10, -1 },
        { DeckPanel::quantizeId, true, false, 10, -1 },
        { 116, true, false, 16, -1 },
        { DeckPanel::syncMasterId, true, false, 16, 0 },
        { 0, true, false, 16, 0 },
        { 9, true, false, 16, 0 },
        { DeckPanel::slipId, false, false, 16, 0 },
    };
    deck().controls.pitchRangePercent.store (10);
    lib.engine.setSyncMaster (1);
    const int otherMaster = lib.engine.getSyncMaster();
    for (const auto& c : cases)
    {
        panel->handleBeatgridResult (c.result, context);
        EXPECT_EQ (deck().controls.slip.load(), c.slip) << c.result;
        EXPECT_EQ (deck().controls.quantize.load(), c.quantize) << c.result;
        EXPECT_EQ (deck().controls.pitchRangePercent.load(), c.range) << c.result;
        EXPECT_EQ (lib.engine.getSyncMaster(), c.master < 0 ? otherMaster : c.master) << c.result;
    }

    // The pitch range applies to the slider at once: +100 % of 16 % is a ratio of 1.16.
    child<juce::Slider> ("pitch").setValue (1.0, juce::dontSendNotification);
    // The slider was moved without a notification, so the ratio checked next can only come from
    // this call.
    panel->handleBeatgridResult (116, context);
    EXPECT_NEAR (deck().controls.tempoRatioInput.load(), 1.16, 1e-9);

    // The entry toggles: the first result opens the grid editor and the second closes it.
    panel->handleBeatgridResult (DeckPanel::gridEditorId, context);
    EXPECT_TRUE (panel->isGridEditMode());
    panel->handleBeatgridResult (DeckPanel::gridEditorId, context);
    EXPECT_FALSE (panel->isGridEditMode());
}

TEST_F (DeckPanelTest, BeatgridResultsIgnoreATrackChangedSinceTheMenuOpened)
{
    installRamp ("First.wav");
    const auto context = panel->captureBeatgridContext();
    installRamp ("Second.wav");
    deck().published.position.show (10.3);
    const double firstBeat = deck().published.firstBeat.load();
    // Each of these would show on the second track: the playhead at 10.3 s would give a first beat
    // of 0.3 s, and the other two a tempo of 240 or 60. The context of the first track has to stop
    // all three.
    for (int result : { DeckPanel::downbeatToPlayheadId, DeckPanel::doubleBpmId, DeckPanel::halveBpmId })
    {
        panel->handleBeatgridResult (result, context);
        EXPECT_DOUBLE_EQ (deck().published.bpm.load(), bpm) << result;
        EXPECT_DOUBLE_EQ (deck().published.firstBeat.load(), firstBeat) << result;
    }
}

TEST_F (DeckPanelTest, LoopSizeMenuTicksAndApplies)
{
    auto menu = panel->createLoopSizeMenu();
    // An entry's id is the index of its size plus one, which leaves 0 for a dismissed menu.
    ASSERT_EQ (entries (menu).size(), (size_t)DeckPanel::numLoopSizes);
    EXPECT_EQ (entry (menu, 1).value().text, "1/32");
    EXPECT_EQ (tickedIds (menu), std::vector<int>{ DeckPanel::initialLoopSizeIndex + 1 });

    // Id 6 is index 5. The sizes double from 1/32, so five steps up are 1/32 x 32 = 1 beat.
    panel->handleLoopSizeResult (6); // 1 beat, no loop running: only the size changes
    EXPECT_EQ (panel->getLoopSizeIndex(), 5);
    EXPECT_DOUBLE_EQ (deck().controls.autoLoopBeats.load(), 1.0);
    // Neither 0 nor 12 names an entry, so both leave the size at index 5.
    panel->handleLoopSizeResult (0);
    panel->handleLoopSizeResult (12);
    EXPECT_EQ (panel->getLoopSizeIndex(), 5);
    EXPECT_EQ (tickedIds (panel->createLoopSizeMenu()), std::vector<int>{ 6 });
}

//==============================================================================
// Stored panel state

namespace
{
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay switches off JUCE's timed save after a change, so the file is not written
    // at some moment the test does not control.
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::File writePicture (const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, 24, 16, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream out;
    // The content is PNG whatever the file is called; the GIF search test stores such a picture
    // under a .gif name.
    juce::PNGImageFormat().writeImageToStream (image, out);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

// A chosen background arrives through the message loop once it is decoded.
void waitForJogPicture (DeckPanel& panel)
{
    // Loading ends for a refused picture as well, so this says nothing about success. Callers
    // check hasJogBackground() themselves.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !panel.isLoadingJogBackground(); }, 120000));
}

TEST_F (DeckPanelTest, DeckModeAndJogBackgroundSurviveARestart)
{
    const auto settingsPath = folder.getChildFile ("settings.xml");
    const auto picture = writePicture (folder.getChildFile ("bg.png"));
    {
        auto file = openSettings (settingsPath);
        // This panel is for deck index 2, so its settings keys end in 2: jogBg2 and deckMode2.
        DeckPanel third (lib.engine, *lib.service, 2, cache);
        third.loadState (file.get());
        EXPECT_EQ (third.getDeckMode(), 0);
        EXPECT_FALSE (third.hasJogBackground());

        // A folder and a missing file must change neither the panel nor the settings.
        third.applyJogBackground (folder); // a folder
        third.applyJogBackground (folder.getChildFile ("missing.png"));
        EXPECT_FALSE (third.hasJogBackground());
        EXPECT_FALSE (file->containsKey ("jogBg2"));

        third.applyJogBackground (picture);
        waitForJogPicture (third);
        EXPECT_TRUE (third.hasJogBackground());
        third.setDeckMode (1, true);
        // The flag says whether to store the mode. The panel ends in mode 2, but the file has to
        // say 1, from the call before.
        third.setDeckMode (2, false);
    }
    {
        // What reached the disk, read back as the next run would.
        settings::SettingsWriter::instance().flush();
        // A new PropertiesFile reads from disk. The first one and its panel ended with their
        // block, so nothing held in memory can stand in for the stored values.
        auto file = openSettings (settingsPath);
        EXPECT_EQ (file->getValue ("jogBg2"), picture.getFullPathName());
        EXPECT_EQ (file->getIntValue ("deckMode2"), 1);
        EXPECT_FALSE (file->containsKey ("jogBg0"));
        DeckPanel third (lib.engine, *lib.service, 2, cache);
        third.loadState (file.get());
        EXPECT_EQ (third.getDeckMode(), 1);
        waitForJogPicture (third);
        EXPECT_TRUE (third.hasJogBackground());

        third.resetJogBackground();
        EXPECT_FALSE (third.hasJogBackground());
    }
    // The removal of the key also goes through the settings writer, so it is flushed before the
    // file is opened again. Otherwise the old key could still be read.
    settings::SettingsWriter::instance().flush();
    auto file = openSettings (settingsPath);
    EXPECT_FALSE (file->containsKey ("jogBg2"));

    // Stored modes out of range are clamped; a stored picture that has gone is kept.
    for (const auto& [stored, mode] : { std::pair{ 7, 2 }, std::pair{ -3, 0 } })
    {
        file->setValue ("deckMode2", stored);
        file->setValue ("jogBg2", folder.getChildFile ("gone.gif").getFullPathName());
        DeckPanel third (lib.engine, *lib.service, 2, cache);
        third.loadState (file.get());
        EXPECT_EQ (third.getDeckMode(), mode) << stored;
        // Loading also ends when the file is missing. Waiting first makes the checks below look at
        // the outcome and not at a load still under way.
        waitForJogPicture (third);
        EXPECT_FALSE (third.hasJogBackground());
        EXPECT_TRUE (file->containsKey ("jogBg2"));
    }

    // Without a settings file the choices apply but nothing is stored.
    DeckPanel loose (lib.engine, *lib.service, 3, cache);
    loose.loadState (nullptr);
    loose.applyJogBackground (picture);
    loose.setDeckMode (1, true);
    waitForJogPicture (loose);
    EXPECT_TRUE (loose.hasJogBackground());
    EXPECT_EQ (loose.getDeckMode(), 1);
}

// Every picture the loader refuses is said so, names the file, and is not stored: the one chosen
// before stays shown and stored.
TEST_F (DeckPanelTest, ARefusedJogPictureIsSaidSoAndNotStored)
{
    const auto settingsPath = folder.getChildFile ("refused.xml");
    const auto good = writePicture (folder.getChildFile ("good.png"));
    // A PNG header of 8192 x 8192 pixels in 72 bytes.
    const unsigned char tooLarge[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x5a, 0xd1, 0xf7, 0xf4, 0x00,
        0x00, 0x00, 0x17, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x18, 0x05, 0xa3, 0x60, 0x14, 0x8c,
        0x82, 0x51, 0x30, 0x0a, 0x46, 0xc1, 0x50, 0x07, 0x00, 0x07, 0xd0, 0x00, 0x01, 0x23, 0xc6, 0xb0, 0x28,
    };
    std::vector<juce::File> refused;
    refused.push_back (folder.getChildFile ("huge.png"));
    ASSERT_TRUE (refused.back().replaceWithData (tooLarge, sizeof (tooLarge)));
    refused.push_back (folder.getChildFile ("words.png"));
    ASSERT_TRUE (refused.back().replaceWithText ("not a picture"));
    // A reader of a FIFO waits until somebody writes, and /dev/zero has no end. A loader that
    // simply read them would still be loading when the wait below runs out.
    for (const auto kind : { kelvotest::HostileFile::fifo, kelvotest::HostileFile::linkToDevZero,
                             kelvotest::HostileFile::oversized })
    {
        refused.push_back (
            folder.getChildFile (juce::String ("hostile-") + juce::String ((int)kind) + ".gif"));
        ASSERT_TRUE (kelvotest::plantHostileFile (refused.back(), kind, gifloader::maxFileBytes, "GIF89a"));
    }

    auto file = openSettings (settingsPath);
    DeckPanel first (lib.engine, *lib.service, 0, cache);
    first.loadState (file.get());
    first.applyJogBackground (good);
    waitForJogPicture (first);
    ASSERT_TRUE (first.hasJogBackground());

    for (const auto& picture : refused)
    {
        SCOPED_TRACE (picture.getFileName().toStdString());
        // Each picture gets a capture of its own, so the check for exactly one notice counts this
        // picture's alone.
        kelvotest::NoticeCapture notices;
        first.applyJogBackground (picture);
        waitForJogPicture (first);
        ASSERT_EQ (notices.notices.size(), 1u);
        EXPECT_EQ (notices.notices[0].title, "Jogwheel-Hintergrund");
        EXPECT_TRUE (notices.notices[0].text.endsWith (": " + picture.getFileName()))
            << notices.notices[0].text;
        EXPECT_TRUE (notices.notices[0].text.contains (juce::String::fromUTF8 ("zu groß")));
        // Reads the value held in memory after each refusal. After the loop the same key is read
        // from a newly opened file, which covers what went to disk.
        EXPECT_EQ (file->getValue ("jogBg0"), good.getFullPathName());
        EXPECT_TRUE (first.hasJogBackground()); // the picture before stays
    }
    settings::SettingsWriter::instance().flush();
    EXPECT_EQ (openSettings (settingsPath)->getValue ("jogBg0"), good.getFullPathName());

    // A fresh deck without a picture stores nothing either.
    DeckPanel second (lib.engine, *lib.service, 1, cache);
    second.loadState (file.get());
    kelvotest::NoticeCapture notices;
    second.applyJogBackground (refused.front());
    waitForJogPicture (second);
    // No picture was chosen on this deck before, so here a refusal has to leave the jog empty and
    // the key absent.
    EXPECT_FALSE (second.hasJogBackground());
    EXPECT_FALSE (file->containsKey ("jogBg1"));
    EXPECT_EQ (notices.notices.size(), 1u);
}

// A real 8192 x 8192 PNG as the jog picture: the choice returns at once, the window goes on
// answering (a message posted after it runs before the picture is there), and the picture
// arrives scaled to the jog's size and is stored.
TEST_F (DeckPanelTest, AHugeJogPictureLoadsWhileTheWindowAnswers)
{
    const auto huge =
        kelvotest::sharedFixture ("huge-jog-png", [] (const juce::File& f)
                                  { return imagingtest::writeHugePng (f.getChildFile ("huge.png")); })
            .getChildFile ("huge.png");
    ASSERT_TRUE (huge.existsAsFile());
    auto file = openSettings (folder.getChildFile ("huge.xml"));
    DeckPanel first (lib.engine, *lib.service, 0, cache);
    first.loadState (file.get());
    kelvotest::NoticeCapture notices;

    first.applyJogBackground (huge);
    EXPECT_FALSE (first.hasJogBackground()) << "decoded on the message thread";
    EXPECT_TRUE (first.isLoadingJogBackground());
    bool answered = false, answeredBeforePicture = false;
    juce::MessageManager::callAsync (
        [&]
        {
            answered = true;
            // Runs on the message thread, where the test also reads the flags, so plain bools are
            // enough.
            answeredBeforePicture = !first.hasJogBackground();
        });
    waitForJogPicture (first);
    EXPECT_TRUE (answered);
    EXPECT_TRUE (answeredBeforePicture) << "the posted message waited for the picture";
    ASSERT_TRUE (first.hasJogBackground());
    EXPECT_TRUE (notices.notices.empty());
    EXPECT_EQ (file->getValue ("jogBg0"), huge.getFullPathName());

    // A reset while a picture is on its way keeps the jog empty.
    first.resetJogBackground();
    first.applyJogBackground (huge);
    first.resetJogBackground();
    // Pumps for 300 ms so that a result of the load begun before the reset has a chance to be
    // delivered, and must then be dropped.
    kelvotest::runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_FALSE (first.hasJogBackground());
    EXPECT_FALSE (file->containsKey ("jogBg0"));
}

// The grid the DJ edits stays on the deck and is saved on leaving the editor, whether the
// track's analysis arrives while the editor is open or after it closed; the analysis's other
// values still reach the deck and the library.
TEST_F (DeckPanelTest, GridIsSavedOnlyWhenLeavingTheEditor)
{
    std::vector<bool> notified;
    panel->onGridEditModeChanged = [&] (bool on) { notified.push_back (on); };
    auto& analysed = held.result;
    analysed.ok = true;
    analysed.bpm = 98.0;
    analysed.firstBeat = 0.2;
    analysed.confidence = 0.7;
    analysed.firstDownbeat = 0.2;
    analysed.downbeatConfidence = 0.9;
    analysed.barOrigin = 0.2;
    analysed.key = "C";
    analysed.analysisVersion = AnalysisEngine::currentAnalysisVersion;
    // Comes last, after every field of the result is filled in, because from here on the analysis
    // thread may read it.
    held.holding.store (true);

    for (const bool whileEditing : { true, false })
    {
        SCOPED_TRACE (whileEditing ? "arrives while editing" : "arrives after editing");
        // Each round has a file name of its own, so its library row does not carry the analysis of
        // the other round.
        const auto id = dropAndLoad (whileEditing ? "grid-open.wav" : "grid-closed.wav");
        ASSERT_GT (id, 0);
        ASSERT_TRUE (deck().controls.analysisPending.load()) << "the analysis is held back";

        auto stored = [&]
        {
            TrackRow result;
            bool done = false;
            librarytest::drain (*lib.service);
            lib.service->queryTracks ({},
                                      [&] (std::vector<TrackRow> rows)
                                      {
                                          // The answer in the second round can hold the rows of
                                          // both files, so the right one is picked by id. If it is
                                          // missing, a default row is returned and the checks fail
                                          // on its values.
                                          for (const auto& r : rows)
                                              if (r.id == id)
                                                  result = r;
                                          done = true;
                                      });
            EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, librarytest::waitMs));
            return result;
        };
        auto letAnalysisArrive = [&]
        {
            held.release.signal();
            // The pending flag falls once the result has reached the deck, so the key can be read
            // right after the wait.
            EXPECT_TRUE (kelvotest::runMessageLoopUntil (
                [&] { return !deck().controls.analysisPending.load(); }, librarytest::waitMs));
            EXPECT_EQ (deck().getKeyText(), "C");
        };

        // Differs from the held analysis in every value, 123 BPM and 0.1 s against 98 and 0.2, so
        // each later check tells which of the two grids won.
        deck().setBeatgrid (123.0, 0.1, 0.1, 0.1);
        panel->setGridEditMode (true);
        // Setting the mode it already has must not notify again. The list at the end shows that:
        // one true and one false for each round.
        panel->setGridEditMode (true);
        if (whileEditing)
        {
            letAnalysisArrive();
            EXPECT_DOUBLE_EQ (deck().published.bpm.load(), 123.0) << "the edited grid stays";
            EXPECT_DOUBLE_EQ (deck().published.firstBeat.load(), 0.1);
            // At this point deck and library differ on purpose: the library has taken the
            // analysis's 98 and the deck keeps 123. Leaving the editor writes the deck's grid over
            // the stored one.
            EXPECT_DOUBLE_EQ (stored().bpm, 98.0) << "the result is stored, switching on saves nothing";
        }
        else
        {
            EXPECT_NE (stored().bpm, 123.0) << "switching on saves nothing";
        }

        panel->setGridEditMode (false);
        // Here the edited grid was saved first. The analysis that arrives now may add its key but
        // must replace the grid neither on the deck nor in the library.
        if (!whileEditing)
            letAnalysisArrive();
        const auto row = stored();
        EXPECT_DOUBLE_EQ (row.bpm, 123.0);
        EXPECT_EQ (row.key, "C");
        EXPECT_DOUBLE_EQ (deck().published.bpm.load(), 123.0);
        EXPECT_DOUBLE_EQ (deck().published.firstBeat.load(), 0.1);
    }
    EXPECT_EQ (notified, (std::vector<bool>{ true, false, true, false }));
}

TEST_F (DeckPanelTest, GifSearchOpensOnceUsesTheUsersKeyAndItsPickBecomesTheBackground)
{
    // Answers every request with an empty result, so the dialog opens against a local server and
    // has no pictures to show.
    kelvotest::HttpTestServer server (
        [] (const kelvotest::HttpTestServer::Request&)
        { return kelvotest::HttpTestServer::Response::text (200, "{\"result\":true,\"data\":{}}"); });
    ::setenv (klipy::apiRootVariable, server.getBaseUrl().toRawUTF8(), 1);
    auto file = openSettings (folder.getChildFile ("settings.xml"));
    // The spaces around the key have to be trimmed, as the request path checked below begins with
    // the bare key.
    file->setValue ("klipyApiKey", "  secret ");
    panel->loadState (file.get());

    panel->openKlipySearch();
    auto* window = dynamic_cast<juce::DialogWindow*> (panel->getKlipySearchWindow());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("GIF suchen (KLIPY) — Deck 1"));
    EXPECT_GE (window->getWidth(), 460);
    EXPECT_LE (window->getWidth(), 1100);
    panel->openKlipySearch();
    EXPECT_EQ (panel->getKlipySearchWindow(), window) << "raised, not opened twice";
    // Two calls to open the search and one request: raising the window must not search again.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return server.getRequests().size() == 1; }, 10'000));
    EXPECT_EQ (server.getRequests()[0].path, "/secret/gifs/trending");
    EXPECT_TRUE (DeckPanel::gifCacheFolder().isDirectory());

    // A cached GIF is delivered at once: it becomes the background and the dialog goes away.
    auto* browser = dynamic_cast<KlipyGifBrowser*> (window->getContentComponent());
    ASSERT_NE (browser, nullptr);
    // The file name is built from the item's id, so pick() below finds it in the cache and needs
    // nothing from the server.
    const auto cached = writePicture (DeckPanel::gifCacheFolder().getChildFile ("klipy_deckpick.gif"));
    klipy::GifItem item;
    item.id = "deckpick";
    browser->pick (item);
    waitForJogPicture (*panel);
    EXPECT_TRUE (panel->hasJogBackground());
    EXPECT_EQ (file->getValue ("jogBg0"), cached.getFullPathName());
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return panel->getKlipySearchWindow() == nullptr; }, 5000));
    // The cache folder is not the fixture's own folder, so the file is removed by hand and does
    // not turn up in a later run.
    cached.deleteFile();
    ::unsetenv (klipy::apiRootVariable);
}

TEST_F (DeckPanelTest, OwnPaintedTextFollowsTheUiScaleAndIsLargerInThai)
{
    // The beat-jump caption is painted by the panel itself, not by a label.
    juce::Component& own = *panel;
    // paint() draws the panel's own layer without its children, so the text of labels stays out of
    // the comparison.
    looktest::expectTextFollowsScaleAndThai (panel->getWidth(), panel->getHeight(),
                                             [&] (juce::Graphics& g) { own.paint (g); });
}

// Four panels of stopped decks in one window, as the program shows them: their 50 ms ticks fall
// on one program tick, the four pulses are painted in one pass of that tick, and between the
// ticks the window's frame clock rests (nothing rides it, nothing waits to be painted).
TEST_F (DeckPanelTest, FourStoppedPanelsPulseInOnePassATickAndTheFramesRestBetween)
{
    installRamp();
    // The other decks run at 121 to 123 BPM. Deck 0 has its track from installRamp(), so all four
    // are loaded and stopped, the state in which the play button pulses.
    for (int i = 1; i < 4; ++i)
        lib.engine.getDeck (i).installTrack (kelvotest::makeRampTrack (60.0, bpm + i, 0.0, 0.0, rate));
    render();

    // JUCE calls paintOverChildren() after the children of a component are painted, so onPass runs
    // once at the end of each paint pass and can count what the pass did.
    struct PassWindow : juce::Component
    {
        std::function<void()> onPass;
        void paintOverChildren (juce::Graphics&) override
        {
            if (onPass != nullptr)
                onPass();
        }
    } window;
    std::vector<std::unique_ptr<DeckPanel>> panels;
    for (int i = 0; i < 4; ++i)
    {
        panels.push_back (std::make_unique<DeckPanel> (lib.engine, *lib.service, i, cache));
        window.addAndMakeVisible (*panels.back());
        // Two by two, each 900 x 420, which fills the window of 1800 x 840 without overlap.
        panels.back()->setBounds ((i % 2) * 900, (i / 2) * 420, 900, 420);
    }
    window.setBounds (0, 0, 1800, 840);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto play = [] (DeckPanel& p) -> DeckPanel::PlayButton&
    { return dynamic_cast<DeckPanel::PlayButton&> (*p.findChildWithID ("play")); };
    auto playPaints = [&]
    {
        int n = 0;
        for (auto& p : panels)
            n += play (*p).getPaintCount();
        return n;
    };
    // One number for each pass: the play button paints it brought, taken as the difference from
    // the total after the pass before.
    std::vector<int> pulsesOfPass;
    int lastPaints = 0;
    window.onPass = [&]
    {
        const int now = playPaints();
        pulsesOfPass.push_back (now - lastPaints);
        lastPaints = now;
    };
    auto pumpTicks = [] (int n)
    {
        const auto until = ui::FrameTimer::getProgramTickCount() + n;
        return kelvotest::runMessageLoopUntil ([&] { return ui::FrameTimer::getProgramTickCount() >= until; },
                                               10000);
    };
    // Whether the frame clock rests a little after each of n ticks.
    auto restsBetweenTicks = [&] (int n)
    {
        int resting = 0;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_TRUE (pumpTicks (1));
            // Ten milliseconds let the paints of this tick go out while the next tick is still to
            // come, so a clock that runs now is kept awake by something else.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            resting += ui::FrameTimer::isFrameClockRunning (*peer) ? 0 : 1;
        }
        return resting;
    };
    // The new window's first refreshes settle, the displays of the stopped decks rest.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return restsBetweenTicks (3) == 3; }, 20000))
        << "the frames never rest";
    for (auto& p : panels)
    {
        EXPECT_FALSE (p->isTimerRunning()) << "the program tick runs the panel's refresh";
        ASSERT_TRUE (play (*p).pulse);
    }

    // Drops the passes of the settling time. The paint total is brought up to date as well, or the
    // first counted pass would be credited with older paints.
    pulsesOfPass.clear();
    lastPaints = playPaints();
    constexpr int ticks = 20;
    // Of 20 ticks, 18 must find the frame clock at rest, and at least 17 passes must have painted
    // all four buttons together.
    EXPECT_GE (restsBetweenTicks (ticks), ticks - 2);
    int fourInOne = 0, split = 0;
    for (const int n : pulsesOfPass)
    {
        fourInOne += n == 4 ? 1 : 0;
        split += n > 0 && n < 4 ? 1 : 0;
    }
    // A pass the server asks for may paint a button alone now and then.
    EXPECT_GE (fourInOne, ticks - 3);
    EXPECT_LE (split, 2);

    // A repaint starts the clock; the panels' news reaches them on their tick, and the clock
    // rests again.
    window.repaint();
    EXPECT_TRUE (ui::FrameTimer::isFrameClockRunning (*peer));
    // Moves one deck while the clock runs, so its panel and displays have something new to show.
    // The clock must still come to rest, three ticks in a row.
    lib.engine.getDeck (2).seekNormalised (0.5);
    render();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return restsBetweenTicks (3) == 3; }, 20000));
    window.removeAllChildren();
    for (auto& p : panels)
    {
        EXPECT_TRUE (p->isTimerRunning()) << "off a window its own 50 ms timer again";
        EXPECT_EQ (p->getTimerInterval(), DeckPanel::refreshIntervalMs);
    }
}
