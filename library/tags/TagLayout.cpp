#include "library/tags/TagLayout.h"

#include "library/tags/ApeBlock.h"
#include "library/tags/Id3v1Block.h"
#include "library/tags/Id3v2Block.h"

#include <climits>

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
constexpr int flacPaddingType = 1;
constexpr int flacCommentType = 4;
constexpr int flacInvalidType = 127;
constexpr long chunkHeader = 8;
// RF64 and BW64: a 32-bit size of all ones says "see the ds64 chunk".
constexpr uint32_t wideSizeMark = 0xffffffffu;
constexpr long ds64MinimumSize = 28; // RIFF size, data size, sample count, table length
constexpr long ds64TableEntry = 12;  // chunk id, 64-bit size

uint64_t littleEndian64 (const ByteVector& v, size_t from)
{
    return (uint64_t)littleEndian (v, from) | ((uint64_t)littleEndian (v, from + 4) << 32);
}

// What an AIFF text chunk's id makes it.
bool isAiffText (const ByteVector& id)
{
    return id == ByteVector ("NAME") || id == ByteVector ("AUTH") || id == ByteVector ("(c) ") ||
           id == ByteVector ("ANNO");
}

// The ID3v2 tags one after the other from offset on; returns their end.
long walkChain (TagLib::IOStream& stream, long offset, long length, Layout& layout)
{
    while (offset + (long)id3v2HeaderSize <= length)
    {
        const auto size = id3v2TotalSize (readAt (stream, offset, id3v2HeaderSize));
        if (!size || offset + (long)*size > length)
            break;
        layout.blocks.push_back ({ BlockKind::id3v2, offset, (long)*size });
        offset += (long)*size;
    }
    return offset;
}

void addOther (Layout& layout, long from, long to)
{
    if (to > from)
        layout.blocks.push_back ({ BlockKind::other, from, to - from });
}

std::optional<Layout> walkMpeg (TagLib::IOStream& stream, Layout layout)
{
    const long length = layout.length;
    const long chainEnd = walkChain (stream, 0, length, layout);
    const bool hasId3v1 = length - (long)id3v1Size >= chainEnd &&
                          readAt (stream, length - (long)id3v1Size, 3) == ByteVector ("TAG");
    const long tagsEnd = hasId3v1 ? length - (long)id3v1Size : length;
    long audioEnd = tagsEnd;
    if (tagsEnd - (long)apeFooterSize >= chainEnd)
    {
        const auto footer = readAt (stream, tagsEnd - (long)apeFooterSize, apeFooterSize);
        if (footer.startsWith ("APETAGEX"))
        {
            const auto size = apeTotalSize (footer);
            if (!size || tagsEnd - (long)*size < chainEnd)
                return std::nullopt;
            audioEnd = tagsEnd - (long)*size;
        }
    }
    // A tag header that does not fit right behind the tags, or an ID3v1 tag that overlaps them:
    // after an edit that moves the audio, readers could take these bytes for tags.
    if (readAt (stream, chainEnd, 3) == ByteVector ("ID3") ||
        (!hasId3v1 && length >= (long)id3v1Size &&
         readAt (stream, length - (long)id3v1Size, 3) == ByteVector ("TAG")))
        return std::nullopt;
    addOther (layout, chainEnd, audioEnd);
    if (audioEnd < tagsEnd)
        layout.blocks.push_back ({ BlockKind::ape, audioEnd, tagsEnd - audioEnd });
    if (hasId3v1)
        layout.blocks.push_back ({ BlockKind::id3v1, tagsEnd, (long)id3v1Size });
    return layout;
}

std::optional<Layout> walkFlac (TagLib::IOStream& stream, Layout layout)
{
    const long length = layout.length;
    const long start = walkChain (stream, 0, length, layout);
    if (readAt (stream, start, 4) != ByteVector ("fLaC"))
        return std::nullopt;
    layout.blocks.push_back ({ BlockKind::other, start, 4 });
    long pos = start + 4;
    for (bool last = false; !last;)
    {
        const auto header = readAt (stream, pos, 4);
        if (header.size() != 4)
            return std::nullopt;
        last = (at (header, 0) & 0x80) != 0;
        const int type = at (header, 0) & 0x7f;
        const long size = (long)bigEndian (header, 1, 3);
        if (type == flacInvalidType || pos + 4 + size > length)
            return std::nullopt;
        layout.blocks.push_back ({ BlockKind::flacHeader, pos, 4 });
        const auto kind = type == flacCommentType   ? BlockKind::vorbisComment
                          : type == flacPaddingType ? BlockKind::flacPadding
                                                    : BlockKind::other;
        if (size > 0)
            layout.blocks.push_back ({ kind, pos + 4, size });
        pos += 4 + size;
    }
    addOther (layout, pos, length);
    return layout;
}

std::optional<Layout> walkChunks (TagLib::IOStream& stream, Layout layout, bool riff)
{
    const long length = layout.length;
    const auto header = readAt (stream, 0, 12);
    if (header.size() != 12)
        return std::nullopt;
    const bool wide = riff && (header.startsWith ("RF64") || header.startsWith ("BW64"));
    const bool form = header.startsWith ("RIFF") || wide ? riff && header.mid (8, 4) == ByteVector ("WAVE")
                                                         : !riff && header.startsWith ("FORM") &&
                                                               (header.mid (8, 4) == ByteVector ("AIFF") ||
                                                                header.mid (8, 4) == ByteVector ("AIFC"));
    if (!form)
        return std::nullopt;
    auto sizeOf = [riff] (const ByteVector& v, size_t from)
    { return riff ? littleEndian (v, from) : bigEndian (v, from, 4); };
    const uint32_t headerSize = sizeOf (header, 4);
    long formSize = (long)headerSize;

    // RF64 and BW64 start with a ds64 chunk that holds the 64-bit sizes: the form's, the sound's
    // and those of further chunks too large for their 32-bit field.
    uint64_t wideDataSize = 0;
    std::vector<std::pair<ByteVector, uint64_t>> wideTable;
    long ds64End = 12;
    if (wide)
    {
        const auto ds64 = readAt (stream, 12, (unsigned long)(chunkHeader + ds64MinimumSize));
        if (ds64.size() != (unsigned int)(chunkHeader + ds64MinimumSize) || !ds64.startsWith ("ds64"))
            return std::nullopt;
        const long ds64Size = (long)littleEndian (ds64, 4);
        const uint32_t tableLength = littleEndian (ds64, 8 + 24);
        if (ds64Size < ds64MinimumSize || ds64Size > length ||
            (long)tableLength > (ds64Size - ds64MinimumSize) / ds64TableEntry)
            return std::nullopt;
        const uint64_t wideFormSize = littleEndian64 (ds64, 8);
        if (wideFormSize > (uint64_t)LONG_MAX / 2)
            return std::nullopt;
        wideDataSize = littleEndian64 (ds64, 16);
        const auto table = readAt (stream, 12 + chunkHeader + ds64MinimumSize,
                                   (unsigned long)tableLength * (unsigned long)ds64TableEntry);
        for (uint32_t i = 0; i < tableLength && (i + 1) * (size_t)ds64TableEntry <= table.size(); ++i)
            wideTable.emplace_back (table.mid (i * (unsigned int)ds64TableEntry, 4),
                                    littleEndian64 (table, i * (size_t)ds64TableEntry + 4));
        if (headerSize == wideSizeMark)
            formSize = (long)wideFormSize;
        layout.wideSizeOffset = 12 + chunkHeader;
        ds64End = 12 + chunkHeader + ds64Size + (ds64Size & 1);
    }
    layout.formSize = formSize;
    layout.formEnd = std::min<long> (8 + formSize, length);
    layout.formCutShort = 8 + formSize > length;
    if (layout.formEnd < std::max<long> (12, wide ? ds64End : 12))
        return std::nullopt;
    layout.blocks.push_back ({ BlockKind::other, 0, 4 });
    layout.blocks.push_back (
        { wide && headerSize == wideSizeMark ? BlockKind::other : BlockKind::sizeField, 4, 4 });
    layout.blocks.push_back ({ BlockKind::other, 8, 4 });
    if (wide)
    {
        // The ds64 chunk: only the form's size in it changes with an edit; the sound's size and the
        // table name chunks an edit leaves alone.
        layout.blocks.push_back ({ BlockKind::other, 12, chunkHeader });
        layout.blocks.push_back ({ BlockKind::sizeField, layout.wideSizeOffset, 8 });
        addOther (layout, layout.wideSizeOffset + 8, ds64End);
    }

    const long formEnd = layout.formEnd;
    long pos = ds64End;
    size_t tableUsed = 0;
    while (pos + chunkHeader <= formEnd)
    {
        const auto chunk = readAt (stream, pos, (unsigned long)chunkHeader);
        const auto id = chunk.mid (0, 4);
        long size = (long)sizeOf (chunk, 4);
        // A size too large for 32 bits: the sound's from ds64, another chunk's from its table.
        bool tableSized = false;
        if (wide && (uint32_t)size == wideSizeMark)
        {
            uint64_t wideSize = 0;
            if (id == ByteVector ("data"))
                wideSize = wideDataSize;
            else if (tableUsed < wideTable.size() && wideTable[tableUsed].first == id)
                wideSize = wideTable[tableUsed++].second;
            else
                wideSize = (uint64_t)LONG_MAX;
            size = (long)std::min<uint64_t> (wideSize, (uint64_t)LONG_MAX / 2);
            tableSized = true;
        }
        const bool info = riff && id == ByteVector ("LIST") && size >= 4 &&
                          readAt (stream, pos + 8, 4) == ByteVector ("INFO");
        const bool id3 = id == ByteVector ("ID3 ") || id == ByteVector ("id3 ");
        const bool text = !riff && isAiffText (id);
        // A tag chunk whose size lives in the table is left as it is: rewriting it would mean
        // rewriting the table.
        const auto kind = tableSized ? BlockKind::other
                          : info     ? BlockKind::infoList
                          : id3      ? BlockKind::id3Chunk
                          : text     ? BlockKind::aiffText
                                     : BlockKind::other;
        if (pos + chunkHeader + size > formEnd)
        {
            if (id == ByteVector ("data") || id == ByteVector ("SSND"))
                // A recording that stopped: a chunk added behind it would be read as sound.
                layout.closed = true;
            else if (kind != BlockKind::other && kind != BlockKind::aiffText &&
                     (!info || formEnd - pos >= chunkHeader + 4))
                // The last chunk is a tag chunk that claims more than there is: taken as far as it
                // goes, and written back with its true size. Not a text chunk: what it would take
                // in may be chunks of the file's, which a removed text would take with it.
                layout.lastChunkOverclaims = true;
            else
                layout.sizesDamaged = true;
            layout.blocks.push_back (
                { layout.lastChunkOverclaims ? kind : BlockKind::other, pos, formEnd - pos });
            pos = formEnd;
            break;
        }
        layout.blocks.push_back ({ kind, pos, chunkHeader + size });
        pos += chunkHeader + size;
        if ((size & 1) != 0)
        {
            if (pos < formEnd)
                layout.blocks.push_back ({ BlockKind::padByte, pos, 1 });
            else
                layout.padOutside = true;
            ++pos;
        }
    }
    if (pos < formEnd)
    {
        // Bytes left over that are no chunk: a new chunk behind them would not be found. With more
        // of the file behind the form, it is the form's size that is wrong.
        layout.closed = true;
        layout.sizesDamaged = layout.sizesDamaged || length > formEnd;
        addOther (layout, pos, formEnd);
    }
    else if (pos == ds64End && length > formEnd)
        layout.sizesDamaged = true; // a form without a chunk, the chunks behind it
    if (layout.formCutShort && !layout.lastChunkOverclaims)
        layout.closed = true;
    long rest = formEnd;
    if (layout.padOutside && rest < length)
    {
        layout.blocks.push_back ({ BlockKind::padByte, rest, 1 });
        ++rest;
    }
    addOther (layout, rest, length);
    return layout;
}
} // namespace

bool isTagBlock (BlockKind kind)
{
    switch (kind)
    {
    case BlockKind::id3v2:
    case BlockKind::id3v1:
    case BlockKind::ape:
    case BlockKind::vorbisComment:
    case BlockKind::infoList:
    case BlockKind::id3Chunk:
    case BlockKind::aiffText:
        return true;
    case BlockKind::sizeField:
    case BlockKind::flacHeader:
    case BlockKind::flacPadding:
    case BlockKind::padByte:
    case BlockKind::other:
        break;
    }
    return false;
}

bool isKept (BlockKind kind)
{
    return kind == BlockKind::other;
}

ByteVector readAt (TagLib::IOStream& stream, long offset, unsigned long length)
{
    stream.seek (offset);
    return stream.readBlock (length);
}

std::optional<Layout> walk (TagLib::IOStream& stream, Container container)
{
    Layout layout;
    layout.container = container;
    layout.length = stream.length();
    switch (container)
    {
    case Container::mpeg:
        return walkMpeg (stream, std::move (layout));
    case Container::flac:
        return walkFlac (stream, std::move (layout));
    case Container::wav:
        return walkChunks (stream, std::move (layout), true);
    case Container::aiff:
        return walkChunks (stream, std::move (layout), false);
    }
    return std::nullopt;
}
} // namespace TagBlocks
