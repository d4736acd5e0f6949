/*
 * Packs a visual's folder into a zip and unpacks such a zip into a new folder under a given root.
 * Import reads the file into memory once, checks the names and declared sizes of the whole
 * archive, and then writes to disk, counting the bytes that really come out against the same
 * limits. Once the new folder exists, a refusal deletes it again. Both directions answer with a
 * text that is empty on success, but an import with mere notes also returns text, so
 * importedFolder is what tells success from failure.
 */
#include "vfx/engine/package/VfxPackage.h"

#include "core/Utf8.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/engine/shader/IsfMetadata.h"

#include <algorithm>
#include <cstring>

namespace vfx
{
namespace
{
constexpr int fileBufferBytes = 16384;
constexpr int compressionLevel = 9;
constexpr int copyChunkBytes = 65536;

// Unix file kinds in the upper half of an entry's external attributes.
constexpr juce::uint32 unixTypeMask = 0170000;
constexpr juce::uint32 unixRegularFile = 0100000;
constexpr juce::uint32 unixDirectory = 0040000;

// The literals with umlauts are UTF-8 bytes, while juce::String's plain char constructor expects
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

// Checks and extraction both go through this, so a name like a\b.png is judged as the same path
// that is later written.
juce::String withForwardSlashes (const juce::String& name)
{
    return name.replaceCharacter ('\\', '/');
}

// Zip records as the framework's reader knows them.
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 entryRecordSignature = 0x02014b50;
constexpr int endRecordBytes = 22;
constexpr int entryRecordBytes = 46;
constexpr juce::int64 endRecordSearchBytes = 1048576;

// Reads up to four bytes, highest first, and takes bytes outside the data as 0, so a cut-off
// record does not lead to a read past the end. The bytes 50 4b 01 02 give 0x02014b50.
juce::uint32 littleEndianAt (const juce::uint8* data, juce::int64 size, juce::int64 at, int bytes)
{
    juce::uint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | (at + i >= 0 && at + i < size ? data[at + i] : 0u);
    return value;
}

// Where the framework's reader takes the central directory to start, and how many entries it reads
// there: the end record searched backwards from the end in steps of its size, as that reader does
// (including its tolerance of an offset that points past the first entry's signature).
juce::int64 centralDirectoryAt (const juce::uint8* data, juce::int64 size, int& entries)
{
    auto pos = size;
    const auto lowest = std::max<juce::int64> (0, pos - endRecordSearchBytes);
    unsigned char window[32] = {};
    while (pos > lowest)
    {
        pos = std::max<juce::int64> (0, pos - endRecordBytes);
        // The first four bytes of the window read before this one move behind its end, so a
        // signature split between two steps is still seen: with 50 4b in the last two bytes of
        // this window, 05 06 is found in the tail.
        std::memcpy (window + endRecordBytes, window, 4);
        // Happens when the whole package is shorter than an end record. As with the return at the
        // bottom, entries keeps the caller's 0 and its walk ends at once.
        if (size - pos < endRecordBytes)
            return 0;
        std::memcpy (window, data + pos, endRecordBytes);
        for (int i = 0; i < endRecordBytes; ++i)
        {
            if (littleEndianAt (window, sizeof (window), i, 4) != endRecordSignature)
                continue;
            // The signature may sit anywhere in the window, so the record is loaded again from its
            // own start; near the end of the data fewer than 22 bytes may be left to copy.
            const auto at = pos + i;
            const auto available = std::min<juce::int64> (endRecordBytes, size - at);
            std::memcpy (window, data + at, (size_t)available);
            entries = (int)littleEndianAt (window, sizeof (window), 10, 2);
            auto offset = (juce::int64)littleEndianAt (window, sizeof (window), 16, 4);
            const auto intAt = [&] (juce::int64 p)
            { return p + 4 <= size ? littleEndianAt (data, size, p, 4) : 0u; };
            // With an offset of 104 and the signature at 100 instead, the start becomes 100.
            // Offsets below 4 are left alone, as there are no four bytes before them to test.
            if (offset >= 4 && intAt (offset) != entryRecordSignature &&
                intAt (offset - 4) == entryRecordSignature)
                offset -= 4;
            return offset;
        }
    }
    return 0;
}

// The framework's zip reader turns every name of the central directory into text without checking
// it, and malformed UTF-8 there overruns the heap. The names are walked here the way that reader
// walks them and checked before it sees them.
bool entryNamesAreWellFormed (const juce::MemoryBlock& package)
{
    const auto* data = static_cast<const juce::uint8*> (package.getData());
    const auto size = (juce::int64)package.getSize();
    int entries = 0;
    const auto start = centralDirectoryAt (data, size, entries);
    if (start < 0 || start >= size)
        return true;
    const auto* directory = data + start;
    const auto length = size - start;
    juce::int64 pos = 0;
    for (int i = 0; i < entries; ++i)
    {
        if (pos + entryRecordBytes > length)
            break;
        const auto nameLength = (juce::int64)littleEndianAt (directory, length, pos + 28, 2);
        if (pos + entryRecordBytes + nameLength > length)
            break;
        if (!kelvo::isWellFormedUtf8 (reinterpret_cast<const char*> (directory + pos + entryRecordBytes),
                                      (size_t)nameLength))
            return false;
        // A record is 46 fixed bytes, then name, extra field and comment, whose lengths stand at
        // 28, 30 and 32. With a 9-byte name and neither of the others, the next record starts 55
        // bytes on. The right-hand side still sees the old pos, so the three lengths come from the
        // same record.
        pos += entryRecordBytes + nameLength + littleEndianAt (directory, length, pos + 30, 2) +
               littleEndianAt (directory, length, pos + 32, 2);
    }
    return true;
}

bool isFolderEntry (const juce::String& name)
{
    return name.endsWithChar ('/') || name.endsWithChar ('\\');
}

// An entry whose unix kind is given and is neither a file nor a folder (a device, a FIFO).
bool isSpecialEntry (const juce::ZipFile::ZipEntry& entry)
{
    // The upper 16 bits hold the unix mode: 0100644 masks to 0100000, a plain file. 0 means the
    // archive gives no unix kind, and such entries pass.
    const auto type = (entry.externalFileAttributes >> 16) & unixTypeMask;
    return type != 0 && type != unixRegularFile && type != unixDirectory;
}

juce::File shaderFileIn (const juce::File& folder)
{
    // visual.fs wins when both exist. The fallback is returned without a test, so callers check
    // existsAsFile() themselves.
    const auto fs = folder.getChildFile ("visual.fs");
    return fs.existsAsFile() ? fs : folder.getChildFile ("visual.frag");
}

juce::String trimmedId (const juce::var& studio)
{
    return studio.getProperty ("id", {}).toString().trim();
}

// Copies the entry's inflated bytes, never more than it declared nor than the limits allow.
juce::String extractEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 declaredSize,
                           juce::int64& totalBytes, const PackageLimits& limits)
{
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return utf8 ("Eintrag kann nicht gelesen werden");

    if (auto created = target.getParentDirectory().createDirectory(); created.failed())
        return created.getErrorMessage();

    juce::FileOutputStream out (target, fileBufferBytes);
    if (out.failedToOpen())
        return out.getStatus().getErrorMessage();

    juce::HeapBlock<char> buffer (copyChunkBytes);
    juce::int64 written = 0;
    for (;;)
    {
        const int got = in->read (buffer.get(), copyChunkBytes);
        if (got <= 0)
            break;
        // Counted before writing, so a chunk that breaks a limit does not reach the file: an entry
        // declared as 100 bytes that yields 150 is refused with nothing written. totalBytes runs
        // on across the entries of one import, while written starts anew for each.
        written += got;
        totalBytes += got;
        if (written > declaredSize)
            return utf8 ("Eintrag ist größer als angegeben");
        if (written > limits.maxFileBytes || totalBytes > limits.maxTotalBytes)
            return utf8 ("Grenze überschritten");
        if (!out.write (buffer.get(), (size_t)got))
            return out.getStatus().getErrorMessage();
    }
    // A read error ends the loop just as the end of the data does, and a stream broken off early
    // shows up here as too short.
    if (written != declaredSize)
        return utf8 ("Eintrag ist kürzer als angegeben");
    // The stream buffers, so a write error such as a full disk may not appear until the flush.
    out.flush();
    if (out.getStatus().failed())
        return out.getStatus().getErrorMessage();
    return {};
}
} // namespace

bool isSafePackageEntryName (const juce::String& name)
{
    if (name.isEmpty())
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
        if (p.getAndAdvance() < 0x20)
            return false;

    // Backslashes count as separators, so ..\x is refused like ../x. A colon anywhere is refused,
    // which covers drive letters such as C: as well.
    const auto path = withForwardSlashes (name);
    if (path.startsWithChar ('/') || path[1] == ':' || path.containsChar (':'))
        return false;

    // Split by hand: the framework's tokeniser drops empty parts.
    int start = 0;
    for (;;)
    {
        const int slash = path.indexOfChar (start, '/');
        // For a//b the middle part is empty, for a/ the last one, and both are refused; a folder
        // entry therefore has to lose its trailing slash before it is tested.
        const auto part = path.substring (start, slash < 0 ? path.length() : slash);
        if (part.isEmpty() || part == "." || part == "..")
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

bool isAllowedPackageFile (const juce::String& name)
{
    const auto path = withForwardSlashes (name);
    const auto fileName = path.substring (path.lastIndexOfChar ('/') + 1);
    const int dot = fileName.lastIndexOfChar ('.');
    // Refuses names without a dot (-1) and names whose only dot comes first, such as .json (0).
    if (dot <= 0)
        return false;
    // Only the last extension counts, whatever its case: Photo.PNG passes, visual.fs.exe does not.
    const auto extension = fileName.substring (dot).toLowerCase();
    for (const auto* allowed : { ".fs", ".frag", ".glsl", ".json", ".txt", ".png", ".jpg", ".jpeg" })
        if (extension == allowed)
            return true;
    return false;
}

PackageCheck checkPackageEntries (const std::vector<PackageEntry>& entries, const PackageLimits& limits)
{
    if ((juce::int64)entries.size() > (juce::int64)limits.maxFiles)
        return { false, utf8 ("Paket enthält zu viele Dateien (") +
                            juce::String ((juce::int64)entries.size()) + " > " +
                            juce::String (limits.maxFiles) + ")." };

    juce::int64 total = 0;
    for (const auto& entry : entries)
    {
        if (!isSafePackageEntryName (entry.name))
            return { false, "Unsicherer Eintragsname (Path Traversal / absoluter Pfad): " +
                                quoted (entry.name) + "." };
        if (!isAllowedPackageFile (entry.name))
            return { false, "Nicht erlaubte Dateiendung: " + quoted (entry.name) + "." };
        // Has to come before the sum: a negative size would lower the total and make room for
        // other entries.
        if (entry.size < 0)
            return { false, utf8 ("Ungültige Dateigröße für ") + quoted (entry.name) + "." };
        if (entry.size > limits.maxFileBytes)
            return { false, utf8 ("Datei zu groß: ") + quoted (entry.name) + " (" +
                                juce::String (entry.size) + " > " + juce::String (limits.maxFileBytes) +
                                " Bytes)." };
        // Sizes are each within maxFileBytes, so the sum cannot overflow before it is caught.
        total += entry.size;
        if (total > limits.maxTotalBytes)
            return { false, utf8 ("Paket insgesamt zu groß (> ") + juce::String (limits.maxTotalBytes) +
                                " Bytes)." };
    }
    return { true, {} };
}

juce::String exportVfxPack (const juce::File& folder, const juce::File& target, FileOperations& operations)
{
    if (!folder.isDirectory())
        return "Paketordner existiert nicht: " + folder.getFullPathName();

    const auto shader = shaderFileIn (folder);
    if (!shader.existsAsFile())
        return utf8 ("Paket enthält weder visual.fs noch visual.frag.");
    const auto studio = folder.getChildFile ("studio.json");
    if (!studio.existsAsFile())
        return utf8 ("Paket enthält keine studio.json.");

    juce::Array<juce::File> files{ shader, studio };
    if (const auto thumbnail = folder.getChildFile ("thumbnail.png"); thumbnail.existsAsFile())
        files.add (thumbnail);
    for (const auto* sub : { "presets", "assets" })
        for (const auto& file : folder.getChildFile (sub).findChildFiles (juce::File::findFiles, true, "*",
                                                                          juce::File::FollowSymlinks::no))
            // A link would pack whatever it points at, inside the visual or not.
            if (!file.isSymbolicLink())
                files.add (file);

    juce::ZipFile::Builder builder;
    // Names are stored relative to the folder, so the shader and studio.json sit at the top of the
    // archive, where importVfxPack looks for them.
    for (const auto& file : files)
        builder.addFile (file, compressionLevel, withForwardSlashes (file.getRelativePathFrom (folder)));

    target.getParentDirectory().createDirectory();
    // A sibling keeps the later move within one folder, so it can be a plain rename. For a.vfxpack
    // the name is a.vfxpack.vfxpack.tmp.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".vfxpack.tmp");
    // A leftover has to go first, as FileOutputStream appends to an existing file.
    temporary.deleteFile();
    bool written = false;
    {
        // The enclosing block closes the stream before the move below; Windows may refuse to
        // rename a file that is still open.
        juce::FileOutputStream out (temporary, fileBufferBytes);
        if (out.failedToOpen())
            return utf8 ("Kann Ausgabedatei nicht öffnen: ") + temporary.getFullPathName();
        written = builder.writeToStream (out, nullptr);
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    if (!written)
    {
        temporary.deleteFile();
        return "Schreiben des ZIP-Archivs fehlgeschlagen.";
    }

    // One rename replaces the old package, so the target holds the old or the new one.
    if (!operations.move (temporary, target))
    {
        temporary.deleteFile();
        return "Kann fertiges Paket nicht nach " + target.getFullPathName() + " verschieben.";
    }
    return {};
}

juce::String importVfxPack (const juce::File& package, const juce::File& root, juce::String& importedFolder,
                            const PackageLimits& limits)
{
    // Stays empty on every failure, since it is not set until the last check has passed.
    importedFolder.clear();
    if (!package.existsAsFile())
        return "Paketdatei existiert nicht: " + package.getFullPathName();
    if (package.getSize() > maxPackageFileBytes)
        return utf8 ("Paketdatei zu groß (> ") + juce::String (maxPackageFileBytes) + " Bytes).";

    // Read once: the names checked are the names the reader gets.
    juce::MemoryBlock bytes;
    if (!files::readBytes (package, maxPackageFileBytes, bytes))
        return "Paketdatei nicht lesbar: " + package.getFullPathName();
    if (!entryNamesAreWellFormed (bytes))
        return utf8 ("Paket enthält einen Eintragsnamen, der kein gültiges UTF-8 ist.");
    // The stream refers to bytes without copying them, so bytes has to outlive zip; being declared
    // first, it is destroyed last. The zip owns the stream.
    juce::ZipFile zip (new juce::MemoryInputStream (bytes, false), true);
    const int count = zip.getNumEntries();
    if (count <= 0)
        return utf8 ("Paket ist leer oder kein gültiges ZIP.");

    std::vector<PackageEntry> fileEntries;
    for (int j = 0; j < count; ++j)
    {
        const auto* entry = zip.getEntry (j);
        if (entry == nullptr)
            return utf8 ("Beschädigter ZIP-Eintrag an Index ") + juce::String (j) + ".";
        if (entry->isSymbolicLink)
            return utf8 ("Paket enthält einen symbolischen Link: ") + quoted (entry->filename) + ".";
        if (isSpecialEntry (*entry))
            return utf8 ("Paket enthält einen Eintrag, der keine Datei ist: ") + quoted (entry->filename) +
                   ".";
        // Folder entries are checked but not extracted: extractEntry makes the parent folders a
        // file needs, so an empty folder in the archive leaves nothing on disk.
        if (isFolderEntry (entry->filename))
        {
            if (!isSafePackageEntryName (entry->filename.dropLastCharacters (1)))
                return "Unsicherer Verzeichnisname: " + quoted (entry->filename) + ".";
            continue;
        }
        fileEntries.push_back ({ entry->filename, entry->uncompressedSize });
    }

    if (fileEntries.empty())
        return utf8 ("Paket enthält keine Dateien.");
    if (const auto check = checkPackageEntries (fileEntries, limits); !check.ok)
        return "Import abgelehnt: " + check.message;

    if (!root.isDirectory() && root.createDirectory().failed())
        return "Kann Zielverzeichnis nicht anlegen: " + root.getFullPathName();
    if (!root.isDirectory())
        return "Kann Zielverzeichnis nicht anlegen: " + root.getFullPathName();

    auto base = package.getFileNameWithoutExtension();
    if (base.isEmpty())
        base = "VfxPackage";
    auto folder = root.getChildFile (base);
    // An existing visual is not written into: for Waves.vfxpack the folder is Waves, or Waves (1)
    // if that is taken, then Waves (2).
    for (int n = 1; folder.exists(); ++n)
        folder = root.getChildFile (base + " (" + juce::String (n) + ")");
    if (folder.createDirectory().failed() || !folder.isDirectory())
        return "Kann Paketordner nicht anlegen: " + folder.getFullPathName();

    // From here on a refusal has to return through this, or a half-filled folder stays behind and
    // looks like an installed visual. The argument false keeps the deletion from following
    // symbolic links.
    const auto fail = [&folder] (const juce::String& message)
    {
        folder.deleteRecursively (false);
        return message;
    };

    juce::int64 totalBytes = 0;
    for (int k = 0; k < count; ++k)
    {
        const auto* entry = zip.getEntry (k);
        if (isFolderEntry (entry->filename))
            continue;
        const auto& name = entry->filename;
        if (!isSafePackageEntryName (name) || !isAllowedPackageFile (name))
            return fail ("Import abgelehnt (Eintrag): " + quoted (name) + ".");
        const auto target = folder.getChildFile (withForwardSlashes (name));
        if (target != folder && !target.isAChildOf (folder))
            return fail (utf8 ("Eintrag würde das Zielverzeichnis verlassen: ") + quoted (name) + ".");
        if (const auto error = extractEntry (zip, k, target, entry->uncompressedSize, totalBytes, limits);
            error.isNotEmpty())
            return fail ("Extraktion fehlgeschlagen bei " + quoted (name) + ": " + error);
    }

    for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                   juce::File::FollowSymlinks::no))
        if (item != folder && !item.isAChildOf (folder))
            return fail ("Extraktion hat Datei ausserhalb des Ziels erzeugt.");

    // Looks at the top level alone, so an archive that wraps its content in a folder, such as
    // Waves/visual.fs, is refused.
    const auto shader = shaderFileIn (folder);
    if (!shader.existsAsFile())
        return fail (utf8 ("Paket enthält weder visual.fs noch visual.frag."));
    if (!folder.getChildFile ("studio.json").existsAsFile())
        return fail (utf8 ("Paket enthält keine studio.json."));

    const auto source = files::readText (shader, files::maxSourceBytes);
    if (!source)
        return fail (utf8 ("visual.fs ist kein gültiges ISF/GLSL: Quelltext nicht lesbar oder zu groß"));
    if (const auto metadata = isf::parseMetadata (*source); !metadata.ok)
        return fail (utf8 ("visual.fs ist kein gültiges ISF/GLSL: ") + metadata.error);

    // What is collected here does not undo the import: a studio.json that does not parse, a
    // missing id or a duplicate one is reported, and the folder stays.
    juce::StringArray notes;
    const auto studio = files::readJson (folder.getChildFile ("studio.json"), files::studioJsonLimits);
    if (!studio.isObject())
        notes.add (utf8 ("studio.json ist kein gültiges JSON"));
    else
    {
        // A missing id is just a note, but one that is no plain file name refuses the import.
        const auto id = trimmedId (studio);
        if (id.isEmpty())
            notes.add (utf8 ("studio.json enthält keine gültige id"));
        else
        {
            // The repository names files after the id.
            if (!files::isPlainFileName (id))
                return fail (utf8 ("studio.json enthält eine id, die kein einfacher Dateiname ist: ") +
                             quoted (id) + ".");
            for (const auto& sibling : root.findChildFiles (juce::File::findDirectories, false, "*",
                                                            juce::File::FollowSymlinks::no))
            {
                // The folder just imported lies under root too and would match its own id.
                if (sibling == folder)
                    continue;
                const auto other =
                    files::readJson (sibling.getChildFile ("studio.json"), files::studioJsonLimits);
                if (other.isObject() && trimmedId (other) == id)
                {
                    notes.add ("id " + quoted (id) + " existiert bereits im Ziel (Duplikat)");
                    break;
                }
            }
        }
    }

    importedFolder = folder.getFullPathName();
    // Text is returned here although the import succeeded, with importedFolder already set.
    if (!notes.isEmpty())
        return "Import erfolgreich, aber mit Hinweisen: " + notes.joinIntoString ("; ");
    return {};
}
} // namespace vfx
