#pragma once

// Text from outside the program (a file's tags, a downloaded page, a device's report, a profile
// or a file the user imports) shown in a text editor: cut to a bound, so that no view lays out or
// draws megabytes, and then followed by a note of the text's whole size. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
class OutsideText
{
public:
    // The most characters a field of one line shows; it lays out and draws its line whole.
    static constexpr int lineFieldChars = 4096;
    // The most characters a view of many lines shows.
    static constexpr int viewChars = 256 * 1024;
    // The most characters a view that draws only the lines in sight shows.
    static constexpr int linesInSightChars = 4 * 1024 * 1024;

    struct Shown
    {
        juce::String text;
        bool cut = false;
    };

    // The text whole when it has at most limit characters. Else its first limit characters, with
    // lineBreaks back to the last line break among their last quarter where there is one, then the
    // note of the text's size in bytes and of the characters shown: on a line of its own with
    // lineBreaks, else after a blank.
    static Shown bounded (const juce::String& text, int limit, bool lineBreaks);

    // For a view of lines drawn one by one: the text bounded as above, with lineBreaks, and then
    // each line longer than lineLimit cut and followed by its own note.
    static Shown boundedLines (const juce::String& text, int lineLimit = lineFieldChars,
                               int limit = viewChars);

    // The note said after a cut text: its whole size in bytes and the characters shown.
    static juce::String sizeNote (juce::int64 bytes, int shownChars);

    // Sets the editor's text within its kind's bound (viewChars for an editor of many lines,
    // lineFieldChars for one of one line) or the given one; true when the text was cut.
    static bool show (juce::TextEditor& editor, const juce::String& text, int limit = 0);
};
} // namespace ui
