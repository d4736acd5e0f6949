#include "audio/DeckOutputGate.h"
#include "audio/tests/OpenOutputGate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

DeckOutputGate openGate()
{
    return openOutputGate (rate);
}
} // namespace

TEST (DeckOutputGate, EveryOpeningAndClosingFadesOverFiveMillisecondsWithoutAStep)
{
    DeckOutputGate gate;
    gate.prepare (rate);
    EXPECT_TRUE (gate.isClosed());
    const int fade = (int)std::floor (0.005 * rate);

    for (const bool opening : { true, false })
    {
        if (!opening)
            ASSERT_FLOAT_EQ (gate.getGateLevel(), 1.0f);
        gate.open (opening);
        float last = gate.getGateLevel();
        int samples = 0;
        while (std::abs (gate.getGateLevel() - (opening ? 1.0f : 0.0f)) > 0.0f && samples < 10 * fade)
        {
            const float gain = gate.next (false).gain;
            EXPECT_LE (std::abs (gain - last), 1.0f / (float)fade + 1e-6f) << "sample " << samples;
            last = gain;
            ++samples;
        }
        EXPECT_EQ (samples, fade) << (opening ? "opening" : "closing");
        EXPECT_EQ (gate.isHeard(), opening);
        EXPECT_EQ (gate.isClosed(), !opening);
    }

    // Shut at once for a new track, and not heard from the next sample.
    gate = openGate();
    gate.shut();
    EXPECT_TRUE (gate.isClosed());
    EXPECT_EQ (gate.next (false).gain, 0.0f);
}

TEST (DeckOutputGate, BrakesEndAtRestAndFadeTheOutputButNotAScratch)
{
    struct Case
    {
        const char* name;
        bool speedBrake;
    };
    for (const auto& c : { Case{ "speed brake", true }, Case{ "level brake", false } })
    {
        SCOPED_TRACE (c.name);
        auto gate = openGate();
        const double seconds = 0.5;
        c.speedBrake ? gate.brakeSpeed (seconds) : gate.brakeLevel (seconds);
        const int length = (int)std::floor (seconds * rate);
        DeckOutputGate::Step step{};
        double lastSpeed = 1.0;
        float lastGain = 1.0f;
        for (int i = 0; i < length; ++i)
        {
            ASSERT_FALSE (c.speedBrake ? gate.isSpeedBraked() : gate.isLevelBraked()) << i;
            step = gate.next (false);
            // A float ramp may end a hair below 0 before it lands on its target.
            ASSERT_LE (step.gain, lastGain + DeckOutputGate::silentLevel) << i;
            ASSERT_GE (step.gain, -DeckOutputGate::silentLevel) << i;
            ASSERT_LE (step.speed, lastSpeed) << i;
            // A level brake keeps the speed; a speed brake fades the output only once it is slow.
            if (!c.speedBrake)
                ASSERT_EQ (step.speed, 1.0) << i;
            else if (step.speed >= 0.25)
                ASSERT_FLOAT_EQ (step.gain, 1.0f) << i;
            lastSpeed = step.speed;
            lastGain = step.gain;
        }
        EXPECT_TRUE (c.speedBrake ? gate.isSpeedBraked() : gate.isLevelBraked());
        EXPECT_FALSE (c.speedBrake ? gate.isLevelBraked() : gate.isSpeedBraked());
        EXPECT_EQ (step.gain, 0.0f);
        // A scratch is heard through the gate alone.
        EXPECT_EQ (gate.next (true).gain, 1.0f);

        gate.rest();
        EXPECT_EQ (gate.next (false).gain, 1.0f);
        EXPECT_EQ (gate.getSpeed(), 1.0);
    }
}

TEST (DeckOutputGate, EachStartReachesFullSpeedAsAskedAndTheLevelRisesFromABrake)
{
    using Start = DeckOutputGate::Start;
    struct Case
    {
        const char* name;
        Start how;
        double seconds;
        double firstSpeedAtMost; // after the first sample
        int samplesToFullSpeed;
    };
    // A speed a stop left below 1 rises from where it stands, over the start's ramp.
    const Case cases[] = {
        { "plain", Start::plain, 0.0, 0.51, (int)std::floor (0.01 * rate) },
        { "instant", Start::instant, 0.0, 0.51, (int)std::floor (0.005 * rate) },
        { "from a brake", Start::fromBrake, 0.0, 0.51, (int)std::floor (0.25 * rate) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto gate = openGate();
        // Half way into a speed brake and a level brake.
        gate.brakeSpeed (1.0);
        for (int i = 0; i < (int)(0.5 * rate); ++i)
            gate.next (false);
        gate.brakeLevel (0.01);
        for (int i = 0; i < 1000; ++i)
            gate.next (false);
        ASSERT_TRUE (gate.isLevelBraked());

        gate.start (c.how, c.seconds);
        const auto first = gate.next (false);
        EXPECT_LE (first.speed, c.firstSpeedAtMost);
        EXPECT_LE (first.gain, 0.01f); // the level rises from where the brake left it
        int samples = 1;
        while (gate.getSpeed() < 1.0 && samples < (int)rate)
        {
            gate.next (false);
            ++samples;
        }
        EXPECT_NEAR (samples, std::max (1, c.samplesToFullSpeed), 1);
        for (int i = 0; i < (int)(0.05 * rate); ++i)
            gate.next (false);
        EXPECT_EQ (gate.next (false).gain, 1.0f);
    }

    // A ramped start rises from standstill over its time; a deck still heard plays on at its speed.
    for (const bool heard : { false, true })
    {
        SCOPED_TRACE (heard ? "ramp while heard" : "ramp from silence");
        auto gate = openGate();
        if (!heard)
        {
            gate.open (false);
            while (!gate.isClosed())
                gate.next (false);
        }
        const double seconds = 0.4;
        gate.start (Start::ramp, seconds);
        gate.open (true);
        EXPECT_NEAR (gate.next (false).speed, heard ? 1.0 : 1.0 / std::floor (seconds * rate), 1e-9);
        int samples = 1;
        while (gate.getSpeed() < 1.0 && samples < (int)rate)
        {
            gate.next (false);
            ++samples;
        }
        EXPECT_EQ (samples, heard ? 1 : (int)std::floor (seconds * rate));
    }
}

// A pause in the middle of a brake fades the output out from where the brake has brought it, and
// only then puts speed and level back at rest; a brake that ends shuts the gate with it.
TEST (DeckOutputGate, AStopCutsABrakeShortFromWhereItStandsAndABrakesEndStaysSilent)
{
    for (const bool speedBrake : { true, false })
    {
        SCOPED_TRACE (speedBrake ? "speed brake" : "level brake");
        auto gate = openGate();
        speedBrake ? gate.brakeSpeed (0.2) : gate.brakeLevel (0.2);
        float gain = 1.0f;
        for (int i = 0; i < (int)(0.18 * rate); ++i)
            gain = gate.next (false).gain;
        ASSERT_LT (gain, 0.6f);
        gate.stop();
        gate.open (false);
        float last = gain;
        while (!gate.isClosed())
        {
            const float g = gate.next (false).gain;
            ASSERT_LE (g, last + 1e-6f) << "the fade out never rises";
            last = g;
        }
        EXPECT_EQ (gate.getSpeed(), 1.0) << "at rest once closed";
        gate.open (true);
        EXPECT_LT (gate.next (false).gain, 0.01f) << "and opened again, it fades in from silence";

        auto braked = openGate();
        speedBrake ? braked.brakeSpeed (0.05) : braked.brakeLevel (0.05);
        while (!(speedBrake ? braked.isSpeedBraked() : braked.isLevelBraked()))
            braked.next (false);
        braked.endBrake();
        EXPECT_EQ (braked.next (false).gain, 0.0f);
        EXPECT_EQ (braked.getSpeed(), 1.0);
    }
}
