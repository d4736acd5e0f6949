#pragma once

// Shows in and out of the program: a show file of another installation (the show JSON) and
// plain media playlists (M3U / M3U8) of other DJ and VJ programs, which carry only pictures.
// Imported files are outside input (regular files within a cap, the guarded JSON reader);
// exports are written through a hidden temporary file beside the target. The imports run on any
// thread (the session reads them off the message thread); the rest on the message thread.

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/show/VfxPlaylist.h"

#include <functional>
#include <optional>

namespace vfx::showexchange
{
inline constexpr juce::int64 maxPlaylistBytes = 8 * 1024 * 1024;
inline constexpr double defaultImageSeconds = 6.0;
inline constexpr double imageTransitionSeconds = 0.8;

// The picture extensions a media playlist may name, in lower case.
const juce::StringArray& imageExtensions();

struct ImportResult
{
    std::optional<VfxPlaylist> show; // nothing: keep the edited show
    juce::String status;             // the translated status text either way
};

// Told the share of the file read so far (0 to 1) now and then, on the reading thread; false
// stops the read, which then gives no show.
using ImportProgress = std::function<bool (double fraction)>;

// The status line of a show import that took only the first entries a show can hold.
juce::String cappedImportText (std::size_t named);

// A playlist file's bytes as text: UTF-8 when they are valid UTF-8 (a byte-order mark stays and
// is skipped by the reader), else Latin-1, as older ".m3u" files are written.
juce::String playlistText (const juce::MemoryBlock& bytes);

// A show of image nodes from a media playlist's text; lines of other media are skipped and pass
// their title and duration on to the next picture. Relative paths are taken from the
// playlist's folder, "/" starts an absolute path, a backslash counts as a folder separator.
// At most VfxPlaylist::maxItems pictures are taken; picturesNamed (when given) counts every
// picture line, also those past the cap. A progress that returns false ends the read early.
VfxPlaylist parseMediaPlaylist (const juce::String& text, const juce::File& playlistFile,
                                std::size_t* picturesNamed = nullptr, const ImportProgress& progress = {});

// Any thread: they read the file and build the show, nothing else. The status says when only the
// first VfxPlaylist::maxItems entries were taken.
ImportResult importMediaPlaylist (const juce::File& file, const ImportProgress& progress = {});
ImportResult importShow (const juce::File& file, const ImportProgress& progress = {});

// "#EXTM3U" and two lines per picture node, CR LF line ends, a line end at the end.
juce::String mediaPlaylistText (const VfxPlaylist& show);
// The show as JSON on one line without line end.
juce::String showJsonText (const VfxPlaylist& show);

// The desktop folder when it exists, else the home folder.
juce::File exportFolder();
// exportFolder / (the name with spaces and slashes as "_") + ".m3u8" or ".json".
juce::File exportTarget (const VfxPlaylist& show, bool mediaPlaylist);

// Writes the text (LF as CR LF) to a hidden temporary file beside the target and renames it
// over the target; false leaves the target as it was.
bool writeExport (const juce::File& target, const juce::String& text,
                  FileOperations& operations = FileOperations::standard());
juce::String exportStatus (bool written);
} // namespace vfx::showexchange
