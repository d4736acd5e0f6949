/*
 * Draws synthetic peak data through renderWaveform into a black image and checks it by probing
 * pixels or counting the lit rows of a column. Most tests build data with makeWaveform, adjust a
 * local profile and call render; the last also hands renderWaveform empty input directly. With the
 * default window of 0..10 s over 100 pixels, pixel x shows first-level column x, so time t is
 * found at x = 10 t. The one global touched is settings::daZoLowResMode, switched back within its
 * test.
 */
#include "ui/waveform/WaveformRenderer.h"

#include "analysis/WaveformData.h"
#include "settings/Settings.h"
#include "ui/waveform/tests/WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using wavetest::isBackground;
using wavetest::makeWaveform;

constexpr int width = 100, height = 50; // one first-level column per pixel over 0..10 s
// First row of the lower half: a full-level bar fills rows 1..48, so 1..24 lie above the centre
// line and 25..48 below it.
constexpr int centre = height / 2;
const juce::Colour base{ 0xff40a0ffu };

juce::Image render (const WaveformData& data, const waveprofile::Profile& profile, double start = 0.0,
                    double end = 10.0, int w = width, bool overview = false)
{
    // The software image keeps the pixels independent of the platform's native renderer. The black
    // fill matters, as expected colours are worked out as overlays on black.
    juce::Image image (juce::Image::ARGB, w, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    renderWaveform (g, &data, { 0, 0, w, height }, start, end, profile, base, overview);
    return image;
}

// Rows of a column that hold a bar.
int barRows (const juce::Image& image, int x)
{
    // Counts lit rows anywhere in the column, not one unbroken run, so both halves of a mirrored
    // bar add up; edge pixels darker than 40 are left out.
    int rows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        rows += isBackground (image.getPixelAt (x, y)) ? 0 : 1;
    return rows;
}

TEST (WaveformRenderer, BarsSitWhereTheDataHasPeaksWithTheirHeights)
{
    // 10 columns per second: 2..3 s full level, 5..5.5 s half level, silence elsewhere.
    const auto data = makeWaveform (10.0, { { 2.0, 3.0, 255 }, { 5.0, 5.5, 128 } });
    waveprofile::Profile profile ("t.", true, true);
    const auto image = render (*data, profile);

    EXPECT_EQ (barRows (image, 10), 0) << "silence draws no bar";
    EXPECT_EQ (barRows (image, 80), 0);
    // Full level: half-height 24 above and below the centre line.
    EXPECT_EQ (barRows (image, 25), 2 * (int)(height * 0.5f - 1.0f));
    EXPECT_FALSE (isBackground (image.getPixelAt (25, 1)));
    EXPECT_TRUE (isBackground (image.getPixelAt (25, 0)));
    // Half level: about half of that.
    EXPECT_NEAR (barRows (image, 52), 24, 2);
    // Level 128 reaches 128 / 255 * 24, about 12 rows, from the centre: 15 rows up is clear, 8
    // rows up is inside the bar.
    EXPECT_TRUE (isBackground (image.getPixelAt (52, centre - 15)));
    EXPECT_FALSE (isBackground (image.getPixelAt (52, centre - 8)));
}

TEST (WaveformRenderer, AWindowWiderThanTheTrackDrawsOnlyOverTheTrack)
{
    const auto data = makeWaveform (10.0, { { 0.0, 10.0, 200 } });
    waveprofile::Profile profile ("t.", true, true);
    // -5..15 s over 200 pixels: the track covers pixels 50..149.
    const auto image = render (*data, profile, -5.0, 15.0, 200);
    EXPECT_EQ (barRows (image, 40), 0);
    EXPECT_EQ (barRows (image, 49), 0);
    // Pixels 50, 149 and 150 stay unchecked, so rounding the track's edge by one pixel does not
    // fail the test.
    EXPECT_GT (barRows (image, 51), 0);
    EXPECT_GT (barRows (image, 148), 0);
    EXPECT_EQ (barRows (image, 151), 0);
    EXPECT_EQ (barRows (image, 190), 0);
}

TEST (WaveformRenderer, BarWidthAndGapSetThePitch)
{
    const auto data = makeWaveform (10.0, { { 0.0, 10.0, 255 } });
    struct Case
    {
        double barWidth, barGap;
        int pitch, drawn;
    };
    // Width 3 and gap 1 repeat every 4 pixels with pixels 0..2 lit and 3 dark. A width of 0.5
    // still fills one whole pixel, so without a gap the bars touch.
    for (const auto c : { Case{ 3.0, 1.0, 4, 3 }, Case{ 0.5, 0.0, 1, 1 }, Case{ 2.0, 2.0, 4, 2 } })
    {
        SCOPED_TRACE (juce::String (c.barWidth) + " / " + juce::String (c.barGap));
        waveprofile::Profile profile ("t.", true, true);
        profile.barWidth = c.barWidth;
        profile.barGap = c.barGap;
        const auto image = render (*data, profile);
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ (!isBackground (image.getPixelAt (x, centre)), x % c.pitch < c.drawn) << "x " << x;
    }
}

TEST (WaveformRenderer, HeightScaleIsClampedAndBarsStayInsideTheArea)
{
    const auto data = makeWaveform (10.0, { { 0.0, 10.0, 255 } });
    waveprofile::Profile two ("t.", true, true), five ("t.", true, true), half ("t.", true, true);
    two.heightScale = 2.0;
    five.heightScale = 5.0;
    half.heightScale = 0.5;
    // Scales 2 and 5 must give the same rows at full level, with rows 0 and 49 left free. Scale
    // 0.5 halves the 48 rows to 24.
    const auto a = render (*data, two), b = render (*data, five), c = render (*data, half);
    for (int x = 0; x < width; x += 7)
    {
        EXPECT_EQ (barRows (a, x), barRows (b, x));
        EXPECT_TRUE (isBackground (b.getPixelAt (x, 0)));
        EXPECT_TRUE (isBackground (b.getPixelAt (x, height - 1)));
        EXPECT_NEAR (barRows (c, x), 24, 1);
    }
}

TEST (WaveformRenderer, ShapesDrawUpDownAndMirroredDarkHalves)
{
    const auto data = makeWaveform (10.0, { { 0.0, 10.0, 255 } });
    struct Case
    {
        int shape;
        bool above, below;
    };
    for (const auto c :
         { Case{ 0, true, true }, Case{ 1, true, false }, Case{ 2, false, true }, Case{ 3, true, true } })
    {
        SCOPED_TRACE (c.shape);
        waveprofile::Profile profile ("t.", true, true);
        profile.shape = c.shape;
        const auto image = render (*data, profile);
        EXPECT_EQ (!isBackground (image.getPixelAt (30, centre - 20)), c.above);
        EXPECT_EQ (!isBackground (image.getPixelAt (30, centre + 20)), c.below);
    }

    waveprofile::Profile mirrored ("t.", true, true);
    mirrored.shape = 3;
    mirrored.colourStyle = waveprofile::kelvoWaveform2; // one flat colour per bar
    const auto image = render (*data, mirrored);
    // Rows 15 and 34 are both the tenth from the centre line, one up and one down, so they are
    // mirror partners and differ only by the darkening.
    const auto upper = image.getPixelAt (30, centre - 10), lower = image.getPixelAt (30, centre + 9);
    EXPECT_NEAR (lower.getBrightness(), upper.getBrightness() * 0.45f, 0.02f);
    EXPECT_EQ (barRows (image, 30), 2 * 24);
}

TEST (WaveformRenderer, KelvoStyleWithoutTheFineLevelFallsBackToTheBaseColourBody)
{
    const auto data = makeWaveform (10.0, { { 0.0, 10.0, 255 } });
    // The fallback is reached only without a second level, which makeWaveform leaves empty.
    ASSERT_FALSE (data->hasSecondLevel());
    waveprofile::Profile profile ("t.", true, true);
    profile.colourStyle = waveprofile::kelvoWaveform2;
    const auto image = render (*data, profile);
    // makeWaveform stores 255 / 3 = 85 in each band, hence a peak of 1 and three shares of 85 /
    // 255 = 1/3.
    const auto expected =
        juce::Colours::black.overlaidWith (profile.columnColour (base, 1.0f, 1.0f / 3.0f, 1.0f / 3.0f).body);
    const auto pixel = image.getPixelAt (40, centre - 20);
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2);

    // With a fine level the band colour is used instead.
    auto fine = std::make_shared<WaveformData> (*data);
    // 20 entries per second over 10 s make 200. Only the low band is filled, so the band colour
    // differs from that of the even split above.
    fine->detailRate = 20.0;
    fine->detailPeak.assign (200, 255);
    fine->detailLow.assign (200, 255);
    fine->detailMid.assign (200, 0);
    fine->detailHigh.assign (200, 0);
    const auto banded = render (*fine, profile).getPixelAt (40, centre - 20);
    const auto bandExpected = juce::Colours::black.overlaidWith (profile.bandColour (255.0f, 0.0f, 0.0f));
    EXPECT_NEAR (banded.getRed(), bandExpected.getRed(), 2);
    EXPECT_NEAR (banded.getGreen(), bandExpected.getGreen(), 2);
}

TEST (WaveformRenderer, LowResourcePathDrawsTwoPixelColumnsOfThePeak)
{
    const auto data = makeWaveform (10.0, { { 3.0, 3.1, 255 }, { 6.0, 6.1, 100 } });
    waveprofile::Profile profile ("t.", true, true);
    profile.barWidth = 3.0; // ignored on this path
    profile.barGap = 5.0;
    // Global to the whole test program, so it is on just for this one render.
    settings::daZoLowResMode = true;
    const auto image = render (*data, profile);
    settings::daZoLowResMode = false;
    // The peak fills data column 30 alone, yet pixels 30 and 31 both show it, as they form one
    // two-pixel column; 29 belongs to the pair before.
    EXPECT_EQ (barRows (image, 30), 48);
    EXPECT_EQ (barRows (image, 31), 48);
    EXPECT_EQ (barRows (image, 29), 0);
    EXPECT_GT (barRows (image, 60), 0);
    EXPECT_LT (barRows (image, 60), 48);
    EXPECT_EQ (barRows (image, 20), 0);
}

TEST (WaveformRenderer, CentreLineAndNothingForEmptyInputs)
{
    const auto silent = makeWaveform (10.0, {});
    waveprofile::Profile profile ("t.", true, true);
    for (int x = 0; x < width; ++x)
        ASSERT_EQ (barRows (render (*silent, profile), x), 0);
    profile.centerLine = true;
    const auto image = render (*silent, profile);
    // A faint white line, one pixel high, on the centre.
    EXPECT_GT (image.getPixelAt (50, centre).getRed(), 10);
    EXPECT_EQ (image.getPixelAt (50, centre - 3), juce::Colour (juce::Colours::black));

    WaveformData empty;
    // Transparent and never filled, so alpha 0 in the middle proves that none of the three calls
    // drew there. The centre line is still switched on in the profile and would cross row 10, so
    // it must be left out too.
    juce::Image blank (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (blank);
    renderWaveform (g, &empty, { 0, 0, 20, 20 }, 0.0, 1.0, profile, base, false);
    renderWaveform (g, nullptr, { 0, 0, 20, 20 }, 0.0, 1.0, profile, base, false);
    renderWaveform (g, silent.get(), { 0, 0, 20, 20 }, 1.0, 1.0, profile, base, false);
    EXPECT_EQ (blank.getPixelAt (10, 10).getAlpha(), 0);
}
} // namespace
