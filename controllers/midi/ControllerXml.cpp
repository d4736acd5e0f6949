#include "controllers/midi/ControllerXml.h"
#include "core/NumberText.h"
#include "core/RegularFile.h"
#include "core/Utf8.h"

#include "settings/SettingsFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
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
// The checks shared by both readers; text[size] must be a NUL (the markup scan stops there).
// Returns the length to parse, or nothing when the text is refused.
std::optional<size_t> checkUtf8 (const char* text, size_t size, bool validated, Problem* problem)
{
    const auto refuse = [problem] (Problem what) -> std::optional<size_t>
    {
        failWith (problem, what);
        return std::nullopt;
    };
    if (size > (size_t)maxFileBytes)
        return refuse (Problem::tooLarge);
    // The framework's string functions step over broken UTF-8 sequences without checking them
    // and so can run past the end of the text.
    if (!validated && !kelvo::isWellFormedUtf8 (text, size))
        return refuse (Problem::notUtf8);
    // Text after a NUL is not read, as when the text passes through a string.
    size = std::strlen (text);
    if (hasMarkupDeclaration (text))
        return refuse (Problem::documentType);
    return size;
}

Problem readProblemOf (settings::XmlReadProblem readProblem) noexcept
{
    return readProblem == settings::XmlReadProblem::none ? Problem::malformed
                                                         : fromSettingsProblem (readProblem);
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* text, size_t size, bool validated, Problem* problem)
{
    const auto length = checkUtf8 (text, size, validated, problem);
    if (!length)
        return nullptr;
    auto readProblem = settings::XmlReadProblem::none;
    auto root = settings::parseXmlBoundedUtf8 (std::string_view (text, *length), &readProblem);
    if (root == nullptr)
        return failWith (problem, readProblemOf (readProblem));
    return root;
}

std::optional<settings::FlatXml> parseFlatUtf8 (const char* text, size_t size, bool validated,
                                                Problem* problem)
{
    const auto length = checkUtf8 (text, size, validated, problem);
    if (!length)
        return std::nullopt;
    auto readProblem = settings::XmlReadProblem::none;
    auto doc = settings::parseFlatXmlBoundedUtf8 (std::string_view (text, *length), &readProblem);
    if (!doc)
        failWith (problem, readProblemOf (readProblem));
    return doc;
}

bool isUtf16 (const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (data);
    return size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) ||
                         juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
}

// Reads a regular file in one piece into the buffer, with a NUL after it for the parser; a FIFO
// or device under the name is refused without blocking. The buffer only grows, so reading many
// files fills fresh memory once.
std::optional<size_t> readWholeFile (const juce::File& file, std::string& scratch, Problem* problem)
{
    size_t got = 0;
    switch (kelvo::readRegularFile (file, maxFileBytes, scratch, got))
    {
    case kelvo::FileReadProblem::none:
        if (problem != nullptr)
            *problem = Problem::none;
        return got;
    case kelvo::FileReadProblem::missing:
        failWith (problem, Problem::missing);
        break;
    case kelvo::FileReadProblem::tooLarge:
        failWith (problem, Problem::tooLarge);
        break;
    case kelvo::FileReadProblem::notRegular:
    case kelvo::FileReadProblem::unreadable:
        failWith (problem, Problem::unreadable);
        break;
    }
    return std::nullopt;
}
// The flat read of size bytes in the buffer, which holds a NUL after them: the same decisions
// as the tree's file path (UTF-16 by the framework, a UTF-8 mark skipped, the rest must be UTF-8).
std::optional<settings::FlatXml> parseBufferFlat (const std::string& buffer, size_t size, Problem* problem)
{
    const auto* data = buffer.data();
    if (isUtf16 (data, size))
    {
        const auto text = juce::String::createStringFromData (data, (int)size);
        return parseFlatUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8(), false, problem);
    }
    if (!kelvo::isWellFormedUtf8 (data, size))
    {
        failWith (problem, Problem::notUtf8);
        return std::nullopt;
    }
    const size_t start = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
    return parseFlatUtf8 (data + start, size - start, true, problem);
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
    const auto* chars = static_cast<const char*> (data);
    if (isUtf16 (chars, size))
        return parseText (juce::String::createStringFromData (data, (int)size), problem);

    if (!kelvo::isWellFormedUtf8 (chars, size))
        return failWith (problem, Problem::notUtf8);
    // Without a copy into a string: a large profile is read at every start.
    const size_t bom = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (chars) ? 3 : 0;
    std::string text (chars + bom, size - bom);
    return parseUtf8 (text.c_str(), text.size(), true, problem);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Problem* problem)
{
    std::string scratch;
    const auto got = readWholeFile (file, scratch, problem);
    if (!got)
        return nullptr;
    if (isUtf16 (scratch.data(), *got) ||
        (*got >= 3 && juce::CharPointer_UTF8::isByteOrderMark (scratch.data())))
        return parseBytes (scratch.data(), *got, problem);
    if (!kelvo::isWellFormedUtf8 (scratch.data(), *got))
        return failWith (problem, Problem::notUtf8);
    return parseUtf8 (scratch.data(), *got, true, problem);
}

std::optional<settings::FlatXml> parseBytesFlat (const void* data, size_t size, Problem* problem)
{
    if (problem != nullptr)
        *problem = Problem::none;
    if (size > (size_t)maxFileBytes)
    {
        failWith (problem, Problem::tooLarge);
        return std::nullopt;
    }
    // A copy, for the NUL the reader needs after the text.
    const std::string text (static_cast<const char*> (data), size);
    return parseBufferFlat (text, size, problem);
}

std::optional<settings::FlatXml> parseFileFlat (const juce::File& file, std::string& scratch,
                                                Problem* problem)
{
    const auto got = readWholeFile (file, scratch, problem);
    if (!got)
        return std::nullopt;
    return parseBufferFlat (scratch, *got, problem);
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
    return element.hasAttribute (name) ? kelvo::doubleFromText (element.getStringAttribute (name)) : fallback;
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

bool isNewerSchema (const juce::XmlElement& root, juce::StringRef tag, int schemaVersion)
{
    static const juce::Identifier schema ("schema");
    return hasTag (root, tag) && root.hasAttribute (schema) && intAttribute (root, schema, 0) > schemaVersion;
}

const juce::XmlElement* firstChild (const juce::XmlElement& element, juce::StringRef tag)
{
    for (const auto* child : element.getChildIterator())
        if (hasTag (*child, tag))
            return child;
    return nullptr;
}

int intAttribute (const settings::FlatXml::Element& element, std::string_view name, int fallback)
{
    const auto* value = element.attribute (name);
    return value != nullptr ? parseInt (juce::StringRef (value)) : fallback;
}

double doubleAttribute (const settings::FlatXml::Element& element, std::string_view name, double fallback)
{
    const auto* value = element.attribute (name);
    return value != nullptr ? kelvo::doubleFromText (value) : fallback;
}

bool boolAttribute (const settings::FlatXml::Element& element, std::string_view name, bool fallback)
{
    const auto* value = element.attribute (name);
    if (value == nullptr)
        return fallback;
    auto p = juce::CharPointer_UTF8 (value).findEndOfWhitespace();
    const auto first = *p;
    return first == '1' || first == 't' || first == 'y' || first == 'T' || first == 'Y';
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
