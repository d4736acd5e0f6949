#pragma once

// The studio's own files: the recovery snapshot of unsaved editor text, a visual's
// mappings.json, and the ISF shader files it exchanges with other hosts. Every file from outside
// is read as a regular file under a size cap; every write goes to a temporary file beside the
// target that is then renamed over it, so a reader finds the old or the new content. Message
// thread.

#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vfx::studio
{
inline constexpr const char* recoveryFolderName = "CrashRecovery";
inline constexpr const char* recoveryKey = "editor";
inline constexpr const char* mappingsFileName = "mappings.json";
inline constexpr const char* defaultThumbnailName = "thumbnail.png";
inline constexpr const char* isfTag = "ISF";
inline constexpr const char* isfExtension = ".fs";
inline constexpr const char* packageExtension = ".vfxpack";

// A snapshot holds an id line and one shader source.
inline constexpr juce::int64 maxSnapshotBytes = 2 * 1024 * 1024;
inline constexpr juce::int64 maxMappingsFileBytes = 1024 * 1024;
inline constexpr int maxMappingsJsonValues = 50000;

// CR LF and lone CR become LF and trailing white space goes: texts that differ only so are equal.
juce::String normaliseText (const juce::String& text);

// folder/<key with every character but letters, digits, "-" and "_" made "_">.json.
juce::File recoveryFileFor (const juce::File& folder, const juce::String& key);

// Replaces the snapshot in one rename; anything that fails leaves the old snapshot as it was.
bool writeRecoverySnapshot (const juce::File& folder, const juce::String& key, const juce::String& text);

struct RecoverySnapshot
{
    juce::String id;
    juce::String text;
};

enum class SnapshotRead
{
    missing,   // no regular file
    malformed, // unreadable, over the cap or without a line feed
    ok
};

SnapshotRead readRecoverySnapshot (const juce::File& file, RecoverySnapshot& out);

// An empty list for a missing, oversized or malformed file.
std::vector<Mapping> readMappingsFile (const juce::File& file);
// JSON of the list with CR LF line ends.
juce::String mappingsFileText (const std::vector<Mapping>& list);
bool writeMappingsFile (const juce::File& file, const std::vector<Mapping>& list);

// "transition", "effect" (an input named inputImage) or "generator".
juce::String isfKind (const isf::Metadata& header);
// The file name without its extension, or the whole name when no extension follows a name.
juce::String isfImportName (const juce::File& file);

// The visual's name with blanks and slashes made "_" plus the extension, in the desktop folder
// when it exists, else in the home folder.
juce::File proposedExportFile (const juce::String& visualName, const juce::String& extension);
// The chosen file, with ".fs" added when its name has no extension.
juce::File withIsfExtension (const juce::File& chosen);
// The text with CR LF line ends, written beside the target and renamed over it.
bool writeIsfFile (const juce::File& target, const juce::String& text);
} // namespace vfx::studio
