/*
 * Checks which output configuration serves a display, how the enabled outputs are kept to one per
 * display, and how displays are listed and named. Outputs and displays are built by hand, so no
 * real monitor is involved. Functions that choose an output return its index in the list, or -1 if
 * the display has none, and the others change the list in place. Labels come from the shared
 * Localisation instance, so the tests with German names need German to be set when they start.
 */
#include "settings/Localisation.h"
#include "vfx/engine/output/OutputRouting.h"

#include <gtest/gtest.h>

using vfx::OutputConfig;

namespace
{
OutputConfig output (const char* id, int display, bool enabled, bool testPattern = false,
                     bool blackout = false)
{
    OutputConfig o;
    o.id = id;
    o.displayIndex = display;
    o.enabled = enabled;
    o.testPattern = testPattern;
    o.blackout = blackout;
    return o;
}

// Replaces just the list of displays; totalArea comes from the base class and works on this list.
struct FixedDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> list;
    std::vector<vfx::DisplayArea> displays() const override { return list; }
};
} // namespace

TEST (OutputRouting, APreferredIdThenTheEnabledThenTheFirstOutputOfTheDisplay)
{
    const std::vector<OutputConfig> outputs{ output ("a", 0, false), output ("b", 1, false),
                                             output ("c", 0, true), output ("d", 0, false) };
    struct Case
    {
        int display;
        const char* preferred;
        int expected;
    };
    // Display 0 has the indices 0, 2 and 3. The preferred "d" wins although it is disabled; "b"
    // belongs to display 1 and is ignored, so the enabled "c" is taken. Display 1 has no enabled
    // output and falls back to its first.
    for (const auto& c : { Case{ 0, "d", 3 }, Case{ 0, "", 2 }, Case{ 0, "b", 2 }, Case{ 1, "", 1 },
                           Case{ 1, "zz", 1 }, Case{ 2, "", -1 }, Case{ -1, "", -1 } })
    {
        SCOPED_TRACE (juce::String (c.display) + " " + c.preferred);
        EXPECT_EQ (vfx::findDisplayOutput (outputs, c.display, c.preferred), c.expected);
    }

    auto list = outputs;
    list[0].testPattern = list[2].blackout = true;
    list[1].testPattern = true;
    EXPECT_EQ (vfx::enableOnlyOnDisplay (list, 0, true, "a"), 0);
    EXPECT_TRUE (list[0].enabled);
    EXPECT_FALSE (list[2].enabled);
    EXPECT_FALSE (list[0].testPattern || list[2].blackout) << "flags end on the display";
    EXPECT_TRUE (list[1].testPattern) << "other displays keep theirs";
    // Switching off disables all outputs of the display, and still returns the index of the one
    // that was chosen.
    EXPECT_EQ (vfx::enableOnlyOnDisplay (list, 0, false, "a"), 0);
    EXPECT_FALSE (list[0].enabled || list[2].enabled || list[3].enabled);
}

TEST (OutputRouting, ReadOutputsAreNormalisedFirstEnabledWins)
{
    std::vector<OutputConfig> outputs{ output ("a", 0, true, true, true), output ("b", 0, true, true),
                                       output ("c", 1, false, true, true), output ("d", 1, true, true) };
    // The winner is the first enabled output of its display, not the first listed: on display 1
    // "c" is disabled, so "d" wins. Blackout is cleared for the winner too.
    vfx::normaliseOutputs (outputs);
    EXPECT_TRUE (outputs[0].enabled);
    EXPECT_TRUE (outputs[0].testPattern) << "the winner keeps its pattern";
    EXPECT_FALSE (outputs[0].blackout) << "no blackout survives a restart";
    EXPECT_FALSE (outputs[1].enabled || outputs[1].testPattern);
    EXPECT_FALSE (outputs[2].testPattern || outputs[2].blackout);
    EXPECT_TRUE (outputs[3].enabled && outputs[3].testPattern);
}

TEST (OutputRouting, DisplayListAndSignature)
{
    FixedDisplays displays;
    displays.list = { { { 0, 0, 1920, 1080 }, true }, { { 1920, -10, 1280, 720 }, false } };
    // Size and position of each display in list order, so a moved or resized display changes the
    // text. The primary flag does not appear in it.
    EXPECT_EQ (vfx::displaySignature (displays), "1920x1080@0,0;1280x720@1920,-10;");
    const auto list = vfx::enumerateDisplays (displays);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].label, juce::String::fromUTF8 ("Display 1 (Primär)"));
    EXPECT_TRUE (list[0].isPrimary);
    EXPECT_EQ (list[1].label, "Display 2");
    EXPECT_EQ (list[1].width, 1280);
    EXPECT_EQ (list[1].height, 720);
    // Labels count from 1, but totalArea takes an index from 0, so 2 is already past the end of
    // two displays and gives no area.
    EXPECT_FALSE (displays.totalArea (2).has_value());
    EXPECT_FALSE (displays.totalArea (-1).has_value());
    EXPECT_EQ (*displays.totalArea (1), juce::Rectangle<int> (1920, -10, 1280, 720));
}

// The display list's names are the ones the monitor tiles and the identify labels show, in
// every language of the interface.
TEST (OutputRouting, DisplayNamesAreInTheInterfaceLanguage)
{
    struct GermanAfterwards
    {
        // Runs even when an ASSERT leaves the test early, so a later test that expects German
        // names does not inherit another language.
        ~GermanAfterwards() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    FixedDisplays displays;
    displays.list = { { { 0, 0, 1920, 1080 }, true }, { { 1920, 0, 1280, 720 }, false } };
    auto& loc = Localisation::instance();

    loc.setLanguage (Localisation::languageIdForCode ("ru"));
    auto list = vfx::enumerateDisplays (displays);
    ASSERT_EQ (list.size(), 2u);
    // Written out in full to pin the real translation; the loop below takes its words from
    // translate itself and so checks how the label is put together in each language.
    EXPECT_EQ (list[0].label, juce::String::fromUTF8 ("Дисплей 1 (Основной)"));
    EXPECT_EQ (list[1].label, juce::String::fromUTF8 ("Дисплей 2"));

    for (const auto& language : Localisation::languages())
    {
        loc.setLanguage (language.id);
        list = vfx::enumerateDisplays (displays);
        ASSERT_EQ (list.size(), 2u);
        const auto word = loc.translate ("Display");
        EXPECT_EQ (list[1].label, word + " 2") << language.code;
        EXPECT_EQ (list[0].label, word + " 1 (" + loc.translate (juce::String::fromUTF8 ("Primär")) + ")")
            << language.code;
    }
}
