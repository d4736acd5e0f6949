#include "streaming/StreamingService.h"

namespace streaming
{
StreamingService::StreamingService (AudioEngine& engine) : audioEngine (engine) {}

StreamingService::~StreamingService()
{
    stop();
}

void StreamingService::push (const float* left, const float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples <= 0 ||
        status.load (std::memory_order_relaxed) != onAir)
        return;
}

void StreamingService::stop()
{
    status.store (stopping, std::memory_order_relaxed);
    MasterAudioSink* self = this;
    audioEngine.streamSink.compare_exchange_strong (self, nullptr);
    status.store (offline, std::memory_order_relaxed);
}

std::unique_ptr<StreamingService> makeStreamingService (AudioEngine& engine)
{
    return std::make_unique<StreamingService> (engine);
}
} // namespace streaming
