#include "controllers/midi/ControllerXml.h"

#include "settings/SettingsFileReader.h"

#include <cstring>
#include <limits>

namespace controllerxml
{
namespace
{
std::unique_ptr<juce::XmlElement> failWith (Problem* problem, Problem what)
{
    if (problem != nullptr)
        *problem = what;
    return nullptr;
}

bool isBlank (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// Any "<!" other than a comment or a CDATA section (DOCTYPE, ENTITY, ELEMENT, ATTLIST), anywhere,
// not only in the prologue: no detour may reach a document type.
bool hasMarkupDeclaration (const char* text) noexcept
{
    for (auto* p = std::strstr (text, "<!"); p != nullptr; p = std::strstr (p + 2, "<!"))
        if (std::strncmp (p, "<!--", 4) != 0 && std::strncmp (p, "<![CDATA[", 9) != 0)
            return true;
    return false;
}

Problem fromSettingsProblem (settings::XmlReadProblem p) noexcept
{
    switch (p)
    {
    case settings::XmlReadProblem::none:
        return Problem::none;
    case settings::XmlReadProblem::malformed:
        return Problem::malformed;
    case settings::XmlReadProblem::tooDeep:
        return Problem::tooDeep;
    case settings::XmlReadProblem::tooManyElements:
        return Problem::tooManyElements;
    case settings::XmlReadProblem::tooManyAttributeNames:
        return Problem::tooManyAttributeNames;
    }
    return Problem::malformed;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, Problem* problem)
{
    if (problem != nullptr)
        *problem = Problem::none;

    if ((juce::int64)text.getNumBytesAsUTF8() > maxFileBytes)
        return failWith (problem, Problem::tooLarge);
    // The framework's string functions step over broken UTF-8 sequences without checking them
    // and so can run past the end of the text.
    const auto* utf8 = text.toRawUTF8();
    if (!juce::CharPointer_UTF8::isValidString (utf8, std::numeric_limits<int>::max()))
        return failWith (problem, Problem::notUtf8);
    if (hasMarkupDeclaration (utf8))
        return failWith (problem, Problem::documentType);

    auto readProblem = settings::XmlReadProblem::none;
    auto root = settings::parseXmlBounded (text, &readProblem);
    if (root == nullptr)
        return failWith (problem, readProblem == settings::XmlReadProblem::none
                                      ? Problem::malformed
                                      : fromSettingsProblem (readProblem));
    return root;
}

std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size, Problem* problem)
{
    if (size > (size_t)maxFileBytes)
        return failWith (problem, Problem::tooLarge);

    // UTF-16 with a byte order mark is converted by the framework; anything else must be UTF-8.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                     juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (!utf16 && !juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data), (int)size))
        return failWith (problem, Problem::notUtf8);

    return parseText (juce::String::createStringFromData (data, (int)size), problem);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Problem* problem)
{
    if (!file.existsAsFile())
        return failWith (problem, Problem::missing);
    if (file.getSize() > maxFileBytes)
        return failWith (problem, Problem::tooLarge);

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return failWith (problem, Problem::unreadable);

    // The size may change between the check and the read; never read past the cap.
    juce::MemoryBlock data;
    if (in.readIntoMemoryBlock (data, maxFileBytes + 1) > (size_t)maxFileBytes)
        return failWith (problem, Problem::tooLarge);
    if (in.getStatus().failed())
        return failWith (problem, Problem::unreadable);

    return parseBytes (data.getData(), data.getSize(), problem);
}

int parseInt (juce::StringRef text) noexcept
{
    auto p = text.text;
    while (isBlank (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulate towards the sign's limit so that INT_MIN itself is exact.
    constexpr auto maxMagnitude = (long long)std::numeric_limits<int>::max() + 1;
    long long magnitude = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
    {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > maxMagnitude)
            magnitude = maxMagnitude;
    }

    if (negative)
        return (int)-magnitude;
    return magnitude > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int)magnitude;
}

int intAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback)
{
    if (!element.hasAttribute (name))
        return fallback;
    const auto text = element.getStringAttribute (name);
    return parseInt (text);
}

double doubleAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback)
{
    return element.hasAttribute (name) ? element.getStringAttribute (name).getDoubleValue() : fallback;
}

bool boolAttribute (const juce::XmlElement& element, const juce::Identifier& name, bool fallback)
{
    if (!element.hasAttribute (name))
        return fallback;
    const auto first = element.getStringAttribute (name).trimStart()[0];
    return first == '1' || first == 't' || first == 'y' || first == 'T' || first == 'Y';
}

bool hasTag (const juce::XmlElement& element, juce::StringRef tag)
{
    return element.getTagName().equalsIgnoreCase (tag);
}

const juce::XmlElement* firstChild (const juce::XmlElement& element, juce::StringRef tag)
{
    for (const auto* child : element.getChildIterator())
        if (hasTag (*child, tag))
            return child;
    return nullptr;
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    constexpr int bufferBytes = 16384;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temp.getFile(), bufferBytes);
        if (!stream.openedOk() || !stream.writeText (text, false, false, nullptr))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace controllerxml
