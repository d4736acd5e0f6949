#include "audio/Deck.h"

#include <cmath>

namespace
{
constexpr double outputGateSeconds = 0.005;
constexpr float silentLevel = 1e-4f;
constexpr double searchSpeed = 8.0;
constexpr float fractionEpsilon = 1e-7f;
} // namespace

float interpolateCubic (const float* s, std::int64_t count, double x) noexcept
{
    const auto i = (std::int64_t)x;
    const auto t = (float)(x - (double)i);
    if (std::abs (t) <= fractionEpsilon)
        return s[i];

    const float y0 = s[i];
    const float ym1 = s[std::max<std::int64_t> (i - 1, 0)];
    const float y1 = s[std::min<std::int64_t> (i + 1, count - 1)];
    const float y2 = s[std::min<std::int64_t> (i + 2, count - 1)];
    return y0 + t * (0.5f * (y1 - ym1) + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                              t * (0.5f * (y2 - ym1) + 1.5f * (y0 - y1))));
}

void Deck::Ramp::setTarget (float newTarget) noexcept
{
    if (std::abs (newTarget - target) <= std::numeric_limits<float>::epsilon())
        return;
    target = newTarget;
    if (length <= 0)
    {
        snap();
        return;
    }
    remaining = length;
    step = (target - current) / (float)length;
}

float Deck::Ramp::next() noexcept
{
    if (remaining > 0)
    {
        current = --remaining == 0 ? target : current + step;
    }
    return current;
}

void Deck::prepare (double sampleRate, int blockSize)
{
    juce::ignoreUnused (blockSize);
    deviceSampleRate = sampleRate > 0.0 ? sampleRate : defaultSampleRate;
    spectrumTap.prepare (deviceSampleRate);
    outputGate.current = outputGate.target = 0.0f;
    outputGate.remaining = 0;
    outputGate.length = (int)std::floor (outputGateSeconds * deviceSampleRate);
}

bool Deck::render (float* left, float* right, int numSamples)
{
    // Audio thread: allocates nothing, locks nothing.
    const double nudgeTime = controls.nudgeTime.load (std::memory_order_relaxed);
    if (nudgeTime > 0.0)
    {
        const double left_ = nudgeTime - numSamples / std::max (deviceSampleRate, 1.0);
        if (left_ <= 0.0)
        {
            controls.nudgeFactor.store (1.0, std::memory_order_relaxed);
            controls.nudgeTime.store (0.0, std::memory_order_relaxed);
        }
        else
        {
            controls.nudgeTime.store (left_, std::memory_order_relaxed);
        }
    }

    adoptPendingTrack();
    commands.drain ([this] (const DeckCommand& c) { handleCommand (c); });

    const auto state = getState();
    const int search = controls.search.load (std::memory_order_relaxed);
    const bool running = state == State::Playing || state == State::CuePreview || search != 0;
    const bool scratching = controls.jogTouch.load (std::memory_order_relaxed) && track != nullptr;
    outputGate.setTarget (running || scratching ? 1.0f : 0.0f);

    effectiveRatio = juce::jlimit (minTempoRatio, maxTempoRatio,
                                   controls.tempoRatioInput.load (std::memory_order_relaxed));

    if (track == nullptr ||
        (!running && outputGate.current <= silentLevel && outputGate.target <= silentLevel))
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
        if (track != nullptr)
            publishState();
        return false;
    }

    const bool reverse = controls.reverse.load (std::memory_order_relaxed) ||
                         controls.slipReverse.load (std::memory_order_relaxed);
    const double direction = search != 0 ? (double)search : (reverse ? -1.0 : 1.0);
    const double r = trackSampleRate();
    const double length = getPlayableLength();
    const double baseRate =
        (r / deviceSampleRate) * effectiveRatio * controls.nudgeFactor.load (std::memory_order_relaxed);
    const double signedRate = direction * baseRate * (search != 0 ? searchSpeed : 1.0);

    const float* srcL = track->audio.getReadPointer (0);
    const float* srcR = track->audio.getReadPointer (track->audio.getNumChannels() > 1 ? 1 : 0);
    const auto count = (std::int64_t)track->audio.getNumSamples();

    bool ranOut = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = outputGate.next();
        const bool inRange = direction >= 0.0 ? playhead < length : playhead > 0.0;
        if (gain <= silentLevel || !inRange)
        {
            left[i] = right[i] = 0.0f;
            ranOut = ranOut || !inRange;
            continue;
        }
        left[i] = gain * interpolateCubic (srcL, count, playhead);
        right[i] = gain * interpolateCubic (srcR, count, playhead);
        playhead = juce::jlimit (0.0, length, playhead + signedRate);
    }

    if (ranOut && state == State::Playing && search == 0)
    {
        playhead = direction >= 0.0 ? length : 0.0;
        setState (State::Paused);
    }

    publishState();
    return true;
}

void Deck::handlePlay (const DeckCommand&) noexcept
{
    const auto state = getState();
    if (track == nullptr || !(state == State::Ready || state == State::Playing || state == State::Paused ||
                              state == State::CuePreview))
        return;
    brakeRunning.store (false, std::memory_order_relaxed);
    setState (State::Playing);
}

void Deck::handlePause() noexcept
{
    const auto state = getState();
    if (state == State::Playing || state == State::CuePreview)
        setState (State::Paused);
    brakeRunning.store (false, std::memory_order_relaxed);
    controls.search.store (0, std::memory_order_relaxed);
    controls.slipReverse.store (false, std::memory_order_relaxed);
}

void Deck::handleSeek (const DeckCommand& command) noexcept
{
    const auto state = getState();
    if (track == nullptr || !(state == State::Ready || state == State::Playing || state == State::Paused ||
                              state == State::CuePreview))
        return;
    playhead = juce::jlimit (0.0, 1.0, command.a) * getPlayableLength();
}
