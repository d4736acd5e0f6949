// The effects rack's built-in section: which unit and slot each rack drives, the type box and
// captions, knobs and switches against the engine, the veil, the layout and the timer.

#include "audio/AudioEngine.h"
#include "audio/FxUnit.h"
#include "audio/PluginHost.h"
#include "audio/PluginSlot.h"
#include "settings/ThemeManager.h"
#include "ui/mixer/FxRackPanel.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include <gtest/gtest.h>

using mixertest::child;

namespace
{
// Drives the rack's controls and the audio engine against each other in both directions. In one, a
// test moves a child control, either by a synchronous value change or by mouse events sent through
// the window, and reads the engine's atomics. In the other it writes the atomics as a controller
// would, then builds a rack or calls timerCallback and reads the controls. GoogleTest builds a
// fresh fixture for each test, so one test's engine values do not reach the next. Racks are locals
// of the test bodies and go before the engine and host they were given. Mouse tests must put the
// rack on screen first, because the events need a window peer.
struct RackFixture : ::testing::Test
{
    AudioEngine engine{ nullptr };
    PluginHost host{ nullptr };
    // Time stamp of the last mouse event in milliseconds. It only moves forward, and the steps
    // added to it decide whether two clicks count as a double-click, whatever the real speed of
    // the test.
    juce::int64 eventTime = 1000000;

    // The bounds are set here because the children get their places from the rack's size. The rack
    // is not on screen yet.
    std::unique_ptr<FxRackPanel> makeRack (int index, int w = 300, int h = 120)
    {
        auto rack = std::make_unique<FxRackPanel> (engine, host, index);
        rack->setBounds (0, 0, w, h);
        return rack;
    }

    // Real mouse events through the window, so that veils and double-click timing apply.
    void mouse (juce::Component& top, juce::Component& target, juce::ModifierKeys mods,
                juce::int64 step = 1000)
    {
        // Null while top is not on the desktop. The assertion then leaves only this helper, and
        // the calling test runs on.
        auto* peer = top.getPeer();
        ASSERT_NE (peer, nullptr);
        // Only a point is handed to the peer, not the target. The window finds the component under
        // it, so anything lying over the target takes the event instead.
        const auto pos = top.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, eventTime += step);
    }
    void press (juce::Component& top, juce::Component& target, juce::ModifierKeys extra = {},
                juce::int64 step = 1000)
    {
        // Keyboard modifiers come from the process-wide state, as the window system would set it.
        juce::ModifierKeys::currentModifiers = extra;
        // The pointer first moves onto the target with no mouse button held, and the long step
        // falls here. With the defaults the first press of a test moves at 1001000 and goes down
        // at 1001010.
        mouse (top, target, extra, step);
        mouse (top, target, extra.withFlags (juce::ModifierKeys::leftButtonModifier), 10);
        // The modifier state belongs to the process, so an Alt left set here would leak into the
        // release and into later tests.
        juce::ModifierKeys::currentModifiers = {};
    }
    // Passing no button flag is what ends the press, so this must follow a press on the same
    // window.
    void release (juce::Component& top, juce::Component& target) { mouse (top, target, {}, 10); }
    void click (juce::Component& top, juce::Component& target, juce::ModifierKeys extra = {},
                juce::int64 step = 1000)
    {
        press (top, target, extra, step);
        release (top, target);
    }
    // With these steps the two button-downs lie 40 ms apart: down at 1010, up at 1020, move at
    // 1040, down at 1050, counted from the previous event. The first click keeps the 1000 ms step
    // so that it does not join an earlier click.
    void doubleClick (juce::Component& top, juce::Component& target)
    {
        click (top, target);
        click (top, target, {}, 20);
    }

    // Compares red, green and blue one by one and ignores alpha. The tolerance takes up the
    // rounding of blended pixels.
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance &&
               std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
               std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
};
} // namespace

// Indices outside 0 to 4 are clamped: -7 acts as 0 and 99 as 4. Name, colour, unit and slot must
// all use the clamped index, or a rack could show one channel and change another.
TEST_F (RackFixture, IndexBindsNameColourUnitAndSlotTogether)
{
    struct Case
    {
        int index;
        int bound;
        const char* name;
        // A token, not a colour, so it is resolved through the theme at the moment of the
        // comparison, as the rack's accent is.
        const theme::ColourToken* accent;
    };
    const Case cases[] = {
        { -7, 0, "FX 1", &theme::deckA },         { -1, 0, "FX 1", &theme::deckA },
        { 0, 0, "FX 1", &theme::deckA },          { 1, 1, "FX 2", &theme::deckB },
        { 2, 2, "FX 3", &theme::deckC },          { 3, 3, "FX 4", &theme::deckD },
        { 4, 4, "MAIN", &theme::accentPrimary },  { 5, 4, "MAIN", &theme::accentPrimary },
        { 99, 4, "MAIN", &theme::accentPrimary },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto rack = makeRack (c.index);
        EXPECT_EQ (rack->getIndex(), c.bound);
        EXPECT_EQ (rack->getRackName(), c.name);
        EXPECT_EQ (rack->getAccentColour(), theme::colour (*c.accent));
        // Addresses are compared, since two units holding equal values would otherwise pass for
        // the same one.
        EXPECT_EQ (&rack->getFxUnit(), &engine.getFxUnit (c.bound));
        EXPECT_EQ (&rack->getPluginSlot(), &engine.getPluginSlot (c.bound));
        EXPECT_EQ (rack->isMain(), c.bound == FxRackPanel::masterIndex);

        // The knobs reach the bound unit and slot, and no other.
        child<juce::Slider> (*rack, "knob1").setValue (0.125, juce::sendNotificationSync);
        child<juce::Slider> (*rack, "pluginMix").setValue (0.25, juce::sendNotificationSync);
        // Walks all inserts, so a write that also reaches a neighbour fails. 0.125 and 0.25 are
        // exact in binary, which allows the exact comparison after the way from double to float.
        for (int u = 0; u < AudioEngine::numInserts; ++u)
        {
            EXPECT_EQ (engine.getFxUnit (u).param1.load(), u == c.bound ? 0.125f : 0.5f) << u;
            EXPECT_EQ (engine.getPluginSlot (u).mix.load(), u == c.bound ? 0.25f : 1.0f) << u;
        }
        // All cases share one engine. Without this reset, index 1 would find unit 0 still at 0.125
        // where it expects 0.5.
        engine.getFxUnit (c.bound).param1 = 0.5f;
        engine.getPluginSlot (c.bound).mix = 1.0f;
    }
}

TEST_F (RackFixture, NameStripIsPaintedInTheAccentOfTheClampedIndex)
{
    // Index 5 drives the master, so it must also read as the master.
    for (int index : { 0, 5 })
    {
        SCOPED_TRACE (index);
        auto rack = makeRack (index);
        const auto image = rack->createComponentSnapshot (rack->getLocalBounds(), false);
        const auto accent = rack->getAccentColour();
        const auto other = index == 0 ? theme::colour (theme::accentPrimary) : theme::colour (theme::deckA);
        // Own accent pixels must match within 2, while the foreign accent is searched for with a
        // tolerance of 30, so that even a softened edge in the wrong colour counts. Only more than
        // 10 hits are needed, as the rest of the sampled area may be background.
        int accentPixels = 0, otherPixels = 0;
        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = 3; x < 16; ++x)
            {
                accentPixels += near (image.getPixelAt (x, y), accent, 2) ? 1 : 0;
                otherPixels += near (image.getPixelAt (x, y), other, 30) ? 1 : 0;
            }
        EXPECT_GT (accentPixels, 10);
        EXPECT_EQ (otherPixels, 0);
    }
}

// Box ids are the engine's types plus one, because a JUCE combo box uses id 0 for no selection.
// GATER, for example, is id 6 and type 5.
TEST_F (RackFixture, TypeBoxTableWritesTypeAndCaptions)
{
    struct Case
    {
        const char* item;
        int id;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "ECHO", 1, "TIME", "FEEDB" }, { "REVERB", 2, "SIZE", "DAMP" }, { "FLANGER", 3, "RATE", "DEPTH" },
        { "FILTER", 4, "FREQ", "RES" }, { "CRUSH", 5, "BITS", "DOWN" },  { "GATER", 6, "RATE", "GATE" },
    };
    auto rack = makeRack (1);
    auto& box = child<juce::ComboBox> (*rack, "type");
    ASSERT_EQ (box.getNumItems(), 6);
    // Picked in reverse, so every case is a change.
    for (int k = 5; k >= 0; --k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (c.item);
        EXPECT_EQ (box.getItemText (k), c.item);
        EXPECT_EQ (box.getItemId (k), c.id);
        // The synchronous notification runs the rack's handler before the call returns, so type
        // and captions can be checked at once without a message loop.
        box.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (engine.getFxUnit (1).type.load(), c.id - 1);
        EXPECT_EQ (child<juce::Label> (*rack, "caption1").getText(), c.first);
        EXPECT_EQ (child<juce::Label> (*rack, "caption2").getText(), c.second);
        EXPECT_EQ (FxRackPanel::captionsForType (c.id - 1),
                   std::make_pair (juce::String (c.first), juce::String (c.second)));
    }
    // -1 and 6 are the nearest values on either side of the valid types 0 to 5. They give two
    // empty captions.
    for (int outside : { -1, 6, 1000 })
        EXPECT_EQ (FxRackPanel::captionsForType (outside), std::make_pair (juce::String(), juce::String()));
    EXPECT_EQ (child<juce::Label> (*rack, "mixCaption").getText(), "MIX");
    EXPECT_EQ (child<juce::Label> (*rack, "pluginMixCaption").getText(), "MIX");
}

TEST_F (RackFixture, BuildingShowsTheEngineAndWritesNothing)
{
    auto& unit = engine.getFxUnit (2);
    auto& slot = engine.getPluginSlot (2);
    // These values differ from the knobs' reset values of 0.5 and 1.0, so a control that ignored
    // the engine would show up.
    unit.type = FxUnit::bitcrusher;
    unit.on = 1;
    unit.param1 = 0.2f;
    unit.param2 = 0.7f;
    unit.mix = 0.9f;
    slot.enabled = 1;
    slot.mix = 0.3f;

    auto rack = makeRack (2);
    EXPECT_EQ (child<juce::ComboBox> (*rack, "type").getSelectedId(), 5);
    EXPECT_EQ (child<juce::Label> (*rack, "caption1").getText(), "BITS");
    EXPECT_TRUE (child<juce::Button> (*rack, "fxOn").getToggleState());
    EXPECT_TRUE (child<juce::Button> (*rack, "slotOn").getToggleState());
    // The slot is switched on but holds no plug-in, and EDIT depends on the plug-in, not on the
    // switch.
    EXPECT_FALSE (child<juce::Button> (*rack, "edit").isEnabled());
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "knob1").getValue(), 0.2f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "knob2").getValue(), 0.7f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "mix").getValue(), 0.9f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "pluginMix").getValue(), 0.3f);

    // Exact comparisons on purpose: a slider that sent its value back while being set up could
    // return it slightly rounded.
    EXPECT_EQ (unit.type.load(), FxUnit::bitcrusher);
    EXPECT_EQ (unit.param1.load(), 0.2f);
    EXPECT_EQ (unit.mix.load(), 0.9f);
    EXPECT_EQ (slot.mix.load(), 0.3f);
}

TEST_F (RackFixture, DoubleClickAndAltClickResetKnobsInTheEngine)
{
    struct Case
    {
        const char* knob;
        float reset;
        // Picks the atomic behind a knob for a given rack index. The lambdas below capture
        // nothing, so they convert to this plain function pointer.
        std::atomic<float>* (*field) (AudioEngine&, int);
    };
    const Case cases[] = {
        { "knob1", 0.5f, [] (AudioEngine& e, int i) { return &e.getFxUnit (i).param1; } },
        { "knob2", 0.5f, [] (AudioEngine& e, int i) { return &e.getFxUnit (i).param2; } },
        { "mix", 0.5f, [] (AudioEngine& e, int i) { return &e.getFxUnit (i).mix; } },
        { "pluginMix", 1.0f, [] (AudioEngine& e, int i) { return &e.getPluginSlot (i).mix; } },
    };
    for (int index : { 0, 4 })
    {
        auto rack = makeRack (index, 400, 160);
        // Declared after the rack, so it is destroyed before the rack it shows.
        mixertest::OnScreen shown (*rack);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.knob) + " rack " + juce::String (index));
            auto& knob = child<juce::Slider> (*rack, c.knob);
            auto* value = c.field (engine, index);

            // Moves the knob away from its reset value first, otherwise a double-click that did
            // nothing would pass.
            knob.setValue (0.05, juce::sendNotificationSync);
            ASSERT_EQ (value->load(), 0.05f);
            doubleClick (*rack, knob);
            EXPECT_FLOAT_EQ ((float)knob.getValue(), c.reset);
            EXPECT_FLOAT_EQ (value->load(), c.reset);

            knob.setValue (0.95, juce::sendNotificationSync);
            // A single click with Alt held must reset as well. Its 1000 ms step keeps it from
            // counting as a third click after the double-click above.
            click (*rack, knob, juce::ModifierKeys::altModifier);
            EXPECT_FLOAT_EQ (value->load(), c.reset);
        }
    }
}

TEST_F (RackFixture, OnButtonsWriteTheirFlags)
{
    auto rack = makeRack (3, 400, 160);
    mixertest::OnScreen shown (*rack);
    auto& fxOn = child<juce::Button> (*rack, "fxOn");
    auto& slotOn = child<juce::Button> (*rack, "slotOn");
    click (*rack, fxOn);
    EXPECT_EQ (engine.getFxUnit (3).on.load(), 1);
    // The unit's switch and the slot's switch are separate flags, so the first click must leave
    // the slot off.
    EXPECT_EQ (engine.getPluginSlot (3).enabled.load(), 0);
    click (*rack, slotOn);
    EXPECT_EQ (engine.getPluginSlot (3).enabled.load(), 1);
    click (*rack, fxOn);
    EXPECT_EQ (engine.getFxUnit (3).on.load(), 0);
    EXPECT_EQ (fxOn.findColour (juce::TextButton::buttonOnColourId), theme::colour (theme::deckD));
    EXPECT_EQ (fxOn.findColour (juce::TextButton::textColourOffId), theme::colour (theme::textSecondary));
}

TEST_F (RackFixture, TimerFollowsControllerChangesWithinOneTick)
{
    auto rack = makeRack (1);
    auto& unit = engine.getFxUnit (1);
    auto& slot = engine.getPluginSlot (1);

    // What a controller or AutoMix writes.
    unit.on = 1;
    slot.enabled = 1;
    unit.type = FxUnit::filter;
    unit.param1 = 0.1f;
    unit.param2 = 0.8f;
    unit.mix = 0.75f;
    slot.mix = 0.4f;
    // Called directly, so exactly one tick runs and no message loop is needed.
    rack->timerCallback();

    EXPECT_TRUE (child<juce::Button> (*rack, "fxOn").getToggleState());
    EXPECT_TRUE (child<juce::Button> (*rack, "slotOn").getToggleState());
    // The filter is type 3 in the engine and therefore id 4 in the box.
    EXPECT_EQ (child<juce::ComboBox> (*rack, "type").getSelectedId(), 4);
    EXPECT_EQ (child<juce::Label> (*rack, "caption1").getText(), "FREQ");
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "knob1").getValue(), 0.1f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "knob2").getValue(), 0.8f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "mix").getValue(), 0.75f);
    EXPECT_FLOAT_EQ ((float)child<juce::Slider> (*rack, "pluginMix").getValue(), 0.4f);
    // Following writes nothing back.
    EXPECT_EQ (unit.param1.load(), 0.1f);
    EXPECT_EQ (slot.mix.load(), 0.4f);

    unit.on = 0;
    unit.type = 17; // outside the table: the box keeps what it shows
    rack->timerCallback();
    // The button follows in the same tick that meets the unknown type, so a bad type must not cut
    // the update short.
    EXPECT_FALSE (child<juce::Button> (*rack, "fxOn").getToggleState());
    EXPECT_EQ (child<juce::ComboBox> (*rack, "type").getSelectedId(), 4);
}

TEST_F (RackFixture, TimerLeavesAKnobUnderTheMouseAlone)
{
    auto rack = makeRack (0, 400, 160);
    mixertest::OnScreen shown (*rack);
    auto& knob = child<juce::Slider> (*rack, "knob2");
    // Pressed and not released, so the knob counts as held during the next tick.
    press (*rack, knob);
    engine.getFxUnit (0).param2 = 0.9f;
    rack->timerCallback();
    // Still the starting value: a tick that wrote 0.9 now would pull the knob out of the user's
    // hand.
    EXPECT_FLOAT_EQ ((float)knob.getValue(), 0.5f);
    release (*rack, knob);
    rack->timerCallback();
    // The engine's 0.9 arrives with the first tick after the release. This also shows that letting
    // go did not write the knob's old 0.5 into the engine.
    EXPECT_FLOAT_EQ ((float)knob.getValue(), 0.9f);
}

TEST_F (RackFixture, InactiveRackIsVeiledAndTakesNoClicks)
{
    auto rack = makeRack (2, 400, 160);
    mixertest::OnScreen shown (*rack);
    // Taken while the rack is still active, as the base for the expected veiled colours.
    const auto before = rack->createComponentSnapshot (rack->getLocalBounds(), false);

    rack->setActive (false);
    EXPECT_FALSE (rack->isActive());
    EXPECT_FALSE (rack->isEnabled());
    auto& fxOn = child<juce::Button> (*rack, "fxOn");
    click (*rack, fxOn);
    auto& knob = child<juce::Slider> (*rack, "knob1");
    knob.setValue (0.2, juce::sendNotificationSync); // what a click cannot do, a controller still may
    // Were the clicks to get through, the knob would return to 0.5, so the 0.2 checked below
    // proves they were blocked.
    doubleClick (*rack, knob);
    EXPECT_EQ (engine.getFxUnit (2).on.load(), 0);
    EXPECT_EQ (engine.getFxUnit (2).param1.load(), 0.2f);

    // The veil lies over the children too.
    const auto veiled = rack->createComponentSnapshot (rack->getLocalBounds(), false);
    // Alpha 0x99 is 153 of 255, or 0.6. A channel of 200 under a veil channel of 20 becomes 0.4 ×
    // 200 + 0.6 × 20 = 92.
    const auto veil = theme::colour (theme::backgroundPrimary).withAlpha ((juce::uint8)0x99);
    // (A disabled button paints itself dimmer, so the points lie on the rack and a knob's body.)
    for (auto p : { juce::Point<int> (4, 8), knob.getBounds().getCentre(), juce::Point<int> (150, 150) })
    {
        const auto expected = before.getPixelAt (p.x, p.y).overlaidWith (veil);
        EXPECT_TRUE (near (veiled.getPixelAt (p.x, p.y), expected)) << p.toString();
    }

    rack->setActive (true);
    // One click turns the unit on from 0, so the click made under the veil was not kept for later
    // either.
    click (*rack, fxOn);
    EXPECT_EQ (engine.getFxUnit (2).on.load(), 1);
}

// The numbers hang together, so a change to one usually moves others. Knobs are 41 wide with gaps
// of 4: 30 + 41 + 4 = 75, and 75 + 41 + 4 = 120. A caption reaches 2 px past its knob on both
// sides, so caption1 runs from 28 to 73, just where a caption under knob2 at 75 begins.
TEST_F (RackFixture, LayoutFollowsTheIntegerFormulas)
{
    auto rack = makeRack (0, 300, 120);
    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // Worked by hand from W 300, H 120; captions meet their neighbours without covering them.
    const Case cases[] = {
        { "type", { 34, 11, 84, 20 } },         { "fxOn", { 122, 11, 34, 20 } },
        { "knob1", { 30, 38, 41, 41 } },        { "caption1", { 28, 105, 45, 10 } },
        { "knob2", { 75, 38, 41, 41 } },        { "mix", { 120, 38, 41, 41 } },
        { "mixCaption", { 118, 105, 45, 10 } }, { "slotOn", { 259, 11, 30, 20 } },
        { "pluginBox", { 167, 11, 88, 20 } },   { "edit", { 172, 61, 67, 20 } },
        { "pluginMix", { 243, 38, 41, 41 } },   { "pluginMixCaption", { 241, 105, 45, 10 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rack->findChildWithID (c.id)->getBounds(), c.bounds) << c.id;
}

// Widths too small for the controls must give empty children rather than negative sizes.
TEST_F (RackFixture, NarrowRackHasNoBuiltInSectionAndStillPaintsItsName)
{
    for (int w : { 0, 1, 19, 30 })
    {
        SCOPED_TRACE (w);
        auto rack = makeRack (1, w, 100);
        for (auto* c : rack->getChildren())
            EXPECT_GE (c->getWidth(), 0);
        // Only this width is looked at as a picture, since a rack 0 or 1 px wide has no pixel at x
        // = 4.
        if (w == 30)
        {
            EXPECT_EQ (child<juce::ComboBox> (*rack, "type").getWidth(), 0);
            EXPECT_EQ (child<juce::Button> (*rack, "fxOn").getWidth(), 0);
            const auto image = rack->createComponentSnapshot (rack->getLocalBounds(), false);
            // The point lies in the name strip at the left edge and shows its tileIdle ground, not
            // the rack's accent.
            EXPECT_TRUE (near (image.getPixelAt (4, 8), theme::colour (theme::tileIdle)));
        }
    }
}
