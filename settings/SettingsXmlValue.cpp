/*
 * Decides whether a settings value goes into the file as XML elements or as plain text. The guard
 * counts nesting and elements on the raw text before a parser sees it, and SettingsDocument spends
 * a shared element budget on the values that pass.
 */
#include "settings/SettingsXmlValue.h"

#include "core/XmlGuard.h"

namespace settings
{
bool unsafeXmlValue (const juce::String& value)
{
    return kelvo::unsafeForXmlParser (value.toRawUTF8(), maxXmlValueNestingDepth);
}

std::unique_ptr<juce::XmlElement> parseXmlValue (const juce::String& value, int maxElements, int* elements)
{
    int count = 0;
    const int nesting = kelvo::xmlParserNesting (value.toRawUTF8(), &count);
    // Filled in before the limits are checked, so a caller learns the count for a refused value
    // too.
    if (elements != nullptr)
        *elements = count;
    if (nesting == 0 || nesting > maxXmlValueNestingDepth || count > maxElements)
        return nullptr;
    // Only well-formed XML: the framework's parser would turn "<a" into an element.
    return parseXmlBounded (value);
}

std::unique_ptr<juce::XmlElement> xmlValue (const juce::PropertySet& properties, juce::StringRef key)
{
    return parseXmlValue (properties.getValue (key));
}

SettingsDocument::SettingsDocument (int valueCount)
    // The root and one element per value come first.
    : elementBudget (maxXmlElements - 1 - valueCount)
{
}

void SettingsDocument::add (const juce::String& key, const juce::String& value)
{
    auto* e = root.createNewChildElement ("VALUE");
    e->setAttribute ("name", key);
    int elements = 0;
    if (auto child = parseXmlValue (value, elementBudget, &elements))
    {
        // Only accepted values cost budget: with 10 left, a value of 12 elements becomes text, and
        // a later one of 8 still fits and leaves 2.
        elementBudget -= elements;
        e->addChildElement (child.release());
    }
    else
    {
        e->setAttribute ("val", value);
    }
}
} // namespace settings
