#pragma once

// The one reader for controller XML: MIDI and HID profiles and mapping files of other programs.
// Files come from anywhere, so the text is size-capped, read into memory and parsed from the
// string by the bounded settings reader (no stack recursion, no quadratic strings); a document
// type is refused outright, so no entity (internal, nested or naming another file) is ever
// expanded. Integers are read by a saturating reader: the framework's overflows.
//
// Pure functions; callable from any thread.

#include "settings/FlatXml.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace controllerxml
{
// The largest factory profile is under 0.4 MiB written out; 4 MiB leaves room for hand-made
// profiles of several controllers while keeping a hostile file cheap to refuse.
inline constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

enum class Problem
{
    none,
    missing,
    tooLarge,
    unreadable,
    notUtf8,
    documentType,
    malformed,
    tooDeep,
    tooManyElements,
    tooManyAttributeNames
};

std::unique_ptr<juce::XmlElement> parseText (const juce::String& text, Problem* problem = nullptr);
// Bytes as a file holds them: UTF-8 (an optional byte order mark), or UTF-16 with its mark.
std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size, Problem* problem = nullptr);
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Problem* problem = nullptr);
// The same checks and limits, read into a flat document through a buffer the caller keeps for
// a run of files: the quick path for the many profiles read at every start.
std::optional<settings::FlatXml> parseBytesFlat (const void* data, size_t size, Problem* problem = nullptr);
std::optional<settings::FlatXml> parseFileFlat (const juce::File& file, std::string& scratch,
                                                Problem* problem = nullptr);

// Decimal integer: leading blanks skipped, an optional sign, then the digits up to the first
// other character; no digits gives 0; values beyond int saturate at its limits.
int parseInt (juce::StringRef text) noexcept;

// Attribute readers; attribute names are case-sensitive.
int intAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback);
double doubleAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback);
// True when the first non-blank character is one of 1, t, y, T, Y.
bool boolAttribute (const juce::XmlElement& element, const juce::Identifier& name, bool fallback);

// The same readers for a flat document.
int intAttribute (const settings::FlatXml::Element& element, std::string_view name, int fallback);
double doubleAttribute (const settings::FlatXml::Element& element, std::string_view name, double fallback);
bool boolAttribute (const settings::FlatXml::Element& element, std::string_view name, bool fallback);

// Tag names compare without regard to case (the framework's tag test asserts on a case mismatch).
bool hasTag (const juce::XmlElement& element, juce::StringRef tag);
// A profile root of this tag whose "schema" is above the one this version reads: made by a newer
// version of the program, and told apart from a file that is no profile at all.
bool isNewerSchema (const juce::XmlElement& root, juce::StringRef tag, int schemaVersion);
// The import line's ending for such a file, after its name.
inline constexpr const char* newerSchemaEnding = ": mit einer neueren Kelvo-Version erstellt";
// The import line's ending, after the file's name, for a file refused for its document type: the
// reader never reads one (its entities could expand without bound or name other files).
inline constexpr const char* documentTypeEnding = ": verwendet eine DTD, die nicht gelesen wird";
const juce::XmlElement* firstChild (const juce::XmlElement& element, juce::StringRef tag);

// Writes the text exactly as given to a hidden file beside the target, then puts it in the
// target's place; a failed write (a full disk) leaves the target as it was.
bool replaceFileWithText (const juce::File& target, const juce::String& text);
} // namespace controllerxml
