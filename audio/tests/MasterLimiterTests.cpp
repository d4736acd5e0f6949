#include "audio/MasterLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
constexpr float releaseMs = 100.0f;

// A loud tone the limiter has to hold, then silence, and so on: the given seconds of each part.
std::vector<float> toneAndSilence (const std::vector<std::pair<double, bool>>& parts)
{
    std::vector<float> out;
    for (const auto& [seconds, loud] : parts)
        for (int i = 0; i < (int)(seconds * rate); ++i)
            out.push_back (loud ? 1.8f * (float)std::sin (0.05 * (double)out.size()) : 0.0f);
    return out;
}

float largestOf (const float* s, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (s[i]));
    return m;
}
} // namespace

// The resting limiter gives the samples of one that always runs, through silence and back to
// sound, also when its threshold changes while it rests; it rests only once the silence has
// lasted ten release times.
TEST (MasterLimiter, RestsOnSilenceAndSoundsAsIfItHadRun)
{
    MasterLimiter resting;
    juce::dsp::Limiter<float> always;
    resting.prepare (rate, block);
    always.prepare ({ rate, (juce::uint32)block, 2 });
    resting.setThreshold (-0.3f);
    always.setThreshold (-0.3f);
    resting.setRelease (releaseMs);
    always.setRelease (releaseMs);

    const auto input =
        toneAndSilence ({ { 0.5, true }, { 2.0, false }, { 0.5, true }, { 1.5, false }, { 0.3, true } });
    const int restAfter = (int)std::ceil (MasterLimiter::restAfterReleaseTimes * releaseMs * 0.001 * rate);
    int restingBlocks = 0, silentSoFar = 0;
    float worst = 0.0f;
    for (size_t start = 0; start + block <= input.size(); start += block)
    {
        if (start == (size_t)(4.2 * rate) / block * block)
        {
            // A new threshold while it rests: its gain ramp runs as in the one that always runs.
            resting.setThreshold (-6.0f);
            always.setThreshold (-6.0f);
            silentSoFar = 0;
        }
        std::vector<float> l (input.begin() + (long)start, input.begin() + (long)start + block), r = l;
        std::vector<float> refL = l, refR = r;
        resting.process (l.data(), r.data(), block,
                         std::max (largestOf (l.data(), block), largestOf (r.data(), block)));
        float* ref[] = { refL.data(), refR.data() };
        juce::dsp::AudioBlock<float> refBlock (ref, 2, (size_t)block);
        always.process (juce::dsp::ProcessContextReplacing<float> (refBlock));
        for (int i = 0; i < block; ++i)
            worst = std::max ({ worst, std::abs (l[(size_t)i] - refL[(size_t)i]),
                                std::abs (r[(size_t)i] - refR[(size_t)i]) });

        silentSoFar = input[start] == 0.0f && input[start + block - 1] == 0.0f ? silentSoFar + block : 0;
        if (resting.isResting())
        {
            ++restingBlocks;
            EXPECT_GE (silentSoFar, restAfter) << "rests after " << silentSoFar << " silent samples";
        }
        else if (silentSoFar >= restAfter + block)
        {
            ADD_FAILURE() << "still runs after " << silentSoFar << " silent samples";
        }
    }
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_GT (restingBlocks, 0);
}
