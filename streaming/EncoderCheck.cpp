/*
 * Finds out whether a typed path, or the one found when nothing is typed, leads to a working
 * FFmpeg, and returns an outcome with the path and a detail text. File checks come first, and only
 * a file that passes them is started with -version. Its output is then polled until a first line,
 * the size limit, the program's end, the time limit or a stop request. A program still running at
 * that point is terminated before the result is returned. One table ties outcomes to their
 * messages and serves both message functions.
 */
#include "streaming/EncoderCheck.h"

#include "core/Utf8.h"
#include "streaming/EncoderProcess.h"
#include "streaming/StreamingService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace streaming
{
namespace
{
using Outcome = EncoderCheck::Outcome;

// list_tr_texts: table
const std::pair<const char*, Outcome> messages[] = {
    { "FFmpeg gefunden: ", Outcome::found },
    { "FFmpeg nicht gefunden.", Outcome::notFound },
    { "Kein vollständiger Pfad (er beginnt mit /): ", Outcome::notAbsolute },
    { "Unter diesem Pfad liegt keine Datei: ", Outcome::missing },
    { "Das ist ein Ordner, kein Programm: ", Outcome::folder },
    { "Das ist keine gewöhnliche Datei (FIFO, Gerät oder Socket): ", Outcome::notRegular },
    { "Diese Datei ist kein Programm: ", Outcome::notAProgram },
    { "Diese Datei darf nicht ausgeführt werden: ", Outcome::notExecutable },
    { "Das Programm ließ sich nicht starten: ", Outcome::cannotStart },
    { "Das Programm antwortet nicht auf -version und wurde beendet: ", Outcome::noAnswer },
    { "Das Programm meldet sich nicht als FFmpeg: ", Outcome::notFfmpeg },
};

// The space at the end is part of the match, so a longer word in place of "version" is not
// accepted.
constexpr const char* versionLinePrefix = "ffmpeg version ";
constexpr int pollMs = 2;
// A program that was asked to end gets this long before it is killed.
constexpr int endWaitMs = 300;

// Removes outer whitespace, then one quote of either kind at the start and, only if there was one,
// one at the end; the two need not match. A lone quote leaves empty text, which checkEncoder
// treats as nothing typed.
juce::String cleaned (juce::String text)
{
    text = text.trim();
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
    {
        text = text.substring (1);
        if (text.endsWithChar ('"') || text.endsWithChar ('\''))
            text = text.dropLastCharacters (1);
    }
    return text;
}

EncoderCheck result (Outcome outcome, const juce::File& file, const juce::String& detail = {})
{
    return { outcome, file.getFullPathName(), detail };
}

// The file's first bytes: an ELF image or an interpreter line; anything else the system would not
// start (or, through a shell, read as commands).
bool startsAsProgram (const char* path)
{
    // Non-blocking, so the open cannot hang if a FIFO has taken the file's place since the type
    // check. Close-on-exec keeps the descriptor out of programs started meanwhile, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return true; // not readable, yet maybe executable: the start says what the system thinks
    unsigned char head[4] = {};
    ssize_t n;
    // A signal can interrupt the read before any byte arrives, so only that error is retried.
    // After any other error n stays negative and both tests below fail.
    while ((n = ::read (fd, head, sizeof (head))) < 0 && errno == EINTR)
    {
    }
    ::close (fd);
    if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

// The first line of the output, without its line end, cut to a length worth showing.
juce::String firstLine (const juce::MemoryOutputStream& output)
{
    const auto* data = static_cast<const char*> (output.getData());
    size_t end = 0;
    while (end < output.getDataSize() && data[end] != '\n' && data[end] != '\r')
        ++end;
    constexpr int shownChars = 160;
    // Decoding comes before the cut, so the limit counts characters and cannot split a multi-byte
    // one.
    auto line = kelvo::stringFromUtf8 (data, end).trim();
    if (line.length() > shownChars)
        line = line.substring (0, shownChars) + juce::String::fromUTF8 ("\xe2\x80\xa6");
    return line;
}

// Lets the caller stop as soon as a line is complete, without waiting for the program to exit.
bool holdsLine (const juce::MemoryOutputStream& output)
{
    const auto* data = static_cast<const char*> (output.getData());
    for (size_t i = 0; i < output.getDataSize(); ++i)
        if (data[i] == '\n' || data[i] == '\r')
            return i > 0;
    return false;
}
} // namespace

const char* encoderCheckMessage (Outcome outcome)
{
    for (const auto& [text, o] : messages)
        if (o == outcome)
            return text;
    // An outcome without a row gets the "not found" text. The index relies on that row staying
    // second in the table.
    return messages[1].first;
}

// Built on the first call, in table order, and kept for the life of the program, so callers may
// hold the reference.
const juce::StringArray& encoderCheckMessages()
{
    static const juce::StringArray texts = []
    {
        juce::StringArray list;
        for (const auto& m : messages)
            list.add (juce::String::fromUTF8 (m.first));
        return list;
    }();
    return texts;
}

// Blocks the calling thread for up to timeoutMs plus the time needed to end the program. An empty
// shouldStop means that only the time limit applies.
EncoderCheck checkEncoderFile (const juce::File& program, int timeoutMs,
                               const std::function<bool()>& shouldStop)
{
    const auto path = program.getFullPathName();
    struct stat info
    {
    };
    // Follows symbolic links, so a link is judged by its target. Any failure counts as missing,
    // including a folder that may not be searched.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return result (Outcome::missing, program);
    if (S_ISDIR (info.st_mode))
        return result (Outcome::folder, program);
    // Must come before the file is opened, because reading from a FIFO or device could block or
    // have side effects.
    if (!S_ISREG (info.st_mode))
        return result (Outcome::notRegular, program);
    if (!startsAsProgram (path.toRawUTF8()))
        return result (Outcome::notAProgram, program);
    // Comes after the content check, so a text file without execute permission is reported as not
    // a program.
    if (::access (path.toRawUTF8(), X_OK) != 0)
        return result (Outcome::notExecutable, program);

    EncoderProcess process;
    if (!process.start ({ path, "-version" }))
        return result (Outcome::cannotStart, program, juce::String::fromUTF8 (std::strerror (errno)));

    juce::MemoryOutputStream output;
    // A negative limit counts as 0, which still allows one read before giving up.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    bool ended = false;
    for (;;)
    {
        process.readAvailable (output);
        if (holdsLine (output) || output.getDataSize() >= (size_t)encoderCheckMaxOutputBytes)
            break;
        // The program may write and exit between the read above and this check, so one more read
        // is needed to get its last output.
        if (!process.isRunning())
        {
            process.readAvailable (output); // what it wrote before it ended
            ended = true;
            break;
        }
        // A stop request and a timeout give the same outcome, so the caller cannot tell them apart
        // from the result.
        if (juce::Time::getMillisecondCounter() >= end || (shouldStop != nullptr && shouldStop()))
        {
            process.terminate (endWaitMs);
            return result (Outcome::noAnswer, program);
        }
        juce::Thread::sleep (pollMs);
    }
    // The loop also ends on a full line or at the size limit, when the program may still be
    // running.
    if (!ended)
        process.terminate (endWaitMs);

    const auto line = firstLine (output);
    if (line.startsWith (versionLinePrefix))
        return result (Outcome::found, program, line.upToFirstOccurrenceOf (" Copyright", false, false));
    return result (Outcome::notFfmpeg, program, line);
}

EncoderCheck checkEncoder (const juce::String& typedPath, int timeoutMs,
                           const std::function<bool()>& shouldStop)
{
    const auto typed = cleaned (typedPath);
    if (typed.isNotEmpty())
    {
        // Returns the typed text itself, since juce::File expects an absolute path.
        if (!juce::File::isAbsolutePath (typed))
            return { Outcome::notAbsolute, typed, {} };
        return checkEncoderFile (juce::File (typed), timeoutMs, shouldStop);
    }
    // A path found this way goes through the same checks as a typed one.
    const auto found = resolveFfmpeg ({});
    if (found.isEmpty())
        return {};
    return checkEncoderFile (juce::File (found), timeoutMs, shouldStop);
}
} // namespace streaming
