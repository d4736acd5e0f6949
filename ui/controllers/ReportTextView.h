#pragma once

// A read-only view of a long text, one line per text line and no wrapping: it lays out and draws
// only the lines in view, so a report of any length scrolls, selects and copies without holding up
// the message thread (a framework text editor lays out and draws its whole selection). Mouse drag,
// Shift-click, double-click (a word), Ctrl+A and Ctrl+C select and copy through the system
// clipboard. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class ReportTextView : public juce::Component, private juce::ScrollBar::Listener
{
public:
    // A place between characters: a line and the number of characters before it on that line.
    struct Position
    {
        int line = 0;
        int column = 0;

        bool operator== (const Position& o) const noexcept { return line == o.line && column == o.column; }
        bool operator!= (const Position& o) const noexcept { return !(*this == o); }
        bool operator<(const Position& o) const noexcept
        {
            return line != o.line ? line < o.line : column < o.column;
        }
    };

    struct Colours
    {
        juce::Colour background, text, outline, focusedOutline, selection;
    };

    static constexpr int padding = 4;
    static constexpr int scrollBarThickness = 12;
    static constexpr int wheelStepLines = 3;
    static constexpr int dragAutoRepeatMs = 40;

    ReportTextView();
    ~ReportTextView() override;

    // Replaces the text, scrolls to the top and clears the selection.
    void setText (const juce::String& text);
    void clear() { setText ({}); }
    juce::String getText() const;
    bool isEmpty() const noexcept { return lines.size() == 1 && lines[0].isEmpty(); }
    int getNumLines() const noexcept { return lines.size(); }
    const juce::String& getLine (int index) const { return lines.getReference (index); }

    void setFont (const juce::Font& font);
    const juce::Font& getFont() const noexcept { return font; }
    void setColours (const Colours& colours);

    // The selection runs between the anchor (where it began) and the caret (where it ends now).
    void setSelection (Position anchor, Position caret);
    void selectAll();
    bool hasSelection() const noexcept { return anchor != caret; }
    Position getSelectionStart() const noexcept { return anchor < caret ? anchor : caret; }
    Position getSelectionEnd() const noexcept { return anchor < caret ? caret : anchor; }
    juce::String getSelectedText() const;
    // Puts the selection on the system clipboard; false when nothing is selected.
    bool copySelection() const;

    // The place under a point of this component (clamped to the text).
    Position positionAt (juce::Point<int> point) const;
    // Scrolls so that the line is in view.
    void scrollToLine (int line);
    // Scrolls so that the line is the first shown (as far as the text reaches below it).
    void scrollLineToTop (int line);
    int getFirstVisibleLine() const noexcept;
    // Lines drawn by the last paint: what a paint costs does not grow with the text.
    int getLinesPaintedLastTime() const noexcept { return linesPainted; }
    float getLineHeight() const noexcept { return lineHeight; }
    juce::Rectangle<int> getTextArea() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void updateScrollBars();
    void measureWidestLine();
    // The x of each character boundary of a line, from the text area's left edge (size + 1 values).
    juce::Array<float> characterEdges (int line) const;
    int columnAt (int line, float x) const;
    void scrollBy (double pixels);

    juce::StringArray lines;
    juce::Font font;
    float lineHeight = 16.0f;
    float widestLine = 0.0f;
    Colours colours;
    juce::ScrollBar verticalBar{ true }, horizontalBar{ false };
    Position anchor, caret;
    int linesPainted = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportTextView)
};
