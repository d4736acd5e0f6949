/*
 * Turns the state of a file into a refusal made of a fixed German text and an optional detail. The
 * factories pick a Reason, and refusal looks its text up in one table, so the same text serves as
 * translation key, log text and value to compare. ofUnplayable runs from the cheap checks to the
 * costly ones: kind of file, size, opening, and last the FFmpeg diagnosis.
 */
#include "library/ImportRefusal.h"

#include "audiofile/AudioFileAccess.h"
#include "audiofile/FfmpegAudioFormat.h"
#include "settings/Localisation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
enum class Reason
{
    missing,
    name,
    extension,
    fifo,
    device,
    socket,
    folder,
    empty,
    notRecognised,
    noAudioStream,
    noDecoder,
    damaged,
    unplayable,
    notTaken,
    noPermission
};

// The texts that take a detail end in a space or a colon and a space, since the detail is appended
// without a separator.
struct ReasonText
{
    const char* text;
    Reason reason;
};

// list_tr_texts: table
constexpr ReasonText reasonTexts[] = {
    { "Datei nicht gefunden", Reason::missing },
    { "Name ist kein lesbarer Text", Reason::name },
    { "kein Audioformat (Dateiendung)", Reason::extension },
    { "keine normale Datei, sondern ein FIFO", Reason::fifo },
    { "keine normale Datei, sondern ein Gerät", Reason::device },
    { "keine normale Datei, sondern ein Socket", Reason::socket },
    { "keine normale Datei, sondern ein Ordner", Reason::folder },
    { "Die Datei enthält keine Audiodaten.", Reason::empty },
    { "keine Audiodatei (Inhalt nicht erkannt)", Reason::notRecognised },
    { "enthält keine Tonspur", Reason::noAudioStream },
    { "kein Decoder für den Codec ", Reason::noDecoder },
    { "beschädigt ab Byte ", Reason::damaged },
    { "Format wird nicht unterstützt oder die Datei ist beschädigt.", Reason::unplayable },
    { "die Bibliothek hat den Track nicht aufgenommen: ", Reason::notTaken },
    { "Lesen verweigert (keine Leseberechtigung)", Reason::noPermission },
};

// A reason without a row in the table would give an empty text, which callers read as "nothing to
// refuse", so a new Reason needs its row too.
juce::String textOf (Reason reason)
{
    for (const auto& r : reasonTexts)
        if (r.reason == reason)
            return juce::String::fromUTF8 (r.text);
    return {};
}

ImportRefusal refusal (Reason reason, const juce::String& detail = {})
{
    return { textOf (reason), detail };
}
} // namespace

juce::String ImportRefusal::text() const
{
    // Only the reason goes through the translator, because a text with a varying detail would
    // match no key: "beschädigt ab Byte " is looked up and "4096" is added afterwards.
    return Localisation::instance().translate (reason) + detail;
}

ImportRefusal ImportRefusal::missing()
{
    return refusal (Reason::missing);
}

ImportRefusal ImportRefusal::unreadableName()
{
    return refusal (Reason::name);
}

ImportRefusal ImportRefusal::notAudioExtension()
{
    return refusal (Reason::extension);
}

ImportRefusal ImportRefusal::ofSpecialFile (const juce::File& file)
{
    struct stat info
    {
    };
    // stat follows links, so a link to a FIFO is reported as a FIFO and a dangling link as
    // missing.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return missing();
    if (S_ISFIFO (info.st_mode))
        return refusal (Reason::fifo);
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return refusal (Reason::device);
    if (S_ISSOCK (info.st_mode))
        return refusal (Reason::socket);
    if (S_ISDIR (info.st_mode))
        return refusal (Reason::folder);
    return {};
}

ImportRefusal ImportRefusal::notTaken (const juce::String& databaseError)
{
    return refusal (Reason::notTaken, databaseError);
}

ImportRefusal ImportRefusal::ofUnplayable (const juce::File& file)
{
    // Comes before any opening, since a plain open of a FIFO for reading waits for a writer. A
    // missing file also ends here, as its reason is not empty.
    if (auto special = ofSpecialFile (file); special.reason.isNotEmpty())
        return special;
    if (file.getSize() == 0)
        return refusal (Reason::empty);
    auto stream = audiofile::openRegularFile (file);
    if (stream == nullptr)
    {
        // The open's own answer: the user may not read the file.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // errno is read only after a failed open, and before any other call could change it.
        // Failures other than EACCES get the general text.
        const bool refused = fd < 0 && errno == EACCES;
        if (fd >= 0)
            ::close (fd);
        return refusal (refused ? Reason::noPermission : Reason::unplayable);
    }

    using Kind = FfmpegAudioFormat::Diagnosis::Kind;
    const auto diagnosis = FfmpegAudioFormat::diagnose (*stream);
    switch (diagnosis.kind)
    {
    case Kind::notRecognised:
        return refusal (Reason::notRecognised);
    case Kind::noAudioStream:
        return refusal (Reason::noAudioStream);
    case Kind::noDecoder:
        return refusal (Reason::noDecoder, diagnosis.codec);
    case Kind::damaged:
        return refusal (Reason::damaged, juce::String (diagnosis.byteOffset));
    case Kind::empty:
        return refusal (Reason::empty);
    // FFmpeg finds nothing wrong, yet this method is asked only about files that no reader plays,
    // so the general reason below has to do.
    case Kind::playable:
        break;
    }
    return refusal (Reason::unplayable);
}

namespace importrefusal
{
juce::String specialKindOf (const juce::File& file)
{
    const auto special = ImportRefusal::ofSpecialFile (file);
    // ofSpecialFile answers with a reason for a missing file too. It is told apart by its text, so
    // no other row of the table may carry the same one.
    if (special.reason.isEmpty() || special.reason == textOf (Reason::missing))
        return {};
    return special.reason;
}
} // namespace importrefusal
