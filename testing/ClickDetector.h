#pragma once

// Finds clicks in rendered audio: single-sample steps well above everything the signal moved in
// the 45 ms before them. Music moves gradually from sample to sample; a gain or a source that
// switches at one sample, or a playhead that jumps, does not.

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace kelvotest
{
class ClickDetector
{
public:
    struct Click
    {
        long long sample = 0;   // index of the sample after the step
        float step = 0.0f;      // its size
        float preceding = 0.0f; // the largest step of the window before it
    };

    // A step counts when it is at least minStep and at least ratio times every step of the
    // window before it.
    ClickDetector (double sampleRate, float minStep, float ratio, double windowSeconds = 0.045)
        : window ((long long)std::lround (windowSeconds * sampleRate)), minStep (minStep), ratio (ratio)
    {
    }

    void feed (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
            feed (samples[i]);
    }

    // The next sample follows a jump the caller made itself: it is not compared, and the window
    // starts again. Where the jump is heard only later (behind a key-locked deck's latency),
    // heardWithin samples from now, nothing is compared before it either.
    void resume (long long heardWithin = 0)
    {
        skipNext = true;
        steps.clear();
        windowStart = std::max (windowStart, index + heardWithin);
    }

    void feed (float x)
    {
        if (skipNext)
        {
            skipNext = false;
        }
        else if (index > 0)
        {
            const float step = std::abs (x - last);
            while (!steps.empty() && steps.front().first < index - window)
                steps.pop_front();
            const float preceding = steps.empty() ? 0.0f : steps.front().second;
            if (index > windowStart + window && step >= minStep && step >= ratio * preceding)
                found.push_back ({ index, step, preceding });
            // A running maximum: smaller steps before a larger one can never be the maximum again.
            while (!steps.empty() && steps.back().second <= step)
                steps.pop_back();
            steps.push_back ({ index, step });
        }
        last = x;
        ++index;
    }

    const std::vector<Click>& clicks() const noexcept { return found; }
    long long samplesSeen() const noexcept { return index; }

private:
    long long window;
    float minStep, ratio;
    long long index = 0;
    long long windowStart = 0;
    bool skipNext = false;
    float last = 0.0f;
    std::deque<std::pair<long long, float>> steps; // (index, step), steps falling from the front
    std::vector<Click> found;
};
} // namespace kelvotest
