#pragma once

// Settings values that are XML themselves (the MIDI mappings, the active colours, the audio
// device state, the plug-in list). The settings file keeps such a value as elements below its
// VALUE element, as the framework does, but only while the file then stays within the limits
// its reader applies; any other value is kept as text. The framework's parser sees a value only
// after the XML guard has found it shallow enough, so a hostile value cannot overflow the stack;
// the value itself is read with the bounded reader, which takes well-formed XML only.

#include "settings/SettingsFileReader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace settings
{
// Below the file's root and its VALUE element.
inline constexpr int maxXmlValueNestingDepth = maxXmlNestingDepth - 2;

// Whether the framework's parser could not take the value within that bound.
bool unsafeXmlValue (const juce::String& value);

// The value as elements, or null when it is no well-formed XML, nests deeper than
// maxXmlValueNestingDepth or would make more than maxElements elements; elements receives how
// many it may make.
std::unique_ptr<juce::XmlElement> parseXmlValue (const juce::String& value, int maxElements = maxXmlElements,
                                                 int* elements = nullptr);

// juce::PropertySet::getXmlValue within the same bound.
std::unique_ptr<juce::XmlElement> xmlValue (const juce::PropertySet& properties, juce::StringRef key);

// The settings file's XML form (the framework's names, so that it reads back what is written),
// one VALUE per key in the order added. Values go in as elements while the whole document stays
// within the reader's element limit.
class SettingsDocument
{
public:
    explicit SettingsDocument (int valueCount);
    void add (const juce::String& key, const juce::String& value);
    const juce::XmlElement& xml() const noexcept { return root; }

private:
    juce::XmlElement root{ "PROPERTIES" };
    int elementBudget;
};
} // namespace settings
