#pragma once

// Writing a whole file for the one-shot runs, with the write itself checked: a full disk or a
// device that refuses the bytes (/dev/full) is a failure, not only a file that would not open.

#include <juce_core/juce_core.h>

namespace kelvo
{
// Replaces the file with the bytes: an existing file, link or empty folder under the name is
// deleted first; a device or pipe there is written to as it is, never deleted. True only when
// every byte was accepted and the flush reported no error.
bool writeWholeFileChecked (const juce::File& file, const void* data, size_t size);
} // namespace kelvo
