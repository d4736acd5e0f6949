#include "core/XmlGuard.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kelvo
{
namespace
{
using juce::CharPointer_ASCII;
using juce::juce_wchar;

// What the parser may spend on one text, in bytes it copies: past this it takes seconds. It
// searches the rest of the text for a ';' at every entity it does not know, character by
// character, and grows a quoted value by exactly what it appends, copying it each time.
constexpr std::uint64_t maxParserWork = std::uint64_t{ 1 } << 32;
// One character of a search, in bytes copied: the search decodes each character.
constexpr std::uint64_t searchedCharacterWork = 16;

// The parser's name characters.
bool isIdentifierChar (juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == ':' || c == '.';
    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
}

// The parser's steps (XmlDocument: the header, the document type, an element's start tag, its
// children, quoted values, entities), moving through the text exactly as it does but counting
// levels where it recurses. Its errors do not stop it; only running out of text does.
class ParserWalk
{
public:
    explicit ParserWalk (const char* text) : input (text), textEnd (text + std::strlen (text)) {}

    void run()
    {
        if (input.isEmpty())
            return;

        skipNextWhiteSpace();
        // A header still here has no end: the parser gives up.
        if (input.compareUpTo (CharPointer_ASCII ("<?xml"), 5) == 0)
            return;
        if (input.compareUpTo (CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            deepest = INT_MAX;
            return;
        }
        readElement();
    }

    int deepest = 0;
    int elements = 0;

private:
    enum class Start
    {
        none,
        empty,
        withContent
    };

    // One element with its children where the parser reads one; false when there is none.
    bool readElement()
    {
        if (stopped)
            return false;
        const int base = depth;
        const auto start = readStartTag();
        if (start == Start::none)
            return false;
        if (start == Start::withContent)
            readChildren (base);
        return true;
    }

    void readChildren (int base)
    {
        ++depth;
        while (depth > base && deepest != INT_MAX)
        {
            const auto beforeSpace = input;
            skipNextWhiteSpace();
            if (outOfData)
                return stop();

            if (*input == '<')
            {
                const auto c1 = input[1];
                if (c1 == '/')
                {
                    // Without a '>' after it every level ends here, each looking for one again.
                    const auto close = input.indexOf ((juce_wchar)'>');
                    if (close < 0)
                        return stop();
                    input += close + 1;
                    --depth;
                    continue;
                }
                if (c1 == '!' && (input + 2).compareUpTo (CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    const auto end = input.indexOf (CharPointer_ASCII ("]]>"));
                    if (end < 0)
                        return stop();
                    input += end + 3;
                    ++elements;
                    continue;
                }

                // A child element; one without a name ends its parent.
                const auto start = readStartTag();
                if (start == Start::none)
                    --depth;
                else if (start == Start::withContent)
                    ++depth;
                continue;
            }

            input = beforeSpace;
            if (!readText())
                return stop();
        }
    }

    void stop() noexcept
    {
        stopped = true;
        depth = 0;
    }

    juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*input != '<')
                return;

            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                const auto close = input.indexOf (CharPointer_ASCII ("-->"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + 3;
                continue;
            }
            if (input[1] == '?')
            {
                input += 2;
                const auto close = input.indexOf (CharPointer_ASCII ("?>"));
                if (close < 0)
                {
                    outOfData = true;
                    return;
                }
                input += close + 2;
                continue;
            }
            return;
        }
    }

    static juce::CharPointer_UTF8 endOfToken (juce::CharPointer_UTF8 p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;
        return p;
    }

    // Where the parser reads an element: withContent when it goes on to read its children.
    Start readStartTag()
    {
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return Start::none;

        ++input;
        auto end = endOfToken (input);
        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken (input);
            if (end == input)
                return Start::none;
        }
        ++elements;
        if (depth + 1 > deepest)
            deepest = depth + 1;
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;
            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Start::empty;
            }
            if (c == '>')
            {
                ++input;
                return Start::withContent;
            }
            if (!isIdentifierChar (c))
                return Start::empty;

            input = endOfToken (input);
            skipNextWhiteSpace();
            if (readNextChar() != '=')
                return Start::empty;
            skipNextWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Start::empty;
            readQuotedString();
            if (deepest == INT_MAX)
                return Start::empty;
        }
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        // Each piece the parser appends copies the value so far.
        std::uint64_t valueBytes = 0;
        while (!outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                return;
            --input;

            if (c == '&')
            {
                addWork (valueBytes);
                ++valueBytes;
                readEntity();
                if (deepest == INT_MAX)
                    return;
                continue;
            }
            const auto* start = input.getAddress();
            for (;;)
            {
                const auto character = *input;
                if (character == quote || character == '&')
                {
                    addWork (valueBytes);
                    valueBytes += (std::uint64_t) (input.getAddress() - start);
                    if (deepest == INT_MAX)
                        return;
                    if (character == quote)
                    {
                        ++input;
                        return;
                    }
                    break;
                }
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    void addWork (std::uint64_t amount) noexcept
    {
        work += amount;
        if (work > maxParserWork)
            deepest = INT_MAX;
    }

    // The next ';' from p on, or null. Searches only where the last one did not look: the walk
    // stays linear where the parser searches again at every entity.
    const char* nextSemicolon (const char* p) noexcept
    {
        if (searchedFrom == nullptr || p < searchedFrom || (semicolon != nullptr && p > semicolon))
        {
            searchedFrom = p;
            semicolon = std::strchr (p, ';');
        }
        return semicolon;
    }

    // A run of character data between tags; false where the parser stops.
    bool readText()
    {
        ++elements;
        const auto start = input;
        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto close = input.indexOf (CharPointer_ASCII ("-->"));
                    if (close < 0)
                        return false;
                    input += close + 3;
                    continue;
                }
                // Text that starts with a processing instruction: the parser skips it, steps
                // back over it for the text and so goes round for ever.
                if (input == start)
                {
                    deepest = INT_MAX;
                    return false;
                }
                return true;
            }
            if (c == 0)
                return false;

            if (c == '&')
            {
                juce::String name;
                readEntity (&name);
                // An unknown entity stands for its name, which the parser reads as elements of
                // the current one when it starts with '<'.
                if (name.startsWithChar ('<') && name[1] != 0)
                    readElementsOfName (name);
                // Out of data or not, the parser reads on to the end of the text run.
                if (deepest == INT_MAX)
                    return false;
                continue;
            }
            for (;; ++input)
            {
                const auto next = *input;
                if (next == '<' || next == '&')
                    break;
                if (next == 0)
                    return false;
            }
        }
    }

    void readElementsOfName (const juce::String& name)
    {
        // The name holds no ';', so no entity in it has a name of its own: this goes one deep.
        ParserWalk inner (name.toRawUTF8());
        inner.depth = depth;
        while (inner.readElement())
        {
        }
        deepest = std::max (deepest, inner.deepest);
        elements += inner.elements;
        addWork (inner.work);
    }

    // At '&': steps over the entity as the parser does; name receives an unknown entity's name.
    void readEntity (juce::String* name = nullptr)
    {
        ++input;
        for (auto [name, length] : { std::pair{ "amp;", 4 }, std::pair{ "quot;", 5 }, std::pair{ "apos;", 5 },
                                     std::pair{ "lt;", 3 }, std::pair{ "gt;", 3 } })
        {
            if (input.compareIgnoreCaseUpTo (CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return;
            }
        }

        if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int digits = 0;
                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++digits > 8)
                        break;
                    ++input;
                }
                // The parser steps over whatever stopped it, the end of the text too.
                if (input.isEmpty())
                {
                    deepest = INT_MAX;
                    return;
                }
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int digits = 0;
                for (;;)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return;
                    if (c == ';' || ++digits > 12)
                        break;
                    ++input;
                }
                ++input;
            }
            return;
        }

        // Any other name runs to the next semicolon, wherever that is.
        const auto* from = input.getAddress();
        const auto* end = nextSemicolon (from);
        addWork (searchedCharacterWork * (std::uint64_t) ((end != nullptr ? end : textEnd) - from));
        if (end == nullptr)
        {
            outOfData = true;
            return;
        }
        if (name != nullptr)
            *name = juce::String (input, juce::CharPointer_UTF8 (end));
        input = juce::CharPointer_UTF8 (end + 1);
    }

    juce::CharPointer_UTF8 input;
    const char* const textEnd;
    const char* searchedFrom = nullptr;
    const char* semicolon = nullptr;
    std::uint64_t work = 0;
    bool outOfData = false;
    bool stopped = false;
    int depth = 0;
};
} // namespace

int xmlParserNesting (const char* text, int* elements)
{
    ParserWalk walk (text);
    walk.run();
    if (elements != nullptr)
        *elements = walk.elements;
    return walk.deepest;
}
} // namespace kelvo
