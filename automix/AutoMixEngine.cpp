#include "automix/AutoMixEngine.h"

AutoMixEngine::AutoMixEngine (AudioEngine& engine, LibraryService& service)
    : audioEngine (engine), library (service)
{
}

AutoMixEngine::~AutoMixEngine()
{
    stopTimer();
}

void AutoMixEngine::timerCallback() {}
