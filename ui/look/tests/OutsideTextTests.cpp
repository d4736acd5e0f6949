// Text from outside in a text editor: shown within a bound that says the text's size, and a long
// word of any length laid out whole by the framework's editor (see
// cmake/patches/juce_gui_basics-long-word-layout.patch).

#include "settings/Localisation.h"
#include "testing/Watchdog.h"
#include "ui/look/OutsideText.h"

#include <gtest/gtest.h>

namespace
{
using ui::OutsideText;

// One word of about this many bytes, made of a user's words run together.
juce::String oneWord (int bytes)
{
    juce::MemoryOutputStream out;
    static const char* const parts[] = { "Foxtrot", "Deephouse", "Remix", "Kommentar", "2024" };
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << parts[i % 5];
    return out.toUTF8().substring (0, bytes);
}

// Lines of a report, about this many bytes in all.
juce::String manyLines (int bytes)
{
    juce::MemoryOutputStream out;
    for (int i = 0; (int)out.getDataSize() < bytes; ++i)
        out << "Track " << i << ": Kick, Snare, Hi-Hat bei 124 BPM, Key Am\n";
    return out.toString();
}

} // namespace

TEST (OutsideText, LongTextsAreShownWithinTheBoundAndSayTheirSize)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int limit;
        bool lineBreaks;
        bool cut;
    };
    const auto umlauts = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), 500'000);
    const Case cases[] = {
        { "a short value", "Foxtrot (Original Mix)", OutsideText::lineFieldChars, false, false },
        { "exactly the bound", oneWord (4096), OutsideText::lineFieldChars, false, false },
        { "one character over", oneWord (4097), OutsideText::lineFieldChars, false, true },
        { "a word of a million bytes in a field", oneWord (1'000'000), OutsideText::lineFieldChars, false,
          true },
        { "a word of a million bytes in a view", oneWord (1'000'000), OutsideText::viewChars, true, true },
        { "ten megabytes of lines", manyLines (10 * 1024 * 1024), OutsideText::viewChars, true, true },
        { "two bytes a character", umlauts, OutsideText::lineFieldChars, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shown = OutsideText::bounded (c.text, c.limit, c.lineBreaks);
        EXPECT_EQ (shown.cut, c.cut);
        if (!c.cut)
        {
            EXPECT_EQ (shown.text, c.text);
            continue;
        }
        // The note starts with its ellipsis, after a line break or a blank.
        const int noteStart = shown.text.lastIndexOf (juce::String::fromUTF8 ("\xe2\x80\xa6 ("));
        ASSERT_GT (noteStart, 0);
        EXPECT_EQ (shown.text[noteStart - 1], c.lineBreaks ? '\n' : ' ');
        const auto note = shown.text.substring (noteStart);
        const auto head = shown.text.substring (0, noteStart - 1);
        EXPECT_LE (head.length(), c.limit);
        EXPECT_GE (head.length(), c.limit - c.limit / 4);
        EXPECT_TRUE (c.text.startsWith (head));
        EXPECT_TRUE (note.contains (juce::String ((juce::int64)c.text.getNumBytesAsUTF8()) + " Bytes"))
            << note;
        EXPECT_TRUE (note.contains (juce::String (head.length()) + " Zeichen")) << note;
        if (c.lineBreaks && c.text.containsChar ('\n'))
            EXPECT_TRUE (c.text.substring (head.length()).startsWithChar ('\n')) << "cut inside a line";
    }

    // In the user's language.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    const auto english = OutsideText::bounded (oneWord (5000), 4096, false).text;
    Localisation::instance().setLanguage (Localisation::germanId);
    EXPECT_TRUE (english.endsWith (
        juce::String::fromUTF8 ("\xe2\x80\xa6 (cut: 5000 bytes in all, 4096 characters shown)")))
        << english.getLastCharacters (80);
}

// A view that draws line by line: no line longer than a field's bound, each cut one with its own
// size, and the whole within the view's bound.
TEST (OutsideText, AViewOfLinesBoundsEachLineAndTheWhole)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool cut;
    };
    const Case cases[] = {
        { "a short report", "Import fertig\n3 Dateien\n\n", false },
        { "one word of a million bytes", oneWord (1'000'000), true },
        { "a long line among short ones", "eins\n" + oneWord (50'000) + "\ndrei\n", true },
        { "ten megabytes of lines", manyLines (10 * 1024 * 1024), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shown = OutsideText::boundedLines (c.text);
        EXPECT_EQ (shown.cut, c.cut);
        if (!c.cut)
        {
            EXPECT_EQ (shown.text, c.text);
            continue;
        }
        juce::StringArray lines;
        lines.addLines (shown.text);
        for (const auto& line : lines)
            EXPECT_LE (line.length(), OutsideText::lineFieldChars + 100);
        EXPECT_LE (shown.text.length(), OutsideText::viewChars + 200);
        EXPECT_TRUE (shown.text.contains (juce::String::fromUTF8 ("\xe2\x80\xa6 (gek")));
        if (c.text.startsWith ("eins"))
        {
            EXPECT_EQ (lines[0], "eins");
            EXPECT_EQ (lines[2], "drei");
            EXPECT_TRUE (lines[1].contains ("50000 Bytes")) << lines[1].getLastCharacters (80);
        }
    }
}

TEST (OutsideText, AnEditorShowsItsKindsBoundAndTakesInputAfterwards)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const kelvotest::Watchdog watchdog ("the text layout", 120'000);
    for (const bool lines : { false, true })
        for (const auto& text : { oneWord (1'000'000), manyLines (10 * 1024 * 1024) })
        {
            SCOPED_TRACE (juce::String (lines ? "view" : "field") + " of " + text.substring (0, 12));
            juce::TextEditor editor;
            editor.setMultiLine (lines, true);
            editor.setBounds (0, 0, 420, 160);
            EXPECT_TRUE (OutsideText::show (editor, text));
            const int bound = lines ? OutsideText::viewChars : OutsideText::lineFieldChars;
            EXPECT_LE (editor.getTotalNumChars(), bound + 200);
            EXPECT_TRUE (editor.getText().contains (juce::String ((juce::int64)text.getNumBytesAsUTF8())));

            // A message posted now runs, and the editor takes what is typed after its text.
            bool ran = false;
            juce::MessageManager::callAsync ([&] { ran = true; });
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_TRUE (ran);
            editor.moveCaretToEnd();
            editor.insertTextAtCaret ("!");
            EXPECT_TRUE (editor.getText().endsWith ("!"));
        }
}

// A word wider than the editor, longer than 65,535 characters: the editor counts, places its caret
// after and lays out all of it, one line after the other.
TEST (OutsideText, TheEditorKeepsAndLaysOutAWordOfAnyLength)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const kelvotest::Watchdog watchdog ("the text layout", 120'000);
    for (const int length : { 70'000, 200'000 })
    {
        SCOPED_TRACE (length);
        const auto word = oneWord (length);
        juce::TextEditor editor;
        editor.setMultiLine (true, true);
        editor.setBounds (0, 0, 3000, 200);
        editor.setText (word, false);
        EXPECT_EQ (editor.getTotalNumChars(), length);
        editor.moveCaretToEnd();
        EXPECT_EQ (editor.getCaretPosition(), length);
        EXPECT_EQ (editor.getText(), word);
        // Every line but the last is full: the height holds all of the word's lines.
        const float perLine = editor.getFont().getStringWidthFloat (word.substring (0, 1000)) / 1000.0f;
        const int lines = juce::roundToInt (std::floor (length * perLine / (float)editor.getWidth()));
        EXPECT_GE (editor.getTextHeight(), (int)(lines * editor.getFont().getHeight() * 0.9f));
        // The caret at the end, scrolled into view, points at the word's end.
        const auto caret = editor.getCaretRectangle();
        EXPECT_TRUE (editor.getLocalBounds().contains (caret.getCentre())) << caret.toString();
        EXPECT_GE (editor.getTextIndexAt (caret.getX(), caret.getCentreY()), length - 2);
    }
}
