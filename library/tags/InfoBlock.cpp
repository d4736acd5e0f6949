/*
 * Splits a RIFF INFO list's body into sub-chunks, then reads or rewrites those that belong to
 * editor fields. Reading, checking and editing all go through parseInfo first, and editInfo passes
 * its entries to rebuildEntries and joins what comes back. Nothing is kept between calls. A body
 * that does not divide cleanly gives nullopt, except from infoValues, which then gives no values.
 */
#include "library/tags/InfoBlock.h"

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
// Indexed by field number, so the order must follow the fields. The null id has no INFO entry, and
// infoEntry must not be called for it.
constexpr const char* infoIds[fieldCount] = { "INAM", "IART", "IPRD", "IGNR", "ICMT", nullptr };

struct InfoEntry
{
    ByteVector bytes; // the whole sub-chunk with its padding
    // -1 for an id outside infoIds.
    int field = -1;
    bool holdsText = false;
};

std::optional<std::vector<InfoEntry>> parseInfo (const ByteVector& body)
{
    std::vector<InfoEntry> entries;
    size_t pos = 0;
    while (pos + 8 <= body.size())
    {
        const size_t size = littleEndian (body, pos + 4);
        // The loop condition keeps pos + 8 within the body, so this subtraction cannot wrap.
        if (size > body.size() - pos - 8)
            return std::nullopt;
        // Size 5 with 13 bytes left: the full entry would be 14, so total is 13 and pos still
        // lands on the body's end.
        const size_t total = std::min (body.size() - pos, 8 + size + (size & 1));
        InfoEntry entry{ body.mid ((unsigned int)pos, (unsigned int)total), -1, false };
        // The last entry may lack its padding byte; it gets one, so an entry can follow it.
        entry.bytes.resize ((unsigned int)(8 + size + (size & 1)), 0);
        for (int f = 0; f < fieldCount; ++f)
            if (infoIds[f] != nullptr && body.mid ((unsigned int)pos, 4) == ByteVector (infoIds[f]))
                entry.field = f;
        for (size_t i = 0; i < size; ++i)
            entry.holdsText = entry.holdsText || at (body, pos + 8 + i) != 0;
        entries.push_back (entry);
        pos += total;
    }
    // One to seven bytes left over cannot hold an id and a size.
    if (pos != body.size())
        return std::nullopt;
    return entries;
}

// The size counts the closing null but not the padding: "Rock" gives size 5 and 14 bytes in all.
ByteVector infoEntry (int field, const juce::String& value)
{
    ByteVector text = utf8Of (value);
    text.append ((char)0);
    ByteVector out (infoIds[field]);
    putLittleEndian (out, text.size());
    out.append (text);
    if ((text.size() & 1) != 0)
        out.append ((char)0);
    return out;
}

} // namespace

std::optional<FieldSet> infoHolds (const ByteVector& body)
{
    const auto entries = parseInfo (body);
    if (!entries)
        return std::nullopt;
    FieldSet holds{};
    for (const auto& entry : *entries)
        if (entry.field >= 0 && entry.holdsText)
            holds[(size_t)entry.field] = true;
    return holds;
}

std::optional<BlockEdit> editInfo (const ByteVector& body, const FieldEdits& edits,
                                   const FieldSet& addMissing)
{
    const auto entries = parseInfo (body);
    if (!entries)
        return std::nullopt;
    FieldEdits fitting = edits;
    fitting[keyField].reset(); // INFO has no key
    std::vector<ByteVector> out;
    const bool changed = rebuildEntries (*entries, fitting, addMissing, out,
                                         [] (int f, const juce::String& value, const InfoEntry&)
                                         { return infoEntry (f, value); });
    // Returns the body as it came, without the padding parseInfo may have added to its copy.
    if (!changed)
        return BlockEdit{ body, false };
    ByteVector bytes;
    for (const auto& entry : out)
        bytes.append (entry);
    return BlockEdit{ bytes, true };
}

// No values can also mean an unreadable body; readBack calls infoHolds first to tell the two
// apart.
FieldEdits infoValues (const ByteVector& body)
{
    FieldEdits values;
    const auto entries = parseInfo (body);
    if (!entries)
        return values;
    for (const auto& entry : *entries)
    {
        // The first entry with text wins; later ones for the same field are passed over.
        if (entry.field < 0 || !entry.holdsText || values[(size_t)entry.field])
            continue;
        const auto* text = entry.bytes.data() + 8;
        int length = 0;
        while (8 + (unsigned int)length < entry.bytes.size() && text[length] != 0)
            ++length;
        // Bytes that are not valid UTF-8 are taken one by one as code points, so 0xE9 becomes
        // U+00E9.
        if (juce::CharPointer_UTF8::isValidString (text, length))
            values[(size_t)entry.field] = juce::String::fromUTF8 (text, length);
        else
        {
            juce::String latin;
            for (int i = 0; i < length; ++i)
                latin += juce::String::charToString ((juce::juce_wchar) (uint8_t)text[i]);
            values[(size_t)entry.field] = latin;
        }
    }
    return values;
}

} // namespace TagBlocks
