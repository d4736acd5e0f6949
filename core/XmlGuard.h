#pragma once

// Text the framework's XML parser cannot take safely. It recurses once per nesting level while
// it reads (also through the name of an unknown entity, which it reads as elements), and the tree
// it builds recurses again when it is written or freed, so deep nesting overflows the stack; a
// document type makes it expand entities within entities without end; a processing instruction
// before text makes it go round for ever; a character reference cut off by the end of the text
// makes it read past that end; many entities make it slow, as it searches the rest of the text
// for a ';' at each one it does not know and copies a quoted value again at each piece it adds.
// The walk below follows the parser's own steps over the text, keeping counters where the parser
// recurses and adding up what it would search and copy, and reads every character at most
// twice, so it is safe and linear on any input; outside text is checked with it before the
// framework parses it. The text is NUL-terminated UTF-8, as juce::String holds it.

#include <climits>

namespace kelvo
{
// The deepest level at which the parser would make an element (1 for the root, 0 when it finds
// none; its recursion goes one level less deep), or
// INT_MAX when it could recurse or loop without end, read past the text or take far longer than
// the text is long. elements, when given,
// receives the number of elements and text runs it would create (an upper bound).
int xmlParserNesting (const char* text, int* elements = nullptr);

inline bool unsafeForXmlParser (const char* text, int maxNesting)
{
    return xmlParserNesting (text) > maxNesting;
}
} // namespace kelvo
