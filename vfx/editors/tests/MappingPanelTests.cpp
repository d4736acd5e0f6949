// The mapping panel as its owner drives it: which edits reach the owner and with what list, the
// rows' handlers after a removal renumbered them, the LFO controls following the source, the
// meter drawn from the levels, and scrolling to an added row.

#include "settings/ThemeManager.h"
#include "vfx/editors/VfxMappingPanel.h"

#include <gtest/gtest.h>

using vfx::Mapping;
using vfx::VfxMappingPanel;

namespace
{
// Source 4 is "Bass", which is not an LFO, so rows built from this start with their LFO controls
// disabled. The other fields keep the defaults of Mapping.
Mapping mappingTo (const juce::String& target, int source = 4)
{
    Mapping m;
    m.target = target;
    m.source = source;
    return m;
}

// Each notification appends its whole list, so the size of received counts the notifications and
// its entries keep their order.
struct MappingPanel : ::testing::Test
{
    MappingPanel()
    {
        panel.setSize (520, 400);
        panel.onMappingsChanged = [this] (std::vector<Mapping> list)
        { received.push_back (std::move (list)); };
    }

    // at() throws for a missing row, so a test with a wrong index fails instead of reading past
    // the end.
    VfxMappingPanel::Row::RowComponent& row (size_t i) { return *panel.getRows().at (i); }

    VfxMappingPanel panel;
    std::vector<std::vector<Mapping>> received;
};

// Gives -1 for an unknown name, which the caller checks before using it as an index.
int sourceIndexOf (const juce::String& name)
{
    return vfx::mappingSourceNames().indexOf (name);
}

// The colour of the row's meter a few pixels into the bar.
juce::Colour meterPixel (VfxMappingPanel::Row::RowComponent& r, int x)
{
    const auto image = r.createComponentSnapshot (r.getLocalBounds(), false, 1.0f);
    return image.getPixelAt (x, r.getHeight() - 3);
}

// Three steps of tolerance per channel, because the expected colours are blended separately and
// may round differently from the painted ones.
bool closeTo (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 &&
           std::abs (a.getBlue() - b.getBlue()) <= 3;
}
} // namespace

TEST_F (MappingPanel, AddWithoutTargetsGivesAnEmptyTargetAndTheDefaults)
{
    // With no parameter to point at, a mapping is still created and published, with an empty
    // target.
    panel.addMapping();
    ASSERT_EQ (received.size(), 1u);
    ASSERT_EQ (received[0].size(), 1u);
    const auto& m = received[0][0];
    EXPECT_TRUE (m.target.isEmpty());
    EXPECT_EQ (m.source, 4);
    EXPECT_FLOAT_EQ (m.attackMs, 5.0f);
    EXPECT_FLOAT_EQ (m.releaseMs, 120.0f);
    EXPECT_EQ (m.mode, 0);
    EXPECT_TRUE (m.active);
    EXPECT_FLOAT_EQ (m.outMax, 1.0f);
    EXPECT_FLOAT_EQ (m.lfoRateHz, 1.0f);

    auto& r = row (0);
    EXPECT_EQ (r.targetBox.getNumItems(), 0);
    EXPECT_EQ (r.targetBox.getTextWhenNoChoicesAvailable(), "(keine Parameter)");
    EXPECT_EQ (r.sourceBox.getSelectedItemIndex(), 4);

    // With targets the first one is taken.
    panel.setTargets ({ "speed", "zoom" });
    panel.addMapping();
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[1].at (1).target, "speed");
    EXPECT_EQ (row (1).targetBox.getText(), "speed");
}

TEST_F (MappingPanel, ReplacingTheListOrTargetsNeverNotifiesAndKeepsUnknownValues)
{
    // Values as a stored list might hold them: source 40 lies past the last source, and curve 9
    // and sync 7 match no entry of their boxes.
    auto odd = mappingTo ("gone", 40);
    odd.curve = 9;
    odd.lfoSync = 7;
    panel.setTargets ({ "speed", "zoom" });
    panel.setMappings ({ mappingTo ("zoom"), odd });
    // The targets are replaced once more with the rows in place, which refills their boxes. If
    // that notified, the owner would get its own update back as a user's edit.
    panel.setTargets ({ "speed", "zoom", "hue" });
    panel.setLevels ({ 0.5f, 0.5f });
    EXPECT_TRUE (received.empty());
    ASSERT_EQ (panel.getRows().size(), 2u);

    EXPECT_EQ (row (0).targetBox.getText(), "zoom");
    // An unknown target, an out-of-range source, curve and sync: nearest or no item shown, the
    // mapping itself unchanged.
    EXPECT_EQ (row (1).targetBox.getSelectedId(), 0);
    EXPECT_EQ (row (1).targetBox.getTextWhenNothingSelected(), "(kein Ziel)");
    EXPECT_EQ (row (1).sourceBox.getSelectedItemIndex(), vfx::numMappingSources - 1);
    EXPECT_EQ (row (1).curveBox.getSelectedId(), 0);
    // Box ids are the stored value plus one, so id 3 shows sync 2 as the nearest to 7. The checks
    // below make sure that such a substitute is not written back, or merely showing a list would
    // alter it.
    EXPECT_EQ (row (1).lfoSyncBox.getSelectedId(), 3);
    EXPECT_EQ (panel.getMappings()[1].target, "gone");
    EXPECT_EQ (panel.getMappings()[1].source, 40);
    EXPECT_EQ (panel.getMappings()[1].curve, 9);
}

TEST_F (MappingPanel, EveryControlChangeNotifiesOnceWithTheWholeList)
{
    // act works one control of the second row; changed tells whether a mapping carries the result.
    // It is also applied to the untouched first row, so it must be false for the default mapping.
    struct Case
    {
        const char* what;
        std::function<void (VfxMappingPanel::Row::RowComponent&)> act;
        std::function<bool (const Mapping&)> changed;
    };
    // Combo ids start at 1 because 0 means nothing selected, so choosing id 3 has to store 2 for
    // curve, mode and sync.
    const Case cases[] = {
        { "target", [] (auto& r) { r.targetBox.setSelectedItemIndex (1); },
          [] (const Mapping& m) { return m.target == "zoom"; } },
        { "curve", [] (auto& r) { r.curveBox.setSelectedId (3); },
          [] (const Mapping& m) { return m.curve == 2; } },
        { "mode", [] (auto& r) { r.modeBox.setSelectedId (3); },
          [] (const Mapping& m) { return m.mode == 2; } },
        { "invert", [] (auto& r) { r.invertToggle.triggerClick(); },
          [] (const Mapping& m) { return m.invert; } },
        { "active", [] (auto& r) { r.activeToggle.triggerClick(); },
          [] (const Mapping& m) { return !m.active; } },
        { "in max", [] (auto& r) { r.inMaxSlider.setValue (0.25); },
          [] (const Mapping& m) { return std::abs (m.inMax - 0.25f) < 1e-6f; } },
        { "out min", [] (auto& r) { r.outMinSlider.setValue (-2.5); },
          [] (const Mapping& m) { return std::abs (m.outMin + 2.5f) < 1e-6f; } },
        { "lfo rate", [] (auto& r) { r.lfoRateSlider.setValue (12.0); },
          [] (const Mapping& m) { return std::abs (m.lfoRateHz - 12.0f) < 1e-4f; } },
        { "lfo sync", [] (auto& r) { r.lfoSyncBox.setSelectedId (3); },
          [] (const Mapping& m) { return m.lfoSync == 2; } },
    };
    // The triggered clicks arrive asynchronously.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared before the setup calls and not after them, so a notification from setTargets or
        // setMappings would break the count of one as well.
        received.clear();
        panel.setTargets ({ "speed", "zoom" });
        panel.setMappings ({ mappingTo ("speed"), mappingTo ("speed") });
        c.act (row (1));
        // Clicks, and combo and slider changes made without a notification argument, arrive
        // through the message loop. The fixed 20 ms also leave time for an unwanted second
        // notification to appear.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_EQ (received.size(), 1u);
        ASSERT_EQ (received[0].size(), 2u);
        EXPECT_TRUE (c.changed (received[0][1]));
        // Both mappings started out equal, so this catches a handler that writes to the wrong row
        // or to all rows.
        EXPECT_FALSE (c.changed (received[0][0]));
        EXPECT_TRUE (c.changed (panel.getMappings()[1]));
    }
}

TEST_F (MappingPanel, RemovingARowRebindsTheOthersToTheirNewIndexes)
{
    panel.setTargets ({ "a", "b", "c" });
    panel.setMappings ({ mappingTo ("a"), mappingTo ("b"), mappingTo ("c") });
    row (0).removeButton.onClick();
    ASSERT_EQ (received.size(), 1u);
    ASSERT_EQ (received[0].size(), 2u);
    EXPECT_EQ (received[0][0].target, "b");
    EXPECT_EQ (received[0][1].target, "c");
    ASSERT_EQ (panel.getRows().size(), 2u);
    EXPECT_EQ (row (0).getY(), VfxMappingPanel::rowTop);

    // This row was index 2 when it was set up and is index 1 now. A handler that still used the
    // old index would miss "c", now the last of two mappings. Id 2 stores mode 1.
    row (1).modeBox.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[1][1].target, "c");
    EXPECT_EQ (received[1][1].mode, 1);
    EXPECT_EQ (received[1][0].mode, 0);

    // The last row's remove leaves an empty content as high as the viewport.
    row (1).removeButton.onClick();
    row (0).removeButton.onClick();
    EXPECT_TRUE (panel.getMappings().empty());
    EXPECT_EQ (panel.getContent().getHeight(), panel.getViewport().getHeight());
    panel.removeMapping (0);
    panel.removeMapping (-1);
    // Four lists in all: the first removal, the mode change and the two removals that emptied the
    // panel. Removing index 0 of an empty list or index -1 adds none.
    EXPECT_EQ (received.size(), 4u);
}

TEST_F (MappingPanel, LfoControlsFollowTheSource)
{
    panel.setMappings ({ mappingTo ("x") });
    // The same row reference is used through all cases: changing the source has to update the
    // existing controls and not rebuild the row.
    auto& r = row (0);
    EXPECT_FALSE (r.lfoRateSlider.isEnabled());
    EXPECT_FALSE (r.lfoSyncBox.isEnabled());

    struct Case
    {
        juce::String source;
        bool lfo;
    };
    // The order switches the controls on and off more than once, so both directions are tested.
    // "Random Hold" generates its own signal too but is no LFO, so its rate and sync stay
    // disabled.
    const Case cases[] = { { "LFO Dreieck", true },
                           { "Bass", false },
                           { "LFO Sinus", true },
                           { juce::String::fromUTF8 ("LFO Rechteck"), true },
                           { "Random Hold", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        const auto index = sourceIndexOf (c.source);
        ASSERT_GE (index, 0);
        r.sourceBox.setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (panel.getMappings()[0].source, index);
        EXPECT_EQ (r.lfoRateSlider.isEnabled(), c.lfo);
        EXPECT_EQ (r.lfoSyncBox.isEnabled(), c.lfo);
        EXPECT_EQ (r.lfoLabel.findColour (juce::Label::textColourId),
                   theme::colour (c.lfo ? theme::textSecondary : theme::borderSubtle));
    }
}

TEST_F (MappingPanel, MeterShowsTheClampedLevelInTheMappingsState)
{
    auto inactive = mappingTo ("x");
    inactive.active = false;
    panel.setMappings ({ mappingTo ("x"), inactive, mappingTo ("x") });
    // The expected colours are blended as the meter does it: the bar lies over the track, at 0.9
    // opacity in the accent colour for an active mapping and at 0.4 in grey text colour for an
    // inactive one.
    const auto track = theme::colour (theme::insetBox);
    const auto on = track.overlaidWith (theme::colour (theme::accentPrimary).withAlpha (0.9f));
    const auto off = track.overlaidWith (theme::colour (theme::textSecondary).withAlpha (0.4f));
    const int w = row (0).getWidth();

    // A bar appears just above 0.001, so 0.001 itself leaves the track bare. Level 1.7 fills the
    // track and reaches the column 8 pixels from the right edge, where 0.5 does not; -0.3 counts
    // as empty.
    struct Case
    {
        float level;
        int x;
        bool bar;
    };
    // x: a pixel column of the bar; 0.0011 of the track is under a pixel but drawn 2 wide.
    const Case cases[] = { { 0.001f, 6, false },
                           { 0.0011f, 6, true },
                           { 1.7f, w - 8, true },
                           { 0.5f, w - 8, false },
                           { -0.3f, 6, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        panel.setLevels ({ c.level, c.level });
        EXPECT_TRUE (closeTo (meterPixel (row (0), c.x), c.bar ? on : track));
        EXPECT_TRUE (closeTo (meterPixel (row (1), c.x), c.bar ? off : track));
        // The third row has no entry: level 0.
        EXPECT_EQ (row (2).level, 0.0f);
    }
    // A list shorter than the rows is allowed: the rows without an entry read 0.
    panel.setLevels ({ 0.3f });
    EXPECT_FLOAT_EQ (row (0).level, 0.3f);
    EXPECT_EQ (row (1).level, 0.0f);
}

TEST_F (MappingPanel, AddingScrollsOnlyWhenTheListOverflows)
{
    panel.setSize (520, 300);
    panel.addMapping();
    EXPECT_EQ (panel.getViewport().getViewPositionY(), 0);
    for (int i = 0; i < 5; ++i)
        panel.addMapping();
    const auto& vp = panel.getViewport();
    EXPECT_EQ (panel.getContent().getHeight(), 6 * VfxMappingPanel::rowPitch + 4);
    // The view is scrolled fully down. With a pitch of 112 the content is 6 * 112 + 4 = 676 high
    // and the viewport 300 - 42 = 258, so the position is 418. A single row needs 116 and fits,
    // which is why the first addition did not scroll.
    EXPECT_EQ (vp.getViewPositionY(), panel.getContent().getHeight() - vp.getHeight());
    const auto last = row (5).getBounds();
    EXPECT_LE (last.getBottom() - vp.getViewPositionY(), vp.getHeight());
}

TEST_F (MappingPanel, LaysOutRowsAndTheirLines)
{
    panel.setSize (520, 400);
    panel.setMappings ({ mappingTo ("x"), mappingTo ("y") });
    // Viewport: 520 - 12 wide, content 16 narrower, rows 4 narrower than that.
    EXPECT_EQ (panel.getAddButton().getBounds(), juce::Rectangle<int> (520 - 6 - 100, 6, 100, 24));
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (6, 36, 508, 358));
    EXPECT_EQ (row (1).getBounds(), juce::Rectangle<int> (2, 3 + 112, 488, 107));

    auto& r = row (0);
    const int a = 488 - 12;
    EXPECT_EQ (r.activeToggle.getBounds(), juce::Rectangle<int> (6, 14, 72, 19));
    // The first line has 476 usable columns from x = 6. After 84 on the left for the toggle and 28
    // on the right for the remove button, 370 are shared: both boxes get 185 less a margin of 3 on
    // each side, 179 wide at x = 87 and x = 272.
    const int rest = 6 + a - 28 - 84;
    EXPECT_EQ (r.targetBox.getBounds(), juce::Rectangle<int> (84 + 3, 14, rest / 2 - 6, 19));
    EXPECT_EQ (r.sourceBox.getBounds(),
               juce::Rectangle<int> (84 + rest / 2 + 3, 14, rest - rest / 2 - 6, 19));
    EXPECT_EQ (r.removeButton.getBounds(), juce::Rectangle<int> (6 + a - 27, 14, 26, 17));
    // 476 / 4 = 119. The last column is computed as what the first three leave over, so a width
    // that does not divide by four still ends at the right edge.
    const int column = a / 4;
    EXPECT_EQ (r.outMaxSlider.getBounds(),
               juce::Rectangle<int> (6 + 3 * column + 3, 47, a - 3 * column - 6, 19));
    const int lastWidth = a - 3 * column - 6;
    // The sync box takes half of the last column but at most 58: of 113 it gets 56, and the rate
    // slider the remaining 53 after a gap of 4.
    const int sync = juce::jmin (lastWidth / 2, 58);
    EXPECT_EQ (r.lfoSyncBox.getBounds(),
               juce::Rectangle<int> (6 + 3 * column + 3 + lastWidth - sync, 80, sync, 19));
    EXPECT_EQ (r.lfoRateSlider.getWidth(), lastWidth - sync - 4);
}
