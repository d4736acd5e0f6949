#include "controllers/midi/ControllerXml.h"

#include "settings/SettingsFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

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

namespace
{
// The checks and the parse of UTF-8 text; text[size] must be a NUL (the markup scan stops there).
std::unique_ptr<juce::XmlElement> parseUtf8 (const char* text, size_t size, bool validated, Problem* problem)
{
    if (size > (size_t)maxFileBytes)
        return failWith (problem, Problem::tooLarge);
    // The framework's string functions step over broken UTF-8 sequences without checking them
    // and so can run past the end of the text.
    if (!validated && !juce::CharPointer_UTF8::isValidString (text, (int)size))
        return failWith (problem, Problem::notUtf8);
    // Text after a NUL is not read, as when the text passes through a string.
    size = std::strlen (text);
    if (hasMarkupDeclaration (text))
        return failWith (problem, Problem::documentType);

    auto readProblem = settings::XmlReadProblem::none;
    auto root = settings::parseXmlBoundedUtf8 (std::string_view (text, size), &readProblem);
    if (root == nullptr)
        return failWith (problem, readProblem == settings::XmlReadProblem::none
                                      ? Problem::malformed
                                      : fromSettingsProblem (readProblem));
    return root;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, Problem* problem)
{
    if (problem != nullptr)
        *problem = Problem::none;
    if ((juce::int64)text.getNumBytesAsUTF8() > maxFileBytes)
        return failWith (problem, Problem::tooLarge);
    const auto* utf8 = text.toRawUTF8();
    return parseUtf8 (utf8, text.getNumBytesAsUTF8(), false, problem);
}

std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size, Problem* problem)
{
    if (problem != nullptr)
        *problem = Problem::none;
    if (size > (size_t)maxFileBytes)
        return failWith (problem, Problem::tooLarge);

    // UTF-16 with a byte order mark is converted by the framework; anything else must be UTF-8.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                     juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (utf16)
        return parseText (juce::String::createStringFromData (data, (int)size), problem);

    const auto* chars = static_cast<const char*> (data);
    if (!juce::CharPointer_UTF8::isValidString (chars, (int)size))
        return failWith (problem, Problem::notUtf8);
    // Without a copy into a string: a large profile is read at every start.
    const size_t bom = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (chars) ? 3 : 0;
    std::string text (chars + bom, size - bom);
    return parseUtf8 (text.c_str(), text.size(), true, problem);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Problem* problem)
{
    std::string scratch;
    return parseFile (file, scratch, problem);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::string& scratch, Problem* problem)
{
    if (!file.existsAsFile())
        return failWith (problem, Problem::missing);
    const auto expected = file.getSize();
    if (expected > maxFileBytes)
        return failWith (problem, Problem::tooLarge);

    juce::FileInputStream in (file);
    if (!in.openedOk())
        return failWith (problem, Problem::unreadable);

    // Read in one piece with room for the NUL the parser needs; the size may change between the
    // check and the read, so one byte past the cap is asked for and never more. The buffer only
    // grows, so reading many files fills fresh memory once.
    constexpr size_t cap = (size_t)maxFileBytes + 1;
    if (scratch.size() < (size_t)expected + 2)
        scratch.resize ((size_t)expected + 2);
    size_t got = 0;
    for (;;)
    {
        if (got + 1 >= scratch.size())
        {
            if (scratch.size() > cap)
                break;
            scratch.resize (std::min (scratch.size() * 2, cap + 1));
        }
        const auto room = std::min (scratch.size() - 1, cap) - got;
        if (room == 0)
            break;
        const auto n = in.read (scratch.data() + got, (int)room);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (in.getStatus().failed())
        return failWith (problem, Problem::unreadable);
    if (got > (size_t)maxFileBytes)
        return failWith (problem, Problem::tooLarge);
    scratch[got] = 0;

    const auto* bytes = reinterpret_cast<const juce::uint8*> (scratch.data());
    const bool utf16 = got >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                                    juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (utf16 || (got >= 3 && juce::CharPointer_UTF8::isByteOrderMark (scratch.data())))
        return parseBytes (scratch.data(), got, problem);

    if (problem != nullptr)
        *problem = Problem::none;
    if (!juce::CharPointer_UTF8::isValidString (scratch.data(), (int)got))
        return failWith (problem, Problem::notUtf8);
    return parseUtf8 (scratch.data(), got, true, problem);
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
