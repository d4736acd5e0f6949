/*
 * Checks the binary waveform format from both sides: records are encoded and decoded again, and
 * blobs written byte by byte stand in for old versions and damaged data. BlobBuilder produces the
 * hand-written ones, while makeRecord and expectEqual serve the round trips. Global operator new
 * and delete are replaced for the whole test program, so that one test can measure the largest
 * allocation made during decoding. That probe is switched by two shared atomics and must be active
 * only around the call being measured.
 */
#include "analysis/WaveformData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// Largest single allocation while a probe is active, to prove that forged counts cost nothing.
namespace
{
std::atomic<bool> allocationProbeActive{ false };
std::atomic<std::size_t> largestAllocation{ 0 };

// Runs inside operator new, so it must not allocate itself. It counts requests from all threads
// while the probe is active.
void noteAllocation (std::size_t size)
{
    if (!allocationProbeActive.load (std::memory_order_relaxed))
        return;
    auto seen = largestAllocation.load (std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or a larger one is
    // already there.
    while (size > seen && !largestAllocation.compare_exchange_weak (seen, size))
    {
    }
}
} // namespace

// The standard array form forwards to this one, so vectors and arrays are both seen. Memory taken
// straight from malloc is not.
void* operator new (std::size_t size)
{
    noteAllocation (size);
    // malloc may return null for a size of 0, which would look like a failure, so at least one
    // byte is requested.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Memory comes from malloc above, so each form of delete has to hand it to free.
void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

// The nothrow forms pair with the deletes above (std::stable_sort's buffer takes this path).
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (size);
    return std::malloc (size == 0 ? 1 : size);
}

// Called when a constructor throws during a nothrow new expression.
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}

namespace
{
// Writes blobs by hand, so that old versions and forged headers can be built.
struct BlobBuilder
{
    std::vector<std::uint8_t> bytes;

    BlobBuilder& u32 (std::uint32_t v)
    {
        // Shifting writes the lowest byte first whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
        return *this;
    }

    BlobBuilder& f32 (float v)
    {
        std::uint32_t bits;
        // Copying the bytes gives the exact bit pattern, NaN included, without breaking the
        // aliasing rules.
        std::memcpy (&bits, &v, 4);
        return u32 (bits);
    }

    BlobBuilder& f64 (double v)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back (static_cast<std::uint8_t> (bits >> (8 * i)));
        return *this;
    }

    BlobBuilder& fill (std::size_t count, std::uint8_t value)
    {
        bytes.insert (bytes.end(), count, value);
        return *this;
    }

    BlobBuilder& header (std::int32_t version)
    {
        return u32 (WaveformData::blobTag).u32 ((std::uint32_t)version);
    }

    // A length below the full size imitates a truncated blob. It must not exceed the number of
    // bytes held.
    std::shared_ptr<const WaveformData> decode (std::size_t length) const
    {
        return WaveformData::fromBlob (bytes.data(), length);
    }

    std::shared_ptr<const WaveformData> decode() const { return decode (bytes.size()); }
};

// Values wrap at 256: start 240 with step 29 gives 240, 13, 42.
std::vector<std::uint8_t> ramp (std::size_t count, int start, int step)
{
    std::vector<std::uint8_t> v (count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<std::uint8_t> ((start + step * (int)i) & 0xff);
    return v;
}

// Each array has its own start and step, so swapped or shifted arrays show up in the comparison.
// n, k and m are the numbers of overview points, kicks and detail points.
WaveformData makeRecord (std::size_t n, std::size_t k, std::size_t m)
{
    WaveformData wf;
    wf.overviewRate = 44100.0 / 512.0;
    wf.overviewOffset = 1536.0 / 44100.0;
    wf.overviewPeak = ramp (n, 1, 3);
    wf.overviewLow = ramp (n, 50, 7);
    wf.overviewMid = ramp (n, 100, 11);
    wf.overviewHigh = ramp (n, 200, 13);
    // Multiples of a quarter are exact in float, so the kick times can be compared for equality.
    for (std::size_t i = 0; i < k; ++i)
        wf.kickTimes.push_back (0.25f + 0.5f * (float)i);
    // Without detail points the rate keeps its default, as a record with no second level would
    // have it.
    if (m > 0)
        wf.detailRate = 441.0;
    wf.detailPeak = ramp (m, 5, 17);
    wf.detailLow = ramp (m, 60, 19);
    wf.detailMid = ramp (m, 120, 23);
    wf.detailHigh = ramp (m, 240, 29);
    return wf;
}

// Compares exactly, without tolerance, because the format must return the same values bit for bit.
void expectEqual (const WaveformData& a, const WaveformData& b)
{
    EXPECT_EQ (a.overviewRate, b.overviewRate);
    EXPECT_EQ (a.overviewOffset, b.overviewOffset);
    EXPECT_EQ (a.overviewPeak, b.overviewPeak);
    EXPECT_EQ (a.overviewLow, b.overviewLow);
    EXPECT_EQ (a.overviewMid, b.overviewMid);
    EXPECT_EQ (a.overviewHigh, b.overviewHigh);
    EXPECT_EQ (a.kickTimes, b.kickTimes);
    EXPECT_EQ (a.detailRate, b.detailRate);
    EXPECT_EQ (a.detailPeak, b.detailPeak);
    EXPECT_EQ (a.detailLow, b.detailLow);
    EXPECT_EQ (a.detailMid, b.detailMid);
    EXPECT_EQ (a.detailHigh, b.detailHigh);
}

std::shared_ptr<const WaveformData> decode (const juce::MemoryBlock& block, std::size_t length)
{
    return WaveformData::fromBlob (block.getData(), length);
}
} // namespace

TEST (WaveformBlob, SmallRecordEncodesToItsExactLayoutAndRoundTrips)
{
    const auto wf = makeRecord (3, 0, 0);
    const auto blob = wf.toBlob();
    // 44 bytes of fixed fields plus four arrays of 3 bytes: 44 + 12 = 56.
    ASSERT_EQ (blob.getSize(), 56u);

    // The tag is stored little-endian: W, O, V, K.
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    EXPECT_EQ (std::string (bytes, bytes + 4), "WOVK");
    EXPECT_EQ (bytes[4], 4);
    // N follows the tag and version of 4 bytes each and two doubles, so it starts at 4 + 4 + 8 + 8
    // = 24.
    EXPECT_EQ (bytes[24], 3); // N

    const auto back = decode (blob, blob.getSize());
    ASSERT_NE (back, nullptr);
    expectEqual (*back, wf);
    EXPECT_FALSE (back->hasSecondLevel());
}

TEST (WaveformBlob, FullRecordRoundTripsAndIgnoresTrailingBytes)
{
    const auto wf = makeRecord (1000, 37, 5000);
    auto blob = wf.toBlob();
    // A kick takes 4 bytes as a float, and a detail point takes 4 as one byte in each of four
    // arrays.
    ASSERT_EQ (blob.getSize(), 44u + 4 * 1000 + 4 * 37 + 4 * 5000);

    const auto back = decode (blob, blob.getSize());
    ASSERT_NE (back, nullptr);
    expectEqual (*back, wf);
    EXPECT_TRUE (back->hasSecondLevel());

    blob.append ("junk", 4);
    const auto withTail = decode (blob, blob.getSize());
    ASSERT_NE (withTail, nullptr);
    expectEqual (*withTail, wf);
}

TEST (WaveformBlob, OlderVersionsDecode)
{
    constexpr std::size_t n = 5;

    // Version 1: no offset; the offset is four points.
    const auto v1 = BlobBuilder().header (1).f64 (100.0).u32 (n).fill (4 * n, 7).decode();
    ASSERT_NE (v1, nullptr);
    EXPECT_DOUBLE_EQ (v1->overviewOffset, 0.04);
    EXPECT_EQ (v1->overviewHigh, std::vector<std::uint8_t> (n, 7));

    // The derived offset obeys the same limit as a stored one. At rate 4 it is 4 / 4 = 1.0 and
    // still accepted, while rate 3 gives 1.33 and the blob is refused.
    const auto v1Rate4 = BlobBuilder().header (1).f64 (4.0).u32 (n).fill (4 * n, 7).decode();
    ASSERT_NE (v1Rate4, nullptr);
    EXPECT_DOUBLE_EQ (v1Rate4->overviewOffset, 1.0);
    EXPECT_EQ (BlobBuilder().header (1).f64 (3.0).u32 (n).fill (4 * n, 7).decode(), nullptr);

    // Version 2 ends after the overview arrays.
    const auto v2 = BlobBuilder().header (2).f64 (50.0).f64 (0.25).u32 (n).fill (4 * n, 9).decode();
    ASSERT_NE (v2, nullptr);
    EXPECT_DOUBLE_EQ (v2->overviewOffset, 0.25);
    EXPECT_TRUE (v2->kickTimes.empty());
    EXPECT_FALSE (v2->hasSecondLevel());

    // Version 3 adds the kick times.
    const auto v3 = BlobBuilder()
                        .header (3)
                        .f64 (50.0)
                        .f64 (0.25)
                        .u32 (n)
                        .fill (4 * n, 9)
                        .u32 (2)
                        .f32 (1.5f)
                        .f32 (2.0f)
                        .decode();
    ASSERT_NE (v3, nullptr);
    EXPECT_EQ (v3->kickTimes, (std::vector<float>{ 1.5f, 2.0f }));
    EXPECT_FALSE (v3->hasSecondLevel());
}

TEST (WaveformBlob, EveryCutOffBlobIsRejectedWhole)
{
    constexpr std::size_t n = 3;
    // This blob has 44 + 12 + 8 + 16 = 80 bytes. Its first 52 hold everything a version 3 record
    // needs, yet that prefix must fail too, since the version field promises more.
    const auto v4 = makeRecord (n, 2, 4).toBlob();
    const auto v1 = BlobBuilder().header (1).f64 (100.0).u32 (n).fill (4 * n, 1);
    const auto v2 = BlobBuilder().header (2).f64 (100.0).f64 (0.1).u32 (n).fill (4 * n, 1);
    const auto v3 =
        BlobBuilder().header (3).f64 (100.0).f64 (0.1).u32 (n).fill (4 * n, 1).u32 (2).f32 (1.0f).f32 (2.0f);

    // The full blob has to decode first, otherwise the loop would pass for a blob that is invalid
    // at full length too.
    ASSERT_NE (decode (v4, v4.getSize()), nullptr);
    for (std::size_t cut = 0; cut < v4.getSize(); ++cut)
        EXPECT_EQ (decode (v4, cut), nullptr) << "version 4 cut at " << cut;

    for (const auto* old : { &v1, &v2, &v3 })
    {
        ASSERT_NE (old->decode(), nullptr);
        for (std::size_t cut = 0; cut < old->bytes.size(); ++cut)
            EXPECT_EQ (old->decode (cut), nullptr) << "old version cut at " << cut;
    }
}

TEST (WaveformBlob, InvalidHeadersAreRejected)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::uint32_t tag;
        std::int32_t version;
        double rate, offset;
        std::uint32_t n, k;
        double detailRate;
        std::uint32_t m;
    };
    constexpr auto tag = WaveformData::blobTag;
    constexpr auto swappedTag = 0x57'4F'56'4Bu;
    // The first row is the control that must decode. The others spoil it in one respect, so a
    // rejection can be traced to the field named in the text.
    const Case cases[] = {
        { "valid", tag, 4, 100, 0.5, 4, 1, 441, 2 },
        { "tag in the other byte order", swappedTag, 4, 100, 0.5, 4, 1, 441, 2 },
        { "version 0", tag, 0, 100, 0.5, 4, 1, 441, 2 },
        { "version 5", tag, 5, 100, 0.5, 4, 1, 441, 2 },
        { "N = 0", tag, 4, 100, 0.5, 0, 1, 441, 2 },
        { "N = 50,000,001", tag, 4, 100, 0.5, 50'000'001, 1, 441, 2 },
        { "N negative", tag, 4, 100, 0.5, 0xffffffffu, 1, 441, 2 },
        { "rate 0", tag, 4, 0, 0.5, 4, 1, 441, 2 },
        { "rate negative", tag, 4, -5, 0.5, 4, 1, 441, 2 },
        { "rate NaN", tag, 4, nan, 0.5, 4, 1, 441, 2 },
        { "rate infinite", tag, 4, inf, 0.5, 4, 1, 441, 2 },
        { "offset above 1", tag, 4, 100, 1.01, 4, 1, 441, 2 },
        { "offset negative", tag, 4, 100, -0.01, 4, 1, 441, 2 },
        { "offset NaN", tag, 4, 100, nan, 4, 1, 441, 2 },
        { "kick count -1", tag, 4, 100, 0.5, 4, 0xffffffffu, 441, 2 },
        { "kick count 10,000,001", tag, 4, 100, 0.5, 4, 10'000'001, 441, 2 },
        { "M = 100,000,001", tag, 4, 100, 0.5, 4, 1, 441, 100'000'001 },
        { "M = 10 without detail rate", tag, 4, 100, 0.5, 4, 1, 0, 10 },
        { "M with NaN detail rate", tag, 4, 100, 0.5, 4, 1, nan, 2 },
    };

    for (const auto& c : cases)
    {
        BlobBuilder b;
        b.u32 (c.tag).u32 ((std::uint32_t)c.version).f64 (c.rate).f64 (c.offset).u32 (c.n);
        // The data written is capped, so a huge count costs little: N = 50,000,001 still writes
        // only 16 bytes.
        b.fill (4 * std::min<std::size_t> (c.n, 4), 3).u32 (c.k);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t> (c.k, 1); ++i)
            b.f32 (1.0f);
        b.f64 (c.detailRate).u32 (c.m).fill (4 * std::min<std::size_t> (c.m, 2), 2);
        // Compares the text rather than the pointer; only the control row may decode.
        EXPECT_EQ (b.decode() != nullptr, std::string (c.what) == "valid") << c.what;
    }
}

TEST (WaveformBlob, NoDetailLevelWithZeroDetailRateDecodes)
{
    // A detail rate of 0 is refused only when detail points follow. The offset of 0 is the lower
    // end of its range.
    const auto wf =
        BlobBuilder().header (4).f64 (100).f64 (0).u32 (2).fill (8, 1).u32 (0).f64 (0).u32 (0).decode();
    ASSERT_NE (wf, nullptr);
    EXPECT_FALSE (wf->hasSecondLevel());
}

TEST (WaveformBlob, ForgedCountsDoNotAllocateForMissingData)
{
    // The counts are one below those refused as too large in the header test, but just 64 bytes
    // follow. Trusting them would reserve up to 50, 40 and 100 million elements or bytes at a
    // time.
    const BlobBuilder forged[] = {
        BlobBuilder().header (4).f64 (100).f64 (0).u32 (50'000'000).fill (64, 1),
        BlobBuilder().header (4).f64 (100).f64 (0).u32 (1).fill (4, 1).u32 (10'000'000).fill (64, 1),
        BlobBuilder()
            .header (4)
            .f64 (100)
            .f64 (0)
            .u32 (1)
            .fill (4, 1)
            .u32 (0)
            .f64 (441)
            .u32 (100'000'000)
            .fill (64, 1),
    };

    for (const auto& blob : forged)
    {
        // Reset before switching on, and switched off before the checks, because test messages
        // allocate as well.
        largestAllocation = 0;
        allocationProbeActive = true;
        const auto wf = blob.decode();
        allocationProbeActive = false;
        EXPECT_EQ (wf, nullptr);
        // The bound leaves room for small bookkeeping but lies far below the forged sizes.
        EXPECT_LT (largestAllocation.load(), 4096u);
    }
}

TEST (WaveformData, SecondLevelNeedsRateAndFourEqualArrays)
{
    auto wf = makeRecord (4, 0, 10);
    EXPECT_TRUE (wf.hasSecondLevel());

    // Each case spoils a fresh copy, so the conditions are tested one at a time: unequal lengths
    // with a valid rate, then equal lengths without one.
    auto shortLow = wf;
    shortLow.detailLow.pop_back();
    EXPECT_FALSE (shortLow.hasSecondLevel());

    auto noRate = wf;
    noRate.detailRate = 0.0;
    EXPECT_FALSE (noRate.hasSecondLevel());

    EXPECT_FALSE (makeRecord (4, 0, 0).hasSecondLevel());
    EXPECT_FALSE (WaveformData().hasSecondLevel());
}
