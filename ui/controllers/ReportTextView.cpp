/*
 * Keeps a long text as an array of lines and turns scroll offsets, in pixels of the whole text,
 * into the few lines to draw and the character under the mouse. A change of text, font or size
 * goes through updateScrollBars(), which settles which bars show; getTextArea() then reads their
 * visibility, and painting, hit testing and paging build on that rectangle. The scroll bars hold
 * the scroll position, so wheel, keys and dragging all move a bar, whose callback repaints. The
 * line array holds at least one line, which the clamps to lines.size() - 1 and the reads of the
 * last line rely on. Widths are measured ahead of the bar layout, since the layout uses the stored
 * result.
 */
#include "ui/controllers/ReportTextView.h"

#include "ui/controllers/ControllerPageStyle.h"
#include "ui/look/OutsideText.h"

#include <algorithm>
#include <cmath>

namespace
{
// The widest line is measured among this many of the longest by characters; the scroll range
// needs no more than that, and measuring every line of a long report would cost its whole text.
constexpr int measuredLongestLines = 16;
constexpr float defaultFontHeight = 12.0f;

// Beyond letters and digits, the characters that hold identifiers, file names and decimals
// together, so a double-click on "1.25" takes all of it.
bool isWordCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.';
}
} // namespace

ReportTextView::ReportTextView() : font (controllerpages::codeFont (defaultFontHeight))
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    // The colours are read once here; a later change of look and feel reaches the view only
    // through setColours().
    colours.background = findColour (juce::TextEditor::backgroundColourId);
    colours.text = findColour (juce::TextEditor::textColourId);
    colours.outline = findColour (juce::TextEditor::outlineColourId);
    colours.focusedOutline = findColour (juce::TextEditor::focusedOutlineColourId);
    colours.selection = findColour (juce::TextEditor::highlightColourId);
    for (auto* bar : { &verticalBar, &horizontalBar })
    {
        bar->addListener (this);
        // With auto-hide on, a bar would decide its own visibility from its range; getTextArea()
        // needs isVisible() to be just what updateScrollBars() set.
        bar->setAutoHide (false);
        addChildComponent (*bar);
    }
    // One empty line stands for no text; isEmpty() tests for exactly this state.
    lines.add ({});
    lineHeight = std::ceil (font.getHeight());
}

ReportTextView::~ReportTextView()
{
    for (auto* bar : { &verticalBar, &horizontalBar })
        bar->removeListener (this);
}

void ReportTextView::setText (const juce::String& text)
{
    lines.clearQuick();
    // Line breaks are dropped here and getText() joins with "\n", so text that came with "\r\n"
    // does not come back unchanged.
    lines.addLines (ui::OutsideText::boundedLines (text, ui::OutsideText::lineFieldChars,
                                                   ui::OutsideText::linesInSightChars)
                        .text);
    // An empty text adds no line, and the at-least-one-line rule has to be restored before
    // anything below reads the array.
    if (lines.isEmpty())
        lines.add ({});
    // The old positions may lie beyond the new lines, so they go before anything can paint or copy
    // with them.
    anchor = caret = {};
    measureWidestLine();
    updateScrollBars();
    // No notification is sent for these moves; the repaint below covers them.
    verticalBar.setCurrentRangeStart (0.0, juce::dontSendNotification);
    horizontalBar.setCurrentRangeStart (0.0, juce::dontSendNotification);
    repaint();
}

juce::String ReportTextView::getText() const
{
    return lines.joinIntoString ("\n");
}

void ReportTextView::setFont (const juce::Font& newFont)
{
    font = newFont;
    // The scroll position stays in pixels, not lines: at offset 160 the first line is 10 with a
    // height of 16, but 8 with a height of 20.
    lineHeight = std::ceil (font.getHeight());
    measureWidestLine();
    updateScrollBars();
    repaint();
}

void ReportTextView::setColours (const Colours& newColours)
{
    colours = newColours;
    repaint();
}

void ReportTextView::measureWidestLine()
{
    std::vector<std::pair<int, int>> lengths; // (characters, line)
    lengths.reserve ((size_t)lines.size());
    for (int i = 0; i < lines.size(); ++i)
        lengths.emplace_back (lines.getReference (i).length(), i);
    const auto count = std::min (lengths.size(), (size_t)measuredLongestLines);
    // Only the first count entries need sorting. With fewer lines than the limit, count is the
    // number of lines and all of them are measured.
    std::partial_sort (lengths.begin(), lengths.begin() + (std::ptrdiff_t)count, lengths.end(),
                       [] (const auto& a, const auto& b) { return a.first > b.first; });
    widestLine = 0.0f;
    for (size_t i = 0; i < count; ++i)
        widestLine = std::max (widestLine, font.getStringWidthFloat (lines.getReference (lengths[i].second)));
    // One character of room past the end of the line, where paint() also draws the mark of a
    // selected line end.
    widestLine += font.getStringWidthFloat ("M");
}

// Takes off the outline, the bars in view, then the padding: 300 x 200 with only the vertical bar
// leaves 278 x 190. The std::min calls keep a very small component from giving negative sizes.
juce::Rectangle<int> ReportTextView::getTextArea() const
{
    auto area = getLocalBounds().reduced (1);
    if (verticalBar.isVisible())
        area.removeFromRight (std::min (scrollBarThickness, area.getWidth()));
    if (horizontalBar.isVisible())
        area.removeFromBottom (std::min (scrollBarThickness, area.getHeight()));
    return area.reduced (std::min (padding, area.getWidth() / 2), std::min (padding, area.getHeight() / 2));
}

void ReportTextView::updateScrollBars()
{
    const auto inner = getLocalBounds().reduced (1);
    const double textHeight = (double)lines.size() * lineHeight;
    const double textWidth = widestLine;
    const int pad = 2 * padding;
    // Each bar takes room from the other, so the height is tested twice. With 12 lines of 16 and a
    // padding of 8 the text needs 200 and just fits an inner height of 200; if a horizontal bar is
    // needed, 188 remain and the vertical bar is needed too. The width needs no second test, as by
    // then the horizontal bar is already on.
    bool needVertical = textHeight + pad > inner.getHeight();
    const bool needHorizontal = textWidth + pad > inner.getWidth() - (needVertical ? scrollBarThickness : 0);
    if (needHorizontal && !needVertical)
        needVertical = textHeight + pad > inner.getHeight() - scrollBarThickness;
    verticalBar.setVisible (needVertical);
    horizontalBar.setVisible (needHorizontal);
    verticalBar.setBounds (inner.getRight() - scrollBarThickness, inner.getY(), scrollBarThickness,
                           std::max (0, inner.getHeight() - (needHorizontal ? scrollBarThickness : 0)));
    horizontalBar.setBounds (inner.getX(), inner.getBottom() - scrollBarThickness,
                             std::max (0, inner.getWidth() - (needVertical ? scrollBarThickness : 0)),
                             scrollBarThickness);

    // Must come after both setVisible() calls, since the area depends on which bars show.
    const auto area = getTextArea();
    verticalBar.setRangeLimits (0.0, std::max (textHeight, 1.0), juce::dontSendNotification);
    // The bar keeps the range inside its limits, so a view that grew or a text that shrank pulls
    // the old start back. The length of at least 1 covers an area with no height.
    verticalBar.setCurrentRange (verticalBar.getCurrentRangeStart(), std::max (1, area.getHeight()),
                                 juce::dontSendNotification);
    verticalBar.setSingleStepSize (lineHeight);
    horizontalBar.setRangeLimits (0.0, std::max (textWidth, 1.0), juce::dontSendNotification);
    horizontalBar.setCurrentRange (horizontalBar.getCurrentRangeStart(), std::max (1, area.getWidth()),
                                   juce::dontSendNotification);
    horizontalBar.setSingleStepSize (font.getStringWidthFloat ("M"));
}

void ReportTextView::resized()
{
    updateScrollBars();
}

void ReportTextView::scrollBarMoved (juce::ScrollBar*, double)
{
    repaint();
}

int ReportTextView::getFirstVisibleLine() const noexcept
{
    return (int)(verticalBar.getCurrentRangeStart() / lineHeight);
}

void ReportTextView::scrollToLine (int line)
{
    const auto area = getTextArea();
    const double top = verticalBar.getCurrentRangeStart();
    const double y = juce::jlimit (0, lines.size() - 1, line) * (double)lineHeight;
    if (y < top)
        verticalBar.setCurrentRangeStart (y);
    else if (y + lineHeight > top + area.getHeight())
        verticalBar.setCurrentRangeStart (y + lineHeight - area.getHeight());
}

void ReportTextView::scrollLineToTop (int line)
{
    verticalBar.setCurrentRangeStart (juce::jlimit (0, lines.size() - 1, line) * (double)lineHeight);
}

void ReportTextView::scrollBy (double pixels)
{
    verticalBar.setCurrentRangeStart (verticalBar.getCurrentRangeStart() + pixels);
}

// Gives length + 1 values whatever the typeface does; columnAt() and paint() index by column and
// depend on it.
juce::Array<float> ReportTextView::characterEdges (int line) const
{
    const auto& text = lines.getReference (line);
    juce::Array<int> glyphs;
    juce::Array<float> edges;
    font.getGlyphPositions (text, glyphs, edges);
    const int length = text.length();
    if (edges.size() != length + 1)
    {
        // A typeface that did not give one glyph per character: spread the line evenly.
        const float width = font.getStringWidthFloat (text);
        // A width of 30 over 3 characters gives 0, 10, 20, 30. An empty line gets the single edge
        // 0, without dividing by zero.
        edges.clearQuick();
        for (int i = 0; i <= length; ++i)
            edges.add (length > 0 ? width * (float)i / (float)length : 0.0f);
    }
    return edges;
}

// Picks the boundary nearest to x by comparing with the middle of each character. With edges 0, 8,
// 16, an x of 3 gives column 0, 5 gives 1 and 13 gives 2; left of the text gives 0.
int ReportTextView::columnAt (int line, float x) const
{
    const auto edges = characterEdges (line);
    for (int i = 0; i + 1 < edges.size(); ++i)
        if (x < (edges[i] + edges[i + 1]) * 0.5f)
            return i;
    return edges.size() - 1;
}

ReportTextView::Position ReportTextView::positionAt (juce::Point<int> point) const
{
    const auto area = getTextArea();
    // Adding the scroll offset turns the point into a height in the whole text, so points outside
    // the view still find their line, as a drag needs.
    const double y = point.y - area.getY() + verticalBar.getCurrentRangeStart();
    const int line = juce::jlimit (0, lines.size() - 1, (int)std::floor (y / lineHeight));
    if (y < 0.0)
        return { 0, 0 };
    // Below the last line the result is the end of the text, whatever x is, just as above the
    // first line it is the start.
    if (y >= (double)lines.size() * lineHeight)
        return { lines.size() - 1, lines.getReference (lines.size() - 1).length() };
    const auto x = (float)(point.x - area.getX() + horizontalBar.getCurrentRangeStart());
    return { line, columnAt (line, x) };
}

void ReportTextView::setSelection (Position newAnchor, Position newCaret)
{
    const auto clamp = [this] (Position p)
    {
        // The line is clamped first because the column limit is that line's length: { 99, 5 } in
        // three lines whose last has 2 characters becomes { 2, 2 }.
        p.line = juce::jlimit (0, lines.size() - 1, p.line);
        p.column = juce::jlimit (0, lines.getReference (p.line).length(), p.column);
        return p;
    };
    // The order of the two is kept even when the caret comes first, so a Shift-click or drag goes
    // on from where the selection began; getSelectionStart() and getSelectionEnd() sort them.
    anchor = clamp (newAnchor);
    caret = clamp (newCaret);
    repaint();
}

void ReportTextView::selectAll()
{
    setSelection ({ 0, 0 }, { lines.size() - 1, lines.getReference (lines.size() - 1).length() });
}

juce::String ReportTextView::getSelectedText() const
{
    if (!hasSelection())
        return {};
    const auto start = getSelectionStart(), end = getSelectionEnd();
    if (start.line == end.line)
        return lines.getReference (start.line).substring (start.column, end.column);

    // Built in a stream sized for it: a string appended line by line copies itself each time.
    size_t bytes = 0;
    // Counts the end lines whole, so this is an upper bound. For "abc", "def", "ghi" selected from
    // { 0, 1 } to { 2, 2 } it reserves 12 bytes and the result, "bc", "def", "gh" with two breaks,
    // takes 9.
    for (int i = start.line; i <= end.line; ++i)
        bytes += lines.getReference (i).getNumBytesAsUTF8() + 1;
    juce::MemoryOutputStream text (bytes);
    text << lines.getReference (start.line).substring (start.column);
    for (int i = start.line + 1; i < end.line; ++i)
        text << "\n" << lines.getReference (i);
    text << "\n" << lines.getReference (end.line).substring (0, end.column);
    return text.toUTF8();
}

bool ReportTextView::copySelection() const
{
    // Without a selection the clipboard keeps what it had.
    if (!hasSelection())
        return false;
    juce::SystemClipboard::copyTextToClipboard (getSelectedText());
    return true;
}

void ReportTextView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    g.setColour (colours.background);
    g.fillRect (bounds);
    g.setColour (hasKeyboardFocus (false) ? colours.focusedOutline : colours.outline);
    g.drawRect (bounds, 1);

    const auto area = getTextArea();
    // Reset ahead of the early return, so a paint with no room reports 0 lines.
    linesPainted = 0;
    if (area.isEmpty())
        return;
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    const double top = verticalBar.getCurrentRangeStart();
    const float left = (float)horizontalBar.getCurrentRangeStart();
    const int first = juce::jlimit (0, lines.size() - 1, (int)(top / lineHeight));
    const int last = juce::jlimit (0, lines.size() - 1, (int)((top + area.getHeight()) / lineHeight));
    const auto start = getSelectionStart(), end = getSelectionEnd();
    const float newlineWidth = font.getStringWidthFloat (" ");
    g.setFont (font);
    for (int i = first; i <= last; ++i)
    {
        // The subtraction is done in double and only the small result becomes a float, which alone
        // could not hold every whole pixel past 16,777,216, or about a million lines of 16.
        const float y = (float)area.getY() + (float)(i * (double)lineHeight - top);
        const float x = (float)area.getX() - left;
        if (hasSelection() && i >= start.line && i <= end.line)
        {
            // Edges are measured only for selected lines in view. A selected empty line has from
            // and to at 0 and shows just the line end's width.
            const auto edges = characterEdges (i);
            const int from = i == start.line ? start.column : 0;
            const int to = i == end.line ? end.column : edges.size() - 1;
            // A selected line end shows as a space's width, as in a text editor.
            const float right = edges[to] + (i < end.line ? newlineWidth : 0.0f);
            g.setColour (colours.selection);
            g.fillRect (x + edges[from], y, right - edges[from], lineHeight);
        }
        // Drawn after the selection, which would otherwise cover the text. The y passed below is
        // the baseline, hence the ascent.
        g.setColour (colours.text);
        g.drawSingleLineText (lines.getReference (i), juce::roundToInt (x),
                              juce::roundToInt (y + font.getAscent()));
        ++linesPainted;
    }
}

void ReportTextView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    // A popup click takes the focus but leaves the selection as it is.
    if (e.mods.isPopupMenu())
        return;
    const auto at = positionAt (e.getPosition());
    if (e.mods.isShiftDown())
        setSelection (anchor, at);
    else
        setSelection (at, at);
    // Repeats mouseDrag() while the button is held, so the view scrolls on under a pointer that
    // stands still outside the text.
    beginDragAutoRepeat (dragAutoRepeatMs);
}

void ReportTextView::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // Held above or below the text the view scrolls on, by how far the pointer is outside.
    const auto area = getTextArea();
    const auto p = e.getPosition();
    if (p.y < area.getY())
        scrollBy (p.y - area.getY());
    else if (p.y > area.getBottom())
        scrollBy (p.y - area.getBottom());
    if (p.x < area.getX())
        horizontalBar.setCurrentRangeStart (horizontalBar.getCurrentRangeStart() + (p.x - area.getX()));
    else if (p.x > area.getRight())
        horizontalBar.setCurrentRangeStart (horizontalBar.getCurrentRangeStart() + (p.x - area.getRight()));
    // Has to follow the scrolling, so that the caret lands on the text now under the pointer. The
    // bar's offset changes at once, even though its callback may come later.
    setSelection (anchor, positionAt (p));
}

void ReportTextView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    const auto at = positionAt (e.getPosition());
    const auto& text = lines.getReference (at.line);
    // Grows from the clicked boundary both ways: in "id=cc-12 x" a click inside "cc-12" selects
    // columns 3 to 8. Between two other characters both loops stop at once and the selection is
    // empty.
    int from = at.column, to = at.column;
    while (from > 0 && isWordCharacter (text[from - 1]))
        --from;
    while (to < text.length() && isWordCharacter (text[to]))
        ++to;
    setSelection ({ at.line, from }, { at.line, to });
}

void ReportTextView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The bars turn the wheel movement into steps of the size set in updateScrollBars(). Movement
    // along an axis whose bar is hidden is dropped.
    if (wheel.deltaX != 0.0f && horizontalBar.isVisible())
        horizontalBar.mouseWheelMove (e, wheel);
    if (wheel.deltaY != 0.0f && verticalBar.isVisible())
        verticalBar.mouseWheelMove (e, wheel);
}

bool ReportTextView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Alt is excluded because AltGr arrives as Ctrl+Alt on Windows, where it types characters.
    const bool command = mods.isCommandDown() && !mods.isAltDown();
    const int code = key.getKeyCode();
    if (command && (code == 'A' || code == 'a'))
    {
        selectAll();
        return true;
    }
    if ((command && (code == 'C' || code == 'c')) || (mods.isCtrlDown() && code == juce::KeyPress::insertKey))
    {
        copySelection();
        // The key counts as handled even when nothing was selected.
        return true;
    }
    // One line less than the view, so a line of context stays: 100 high with lines of 16 moves 84.
    // A view lower than two lines still moves by one line.
    const double page = std::max (lineHeight, (float)getTextArea().getHeight() - lineHeight);
    if (code == juce::KeyPress::upKey)
        scrollBy (-lineHeight);
    else if (code == juce::KeyPress::downKey)
        scrollBy (lineHeight);
    else if (code == juce::KeyPress::pageUpKey)
        scrollBy (-page);
    else if (code == juce::KeyPress::pageDownKey)
        scrollBy (page);
    else if (code == juce::KeyPress::homeKey)
        verticalBar.setCurrentRangeStart (0.0);
    else if (code == juce::KeyPress::endKey)
        verticalBar.setCurrentRangeStart (verticalBar.getMaximumRangeLimit());
    else if (code == juce::KeyPress::leftKey)
        horizontalBar.moveScrollbarInSteps (-1);
    else if (code == juce::KeyPress::rightKey)
        horizontalBar.moveScrollbarInSteps (1);
    else
        return false;
    return true;
}
