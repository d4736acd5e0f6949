#pragma once

// Files that are not what their name promises, planted where the program reads a file: a FIFO
// (open() blocks until a writer comes), a link to /dev/zero (reads never end), a folder and a
// regular file just past the reader's cap. Each reader is tested against the whole table.

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kelvotest
{
enum class HostileFile
{
    fifo,
    linkToDevZero,
    folder,
    oversized
};

inline const std::vector<HostileFile>& hostileFiles()
{
    static const std::vector<HostileFile> all{ HostileFile::fifo, HostileFile::linkToDevZero,
                                               HostileFile::folder, HostileFile::oversized };
    return all;
}

inline const char* hostileFileName (HostileFile kind)
{
    switch (kind)
    {
    case HostileFile::fifo:
        return "FIFO";
    case HostileFile::linkToDevZero:
        return "link to /dev/zero";
    case HostileFile::folder:
        return "folder";
    case HostileFile::oversized:
        return "oversized file";
    }
    return "";
}

// Puts the hostile kind under the name (which must not exist yet); an oversized file is
// capBytes + 1 bytes of head followed by spaces, so that it starts like a real one. Returns
// whether it could be made.
inline bool plantHostileFile (const juce::File& at, HostileFile kind, std::int64_t capBytes,
                              const char* head = "")
{
    at.getParentDirectory().createDirectory();
    const auto path = at.getFullPathName();
    switch (kind)
    {
    case HostileFile::fifo:
        return ::mkfifo (path.toRawUTF8(), 0600) == 0;
    case HostileFile::linkToDevZero:
        return ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
    case HostileFile::folder:
        return at.createDirectory().wasOk();
    case HostileFile::oversized:
    {
        juce::FileOutputStream out (at);
        if (!out.openedOk())
            return false;
        out.writeText (head, false, false, nullptr);
        juce::MemoryBlock filler ((size_t)(1 << 20));
        filler.fillWith (' ');
        auto left = capBytes + 1 - (std::int64_t)out.getPosition();
        while (left > 0)
        {
            const auto n = std::min<std::int64_t> (left, (std::int64_t)filler.getSize());
            out.write (filler.getData(), (size_t)n);
            left -= n;
        }
        out.flush();
        return out.getStatus().wasOk();
    }
    }
    return false;
}
} // namespace kelvotest
