/*
 * Reads and rewrites an APE tag held whole in memory. parseApe checks the footer and cuts the tag
 * into items; apeHolds, apeValues and editApe start from it, so a tag it rejects gives nullopt
 * from each of them. editApe sends the items through rebuildEntries, then puts a footer, and a
 * header where the tag had one, around the result with the new size and count.
 */
#include "library/tags/ApeBlock.h"

#include <cctype>
#include <string>

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
// The names other programs write; an existing item keeps its own spelling.
constexpr const char* apeKeys[fieldCount] = { "Title", "Artist", "Album", "Genre", "Comment", "INITIALKEY" };
constexpr uint32_t hasHeaderFlag = 1u << 31;
// Set in the header and clear in the footer, which otherwise carry the same values.
constexpr uint32_t isHeaderFlag = 1u << 29;
constexpr uint32_t itemTypeMask = 0x6; // 0: UTF-8 text
// Value size and item flags, four bytes each, ahead of the key.
constexpr size_t itemHeader = 8;
constexpr uint32_t itemLimit = 1u << 16; // far above any real item count

struct ApeItem
{
    ByteVector bytes; // the whole item
    // Stays -1 for an unknown key or a value that is not text; rebuildEntries then copies the
    // bytes as they are.
    int field = -1;
    size_t keyLength = 0;
};

struct ApeLayout
{
    ByteVector footer;
    bool header = false;
    std::vector<ApeItem> items;
};

std::optional<ApeLayout> parseApe (const ByteVector& tag)
{
    if (tag.size() < apeFooterSize)
        return std::nullopt;
    ApeLayout layout;
    layout.footer = tag.mid (tag.size() - (unsigned int)apeFooterSize);
    const auto total = apeTotalSize (layout.footer);
    // The bytes must be exactly one tag, from its first byte to the end of its footer.
    if (!total || *total != tag.size())
        return std::nullopt;
    const uint32_t flags = littleEndian (layout.footer, 20);
    layout.header = (flags & hasHeaderFlag) != 0;
    const size_t from = layout.header ? apeFooterSize : 0, end = tag.size() - apeFooterSize;
    if (layout.header && !tag.startsWith ("APETAGEX"))
        return std::nullopt;
    const uint32_t count = littleEndian (layout.footer, 16);
    if (count > itemLimit)
        return std::nullopt;
    size_t pos = from;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (pos + itemHeader > end)
            return std::nullopt;
        const size_t valueSize = littleEndian (tag, pos);
        const uint32_t itemFlags = littleEndian (tag, pos + 4);
        size_t keyEnd = pos + itemHeader;
        while (keyEnd < end && at (tag, keyEnd) != 0)
            ++keyEnd;
        // The first test keeps the subtraction from going below zero, and comparing with the room
        // left means a huge valueSize cannot wrap a sum.
        if (keyEnd >= end || valueSize > end - keyEnd - 1)
            return std::nullopt;
        // Header, key, zero byte and value: key "Title" with a 3-byte value gives 8 + 5 + 1 + 3 =
        // 17 bytes.
        ApeItem item{ tag.mid ((unsigned int)pos, (unsigned int)(keyEnd + 1 + valueSize - pos)), -1,
                      keyEnd - pos - itemHeader };
        // Keys are ASCII; a key of other bytes matches no field.
        const std::string key (tag.data() + pos + itemHeader, item.keyLength);
        // vorbisKeys are upper case, so only the item's own key is converted before comparing.
        for (int f = 0; f < fieldCount; ++f)
            if ((itemFlags & itemTypeMask) == 0 && key.size() == std::strlen (vorbisKeys[f]) &&
                std::equal (key.begin(), key.end(), vorbisKeys[f],
                            [] (char a, char b)
                            { return std::toupper ((unsigned char)a) == (unsigned char)b; }))
                item.field = f;
        layout.items.push_back (item);
        pos = keyEnd + 1 + valueSize;
    }
    // Bytes left between the last item and the footer belong to no item, and a rebuild would lose
    // them, so such a tag is refused.
    if (pos != end)
        return std::nullopt;
    return layout;
}

// Identifier, version and the last eight bytes come from the old footer; only size, count and the
// header bit are set anew.
ByteVector headerOrFooter (const ByteVector& footer, uint32_t size, uint32_t count, bool header)
{
    ByteVector out = footer.mid (0, 12);
    putLittleEndian (out, size);
    putLittleEndian (out, count);
    uint32_t flags = littleEndian (footer, 20);
    flags = header ? flags | isHeaderFlag : flags & ~isHeaderFlag;
    putLittleEndian (out, flags);
    out.append (footer.mid (24, 8));
    return out;
}
} // namespace

std::optional<uint32_t> apeTotalSize (const ByteVector& footer)
{
    if (footer.size() != apeFooterSize || !footer.startsWith ("APETAGEX"))
        return std::nullopt;
    // The stored size covers items and footer but not the header: 100 bytes of items are stored as
    // 132, and the total is 164 with a header. The upper limit leaves room for adding that header
    // without overflow.
    const uint32_t size = littleEndian (footer, 12);
    const bool header = (littleEndian (footer, 20) & hasHeaderFlag) != 0;
    if (size < apeFooterSize || size > UINT32_MAX - apeFooterSize)
        return std::nullopt;
    return size + (header ? (uint32_t)apeFooterSize : 0u);
}

std::optional<FieldSet> apeHolds (const ByteVector& tag)
{
    const auto layout = parseApe (tag);
    if (!layout)
        return std::nullopt;
    FieldSet holds{};
    for (const auto& item : layout->items)
        if (item.field >= 0)
            holds[(size_t)item.field] = true;
    return holds;
}

std::optional<FieldEdits> apeValues (const ByteVector& tag)
{
    const auto layout = parseApe (tag);
    if (!layout)
        return std::nullopt;
    FieldEdits values;
    for (const auto& item : layout->items)
    {
        // The first item of a field wins, matching rebuildEntries, which puts the new value in the
        // first item's place.
        if (item.field < 0 || values[(size_t)item.field])
            continue;
        // Further values of an item follow the first behind a zero byte.
        const size_t from = itemHeader + item.keyLength + 1;
        size_t end = from;
        while (end < item.bytes.size() && item.bytes[(unsigned int)end] != 0)
            ++end;
        values[(size_t)item.field] = textOf (item.bytes.data() + from, end - from);
    }
    return values;
}

std::optional<BlockEdit> editApe (const ByteVector& tag, const FieldEdits& edits, const FieldSet& addMissing)
{
    const auto layout = parseApe (tag);
    if (!layout)
        return std::nullopt;
    std::vector<ByteVector> items;
    const bool changed = rebuildEntries (
        layout->items, edits, addMissing, items,
        [] (int f, const juce::String& value, const ApeItem& old)
        {
            const auto text = utf8Of (value);
            ByteVector item;
            putLittleEndian (item, text.size());
            putLittleEndian (item, 0);
            // For a field the tag lacks, rebuildEntries passes a default ApeItem, whose empty
            // bytes select the name from apeKeys.
            item.append (old.bytes.isEmpty() ? ByteVector (apeKeys[f])
                                             : old.bytes.mid (itemHeader, (unsigned int)old.keyLength));
            item.append ((char)0);
            item.append (text);
            return item;
        });
    // An edited field that has an item counts as changed even when the new value equals the old
    // one.
    if (!changed)
        return BlockEdit{ tag, false };
    ByteVector body;
    for (const auto& item : items)
        body.append (item);
    // The same upper limit as in apeTotalSize, so the tag written here can be parsed again.
    if ((uint64_t)body.size() + apeFooterSize > UINT32_MAX - apeFooterSize)
        return std::nullopt;
    const auto size = (uint32_t)(body.size() + apeFooterSize);
    ByteVector out;
    if (layout->header)
        out.append (headerOrFooter (layout->footer, size, (uint32_t)items.size(), true));
    out.append (body);
    out.append (headerOrFooter (layout->footer, size, (uint32_t)items.size(), false));
    return BlockEdit{ out, true };
}
} // namespace TagBlocks
