#pragma once

// Where every panel of the main window goes for one window size, deck view and library height.
// Pure integer arithmetic, so that the layout can be checked without a window; the main
// component applies the result to its panels.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace mainlayout
{
constexpr int statusBarHeight = 38;
constexpr int footerHeight = 24;
constexpr int overlayRightMargin = 14;
constexpr int stripRowHeight2 = 72;
constexpr int stripRowHeight4 = 44;
constexpr int stripRowHeightLowResource = 36;
constexpr int stripRowMaxHeight = 100;
constexpr int stripExtra = 16;
constexpr int stripShareDivisor = 6;
constexpr int contentInset = 2;
constexpr int effectsRowHeight = 66;
constexpr int gap = 2;
constexpr int splitterHeight = 8;
constexpr int libraryMinExtra = 60;
// Below the tab bar: the library's margins, toolbar and gap (56), its table header (28), two
// rows and the horizontal scroll bar of a narrow table (8). The library shows at least that
// much by default, also in the smallest window.
constexpr int libraryRowsExtra = 144;
// A strip too high to leave the decks their minimum and the library its rows gives up height
// first, down to these rows per deck.
constexpr int stripCompactRowHeight2 = 48;
constexpr int stripCompactRowHeight4 = 24;
// When the mixer still lacks the height for its channel faders' travel, the strip gives more,
// down to these rows per deck.
constexpr int stripLeastRowHeight = 16;
constexpr int libraryDefaultExtra = 274;
constexpr int libraryDefaultSpare = 10;
constexpr int libraryRightInset = 12;
constexpr int mixerPercent = 23;
constexpr int mixerMinWidth = 300;
constexpr int mixerMaxWidth = 380;
constexpr int numRacks = 5;
constexpr int numDecks = 4;
constexpr int defaultTabDepth = 26;

struct Input
{
    int width = 0;
    int height = 0;
    int deckView = 4; // anything but 2 counts as 4
    bool lowResource = false;
    int tabDepth = defaultTabDepth;
    int libraryHeight = 0; // the user's choice; 0 or less: none yet
    bool libraryCollapsed = false;
    bool firstLayoutPending = false;
    // The height the mixer needs for its channel faders' travel; 0: none.
    int mixerMinHeight = 0;
};

struct Result
{
    juce::Rectangle<int> statusBar, footer, strip, content, effectsRow, deckArea, mixer, splitter, library,
        overlayArea;
    std::array<juce::Rectangle<int>, numRacks> racks;
    std::array<juce::Rectangle<int>, numDecks> decks; // decks 3 and 4 unset in the 2-deck view
    int availableHeight = 0;
    int maxLibraryHeight = 0;
    int minLibraryHeight = 0;
    int libraryHeight = 0; // the library height field after the first-layout cut
};

struct DeckAreaLimits
{
    int preferred, minimum, maximum;
};

DeckAreaLimits deckAreaLimits (int h, int deckView, bool lowResource);
int stripHeight (int available, int deckView, bool lowResource);
int compactStripHeight (int deckView);
int leastStripHeight (int deckView);
int mixerWidth (int contentWidth);
Result compute (const Input& in);
} // namespace mainlayout
