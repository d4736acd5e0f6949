/*
 * Drives the effect unit directly, without an engine: a test chooses the settings, streams a
 * synthetic signal through Runner and judges the samples that come back. Runner keeps its sample
 * clock from one run() to the next, so a first run can let ramps settle or fill a delay and a
 * second one can measure. Tests that loop over cases prepare a fresh unit for each, so that no
 * tail or ramp leaks from one case into another.
 */
#include "audio/FxUnit.h"
#include "audio/tests/SignalTools.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Runs a whole signal through the unit in blocks; the beat phase (when phaseBpm > 0) follows a
// deck whose beat starts at sample 0.
struct Runner
{
    FxUnit& unit;
    double bpm = 0.0;
    bool withPhase = false;
    // Samples processed so far. It is not reset between runs, so the beat phase continues where
    // the last run stopped.
    long long t = 0;

    std::vector<float> run (std::vector<float> signal)
    {
        // The right channel gets the same input, but its output is dropped: the tests judge the
        // left channel.
        std::vector<float> right = signal;
        for (size_t start = 0; start < signal.size(); start += block)
        {
            const int n = (int)std::min<size_t> (block, signal.size() - start);
            // Real phases lie from 0 up to 1; -1 tells the unit that there is no beat to follow.
            double phase = -1.0;
            if (withPhase)
            {
                // The phase belongs to the first sample of the block. At 100 BPM a beat is 28800
                // samples, so a block starting at t = 11520 gets phase 0.4.
                const double beats = (double)t * bpm / 60.0 / rate;
                phase = beats - std::floor (beats);
            }
            unit.process (signal.data() + start, right.data() + start, n, bpm, phase);
            t += n;
        }
        return signal;
    }
};

std::vector<float> impulse (int length)
{
    std::vector<float> s ((size_t)length, 0.0f);
    s[0] = 1.0f;
    return s;
}

std::vector<float> noise (int length, unsigned seed = 7)
{
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> s ((size_t)length);
    for (auto& v : s)
        v = dist (gen);
    return s;
}

struct FxFixture : ::testing::Test
{
    FxUnit unit;
    void SetUp() override { unit.prepare (rate, block); }
    void set (int type, float p1, float p2, float mix)
    {
        unit.type = type;
        unit.param1 = p1;
        unit.param2 = p2;
        unit.mix = mix;
        unit.on = 1;
    }
    // Lets the mix ramp reach its value on silence.
    void settle() { Runner{ unit }.run (std::vector<float> ((size_t)rate / 10, 0.0f)); }
};

size_t loudest (const std::vector<float>& s, size_t from = 0)
{
    // Returns a position, not a level. The comparison is strict, so of equally loud samples the
    // first one wins.
    size_t best = from;
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs (s[i]) > std::abs (s[best]))
            best = i;
    return best;
}
} // namespace

TEST (FxUnitNames, TypeAndParameterNames)
{
    EXPECT_EQ (FxUnit::typeName (FxUnit::bitcrusher), "CRUSH");
    EXPECT_EQ (FxUnit::param1Name (FxUnit::gater), "RATE");
    EXPECT_EQ (FxUnit::param2Name (FxUnit::echo), "FEEDB");
    // Numbers outside the range of types, above or below, give an empty name.
    EXPECT_EQ (FxUnit::typeName (6), "");
    EXPECT_EQ (FxUnit::param2Name (-1), "");
}

TEST_F (FxFixture, EchoDelayFollowsTheTempo)
{
    struct Case
    {
        double bpm;
        float param1;
        double seconds;
    };
    // At 120 BPM a beat lasts 0.5 s, so 0.4, 0.5 and 0.0 stand for a quarter, a half and a
    // sixteenth of a beat. At 128 BPM, 1.0 gives the whole beat, 60 / 128 = 0.46875 s. A tempo of
    // 0 is treated as 120.
    for (const auto c : { Case{ 120.0, 0.4f, 0.125 }, Case{ 120.0, 0.5f, 0.25 }, Case{ 128.0, 1.0f, 0.46875 },
                          Case{ 0.0, 0.4f, 0.125 }, Case{ 120.0, 0.0f, 0.03125 } })
    {
        EXPECT_DOUBLE_EQ (FxUnit::echoDelaySeconds (c.bpm, c.param1), c.seconds) << c.bpm << " " << c.param1;

        FxUnit fresh;
        fresh.prepare (rate, block);
        fresh.type = FxUnit::echo;
        fresh.param1 = c.param1;
        // Without feedback there is a single repeat, so the loudest sample marks the delay.
        fresh.param2 = 0.0f;
        fresh.mix = 1.0f;
        fresh.on = 1;
        Runner runner{ fresh, c.bpm };
        runner.run (std::vector<float> ((size_t)rate / 5, 0.0f)); // delay and mix ramps settle
        const auto out = runner.run (impulse ((int)rate));
        // The impulse is sample 0 of this second run, so the index of the peak is the delay in
        // samples.
        const double heard = (double)loudest (out) / rate;
        EXPECT_NEAR (heard, c.seconds, 2.0 / rate) << c.bpm << " " << c.param1;
        EXPECT_NEAR (out[0], 0.0f, 1e-6f); // pure wet: no dry impulse
    }
}

TEST_F (FxFixture, EchoAtFullFeedbackDecays)
{
    set (FxUnit::echo, 0.0f, 1.0f, 1.0f);
    settle();
    const auto out = Runner{ unit, 120.0 }.run (impulse ((int)rate * 3));
    // 1500 samples. settle() runs without a tempo, which the unit takes as 120 BPM, so the delay
    // is already at this length when the impulse arrives.
    const size_t spacing = (size_t)(0.03125 * rate);
    EXPECT_NEAR (out[spacing], 1.0f, 0.01f); // the first repeat is the input itself
    float previous = 1.0f;
    // Looks for repeat k in a window of one spacing centred on it: for k = 2, samples 2250 to
    // 3749. The condition stops before a window would run past the end of the signal.
    for (size_t k = 2; k * spacing + spacing / 2 < out.size(); ++k)
    {
        float repeat = 0.0f;
        for (size_t i = k * spacing - spacing / 2; i < k * spacing + spacing / 2; ++i)
            repeat = std::max (repeat, std::abs (out[i]));
        // At full feedback a repeat may keep at most nine tenths of the one before; the extra
        // 0.0001 leaves room for rounding.
        ASSERT_LE (repeat, previous * 0.9001f) << "repeat " << k;
        previous = repeat;
    }
    // An echo that simply went silent would also pass the decay check, so the last repeat must
    // still be there.
    EXPECT_GT (previous, 0.0f);
}

TEST_F (FxFixture, SwitchingOffOrChangingTypeCutsTails)
{
    for (int type : { (int)FxUnit::echo, (int)FxUnit::reverb, (int)FxUnit::flanger })
    {
        SCOPED_TRACE (FxUnit::typeName (type));
        for (bool viaTypeChange : { false, true })
        {
            FxUnit fresh;
            fresh.prepare (rate, block);
            fresh.type = type;
            fresh.param2 = 0.8f;
            fresh.mix = 1.0f;
            fresh.on = 1;
            Runner runner{ fresh, 120.0 };
            runner.run (noise ((int)rate / 2));
            const auto tail = runner.run (std::vector<float> (block * 4, 0.0f));
            ASSERT_GT (kelvotest::rms (tail.data(), block * 4), 1e-3f); // there is a tail to cut

            if (viaTypeChange)
            {
                // The bitcrusher turns silence into silence, so anything heard after the change
                // can only be the old effect's tail.
                fresh.type = FxUnit::bitcrusher;
                fresh.param2 = 0.0f;
            }
            else
            {
                fresh.on = 0;
                // The unit has to process a block while it is off. Setting the flag back to 1 at
                // once would leave it nothing to notice.
                runner.run (std::vector<float> (block, 0.0f));
                fresh.on = 1;
            }
            // The old effect fades out over the switch ramp; after that no tail is left.
            runner.run (std::vector<float> (block, 0.0f));
            const auto after = runner.run (std::vector<float> ((size_t)rate / 2, 0.0f));
            if (viaTypeChange)
            {
                // And back: the old effect starts from silence as well.
                fresh.type = type;
                // Measured from the very first sample, with no block skipped: the effect being
                // left is silent here, so its fade adds nothing.
                const auto back = runner.run (std::vector<float> ((size_t)rate / 2, 0.0f));
                EXPECT_EQ (kelvotest::rms (back.data(), (int)back.size()), 0.0f);
            }
            // Exactly 0 and not merely quiet: buffers must have been cleared, not left to decay.
            EXPECT_EQ (kelvotest::rms (after.data(), (int)after.size()), 0.0f);
        }
    }
}

TEST_F (FxFixture, SwitchingOffOrToAnotherTypeFadesWithoutAClick)
{
    // At full mix, switching cut from wet to dry in one sample: a step many times the largest
    // one the sine itself takes.
    constexpr double toneHz = 220.0;
    const int before = (int)rate;
    const int around = block * 8;
    for (int type : { (int)FxUnit::echo, (int)FxUnit::reverb, (int)FxUnit::flanger, (int)FxUnit::filter })
    {
        SCOPED_TRACE (FxUnit::typeName (type));
        for (bool viaTypeChange : { false, true })
        {
            FxUnit fresh;
            fresh.prepare (rate, block);
            fresh.type = type;
            // At 0.5 the filter passes the signal unchanged, so a switch there could not click and
            // would prove nothing; 0.2 puts it to work.
            fresh.param1 = type == FxUnit::filter ? 0.2f : 0.5f;
            fresh.param2 = 0.5f;
            fresh.mix = 1.0f;
            fresh.on = 1;
            Runner runner{ fresh, 120.0 };
            const auto tone = kelvotest::sine (toneHz, rate, before + around);
            const auto steady = runner.run ({ tone.begin(), tone.begin() + before });
            // Always a type other than the one under test, or the change would be no change.
            const int next = type == FxUnit::echo ? FxUnit::reverb : FxUnit::echo;
            float nextStep = 0.0f;
            if (viaTypeChange)
            {
                // The incoming effect has steps of its own when it starts on the tone. A separate
                // unit measures them, so that they are not taken for a click of the switch.
                FxUnit other;
                other.prepare (rate, block);
                other.type = next;
                other.param1 = other.param2 = 0.5f;
                other.mix = 1.0f;
                other.on = 1;
                const auto otherOut = Runner{ other, 120.0 }.run (tone);
                nextStep = kelvotest::maxStep (otherOut, 0, otherOut.size());
                fresh.type = next;
            }
            else
            {
                fresh.on = 0;
            }
            const auto after = runner.run ({ tone.begin() + before, tone.end() });

            // Joins the last 2048 samples before the switch to those after it, so that the step
            // across the seam is measured too.
            std::vector<float> whole (steady.end() - around, steady.end());
            whole.insert (whole.end(), after.begin(), after.end());
            // The largest step of either signal the switch goes between.
            const float normal =
                std::max ({ kelvotest::maxStep (tone, 0, tone.size()),
                            kelvotest::maxStep (steady, steady.size() / 2, steady.size()), nextStep });
            // The first half of the steady part is left out of the limit, since the effect's own
            // start could raise it and hide a click. The factor 1.5 leaves room for the slope that
            // the fade itself adds.
            EXPECT_LT (kelvotest::maxStep (whole, 0, whole.size()), 1.5f * normal);
            if (!viaTypeChange)
            {
                // Once faded, the block passes unchanged.
                const size_t faded = (size_t)block * 2;
                // From the third block on, the output must equal the dry tone bit for bit, so a
                // remainder of the wet signal fails however small it is.
                for (size_t i = faded; i < after.size(); ++i)
                    ASSERT_EQ (after[i], tone[(size_t)before + i]) << i;
            }
        }
    }
}

TEST_F (FxFixture, FilterEffectCutoffsAndDeadZone)
{
    struct Case
    {
        float param1;
        double frequency;
        float minDb, maxDb;
    };
    // At 0.5 nothing may change, low or high. At 0.0 the unit is a low-pass that keeps 30 Hz and
    // removes 1 kHz; at 1.0 it is a high-pass that removes 1 kHz and keeps 16 kHz.
    for (const auto c : { Case{ 0.5f, 50.0, -0.001f, 0.001f }, Case{ 0.5f, 15000.0, -0.001f, 0.001f },
                          Case{ 0.0f, 30.0, -1.0f, 1.0f }, Case{ 0.0f, 1000.0, -200.0f, -40.0f },
                          Case{ 1.0f, 1000.0, -200.0f, -30.0f }, Case{ 1.0f, 16000.0, -1.0f, 1.0f } })
    {
        FxUnit fresh;
        fresh.prepare (rate, block);
        fresh.type = FxUnit::filter;
        fresh.param1 = c.param1;
        fresh.param2 = 0.0f; // resonance 0.7
        fresh.mix = 1.0f;
        fresh.on = 1;
        const float db = kelvotest::toDb (kelvotest::steadyGain ([&] (float* l, float* r, int n)
                                                                 { fresh.process (l, r, n, 0.0, -1.0); },
                                                                 c.frequency, rate, block));
        EXPECT_GE (db, c.minDb) << c.param1 << " at " << c.frequency;
        EXPECT_LE (db, c.maxDb) << c.param1 << " at " << c.frequency;
    }
}

TEST_F (FxFixture, BitcrusherQuantisesAndHolds)
{
    set (FxUnit::bitcrusher, 0.0f, 0.0f, 1.0f);
    settle();
    auto in = noise (block * 4);
    auto out = Runner{ unit }.run (in);
    // With both parameters at 0 the steps are 1 / 4096 and no sample is held: 0.3 becomes 1229 /
    // 4096, about 0.30005.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], std::round (in[i] * 4096.0f) / 4096.0f) << i;

    set (FxUnit::bitcrusher, 1.0f, 1.0f, 1.0f); // 4 levels, hold 41
    std::vector<float> rampIn (block * 8);
    // The ramp climbs about 0.036 during one hold of 41 samples, far less than a quantiser step of
    // 0.25, so several holds in a row usually give the same value.
    for (size_t i = 0; i < rampIn.size(); ++i)
        rampIn[i] = -0.9f + 1.8f * (float)i / (float)rampIn.size();
    out = Runner{ unit }.run (rampIn);
    // The counter runs on from the first part; every run of equal values after the first
    // change is 41 samples long (or a multiple, when two holds quantise alike).
    size_t firstChange = 1;
    while (out[firstChange] == out[firstChange - 1])
        ++firstChange;
    // Checks the places where no change is allowed. At multiples of 41 the value may change or
    // stay.
    for (size_t i = firstChange; i < out.size(); ++i)
    {
        if ((i - firstChange) % 41 != 0)
        {
            ASSERT_EQ (out[i], out[i - 1]) << i;
        }
    }
    for (float v : out)
        ASSERT_EQ (v * 4.0f, std::round (v * 4.0f));
}

TEST_F (FxFixture, GaterFollowsTheBeatOrRunsFreeAtOneTwenty)
{
    for (bool locked : { true, false })
    {
        SCOPED_TRACE (locked ? "locked to the deck" : "free");
        FxUnit fresh;
        fresh.prepare (rate, block);
        fresh.type = 9;      // clamped to the gater
        fresh.param1 = 0.0f; // one beat
        fresh.param2 = 0.5f; // duty 0.5
        fresh.mix = 1.0f;
        fresh.on = 1;
        const double bpm = locked ? 100.0 : 0.0;
        Runner runner{ fresh, bpm, locked };
        // A constant input of 1 makes the output the gate's own curve.
        const auto out = runner.run (std::vector<float> ((size_t)rate * 2, 1.0f));
        const double beatSamples = 60.0 / (locked ? 100.0 : 120.0) * rate;
        // Reads the second beat, when the mix ramp is long over, and keeps clear of the edges at
        // 0.5 and 1.0. Locked, phase 0.3 is sample 1.3 * 28800 = 37440; free, a beat is 24000
        // samples.
        for (double phase : { 0.1, 0.3, 0.45 })
            EXPECT_NEAR (out[(size_t)((1.0 + phase) * beatSamples)], 1.0f, 1e-6f) << phase;
        for (double phase : { 0.55, 0.7, 0.95 })
            EXPECT_NEAR (out[(size_t)((1.0 + phase) * beatSamples)], 0.0f, 1e-6f) << phase;
    }
}

TEST_F (FxFixture, MixZeroIsInaudibleForEveryEffect)
{
    // Runs to numTypes instead of a written list, so an effect added to the unit is tested here as
    // well.
    for (int type = 0; type < FxUnit::numTypes; ++type)
    {
        SCOPED_TRACE (FxUnit::typeName (type));
        FxUnit fresh;
        fresh.type = type;
        fresh.param1 = 0.2f;
        fresh.param2 = 0.9f;
        fresh.mix = 0.0f;
        fresh.on = 1;
        fresh.prepare (rate, block); // the mix ramp stands at 0 from the start
        const auto in = noise ((int)rate / 4, (unsigned)type);
        const auto out = Runner{ fresh, 124.0 }.run (in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR (out[i], in[i], 1e-6f) << i;
    }
}
