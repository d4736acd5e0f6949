// libFuzzer target for the waveform blob decoder: never crashes, never allocates for data the
// blob does not hold, and whatever it accepts survives an encode/decode round trip and a power
// score computation.

#include "analysis/PowerScore.h"
#include "analysis/WaveformData.h"

#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto wf = WaveformData::fromBlob (data, size);
    if (wf == nullptr)
        return 0;

    const auto n = wf->overviewPeak.size();
    check (n >= 1 && wf->overviewLow.size() == n && wf->overviewMid.size() == n &&
           wf->overviewHigh.size() == n);
    check (wf->detailLow.size() == wf->detailPeak.size() && wf->detailMid.size() == wf->detailPeak.size() &&
           wf->detailHigh.size() == wf->detailPeak.size());
    check (4 * n + 4 * wf->kickTimes.size() + 4 * wf->detailPeak.size() <= size);

    const auto blob = wf->toBlob();
    const auto again = WaveformData::fromBlob (blob.getData(), blob.getSize());
    check (again != nullptr);
    check (again->overviewPeak == wf->overviewPeak && again->overviewHigh == wf->overviewHigh &&
           again->detailPeak == wf->detailPeak && again->kickTimes.size() == wf->kickTimes.size());

    const auto power = power::computeContributors (*wf, 120.0, power::waveformDuration (*wf));
    check (power.level >= 1 && power.level <= 10 && power.score >= 0.0 && power.score <= 1.0);
    for (auto v : power.contributors.values())
        check (v >= 0.0f && v <= 1.0f);
    return 0;
}
