#pragma once

// Settings files a reader must not take: every kind of testing/HostileFiles.h under the settings
// file's name, and well-formed files beyond the reader's limits (nesting, keys). Each entry plants
// itself at a path and names the reason the bounded reader gives.

#include "settings/SettingsFileReader.h"
#include "testing/HostileFiles.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace hostilesettings
{
using Status = settings::SettingsFileContents::Status;

struct Planted
{
    juce::String name;
    std::function<bool (const juce::File&)> plant;
    Status status;
};

// What lstat says of a path: a file left alone keeps all of it.
struct Identity
{
    explicit Identity (const juce::File& f) { present = ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0; }
    bool operator== (const Identity& o) const
    {
        return present == o.present && st.st_mode == o.st.st_mode && st.st_ino == o.st.st_ino &&
               st.st_size == o.st.st_size && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
    }
    bool present = false;
    struct stat st = {};
};

inline juce::String settingsDocument (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

inline const std::vector<Planted>& all()
{
    static const std::vector<Planted> planted = []
    {
        std::vector<Planted> list;
        const auto statusOf = [] (kelvotest::HostileFile kind)
        { return kind == kelvotest::HostileFile::oversized ? Status::tooLarge : Status::unreadable; };
        for (const auto kind : kelvotest::hostileFiles())
            list.push_back ({ kelvotest::hostileFileName (kind),
                              [kind] (const juce::File& at)
                              {
                                  return kelvotest::plantHostileFile (
                                      at, kind, settings::maxSettingsFileBytes,
                                      "<?xml version=\"1.0\"?>\n<PROPERTIES>\n");
                              },
                              statusOf (kind) });
        const auto text = [] (juce::String content)
        {
            return [content] (const juce::File& at)
            {
                at.getParentDirectory().createDirectory();
                return at.replaceWithText (content, false, false, nullptr);
            };
        };
        list.push_back ({ "100,000 nested elements",
                          text (settingsDocument (
                              "  <VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", 100000) +
                              juce::String::repeatedString ("</a>", 100000) + "</VALUE>\n")),
                          Status::tooDeep });
        // Taken as it stands, but the framework parses such a value again whenever it is written.
        list.push_back (
            { "a value nesting 100,000 deep as text",
              text (settingsDocument ("  <VALUE name=\"deep\" val=\"" +
                                      juce::String::repeatedString ("&lt;a&gt;", 100000) + "\"/>\n")),
              Status::tooDeep });
        juce::MemoryOutputStream keys;
        for (int i = 0; i <= settings::maxSettingsKeys; ++i)
            keys << "  <VALUE name=\"key" << i << "\" val=\"" << i << "\"/>\n";
        list.push_back (
            { "one key too many", text (settingsDocument (keys.toString())), Status::tooManyKeys });
        return list;
    }();
    return planted;
}
} // namespace hostilesettings
