#include "library/tags/TagBlocks.h"

#include <taglib/id3v1genres.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace TagBlocks
{
namespace
{
using TagLib::ByteVector;

constexpr int fieldCount = (int)tagFields.size();
constexpr int keyField = 5;
constexpr int commentField = 4;
constexpr int genreField = 3;

// The field names of each block kind, in the order of tagFields; nullptr where the kind has none.
constexpr const char* id3v2Ids[fieldCount] = { "TIT2", "TPE1", "TALB", "TCON", "COMM", "TKEY" };
constexpr const char* id3v22Ids[fieldCount] = { "TT2", "TP1", "TAL", "TCO", "COM", "TKE" };
constexpr const char* vorbisKeys[fieldCount] = {
    "TITLE", "ARTIST", "ALBUM", "GENRE", "COMMENT", "INITIALKEY"
};
constexpr const char* infoIds[fieldCount] = { "INAM", "IART", "IPRD", "IGNR", "ICMT", nullptr };

constexpr size_t id3v2HeaderSize = 10;
// Room left in a grown ID3v2 tag, so that the next edit fits without moving the audio.
constexpr uint32_t id3v2NewPadding = 1024;
constexpr uint32_t syncsafeLimit = 1u << 28;
constexpr size_t id3v1Size = 128;
constexpr uint32_t flacBlockLimit = (1u << 24) - 1;
constexpr int flacPadding = 1;
constexpr int flacVorbisComment = 4;
constexpr int flacInvalidBlock = 127;
constexpr const char* newVorbisVendor = "Kelvo Pro";
constexpr const char* defaultCommentLanguage = "eng";

// Past the end reads as 0: every length is checked before use, this only keeps a missed
// check from reading beyond the bytes.
uint8_t at (const ByteVector& v, size_t i)
{
    return i < v.size() ? static_cast<uint8_t> (v[(unsigned int)i]) : 0;
}

uint32_t bigEndian (const ByteVector& v, size_t from, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at (v, from + (size_t)i);
    return value;
}

uint32_t littleEndian (const ByteVector& v, size_t from)
{
    return (uint32_t)at (v, from) | ((uint32_t)at (v, from + 1) << 8) | ((uint32_t)at (v, from + 2) << 16) |
           ((uint32_t)at (v, from + 3) << 24);
}

std::optional<uint32_t> syncsafe (const ByteVector& v, size_t from)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        if ((at (v, from + i) & 0x80) != 0)
            return std::nullopt;
        value = (value << 7) | at (v, from + i);
    }
    return value;
}

void putBigEndian (ByteVector& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append ((char)((value >> (8 * i)) & 0xff));
}

void putLittleEndian (ByteVector& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append ((char)((value >> (8 * i)) & 0xff));
}

void putSyncsafe (ByteVector& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.append ((char)((value >> (7 * i)) & 0x7f));
}

ByteVector utf8Of (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return ByteVector (raw, (unsigned int)std::strlen (raw));
}

bool fitsLatin1 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p > 0xff)
            return false;
    return true;
}

ByteVector latin1Of (const juce::String& text)
{
    ByteVector out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        out.append ((char)(*p > 0xff ? '?' : (unsigned char)*p));
    return out;
}

// UTF-16 little endian with its byte order mark.
ByteVector utf16Of (const juce::String& text)
{
    ByteVector out;
    out.append ((char)0xff);
    out.append ((char)0xfe);
    auto unit = [&out] (uint32_t u)
    {
        out.append ((char)(u & 0xff));
        out.append ((char)(u >> 8));
    };
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = (uint32_t)*p;
        if (c >= 0x10000)
        {
            unit (0xd800 + ((c - 0x10000) >> 10));
            unit (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
            unit (c);
    }
    return out;
}

bool anyField (const FieldSet& set)
{
    return std::any_of (set.begin(), set.end(), [] (bool b) { return b; });
}

// ---- ID3v2 ----

struct Id3Frame
{
    size_t offset, size;           // the whole frame, header included
    int field;                     // index into tagFields, -1 for any other frame
    juce::String description = {}; // of a user text frame (TXXX) that holds a field
};

struct Id3Layout
{
    int major = 0;
    bool footer = false;
    uint32_t bodySize = 0; // between header and footer: frames and padding
    std::vector<Id3Frame> frames;
};

bool validFrameId (const ByteVector& v, size_t from, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = at (v, from + i);
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A text of an ID3v2 frame in its encoding, up to its terminator or end; next is the offset
// behind the terminator. nullopt when the bytes are not such a text.
struct Id3Text
{
    juce::String text;
    size_t next;
};

std::optional<Id3Text> id3Text (const ByteVector& v, size_t from, size_t end, uint8_t encoding)
{
    if (encoding == 0 || encoding == 3)
    {
        size_t stop = from;
        while (stop < end && at (v, stop) != 0)
            ++stop;
        const auto* data = v.data() + from;
        juce::String text;
        if (encoding == 3 && juce::CharPointer_UTF8::isValidString (data, (int)(stop - from)))
            text = juce::String::fromUTF8 (data, (int)(stop - from));
        else
            for (size_t i = 0; i < stop - from; ++i)
                text += juce::String::charToString ((juce::juce_wchar) (uint8_t)data[i]);
        return Id3Text{ text, std::min (stop + 1, end) };
    }
    if (encoding > 3)
        return std::nullopt;
    bool little = false;
    size_t pos = from;
    if (encoding == 1 && pos + 2 <= end)
    {
        if (at (v, pos) == 0xff && at (v, pos + 1) == 0xfe)
            little = true;
        else if (!(at (v, pos) == 0xfe && at (v, pos + 1) == 0xff) &&
                 !(at (v, pos) == 0 && at (v, pos + 1) == 0))
            return std::nullopt;
        if (!(at (v, pos) == 0 && at (v, pos + 1) == 0))
            pos += 2;
    }
    juce::String text;
    for (; pos + 2 <= end; pos += 2)
    {
        const uint32_t unit =
            little ? at (v, pos) | (at (v, pos + 1) << 8) : (at (v, pos) << 8) | at (v, pos + 1);
        if (unit == 0)
            return Id3Text{ text, pos + 2 };
        text += juce::String::charToString ((juce::juce_wchar)unit);
    }
    return Id3Text{ text, end };
}
std::optional<Id3Layout> parseId3v2 (const ByteVector& tag)
{
    if (tag.size() < id3v2HeaderSize || !tag.startsWith ("ID3"))
        return std::nullopt;
    Id3Layout layout;
    layout.major = at (tag, 3);
    const auto flags = at (tag, 5);
    const auto body = syncsafe (tag, 6);
    if (layout.major < 2 || layout.major > 4 || at (tag, 4) == 0xff || !body)
        return std::nullopt;
    // Unsynchronised tags, extended headers (2.3, 2.4) and compressed ones (2.2) are left to TagLib.
    if ((flags & 0xc0) != 0)
        return std::nullopt;
    layout.bodySize = *body;
    layout.footer = layout.major == 4 && (flags & 0x10) != 0;
    const size_t end = id3v2HeaderSize + layout.bodySize;
    if (end + (layout.footer ? id3v2HeaderSize : 0) > tag.size())
        return std::nullopt;

    const size_t idLength = layout.major == 2 ? 3 : 4;
    const size_t headerLength = layout.major == 2 ? 6 : 10;
    size_t pos = id3v2HeaderSize;
    while (pos + headerLength <= end && at (tag, pos) != 0)
    {
        if (!validFrameId (tag, pos, idLength))
            return std::nullopt;
        size_t size = 0;
        if (layout.major == 2)
            size = bigEndian (tag, pos + 3, 3);
        else if (layout.major == 3)
            size = bigEndian (tag, pos + 4, 4);
        else
        {
            // Some writers put plain sizes into 2.4 tags; the one that lands on a frame or the end wins.
            const auto safe = syncsafe (tag, pos + 4);
            const size_t plain = bigEndian (tag, pos + 4, 4);
            auto landsWell = [&] (size_t s)
            {
                const size_t next = pos + headerLength + s;
                return next <= end && (next + headerLength > end || at (tag, next) == 0 ||
                                       validFrameId (tag, next, idLength));
            };
            size = safe && landsWell (*safe) ? *safe : plain;
        }
        if (pos + headerLength + size > end)
            return std::nullopt;

        Id3Frame frame{ pos, headerLength + size, -1, {} };
        const auto* ids = layout.major == 2 ? id3v22Ids : id3v2Ids;
        for (int f = 0; f < fieldCount; ++f)
            if (tag.mid ((unsigned int)pos, (unsigned int)idLength) == ByteVector (ids[f]))
                frame.field = f;
        const auto frameFlags = layout.major == 2 ? 0 : at (tag, pos + 9);
        const size_t dataFrom = pos + headerLength, dataEnd = pos + headerLength + size;
        const bool isTxxx = tag.mid ((unsigned int)pos, (unsigned int)idLength) ==
                            ByteVector (layout.major == 2 ? "TXX" : "TXXX");
        if (frameFlags == 0 && dataEnd > dataFrom && (frame.field == commentField || isTxxx))
        {
            // The comment the editor shows is the one without a description; a user text frame
            // named like a field (FFmpeg writes its comment so) holds that field.
            const auto encoding = at (tag, dataFrom);
            const auto description = id3Text (tag, dataFrom + 1 + (isTxxx ? 0 : 3), dataEnd, encoding);
            if (frame.field == commentField && (!description || description->text.isNotEmpty()))
                frame.field = -1;
            if (isTxxx && description)
                for (int f = 0; f < fieldCount; ++f)
                    if (description->text.equalsIgnoreCase (vorbisKeys[f]))
                    {
                        frame.field = f;
                        frame.description = description->text;
                    }
        }
        layout.frames.push_back (frame);
        pos += headerLength + size;
    }
    return layout;
}

// A frame holding the value: a text frame, a comment without description, or (with a
// description) a user text frame.
ByteVector id3v2Frame (int major, int field, const juce::String& value, const ByteVector& language,
                       const juce::String& description = {})
{
    ByteVector data;
    char encoding = 0;
    auto encode = [&encoding] (const juce::String& text) {
        return encoding == 0 ? latin1Of (text) : encoding == 3 ? utf8Of (text) : utf16Of (text);
    };
    if (!fitsLatin1 (value) || !fitsLatin1 (description))
        encoding = major == 4 ? 3 : 1;
    const ByteVector terminator = encoding == 1 ? ByteVector (2, 0) : ByteVector (1, 0);
    data.append (encoding);
    if (description.isNotEmpty())
    {
        data.append (encode (description));
        data.append (terminator);
    }
    else if (field == commentField)
    {
        data.append (language);
        data.append (encode ({}));
        data.append (terminator);
    }
    data.append (encode (value));

    const char* id = description.isNotEmpty() ? (major == 2 ? "TXX" : "TXXX")
                                              : (major == 2 ? id3v22Ids[field] : id3v2Ids[field]);
    ByteVector frame (id);
    if (major == 2)
        putBigEndian (frame, data.size(), 3);
    else
    {
        if (major == 3)
            putBigEndian (frame, data.size(), 4);
        else
            putSyncsafe (frame, data.size());
        frame.append ((char)0);
        frame.append ((char)0);
    }
    frame.append (data);
    return frame;
}

ByteVector id3v2Tag (const ByteVector& header, const ByteVector& frames, uint32_t bodySize, bool footer)
{
    ByteVector tag = header.mid (0, 6);
    putSyncsafe (tag, bodySize);
    tag.append (frames);
    tag.resize (id3v2HeaderSize + bodySize, 0);
    if (footer)
    {
        ByteVector foot ("3DI");
        foot.append (tag.mid (3, 7));
        tag.append (foot);
    }
    return tag;
}

// ---- helpers for the list-shaped blocks (Vorbis comments, INFO) ----

// Rebuilds a block's entries: each edited field's first entry becomes the new value (or goes,
// when the value is empty), its further entries go, and values the block lacks are appended.
template <typename Entry, typename Render>
bool rebuildEntries (const std::vector<Entry>& entries, const FieldEdits& edits, const FieldSet& addMissing,
                     std::vector<ByteVector>& out, Render render)
{
    bool changed = false;
    FieldSet placed{};
    for (const auto& entry : entries)
    {
        const int f = entry.field;
        if (f < 0 || !edits[(size_t)f])
        {
            out.push_back (entry.bytes);
            continue;
        }
        changed = true;
        if (!placed[(size_t)f] && edits[(size_t)f]->isNotEmpty())
            out.push_back (render (f, *edits[(size_t)f], entry));
        placed[(size_t)f] = true;
    }
    for (int f = 0; f < fieldCount; ++f)
        if (edits[(size_t)f] && edits[(size_t)f]->isNotEmpty() && !placed[(size_t)f] && addMissing[(size_t)f])
        {
            out.push_back (render (f, *edits[(size_t)f], Entry{}));
            changed = true;
        }
    return changed;
}

// ---- Vorbis comments ----

struct VorbisEntry
{
    ByteVector bytes; // the comment without its length
    int field = -1;
};

struct VorbisLayout
{
    ByteVector vendor; // with its length
    std::vector<VorbisEntry> entries;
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

// ---- RIFF INFO ----

struct InfoEntry
{
    ByteVector bytes; // the whole sub-chunk with its padding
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
        if (size > body.size() - pos - 8)
            return std::nullopt;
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
    if (pos != body.size())
        return std::nullopt;
    return entries;
}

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

// ---- ID3v1 ----

struct Id3v1Field
{
    size_t from, width;
};

Id3v1Field id3v1FieldOf (const ByteVector& tag, int field)
{
    switch (field)
    {
    case 0:
        return { 3, 30 };
    case 1:
        return { 33, 30 };
    case 2:
        return { 63, 30 };
    case commentField:
        // ID3v1.1 keeps a track number in the comment's last byte behind a zero.
        return { 97, at (tag, 125) == 0 && at (tag, 126) != 0 ? 28u : 30u };
    default:
        return { 0, 0 };
    }
}
} // namespace

std::optional<FieldSet> id3v2Holds (const ByteVector& tag)
{
    const auto layout = parseId3v2 (tag);
    if (!layout)
        return std::nullopt;
    FieldSet holds{};
    for (const auto& frame : layout->frames)
        if (frame.field >= 0)
            holds[(size_t)frame.field] = true;
    return holds;
}

std::optional<BlockEdit> editId3v2 (const ByteVector& tag, const FieldEdits& edits,
                                    const FieldSet& addMissing)
{
    const auto layout = parseId3v2 (tag);
    if (!layout)
        return std::nullopt;
    struct Entry
    {
        ByteVector bytes;
        int field = -1;
        juce::String description = {};
    };
    std::vector<Entry> entries;
    for (const auto& frame : layout->frames)
        entries.push_back ({ tag.mid ((unsigned int)frame.offset, (unsigned int)frame.size), frame.field,
                             frame.description });

    std::vector<ByteVector> frames;
    const int major = layout->major;
    const size_t headerLength = major == 2 ? 6 : 10;
    const bool changed =
        rebuildEntries (entries, edits, addMissing, frames,
                        [major, headerLength] (int f, const juce::String& value, const Entry& old)
                        {
                            ByteVector language (defaultCommentLanguage);
                            if (old.description.isEmpty() && old.bytes.size() >= headerLength + 4)
                                language = old.bytes.mid ((unsigned int)headerLength + 1, 3);
                            return id3v2Frame (major, f, value, language, old.description);
                        });
    if (!changed)
        return BlockEdit{ tag, false };

    ByteVector body;
    for (const auto& frame : frames)
        body.append (frame);
    uint32_t bodySize = body.size();
    if (!layout->footer)
        bodySize = body.size() <= layout->bodySize ? layout->bodySize : body.size() + id3v2NewPadding;
    if (bodySize >= syncsafeLimit ||
        (major == 2 && std::any_of (frames.begin(), frames.end(),
                                    [] (const ByteVector& f) { return f.size() > flacBlockLimit; })))
        return std::nullopt;
    return BlockEdit{ id3v2Tag (tag, body, bodySize, layout->footer), true };
}

ByteVector newId3v2 (const FieldEdits& values)
{
    ByteVector body;
    for (int f = 0; f < fieldCount; ++f)
        if (values[(size_t)f] && values[(size_t)f]->isNotEmpty())
            body.append (id3v2Frame (4, f, *values[(size_t)f], ByteVector (defaultCommentLanguage)));
    return id3v2Tag (ByteVector ("ID3\x04\x00\x00", 6), body, body.size() + id3v2NewPadding, false);
}

FieldEdits id3v1Values (const ByteVector& tag)
{
    FieldEdits values;
    const auto holds = id3v1Holds (tag);
    for (int f = 0; f < fieldCount; ++f)
    {
        if (!holds[(size_t)f])
            continue;
        if (f == genreField)
        {
            values[(size_t)f] =
                juce::String::fromUTF8 (TagLib::ID3v1::genre (at (tag, 127)).toCString (true));
            continue;
        }
        const auto field = id3v1FieldOf (tag, f);
        juce::String text;
        for (size_t i = 0; i < field.width && at (tag, field.from + i) != 0; ++i)
            text += juce::String::charToString ((juce::juce_wchar)at (tag, field.from + i));
        values[(size_t)f] = text.trimEnd();
    }
    return values;
}

FieldSet id3v1Holds (const ByteVector& tag)
{
    FieldSet holds{};
    if (tag.size() != id3v1Size || !tag.startsWith ("TAG"))
        return holds;
    for (int f = 0; f < fieldCount; ++f)
    {
        if (f == genreField)
            holds[(size_t)f] = at (tag, 127) != 0xff;
        const auto field = id3v1FieldOf (tag, f);
        for (size_t i = 0; i < field.width; ++i)
            holds[(size_t)f] =
                holds[(size_t)f] || (at (tag, field.from + i) != 0 && at (tag, field.from + i) != ' ');
    }
    return holds;
}

BlockEdit editId3v1 (const ByteVector& tag, const FieldEdits& edits, const FieldSet& addMissing)
{
    BlockEdit result{ tag, false };
    if (tag.size() != id3v1Size || !tag.startsWith ("TAG"))
        return result;
    const auto holds = id3v1Holds (tag);
    for (int f = 0; f < fieldCount; ++f)
    {
        const auto& value = edits[(size_t)f];
        if (!value || !(holds[(size_t)f] || addMissing[(size_t)f]))
            continue;
        if (f == genreField)
        {
            const int index =
                value->isEmpty()
                    ? -1
                    : TagLib::ID3v1::genreIndex (TagLib::String (value->toRawUTF8(), TagLib::String::UTF8));
            result.bytes[127] = (char)(index >= 0 && index < 255 ? index : 255);
            continue;
        }
        const auto field = id3v1FieldOf (tag, f);
        const auto text = latin1Of (*value);
        for (size_t i = 0; i < field.width; ++i)
            result.bytes[(unsigned int)(field.from + i)] = i < text.size() ? text[(unsigned int)i] : (char)0;
    }
    result.changed = result.bytes != tag;
    return result;
}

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
    putLittleEndian (out, (uint32_t)entries.size());
    for (const auto& entry : entries)
    {
        putLittleEndian (out, entry.size());
        out.append (entry);
    }
    out.append (layout->rest);
    return BlockEdit{ out, true };
}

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
    if (!changed)
        return BlockEdit{ body, false };
    ByteVector bytes;
    for (const auto& entry : out)
        bytes.append (entry);
    return BlockEdit{ bytes, true };
}

FieldEdits infoValues (const ByteVector& body)
{
    FieldEdits values;
    const auto entries = parseInfo (body);
    if (!entries)
        return values;
    for (const auto& entry : *entries)
    {
        if (entry.field < 0 || !entry.holdsText || values[(size_t)entry.field])
            continue;
        const auto* text = entry.bytes.data() + 8;
        int length = 0;
        while (8 + (unsigned int)length < entry.bytes.size() && text[length] != 0)
            ++length;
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

namespace
{
// What a new main block holds: the edited values and, for the other fields, what the file's
// other block holds, so that a reader that reads only the new block sees every value.
FieldEdits valuesAfter (const FieldEdits& edits, const FieldEdits& others)
{
    FieldEdits values;
    for (size_t f = 0; f < values.size(); ++f)
        values[f] = edits[f] ? edits[f] : others[f];
    return values;
}

FieldEdits fieldEditsOf (const TagEdit& edit)
{
    FieldEdits edits;
    for (size_t f = 0; f < tagFields.size(); ++f)
        edits[f] = edit.*tagFields[f].value;
    return edits;
}

ByteVector readAt (TagLib::IOStream& stream, long offset, unsigned long length)
{
    stream.seek (offset);
    return stream.readBlock (length);
}

// For each edited non-empty value that no block holds: whether it goes to the main block.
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

struct Splice
{
    long offset;
    unsigned long replace;
    ByteVector bytes;
};

// Applies splices from the back, so that each offset still means what it meant when read.
bool apply (TagLib::IOStream& stream, std::vector<Splice> splices)
{
    std::sort (splices.begin(), splices.end(),
               [] (const Splice& a, const Splice& b) { return a.offset > b.offset; });
    for (const auto& s : splices)
        stream.insert (s.bytes, (unsigned long)s.offset, s.replace);
    return true;
}

// The ID3v2 tags one after the other from offset on.
struct Chain
{
    std::vector<ByteVector> tags;
    long end = 0;
};

Chain readChain (TagLib::IOStream& stream, long offset, long length)
{
    Chain chain;
    chain.end = offset;
    while (chain.end + (long)id3v2HeaderSize <= length)
    {
        const auto header = readAt (stream, chain.end, id3v2HeaderSize);
        const auto body = header.size() == id3v2HeaderSize && header.startsWith ("ID3") ? syncsafe (header, 6)
                                                                                        : std::nullopt;
        if (!body)
            break;
        const bool footer = at (header, 3) == 4 && (at (header, 5) & 0x10) != 0;
        const long size = (long)id3v2HeaderSize + (long)*body + (footer ? (long)id3v2HeaderSize : 0);
        if (chain.end + size > length)
            break;
        chain.tags.push_back (readAt (stream, chain.end, (unsigned long)size));
        chain.end += size;
    }
    return chain;
}

Result editMpeg (TagLib::IOStream& stream, const FieldEdits& edits)
{
    const long length = stream.length();
    const auto chain = readChain (stream, 0, length);
    const bool hasId3v1 = length - (long)id3v1Size >= chain.end &&
                          readAt (stream, length - (long)id3v1Size, 3) == ByteVector ("TAG");
    const long apeFooter = length - 32 - (hasId3v1 ? (long)id3v1Size : 0);
    if (apeFooter >= chain.end && readAt (stream, apeFooter, 8) == ByteVector ("APETAGEX"))
        return Result::notHandled;

    std::vector<FieldSet> held;
    for (const auto& tag : chain.tags)
    {
        const auto holds = id3v2Holds (tag);
        if (!holds)
            return Result::notHandled;
        held.push_back (*holds);
    }
    const auto v1 = hasId3v1 ? readAt (stream, length - (long)id3v1Size, id3v1Size) : ByteVector();
    if (hasId3v1)
        held.push_back (id3v1Holds (v1));
    auto missing = missingFrom (edits, held);

    FieldSet none{}, toV1{}, toNewTag{};
    if (chain.tags.empty())
        for (int f = 0; f < fieldCount; ++f)
            (hasId3v1 && f != keyField ? toV1 : toNewTag)[(size_t)f] = missing[(size_t)f];

    std::vector<Splice> splices;
    if (hasId3v1)
        if (const auto e = editId3v1 (v1, edits, toV1); e.changed)
            splices.push_back ({ length - (long)id3v1Size, id3v1Size, e.bytes });

    ByteVector prefix;
    bool prefixChanged = false;
    if (anyField (toNewTag))
    {
        prefix.append (newId3v2 (valuesAfter (edits, hasId3v1 ? id3v1Values (v1) : FieldEdits{})));
        prefixChanged = true;
    }
    for (size_t i = 0; i < chain.tags.size(); ++i)
    {
        const auto e = editId3v2 (chain.tags[i], edits, i == 0 ? missing : none);
        if (!e)
            return Result::notHandled;
        prefix.append (e->bytes);
        prefixChanged = prefixChanged || e->changed;
    }
    if (prefixChanged)
        splices.push_back ({ 0, (unsigned long)chain.end, prefix });
    return apply (stream, splices) ? Result::edited : Result::failed;
}

Result editFlac (TagLib::IOStream& stream, const FieldEdits& edits)
{
    const long length = stream.length();
    const long start = readChain (stream, 0, length).end;
    if (readAt (stream, start, 4) != ByteVector ("fLaC"))
        return Result::notHandled;

    struct Block
    {
        int type;
        ByteVector body;
    };
    std::vector<Block> blocks;
    long pos = start + 4;
    for (bool last = false; !last;)
    {
        const auto header = readAt (stream, pos, 4);
        if (header.size() != 4)
            return Result::notHandled;
        last = (at (header, 0) & 0x80) != 0;
        const int type = at (header, 0) & 0x7f;
        const long size = (long)bigEndian (header, 1, 3);
        if (type == flacInvalidBlock || pos + 4 + size > length)
            return Result::notHandled;
        blocks.push_back ({ type, readAt (stream, pos + 4, (unsigned long)size) });
        pos += 4 + size;
    }
    const long metadataEnd = pos;

    std::vector<FieldSet> held;
    int firstComment = -1;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].type == flacVorbisComment)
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
        ByteVector empty;
        putLittleEndian (empty, (uint32_t)std::strlen (newVorbisVendor));
        empty.append (ByteVector (newVorbisVendor));
        putLittleEndian (empty, 0);
        firstComment = std::min<int> (1, (int)blocks.size());
        blocks.insert (blocks.begin() + firstComment, Block{ flacVorbisComment, empty });
    }

    long delta = 0;
    bool changed = false;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (blocks[i].type != flacVorbisComment)
            continue;
        const FieldSet none{};
        const auto e = editVorbis (blocks[i].body, edits, (int)i == firstComment ? missing : none);
        if (!e)
            return Result::notHandled;
        if (!e->changed)
            continue;
        if (e->bytes.size() > flacBlockLimit)
            return Result::unsupported;
        delta += (long)e->bytes.size() - (long)blocks[i].body.size();
        blocks[i].body = e->bytes;
        changed = true;
    }
    if (!changed)
        return Result::edited;
    // A padding block takes up the change of size where it can, so the audio does not move.
    for (auto& block : blocks)
        if (block.type == flacPadding && (long)block.body.size() - delta >= 0)
        {
            block.body.resize ((unsigned int)((long)block.body.size() - delta), 0);
            break;
        }

    ByteVector metadata;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        metadata.append ((char)(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
        putBigEndian (metadata, blocks[i].body.size(), 3);
        metadata.append (blocks[i].body);
    }
    return apply (stream, { { start + 4, (unsigned long)(metadataEnd - start - 4), metadata } })
               ? Result::edited
               : Result::failed;
}

// WAV (little-endian RIFF) and AIFF (big-endian FORM): the ID3 chunk and, in WAV, INFO lists.
Result editChunks (TagLib::IOStream& stream, const FieldEdits& edits, bool riff)
{
    const long length = stream.length();
    const auto header = readAt (stream, 0, 12);
    if (header.size() != 12)
        return Result::notHandled;
    const bool form = header.startsWith ("RIFF") ? riff && header.mid (8, 4) == ByteVector ("WAVE")
                                                 : !riff && header.startsWith ("FORM") &&
                                                       (header.mid (8, 4) == ByteVector ("AIFF") ||
                                                        header.mid (8, 4) == ByteVector ("AIFC"));
    if (!form)
        return Result::notHandled;
    auto sizeOf = [riff] (const ByteVector& v, size_t from)
    { return riff ? littleEndian (v, from) : bigEndian (v, from, 4); };
    auto putSize = [riff] (ByteVector& out, uint32_t value)
    {
        if (riff)
            putLittleEndian (out, value);
        else
            putBigEndian (out, value, 4);
    };
    const uint32_t formSize = sizeOf (header, 4);
    const long formEnd = std::min<long> (8 + (long)formSize, length);
    if (formEnd < 12)
        return Result::notHandled;

    struct Chunk
    {
        long offset;
        unsigned long total; // header, body and padding
        bool info;
        ByteVector body; // INFO: after "INFO"; ID3: the chunk's data
    };
    std::vector<Chunk> chunks;
    // A file cut short (its form claims more than it holds) takes no new chunk either.
    bool soundCutShort = 8 + (long)formSize > length;
    long pos = 12;
    while (pos + 8 <= formEnd)
    {
        const auto chunkHeader = readAt (stream, pos, 8);
        const long size = (long)sizeOf (chunkHeader, 4);
        const auto id = chunkHeader.mid (0, 4);
        const long next = pos + 8 + size + (size & 1);
        if (pos + 8 + size > formEnd)
        {
            // Only a sound chunk cut short (a recording that stopped) may run past the end; a
            // chunk added behind it would be read as sound.
            if (id == ByteVector ("data") || id == ByteVector ("SSND"))
            {
                soundCutShort = true;
                break;
            }
            return Result::notHandled;
        }
        if (riff && id == ByteVector ("LIST") && size >= 4 &&
            readAt (stream, pos + 8, 4) == ByteVector ("INFO"))
            chunks.push_back ({ pos, (unsigned long)(std::min (next, formEnd) - pos), true,
                                readAt (stream, pos + 12, (unsigned long)size - 4) });
        else if (id == ByteVector ("ID3 ") || id == ByteVector ("id3 "))
            chunks.push_back ({ pos, (unsigned long)(std::min (next, formEnd) - pos), false,
                                readAt (stream, pos + 8, (unsigned long)size) });
        pos = next;
    }
    // Bytes left over that are no chunk, or a last chunk whose padding lies outside the form: a
    // new chunk behind them would not be found.
    if (pos != formEnd)
        soundCutShort = true;

    std::vector<FieldSet> held;
    int firstId3 = -1, firstInfo = -1;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto holds = chunks[i].info ? infoHolds (chunks[i].body) : id3v2Holds (chunks[i].body);
        if (!holds)
            return Result::notHandled;
        held.push_back (*holds);
        int& first = chunks[i].info ? firstInfo : firstId3;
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
        if ((body.size() & 1) != 0)
            out.append ((char)0);
        return out;
    };

    std::vector<Splice> splices;
    long delta = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto& c = chunks[i];
        const FieldSet none{};
        const auto e = c.info ? editInfo (c.body, edits, (int)i == firstInfo ? toInfo : none)
                              : editId3v2 (c.body, edits, (int)i == firstId3 ? toId3 : none);
        if (!e)
            return Result::notHandled;
        if (!e->changed)
            continue;
        ByteVector body = e->bytes;
        if (c.info)
            body = ByteVector ("INFO") + body;
        const auto bytes = chunkOf (c.info ? ByteVector ("LIST") : readAt (stream, c.offset, 4), body);
        delta += (long)bytes.size() - (long)c.total;
        splices.push_back ({ c.offset, c.total, bytes });
    }
    ByteVector appended;
    if (anyField (toNewInfo))
    {
        const auto e = editInfo (ByteVector(), edits, toNewInfo);
        if (e && e->changed)
            appended.append (chunkOf (ByteVector ("LIST"), ByteVector ("INFO") + e->bytes));
    }
    if (anyField (toNewId3))
        appended.append (chunkOf (
            ByteVector (riff ? "id3 " : "ID3 "),
            newId3v2 (valuesAfter (edits, firstInfo >= 0 ? infoValues (chunks[(size_t)firstInfo].body)
                                                         : FieldEdits{}))));
    if (!appended.isEmpty() && soundCutShort)
        return Result::unsupported;
    if (!appended.isEmpty())
    {
        // A form that ends on an odd byte gets its padding first.
        if ((formEnd & 1) != 0)
            appended = ByteVector (1, 0) + appended;
        splices.push_back ({ formEnd, 0, appended });
        delta += (long)appended.size();
    }
    if (splices.empty())
        return Result::edited;
    const long newFormSize = (long)formSize + delta;
    if (newFormSize < 4 || newFormSize > (long)UINT32_MAX)
        return Result::unsupported;
    ByteVector sizeField;
    putSize (sizeField, (uint32_t)newFormSize);
    splices.push_back ({ 4, 4, sizeField });
    return apply (stream, splices) ? Result::edited : Result::failed;
}
} // namespace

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
    if (size < (uint64_t)asfHeaderObjectSize || size > (uint64_t)stream.length())
        return std::nullopt;
    objects.headerEnd = (long)size;
    for (long pos = asfHeaderObjectSize; pos + asfObjectHeader <= objects.headerEnd;)
    {
        const auto object = readAt (stream, pos, asfObjectHeader);
        const auto objectSize = littleEndian64 (object, 16);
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
    if (object.size() != (unsigned int)asfObjectHeader + 10 || asfObjectHeader + 10 + textsSize > objectSize)
        return;
    const auto texts = readAt (stream, start + asfObjectHeader + 10, (unsigned long)textsSize);

    ByteVector lengths, kept;
    size_t pos = 0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        auto text = texts.mid ((unsigned int)pos, now[i]);
        pos += now[i];
        const bool emptyText = text.size() == 2 && at (text, 0) == 0 && at (text, 1) == 0;
        if (before[i] == 0 && emptyText)
            text.clear();
        lengths.append ((char)(text.size() & 0xff));
        lengths.append ((char)(text.size() >> 8));
        kept.append (text);
    }
    const long removed = 10 + textsSize - (long)(lengths.size() + kept.size());
    if (removed == 0)
        return;
    ByteVector rebuilt = object.mid (0, 16);
    rebuilt.append (littleEndian64Of ((uint64_t)(objectSize - removed)));
    rebuilt.append (lengths);
    rebuilt.append (kept);
    stream.insert (rebuilt, (unsigned long)start, (unsigned long)(asfObjectHeader + 10 + textsSize));
    // The header object and the file size the file properties give shrink with it.
    stream.seek (16);
    stream.writeBlock (littleEndian64Of ((uint64_t)(objects->headerEnd - removed)));
    if (objects->fileProperties >= 0 && objects->fileProperties < start)
    {
        const auto size = readAt (stream, objects->fileProperties + 40, 8);
        if (size.size() == 8 && littleEndian64 (size, 0) >= (uint64_t)removed)
        {
            stream.seek (objects->fileProperties + 40);
            stream.writeBlock (littleEndian64Of (littleEndian64 (size, 0) - (uint64_t)removed));
        }
    }
}

Result edit (TagLib::IOStream& stream, Container container, const TagEdit& edit)
{
    const auto edits = fieldEditsOf (edit);
    switch (container)
    {
    case Container::mpeg:
        return editMpeg (stream, edits);
    case Container::flac:
        return editFlac (stream, edits);
    case Container::wav:
        return editChunks (stream, edits, true);
    case Container::aiff:
        return editChunks (stream, edits, false);
    }
    return Result::notHandled;
}
} // namespace TagBlocks
