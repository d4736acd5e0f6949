#pragma once

// A byte-for-byte copy of a regular file under a new name, with every read and write checked,
// for the places that replace or move a user's file only once a whole copy exists. Any thread.
// (Its writes and the kinds of its errors: DescriptorIo.h, ErrorReason.h.)

#include "core/DescriptorIo.h"
#include "core/ErrorReason.h"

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
} // namespace kelvo
