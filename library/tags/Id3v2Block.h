#pragma once

// One ID3v2 tag (2.2, 2.3 or 2.4), header to footer. Only the frames of edited fields are
// rewritten; every other frame, the version and the padding stay. Tags whose frames cannot be
// taken apart here (unsynchronised, extended or compressed headers) give nullopt.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
inline constexpr size_t id3v2HeaderSize = 10;

// The size the tag's header gives, header and footer included; nullopt when the bytes do not
// start an ID3v2 tag.
std::optional<uint32_t> id3v2TotalSize (const TagLib::ByteVector& header);

std::optional<FieldSet> id3v2Holds (const TagLib::ByteVector& tag);
// The first value of each field the tag holds.
std::optional<FieldEdits> id3v2Values (const TagLib::ByteVector& tag);
std::optional<BlockEdit> editId3v2 (const TagLib::ByteVector& tag, const FieldEdits& edits,
                                    const FieldSet& addMissing);
// Text frames beside the editor's fields, by frame id (a year as TDRC, a track as TRCK).
using OtherTexts = std::vector<std::pair<const char*, juce::String>>;

// A new ID3v2.4 tag with the given non-empty values and other texts; nullopt when they do not fit
// its size field.
std::optional<TagLib::ByteVector> newId3v2 (const FieldEdits& values, const OtherTexts& others = {});
} // namespace TagBlocks
