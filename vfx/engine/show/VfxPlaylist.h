#pragma once

// A show: nodes played one after another on the outputs, with what follows the last one
// (mode 0 stop, 1 start again, 2 and 3 random). Stored one per file in the shows folder as
// indented JSON; the id is the file's base name, so an id that is no plain file name reads as
// empty.

#include "vfx/engine/show/PlaylistItem.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace vfx
{
struct VfxPlaylist
{
    // Nodes of a show read from outside; more make the file unreadable.
    static constexpr std::size_t maxItems = 4096;

    juce::String id;
    juce::String name{ "Playlist" };
    int mode = 1;
    std::vector<PlaylistItem> items;

    juce::var toVar() const;
    static VfxPlaylist fromVar (const juce::var& value);
    static VfxPlaylist fromVar (const juce::var& value, VarReader& reader);

    // A show file as read from outside: nothing when unreadable or past a limit.
    static std::optional<VfxPlaylist> readFile (const juce::File& file);
    // The text a show file holds: indented JSON, CR LF line ends.
    juce::String toFileText() const;
};
} // namespace vfx
