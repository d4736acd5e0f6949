// The show timeline strip: where clicks land (nodes, gaps, the "+" tile, above and below the
// blocks) and what it paints for the selected, playing and numbered nodes.

#include "settings/ThemeManager.h"
#include "vfx/workspace/VfxShowTimelineStrip.h"

#include <gtest/gtest.h>

using vfx::VfxShowTimelineStrip;

namespace
{
// Feeds hand-made mouse releases straight to a timeline strip and records its callbacks as words
// in one list, so a test can compare both which callbacks ran and in what order. Painting is
// checked through single pixels of a snapshot. The strip reads the fixture's show through a
// pointer, and each test starts with five default nodes in a strip 1400 wide, enough for the "+"
// tile that ends at x 1135.
struct Strip : ::testing::Test
{
    void SetUp() override
    {
        show.items.resize (5);
        strip.getShow = [this] { return &show; };
        strip.onNodeClicked = [this] (int i) { calls.add ("node " + juce::String (i)); };
        strip.onAddClicked = [this] { calls.add ("add"); };
        strip.onNodeDoubleClicked = [this] { calls.add ("double"); };
        strip.setSize (1400, 120);
    }

    void click (int x, int y, int clicks = 1)
    {
        // The position is in the strip's own coordinates, because the strip is passed as the
        // event's component.
        const auto at = juce::Point<float> ((float)x, (float)y);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip,
                                  &strip, now, at, now, clicks, false);
        strip.mouseUp (e);
    }

    juce::Colour pixel (int x, int y)
    {
        // Each call paints the whole strip anew, so a changed index or theme colour shows without
        // a repaint request.
        return strip.createComponentSnapshot (strip.getLocalBounds()).getPixelAt (x, y);
    }

    // Declared before the strip, so it outlives the strip that points to it.
    vfx::VfxPlaylist show;
    VfxShowTimelineStrip strip;
    juce::StringArray calls;
};
} // namespace

TEST_F (Strip, ClicksLandOnNodesTheAddTileOrNothing)
{
    struct Case
    {
        // Cases sit on both sides of an edge: node 0 covers x 8 to 191, the gap runs from 192 to
        // 217, and node 1 starts at 218.
        int x, y;
        juce::String call; // empty: nothing
        int selected;
    };
    // Height 120: blocks of 108 from y 6; node i at x 8 + 210 i, 184 wide; "+" at 8 + 210 * 5.
    const Case cases[] = {
        { 8, 6, "node 0", 0 },    { 191, 113, "node 0", 0 }, { 192, 60, {}, -1 },     { 217, 60, {}, -1 },
        { 218, 60, "node 1", 1 }, { 850, 60, "node 4", 4 },  { 1058, 60, "add", -1 }, { 1135, 60, "add", -1 },
        { 1136, 60, {}, -1 },     { 100, 5, {}, -1 },        { 100, 114, {}, -1 },    { 7, 60, {}, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        calls.clear();
        // Cleared for each case, so an index left by the previous hit cannot pass for this one.
        strip.selectedIndex = -1;
        click (c.x, c.y);
        EXPECT_EQ (calls.joinIntoString ("|"), c.call);
        EXPECT_EQ (strip.selectedIndex, c.selected);
    }
}

TEST_F (Strip, ADoubleClickCallsTheNodeOnBothReleasesAndOpensOnTheSecond)
{
    click (300, 60, 1);
    click (300, 60, 2);
    EXPECT_EQ (calls.joinIntoString ("|"), "node 1|node 1|double");
}

TEST_F (Strip, WithoutAShowOnlyTheAddTileAnswersAtTheStart)
{
    strip.getShow = nullptr;
    click (20, 60);
    click (300, 60);
    EXPECT_EQ (calls.joinIntoString ("|"), "add");
    // A callback that returns null must act like an unset one: with no nodes, the "+" tile moves
    // to x 8, where the click at 20 lands.
    strip.getShow = [] { return static_cast<const vfx::VfxPlaylist*> (nullptr); };
    click (20, 60);
    EXPECT_EQ (calls.joinIntoString ("|"), "add|add");
}

TEST_F (Strip, ALowStripKeeps92PixelBlocksAboveItsTop)
{
    strip.setSize (600, 80);
    EXPECT_EQ (strip.blockHeight(), 92);
    // The block is centred: (80 - 92) / 2 = -6, so a click at y 0 is already inside it.
    EXPECT_EQ (strip.blockTop(), -6);
    click (100, 0);
    EXPECT_EQ (calls.joinIntoString ("|"), "node 0");
}

TEST_F (Strip, FramesShowPlayingBeforeSelectedAndAccentsRepeatEveryFourNodes)
{
    // The theme colours are shared by the whole process. They are read here before the test sets
    // its own, and the destructor puts them back however the test ends.
    struct Restore
    {
        std::uint32_t ready = theme::statusReady.load(), a = theme::deckA.load(), b = theme::deckB.load();
        ~Restore()
        {
            theme::statusReady.store (ready);
            theme::deckA.store (a);
            theme::deckB.store (b);
        }
    } restore;
    theme::set (theme::statusReady, juce::Colour (0xff00ff00));
    theme::set (theme::deckA, juce::Colour (0xffff0000));
    theme::set (theme::deckB, juce::Colour (0xff0000ff));
    strip.selectedIndex = 4;
    // The left frame edge of node i sits at x 8 + 210 i; the corner radius keeps mid-height clear.
    const auto frame = [&] (int node) { return pixel (8 + 210 * node, 60); };
    EXPECT_EQ (frame (4), juce::Colour (0xffff0000)); // fifth node: deck A again
    strip.playingIndex = 4;
    EXPECT_EQ (frame (4), juce::Colour (0xff00ff00)); // playing wins over selected
    strip.selectedIndex = 1;
    strip.playingIndex = -1;
    EXPECT_EQ (frame (1), juce::Colour (0xff0000ff));
    EXPECT_NE (frame (0), juce::Colour (0xffff0000)); // not selected: the subtle border
}
