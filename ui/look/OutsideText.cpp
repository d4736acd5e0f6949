/*
 * Cuts long text down to a bound before it reaches a text editor and appends a note of its size.
 * The other functions build on bounded: boundedLines applies it to the whole text and then to
 * single lines, and show picks a limit from the editor's kind and sets the result. The cut flag
 * travels back with the text, so a caller can tell a shortened text from a whole one.
 */
#include "ui/look/OutsideText.h"

#include "settings/Localisation.h"

namespace ui
{
OutsideText::Shown OutsideText::bounded (const juce::String& text, int limit, bool lineBreaks)
{
    // Zero or a negative limit counts as 1, so the pointer arithmetic below moves forward.
    limit = juce::jmax (1, limit);
    // Counted only as far as the bound: a text's length is a walk through all of it.
    const auto start = text.getCharPointer();
    if ((int)start.lengthUpTo ((size_t)limit + 1) <= limit)
        return { text, false };

    auto end = start;
    end += limit;
    juce::String head (start, end);
    // With a limit of 100 a break at index 75 or later is used; an earlier one would cost too much
    // text, so the cut stays at 100.
    if (lineBreaks)
        if (const int lastBreak = head.lastIndexOfChar ('\n'); lastBreak >= limit - limit / 4)
            head = head.substring (0, lastBreak);
    // Counted after the break may have shortened head, so the note gives what is really shown.
    const int shownChars = head.length();
    const auto note = sizeNote ((juce::int64)text.getNumBytesAsUTF8(), shownChars);
    return { head + (lineBreaks ? "\n" : " ") + note, true };
}

OutsideText::Shown OutsideText::boundedLines (const juce::String& text, int lineLimit, int limit)
{
    auto whole = bounded (text, limit, true);
    // Only the lines' lengths are checked when no line can be too long.
    if ((int)whole.text.getCharPointer().lengthUpTo ((size_t)lineLimit + 1) <= lineLimit)
        return whole;
    // The size note added by bounded is a line here too. A cut line ends up longer than lineLimit
    // by its own note.
    juce::StringArray lines;
    lines.addLines (whole.text);
    bool cut = whole.cut;
    for (auto& line : lines)
        if (auto shown = bounded (line, lineLimit, false); shown.cut)
        {
            line = shown.text;
            cut = true;
        }
    if (!cut)
        return whole;
    return { lines.joinIntoString ("\n"), true };
}

juce::String OutsideText::sizeNote (juce::int64 bytes, int shownChars)
{
    return tr (juce::String::fromUTF8 (
                   "\xe2\x80\xa6 (gek\xc3\xbcrzt: %1 Bytes insgesamt, %2 Zeichen gezeigt)"))
        .replace ("%1", juce::String (bytes))
        .replace ("%2", juce::String (shownChars));
}

bool OutsideText::show (juce::TextEditor& editor, const juce::String& text, int limit)
{
    const bool lines = editor.isMultiLine();
    const auto shown = bounded (text, limit > 0 ? limit : (lines ? viewChars : lineFieldChars), lines);
    // false keeps the editor from sending a text change message to its listeners.
    editor.setText (shown.text, false);
    return shown.cut;
}
} // namespace ui
