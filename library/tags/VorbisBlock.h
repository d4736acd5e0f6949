#pragma once

// A Vorbis comment block's body (in FLAC without its four-byte block header): the vendor, the
// comments and whatever follows them. Comments of edited fields are rewritten under the name
// they had; every other comment keeps its bytes.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
std::optional<FieldSet> vorbisHolds (const TagLib::ByteVector& body);
std::optional<FieldEdits> vorbisValues (const TagLib::ByteVector& body);
std::optional<BlockEdit> editVorbis (const TagLib::ByteVector& body, const FieldEdits& edits,
                                     const FieldSet& addMissing);
// An empty comment block of this program.
TagLib::ByteVector newVorbis();
} // namespace TagBlocks
