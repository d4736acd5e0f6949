#pragma once

#include "audio/LinearRamp.h"

// What a deck lets through to its output, sample by sample: the gate that fades every start,
// stop, eject and load in and out, the speed that starts and speed brakes ramp, and the level
// that level brakes ramp. A speed brake also fades the output as the speed falls.
//
// Threads: prepare() runs while no callback runs; everything else on the audio thread.
class DeckOutputGate
{
public:
    // Below this level the deck is not heard.
    static constexpr float silentLevel = 1e-4f;
    // Every start, stop, eject and track change fades over this time.
    static constexpr double gateSeconds = 0.005;

    void prepare (double sampleRate) noexcept;

    // The gate opens while the deck plays or is scratched, and closes otherwise.
    void open (bool heard) noexcept { gate.setTarget (heard ? 1.0f : 0.0f); }
    // Closed at once: a new track or none.
    void shut() noexcept { gate.jumpTo (0.0f); }
    bool isHeard() const noexcept { return gate.current > silentLevel; }
    // Closed and not opening.
    bool isClosed() const noexcept { return !isHeard() && gate.target <= silentLevel; }
    float getGateLevel() const noexcept { return gate.current; }

    // The next sample's factors: the gain the read is heard with and the speed it moves at. A
    // scratch is heard through the gate only: brakes play no part in it.
    struct Step
    {
        float gain;
        double speed;
    };
    Step next (bool scratching) noexcept
    {
        const float g = gate.next();
        const double v = speed.next();
        const float m = level.next();
        const float gain = scratching ? g : g * m * clampUnit ((float)(v / brakeFadeSpeed));
        if (restWhenClosed && gate.remaining == 0 && gate.current <= 0.0f)
            rest();
        return { gain, v };
    }
    double getSpeed() const noexcept { return speed.current; }

    // Speed and level at rest, 1, at once.
    void rest() noexcept;
    // A stop: speed and level go back to rest once the gate has closed, so a brake cut short
    // fades out from where it stands instead of coming back at full level.
    void stop() noexcept;
    // A brake that has reached its end: the output is silent already, and stays so.
    void endBrake() noexcept
    {
        gate.jumpTo (0.0f);
        rest();
    }
    // A start: the level rises back from where a level brake left it, the speed as asked; a
    // speed that a stop left below 1 rises from where it stands.
    enum class Start
    {
        plain,     // the speed stands at 1
        instant,   // the speed stands at 1, a fast start asked for by the command
        fromBrake, // the speed rises back from where a speed brake left it
        ramp       // the speed rises from 0 over the given seconds
    };
    void start (Start how, double seconds = 0.0) noexcept;
    // The speed (a turntable stopping) or the level falls to 0 over the given seconds.
    void brakeSpeed (double seconds) noexcept;
    void brakeLevel (double seconds) noexcept;
    // A speed or level brake has reached its end.
    bool isSpeedBraked() const noexcept;
    bool isLevelBraked() const noexcept;

private:
    static constexpr double brakeFadeSpeed = 0.25; // below this speed a speed brake also fades the output
    static float clampUnit (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    double sampleRate = 44100.0;
    LinearRamp<float> gate;   // 1 while playing or scratching
    LinearRamp<double> speed; // starts and speed brakes
    LinearRamp<float> level;  // level brakes
    bool restWhenClosed = false;
};
