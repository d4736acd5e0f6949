/*
 * Turns one AIFF text chunk into field values: the four-byte id picks the field, and the bytes
 * behind the eight-byte header, cut at the first zero, give its text.
 */
#include "library/tags/AiffTextChunk.h"

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

int aiffTextField (const ByteVector& id)
{
    if (id == ByteVector ("NAME"))
        return titleField;
    if (id == ByteVector ("AUTH"))
        return artistField;
    if (id == ByteVector ("ANNO"))
        return commentField;
    return -1;
}

juce::String aiffTextOf (const ByteVector& data)
{
    size_t length = 0;
    while (length < data.size() && data[(unsigned int)length] != 0)
        ++length;
    return textOf (data.data(), length);
}

FieldEdits aiffTextValues (const ByteVector& chunk)
{
    FieldEdits values;
    if (chunk.size() < 8)
        return values;
    const int field = aiffTextField (chunk.mid (0, 4));
    // An empty text leaves the field absent, as if the chunk were not there.
    if (field >= 0)
        if (const auto text = aiffTextOf (chunk.mid (8)); text.isNotEmpty())
            values[(size_t)field] = text;
    return values;
}
} // namespace TagBlocks
