// The pad deck view worked with the mouse through its window peer: hot cues set, jumped to
// and deleted on a deck rendered on its own thread, sampler pads played through the deck's pad
// player, banks, knobs, the layout rule and the pads' painting.

#include "audio/AudioEngine.h"
#include "audio/PadPlayer.h"
#include "audio/tests/DeckTestTools.h"
#include "audio/tests/SignalTools.h"
#include "settings/Settings.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"
#include "ui/deck/PadDeckView.h"
#include "ui/look/KelLookAndFeel.h"
#include "ui/look/tests/GlyphFontRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
// At 44100 Hz one block lasts about 5.8 ms, so the 16 blocks rendered in several tests are 4096
// samples or about 93 ms.
constexpr int block = 256;

// Keeps the two global settings the painting test changes. As a fixture member it copies them
// before SetUp and restores them when the fixture is destroyed, even if an assertion ends the test
// early.
struct SettingsGuard
{
    bool lowRes = settings::daZoLowResMode.load();
    double padSize = settings::padSize.load();
    ~SettingsGuard()
    {
        settings::daZoLowResMode.store (lowRes);
        settings::padSize.store (padSize);
    }
};

// Gives each test its own engine and a view of deck 0 in a real desktop window. Mouse events enter
// through the window peer, render stands in for the audio thread, and the tests call timerCallback
// themselves. What a pad shows therefore changes at known points only.
class PadDeckViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device is opened before the view is built, at the same rate and block size that
        // render uses.
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
        ASSERT_NE (device, nullptr);
        view = std::make_unique<PadDeckView> (engine, 0, juce::Colours::orange);
        view->stopTimer(); // the tests tick it themselves
        view->setBounds (0, 0, 600, 300);
        // The view becomes a desktop window of its own because mouseEvent needs its peer. The
        // message loop then runs until the window is showing, and no event is sent before that.
        view->addToDesktop (0);
        view->setVisible (true);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return view->isShowing(); }, 2000));
    }

    // Destroys the view while the engine it was built on is still alive. It also covers a view
    // that a test has replaced with a new one.
    void TearDown() override { view.reset(); }

    Deck& deck() { return engine.getDeck (0); }
    PadPlayer& player() { return engine.getPadPlayer (0); }

    // Looks up a control by its component ID. Google Test's ASSERT macros need a void function, so
    // a missing child is reported by an exception; a child of another type makes the reference
    // cast throw std::bad_cast. Either way the test fails instead of using a bad pointer.
    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = view->findChildWithID (id);
        if (c == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());
        return dynamic_cast<T&> (*c);
    }

    // Sends one event at the centre of the target, in the view's coordinates, which are also the
    // peer's because the view is the window. The target supplies only the point: JUCE decides
    // which component is hit, so a hidden or covered target would not receive the event. Each
    // event is 1000 ms after the last, which keeps two clicks from being read as a double click.
    void mouseEvent (juce::Component& target, juce::ModifierKeys mods)
    {
        auto* peer = view->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto pos = view->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime += 1000);
    }
    void press (juce::Component& target, bool right = false)
    {
        // Moves the pointer onto the target with no button down first, so that the next event is a
        // fresh press there and not a drag from the previous position.
        mouseEvent (target, {});
        mouseEvent (target,
                    right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }
    // An event without buttons ends the press. If the pointer went down on another pad, that pad
    // is the one whose press ends, as the drag test uses.
    void release (juce::Component& target) { mouseEvent (target, {}); }
    void click (juce::Component& target, bool right = false)
    {
        press (target, right);
        release (target);
    }
    // Takes the number printed for the user, counted from 1, while the view and the player count
    // from 0: pad (5) is index 4.
    PadDeckView::Pad& pad (int number) { return view->getPad (number - 1); }

    // The deck and the pad player rendered on a thread of their own, as the audio device would.
    std::vector<float> render (int blocks)
    {
        // Holds the left channel of the pad player alone. The deck renders first so that it takes
        // up its commands, then both buffers are cleared before the player renders into them.
        std::vector<float> out;
        std::thread audio (
            [&]
            {
                ThreadRole::mark (ThreadRole::audio);
                std::vector<float> l (block), r (block);
                for (int i = 0; i < blocks; ++i)
                {
                    deck().render (l.data(), r.data(), block);
                    std::fill (l.begin(), l.end(), 0.0f);
                    std::fill (r.begin(), r.end(), 0.0f);
                    player().render (l.data(), r.data(), block);
                    out.insert (out.end(), l.begin(), l.end());
                }
            });
        // The test thread waits here, so it never touches the deck while a block is being
        // rendered. Seeks, cues and pad presses made between two calls are picked up by the next
        // one, which is why the tests render after each such step.
        audio.join();
        return out;
    }

    // Declared before the view, so it is built first and destroyed last.
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<PadDeckView> view;
    SettingsGuard guard;
    // Only ever grows within a test, so the events reach JUCE in time order.
    juce::int64 eventTime = 1000;
};
} // namespace

TEST_F (PadDeckViewTest, FreshViewShowsHotCueLabelsAndNoDials)
{
    EXPECT_EQ (view->getMode(), PadDeckView::hotCueMode);
    // The sixteen pads share eight hot cues; the upper eight have no label in this mode.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (view->getPadLabel (i), "CUE " + juce::String (i + 1));
    for (int i = 8; i < 16; ++i)
        EXPECT_TRUE (view->getPadLabel (i).isEmpty());
    // These controls belong to the sampler, so they stay hidden until the mode changes.
    for (auto* id : { "padVolume", "padPitch", "padPan", "padFilter", "padReso", "bankPrev", "padFx" })
        EXPECT_FALSE (child (id).isVisible()) << id;
    EXPECT_TRUE (child ("padMode").isVisible());
}

TEST_F (PadDeckViewTest, HotCuePadsSetJumpToAndDelete)
{
    // The track is 20 s long, so the normalised position 0.1 below is 2 s. One block is rendered
    // after the install and one after the seek so that the deck has applied each before the pad is
    // pressed.
    deck().installTrack (kelvotest::makeRampTrack (20.0, 0.0, 0.0, -1.0, rate));
    render (1);
    deck().seekNormalised (0.1); // 2 s
    render (1);

    // Pad 3 sets hot cue index 2 at the playhead and lights until the next tick.
    press (pad (3));
    EXPECT_TRUE (pad (3).lit);
    release (pad (3));
    render (2);
    EXPECT_NEAR (deck().getHotCue (2), 2.0, 0.01);
    // The press lights the pad at once; the tick then replaces that light with the deck's real
    // state, which shows the cue as loaded.
    view->timerCallback();
    EXPECT_FALSE (pad (3).lit);
    EXPECT_TRUE (pad (3).loaded);

    // Pressed again from elsewhere, it jumps back.
    deck().seekNormalised (0.5);
    render (1);
    click (pad (3));
    render (2);
    // Two blocks are 512 samples or 11.6 ms, so the tolerance holds even if the playhead moves on
    // after the jump.
    EXPECT_NEAR (deck().published.position.load(), 2.0, 0.02);

    // Pad 12 lights but does nothing to the deck.
    const int revision = deck().published.cueRevision.load();
    // Pad 12 has no hot cue behind it. An unchanged cue revision shows that no cue was set, moved
    // or deleted.
    click (pad (12));
    render (2);
    EXPECT_EQ (deck().published.cueRevision.load(), revision);

    // A right click deletes at once, without a menu; pad 10 only refreshes.
    click (pad (3), true);
    render (2);
    // A negative position stands for an empty hot cue.
    EXPECT_LT (deck().getHotCue (2), 0.0);
    view->timerCallback();
    EXPECT_FALSE (pad (3).loaded);
    click (pad (10), true);
    EXPECT_EQ (view->getMode(), PadDeckView::hotCueMode);
}

// Slots count through the banks: bank C is index 2 and pad 5 is index 4, so 2 * 16 + 4 = 36.
TEST_F (PadDeckViewTest, SamplerBankCPadFivePlaysSlot36AndFadesOnRelease)
{
    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (view->getMode(), PadDeckView::samplerMode);
    EXPECT_TRUE (child ("padVolume").isVisible());
    EXPECT_FALSE (child ("padFilter").isVisible());

    // "<" on A wraps to D, ">" from D to A, and once more to B, then C.
    click (child ("bankPrev"));
    EXPECT_EQ (child<juce::Label> ("bank").getText(), "D");
    // Starting from D, the first step wraps to A and the next two reach C, which the player holds
    // as bank index 2.
    for (const char* expected : { "A", "B", "C" })
    {
        click (child ("bankNext"));
        EXPECT_EQ (child<juce::Label> ("bank").getText(), expected);
    }
    EXPECT_EQ (player().bank.load(), 2);

    // A long tone only in slot 36 (bank C, pad 5).
    auto sample = std::make_shared<juce::AudioBuffer<float>> (2, (int)rate * 2);
    // Two seconds of tone outlast the 93 ms rendered below, so silence after the release can't
    // come from the sample running out.
    for (int i = 0; i < sample->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            sample->setSample (
                ch, i, 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
    player().setSample (2, 4, sample, rate);
    view->timerCallback();
    EXPECT_TRUE (pad (5).loaded);
    EXPECT_FALSE (pad (6).loaded);

    press (pad (5));
    const auto held = render (16);
    // Skips the first 2048 samples and measures the rest. A sine of amplitude 0.5 has an RMS of
    // about 0.35, so the limit of 0.1 leaves room for the player's gain.
    EXPECT_GT (kelvotest::rms (held.data() + 2048, 2048), 0.1f);
    view->timerCallback();
    EXPECT_TRUE (pad (5).lit) << "lit while its voice sounds";

    release (pad (5));
    const auto after = render (16); // the 15 ms fade and then silence
    // The 15 ms fade is about 662 samples, well inside the 2048 that are skipped, so the measured
    // part has to be silent.
    EXPECT_LT (kelvotest::rms (after.data() + 2048, 2048), 1e-5f);
    view->timerCallback();
    EXPECT_FALSE (pad (5).lit);
}

TEST_F (PadDeckViewTest, DragOntoAnotherPadReleasesThePressedOne)
{
    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);
    auto sample = std::make_shared<juce::AudioBuffer<float>> (2, (int)rate);
    sample->clear();
    for (int i = 0; i < sample->getNumSamples(); ++i)
        sample->setSample (0, i, 0.5f);
    // Both pads get a sample. Without one on pad 2, its silence would not show that the drag
    // failed to trigger it.
    player().setSample (0, 0, sample, rate);
    player().setSample (0, 1, sample, rate);

    press (pad (1));
    render (2);
    EXPECT_TRUE (player().isPadActive (0));
    // The button stays down while the pointer moves, so pad 2 sees a drag that began elsewhere and
    // not a press.
    mouseEvent (pad (2), juce::ModifierKeys::leftButtonModifier); // drag over pad 2
    release (pad (2));
    // Eight blocks are about 46 ms, enough for the fade of pad 1 to finish before the voices are
    // checked.
    render (8);
    EXPECT_FALSE (player().isPadActive (0)) << "pad 1 was released";
    EXPECT_FALSE (player().isPadActive (1)) << "pad 2 was never triggered";
}

// The tone value 1.0 means an open filter. The knob keeps its own value while no filter is chosen;
// choosing entry 2 sends that value to the player, and going back to entry 1 sends 1.0 again
// without moving the knob or touching the resonance.
TEST_F (PadDeckViewTest, FilterChoiceSendsTheKnobOrOpensTheFilter)
{
    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);
    child<juce::Slider> ("padFilter").setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().tone.load(), 1.0f) << "no filter chosen yet";
    child<juce::ComboBox> ("padFx").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().tone.load(), 0.3f);
    EXPECT_TRUE (child ("padFilter").isVisible());
    EXPECT_TRUE (child ("padReso").isVisible());
    child<juce::Slider> ("padReso").setValue (0.5, juce::sendNotificationSync);
    child<juce::Slider> ("padPitch").setValue (-7.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().resonance.load(), 0.5f);
    EXPECT_FLOAT_EQ (player().pitch.load(), -7.0f);
    child<juce::ComboBox> ("padFx").setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().tone.load(), 1.0f);
    EXPECT_FLOAT_EQ (player().resonance.load(), 0.5f) << "resonance untouched";
}

TEST_F (PadDeckViewTest, CompactAndNarrowLayouts)
{
    // At 180 pixels high the view is compact: the mode box moves up to the top margin and the bank
    // row follows 2 pixels below it.
    view->setSize (600, 180);
    EXPECT_TRUE (view->isCompact());
    EXPECT_EQ (child ("padMode").getY(), 2);
    EXPECT_EQ (child ("padMode").getHeight(), 20);
    EXPECT_EQ (child ("bankPrev").getY(), child ("padMode").getBottom() + 2);
    // The caption is searched by its text among the view's children. It must be hidden when
    // compact, because the mode box takes its place.
    for (auto* label : view->getChildren())
    {
        if (auto* l = dynamic_cast<juce::Label*> (label); l != nullptr && l->getText() == "PAD MODE")
        {
            EXPECT_FALSE (l->isVisible());
        }
    }

    view->setSize (600, 300);
    EXPECT_FALSE (view->isCompact());
    // At full height the box starts at 17, which leaves room for the caption above it.
    EXPECT_EQ (child ("padMode").getY(), 2 + 11 + 4);

    view->setSize (110, 300);
    // In a view 110 pixels wide the controls take the full width less 2 pixels on each side, 110 -
    // 4 = 106. The pads are left with a width of zero, which must not become negative.
    EXPECT_EQ (child ("padMode").getWidth(), 106);
    EXPECT_EQ (pad (1).getWidth(), 0);
    EXPECT_EQ (child ("padMode").getX(), 2);
}

TEST_F (PadDeckViewTest, StateRestoresModeBankAndKnobs)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "pads";
    options.filenameSuffix = "settings";
    options.folderName = kelvotest::freshFolder ("pad-settings").getFullPathName();
    juce::PropertiesFile file (options.getDefaultFile(), options);
    // Mode 5 and bank -2 lie outside their ranges. The view has to bring them to the nearest valid
    // value, sampler mode and bank A.
    file.setValue ("padDeck0Mode", 5);
    file.setValue ("padDeck0Bank", -2);
    file.setValue ("padDeck0Vol", 1.2);
    file.setValue ("padDeck0Filter", false);
    file.setValue ("padDeck0Cutoff", 0.3);
    // Belongs to another deck. Deck 0 must read only keys with its own number, so its volume comes
    // out as 1.2 and not 0.1.
    file.setValue ("padDeck1Vol", 0.1);

    view->loadState (&file);
    EXPECT_EQ (view->getMode(), PadDeckView::samplerMode);
    EXPECT_EQ (child<juce::Label> ("bank").getText(), "A");
    EXPECT_FLOAT_EQ (player().volume.load(), 1.2f);
    EXPECT_NEAR (child<juce::Slider> ("padFilter").getValue(), 0.3, 1e-9);
    // The stored filter switch is off, so the knob shows 0.3 while the player keeps an open
    // filter.
    EXPECT_FLOAT_EQ (player().tone.load(), 1.0f);
    EXPECT_EQ (file.getIntValue ("padDeck0Mode"), 5) << "nothing saved during the restore";

    child<juce::ComboBox> ("padFx").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (player().tone.load(), 0.3f);
    // The first change by the user saves the view's whole state, so the stored mode 5 is now
    // replaced by the valid 1.
    EXPECT_EQ (file.getIntValue ("padDeck0Mode"), 1);
    EXPECT_TRUE (file.getBoolValue ("padDeck0Filter"));
}

TEST_F (PadDeckViewTest, PadBodiesAndGlowFollowTheResourceMode)
{
    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);
    // Even a silent sample makes the pad count as loaded, and the tick passes that on to the pad
    // before it is painted.
    auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 100);
    sample->clear();
    player().setSample (0, 0, sample, rate);
    view->timerCallback();
    ASSERT_TRUE (pad (1).loaded);

    // Paints the pad alone into a transparent image, so alpha shows whether anything was drawn at
    // a point. The settings are read while painting, so a stored change shows in the next snapshot
    // without a tick.
    auto snapshot = [this]
    {
        auto& p = pad (1);
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paint (g);
        return image;
    };
    const int w = pad (1).getWidth(), h = pad (1).getHeight();
    ASSERT_GT (h, 40);
    const int x = w * 2 / 3; // clear of the number and the (empty) label

    const auto full = snapshot();
    // The left edge at mid height lies outside the body, so only the glow can colour it.
    EXPECT_GT (full.getPixelAt (0, h / 2).getAlpha(), 0) << "glow around the body";
    EXPECT_GT (full.getPixelAt (x, h / 2 - 4).getBrightness(), full.getPixelAt (x, h - 8).getBrightness())
        << "gradient body, lighter towards the top";

    settings::daZoLowResMode.store (true);
    const auto cheap = snapshot();
    EXPECT_EQ (cheap.getPixelAt (0, h / 2).getAlpha(), 0) << "no glow";
    EXPECT_EQ (cheap.getPixelAt (x, h / 2 - 4), cheap.getPixelAt (x, h - 8)) << "solid body";
    // The cheap mode fills the body with the pad's own colour, slightly darkened. The tolerance of
    // 2 allows for rounding of the channels.
    const auto expected = juce::Colour (settings::padColour[0].load()).darker (0.1f);
    EXPECT_LE (std::abs (cheap.getPixelAt (x, h / 2).getRed() - expected.getRed()), 2);

    // A pad size of 0.5 draws the body at half size, centred.
    settings::daZoLowResMode.store (false);
    settings::padSize.store (0.5);
    const auto small = snapshot();
    // At half size and centred the body spans from w / 4 to 3w / 4. The point at w / 8 is outside
    // it, and the centre is still fully opaque.
    EXPECT_LT (small.getPixelAt (w / 8, h / 2).getAlpha(), 200) << "outside the small body only the glow";
    EXPECT_EQ (small.getPixelAt (w / 2, h / 2).getAlpha(), 255);
}

//==============================================================================
// Sample pads and their stored sources

namespace
{
// Writes a mono 330 Hz tone at half amplitude. The sample count is cut to a whole number: 0.2 s
// gives 8820 samples.
juce::File writeTone (const juce::File& file, double seconds = 1.0)
{
    std::vector<float> samples ((size_t)(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 330.0 * (double)i / rate);
    return kelvotest::writeWav (file, samples, rate);
}

// Each call returns a separate object that reads the file from disk. A second one therefore shows
// what was really written, not what the first holds in memory.
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = 0; // every change goes to disk at once
    return std::make_unique<juce::PropertiesFile> (file, options);
}

// Looks through the top level of the menu only. A missing item gives false just like a disabled
// one, so a false result alone does not prove that the item is there.
bool menuItemEnabled (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    return false;
}
} // namespace

// Only the file name counts: a dot in a folder name is ignored, and a name that merely starts with
// a dot stays whole rather than becoming empty. The platform's own separator is used so that the
// paths are valid wherever the test runs.
TEST (PadDeckViewNames, SampleNameIsTheFileNameUpToItsLastDot)
{
    const auto sep = juce::String::charToString (juce::File::getSeparatorChar());
    const struct
    {
        juce::String path, name;
    } cases[] = {
        { sep + "x" + sep + "My.Kick.wav", "My.Kick" },
        { sep + "x" + sep + "Loop", "Loop" },
        { sep + "x" + sep + ".wav", ".wav" },
        { sep + "x.y" + sep + "Snare", "Snare" },
        { "Clap.aiff", "Clap" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadDeckView::sampleNameFromPath (c.path), c.name) << c.path;
}

TEST_F (PadDeckViewTest, SampleLoadedIntoBankBPadFiveIsStoredPlaysAndComesBack)
{
    const auto folder = kelvotest::freshFolder ("pad-samples");
    const auto wav = writeTone (folder.getChildFile ("Big.Kick.wav"));
    const auto settingsPath = folder.getChildFile ("settings.xml");
    auto settings = openSettings (settingsPath);
    // Besides restoring, this hands the view the file that its later changes are saved to.
    view->loadState (settings.get());

    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);
    click (child ("bankNext"));
    ASSERT_EQ (view->getBank(), 1);
    EXPECT_FALSE (menuItemEnabled (view->createPadMenu (4), PadDeckView::clearPadId)) << "empty pad";
    EXPECT_TRUE (menuItemEnabled (view->createPadMenu (4), PadDeckView::loadSampleId));

    view->loadSampleIntoPad (4, wav);
    // The file is loaded in the background and its result arrives through the message loop, so the
    // test has to run the loop until the sample is in place.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return player().hasSample (1, 4); }, 10'000));
    // A file that does not decode changes nothing, neither the sample nor its name and source.
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("no audio here");
    view->loadSampleIntoPad (4, broken);
    // A failed load gives no signal to wait for. The condition is never true, so the loop simply
    // runs for 500 ms and gives the failure time to arrive.
    kelvotest::runMessageLoopUntil ([] { return false; }, 500);
    EXPECT_EQ (view->getPadLabel (4), "Big.Kick");
    EXPECT_EQ (view->getSampleSource (1, 4), wav.getFullPathName());
    // The same pad in bank A stays empty; the sample went only to the bank in view.
    EXPECT_FALSE (player().hasSample (0, 4));
    EXPECT_TRUE (menuItemEnabled (view->createPadMenu (4), PadDeckView::clearPadId));

    press (pad (5));
    const auto held = render (16);
    EXPECT_GT (kelvotest::rms (held.data() + 2048, 2048), 0.1f);
    release (pad (5));
    render (16);

    // What reached the disk, read as the next run would.
    {
        // Opened while the first settings object still exists, so these values can only come from
        // the disk. The keys carry the deck, then the bank and the pad counted from 0: bank B, pad
        // 5 is 1_4.
        auto stored = openSettings (settingsPath);
        EXPECT_EQ (stored->getValue ("padDeck0Src_1_4"), wav.getFullPathName());
        EXPECT_EQ (stored->getValue ("padDeck0Nm_1_4"), "Big.Kick");
        EXPECT_EQ (stored->getIntValue ("padDeck0Bank"), 1);
    }

    // A restart: a fresh player and view restore the pad; the restore itself saves nothing, so a
    // name without a sample (a built-in sound of the last run) is neither shown nor removed yet.
    view.reset();
    // The engine lives on across this restart, so its slot is emptied by hand. Otherwise hasSample
    // would be true at once and the wait below would prove nothing.
    player().setSample (1, 4, nullptr, rate);
    auto restarted = openSettings (settingsPath);
    restarted->setValue ("padDeck0Nm_0_0", "Builtin Kick");
    // A source whose file doesn't exist: the pad must end up empty, and the view must not keep the
    // path.
    restarted->setValue ("padDeck0Src_2_3", folder.getChildFile ("gone.wav").getFullPathName());
    // Leaves the file with no pending changes, so the needsToBeSaved check below would notice
    // anything the restore wrote.
    restarted->saveIfNeeded();
    view = std::make_unique<PadDeckView> (engine, 0, juce::Colours::orange);
    view->stopTimer();
    view->loadState (restarted.get());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return player().hasSample (1, 4); }, 10'000));
    EXPECT_EQ (view->getMode(), PadDeckView::samplerMode);
    EXPECT_EQ (view->getPadLabel (4), "Big.Kick");
    EXPECT_TRUE (view->getSampleSource (2, 3).isEmpty());
    EXPECT_TRUE (restarted->containsKey ("padDeck0Nm_0_0"));
    EXPECT_FALSE (restarted->needsToBeSaved());

    // Emptying the pad, in the bank the menu was opened on, removes both keys at the next save.
    view->handlePadMenuResult (PadDeckView::clearPadId, 4, 1);
    // Clearing saves the state, and that save also drops the two leftover keys, because the view
    // holds neither a sample nor a source for those pads.
    EXPECT_FALSE (player().hasSample (1, 4));
    EXPECT_TRUE (view->getPadLabel (4).isEmpty());
    EXPECT_FALSE (restarted->containsKey ("padDeck0Src_1_4"));
    EXPECT_FALSE (restarted->containsKey ("padDeck0Nm_1_4"));
    EXPECT_FALSE (restarted->containsKey ("padDeck0Nm_0_0"));
    EXPECT_FALSE (restarted->containsKey ("padDeck0Src_2_3"));
}

TEST_F (PadDeckViewTest, SampleGoesToTheBankCurrentWhenTheFileArrivesAndAStaleMenuBankIsKept)
{
    const auto folder = kelvotest::freshFolder ("pad-banks");
    const auto wav = writeTone (folder.getChildFile ("Hat.wav"), 0.2);
    child<juce::ComboBox> ("padMode").setSelectedId (2, juce::sendNotificationSync);

    // The load takes the bank of the moment it is asked for; switching later does not move it.
    click (child ("bankNext"));
    click (child ("bankNext"));
    // Two steps from A have reached bank C, index 2, when the load is asked for. The next click
    // shows D, index 3, before the test starts waiting for the file.
    view->loadSampleIntoPad (0, wav);
    click (child ("bankNext"));
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return player().hasSample (2, 0); }, 10'000));
    EXPECT_FALSE (player().hasSample (3, 0));

    // A clear chosen from a menu opened on bank C empties bank C even though D is shown now.
    view->handlePadMenuResult (PadDeckView::clearPadId, 0, 2);
    EXPECT_FALSE (player().hasSample (2, 0));
    // A menu result of 0 is what JUCE gives when nothing was chosen, and it must change nothing.
    view->handlePadMenuResult (0, 0, 2); // dismissed
    // There are four banks, 0 to 3, so bank 7 must be ignored instead of being used as an index.
    view->handlePadMenuResult (PadDeckView::clearPadId, 0, 7);
}

TEST_F (PadDeckViewTest, KnobCaptionsFitTheirColumnAtTheSizeTheyAreDrawn)
{
    // Narrow columns make the captions give way; the width they are fitted to must be the
    // width the look-and-feel draws them at, larger with the font scale and Thai.
    KelLookAndFeel lf;
    // The look-and-feel is a local object, so the view has to let go of it at the end of the test,
    // before it is destroyed.
    view->setLookAndFeel (&lf);
    view->setSize (260, 300);
    const juce::StringArray captions{ "VOLUME", "PITCH", "PAN", "FILTER", "RESO" };
    for (int language : { Localisation::germanId, Localisation::thaiId })
        for (double scale : looktest::measuredScales)
        {
            SCOPED_TRACE ("language " + std::to_string (language) + ", scale " + std::to_string (scale));
            looktest::TextScaleScope scope (language, scale);
            // A new language or scale does not change the view's size, so the layout is run by
            // hand to fit the captions again.
            view->resized();
            int checked = 0;
            for (auto* child : view->getChildren())
            {
                auto* label = dynamic_cast<juce::Label*> (child);
                if (label == nullptr || !captions.contains (label->getText()))
                    continue;
                ++checked;
                // The font that is really drawn, which can be larger than the one set on the
                // label. Measuring the label's own font would miss captions that overflow on
                // screen.
                const auto drawn = lf.getLabelFont (*label);
                // JUCE may squeeze label text horizontally down to this factor before cutting it;
                // zero stands for the default factor. A caption 50 pixels wide with a factor of
                // 0.7 needs only 35 and fits a column of 40.
                const float squeeze = label->getMinimumHorizontalScale() > 0.0f
                                          ? label->getMinimumHorizontalScale()
                                          : juce::Font::getDefaultMinimumHorizontalScaleFactor();
                // A caption already at the smallest height of 7 can't shrink further, so its width
                // is not checked.
                const bool atFloor = label->getFont().getHeight() <= 7.0f;
                EXPECT_TRUE (atFloor || drawn.getStringWidthFloat (label->getText()) * squeeze <=
                                            (float)label->getWidth())
                    << label->getText() << " drawn at " << drawn.getHeight() << " in " << label->getWidth();
            }
            // Makes sure the five captions were found; without this the loop could pass without
            // checking a label.
            EXPECT_EQ (checked, captions.size());
        }
    view->setLookAndFeel (nullptr);
}
