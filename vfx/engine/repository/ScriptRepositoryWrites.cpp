// The repository's writing operations: atomic saves with revisions, new visuals from templates,
// copies, renames, category paths, the trash and presets.

#include "settings/Localisation.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/repository/ScriptRepository.h"
#include "vfx/engine/shader/IsfMetadata.h"

namespace vfx
{
namespace
{
using Result = ScriptRepository::Result;

// Revision file names start with their number; more digits than this cannot be one of ours.
constexpr int maxRevisionDigits = 9;

// The value is the visual's id; validateSource leaves it empty because it is given a source and no
// id.
Result success (const juce::String& value = {})
{
    return { true, {}, value };
}

Result failure (const juce::String& message)
{
    return { false, message, {} };
}

// Literals with umlauts must be decoded as UTF-8, which the plain juce::String constructor does
// not do. Messages joined with a juce::String take the overload above instead.
Result failure (const char* germanText)
{
    return failure (juce::String::fromUTF8 (germanText));
}

Result notFound (const juce::String& id)
{
    return failure ("Script nicht gefunden: " + id);
}

juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

// Returns 0 both for text without a leading digit and for more than nine digits, so callers treat
// 0 as no revision. Nine digits always fit an int. "12" and "12a" both give 12.
int leadingNumber (const juce::String& text)
{
    int digits = 0, number = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
    {
        if (++digits > maxRevisionDigits)
            return 0;
        number = number * 10 + (int)(*p - '0');
    }
    return number;
}

// Reduces the requested type to one of four stored values. The comparison ignores case, the GLSL
// spellings share "raw", and an unknown type becomes "generator".
juce::String scriptTypeFor (const juce::String& type)
{
    const auto lower = type.toLowerCase();
    if (lower == "effect" || lower == "transition")
        return lower;
    if (lower == "raw" || lower == "rawglsl" || lower == "glsl" || lower == "shadertoy")
        return "raw";
    return "generator";
}
} // namespace

// writePackage calls this before it touches the disk, so a source that fails here leaves the
// stored visual as it was.
Result ScriptRepository::validateSource (const juce::String& source)
{
    if (source.trim().isEmpty())
        return failure ("Shaderquelle ist leer.");
    const auto metadata = isf::parseMetadata (source);
    if (metadata.ok)
        return success();
    return failure (juce::String::fromUTF8 ("ISF/GLSL ungültig: ") + metadata.error);
}

// Finds the folder through the in-memory list, so an id that is not listed has no revisions. The
// ascending order is relied on by writePackage, which takes the last number as the newest and the
// first as the oldest.
juce::Array<int> ScriptRepository::listRevisions (const juce::String& id) const
{
    juce::Array<int> numbers;
    const auto* info = findScript (id);
    if (info == nullptr || info->folder == juce::File())
        return numbers;
    const auto folder = info->folder.getChildFile ("revisions");
    if (!folder.isDirectory())
        return numbers;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fs", juce::File::findFiles))
        if (const int n = leadingNumber (entry.getFile().getFileNameWithoutExtension()); n > 0)
            numbers.add (n);
    numbers.sort();
    return numbers;
}

// Checks and serialises first, then keeps the old files if asked, then writes both temporaries and
// moves them into place. Since every call rewrites the source as well, a mere change of name or
// category also fails when the source does not validate.
Result ScriptRepository::writePackage (const ScriptInfo& info, bool makeRevision)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& folder = info.folder;
    if (folder == juce::File())
        return failure ("Kein Paketordner gesetzt.");
    if (auto valid = validateSource (info.source); !valid.ok)
        return valid;
    const auto json = info.toJsonText();
    if (json.trim().isEmpty())
        return failure ("studio.json konnte nicht serialisiert werden.");
    // A false result is tolerated if the folder is there anyway.
    if (!operations.createFolder (folder) && !folder.isDirectory())
        return failure ("Paketordner konnte nicht angelegt werden: " + folder.getFullPathName());

    const auto sourceFile = folder.getChildFile ("visual.fs");
    const auto studioFile = folder.getChildFile ("studio.json");
    // The old source is taken from disk, not from memory, and must be copied before the moves
    // below replace it. A first save has no visual.fs and so makes no revision; neither does a
    // folder that holds only visual.frag.
    if (makeRevision && sourceFile.existsAsFile())
    {
        // These copies are removed only at the successful end, so they remain in the folder when a
        // later step fails.
        operations.copyFile (sourceFile, folder.getChildFile ("visual.fs.bak"));
        if (studioFile.existsAsFile())
            operations.copyFile (studioFile, folder.getChildFile ("studio.json.bak"));
        const auto revisions = folder.getChildFile ("revisions");
        operations.createFolder (revisions);
        const auto existing = listRevisions (info.id);
        // Counts on from the highest number rather than from how many there are, so pruning does
        // not cause a number to be reused: 3, 4 and 5 are followed by 6.
        const int next = existing.isEmpty() ? 1 : existing.getLast() + 1;
        operations.copyFile (sourceFile, revisions.getChildFile (juce::String (next) + ".fs"));
        // Reads the list again to include the copy just made, then drops the lowest numbers. With
        // 1 to 21 present, 1.fs goes. The entry leaves the array whether or not its file could be
        // deleted, so the loop always ends.
        for (auto present = listRevisions (info.id); present.size() > maxRevisions; present.remove (0))
            operations.deleteFile (revisions.getChildFile (juce::String (present.getFirst()) + ".fs"));
    }

    const auto sourceTemp = folder.getChildFile ("visual.fs.tmp");
    const auto studioTemp = folder.getChildFile ("studio.json.tmp");
    // Clears leftovers of an interrupted save. Both temporaries are written in full before either
    // real file is replaced, so a failed write leaves the old pair in place. They sit in the
    // visual's own folder, which lets the move be a rename.
    operations.deleteFile (sourceTemp);
    operations.deleteFile (studioTemp);
    if (!operations.writeText (sourceTemp, files::withCrLf (info.source)))
        return failure ("Temporäre Shaderdatei nicht schreibbar.");
    if (!operations.writeText (studioTemp, files::withCrLf (json)))
    {
        operations.deleteFile (sourceTemp);
        return failure ("Temporäre JSON-Datei nicht schreibbar.");
    }
    if (!operations.move (sourceTemp, sourceFile))
    {
        operations.deleteFile (sourceTemp);
        operations.deleteFile (studioTemp);
        return failure ("Shaderdatei konnte nicht atomar ersetzt werden.");
    }
    if (!operations.move (studioTemp, studioFile))
    {
        operations.deleteFile (studioTemp);
        return failure ("studio.json konnte nicht atomar ersetzt werden.");
    }
    operations.deleteFile (folder.getChildFile ("visual.fs.bak"));
    operations.deleteFile (folder.getChildFile ("studio.json.bak"));
    return success (info.id);
}

namespace
{
// A new visual's header in the interface's language: its description and the labels of its
// inputs, so that its code names a parameter as the parameter panel does ("Colour A").
juce::String inInterfaceLanguage (juce::String source)
{
    // The keys are matched literally, with exactly one space after the colon; a header spaced
    // differently stays untranslated.
    for (const juce::String key : { "\"DESCRIPTION\": \"", "\"LABEL\": \"" })
        for (int at = source.indexOf (key); at >= 0; at = source.indexOf (at + 1, key))
        {
            const int start = at + key.length();
            // The text ends at the next quote, so a template's own descriptions and labels must
            // not contain escaped quotes.
            const int end = source.indexOfChar (start, '"');
            if (end < 0)
                break;
            // Backslashes are doubled before quotes are escaped; the other way round, the
            // backslashes added for the quotes would be doubled too. A translation a"b is written
            // as a\"b.
            const auto shown =
                tr (source.substring (start, end)).replace ("\\", "\\\\").replace ("\"", "\\\"");
            // The search goes on one character past the key's start, so a translation of another
            // length neither hides the next key nor finds this one again.
            source = source.replaceSection (start, end - start, shown);
        }
    return source;
}
} // namespace

Result ScriptRepository::createScript (const juce::String& scriptType, const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ScriptInfo info;
    info.id = files::newId();
    info.name = name.trim().isNotEmpty() ? name.trim() : tr ("Neues Script");
    // The template is chosen by the type as requested, while the record stores the reduced form
    // from scriptTypeFor.
    info.source = inInterfaceLanguage (scriptTemplate (scriptType));
    info.scriptType = scriptTypeFor (scriptType);
    info.builtIn = info.readOnly = false;
    info.createdAt = info.modifiedAt = now();
    info.revision = 1;
    info.folder = uniqueFolder (folderOf ("UserScripts"), info.name);
    auto result = writePackage (info, false);
    if (!result.ok)
        return result;
    // Listed only after the files are written, so a failed creation adds nothing to the list.
    scripts.push_back (info);
    sendChangeMessage();
    return success (info.id);
}

// Takes one of two paths. A read-only visual is saved as a new one under UserScripts; a writable
// one is overwritten with its old source kept as a revision. On success info becomes the stored
// record, so in the first case the caller goes on with the copy and its new id.
Result ScriptRepository::saveScript (ScriptInfo& info)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = findScript (info.id);
    // Either flag is enough. The listed entry counts even if the caller cleared the flag in info,
    // and info counts when the id is not listed, as with a hidden factory visual.
    if ((entry != nullptr && entry->readOnly) || info.readOnly)
    {
        auto copy = info;
        copy.id = files::newId();
        copy.builtIn = copy.readOnly = false;
        copy.revision = 1;
        copy.createdAt = copy.modifiedAt = now();
        if (copy.name.isEmpty())
            copy.name = tr ("Kopie");
        copy.folder = uniqueFolder (folderOf ("UserScripts"), copy.name);
        auto result = writePackage (copy, false);
        if (!result.ok)
            return result;
        scripts.push_back (copy);
        info = copy;
        sendChangeMessage();
        return success (copy.id);
    }

    // Work happens on a local record, so info and the list keep their old values if writing fails.
    auto record = info;
    // Without a folder of its own, the record takes the listed entry's folder, and a new one only
    // if there is none; otherwise one visual would end up in two places.
    if (record.folder == juce::File())
        record.folder = entry != nullptr && entry->folder != juce::File()
                            ? entry->folder
                            : uniqueFolder (folderOf ("UserScripts"), record.name);
    // Counts from the listed entry, not from info, which may be out of date: an entry at 4 and an
    // info at 2 give 5. The lower bound repairs negative stored numbers, so -3 gives 1.
    record.revision = juce::jmax (1, (entry != nullptr ? entry->revision : record.revision) + 1);
    record.modifiedAt = now();
    if (record.createdAt == 0)
        record.createdAt = entry != nullptr && entry->createdAt != 0 ? entry->createdAt : now();
    auto result = writePackage (record, true);
    if (!result.ok)
        return result;
    info = record;
    if (auto* existing = findScript (record.id))
        *existing = record;
    else
        scripts.push_back (record);
    sendChangeMessage();
    return success (record.id);
}

// Copies the source, the metadata and the presets, but not the revisions. The copy is writable
// even when the original is not.
Result ScriptRepository::duplicateScript (const juce::String& id, const juce::String& newName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = findScript (id);
    if (entry == nullptr)
        return notFound (id);
    // Everything needed later is copied out of the entry, because push_back below may reallocate
    // the list and leave the pointer dangling.
    auto copy = *entry;
    const auto originalFolder = entry->folder;
    copy.id = files::newId();
    copy.builtIn = copy.readOnly = false;
    copy.revision = 1;
    copy.createdAt = copy.modifiedAt = now();
    copy.name = newName.trim().isNotEmpty() ? newName.trim() : entry->name + " " + tr ("Kopie");
    copy.folder = uniqueFolder (folderOf ("UserScripts"), copy.name);
    auto result = writePackage (copy, false);
    if (!result.ok)
        return result;
    const auto presets = originalFolder.getChildFile ("presets");
    if (originalFolder != juce::File() && presets.isDirectory())
    {
        const auto target = copy.folder.getChildFile ("presets");
        operations.createFolder (target);
        // Files are copied unchanged under their own names, so the default preset id taken over
        // from the original still finds its preset in the copy.
        for (const auto& file :
             juce::RangedDirectoryIterator (presets, false, "*.json", juce::File::findFiles))
            operations.copyFile (file.getFile(), target.getChildFile (file.getFile().getFileName()));
    }
    scripts.push_back (copy);
    sendChangeMessage();
    return success (copy.id);
}

// Changes the name in the record and studio.json only: the folder keeps its old name, and id and
// revision number stay the same.
Result ScriptRepository::renameScript (const juce::String& id, const juce::String& newName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* entry = findScript (id);
    if (entry == nullptr)
        return notFound (id);
    if (entry->readOnly)
        return failure ("Factory-Script ist schreibgeschützt (bitte duplizieren).");
    const auto name = newName.trim();
    if (name.isEmpty())
        return failure ("Neuer Name ist leer.");
    entry->name = name;
    entry->modifiedAt = now();
    const auto copy = *entry;
    auto result = writePackage (copy, false);
    if (!result.ok)
        return result;
    // Looks the entry up again instead of relying on the earlier pointer across the write.
    if (auto* again = findScript (id))
        *again = copy;
    sendChangeMessage();
    return success (id);
}

Result ScriptRepository::setCategoryPath (const juce::String& id, const juce::StringArray& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* entry = findScript (id);
    if (entry == nullptr)
        return notFound (id);
    if (entry->readOnly)
        return failure ("Factory-Script ist schreibgeschützt (bitte duplizieren).");
    juce::StringArray kept;
    // Blank parts are dropped, but kept parts are not trimmed: "A", " " and " B" leave "A" and "
    // B". An empty path is accepted and clears the category.
    for (const auto& part : path)
        if (part.trim().isNotEmpty())
            kept.add (part);
    entry->categoryPath = kept;
    entry->modifiedAt = now();
    const auto copy = *entry;
    auto result = writePackage (copy, false);
    if (!result.ok)
        return result;
    if (auto* again = findScript (id))
        *again = copy;
    sendChangeMessage();
    return success (id);
}

Result ScriptRepository::moveToTrash (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = findScript (id);
    if (entry == nullptr)
        return notFound (id);
    // Factory files are written again at every start, so removing their folder would not last. The
    // id is recorded as hidden instead, which scanFolder honours.
    if (entry->readOnly)
    {
        hidden.addIfNotAlreadyThere (id);
        saveHidden();
    }
    else
    {
        const auto folder = entry->folder;
        if (folder == juce::File() || !folder.isDirectory())
            return failure ("Paketordner fehlt.");
        // The target is named after the folder, not the visual's current name, and gets a number
        // if the trash already has one of that name.
        if (!operations.move (folder, uniqueFolder (folderOf ("Trash"), folder.getFileName())))
            return failure ("Verschieben in den Papierkorb fehlgeschlagen.");
    }
    // Read before the erase, after which entry no longer points at this visual.
    const bool wasReadOnly = entry->readOnly;
    scripts.erase (
        std::remove_if (scripts.begin(), scripts.end(), [&id] (const ScriptInfo& s) { return s.id == id; }),
        scripts.end());
    // Re-reads the trash from disk so that its records carry the new folder. Hiding a factory
    // visual moves nothing, so the trash is unchanged then.
    if (!wasReadOnly)
        rebuildTrash();
    sendChangeMessage();
    return success (id);
}

// Reads the files afresh on each call and returns them in directory order, unsorted. Files that
// cannot be read and presets without an id are left out.
std::vector<PresetInfo> ScriptRepository::listPresets (const juce::String& id) const
{
    std::vector<PresetInfo> presets;
    const auto* entry = findScript (id);
    if (entry == nullptr || entry->folder == juce::File())
        return presets;
    const auto folder = entry->folder.getChildFile ("presets");
    if (!folder.isDirectory())
        return presets;
    for (const auto& file : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles))
    {
        const auto parsed = files::readJson (file.getFile(), files::presetFileLimits);
        if (parsed.isVoid())
            continue;
        auto preset = PresetInfo::fromVar (parsed);
        if (preset.id.isNotEmpty())
            presets.push_back (std::move (preset));
    }
    return presets;
}

// The preset is also an output: a missing id is filled in, and parameters that are not an object
// are replaced by an empty one, even if the save then fails. The returned value is the visual's
// id, not the preset's.
Result ScriptRepository::savePreset (const juce::String& id, PresetInfo& preset)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = findScript (id);
    if (entry == nullptr || entry->folder == juce::File())
        return notFound (id);
    if (preset.id.isEmpty())
        preset.id = files::newId();
    if (preset.params.getDynamicObject() == nullptr)
        preset.params = juce::var (new juce::DynamicObject());
    const auto folder = entry->folder.getChildFile ("presets");
    operations.createFolder (folder);
    // deletePreset derives the file name in the same way; the two must stay alike or presets could
    // not be found for deletion.
    const auto target = folder.getChildFile (safeFolderName (preset.id) + ".json");
    // The temporary file is named by the raw id, which must then be a plain file name.
    const auto temporary = files::fileForId (folder, preset.id, ".json.tmp");
    if (!temporary)
        return failure ("Preset konnte nicht gespeichert werden.");
    operations.deleteFile (*temporary);
    // The move runs only if the write succeeded, so an existing preset is not replaced by a
    // partial file. Either failure removes the temporary.
    if (!operations.writeText (*temporary, files::withCrLf (preset.toJsonText())) ||
        !operations.move (*temporary, target))
    {
        operations.deleteFile (*temporary);
        return failure ("Preset konnte nicht gespeichert werden.");
    }
    sendChangeMessage();
    return success (id);
}

Result ScriptRepository::deletePreset (const juce::String& id, const juce::String& presetId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* entry = findScript (id);
    if (entry == nullptr || entry->folder == juce::File())
        return notFound (id);
    const auto file =
        entry->folder.getChildFile ("presets").getChildFile (safeFolderName (presetId) + ".json");
    if (!file.existsAsFile())
        return failure ("Preset-Datei nicht gefunden.");
    if (!operations.deleteFile (file))
        return failure ("Preset konnte nicht gelöscht werden.");
    // Clears the reference to a deleted default preset and stores the record, so that studio.json
    // does not go on naming it. Other presets leave the record untouched.
    if (presetId == entry->defaultPresetId)
    {
        entry->defaultPresetId.clear();
        entry->modifiedAt = now();
        const auto copy = *entry;
        writePackage (copy, false);
        if (auto* again = findScript (id))
            *again = copy;
    }
    sendChangeMessage();
    return success (id);
}
} // namespace vfx
