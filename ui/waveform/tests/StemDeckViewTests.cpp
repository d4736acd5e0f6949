// The stem deck view against a real engine: the mix it publishes into the deck, the deck's
// rendered stems, requests to the real stem engine, its stored state and its painting.

#include "audio/AudioEngine.h"
#include "audio/tests/SignalTools.h"
#include "core/LoadedTrack.h"
#include "core/ThreadRole.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "stems/StemEngine.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"
#include "ui/waveform/StemDeckView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sys/stat.h>
#include <thread>

namespace
{
// Tracks, tone stems and the test device share this rate, so a sample index divided by it is a
// time in seconds: 4 s are 176400 samples.
constexpr double rate = 44100.0;
// Samples per render call. Test lengths are counted in these: 64 blocks give 16384 samples per
// channel.
constexpr int block = 256;
// Only stops a hung test: every wait is for a state that comes.
constexpr int waitMs = 60000;
// One tone per stem: vocals, drums, bass, melody.
constexpr std::array<double, 4> stemTones{ 880.0, 330.0, 110.0, 1760.0 };

// Takes a copy of the global stem settings when built and stores them back when destroyed, so a
// test may change the backend or the low-resource mode and still leave the next test its starting
// values, even when an assertion ends it early.
struct SettingsGuard
{
    bool lowRes = settings::daZoLowResMode.load();
    bool always = settings::stemAlwaysGenerate.load();
    int backend = settings::stemSeparationBackend.load();
    int model = settings::stemNeuralModel.load();
    ~SettingsGuard()
    {
        settings::stemNeuralModel.store (model);
        settings::daZoLowResMode.store (lowRes);
        settings::stemAlwaysGenerate.store (always);
        settings::stemSeparationBackend.store (backend);
    }
};

// Eight channels, stem k a sine of stemTones[k] at amplitude 0.25 on both of its channels.
std::shared_ptr<juce::AudioBuffer<float>> makeToneStems (int samples)
{
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, samples);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < samples; ++i)
        {
            // The phase comes straight from the sample index, so each stem starts at 0 and reaches
            // 0.25. The four together stay within 1.0, and a stem's gain can be read off as its
            // measured magnitude divided by 0.25.
            const auto v = 0.25f * (float)std::sin (juce::MathConstants<double>::twoPi *
                                                    stemTones[(size_t)k] * i / rate);
            // Both channels get the same sample, so a difference between left and right in the
            // rendered output comes from the balance and not from the material.
            stems->setSample (2 * k, i, v);
            stems->setSample (2 * k + 1, i, v);
        }
    return stems;
}

// A track of zeros with no file behind it: a tone heard from the deck must then come from its
// stems.
std::shared_ptr<LoadedTrack> makeSilentTrack (double seconds)
{
    auto track = std::make_shared<LoadedTrack>();
    const int n = (int)(seconds * rate);
    track->audio.setSize (2, n);
    track->audio.clear();
    track->sampleRate = rate;
    // Length and duration are plain fields beside the buffer, so they are filled in by hand and
    // have to agree with it: 2 s give n = 88200.
    track->numSamples = n;
    track->durationSeconds = seconds;
    return track;
}

// Drives one view on deck 0 of a real engine from the test's own thread. Control changes reach the
// deck at once, ticks are called by hand, and audio comes from renderDeck, so each test decides
// the order in which view, deck and audio side move.
class StemDeckViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
        // A fatal failure here makes gtest skip the test body but still run TearDown, where
        // resetting an empty view does nothing.
        ASSERT_NE (device, nullptr);
        view = std::make_unique<StemDeckView> (engine, 0, juce::Colours::orange);
        view->stopTimer(); // the tests tick it themselves
        view->setBounds (0, 0, 1200, 300);
    }

    // Drops the view while the engine and the test's settings are still in place; the members, and
    // with them the settings guard, go only after this.
    void TearDown() override { view.reset(); }

    Deck& deck() { return engine.getDeck (0); }

    template <typename T>
    T& child (const juce::String& id)
    {
        // Looks at direct children only. A missing ID throws here and a control of another type
        // throws std::bad_cast from the reference cast below, so a renamed control ends in an
        // exception instead of a null access.
        auto* c = view->findChildWithID (id);
        if (c == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());
        return dynamic_cast<T&> (*c);
    }

    void setButton (const juce::String& id, bool on)
    {
        // Synchronous notification runs the view's handlers before this returns, which lets a test
        // read the deck's atomics on the next line without a message loop. JUCE sends nothing when
        // the value is already the one set; the slider and combo helpers behave the same way.
        child<juce::Button> (id).setToggleState (on, juce::sendNotificationSync);
    }
    void setSlider (const juce::String& id, double v)
    {
        child<juce::Slider> (id).setValue (v, juce::sendNotificationSync);
    }
    void setCombo (const juce::String& id, int itemId)
    {
        child<juce::ComboBox> (id).setSelectedId (itemId, juce::sendNotificationSync);
    }

    std::array<float, 4> gains()
    {
        // Four separate atomic loads, not one snapshot. That is enough here because the setters
        // publish on the calling thread before this runs.
        std::array<float, 4> g{};
        for (size_t k = 0; k < 4; ++k)
            g[k] = deck().stemControls.gains[k].load();
        return g;
    }

    // Renders the deck on a thread of its own, as the audio device would; returns both channels.
    std::pair<std::vector<float>, std::vector<float>> renderDeck (int blocks)
    {
        std::vector<float> left, right;
        std::thread audio (
            [&]
            {
                // Marked inside the new thread and before its first render, since the thread is
                // created afresh for each call. Tests also call renderDeck (1) after installing a
                // track, setting stems, seeking or ejecting, so that the audio side has run once
                // before they look at the result.
                ThreadRole::mark (ThreadRole::audio);
                std::vector<float> l (block), r (block);
                for (int i = 0; i < blocks; ++i)
                {
                    deck().render (l.data(), r.data(), block);
                    left.insert (left.end(), l.begin(), l.end());
                    right.insert (right.end(), r.begin(), r.end());
                }
            });
        // The lambda fills left and right by reference, so they may be read only after the join.
        audio.join();
        return { left, right };
    }

    // A silent track on the deck with tone stems installed through the view.
    void installToneStems (double seconds = 4.0)
    {
        // The track goes in first and one block is rendered before the stems follow. The stems
        // have exactly the track's length (4 s: 176400 samples) and are handed straight to
        // onStemsReady, so no separation has to run.
        deck().installTrack (makeSilentTrack (seconds));
        renderDeck (1);
        view->setActive (true);
        view->onStemsReady (makeToneStems ((int)(seconds * rate)));
    }

    // Declared first and therefore destroyed last, after the view built on it. The guard, declared
    // last, puts the settings back first.
    AudioEngine engine{ nullptr };
    // A plain pointer from openTestDevice; nothing here deletes it.
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<StemDeckView> view;
    SettingsGuard guard;
};
} // namespace

//==============================================================================
// Mix

TEST_F (StemDeckViewTest, PublishedMixFollowsTheControls)
{
    // The expected gain of an audible stem is its volume times the master. It is 0 when the stem
    // is muted, when another stem is soloed and it is not, or when the mode leaves it out.
    installToneStems();
    struct Case
    {
        const char* name;
        // Stem order is vocals, drums, bass, melody; an empty initialiser means no button is
        // pressed.
        std::array<bool, 4> solo, mute;
        double volume, master;
        // The view's mode values double as item IDs of the mode list, so they go to setCombo
        // unchanged.
        int mode;
        std::array<float, 4> expected;
        bool mixOn;
    };
    // In "mute beats solo" stems 1 and 2 are soloed and 2 is muted as well, which leaves stem 1.
    // With a soloed vocal in instrumental mode, solo silences 1 to 3 and the mode silences 0, so
    // nothing is left. Volume and master at 1.25 each give 1.5625, so gains above 1 do reach the
    // deck.
    const Case cases[] = {
        { "plain", {}, {}, 1.0, 1.0, StemDeckView::separate, { 1, 1, 1, 1 }, true },
        { "mute beats solo",
          { false, true, true, false },
          { false, false, true, false },
          1.0,
          1.0,
          StemDeckView::separate,
          { 0, 1, 0, 0 },
          true },
        { "instrumental silences a soloed vocal",
          { true, false, false, false },
          {},
          1.0,
          1.0,
          StemDeckView::instrumental,
          { 0, 0, 0, 0 },
          true },
        { "instrumental", {}, {}, 1.0, 1.0, StemDeckView::instrumental, { 0, 1, 1, 1 }, true },
        { "acapella", {}, {}, 0.5, 1.0, StemDeckView::acapella, { 0.5f, 0, 0, 0 }, true },
        { "volume and master multiply",
          {},
          {},
          1.25,
          1.25,
          StemDeckView::separate,
          { 1.5625f, 1.5625f, 1.5625f, 1.5625f },
          true },
        { "mix off keeps the gains but drops the flag",
          {},
          { false, false, false, true },
          1.0,
          0.5,
          StemDeckView::mixOff,
          { 0.5f, 0.5f, 0.5f, 0 },
          false },
    };
    // The cases run one after another on the same view, so each one sets all solo, mute, volume,
    // master and mode controls; a control left out would carry over from the case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int k = 0; k < 4; ++k)
        {
            setButton ("solo" + juce::String (k), c.solo[(size_t)k]);
            setButton ("mute" + juce::String (k), c.mute[(size_t)k]);
            setSlider ("vol" + juce::String (k), c.volume);
        }
        setSlider ("master", c.master);
        setCombo ("mode", c.mode);
        const auto g = gains();
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (g[k], c.expected[k], 1e-6) << "stem " << k;
        // Checked apart from the gains: with the mix off the gains are still published, and only
        // this flag tells the deck not to use them.
        EXPECT_EQ (deck().stemControls.mixOn.load(), c.mixOn);
    }

    // The last case left the view in the mix-off mode, so this also shows that a balance is
    // published while the mix is off.
    setSlider ("pan2", -0.5);
    EXPECT_FLOAT_EQ (deck().stemControls.balances[2].load(), -0.5f);
    EXPECT_EQ (child<juce::Label> ("status").getText(), "Stems bereit (DSP)");
}

TEST_F (StemDeckViewTest, EffectTargetOnlyWhileSwitchedOn)
{
    // Item IDs start at 1 and stem indices at 0, so item 3 is stem 2. The deck's value -1 stands
    // for no stem, and the choice is held back until the switch goes on.
    setCombo ("fxTarget", 3);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), -1);
    setButton ("fxOn", true);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), 2);
    // With the switch on, a new target reaches the deck at once, without switching off and on
    // again.
    setCombo ("fxTarget", 2);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), 1);
    setButton ("fxOn", false);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), -1);
}

TEST_F (StemDeckViewTest, ExternallyDrivenViewPublishesNothingAndFollowsTheDeck)
{
    installToneStems();
    // The view needs a window of its own here: a tick follows the deck only while the view is
    // showing, and JUCE counts a component as showing only with a visible chain up to a window.
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return view->isShowing(); }, waitMs));

    // From here on the controls still move on screen, but the deck keeps the values it had: all
    // gains at 1 and the mix on, although mute and the mix-off mode have been chosen.
    view->externallyDriven = true;
    setSlider ("vol1", 0.2);
    setButton ("mute0", true);
    setCombo ("mode", StemDeckView::mixOff);
    EXPECT_EQ (gains(), (std::array<float, 4>{ 1, 1, 1, 1 }));
    EXPECT_TRUE (deck().stemControls.mixOn.load());

    // AutoMix writes the deck; the sliders follow, capped at 1.
    deck().stemControls.gains[0].store (0.3f);
    // Above the cap for following: the slider is expected at 1.0, while the deck must keep 2.5. If
    // the slider's move were published, the deck's gain would drop to 1.
    deck().stemControls.gains[1].store (2.5f);
    view->timerCallback();
    EXPECT_NEAR (child<juce::Slider> ("vol0").getValue(), 0.3, 1e-6);
    EXPECT_NEAR (child<juce::Slider> ("vol1").getValue(), 1.0, 1e-6);
    EXPECT_FLOAT_EQ (deck().stemControls.gains[1].load(), 2.5f) << "following does not publish";

    // Hiding the view leaves the driven deck's flag alone.
    view->setActive (false);
    EXPECT_TRUE (deck().stemControls.mixOn.load());
    // The view is already inactive, yet the same call now clears the flag: deactivating acts on
    // the deck each time the view is not externally driven.
    view->externallyDriven = false;
    view->setActive (false);
    EXPECT_FALSE (deck().stemControls.mixOn.load());
}

TEST_F (StemDeckViewTest, AViewNotOnScreenLeavesItsTickAtOnce)
{
    // The four-deck view keeps its stem views hidden: their ticks must not follow the deck.
    installToneStems();
    // An externally driven view copies the deck's gains to its sliders on a tick, which makes the
    // first volume slider a visible sign of whether the tick did its work.
    view->externallyDriven = true;
    juce::Component holder;
    holder.setBounds (0, 0, 1200, 300);
    holder.addAndMakeVisible (*view);
    holder.addToDesktop (0);
    holder.setVisible (true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return view->isShowing(); }, waitMs));

    struct Case
    {
        const char* name;
        // Called with true to hide and with false to undo it. The three ways cover the view's own
        // visibility, that of its parent, and the missing window.
        std::function<void (bool hidden)> hide;
    };
    const Case cases[] = {
        { "the view hidden", [&] (bool hidden) { view->setVisible (!hidden); } },
        { "its parent hidden", [&] (bool hidden) { holder.setVisible (!hidden); } },
        { "its window gone",
          [&] (bool hidden)
          {
              if (hidden)
                  holder.removeFromDesktop();
              else
                  holder.addToDesktop (0);
          } },
    };
    // Each round raises this by 0.2, giving 0.3, 0.5 and 0.7. The values differ, so a slider that
    // did not follow shows, and they stay below the cap of 1.
    float target = 0.1f;
    for (const auto& c : cases)
    {
        c.hide (true);
        // Read after hiding and before the deck changes, so the comparison after the tick is exact
        // equality with the old slider value.
        const double before = child<juce::Slider> ("vol0").getValue();
        target += 0.2f;
        deck().stemControls.gains[0].store (target);
        view->timerCallback();
        EXPECT_EQ (child<juce::Slider> ("vol0").getValue(), before) << c.name;

        // The same deck value is picked up by the first tick after showing, so a hidden view
        // catches up without a further change on the deck.
        c.hide (false);
        view->timerCallback();
        EXPECT_NEAR (child<juce::Slider> ("vol0").getValue(), target, 1e-6) << c.name << ", shown again";
    }
    // The view belongs to the fixture and outlives this local holder, so it is taken out of the
    // window and its parent before the holder goes.
    holder.removeFromDesktop();
    holder.removeChildComponent (view.get());
}

TEST_F (StemDeckViewTest, SoloDrumsRendersOnlyTheDrumTone)
{
    // The track itself is silent, so each tone measured below comes from the stem mix.
    installToneStems();
    setButton ("solo1", true);
    setSlider ("pan1", -1.0);
    deck().togglePlay();
    // 64 blocks of 256 are 16384 samples, exactly the 8192 skipped plus the 8192 measured below.
    // Rendering fewer would make the measurement read past the end of the vectors.
    const auto [left, right] = renderDeck (64);

    // Past the gain ramps: a steady stretch of output.
    const int from = 8192, n = 8192;
    const float drums = kelvotest::toneMagnitude (left.data() + from, n, stemTones[1], rate);
    // Panned hard left, the soloed stem keeps its full 0.25 in the left channel; the balance
    // lowers the other side and does not boost this one.
    EXPECT_NEAR (drums, 0.25f, 0.03f);
    // The limit is 2 % of a stem's level, so a stem that is merely turned down rather than
    // silenced would still be found.
    for (size_t k : { 0u, 2u, 3u })
        EXPECT_LT (kelvotest::toneMagnitude (left.data() + from, n, stemTones[k], rate), 0.005f)
            << "stem " << k;
    EXPECT_LT (kelvotest::toneMagnitude (right.data() + from, n, stemTones[1], rate), 0.005f)
        << "panned hard left";

    // Switching the stem mix off plays the (silent) track instead.
    setCombo ("mode", StemDeckView::mixOff);
    // 32 blocks give 8192 samples. Only the second half is measured, which leaves the first 4096
    // for the stems to fade out.
    const auto [after, unused] = renderDeck (32);
    EXPECT_LT (kelvotest::rms (after.data() + 4096, 4096), 1e-4f);
}

TEST_F (StemDeckViewTest, ClicksOnTheLanesSeekAndLostDeckStemsResetTheView)
{
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return view->isShowing(); }, waitMs));
    juce::int64 eventTime = 1000;
    auto clickAt = [&] (int x, int y)
    {
        // The events enter through the window's peer, so hit testing and JUCE's own mouse handling
        // take part: a move to the place, a press, a release. Their times lie 1000 ms apart, which
        // keeps successive clicks from counting as a double click.
        auto* peer = view->getPeer();
        const juce::Point<float> pos ((float)x, (float)y);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, {}, 1.0f, 0.0f,
                                eventTime += 1000);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, eventTime += 1000);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, {}, 1.0f, 0.0f,
                                eventTime += 1000);
        // The click only asks for a seek. The deck has to render before its published position, in
        // seconds, shows the new place.
        renderDeck (2);
        return deck().published.position.load();
    };
    // Both lanes are needed because the first click takes its x from the first and its y from the
    // last: the lanes share one time axis.
    const auto first = view->getWaveRect (0);
    const auto last = view->getWaveRect (3);

    installToneStems (10.0);
    // A quarter of the width of a 10 s track is 2.5 s. The deck is not playing, so the two
    // rendered blocks do not move the position on.
    EXPECT_NEAR (clickAt (first.getX() + first.getWidth() / 4, last.getCentreY()), 2.5, 0.05);
    // getRight() is one pixel past the lane, and a click there still counts. It leaves the deck at
    // 10.0, the value by which the next line recognises that its click did nothing.
    EXPECT_NEAR (clickAt (first.getRight(), first.getY() + 2), 10.0, 0.05) << "the right edge is the end";
    EXPECT_NEAR (clickAt (first.getX() - 3, first.getCentreY()), 10.0, 0.05) << "left of the lanes: no seek";

    // The deck lets go of its stems (eject): the next tick forgets them too.
    ASSERT_TRUE (view->hasStems());
    deck().eject();
    // The deck renders once after the eject and before the tick, so the view sees the deck without
    // its stems when it compares.
    renderDeck (1);
    view->timerCallback();
    EXPECT_FALSE (view->hasStems());
    EXPECT_EQ (view->getComputeState(), StemDeckView::idle);
    EXPECT_EQ (view->getStatusText(), "Keine Stems");
    EXPECT_TRUE (view->getEnvelope (0).empty());
    // The lane still takes the click, but with no track the position stays at 0.
    EXPECT_EQ (clickAt (first.getX() + 10, first.getCentreY()), 0.0) << "no track: no seek";
}

TEST_F (StemDeckViewTest, AtEverySizeNoControlCoversAnotherAndEachLaneKeepsAWaveform)
{
    // With stems present the view is laid out in its working state. The two loops below try 77
    // sizes.
    installToneStems();
    // From the smallest window's four-deck view (388 x 79) to a large screen's two-deck view.
    for (const int width : { 388, 420, 454, 520, 600, 700, 800, 950, 1200, 1500, 1900 })
        for (const int height : { 79, 100, 136, 180, 260, 360, 480 })
        {
            SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
            view->setSize (width, height);
            // Hidden controls and those with empty bounds are left out here, so the layout may
            // drop a control for lack of room. The per-lane checks further down limit which ones.
            std::vector<juce::Component*> controls;
            for (auto* c : view->getChildren())
                if (c->isVisible() && !c->getBounds().isEmpty())
                    controls.push_back (c);
            for (size_t i = 0; i < controls.size(); ++i)
            {
                EXPECT_TRUE (view->getLocalBounds().contains (controls[i]->getBounds()))
                    << controls[i]->getComponentID().toStdString();
                // Starting at i + 1 compares each pair once and no control with itself.
                for (size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds()))
                        << controls[i]->getComponentID().toStdString() << " and "
                        << controls[j]->getComponentID().toStdString();
            }
            for (int k = 0; k < 4; ++k)
            {
                for (const auto* id : { "mute", "solo", "vol", "pan" })
                {
                    auto& c = child<juce::Component> (id + juce::String (k));
                    // A lane's four controls may not be dropped at any of these sizes: an empty
                    // one could not be hit. The hit has to be the control itself, so neither
                    // another component nor a child may lie over its centre.
                    EXPECT_EQ (view->getComponentAt (c.getBounds().getCentre()), &c) << id << k;
                }
                const auto wave = view->getWaveRect (k);
                EXPECT_GE (wave.getWidth(), 90) << "stem " << k;
                EXPECT_GE (wave.getHeight(), 10) << "stem " << k;
                // Uses the visible controls of the whole view, not only this lane's, so a control
                // of the next lane or of the right column reaching into the waveform is caught
                // too.
                for (auto* c : controls)
                    EXPECT_FALSE (c->getBounds().intersects (wave)) << c->getComponentID().toStdString();
            }
        }
}

// The right column keeps every control with a height a hand can use at every size, down to the
// four-deck view of the smallest window (91 px high), with the status line below them: before,
// the master level and the stem effect got no height at all there.
TEST_F (StemDeckViewTest, TheRightColumnKeepsEveryControlAtEveryHeight)
{
    // Smallest width and height in pixels accepted for a control in the right column.
    constexpr int leastSide = 14;
    for (const int width : { 388, 454, 600, 1200 })
        for (const int height : { 91, 100, 136, 180, 260 })
        {
            SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
            view->setVisible (true);
            view->setSize (width, height);
            // Unlike the check of all sizes above, which skips empty controls, this names each
            // control, so one that got no room fails instead of going unnoticed.
            for (const auto* id : { "mode", "master", "fxTarget", "fxOn", "compute" })
            {
                const auto bounds = child<juce::Component> (id).getBounds();
                EXPECT_GE (bounds.getHeight(), leastSide) << id << " " << bounds.toString();
                EXPECT_GE (bounds.getWidth(), leastSide) << id << " " << bounds.toString();
                // The control, or a part of it (a list box's text), takes a click in its middle.
                auto& control = child<juce::Component> (id);
                // getComponentAt returns the innermost component. For a list box that is its inner
                // label, so a child of the control is accepted as well.
                auto* hit = view->getComponentAt (bounds.getCentre());
                EXPECT_TRUE (hit == &control || control.isParentOf (hit)) << id;
            }
            const auto status = child<juce::Label> ("status").getBounds();
            // The status label has to be at least one line of its own font high, so its text is
            // not cut when the column is short.
            EXPECT_GE ((float)status.getHeight(), child<juce::Label> ("status").getFont().getHeight())
                << status.toString();
            EXPECT_GE (status.getY(), child<juce::Component> ("compute").getBottom());
        }
}

// A lane's name shows whole or not at all at every size and in a script drawn larger: before,
// Thai's larger letters made "VOCALS" and "MELODY" read "VOC…" and "MEL…".
TEST_F (StemDeckViewTest, ALanesNameShowsWholeOrNotAtAllInEveryLanguage)
{
    // Other tests compare German texts, so the language has to go back on every way out, including
    // an assertion that returns early.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    installToneStems();
    for (const char* code : { "de", "en", "ru", "th" })
    {
        Localisation::instance().setLanguage (Localisation::languageIdForCode (code));
        // Sent to the view and its children after the language changes, so that labels can take up
        // fonts and sizes again before they are measured.
        view->sendLookAndFeelChange();
        for (const int width : { 388, 454, 520, 600, 700, 800, 950, 1200 })
            for (const int height : { 79, 136, 260 })
            {
                SCOPED_TRACE (juce::String (code) + ", " + juce::String (width) + " x " +
                              juce::String (height));
                view->setSize (width, height);
                // Finds the lane names by their text among the direct children. A label that is
                // hidden or has no width passes: that is the "not at all" case.
                for (auto* c : view->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (c);
                        label != nullptr && label->isVisible() && label->getWidth() > 0 &&
                        juce::StringArray ({ "VOCALS", "DRUMS", "BASS", "MELODY" })
                            .contains (label->getText()))
                    {
                        auto& lf = label->getLookAndFeel();
                        // The width needed is the text in the font the look and feel would draw it
                        // with, plus the left and right border. Half a pixel is allowed below
                        // because label widths are whole numbers.
                        const auto needed = lf.getLabelFont (*label).getStringWidthFloat (label->getText()) +
                                            (float)lf.getLabelBorderSize (*label).getLeftAndRight();
                        EXPECT_LE (needed, (float)label->getWidth() + 0.5f) << label->getText();
                    }
            }
    }
}

TEST_F (StemDeckViewTest, EnvelopesHoldEachColumnsPeakAtAnySize)
{
    // Random quiet stems with single spikes, a length that is no multiple of anything.
    const int n = 100003;
    // The stems go to the view without a track on the deck: an envelope is worked out from the
    // buffer alone.
    auto stems = std::make_shared<juce::AudioBuffer<float>> (8, n);
    // A fixed seed gives the same noise on each run. It stays within ±0.05, far below the spikes.
    juce::Random random (11);
    for (int ch = 0; ch < 8; ++ch)
        for (int i = 0; i < n; ++i)
            stems->setSample (ch, i, 0.1f * (random.nextFloat() - 0.5f));
    for (int k = 0; k < 4; ++k)
    {
        // The spike is negative and sits in the left channel for even stems and in the right for
        // odd ones, so an envelope that ignores the sign or reads one channel fails. For stem 1 it
        // is sample 1127 of channel 3.
        stems->setSample (2 * k + (k & 1), 127 + 1000 * k, -0.8f);
        // The very last sample belongs to the last column, so an envelope that divides the length
        // evenly and drops the remainder misses it.
        stems->setSample (2 * k, n - 1, 3.0f); // capped at 1
    }
    view->onStemsReady (stems);

    // The same stems are used at each width, so a resize alone has to bring an envelope with the
    // new number of columns.
    for (const int width : { 1200, 700, 333 })
    {
        view->setSize (width, 300);
        for (int k = 0; k < 4; ++k)
        {
            const auto& env = view->getEnvelope (k);
            const auto columns = (juce::int64)std::max (1, view->getWaveRect (k).getWidth());
            ASSERT_EQ ((juce::int64)env.size(), columns);
            for (juce::int64 j = 0; j < columns; ++j)
            {
                float peak = 0.0f;
                // Column j covers samples j * n / columns up to, not including, (j + 1) * n /
                // columns. With 1000 columns the first has samples 0 to 99 and the last 99902 to
                // 100002, so the uneven length is spread out with no gap or overlap.
                for (auto i = j * n / columns; i < (j + 1) * n / columns; ++i)
                    peak = std::max ({ peak, std::abs (stems->getSample (2 * k, (int)i)),
                                       std::abs (stems->getSample (2 * k + 1, (int)i)) });
                ASSERT_FLOAT_EQ (env[(size_t)j], std::min (1.0f, peak))
                    << "width " << width << " stem " << k << " column " << j;
            }
        }
    }
}

//==============================================================================
// Requests to the real stem engine

namespace
{
// A short generated mix written as a WAV and decoded into a track.
std::shared_ptr<LoadedTrack> makeFileTrack (const juce::String& name, double seconds)
{
    // The file on disk matters as much as the audio: the stem cache is looked up by file, rate and
    // length.
    const int n = (int)(seconds * rate);
    juce::Random random (7);
    std::vector<float> mix ((size_t)n);
    // A steady 110 Hz tone with noise bursts of 800 samples, one each 11025 samples, which is four
    // a second. The peak stays within 0.3 + 0.4 = 0.7, so writing the file cannot clip.
    for (int i = 0; i < n; ++i)
        mix[(size_t)i] = 0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / rate) +
                         ((i % 11025) < 800 ? 0.4f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
    auto track = std::make_shared<LoadedTrack>();
    track->file = kelvotest::writeWav (
        kelvotest::freshFolder ("stemview-" + name).getChildFile (name + ".wav"), mix, rate);
    // Both channels are copied from the same mix in memory; the written file is not read back
    // here.
    track->audio.setSize (2, n);
    for (int ch = 0; ch < 2; ++ch)
        track->audio.copyFrom (ch, 0, mix.data(), n);
    track->sampleRate = rate;
    track->numSamples = n;
    track->durationSeconds = seconds;
    return track;
}

// Writes a cache of tone stems for the track, so a request only loads it.
void writeToneCache (const LoadedTrack& track)
{
    // The cache must have the track's own length, as the length is part of what cacheFileFor is
    // asked with.
    const auto stems = makeToneStems ((int)track.numSamples);
    ASSERT_TRUE (StemEngine::writeStemCache (StemEngine::cacheFileFor (track.file, rate, track.numSamples),
                                             *stems, rate));
    // An assertion in a helper leaves only the helper, so the calling test goes on after a failure
    // here and fails again at its own checks.
    ASSERT_TRUE (StemEngine::hasValidCache (track));
}
} // namespace

TEST_F (StemDeckViewTest, SeparatesALoadedTrackAndInstallsTheStems)
{
    // Nothing is cached for this file, so the request below has to separate the audio for real.
    const auto track = makeFileTrack ("separate", 3.0);
    deck().installTrack (track);
    renderDeck (1);
    view->setActive (true);
    view->computeStems();
    // Checked before the message loop runs: the state and the disabled button are set by
    // computeStems itself, not by a first report from the engine.
    EXPECT_EQ (view->getComputeState(), StemDeckView::computing);
    EXPECT_FALSE (child<juce::Button> ("compute").isEnabled());

    // Every percentage shown is the integer part of the last progress.
    bool sawProgress = false;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // This runs between messages, so progress and text are compared as a user would see
            // them, after each update has been handled whole.
            if (view->getComputeState() == StemDeckView::computing && view->getProgress() > 0.0f)
            {
                sawProgress = true;
                EXPECT_EQ (view->getStatusText(), StemDeckView::progressStatus (view->getProgress()));
            }
            return view->getComputeState() == StemDeckView::ready;
        },
        waitMs));
    // Without this the comparison of percentages could pass by never having run.
    EXPECT_TRUE (sawProgress);
    EXPECT_TRUE (view->hasStems());
    EXPECT_TRUE (deck().areStemsReady());
    EXPECT_TRUE (deck().stemControls.mixOn.load());
    EXPECT_EQ (view->getStatusText(), "Stems bereit (DSP)");
    EXPECT_EQ (child<juce::Button> ("compute").getButtonText(), "Neu berechnen");
    EXPECT_TRUE (child<juce::Button> ("compute").isEnabled());
    // 0.999 becomes 99 %, not 100 %: the value is cut, so the text does not claim to be complete
    // while work goes on.
    EXPECT_EQ (StemDeckView::progressStatus (0.999f), juce::String::fromUTF8 ("Berechne Stems… 99%"));
}

// Stems the deck already holds (AutoMix installs them, whether it drives the view or not) are
// shown as they are: no request to the engine, no second copy read from the cache, and the deck
// keeps the one buffer.
TEST_F (StemDeckViewTest, AViewShownOverTheDecksStemsSharesThemInsteadOfRequestingACopy)
{
    for (const bool driven : { true, false })
    {
        SCOPED_TRACE (driven ? "driven by AutoMix" : "not driven");
        deck().installTrack (makeSilentTrack (2.0));
        renderDeck (1);
        // Hiding and resetting make the second round start without the first round's stems.
        view->setActive (false);
        view->resetForNewTrack();
        ASSERT_FALSE (view->hasStems());
        auto stems = makeToneStems ((int)(2.0 * rate));
        // Set on the deck directly, past the view, so the view can learn of the stems only by
        // looking at the deck when it is shown.
        deck().setStemBuffer (stems);
        renderDeck (1);
        // Lets go of the buffer retained from the round before; otherwise the count of retained
        // buffers below could be 2 in the second round.
        deck().releaseUnusedStemBuffers();

        view->externallyDriven = driven;
        view->setActive (true);
        EXPECT_TRUE (view->hasStems());
        EXPECT_EQ (view->getComputeState(), StemDeckView::ready);
        EXPECT_EQ (engine.getStemEngine().getDeckJobCancelFlag (0), nullptr) << "nothing was requested";
        // Compares pointers, not contents: an equal copy would fail.
        EXPECT_EQ (deck().getStemBuffer(), stems);
        EXPECT_EQ (deck().getNumRetainedStemBuffers(), 1u);
        // A view with a copy of its own would leave the count at 3.
        EXPECT_EQ (stems.use_count(), 4) << "held here, by the deck twice (retained, current) and the view";
    }
}

// The deck panel notices a new track on its next tick; stems the deck took for that track before
// then (AutoMix's, or another view's) are the track's own and stay shown.
TEST_F (StemDeckViewTest, StemsTheDeckTookForItsNewTrackOutliveThePanelNoticingTheTrackLate)
{
    struct Case
    {
        const char* name;
        bool shownBeforeTheReset, driven;
    };
    // The cases differ in whether the view is shown before or after the late reset, and in who
    // drives it. Both orders must end in the same state.
    for (const auto& c :
         { Case{ "shown, then reset", true, false }, Case{ "shown by AutoMix, then reset", true, true },
           Case{ "reset, then shown", false, false } })
    {
        SCOPED_TRACE (c.name);
        view->setActive (false);
        // Set before the view is shown, because activation already behaves differently for a
        // driven view.
        view->externallyDriven = c.driven;
        deck().installTrack (makeSilentTrack (2.0));
        renderDeck (1);
        const auto stems = makeToneStems ((int)(2.0 * rate));
        deck().setStemBuffer (stems);
        renderDeck (1);

        if (c.shownBeforeTheReset)
            view->setActive (true);
        // The deck's stems belong to the track it holds now, so a reset that simply cleared the
        // view would wrongly drop them.
        view->resetForNewTrack();
        if (!c.shownBeforeTheReset)
            view->setActive (true);

        EXPECT_TRUE (view->hasStems());
        EXPECT_EQ (view->getComputeState(), StemDeckView::ready);
        EXPECT_EQ (view->getStatusText(), "Stems bereit (DSP)");
        EXPECT_FALSE (view->getEnvelope (0).empty());
        EXPECT_EQ (deck().getStemBuffer(), stems);
        EXPECT_EQ (engine.getStemEngine().getDeckJobCancelFlag (0), nullptr) << "nothing was requested";
        // A driven view publishes nothing, so the flag is then left to whoever drives the deck and
        // is not checked.
        if (!c.driven)
            EXPECT_TRUE (deck().stemControls.mixOn.load());
    }
}

TEST_F (StemDeckViewTest, SecondRequestMakesTheFirstInert)
{
    const auto track = makeFileTrack ("twice", 2.0);
    // With a valid cache the jobs only load, which keeps both short.
    writeToneCache (*track);
    deck().installTrack (track);
    renderDeck (1);
    view->setActive (true);

    // The first job finishes and posts its results before the second request is made; those
    // results are still queued when the second request bumps the generation. A job holds the
    // track until it is deleted, after its last post: the track's count falling back says so.
    const auto heldByTest = track.use_count();
    // Sleeps without running the message loop, and that is the point: what the job has posted
    // stays queued until the second request is made. Up to 60000 steps of 1 ms bound the wait at
    // about a minute.
    auto jobEnded = [&]
    {
        for (int i = 0; i < waitMs && track.use_count() > heldByTest; ++i)
            juce::Thread::sleep (1);
        return track.use_count() == heldByTest;
    };
    view->computeStems();
    ASSERT_TRUE (jobEnded()) << "the first job did not end";
    // Made while the first job's results still wait in the queue. They are delivered during the
    // wait below and must be recognised as belonging to an older request.
    view->computeStems();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return view->getComputeState() == StemDeckView::ready; }, waitMs));
    ASSERT_TRUE (jobEnded()) << "the second job did not end";
    // Whatever the jobs posted lies ahead of this in the queue.
    auto drained = std::make_shared<std::atomic<bool>> (false);
    // Messages are handled in order, so once this one has run those posted earlier have run too.
    // The flag is shared with the lambda, so it stays valid even if the wait gives up and the test
    // returns first.
    juce::MessageManager::callAsync ([drained] { drained->store (true); });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return drained->load(); }, waitMs));
    EXPECT_EQ (deck().getNumRetainedStemBuffers(), 1u) << "only the second request installed stems";
}

TEST_F (StemDeckViewTest, NewTrackDuringSeparationDropsTheOldRequest)
{
    // 8 s of audio leave the separation enough work to be still running when the track changes.
    const auto first = makeFileTrack ("leaving", 8.0);
    deck().installTrack (first);
    renderDeck (1);
    view->setActive (true);
    view->computeStems();
    // A status ending in "%" shows that the job has started and reported progress, so the change
    // of track really falls into a running separation.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return view->getStatusText().endsWith ("%"); }, waitMs));

    deck().installTrack (makeSilentTrack (2.0));
    renderDeck (1);
    view->resetForNewTrack();
    EXPECT_EQ (view->getStatusText(), "Keine Stems");
    EXPECT_EQ (view->getComputeState(), StemDeckView::idle);
    EXPECT_TRUE (child<juce::Button> ("compute").isEnabled());

    // Whatever the old job still posts changes nothing.
    kelvotest::runMessageLoopUntil ([] { return false; }, 3000);
    // The loop above runs for its full 3000 ms, as its condition stays false, which gives late
    // results of the old job time to arrive.
    EXPECT_FALSE (view->hasStems());
    EXPECT_FALSE (deck().areStemsReady());
    // Neither the old track's stems nor others reached the deck, not even as a buffer it holds
    // without playing.
    EXPECT_EQ (deck().getNumRetainedStemBuffers(), 0u);
    EXPECT_EQ (view->getStatusText(), "Keine Stems");
}

TEST_F (StemDeckViewTest, ACancelledRequestFreesTheButtonAndAResetKeepsAJobForTheDecksTrack)
{
    const auto track = makeFileTrack ("cancelled", 8.0);
    deck().installTrack (track);
    renderDeck (1);
    view->setActive (true);
    view->computeStems();
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return view->getStatusText().endsWith ("%"); }, waitMs));

    // A reset while the deck keeps its track (the panel seeing the track late) lets the job run.
    const auto flag = engine.getStemEngine().getDeckJobCancelFlag (0);
    // The deck still holds the track the job was made for, so the flag taken just before must stay
    // unset. The test for a new track covers the opposite case.
    view->resetForNewTrack();
    EXPECT_FALSE (flag->load());

    // The low-resource switch stops all stem work: the view is not left computing.
    view->computeStems();
    // Waits for progress again, so the stop below meets a job that is at work.
    ASSERT_TRUE (
        kelvotest::runMessageLoopUntil ([&] { return view->getStatusText().endsWith ("%"); }, waitMs));
    engine.getStemEngine().cancelAllWork();
    // Work stopped from outside has to come back to the view as idle, not as failed; otherwise the
    // button would stay disabled and the last percentage would stay on show.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return view->getComputeState() == StemDeckView::idle; }, waitMs));
    EXPECT_TRUE (child<juce::Button> ("compute").isEnabled());
    EXPECT_EQ (view->getStatusText(), "Keine Stems");
}

TEST_F (StemDeckViewTest, LowResourceWithoutCacheRequestsNothing)
{
    // Both switches are set on purpose: one asks for stems for each new track, the other forbids
    // computing them, and the second has to win.
    settings::daZoLowResMode.store (true);
    settings::stemAlwaysGenerate.store (true);
    const auto track = makeFileTrack ("lowres", 1.0);
    deck().installTrack (track);
    renderDeck (1);
    // Taken before the reset, so that a single later increase can be told apart from a request
    // that slipped through.
    const auto generation = view->getRequestGeneration();

    view->resetForNewTrack(); // "always generate" does not apply in low-resource mode
    view->setActive (true);
    // The cache is checked on another thread. The state means something only once the answer has
    // come back.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !view->isCheckingCache(); }, waitMs));
    EXPECT_EQ (view->getComputeState(), StemDeckView::idle);
    view->computeStems();
    // Asking by hand checks the cache once more, and only after that answer is the request turned
    // down with a message of its own.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !view->isCheckingCache(); }, waitMs));
    EXPECT_EQ (view->getComputeState(), StemDeckView::failed);
    EXPECT_EQ (view->getStatusText(), "DaZO: Stem-Berechnung deaktiviert");
    EXPECT_EQ (view->getRequestGeneration(), generation + 1) << "only the reset counted";
    EXPECT_EQ (engine.getStemEngine().getDeckJobCancelFlag (0), nullptr) << "the engine saw no request";

    // With a cache the request goes ahead and only loads it.
    writeToneCache (*track);
    // The low-resource mode is still on. A cache written after the refusal is noticed, because the
    // check is made again for each request.
    view->computeStems();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return view->getComputeState() == StemDeckView::ready; }, waitMs));
}

TEST_F (StemDeckViewTest, CachedTrackHintAndAutomaticLoad)
{
    const auto track = makeFileTrack ("cached", 1.0);
    writeToneCache (*track);
    deck().installTrack (track);
    renderDeck (1);
    view->resetForNewTrack();
    // Read before the message loop has run, so the answer about the cache cannot have arrived yet.
    EXPECT_EQ (view->getStatusText(), "Keine Stems") << "the cache is checked on the engine's thread";
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !view->isCheckingCache(); }, waitMs));
    // A hidden view only points to the cache; the state stays idle until the view is shown or
    // stems are asked for.
    EXPECT_EQ (view->getStatusText(), juce::String::fromUTF8 ("Stems im Cache – berechnen zum Laden"));
    EXPECT_EQ (view->getComputeState(), StemDeckView::idle);

    view->setActive (true); // shown: the cache is loaded
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return view->getComputeState() == StemDeckView::ready; }, waitMs));
    // The first column is enough: 44100 samples over at most 1200 columns give 36 or more each,
    // and a 330 Hz sine reaches its peak after about 33 samples.
    EXPECT_NEAR (view->getEnvelope (1).front(), 0.25f, 0.01f) << "the drum tone's envelope";
}

TEST_F (StemDeckViewTest, CacheThatIsNoRegularFileNeverBlocksTheMessageThread)
{
    // Before, the message thread opened the cache: a FIFO blocked it in open() for good and a
    // link to /dev/zero kept it decoding zeros.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& cache)> make;
    };
    const Case cases[] = {
        { "FIFO", [] (const juce::File& cache)
          { return ::mkfifo (cache.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "link to /dev/zero", [] (const juce::File& cache)
          { return juce::File ("/dev/zero").createSymbolicLink (cache, true); } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new name per case gives each track its own file and so its own cache path.
        const auto track = makeFileTrack ("special" + juce::String (index++), 1.0);
        const auto cache = StemEngine::cacheFileFor (track->file, rate, track->numSamples);
        // No cache has been written for this track, so the folder for it may not exist yet.
        ASSERT_TRUE (cache.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make (cache));
        deck().installTrack (track);
        renderDeck (1);
        {
            // The inner wait ends after 9000 ms, before the 10000 ms given here. A check that is
            // merely slow thus fails as a normal assertion, while a blocked thread, which would
            // not get that far, is left to the watchdog.
            const kelvotest::Watchdog watchdog (
                std::string ("message thread with a cache that is a ") + c.name, 10000);
            view->setActive (true);
            view->resetForNewTrack(); // as when a stored session restores the track into the deck
            ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !view->isCheckingCache(); }, 9000));
        }
        // Not valid: no request, the view stays idle.
        EXPECT_EQ (view->getComputeState(), StemDeckView::idle);
        EXPECT_EQ (view->getStatusText(), "Keine Stems");
        EXPECT_EQ (engine.getStemEngine().getDeckJobCancelFlag (0), nullptr);
        // Hidden again, so the next case also starts with a view that is being shown over its
        // track.
        view->setActive (false);
    }
}

TEST_F (StemDeckViewTest, ErrorsShowAndReenableTheButton)
{
    // No track.
    view->computeStems();
    // No wait is needed: without a track the request fails inside computeStems.
    EXPECT_EQ (view->getComputeState(), StemDeckView::failed);
    EXPECT_EQ (view->getStatusText(), "Kein Track geladen");

    // The engine reports an error (the neural separator has no model here).
    settings::stemSeparationBackend.store (1);
    const auto track = makeFileTrack ("error", 1.0);
    deck().installTrack (track);
    renderDeck (1);
    view->computeStems();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return view->getComputeState() == StemDeckView::failed; }, waitMs));
    // The wording is the engine's own, so the test asks only that there is a message and that it
    // is not the one shown while computing.
    EXPECT_TRUE (view->getStatusText().isNotEmpty());
    EXPECT_NE (view->getStatusText(), juce::String::fromUTF8 ("Berechne Stems…"));
    EXPECT_TRUE (child<juce::Button> ("compute").isEnabled());

    // A separator that returns nothing or too few channels.
    for (auto buffer :
         { std::shared_ptr<juce::AudioBuffer<float>>(), std::make_shared<juce::AudioBuffer<float>> (2, 100) })
    {
        // A request comes first so that the button is disabled and its return can be seen. No
        // message loop runs before the direct call below, so the engine's own answer cannot get in
        // between.
        view->computeStems();
        EXPECT_FALSE (child<juce::Button> ("compute").isEnabled());
        // Stems need eight channels, two for each of four. A null buffer and one with two channels
        // both have to end as a failed separation with nothing installed.
        view->onStemsReady (buffer);
        EXPECT_EQ (view->getComputeState(), StemDeckView::failed);
        EXPECT_EQ (view->getStatusText(), "Fehler bei der Trennung");
        EXPECT_TRUE (child<juce::Button> ("compute").isEnabled());
        EXPECT_FALSE (view->hasStems());
    }
}

// A damaged model, or none: the deck says which file and where it belongs, in words that fit
// the narrow column whole (the runtime's own message and the whole path go to the log).
TEST_F (StemDeckViewTest, AModelProblemNamesTheFileAndWhereItBelongsInFull)
{
    const auto models = settings::kelvoDataFolder().getChildFile ("Models");
    ASSERT_TRUE (models.createDirectory().wasOk());
    const auto model = models.getChildFile ("htdemucs.onnx");
    constexpr int htDemucs = 2;
    settings::stemSeparationBackend.store (1);
    settings::stemNeuralModel.store (htDemucs);
    deck().installTrack (makeFileTrack ("damaged-model", 1.0));
    renderDeck (1);

    struct Case
    {
        const char* what;
        // Puts the model file into the state the case needs, or removes it.
        std::function<void()> plant;
        juce::String expected;
    };
    const juce::String damaged =
        juce::String::fromUTF8 ("Die Modelldatei 'htdemucs.onnx' ist beschädigt oder kein passendes Modell. "
                                "Eine intakte Datei gehört in "
                                "den Ordner 'Models'.");
    const Case cases[] = {
        { "not a model", [&] { ASSERT_TRUE (model.replaceWithText ("this is not a model")); }, damaged },
        // Reads as a model without a graph: OpenCV's own assertion text, before.
        { "empty file", [&] { ASSERT_TRUE (model.replaceWithText ({})); }, damaged },
        { "no model", [&] { model.deleteFile(); },
          juce::String::fromUTF8 (
              "Das gebündelte Modell 'models/htdemucs.onnx' wurde nicht gefunden. Die Datei "
              "gehört in den Ordner 'models'.") },
    };
    for (const auto& c : cases)
        for (const int width : { 1200, 480 }) // the widest and the narrowest column
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (width));
            // Planted again for each width, so each request meets the same file state whatever the
            // one before did with it.
            c.plant();
            view->setBounds (0, 0, width, 300);
            view->computeStems();
            ASSERT_TRUE (kelvotest::runMessageLoopUntil (
                [&] { return view->getComputeState() == StemDeckView::failed; }, waitMs));

            const auto& label = child<juce::Label> ("status");
            const auto text = label.getText();
            EXPECT_EQ (text, c.expected);

            // Laid out as the label draws it: every word is there, nothing is cut off.
            const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
            // Font, border, justification and smallest scale are taken from the label and its look
            // and feel, so the arrangement below breaks lines where the label would.
            const auto font = label.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (label));
            juce::GlyphArrangement drawn;
            // The number of lines is the height divided by the font height, at least 1: 60 px with
            // a 13 px font allow 4. Text that does not fit is shortened by JUCE, and its missing
            // characters then show up in the comparison.
            drawn.addFittedText (font, text, (float)area.getX(), (float)area.getY(), (float)area.getWidth(),
                                 (float)area.getHeight(), label.getJustificationType(),
                                 juce::jmax (1, (int)((float)area.getHeight() / font.getHeight())),
                                 label.getMinimumHorizontalScale());
            juce::String shown;
            for (const auto& glyph : drawn)
                shown << glyph.getCharacter();
            // Blanks and line breaks are taken out first, because wrapping changes them without
            // losing a word.
            EXPECT_EQ (shown.removeCharacters (" \n"), text.removeCharacters (" ")) << shown;
        }
    // Removes the planted file, since another test counts on finding no model.
    model.deleteFile();
}

//==============================================================================
// Stored state

namespace
{
// Each name gets a settings file in a folder of its own, apart from the application's real
// settings.
std::unique_ptr<juce::PropertiesFile> makeSettingsFile (const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = "settings";
    options.folderName = kelvotest::freshFolder ("settings-" + name).getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (options.getDefaultFile(), options);
}
} // namespace

TEST_F (StemDeckViewTest, StateIsStoredPerDeckAndRestoredWithoutPublishing)
{
    auto file = makeSettingsFile ("roundtrip");
    // Loading also ties the view to the file: the changes made after this are written to it, as
    // the keys read further down show.
    view->loadState (file.get());
    setCombo ("mode", StemDeckView::acapella);
    setSlider ("master", 0.8);
    setSlider ("vol2", 0.4);
    setSlider ("pan3", 0.6);
    setButton ("solo1", true);
    setButton ("mute0", true);
    setCombo ("fxTarget", 4);
    setButton ("fxOn", true);
    // Keys are built from the deck index, the name of the value and, for values per stem, the stem
    // index: deck 0, volume of stem 2 is "stemDeck0Vol2".
    EXPECT_EQ (file->getIntValue ("stemDeck0Mode"), StemDeckView::acapella);
    EXPECT_NEAR (file->getDoubleValue ("stemDeck0Vol2"), 0.4, 1e-9);

    // Deck index 1 reads only its own keys.
    StemDeckView other (engine, 1, juce::Colours::blue);
    other.loadState (file.get());
    // Deck 0 has stored other values by now, so the defaults here show that deck 1 did not pick
    // those up.
    EXPECT_EQ (other.getStemMode(), StemDeckView::separate);
    EXPECT_FLOAT_EQ (other.getMasterGain(), 1.0f);

    // A fresh view of deck 0 restores everything and publishes nothing.
    view.reset();
    // Puts the deck back to neutral, so that a publish during restoring would show. The stored
    // mode plays vocals only and the vocals are muted, so publishing would give four zeros instead
    // of four ones.
    for (auto& g : deck().stemControls.gains)
        g.store (1.0f);
    deck().stemControls.filteredStem.store (-1);
    view = std::make_unique<StemDeckView> (engine, 0, juce::Colours::orange);
    view->loadState (file.get());
    EXPECT_EQ (view->getStemMode(), StemDeckView::acapella);
    EXPECT_FLOAT_EQ (view->getMasterGain(), 0.8f);
    EXPECT_NEAR (child<juce::Slider> ("vol2").getValue(), 0.4, 1e-6);
    EXPECT_NEAR (child<juce::Slider> ("pan3").getValue(), 0.6, 1e-6);
    EXPECT_TRUE (child<juce::Button> ("solo1").getToggleState());
    EXPECT_TRUE (child<juce::Button> ("mute0").getToggleState());
    EXPECT_EQ (child<juce::ComboBox> ("fxTarget").getSelectedId(), 4);
    EXPECT_TRUE (child<juce::Button> ("fxOn").getToggleState());
    EXPECT_EQ (gains(), (std::array<float, 4>{ 1, 1, 1, 1 }));
    // The stored target is item 4 with the effect on, which published would be stem 3.
    EXPECT_EQ (deck().stemControls.filteredStem.load(), -1);
}

TEST_F (StemDeckViewTest, StoredValuesAreClampedAndNonFiniteOnesRestoreDefaults)
{
    struct Case
    {
        int mode;
        // Kept as text because "nan" and "inf" have to get into the file the way a damaged or
        // hand-edited one would hold them.
        juce::String master, volume, pan;
        int expectedMode;
        float expectedMaster;
        double expectedVolume, expectedPan;
    };
    // Finite values are clamped: mode 0 goes up to separate, 9 down to mixOff, a pan of -3 to -1.
    // Non-finite ones are not: an infinite volume gives the default 1 and not the maximum, and a
    // non-finite pan gives the centre.
    const Case cases[] = {
        { 0, "3.0", "0.5", "-0.5", StemDeckView::separate, 3.0f, 0.5, -0.5 },
        { 9, "nan", "nan", "nan", StemDeckView::mixOff, 1.0f, 1.0, 0.0 },
        { 2, "inf", "-inf", "inf", StemDeckView::instrumental, 1.0f, 1.0, 0.0 },
        { 3, "1.0", "7.0", "-3.0", StemDeckView::acapella, 1.0f, StemDeckView::maxVolume, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.master + " " + c.volume);
        auto file = makeSettingsFile ("clamp");
        file->setValue ("stemDeck0Mode", c.mode);
        file->setValue ("stemDeck0Master", c.master);
        file->setValue ("stemDeck0Vol0", c.volume);
        file->setValue ("stemDeck0Pan0", c.pan);
        // The same view loads each case in turn, so a value that is restored to its default must
        // replace what the case before left behind.
        view->loadState (file.get());
        EXPECT_EQ (view->getStemMode(), c.expectedMode);
        EXPECT_FLOAT_EQ (view->getMasterGain(), c.expectedMaster);
        EXPECT_NEAR (child<juce::Slider> ("vol0").getValue(), c.expectedVolume, 1e-9);
        EXPECT_NEAR (child<juce::Slider> ("pan0").getValue(), c.expectedPan, 1e-9);

        // What reaches the deck is finite and within its limit (a master of 3 gives 3 here).
        setCombo ("mode", StemDeckView::separate);
        for (float g : gains())
        {
            EXPECT_TRUE (std::isfinite (g));
            EXPECT_LE (g, StemDeckView::maxGain);
        }
        EXPECT_TRUE (std::isfinite (deck().stemControls.balances[0].load()));
    }
    // The file's own reader does give non-finite numbers for these texts.
    auto file = makeSettingsFile ("raw");
    file->setValue ("x", "nan");
    // Shows that the cases above really feed the view non-finite numbers, and that the settings
    // file does not filter them out beforehand.
    EXPECT_FALSE (std::isfinite (file->getDoubleValue ("x")));
}

//==============================================================================
// Painting

namespace
{
// The strongest channel, 0 to 255, with alpha left out. A pure yellow counts as 255 just like
// white, while a dark blue with 0x80 as its highest channel counts as 128.
int brightness (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
}
} // namespace

class StemDeckViewPaintTest : public StemDeckViewTest
{
protected:
    juce::Image snapshot()
    {
        // Starts fully transparent, so pixels the view leaves unpainted read as 0.
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        juce::Graphics g (image);
        // Paints the view with its children straight into the image, so no window is needed; the
        // flag makes it ignore the view's own alpha.
        view->paintEntireComponent (g, true);
        return image;
    }

    // A silent 10 s track carrying the given stored cue state, played to the middle.
    void installTrackWith (const StoredDeckState& state)
    {
        auto track = makeSilentTrack (10.0);
        // Set before the track is installed, so the cues are there when the deck takes it over.
        track->storedState = state;
        deck().installTrack (track);
        renderDeck (1);
        // Seeks to 5 s of 10. The block before lets the deck take the track first, and the one
        // after lets it publish the new position that the view draws.
        deck().seekNormalised (0.5);
        renderDeck (1);
    }
};

TEST_F (StemDeckViewPaintTest, NoTrackDrawsFlatLanesAndNoMarkers)
{
    const auto image = snapshot();
    const auto wr = view->getWaveRect (0);
    // Guards the scan below, which would check nothing if the lane were only a few pixels wide.
    ASSERT_GT (wr.getWidth(), 100);
    // The flat line in the stem colour at a quarter alpha, and no playhead anywhere on it.
    const auto line = image.getPixelAt (wr.getX() + wr.getWidth() / 3, wr.getCentreY());
    // The line is compared with the theme's panel colour rather than a fixed value, so the check
    // holds for another background too.
    EXPECT_GT (line.getGreen(), theme::colour (theme::backgroundPanel).getGreen() + 10);
    for (int x = wr.getX() + 4; x < wr.getRight() - 4; ++x)
        ASSERT_LT (brightness (image.getPixelAt (x, wr.getY() + 4)), 120) << "x " << x;
}

TEST_F (StemDeckViewPaintTest, PlayedPartIsDarkerAndThePlayheadWhite)
{
    installTrackWith ({});
    const auto image = snapshot();
    const auto wr = view->getWaveRect (2);
    // Close to the lane's top edge, away from the flat line in the middle that is drawn without
    // stems.
    const int y = wr.getY() + 3;
    // The deck stands at half the track, so a quarter of the width has been played and three
    // quarters lie ahead.
    const auto played = image.getPixelAt (wr.getX() + wr.getWidth() / 4, y);
    const auto ahead = image.getPixelAt (wr.getX() + wr.getWidth() * 3 / 4, y);
    EXPECT_LT (played.getBrightness(), ahead.getBrightness());
    EXPECT_GT (brightness (image.getPixelAt (wr.getX() + wr.getWidth() / 2, y)), 200);
}

TEST_F (StemDeckViewPaintTest, CueAtTheEndIsBoxedInsideAndLabelsContrast)
{
    StoredDeckState state;
    state.hotCuePositions[0] = 10.0;     // the very end
    state.hotCueColours[0] = 0xffffe000; // yellow: black text
    state.hotCuePositions[1] = 2.0;
    state.hotCueColours[1] = 0xff101080; // dark blue: white text
    state.cuePosition = 0.0;             // unset: published as 0, not drawn
    installTrackWith (state);
    const auto image = snapshot();
    const auto first = view->getWaveRect (0);
    const int top = first.getY();

    // The end cue's box ends at the column's right edge.
    const auto inside = image.getPixelAt (first.getRight() - 3, top + 3);
    // The cue colour is 255, 224, 0, which the limits take in with some room for blending at the
    // edges.
    EXPECT_TRUE (inside.getRed() > 200 && inside.getGreen() > 180 && inside.getBlue() < 80)
        << inside.toString();
    // A box drawn to the right of a cue at 10 s would begin at the edge and cover this pixel
    // outside the lane.
    EXPECT_FALSE (image.getPixelAt (first.getRight() + 3, top + 3).getRed() > 200);

    // Darkest and brightest pixel inside each label box.
    auto extremes = [&] (int x0, int x1)
    {
        // Starts with the range inverted, so the first pixel sets both ends.
        int lo = 255, hi = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = top + 2; y < top + 15; ++y)
            {
                const int b = brightness (image.getPixelAt (x, y));
                lo = std::min (lo, b);
                hi = std::max (hi, b);
            }
        return std::pair<int, int> (lo, hi);
    };
    const auto [yellowLo, yellowHi] = extremes (first.getRight() - 18, first.getRight() - 4);
    // The yellow box itself has a brightness of 255, so a value this low can come only from dark
    // text.
    EXPECT_LT (yellowLo, 90) << "black text on yellow";
    // The second cue lies at 2 s of 10, which is a fifth of the width.
    const int blueX = first.getX() + (int)(first.getWidth() * 0.2);
    const auto [blueLo, blueHi] = extremes (blueX + 3, blueX + 18);
    // The box's own brightest channel is 0x80 = 128, so more than 200 must come from the text.
    EXPECT_GT (blueHi, 200) << "white text on dark blue";

    // No main cue marker ("C") at the start.
    EXPECT_LT (brightness (image.getPixelAt (first.getX() + 6, top + 8)), 120);
}

TEST_F (StemDeckViewPaintTest, LoopBadgeOnlyWhenWideEnough)
{
    const auto wr = view->getWaveRect (0);
    // Turns a width in pixels into a loop length: in a lane of 1000 px one pixel is 0.01 s, so 80
    // px make a loop from 6.0 to 6.8 s.
    const double secondsPerPixel = 10.0 / wr.getWidth();
    for (const double pixels : { 20.0, 80.0 })
    {
        SCOPED_TRACE (pixels);
        StoredDeckState state;
        state.savedLoops.push_back ({ 6.0, 6.0 + pixels * secondsPerPixel, 4 });
        installTrackWith (state);
        const auto image = snapshot();
        // The loop starts at 6 s, 0.6 of the width, and its middle lies half its length further
        // on: 600 + 40 = 640 px into a lane of 1000. The playhead at 5 s stays clear of it.
        const int centreX = view->getWaveRect (0).getX() + (int)(0.6 * wr.getWidth() + pixels / 2);
        // Halfway between the top of the first lane and the bottom of the last, as the loop spans
        // all four.
        const int centreY = (view->getWaveRect (0).getY() + view->getWaveRect (3).getBottom()) / 2;
        // The badge is near-black; without it the lane shows through.
        const auto c = image.getPixelAt (centreX, centreY - 14);
        // The limit separates the two widths tried: 20 px is too narrow for a badge, 80 px has
        // room for one.
        if (pixels < 28.0)
            EXPECT_GT (brightness (c), 40) << c.toString();
        else
            EXPECT_LE (brightness (c), 40) << c.toString();
    }
}
