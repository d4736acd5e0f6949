/*
 * Converts the metadata of a visual to and from JSON. Writing stores each time twice, as
 * milliseconds and as ISO text; reading prefers the number. Fields with a meaningful default are
 * replaced only when the file holds a usable value, and list limits are reported through the
 * VarReader.
 */
#include "vfx/engine/repository/ScriptInfo.h"
#include "vfx/engine/io/VfxFiles.h"

namespace vfx
{
namespace
{
// Written to the file but not looked at by fromVar(), so raising it changes nothing about how
// files are read.
constexpr int studioSchemaVersion = 1;
constexpr int jsonDecimalPlaces = 15;

juce::var arrayOf (const juce::StringArray& strings)
{
    juce::Array<juce::var> list;
    for (const auto& s : strings)
        list.add (s);
    return list;
}

// Appends to the destination and counts what it already holds. At the cap it stops, keeping the
// entries read so far, while the reader passes the failure on. A value that is no array adds
// nothing.
void readStrings (const juce::var& value, juce::StringArray& destination, VarReader& reader)
{
    if (const auto* list = value.getArray())
        for (const auto& element : *list)
        {
            if (!reader.withinCap ((std::size_t)destination.size() + 1, ScriptInfo::maxListEntries))
                return;
            destination.add (element.toString());
        }
}

// A number wins over the ISO text, even when it is 0, so editing only the ISO field of a file that
// has both changes nothing. A number stored as a string does not count as one and leads to the ISO
// field. With neither present the time is 0.
juce::int64 readTime (const juce::DynamicObject& o, const char* key, const char* isoKey, VarReader& reader)
{
    const auto value = o.getProperty (key);
    if (value.isInt() || value.isInt64() || value.isDouble())
        return reader.toInt64 (value);
    if (hasValue (o, isoKey))
        return juce::Time::fromISO8601 (o.getProperty (isoKey).toString()).toMilliseconds();
    return 0;
}
} // namespace

// The true asks for the divider characters. JUCE formats in local time with its offset, so the
// text depends on the machine's time zone while the instant stays the same.
juce::String isoTimeText (juce::int64 millisecondsSince1970)
{
    return juce::Time (millisecondsSince1970).toISO8601 (true);
}

juce::var ScriptInfo::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schemaVersion", studioSchemaVersion);
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("scriptType", scriptType);
    o->setProperty ("categoryPath", arrayOf (categoryPath));
    o->setProperty ("tags", arrayOf (tags));
    o->setProperty ("author", author);
    o->setProperty ("license", license);
    o->setProperty ("favorite", favorite);
    o->setProperty ("builtIn", builtIn);
    o->setProperty ("readOnly", readOnly);
    o->setProperty ("createdAt", createdAt);
    o->setProperty ("modifiedAt", modifiedAt);
    o->setProperty ("createdAtIso", isoTimeText (createdAt));
    o->setProperty ("modifiedAtIso", isoTimeText (modifiedAt));
    o->setProperty ("revision", revision);
    o->setProperty ("defaultPresetId", defaultPresetId);
    o->setProperty ("thumbnail", thumbnail);
    return juce::var (o);
}

juce::String ScriptInfo::toJsonText() const
{
    return files::unescapeNonAscii (juce::JSON::toString (toVar(), true, jsonDecimalPlaces));
}

// Limit failures are lost with the local reader; use the other overload where they matter.
ScriptInfo ScriptInfo::fromVar (const juce::var& value)
{
    VarReader reader;
    return fromVar (value, reader);
}

ScriptInfo ScriptInfo::fromVar (const juce::var& value, VarReader& reader)
{
    ScriptInfo info;
    auto* o = value.getDynamicObject();
    if (o == nullptr)
        return info;
    info.id = o->getProperty ("id").toString();
    info.name = o->getProperty ("name").toString();
    info.author = o->getProperty ("author").toString();
    info.license = o->getProperty ("license").toString();
    info.defaultPresetId = o->getProperty ("defaultPresetId").toString();
    // Without this test a missing key would overwrite the initial type with empty text.
    if (hasValue (*o, "scriptType"))
        info.scriptType = o->getProperty ("scriptType").toString();
    readStrings (o->getProperty ("categoryPath"), info.categoryPath, reader);
    readStrings (o->getProperty ("tags"), info.tags, reader);
    info.favorite = reader.toBool (o->getProperty ("favorite"));
    info.builtIn = reader.toBool (o->getProperty ("builtIn"));
    info.readOnly = reader.toBool (o->getProperty ("readOnly"));
    info.createdAt = readTime (*o, "createdAt", "createdAtIso", reader);
    info.modifiedAt = readTime (*o, "modifiedAt", "modifiedAtIso", reader);
    // Revisions start at 1: a stored 0 or -3 is raised to 1, and a missing key leaves the initial
    // value.
    if (hasValue (*o, "revision"))
        info.revision = juce::jmax (1, reader.toInt (o->getProperty ("revision")));
    // The thumbnail names a file in the visual's folder (packages carry it): a path that would
    // leave the folder keeps the default name.
    if (const auto thumbnail = o->getProperty ("thumbnail").toString(); files::isPlainFileName (thumbnail))
        info.thumbnail = thumbnail;
    return info;
}
} // namespace vfx
