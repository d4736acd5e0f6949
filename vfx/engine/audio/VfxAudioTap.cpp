/*
 * Feeds the audio thread's stereo blocks into a ring for one consumer and keeps a beat clock
 * beside it. A push first updates the clock from the sync master's published phases, then writes
 * the samples. The clock goes out through a sequence counter: odd while its fields change, even
 * once they belong together, so readers on other threads copy it and retry if the counter moved.
 */
#include "vfx/engine/audio/VfxAudioTap.h"

namespace vfx
{
VfxAudioTap::VfxAudioTap (AudioEngine* audioEngine) : engine (audioEngine) {}

void VfxAudioTap::countBeats() noexcept
{
    if (engine == nullptr)
        return;
    const int master = engine->getSyncMaster();
    // A master outside 1 to 3 falls back to deck 0, so the index stays in range.
    const auto& published = engine->getDeck (master >= 1 && master <= 3 ? master : 0).published;
    const double beatPhase = published.beatPhase.load (std::memory_order_relaxed);
    const double barPhase = published.barPhase.load (std::memory_order_relaxed);
    if (beatPhase >= 0.0)
    {
        // With the margin of 0.3, 0.95 to 0.02 counts a beat, while a slip from 0.50 to 0.45 does
        // not. A negative phase skips this block and leaves the last valid phase for the next
        // comparison.
        if (lastBeatPhase > beatPhase + wrapMargin)
            ++beats;
        lastBeatPhase = beatPhase;
    }
    if (barPhase >= 0.0)
    {
        if (lastBarPhase > barPhase + wrapMargin)
            ++bars;
        lastBarPhase = barPhase;
    }

    const auto seq = clockSequence.load (std::memory_order_relaxed);
    clockSequence.store (seq + 1, std::memory_order_relaxed);
    // Keeps the field stores below from becoming visible ahead of the odd sequence value.
    std::atomic_thread_fence (std::memory_order_release);
    clockBeatPhase.store (beatPhase, std::memory_order_relaxed);
    clockBarPhase.store (barPhase, std::memory_order_relaxed);
    clockBeats.store (beats, std::memory_order_relaxed);
    clockBars.store (bars, std::memory_order_relaxed);
    clockSequence.store (seq + 2, std::memory_order_release);
}

VfxAudioTap::BeatClock VfxAudioTap::getBeatClock() const noexcept
{
    BeatClock clock;
    for (;;)
    {
        const auto before = clockSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        clock.beatPhase = clockBeatPhase.load (std::memory_order_relaxed);
        clock.barPhase = clockBarPhase.load (std::memory_order_relaxed);
        clock.beats = clockBeats.load (std::memory_order_relaxed);
        clock.bars = clockBars.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        // An unchanged even value means no write overlapped the copy; otherwise the fields may mix
        // two pushes.
        if (clockSequence.load (std::memory_order_relaxed) == before)
            return clock;
    }
}

void VfxAudioTap::push (const float* left, const float* right, int numSamples)
{
    // Runs before the early return, so the clock moves on even when a push brings no samples.
    countBeats();
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    const float* channels[] = { left, right };
    // Counts pushes that were cut short, not the frames they lost.
    if (ring.write (channels, numSamples, kelvo::SpscAudioRing::Fit::whatFits) < numSamples)
        overflows.fetch_add (1, std::memory_order_relaxed);
}

int VfxAudioTap::read (float* left, float* right, int maxFrames)
{
    float* channels[] = { left, right };
    return ring.read (channels, maxFrames);
}

} // namespace vfx
