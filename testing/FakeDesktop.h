#pragma once

// Stand-ins for the desktop in tests: an environment variable set for one scope, and a fake
// "xdg-open" first on PATH that records the arguments of each call.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace kelvotest
{
// Points an environment variable elsewhere for one test.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* n, const juce::String& value) : name (n)
    {
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};

// A stand-in "xdg-open" first on PATH: each call writes its arguments, NUL-terminated, into
// one new file of the record folder.
struct FakeFileManager
{
    explicit FakeFileManager (const juce::File& root)
        : bin (root.getChildFile ("bin")), records (root.getChildFile ("records"))
    {
        bin.createDirectory();
        records.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText (
            "#!/bin/sh\nout=\"" + records.getFullPathName() +
                "/call-$$\"\nprintf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n",
            false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);
        path = std::make_unique<ScopedEnvironment> (
            "PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    }

    // The arguments of the first finished call, or nothing after the time-out.
    juce::StringArray waitForCall (juce::uint32 timeoutMs = 10000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto calls = records.findChildFiles (juce::File::findFiles, false, "call-*");
            // A call still being written lies under ".tmp" until it is complete.
            calls.removeIf ([] (const juce::File& f) { return f.hasFileExtension ("tmp"); });
            if (!calls.isEmpty())
            {
                juce::MemoryBlock data;
                calls[0].loadFileAsData (data);
                juce::StringArray args;
                const auto* p = static_cast<const char*> (data.getData());
                for (size_t start = 0, i = 0; i < data.getSize(); ++i)
                    if (p[i] == 0)
                    {
                        args.add (juce::String::fromUTF8 (p + start, (int)(i - start)));
                        start = i + 1;
                    }
                return args;
            }
            juce::Thread::sleep (20);
        }
        return {};
    }

    juce::File bin, records;
    std::unique_ptr<ScopedEnvironment> path;
};
} // namespace kelvotest
