/*
 * Computes the main window's rectangles by cutting pieces off a shrinking remainder: the bars at
 * top and bottom, the strip, the effects row, then library and splitter from below, with the decks
 * and mixer sharing what is left. A first pass settles the strip and library heights from the
 * input. If the mixer comes out too low, compute runs the same pass again with a lower strip and
 * the library height held fixed. Nothing is kept between calls, so equal input gives equal output.
 */
#include "app/MainLayout.h"

#include <optional>

namespace mainlayout
{
namespace
{
using Rect = juce::Rectangle<int>;

// Clamps the amount to what is left, so a tiny window yields empty rectangles and not negative
// heights.
Rect takeTop (Rect& r, int amount)
{
    return r.removeFromTop (juce::jlimit (0, r.getHeight(), amount));
}

Rect takeBottom (Rect& r, int amount)
{
    return r.removeFromBottom (juce::jlimit (0, r.getHeight(), amount));
}
} // namespace

// The preferred height follows h within fixed bounds, while minimum and maximum are constants per
// mode. For two decks in normal mode, h 800 prefers 400, and h 1000 is held at 435.
DeckAreaLimits deckAreaLimits (int h, int deckView, bool lowResource)
{
    if (deckView == 2)
        return lowResource ? DeckAreaLimits{ juce::jlimit (350, 370, h * 50 / 100), 350, 370 }
                           : DeckAreaLimits{ juce::jlimit (370, 435, h / 2), 370, 435 };
    return lowResource ? DeckAreaLimits{ juce::jlimit (420, 480, h * 65 / 100), 402, 480 }
                       : DeckAreaLimits{ juce::jlimit (520, 660, h * 62 / 100), 562, 722 };
}

// Takes a sixth of the available height, kept between the smallest and largest rows. For four
// decks in normal mode the bounds are 192 and 416, so 1018 available gives 169, raised to 192.
int stripHeight (int available, int deckView, bool lowResource)
{
    const int n = deckView == 2 ? 2 : 4;
    const int perDeck =
        lowResource ? stripRowHeightLowResource : (n == 2 ? stripRowHeight2 : stripRowHeight4);
    const int minimum = n * perDeck + stripExtra;
    const int maximum = n * stripRowMaxHeight + stripExtra;
    const int share = available / stripShareDivisor;
    const int s = share < minimum ? minimum : juce::jmin (share, maximum);
    // The row minimum can exceed a very small window, so the available height has the last word.
    return juce::jlimit (0, juce::jmax (0, available), s);
}

// Both views come to 112: two rows of 48 or four of 24, plus 16.
int compactStripHeight (int deckView)
{
    const int n = deckView == 2 ? 2 : 4;
    return n * (n == 2 ? stripCompactRowHeight2 : stripCompactRowHeight4) + stripExtra;
}

int leastStripHeight (int deckView)
{
    return (deckView == 2 ? 2 : 4) * stripLeastRowHeight + stripExtra;
}

// Example: 23 percent of 1276 is 293, raised to 300; 1916 gives 440, cut to 380.
int mixerWidth (int contentWidth)
{
    return juce::jlimit (mixerMinWidth, mixerMaxWidth, contentWidth * mixerPercent / 100);
}

namespace
{
// The layout with the strip and the library at their own heights, or at these when given.
Result computeWith (const Input& in, std::optional<int> stripOverride, std::optional<int> libraryOverride)
{
    Result out;
    const int view = in.deckView == 2 ? 2 : 4;
    const int w = juce::jmax (0, in.width);
    Rect rest (0, 0, w, juce::jmax (0, in.height));

    out.statusBar = takeTop (rest, statusBarHeight);
    out.footer = takeBottom (rest, footerHeight);
    const int r = rest.getHeight();
    out.availableHeight = r;
    out.overlayArea = Rect (0, out.statusBar.getHeight(), juce::jmax (0, w - overlayRightMargin), r);

    // Below the strip: the content inset, the effects row and its gap.
    const int fixedBelowStrip = 2 * contentInset + effectsRowHeight + gap;
    const int rowsHeight = in.tabDepth + libraryRowsExtra;
    int s = stripHeight (r, view, in.lowResource);
    {
        // In a small window the strip gives height first, so that the decks keep what they
        // can and the library still shows its rows.
        const int hWithStrip = r - s - fixedBelowStrip;
        const int minimum = deckAreaLimits (hWithStrip, view, in.lowResource).minimum;
        const int shownLibrary =
            in.libraryHeight > 0 ? juce::jlimit (in.tabDepth + libraryMinExtra, rowsHeight, in.libraryHeight)
                                 : rowsHeight;
        // For 1280 by 720, four decks, normal mode and no chosen library height, 394 remain below
        // a strip of 192. Needed are 562 + 8 + 170 = 740, so 346 are missing and the strip drops
        // to its compact 112.
        const int deficit = minimum + splitterHeight + shownLibrary - hWithStrip;
        if (!in.libraryCollapsed && deficit > 0)
            s = juce::jlimit (0, juce::jmax (0, r),
                              juce::jmax (juce::jmin (s, compactStripHeight (view)), s - deficit));
    }
    if (stripOverride.has_value())
        s = juce::jlimit (0, juce::jmax (0, r), *stripOverride);
    out.strip = takeTop (rest, s);

    out.content = Rect (contentInset, out.statusBar.getHeight() + s + contentInset,
                        juce::jmax (0, w - 2 * contentInset), juce::jmax (0, r - s - 2 * contentInset));
    const int contentWidth = out.content.getWidth();
    auto area = out.content;
    out.effectsRow = takeTop (area, effectsRowHeight);
    takeTop (area, gap);
    const int h = area.getHeight();

    const auto limits = deckAreaLimits (h, view, in.lowResource);
    out.minLibraryHeight = in.tabDepth + libraryMinExtra;
    // The decks give height below their minimum before the library hides its rows.
    out.maxLibraryHeight = juce::jmax (out.minLibraryHeight, juce::jmin (rowsHeight, h - splitterHeight),
                                       h - limits.minimum - splitterHeight);

    out.libraryHeight = in.libraryHeight;
    // Cuts a height stored for a larger window, only on the first layout; the result carries it
    // back to the caller.
    if (in.firstLayoutPending && r - splitterHeight > 0 && out.libraryHeight > r - splitterHeight)
        out.libraryHeight = r - splitterHeight;

    int l = 0;
    if (in.libraryCollapsed)
        l = in.tabDepth;
    else if (out.libraryHeight > 0)
        l = juce::jmin (juce::jmax (out.libraryHeight, out.minLibraryHeight), out.maxLibraryHeight);
    else
        l = juce::jmin (juce::jmax (juce::jmin (in.tabDepth + libraryDefaultExtra,
                                                h - limits.preferred - libraryDefaultSpare),
                                    out.minLibraryHeight, rowsHeight),
                        out.maxLibraryHeight);
    // Height the decks cannot use goes to the library: with h 1200, library 300 and a deck maximum
    // of 722, the surplus of 170 makes it 470.
    if (!in.libraryCollapsed && h - l - splitterHeight > limits.maximum)
        l += h - l - splitterHeight - limits.maximum;
    if (libraryOverride.has_value())
        l = *libraryOverride;
    // Applies to every path above, including the collapsed and the fixed height, neither of which
    // was checked against h.
    l = juce::jlimit (0, juce::jmax (0, h), l);

    out.library = takeBottom (area, l);
    out.splitter = takeBottom (area, splitterHeight);
    out.deckArea = area;
    const int d = area.getHeight();

    const int mixer = mixerWidth (contentWidth);
    // The columns share what the mixer leaves; an odd pixel ends up in the right one, which takes
    // the remainder.
    const int leftWidth = juce::jmin (contentWidth, (contentWidth - mixer) / 2);
    auto left = area.removeFromLeft (juce::jmax (0, leftWidth));
    out.mixer = area.removeFromLeft (juce::jlimit (0, area.getWidth(), mixer));
    auto right = area;
    left.removeFromRight (juce::jmin (gap, left.getWidth()));
    right.removeFromLeft (juce::jmin (gap, right.getWidth()));

    if (view == 4)
    {
        auto split = [d] (Rect column, Rect& upper, Rect& lower)
        {
            // For d 296 both decks get 147 with a gap of 2. The lower one is aligned to the
            // bottom, so with an odd d the spare pixel widens the gap.
            const int upperHeight = juce::jmax (0, juce::jmin (d, (d - gap) / 2));
            const int lowerHeight = juce::jmax (0, juce::jmin ((d - gap) / 2, d - upperHeight));
            upper = column.withHeight (upperHeight);
            lower = column.withTop (column.getBottom() - lowerHeight);
        };
        split (left, out.decks[0], out.decks[2]);
        split (right, out.decks[1], out.decks[3]);
    }
    else
    {
        out.decks[0] = left;
        out.decks[1] = right;
    }

    auto row = out.effectsRow;
    const int rackWidth = juce::jmax (0, (contentWidth - (numRacks - 1) * gap) / numRacks);
    for (int i = 0; i < numRacks; ++i)
    {
        // The last rack takes the rounding remainder: at content width 1276 four racks get 253 and
        // the last 256, flush with the right edge.
        if (i == numRacks - 1)
            out.racks[(size_t)i] = row;
        else
        {
            out.racks[(size_t)i] = row.removeFromLeft (juce::jmin (rackWidth, row.getWidth()));
            row.removeFromLeft (juce::jmin (gap, row.getWidth()));
        }
    }

    const int libraryWidth = contentWidth - juce::jmin (libraryRightInset, contentWidth);
    out.splitter = out.splitter.withX (contentInset).withWidth (libraryWidth);
    out.library = out.library.withX (contentInset).withWidth (libraryWidth);
    return out;
}
} // namespace

Result compute (const Input& in)
{
    auto out = computeWith (in, std::nullopt, std::nullopt);
    // A mixer too low for its channel faders' travel takes the height from the strip, down to its
    // least rows; the library and the effects row keep theirs, and the decks beside the mixer get
    // the same.
    const int missing = in.mixerMinHeight - out.mixer.getHeight();
    const int strip = out.strip.getHeight();
    // A strip already below its least rows is never enlarged here, and the second pass is then
    // skipped.
    const int least = juce::jmin (strip, leastStripHeight (in.deckView));
    if (missing > 0 && strip > least)
        out = computeWith (in, juce::jmax (least, strip - missing), out.library.getHeight());
    return out;
}
} // namespace mainlayout
