#pragma once

// Reading the visuals' files from outside (scenes, shows, visual folders, presets, hidden.json):
// regular files only, each kind with its size cap, strict UTF-8, and JSON only when the
// framework's parser can take it safely. Anything past a limit reads as unreadable. Also the
// rule that turns an id into a file name. Message thread.

#include <juce_core/juce_core.h>

#include <optional>

namespace vfx::files
{
// The framework's parser recurses once per bracket.
inline constexpr int maxJsonNesting = 64;

struct JsonLimits
{
    juce::int64 maxBytes;
    // Values (array elements and object members) in the whole text: a 16 MiB file of "0," would
    // otherwise become millions of values in memory.
    int maxValues;
};

inline constexpr JsonLimits sceneFileLimits{ 16 * 1024 * 1024, 200000 };
inline constexpr JsonLimits showFileLimits{ 32 * 1024 * 1024, 400000 };
inline constexpr JsonLimits studioJsonLimits{ 256 * 1024, 2000 };
inline constexpr JsonLimits presetFileLimits{ 1024 * 1024, 50000 };
inline constexpr JsonLimits hiddenJsonLimits{ 1024 * 1024, 10000 };

// A visual's shader source (visual.fs or visual.frag).
inline constexpr juce::int64 maxSourceBytes = 1024 * 1024;
// Files copied as they are (revisions, presets of a duplicate).
inline constexpr juce::int64 maxCopiedFileBytes = 4 * 1024 * 1024;

// Ids that name files: at most this many characters.
inline constexpr int maxIdFileNameLength = 128;

// The bytes of a regular file of at most maxBytes; false for anything else. Never blocks on a
// FIFO or a device.
bool readBytes (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& destination);

// The file as text: a regular file within the cap holding well-formed UTF-8 (a leading
// byte-order mark is skipped); nothing otherwise.
std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes);

// Parsed JSON, or void for text that is not JSON, that the parser cannot take safely, or that
// holds more values than the limit allows.
juce::var parseJson (const juce::String& text, int maxValues);
juce::var readJson (const juce::File& file, const JsonLimits& limits);

// JSON text from the framework's writer with its \uXXXX escapes of characters outside ASCII
// written as the characters themselves (UTF-8 in the file). Escaped control characters stay.
juce::String unescapeNonAscii (const juce::String& json);

// Every line feed not already preceded by a carriage return becomes CR LF.
juce::String withCrLf (const juce::String& text);

// True when the text can be a file name of its own: not empty, at most maxIdFileNameLength
// characters, no path separator, no control character, not made of dots alone.
bool isPlainFileName (const juce::String& name);

// folder/(id + suffix) when the id is a plain file name and the result lies directly in the
// folder; nothing otherwise.
std::optional<juce::File> fileForId (const juce::File& folder, const juce::String& id,
                                     const juce::String& suffix);

// A random version-4 UUID in lower case with dashes (8-4-4-4-12).
juce::String newId();
} // namespace vfx::files
