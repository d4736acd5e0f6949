#pragma once

#include "core/realtime/ObjectHandover.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

// One VST3 insert (four decks, master) with a ramped dry/wet mix.
//
// Threads: setPlugin, clearPlugin, prepare (while no callback runs) and disposeRetired run on
// the message thread; process on the audio thread. A new instance travels message -> audio
// through an object hand-over, which also tells the message thread which instances the audio
// thread can still reach; the audio thread never deletes an instance.
class PluginSlot
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultBlockSize = 512;
    static constexpr int minBlockSize = 16;
    static constexpr double mixRampSeconds = 0.02;
    // Switching the slot on or off cross-fades between the plain and the processed signal.
    static constexpr double switchRampSeconds = 0.005;
    // The longest plug-in latency the dry path is delayed by to stay in step with the wet one.
    static constexpr double maxDryDelaySeconds = 1.0;
    static constexpr int midiBufferBytes = 2048;

    PluginSlot();
    ~PluginSlot();

    void prepare (double newSampleRate, int newBlockSize);
    void setPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                    const juce::PluginDescription& description);
    void clearPlugin();
    // Audio thread, in place.
    void process (float* left, float* right, int numSamples) noexcept;
    // Message thread, once a second: deletes instances the audio thread can no longer reach.
    void disposeRetired();

    juce::AudioPluginInstance* getCurrentInstance() const noexcept { return currentInstance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    int getNumOwnedInstances() const noexcept { return (int)instances.numRetained(); }

    // Control fields, written by the rack.
    std::atomic<std::uint8_t> enabled{ 0 };
    std::atomic<float> mix{ 1.0f };

private:
    void preparePlugin (juce::AudioPluginInstance& p);
    // Audio thread: adopts a new instance, or drops the old one, once the old one is not heard.
    void takeChangeOnceSilent() noexcept;

    juce::AudioPluginInstance* audioInstance = nullptr; // audio thread only
    kelvo::ObjectHandover<juce::AudioPluginInstance> instances;
    juce::AudioBuffer<float> scratch; // the dry copy, sized in prepare()
    juce::MidiBuffer midi;            // passed empty, capacity reserved in prepare()
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> switchRamp;
    // Switched on, the plug-in hears its input fade in, and is heard only once what it held from
    // before it went off has come out (its latency).
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputRamp;
    int switchOnHold = 0;
    // Set by setPlugin and clearPlugin: a heard instance fades to the dry signal before the audio
    // thread lets it go, and the next one fades in as when the slot is switched on.
    std::atomic<bool> changeWaiting{ false };
    juce::AudioBuffer<float> dryDelay; // ring of the dry input, sized in prepare()
    int dryWrite = 0;
    double sampleRate = defaultSampleRate;
    int blockSize = defaultBlockSize;
    juce::AudioPluginInstance* currentInstance = nullptr;
    juce::PluginDescription description;

    JUCE_DECLARE_NON_COPYABLE (PluginSlot)
};
