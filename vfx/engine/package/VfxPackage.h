#pragma once

// A visual passed on as one file: a ZIP archive (.vfxpack) of its folder. Export packs the
// shader, studio.json, the thumbnail, presets and assets; import is outside input and checks
// every entry's name, kind, extension and size before and while it extracts into a new folder
// under the target root. The returned texts are shown as they are. Message thread.

#include "vfx/engine/io/FileOperations.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vfx
{
struct PackageLimits
{
    int maxFiles = 200;
    juce::int64 maxTotalBytes = 64 * 1024 * 1024;
    juce::int64 maxFileBytes = 32 * 1024 * 1024;
};

// The limits the studio page passes.
inline constexpr PackageLimits studioPackageLimits{};

// A package file larger than this is not opened: its central directory is read into memory.
inline constexpr juce::int64 maxPackageFileBytes = 128 * 1024 * 1024;

struct PackageCheck
{
    bool ok = false;
    juce::String message;
};

struct PackageEntry
{
    juce::String name;
    juce::int64 size = 0;
};

// Error text; empty on success. The target keeps its old content until the new package is
// complete.
juce::String exportVfxPack (const juce::File& folder, const juce::File& target,
                            FileOperations& operations = FileOperations::standard());

// Empty text on a clean success, a notice on a success with notes, an error otherwise; the
// imported folder's path is set only on success. A failed import leaves no folder behind.
juce::String importVfxPack (const juce::File& package, const juce::File& root, juce::String& importedFolder,
                            const PackageLimits& limits);

bool isSafePackageEntryName (const juce::String& name);
bool isAllowedPackageFile (const juce::String& name);
PackageCheck checkPackageEntries (const std::vector<PackageEntry>& entries, const PackageLimits& limits);
} // namespace vfx
