#pragma once

// Edits the tag blocks of MP3, FLAC, WAV and AIFF files in place, block by block, on the layout
// TagLayout finds. Each value the edit holds is changed in every block that holds it (all ID3v2
// tags of a chain, also those in front of a FLAC, the APE and ID3v1 tags, every Vorbis comment
// block, every RIFF INFO list, AIFF's text chunks, the ID3 chunk); where no main block holds it, it
// is added to the main block: the first ID3v2 tag of an MP3 (a new one when there is none), the
// first Vorbis comment block, the ID3 chunk (INFO in a WAV without one, for what INFO can hold).
// ID3v1, APE and AIFF's text chunks never count as holding a value for that: ID3v1 keeps what fits
// of it beside the whole value in ID3v2. A block whose values do not change keeps every byte, and
// inside a changed block only the edited entries are rewritten. A new ID3v2 tag or chunk also takes
// the values the file's other blocks hold, since many readers read only the ID3 one. Files of other
// formats, and blocks of a layout this editor does not take apart (unsynchronised or extended ID3v2
// headers), are left to TagLib (Result::notHandled).

#include "library/db/TagEdit.h"
#include "library/tags/AiffTextChunk.h"
#include "library/tags/ApeBlock.h"
#include "library/tags/AsfTexts.h"
#include "library/tags/Id3v1Block.h"
#include "library/tags/Id3v2Block.h"
#include "library/tags/InfoBlock.h"
#include "library/tags/TagLayout.h"
#include "library/tags/VorbisBlock.h"

#include <taglib/tiostream.h>

namespace TagBlocks
{
enum class Result
{
    edited,
    notHandled,  // not a layout taken apart here; nothing was written
    unsupported, // a value does not fit the block that must hold it; nothing was written
    damaged,     // the file's sizes contradict each other; nothing was written
    failed       // the stream failed while writing
};

// A range of the file before the edit that the edit replaced with written bytes (an insertion
// replaces 0 bytes).
struct Change
{
    long offset;
    long replaced;
    long written;
};

// changes, when given, receives every range the edit wrote, in file order.
Result edit (TagLib::IOStream& stream, Container container, const TagEdit& edit,
             std::vector<Change>* changes = nullptr);

FieldEdits fieldEditsOf (const TagEdit& edit);

// What a reader reads from the file's blocks: each field from the first block that holds it, in
// the order readers look (ID3v2, APE, ID3v1; the ID3 chunk before INFO). nullopt when a tag
// block of the layout cannot be read.
std::optional<FieldEdits> readBack (TagLib::IOStream& stream, const Layout& layout);
} // namespace TagBlocks
