/*
 * Reads and edits the fixed-width fields of an ID3v1 tag by byte offset. fieldOf gives a field's
 * byte range for reading and writing alike, while the genre is one index byte at 127 and is
 * handled apart. id3v1Holds decides which fields count as present, and both id3v1Values and
 * editId3v1 rely on it. Edits go into a copy of the same size; id3v1Form makes such an edit and
 * reads it back to see what survives.
 */
#include "library/tags/Id3v1Block.h"

#include <taglib/id3v1genres.h>

namespace TagBlocks
{
using namespace bytes;
using TagLib::ByteVector;

namespace
{
constexpr uint8_t noGenre = 255;
constexpr size_t yearFrom = 93, yearWidth = 4;
// ID3v1.1 keeps a track number in the comment's last byte behind a zero.
constexpr size_t trackMarkAt = 125, trackAt = 126;
constexpr size_t commentWidthV11 = 28, commentWidthV10 = 30;

struct Id3v1Field
{
    size_t from, width;
};

// The ID3v1.1 track number; 0 for none.
int trackOf (const ByteVector& tag)
{
    // A byte other than zero at 125 means a comment of the full 30 bytes, whose last byte is text
    // and no track.
    return at (tag, trackMarkAt) == 0 ? at (tag, trackAt) : 0;
}

Id3v1Field fieldOf (const ByteVector& tag, int field)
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
        return { 97, trackOf (tag) > 0 ? commentWidthV11 : commentWidthV10 };
    // Width 0 stands for the genre and for fields that have no place in the tag; loops over the
    // width then do nothing.
    default:
        return { 0, 0 };
    }
}

int genreIndexOf (const juce::String& value)
{
    const int index =
        value.isEmpty()
            ? -1
            : TagLib::ID3v1::genreIndex (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8));
    // An empty or unknown genre name ends up as 255, the value for none.
    return index >= 0 && index < noGenre ? index : noGenre;
}

juce::String textIn (const ByteVector& tag, const Id3v1Field& field)
{
    juce::String text;
    // Each byte is a Latin-1 code and so equals its Unicode code point. Text ends at the first
    // zero or at the full width, as a full field has no terminator.
    for (size_t i = 0; i < field.width && at (tag, field.from + i) != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar)at (tag, field.from + i));
    return text.trimEnd();
}
} // namespace

bool isId3v1 (const ByteVector& tag)
{
    return tag.size() == id3v1Size && tag.startsWith ("TAG");
}

FieldEdits id3v1Values (const ByteVector& tag)
{
    FieldEdits values;
    const auto holds = id3v1Holds (tag);
    for (int f = 0; f < fieldCount; ++f)
    {
        // A field that is not held stays without a value, which differs from holding an empty
        // text.
        if (!holds[(size_t)f])
            continue;
        if (f == genreField)
            values[(size_t)f] =
                juce::String::fromUTF8 (TagLib::ID3v1::genre (at (tag, 127)).toCString (true));
        else
            values[(size_t)f] = textIn (tag, fieldOf (tag, f));
    }
    return values;
}

FieldSet id3v1Holds (const ByteVector& tag)
{
    FieldSet holds{};
    if (!isId3v1 (tag))
        return holds;
    for (int f = 0; f < fieldCount; ++f)
    {
        if (f == genreField)
            holds[(size_t)f] = at (tag, 127) != noGenre && !TagLib::ID3v1::genre (at (tag, 127)).isEmpty();
        // For the genre this width is 0, so the loop leaves the result above alone. A text field
        // of only zeros and spaces counts as absent.
        const auto field = fieldOf (tag, f);
        for (size_t i = 0; i < field.width; ++i)
            holds[(size_t)f] =
                holds[(size_t)f] || (at (tag, field.from + i) != 0 && at (tag, field.from + i) != ' ');
    }
    return holds;
}

std::vector<std::pair<const char*, juce::String>> id3v1OtherTexts (const ByteVector& tag)
{
    std::vector<std::pair<const char*, juce::String>> texts;
    if (!isId3v1 (tag))
        return texts;
    // A year is digits; anything else in the field is no date an ID3v2.4 reader could take.
    const auto year = textIn (tag, { yearFrom, yearWidth }).trim();
    if (year.isNotEmpty() && year.containsOnly ("0123456789"))
        texts.emplace_back ("TDRC", year);
    if (const int track = trackOf (tag); track > 0)
        texts.emplace_back ("TRCK", juce::String (track));
    return texts;
}

BlockEdit editId3v1 (const ByteVector& tag, const FieldEdits& edits, const FieldSet& addMissing)
{
    BlockEdit result{ tag, false };
    if (!isId3v1 (tag))
        return result;
    const auto holds = id3v1Holds (tag);
    for (int f = 0; f < fieldCount; ++f)
    {
        const auto& value = edits[(size_t)f];
        // An edit reaches a field that already holds something, or an absent one only if
        // addMissing names it.
        if (!value || !(holds[(size_t)f] || addMissing[(size_t)f]))
            continue;
        if (f == genreField)
        {
            result.bytes[127] = (char)genreIndexOf (*value);
            continue;
        }
        auto field = fieldOf (tag, f);
        if (field.width == 0)
            continue;
        if (f == commentField)
        {
            // Written in ID3v1.1's form, the track (or none) behind a zero: some readers take the
            // comment's last byte for a track whatever stands before it.
            field.width = commentWidthV11;
            result.bytes[(unsigned int)trackMarkAt] = 0;
            // Read from tag and not from result, whose byte 125 was just set to zero. Otherwise
            // the last letter of a 30-byte comment would turn into a track number.
            result.bytes[(unsigned int)trackAt] = (char)trackOf (tag);
        }
        const auto text = latin1Of (*value);
        // The rest of the field is filled with zeros, so a shorter value leaves nothing of the old
        // one behind.
        for (size_t i = 0; i < field.width; ++i)
            result.bytes[(unsigned int)(field.from + i)] = i < text.size() ? text[(unsigned int)i] : (char)0;
    }
    // Compared by bytes: a new value that differs only beyond the field's width is no change.
    result.changed = result.bytes != tag;
    return result;
}

std::optional<juce::String> id3v1Form (const ByteVector& tag, int field, const juce::String& value)
{
    FieldEdits edits;
    edits[(size_t)field] = value;
    FieldSet all{};
    // Without this an absent field would ignore the value, and the answer would depend on what the
    // tag held before.
    all[(size_t)field] = true;
    const auto written = editId3v1 (tag, edits, all);
    return id3v1Values (written.bytes)[(size_t)field];
}
} // namespace TagBlocks
