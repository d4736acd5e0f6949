// Meters against rendered signals, their ballistics, the phase meter and the limiter switch.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "settings/EmbeddedResources.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "ui/mixer/MixerStyle.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using mixertest::child;

namespace
{
// Frames per device buffer, so render (16) produces 4096 frames.
constexpr int block = 256;

// Runs one timer step by hand, so ballistics can be counted in ticks without waiting for real
// time. The call goes through the juce::Timer base, where timerCallback is public whatever access
// the meter gives its override.
void tick (juce::Timer& t)
{
    t.timerCallback();
}

// The brightest pixel of the meter's inner area in a band of rows around a height share
// (0 bottom, 1 top); grid lines and segment gaps cannot hide a lit bar from it.
float brightnessAt (juce::Component& meter, float share)
{
    // Taken at scale 1, so image pixels and component pixels have the same coordinates.
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    // Leaves out a border of one pixel at the top and at the bottom.
    const int inner = meter.getHeight() - 2;
    // Rows count downwards, shares upwards. For a height of 240 the inner height is 238: share 0.5
    // gives 1 + 238 - 1 - 118 = row 120, share 0 row 238 and share 1 row 1.
    const int y = 1 + inner - 1 - (int)std::floor (share * (float)(inner - 1));
    float brightest = 0.0f;
    // Up to five rows, clamped to the inner area so that the border's own colour is never
    // measured.
    for (int row = std::max (1, y - 2); row <= std::min (inner, y + 2); ++row)
        for (int x = 1; x < meter.getWidth() - 1; ++x)
            brightest = std::max (brightest, image.getPixelAt (x, row).getBrightness());
    return brightest;
}

// An engine on a test device that advances only when a test calls render(). Members are destroyed
// in reverse order, so the look settings outlast the engine.
struct RenderFixture : ::testing::Test
{
    mixertest::LookSettings look{ 2, false };
    AudioEngine engine{ nullptr };
    // Null until SetUp has opened the device. The fixture only points to it and never deletes it.
    kelvotest::TestAudioDevice* device = nullptr;

    void SetUp() override
    {
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 4, block });
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so render() can't
        // meet a null device.
        ASSERT_NE (device, nullptr);
        // Neither the limiter nor the position of the crossfader may alter the tone, since its
        // level is compared with 0.5.
        engine.limiterOn = false;
        engine.crossfaderAssign[0] = AudioEngine::sideThru;
    }

    // Feeds the engine's level values only. A meter shows them after its next tick.
    void render (int buffers)
    {
        for (int i = 0; i < buffers; ++i)
            device->process();
    }
};
} // namespace

// The bar's share is 1 + dB / 60, held between 0 and 1, and input without a usable level counts as
// empty.
TEST (MixerMeters, BarShowsMinusSixtyToZeroDecibelsLinearly)
{
    using mixerstyle::meterFraction;
    EXPECT_EQ (meterFraction (1.0f), 1.0f);
    EXPECT_EQ (meterFraction (2.0f), 1.0f);
    // 20 log10 (0.5) is -6.0206 dB, and 1 - 6.0206 / 60 = 0.89966.
    EXPECT_NEAR (meterFraction (0.5f), 0.89966f, 1e-5f); // about -6 dB
    // Exactly -60 dB, the foot of the scale. Whatever lies below it must give 0 and not a negative
    // share.
    EXPECT_EQ (meterFraction (0.001f), 0.0f);
    EXPECT_EQ (meterFraction (0.0005f), 0.0f);
    EXPECT_EQ (meterFraction (0.0f), 0.0f);
    EXPECT_EQ (meterFraction (-0.3f), 0.0f);
    // A NaN fails every ordered comparison, so plain clamping could let it through to the
    // painting.
    EXPECT_EQ (meterFraction (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    EXPECT_EQ (MixerPanel::VUMeter::segmentCount (300), 36);
    EXPECT_EQ (MixerPanel::VUMeter::segmentCount (60), 12);
    EXPECT_EQ (MixerPanel::VUMeter::segmentCount (120), 20);
    // Half the height of the 60 px case with the same 12 segments: the count stops falling there,
    // while 120 px still gives 20.
    EXPECT_EQ (MixerPanel::VUMeter::segmentCount (30), 12);
}

TEST (MixerMeters, BarRisesAtOnceAndFallsEighteenPercentPerTick)
{
    // Declared before the meter, which reads it again on each tick; the test drives the meter by
    // changing this value.
    std::atomic<float> level{ 1.0f };
    MixerPanel::VUMeter meter (level, false, juce::Colours::cyan);
    meter.setSize (12, 200);
    // Needed for the ticks to count, because a meter that isn't showing leaves its level alone.
    mixertest::OnScreen shown (meter);

    tick (meter);
    EXPECT_EQ (meter.getShownLevel(), 1.0f);
    level = 0.0f;
    tick (meter);
    EXPECT_FLOAT_EQ (meter.getShownLevel(), 0.82f);
    tick (meter);
    EXPECT_FLOAT_EQ (meter.getShownLevel(), 0.6724f);
    // Two ticks of silence are done, and these bring them to 34: 0.82 to the power of 34 is about
    // 0.00117, still above 0.001.
    for (int i = 3; i <= 34; ++i)
        tick (meter);
    EXPECT_GT (meter.getShownLevel(), 0.001f);
    tick (meter); // the 35th tick of silence
    // The 35th step would give about 0.00096. Below 0.001, which is -60 dB, the level drops to
    // exactly 0 instead of shrinking for ever.
    EXPECT_EQ (meter.getShownLevel(), 0.0f);

    // A louder value takes over at once, a NaN counts as silence.
    level = 0.3f;
    tick (meter);
    EXPECT_EQ (meter.getShownLevel(), 0.3f);
    level = std::numeric_limits<float>::quiet_NaN();
    tick (meter);
    // The fall starts from the 0.3 shown before, giving 0.246; the NaN never enters the shown
    // level.
    EXPECT_FLOAT_EQ (meter.getShownLevel(), 0.3f * 0.82f);
}

TEST (MixerMeters, HiddenMetersDoNoWork)
{
    std::atomic<float> level{ 1.0f };
    MixerPanel::VUMeter meter (level, true, juce::Colours::cyan);
    // There is no OnScreen here, so the full level of the source must not be taken over.
    tick (meter);
    EXPECT_EQ (meter.getShownLevel(), 0.0f);
}

// Follows a tone from the deck through the engine to the pixels of a master bar and a channel bar,
// then pulls the fader down and watches both die away.
TEST_F (RenderFixture, BarsFollowARenderedToneAndDecayInSilence)
{
    MixerPanel panel (engine);
    panel.setSmallDisplay (false);
    panel.setBounds (0, 0, 400, 600);
    mixertest::OnScreen shown (panel);
    auto& master = child<MixerPanel::VUMeter> (panel, "meterLeft");
    auto& channel = child<MixerPanel::VUMeter> (panel.getStrip (0), "meter");

    // A 0.5 sine: -6 dB, nine tenths of each bar.
    engine.getDeck (0).installTrack (kelvotest::makeToneTrack (4.0, 441.0, 0.5f));
    engine.getDeck (0).togglePlay();
    // The meters are ticked only after all 16 buffers, so they read the level the engine has
    // reached by then.
    render (16);
    tick (master);
    tick (channel);
    // The tolerance leaves room for sampled peaks that fall just beside the sine's crest.
    EXPECT_NEAR (master.getShownLevel(), 0.5f, 2e-3f);
    EXPECT_NEAR (channel.getShownLevel(), 0.5f, 2e-3f);
    EXPECT_NEAR (mixerstyle::meterFraction (master.getShownLevel()), 0.9f, 3e-3f);

    // The channel bar is lit below its top at 90 % and dark above it; the master's LED
    // segments likewise.
    for (auto* meter : { &master, &channel })
    {
        // The bar ends at a share of about 0.9, so the two probes lie on either side of its edge.
        EXPECT_GT (brightnessAt (*meter, 0.8f), 0.3f);
        EXPECT_LT (brightnessAt (*meter, 0.97f), 0.15f);
    }

    // The channel fader down: silence reaches the meters, which fall by 18 % a tick.
    child<juce::Slider> (panel.getStrip (0), "fader").setValue (0.0, juce::sendNotificationSync);
    // The fader notified its listeners synchronously, so these buffers are rendered with it
    // already down.
    render (16);
    // Exactly 0, not merely quiet: sixteen buffers are enough for the tone to leave the master
    // level altogether.
    EXPECT_EQ (engine.peakLeft.load(), 0.0f);
    const float before = master.getShownLevel();
    tick (master);
    tick (channel);
    EXPECT_FLOAT_EQ (master.getShownLevel(), before * 0.82f);
    // From 0.5 a bar needs about 32 ticks to drop below 0.001 and snap to 0; 41 in all leave a
    // margin.
    for (int i = 0; i < 40; ++i)
    {
        tick (master);
        tick (channel);
    }
    EXPECT_EQ (master.getShownLevel(), 0.0f);
    EXPECT_EQ (channel.getShownLevel(), 0.0f);
    EXPECT_LT (brightnessAt (channel, 0.1f), 0.15f);
}

TEST (MixerMeters, EveryBarFormPaintsTheLevel)
{
    // Grid, honeycomb and LED forms of the master bar, each at 90 %.
    std::atomic<float> level{ 0.5f };
    // These settings are global and outlast the test, so the old values are kept and put back at
    // the end.
    const auto oldEnabled = settings::meterGridEnabled.load();
    const auto oldForm = settings::meterGridForm.load();
    for (const int form : { 0, 1, 2 })
    {
        // Set before the meter is built, and each form gets a new meter, so nothing painted for
        // the previous form is left over.
        settings::meterGridEnabled = true;
        settings::meterGridForm = form;
        MixerPanel::VUMeter meter (level, false, juce::Colours::cyan);
        meter.setSize (14, 240);
        mixertest::OnScreen shown (meter);
        tick (meter);
        // Level 0.5 lights nine tenths of the bar: half height must be bright in each form and
        // 0.97 dark.
        EXPECT_GT (brightnessAt (meter, 0.5f), 0.3f) << form;
        EXPECT_LT (brightnessAt (meter, 0.97f), 0.15f) << form;
    }
    settings::meterGridEnabled = oldEnabled;
    settings::meterGridForm = oldForm;
}

TEST (MixerMeters, NeedleFollowsTheFaceScale)
{
    using mixerstyle::levelToDb;
    using mixerstyle::needleAngleForDb;
    // Limits the level to the scale from -20 to +3 dB before asking for the angle, so silence
    // rests at the left end.
    const auto angleForLevel = [] (float level)
    { return needleAngleForDb (juce::jlimit (-20.0f, 3.0f, levelToDb (level))); };
    EXPECT_FLOAT_EQ (angleForLevel (0.0f), -0.907f);
    EXPECT_FLOAT_EQ (angleForLevel (0.1f), -0.907f); // -20 dB
    EXPECT_FLOAT_EQ (angleForLevel (0.01f), -0.907f);
    EXPECT_NEAR (angleForLevel (1.0f), 0.42f, 1e-5f);
    // +3 dB is a level of about 1.41, the right end of the scale. The 4.0 tested next is about +12
    // dB and stops at the same angle.
    EXPECT_NEAR (angleForLevel (std::pow (10.0f, 3.0f / 20.0f)), 0.844f, 1e-5f);
    EXPECT_FLOAT_EQ (angleForLevel (4.0f), 0.844f);
    EXPECT_NEAR (needleAngleForDb (-4.0f), -0.244f, 1e-6f);
    // Halfway between two points of the scale the angle is the mean of theirs, here -0.694.
    EXPECT_NEAR (needleAngleForDb (-8.5f), (-0.779f + -0.609f) / 2.0f, 1e-6f);
    // Passed without the limit above: the function itself holds the angle at the end of the scale.
    EXPECT_FLOAT_EQ (needleAngleForDb (99.0f), 0.844f);
}

TEST (MixerMeters, AnalogNeedlesRiseFastAndFallSlowly)
{
    mixertest::LookSettings look (2, false);
    std::atomic<float> left{ 1.0f }, right{ 0.0f };
    MixerPanel::AnalogVUMeter meter (left, right);
    meter.setSize (400, 150);
    mixertest::OnScreen shown (meter);
    // The comparison of pictures further down relies on the needle artwork, so the test ends here
    // without it.
    ASSERT_TRUE (meter.hasImages());

    tick (meter);
    EXPECT_FLOAT_EQ (meter.getShownLeft(), 0.48f);
    EXPECT_EQ (meter.getShownRight(), 0.0f);
    tick (meter);
    // Each tick covers 48 % of the distance that remains: 0, then 0.48, then 0.48 + 0.52 x 0.48 =
    // 0.7296.
    EXPECT_FLOAT_EQ (meter.getShownLeft(), 0.48f + 0.52f * 0.48f);
    left = 0.0f;
    const float top = meter.getShownLeft();
    tick (meter);
    // Falling covers only 7.5 % of the distance in a tick, from 0.7296 to about 0.675.
    EXPECT_FLOAT_EQ (meter.getShownLeft(), top * (1.0f - 0.075f));

    // The left needle moves when its level falls; the right one stays where it was.
    const auto high = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    // Steps below 0.00005 are not taken, so the needle settles just above zero, at rest.
    for (int i = 0; i < 200; ++i)
        tick (meter);
    // A step is 7.5 % of the level, so it gets smaller than 0.00005 once the level is under about
    // 0.00067. That takes some 90 ticks of the 200.
    EXPECT_LT (meter.getShownLeft(), 0.001f);
    const auto rest = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    // Counts changed pixels separately for the halves left and right of x = 200, one for each
    // needle.
    int leftChanged = 0, rightChanged = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 400; ++x)
            if (high.getPixelAt (x, y) != rest.getPixelAt (x, y))
                ++(x < 200 ? leftChanged : rightChanged);
    EXPECT_GT (leftChanged, 50);
    // The right level was 0 in both pictures, so not a single pixel of that half may differ.
    EXPECT_EQ (rightChanged, 0);
}

// Pins the size of the artwork and where the needle lies in it, so a replaced picture with other
// proportions shows up here.
TEST (MixerMeters, ArtworkHasTheNeedleGeometry)
{
    mixertest::LookSettings look (2, false);
    std::atomic<float> level{ 0.0f };
    MixerPanel::AnalogVUMeter meter (level, level);
    ASSERT_TRUE (meter.hasImages());

    int size = 0;
    // Returns the data and writes its length to size, which the decoder needs.
    const char* data = findEmbeddedResource ("kelvovuneedle_png", size);
    const auto needle = juce::ImageFileFormat::loadFrom (data, (size_t)size);
    ASSERT_EQ (needle.getWidth(), 240);
    ASSERT_EQ (needle.getHeight(), 560);
    // Shaft on x = 120 from 82 to 523 and the pivot's centre at (120, 541); nothing far off it.
    for (const int y : { 90, 300, 520, 541 })
        EXPECT_GT (needle.getPixelAt (120, y).getAlpha(), 200) << y;
    // Clear above the tip and beside the shaft, so the face drawn beneath the needle stays
    // visible.
    EXPECT_EQ (needle.getPixelAt (120, 40).getAlpha(), 0);
    EXPECT_EQ (needle.getPixelAt (30, 300).getAlpha(), 0);

    data = findEmbeddedResource ("kelvovumeterbasev2_png", size);
    const auto face = juce::ImageFileFormat::loadFrom (data, (size_t)size);
    EXPECT_EQ (face.getWidth(), 1439);
    EXPECT_EQ (face.getHeight(), 363);

    // The low-resource mode is set before the next meter is built, and that one must do without
    // the pictures.
    mixertest::LookSettings low (2, true);
    MixerPanel::AnalogVUMeter plain (level, level);
    EXPECT_FALSE (plain.hasImages());
}

// The difference is phase one minus phase two, less the nearest whole beat, and it counts only
// while both decks play with a valid phase.
TEST (MixerMeters, PhaseMeterComparesDecksOneAndTwo)
{
    AudioEngine engine{ nullptr };
    MixerPanel::PhaseMeter meter (engine);
    meter.setSize (300, 14);
    mixertest::OnScreen shown (meter);
    struct Case
    {
        Deck::State one, two;
        double phaseOne, phaseTwo;
        bool active;
        double difference;
    };
    // 0.95 - 0.05 = 0.9 lies nearest to 1, which gives -0.1: deck one is a tenth behind and not
    // nine tenths ahead. A deck that isn't playing, or a negative phase, makes the meter inactive
    // and the difference 0.
    const Case cases[] = {
        { Deck::State::Playing, Deck::State::Playing, 0.95, 0.05, true, -0.1 },
        { Deck::State::Playing, Deck::State::Playing, 0.51, 0.50, true, 0.01 },
        { Deck::State::Playing, Deck::State::Playing, 0.25, 0.75, true, 0.5 }, // -0.5 rounds to -1
        { Deck::State::Playing, Deck::State::Paused, 0.30, 0.10, false, 0.0 },
        { Deck::State::Playing, Deck::State::Playing, -1.0, 0.10, false, 0.0 },
        { Deck::State::Ready, Deck::State::Playing, 0.30, 0.10, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        // The published values are written directly; no device is open and no track is loaded.
        engine.getDeck (0).published.state.show ((std::int32_t)c.one);
        engine.getDeck (1).published.state.show ((std::int32_t)c.two);
        engine.getDeck (0).published.beatPhase.show (c.phaseOne);
        engine.getDeck (1).published.beatPhase.show (c.phaseTwo);
        tick (meter);
        EXPECT_EQ (meter.isActive(), c.active) << c.phaseOne << " " << c.phaseTwo;
        EXPECT_NEAR (meter.getShownDifference(), c.difference, 1e-9) << c.phaseOne << " " << c.phaseTwo;
    }
    // Changes within 0.002 beats keep the shown value.
    engine.getDeck (0).published.state.show ((std::int32_t)Deck::State::Playing);
    engine.getDeck (1).published.state.show ((std::int32_t)Deck::State::Playing);
    engine.getDeck (0).published.beatPhase.show (0.51);
    engine.getDeck (1).published.beatPhase.show (0.50);
    // The last case left the meter inactive at 0, so this tick first makes 0.01 the shown value.
    tick (meter);
    // The difference becomes 0.0115, which is 0.0015 from the shown 0.01 and so too little to
    // replace it.
    engine.getDeck (0).published.beatPhase.show (0.5115);
    tick (meter);
    EXPECT_NEAR (meter.getShownDifference(), 0.01, 1e-9);
}

TEST (MixerMeters, LimiterSwitchClicks)
{
    // The switch works on these two flags directly, as the engine or a controller would, so the
    // test can change them from outside.
    std::atomic<bool> clip{ true }, limiter{ true };
    MixerPanel::LimiterIndicator sw (clip, limiter);
    sw.setSize (58, 20);
    mixertest::OnScreen shown (sw);
    std::vector<bool> toggles;
    sw.onToggle = [&] (bool on) { toggles.push_back (on); };

    tick (sw);
    EXPECT_TRUE (sw.getShownClip());

    // Builds the press by hand and passes it straight to mouseDown. No release follows, so the
    // switch has to act on the press.
    const auto click = [&] (juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (10.0f, 10.0f);
        sw.mouseDown (juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                        0.0f, 0.0f, &sw, &sw, now, at, now, 1, false));
    };

    // Right click: the clip light goes out, the limiter stays on.
    click (juce::ModifierKeys::rightButtonModifier);
    // The right click clears the shared flag as well as the light. With the flag still set, the
    // next tick would light it again.
    EXPECT_FALSE (clip.load());
    EXPECT_FALSE (sw.getShownClip());
    EXPECT_TRUE (limiter.load());
    EXPECT_TRUE (toggles.empty());

    // Left click switches it off; further clipping is not shown while it is off.
    click (juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (limiter.load());
    // One call in total, with the new state. The right click before it reported nothing.
    EXPECT_EQ (toggles, std::vector<bool> ({ false }));
    clip = true;
    tick (sw);
    EXPECT_FALSE (sw.getShownClip());
    EXPECT_FALSE (sw.getShownLimiter());

    // Switched on elsewhere (a controller): shown on the next tick, with the clip.
    limiter = true;
    tick (sw);
    EXPECT_TRUE (sw.getShownLimiter());
    // The clip flag raised while the limiter was off is still set, so the light comes on together
    // with the switch.
    EXPECT_TRUE (sw.getShownClip());
}

// The interval is chosen when a meter is built: the bar goes from 33 to 50 ms, the limiter switch
// from 100 to 250 ms.
TEST (MixerMeters, LowResourceMetersPollSlower)
{
    std::atomic<float> level{ 0.0f };
    std::atomic<bool> flag{ false };
    {
        mixertest::LookSettings look (2, false);
        MixerPanel::VUMeter bar (level, true, juce::Colours::red);
        MixerPanel::LimiterIndicator sw (flag, flag);
        EXPECT_EQ (bar.getTimerInterval(), 33);
        EXPECT_EQ (sw.getTimerInterval(), 100);
    }
    // The block above has ended, so its settings are gone before the low-resource ones are made
    // and the new meters read them.
    mixertest::LookSettings low (2, true);
    MixerPanel::VUMeter bar (level, true, juce::Colours::red);
    MixerPanel::LimiterIndicator sw (flag, flag);
    EXPECT_EQ (bar.getTimerInterval(), 50);
    EXPECT_EQ (sw.getTimerInterval(), 250);
}

// On silence the bar and the needles rest off the window's frames, so a silent mixer lets the
// window's frame clock rest; a level is shown on the next program tick, and they follow it on
// the frames again.
TEST (MixerMeters, MetersRestOnSilenceAndALevelWakesThemOnTheNextTick)
{
    // Unlike the tests that call tick(), this one runs the real timers through the message loop.
    std::atomic<float> bar{ 0.0f }, left{ 0.0f }, right{ 0.0f };
    MixerPanel::VUMeter meter (bar, true, juce::Colours::cyan);
    MixerPanel::AnalogVUMeter analog (left, right);
    juce::Component window;
    window.setBounds (0, 0, 300, 200);
    window.addAndMakeVisible (meter);
    window.addAndMakeVisible (analog);
    meter.setBounds (0, 0, 20, 200);
    analog.setBounds (40, 0, 200, 120);
    // Gives the window a native peer. The frame clock is asked for by peer, so both meters must
    // share this one window.
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // Runs the message loop until the condition holds or the limit is reached; false means it
    // never held.
    auto pumpUntil = [] (const std::function<bool()>& done)
    { return kelvotest::runMessageLoopUntil (done, 10000); };
    auto ticksOn = [] (int n)
    {
        // Waits for a number of further program ticks and not for a time, so a slow machine
        // doesn't change the meaning.
        const auto until = ui::FrameTimer::getProgramTickCount() + n;
        return kelvotest::runMessageLoopUntil ([&] { return ui::FrameTimer::getProgramTickCount() >= until; },
                                               10000);
    };
    // Lets the same steps run for the bar and for each needle: how to set its level and how to
    // read what it shows.
    struct Source
    {
        const char* name;
        std::function<void (float)> set;
        std::function<float()> shown;
    };
    const std::vector<Source> sources{
        { "bar", [&] (float v) { bar = v; }, [&] { return meter.getShownLevel(); } },
        { "left needle", [&] (float v) { left = v; }, [&] { return analog.getShownLeft(); } },
        { "right needle", [&] (float v) { right = v; }, [&] { return analog.getShownRight(); } },
    };
    for (const auto& s : sources)
    {
        SCOPED_TRACE (s.name);
        // Silences all three, because the previous round left its source at 0.5 and that would
        // keep the frames running.
        for (const auto& each : sources)
            each.set (0.0f);
        // Only the bar is required to reach exactly 0. A needle may settle slightly above it, so
        // its rest is judged by the stopped frame clock.
        ASSERT_TRUE (pumpUntil (
            [&] { return meter.getShownLevel() == 0.0f && !ui::FrameTimer::isFrameClockRunning (*peer); }))
            << "silent meters keep the frames running";
        const auto refreshes = ui::FrameTimer::getFrameRefreshCount();
        // The program ticks go on at rest; four of them must pass without one refresh of the
        // window.
        ASSERT_TRUE (ticksOn (4));
        EXPECT_EQ (ui::FrameTimer::getFrameRefreshCount(), refreshes) << "no refresh at rest";

        // Compared with instead of 0, since a needle at rest can stand just above zero.
        const float shownAtRest = s.shown();
        s.set (0.5f);
        // Read right after the level is set, so the difference counts the ticks needed to notice
        // it: at most one.
        const auto tickBefore = ui::FrameTimer::getProgramTickCount();
        ASSERT_TRUE (pumpUntil ([&] { return s.shown() > shownAtRest; }));
        EXPECT_LE (ui::FrameTimer::getProgramTickCount() - tickBefore, 1) << "on the next tick";
        EXPECT_TRUE (ui::FrameTimer::isFrameClockRunning (*peer)) << "following the level on the frames";
    }
    for (const auto& s : sources)
        s.set (0.0f);
    // Closes the native window first, then detaches the meters. They are locals that the window
    // doesn't own, so they are only removed and not deleted.
    window.removeFromDesktop();
    window.removeAllChildren();
}
