#pragma once

// A lenient reading of the news page: a flat list of headings, paragraphs, list items, rules
// and pictures, each text block a list of plain, bold, italic or linked runs. Unknown tags are
// skipped (their text stays), broken tags and entities stay as typed. Linear in the page size.

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvo::updates
{
struct HtmlRun
{
    juce::String text;
    bool bold = false;
    bool italic = false;
    juce::String href;
};

struct HtmlBlock
{
    enum Kind
    {
        heading1 = 0,
        heading2,
        heading3,
        paragraph,
        listItem,
        rule,
        image
    };

    int kind = paragraph;
    std::vector<HtmlRun> runs;
    juce::String src;
};

// Whether an answer of the news address can be a news page: HTML, not a JSON document (the update
// manifest at a wrong or moved address) and not plain text without any tag.
bool isNewsPage (const juce::String& text);

std::vector<HtmlBlock> parseNewsHtml (const juce::String& html);
// Cuts every section from startMarker through the next endMarker (case ignored), or to the end
// of the text when no end marker follows.
void removeBetween (juce::String& text, const juce::String& startMarker, const juce::String& endMarker);
juce::String decodeEntities (const juce::String& text);
juce::String collapseWhitespace (const juce::String& text);
juce::String attributeValue (const juce::String& tagText, const juce::String& name);
} // namespace kelvo::updates
