/*
 * File handling for the studio: recovery snapshots, mapping lists and ISF import and export. Texts
 * are written through writeTextAtomically, and they differ in line ends: snapshots are stored with
 * line feeds only, mappings and ISF files with CR LF. A snapshot is one text whose first line is
 * the id, which the reader splits off again.
 */
#include "vfx/editors/StudioFiles.h"

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/io/VfxFiles.h"

namespace vfx::studio
{
namespace
{
constexpr const char* snapshotFallbackName = "snapshot";
constexpr const char* jsonSuffix = ".json";
constexpr const char* temporarySuffix = ".tmp";
constexpr const char* inputImageName = "inputImage";
} // namespace

juce::String normaliseText (const juce::String& text)
{
    // The pair goes first; otherwise each CR LF would turn into two line feeds.
    return text.replace ("\r\n", "\n").replace ("\r", "\n").trimEnd();
}

juce::File recoveryFileFor (const juce::File& folder, const juce::String& key)
{
    juce::String name;
    for (auto p = key.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Limited to ASCII because isLetterOrDigit also accepts letters such as umlauts.
        // Separators and dots become underscores too, which keeps the file inside the folder:
        // "Bühne 1/a" gives "B_hne_1_a".
        const bool keep = (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '-' || c == '_';
        name << (keep ? juce::String::charToString (c) : juce::String ("_"));
    }
    // An empty key would otherwise leave a file named only by its suffix.
    if (name.isEmpty())
        name = snapshotFallbackName;
    return folder.getChildFile (name + jsonSuffix);
}

bool writeRecoverySnapshot (const juce::File& folder, const juce::String& key, const juce::String& text)
{
    auto& operations = FileOperations::standard();
    const auto target = recoveryFileFor (folder, key);
    if (!operations.createFolder (folder))
        return false;
    // Whatever sits at the temporary name and is not a file of ours stays, and so does the old
    // snapshot: the rename below is the only step that touches it.
    const auto temporary = target.getSiblingFile (target.getFileName() + temporarySuffix);
    if (temporary.exists() && !temporary.existsAsFile())
        return false;
    // No id is added here: the caller's text must already begin with the id and a line feed, as
    // readRecoverySnapshot expects.
    return writeTextAtomically (operations, target, text.removeCharacters ("\r"));
}

SnapshotRead readRecoverySnapshot (const juce::File& file, RecoverySnapshot& out)
{
    if (!file.existsAsFile())
        return SnapshotRead::missing;
    const auto content = files::readText (file, maxSnapshotBytes);
    if (!content)
        return SnapshotRead::malformed;
    const auto feed = content->indexOfChar ('\n');
    // Without a line feed the id cannot be told from the text; out is left untouched, as in the
    // other failures.
    if (feed < 0)
        return SnapshotRead::malformed;
    // "abc", a line feed and "x = 1" give the id "abc" and the text "x = 1"; a CR before the feed
    // is not part of the id.
    out.id = content->substring (0, feed).trimCharactersAtEnd ("\r");
    out.text = content->substring (feed + 1);
    return SnapshotRead::ok;
}

std::vector<Mapping> readMappingsFile (const juce::File& file)
{
    const auto parsed = files::readJson (file, { maxMappingsFileBytes, maxMappingsJsonValues });
    // An unreadable file gives the same empty list as one without mappings, so callers cannot tell
    // them apart.
    if (parsed.isVoid())
        return {};
    return mappingsFromVar (parsed);
}

juce::String mappingsFileText (const std::vector<Mapping>& list)
{
    // false spreads the JSON over several lines, and 15 is the most decimal places a number gets.
    return files::withCrLf (juce::JSON::toString (mappingsToVar (list), false, 15));
}

bool writeMappingsFile (const juce::File& file, const std::vector<Mapping>& list)
{
    return writeTextAtomically (FileOperations::standard(), file, mappingsFileText (list));
}

juce::String isfKind (const isf::Metadata& header)
{
    // Asked first, so that a transition that also has an inputImage is not taken for an effect.
    if (header.isTransition)
        return "transition";
    for (const auto& input : header.inputs)
        if (input.name == inputImageName)
            return "effect";
    return "generator";
}

juce::String isfImportName (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    // Only the last suffix goes: "a.b.fs" gives "a.b". A name whose only dot comes first, like
    // ".fs", stays whole instead of becoming empty.
    return dot >= 1 ? name.substring (0, dot) : name;
}

juce::File proposedExportFile (const juce::String& visualName, const juce::String& extension)
{
    // The XDG desktop folder is named even where it does not exist.
    auto folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Replaced one for one, so "My Visual/2" becomes "My_Visual_2" and the name cannot point into
    // another folder.
    const auto stem = visualName.replaceCharacters (" /\\", "___");
    return folder.getChildFile (stem + extension);
}

juce::File withIsfExtension (const juce::File& chosen)
{
    // Any dot counts as an extension, so "wave" gets the ISF one but "wave1.2" stays as chosen.
    if (chosen.getFileName().containsChar ('.'))
        return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + isfExtension);
}

bool writeIsfFile (const juce::File& target, const juce::String& text)
{
    return writeTextAtomically (FileOperations::standard(), target, files::withCrLf (text));
}
} // namespace vfx::studio
