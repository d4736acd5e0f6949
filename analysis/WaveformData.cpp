/*
 * Turns a waveform record into a flat byte blob and back. toBlob computes the exact size first and
 * then fills it field by field through BlobWriter; fromBlob walks the same order with BlobReader
 * and gives up at the first field that is short or out of range. Both sides therefore have to
 * change together: a new field needs a higher version, a larger size sum and a read guarded by
 * that version. Integers and floats go through shifts, so the layout does not depend on the
 * machine's byte order.
 */
#include "analysis/WaveformData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Version 1 blobs carry no overview offset; their analysis centred each point four points in.
constexpr double version1OffsetPoints = 4.0;

// In seconds. For version 1 the offset is four points divided by the rate, so rates below 4 points
// per second exceed this and are rejected.
constexpr double maxOverviewOffset = 1.0;

// Fills a block whose size is fixed up front. Writes are not bounds-checked, so the size passed in
// must equal the sum of all later writes.
class BlobWriter
{
public:
    // The false leaves the memory uninitialised, which is why every byte has to be written before
    // finish.
    explicit BlobWriter (std::size_t size) : block (size, false) {}

    void u32 (std::uint32_t v)
    {
        // Lowest byte first: 0x4B564F57 is stored as 57 4F 56 4B.
        for (int i = 0; i < 4; ++i)
            byte (static_cast<std::uint8_t> (v >> (8 * i)));
    }

    void u64 (std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            byte (static_cast<std::uint8_t> (v >> (8 * i)));
    }

    void f32 (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        u32 (bits);
    }

    void f64 (double v)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        u64 (bits);
    }

    // Writes exactly count bytes; a shorter array (a broken record) is padded with zeros so the
    // blob stays readable.
    void bytes (const std::vector<std::uint8_t>& values, std::size_t count)
    {
        jassert (values.size() == count);
        const auto n = std::min (values.size(), count);
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (n > 0)
            std::memcpy (out() + pos, values.data(), n);
        if (count > n)
            std::memset (out() + pos + n, 0, count - n);
        // Advances by count, not by n, so the fields after a short array keep their places.
        pos += count;
    }

    juce::MemoryBlock finish()
    {
        jassert (pos == block.getSize());
        // The block is a member, so without the move it would be copied. The writer must not be
        // used afterwards.
        return std::move (block);
    }

private:
    std::uint8_t* out() { return static_cast<std::uint8_t*> (block.getData()); }
    void byte (std::uint8_t b) { out()[pos++] = b; }

    juce::MemoryBlock block;
    std::size_t pos = 0;
};

// Reads strictly: every read either delivers all its bytes or reports failure.
class BlobReader
{
public:
    // Borrows the bytes without copying them; they have to outlive the reader.
    BlobReader (const void* data, std::size_t size)
        : bytes (static_cast<const std::uint8_t*> (data)), size (size)
    {
    }

    // Cannot wrap around, because pos only advances after a check that enough bytes are left.
    std::size_t remaining() const noexcept { return size - pos; }

    bool u32 (std::uint32_t& v)
    {
        if (remaining() < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t> (bytes[pos + i]) << (8 * i);
        pos += 4;
        return true;
    }

    bool i32 (std::int32_t& v)
    {
        std::uint32_t bits;
        if (!u32 (bits))
            return false;
        std::memcpy (&v, &bits, sizeof v);
        return true;
    }

    bool f64 (double& v)
    {
        if (remaining() < 8)
            return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t> (bytes[pos + i]) << (8 * i);
        pos += 8;
        std::memcpy (&v, &bits, sizeof v);
        return true;
    }

    // Checks the length against what is left before allocating, so a forged count costs nothing.
    bool byteArray (std::vector<std::uint8_t>& out, std::size_t count)
    {
        if (remaining() < count)
            return false;
        out.assign (bytes + pos, bytes + pos + count);
        pos += count;
        return true;
    }

    bool floatArray (std::vector<float>& out, std::size_t count)
    {
        // Dividing instead of multiplying count by 4 rules out overflow. With 10 bytes left, 10 /
        // 4 gives 2, so a count of 3 fails.
        if (remaining() / 4 < count)
            return false;
        out.resize (count);
        for (auto& v : out)
        {
            std::uint32_t bits = 0;
            // The result can be ignored, since the length check above covers all count values.
            u32 (bits);
            std::memcpy (&v, &bits, sizeof v);
        }
        return true;
    }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos = 0;
};

bool isPositiveFinite (double v) noexcept
{
    // NaN fails the comparison, infinity the second test.
    return v > 0.0 && std::isfinite (v);
}
} // namespace

bool WaveformData::hasSecondLevel() const noexcept
{
    return detailRate > 0.0 && !detailPeak.empty() && detailLow.size() == detailPeak.size() &&
           detailMid.size() == detailPeak.size() && detailHigh.size() == detailPeak.size();
}

juce::MemoryBlock WaveformData::toBlob() const
{
    const auto n = overviewPeak.size();
    const auto k = kickTimes.size();
    const auto m = detailPeak.size();
    jassert (n <= static_cast<std::size_t> (maxOverviewPoints) &&
             k <= static_cast<std::size_t> (maxKickTimes) && m <= static_cast<std::size_t> (maxDetailPoints));

    // Tag 4, version 4, overview rate 8, offset 8, three counts of 4 each and detail rate 8 make
    // 44. With n = 2, k = 3 and m = 0 the blob has 44 + 8 + 12 = 64 bytes.
    constexpr std::size_t fixedBytes = 44;
    BlobWriter w (fixedBytes + 4 * n + 4 * k + 4 * m);

    w.u32 (blobTag);
    w.u32 (static_cast<std::uint32_t> (blobVersion));
    w.f64 (overviewRate);
    w.f64 (overviewOffset);

    w.u32 (static_cast<std::uint32_t> (n));
    // The peak array's length governs all four bands, so only one count is stored per level.
    w.bytes (overviewPeak, n);
    w.bytes (overviewLow, n);
    w.bytes (overviewMid, n);
    w.bytes (overviewHigh, n);

    w.u32 (static_cast<std::uint32_t> (k));
    for (auto t : kickTimes)
        w.f32 (t);

    w.f64 (detailRate);
    w.u32 (static_cast<std::uint32_t> (m));
    w.bytes (detailPeak, m);
    w.bytes (detailLow, m);
    w.bytes (detailMid, m);
    w.bytes (detailHigh, m);

    return w.finish();
}

std::shared_ptr<const WaveformData> WaveformData::fromBlob (const void* data, std::size_t numBytes)
{
    if (data == nullptr)
        return {};

    BlobReader r (data, numBytes);
    auto wf = std::make_shared<WaveformData>();

    std::uint32_t tag = 0;
    std::int32_t version = 0;
    if (!r.u32 (tag) || tag != blobTag)
        return {};
    if (!r.i32 (version) || version < oldestBlobVersion || version > blobVersion)
        return {};

    // A blob that ends before the fields its version promises is rejected whole: a cut-off
    // write must not come back as a waveform with silent or missing parts.
    if (!r.f64 (wf->overviewRate))
        return {};

    if (version >= 2)
    {
        if (!r.f64 (wf->overviewOffset))
            return {};
    }
    else if (wf->overviewRate > 0.0)
    {
        // At 100 points per second this gives 0.04 s. A rate of zero or below skips the division
        // and is rejected further down.
        wf->overviewOffset = version1OffsetPoints / wf->overviewRate;
    }

    std::int32_t n = 0;
    if (!r.i32 (n))
        return {};

    // A count above the signed range reads as negative and fails n < 1. The offset test is written
    // as a negated range so that NaN fails it too.
    if (!isPositiveFinite (wf->overviewRate) || n < 1 || n > maxOverviewPoints ||
        !(wf->overviewOffset >= 0.0 && wf->overviewOffset <= maxOverviewOffset))
        return {};

    const auto points = static_cast<std::size_t> (n);
    if (!r.byteArray (wf->overviewPeak, points) || !r.byteArray (wf->overviewLow, points) ||
        !r.byteArray (wf->overviewMid, points) || !r.byteArray (wf->overviewHigh, points))
        return {};

    if (version >= 3)
    {
        std::uint32_t k = 0;
        if (!r.u32 (k) || k > static_cast<std::uint32_t> (maxKickTimes))
            return {};
        if (!r.floatArray (wf->kickTimes, k))
            return {};
    }

    if (version >= 4)
    {
        std::uint32_t m = 0;
        if (!r.f64 (wf->detailRate) || !r.u32 (m) || m > static_cast<std::uint32_t> (maxDetailPoints))
            return {};
        // Without detail points the rate does not matter, so a record lacking that level still
        // loads and hasSecondLevel answers false.
        if (m > 0 && !isPositiveFinite (wf->detailRate))
            return {};
        if (!r.byteArray (wf->detailPeak, m) || !r.byteArray (wf->detailLow, m) ||
            !r.byteArray (wf->detailMid, m) || !r.byteArray (wf->detailHigh, m))
            return {};
    }

    return wf;
}
