#pragma once

// Edits the tag blocks of MP3, FLAC, WAV and AIFF files in place, block by block: each value the
// edit holds is changed in every block that holds it (all ID3v2 tags of a chain, the ID3v1 tag,
// every Vorbis comment block, every RIFF INFO list, the ID3 chunk) and, where no block holds it,
// added to the file's main block. A block whose values do not change keeps every byte, and inside
// a changed block only the edited frames, comments or INFO entries are rewritten: dates, numbers,
// pictures and frames of other programs stay as they were, and an ID3v2 tag keeps its version
// (2.2, 2.3 or 2.4). A new ID3v2 tag or chunk, made for a key that ID3v1 or INFO cannot hold,
// also takes the values that block holds, since many readers read only the ID3 one. Files of
// other formats, and blocks of a layout this editor does not take
// apart (unsynchronised or extended ID3v2 headers), are left to TagLib (Result::notHandled).

#include "library/db/TagEdit.h"

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <array>
#include <cstdint>
#include <optional>

namespace TagBlocks
{
enum class Result
{
    edited,
    notHandled,  // not a layout taken apart here; nothing was written
    unsupported, // a value does not fit the block that must hold it; nothing was written
    failed       // the stream failed while writing
};

enum class Container
{
    mpeg,
    flac,
    wav,
    aiff
};

Result edit (TagLib::IOStream& stream, Container container, const TagEdit& edit);

// A WMA's content description (title, author, copyright, description, rating): the byte length of
// each of the five texts, all 0 when the file has none. TagLib writes every empty text as a
// terminator, so a save would add four empty texts the file did not hold; restoreAbsentTexts
// takes each text that was absent (length 0) and is empty now back to length 0.
using AsfTextLengths = std::array<uint16_t, 5>;
AsfTextLengths asfTextLengths (TagLib::IOStream& stream);
void restoreAbsentTexts (TagLib::IOStream& stream, const AsfTextLengths& before);

// The single-block editors, on a block's bytes; nullopt when the block is not of a layout
// handled here. holdsAny tells the caller whether the block held a field before the edit.
struct BlockEdit
{
    TagLib::ByteVector bytes;
    bool changed = false;
};

// fields[i] is the edit for tagFields[i]; addMissing puts values the block lacks into it.
using FieldEdits = std::array<std::optional<juce::String>, 6>;
using FieldSet = std::array<bool, 6>;

std::optional<FieldSet> id3v2Holds (const TagLib::ByteVector& tag);
std::optional<BlockEdit> editId3v2 (const TagLib::ByteVector& tag, const FieldEdits& edits,
                                    const FieldSet& addMissing);
// A new ID3v2.4 tag with the given non-empty values.
TagLib::ByteVector newId3v2 (const FieldEdits& values);

FieldSet id3v1Holds (const TagLib::ByteVector& tag);
FieldEdits id3v1Values (const TagLib::ByteVector& tag);
BlockEdit editId3v1 (const TagLib::ByteVector& tag, const FieldEdits& edits, const FieldSet& addMissing);

// A FLAC Vorbis comment block's body (without its four-byte header).
std::optional<FieldSet> vorbisHolds (const TagLib::ByteVector& body);
std::optional<BlockEdit> editVorbis (const TagLib::ByteVector& body, const FieldEdits& edits,
                                     const FieldSet& addMissing);

// A RIFF INFO list's body after "INFO".
std::optional<FieldSet> infoHolds (const TagLib::ByteVector& body);
FieldEdits infoValues (const TagLib::ByteVector& body);
std::optional<BlockEdit> editInfo (const TagLib::ByteVector& body, const FieldEdits& edits,
                                   const FieldSet& addMissing);
} // namespace TagBlocks
