#pragma once

// The waveform benchmarks' track: ten loud, busy minutes in which every level and band moves,
// so every pixel column draws bars.

#include "analysis/WaveformData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace benchfixture
{
constexpr double trackSeconds = 600.0;
constexpr double overviewRate = 44100.0 / 512.0; // the analysis' first level
constexpr double detailRate = 441.0;             // and its fine level

inline std::shared_ptr<WaveformData> busyWaveform()
{
    auto data = std::make_shared<WaveformData>();
    juce::Random random (42);
    auto fill = [&] (double rate, std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& l,
                     std::vector<std::uint8_t>& m, std::vector<std::uint8_t>& h)
    {
        const auto n = (size_t)(trackSeconds * rate);
        for (auto* v : { &a, &l, &m, &h })
            v->resize (n);
        for (size_t i = 0; i < n; ++i)
        {
            a[i] = (std::uint8_t) (120 + random.nextInt (136));
            l[i] = (std::uint8_t)random.nextInt (256);
            m[i] = (std::uint8_t)random.nextInt (256);
            h[i] = (std::uint8_t)random.nextInt (256);
        }
    };
    data->overviewRate = overviewRate;
    fill (overviewRate, data->overviewPeak, data->overviewLow, data->overviewMid, data->overviewHigh);
    data->detailRate = detailRate;
    fill (detailRate, data->detailPeak, data->detailLow, data->detailMid, data->detailHigh);
    return data;
}
} // namespace benchfixture
