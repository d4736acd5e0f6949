#pragma once

// A WMA's content description (title, author, copyright, description, rating): the byte length of
// each of the five texts, all 0 when the file has none. TagLib writes every empty text as a
// terminator, so a save would add four empty texts the file did not hold; restoreAbsentTexts
// takes each text that was absent (length 0) and is empty now back to length 0.

#include <taglib/tiostream.h>

#include <array>
#include <cstdint>

namespace TagBlocks
{
using AsfTextLengths = std::array<uint16_t, 5>;
AsfTextLengths asfTextLengths (TagLib::IOStream& stream);
void restoreAbsentTexts (TagLib::IOStream& stream, const AsfTextLengths& before);
} // namespace TagBlocks
