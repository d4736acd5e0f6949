#pragma once

// A byte-for-byte copy of a regular file under a new name, with every read and write checked,
// for the places that replace or move a user's file only once a whole copy exists. Any thread.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace kelvo
{
// Copies from into a new file to (which must not exist), with from's permission bits, synced
// to disk. Returns 0, or the errno of the step that failed (ECANCELED when cancel was set,
// EINVAL when from is not a regular file, EIO when from changed its size meanwhile); after a
// failure nothing is left under to.
int copyFileChecked (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel = nullptr);

// Replaces target whole with size bytes: they are written to a hidden file beside it, synced and
// renamed over it, so that target is either as it was or holds every byte. Returns 0, or the
// errno of the step that failed; after a failure nothing is left beside target.
int replaceFileWhole (const juce::File& target, const void* data, size_t size);

// The most bytes a file name may have on the file systems the program writes to.
inline constexpr size_t maxFileNameBytes = 255;

// A hidden name beside target for a file that stands in for it while it is written: "." + its
// name + suffix, or, where that would pass the name limit, the name cut at a character
// boundary with a short hash of the whole name before the suffix, so that it fits however long
// the name is (counted in bytes: a Cyrillic letter takes two, a CJK one three).
juce::File hiddenSiblingOf (const juce::File& target, const juce::String& suffix);
} // namespace kelvo
