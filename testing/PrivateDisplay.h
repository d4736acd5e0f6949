#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

namespace kelvotest
{
// A virtual X server of one test process alone, so that the windows, pointer moves and focus of
// tests running beside it cannot take its clicks, keys or focus. It takes the first free display
// number from one of its own, never :0, and is ready once the server says it accepts connections;
// it ends with this object, and with the test process if that dies first.
//
// The test main starts one for the whole process, before the framework opens the display, in the
// test programs that ask for it (kelvo_add_tests with PRIVATE_DISPLAY). Any thread may make one;
// it waits up to a time-out for the server, which lives no longer than the thread that made it.
class PrivateDisplay
{
public:
    // screen: "WIDTHxHEIGHTxDEPTH" of its one screen; empty takes the one the test asked for, or the
    // shared display's.
    explicit PrivateDisplay (const juce::String& screen = {});
    ~PrivateDisplay();
    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    bool isReady() const noexcept { return name.isNotEmpty(); }
    // Like ":17"; empty when the server did not come up.
    const juce::String& getName() const noexcept { return name; }
    // Why the server did not come up.
    const juce::String& getError() const noexcept { return error; }

    // Whether the test main was asked to give this process a display of its own.
    static bool isWanted();

private:
    void startOn (int number, const std::string& server, const std::string& screen);

    pid_t pid = 0;
    juce::String name, error;
};
} // namespace kelvotest
