#include "settings/SettingsTransfer.h"

#include "settings/Localisation.h"
#include "settings/SettingsXmlValue.h"

#include <sys/stat.h>

namespace settings
{
namespace
{
bool isIndexedKey (const juce::String& key, const juce::String& prefix, const juce::String& suffix)
{
    if (!key.startsWith (prefix) || !key.endsWith (suffix))
        return false;
    const auto middle = key.substring (prefix.length(), key.length() - suffix.length());
    return middle.isNotEmpty() && middle.containsOnly ("0123456789");
}
} // namespace

bool isImportProtectedKey (const juce::String& key)
{
    // Code: plug-ins and the encoder. Places: folders, files and images on disk. Secrets: keys
    // of outside services.
    static const juce::StringArray exact{ "knownPlugins", "klipyApiKey", "recordDir", "browserDir",
                                          "library.sourceFolders" };
    if (exact.contains (key))
        return true;
    if (key.startsWith ("streaming."))
        return true;
    if (isIndexedKey (key, "fx", ".pluginId") || isIndexedKey (key, "fx", ".pluginState"))
        return true;
    if (isIndexedKey (key, "jogBg", {}))
        return true;
    if (isIndexedKey (key, "session.deck", ".file"))
        return true;
    return key.startsWith ("padDeck") && key.contains ("Src_");
}

namespace
{
SettingsImport filtered (const SettingsFileContents& contents)
{
    SettingsImport result;
    result.status = contents.status;
    if (!result.usable())
        return result;
    for (auto& [key, value] : contents.values)
    {
        if (isImportProtectedKey (key))
            result.keptKeys.add (key);
        else
            result.values[key] = value;
    }
    return result;
}
} // namespace

SettingsImport readSettingsImportText (const juce::String& text)
{
    return filtered (readSettingsText (text));
}

SettingsImport readSettingsImport (const juce::File& file)
{
    return filtered (readSettingsFile (file));
}

juce::String withoutUserInfo (const juce::String& url)
{
    const int scheme = url.indexOf ("://");
    if (scheme < 0)
        return url;
    const int hostStart = scheme + 3;
    int hostEnd = url.indexOfAnyOf ("/?#", hostStart);
    if (hostEnd < 0)
        hostEnd = url.length();
    const int at = url.substring (hostStart, hostEnd).lastIndexOfChar ('@');
    if (at < 0)
        return url;
    return url.substring (0, hostStart) + url.substring (hostStart + at + 1);
}

std::map<juce::String, juce::String> exportableValues (const juce::StringPairArray& values)
{
    static const juce::StringArray secrets{ "streaming.streamKey", "klipyApiKey" };
    std::map<juce::String, juce::String> out;
    for (int i = 0; i < values.size(); ++i)
    {
        const auto key = values.getAllKeys()[i];
        if (secrets.contains (key))
            continue;
        const auto value = values.getAllValues()[i];
        out[key] = key == "streaming.serverUrl" ? withoutUserInfo (value) : value;
    }
    return out;
}

bool writeSettingsExport (const juce::StringPairArray& values, const juce::File& target)
{
    const auto exported = exportableValues (values);
    // Values that are XML themselves are kept as elements, as the settings file keeps them.
    SettingsDocument doc ((int)exported.size());
    for (auto& [key, value] : exported)
        doc.add (key, value);
    // writeTo goes through a temporary file beside the target.
    return doc.xml().writeTo (target);
}
namespace
{
enum class RefusalReason
{
    prefix,
    fifo,
    device,
    socket,
    folder,
    tooLarge,
    tooManyKeys,
    tooDeep,
    tooManyElements,
    tooCostly,
    unreadable
};

struct RefusalText
{
    const char* text;
    RefusalReason reason;
};

// %1 is the limit that was passed.
// list_tr_texts: table
constexpr RefusalText refusalTexts[] = {
    { "Keine gültige Einstellungsdatei, nichts importiert: ", RefusalReason::prefix },
    { "keine normale Datei, sondern ein FIFO", RefusalReason::fifo },
    { "keine normale Datei, sondern ein Gerät", RefusalReason::device },
    { "keine normale Datei, sondern ein Socket", RefusalReason::socket },
    { "keine normale Datei, sondern ein Ordner", RefusalReason::folder },
    { "größer als %1 MB", RefusalReason::tooLarge },
    { "mehr als %1 Schlüssel", RefusalReason::tooManyKeys },
    { "tiefer als %1 Ebenen verschachtelt", RefusalReason::tooDeep },
    { "mehr als %1 Elemente", RefusalReason::tooManyElements },
    { "ein Wert wäre zu aufwendig zu lesen (zu viele oder zu große Entitäten)", RefusalReason::tooCostly },
    { "kein lesbares Einstellungsformat", RefusalReason::unreadable },
};

juce::String refusalText (RefusalReason reason, int limit = 0)
{
    for (const auto& r : refusalTexts)
        if (r.reason == reason)
            return Localisation::instance()
                .translate (juce::String::fromUTF8 (r.text))
                .replace ("%1", juce::String (limit));
    return {};
}
} // namespace

juce::String settingsImportRefusal (const juce::File& file, SettingsFileContents::Status status)
{
    using Status = SettingsFileContents::Status;
    juce::String reason;
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG (info.st_mode))
        reason = refusalText (S_ISFIFO (info.st_mode)                            ? RefusalReason::fifo
                              : S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode) ? RefusalReason::device
                              : S_ISSOCK (info.st_mode)                          ? RefusalReason::socket
                                                                                 : RefusalReason::folder);
    else
        switch (status)
        {
        case Status::tooLarge:
            reason = refusalText (RefusalReason::tooLarge, (int)(maxSettingsFileBytes / (1024 * 1024)));
            break;
        case Status::tooManyKeys:
            reason = refusalText (RefusalReason::tooManyKeys, maxSettingsKeys);
            break;
        case Status::tooDeep:
            reason = refusalText (RefusalReason::tooDeep, maxXmlNestingDepth);
            break;
        case Status::tooManyElements:
            reason = refusalText (RefusalReason::tooManyElements, maxXmlElements);
            break;
        case Status::tooCostly:
            reason = refusalText (RefusalReason::tooCostly);
            break;
        case Status::unreadable:
        case Status::missing:
        case Status::ok:
            reason = refusalText (RefusalReason::unreadable);
            break;
        }
    return refusalText (RefusalReason::prefix) + reason;
}
} // namespace settings
