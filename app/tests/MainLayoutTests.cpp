#include "app/MainLayout.h"

#include <gtest/gtest.h>

namespace
{
struct LayoutCase
{
    int width, height, deckView;
    bool lowResource;
    // expected: strip, library, deck area, mixer, left deck width, upper deck, lower deck (0: none),
    // rack width, last rack width, maximum library height
    int strip, library, deckArea, mixer, deckWidth, upper, lower, rack, lastRack, maxLibrary;
};

// Worked out by hand from the layout rules; 1440 x 900 with two decks is the documented example.
// Where the decks' minimum and the library's two rows (170 px) do not both fit, the strip gives
// height first, down to its compact rows (112 px), and the decks give the rest.
const LayoutCase layoutCases[] = {
    { 1280, 800, 2, false, 118, 170, 370, 300, 486, 370, 0, 253, 256, 170 },
    { 1280, 800, 2, true, 123, 183, 352, 300, 486, 352, 0, 253, 256, 185 },
    { 1280, 800, 4, false, 112, 170, 376, 300, 486, 187, 187, 253, 256, 170 },
    { 1280, 800, 4, true, 112, 170, 376, 300, 486, 187, 187, 253, 256, 170 },
    { 1440, 900, 2, false, 160, 226, 372, 330, 551, 372, 0, 285, 288, 228 },
    { 1440, 900, 2, true, 139, 267, 352, 330, 551, 352, 0, 285, 288, 269 },
    { 1440, 900, 4, false, 112, 170, 476, 330, 551, 237, 237, 285, 288, 170 },
    { 1440, 900, 4, true, 160, 176, 422, 330, 551, 210, 210, 285, 288, 196 },
    { 3840, 2160, 2, false, 216, 1367, 435, 380, 1726, 435, 0, 765, 768, 1432 },
    { 3840, 2160, 2, true, 216, 1432, 370, 380, 1726, 370, 0, 765, 768, 1452 },
    { 3840, 2160, 4, false, 349, 947, 722, 380, 1726, 360, 360, 765, 768, 1107 },
    { 3840, 2160, 4, true, 349, 1189, 480, 380, 1726, 239, 239, 765, 768, 1267 },
};
} // namespace

TEST (MainLayout, RectanglesForTwoAndFourDecksAtSeveralSizes)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " decks " +
                      juce::String (c.deckView) + (c.lowResource ? " low-resource" : ""));
        mainlayout::Input in;
        in.width = c.width;
        in.height = c.height;
        in.deckView = c.deckView;
        in.lowResource = c.lowResource;
        const auto r = mainlayout::compute (in);

        const int contentWidth = c.width - 4;
        EXPECT_EQ (r.statusBar, juce::Rectangle<int> (0, 0, c.width, 38));
        EXPECT_EQ (r.footer, juce::Rectangle<int> (0, c.height - 24, c.width, 24));
        EXPECT_EQ (r.availableHeight, c.height - 62);
        EXPECT_EQ (r.overlayArea, juce::Rectangle<int> (0, 38, c.width - 14, c.height - 62));
        EXPECT_EQ (r.strip, juce::Rectangle<int> (0, 38, c.width, c.strip));
        EXPECT_EQ (r.content,
                   juce::Rectangle<int> (2, 38 + c.strip + 2, contentWidth, c.height - 62 - c.strip - 4));
        EXPECT_EQ (r.effectsRow, r.content.withHeight (66));
        EXPECT_EQ (r.maxLibraryHeight, c.maxLibrary);

        EXPECT_EQ (r.library.getHeight(), c.library);
        EXPECT_EQ (r.library.getBottom(), r.content.getBottom());
        EXPECT_EQ (r.library.getX(), 2);
        EXPECT_EQ (r.library.getWidth(), contentWidth - 12);
        EXPECT_EQ (r.splitter, juce::Rectangle<int> (2, r.library.getY() - 8, contentWidth - 12, 8));
        EXPECT_EQ (r.deckArea.getHeight(), c.deckArea);
        EXPECT_EQ (r.deckArea.getY(), r.effectsRow.getBottom() + 2);

        EXPECT_EQ (r.mixer,
                   juce::Rectangle<int> (2 + c.deckWidth + 2, r.deckArea.getY(), c.mixer, c.deckArea));
        EXPECT_EQ (r.decks[0].getWidth(), c.deckWidth);
        EXPECT_EQ (r.decks[0].getX(), 2);
        EXPECT_EQ (r.decks[1].getX(), r.mixer.getRight() + 2);
        EXPECT_EQ (r.decks[1].getRight(), r.content.getRight());
        EXPECT_EQ (r.decks[0].getHeight(), c.upper);
        EXPECT_EQ (r.decks[1].getHeight(), c.upper);
        EXPECT_EQ (r.decks[0].getY(), r.deckArea.getY());
        if (c.deckView == 4)
        {
            EXPECT_EQ (r.decks[2].getHeight(), c.lower);
            EXPECT_EQ (r.decks[3].getHeight(), c.lower);
            EXPECT_EQ (r.decks[2].getBottom(), r.deckArea.getBottom());
            EXPECT_EQ (r.decks[2].getX(), r.decks[0].getX());
            EXPECT_EQ (r.decks[3].getX(), r.decks[1].getX());
        }
        else
        {
            EXPECT_TRUE (r.decks[2].isEmpty());
            EXPECT_TRUE (r.decks[3].isEmpty());
        }

        for (int i = 0; i < mainlayout::numRacks; ++i)
        {
            const auto& rack = r.racks[(size_t)i];
            EXPECT_EQ (rack.getX(), 2 + i * (c.rack + 2));
            EXPECT_EQ (rack.getWidth(), i == 4 ? c.lastRack : c.rack);
            EXPECT_EQ (rack.getY(), r.content.getY());
            EXPECT_EQ (rack.getHeight(), 66);
        }
    }
}

TEST (MainLayout, ComponentTooLowGivesEmptyPanelsNeverNegative)
{
    for (const int height : { 0, 10, 40, 62, 100, 300 })
        for (const int view : { 2, 4 })
        {
            mainlayout::Input in;
            in.width = 200;
            in.height = height;
            in.deckView = view;
            in.libraryHeight = 500;
            const auto r = mainlayout::compute (in);
            for (const auto& rect : { r.statusBar, r.footer, r.strip, r.content, r.effectsRow, r.deckArea,
                                      r.mixer, r.splitter, r.library, r.decks[0], r.decks[1], r.racks[4] })
            {
                EXPECT_GE (rect.getHeight(), 0) << height;
                EXPECT_GE (rect.getWidth(), 0) << height;
            }
            EXPECT_EQ (r.statusBar.getHeight(), juce::jmin (height, 38));
            EXPECT_LE (r.footer.getBottom(), juce::jmax (height, 38));
        }
}

TEST (MainLayout, MixerWidthFollowsTheContentWidth)
{
    EXPECT_EQ (mainlayout::mixerWidth (1308), 300);
    EXPECT_EQ (mainlayout::mixerWidth (1309), 301);
    EXPECT_EQ (mainlayout::mixerWidth (1500), 345);
    EXPECT_EQ (mainlayout::mixerWidth (1652), 379);
    EXPECT_EQ (mainlayout::mixerWidth (1653), 380);
    EXPECT_EQ (mainlayout::mixerWidth (5000), 380);
}

TEST (MainLayout, LibraryHeightChoices)
{
    mainlayout::Input in;
    in.width = 1440;
    in.height = 900;
    in.deckView = 2;

    in.libraryCollapsed = true;
    auto r = mainlayout::compute (in);
    EXPECT_EQ (r.library.getHeight(), 26);
    EXPECT_EQ (r.deckArea.getHeight(), 606 - 26 - 8); // collapsed: the decks take the rest
    EXPECT_EQ (r.splitter.getHeight(), 8);

    in.libraryCollapsed = false;
    in.libraryHeight = 40; // below tab depth + 60
    r = mainlayout::compute (in);
    // Raised to 86, then grown by what the deck area would have above its maximum of 435.
    EXPECT_EQ (r.library.getHeight(), 606 - 8 - 435);

    in.libraryHeight = 700; // above the maximum: the layout caps it, the field keeps it for the overlay
    r = mainlayout::compute (in);
    EXPECT_EQ (r.library.getHeight(), 228);
    EXPECT_EQ (r.libraryHeight, 700);

    in.firstLayoutPending = true; // the first layout cuts it to the available height - 8
    in.libraryHeight = 2000;
    r = mainlayout::compute (in);
    EXPECT_EQ (r.libraryHeight, 838 - 8);
    in.firstLayoutPending = false;
    r = mainlayout::compute (in);
    EXPECT_EQ (r.libraryHeight, 2000);
}

TEST (MainLayout, ACollapsedOrLowLibraryLeavesTheStripItsRows)
{
    mainlayout::Input in;
    in.width = 1280;
    in.height = 800;
    in.deckView = 4;

    in.libraryCollapsed = true;
    auto r = mainlayout::compute (in);
    EXPECT_EQ (r.strip.getHeight(), 192);
    EXPECT_EQ (r.library.getHeight(), 26);

    // A library the user made low asks the strip for as much as it needs and no more.
    in.libraryCollapsed = false;
    in.libraryHeight = 150;
    in.deckView = 2;
    r = mainlayout::compute (in);
    EXPECT_EQ (r.library.getHeight(), 150);
    EXPECT_EQ (r.strip.getHeight(), 160 - 22);
    EXPECT_EQ (r.deckArea.getHeight(), 370);
    in.libraryHeight = 100;
    r = mainlayout::compute (in);
    EXPECT_EQ (r.strip.getHeight(), 160);
}

TEST (MainLayout, FourDeckColumnsAreSeparatedByTwoPixels)
{
    for (const int height : { 900, 1000, 1200, 1600 })
    {
        mainlayout::Input in;
        in.width = 1600;
        in.height = height;
        in.deckView = 4;
        const auto r = mainlayout::compute (in);
        if (r.deckArea.getHeight() % 2 == 0)
        {
            EXPECT_EQ (r.decks[2].getY() - r.decks[0].getBottom(), 2) << height;
            EXPECT_EQ (r.decks[3].getY() - r.decks[1].getBottom(), 2) << height;
        }
        EXPECT_LE (r.decks[2].getBottom(), r.deckArea.getBottom());
    }
}

// A mixer short of the height its channel faders need takes it from the strip, down to the strip's
// least rows and no further; the library keeps its two rows and the effects row its height. A
// mixer with the height it needs leaves the layout as it was.
TEST (MainLayout, AMixerShortOfItsFaderHeightTakesItFromTheStrip)
{
    struct Case
    {
        int width, height, deckView, mixerMinHeight, strip, mixer;
    };
    // At 1280 x 770 with four decks the strip has its compact rows (112 px) and the mixer 346 px;
    // the strip's least is four rows of 16 px and its top bar (80 px).
    const Case cases[] = {
        { 1280, 770, 4, 0, 112, 346 },    { 1280, 770, 4, 346, 112, 346 }, { 1280, 770, 4, 360, 98, 360 },
        { 1280, 770, 4, 378, 80, 378 },   { 1280, 770, 4, 1000, 80, 378 }, { 1280, 770, 2, 1000, 48, 410 },
        { 3840, 2160, 4, 400, 349, 722 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " decks " +
                      juce::String (c.deckView) + " mixer needs " + juce::String (c.mixerMinHeight));
        mainlayout::Input in;
        in.width = c.width;
        in.height = c.height;
        in.deckView = c.deckView;
        const auto before = mainlayout::compute (in);
        in.mixerMinHeight = c.mixerMinHeight;
        const auto r = mainlayout::compute (in);
        EXPECT_EQ (r.strip.getHeight(), c.strip);
        EXPECT_EQ (r.mixer.getHeight(), c.mixer);
        EXPECT_EQ (r.library.getHeight(), before.library.getHeight());
        EXPECT_EQ (r.effectsRow.getHeight(), mainlayout::effectsRowHeight);
        EXPECT_EQ (r.effectsRow.getY(), r.strip.getBottom() + mainlayout::contentInset);
        EXPECT_EQ (r.library.getBottom(), before.library.getBottom());
        EXPECT_EQ (r.decks[0].getY(), r.mixer.getY());
    }
}
