#pragma once

// Which byte ranges of a file are which block: one walker per container (MP3, FLAC, WAV, AIFF)
// cuts the whole file into blocks, in file order and without gaps, so that an edit can name the
// blocks it rewrote and everything else can be checked to have kept its bytes.

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <optional>
#include <vector>

namespace TagBlocks
{
enum class Container
{
    mpeg,
    flac,
    wav,
    aiff
};

enum class BlockKind
{
    // Tag blocks, the ones an edit rewrites.
    id3v2,         // an ID3v2 tag, header to footer (MP3 and FLAC chains, a chunk's data)
    id3v1,         // the 128-byte tag at an MP3's end
    ape,           // an APE tag before an MP3's end (or its ID3v1 tag)
    vorbisComment, // a FLAC Vorbis comment block's body
    infoList,      // a WAV LIST chunk of type INFO, header included, without its padding byte
    id3Chunk,      // a WAV or AIFF ID3 chunk, header included, without its padding byte
    aiffText,      // an AIFF text chunk (NAME, AUTH, "(c) ", ANNO), header included, without its padding byte
                   // Bookkeeping an edit of a tag block may change with it.
    sizeField,     // a container size: the RIFF or FORM size, or an RF64 file's in its ds64 chunk
    flacHeader,    // a FLAC metadata block header (last flag, type, size)
    flacPadding,
    padByte, // a chunk's padding byte
             // Everything else, never changed by an edit.
    other
};

bool isTagBlock (BlockKind kind);
bool isKept (BlockKind kind); // other: bytes no edit may change

struct Block
{
    BlockKind kind;
    long offset;
    long length;
};

struct Layout
{
    Container container;
    long length = 0;
    std::vector<Block> blocks;

    // WAV and AIFF
    long formSize = 0; // the form's size as the file gives it
    long formEnd = 0;  // the form's end as far as the file holds it
    // RF64 and BW64: the form's size lives in the ds64 chunk, 64 bits wide at this offset; the
    // 32-bit field holds 0xFFFFFFFF (or, in some files, the size as well).
    long wideSizeOffset = -1;
    bool formCutShort = false; // the form claims more bytes than the file holds
    // No chunk can be added behind the form: its sound runs to the end of a file cut short, or
    // bytes that are no chunk follow its last chunk.
    bool closed = false;
    // The last chunk's padding byte lies behind the form's end (in the file or not at all).
    bool padOutside = false;
    // The last chunk is a tag chunk that claims more than the form holds; it is read as far as
    // it goes and written back with its true size.
    bool lastChunkOverclaims = false;
    // A chunk other than sound runs past the form's end: the sizes contradict each other.
    bool sizesDamaged = false;
};

// nullopt when the file is not of that container or of a layout this editor does not take apart.
std::optional<Layout> walk (TagLib::IOStream& stream, Container container);

TagLib::ByteVector readAt (TagLib::IOStream& stream, long offset, unsigned long length);
} // namespace TagBlocks
