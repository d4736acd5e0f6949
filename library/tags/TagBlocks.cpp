#include "library/tags/TagBlocks.h"

#include <algorithm>

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
struct Splice
{
    long offset;
    unsigned long replace;
    ByteVector bytes;
};

// Applies splices from the back, so that each offset still means what it meant when read.
void apply (TagLib::IOStream& stream, std::vector<Splice> splices, std::vector<Change>* changes)
{
    // At one offset an insertion goes in front of a replaced range, so it is applied after it.
    std::sort (splices.begin(), splices.end(),
               [] (const Splice& a, const Splice& b)
               { return a.offset > b.offset || (a.offset == b.offset && a.replace > b.replace); });
    for (const auto& s : splices)
        stream.insert (s.bytes, (unsigned long)s.offset, s.replace);
    if (changes != nullptr)
        for (auto s = splices.rbegin(); s != splices.rend(); ++s)
            changes->push_back ({ s->offset, (long)s->replace, (long)s->bytes.size() });
}

ByteVector bytesOf (TagLib::IOStream& stream, const Block& block)
{
    return readAt (stream, block.offset, (unsigned long)block.length);
}

std::vector<Block> blocksOf (const Layout& layout, BlockKind kind)
{
    std::vector<Block> found;
    for (const auto& block : layout.blocks)
        if (block.kind == kind)
            found.push_back (block);
    return found;
}

// What a new main block holds: the edited values and, for the other fields, what the file's
// other blocks hold, so that a reader that reads only the new block sees every value.
FieldEdits valuesAfter (const FieldEdits& edits, const FieldEdits& others)
{
    FieldEdits values;
    for (size_t f = 0; f < values.size(); ++f)
        values[f] = edits[f] ? edits[f] : others[f];
    return values;
}

// Each field from the first of the lists that has it.
FieldEdits firstOf (const std::vector<FieldEdits>& lists)
{
    FieldEdits values;
    for (const auto& list : lists)
        for (size_t f = 0; f < values.size(); ++f)
            if (!values[f] && list[f])
                values[f] = list[f];
    return values;
}

// For each edited non-empty value that none of the blocks holds.
FieldSet missingFrom (const FieldEdits& edits, const std::vector<FieldSet>& held)
{
    FieldSet missing{};
    for (int f = 0; f < fieldCount; ++f)
    {
        if (!edits[(size_t)f] || edits[(size_t)f]->isEmpty())
            continue;
        missing[(size_t)f] =
            std::none_of (held.begin(), held.end(), [f] (const FieldSet& h) { return h[(size_t)f]; });
    }
    return missing;
}

Result editMpeg (TagLib::IOStream& stream, const Layout& layout, const FieldEdits& edits,
                 std::vector<Splice>& plan)
{
    const auto tags = blocksOf (layout, BlockKind::id3v2);
    const auto apes = blocksOf (layout, BlockKind::ape);
    const auto v1s = blocksOf (layout, BlockKind::id3v1);

    std::vector<ByteVector> chain;
    std::vector<FieldSet> held;
    for (const auto& block : tags)
    {
        chain.push_back (bytesOf (stream, block));
        const auto holds = id3v2Holds (chain.back());
        if (!holds)
            return Result::notHandled;
        held.push_back (*holds);
    }
    const auto ape = apes.empty() ? ByteVector() : bytesOf (stream, apes.front());
    if (!apes.empty() && !apeHolds (ape))
        return Result::notHandled;
    const auto v1 = v1s.empty() ? ByteVector() : bytesOf (stream, v1s.front());

    // Only ID3v2 holds a value whole: a field that only APE or ID3v1 holds still goes to ID3v2.
    const auto missing = missingFrom (edits, held);
    const FieldSet none{};
    FieldSet toV1{};
    if (chain.empty())
        for (int f = 0; f < fieldCount; ++f)
            toV1[(size_t)f] = missing[(size_t)f] && f != keyField;

    std::vector<Splice> splices;
    if (!v1s.empty())
        if (const auto e = editId3v1 (v1, edits, toV1); e.changed)
            splices.push_back ({ v1s.front().offset, id3v1Size, e.bytes });
    if (!apes.empty())
    {
        const auto e = editApe (ape, edits, none);
        if (!e)
            return Result::unsupported;
        if (e->changed)
            splices.push_back ({ apes.front().offset, (unsigned long)apes.front().length, e->bytes });
    }

    ByteVector prefix;
    bool prefixChanged = false;
    if (chain.empty() && anyField (missing))
    {
        const auto others = firstOf ({ apes.empty() ? FieldEdits{} : apeValues (ape).value_or (FieldEdits{}),
                                       v1s.empty() ? FieldEdits{} : id3v1Values (v1) });
        // ID3v1's year and track too: readers that find an ID3v2 tag read nothing else.
        const auto tag =
            newId3v2 (valuesAfter (edits, others), v1s.empty() ? OtherTexts{} : id3v1OtherTexts (v1));
        if (!tag)
            return Result::unsupported;
        prefix.append (*tag);
        prefixChanged = true;
    }
    long chainEnd = 0;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        const auto e = editId3v2 (chain[i], edits, i == 0 ? missing : none);
        if (!e)
            return Result::unsupported;
        prefix.append (e->bytes);
        prefixChanged = prefixChanged || e->changed;
        chainEnd = tags[i].offset + tags[i].length;
    }
    if (prefixChanged)
        splices.push_back ({ 0, (unsigned long)chainEnd, prefix });
    plan = std::move (splices);
    return Result::edited;
}

Result editFlac (TagLib::IOStream& stream, const Layout& layout, const FieldEdits& edits,
                 std::vector<Splice>& plan)
{
    struct Meta
    {
        int type;
        ByteVector body;
        long headerOffset = -1; // -1 for a block the edit adds
        bool bodyChanged = false;
        long oldLength = 0;
    };
    std::vector<Meta> blocks;
    long metadataStart = -1;
    for (const auto& block : layout.blocks)
        if (block.kind == BlockKind::flacHeader)
        {
            const auto header = bytesOf (stream, block);
            const long size = (long)bigEndian (header, 1, 3);
            if (metadataStart < 0)
                metadataStart = block.offset;
            blocks.push_back ({ at (header, 0) & 0x7f, readAt (stream, block.offset + 4, (unsigned long)size),
                                block.offset, false, size });
        }
    if (metadataStart < 0)
        return Result::notHandled;
    constexpr int commentType = 4, paddingType = 1;

    // ID3v2 tags some programs put in front of a FLAC's marker change where they hold a value.
    std::vector<Splice> splices;
    const FieldSet none{};
    for (const auto& block : blocksOf (layout, BlockKind::id3v2))
    {
        const auto e = editId3v2 (bytesOf (stream, block), edits, none);
        if (!e)
            return Result::notHandled;
        if (e->changed)
            splices.push_back ({ block.offset, (unsigned long)block.length, e->bytes });
    }

    std::vector<FieldSet> held;
    int firstComment = -1;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].type == commentType)
        {
            const auto holds = vorbisHolds (blocks[i].body);
            if (!holds)
                return Result::notHandled;
            held.push_back (*holds);
            if (firstComment < 0)
                firstComment = (int)i;
        }
    const auto missing = missingFrom (edits, held);
    if (firstComment < 0 && anyField (missing))
    {
        firstComment = std::min<int> (1, (int)blocks.size());
        blocks.insert (blocks.begin() + firstComment, Meta{ commentType, newVorbis(), -1, true, 0 });
    }

    long delta = 0;
    bool changed = false;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (blocks[i].type != commentType)
            continue;
        const auto e = editVorbis (blocks[i].body, edits, (int)i == firstComment ? missing : none);
        if (!e)
            return Result::notHandled;
        if (!e->changed)
            continue;
        if (e->bytes.size() > uint24Limit)
            return Result::unsupported;
        delta += (long)e->bytes.size() - (long)blocks[i].body.size();
        blocks[i].body = e->bytes;
        blocks[i].bodyChanged = changed = true;
    }
    if (!changed)
    {
        plan = std::move (splices);
        return Result::edited;
    }
    // A padding block takes up the change of size where it can, so the audio does not move.
    for (auto& block : blocks)
        if (block.type == paddingType && (long)block.body.size() - delta >= 0)
        {
            block.body.resize ((unsigned int)((long)block.body.size() - delta), 0);
            block.bodyChanged = delta != 0;
            break;
        }

    // A block's size field has 24 bits: padding grown past them goes into further padding blocks,
    // each with its own header, so the metadata keeps its length.
    std::vector<Meta> written;
    for (auto& block : blocks)
    {
        if (block.type != paddingType)
        {
            if (block.body.size() > uint24Limit)
                return Result::unsupported;
            written.push_back (std::move (block));
            continue;
        }
        long rest = (long)block.body.size();
        if (rest <= (long)uint24Limit)
        {
            written.push_back (std::move (block));
            continue;
        }
        std::vector<long> parts;
        while (rest > (long)uint24Limit)
        {
            parts.push_back (std::min<long> (uint24Limit, rest - 4));
            rest -= parts.back() + 4;
        }
        parts.push_back (rest);
        block.body.resize ((unsigned int)parts.front());
        written.push_back (std::move (block));
        for (size_t p = 1; p < parts.size(); ++p)
            written.push_back ({ paddingType, ByteVector ((unsigned int)parts[p], 0), -1, true, 0 });
    }

    // Each block's header is written again (its last flag or size may change), a block's body only
    // when it changed, and an added block in front of the next header (or behind the metadata).
    ByteVector added;
    long metadataEnd = metadataStart;
    for (size_t i = 0; i < written.size(); ++i)
    {
        const auto& block = written[i];
        ByteVector header;
        header.append ((char)(block.type | (i + 1 == written.size() ? 0x80 : 0)));
        putBigEndian (header, block.body.size(), 3);
        if (block.headerOffset < 0)
        {
            added.append (header + block.body);
            continue;
        }
        // Header and changed body as one range: an empty body shares its offset with the next header.
        if (block.bodyChanged)
            splices.push_back (
                { block.headerOffset, 4 + (unsigned long)block.oldLength, added + header + block.body });
        else
            splices.push_back ({ block.headerOffset, 4, added + header });
        added.clear();
        metadataEnd = block.headerOffset + 4 + block.oldLength;
    }
    if (!added.isEmpty())
        splices.push_back ({ metadataEnd, 0, added });
    plan = std::move (splices);
    return Result::edited;
}

// WAV (little-endian RIFF, also RF64 and BW64) and AIFF (big-endian FORM): the ID3 chunk, in WAV
// INFO lists, in AIFF the text chunks.
Result editChunks (TagLib::IOStream& stream, const Layout& layout, const FieldEdits& edits, bool riff,
                   std::vector<Splice>& plan)
{
    if (layout.sizesDamaged)
        return Result::damaged;
    auto putSize = [riff] (ByteVector& out, uint32_t value)
    {
        if (riff)
            putLittleEndian (out, value);
        else
            putBigEndian (out, value, 4);
    };

    enum class Kind
    {
        info,
        id3,
        text
    };
    struct Chunk
    {
        Block block;
        Kind kind;
        ByteVector body; // INFO: after "INFO"; ID3 and text: the chunk's data
    };
    std::vector<Chunk> chunks;
    for (const auto& block : layout.blocks)
        if (block.kind == BlockKind::infoList || block.kind == BlockKind::id3Chunk ||
            block.kind == BlockKind::aiffText)
        {
            const auto kind = block.kind == BlockKind::infoList   ? Kind::info
                              : block.kind == BlockKind::id3Chunk ? Kind::id3
                                                                  : Kind::text;
            const long skip = kind == Kind::info ? 12 : 8;
            chunks.push_back (
                { block, kind, readAt (stream, block.offset + skip, (unsigned long)(block.length - skip)) });
        }

    std::vector<FieldSet> held;
    std::vector<FieldEdits> textValues;
    int firstId3 = -1, firstInfo = -1;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        if (chunks[i].kind == Kind::text)
        {
            textValues.push_back (aiffTextValues (bytesOf (stream, chunks[i].block)));
            continue;
        }
        const bool info = chunks[i].kind == Kind::info;
        const auto holds = info ? infoHolds (chunks[i].body) : id3v2Holds (chunks[i].body);
        if (!holds)
            return layout.lastChunkOverclaims && i + 1 == chunks.size() ? Result::damaged
                                                                        : Result::notHandled;
        held.push_back (*holds);
        int& first = info ? firstInfo : firstId3;
        if (first < 0)
            first = (int)i;
    }
    const auto missing = missingFrom (edits, held);
    // The ID3 chunk is the main block; without one INFO takes what it can hold, and a new ID3
    // chunk the rest.
    FieldSet toId3{}, toInfo{}, toNewInfo{}, toNewId3{};
    for (int f = 0; f < fieldCount; ++f)
    {
        if (!missing[(size_t)f])
            continue;
        if (firstId3 >= 0)
            toId3[(size_t)f] = true;
        else if (riff && f != keyField)
            (firstInfo >= 0 ? toInfo : toNewInfo)[(size_t)f] = true;
        else
            toNewId3[(size_t)f] = true;
    }

    auto chunkOf = [&putSize] (const ByteVector& id, const ByteVector& body)
    {
        ByteVector out = id;
        putSize (out, body.size());
        out.append (body);
        return out;
    };
    auto padded = [] (ByteVector chunk)
    {
        if ((chunk.size() & 1) != 0)
            chunk.append ((char)0);
        return chunk;
    };

    std::vector<Splice> splices;
    long delta = 0;
    int lastSplice = -1; // the rewritten chunk that ends the form
    FieldSet textPlaced{};
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto& c = chunks[i];
        const FieldSet none{};
        std::optional<BlockEdit> e;
        bool removed = false;
        if (c.kind == Kind::text)
        {
            // The field's first text chunk takes the value; further ones, and all of them for a
            // removed value, go, so that every reader finds the one value.
            e = BlockEdit{ c.body, false };
            const int f = aiffTextField (readAt (stream, c.block.offset, 4));
            if (f >= 0 && edits[(size_t)f])
            {
                if (edits[(size_t)f]->isNotEmpty() && !textPlaced[(size_t)f])
                {
                    textPlaced[(size_t)f] = true;
                    if (aiffTextOf (c.body) != *edits[(size_t)f])
                        e = BlockEdit{ utf8Of (*edits[(size_t)f]), true };
                }
                else
                    removed = true;
            }
        }
        else if (c.kind == Kind::info)
            e = editInfo (c.body, edits, (int)i == firstInfo ? toInfo : none);
        else
            e = editId3v2 (c.body, edits, (int)i == firstId3 ? toId3 : none);
        if (!e)
            return Result::notHandled;
        // A last chunk that claims more than there is gets its true size with any edit, so that
        // nothing written behind it is taken for part of it.
        const bool overclaims =
            layout.lastChunkOverclaims && c.block.offset + c.block.length >= layout.formEnd;
        if (!e->changed && !overclaims && !removed)
            continue;
        const bool info = c.kind == Kind::info;
        const auto body = info ? ByteVector ("INFO") + e->bytes : e->bytes;
        if (body.size() > UINT32_MAX - 16)
            return Result::unsupported;
        const auto bytes =
            removed
                ? ByteVector()
                : padded (chunkOf (info ? ByteVector ("LIST") : readAt (stream, c.block.offset, 4), body));
        // The old padding byte goes with the chunk: inside the form, or behind it where the form
        // did not count it.
        long replace = c.block.length, insideForm = c.block.length;
        const long end = c.block.offset + c.block.length;
        if ((c.block.length & 1) != 0 && end < layout.formEnd)
            ++replace, ++insideForm;
        else if ((c.block.length & 1) != 0 && layout.padOutside && end < layout.length)
            ++replace;
        if (end >= layout.formEnd)
            lastSplice = (int)splices.size();
        delta += (long)bytes.size() - insideForm;
        splices.push_back ({ c.block.offset, (unsigned long)replace, bytes });
    }
    ByteVector appended;
    if (anyField (toNewInfo))
        if (const auto e = editInfo (ByteVector(), edits, toNewInfo); e && e->changed)
            appended.append (padded (chunkOf (ByteVector ("LIST"), ByteVector ("INFO") + e->bytes)));
    if (anyField (toNewId3))
    {
        auto others = textValues;
        if (firstInfo >= 0)
            others.insert (others.begin(), infoValues (chunks[(size_t)firstInfo].body));
        const auto tag = newId3v2 (valuesAfter (edits, firstOf (others)));
        if (!tag)
            return Result::unsupported;
        appended.append (padded (chunkOf (ByteVector (riff ? "id3 " : "ID3 "), *tag)));
    }
    if (!appended.isEmpty() && layout.closed)
        return Result::unsupported;
    if (!appended.isEmpty() && lastSplice >= 0)
    {
        // Behind the rewritten last chunk, which now has its padding.
        splices[(size_t)lastSplice].bytes.append (appended);
        delta += (long)appended.size();
    }
    else if (!appended.isEmpty())
    {
        // The last chunk's padding first: where the form ends on an odd byte, in place of the pad
        // byte behind the form that it did not count, or added where the file ends without it.
        unsigned long replace = 0;
        bool pad = (layout.formEnd & 1) != 0;
        if (layout.padOutside)
        {
            pad = true;
            replace = layout.formEnd < layout.length ? 1 : 0;
        }
        if (pad)
            appended = ByteVector (1, 0) + appended;
        splices.push_back ({ layout.formEnd, replace, appended });
        delta += (long)appended.size();
    }
    if (splices.empty())
        return Result::edited;
    // A form that claimed more than the file holds gets its true size.
    const long newFormSize = (layout.lastChunkOverclaims ? layout.formEnd - 8 : layout.formSize) + delta;
    const bool wide = layout.wideSizeOffset >= 0;
    if (newFormSize < 4 || (!wide && newFormSize > (long)UINT32_MAX))
        return Result::unsupported;
    if (wide)
    {
        // RF64 and BW64 keep their size in ds64; the 32-bit field keeps its mark of all ones,
        // or, in a file that gave the size there too, the size while it fits.
        ByteVector wideSize;
        putLittleEndian (wideSize, (uint32_t)((uint64_t)newFormSize & 0xffffffffu));
        putLittleEndian (wideSize, (uint32_t)((uint64_t)newFormSize >> 32));
        splices.push_back ({ layout.wideSizeOffset, 8, wideSize });
        if (bytes::littleEndian (readAt (stream, 4, 4), 0) != UINT32_MAX)
        {
            ByteVector sizeField;
            putSize (sizeField, (uint32_t)std::min<long> (newFormSize, (long)UINT32_MAX));
            splices.push_back ({ 4, 4, sizeField });
        }
    }
    else
    {
        ByteVector sizeField;
        putSize (sizeField, (uint32_t)newFormSize);
        splices.push_back ({ 4, 4, sizeField });
    }
    plan = std::move (splices);
    return Result::edited;
}
} // namespace

FieldEdits fieldEditsOf (const TagEdit& edit)
{
    FieldEdits edits;
    for (size_t f = 0; f < tagFields.size(); ++f)
        edits[f] = edit.*tagFields[f].value;
    return edits;
}

std::optional<FieldEdits> readBack (TagLib::IOStream& stream, const Layout& layout)
{
    std::vector<FieldEdits>
        byKind[4]; // ID3v2 tags, chunks and FLAC comments; APE, FLAC ID3v2 and AIFF texts; ID3v1; INFO
    for (const auto& block : layout.blocks)
    {
        if (!isTagBlock (block.kind))
            continue;
        auto bytes = bytesOf (stream, block);
        std::optional<FieldEdits> values;
        int rank = 0;
        switch (block.kind)
        {
        case BlockKind::id3v2:
            values = id3v2Values (bytes);
            rank = layout.container == Container::flac ? 1 : 0; // FLAC readers look at its comments first
            break;
        case BlockKind::id3Chunk:
            values = id3v2Values (bytes.mid (8));
            break;
        case BlockKind::ape:
            values = apeValues (bytes);
            rank = 1;
            break;
        case BlockKind::id3v1:
            values = id3v1Values (bytes);
            rank = 2;
            break;
        case BlockKind::aiffText:
            values = aiffTextValues (bytes);
            rank = 1;
            break;
        case BlockKind::vorbisComment:
            values = vorbisValues (bytes);
            break;
        case BlockKind::infoList:
            if (!infoHolds (bytes.mid (12)))
                return std::nullopt;
            values = infoValues (bytes.mid (12));
            rank = 3;
            break;
        default:
            break;
        }
        if (!values)
            return std::nullopt;
        byKind[rank].push_back (*values);
    }
    std::vector<FieldEdits> ordered;
    for (const auto& kind : byKind)
        ordered.insert (ordered.end(), kind.begin(), kind.end());
    auto values = firstOf (ordered);
    // An empty value reads as none.
    for (auto& value : values)
        if (value && value->isEmpty())
            value.reset();
    return values;
}

Result edit (TagLib::IOStream& stream, Container container, const TagEdit& edit, std::vector<Change>* changes)
{
    const auto layout = walk (stream, container);
    if (!layout)
        return Result::notHandled;
    const auto edits = fieldEditsOf (edit);
    std::vector<Splice> plan;
    auto result = Result::notHandled;
    switch (container)
    {
    case Container::mpeg:
        result = editMpeg (stream, *layout, edits, plan);
        break;
    case Container::flac:
        result = editFlac (stream, *layout, edits, plan);
        break;
    case Container::wav:
        result = editChunks (stream, *layout, edits, true, plan);
        break;
    case Container::aiff:
        result = editChunks (stream, *layout, edits, false, plan);
        break;
    }
    if (result == Result::edited)
        apply (stream, std::move (plan), changes);
    return result;
}
} // namespace TagBlocks
