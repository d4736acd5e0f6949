#pragma once

// An APE tag (version 1 or 2) as MP3 files carry it before their end: the header when it has
// one, the items and the footer. Items of edited fields are rewritten under the name they had;
// every other item keeps its bytes.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
inline constexpr size_t apeFooterSize = 32;

// The whole tag's size as its footer gives it, header included; nullopt when the bytes are not
// an APE footer.
std::optional<uint32_t> apeTotalSize (const TagLib::ByteVector& footer);

std::optional<FieldSet> apeHolds (const TagLib::ByteVector& tag);
std::optional<FieldEdits> apeValues (const TagLib::ByteVector& tag);
std::optional<BlockEdit> editApe (const TagLib::ByteVector& tag, const FieldEdits& edits,
                                  const FieldSet& addMissing);
} // namespace TagBlocks
