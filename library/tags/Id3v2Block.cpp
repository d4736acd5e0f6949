/*
 * Splits ID3v2.2 to 2.4 tags into frames, reads the editor's fields from them and builds tags with
 * new values. id3v2Holds, id3v2Values and editId3v2 all start with parseId3v2 and return nullopt
 * for a tag it refuses, so no tag is edited whose frames could not be walked to the end. editId3v2
 * passes the raw frames to rebuildEntries, with id3v2Frame as the maker of new ones, and id3v2Tag
 * sets header, frames and padding together. newId3v2 builds a 2.4 tag from values alone, and
 * id3v2TotalSize needs no more than the header.
 */
#include "library/tags/Id3v2Block.h"

namespace TagBlocks
{
using namespace bytes;

namespace
{
// The place in the array is the field's index, the same one that edits, values and vorbisKeys use,
// so both lists must keep this order.
constexpr const char* id3v2Ids[fieldCount] = { "TIT2", "TPE1", "TALB", "TCON", "COMM", "TKEY" };
constexpr const char* id3v22Ids[fieldCount] = { "TT2", "TP1", "TAL", "TCO", "COM", "TKE" };
// Room left in a grown tag, so that the next edit fits without moving the audio.
constexpr uint32_t newPadding = 1024;
constexpr const char* defaultCommentLanguage = "eng";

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
            // Code points past 16 bits become a surrogate pair: U+1F600 leaves 0xf600 after the
            // subtraction, which gives 0xd83d and 0xde00.
            unit (0xd800 + ((c - 0x10000) >> 10));
            unit (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
            unit (c);
    }
    return out;
}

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

// Frame ids are capitals and digits. parseId3v2 uses this both to refuse a tag and to judge which
// of two possible frame sizes is right.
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
    // The encoding byte is 0 for Latin-1, 1 for UTF-16 with a byte order mark, 2 for big endian
    // UTF-16 without one and 3 for UTF-8.
    if (encoding == 0 || encoding == 3)
    {
        size_t stop = from;
        while (stop < end && at (v, stop) != 0)
            ++stop;
        const auto* data = v.data() + from;
        juce::String text;
        // Bytes marked as UTF-8 that are not valid UTF-8 are read as Latin-1, so the text is still
        // shown.
        if (encoding == 3 && juce::CharPointer_UTF8::isValidString (data, (int)(stop - from)))
            text = juce::String::fromUTF8 (data, (int)(stop - from));
        else
            for (size_t i = 0; i < stop - from; ++i)
                text += juce::String::charToString ((juce::juce_wchar) (uint8_t)data[i]);
        // A text may run to the frame's end without a terminator; next is then end and not one
        // past it.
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
        // An empty text may lack the byte order mark and be just its two-byte terminator. That is
        // not skipped, so the loop finds it at once and next points right behind it.
        if (!(at (v, pos) == 0 && at (v, pos + 1) == 0))
            pos += 2;
    }
    juce::String text;
    // Whole units only: an odd last byte is ignored.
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
    // A revision of 0xff never occurs in a real header, and a size that syncsafe cannot read makes
    // the tag unusable here.
    if (layout.major < 2 || layout.major > 4 || at (tag, 4) == 0xff || !body)
        return std::nullopt;
    // Unsynchronised tags, extended headers (2.3, 2.4) and compressed ones (2.2) are left to TagLib.
    if ((flags & 0xc0) != 0)
        return std::nullopt;
    layout.bodySize = *body;
    layout.footer = layout.major == 4 && (flags & 0x10) != 0;
    const size_t end = id3v2HeaderSize + layout.bodySize;
    // The whole tag must be present: a body of 1000 bytes with a footer needs 1020. The offsets of
    // the frames rely on this check.
    if (end + (layout.footer ? id3v2HeaderSize : 0) > tag.size())
        return std::nullopt;

    const size_t idLength = layout.major == 2 ? 3 : 4;
    const size_t headerLength = layout.major == 2 ? 6 : 10;
    size_t pos = id3v2HeaderSize;
    // A zero where an id should begin is the start of the padding. Fewer bytes than a frame header
    // also end the walk.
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
            // The two readings differ from 128 bytes on: 00 00 01 00 is 128 as a syncsafe number
            // and 256 as a plain one. A size lands well if it is followed by another frame id,
            // padding, or too little room for a header.
            auto landsWell = [&] (size_t s)
            {
                const size_t next = pos + headerLength + s;
                return next <= end && (next + headerLength > end || at (tag, next) == 0 ||
                                       validFrameId (tag, next, idLength));
            };
            size = safe && landsWell (*safe) ? *safe : plain;
        }
        // One frame that runs past the body refuses the whole tag, so each stored offset and size
        // lies inside it.
        if (pos + headerLength + size > end)
            return std::nullopt;

        Id3Frame frame{ pos, headerLength + size, -1, {} };
        const auto* ids = layout.major == 2 ? id3v22Ids : id3v2Ids;
        for (int f = 0; f < fieldCount; ++f)
            if (tag.mid ((unsigned int)pos, (unsigned int)idLength) == ByteVector (ids[f]))
                frame.field = f;
        // The second flag byte tells of compression, encryption and other changes to the data,
        // which then cannot be read as plain text. Frames in 2.2 have no flags.
        const auto frameFlags = layout.major == 2 ? 0 : at (tag, pos + 9);
        const size_t dataFrom = pos + headerLength, dataEnd = pos + headerLength + size;
        const bool isTxxx = tag.mid ((unsigned int)pos, (unsigned int)idLength) ==
                            ByteVector (layout.major == 2 ? "TXX" : "TXXX");
        if (frameFlags == 0 && dataEnd > dataFrom && (frame.field == commentField || isTxxx))
        {
            // The comment the editor shows is the one without a description; a user text frame
            // named like a field (FFmpeg writes its comment so) holds that field.
            const auto encoding = at (tag, dataFrom);
            // Behind the encoding byte a comment has three bytes of language before its
            // description; a user text frame has none.
            const auto description = id3Text (tag, dataFrom + 1 + (isTxxx ? 0 : 3), dataEnd, encoding);
            // A comment with a description, or with an unreadable one, is treated like any foreign
            // frame.
            if (frame.field == commentField && (!description || description->text.isNotEmpty()))
                frame.field = -1;
            if (isTxxx && description)
                for (int f = 0; f < fieldCount; ++f)
                    if (description->text.equalsIgnoreCase (vorbisKeys[f]))
                    {
                        frame.field = f;
                        // Kept as the file spells it, so that a rewritten frame has the same name.
                        frame.description = description->text;
                    }
        }
        // Frames of no field are listed too, since a rebuilt tag is made from this list.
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
    // One encoding byte covers the whole frame, so a single letter outside Latin-1 in either text
    // decides for both. UTF-8 exists only from 2.4 on; older versions get UTF-16.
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
        // The empty description is not always empty in bytes: in UTF-16 it is a byte order mark,
        // followed by the two-byte terminator.
        data.append (encode ({}));
        data.append (terminator);
    }
    data.append (encode (value));

    const char* id = description.isNotEmpty() ? (major == 2 ? "TXX" : "TXXX")
                                              : (major == 2 ? id3v22Ids[field] : id3v2Ids[field]);
    ByteVector frame (id);
    // The size counts the data without the frame header. "Abc" in Latin-1 is 4 bytes of data with
    // its encoding byte, so the frame takes 10 bytes in 2.2 and 14 in the later versions.
    if (major == 2)
        putBigEndian (frame, data.size(), 3);
    else
    {
        if (major == 3)
            putBigEndian (frame, data.size(), 4);
        else
            putSyncsafe (frame, data.size());
        // A new frame has no flags set, whatever the old one had.
        frame.append ((char)0);
        frame.append ((char)0);
    }
    frame.append (data);
    return frame;
}

ByteVector id3v2Tag (const ByteVector& header, const ByteVector& frames, uint32_t bodySize, bool footer)
{
    // Identifier, version, revision and flags come from the given header; only the size is written
    // anew.
    ByteVector tag = header.mid (0, 6);
    putSyncsafe (tag, bodySize);
    tag.append (frames);
    // Fills up with zeros as padding. bodySize must be at least the size of the frames, or this
    // would cut them.
    tag.resize (id3v2HeaderSize + bodySize, 0);
    if (footer)
    {
        ByteVector foot ("3DI");
        // The footer repeats the header's version, flags and size behind its own identifier.
        foot.append (tag.mid (3, 7));
        tag.append (foot);
    }
    return tag;
}
} // namespace

std::optional<uint32_t> id3v2TotalSize (const ByteVector& header)
{
    if (header.size() < id3v2HeaderSize || !header.startsWith ("ID3"))
        return std::nullopt;
    const auto body = syncsafe (header, 6);
    if (!body)
        return std::nullopt;
    // A footer is not part of the size in the header: a body of 2000 bytes makes 2010 without and
    // 2020 with one. Version and other flags are not judged, so a tag that parseId3v2 refuses can
    // still be measured.
    const bool footer = at (header, 3) == 4 && (at (header, 5) & 0x10) != 0;
    return (uint32_t)id3v2HeaderSize + *body + (footer ? (uint32_t)id3v2HeaderSize : 0u);
}

std::optional<FieldSet> id3v2Holds (const ByteVector& tag)
{
    const auto layout = parseId3v2 (tag);
    if (!layout)
        return std::nullopt;
    FieldSet holds{};
    // A frame counts as held even if its text is empty or unreadable; id3v2Values gives an empty
    // string for it and not an absent value.
    for (const auto& frame : layout->frames)
        if (frame.field >= 0)
            holds[(size_t)frame.field] = true;
    return holds;
}

std::optional<FieldEdits> id3v2Values (const ByteVector& tag)
{
    const auto layout = parseId3v2 (tag);
    if (!layout)
        return std::nullopt;
    FieldEdits values;
    const size_t headerLength = layout->major == 2 ? 6 : 10;
    for (const auto& frame : layout->frames)
    {
        // The first frame of a field gives its value; later ones are passed over.
        if (frame.field < 0 || values[(size_t)frame.field])
            continue;
        const size_t from = frame.offset + headerLength, end = frame.offset + frame.size;
        const auto flags = layout->major == 2 ? 0 : at (tag, frame.offset + 9);
        if (flags != 0 || end <= from)
        {
            values[(size_t)frame.field] = juce::String();
            continue;
        }
        const auto encoding = at (tag, from);
        size_t pos = from + 1;
        if (frame.description.isNotEmpty() || frame.field == commentField)
        {
            // Behind the language of a comment, or the name of a user text frame.
            const auto description =
                id3Text (tag, pos + (frame.description.isNotEmpty() ? 0 : 3), end, encoding);
            // With an unreadable description the text starts at the frame's end and comes out
            // empty.
            pos = description ? description->next : end;
        }
        // Reading stops at the first terminator, so of several values in one 2.4 frame only the
        // first is returned.
        const auto text = id3Text (tag, pos, end, encoding);
        values[(size_t)frame.field] = text ? text->text : juce::String();
    }
    return values;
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
    // Each frame is copied whole, header included. The padding is not among the entries and is
    // worked out again below.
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
                            // An edited comment keeps its three language bytes, found behind the
                            // frame header and the encoding byte. The size test makes sure they
                            // exist; otherwise the default stands. For a plain text frame
                            // id3v2Frame ignores the language.
                            if (old.description.isEmpty() && old.bytes.size() >= headerLength + 4)
                                language = old.bytes.mid ((unsigned int)headerLength + 1, 3);
                            return id3v2Frame (major, f, value, language, old.description);
                        });
    // The tag goes back byte for byte, its padding included.
    if (!changed)
        return BlockEdit{ tag, false };

    ByteVector body;
    for (const auto& frame : frames)
        body.append (frame);
    uint32_t bodySize = body.size();
    // A tag with a footer may not have padding, so its body is exactly the frames. Otherwise the
    // old size is kept while the frames fit: with a body of 2000, frames of 1800 bytes leave 200
    // of padding, while 2100 make a body of 3124 and the audio has to move.
    if (!layout->footer)
        bodySize = body.size() <= layout->bodySize ? layout->bodySize : body.size() + newPadding;
    // Each size field against its width: the tag's and a 2.4 frame's are 28 bits, a 2.2 frame's 24.
    const size_t frameLimit = major == 2 ? uint24Limit : major == 4 ? syncsafeLimit : UINT32_MAX;
    // Refused before the tag is put together, as a size too large for its field would describe
    // another length than the bytes have.
    if (bodySize > syncsafeLimit ||
        std::any_of (frames.begin(), frames.end(),
                     [&] (const ByteVector& f) { return f.size() - headerLength > frameLimit; }))
        return std::nullopt;
    return BlockEdit{ id3v2Tag (tag, body, bodySize, layout->footer), true };
}

std::optional<ByteVector> newId3v2 (const FieldEdits& values, const OtherTexts& others)
{
    ByteVector body;
    // Empty values get no frame, since a new tag has no old text to clear.
    for (int f = 0; f < fieldCount; ++f)
        if (values[(size_t)f] && values[(size_t)f]->isNotEmpty())
            body.append (id3v2Frame (4, f, *values[(size_t)f], ByteVector (defaultCommentLanguage)));
    for (const auto& [id, value] : others)
    {
        if (value.isEmpty())
            continue;
        const bool latin1 = fitsLatin1 (value);
        // These ids belong to no field, so the frame is built here and not by id3v2Frame: encoding
        // byte and text, behind a syncsafe size and two empty flag bytes.
        ByteVector data (1, latin1 ? 0 : 3);
        data.append (latin1 ? latin1Of (value) : utf8Of (value));
        ByteVector frame (id);
        putSyncsafe (frame, data.size());
        frame.append (ByteVector (2, 0));
        body.append (frame + data);
    }
    // Added in 64 bits so that the sum cannot wrap around and slip under the limit.
    if ((uint64_t)body.size() + newPadding > syncsafeLimit)
        return std::nullopt;
    // The length of 6 is given because the header contains zeros, at which a plain C string would
    // end. Version 4 here matches the encodings and syncsafe sizes used for the frames above.
    return id3v2Tag (ByteVector ("ID3\x04\x00\x00", 6), body, body.size() + newPadding, false);
}
} // namespace TagBlocks
