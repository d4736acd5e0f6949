#pragma once

// Opening and reading files that come from outside the program (the data folder, tracks,
// caches): only regular files are opened, so a FIFO, a device (a link to /dev/zero), a socket or
// a folder under the name is refused at once instead of blocking in open() or growing without
// end, and a whole-file read stops at the caller's size cap. Callable from any thread.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvo
{
enum class FileReadProblem
{
    none,
    missing,    // nothing under the name
    notRegular, // a FIFO, device, socket or folder
    tooLarge,   // more bytes than the cap
    unreadable  // could not be opened or read
};

// True for a path that names a regular file (no FIFO, device or folder); never blocks.
bool isRegularFile (const juce::File& file);

// A stream on the file when the path names a regular file, else nullptr; never blocks. Opened
// non-blocking and checked once more on its descriptor, so a path swapped for a FIFO or a
// device in between is refused too.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file,
                                                    FileReadProblem* problem = nullptr);

// Reads the whole regular file into buffer[0, size) with a NUL after it. At most maxBytes are
// taken: a larger file, or one that grew past the cap while it was read, is refused. The buffer
// only grows, so a caller reading many files reuses its memory.
FileReadProblem readRegularFile (const juce::File& file, std::int64_t maxBytes, std::string& buffer,
                                 std::size_t& size);

// The same into a block of exactly the file's bytes.
FileReadProblem readRegularFile (const juce::File& file, std::int64_t maxBytes,
                                 juce::MemoryBlock& destination);

// The file as text, decoded as the framework decodes a text file (a UTF-16 or UTF-8 mark is
// honoured, else UTF-8, where each broken sequence becomes U+FFFD); nullopt and the problem when
// it could not be read.
std::optional<juce::String> readRegularTextFile (const juce::File& file, std::int64_t maxBytes,
                                                 FileReadProblem* problem = nullptr);

// Why a file was not read, in German for the log.
juce::String describeFileReadProblem (FileReadProblem problem);
} // namespace kelvo
