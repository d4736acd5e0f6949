// The preview's pure parts: the latency lookup, the default uniforms and the frame rate.

#include "settings/Settings.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/engine/shader/FragmentAssembly.h"

#include <gtest/gtest.h>

namespace
{
using vfx::VfxPreviewComponent;

// Writes one level into fields the lookup blends (rms, bass, crossfader) and into fields it must
// copy unblended (peakLeft, spectrumLeft[3]). Bass is doubled so that a mix-up of rms and bass
// shows.
vfx::FeatureSnapshot frameWith (float level, std::int64_t beats)
{
    auto s = VfxPreviewComponent::defaultSnapshot();
    s.rms = level;
    s.bass = level * 2.0f;
    s.crossfader = level;
    s.peakLeft = level; // not interpolated
    s.beatCount = beats;
    s.spectrumLeft[3] = level;
    return s;
}

TEST (PreviewHistory, LatencyLookupOverATableOfFrames)
{
    // Frames 16 ms apart stored in a ring whose oldest entry is not at index 0.
    const int count = 5, start = 3;
    // Seven slots for five frames: from start 3 they land in slots 3, 4, 5, 6 and 0, so the lookup
    // has to wrap. Slots 1 and 2 keep default entries that must not be read.
    std::vector<VfxPreviewComponent::HistoryEntry> ring (7);
    for (int i = 0; i < count; ++i)
        ring[(size_t)((start + i) % 7)] = { 1000.0 + 16.0 * i, frameWith ((float)i, i) };

    struct Case
    {
        double t;
        float rms;
        std::int64_t beats;
    };
    // The frames lie at 1000, 1016, 1032, 1048 and 1064. Time 1060 is 12/16 of the way from frame
    // 3 to frame 4, giving rms 3.75, while the beat count stays 3. Times outside the table give
    // the newest or the oldest frame.
    const Case cases[] = {
        { 2000.0, 4.0f, 4 }, { 1064.0, 4.0f, 4 }, { 1000.0, 0.0f, 0 },  { 500.0, 0.0f, 0 },
        { 1008.0, 0.5f, 0 }, { 1016.0, 1.0f, 1 }, { 1060.0, 3.75f, 3 }, { 1020.0, 1.25f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        const auto s = VfxPreviewComponent::lookupHistory (ring, start, count, c.t);
        EXPECT_FLOAT_EQ (s.rms, c.rms);
        EXPECT_FLOAT_EQ (s.bass, 2.0f * c.rms);
        EXPECT_FLOAT_EQ (s.crossfader, c.rms);
        EXPECT_EQ (s.beatCount, c.beats);
        // Peaks per channel and the arrays stay the earlier frame's.
        EXPECT_FLOAT_EQ (s.peakLeft, (float)c.beats);
        EXPECT_FLOAT_EQ (s.spectrumLeft[3], (float)c.beats);
    }

    // The count decides, not the size of the ring: with count 0 the filled slots are ignored and
    // neutral defaults come back.
    const auto empty = VfxPreviewComponent::lookupHistory (ring, 0, 0, 1000.0);
    EXPECT_EQ (empty.stereoBalance, 0.5f);
    EXPECT_EQ (empty.masterVolume, 1.0f);
    EXPECT_EQ (empty.rms, 0.0f);

    // Two frames on the same time stamp: no division by zero, the earlier one wins.
    std::vector<VfxPreviewComponent::HistoryEntry> same{ { 10.0, frameWith (1.0f, 1) },
                                                         { 10.0, frameWith (3.0f, 3) },
                                                         { 20.0, frameWith (5.0f, 5) } };
    // Time 15 is halfway from 10 to 20, and 4.0 is the middle of 3 and 5, so the blend starts from
    // the second entry stamped 10. Starting from the first would give 3.
    EXPECT_FLOAT_EQ (VfxPreviewComponent::lookupHistory (same, 0, 3, 15.0).rms, 4.0f);
}

TEST (PreviewSource, DefaultUniformsForEveryInputType)
{
    const auto m = vfx::isf::parseMetadata (R"(/*{ "INPUTS": [
        { "NAME": "ev", "TYPE": "event" },
        { "NAME": "on", "TYPE": "bool", "DEFAULT": true },
        { "NAME": "mode", "TYPE": "long", "DEFAULT": 2, "VALUES": [0,1,2], "LABELS": ["a","b","c"] },
        { "NAME": "amount", "TYPE": "float", "DEFAULT": 0.25 },
        { "NAME": "centre", "TYPE": "point2D", "DEFAULT": [0.1, 0.9] },
        { "NAME": "tint", "TYPE": "color", "DEFAULT": [0.2, 0.4, 0.6, 0.8] },
        { "NAME": "picture", "TYPE": "image" },
        { "NAME": "wave", "TYPE": "audio" },
        { "NAME": "fft", "TYPE": "audioFFT" } ] }*/
void main() { gl_FragColor = vec4(1.0); })");
    ASSERT_TRUE (m.ok) << m.error;

    struct Expected
    {
        const char* name;
        int components;
        bool isInt;
        std::array<float, 4> values;
    };
    // Eight rows for nine inputs, because the image input gets no uniform here. The rows follow
    // the order of the INPUTS, since the loop below compares by index.
    const Expected expected[] = {
        { "ev", 1, true, { 0 } },
        { "on", 1, true, { 1 } },
        { "mode", 1, true, { 2 } },
        { "amount", 1, false, { 0.25f } },
        { "centre", 2, false, { 0.1f, 0.9f } },
        { "tint", 4, false, { 0.2f, 0.4f, 0.6f, 0.8f } },
        { "wave", 1, true, { 1 } },
        { "fft", 1, true, { 0 } },
    };
    const auto u = VfxPreviewComponent::defaultUniformsFor (m);
    // Has to stop the test on a mismatch, because the loop indexes expected with the size of u.
    ASSERT_EQ (u.size(), std::size (expected));
    for (size_t i = 0; i < u.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (u[i].name, expected[i].name);
        EXPECT_EQ (u[i].components, expected[i].components);
        EXPECT_EQ (u[i].isInt, expected[i].isInt);
        // Compares just the components in use; whatever the rest of the four values holds is left
        // open.
        for (int c = 0; c < u[i].components; ++c)
            EXPECT_FLOAT_EQ (u[i].values[(size_t)c], expected[i].values[(size_t)c]);
    }
}

TEST (PreviewTimer, FrameRateFollowsTheSettings)
{
    struct Case
    {
        bool lowRes;
        int index, rate;
    };
    // Indices outside 0 to 2 are clamped: -4 gives 30 like 0, and 9 gives 60 like 2. Low-res mode
    // overrides the index and gives 10 for both indices tried.
    const Case cases[] = { { false, 0, 30 }, { false, 1, 45 }, { false, 2, 60 }, { false, -4, 30 },
                           { false, 9, 60 }, { true, 2, 10 },  { true, 0, 10 } };
    // The settings are global to the process, so they are put back for later tests. The loop uses
    // EXPECT, not ASSERT, so that a failed case still reaches the restoring lines.
    const bool savedLowRes = settings::daZoLowResMode.load();
    const int savedIndex = settings::vfxFpsIdx.load();
    for (const auto& c : cases)
    {
        settings::daZoLowResMode = c.lowRes;
        settings::vfxFpsIdx = c.index;
        EXPECT_EQ (VfxPreviewComponent::frameRateFromSettings(), c.rate) << c.lowRes << " " << c.index;
    }
    settings::daZoLowResMode = savedLowRes;
    settings::vfxFpsIdx = savedIndex;
}
} // namespace
