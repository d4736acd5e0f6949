/*
 * Records the five text lengths of a WMA's content description and later cuts out the empty texts
 * a save has added. asfTextLengths has to run before the save; restoreAbsentTexts takes its result
 * afterwards and compares it with the lengths the file has then. Both find the description through
 * asfObjects, which walks the objects inside the header. Cutting bytes out also means lowering the
 * sizes stored in the description, the header and the file properties.
 */
#include "library/tags/AsfTexts.h"

#include "library/tags/BlockBytes.h"
#include "library/tags/TagLayout.h"

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
const ByteVector asfHeaderGuid ("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16);
const ByteVector asfDescriptionGuid ("\x33\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16);
const ByteVector asfFilePropertiesGuid ("\xa1\xdc\xab\x8c\x47\xa9\xcf\x11\x8e\xe4\x00\xc0\x0c\x20\x53\x65",
                                        16);
constexpr long asfObjectHeader = 24;     // GUID and 64-bit size
constexpr long asfHeaderObjectSize = 30; // with its object count and two reserved bytes

uint64_t littleEndian64 (const ByteVector& v, size_t from)
{
    return (uint64_t)littleEndian (v, from) | ((uint64_t)littleEndian (v, from + 4) << 32);
}

ByteVector littleEndian64Of (uint64_t value)
{
    ByteVector out;
    putLittleEndian (out, (uint32_t)value);
    putLittleEndian (out, (uint32_t)(value >> 32));
    return out;
}

// Offsets from the start of the file; -1 means the object was not found.
struct AsfObjects
{
    long headerEnd = 0;
    long description = -1, fileProperties = -1;
};

std::optional<AsfObjects> asfObjects (TagLib::IOStream& stream)
{
    const auto header = readAt (stream, 0, asfHeaderObjectSize);
    if (header.size() != (unsigned int)asfHeaderObjectSize || !header.startsWith (asfHeaderGuid))
        return std::nullopt;
    AsfObjects objects;
    const auto size = littleEndian64 (header, 16);
    // A size within the stream's length also fits the cast to long below.
    if (size < (uint64_t)asfHeaderObjectSize || size > (uint64_t)stream.length())
        return std::nullopt;
    objects.headerEnd = (long)size;
    for (long pos = asfHeaderObjectSize; pos + asfObjectHeader <= objects.headerEnd;)
    {
        const auto object = readAt (stream, pos, asfObjectHeader);
        const auto objectSize = littleEndian64 (object, 16);
        // The minimum size makes each step move forward, so a size of 0 cannot loop forever, and
        // the maximum keeps the walk inside the header. If an object occurs twice, the later
        // position is kept.
        if (object.size() != (unsigned int)asfObjectHeader || objectSize < (uint64_t)asfObjectHeader ||
            objectSize > (uint64_t)(objects.headerEnd - pos))
            return std::nullopt;
        if (object.startsWith (asfDescriptionGuid))
            objects.description = pos;
        else if (object.startsWith (asfFilePropertiesGuid))
            objects.fileProperties = pos;
        pos += (long)objectSize;
    }
    return objects;
}
} // namespace

AsfTextLengths asfTextLengths (TagLib::IOStream& stream)
{
    AsfTextLengths lengths{};
    if (const auto objects = asfObjects (stream); objects && objects->description >= 0)
    {
        const auto fields = readAt (stream, objects->description + asfObjectHeader, 10);
        // On a short read all lengths stay 0, the same as for a file without a description.
        if (fields.size() == 10)
            for (size_t i = 0; i < lengths.size(); ++i)
                lengths[i] = (uint16_t)(at (fields, 2 * i) | (at (fields, 2 * i + 1) << 8));
    }
    return lengths;
}

void restoreAbsentTexts (TagLib::IOStream& stream, const AsfTextLengths& before)
{
    const auto objects = asfObjects (stream);
    if (!objects || objects->description < 0)
        return;
    const long start = objects->description;
    const auto object = readAt (stream, start, asfObjectHeader + 10);
    const auto objectSize = (long)littleEndian64 (object, 16);
    const auto now = asfTextLengths (stream);
    long textsSize = 0;
    for (auto length : now)
        textsSize += length;
    // The lengths come from the file, so their sum must fit in the object before the texts are
    // read and replaced.
    if (object.size() != (unsigned int)asfObjectHeader + 10 || asfObjectHeader + 10 + textsSize > objectSize)
        return;
    const auto texts = readAt (stream, start + asfObjectHeader + 10, (unsigned long)textsSize);

    ByteVector lengths, kept;
    size_t pos = 0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        auto text = texts.mid ((unsigned int)pos, now[i]);
        pos += now[i];
        // A lone UTF-16 terminator, two zero bytes. It is dropped only where the length was 0
        // before; a text that already was just a terminator stays.
        const bool emptyText = text.size() == 2 && at (text, 0) == 0 && at (text, 1) == 0;
        if (before[i] == 0 && emptyText)
            text.clear();
        lengths.append ((char)(text.size() & 0xff));
        lengths.append ((char)(text.size() >> 8));
        kept.append (text);
    }
    // With lengths 10, 0, 0, 0, 0 before and 10, 2, 2, 2, 2 now, the old part is 10 + 18 = 28
    // bytes and the new one 10 + 10 = 20, so 8 are removed.
    const long removed = 10 + textsSize - (long)(lengths.size() + kept.size());
    if (removed == 0)
        return;
    ByteVector rebuilt = object.mid (0, 16);
    rebuilt.append (littleEndian64Of ((uint64_t)(objectSize - removed)));
    rebuilt.append (lengths);
    rebuilt.append (kept);
    // Replaces the object's header, lengths and texts; whatever follows them moves up.
    stream.insert (rebuilt, (unsigned long)start, (unsigned long)(asfObjectHeader + 10 + textsSize));
    // The header object and the file size the file properties give shrink with it.
    stream.seek (16);
    // The header starts at offset 0, so headerEnd is also its old size.
    stream.writeBlock (littleEndian64Of ((uint64_t)(objects->headerEnd - removed)));
    // The insertion moves nothing ahead of the description, so this offset still holds.
    if (objects->fileProperties >= 0 && objects->fileProperties < start)
    {
        // The file size lies behind the 24-byte object header and a 16-byte file id. The
        // comparison below keeps the subtraction from wrapping.
        const auto size = readAt (stream, objects->fileProperties + 40, 8);
        if (size.size() == 8 && littleEndian64 (size, 0) >= (uint64_t)removed)
        {
            stream.seek (objects->fileProperties + 40);
            stream.writeBlock (littleEndian64Of (littleEndian64 (size, 0) - (uint64_t)removed));
        }
    }
}
} // namespace TagBlocks
