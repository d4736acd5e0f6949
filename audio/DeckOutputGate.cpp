/*
 * Steers three linear ramps, for gate, speed and level, that next() steps once per sample and
 * multiplies into the output gain. The commands here set a ramp's length, then its target, and
 * leave the movement to next(). prepare() has to come first, because each length is derived from
 * the sample rate.
 */
#include "audio/DeckOutputGate.h"

#include <cmath>

namespace
{
constexpr double speedRampSeconds = 0.01;
constexpr double levelRampSeconds = 0.01;
constexpr double playLevelRampSeconds = 0.05;
constexpr double instantStartSeconds = 0.005;
constexpr double brakeResumeSeconds = 0.25;
constexpr double brakeEndLevel = 0.0011;
} // namespace

void DeckOutputGate::prepare (double rate) noexcept
{
    sampleRate = rate;
    gate.length = rampSamplesFor (gateSeconds, sampleRate);
    gate.jumpTo (0.0f);
    speed.length = rampSamplesFor (speedRampSeconds, sampleRate);
    speed.jumpTo (1.0);
    level.length = rampSamplesFor (levelRampSeconds, sampleRate);
    level.jumpTo (1.0f);
}

void DeckOutputGate::rest() noexcept
{
    speed.jumpTo (1.0);
    level.jumpTo (1.0f);
    restWhenClosed = false;
}

void DeckOutputGate::stop() noexcept
{
    // With the gate already shut nothing is heard, so the reset can happen at once. Otherwise
    // next() does it on the sample that closes the gate.
    if (gate.current <= 0.0f && gate.remaining == 0)
        rest();
    else
        restWhenClosed = true;
}

void DeckOutputGate::start (Start how, double seconds) noexcept
{
    // Drops a reset left pending by stop(), which would make speed and level jump when the gate
    // next closes.
    restWhenClosed = false;
    // Ramps go on from where they stand: a jump of the level or the speed would be heard.
    level.length = rampSamplesFor (playLevelRampSeconds, sampleRate);
    level.setTarget (1.0f);

    switch (how)
    {
    case Start::plain:
        speed.length = rampSamplesFor (speedRampSeconds, sampleRate);
        speed.setTarget (1.0);
        break;
    case Start::instant:
        speed.length = rampSamplesFor (instantStartSeconds, sampleRate);
        speed.setTarget (1.0);
        break;
    case Start::fromBrake:
        speed.length = rampSamplesFor (brakeResumeSeconds, sampleRate);
        speed.setTarget (1.0);
        break;
    case Start::ramp:
        // From standstill; a deck that is heard already plays on from its speed.
        speed.length = rampSamplesFor (seconds, sampleRate);
        if (!isHeard())
            speed.jumpTo (0.0);
        speed.setTarget (1.0);
        break;
    }
}

void DeckOutputGate::brakeSpeed (double seconds) noexcept
{
    // From where the speed stands, also while a start still ramps it up.
    restWhenClosed = false;
    speed.length = rampSamplesFor (seconds, sampleRate);
    speed.setTarget (0.0);
}

void DeckOutputGate::brakeLevel (double seconds) noexcept
{
    restWhenClosed = false;
    level.length = rampSamplesFor (seconds, sampleRate);
    level.setTarget (0.0f);
}

bool DeckOutputGate::isSpeedBraked() const noexcept
{
    // Both tests are needed: a deck at normal speed has no ramp running either, and a falling ramp
    // is not yet at its end.
    return speed.remaining == 0 && speed.current <= brakeEndLevel;
}

bool DeckOutputGate::isLevelBraked() const noexcept
{
    return level.remaining == 0 && level.current <= brakeEndLevel;
}
