// libFuzzer target for the tag block editor: any bytes are walked and edited as each container
// (MP3, FLAC, WAV also as RF64 and BW64, AIFF with its text chunks), in memory, with an edit chosen
// by the input's last byte (values at the ID3v1 widths and the frame size boundaries, texts ID3v1
// cannot hold, removals), and as a WMA's content description; every single-block editor also gets
// them as a block. Nothing may crash or read out of bounds. An edit that reports success must have
// written only inside the tag blocks of the file's layout, left every other byte as it was, kept
// every field it did not name as the file read before, and left each edited value whole where
// readers look first.

#include "library/tags/TagBlocks.h"

#include <taglib/tbytevectorstream.h>

#include <cstdint>
#include <cstdlib>

namespace
{
using TagLib::ByteVector;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<TagEdit> fuzzEdits()
{
    const auto text = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    const auto letters = [] (int count)
    { return juce::String::repeatedString ("abcdefghij", 20).substring (0, count); };
    std::vector<TagEdit> edits (8);
    edits[0].title = text ("T\xc3\xa4tel \xe2\x80\x94");
    edits[0].comment = juce::String();
    edits[0].key = "Am";
    edits[1].title = text ("\xc3\x9c"
                           "n\xc3\xaf"
                           "code \xe2\x80\x94 a title far longer than thirty chars");
    edits[2].genre = "Deep House";
    edits[3].album = letters (43);
    edits[4].title = letters (31);
    edits[4].artist = letters (30);
    edits[4].comment = letters (28);
    edits[5].title = letters (127);
    edits[5].artist = letters (128);
    edits[5].comment = letters (256);
    edits[6] = TagEdit::allOf ({}, {}, {}, {}, {}, {});
    edits[7].genre = "Techno";
    edits[7].key = "F#m";
    edits[7].album = juce::String();
    return edits;
}

// The layout's blocks lie end to end over the whole file.
void checkCovers (const TagBlocks::Layout& layout)
{
    long pos = 0;
    for (const auto& block : layout.blocks)
    {
        check (block.offset == pos && block.length > 0);
        pos += block.length;
    }
    check (pos == layout.length);
}

// Every range the edit wrote lies in blocks an edit may change (tag blocks and their
// bookkeeping), and an insertion sits at a block boundary.
void checkChangesInTagBlocks (const TagBlocks::Layout& layout, const std::vector<TagBlocks::Change>& changes)
{
    for (const auto& change : changes)
    {
        bool boundary = change.offset == 0 || change.offset == layout.length;
        for (const auto& block : layout.blocks)
        {
            const long end = block.offset + block.length;
            boundary = boundary || block.offset == change.offset || end == change.offset;
            if (block.offset < change.offset + change.replaced && end > change.offset)
                check (!TagBlocks::isKept (block.kind));
        }
        check (change.replaced > 0 || boundary);
    }
}

// The file after the edit is the file before with the written ranges replaced, and nothing else.
void checkRestUnchanged (const ByteVector& before, const ByteVector& after,
                         const std::vector<TagBlocks::Change>& changes)
{
    long from = 0, shift = 0;
    for (const auto& change : changes)
    {
        check (change.offset >= from);
        check (before.mid ((unsigned int)from, (unsigned int)(change.offset - from)) ==
               after.mid ((unsigned int)(from + shift), (unsigned int)(change.offset - from)));
        from = change.offset + change.replaced;
        shift += change.written - change.replaced;
    }
    check ((long)after.size() == (long)before.size() + shift);
    check (before.mid ((unsigned int)from) == after.mid ((unsigned int)(from + shift)));
}

void checkFields (const TagBlocks::FieldEdits& edits, const TagBlocks::FieldEdits& before,
                  const TagBlocks::FieldEdits& after)
{
    for (size_t f = 0; f < edits.size(); ++f)
    {
        if (!edits[f])
            check (after[f] == before[f]);
        else if (edits[f]->isEmpty())
            check (!after[f]);
        else
            check (after[f] == edits[f]);
    }
}

// Each block that holds an edited field after the edit holds the new value, or in ID3v1 what fits.
void checkEveryBlock (TagLib::IOStream& stream, const TagBlocks::Layout& layout,
                      const TagBlocks::FieldEdits& edits)
{
    using TagBlocks::BlockKind;
    for (const auto& block : layout.blocks)
    {
        const auto bytes = TagBlocks::readAt (stream, block.offset, (unsigned long)block.length);
        std::optional<TagBlocks::FieldEdits> values;
        if (block.kind == BlockKind::id3v2)
            values = TagBlocks::id3v2Values (bytes);
        else if (block.kind == BlockKind::id3Chunk)
            values = TagBlocks::id3v2Values (bytes.mid (8));
        else if (block.kind == BlockKind::ape)
            values = TagBlocks::apeValues (bytes);
        else if (block.kind == BlockKind::vorbisComment)
            values = TagBlocks::vorbisValues (bytes);
        else if (block.kind == BlockKind::infoList)
            values = TagBlocks::infoValues (bytes.mid (12));
        else if (block.kind == BlockKind::id3v1)
            values = TagBlocks::id3v1Values (bytes);
        else if (block.kind == BlockKind::aiffText)
            values = TagBlocks::aiffTextValues (bytes);
        else
            continue;
        check (values.has_value());
        for (size_t f = 0; f < edits.size(); ++f)
        {
            if (!edits[f] || !(*values)[f] || (*values)[f]->isEmpty())
                continue;
            check (!edits[f]->isEmpty());
            const auto expected =
                block.kind == BlockKind::id3v1 ? TagBlocks::id3v1Form (bytes, (int)f, *edits[f]) : edits[f];
            check ((*values)[f] == expected);
        }
    }
}

void editAs (const ByteVector& bytes, TagBlocks::Container container, const TagEdit& edit)
{
    TagLib::ByteVectorStream stream (bytes);
    const auto layout = TagBlocks::walk (stream, container);
    if (layout)
        checkCovers (*layout);
    std::vector<TagBlocks::Change> changes;
    const auto result = TagBlocks::edit (stream, container, edit, &changes);
    if (!layout)
    {
        check (result == TagBlocks::Result::notHandled);
        return;
    }
    if (result != TagBlocks::Result::edited)
    {
        check (*stream.data() == bytes);
        return;
    }
    const auto once = *stream.data();
    checkChangesInTagBlocks (*layout, changes);
    checkRestUnchanged (bytes, once, changes);

    TagLib::ByteVectorStream original (bytes);
    const auto before = TagBlocks::readBack (original, *layout);
    const auto after = TagBlocks::walk (stream, container);
    check (before.has_value() && after.has_value());
    checkCovers (*after);
    const auto readAfter = TagBlocks::readBack (stream, *after);
    check (readAfter.has_value());
    const auto edits = TagBlocks::fieldEditsOf (edit);
    checkFields (edits, *before, *readAfter);
    checkEveryBlock (stream, *after, edits);

    // A second edit with the same values finds them all in place and changes nothing.
    TagLib::ByteVectorStream again (once);
    check (TagBlocks::edit (again, container, edit) == TagBlocks::Result::edited);
    check (*again.data() == once);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto edits = fuzzEdits();
    const ByteVector bytes (reinterpret_cast<const char*> (data), (unsigned int)size);
    const auto& edit = edits[size == 0 ? 0 : data[size - 1] % edits.size()];

    for (auto container : { TagBlocks::Container::mpeg, TagBlocks::Container::flac, TagBlocks::Container::wav,
                            TagBlocks::Container::aiff })
        editAs (bytes, container, edit);

    TagLib::ByteVectorStream asf (bytes);
    TagBlocks::restoreAbsentTexts (asf, TagBlocks::asfTextLengths (asf));

    const auto fields = TagBlocks::fieldEditsOf (edit);
    const TagBlocks::FieldSet all{ true, true, true, true, true, true };
    auto holdsEdited = [&fields] (const std::optional<TagBlocks::FieldSet>& holds)
    {
        check (holds.has_value());
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f])
                check ((*holds)[f] == fields[f]->isNotEmpty());
    };
    if (const auto e = TagBlocks::editId3v2 (bytes, fields, all); e && e->changed)
        holdsEdited (TagBlocks::id3v2Holds (e->bytes));
    if (const auto e = TagBlocks::editVorbis (bytes, fields, all); e && e->changed)
        holdsEdited (TagBlocks::vorbisHolds (e->bytes));
    if (const auto e = TagBlocks::editApe (bytes, fields, all); e && e->changed)
        holdsEdited (TagBlocks::apeHolds (e->bytes));
    if (const auto e = TagBlocks::editInfo (bytes, fields, all); e && e->changed)
        check (TagBlocks::infoHolds (e->bytes).has_value());
    TagBlocks::editId3v1 (bytes, fields, all);
    return 0;
}
