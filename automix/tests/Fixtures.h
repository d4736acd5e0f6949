#pragma once

// Shared material of the AutoMix tests: the club track through the real analysis (analysed once
// per test program), and waveforms built from exact per-bar envelope values for the arithmetic.

#include "analysis/WaveformData.h"
#include "automix/tests/ScriptedTrack.h"
#include "testing/TestEnvironment.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvotest
{
// The club script (16 intro, 32 main, 16 breakdown, 8 build-up, 32 drop, 16 outro bars at
// 128 BPM, first downbeat at 0.5 s), analysed on first use.
inline const ScriptedTrack& clubTrack()
{
    static const ScriptedTrack track = makeScriptedTrack (clubScript(), freshFolder ("club-track"), 101);
    return track;
}

// The same audio with the grid the script was written on, in place of the analysed grid.
inline std::shared_ptr<LoadedTrack> withScriptGrid (const ScriptedTrack& st)
{
    auto t = std::make_shared<LoadedTrack> (*st.track);
    t->bpm = st.script.bpm;
    t->firstBeat = st.script.leadIn;
    t->firstDownbeat = st.script.leadIn;
    return t;
}

// One frame per `framesPerBar` of each listed bar value, for every envelope; rate in frames
// per second, first frame at time 0.
struct BarEnvelope
{
    std::uint8_t peak = 0, low = 0, mid = 0, high = 0;
};

inline std::shared_ptr<WaveformData> makeWave (const std::vector<BarEnvelope>& bars, int framesPerBar,
                                               double rate)
{
    auto w = std::make_shared<WaveformData>();
    w->overviewRate = rate;
    for (const auto& b : bars)
        for (int i = 0; i < framesPerBar; ++i)
        {
            w->overviewPeak.push_back (b.peak);
            w->overviewLow.push_back (b.low);
            w->overviewMid.push_back (b.mid);
            w->overviewHigh.push_back (b.high);
        }
    return w;
}
} // namespace kelvotest
