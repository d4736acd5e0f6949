#pragma once

// Live streaming: the engine's second master sink. The final master output goes through a
// lock-free ring to the thread "Kelvo Broadcast", which writes it as raw interleaved floats into
// the encoder's (FFmpeg's) audio pipe and watches the encoder's progress and end.

#include "audio/AudioEngine.h"
#include "core/realtime/SpscRing.h"
#include "settings/MessageTranslation.h"
#include "streaming/EncoderCommand.h"
#include "streaming/EncoderProcess.h"
#include "streaming/StreamingSettings.h"

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <thread>
#include <vector>

namespace streaming
{
class StreamingService : public AudioEngine::MasterAudioSink, private juce::Thread
{
public:
    enum Status
    {
        offline = 0,
        connecting = 1,
        onAir = 2,
        stopping = 3,
        error = 4
    };

    static constexpr int ringCapacity = 262144; // frames; one slot stays empty
    static constexpr int bytesPerFrame = 8;
    // One write into the encoder's pipe: 4096 bytes, which a pipe takes whole or not at all.
    static constexpr int maxChunkFrames = 512;
    static_assert (maxChunkFrames * bytesPerFrame <= PIPE_BUF);
    static constexpr int idleWaitMs = 5;
    // How long a full pipe may hold the sender before a chunk is dropped.
    static constexpr int feedWaitMs = 20;
    static constexpr int progressStallMs = 5000;
    // A server that takes the connection and never answers: connecting ends with an error.
    static constexpr int connectTimeoutMs = 20000;
    static constexpr int threadStopTimeoutMs = 2500;
    static constexpr int encoderTerminateMs = 1500;
    static constexpr int pushDrainTimeoutMs = 1000;
    static constexpr int maxErrorOutputChars = 1600;
    static constexpr int keptOutputBytes = 16384;

    explicit StreamingService (AudioEngine& engine);
    ~StreamingService() override;

    // Message thread.
    bool start();
    void stop();

    // Audio thread: copies into the ring and wakes the sender; takes no lock, never waits.
    void push (const float* left, const float* right, int numSamples) override;

    StreamingSettings getSettings() const;
    // Ignored while a stream is connecting, on air or stopping.
    void setSettings (const StreamingSettings& newSettings);

    int getStatus() const noexcept { return status.load(); }
    AudioEngine& getAudioEngine() const noexcept { return audioEngine; }
    juce::String getLastError() const;
    double getOnAirSeconds() const;
    juce::int64 getDroppedFrames() const noexcept { return droppedFrames.load(); }
    int getBufferedFrames() const noexcept;

    // The X window to capture for the program-window source (message thread, at start).
    void setWindowIdProvider (std::function<juce::uint64()> provider)
    {
        windowIdProvider = std::move (provider);
    }
    // How long an on-air encoder may go without progress before it counts as connecting again.
    void setProgressStallTimeout (int ms) noexcept { stallTimeoutMs.store (ms); }
    // How long connecting may last before it fails (default connectTimeoutMs).
    void setConnectTimeout (int ms) noexcept { connectLimitMs.store (ms); }
    // How long a stopped encoder gets to finish its stream before it is killed; the wait runs
    // on a thread of its own, never on the caller's.
    void setEncoderStopTimeout (int ms) noexcept { stopLimitMs.store (ms); }

    // Counts every accepted settings change, so that panels can follow one at once.
    juce::uint32 getSettingsGeneration() const noexcept { return settingsGeneration.load(); }

    // The service's messages (German keys of the translation tables); an encoder's output
    // follows "FFmpeg wurde beendet:\n".
    static const juce::StringArray& messageTexts();
    // The messages whose German words follow a number, for settings::translateLeading.
    static const std::vector<settings::CountedMessage>& countedMessageTexts();
    // The stored (German) message when connecting outlasts the time-out.
    static juce::String connectTimedOutText (int limitMs);

    static bool isBusy (int s) noexcept { return (unsigned)(s - 1) <= 2u; }

private:
    void run() override;
    void setError (const juce::String& text);
    void handleOutput (juce::MemoryOutputStream& chunk, juce::int64& lastOutTime,
                       juce::uint32& lastProgressMs);
    juce::String encoderExitText();
    void waitForPushesToFinish();
    void finishThread();
    // Starts the prepared encoder and logs its masked command line.
    bool startEncoder();
    // Joins the stop threads that have ended (never waits); all of them only at destruction.
    void reapEncoderStops();
    void joinEncoderStops();

    AudioEngine& audioEngine;
    juce::CriticalSection settingsLock, errorLock;
    StreamingSettings settings;
    juce::String lastError;
    std::atomic<int> status{ offline };
    std::atomic<juce::int64> droppedFrames{ 0 };
    std::atomic<juce::int64> onAirTime{ 0 };
    std::atomic<juce::int64> offAirTime{ 0 };     // when the encoder ended by itself after going on air
    kelvo::SpscAudioRing ring{ 2, ringCapacity }; // audio thread -> "Kelvo Broadcast"
    sem_t wakeUp;
    std::atomic<int> stallTimeoutMs{ progressStallMs };
    std::atomic<int> connectLimitMs{ connectTimeoutMs };
    std::atomic<int> stopLimitMs{ encoderTerminateMs };
    std::atomic<juce::uint32> settingsGeneration{ 0 };
    // Each ends a stopped encoder: it may take up to the stop time-out, which the window must not
    // wait, also when stop, start and stop follow each other quickly.
    struct EncoderStop
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<EncoderStop> encoderStops;

    // Set by start before the thread runs; read by the thread only.
    StreamingSettings runningSettings;
    juce::StringArray encoderArguments;
    juce::String encoderOptions;
    // Stopped encoders still ending, which may hold the stream at the server: the thread starts
    // the new encoder once they are gone.
    std::vector<std::shared_ptr<std::atomic<bool>>> endingBefore;
    std::unique_ptr<EncoderProcess> process;
    std::string pendingLine;
    juce::String outputTail;

    std::function<juce::uint64()> windowIdProvider;
};

// The encoder's full path: the configured file, else "ffmpeg" beside the program, else the first
// executable "ffmpeg" in PATH; empty when none is found.
juce::String resolveFfmpeg (const juce::String& configuredPath);
juce::String resolveFfmpeg (const juce::String& configuredPath, const juce::String& pathVariable,
                            const juce::File& programFolder);

std::unique_ptr<StreamingService> makeStreamingService (AudioEngine& engine);
} // namespace streaming
