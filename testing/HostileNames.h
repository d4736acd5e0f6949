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

// Creates a file of that raw name in the folder holding the content; returns whether it could.
inline bool plantHostileFile (const juce::File& folder, const std::string& bytes, const std::string& content)
{
    const std::string path = folder.getFullPathName().toStdString() + "/" + bytes;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, content.data(), content.size()) == (ssize_t)content.size();
    return ::close (fd) == 0 && written;
}

// Creates a one-byte file of that raw name in the folder; returns whether it could.
inline bool plantHostileName (const juce::File& folder, const std::string& bytes)
{
    return plantHostileFile (folder, bytes, "x");
}

// The name's bytes with its ".mp3" (where it has one) replaced by the extension, such as
// ".settings": the same hostile bytes for a dialog that lists other files.
inline std::string withExtension (const std::string& bytes, const std::string& extension)
{
    const std::string mp3 = ".mp3";
    const bool hasMp3 =
        bytes.size() >= mp3.size() && bytes.compare (bytes.size() - mp3.size(), mp3.size(), mp3) == 0;
    return (hasMp3 ? bytes.substr (0, bytes.size() - mp3.size()) : bytes) + extension;
}
// Files planted under raw names in one folder, removed by the same bytes when it goes: the
// framework cannot name them, so a recursive delete leaves them behind.
class PlantedNames
{
public:
    explicit PlantedNames (const juce::File& folderToUse) : folder (folderToUse) {}
    ~PlantedNames()
    {
        for (const auto& bytes : planted)
            ::unlink ((folder.getFullPathName().toStdString() + "/" + bytes).c_str());
    }

    bool plant (const std::string& bytes, const std::string& content)
    {
        if (!plantHostileFile (folder, bytes, content))
            return false;
        planted.push_back (bytes);
        return true;
    }

    // The content under every hostile name, its ".mp3" replaced by the extension.
    bool plantEach (const std::string& extension, const std::string& content)
    {
        for (const auto& name : hostileNames())
            if (!plant (withExtension (name.bytes, extension), content))
                return false;
        return true;
    }

private:
    juce::File folder;
    std::vector<std::string> planted;
};
// How many lines begin with the reason and name a file with that extension whose name holds
// U+FFFD, as an import's report names the files planted here.
inline int linesNamingUnreadableFiles (const juce::StringArray& lines, const juce::String& reason,
                                       const juce::String& extension)
{
    int count = 0;
    for (const auto& line : lines)
        count += line.startsWith (reason) && line.endsWith (extension) &&
                 line.containsChar ((juce::juce_wchar)0xfffd);
    return count;
}
} // namespace kelvotest
