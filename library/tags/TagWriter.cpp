#include "library/tags/TagWriter.h"

#include "audiofile/AudioFileAccess.h"

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

namespace TagWriter
{
bool writeTags (const juce::File& file, const juce::String& title, const juce::String& artist,
                const juce::String& album, const juce::String& genre, const juce::String& comment,
                const juce::String& key)
{
    // TagLib opens the path read-write and reads it: a FIFO would block the library thread.
    if (file.getFullPathName().isEmpty() || !audiofile::isRegularFile (file))
        return false;

    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || ref.file() == nullptr)
        return false;

    const std::pair<const char*, const juce::String*> rows[] = {
        { "TITLE", &title }, { "ARTIST", &artist },   { "ALBUM", &album },
        { "GENRE", &genre }, { "COMMENT", &comment }, { "INITIALKEY", &key }
    };

    auto properties = ref.file()->properties();
    for (const auto& [name, value] : rows)
    {
        if (value->isEmpty())
            properties.erase (name);
        else
            properties.replace (
                name, TagLib::StringList (TagLib::String (value->toRawUTF8(), TagLib::String::UTF8)));
    }

    // What the format cannot hold comes back here; a value the user typed that is not in the
    // file is a failed write, not a saved one.
    auto rejected = ref.file()->setProperties (properties);

    // This TagLib keeps the key of MP4 files only as the freeform atom that newer ones map.
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (ref.file()); mp4 != nullptr && mp4->tag() != nullptr)
    {
        constexpr const char* mp4KeyAtom = "----:com.apple.iTunes:initialkey";
        if (key.isEmpty())
            mp4->tag()->removeItem (mp4KeyAtom);
        else
            mp4->tag()->setItem (mp4KeyAtom, TagLib::MP4::Item (TagLib::StringList (
                                                 TagLib::String (key.toRawUTF8(), TagLib::String::UTF8))));
        rejected.erase ("INITIALKEY");
    }

    bool allStored = true;
    for (const auto& [name, value] : rows)
        if (value->isNotEmpty() && rejected.contains (name))
            allStored = false;

    const bool saved = !ref.file()->readOnly() && ref.file()->save();
    return saved && allStored;
}
} // namespace TagWriter
