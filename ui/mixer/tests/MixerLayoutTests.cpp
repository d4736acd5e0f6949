// Where the panel and its strips put their controls in the three arrangements (four decks, two
// decks, alternate), in normal, compact and low-resource mode. Every rectangle was worked out by
// hand from the layout rules for a 400 px wide panel, with band pads and assign buttons at least
// 14 px high.

#include "audio/AudioEngine.h"
#include "ui/look/FaderTravel.h"
#include "ui/mixer/tests/MixerTestTools.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One expected rectangle. The bounds are relative to the parent, as getBounds() gives them: in
// "four decks" the trim at (11, 21) sits in a strip at (10, 38), so it stands at (21, 59) of the
// panel.
struct Placed
{
    // Counted from 0, while the panel's ids count from 1: strip 0 is the child "strip1".
    int strip; // -1 the panel itself
    // Looked up among the direct children of the panel or of the strip, so each strip can use the
    // same ids.
    const char* id;
    juce::Rectangle<int> bounds;
};

// One panel set-up and the rectangles it must yield. The width is 400 px in all of them.
struct Arrangement
{
    const char* name;
    // 0 is the standard arrangement, 1 the alternate one with the analog meter across the panel.
    int layoutStyle;
    int deckCount;
    // 1 turns compact on, 2 keeps it off. The automatic value 0 isn't used here, so neither
    // display nor height decides the mode.
    int compactLayout;
    bool lowResource;
    int height;
    // The compact arrangements hide the phase meter and the strips get its height: in the 600 px
    // panel they end at 558 instead of 530.
    bool phaseMeterShown;
    // A control that isn't listed isn't compared. An entry for a hidden part is valid too, such as
    // the empty "meterLeft" in the alternate arrangement.
    std::vector<Placed> expected;
};

// Rows add up to the panel's height. Four decks at 600 px: tab bar 10 to 32, strips 38 to 530,
// phase meter 538 to 552, crossfader 556 to 590, then the 10 px margin. In the alternate
// arrangement at 700 px the margin is 1 px: analog meter 75 to 225, strips 226 to 646, phase meter
// 647 to 661, crossfader 665 to 699.
const std::vector<Arrangement>& arrangements()
{
    // Pixels left over by a division go to the last strip. Alternate: four strips of 98 px and
    // three 1 px gaps fill 395 of 398 px, so strip4 is 101 px wide. Two decks: 134 + 8 + 95 + 8 +
    // 135 = 380. A mirrored control has x = 134 - x - width: the trim at 88, 34 px wide, moves to
    // 12, and the cue button at 81, 48 px wide, moves to 5.
    static const std::vector<Arrangement> all{
        { "four decks",
          0,
          4,
          2,
          false,
          600,
          true,
          {
              { -1, "tabBar", { 10, 10, 380, 22 } },      { -1, "crossfader", { 86, 556, 200, 34 } },
              { -1, "curve", { 291, 564, 62, 18 } },      { -1, "sideA", { 10, 556, 36, 34 } },
              { -1, "sideB", { 354, 556, 36, 34 } },      { -1, "phaseMeter", { 34, 538, 332, 14 } },
              { -1, "strip1", { 10, 38, 68, 492 } },      { -1, "strip2", { 86, 38, 68, 492 } },
              { -1, "strip4", { 238, 38, 68, 492 } },     { -1, "master", { 332, 56, 40, 40 } },
              { -1, "limiter", { 323, 390, 58, 20 } },    { -1, "boost", { 323, 414, 58, 20 } },
              { -1, "cueMix", { 336, 438, 32, 32 } },     { -1, "phones", { 336, 485, 32, 32 } },
              { -1, "meterLeft", { 337, 104, 12, 278 } }, { -1, "meterRight", { 355, 104, 12, 278 } },
              { 0, "trim", { 11, 21, 40, 40 } },          { 0, "hi", { 7, 76, 48, 48 } },
              { 0, "padHi", { 14, 124, 34, 14 } },        { 0, "color", { 7, 265, 48, 48 } },
              { 0, "padColor", { 14, 313, 34, 14 } },     { 0, "meter", { 64, 20, 4, 242 } },
              { 0, "cue", { 11, 328, 46, 20 } },          { 0, "fader", { 0, 351, 62, 124 } },
              { 0, "assign", { 8, 477, 52, 14 } },
          } },
        { "four decks, compact",
          0,
          4,
          1,
          false,
          600,
          false,
          {
              { -1, "tabBar", { 10, 10, 380, 18 } },  { -1, "crossfader", { 86, 562, 200, 28 } },
              { -1, "curve", { 291, 567, 62, 18 } },  { -1, "strip1", { 10, 32, 68, 526 } },
              { -1, "master", { 336, 50, 32, 32 } },  { -1, "limiter", { 323, 422, 58, 20 } },
              { -1, "boost", { 323, 444, 58, 20 } },  { -1, "cueMix", { 336, 466, 32, 32 } },
              { -1, "phones", { 336, 513, 32, 32 } }, { -1, "meterLeft", { 337, 88, 12, 330 } },
              { 0, "trim", { 15, 17, 32, 32 } },      { 0, "hi", { 4, 64, 54, 54 } },
              { 0, "padHi", { 14, 118, 34, 14 } },    { 0, "color", { 4, 268, 54, 54 } },
              { 0, "padColor", { 14, 322, 34, 14 } }, { 0, "meter", { 64, 16, 4, 252 } },
              { 0, "cue", { 11, 336, 46, 17 } },      { 0, "fader", { 0, 356, 62, 153 } },
              { 0, "assign", { 8, 511, 52, 14 } },
          } },
        { "four decks, low resource",
          0,
          4,
          2,
          true,
          600,
          true,
          {
              { -1, "tabBar", { 10, 10, 380, 20 } },
              { -1, "strip1", { 10, 36, 68, 494 } },
              { -1, "master", { 332, 54, 40, 40 } },
              { -1, "meterLeft", { 337, 102, 12, 280 } },
              { 0, "trim", { 11, 21, 40, 40 } },
              { 0, "hi", { 7, 76, 48, 48 } },
              { 0, "color", { 7, 265, 48, 48 } },
              { 0, "cue", { 11, 328, 46, 20 } },
              { 0, "fader", { 0, 351, 62, 124 } },
              { 0, "assign", { 8, 477, 52, 16 } },
          } },
        { "two decks",
          0,
          2,
          2,
          false,
          600,
          true,
          {
              { -1, "strip1", { 10, 38, 134, 492 } },
              { -1, "strip2", { 255, 38, 135, 492 } },
              { -1, "master", { 180, 56, 38, 38 } },
              { -1, "limiter", { 152, 97, 46, 20 } },
              { -1, "boost", { 200, 97, 47, 20 } },
              { -1, "cueMix", { 183, 438, 32, 32 } },
              { -1, "phones", { 183, 485, 32, 32 } },
              { -1, "meterLeft", { 184, 123, 12, 309 } },
              { -1, "meterRight", { 202, 123, 12, 309 } },
              { 0, "hi", { 12, 42, 46, 46 } },
              { 0, "padHi", { 13, 90, 44, 14 } },
              { 0, "mid", { 12, 156, 46, 46 } },
              { 0, "color", { 12, 384, 46, 46 } },
              { 0, "padColor", { 13, 432, 44, 14 } },
              { 0, "trim", { 88, 16, 34, 34 } },
              { 0, "cue", { 81, 457, 48, 16 } },
              { 0, "fader", { 88, 62, 28, 391 } },
              { 0, "meter", { 130, 64, 4, 387 } },
              { 0, "assign", { 40, 477, 54, 14 } },
              // The right-hand strip mirrors: fader column and meter towards the master column.
              { 1, "trim", { 12, 16, 34, 34 } },
              { 1, "fader", { 18, 62, 28, 391 } },
              { 1, "meter", { 0, 64, 4, 387 } },
              { 1, "hi", { 76, 42, 46, 46 } },
              { 1, "cue", { 5, 457, 48, 16 } },
              { 1, "assign", { 40, 477, 54, 14 } },
          } },
        { "two decks, low resource",
          0,
          2,
          2,
          true,
          600,
          true,
          {
              { -1, "strip1", { 10, 36, 134, 494 } },
              { -1, "master", { 180, 54, 38, 38 } },
              { -1, "limiter", { 152, 95, 46, 22 } },
              { -1, "boost", { 200, 95, 47, 22 } },
              { -1, "meterLeft", { 184, 123, 12, 309 } },
              { 0, "hi", { 12, 42, 46, 46 } },
              { 0, "trimLabel", { 76, 51, 58, 13 } },
              { 0, "cue", { 81, 453, 48, 20 } },
              { 0, "fader", { 88, 64, 28, 385 } },
              { 0, "meter", { 130, 66, 4, 381 } },
              { 0, "assign", { 40, 477, 54, 16 } },
          } },
        { "alternate",
          1,
          4,
          2,
          false,
          700,
          true,
          {
              { -1, "tabBar", { 1, 1, 398, 22 } },        { -1, "crossfader", { 95, 665, 200, 34 } },
              { -1, "curve", { 300, 673, 62, 18 } },      { -1, "phaseMeter", { 25, 647, 350, 14 } },
              { -1, "cueMixLabel", { 2, 25, 76, 13 } },   { -1, "cueMix", { 24, 39, 32, 32 } },
              { -1, "phones", { 103, 39, 32, 32 } },      { -1, "master", { 182, 39, 32, 32 } },
              { -1, "boost", { 239, 32, 76, 34 } },       { -1, "limiter", { 318, 32, 80, 34 } },
              { -1, "analogMeter", { 1, 75, 398, 150 } }, { -1, "strip1", { 1, 226, 98, 420 } },
              { -1, "strip2", { 100, 226, 98, 420 } },    { -1, "strip4", { 298, 226, 101, 420 } },
              { -1, "meterLeft", { 0, 0, 0, 0 } },        { 0, "assign", { 12, 403, 74, 16 } },
              { 0, "cue", { 9, 283, 80, 19 } },           { 0, "meter", { 92, 307, 6, 91 } },
              { 0, "fader", { 23, 305, 44, 95 } },        { 0, "trim", { 29, 19, 39, 39 } },
              { 0, "trimLabel", { 0, 58, 98, 13 } },      { 0, "hi", { 29, 71, 39, 39 } },
              { 0, "padHi", { 23, 110, 52, 13 } },        { 0, "color", { 29, 227, 40, 40 } },
              { 0, "padColor", { 23, 267, 52, 13 } },
          } },
        { "alternate, compact and low resource",
          1,
          4,
          1,
          true,
          700,
          false,
          {
              { -1, "tabBar", { 1, 1, 398, 20 } },        { -1, "crossfader", { 95, 671, 200, 28 } },
              { -1, "curve", { 300, 676, 62, 18 } },      { -1, "cueMix", { 26, 33, 28, 28 } },
              { -1, "boost", { 239, 27, 76, 30 } },       { -1, "limiter", { 318, 27, 80, 30 } },
              { -1, "analogMeter", { 1, 63, 398, 122 } }, { -1, "strip1", { 1, 186, 98, 484 } },
              { -1, "strip4", { 298, 186, 101, 484 } },   { 0, "assign", { 12, 471, 74, 12 } },
              { 0, "cue", { 9, 337, 80, 15 } },           { 0, "meter", { 92, 357, 6, 109 } },
              { 0, "fader", { 23, 355, 44, 113 } },       { 0, "trim", { 25, 15, 48, 48 } },
              { 0, "trimLabel", { 0, 64, 98, 14 } },      { 0, "hi", { 25, 78, 48, 48 } },
              { 0, "padHi", { 23, 127, 52, 14 } },        { 0, "color", { 25, 269, 48, 48 } },
              { 0, "padColor", { 23, 320, 52, 14 } },
          } },
    };
    return all;
}
} // namespace

// Builds a fresh panel for each arrangement, so no state carries over from one to the next, and
// compares the listed children with the table.
TEST (MixerLayout, ArrangementsPlaceEveryControl)
{
    for (const auto& a : arrangements())
    {
        // Adds the arrangement's name to each failure message, since the same ids come up in all
        // of them.
        SCOPED_TRACE (a.name);
        // Comes before the engine and the panel, so the settings are in place when the panel is
        // built, and being destroyed last it outlives them both.
        mixertest::LookSettings look (a.compactLayout, a.lowResource);
        AudioEngine engine{ nullptr };
        MixerPanel panel (engine);
        // Stated outright, because a small display can turn compact on.
        panel.setSmallDisplay (false);
        panel.setLayoutStyle (a.layoutStyle);
        panel.setVisibleDeckCount (a.deckCount);
        // The size comes last. Style and deck count are already set, so the layout made for the
        // full size is the one that is compared.
        panel.setBounds (0, 0, 400, a.height);

        EXPECT_EQ (panel.findChildWithID ("phaseMeter")->isVisible(), a.phaseMeterShown);
        for (const auto& p : a.expected)
        {
            // The cast to the common base gives both branches of the conditional one type; panel
            // and strip are different classes.
            juce::Component& parent =
                p.strip < 0 ? static_cast<juce::Component&> (panel) : panel.getStrip (p.strip);
            const auto* c = parent.findChildWithID (p.id);
            // A missing control ends the whole test here, before the null pointer is used. A wrong
            // rectangle below only records a failure, so one run reports all that moved.
            ASSERT_NE (c, nullptr) << p.id;
            EXPECT_EQ (c->getBounds(), p.bounds) << (p.strip < 0 ? "panel " : "strip ") << p.id;
        }
    }
}

// Takes a single panel through four decks, two decks, alternate and back. No new bounds are set
// between these steps, so the setters themselves must bring visibility and layout up to date.
TEST (MixerLayout, ShownPartsFollowArrangementAndDeckCount)
{
    mixertest::LookSettings look (2, false);
    AudioEngine engine{ nullptr };
    MixerPanel panel (engine);
    panel.setSmallDisplay (false);
    panel.setBounds (0, 0, 400, 600);
    // Looks the child up on each call and so reads its present state.
    const auto shown = [&] (const char* id) { return panel.findChildWithID (id)->isVisible(); };

    // Neither style nor deck count has been set yet: these checks pin what a new panel starts
    // with.
    EXPECT_TRUE (shown ("strip4"));
    EXPECT_TRUE (shown ("meterLeft"));
    EXPECT_FALSE (shown ("analogMeter"));
    EXPECT_FALSE (panel.getStrip (0).isWide());

    panel.setVisibleDeckCount (2);
    EXPECT_FALSE (shown ("strip3"));
    EXPECT_FALSE (shown ("strip4"));
    EXPECT_TRUE (panel.getStrip (0).isWide());
    EXPECT_TRUE (panel.getStrip (1).isWide());
    EXPECT_FALSE (panel.getStrip (0).isMirrored());
    EXPECT_TRUE (panel.getStrip (1).isMirrored());
    // Only the two strips in use become wide; the hidden third one stays narrow.
    EXPECT_FALSE (panel.getStrip (2).isWide());
    // The master column stands between the two strips.
    EXPECT_LT (panel.getStrip (0).getRight(), panel.findChildWithID ("master")->getX());
    // At this size the left strip ends at 144 and the master knob covers 180 to 218, while the
    // right strip begins at 255.
    EXPECT_GT (panel.getStrip (1).getX(), panel.findChildWithID ("master")->getRight());

    // The deck count is still two, yet the strips must drop their wide form: it belongs to the
    // standard arrangement.
    panel.setLayoutStyle (1);
    EXPECT_TRUE (shown ("analogMeter"));
    EXPECT_FALSE (shown ("meterLeft"));
    EXPECT_FALSE (panel.getStrip (0).isWide());
    EXPECT_TRUE (panel.getStrip (0).isAlternate());
    // With the two upright bars hidden there is no area for them to report.
    EXPECT_TRUE (panel.getMeterRectangle().isEmpty());

    panel.setLayoutStyle (0);
    // The panel kept its deck count of two through the change of style, so the mirroring returns
    // without another call.
    EXPECT_TRUE (panel.getStrip (1).isMirrored());
    EXPECT_FALSE (panel.getStrip (1).isAlternate());
    // Spans both bars and the gap between them: 184 to 196 and 202 to 214 make 30 px, at the
    // height given in the "two decks" table.
    EXPECT_EQ (panel.getMeterRectangle(), juce::Rectangle<int> (184, 123, 30, 309));

    // A small display or a short panel turns compact on unless the setting forbids it.
    panel.setSmallDisplay (true);
    // The settings from the top of the test, with 2 for compact, still apply and outweigh the
    // small display.
    EXPECT_FALSE (panel.isCompact());
    {
        // Replaces the setting with automatic for this block. The same small display that left the
        // panel standard a moment ago must now make it compact.
        mixertest::LookSettings automatic (0, false);
        panel.setSmallDisplay (true);
        EXPECT_TRUE (panel.isCompact());
        panel.setSmallDisplay (false);
        EXPECT_FALSE (panel.isCompact());
        // The display is no longer small, so only the height can cause compact here: 339 less the
        // 10 px margins above and below leaves 319.
        panel.setSize (400, 339); // content height 319
        EXPECT_TRUE (panel.isCompact());
        EXPECT_FALSE (shown ("phaseMeter"));
    }
}

// Four strips too short for their channel faders' travel take the height from the panel's margins
// and gaps, and no more than they need: at the height the panel asks for, every fader has the
// least travel and no two controls of a strip cover each other; a pixel lower, the faders fall
// short; with the margins' and gaps' height to spare, the panel keeps its margins.
TEST (MixerLayout, ShortStripsTakeTheirFadersTravelFromMarginsAndGaps)
{
    // Narrower than the 400 px of the other tests. The height the panel asks for is worked out for
    // this width.
    constexpr int width = 300;
    for (const bool small : { false, true })
        for (const bool lowRes : { false, true })
        {
            SCOPED_TRACE (juce::String (small ? "small display" : "large display") +
                          (lowRes ? ", low resource" : ""));
            // With 0 for automatic, the display size chosen below selects the compact or the
            // standard panel.
            mixertest::LookSettings look (0, lowRes);
            AudioEngine engine{ nullptr };
            MixerPanel panel (engine);
            panel.setSmallDisplay (small);
            panel.setVisibleDeckCount (4);
            // Asked for before the panel has any bounds, so the answer has to come from the width
            // passed in and the modes set above.
            const int height = panel.heightForFaderTravel (width);
            // Without a positive height the bounds set below, one of them a pixel lower, would
            // mean nothing.
            ASSERT_GT (height, 0);
            const auto travel = [&panel] (int strip)
            {
                // The cast gives null for a missing child as well as for one that isn't a slider.
                // The -1 then fails the least-travel check instead of crashing the test.
                auto* fader = dynamic_cast<juce::Slider*> (panel.getStrip (strip).findChildWithID ("fader"));
                return fader != nullptr ? uistyle::faderTravel (*fader) : -1;
            };
            // The tab bar is the topmost part, so its y is the upper margin: 10 when untouched.
            auto* tabs = panel.findChildWithID ("tabBar");

            panel.setBounds (0, 0, width, height);
            EXPECT_LT (tabs->getY(), 10) << "the margins gave height";
            for (int s = 0; s < 4; ++s)
            {
                EXPECT_GE (travel (s), uistyle::minFaderTravel) << "strip " << s + 1;
                auto& strip = panel.getStrip (s);
                // Comparing the addresses takes each pair once and never a control with itself.
                // Hidden and empty controls cover nothing and are skipped. Rectangles that merely
                // touch don't intersect, so a pad may start on the very row where its knob ends.
                for (auto* a : strip.getChildren())
                    for (auto* b : strip.getChildren())
                        if (a < b && a->isVisible() && b->isVisible() && !a->getBounds().isEmpty() &&
                            !b->getBounds().isEmpty())
                            EXPECT_FALSE (a->getBounds().intersects (b->getBounds()))
                                << "strip " << s + 1 << " " << a->getComponentID() << " "
                                << a->getBounds().toString() << " / " << b->getComponentID() << " "
                                << b->getBounds().toString();
            }

            // Proves that the height asked for is the least that works and not just one that is
            // enough.
            panel.setBounds (0, 0, width, height - 1);
            EXPECT_LT (travel (0), uistyle::minFaderTravel);

            // The margins give 6 px each; the gaps below the tab bar and above the crossfader row
            // give 2 px each in the compact panel, 4 and 6 px in the standard one.
            const int given = small ? 16 : 22;
            // The 16 px are 2 x 6 for the margins and 2 + 2 for the gaps, the 22 px 2 x 6 + 4 + 6.
            // With one of them lacking, the upper margin is still a pixel short.
            panel.setBounds (0, 0, width, height + given - 1);
            EXPECT_EQ (tabs->getY(), 9);
            // From this height on nothing has to be given up: the margin is whole and the faders
            // keep their travel.
            panel.setBounds (0, 0, width, height + given);
            EXPECT_EQ (tabs->getY(), 10);
            EXPECT_GE (travel (0), uistyle::minFaderTravel);
        }
}
