/*
 * Turns the HTML of a news page into a flat list of blocks in one pass over a UTF-32 copy, where
 * each index is one character. parseNewsHtml first cuts sections that hold no news text, then
 * splits the rest at '<' and '>' and hands the pieces to Parser as text or as tags. Parser keeps
 * one open block plus the current bold, italic and link state; text becomes runs of that block,
 * and block tags decide when it is finished and moved to the result. The functions on juce::String
 * wrap the same helpers, and isNewsPage is a separate check that parseNewsHtml does not make
 * itself.
 */
#include "install/NewsParser.h"

#include <string>

namespace kelvo::updates
{
namespace
{
using Text = std::u32string;

// The longest entity name looked up ("&" + 11 characters + ";").
constexpr size_t maxEntityName = 11;
constexpr char32_t maxScalar = 0x10ffff;

// Walks the string once, because indexing a juce::String by character may have to count from its
// start.
Text toText (const juce::String& s)
{
    Text t;
    t.reserve ((size_t)s.length());
    for (auto p = s.getCharPointer(); !p.isEmpty(); ++p)
        t.push_back ((char32_t)*p);
    return t;
}

// Takes a half-open range, so no terminator is needed and begin == end gives an empty string. The
// cast relies on both character types being 32 bits wide.
juce::String fromText (const char32_t* begin, const char32_t* end)
{
    // Every character here is a scalar value: it came from a juce::String or from a checked entity.
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (begin)),
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (end)));
}

juce::String fromText (const Text& t)
{
    return fromText (t.data(), t.data() + t.size());
}

// ASCII letters only, one character for one, so a position found while comparing lower-case text
// is also valid in the original.
char32_t lower (char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool isBlank (char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where marker (already lower-case) starts at or after from, case ignored; npos when nowhere.
// Scans each position once per marker character, so it is linear for the short markers here.
size_t findIgnoringCase (const Text& text, const Text& marker, size_t from)
{
    // An empty marker counts as not found; otherwise it would match at every position. The loop
    // adds to i rather than subtracting from the size, so a start beyond the end finds nothing.
    if (marker.empty() || text.size() < marker.size())
        return Text::npos;
    for (size_t i = from; i + marker.size() <= text.size(); ++i)
    {
        size_t k = 0;
        while (k < marker.size() && lower (text[i + k]) == marker[k])
            ++k;
        if (k == marker.size())
            return i;
    }
    return Text::npos;
}

Text lowerText (const juce::String& s)
{
    auto t = toText (s);
    for (auto& c : t)
        c = lower (c);
    return t;
}

// Both markers must be lower-case already. The kept pieces are gathered in out and swapped in at
// the end, so the text is not shifted at each cut. With "<!--" and "-->", "a<!--x-->b" becomes
// "ab".
void removeBetweenText (Text& text, const Text& start, const Text& end)
{
    if (start.empty())
        return;
    // The document head only: "<header" is a block of the page.
    const bool head = start == U"<head";
    Text out;
    out.reserve (text.size());
    size_t pos = 0;
    for (size_t search = 0;;)
    {
        const auto at = findIgnoringCase (text, start, search);
        if (at == Text::npos)
            break;
        const auto after = at + start.size();
        if (head && after < text.size() &&
            !(text[after] == '>' || text[after] == '/' || isBlank (text[after]) || text[after] == '\f'))
        {
            // Only the search moves on; pos stays, so the rejected match is copied with the text
            // kept next.
            search = at + 1;
            continue;
        }
        out.append (text, pos, at - pos);
        const auto close = findIgnoringCase (text, end, after);
        if (close == Text::npos)
        {
            // Nothing after the start marker is kept. With pos at the size, the final append adds
            // an empty piece.
            pos = text.size();
            break;
        }
        pos = close + end.size();
        search = pos;
    }
    out.append (text, pos, Text::npos);
    text.swap (out);
}

// Takes the name without '&' and ';', for example "lt" or "#65". Table names are matched with
// their case, so "LT" is refused. On false, c is left alone and decode writes the characters as
// they stand.
bool entityCharacter (const Text& name, char32_t& c)
{
    static const struct
    {
        const char32_t* name;
        char32_t value;
    } table[] = { { U"amp", U'&' },     { U"lt", U'<' },      { U"gt", U'>' },     { U"quot", U'"' },
                  { U"apos", U'\'' },   { U"nbsp", U' ' },    { U"copy", 0x00a9 }, { U"mdash", 0x2014 },
                  { U"ndash", 0x2013 }, { U"hellip", 0x2026 } };
    for (const auto& e : table)
        if (name == e.name)
        {
            c = e.value;
            return true;
        }
    if (name.size() < 2 || name[0] != '#')
        return false;

    // Values are kept just above the largest scalar, so long digit strings cannot overflow.
    unsigned long long value = 0;
    // One step above the limit is enough: a value held at 0x110000 stays above it after any
    // further digit, and the product is far from overflowing.
    const auto saturate = [] (unsigned long long v)
    { return v > maxScalar ? (unsigned long long)maxScalar + 1 : v; };
    if (name[1] == 'x' || name[1] == 'X')
    {
        // Characters that are no hex digits are passed over. "#x41" gives 4, then 4 * 16 + 1 = 65,
        // the letter A; "#x" alone leaves 0 and is refused below.
        for (size_t i = 2; i < name.size(); ++i)
        {
            const auto d = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)name[i]);
            if (d >= 0)
                value = saturate (value * 16 + (unsigned long long)d);
        }
    }
    else
    {
        // Decimal form: optional whitespace, an optional sign, then digits up to the first other
        // character. "#65" gives 6, then 6 * 10 + 5 = 65; any minus sign is refused.
        size_t i = 1;
        while (i < name.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)name[i]))
            ++i;
        bool negative = false;
        if (i < name.size() && (name[i] == '-' || name[i] == '+'))
            negative = name[i++] == '-';
        while (i < name.size() && name[i] >= '0' && name[i] <= '9')
            value = saturate (value * 10 + (name[i++] - '0'));
        if (negative)
            return false;
    }
    // Only Unicode scalar values are characters; anything else stays as typed.
    if (value == 0 || value > maxScalar || (value >= 0xd800 && value <= 0xdfff))
        return false;
    c = (char32_t)value;
    return true;
}

// A single pass that never reads its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
// When no entity is recognised, only the '&' is copied and reading resumes right behind it, so a
// later '&' gets its own chance.
Text decode (const char32_t* begin, const char32_t* end)
{
    Text out;
    out.reserve ((size_t)(end - begin));
    for (auto* p = begin; p < end;)
    {
        if (*p == '&')
        {
            const char32_t* semi = nullptr;
            // The semicolon may be at most 12 places after '&', which leaves 11 for the name. This
            // bound keeps text full of '&' without semicolons linear.
            for (auto* q = p + 1; q < end && (size_t)(q - p) <= maxEntityName + 1; ++q)
                if (*q == ';')
                {
                    semi = q;
                    break;
                }
            char32_t c = 0;
            if (semi != nullptr && entityCharacter (Text (p + 1, semi), c))
            {
                out.push_back (c);
                p = semi + 1;
                continue;
            }
        }
        out.push_back (*p++);
    }
    return out;
}

// Blanks at the ends shrink to one space but are not removed, since a run may border on another:
// "a \n b " becomes "a b ". closeBlock trims the outer ends of a block later.
Text collapse (const Text& text)
{
    Text out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (!isBlank (text[i]))
        {
            out.push_back (text[i]);
            continue;
        }
        out.push_back (' ');
        while (i + 1 < text.size() && isBlank (text[i + 1]))
            ++i;
    }
    return out;
}

// Expects the inside of a tag without the angle brackets, and lowerName in lower case. A quoted
// value ends at the same kind of quote, so title="it's" gives it's; an unquoted one ends at
// whitespace or the end of the tag. A missing attribute and an unclosed quote both give an empty
// string.
juce::String attribute (const char32_t* tag, const char32_t* tagEnd, const Text& lowerName)
{
    const Text tagText (tag, tagEnd);
    auto wanted = lowerName;
    wanted.push_back ('=');
    const auto at = findIgnoringCase (tagText, wanted, 0);
    if (at == Text::npos)
        return {};
    auto i = at + wanted.size();
    if (i >= tagText.size())
        return {};
    const auto quote = tagText[i];
    if (quote == '"' || quote == '\'')
    {
        const auto close = tagText.find (quote, i + 1);
        if (close == Text::npos)
            return {};
        return fromText (tagText.data() + i + 1, tagText.data() + close);
    }
    auto j = i;
    while (j < tagText.size() && !juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)tagText[j]))
        ++j;
    return fromText (tagText.data() + i, tagText.data() + j);
}

bool onlyWhitespace (const juce::String& s)
{
    return s.trim().isEmpty();
}

// Builds the block list from alternating addText and tag calls in page order. closeBlock must be
// called once more after the last piece, or a block still open is lost.
class Parser
{
public:
    std::vector<HtmlBlock> result;

    // Entities are decoded before blanks are collapsed, so a line feed written as "&#10;" is
    // treated like a typed one.
    void addText (const char32_t* begin, const char32_t* end)
    {
        const auto collapsed = collapse (decode (begin, end));
        if (collapsed.empty())
            return;
        // Blanks between block tags create nothing, while real text outside any block opens a
        // paragraph of its own. Inside an open block a lone space is kept: it separates the words
        // in "<b>a</b> <i>b</i>".
        if (!blockOpen)
        {
            if (collapsed == U" ")
                return;
            openBlock (HtmlBlock::paragraph);
        }
        open.runs.push_back ({ fromText (collapsed), bold, italic, href });
    }

    void openBlock (int kind)
    {
        closeBlock();
        open = {};
        open.kind = kind;
        blockOpen = true;
    }

    // Drops blank runs at both ends, then trims the first and last run that remain: " ", "Hi ",
    // "there ", " " becomes "Hi ", "there". A block with only blanks leaves no trace, so an outer
    // "<div>" directly before a "<p>" yields no empty paragraph. Does nothing when no block is
    // open.
    void closeBlock()
    {
        if (!blockOpen)
            return;
        auto& runs = open.runs;
        size_t first = 0, last = runs.size();
        while (first < last && onlyWhitespace (runs[first].text))
            ++first;
        while (last > first && onlyWhitespace (runs[last - 1].text))
            --last;
        if (first < last)
        {
            HtmlBlock block;
            block.kind = open.kind;
            block.runs.assign (std::make_move_iterator (runs.begin() + (long)first),
                               std::make_move_iterator (runs.begin() + (long)last));
            block.runs.front().text = block.runs.front().text.trimStart();
            block.runs.back().text = block.runs.back().text.trimEnd();
            result.push_back (std::move (block));
        }
        open = {};
        blockOpen = false;
    }

    // For blocks without text. The open block is closed first to keep page order; text that
    // follows directly starts a new paragraph, even if the picture stood inside a heading.
    void appendBlock (int kind, const juce::String& src = {})
    {
        closeBlock();
        HtmlBlock block;
        block.kind = kind;
        block.src = src;
        result.push_back (std::move (block));
    }

    void tag (const char32_t* begin, const char32_t* end)
    {
        while (begin < end && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)*begin))
            ++begin;
        while (end > begin && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)end[-1]))
            --end;
        if (begin == end)
            return;
        const bool closing = *begin == '/';
        if (closing)
            ++begin;
        // The name also ends at '/', so "br/" is read as br. Names that match no branch below,
        // such as "!doctype", change nothing.
        auto nameEnd = begin;
        while (nameEnd < end && *nameEnd != '/' &&
               !juce::CharacterFunctions::isWhitespace ((juce::juce_wchar)*nameEnd))
            ++nameEnd;
        Text name (begin, nameEnd);
        for (auto& c : name)
            c = lower (c);

        // Levels 4 to 6 share the kind of level 3.
        if (name == U"h1" || name == U"h2" || name == U"h3" || name == U"h4" || name == U"h5" ||
            name == U"h6")
        {
            if (closing)
                closeBlock();
            else
                openBlock (name == U"h1"   ? HtmlBlock::heading1
                           : name == U"h2" ? HtmlBlock::heading2
                                           : HtmlBlock::heading3);
        }
        else if (name == U"p" || name == U"div" || name == U"section" || name == U"article" ||
                 name == U"header" || name == U"footer")
        {
            closeBlock();
            if (!closing)
                openBlock (HtmlBlock::paragraph);
        }
        else if (name == U"li")
        {
            if (closing)
                closeBlock();
            else
                openBlock (HtmlBlock::listItem);
        }
        else if (name == U"ul" || name == U"ol")
            closeBlock();
        else if (name == U"hr")
            appendBlock (HtmlBlock::rule);
        else if (name == U"br")
        {
            // addText collapses this like any other blanks, so a break becomes one space that
            // keeps the words on both sides apart.
            static const char32_t lineBreak[] = U" \n";
            addText (lineBreak, lineBreak + 2);
        }
        else if (name == U"img")
        {
            // A picture without a source is ignored and does not split the paragraph around it.
            const auto src = closing ? juce::String() : attribute (begin, end, U"src");
            if (src.isNotEmpty())
                appendBlock (HtmlBlock::image, src);
        }
        else if (name == U"b" || name == U"strong")
            bold = !closing;
        else if (name == U"i" || name == U"em")
            italic = !closing;
        else if (name == U"a")
            href = closing ? juce::String() : attribute (begin, end, U"href");
    }

private:
    HtmlBlock open;
    bool blockOpen = false;
    // These states and href are not reset when a block ends; they hold until the matching closing
    // tag, so a link or bold text may span several blocks.
    bool bold = false;
    bool italic = false;
    juce::String href;
};
} // namespace

void removeBetween (juce::String& text, const juce::String& startMarker, const juce::String& endMarker)
{
    auto t = toText (text);
    removeBetweenText (t, lowerText (startMarker), lowerText (endMarker));
    text = fromText (t);
}

juce::String decodeEntities (const juce::String& text)
{
    const auto t = toText (text);
    return fromText (decode (t.data(), t.data() + t.size()));
}

juce::String collapseWhitespace (const juce::String& text)
{
    return fromText (collapse (toText (text)));
}

juce::String attributeValue (const juce::String& tagText, const juce::String& name)
{
    const auto t = toText (tagText);
    return attribute (t.data(), t.data() + t.size(), lowerText (name));
}

bool isNewsPage (const juce::String& text)
{
    auto p = text.getCharPointer();
    constexpr juce::juce_wchar byteOrderMark = 0xfeff;
    while (!p.isEmpty() && (p.isWhitespace() || *p == byteOrderMark))
        ++p;
    // A JSON document (the update manifest is one) is never a page.
    if (*p == '{' || *p == '[')
        return false;
    // At least one tag: "<" followed by a name, "/" or "!" (a comment or the document type).
    for (; !p.isEmpty(); ++p)
        if (*p == '<')
        {
            const auto next = *(p + 1);
            if (juce::CharacterFunctions::isLetter (next) || next == '/' || next == '!')
                return true;
        }
    return false;
}

std::vector<HtmlBlock> parseNewsHtml (const juce::String& html)
{
    auto text = toText (html);
    // Scripts go before comments, so an unclosed "<!--" inside a script cannot cut off the rest of
    // the page.
    removeBetweenText (text, U"<head", U"</head>");
    removeBetweenText (text, U"<script", U"</script>");
    removeBetweenText (text, U"<style", U"</style>");
    removeBetweenText (text, U"<!--", U"-->");

    Parser parser;
    const auto* p = text.data();
    const auto* end = p + text.size();
    while (p < end)
    {
        if (*p == '<')
        {
            const auto* close = std::char_traits<char32_t>::find (p + 1, (size_t)(end - p - 1), U'>');
            // No '>' follows, so this is no tag: the rest, including '<', is shown as text.
            if (close == nullptr)
            {
                parser.addText (p, end);
                break;
            }
            parser.tag (p + 1, close);
            p = close + 1;
            continue;
        }
        const auto* next = std::char_traits<char32_t>::find (p, (size_t)(end - p), U'<');
        if (next == nullptr)
            next = end;
        parser.addText (p, next);
        p = next;
    }
    parser.closeBlock();
    // result is a member of a local object, which return would copy without the explicit move.
    return std::move (parser.result);
}
} // namespace kelvo::updates
