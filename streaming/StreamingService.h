#pragma once

// Live streaming: the second master sink. The encoder hand-off, its thread "Kelvo Broadcast"
// and the rings arrive with streaming; today the service is always offline, so the audio
// thread's push returns at once, and stop() leaves the engine without a stream sink.

#include "audio/AudioEngine.h"

#include <atomic>
#include <memory>

namespace streaming
{
class StreamingService : public AudioEngine::MasterAudioSink
{
public:
    enum Status
    {
        offline = 0,
        starting = 1,
        onAir = 2,
        stopping = 3
    };

    explicit StreamingService (AudioEngine& engine);
    ~StreamingService() override;

    // Audio thread. Never blocks.
    void push (const float* left, const float* right, int numSamples) override;

    void stop();
    int getStatus() const noexcept { return status.load (std::memory_order_relaxed); }

private:
    AudioEngine& audioEngine;
    std::atomic<int> status{ offline };
};

std::unique_ptr<StreamingService> makeStreamingService (AudioEngine& engine);
} // namespace streaming
