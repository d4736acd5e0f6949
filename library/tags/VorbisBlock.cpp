/*
 * Splits a Vorbis comment block into its vendor text, its comments and the bytes behind them, and
 * builds on that split to tell which edited fields a block holds, read their values or write new
 * ones. The three functions that take a body parse it afresh, so no state is shared between calls,
 * and each returns nullopt when a length in the block reaches past its end. An edit rebuilds the
 * comment list and puts the vendor text and the trailing bytes back as they were. A block made
 * from nothing has the same layout and can be parsed like one read from a file.
 */
#include "library/tags/VorbisBlock.h"

#include <cctype>
#include <string>

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{

struct VorbisEntry
{
    ByteVector bytes; // the comment without its length
    // Index into vorbisKeys; -1 marks a comment that is none of the edited fields.
    int field = -1;
};

struct VorbisLayout
{
    ByteVector vendor; // with its length
    std::vector<VorbisEntry> entries;
    // Whatever follows the last counted comment, kept so that an edit can write it back.
    ByteVector rest;
};

// A comment's name in upper case (names are ASCII; other bytes stay as they are).
std::string vorbisKeyOf (const ByteVector& entry)
{
    std::string key;
    for (unsigned int i = 0; i < entry.size() && entry[i] != '='; ++i)
        key += (char)std::toupper ((unsigned char)entry[i]);
    return key;
}

std::optional<VorbisLayout> parseVorbis (const ByteVector& body)
{
    // Two 4-byte numbers, the vendor length and the comment count, are the least a block can hold;
    // this also keeps the subtraction of 8 below from wrapping around.
    if (body.size() < 8)
        return std::nullopt;
    VorbisLayout layout;
    const size_t vendorLength = littleEndian (body, 0);
    if (vendorLength > body.size() - 8)
        return std::nullopt;
    layout.vendor = body.mid (0, (unsigned int)(4 + vendorLength));
    size_t pos = 4 + vendorLength;
    const uint32_t count = littleEndian (body, pos);
    pos += 4;
    bool hasComment = false, hasDescription = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Must come before the length is read, and it also keeps body.size() - pos - 4 from going
        // below zero.
        if (pos + 4 > body.size())
            return std::nullopt;
        const size_t length = littleEndian (body, pos);
        if (length > body.size() - pos - 4)
            return std::nullopt;
        VorbisEntry entry{ body.mid ((unsigned int)(pos + 4), (unsigned int)length), -1 };
        pos += 4 + length;
        const auto key = vorbisKeyOf (entry.bytes);
        for (int f = 0; f < fieldCount; ++f)
            if (key == vorbisKeys[f])
                entry.field = f;
        hasComment = hasComment || key == "COMMENT";
        hasDescription = hasDescription || key == "DESCRIPTION";
        layout.entries.push_back (entry);
    }
    // Many files keep their comment as DESCRIPTION; such a block's comment is edited there.
    if (!hasComment && hasDescription)
        for (auto& entry : layout.entries)
            if (vorbisKeyOf (entry.bytes) == "DESCRIPTION")
                entry.field = commentField;
    layout.rest = body.mid ((unsigned int)pos);
    return layout;
}

} // namespace

std::optional<FieldSet> vorbisHolds (const ByteVector& body)
{
    const auto layout = parseVorbis (body);
    if (!layout)
        return std::nullopt;
    FieldSet holds{};
    for (const auto& entry : layout->entries)
        if (entry.field >= 0)
            holds[(size_t)entry.field] = true;
    return holds;
}

std::optional<BlockEdit> editVorbis (const ByteVector& body, const FieldEdits& edits,
                                     const FieldSet& addMissing)
{
    const auto layout = parseVorbis (body);
    if (!layout)
        return std::nullopt;
    std::vector<ByteVector> entries;
    const bool changed = rebuildEntries (layout->entries, edits, addMissing, entries,
                                         [] (int f, const juce::String& value, const VorbisEntry& old)
                                         {
                                             // An entry keeps the spelling of its name.
                                             const int equals = old.bytes.find ('=');
                                             // For "artist=Old" and the value "New", equals is 6
                                             // and the result is "artist=New"; a comment held as
                                             // DESCRIPTION likewise stays under that name. Without
                                             // a name before '=', the field's own key is used.
                                             ByteVector entry = equals > 0
                                                                    ? old.bytes.mid (0, (unsigned int)equals)
                                                                    : ByteVector (vorbisKeys[f]);
                                             entry.append ('=');
                                             entry.append (utf8Of (value));
                                             return entry;
                                         });
    if (!changed)
        return BlockEdit{ body, false };
    ByteVector out = layout->vendor;
    // Counted anew, since the rebuilt list may differ in length from the parsed one.
    putLittleEndian (out, (uint32_t)entries.size());
    for (const auto& entry : entries)
    {
        putLittleEndian (out, entry.size());
        out.append (entry);
    }
    out.append (layout->rest);
    return BlockEdit{ out, true };
}

std::optional<FieldEdits> vorbisValues (const ByteVector& body)
{
    const auto layout = parseVorbis (body);
    if (!layout)
        return std::nullopt;
    FieldEdits values;
    for (const auto& entry : layout->entries)
    {
        // The first comment of a field gives its value; later ones with the same field are passed
        // over.
        if (entry.field < 0 || values[(size_t)entry.field])
            continue;
        const int equals = entry.bytes.find ('=');
        // "TITLE=Abc" has '=' at 5, so the text starts at 6 and is 3 bytes long; a comment without
        // '=' gives a length of 0.
        const auto from = equals < 0 ? entry.bytes.size() : (unsigned int)equals + 1;
        values[(size_t)entry.field] = textOf (entry.bytes.data() + from, entry.bytes.size() - from);
    }
    return values;
}
ByteVector newVorbis()
{
    constexpr const char* vendor = "Kelvo Pro";
    ByteVector empty;
    putLittleEndian (empty, (uint32_t)std::strlen (vendor));
    empty.append (ByteVector (vendor));
    // A count of zero ends the block: with 9 bytes of vendor text it is 4 + 9 + 4 = 17 bytes,
    // which parseVorbis just accepts, as 9 is not above 17 - 8.
    putLittleEndian (empty, 0);
    return empty;
}
} // namespace TagBlocks
