#pragma once

// The main component's update check, made again at each build of the panels: asks the update
// server on a thread of its own and, only when a newer version with a usable package is offered,
// hands its version to the message thread. Deleting it cancels the request and waits for the
// thread.

#include "install/WebFetch.h"

#include <juce_core/juce_core.h>

#include <functional>

class StartupUpdateCheck : private juce::Thread
{
public:
    // onUpdateAvailable runs on the message thread through a posted call; it must check itself
    // whether its receiver still exists.
    StartupUpdateCheck (const juce::String& version,
                        std::function<void (const juce::String&)> onUpdateAvailable);
    ~StartupUpdateCheck() override;

    bool hasFinished() const { return !isThreadRunning(); }

private:
    void run() override;

    const juce::String currentVersion;
    const std::function<void (const juce::String&)> onAvailable;
    kelvo::updates::FetchCancel cancel;
};
