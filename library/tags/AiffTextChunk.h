#pragma once

// AIFF's text chunks: NAME (the title), AUTH (the artist), ANNO (a comment) and "(c) " (the
// copyright, which no edit names). Each holds one text without an encoding of its own; readers
// take it as UTF-8 or Latin-1. They are edited where they hold an edited field, as an APE tag is,
// beside the ID3 chunk that holds every value whole.

#include "library/tags/BlockBytes.h"

namespace TagBlocks
{
// The field a text chunk of this id holds; -1 for none ("(c) ").
int aiffTextField (const TagLib::ByteVector& id);
// The chunk's text, from its data (the bytes behind its header): up to its first zero byte.
juce::String aiffTextOf (const TagLib::ByteVector& data);
// The values of a whole chunk, header included.
FieldEdits aiffTextValues (const TagLib::ByteVector& chunk);
} // namespace TagBlocks
