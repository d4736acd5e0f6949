#pragma once

#include "core/realtime/ObjectHandover.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// One VST3 insert (four decks, master) with a ramped dry/wet mix.
//
// Every path the slot can play (the dry signal, or a plug-in blended with it) is lined up with
// the slot's latency: the dry signal and each plug-in's output are delayed so that all show the
// same moment. A change of plug-in while it is on is then one cross-fade from the old path
// straight to the new one, and switching on or off one between the dry and the processed path,
// neither of which dips or overshoots. The slot's latency is that of the loaded plug-in, also
// while it is off; when it has to change (a plug-in with another latency, or none), it glides
// there by playing a little slower or faster for a moment, never by a jump.
//
// Threads: setPlugin, clearPlugin, prepare (while no callback runs) and disposeRetired run on
// the message thread; process on the audio thread. A new instance travels message -> audio
// through an object hand-over, which also tells the message thread which instances the audio
// thread can still reach; while the audio thread still fades out the instance it played before,
// it names that one too. The audio thread never deletes an instance.
class PluginSlot
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultBlockSize = 512;
    static constexpr int minBlockSize = 16;
    static constexpr double mixRampSeconds = 0.02;
    // Switching the slot on or off, or from one plug-in to another, cross-fades over this time.
    static constexpr double switchRampSeconds = 0.005;
    // The longest plug-in latency the other paths are delayed by to stay in step with it.
    static constexpr double maxDryDelaySeconds = 1.0;
    // How fast the slot's latency glides to a new one: a playback 3 % slower or faster, as a short
    // nudge of the pitch bend, rather than a jump or a comb-filtering cross-fade.
    static constexpr double latencyGlidePerSample = 1.0 / 32.0;
    static constexpr int midiBufferBytes = 2048;

    PluginSlot();
    ~PluginSlot();

    void prepare (double newSampleRate, int newBlockSize);
    void setPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                    const juce::PluginDescription& description);
    void clearPlugin();
    // Audio thread, in place.
    void process (float* left, float* right, int numSamples) noexcept;
    // Audio thread: the last block went through untouched (nothing loaded, fading or delayed).
    bool passedLastBlock() const noexcept { return passedThrough; }
    // An empty slot at rest skips straight to following the mix knob; switched off, it goes the
    // whole way every block (tests compare the two). Any thread.
    void setRestingShortcutAllowed (bool allowed) noexcept
    {
        restingShortcut.store (allowed, std::memory_order_relaxed);
    }
    // Audio thread: blocks that took the shortcut since construction.
    std::int64_t getRestingBlockCount() const noexcept { return restingBlocks; }
    // Message thread, once a second: deletes instances the audio thread can no longer reach.
    void disposeRetired();

    juce::AudioPluginInstance* getCurrentInstance() const noexcept { return currentInstance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    int getNumOwnedInstances() const noexcept { return (int)instances.numRetained(); }

    // Control fields, written by the rack.
    std::atomic<std::uint8_t> enabled{ 0 };
    std::atomic<float> mix{ 1.0f };

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    // A plug-in instance the audio thread plays, with the line of its output.
    struct Path
    {
        juce::AudioPluginInstance* instance = nullptr; // none: the dry path
        int latency = 0;
        bool fed = false; // it hears the input and its output is kept
        // It hears its input fade in, and its output counts only once what it held from before
        // (its latency) and the fade-in have come out.
        Ramp inputRamp;
        int hold = 0;
        juce::AudioBuffer<float> block; // its input, processed in place
        juce::AudioBuffer<float> line;  // ring of its output, as the dry ring
    };

    void preparePlugin (juce::AudioPluginInstance& p);
    // Audio thread: takes a new instance (or none) from the message thread.
    void takeChange (bool heard) noexcept;
    void startFeeding (Path& path) noexcept;
    static void leave (Path& path) noexcept;
    int latencyOf (const juce::AudioPluginInstance* instance) const noexcept;
    float readLine (const juce::AudioBuffer<float>& line, int channel, double delay) const noexcept;

    kelvo::ObjectHandover<juce::AudioPluginInstance> instances;
    // Set by setPlugin and clearPlugin: the audio thread takes the change at its next block.
    std::atomic<bool> changeWaiting{ false };
    // The instance the audio thread still fades out after it took the next one, and the message
    // thread's disposal under way: each checks the other's before it goes on.
    std::atomic<juce::AudioPluginInstance*> fadingOut{ nullptr };
    std::atomic<bool> disposing{ false };

    // Audio thread: nothing loaded, nothing fading, no latency, the switch off and at rest, so a
    // block only follows the mix knob. What such a block touches sits here together.
    bool resting = false;
    int restingBlockSamples = 0;
    std::int64_t restingBlocks = 0;
    bool passedThrough = false;
    Ramp mixRamp;
    std::atomic<bool> restingShortcut{ true };

    // Audio thread.
    std::array<Path, 2> paths;
    int current = 0;       // paths[current] plays; the other fades in while changing
    bool changing = false; // the other path waits to fade in, or fades in
    Ramp changeRamp;       // 0 current .. 1 the other path
    Ramp switchRamp;       // 0 dry .. 1 processed
    bool switchOnWaits = false;
    juce::AudioBuffer<float> dryLine; // ring of the dry input
    int lineWrite = 0;
    double latency = 0.0;  // samples every path is delayed to
    juce::MidiBuffer midi; // passed empty, capacity reserved in prepare()

    double sampleRate = defaultSampleRate;
    int blockSize = defaultBlockSize;
    juce::AudioPluginInstance* currentInstance = nullptr; // message thread
    juce::PluginDescription description;

    JUCE_DECLARE_NON_COPYABLE (PluginSlot)
};
