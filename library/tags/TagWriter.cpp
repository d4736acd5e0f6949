#include "library/tags/TagWriter.h"

#include "audiofile/AudioFileAccess.h"
#include "core/ErrorReason.h"
#include "library/tags/CheckedFileStream.h"
#include "library/tags/OggCommentNames.h"
#include "library/tags/TagBlocks.h"
#include "library/tags/TagCopy.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TagWriter
{
namespace
{
// This TagLib keeps the key of MP4 files only as the freeform atom that newer ones map.
constexpr const char* mp4KeyAtom = "----:com.apple.iTunes:initialkey";
// Why a save failed, German for the translator (the caller translates; the log keeps German).
struct Reason
{
    const char* text;
    Outcome outcome;
};
// list_tr_texts: table
// Each text on one line, as the translation tables list it.
// clang-format off
constexpr Reason reasons[] = {
    { "Die Datei wurde nicht gefunden.", Outcome::notFound },
    { "Dieses Dateiformat kann die Tags nicht speichern.", Outcome::unsupported },
    { "Die Größenangaben in der Datei sind beschädigt; die Tags werden nicht geschrieben, damit die Datei nicht weiter beschädigt wird.",
      Outcome::damaged },
    { "Die Datei oder ihr Ordner ist schreibgeschützt.", Outcome::readOnly },
    { "Auf dem Datenträger ist nicht genug Platz frei.", Outcome::noSpace },
    { "Die Datei gehört einem anderen Benutzer und kann nicht mit gleichem Besitzer ersetzt werden.",
      Outcome::ownerNotKept },
    { "Die Datei wurde während des Speicherns verschoben, umbenannt oder ersetzt.", Outcome::moved },
    { "Die Datei wurde während des Speicherns von einem anderen Programm geändert; die Tags wurden nicht gespeichert.",
      Outcome::changedMeanwhile },
    { "Die Datei hat weitere Namen (harte Links), die die alten Tags behalten würden.", Outcome::linked },
    { "Die Datei konnte nicht geschrieben werden.", Outcome::failed },
    { "Die Bibliothek wird nur gelesen: Bearbeitungen werden nicht gespeichert.", Outcome::libraryReadOnly },
    { "Diese Bibliothek wurde mit einer neueren Version von Kelvo Pro angelegt. Sie wird nur gelesen: Bearbeitungen werden nicht gespeichert.",
      Outcome::libraryOfNewerVersion },
};
// clang-format on

// A copy's name has a random part; taken names are tried again a few times.
constexpr int copyNameAttempts = 8;
// Values a tag holds several times are shown and kept as one text.
constexpr const char* multipleValueSeparator = "; ";

// Vorbis comments keep the comment as DESCRIPTION in many files (FFmpeg writes it so, and
// readers show it as the comment); such a file's comment is edited there.
const char* propertyKeyOf (const TagField& field, const TagLib::File& file,
                           const TagLib::PropertyMap& properties)
{
    const bool vorbisComments = dynamic_cast<const TagLib::FLAC::File*> (&file) != nullptr ||
                                dynamic_cast<const TagLib::Ogg::File*> (&file) != nullptr;
    if (vorbisComments && field.value == &TagEdit::comment && !properties.contains ("COMMENT") &&
        properties.contains ("DESCRIPTION"))
        return "DESCRIPTION";
    return field.propertyKey;
}

TagLib::String toTagLib (const juce::String& text)
{
    return TagLib::String (text.toRawUTF8(), TagLib::String::UTF8);
}

juce::String fromTagLib (const TagLib::StringList& values)
{
    return juce::String::fromUTF8 (values.toString (multipleValueSeparator).toCString (true));
}

Outcome outcomeOf (int error)
{
    switch (kelvo::errorKind (error))
    {
    case kelvo::ErrorKind::none:
        return Outcome::saved;
    case kelvo::ErrorKind::noSpace:
        return Outcome::noSpace;
    case kelvo::ErrorKind::readOnly:
        return Outcome::readOnly;
    case kelvo::ErrorKind::notFound:
        return Outcome::notFound;
    case kelvo::ErrorKind::changed:
        return Outcome::moved;
    case kelvo::ErrorKind::ioError:
    case kelvo::ErrorKind::nameTooLong:
    case kelvo::ErrorKind::other:
        break;
    }
    return Outcome::failed;
}

// What the file had before the edit, so that the save writes the same kinds of tag.
struct TagLayout
{
    bool hasId3v1 = false, hasId3v2 = false, hasApe = false, hasInfo = false;
    TagLib::ID3v2::Version id3v2Version = TagLib::ID3v2::v4;
};

TagLib::ID3v2::Version versionOf (bool present, const TagLib::ID3v2::Tag* tag)
{
    if (present && tag != nullptr && tag->header()->majorVersion() == 3)
        return TagLib::ID3v2::v3;
    return TagLib::ID3v2::v4;
}

TagLayout layoutOf (TagLib::File& file)
{
    TagLayout layout;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (&file))
    {
        layout.hasId3v1 = mpeg->hasID3v1Tag();
        layout.hasId3v2 = mpeg->hasID3v2Tag();
        layout.hasApe = mpeg->hasAPETag();
        layout.id3v2Version = versionOf (layout.hasId3v2, mpeg->ID3v2Tag());
    }
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
    {
        layout.hasId3v2 = wav->hasID3v2Tag();
        layout.hasInfo = wav->hasInfoTag();
        layout.id3v2Version = versionOf (layout.hasId3v2, wav->ID3v2Tag());
    }
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
    {
        layout.hasId3v2 = aiff->hasID3v2Tag();
        layout.id3v2Version = versionOf (layout.hasId3v2, aiff->tag());
    }
    return layout;
}

bool save (TagLib::File& file, const TagLayout& layout, const TagEdit& edit)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (&file))
    {
        // The edit lives in the ID3v2 tag; an ID3v1 or APE tag stays only where it was (TagLib's
        // own save adds an ID3v1 tag and writes ID3v2.4 over a v2.3 tag).
        int tags = TagLib::MPEG::File::ID3v2;
        if (layout.hasId3v1)
            tags |= TagLib::MPEG::File::ID3v1;
        if (layout.hasApe)
            tags |= TagLib::MPEG::File::APE;
        return mpeg->save (tags, TagLib::File::StripOthers, layout.id3v2Version,
                           TagLib::File::DoNotDuplicate);
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
    {
        using Wav = TagLib::RIFF::WAV::File;
        if (!layout.hasInfo && !layout.hasId3v2)
            return wav->save (Wav::AllTags, TagLib::File::StripOthers, layout.id3v2Version);
        // INFO cannot hold a key: a key the user sets goes into an ID3v2 chunk.
        int tags = layout.hasInfo ? Wav::Info : Wav::NoTags;
        if (layout.hasId3v2 || (edit.key && edit.key->isNotEmpty()))
            tags |= Wav::ID3v2;
        return wav->save ((Wav::TagTypes)tags, TagLib::File::StripOthers, layout.id3v2Version);
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (&file))
        return aiff->save (layout.id3v2Version);
    return file.save();
}

// Applies the edit to the file TagLib opened; false when the format cannot hold a value.
bool apply (TagLib::File& file, const TagEdit& edit)
{
    auto properties = file.properties();
    const auto original = properties;
    for (const auto& field : tagFields)
    {
        const auto& value = edit.*field.value;
        if (!value)
            continue;
        const auto* key = propertyKeyOf (field, file, original);
        if (value->isEmpty())
            properties.erase (key);
        else
            properties.replace (key, TagLib::StringList (toTagLib (*value)));
    }
    auto rejected = file.setProperties (properties);

    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file); mp4 != nullptr && mp4->tag() != nullptr)
    {
        if (edit.key)
        {
            if (edit.key->isEmpty())
                mp4->tag()->removeItem (mp4KeyAtom);
            else
                mp4->tag()->setItem (mp4KeyAtom,
                                     TagLib::MP4::Item (TagLib::StringList (toTagLib (*edit.key))));
        }
        rejected.erase ("INITIALKEY");
    }

    for (const auto& field : tagFields)
        if (const auto& value = edit.*field.value;
            value && value->isNotEmpty() && rejected.contains (propertyKeyOf (field, file, original)))
            return false;
    return true;
}

// MP3, FLAC, WAV and AIFF are edited block by block, keeping what the edit does not touch;
// notHandled leaves the file to TagLib's save.
TagBlocks::Result editBlocks (TagLib::IOStream& stream, TagLib::File& file, const TagEdit& edit)
{
    if (dynamic_cast<TagLib::MPEG::File*> (&file) != nullptr)
        return TagBlocks::edit (stream, TagBlocks::Container::mpeg, edit);
    if (dynamic_cast<TagLib::FLAC::File*> (&file) != nullptr)
        return TagBlocks::edit (stream, TagBlocks::Container::flac, edit);
    if (dynamic_cast<TagLib::RIFF::WAV::File*> (&file) != nullptr)
        return TagBlocks::edit (stream, TagBlocks::Container::wav, edit);
    if (dynamic_cast<TagLib::RIFF::AIFF::File*> (&file) != nullptr)
        return TagBlocks::edit (stream, TagBlocks::Container::aiff, edit);
    return TagBlocks::Result::notHandled;
}

std::mutex stageHookLock;
std::function<void (Stage, const juce::File&)> stageHook;

void reachStage (Stage stage, const juce::File& copy)
{
    std::function<void (Stage, const juce::File&)> hook;
    {
        const std::lock_guard<std::mutex> guard (stageHookLock);
        hook = stageHook;
    }
    if (hook != nullptr)
        hook (stage, copy);
}

// Edits the copy in place; it still has the file's bytes, and gets its owner and mode here.
Outcome editCopy (const juce::File& copy, const juce::File& original, const struct stat& originalInfo,
                  const TagEdit& edit, const CopyNote& noteCopy)
{
    const int fd = ::open (copy.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return outcomeOf (errno);

    auto outcome = Outcome::saved;
    CheckedFileStream stream (fd, original.getFullPathName().toStdString(),
                              TagCopy::markerFor (copy.getFileName()));
    {
        TagLib::FileRef ref (&stream, true, TagLib::AudioProperties::Average);
        if (stream.error() != 0)
            outcome = outcomeOf (stream.error());
        else if (ref.isNull() || ref.file() == nullptr || !ref.file()->isValid())
            outcome = Outcome::unsupported;
        else if (const auto blocks = editBlocks (stream, *ref.file(), edit);
                 blocks != TagBlocks::Result::notHandled)
        {
            if (stream.error() != 0)
                outcome = outcomeOf (stream.error());
            else if (blocks == TagBlocks::Result::unsupported)
                outcome = Outcome::unsupported;
            else if (blocks == TagBlocks::Result::damaged)
                outcome = Outcome::damaged;
            else if (blocks != TagBlocks::Result::edited)
                outcome = Outcome::failed;
        }
        else
        {
            const auto layout = layoutOf (*ref.file());
            const bool asf = dynamic_cast<TagLib::ASF::File*> (ref.file()) != nullptr;
            const auto asfTexts = asf ? TagBlocks::asfTextLengths (stream) : TagBlocks::AsfTextLengths{};
            const bool ogg = dynamic_cast<TagLib::Ogg::File*> (ref.file()) != nullptr;
            const auto oggNames = ogg ? OggCommentNames::read (stream) : std::vector<std::string>{};
            if (!apply (*ref.file(), edit))
                outcome = Outcome::unsupported;
            else if (const bool saved = save (*ref.file(), layout, edit); stream.error() != 0)
                outcome = outcomeOf (stream.error());
            else if (!saved)
                outcome = Outcome::failed;
            else if (asf)
                TagBlocks::restoreAbsentTexts (stream, asfTexts);
            else if (ogg)
                OggCommentNames::restoreNames (stream, oggNames);
            if (outcome == Outcome::saved && stream.error() != 0)
                outcome = outcomeOf (stream.error());
        }
    }

    if (outcome == Outcome::saved)
        reachStage (Stage::edited, copy);
    // The bulk goes to the disk while the copy still carries its marker; only the last step,
    // cutting the marker off, and the owner and mode then follow.
    if (outcome == Outcome::saved && ::fsync (fd) != 0)
        outcome = outcomeOf (errno);
    if (outcome == Outcome::saved && noteCopy != nullptr)
        noteCopy (copy);
    if (outcome == Outcome::saved && stream.finish() != 0)
        outcome = outcomeOf (stream.error());
    if (outcome == Outcome::saved)
        reachStage (Stage::unmarked, copy);
    // Ownership first: a change of owner clears the set-id bits that the mode then restores.
    if (outcome == Outcome::saved &&
        (originalInfo.st_uid != ::geteuid() || originalInfo.st_gid != ::getegid()) &&
        ::fchown (fd, originalInfo.st_uid, originalInfo.st_gid) != 0)
        outcome = Outcome::ownerNotKept;
    if (outcome == Outcome::saved && ::fchmod (fd, originalInfo.st_mode & 07777) != 0)
        outcome = outcomeOf (errno);
    if (outcome == Outcome::saved && ::fsync (fd) != 0)
        outcome = outcomeOf (errno);
    if (::close (fd) != 0 && outcome == Outcome::saved)
        outcome = outcomeOf (errno);
    return outcome;
}

bool sameFile (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTime (const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file as it was copied: a change in place (another program writing into it) moves its size,
// its modification time or its change time. A rename changes only the change time, so the look
// after the exchange leaves that out.
bool unchanged (const struct stat& now, const struct stat& copied, bool withChangeTime)
{
    return now.st_size == copied.st_size && sameTime (now.st_mtim, copied.st_mtim) &&
           (!withChangeTime || sameTime (now.st_ctim, copied.st_ctim));
}

// Puts the edited copy in the file's place when the path still names the file that was copied, as
// it was copied: after a move or rename meanwhile (the library panel's, or another program's) the
// copy would otherwise come back under the old name as a second file, and the moved one keep its
// old tags; after a change in place the copy would undo it. The exchange makes the look and the
// replacement one step; on a file system without it, the path is looked at just before the
// rename. copyIsOurs turns false when the copy's name was left holding another file.
Outcome replaceWithCopy (const juce::File& copy, const juce::File& target, const struct stat& copied,
                         Links links, bool& copyIsOurs)
{
    const auto from = copy.getFullPathName(), to = target.getFullPathName();
    auto refused = [links] (const struct stat& now)
    { return now.st_nlink > 1 && links == Links::keep ? Outcome::linked : Outcome::saved; };

    struct stat before
    {
    };
    if (::stat (to.toRawUTF8(), &before) != 0 || !sameFile (before, copied))
        return Outcome::moved;
    // A further name given meanwhile changes the change time too; it is refused as such.
    if (const auto outcome = refused (before); outcome != Outcome::saved)
        return outcome;
    if (!unchanged (before, copied, true))
        return Outcome::changedMeanwhile;

    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE) == 0)
    {
        struct stat swapped
        {
        };
        const bool same = ::stat (from.toRawUTF8(), &swapped) == 0 && sameFile (swapped, copied);
        const auto outcome = !same                                 ? Outcome::moved
                             : refused (swapped) != Outcome::saved ? refused (swapped)
                             : !unchanged (swapped, copied, false) ? Outcome::changedMeanwhile
                                                                   : Outcome::saved;
        if (outcome == Outcome::saved)
        {
            reachStage (Stage::exchanged, copy);
            ::unlink (from.toRawUTF8()); // the file's old self, now under the copy's name
            return outcome;
        }
        // Everything goes back where it was.
        if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE) != 0)
        {
            copyIsOurs = false;
            return Outcome::failed;
        }
        return outcome;
    }
    if (errno == ENOENT)
        return copy.existsAsFile() ? Outcome::moved : Outcome::failed;
    if (errno != EINVAL && errno != ENOSYS)
        return outcomeOf (errno);

    struct stat now
    {
    };
    if (::stat (to.toRawUTF8(), &now) != 0 || !sameFile (now, copied))
        return Outcome::moved;
    if (const auto outcome = refused (now); outcome != Outcome::saved)
        return outcome;
    if (!unchanged (now, copied, true))
        return Outcome::changedMeanwhile;
    return ::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 ? Outcome::saved : outcomeOf (errno);
}

// The property maps of the file's tag blocks, the main block first.
std::vector<TagLib::PropertyMap> blockProperties (TagLib::File& file)
{
    std::vector<TagLib::PropertyMap> maps;
    // By the tag's own type: this TagLib's Tag::properties() is not virtual, and the base's
    // gives only the basic fields.
    auto add = [&maps] (const auto* tag)
    {
        if (tag != nullptr)
            maps.push_back (tag->properties());
    };
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (&file))
    {
        add (mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
        add (mpeg->hasAPETag() ? mpeg->APETag() : nullptr);
        add (mpeg->hasID3v1Tag() ? mpeg->ID3v1Tag() : nullptr);
    }
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (&file))
    {
        add (wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
        add (wav->hasInfoTag() ? wav->InfoTag() : nullptr);
    }
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (&file))
    {
        add (flac->hasXiphComment() ? flac->xiphComment() : nullptr);
        add (flac->hasID3v2Tag() ? flac->ID3v2Tag() : nullptr);
        add (flac->hasID3v1Tag() ? flac->ID3v1Tag() : nullptr);
    }
    else
        maps.push_back (file.properties());
    return maps;
}

// The file a link points to: the copy goes beside it and replaces it, the link stays a link.
juce::File resolveLinks (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file;
    return juce::File (juce::String::fromUTF8 (resolved));
}
} // namespace

std::optional<TagEdit> readTags (const juce::File& file)
{
    // TagLib would block on a FIFO under the name.
    if (file.getFullPathName().isEmpty() || !audiofile::isRegularFile (file))
        return std::nullopt;

    TagLib::FileStream stream (file.getFullPathName().toRawUTF8(), true);
    if (!stream.isOpen())
        return std::nullopt;
    TagLib::FileRef ref (&stream, false);
    if (ref.isNull() || ref.file() == nullptr || !ref.file()->isValid())
        return std::nullopt;

    TagEdit values;
    // Each value from the first block that holds it: the blocks of one file may each hold some.
    for (const auto& properties : blockProperties (*ref.file()))
        for (const auto& field : tagFields)
            if (const auto found = properties.find (propertyKeyOf (field, *ref.file(), properties));
                !(values.*field.value) && found != properties.end() && !found->second.isEmpty())
                values.*field.value = fromTagLib (found->second);

    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (ref.file()); mp4 != nullptr && mp4->tag() != nullptr)
        if (const auto item = mp4->tag()->item (mp4KeyAtom); item.isValid() && !item.toStringList().isEmpty())
            values.key = fromTagLib (item.toStringList());
    return values;
}

Outcome writeTags (const juce::File& file, const TagEdit& edit, Links links, const CopyNote& noteCopy)
{
    if (file.getFullPathName().isEmpty() || !audiofile::isRegularFile (file))
        return Outcome::notFound;
    if (edit.isEmpty())
        return Outcome::saved;

    const auto target = resolveLinks (file);
    struct stat info
    {
    };
    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return outcomeOf (errno);
    // A file without any write permission is protected also from a user who could replace it
    // anyway (its folder's owner, or root).
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
        return Outcome::readOnly;
    if (info.st_nlink > 1 && links == Links::keep)
        return Outcome::linked;

    juce::File copy;
    int error = EEXIST;
    for (int attempt = 0; attempt < copyNameAttempts && error == EEXIST; ++attempt)
    {
        copy = TagCopy::nameFor (target);
        error = TagCopy::create (target, info, copy, [&copy] { reachStage (Stage::copying, copy); });
    }
    if (error != 0)
    {
        // A file that another program wrote into while it was copied gives no faithful copy.
        struct stat now
        {
        };
        if (::stat (target.getFullPathName().toRawUTF8(), &now) == 0 && sameFile (now, info) &&
            !unchanged (now, info, true))
            return Outcome::changedMeanwhile;
        return outcomeOf (error);
    }

    auto outcome = editCopy (copy, target, info, edit, noteCopy);
    bool copyIsOurs = true;
    if (outcome == Outcome::saved)
        outcome = replaceWithCopy (copy, target, info, links, copyIsOurs);
    if (outcome != Outcome::saved)
    {
        if (copyIsOurs)
            copy.deleteFile();
        return outcome;
    }

    // The rename itself reaches the disk with the folder.
    if (const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    return Outcome::saved;
}

int otherNames (const juce::File& file)
{
    struct stat info
    {
    };
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0 ||
        !S_ISREG (info.st_mode))
        return 0;
    return (int)info.st_nlink - 1;
}

juce::File copyFolderOf (const juce::File& file)
{
    return resolveLinks (file).getParentDirectory();
}

void setStageHook (std::function<void (Stage, const juce::File& copy)> hook)
{
    const std::lock_guard<std::mutex> guard (stageHookLock);
    stageHook = std::move (hook);
}

bool writeTags (const juce::File& file, const juce::String& title, const juce::String& artist,
                const juce::String& album, const juce::String& genre, const juce::String& comment,
                const juce::String& key)
{
    return writeTags (file, TagEdit::allOf (title, artist, album, genre, comment, key)) == Outcome::saved;
}

juce::String describe (Outcome outcome)
{
    for (const auto& reason : reasons)
        if (reason.outcome == outcome)
            return juce::String::fromUTF8 (reason.text);
    return {};
}
} // namespace TagWriter
