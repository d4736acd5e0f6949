#pragma once

// What the tag block editors share: the edit as one optional value per field, and the reading and
// writing of numbers and texts in the byte orders and encodings the blocks use.

#include "library/db/TagEdit.h"

#include <taglib/tbytevector.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace TagBlocks
{
// fields[i] is the edit for tagFields[i]; an absent value leaves the field, an empty one removes it.
using FieldEdits = std::array<std::optional<juce::String>, 6>;
using FieldSet = std::array<bool, 6>;

// A block's bytes after an edit; changed is false when they are the block's own.
struct BlockEdit
{
    TagLib::ByteVector bytes;
    bool changed = false;
};

inline constexpr int fieldCount = (int)tagFields.size();
inline constexpr int titleField = 0;
inline constexpr int artistField = 1;
inline constexpr int genreField = 3;
inline constexpr int commentField = 4;
inline constexpr int keyField = 5;

// Vorbis comment names, also the names user text frames and APE items are matched by.
inline constexpr const char* vorbisKeys[fieldCount] = { "TITLE", "ARTIST",  "ALBUM",
                                                        "GENRE", "COMMENT", "INITIALKEY" };

// The widest values the size fields the editors write can hold.
inline constexpr uint32_t uint24Limit = (1u << 24) - 1;
inline constexpr uint32_t syncsafeLimit = (1u << 28) - 1;

namespace bytes
{
using TagLib::ByteVector;

// Past the end reads as 0: every length is checked before use, this only keeps a missed check
// from reading beyond the bytes.
inline uint8_t at (const ByteVector& v, size_t i)
{
    return i < v.size() ? static_cast<uint8_t> (v[(unsigned int)i]) : 0;
}

inline uint32_t bigEndian (const ByteVector& v, size_t from, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | at (v, from + (size_t)i);
    return value;
}

inline uint32_t littleEndian (const ByteVector& v, size_t from)
{
    return (uint32_t)at (v, from) | ((uint32_t)at (v, from + 1) << 8) | ((uint32_t)at (v, from + 2) << 16) |
           ((uint32_t)at (v, from + 3) << 24);
}

inline std::optional<uint32_t> syncsafe (const ByteVector& v, size_t from)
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

inline void putBigEndian (ByteVector& out, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.append ((char)((value >> (8 * i)) & 0xff));
}

inline void putLittleEndian (ByteVector& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append ((char)((value >> (8 * i)) & 0xff));
}

inline void putSyncsafe (ByteVector& out, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.append ((char)((value >> (7 * i)) & 0x7f));
}

inline ByteVector utf8Of (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return ByteVector (raw, (unsigned int)std::strlen (raw));
}

inline bool fitsLatin1 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p > 0xff)
            return false;
    return true;
}

inline ByteVector latin1Of (const juce::String& text)
{
    ByteVector out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        out.append ((char)(*p > 0xff ? '?' : (unsigned char)*p));
    return out;
}

// UTF-8 when the bytes are that, else Latin-1, as most readers take such texts.
inline juce::String textOf (const char* data, size_t length)
{
    if (juce::CharPointer_UTF8::isValidString (data, (int)length))
        return juce::String::fromUTF8 (data, (int)length);
    juce::String text;
    for (size_t i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (uint8_t)data[i]);
    return text;
}

inline bool anyField (const FieldSet& set)
{
    return std::any_of (set.begin(), set.end(), [] (bool b) { return b; });
}
} // namespace bytes

// Rebuilds a list-shaped block's entries (frames, comments, INFO entries, APE items): each edited
// field's first entry becomes the new value (or goes, when the value is empty), its further
// entries go, and values the block lacks are appended where addMissing says so.
template <typename Entry, typename Render>
bool rebuildEntries (const std::vector<Entry>& entries, const FieldEdits& edits, const FieldSet& addMissing,
                     std::vector<TagLib::ByteVector>& out, Render render)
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
} // namespace TagBlocks
