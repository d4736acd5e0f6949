// The master and monitoring strip: the knobs' conversions into the engine's values, its
// notifications, the unity double-click, and the 500 ms mirror of changes made elsewhere and of
// the headphone outputs on two- and four-output test devices.

#include "audio/AudioEngine.h"
#include "settings/ThemeManager.h"
#include "testing/TestAudioDevice.h"
#include "ui/settings/KelvoAudioControlPanel.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Checks the panel against a real engine object: tests set the engine's atomics and read the
// controls, or operate the controls and read the atomics. The fixture holds an engine, a panel
// built on it and a count of the panel's notifications. The engine is declared first, so it is
// destroyed after the panel that uses it. Tests rebuild the panel when they want the start values
// read again, and wait on the message loop for clicks and polls.
struct MasterPanelTest : ::testing::Test
{
    AudioEngine engine{ nullptr };
    std::unique_ptr<KelvoAudioControlPanel> panel;
    int changes = 0;

    void SetUp() override { makePanel(); }

    // Can be called again within a test; the old panel is destroyed only after the new one exists.
    // The counter is attached after construction, so it counts from then on and keeps its total
    // across rebuilds.
    void makePanel()
    {
        panel = std::make_unique<KelvoAudioControlPanel> (engine);
        // The mouse test takes its click position from the knob's size, so the panel needs real
        // bounds.
        panel->setSize (560, 126);
        panel->onChange = [this] { ++changes; };
    }
};
} // namespace

TEST_F (MasterPanelTest, LevelKnobShowsAndWritesDecibelsWithinItsRange)
{
    struct Case
    {
        float gain;
        double shownDb;
    };
    // Zero and negative gains have no decibel value and 0.001 is -60 dB, so all three show the
    // lower end, -24. A gain of 2.0 is about 6.02 dB, hence the tolerance.
    const Case cases[]{ { 0.0f, -24.0 }, { -1.0f, -24.0 }, { 0.001f, -24.0 },
                        { 1.0f, 0.0 },   { 2.0f, 6.0 },    { 0.5f, -6.0 } };
    for (const auto& c : cases)
    {
        engine.headphoneGain.store (c.gain);
        makePanel();
        EXPECT_NEAR (panel->levelKnob.getValue(), c.shownDb, 0.5) << c.gain;
    }
    EXPECT_EQ (changes, 0);

    // Sent synchronously, so the engine and the counter can be checked at once. The gain is
    // 10^(-24/20), about 0.063: the knob's lowest position is quiet but not silent.
    panel->levelKnob.setValue (-24.0, juce::sendNotificationSync);
    EXPECT_NEAR (engine.headphoneGain.load(), 0.063f, 0.001f);
    EXPECT_GT (engine.headphoneGain.load(), 0.0f);
    EXPECT_EQ (changes, 1);
    // The conversion itself does reach exact zero far below the knob's range, where the plain
    // formula would give 0.000001.
    EXPECT_EQ (KelvoAudioControlPanel::dbToGain (-120.0), 0.0f);
    EXPECT_EQ (panel->levelKnob.getTextFromValue (-6.0), "-6.0 dB");
}

// A level between two of the knob's steps (the mixer's knob is continuous, the setting holds
// any value): shown as stored, not as the step next to it; a drag still moves in steps.
TEST_F (MasterPanelTest, ALevelBetweenStepsShowsAsStoredAndDragsMoveInSteps)
{
    struct Case
    {
        double storedDb;
        const char* shown;
    };
    const Case cases[]{ { 0.3, "0.3 dB" }, { -3.7, "-3.7 dB" }, { 5.9, "5.9 dB" }, { -0.2, "-0.2 dB" } };
    for (const auto& c : cases)
    {
        engine.headphoneGain.store (KelvoAudioControlPanel::dbToGain (c.storedDb));
        makePanel();
        EXPECT_EQ (panel->levelKnob.getTextFromValue (panel->levelKnob.getValue()), c.shown);
        // The mirror of the engine keeps it so.
        panel->refresh();
        EXPECT_EQ (panel->levelKnob.getTextFromValue (panel->levelKnob.getValue()), c.shown);
    }
    EXPECT_EQ (changes, 0);
    // The last case left -0.2 dB, a gain of about 0.977. Writing back the nearest step, 0 dB,
    // would have made it 1.0, far outside this tolerance.
    EXPECT_NEAR (engine.headphoneGain.load(), KelvoAudioControlPanel::dbToGain (-0.2), 1.0e-6f)
        << "showing the level wrote it back rounded";

    for (const auto mode : { juce::Slider::absoluteDrag, juce::Slider::velocityDrag })
    {
        // Steps are 0.5 dB: 0.3 lies nearer to 0.5 than to 0, and -3.7 nearer to -3.5 than to -4.
        // The value 7.0 is held at the upper end, 6.
        EXPECT_DOUBLE_EQ (panel->levelKnob.snapValue (0.3, mode), 0.5);
        EXPECT_DOUBLE_EQ (panel->levelKnob.snapValue (-3.7, mode), -3.5);
        EXPECT_DOUBLE_EQ (panel->levelKnob.snapValue (7.0, mode), 6.0);
    }
}

TEST_F (MasterPanelTest, MixKnobAndLimiterWriteTheEngineAndNotifyOnce)
{
    panel->mixKnob.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.cueMix.load(), 0.5f);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (panel->mixKnob.getTextFromValue (50.0), "50 %");

    // The click below flips the state, so the test only means something if the limiter starts
    // switched on.
    ASSERT_TRUE (panel->limiterToggle.getToggleState());
    panel->limiterToggle.triggerClick();
    // triggerClick delivers the click through the message loop, so the result has to be waited
    // for.
    EXPECT_TRUE (waitFor ([this] { return !engine.limiterOn.load(); }));
    EXPECT_EQ (changes, 2);
    // The braced list needs a single element type, and levelKnob's own type differs from
    // juce::Slider, hence the cast.
    for (juce::Slider* knob : { &panel->mixKnob, static_cast<juce::Slider*> (&panel->levelKnob) })
        EXPECT_EQ ((int)knob->getProperties()["fkType"], 6);
}

TEST_F (MasterPanelTest, DoubleClickAndAltClickReturnTheLevelToUnity)
{
    for (bool alt : { false, true })
    {
        // Moves away from unity so that the return is visible. This notifies as well, so the count
        // is cleared afterwards.
        panel->levelKnob.setValue (-12.0, juce::sendNotificationSync);
        changes = 0;
        auto& knob = panel->levelKnob;
        // A quarter of the way across and halfway down, not the centre the name suggests.
        const juce::Point<int> middle (knob.getWidth() / 4, knob.getHeight() / 2);
        if (alt)
        {
            const auto mods =
                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
            knob.mouseDown (mouseAt (knob, middle, mods));
            knob.mouseUp (mouseAt (knob, middle, mods));
        }
        else
        {
            knob.mouseDoubleClick (mouseAt (knob, middle));
        }
        EXPECT_DOUBLE_EQ (knob.getValue(), 0.0) << alt;
        EXPECT_FLOAT_EQ (engine.headphoneGain.load(), 1.0f) << alt;
        // At least one, as the gesture may notify more than once.
        EXPECT_GE (changes, 1) << alt;
    }
}

TEST_F (MasterPanelTest, OutsideChangesShowWithinAPollWithoutNotifying)
{
    engine.limiterOn.store (false);
    engine.cueMix.store (0.25f);
    engine.headphoneGain.store (0.5f);
    // The panel's own poll, at its interval, brings them; nothing else is sent to it.
    EXPECT_EQ (panel->getPollIntervalMs(), KelvoAudioControlPanel::pollMs);
    // Waits for the toggle alone; the knob checks that follow rely on the same poll having updated
    // them too.
    EXPECT_TRUE (waitFor ([this] { return !panel->limiterToggle.getToggleState(); }));
    EXPECT_DOUBLE_EQ (panel->mixKnob.getValue(), 25.0);
    EXPECT_NEAR (panel->levelKnob.getValue(), -6.0, 0.5);
    EXPECT_EQ (changes, 0);
    // The mirror must run one way: showing outside values may neither notify nor write them back
    // to the engine.
    EXPECT_FALSE (engine.limiterOn.load());
    EXPECT_FLOAT_EQ (engine.headphoneGain.load(), 0.5f);
}

TEST (MasterPanel, StatusFollowsTheDevicesHeadphoneOutputs)
{
    struct Case
    {
        int outputs;
        const char* text;
        const theme::ColourToken* colour;
    };
    const Case cases[]{ { 2, "Kein Monitor-Ausgang 3/4 aktiv", &theme::textSecondary },
                        { 4, "Monitor-Ausgang 3/4 aktiv", &theme::accentPrimary } };
    // A new engine and panel for each case, so the four-output run starts without a device and its
    // text really has to change.
    for (const auto& c : cases)
    {
        AudioEngine engine{ nullptr };
        KelvoAudioControlPanel panel (engine);
        EXPECT_EQ (panel.status.getText(), "Kein Monitor-Ausgang 3/4 aktiv");
        ASSERT_NE (kelvotest::openTestDevice (engine.getDeviceManager(), { c.outputs, 256 }), nullptr);
        // Shown by the panel's poll, at its interval.
        EXPECT_EQ (panel.getPollIntervalMs(), KelvoAudioControlPanel::pollMs);
        EXPECT_TRUE (waitFor (
            [&] {
                // Compares the label with the engine's own answer, so the two cannot disagree
                // unnoticed.
                return panel.status.getText() == c.text &&
                       engine.areCueOutputsAvailable() == (c.outputs == 4);
            }))
            << c.outputs;
        EXPECT_EQ (panel.status.findColour (juce::Label::textColourId), theme::colour (*c.colour))
            << c.outputs;
        // Closes the device while the panel and the engine still exist; both are destroyed at the
        // end of this pass.
        engine.getDeviceManager().closeAudioDevice();
    }
}
