// The read-only report view on a desktop window, worked through its peer as the window system
// delivers mouse and key events.

#include "testing/PeerEvents.h"
#include "ui/controllers/ReportTextView.h"
#include "ui/look/OutsideText.h"

#include <gtest/gtest.h>

namespace
{
constexpr int viewWidth = 640, viewHeight = 360;
constexpr int waitMs = 5000;

bool waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return condition();
}

juce::String numberedLines (int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << "[PASS] Eingabe " << juce::String::fromUTF8 ("\xc2\xb7") << " CC CH 1 #" << i
            << " -> deck1.play"
            << "\n";
    return out.toUTF8();
}

struct OnScreen
{
    ReportTextView view;

    OnScreen()
    {
        view.setBounds (40, 40, viewWidth, viewHeight);
        view.addToDesktop (0);
        view.setVisible (true);
        waitFor ([this] { return view.isShowing(); });
    }
    ~OnScreen() { view.removeFromDesktop(); }

    // The middle of a character boundary: x of the column on the line, in view coordinates.
    juce::Point<int> at (int line, int column)
    {
        const auto area = view.getTextArea();
        juce::Array<int> glyphs;
        juce::Array<float> edges;
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain)
            .getGlyphPositions (view.getLine (line), glyphs, edges);
        const float x = column < edges.size() ? edges[column] : 0.0f;
        const int first = view.getFirstVisibleLine();
        return { area.getX() + juce::roundToInt (x),
                 area.getY() + juce::roundToInt (((float)(line - first) + 0.5f) * view.getLineHeight()) };
    }

    void key (const juce::KeyPress& k) { view.getPeer()->handleKeyPress (k); }
};
} // namespace

// However long the report, a paint draws the lines in view and no more.
TEST (ReportTextView, APaintDrawsOnlyTheLinesInView)
{
    for (const int count : { 2000, 20000 })
    {
        SCOPED_TRACE (count);
        ReportTextView view;
        view.setSize (viewWidth, viewHeight);
        view.setText (numberedLines (count));
        ASSERT_EQ (view.getNumLines(), count + 1); // the text ends in a line feed
        const int inView = (int)std::ceil ((float)view.getTextArea().getHeight() / view.getLineHeight()) + 1;

        view.selectAll();
        juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        EXPECT_GT (view.getLinesPaintedLastTime(), 0);
        EXPECT_LE (view.getLinesPaintedLastTime(), inView);

        view.scrollToLine (count / 2);
        EXPECT_LE (view.getFirstVisibleLine(), count / 2);
        EXPECT_GT (view.getFirstVisibleLine(), count / 2 - inView);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        EXPECT_LE (view.getLinesPaintedLastTime(), inView);
        EXPECT_EQ (view.getSelectedText(), view.getText());
    }
}

// A report from outside, one word of a million bytes or ten megabytes of lines: shown within
// the bound of outside text, its size said, and painted line by line as any other.
TEST (ReportTextView, AHugeReportIsShownWithinTheBoundAndSaysItsSize)
{
    juce::MemoryOutputStream word;
    for (int i = 0; (int)word.getDataSize() < 1'000'000; ++i)
        word << (i % 2 == 0 ? "Foxtrot" : "Deephouse");
    const auto manyLines = numberedLines (230'000); // over ten megabytes
    for (const auto& text : { word.toString(), manyLines })
    {
        SCOPED_TRACE (text.substring (0, 12));
        ReportTextView view;
        view.setSize (viewWidth, viewHeight);
        view.setText (text);
        int shown = 0;
        for (int i = 0; i < view.getNumLines(); ++i)
        {
            EXPECT_LE (view.getLine (i).length(), ui::OutsideText::lineFieldChars + 100) << i;
            shown += view.getLine (i).length() + 1;
        }
        EXPECT_LE (shown, ui::OutsideText::linesInSightChars + 200);
        EXPECT_TRUE (
            view.getText().contains (juce::String ((juce::int64)text.getNumBytesAsUTF8()) + " Bytes"));
        juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        EXPECT_GT (view.getLinesPaintedLastTime(), 0);
    }
}

TEST (ReportTextView, TextRoundTripsAndEmptyIsOneEmptyLine)
{
    ReportTextView view;
    EXPECT_TRUE (view.isEmpty());
    for (const char* text : { "", "one", "one\ntwo\n", "\n\n",
                              "Pr\xc3\xbc"
                              "fbericht \xc2\xb7 ok\nzwei" })
    {
        view.setText (juce::String::fromUTF8 (text));
        EXPECT_EQ (view.getText(), juce::String::fromUTF8 (text));
        EXPECT_EQ (view.isEmpty(), *text == 0);
        EXPECT_FALSE (view.hasSelection());
    }
    view.setText ("abc\ndef");
    view.setSelection ({ 0, 1 }, { 1, 2 });
    EXPECT_EQ (view.getSelectedText(), "bc\nde");
    view.setSelection ({ 1, 2 }, { 0, 1 }); // backwards gives the same text
    EXPECT_EQ (view.getSelectedText(), "bc\nde");
    view.setSelection ({ 7, 99 }, { -3, -1 }); // clamped to the text
    EXPECT_EQ (view.getSelectedText(), "abc\ndef");
    view.clear();
    EXPECT_TRUE (view.isEmpty());
    EXPECT_FALSE (view.hasSelection());
}

// A drag selects, Shift-click extends from where the drag began, a double click takes a word,
// Ctrl+A takes everything and Ctrl+C puts it on the system clipboard.
TEST (ReportTextView, MouseAndKeysSelectAndCopy)
{
    OnScreen s;
    const auto text = numberedLines (300);
    s.view.setText (text);
    kelvotest::PeerMouse mouse;

    mouse.at (s.view, s.at (2, 0), {}, 1000);
    mouse.at (s.view, s.at (2, 0), juce::ModifierKeys::leftButtonModifier, 10);
    mouse.at (s.view, s.at (3, 6), juce::ModifierKeys::leftButtonModifier, 10);
    mouse.at (s.view, s.at (3, 6), {}, 10);
    EXPECT_EQ (s.view.getSelectedText(), s.view.getLine (2) + "\n" + s.view.getLine (3).substring (0, 6));

    s.key (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 'c'));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), s.view.getSelectedText());

    // The framework takes the keyboard's modifiers of a mouse event from its current state.
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    juce::ModifierKeys::currentModifiers = shift;
    mouse.at (s.view, s.at (5, 4), shift, 1000);
    mouse.at (s.view, s.at (5, 4), shift.withFlags (juce::ModifierKeys::leftButtonModifier), 10);
    mouse.at (s.view, s.at (5, 4), shift, 10);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (s.view.getSelectionStart(), (ReportTextView::Position{ 2, 0 }));
    EXPECT_EQ (s.view.getSelectionEnd(), (ReportTextView::Position{ 5, 4 }));

    // "deck1.play" on line 4 by a double click inside it.
    const int word = s.view.getLine (4).indexOf ("deck1.play");
    ASSERT_GT (word, 0);
    mouse.click (s.view, s.at (4, word + 3));
    mouse.at (s.view, s.at (4, word + 3), juce::ModifierKeys::leftButtonModifier, 10);
    mouse.at (s.view, s.at (4, word + 3), {}, 10);
    EXPECT_EQ (s.view.getSelectedText(), "deck1.play");

    s.key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
    EXPECT_EQ (s.view.getSelectedText(), text);
    s.key (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 'c'));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), text);

    // Scrolling keys move the view; the selection stays.
    s.key (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_GT (s.view.getFirstVisibleLine(), 250);
    s.key (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (s.view.getFirstVisibleLine(), 0);
    EXPECT_EQ (s.view.getSelectedText(), text);
}

// Dragged below the view, the selection goes on into the lines that scroll into view.
TEST (ReportTextView, ADragPastTheBottomScrollsOn)
{
    OnScreen s;
    s.view.setText (numberedLines (2000));
    kelvotest::PeerMouse mouse;
    mouse.at (s.view, s.at (0, 0), {}, 1000);
    mouse.at (s.view, s.at (0, 0), juce::ModifierKeys::leftButtonModifier, 10);
    const juce::Point<int> below (viewWidth / 2, viewHeight + 60);
    for (int i = 0; i < 20; ++i)
        mouse.at (s.view, below, juce::ModifierKeys::leftButtonModifier, 10);
    EXPECT_GT (s.view.getFirstVisibleLine(), 0);
    EXPECT_GT (s.view.getSelectionEnd().line, viewHeight / (int)s.view.getLineHeight());
    mouse.at (s.view, below, {}, 10);
}
