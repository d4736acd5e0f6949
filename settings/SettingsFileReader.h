#pragma once

// Reading the settings file and theme texts without the framework's XML parser, which recurses
// once per nesting level and builds long escaped attribute values in quadratic time. This
// reader keeps its own stack, appends each value once and stops at the limits below, so a
// damaged or hostile file costs time in proportion to its size and never the stack.

#include "settings/FlatXml.h"

#include <juce_core/juce_core.h>

#include <string_view>

#include <map>
#include <memory>
#include <optional>

namespace settings
{
// Limits of the settings file. A real file holds a few hundred keys and one theme; these leave
// room for the largest theme (1 MB) in its escaped form and for many more keys.
inline constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;
inline constexpr int maxSettingsKeys = 10000;

// Limits of any XML text read through this reader.
inline constexpr int maxXmlNestingDepth = 64;
inline constexpr int maxXmlElements = 100000;
// Every new attribute name is interned process-wide; real files use a handful.
inline constexpr int maxXmlAttributeNames = 64;

enum class XmlReadProblem
{
    none,
    malformed,
    tooDeep,
    tooManyElements,
    tooManyAttributeNames
};

// Parses XML text into the same element tree the framework's parser gives for well-formed
// documents; comments, the header and a document type are skipped. Returns null and names the
// problem when the text is malformed or beyond the limits.
std::unique_ptr<juce::XmlElement> parseXmlBounded (const juce::String& text,
                                                   XmlReadProblem* problem = nullptr);
// The same for UTF-8 text the caller has checked.
std::unique_ptr<juce::XmlElement> parseXmlBoundedUtf8 (std::string_view utf8,
                                                       XmlReadProblem* problem = nullptr);
// The same reading into a flat document, for large files read often.
std::optional<FlatXml> parseFlatXmlBoundedUtf8 (std::string_view utf8, XmlReadProblem* problem = nullptr);

struct SettingsFileContents
{
    enum class Status
    {
        missing, // no file, or an empty one: the defaults apply
        ok,
        unreadable,
        tooLarge,
        tooManyKeys,
        tooDeep,
        tooManyElements,
        tooCostly, // a value the framework's parser would take far longer to read than it is long
    };

    Status status = Status::missing;
    // The values as the framework's properties file would load them: a value stored as an XML
    // child is its one-line text; of repeated keys the last one wins.
    std::map<juce::String, juce::String> values;

    bool usable() const noexcept { return status == Status::ok || status == Status::missing; }
};

SettingsFileContents readSettingsFile (const juce::File& file);
SettingsFileContents readSettingsText (const juce::String& text);

// Why a file was not used, as the log line names it.
juce::String describeSettingsStatus (SettingsFileContents::Status status);
} // namespace settings
