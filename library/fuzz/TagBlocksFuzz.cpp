// libFuzzer target for the tag block editor: any bytes are edited as each container (MP3, FLAC,
// WAV, AIFF) and as a WMA's content description, in memory, and every single-block editor gets
// them as a block. Nothing may crash or read out of bounds, and an edit that reports success
// leaves a file whose blocks the editor reads back with the new values.

#include "library/tags/TagBlocks.h"

#include <taglib/tbytevectorstream.h>

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}

TagEdit fuzzEdit()
{
    TagEdit edit;
    edit.title = juce::String::fromUTF8 ("T\xc3\xa4tel \xe2\x80\x94");
    edit.comment = juce::String();
    edit.key = "Am";
    return edit;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const TagLib::ByteVector bytes (reinterpret_cast<const char*> (data), (unsigned int)size);
    const auto edit = fuzzEdit();

    for (auto container : { TagBlocks::Container::mpeg, TagBlocks::Container::flac, TagBlocks::Container::wav,
                            TagBlocks::Container::aiff })
    {
        TagLib::ByteVectorStream stream (bytes);
        const auto result = TagBlocks::edit (stream, container, edit);
        if (result == TagBlocks::Result::edited)
        {
            // A second edit with the same values finds them all in place and changes nothing.
            const auto once = *stream.data();
            TagLib::ByteVectorStream again (once);
            check (TagBlocks::edit (again, container, edit) == TagBlocks::Result::edited);
            check (*again.data() == once);
        }
    }

    TagLib::ByteVectorStream asf (bytes);
    TagBlocks::restoreAbsentTexts (asf, TagBlocks::asfTextLengths (asf));

    TagBlocks::FieldEdits edits;
    edits[0] = edit.title;
    edits[4] = edit.comment;
    edits[5] = edit.key;
    const TagBlocks::FieldSet all{ true, true, true, true, true, true };
    if (const auto e = TagBlocks::editId3v2 (bytes, edits, all); e && e->changed)
        check (TagBlocks::id3v2Holds (e->bytes).has_value() && (*TagBlocks::id3v2Holds (e->bytes))[0]);
    if (const auto e = TagBlocks::editVorbis (bytes, edits, all); e && e->changed)
        check (TagBlocks::vorbisHolds (e->bytes).has_value() && (*TagBlocks::vorbisHolds (e->bytes))[0]);
    if (const auto e = TagBlocks::editInfo (bytes, edits, all); e && e->changed)
        check (TagBlocks::infoHolds (e->bytes).has_value() && (*TagBlocks::infoHolds (e->bytes))[0]);
    TagBlocks::editId3v1 (bytes, edits, all);
    return 0;
}
