#include "vfx/workspace/ShowExchange.h"
#include "core/NumberText.h"
#include "core/Utf8.h"

#include "settings/Localisation.h"
#include "vfx/engine/io/VarReader.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/workspace/ShowRecipes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <sys/stat.h>

namespace vfx::showexchange
{
namespace
{
constexpr int jsonDecimalPlaces = 15;
constexpr int newShowMode = 1;
constexpr juce::juce_wchar byteOrderMark = 0xfeff;
const juce::String extinf ("#EXTINF:");
// Lines read between two progress reports.
constexpr int progressEveryLines = 2000;

} // namespace

juce::String playlistText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    if (kelvo::isWellFormedUtf8 (data, bytes.getSize()))
        return juce::String::fromUTF8 (data, (int)bytes.getSize());
    // Plain ".m3u" files of older programs are often Latin-1, whose bytes are the code points.
    std::string utf8;
    utf8.reserve (bytes.getSize() * 2);
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        const auto byte = (unsigned char)data[i];
        if (byte < 0x80)
            utf8.push_back ((char)byte);
        else
        {
            utf8.push_back ((char)(0xc0 | (byte >> 6)));
            utf8.push_back ((char)(0x80 | (byte & 0x3f)));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int)utf8.size());
}

namespace
{
juce::String withoutQuotes (juce::String path)
{
    if (path.startsWithChar ('"') || path.startsWithChar ('\''))
        path = path.substring (1);
    if (path.endsWithChar ('"') || path.endsWithChar ('\''))
        path = path.dropLastCharacters (1);
    return path;
}

// The path's steps taken one by one from the root or the playlist's folder: ".." never climbs above
// the root, and no step is read as a home folder ("~") or an absolute path, as the framework reads
// a joined path whose ".." outnumber its folders.
juce::File resolvedPath (const juce::File& folder, const juce::String& path)
{
    auto file = path.startsWithChar ('/') ? juce::File ("/") : folder;
    for (const auto& step : juce::StringArray::fromTokens (path, "/", {}))
    {
        if (step.isEmpty() || step == ".")
            continue;
        file = step == ".." ? file.getParentDirectory() : file.getChildFile ("./" + step);
    }
    return file;
}

// Line breaks inside a label or path would split the playlist's lines.
juce::String oneLine (const juce::String& text)
{
    return text.replaceCharacters ("\r\n", "  ");
}
} // namespace

const juce::StringArray& imageExtensions()
{
    static const juce::StringArray extensions{ ".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp" };
    return extensions;
}

juce::String cappedImportText (std::size_t named)
{
    return tr ("Nur die ersten %1 von %2 Einträgen übernommen – eine Show nimmt höchstens %1 Nodes.")
        .replace ("%1", juce::String ((juce::int64)VfxPlaylist::maxItems))
        .replace ("%2", juce::String ((juce::int64)named));
}

VfxPlaylist parseMediaPlaylist (const juce::String& text, const juce::File& playlistFile,
                                std::size_t* picturesNamed, const ImportProgress& progress)
{
    VfxPlaylist show;
    show.id = showrecipes::newShowId();
    show.name = playlistFile.getFileNameWithoutExtension();
    show.mode = newShowMode;

    const auto folder = playlistFile.getParentDirectory();
    juce::String pendingTitle;
    double pendingSeconds = defaultImageSeconds;

    juce::StringArray lines;
    lines.addLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
    std::size_t pictures = 0;
    for (int index = 0; index < lines.size(); ++index)
    {
        if (progress != nullptr && index % progressEveryLines == 0 &&
            !progress ((double)index / (double)lines.size()))
            break;
        auto line = lines[index].trim();
        while (line[0] == byteOrderMark)
            line = line.substring (1);

        if (line.startsWith (extinf))
        {
            const auto rest = line.fromFirstOccurrenceOf (":", false, false);
            const auto seconds = kelvo::doubleFromText (rest.upToFirstOccurrenceOf (",", false, false));
            pendingSeconds = std::isfinite (seconds) ? seconds : 0.0;
            pendingTitle = rest.containsChar (',') ? rest.fromFirstOccurrenceOf (",", false, false).trim()
                                                   : juce::String();
            continue;
        }
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto path = withoutQuotes (line).replaceCharacter ('\\', '/');
        if (path.isEmpty())
            continue;
        const auto file = resolvedPath (folder, path);
        const auto name = file.getFileName();
        const auto dot = name.lastIndexOfChar ('.');
        const auto extension = dot >= 0 ? name.substring (dot).toLowerCase() : juce::String();
        if (!imageExtensions().contains (extension))
            continue;
        // Past the cap the pictures are only counted, so that the user learns how many were left.
        if (++pictures > VfxPlaylist::maxItems)
            continue;

        auto item = showrecipes::makeImageItem (file, -1);
        if (pendingTitle.isNotEmpty())
            item.label = pendingTitle;
        item.duration = pendingSeconds > 0.0 ? pendingSeconds : defaultImageSeconds;
        item.transitionSeconds = imageTransitionSeconds;
        show.items.push_back (std::move (item));
        pendingTitle = {};
        pendingSeconds = defaultImageSeconds;
    }
    if (picturesNamed != nullptr)
        *picturesNamed = pictures;
    return show;
}

namespace
{
constexpr int refusedNamesShown = 3;

// A path under which something lies that no picture can be: a folder, a FIFO (a read would
// block), a device (/dev/zero never ends) or a socket. A missing file is not one: a drive that
// is not mounted yet may bring it back.
bool holdsNoPicture (const juce::String& path)
{
    if (!path.startsWithChar ('/'))
        return false;
    struct stat info
    {
    };
    return ::stat (path.toRawUTF8(), &info) == 0 && !S_ISREG (info.st_mode);
}

// Takes the picture nodes whose path holds no picture out of the show; their names, in order.
juce::StringArray dropNodesWithoutPicture (VfxPlaylist& show)
{
    juce::StringArray refused;
    show.items.erase (
        std::remove_if (show.items.begin(), show.items.end(),
                        [&] (const auto& item)
                        {
                            if (item.overlay.kind != 1 || !holdsNoPicture (item.overlay.mediaPath))
                                return false;
                            refused.add (item.overlay.mediaPath.fromLastOccurrenceOf ("/", false, false));
                            return true;
                        }),
        show.items.end());
    return refused;
}

// The names of the picture nodes whose file is not there (yet): they stay, and the user learns
// which they are.
juce::StringArray picturesNotFound (const VfxPlaylist& show)
{
    juce::StringArray missing;
    for (const auto& item : show.items)
    {
        const auto& path = item.overlay.mediaPath;
        if (item.overlay.kind == 1 && path.startsWithChar ('/') && !juce::File (path).exists())
            missing.add (path.fromLastOccurrenceOf ("/", false, false));
    }
    return missing;
}

juce::String namesText (const juce::StringArray& all)
{
    juce::StringArray names;
    for (int i = 0; i < juce::jmin (all.size(), refusedNamesShown); ++i)
        names.add (all[i]);
    if (all.size() > refusedNamesShown)
        names.add (juce::String::fromUTF8 ("\xe2\x80\xa6"));
    return names.joinIntoString (", ");
}

juce::String withRefused (juce::String text, const juce::StringArray& refused,
                          const juce::StringArray& missing = {})
{
    if (!refused.isEmpty())
        text << " "
             << trCount (refused.size(),
                         "%1 Eintrag übergangen, dort liegt kein Bild (Ordner, FIFO oder Gerät):",
                         "%1 Einträge übergangen, dort liegt kein Bild (Ordner, FIFO oder Gerät):")
             << " " << namesText (refused);
    if (!missing.isEmpty())
        text << " " << trCount (missing.size(), "%1 Bild nicht gefunden:", "%1 Bilder nicht gefunden:") << " "
             << namesText (missing);
    return text;
}

// The remarks on what was left out or not found, then the cap, which closes the text.
juce::String importedText (std::size_t named, const juce::StringArray& refused,
                           const juce::StringArray& missing)
{
    auto text = withRefused (tr ("Show importiert – mit Speichern in Kelvo übernehmen."), refused, missing);
    if (named > VfxPlaylist::maxItems)
        text << " " << cappedImportText (named);
    return text;
}

bool goOn (const ImportProgress& progress, double fraction)
{
    return progress == nullptr || progress (fraction);
}
} // namespace

ImportResult importMediaPlaylist (const juce::File& file, const ImportProgress& progress)
{
    juce::MemoryBlock bytes;
    juce::StringArray refused;
    if (files::readBytes (file, maxPlaylistBytes, bytes))
    {
        std::size_t named = 0;
        bool stopped = false;
        auto show =
            parseMediaPlaylist (playlistText (bytes), file, &named,
                                [&] (double fraction) { return !(stopped = !goOn (progress, fraction)); });
        if (stopped)
            return { std::nullopt, {} };
        refused = dropNodesWithoutPicture (show);
        if (!show.items.empty())
        {
            const auto missing = picturesNotFound (show);
            return { std::move (show), importedText (named, refused, missing) };
        }
    }
    return { std::nullopt,
             withRefused (tr ("Keine unterstützten Bilder in der Playlist gefunden."), refused) };
}

ImportResult importShow (const juce::File& file, const ImportProgress& progress)
{
    const auto refused = [] { return ImportResult{ std::nullopt, tr ("Import enthält keine Show-Nodes.") }; };
    auto parsed = files::readJson (file, files::showFileLimits);
    if (!goOn (progress, 0.5))
        return { std::nullopt, {} };
    // A show of another installation may hold more nodes than a show here takes: the first ones
    // come in, and the status says how many were left.
    std::size_t named = 0;
    if (auto* list = parsed.getProperty ("items", {}).getArray())
    {
        named = (std::size_t)list->size();
        if (named > VfxPlaylist::maxItems)
            list->removeRange ((int)VfxPlaylist::maxItems, list->size());
    }
    VarReader reader;
    auto show = VfxPlaylist::fromVar (parsed, reader);
    if (!reader.isOk() || show.items.empty())
        return refused();
    const auto withoutPicture = dropNodesWithoutPicture (show);
    if (show.items.empty())
        return { std::nullopt, withRefused (tr ("Import enthält keine Show-Nodes."), withoutPicture) };
    show.id = showrecipes::newShowId();
    const auto missing = picturesNotFound (show);
    return { std::move (show), importedText (named, withoutPicture, missing) };
}

juce::String mediaPlaylistText (const VfxPlaylist& show)
{
    // A stream: appending to one text copies it whole each time, and a show holds thousands.
    juce::MemoryOutputStream text;
    text << "#EXTM3U\r\n";
    for (const auto& item : show.items)
        if (item.overlay.kind == 1)
            text << extinf << juce::String (item.duration, 2) << "," << oneLine (item.label) << "\r\n"
                 << oneLine (item.overlay.mediaPath) << "\r\n";
    return text.toUTF8();
}

juce::String showJsonText (const VfxPlaylist& show)
{
    return juce::JSON::toString (show.toVar(), true, jsonDecimalPlaces);
}

juce::File exportFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    if (desktop.isDirectory())
        return desktop;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File exportTarget (const VfxPlaylist& show, bool mediaPlaylist)
{
    auto stem = show.name.replaceCharacters (" /\\", "___");
    if (stem.isEmpty())
        stem = "Show";
    return exportFolder().getChildFile (stem + (mediaPlaylist ? ".m3u8" : ".json"));
}

bool writeExport (const juce::File& target, const juce::String& text, FileOperations& operations)
{
    if (target.getFullPathName().isEmpty())
        return false;
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".tmp");
    if (!operations.writeText (temporary, files::withCrLf (text)))
    {
        operations.deleteFile (temporary);
        return false;
    }
    if (!operations.move (temporary, target))
    {
        operations.deleteFile (temporary);
        return false;
    }
    return true;
}

juce::String exportStatus (bool written)
{
    return written ? tr ("Show exportiert") : tr ("Show-Export fehlgeschlagen");
}
} // namespace vfx::showexchange
