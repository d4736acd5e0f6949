#include "library/LibraryService.h"

#include "audio/AudioEngine.h"

namespace
{
// Asks the thread to exit, waits up to timeoutMs and then, logged once, for as long as it takes.
bool waitForExit (juce::Thread& thread, int timeoutMs, const char* logLine)
{
    if (thread.waitForThreadToExit (timeoutMs))
        return true;
    juce::Logger::writeToLog (logLine);
    thread.waitForThreadToExit (-1);
    return false;
}
} // namespace

bool LibraryService::stopThreads (int timeoutMs)
{
    importCancelled.store (true, std::memory_order_relaxed);
    audioEngine.getStemEngine().cancelBatch();

    bool inTime = true;

    // The analysis goes first, so that no result arrives while the library thread winds down.
    if (analysisEngine != nullptr)
    {
        analysisEngine->requestExit();
        inTime &= waitForExit (*analysisEngine, timeoutMs,
                               "LibraryService: Analyse-Thread beendet sich nicht rechtzeitig, warte weiter");
    }

    signalThreadShouldExit();
    wakeUp.signal();
    inTime &= waitForExit (*this, timeoutMs,
                           "LibraryService: Bibliotheks-Thread beendet sich nicht rechtzeitig, warte weiter");
    return inTime;
}
