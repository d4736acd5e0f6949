#pragma once

// Synthetic waveforms with known peaks, and pixel probes for the waveform tests.

#include "analysis/WaveformData.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace wavetest
{
constexpr double columnsPerSecond = 10.0;

struct Peak
{
    double from, to; // seconds
    int level;       // 0..255, split evenly over the three bands
};

// First level only, 10 columns per second; silence outside the peaks.
inline std::shared_ptr<WaveformData> makeWaveform (double seconds, std::initializer_list<Peak> peaks)
{
    auto data = std::make_shared<WaveformData>();
    const auto n = (size_t)std::lround (seconds * columnsPerSecond);
    data->overviewRate = columnsPerSecond;
    data->overviewPeak.assign (n, 0);
    data->overviewLow.assign (n, 0);
    data->overviewMid.assign (n, 0);
    data->overviewHigh.assign (n, 0);
    for (const auto& p : peaks)
        for (auto i = (size_t)std::lround (p.from * columnsPerSecond);
             i < std::min (n, (size_t)std::lround (p.to * columnsPerSecond)); ++i)
        {
            data->overviewPeak[i] = (std::uint8_t)p.level;
            data->overviewLow[i] = data->overviewMid[i] = data->overviewHigh[i] =
                (std::uint8_t) (p.level / 3);
        }
    return data;
}

// Dark enough to be the black background or a faint antialiased edge.
inline bool isBackground (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) < 40;
}

// Close to the colour in every channel.
inline bool near (juce::Colour c, juce::Colour expected, int tolerance = 24)
{
    return std::abs (c.getRed() - expected.getRed()) <= tolerance &&
           std::abs (c.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (c.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace wavetest
