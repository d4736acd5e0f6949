// What the strip and panel controls write into the engine, and how they follow the engine.

#include "audio/AudioEngine.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using mixertest::child;

namespace
{
// Turns decibels into an amplitude factor, 20 dB per factor of ten: 0 dB gives 1, -6 dB about
// 0.501 and 6 dB about 1.995. The power is taken in double and narrowed once at the end.
float dbGain (double db)
{
    return (float)std::pow (10.0, db / 20.0);
}

// Gives each test its own engine and panel. The panel is a pointer so that SetUp can build it
// after look has put its settings in place. Members are destroyed in reverse order, so the panel
// goes before the engine it refers to.
struct PanelFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    std::unique_ptr<MixerPanel> panel;
    mixertest::LookSettings look{ 2, false };

    void SetUp() override
    {
        panel = std::make_unique<MixerPanel> (engine);
        panel->setSmallDisplay (false);
        // The size matters to the tests that check positions: the page rectangle in
        // PagesShowOnlyTheirOwnContent follows from 400 by 600.
        panel->setBounds (0, 0, 400, 600);
    }

    MixerPanel::StripComponent& strip (int i) { return panel->getStrip (i); }
    juce::Slider& stripSlider (int i, const char* id) { return child<juce::Slider> (strip (i), id); }
    juce::Button& stripButton (int i, const char* id) { return child<juce::Button> (strip (i), id); }
    juce::Slider& panelSlider (const char* id) { return child<juce::Slider> (*panel, id); }
    // Runs one refresh at a known moment, without a message loop or waiting for the interval. The
    // call goes through juce::Timer, where timerCallback is public.
    void tick() { static_cast<juce::Timer&> (*panel).timerCallback(); }
};
} // namespace

// On a window the panel's refresh leaves its own timer for the program's tick, which wakes the
// other displays too.
TEST_F (PanelFixture, OnAWindowTheRefreshRidesTheProgramTick)
{
    // Before it is put on the desktop, the panel runs on its own timer. This also makes sure that
    // the wait below sees a change.
    EXPECT_TRUE (panel->isTimerRunning());
    panel->addToDesktop (0);
    panel->setVisible (true);
    constexpr int waitMs = 20000;
    // The timer is given time to stop while messages are dispatched, instead of being expected to
    // stop as soon as setVisible returns.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !panel->isTimerRunning(); }, waitMs))
        << "the panel kept a timer of its own";
    panel->removeFromDesktop();
}

// Setting up sliders and boxes from the engine must not notify. A value that went through decibels
// and back could return slightly changed, so the engine side is compared exactly.
TEST_F (PanelFixture, BuildingThePanelWritesNothing)
{
    // Odd engine values survive the construction unchanged.
    AudioEngine other{ nullptr };
    auto& c = other.getChannelStrip (2);
    c.trim = 0.3f;
    c.eqMid = 0.0f;
    // Shown as 0.7 on the fader, the square root of 0.49.
    c.volume = 0.49f;
    other.masterGain = 0.2f;
    other.crossfader = 0.8f;
    other.crossfaderCurve = 1;
    MixerPanel built (other);
    EXPECT_EQ (c.trim.load(), 0.3f);
    EXPECT_EQ (c.eqMid.load(), 0.0f);
    EXPECT_EQ (c.volume.load(), 0.49f);
    EXPECT_EQ (other.masterGain.load(), 0.2f);
    EXPECT_EQ (other.crossfader.load(), 0.8f);
    // And the controls show them.
    EXPECT_NEAR (child<juce::Slider> (built.getStrip (2), "fader").getValue(), 0.7, 1e-6);
    // The engine counts curves from 0 and the box from 1, so curve 1 is the second entry.
    EXPECT_EQ (child<juce::ComboBox> (built, "curve").getText(), "MIX");
}

TEST_F (PanelFixture, EachStripControlWritesItsEngineValue)
{
    struct Case
    {
        const char* control;
        double value;
        // A pointer to member names the field without a channel, so the same row can be applied to
        // each deck and to its neighbour.
        std::atomic<float> ChannelStrip::*field;
        float expected;
    };
    // The band knobs write exactly 0 from -25.5 dB down, while -25.4 dB still gives 10^(-25.4 /
    // 20) = 10^-1.27, about 0.054. The fader is squared, so half travel gives 0.25.
    const Case cases[] = {
        { "trim", 6.0, &ChannelStrip::trim, dbGain (6.0) },
        { "trim", -12.0, &ChannelStrip::trim, dbGain (-12.0) },
        { "hi", -6.0, &ChannelStrip::eqHigh, dbGain (-6.0) },
        { "mid", 3.0, &ChannelStrip::eqMid, dbGain (3.0) },
        { "low", -25.5, &ChannelStrip::eqLow, 0.0f }, // killed
        { "low", -25.4, &ChannelStrip::eqLow, (float)std::pow (10.0, -1.27) },
        { "hi", -26.0, &ChannelStrip::eqHigh, 0.0f },
        { "color", -0.4, &ChannelStrip::filter, -0.4f },
        { "color", 1.0, &ChannelStrip::filter, 1.0f },
        { "fader", 0.5, &ChannelStrip::volume, 0.25f },
        { "fader", 1.0, &ChannelStrip::volume, 1.0f },
    };
    // The decks must be taken in rising order: the check on the next deck relies on that deck
    // still holding its starting values.
    for (int deck = 0; deck < 4; ++deck)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.control) + " deck " + juce::String (deck + 1) + " = " +
                          juce::String (c.value));
            auto& slider = stripSlider (deck, c.control);
            // A slider does not notify when it is set to the value it already has. 0.1 appears in
            // no row, and setting it silently leaves the engine alone.
            slider.setValue (0.1, juce::dontSendNotification); // so that every case is a change
            slider.setValue (c.value, juce::sendNotificationSync);
            EXPECT_NEAR ((engine.getChannelStrip (deck).*c.field).load(), c.expected, 1e-6f);
            // Only this deck's channel moved: the next deck is still untouched.
            if (deck < 3)
            {
                // Untouched means the neutral value, which is 0 for the filter and a gain of 1 for
                // the other fields.
                EXPECT_EQ ((engine.getChannelStrip (deck + 1).*c.field).load(),
                           c.field == &ChannelStrip::filter ? 0.0f : 1.0f);
            }
        }
}

TEST_F (PanelFixture, BandKnobsKeepZeroDecibelsAtTheMiddleOfTheirTravel)
{
    // Position p means -26 + 32 p^(1/skew) dB, skew = ln 0.5 / ln(26/32).
    const double inverseSkew = std::log (26.0 / 32.0) / std::log (0.5);
    for (const char* id : { "hi", "mid", "low" })
    {
        auto& knob = stripSlider (0, id);
        EXPECT_NEAR (knob.proportionOfLengthToValue (0.5), 0.0, 1e-9) << id;
        EXPECT_NEAR (knob.proportionOfLengthToValue (0.0), -26.0, 1e-9) << id;
        EXPECT_NEAR (knob.proportionOfLengthToValue (1.0), 6.0, 1e-9) << id;
        EXPECT_NEAR (knob.proportionOfLengthToValue (0.25), -26.0 + 32.0 * std::pow (0.25, inverseSkew), 1e-9)
            << id;
    }
    // TRIM and COLOR are linear.
    EXPECT_NEAR (stripSlider (0, "trim").proportionOfLengthToValue (0.25), -6.0, 1e-9);
    // On a straight scale a quarter of the way from -12 to 12 is -6, and three quarters of the way
    // from -1 to 1 is 0.5.
    EXPECT_NEAR (stripSlider (0, "color").proportionOfLengthToValue (0.75), 0.5, 1e-9);
}

TEST_F (PanelFixture, PadsCueAndAssignWriteTheirFlags)
{
    auto& c = engine.getChannelStrip (1);
    const std::pair<const char*, std::atomic<std::uint8_t> ChannelStrip::*> pads[] = {
        { "padHi", &ChannelStrip::highOn },
        { "padMid", &ChannelStrip::midOn },
        { "padLow", &ChannelStrip::lowOn },
        { "padColor", &ChannelStrip::filterOn },
    };
    // The pads start lit, so the first click clears the flag and the second sets it again. The
    // message loop has to run after each click before the flag is read.
    for (const auto& [id, flag] : pads)
    {
        auto& pad = stripButton (1, id);
        EXPECT_TRUE (pad.getToggleState()) << id;
        pad.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // triggerClick is async
        EXPECT_EQ ((c.*flag).load(), 0) << id;
        pad.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        EXPECT_EQ ((c.*flag).load(), 1) << id;
    }

    // The CUE button is disabled without outputs 3/4; the flag is written once enabled.
    auto& cue = stripButton (1, "cue");
    EXPECT_FALSE (cue.isEnabled());
    strip (1).setCueAvailable (true);
    // With a synchronous notification setToggleState already runs the click handler, and the next
    // line runs it again. The flag must still end up on, so the handler has to be repeatable.
    cue.setToggleState (true, juce::sendNotificationSync);
    cue.onClick();
    EXPECT_TRUE (engine.getCueEnabled (1));
    EXPECT_FALSE (engine.getCueEnabled (0));

    // L → THRU → R → L, unlit only on THRU.
    auto& assign = stripButton (0, "assign");
    // Each row is the state after one more click, starting from L. The third click closes the
    // circle.
    const std::tuple<int, const char*, bool> cycle[] = {
        { AudioEngine::sideThru, "THRU", false },
        { AudioEngine::sideB, "R", true },
        { AudioEngine::sideA, "L", true },
    };
    EXPECT_EQ (assign.getButtonText(), "L");
    for (const auto& [side, text, lit] : cycle)
    {
        assign.onClick();
        EXPECT_EQ (engine.crossfaderAssign[0].load(), side);
        EXPECT_EQ (assign.getButtonText(), text);
        EXPECT_EQ (assign.getToggleState(), lit);
    }
}

TEST_F (PanelFixture, DetentCatchesOnlyDragsNearTwelveOClock)
{
    // The cast to a reference throws if the knob is not a DetentSlider, so a change of slider type
    // fails the test here.
    auto& trim = dynamic_cast<DetentSlider&> (stripSlider (0, "trim"));
    auto& colour = dynamic_cast<DetentSlider&> (stripSlider (0, "color"));
    {
        // The third argument turns the detent on, for this block only. The check after the block
        // relies on the former settings being back, where the same 0.9 is no longer caught.
        mixertest::LookSettings on (2, false, true);
        // The limits tested fit a catch zone of 4 % of the range on either side of zero: 0.04 * 24
        // = 0.96 for trim and 0.04 * 2 = 0.08 for color. Inside it the result is exactly 0,
        // outside it the value passes unchanged.
        EXPECT_EQ (trim.snapValue (0.9, juce::Slider::absoluteDrag), 0.0);
        EXPECT_EQ (trim.snapValue (0.96, juce::Slider::velocityDrag), 0.0);
        EXPECT_EQ (trim.snapValue (1.0, juce::Slider::absoluteDrag), 1.0);
        EXPECT_EQ (trim.snapValue (-0.9, juce::Slider::absoluteDrag), 0.0);
        EXPECT_EQ (colour.snapValue (0.07, juce::Slider::absoluteDrag), 0.0);
        EXPECT_EQ (colour.snapValue (0.09, juce::Slider::absoluteDrag), 0.09);
        // From code, wheel or keyboard nothing snaps.
        EXPECT_EQ (trim.snapValue (0.9, juce::Slider::notDragging), 0.9);
    }
    EXPECT_EQ (trim.snapValue (0.9, juce::Slider::absoluteDrag), 0.9);
    EXPECT_EQ (trim.getDoubleClickReturnValue(), 0.0);
}

TEST_F (PanelFixture, MasterSectionWritesItsEngineValues)
{
    // The bottom of the master range means silence: the engine gets exactly 0, not the 0.001 that
    // -60 dB would give.
    panelSlider ("master").setValue (-60.0, juce::sendNotificationSync);
    EXPECT_EQ (engine.masterGain.load(), 0.0f);
    panelSlider ("master").setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (engine.masterGain.load(), dbGain (-6.0), 1e-6f);
    // Unlike the master, the phones knob does not mute at its lowest position; -24 dB is written
    // as about 0.063.
    panelSlider ("phones").setValue (-24.0, juce::sendNotificationSync);
    EXPECT_NEAR (engine.headphoneGain.load(), std::pow (10.0f, -1.2f), 1e-6f);
    panelSlider ("cueMix").setValue (0.75, juce::sendNotificationSync);
    EXPECT_EQ (engine.cueMix.load(), 0.75f);
    panelSlider ("crossfader").setValue (0.2, juce::sendNotificationSync);
    EXPECT_NEAR (engine.crossfader.load(), 0.2f, 1e-7f);

    // The double-click values, written like any change.
    const std::pair<const char*, double> resets[] = {
        { "master", 0.0 }, { "phones", 0.0 }, { "cueMix", 0.0 }, { "crossfader", 0.5 }
    };
    for (const auto& [id, value] : resets)
    {
        auto& s = panelSlider (id);
        EXPECT_TRUE (s.isDoubleClickReturnEnabled()) << id;
        s.setValue (s.getDoubleClickReturnValue(), juce::sendNotificationSync);
    }
    EXPECT_EQ (engine.masterGain.load(), 1.0f);
    EXPECT_EQ (engine.headphoneGain.load(), 1.0f);
    EXPECT_EQ (engine.cueMix.load(), 0.0f);
    EXPECT_EQ (engine.crossfader.load(), 0.5f);

    auto& curve = child<juce::ComboBox> (*panel, "curve");
    // Item ids are one above the engine's curve number, because id 0 means that nothing is
    // selected in a juce::ComboBox.
    curve.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (engine.crossfaderCurve.load(), 2);

    auto& boost = child<juce::Button> (*panel, "boost");
    // The state is set silently first, so the handler runs exactly once and finds the button
    // already on.
    boost.setToggleState (true, juce::dontSendNotification);
    boost.onClick();
    EXPECT_TRUE (engine.boostOn.load());
}

// Writes the engine directly, ticks once, compares the controls and then compares the engine
// again. The second comparison shows that moving the controls did not trigger their own handlers.
TEST_F (PanelFixture, EngineChangesShowWithinOneTickWithoutEcho)
{
    // What a controller or AutoMix writes, with or without AutoMix running.
    for (const bool autoMix : { false, true })
    {
        SCOPED_TRACE (autoMix ? "AutoMix on" : "AutoMix off");
        panel->setAutoMixActive (autoMix);
        auto& c = engine.getChannelStrip (3);
        // Several values lie outside what the knobs can show, so the display has to be clamped: a
        // trim gain of 0 has no finite decibel value and stops at -12, and a gain of 4 is about
        // 12.04 dB and stops at 6.
        c.trim = 0.0f;   // silent: shows -12 dB
        c.eqHigh = 4.0f; // about +12 dB: shows +6 dB
        c.eqMid = dbGain (-3.0);
        c.eqLow = 0.0f;
        c.filter = 0.6f;
        c.volume = 0.25f;
        c.midOn = 0;
        engine.crossfader = 0.9f;
        engine.masterGain = 0.0f;
        engine.cueMix = 0.3f;
        engine.headphoneGain = 0.0f;
        engine.boostOn = true;
        engine.crossfaderCurve = 2;
        engine.crossfaderAssign[3] = AudioEngine::sideB;
        engine.setCueEnabled (3, true);

        tick();

        EXPECT_EQ (stripSlider (3, "trim").getValue(), -12.0);
        EXPECT_EQ (stripSlider (3, "hi").getValue(), 6.0);
        EXPECT_NEAR (stripSlider (3, "mid").getValue(), -3.0, 1e-5);
        EXPECT_EQ (stripSlider (3, "low").getValue(), -26.0);
        EXPECT_NEAR (stripSlider (3, "color").getValue(), 0.6, 1e-6);
        EXPECT_NEAR (stripSlider (3, "fader").getValue(), 0.5, 1e-7);
        EXPECT_FALSE (stripButton (3, "padMid").getToggleState());
        EXPECT_TRUE (stripButton (3, "cue").getToggleState());
        EXPECT_EQ (stripButton (3, "assign").getButtonText(), "R");
        EXPECT_NEAR (panelSlider ("crossfader").getValue(), 0.9, 1e-6);
        EXPECT_EQ (panelSlider ("master").getValue(), -60.0);
        EXPECT_NEAR (panelSlider ("cueMix").getValue(), 0.3, 1e-6);
        EXPECT_EQ (panelSlider ("phones").getValue(), -24.0);
        EXPECT_TRUE (child<juce::Button> (*panel, "boost").getToggleState());
        EXPECT_EQ (child<juce::ComboBox> (*panel, "curve").getText(), "SCRATCH");

        // Nothing went back: the engine still holds exactly what was written.
        EXPECT_EQ (c.trim.load(), 0.0f);
        // An echo would show here, because the clamped +6 dB would come back as about 1.995. Trim
        // would likewise turn from 0 into about 0.251 and the phones from 0 into about 0.063.
        EXPECT_EQ (c.eqHigh.load(), 4.0f);
        EXPECT_EQ (c.eqLow.load(), 0.0f);
        EXPECT_EQ (c.volume.load(), 0.25f);
        EXPECT_EQ (engine.masterGain.load(), 0.0f);
        EXPECT_EQ (engine.headphoneGain.load(), 0.0f);
        EXPECT_EQ (engine.crossfader.load(), 0.9f);

        // Reset for the second round, and see that the controls follow back.
        c.trim = 1.0f;
        // A gain of 1 is 0 dB. Without moving these controls back, the second round would find
        // them already in place and could not tell whether the tick had moved them.
        c.eqHigh = c.eqMid = c.eqLow = 1.0f;
        c.filter = 0.0f;
        c.volume = 1.0f;
        c.midOn = 1;
        engine.masterGain = 1.0f;
        engine.headphoneGain = 1.0f;
        engine.boostOn = false;
        tick();
        EXPECT_EQ (stripSlider (3, "trim").getValue(), 0.0);
        EXPECT_EQ (stripSlider (3, "fader").getValue(), 1.0);
        EXPECT_TRUE (stripButton (3, "padMid").getToggleState());
        EXPECT_FALSE (child<juce::Button> (*panel, "boost").getToggleState());
    }
}

TEST_F (PanelFixture, TimerRunsFasterWhileAutoMixDrives)
{
    EXPECT_EQ (panel->getTimerInterval(), MixerPanel::timerMs);
    panel->setAutoMixActive (true);
    EXPECT_EQ (panel->getTimerInterval(), MixerPanel::autoMixTimerMs);
    panel->setAutoMixActive (false);
    EXPECT_EQ (panel->getTimerInterval(), MixerPanel::timerMs);

    // The low resource setting has to be in force before the second panel is built, and it is
    // declared first so that it also outlives that panel.
    mixertest::LookSettings low (2, true);
    MixerPanel slow (engine);
    EXPECT_EQ (slow.getTimerInterval(), MixerPanel::timerMsLowRes);
    slow.setAutoMixActive (true);
    EXPECT_EQ (slow.getTimerInterval(), MixerPanel::autoMixTimerMsLowRes);
}

TEST_F (PanelFixture, CrossfaderLabelsListTheVisibleDecksOfEachSide)
{
    // Shown for a side without visible decks. The bytes are spelled out so that the result does
    // not depend on the encoding of the source.
    const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    struct Case
    {
        // One entry per deck: 0 puts it on side A, 2 on side B, and 1 lets it through, so that it
        // appears in neither label. The labels count decks from 1.
        std::array<int, 4> sides;
        int deckCount;
        // A null pointer stands for a side that is expected to show the dash.
        const char* a;
        const char* b;
    };
    // With sides 0, 2, 0, 1 and four decks, A lists 1 and 3, B lists 2, and deck 4 is missing as
    // it runs through. With two decks shown, deck 3 drops out of A although its assignment is
    // unchanged.
    const Case cases[] = {
        { { 0, 2, 0, 1 }, 4, "1,3", "2" },
        { { 0, 2, 0, 1 }, 2, "1", "2" },
        { { 1, 1, 1, 1 }, 4, nullptr, nullptr },
        { { 1, 1, 0, 2 }, 2, nullptr, nullptr }, // decks 3 and 4 are not shown
        { { 2, 2, 2, 2 }, 4, nullptr, "1,2,3,4" },
    };
    for (const auto& c : cases)
    {
        for (int d = 0; d < 4; ++d)
            engine.crossfaderAssign[(size_t)d] = c.sides[(size_t)d];
        // The labels are read after the tick, so both the new assignments and the new deck count
        // have been taken in by then.
        panel->setVisibleDeckCount (c.deckCount);
        tick();
        EXPECT_EQ (child<juce::Label> (*panel, "sideA").getText(),
                   c.a != nullptr ? juce::String (c.a) : dash);
        EXPECT_EQ (child<juce::Label> (*panel, "sideB").getText(),
                   c.b != nullptr ? juce::String (c.b) : dash);
    }
}

// No device with four outputs is opened here, so this covers the disabled state and the tooltip
// that explains it.
TEST_F (PanelFixture, MonitorOutputsEnableTheHeadphoneControls)
{
    auto& cueMix = panelSlider ("cueMix");
    EXPECT_FALSE (cueMix.isEnabled());
    EXPECT_FALSE (panelSlider ("phones").isEnabled());
    // The text has umlauts, so it must go through fromUTF8; the plain juce::String constructor
    // expects ASCII.
    EXPECT_EQ (cueMix.getTooltip(),
               juce::String::fromUTF8 ("Vorhören braucht ein Audiogerät mit 4 Ausgängen (3/4 = Monitor)"));
    EXPECT_FALSE (stripButton (0, "cue").isEnabled());
}

TEST_F (PanelFixture, PagesShowOnlyTheirOwnContent)
{
    // The test owns both pages, and they are destroyed before the fixture's panel. The panel
    // therefore has to be given null pointers before the test ends.
    juce::Component onAirPage, vfxPage;
    panel->setOnAirPanel (&onAirPage);
    panel->setVfxMiniLivePanel (&vfxPage);
    auto& tabs = child<MixerPanel::TabBar> (*panel, "tabBar");

    EXPECT_TRUE (strip (0).isVisible());
    EXPECT_FALSE (onAirPage.isVisible());
    panel->setView (MixerPanel::onAirView);
    EXPECT_TRUE (onAirPage.isVisible());
    EXPECT_FALSE (vfxPage.isVisible());
    EXPECT_FALSE (strip (0).isVisible());
    EXPECT_FALSE (panelSlider ("crossfader").isVisible());
    EXPECT_FALSE (child<juce::Component> (*panel, "meterLeft").isVisible());
    // The page leaves 10 pixels at the left, right and bottom and 38 at the top: 400 - 2 * 10 =
    // 380 and 600 - 38 - 10 = 552.
    EXPECT_EQ (onAirPage.getBounds(), juce::Rectangle<int> (10, 38, 380, 552));
    EXPECT_EQ (tabs.getSelectedView(), 1);

    panel->setView (MixerPanel::vfxView);
    EXPECT_TRUE (vfxPage.isVisible());
    EXPECT_EQ (tabs.getSelectedView(), 2);

    // The middle tab names the stream state; both texts lead to page 1.
    EXPECT_EQ (tabs.tabText (1), "STREAMING");
    panel->setOnAir (true);
    EXPECT_EQ (tabs.tabText (1), "ON AIR");
    panel->setOnAir (false);
    EXPECT_EQ (tabs.tabText (1), "STREAMING");

    // Without installed pages the mixer controls stay hidden on them.
    panel->setOnAirPanel (nullptr);
    panel->setVfxMiniLivePanel (nullptr);
    // The strip is made visible again first, so that its absence on the next page comes from that
    // switch and is not left over from the page before.
    panel->setView (MixerPanel::mixerView);
    EXPECT_TRUE (strip (0).isVisible());
    panel->setView (MixerPanel::onAirView);
    EXPECT_FALSE (strip (0).isVisible());
}

TEST_F (PanelFixture, LowResourceModeKeepsTheVfxPageClosed)
{
    mixertest::LookSettings low (2, true);
    MixerPanel slow (engine);
    slow.setBounds (0, 0, 400, 600);
    auto& tabs = child<MixerPanel::TabBar> (slow, "tabBar");
    int selections = 0;
    // This takes the place of any handler set before, so a press is counted here and does not
    // change the view. The view is tested separately through setView.
    tabs.onTabSelected = [&] (MixerPanel::View) { ++selections; };
    // Hands the tab bar a made-up left press directly, without a real mouse or the message loop.
    // Only x varies, as it decides which tab is hit.
    const auto press = [&] (int x)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at ((float)x, 5.0f);
        tabs.mouseDown (juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier,
                                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &tabs, &tabs, now, at, now, 1, false));
    };
    // Five pixels from the right edge lies the last tab, which must not report a selection in this
    // mode.
    press (tabs.getWidth() - 5);
    EXPECT_EQ (selections, 0);
    // The first tab still reports, which shows that the made-up press works and that the count of
    // 0 before it was a refusal.
    press (5);
    EXPECT_EQ (selections, 1);

    // The page must also stay closed when code asks for it: the request is dropped, and both the
    // panel and the tab bar remain on the mixer.
    slow.setView (MixerPanel::vfxView);
    EXPECT_EQ (slow.getView(), MixerPanel::mixerView);
    EXPECT_EQ (tabs.getSelectedView(), 0);
}
