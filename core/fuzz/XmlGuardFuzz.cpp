// libFuzzer target for the XML guard, against the framework's parser: on any text the guard lets
// through, the parser ends, and the tree it builds is no deeper and no larger than the guard
// said. A text the guard names as unsafe is not given to the parser.

#include "core/Utf8.h"
#include "core/XmlGuard.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Far below what the parser's recursion can take, far above what a real document nests.
constexpr int maxNesting = 200;

void check (bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    // Text reaches the guard only as the program makes it: strictly checked UTF-8 (the framework's
    // own check lets forms through that its copy then writes past the end for).
    if (!kelvo::isWellFormedUtf8 (bytes.data(), bytes.size()))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes.c_str());

    int elements = 0;
    const int nesting = kelvo::xmlParserNesting (text.toRawUTF8(), &elements);
    check (nesting >= 0 && elements >= 0);
    if (nesting > maxNesting)
        return 0;

    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return 0;

    int deepest = 0, made = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> open{ { xml.get(), 1 } };
    while (!open.empty())
    {
        const auto [e, depth] = open.back();
        open.pop_back();
        ++made;
        if (!e->isTextElement() && depth > deepest)
            deepest = depth;
        for (auto* child : e->getChildIterator())
            open.emplace_back (child, depth + 1);
    }
    check (deepest <= nesting);
    check (made <= elements);
    return 0;
}
