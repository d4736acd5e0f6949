#pragma once

// The master and monitoring panel above the audio device selector, in its least form: the
// master and monitoring page replaces it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

class KelvoAudioControlPanel : public juce::Component
{
public:
    explicit KelvoAudioControlPanel (AudioEngine& engine) : engine (engine) {}

    // Called after the user changed one of the engine's options.
    std::function<void()> onChange;
    AudioEngine& engine;
};
