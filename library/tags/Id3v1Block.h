#pragma once

// The 128-byte ID3v1 (and v1.1) tag at a file's end: Latin-1 texts of at most 30 bytes (28 for a
// v1.1 comment, the form every edited comment is written in) and a genre from a fixed list. It holds what
// fits of a value; the whole value lives in an ID3v2 tag beside it.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
inline constexpr size_t id3v1Size = 128;

bool isId3v1 (const TagLib::ByteVector& tag);
FieldSet id3v1Holds (const TagLib::ByteVector& tag);
FieldEdits id3v1Values (const TagLib::ByteVector& tag);
// The tag's year and track, which the editor does not name, as ID3v2.4 frames (TDRC, TRCK) for a
// new ID3v2 tag that takes the file's values.
std::vector<std::pair<const char*, juce::String>> id3v1OtherTexts (const TagLib::ByteVector& tag);
BlockEdit editId3v1 (const TagLib::ByteVector& tag, const FieldEdits& edits, const FieldSet& addMissing);
// What the tag reads back for a value written into it: cut to the field's width, letters
// outside Latin-1 as "?", a genre outside the list absent.
std::optional<juce::String> id3v1Form (const TagLib::ByteVector& tag, int field, const juce::String& value);
} // namespace TagBlocks
