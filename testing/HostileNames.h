#pragma once

// File names that are not UTF-8, as they come from USB sticks, archives and other systems: Linux
// takes any bytes but '/' and zero in a name. Each is a label and the name's bytes; planted with
// POSIX calls, since a juce::File can only name what a juce::String holds.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kelvotest
{
struct HostileName
{
    const char* label;
    std::string bytes;
};

inline std::string repeated (const std::string& part, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

inline const std::vector<HostileName>& hostileNames()
{
    static const std::vector<HostileName> all{
        { "overlong slashes", "Track " + repeated ("\xc0\xaf", 40) + ".mp3" },
        { "overlong dot dot", "\xc0\xae\xc0\xae" },
        { "overlong dot dot in three bytes", "\xe0\x80\xae\xe0\x80\xae.mp3" },
        { "overlong slash in four bytes", "a\xf0\x80\x80\xaf"
                                          "b.mp3" },
        { "surrogates", "Surrogate \xed\xa0\x80\xed\xbf\xbf.mp3" },
        { "cut-off sequences", "Cut \xe2\x82 and \xf0\x9f\x8e.mp3" },
        { "lone continuation bytes", "\x80\xbf Lone \xbf.mp3" },
        { "FE and FF", "\xfe\xff Bom \xff\xfe.mp3" },
        { "five and six byte forms", "Old \xf8\x88\x80\x80\x80 \xfc\x84\x80\x80\x80\x80.mp3" },
        { "past U+10FFFF", "Past \xf4\x90\x80\x80.mp3" },
        { "Latin-1", "Caf\xe9 M\xfcller.mp3" },
    };
    return all;
}

// Creates an empty file of that raw name in the folder; returns whether it could.
inline bool plantHostileName (const juce::File& folder, const std::string& bytes)
{
    const std::string path = folder.getFullPathName().toStdString() + "/" + bytes;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, "x", 1) == 1;
    return ::close (fd) == 0 && written;
}
} // namespace kelvotest
