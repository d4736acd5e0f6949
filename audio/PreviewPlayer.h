#pragma once

#include "core/realtime/SpscRing.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The pre-listen player: one file played through the device as a callback of its own, past the
// decks and the master chain.
//
// Threads: the public functions run on the message thread and never touch the file. The
// "preview" thread opens the file and reads it ahead into a ring of chunks, each tagged with
// the load or seek it belongs to (its generation); the device thread plays the chunks of the
// newest generation, resampled to the device rate, and skips older ones. Neither the device
// thread nor the message thread waits on the other two: requests travel in atomics, and the
// one lock (the load request) is shared by the message thread and the "preview" thread only.
class PreviewPlayer : public juce::AudioIODeviceCallback, private juce::Thread
{
public:
    static constexpr int chunkFrames = 1024;
    // 32 chunks: 32768 frames read ahead.
    static constexpr int numChunks = 32;
    static constexpr int idleWaitMs = 5;
    static constexpr int stopTimeoutMs = 1000;

    explicit PreviewPlayer (juce::AudioFormatManager& formats);
    ~PreviewPlayer() override;

    // Message thread.
    void startReading();
    bool isReading() const { return isThreadRunning(); }
    void load (const juce::File& file, double startSeconds);
    void toggle();
    void stop();
    // False once the file has played to its end; play then starts again from the beginning.
    bool isPlaying() const noexcept;
    // While a file is still being opened.
    bool isLoading() const noexcept { return state.load (std::memory_order_acquire) == State::opening; }
    void setPosition (double seconds);
    // 0..1 of the file; also while it is still being opened.
    void setPositionFraction (double fraction);
    // Seconds; 0 while no device has run or nothing is loaded.
    double getPosition() const noexcept;
    double getLength() const noexcept;

    // Device thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    enum class State : std::uint8_t
    {
        empty,
        opening,
        loaded
    };

    struct Chunk
    {
        std::array<std::array<float, chunkFrames>, 2> samples;
        std::int64_t startFrame = 0;
        std::uint32_t generation = 0;
        int frames = 0;
        bool last = false; // ends at the end of the file
        double fileRate = 0.0;
    };

    void run() override;
    bool openRequested();
    void fill();
    double wantedStart (double length) const noexcept;
    // Message thread: the device thread played the wanted generation to the file's end.
    bool reachedEnd() const noexcept;
    static std::uint64_t endMark (std::uint32_t generation) noexcept
    {
        return ((std::uint64_t)generation << 1) | 1u;
    }

    // Device thread helpers.
    void skipStaleChunks() noexcept;
    bool nextFrame (float& left, float& right) noexcept;

    juce::AudioFormatManager& formatManager;

    // The load request: message thread and "preview" thread.
    std::mutex requestLock;
    juce::File requestedFile;
    bool loadRequested = false;

    std::atomic<State> state{ State::empty };
    // Written by the message thread only: what the user asked for. The device thread says where
    // a file ended (endMark of the generation it played) instead of switching play off itself.
    std::atomic<bool> playing{ false };
    std::atomic<std::uint64_t> endedAt{ 0 };
    std::atomic<std::uint32_t> wantedGeneration{ 0 };
    std::atomic<double> wantedSeconds{ 0.0 };
    std::atomic<double> wantedFraction{ -1.0 }; // when >= 0, it decides instead of wantedSeconds
    std::atomic<double> lengthSeconds{ 0.0 };
    std::atomic<double> deviceRate{ 0.0 };
    // What the device thread last played: the generation and the position in it.
    std::atomic<std::uint32_t> shownGeneration{ 0 };
    std::atomic<double> shownSeconds{ 0.0 };

    // "preview" thread.
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::uint32_t fillGeneration = 0;
    std::int64_t fillFrame = 0;
    bool filledToEnd = false;

    // Written by the "preview" thread, read by the device thread.
    kelvo::SpscRing<Chunk> chunks{ numChunks + 1 };

    // Device thread.
    std::uint32_t playGeneration = 0;
    bool primed = false;
    int chunkRead = 0; // frames taken from the front chunk
    std::int64_t frameIndex = 0;
    double fileRate = 0.0;
    std::array<float, 2> frameA{}, frameB{};
    double phase = 0.0;
    float gain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};
