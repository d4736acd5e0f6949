// The XML guard against the framework's parser: the nesting it names is never below the depth of
// the tree the parser builds, it follows the parser's own reading of quotes, comments, sections
// and entities, and it names the inputs that would make the parser recurse, loop or read on
// without end.
#include "core/XmlGuard.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Depth of an element tree, without recursion.
int treeDepth (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> open{ { &root, 1 } };
    while (!open.empty())
    {
        const auto [e, depth] = open.back();
        open.pop_back();
        if (e->isTextElement())
            continue;
        deepest = std::max (deepest, depth);
        for (auto* child : e->getChildIterator())
            open.emplace_back (child, depth + 1);
    }
    return deepest;
}
} // namespace

TEST (XmlGuard, NamesTheDepthTheFrameworkParserReaches)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int nesting;
    };
    const Case cases[] = {
        { "empty", "", 0 },
        { "text", "plain text", 0 },
        { "one element", "<a/>", 1 },
        { "text inside", "<a>text</a>", 1 },
        { "three levels", "<?xml version=\"1.0\"?><a><b><c/></b></a>", 3 },
        { "siblings", "<a><b/><b/><b><c/></b></a>", 3 },
        { "quoted brackets", "<a x='>' y=\"</a>\"><b/></a>", 2 },
        { "gap after the bracket", "<a>< b/></a>", 2 },
        { "comment", "<a><!-- <b><b><b> --><c/></a>", 2 },
        { "character data", "<a><![CDATA[<b><b><b>]]><c/></a>", 2 },
        // The parser runs an unknown entity to the next semicolon, over the close tag.
        { "entity over a close tag", "<a>&x</a>;<b><c/></b></a>", 3 },
        // It reads an unknown entity's name as elements when the name starts with '<'.
        { "entity name read as elements", "<a>&<b><c/></b>;</a>", 3 },
        { "entity name with a stray close", "<a>&<a>x</a/a>;8b></a>", 2 },
        { "entity in a value over its quote", "<a x=\"&y\"><b>;\"><c/></a>", 2 },
        { "character reference", "<a>&#x41;&#65;<b/></a>", 2 },
        { "unclosed", "<a><a><a><a>", 4 },
        { "close without name", "<a><b></><c/></a>", 2 },
        { "deep unclosed", juce::String::repeatedString ("<a>", 100000), 100000 },
        // Each level would look for the '>' again through the whole rest of the text.
        { "deep with a close tag that never ends",
          juce::String::repeatedString ("<a>", 100000) + "</" + juce::String::repeatedString ("x", 1000000),
          100000 },
        { "deep closed",
          juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000),
          100000 },
        // Entities of a document type expand within each other without end.
        { "document type", "<!DOCTYPE a [<!ENTITY e \"<b>&e;</b>\">]><a>&e;</a>", INT_MAX },
        // The parser skips the instruction, steps back over it for the text and starts again.
        { "instruction before text", "<a><?pi?>text</a>", INT_MAX },
        // It steps over the character that ends the reference, the end of the text too.
        { "reference cut off", "<a>&#x", INT_MAX },
        { "reference cut off in a value", "<a b=\"&#x", INT_MAX },
        { "reference cut off after an entity without end", "<a>>&&#x", INT_MAX },
        // The parser searches the rest of the text for a ';' at every '&' it does not know.
        { "some entities without end", "<a>" + juce::String::repeatedString ("&", 2000), 1 },
        { "many entities without end", "<a>" + juce::String::repeatedString ("&", 200000), INT_MAX },
        // It copies a quoted value again at every piece it appends.
        { "some entities in a value", "<a v=\"" + juce::String::repeatedString ("&amp;", 2000) + "\"/>", 1 },
        { "many entities in a value", "<a v=\"" + juce::String::repeatedString ("&amp;x", 200000) + "\"/>",
          INT_MAX },
        { "long value in one piece", "<a v=\"" + juce::String::repeatedString ("x", 1000000) + "\"/>", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int elements = 0;
        const int nesting = kelvo::xmlParserNesting (c.text.toRawUTF8(), &elements);
        EXPECT_EQ (nesting, c.nesting);
        EXPECT_EQ (kelvo::unsafeForXmlParser (c.text.toRawUTF8(), 2), c.nesting > 2);

        if (c.nesting > 1000)
            continue; // too deep for the framework: that is the point
        if (const auto xml = juce::parseXML (c.text))
        {
            EXPECT_LE (treeDepth (*xml), nesting);
            int made = 0;
            std::vector<const juce::XmlElement*> open{ xml.get() };
            while (!open.empty())
            {
                auto* e = open.back();
                open.pop_back();
                ++made;
                for (auto* child : e->getChildIterator())
                    open.push_back (child);
            }
            EXPECT_LE (made, elements);
        }
    }
}
