#include "controllers/hid/ControllerManager.h"

namespace kelvo::hid
{
namespace
{
constexpr int maxSystemThreadNameLength = 15;
}

ControllerManager::ControllerManager (MidiActionRegistry& r, juce::PropertiesFile* props)
    : juce::Thread ("Kelvo HID controller"), registry (r), properties (props)
{
    startThread (juce::Thread::Priority::low);
}

ControllerManager::~ControllerManager()
{
    signalThreadShouldExit();
    notify();
    // Never killed: a thread that misses the time-out is waited for.
    if (!waitForThreadToExit (stopTimeoutMs))
    {
        juce::Logger::writeToLog (
            "ControllerManager: HID-Thread beendet sich nicht rechtzeitig, warte weiter");
        waitForThreadToExit (-1);
    }
}

void ControllerManager::run()
{
    // Linux keeps 15 characters of a thread's name and refuses longer ones.
    juce::Thread::setCurrentThreadName (getThreadName().substring (0, maxSystemThreadNameLength));
    while (!threadShouldExit())
        wait (idleWaitMs);
}
} // namespace kelvo::hid
