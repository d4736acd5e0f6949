#pragma once

// A track's analysed waveform: a coarse overview level, an optional fine detail level and
// the kick times of the beat tracker. Built once (by the analysis, or by fromBlob on the
// library thread), then shared read-only through std::shared_ptr<const WaveformData>; nobody
// changes a record after that, so any thread may read it without locks.
//
// The stored form is a tagged, versioned little-endian blob ("KVOW"); toBlob writes the
// newest version, fromBlob reads every version and answers an empty pointer for anything
// that is not a complete, valid blob.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

class WaveformData
{
public:
    // "KVOW" as a 32-bit integer whose most significant byte is the letter K.
    static constexpr std::uint32_t blobTag = 0x4B564F57u;
    static constexpr std::int32_t blobVersion = 4;
    static constexpr std::int32_t oldestBlobVersion = 1;

    // Decoder limits; the analysis stays within them as well.
    static constexpr std::int64_t maxOverviewPoints = 50'000'000;
    static constexpr std::int64_t maxKickTimes = 10'000'000;
    static constexpr std::int64_t maxDetailPoints = 100'000'000;

    double overviewRate = 0.0;
    double overviewOffset = 0.0;
    std::vector<std::uint8_t> overviewPeak;
    std::vector<std::uint8_t> overviewLow;
    std::vector<std::uint8_t> overviewMid;
    std::vector<std::uint8_t> overviewHigh;

    double detailRate = 0.0;
    std::vector<std::uint8_t> detailPeak;
    std::vector<std::uint8_t> detailLow;
    std::vector<std::uint8_t> detailMid;
    std::vector<std::uint8_t> detailHigh;

    std::vector<float> kickTimes;

    // True when the detail level is present and consistent; readers fall back to the overview otherwise.
    bool hasSecondLevel() const noexcept;

    juce::MemoryBlock toBlob() const;

    // Never throws; an empty pointer for anything that is not a complete, valid blob.
    static std::shared_ptr<const WaveformData> fromBlob (const void* data, std::size_t numBytes);
};
