// The live panel: cue buttons per scene, playlist edits and what they publish, row text and
// highlight, and the cue grid's columns.

#include "settings/ThemeManager.h"
#include "vfx/editors/VfxLivePanel.h"

#include <gtest/gtest.h>

namespace vfx
{
// Keeps just a reference, so the panel has to outlive it. The four actions call onClick directly
// instead of triggering a click, which makes them synchronous: a test can check the result on its
// next line without running the message loop.
struct LivePanelTestAccess
{
    VfxLivePanel& p;

    juce::ListBox& playlistBox() { return p.playlistBox; }
    juce::ComboBox& sceneBox() { return p.sceneBox; }
    juce::ComboBox& unitBox() { return p.unitBox; }
    juce::ComboBox& modeBox() { return p.modeBox; }
    juce::Slider& durationSlider() { return p.durationSlider; }
    juce::Viewport& cueViewport() { return p.cueViewport; }
    juce::OwnedArray<juce::TextButton>& cueButtons() { return p.cueButtons; }
    VfxPlaylist& playlist() { return p.playlist; }
    void add() { p.addButton.onClick(); }
    void up() { p.upButton.onClick(); }
    void down() { p.downButton.onClick(); }
    void remove() { p.removeButton.onClick(); }
};
} // namespace vfx

namespace
{
using vfx::LivePanelTestAccess;
using vfx::VfxLivePanel;

using SceneList = std::vector<std::pair<juce::String, juce::String>>;

// Counts what the panel publishes.
struct Published
{
    // Replaces the panel's handler and counts from zero, so the place where a test constructs it
    // decides which edits are counted.
    explicit Published (VfxLivePanel& panel)
    {
        panel.onPlaylistChanged = [this] (const vfx::VfxPlaylist& show)
        {
            last = show;
            ++count;
        };
    }
    vfx::VfxPlaylist last;
    int count = 0;
};

juce::String labels (const vfx::VfxPlaylist& show)
{
    juce::StringArray out;
    for (const auto& item : show.items)
        out.add (item.label);
    return out.joinIntoString (",");
}
} // namespace

TEST (LivePanel, AddingASceneShowsItsRowSelectedAndPublishesIt)
{
    VfxLivePanel panel;
    LivePanelTestAccess a{ panel };
    Published published (panel);
    panel.setSize (300, 500);
    panel.setScenes ({ { "id-tunnel", "Tunnel" }, { "id-wave", "Welle" } });
    // add() below takes the scene chosen in this box, so the first scene must already be selected
    // by setScenes.
    ASSERT_EQ (a.sceneBox().getSelectedItemIndex(), 0);

    a.add();
    EXPECT_EQ (panel.getNumRows(), 1);
    EXPECT_EQ (panel.rowText (0), "1. Tunnel  (8 Takte)");
    EXPECT_EQ (a.playlistBox().getSelectedRow(), 0);
    ASSERT_EQ (published.count, 1);
    ASSERT_EQ (published.last.items.size(), 1u);
    const auto& item = published.last.items[0];
    EXPECT_EQ (item.sceneId, "id-tunnel");
    EXPECT_EQ (item.label, "Tunnel");
    EXPECT_EQ (item.duration, 8.0);
    EXPECT_EQ (item.unit, 2);
    // The values a new item starts with: 8 of unit 2, which the row text shows as "Takte", and
    // transition 1.
    EXPECT_EQ (item.transition, 1);

    // Duration and unit edit the selected row and publish.
    a.durationSlider().setValue (4.5, juce::sendNotificationSync);
    a.unitBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (panel.rowText (0), "1. Tunnel  (4.5 Sekunden)");
    EXPECT_EQ (published.last.items[0].duration, 4.5);
    EXPECT_EQ (published.last.items[0].unit, 0);
    a.modeBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (published.last.mode, 0);
    // One publication for the added scene and one each for duration, unit and mode: 1 + 3 = 4. A
    // control that published twice, or a selection change that published, would show up here.
    EXPECT_EQ (published.count, 4);
}

TEST (LivePanel, MovesSwapNeighboursAndEdgesAndEmptySelectionsDoNothing)
{
    // The selection is the row before the action, -1 for none. selectedAfter is compared for the
    // two moves and not for a removal.
    struct Case
    {
        const char* name;
        int selected;
        char action; // u up, d down, r remove
        const char* order;
        int selectedAfter;
        bool publishes;
    };
    // Each case starts from P,Q,R. Moving row 1 up swaps Q with P and gives Q,P,R, and the
    // selection goes along to row 0, so a repeated press keeps moving the same item. At an edge
    // neither the order nor the selection changes and nothing is published.
    const Case cases[] = {
        { "up from the middle", 1, 'u', "Q,P,R", 0, true },
        { "up from the top", 0, 'u', "P,Q,R", 0, false },
        { "down from the middle", 1, 'd', "P,R,Q", 2, true },
        { "down from the bottom", 2, 'd', "P,Q,R", 2, false },
        { "remove the middle", 1, 'r', "P,R", -1, true },
        { "remove without selection", -1, 'r', "P,Q,R", -1, false },
        { "up without selection", -1, 'u', "P,Q,R", -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VfxLivePanel panel;
        LivePanelTestAccess a{ panel };
        panel.setSize (300, 500);
        panel.setScenes ({ { "p", "P" }, { "q", "Q" }, { "r", "R" } });
        for (int i = 0; i < 3; ++i)
        {
            a.sceneBox().setSelectedItemIndex (i, juce::dontSendNotification);
            a.add();
        }
        // Adding selects the new row, as the test above shows, so the cases without a selection
        // have to clear it explicitly.
        if (c.selected >= 0)
            a.playlistBox().selectRow (c.selected);
        else
            a.playlistBox().deselectAllRows();
        // Attached after the three additions, so that the count holds the tested action alone.
        Published published (panel);

        if (c.action == 'u')
            a.up();
        else if (c.action == 'd')
            a.down();
        else
            a.remove();
        EXPECT_EQ (labels (a.playlist()), c.order);
        EXPECT_EQ (published.count, c.publishes ? 1 : 0);
        if (c.publishes)
            EXPECT_EQ (labels (published.last), c.order);
        if (c.action != 'r')
            EXPECT_EQ (a.playlistBox().getSelectedRow(), c.selectedAfter);
    }
}

TEST (LivePanel, CueButtonsCallWithTheirSceneAndFillColumnsByWidth)
{
    // The cells share the panel width less 18: 400 gives 382 / 3 = 127 with the remainder dropped,
    // and 250 gives a single column of 232, as two of 116 would be too narrow. At 130 the 112 left
    // is narrower still, yet one column remains.
    struct Case
    {
        int panelWidth;
        int columns;
        int cellWidth;
    };
    for (const auto& c : { Case{ 250, 1, 232 }, Case{ 400, 3, 127 }, Case{ 130, 1, 112 } })
    {
        SCOPED_TRACE (c.panelWidth);
        VfxLivePanel panel;
        LivePanelTestAccess a{ panel };
        panel.setSize (c.panelWidth, 600);
        panel.setScenes ({ { "a", "A" }, { "b", "B" }, { "c", "C" }, { "d", "D" } });
        ASSERT_EQ (a.cueButtons().size(), 4);
        EXPECT_EQ (a.cueViewport().getWidth(), c.panelWidth - 12);
        for (int k = 0; k < 4; ++k)
        {
            // Each button sits 2 pixels inside its cell on every side. With three columns of 127,
            // button 3 starts the second line at x = 2, y = 32 and is 123 wide and 26 high.
            const auto bounds = a.cueButtons()[k]->getBounds();
            EXPECT_EQ (bounds.getX(), (k % c.columns) * c.cellWidth + 2) << k;
            EXPECT_EQ (bounds.getY(), (k / c.columns) * 30 + 2) << k;
            EXPECT_EQ (bounds.getWidth(), c.cellWidth - 4);
            EXPECT_EQ (bounds.getHeight(), 26);
        }
    }

    VfxLivePanel panel;
    LivePanelTestAccess a{ panel };
    juce::StringArray cued;
    panel.onCue = [&] (const juce::String& id) { cued.add (id); };
    panel.setScenes ({ { "a", "A" }, { "b", "B" } });
    // Pressed in reverse order, so "b,a" shows that each button passes its own scene's id and not
    // the last one or a running position.
    a.cueButtons()[1]->onClick();
    a.cueButtons()[0]->onClick();
    EXPECT_EQ (cued.joinIntoString (","), "b,a");
    EXPECT_EQ (a.cueButtons()[0]->getButtonText(), "A");
}

TEST (LivePanel, TheRunningRowKeepsItsStrongerHighlightWhenSelected)
{
    struct Case
    {
        const char* name;
        int current;
        bool selected;
        int alpha;
    };
    // The two highlights do not add up: a row that is both running and selected has the same alpha
    // 0x47 as one that is just running. Current index 1 lies past the single item, so there row 0
    // is not the running one.
    const Case cases[] = {
        { "running and selected", 0, true, 0x47 },
        { "running", 0, false, 0x47 },
        { "selected", 1, true, 0x26 },
        { "neither", 1, false, 0 },
    };
    VfxLivePanel panel;
    LivePanelTestAccess a{ panel };
    panel.setScenes ({ { "a", "A" } });
    a.add();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setCurrentIndex (c.current);
        // A new transparent image for each case, so the alpha read back is that of the highlight
        // fill itself, with nothing left from the case before.
        juce::Image row (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (row);
        panel.paintListBoxItem (0, g, 200, 20, c.selected);
        EXPECT_EQ (row.getPixelAt (2, 10).getAlpha(), c.alpha);
    }

    // Rows outside the playlist paint nothing.
    juce::Image empty (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (empty);
    // Passed as selected on purpose: row 3 of a playlist with one item must not even get the
    // selection fill.
    panel.paintListBoxItem (3, g, 200, 20, true);
    EXPECT_EQ (empty.getPixelAt (2, 10).getAlpha(), 0);
}
