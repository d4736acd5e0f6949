#pragma once

// The six tags the tag editor shows, as a set of optional values: read from a file, a value the
// file does not hold is absent; as an edit, only the values the user changed are present (an
// empty one removes the tag), so a save touches nothing else in the file or the track's row.

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

struct TagEdit
{
    std::optional<juce::String> title, artist, album, genre, comment, key;

    bool isEmpty() const noexcept { return !title && !artist && !album && !genre && !comment && !key; }

    // Every value set, as a caller that writes all six gives them.
    static TagEdit allOf (const juce::String& title, const juce::String& artist, const juce::String& album,
                          const juce::String& genre, const juce::String& comment, const juce::String& key)
    {
        return { title, artist, album, genre, comment, key };
    }
};

// Each value with its property key in the file and its column in the tracks table, in the order
// in which they are written.
struct TagField
{
    std::optional<juce::String> TagEdit::*value;
    const char* propertyKey;
    const char* column;
};

inline constexpr std::array<TagField, 6> tagFields{ {
    { &TagEdit::title, "TITLE", "title" },
    { &TagEdit::artist, "ARTIST", "artist" },
    { &TagEdit::album, "ALBUM", "album" },
    { &TagEdit::genre, "GENRE", "genre" },
    { &TagEdit::comment, "COMMENT", "comment" },
    { &TagEdit::key, "INITIALKEY", "key" },
} };
