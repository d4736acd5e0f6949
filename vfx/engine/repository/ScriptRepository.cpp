/*
 * Keeps the in-memory lists of visuals in step with the folders on disk. Construction creates the
 * folders, loads the hidden ids, writes the factory visuals out and then scans. That order
 * matters, because the scan filters by the hidden ids and can list a factory visual only once its
 * files exist. Each folder goes through readPackage, which yields a complete record or nothing;
 * scanFolder then drops hidden and repeated ids. Queries hand out sorted copies, while findScript
 * points straight into the list and is invalidated when the list changes.
 */
#include "vfx/engine/repository/ScriptRepository.h"

#include "settings/EmbeddedResources.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/repository/FactoryVisuals.h"

#include <algorithm>

namespace vfx
{
namespace
{
// All of these are created at construction, but rescan reads visuals from the first three only,
// and rebuildTrash from Trash.
const char* const subFolders[] = { "FactoryScripts", "UserScripts", "ImportedScripts",
                                   "Trash",          "Presets",     "Projects",
                                   "Thumbnails",     "Cache",       "Autosave",
                                   "CrashRecovery",  "Logs" };
// Part of the text hashed into each built-in id. Changing it changes those ids, so entries in
// hidden.json would no longer match.
const char* const factoryIdPrefix = "kelvo-vfx-factory:";
const char* const factoryResourceName = "bundled_visuals_json";
// Both slashes are in the set, so a visual's name stays a single path component.
const char* const unsafeFolderCharacters = "\"#@,;:<>*^|?\\/";
// A final extension of up to this many characters survives the first cut.
constexpr int keptExtensionWindow = 12;

// Empty when the resource is absent or has no bytes, which installResourceVisuals takes as nothing
// to install. The size is passed on, so the data need not end in a zero byte.
juce::String embeddedFactoryResource()
{
    int size = 0;
    const char* data = findEmbeddedResource (factoryResourceName, size);
    return data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String();
}

bool byNameIgnoringCase (const ScriptInfo& a, const ScriptInfo& b)
{
    return a.name.compareIgnoreCase (b.name) < 0;
}
} // namespace

ScriptRepository::ScriptRepository (const juce::File& rootFolder)
    : ScriptRepository (rootFolder, FileOperations::standard())
{
}

ScriptRepository::ScriptRepository (const juce::File& rootFolder, FileOperations& fileOperations,
                                    std::optional<juce::String> factoryResource)
    : root (rootFolder), operations (fileOperations)
{
    JUCE_ASSERT_MESSAGE_THREAD
    createFolders();
    loadHidden();
    installBuiltInVisuals();
    // A supplied but empty string still counts as supplied: no resource visuals are installed and
    // the embedded ones are not consulted.
    installResourceVisuals (factoryResource ? *factoryResource : embeddedFactoryResource());
    rescan();
}

ScriptRepository::~ScriptRepository() = default;

void ScriptRepository::createFolders()
{
    operations.createFolder (root);
    for (const char* name : subFolders)
        operations.createFolder (folderOf (name));
}

// A file that yields no JSON array leaves the list empty, so nothing is hidden.
void ScriptRepository::loadHidden()
{
    hidden.clear();
    const auto parsed = files::readJson (root.getChildFile ("hidden.json"), files::hiddenJsonLimits);
    if (const auto* list = parsed.getArray())
        for (const auto& element : *list)
            hidden.addIfNotAlreadyThere (element.toString());
}

void ScriptRepository::saveHidden()
{
    juce::String text;
    if (hidden.isEmpty())
        text = "[]";
    else
    {
        text << "[\n";
        // JSON::toString quotes and escapes the id. The comma is left off the last entry: ids a
        // and b give the lines "a", and "b" between the brackets.
        for (int i = 0; i < hidden.size(); ++i)
            text << "  " << juce::JSON::toString (juce::var (hidden[i]))
                 << (i + 1 < hidden.size() ? ",\n" : "\n");
        text << "]";
    }
    writeTextAtomically (operations, root.getChildFile ("hidden.json"), files::withCrLf (text));
}

// Runs for each factory visual at every construction, so edits made by hand in these folders do
// not last.
void ScriptRepository::installFactoryFiles (const juce::File& folder, const juce::String& source,
                                            const juce::String& studio)
{
    operations.createFolder (folder);
    writeTextAtomically (operations, folder.getChildFile ("visual.fs"), files::withCrLf (source));
    writeTextAtomically (operations, folder.getChildFile ("studio.json"), files::withCrLf (studio));
}

void ScriptRepository::installBuiltInVisuals()
{
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& visual : builtInVisualSources())
    {
        ScriptInfo info;
        info.id = factoryScriptId (visual.name);
        info.name = visual.name;
        info.scriptType = "generator";
        // Splits at slashes, trims, then drops what is empty; the trim must come first so that
        // blank parts go too. "A / B/" becomes A and B.
        info.categoryPath.addTokens (visual.category, "/", "");
        info.categoryPath.trim();
        info.categoryPath.removeEmptyStrings();
        info.builtIn = info.readOnly = true;
        info.createdAt = info.modifiedAt = now;
        info.revision = 1;
        info.source = visual.source;
        installFactoryFiles (folderOf ("FactoryScripts").getChildFile (safeFolderName (visual.name)),
                             visual.source, info.toJsonText());
    }
}

void ScriptRepository::installResourceVisuals (const juce::String& resource)
{
    if (resource.isEmpty())
        return;
    juce::var parsed;
    if (juce::JSON::parse (resource, parsed).failed())
        return;
    if (const auto* list = parsed.getArray())
        for (const auto& element : *list)
        {
            // The studio property has to be a string holding the JSON text, since it is written to
            // disk as it stands. An element lacking one of the three texts is skipped and the rest
            // are still installed.
            const auto folder = element.getProperty ("folder", {}).toString();
            const auto studio = element.getProperty ("studio", {}).toString();
            const auto source = element.getProperty ("fs", {}).toString();
            if (folder.isNotEmpty() && studio.isNotEmpty() && source.isNotEmpty())
                installFactoryFiles (folderOf ("FactoryScripts").getChildFile (safeFolderName (folder)),
                                     source, studio);
        }
}

// Needs an object in studio.json that the reader accepts, a non-empty id, and a source file within
// the size limit. visual.frag is read only when there is no visual.fs. Hidden and duplicate ids
// are left to scanFolder to judge.
std::optional<ScriptInfo> ScriptRepository::readPackage (const juce::File& folder)
{
    const auto studioFile = folder.getChildFile ("studio.json");
    auto sourceFile = folder.getChildFile ("visual.fs");
    if (!sourceFile.existsAsFile())
        sourceFile = folder.getChildFile ("visual.frag");
    const auto parsed = files::readJson (studioFile, files::studioJsonLimits);
    if (parsed.getDynamicObject() == nullptr)
        return std::nullopt;
    VarReader reader;
    auto info = ScriptInfo::fromVar (parsed, reader);
    if (!reader.isOk() || info.id.isEmpty())
        return std::nullopt;
    auto source = files::readText (sourceFile, files::maxSourceBytes);
    if (!source)
        return std::nullopt;
    info.source = std::move (*source);
    info.folder = folder;
    return info;
}

void ScriptRepository::scanFolder (const juce::File& folder, bool readOnly)
{
    if (!folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
    {
        auto info = readPackage (entry.getFile());
        if (!info)
            continue;
        // Overrides whatever studio.json says, so a factory visual cannot become writable through
        // its file. When readOnly is false, the flags stay as they were read.
        if (readOnly)
            info->builtIn = info->readOnly = true;
        // The first visual found with an id wins. A user folder whose studio.json repeats a
        // visible factory id is therefore not listed.
        if (hidden.contains (info->id) || findScript (info->id) != nullptr)
            continue;
        scripts.push_back (std::move (*info));
    }
}

// Unlike scanFolder, keeps hidden and repeated ids, so two trashed folders with the same id both
// appear.
void ScriptRepository::rebuildTrash()
{
    trash.clear();
    const auto folder = folderOf ("Trash");
    if (!folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        if (auto info = readPackage (entry.getFile()))
            trash.push_back (std::move (*info));
}

void ScriptRepository::rescan()
{
    JUCE_ASSERT_MESSAGE_THREAD
    scripts.clear();
    // Factory visuals are scanned first because scanFolder keeps the first holder of an id;
    // another order would let a user folder displace a factory visual.
    scanFolder (folderOf ("FactoryScripts"), true);
    scanFolder (folderOf ("UserScripts"), false);
    scanFolder (folderOf ("ImportedScripts"), false);
    rebuildTrash();
    sendChangeMessage();
}

std::vector<ScriptInfo> ScriptRepository::getScripts() const
{
    auto copy = scripts;
    // The stable sort leaves names that differ only in case in scan order.
    std::stable_sort (copy.begin(), copy.end(), byNameIgnoringCase);
    return copy;
}

// Looks in the name, the author and the tags, not in the category or the source. A blank query
// matches every visual, and the tag loop stops at the first hit.
std::vector<ScriptInfo> ScriptRepository::search (const juce::String& query) const
{
    const auto q = query.trim().toLowerCase();
    std::vector<ScriptInfo> found;
    for (const auto& info : scripts)
    {
        bool match =
            q.isEmpty() || info.name.toLowerCase().contains (q) || info.author.toLowerCase().contains (q);
        for (int i = 0; !match && i < info.tags.size(); ++i)
            match = info.tags[i].toLowerCase().contains (q);
        if (match)
            found.push_back (info);
    }
    std::stable_sort (found.begin(), found.end(), byNameIgnoringCase);
    return found;
}

const ScriptInfo* ScriptRepository::findScript (const juce::String& id) const
{
    for (const auto& info : scripts)
        if (info.id == id)
            return &info;
    return nullptr;
}

ScriptInfo* ScriptRepository::findScript (const juce::String& id)
{
    // Casting const away is valid here because this overload runs on a non-const repository, whose
    // list elements are not const either.
    return const_cast<ScriptInfo*> (std::as_const (*this).findScript (id));
}

std::optional<ScriptInfo> ScriptRepository::getScript (const juce::String& id) const
{
    if (const auto* info = findScript (id))
        return *info;
    return std::nullopt;
}

juce::String ScriptRepository::safeFolderName (const juce::String& name)
{
    auto text = name.removeCharacters (unsafeFolderCharacters);
    if (text.length() > maxSafeNameLength)
    {
        const int dot = text.lastIndexOfChar ('.');
        // A dot counts as the start of an extension if it lies within the last 12 characters: in a
        // name of 200 that means index 188 or later.
        const auto extension =
            dot >= 0 && dot >= text.length() - keptExtensionWindow ? text.substring (dot) : juce::String();
        text = text.substring (0, maxSafeNameLength - extension.length()) + extension;
    }
    text = text.trim();
    // Dots and spaces can alternate at the front, so they are stripped one at a time: ".. a"
    // becomes "a". A name such as ".." ends up empty and takes the fallback below.
    while (text.startsWithChar ('.') || text.startsWithChar (' '))
        text = text.substring (1);
    if (text.isEmpty())
        text = "Script";
    return text.substring (0, maxFolderNameLength);
}

// Only picks the path; the caller creates the folder. The number is added after shortening, so a
// name of 120 characters can grow to 122 with " 2". A plain file of that name also counts as
// taken.
juce::File ScriptRepository::uniqueFolder (const juce::File& parent, const juce::String& name)
{
    const auto safe = safeFolderName (name);
    auto candidate = parent.getChildFile (safe);
    for (int n = 2; candidate.exists(); ++n)
        candidate = parent.getChildFile (safe + " " + juce::String (n));
    return candidate;
}

// Hashes the prefixed name twice, with different endings, to fill 16 bytes, then writes them in
// the 8-4-4-4-12 grouping of a UUID. Shifting the bytes out lowest first keeps the result
// independent of the machine's byte order.
juce::String ScriptRepository::factoryScriptId (const juce::String& name)
{
    const juce::String base = factoryIdPrefix + name;
    const juce::uint64 halves[] = { (juce::uint64) (base + "|0").hashCode64(),
                                    (juce::uint64) (base + "|1").hashCode64() };
    juce::uint8 bytes[16];
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i)
            bytes[half * 8 + i] = (juce::uint8) (halves[half] >> (8 * i));
    // Sets the version 4 and variant bits of a UUID and keeps the other bits: 0xab in byte 6
    // becomes 0x4b, 0xff in byte 8 becomes 0xbf.
    bytes[6] = (juce::uint8) ((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (juce::uint8) ((bytes[8] & 0x3f) | 0x80);
    const auto hex = juce::String::toHexString (bytes, 16, 0).toLowerCase();
    return hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-" +
           hex.substring (16, 20) + "-" + hex.substring (20);
}
} // namespace vfx
