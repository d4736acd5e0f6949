#include "vfx/engine/io/VfxFiles.h"

#include "core/JsonGuard.h"
#include "core/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vfx::files
{
namespace
{
int countJsonValues (const char* text, int limit)
{
    // Each element after the first is preceded by a comma and each container opens with a
    // bracket, so both together bound the number of values from above.
    int count = 1;
    char quote = 0;
    bool escaped = false;
    for (auto* p = text; *p != 0 && count <= limit; ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == ',' || c == '[' || c == '{')
            ++count;
    }
    return count;
}
} // namespace

bool readBytes (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& destination)
{
    // O_NONBLOCK: a FIFO under the name opens at once and is refused below.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;
    if (ok)
    {
        destination.setSize ((size_t)info.st_size);
        size_t done = 0;
        while (done < destination.getSize())
        {
            const auto n =
                ::read (fd, static_cast<char*> (destination.getData()) + done, destination.getSize() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        // A file that shrank meanwhile is taken as far as it went.
        destination.setSize (done);
    }
    ::close (fd);
    return ok;
}

std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock data;
    if (!readBytes (file, maxBytes, data))
        return std::nullopt;
    auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 3 && (unsigned char)bytes[0] == 0xef && (unsigned char)bytes[1] == 0xbb &&
        (unsigned char)bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }
    if (!kelvo::isWellFormedUtf8 (bytes, size))
        return std::nullopt;
    return juce::String::fromUTF8 (bytes, (int)size);
}

juce::var parseJson (const juce::String& text, int maxValues)
{
    const auto* raw = text.toRawUTF8();
    if (kelvo::unsafeForJsonParser (raw, maxJsonNesting) || countJsonValues (raw, maxValues) > maxValues)
        return {};
    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

juce::var readJson (const juce::File& file, const JsonLimits& limits)
{
    const auto text = readText (file, limits.maxBytes);
    return text ? parseJson (*text, limits.maxValues) : juce::var();
}

juce::String withCrLf (const juce::String& text)
{
    // CR and LF are single bytes that never occur inside a UTF-8 sequence.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    std::string out;
    out.reserve (size + size / 16 + 16);
    for (size_t i = 0; i < size; ++i)
    {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (bytes[i]);
    }
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}

bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > maxIdFileNameLength)
        return false;
    if (name.containsOnly ("."))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '/' || c == '\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    }
    return true;
}

std::optional<juce::File> fileForId (const juce::File& folder, const juce::String& id,
                                     const juce::String& suffix)
{
    if (!isPlainFileName (id))
        return std::nullopt;
    const auto file = folder.getChildFile (id + suffix);
    if (file.getParentDirectory() != folder || file.getFileName() != id + suffix)
        return std::nullopt;
    return file;
}

juce::String newId()
{
    return juce::Uuid().toDashedString().toLowerCase();
}
} // namespace vfx::files
