// Any page into the news parser: it must return, and keep its promises about text blocks (at
// least one run, no white space at either end) and picture blocks (a source).

#include "core/Utf8.h"
#include "install/NewsParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (!kelvo::isWellFormedUtf8 (text, size))
        return 0;
    const auto blocks = kelvo::updates::parseNewsHtml (juce::String::fromUTF8 (text, (int)size));
    for (const auto& block : blocks)
    {
        const bool textBlock = block.kind <= kelvo::updates::HtmlBlock::listItem;
        if (textBlock &&
            (block.runs.empty() || juce::CharacterFunctions::isWhitespace (block.runs.front().text[0]) ||
             juce::CharacterFunctions::isWhitespace (block.runs.back().text.getLastCharacter())))
            __builtin_trap();
        if (block.kind == kelvo::updates::HtmlBlock::image && block.src.isEmpty())
            __builtin_trap();
    }
    return 0;
}
