#include "core/realtime/InFlightPointer.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace kelvo::inflight
{
namespace
{
// A use lasts a few microseconds: it is waited for by yielding, and only a use that takes
// longer (a stalled audio thread) by sleeping.
constexpr juce::uint32 yieldingMs = 2;
constexpr int sleepStepMs = 1;
} // namespace

void waitUntil (bool (*unused) (const void*), const void* context, int patienceMs, const char* lateLogLine)
{
    const auto start = juce::Time::getMillisecondCounter();
    bool told = false;
    while (!unused (context))
    {
        const auto waited = juce::Time::getMillisecondCounter() - start;
        if (!told && patienceMs >= 0 && waited >= (juce::uint32)patienceMs)
        {
            told = true;
            if (lateLogLine != nullptr)
                juce::Logger::writeToLog (lateLogLine);
        }
        if (waited < yieldingMs)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (sleepStepMs));
    }
}
} // namespace kelvo::inflight
