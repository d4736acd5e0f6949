#include "testing/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace kelvotest
{
namespace
{
juce::File& homeFolder()
{
    static juce::File home;
    return home;
}
} // namespace

void isolateUserFolders()
{
    char pattern[] = "/tmp/kelvo-test-XXXXXX";
    const char* dir = ::mkdtemp (pattern);
    if (dir == nullptr)
    {
        std::perror ("mkdtemp");
        std::abort();
    }

    homeFolder() = juce::File (dir);
    const auto home = homeFolder();
    auto set = [] (const char* name, const juce::File& f)
    {
        f.createDirectory();
        ::setenv (name, f.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", home);
    set ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    set ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    set ("XDG_CACHE_HOME", home.getChildFile (".cache"));
    set ("XDG_STATE_HOME", home.getChildFile (".local/state"));
    set ("TMPDIR", home.getChildFile ("tmp"));
}

void removeUserFolders()
{
    if (homeFolder().isDirectory())
        homeFolder().deleteRecursively();
}

juce::File temporaryHome()
{
    return homeFolder();
}

juce::File freshFolder (const juce::String& name)
{
    auto folder = homeFolder().getChildFile ("fixtures").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!predicate())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace kelvotest
