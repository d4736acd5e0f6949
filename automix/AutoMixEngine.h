#pragma once

// AutoMix: the engine that will mix on its own on the first two decks, driven by a 33 ms timer
// on the message thread. So far this is the shell the main component owns and reads: the run
// flag, the current deck, the master tempo and whether the running transition blends stems.
// Planning and carrying out transitions arrive with AutoMix.
//
// Threads: message thread only.

#include <juce_events/juce_events.h>

#include <functional>

class AudioEngine;
class LibraryService;

class AutoMixEngine : public juce::Timer
{
public:
    static constexpr int tickIntervalMs = 33;
    static constexpr double defaultMasterBpm = 126.0;

    AutoMixEngine (AudioEngine& engine, LibraryService& library);
    ~AutoMixEngine() override;

    // Called after the engine changed what the user interface shows.
    std::function<void()> onChange;

    bool isEnabled() const noexcept { return enabled; }
    int getCurrentDeck() const noexcept { return currentDeck; }
    double getMasterBpm() const noexcept { return masterBpm; }
    // The running transition blends stems rather than equaliser bands.
    bool isStemTransition() const noexcept { return stemBlend; }

    void timerCallback() override;

private:
    AudioEngine& audioEngine;
    LibraryService& library;
    bool enabled = false;
    int state = 0;
    int currentDeck = 0;
    int nextDeck = 1;
    double masterBpm = defaultMasterBpm;
    bool stemBlend = false;

    JUCE_DECLARE_NON_COPYABLE (AutoMixEngine)
};
