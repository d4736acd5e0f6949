// The stem deck view against a real engine: the mix it publishes into the deck, the deck's
// rendered stems, requests to the real stem engine, its stored state and its painting.

#include "audio/AudioEngine.h"
#include "audio/tests/SignalTools.h"
#include "core/LoadedTrack.h"
#include "core/ThreadRole.h"
#include "settings/Settings.h"
#include "stems/StemEngine.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"
#include "ui/waveform/StemDeckView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
// One tone per stem: vocals, drums, bass, melody.
constexpr std::array<double, 4> stemTones{ 880.0, 330.0, 110.0, 1760.0 };

struct SettingsGuard
{
    bool lowRes = settings::daZoLowResMode.load();
    bool always = settings::stemAlwaysGenerate.load();
    int backend = settings::stemSeparationBackend.load();
    ~SettingsGuard()
    {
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
            const auto v = 0.25f * (float)std::sin (juce::MathConstants<double>::twoPi *
                                                    stemTones[(size_t)k] * i / rate);
            stems->setSample (2 * k, i, v);
            stems->setSample (2 * k + 1, i, v);
        }
    return stems;
}

std::shared_ptr<LoadedTrack> makeSilentTrack (double seconds)
{
    auto track = std::make_shared<LoadedTrack>();
    const int n = (int)(seconds * rate);
    track->audio.setSize (2, n);
    track->audio.clear();
    track->sampleRate = rate;
    track->numSamples = n;
    track->durationSeconds = seconds;
    return track;
}

class StemDeckViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
        ASSERT_NE (device, nullptr);
        view = std::make_unique<StemDeckView> (engine, 0, juce::Colours::orange);
        view->stopTimer(); // the tests tick it themselves
        view->setBounds (0, 0, 1200, 300);
    }

    void TearDown() override { view.reset(); }

    Deck& deck() { return engine.getDeck (0); }

    template <typename T>
    T& child (const juce::String& id)
    {
        auto* c = view->findChildWithID (id);
        if (c == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());
        return dynamic_cast<T&> (*c);
    }

    void setButton (const juce::String& id, bool on)
    {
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
                ThreadRole::mark (ThreadRole::audio);
                std::vector<float> l (block), r (block);
                for (int i = 0; i < blocks; ++i)
                {
                    deck().render (l.data(), r.data(), block);
                    left.insert (left.end(), l.begin(), l.end());
                    right.insert (right.end(), r.begin(), r.end());
                }
            });
        audio.join();
        return { left, right };
    }

    // A silent track on the deck with tone stems installed through the view.
    void installToneStems (double seconds = 4.0)
    {
        deck().installTrack (makeSilentTrack (seconds));
        renderDeck (1);
        view->setActive (true);
        view->onStemsReady (makeToneStems ((int)(seconds * rate)));
    }

    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<StemDeckView> view;
    SettingsGuard guard;
};
} // namespace

//==============================================================================
// Mix

TEST_F (StemDeckViewTest, PublishedMixFollowsTheControls)
{
    installToneStems();
    struct Case
    {
        const char* name;
        std::array<bool, 4> solo, mute;
        double volume, master;
        int mode;
        std::array<float, 4> expected;
        bool mixOn;
    };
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
        EXPECT_EQ (deck().stemControls.mixOn.load(), c.mixOn);
    }

    setSlider ("pan2", -0.5);
    EXPECT_FLOAT_EQ (deck().stemControls.balances[2].load(), -0.5f);
    EXPECT_EQ (child<juce::Label> ("status").getText(), "Stems bereit (DSP)");
}

TEST_F (StemDeckViewTest, EffectTargetOnlyWhileSwitchedOn)
{
    setCombo ("fxTarget", 3);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), -1);
    setButton ("fxOn", true);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), 2);
    setCombo ("fxTarget", 2);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), 1);
    setButton ("fxOn", false);
    EXPECT_EQ (deck().stemControls.filteredStem.load(), -1);
}

TEST_F (StemDeckViewTest, ExternallyDrivenViewPublishesNothingAndFollowsTheDeck)
{
    installToneStems();
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return view->isShowing(); }, 2000));

    view->externallyDriven = true;
    setSlider ("vol1", 0.2);
    setButton ("mute0", true);
    setCombo ("mode", StemDeckView::mixOff);
    EXPECT_EQ (gains(), (std::array<float, 4>{ 1, 1, 1, 1 }));
    EXPECT_TRUE (deck().stemControls.mixOn.load());

    // AutoMix writes the deck; the sliders follow, capped at 1.
    deck().stemControls.gains[0].store (0.3f);
    deck().stemControls.gains[1].store (2.5f);
    view->timerCallback();
    EXPECT_NEAR (child<juce::Slider> ("vol0").getValue(), 0.3, 1e-6);
    EXPECT_NEAR (child<juce::Slider> ("vol1").getValue(), 1.0, 1e-6);
    EXPECT_FLOAT_EQ (deck().stemControls.gains[1].load(), 2.5f) << "following does not publish";

    // Hiding the view leaves the driven deck's flag alone.
    view->setActive (false);
    EXPECT_TRUE (deck().stemControls.mixOn.load());
    view->externallyDriven = false;
    view->setActive (false);
    EXPECT_FALSE (deck().stemControls.mixOn.load());
}

TEST_F (StemDeckViewTest, SoloDrumsRendersOnlyTheDrumTone)
{
    installToneStems();
    setButton ("solo1", true);
    setSlider ("pan1", -1.0);
    deck().togglePlay();
    const auto [left, right] = renderDeck (64);

    // Past the gain ramps: a steady stretch of output.
    const int from = 8192, n = 8192;
    const float drums = kelvotest::toneMagnitude (left.data() + from, n, stemTones[1], rate);
    EXPECT_NEAR (drums, 0.25f, 0.03f);
    for (size_t k : { 0u, 2u, 3u })
        EXPECT_LT (kelvotest::toneMagnitude (left.data() + from, n, stemTones[k], rate), 0.005f)
            << "stem " << k;
    EXPECT_LT (kelvotest::toneMagnitude (right.data() + from, n, stemTones[1], rate), 0.005f)
        << "panned hard left";

    // Switching the stem mix off plays the (silent) track instead.
    setCombo ("mode", StemDeckView::mixOff);
    const auto [after, unused] = renderDeck (32);
    EXPECT_LT (kelvotest::rms (after.data() + 4096, 4096), 1e-4f);
}
