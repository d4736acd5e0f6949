// Pages 5 to 7: meter rows and the states their switch and modes decide, the knob kinds' rows with
// their Auto colour, the pad and stem rows, and which revision and hook each change reaches.

#include "settings/Settings.h"
#include "ui/settings/tests/SettingsTestTools.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace
{
// Built-in look values and no hooks before and after each test.
struct FreshLook
{
    // Runs on entry and, through the destructor, on every way out, so a failed ASSERT or a thrown
    // exception still restores the shared settings for the next test.
    FreshLook() { reset(); }
    ~FreshLook() { reset(); }
    // The settings are globals, so a value changed in one test would carry over into the next. A
    // test that changes a setting not listed here has to put it back itself. The revision counters
    // are left alone too.
    static void reset()
    {
        settings::meterGridEnabled.store (settings::builtin::meterGridEnabled);
        settings::meterGridForm.store (settings::builtin::meterGridForm);
        settings::meterChannelMode.store (settings::builtin::meterChannelMode);
        settings::meterColourLow.store (settings::builtin::meterColourLow);
        for (auto& k : settings::knobStyles)
        {
            k.size.store (settings::builtin::knobSize);
            k.colour.store (settings::builtin::knobColour);
        }
        settings::padSize.store (settings::builtin::padSize);
        settings::stemIconSize.store (settings::builtin::stemIconSize);
        // Index 4 is the entry behind the row "Pad 5", the one pad colour these tests write.
        settings::padColour[4].store (settings::builtin::padColour[4]);
        // The hooks installed by the tests capture local variables by reference, so they must not
        // stay set after the test ends.
        settings::onMetersChanged = nullptr;
        settings::onKnobsChanged = nullptr;
        settings::onMixerKnobDetentChanged = nullptr;
        settings::onPadStemColoursChanged = nullptr;
    }
};

// Tries each captioned row type in turn. Anything else, a null pointer included, comes back as
// "header".
juce::String captionOf (juce::Component* c)
{
    if (auto* r = dynamic_cast<SettingsPanel::ToggleRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::ChoiceRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SliderRow*> (c))
        return r->caption;
    if (auto* r = dynamic_cast<SettingsPanel::SwatchRow*> (c))
        return r->caption;
    return "header";
}

// Keeps the order of getRows(), which is what gives the fixed indices in the row tests their
// meaning. The pointers are borrowed and need the panel to stay alive.
std::vector<juce::Component*> pageRows (const SettingsPanel& panel, int page)
{
    std::vector<juce::Component*> found;
    for (const auto& entry : panel.getRows())
        if (entry.page == page)
            found.push_back (entry.component);
    return found;
}

// Returns the first row on the page that matches both caption and type; a row with the right
// caption but another type is passed over.
template <typename Row>
Row& rowAs (const SettingsPanel& panel, int page, const juce::String& caption)
{
    for (auto* c : pageRows (panel, page))
        if (captionOf (c) == caption)
            if (auto* r = dynamic_cast<Row*> (c))
                return *r;
    // Throwing ends the test with the missing caption in its message, and spares callers a null
    // check.
    throw std::runtime_error (("no row " + caption).toStdString());
}

// Captions with umlauts or a long dash must be decoded as UTF-8, because juce::String's plain char
// constructor expects ASCII.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (SettingsMixerLookPages, RowCountsAndCaptionsPerPage)
{
    FreshLook fresh;
    auto panel = barePanel (SettingsPanel::meterPage);
    EXPECT_EQ (pageRows (*panel, SettingsPanel::meterPage).size(), 8u);
    const auto knobs = pageRows (*panel, SettingsPanel::fadersKnobsPage);
    // ASSERT rather than EXPECT, since indexing a shorter vector below would be undefined.
    ASSERT_EQ (knobs.size(), 18u);
    EXPECT_EQ (captionOf (knobs[1]), u8 ("Kanal-Fader — Größe"));
    EXPECT_EQ (captionOf (knobs[14]), u8 ("Gain-Knob (Master/Monitor) — Farbe"));
    EXPECT_EQ (captionOf (knobs[17]), "Knobs bei 12 Uhr einrasten (TRIM/EQ/Filter)");
    const auto pads = pageRows (*panel, SettingsPanel::padsStemsPage);
    ASSERT_EQ (pads.size(), 16u);
    EXPECT_EQ (captionOf (pads[1]), "Stem Vocals");
    EXPECT_EQ (captionOf (pads[4]), "Stem Melody");
    // Pad n sits at index n + 6, so Pad 1 is at 7 and Pad 8 at 14, with the size row following at
    // 15.
    EXPECT_EQ (captionOf (pads[7]), "Pad 1");
    EXPECT_EQ (captionOf (pads[14]), "Pad 8");
    EXPECT_EQ (captionOf (pads[15]), u8 ("Pad-Größe"));
    // Swatches on page 6 must offer Auto, and those on pages 5 and 7 must not.
    for (int page : { 5, 6, 7 })
        for (auto* c : pageRows (*panel, page))
            if (auto* s = dynamic_cast<SettingsPanel::SwatchRow*> (c))
                EXPECT_EQ (s->allowAuto, page == 6) << s->caption;
}

TEST (SettingsMixerLookPages, MeterSwitchAndModesDecideWhichRowsAreLive)
{
    FreshLook fresh;
    auto panel = barePanel (SettingsPanel::meterPage);
    auto& gridToggle = rowAs<SettingsPanel::ToggleRow> (*panel, 5, "Master: Raster anzeigen").toggle;
    auto& form = rowAs<SettingsPanel::ChoiceRow> (*panel, 5, "Master: Raster-Form");
    auto& modeBox = rowAs<SettingsPanel::ChoiceRow> (*panel, 5, "Kanal: Farbmodus").box;
    auto& channelColour = rowAs<SettingsPanel::SwatchRow> (*panel, 5, "Kanal: Farbe (Einfarbig)");
    // Combo box ids are the stored value plus one, as JUCE reserves 0 for no selection: id 3
    // stores form 2. The synchronous notification makes the change take effect before the next
    // line.
    form.box.setSelectedId (3, juce::sendNotificationSync);
    struct Case
    {
        bool grid;
        int mode;
        bool formEnabled, colourEnabled;
    };
    // The form row follows the switch alone and the colour row needs mode 2. Mode 1 in the last
    // case shows that a non-zero mode is not enough.
    const Case cases[]{ { false, 0, false, false },
                        { true, 2, true, true },
                        { false, 2, false, true },
                        { true, 1, true, false } };
    // All cases run on one panel, so rows must also change back: the form row goes off, on, off,
    // on.
    for (const auto& c : cases)
    {
        gridToggle.setToggleState (c.grid, juce::sendNotificationSync);
        modeBox.setSelectedId (c.mode + 1, juce::sendNotificationSync);
        EXPECT_EQ (form.isEnabled(), c.formEnabled) << c.grid << c.mode;
        EXPECT_EQ (channelColour.isEnabled(), c.colourEnabled) << c.grid << c.mode;
        // A row that does not apply is dimmed but stays visible.
        EXPECT_TRUE (form.isVisible());
        EXPECT_EQ (settings::meterGridForm.load(), 2); // kept while dimmed
    }
}

TEST (SettingsMixerLookPages, EachChangeReachesItsOwnGroupOnce)
{
    FreshLook fresh;
    auto panel = barePanel (SettingsPanel::meterPage);
    std::map<std::string, int> hooks;
    settings::onMetersChanged = [&hooks] { ++hooks["meters"]; };
    settings::onKnobsChanged = [&hooks] { ++hooks["knobs"]; };
    settings::onMixerKnobDetentChanged = [&hooks] { ++hooks["detent"]; };
    settings::onPadStemColoursChanged = [&hooks] { ++hooks["pads"]; };
    // Revisions carry on counting across tests, so the checks below compare differences from these
    // starting values.
    const int meters = settings::metersRevision.load(), knobs = settings::knobsRevision.load(),
              detent = settings::mixerKnobDetentRevision.load(),
              pads = settings::padStemColoursRevision.load();

    auto& low = rowAs<SettingsPanel::SwatchRow> (*panel, 5, "Master: Farbe unten (leise)");
    // Stands in for the colour picker: its colour is set silently, then handed to the row by
    // calling the listener callback directly.
    juce::ColourSelector selector;
    selector.setCurrentColour (juce::Colours::red, juce::dontSendNotification);
    low.changeListenerCallback (&selector);
    EXPECT_EQ (settings::meterColourLow.load(), 0xffff0000u);

    rowAs<SettingsPanel::SliderRow> (*panel, 6, u8 ("Trim-Knob — Größe"))
        .slider.setValue (1.2, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (settings::knobStyles[5].size.load(), 1.2);
    // Inverting the current value guarantees a real change, whatever the built-in default is.
    rowAs<SettingsPanel::ToggleRow> (*panel, 6, "Knobs bei 12 Uhr einrasten (TRIM/EQ/Filter)")
        .toggle.setToggleState (!settings::mixerKnobDetent.load(), juce::sendNotificationSync);
    rowAs<SettingsPanel::SliderRow> (*panel, 7, u8 ("Stem-Icon-Größe"))
        .slider.setValue (0.8, juce::sendNotificationSync);
    rowAs<SettingsPanel::SwatchRow> (*panel, 7, "Pad 5").changeListenerCallback (&selector);
    EXPECT_EQ (settings::padColour[4].load(), 0xffff0000u);
    EXPECT_DOUBLE_EQ (settings::stemIconSize.load(), 0.8);

    // A hook that never fired has no entry, so it fails the comparison as well. Pads count 2
    // because the stem icon size and the Pad 5 colour share one group.
    EXPECT_EQ (hooks, (std::map<std::string, int>{
                          { "meters", 1 }, { "knobs", 1 }, { "detent", 1 }, { "pads", 2 } }));
    EXPECT_EQ (settings::metersRevision.load() - meters, 1);
    EXPECT_EQ (settings::knobsRevision.load() - knobs, 1);
    EXPECT_EQ (settings::mixerKnobDetentRevision.load() - detent, 1);
    EXPECT_EQ (settings::padStemColoursRevision.load() - pads, 2);
    // FreshLook does not cover this setting, so it is restored here.
    settings::mixerKnobDetent.store (settings::builtin::mixerKnobDetent);
}

TEST (SettingsMixerLookPages, KnobColourRightClickReturnsToAutoAndSizesKeepTheirRanges)
{
    FreshLook fresh;
    auto panel = barePanel (SettingsPanel::fadersKnobsPage);
    int knobHooks = 0;
    settings::onKnobsChanged = [&knobHooks] { ++knobHooks; };
    // Stored directly, which calls no hook, so the single call counted below comes from the click.
    settings::knobStyles[3].colour.store (0xff123456u);
    auto& swatch = rowAs<SettingsPanel::SwatchRow> (*panel, 6, u8 ("EQ-Knob (HI/MID/LOW) — Farbe"));
    // The row needs bounds for the click position (300, 12) to fall inside it.
    swatch.setSize (400, 24);
    click (swatch, { 300, 12 }, juce::ModifierKeys::rightButtonModifier);
    // Zero is the stored form of Auto.
    EXPECT_EQ (settings::knobStyles[3].colour.load(), 0u);
    EXPECT_EQ (knobHooks, 1);

    struct Case
    {
        int page;
        const char* caption;
        double minimum, maximum;
    };
    const Case cases[]{ { 6, "Kanal-Fader — Größe", 0.5, 1.5 },
                        { 7, "Pad-Größe", 0.5, 1.2 },
                        { 7, "Stem-Icon-Größe", 0.5, 1.5 } };
    for (const auto& c : cases)
    {
        auto& slider = rowAs<SettingsPanel::SliderRow> (*panel, c.page, u8 (c.caption)).slider;
        EXPECT_DOUBLE_EQ (slider.getMinimum(), c.minimum) << c.caption;
        EXPECT_DOUBLE_EQ (slider.getMaximum(), c.maximum) << c.caption;
        // 9.0 lies above every maximum, so the slider must clamp it; the pad size, for example,
        // ends at 1.2.
        slider.setValue (9.0, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (slider.getValue(), c.maximum) << c.caption;
    }
    // The clamped value, not the requested 9.0, is what reaches the setting.
    EXPECT_DOUBLE_EQ (settings::padSize.load(), 1.2);
}
