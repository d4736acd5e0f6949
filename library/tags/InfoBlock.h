#pragma once

// A RIFF INFO list's body after "INFO": its entries, the last one perhaps without its padding
// byte. INFO has no key field.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
std::optional<FieldSet> infoHolds (const TagLib::ByteVector& body);
FieldEdits infoValues (const TagLib::ByteVector& body);
std::optional<BlockEdit> editInfo (const TagLib::ByteVector& body, const FieldEdits& edits,
                                   const FieldSet& addMissing);
} // namespace TagBlocks
