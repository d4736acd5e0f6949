#pragma once

// Import fixtures: short generated WAV files, a folder tree with the cases a real music folder
// brings (non-ASCII and mixed-case names, links back up the tree, a folder nobody may read,
// files that are not audio), and a collector for the progress an import reports.

#include "library/LibraryService.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace importtest
{
inline juce::File tone (const juce::File& file, int samples = 2205)
{
    file.getParentDirectory().createDirectory();
    std::vector<float> wave ((size_t)samples);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = 0.2f * std::sin ((float)i * 0.06f);
    return kelvotest::writeWav (file, wave, 44100.0);
}

inline std::vector<juce::File> tones (const juce::File& folder, int count, const juce::String& prefix = "t")
{
    std::vector<juce::File> files;
    for (int i = 0; i < count; ++i)
        files.push_back (tone (folder.getChildFile (prefix + juce::String (i).paddedLeft ('0', 4) + ".wav")));
    return files;
}

// Root (and processes with CAP_DAC_OVERRIDE) reads a folder whatever its mode; this takes the
// two overriding capabilities out of the calling thread's effective set while it lives, so
// that a mode of 000 means what it means for a user. Capabilities are per thread.
class ThreadWithoutFileOverride
{
public:
    ThreadWithoutFileOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall (SYS_capset, &header, reduced) == 0;
    }

    ~ThreadWithoutFileOverride()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;

    JUCE_DECLARE_NON_COPYABLE (ThreadWithoutFileOverride)
};

inline bool folderIsReadable (const juce::File& folder)
{
    auto* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir != nullptr)
        closedir (dir);
    return dir != nullptr;
}

struct Tree
{
    juce::File root, locked;
    juce::StringArray audio; // the files an import must add, full paths, sorted
};

// root/
//   a.wav, notes.txt, pipe.wav (a FIFO), gone.wav (a dangling link)
//   Über Ordner/Café – Été.WAV, cover.jpg, Deep/Tiefer/Track.Wav
//   MiXeD/b.wav, MiXeD/B.wav, MiXeD/loop -> root, MiXeD/up -> ..
//   alias -> MiXeD, Verlinkt -> (a folder outside the tree with e.wav)
//   Gesperrt/hidden.wav with mode 000
inline Tree makeTree (const juce::String& name)
{
    Tree t;
    const auto base = kelvotest::freshFolder (name);
    t.root = base.getChildFile ("Musik");
    const auto outside = base.getChildFile ("Außen");
    const auto umlaut = t.root.getChildFile (juce::String::fromUTF8 ("Über Ordner"));
    const auto mixed = t.root.getChildFile ("MiXeD");

    const juce::File files[] = {
        tone (t.root.getChildFile ("a.wav")),
        tone (umlaut.getChildFile (juce::String::fromUTF8 ("Café – Été.WAV"))),
        tone (umlaut.getChildFile ("Deep").getChildFile ("Tiefer").getChildFile ("Track.Wav")),
        tone (mixed.getChildFile ("b.wav")),
        tone (mixed.getChildFile ("B.wav")),
    };
    for (const auto& f : files)
        t.audio.add (f.getFullPathName());
    tone (outside.getChildFile ("e.wav"));
    t.audio.add (t.root.getChildFile ("Verlinkt").getChildFile ("e.wav").getFullPathName());
    t.audio.sort (false);

    t.root.getChildFile ("notes.txt").replaceWithText ("not audio");
    umlaut.getChildFile ("cover.jpg").replaceWithText ("not audio either");
    mkfifo (t.root.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600);
    t.root.getChildFile ("nowhere.wav").createSymbolicLink (t.root.getChildFile ("gone.wav"), true);
    t.root.createSymbolicLink (mixed.getChildFile ("loop"), true);
    ::symlink ("..", mixed.getChildFile ("up").getFullPathName().toRawUTF8());
    mixed.createSymbolicLink (t.root.getChildFile ("alias"), true);
    outside.createSymbolicLink (t.root.getChildFile ("Verlinkt"), true);

    t.locked = t.root.getChildFile ("Gesperrt");
    tone (t.locked.getChildFile ("hidden.wav"));
    chmod (t.locked.getFullPathName().toRawUTF8(), 0);
    return t;
}

// Collects what one import reports; the callbacks run on the message thread, as does the test.
// A report can still be on its way when the test that watched it ends, and the tests of a suite
// share one process and message queue: the callbacks reach the watch only while it lives.
struct Watch
{
    std::vector<LibraryService::ScanProgress> reports;
    std::optional<std::vector<juce::int64>> ids;

    Watch() = default;
    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;
    ~Watch() { *self = nullptr; }

    LibraryService::ProgressCallback progress()
    {
        return [s = self] (LibraryService::ScanProgress p)
        {
            if (*s != nullptr)
                (*s)->reports.push_back (std::move (p));
        };
    }

    LibraryService::ImportedCallback imported()
    {
        return [s = self] (std::vector<juce::int64> i)
        {
            if (*s != nullptr)
                (*s)->ids = std::move (i);
        };
    }

    bool finished() const { return !reports.empty() && reports.back().finished; }
    const LibraryService::ScanProgress& last() const { return reports.back(); }

    std::vector<int> processedCounts() const
    {
        std::vector<int> counts;
        for (const auto& r : reports)
            counts.push_back (r.processedCount);
        return counts;
    }

private:
    std::shared_ptr<Watch*> self = std::make_shared<Watch*> (this);
};
} // namespace importtest
