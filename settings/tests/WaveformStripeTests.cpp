#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "settings/WaveformStripe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace waveprofile;

namespace
{
// Owns the byte columns that a StripeWaveform borrows.
struct Waveform
{
    std::vector<std::uint8_t> level, low, mid, high;
    std::vector<std::uint8_t> level2, low2, mid2, high2;
    StripeWaveform view;

    Waveform (std::vector<std::uint8_t> levels, double rate = 100.0, double offset = 0.0)
        : level (levels), low (levels.size(), 100), mid (levels.size(), 50), high (levels.size(), 20)
    {
        view.columnRate = rate;
        view.startOffset = offset;
        view.first = { level.data(), low.data(), mid.data(), high.data(), (int)level.size() };
    }

    void addSecondLevel (std::vector<std::uint8_t> levels, std::uint8_t lowValue)
    {
        level2 = levels;
        low2.assign (levels.size(), lowValue);
        mid2.assign (levels.size(), 0);
        high2.assign (levels.size(), 0);
        view.secondRate = 10.0;
        view.second = { level2.data(), low2.data(), mid2.data(), high2.data(), (int)level2.size() };
    }
};

struct StripeTest : ::testing::Test
{
    void SetUp() override
    {
        ThemeManager::applyBuiltInTheme (0);
        settings::renderStyle = 0;
        miniProfile.colourStyle = threeBand;
        miniProfile.heightScale = 1.0;
        miniProfile.normalizeAmplitude = false;
    }
    void TearDown() override { SetUp(); }
};

constexpr int width = 40, height = 41; // centre row 20, half height 20
const juce::Colour bass (0xff34cf62u);

bool transparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Translucent pixels are stored premultiplied, so channels may be off by rounding.
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected)
{
    constexpr int tolerance = 3;
    if (std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
        std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
        std::abs (actual.getBlue() - expected.getBlue()) <= tolerance &&
        actual.getAlpha() == expected.getAlpha())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toString() << " is not " << expected.toString();
}

// Rows from the centre up to which column x is painted.
int barReach (const juce::Image& image, int x)
{
    const int centre = image.getHeight() / 2;
    int reach = 0;
    while (centre - reach - 1 >= 0 && image.getPixelAt (x, centre - reach - 1).getAlpha() == 0xff)
        ++reach;
    return image.getPixelAt (x, centre).getAlpha() == 0xff ? reach + 1 : 0;
}
} // namespace

TEST_F (StripeTest, NoColumnsGiveATransparentImageEvenWithCues)
{
    Waveform empty ({});
    StripeCues cues;
    cues.hotCues[0] = 0.0;
    cues.mainCue = 0.5;
    auto image = renderStripe (empty.view, width, height, {}, &cues, 10.0);
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);
    EXPECT_TRUE (transparent (image));

    auto tiny = renderStripe (empty.view, 0, -3, {}, nullptr, 0.0);
    EXPECT_EQ (tiny.getWidth(), 1);
    EXPECT_EQ (tiny.getHeight(), 1);
}

TEST_F (StripeTest, WiderThanTheDataRepeatsEachColumn)
{
    Waveform wave ({ 255, 0, 128, 255 });
    auto image = renderStripe (wave.view, width, height, {}, nullptr, 0.0);
    for (int x = 0; x < width; ++x)
    {
        const int column = x / 10;
        if (column == 1)
            EXPECT_EQ (image.getPixelAt (x, 20).getAlpha(), 0) << x;
        else
            EXPECT_EQ (image.getPixelAt (x, 14), bass) << x; // band stack: the low colour is widest
    }
    // Full level reaches the edge; half level about half way (h = 128/255 × 20).
    EXPECT_EQ (barReach (image, 5), 20);
    EXPECT_EQ (barReach (image, 25), 10);
    EXPECT_EQ (barReach (image, 35), 20);
}

TEST_F (StripeTest, NarrowerThanTheDataAveragesColumns)
{
    std::vector<std::uint8_t> levels (100, 0);
    for (int i = 0; i < 50; ++i)
        levels[(size_t)i] = (i % 2 == 0) ? 255 : 0; // average 127.5 over each run of ten
    Waveform wave (levels);
    auto image = renderStripe (wave.view, 10, height, {}, nullptr, 0.0);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ (barReach (image, x), 10) << x;
    for (int x = 5; x < 10; ++x)
        EXPECT_EQ (barReach (image, x), 0) << x;
}

TEST_F (StripeTest, StartOffsetLeavesTheLeftEmpty)
{
    // 2 s at 100 columns per second before 200 data columns: the left half stays empty.
    Waveform wave (std::vector<std::uint8_t> (200, 255), 100.0, 2.0);
    auto image = renderStripe (wave.view, 100, height, {}, nullptr, 0.0);
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ (image.getPixelAt (x, 20).getAlpha(), 0) << x;
    for (int x = 50; x < 100; ++x)
        EXPECT_EQ (image.getPixelAt (x, 14), bass) << x;
}

TEST_F (StripeTest, BandStacksNestTheMidAndHighBars)
{
    Waveform wave ({ 255 });
    wave.mid = { 255 };
    wave.high = { 255 };
    auto image = renderStripe (wave.view, 4, height, {}, nullptr, 0.0);
    // h = 20, mid ±14, high ±7.6 around row 20.
    EXPECT_EQ (image.getPixelAt (1, 20), juce::Colour (0xffeef3ffu));
    EXPECT_EQ (image.getPixelAt (1, 20 - 10), juce::Colour (0xff3467e0u));
    EXPECT_EQ (image.getPixelAt (1, 20 - 17), bass);
}

TEST_F (StripeTest, OtherColourStylesUseColumnColourWithRimBodyAndCore)
{
    // Style 8 without a second level falls back to the first-level drawing.
    for (int style : { 1, 8 })
    {
        miniProfile.colourStyle = style;
        Waveform wave ({ 255, 255 });
        auto image = renderStripe (wave.view, 2, height, {}, nullptr, 0.0);
        const auto colours = miniProfile.columnColour (juce::Colour (miniProfile.midColour.load()), 1.0f,
                                                       100.0f / 170.0f, 20.0f / 170.0f);
        EXPECT_EQ (image.getPixelAt (0, 20), colours.core) << style;      // within ±8.4
        EXPECT_EQ (image.getPixelAt (0, 20 - 12), colours.body) << style; // within ±16.4
        EXPECT_EQ (image.getPixelAt (0, 20 - 18), colours.body.withMultipliedBrightness (0.62f))
            << style; // rim
    }
}

TEST_F (StripeTest, SecondLevelDrawsOneMixedBarPerColumn)
{
    miniProfile.colourStyle = kelvoWaveform2;
    Waveform wave ({ 10, 10 });
    wave.addSecondLevel ({ 255, 128, 64, 0 }, 200);
    auto image = renderStripe (wave.view, 4, height, {}, nullptr, 0.0);
    // Only the low band: the palette's low colour scaled to a full loudest channel.
    EXPECT_EQ (image.getPixelAt (0, 20), juce::Colour (0xff40ff79u));
    EXPECT_EQ (barReach (image, 0), 20);
    EXPECT_EQ (barReach (image, 1), 10);
    EXPECT_EQ (image.getPixelAt (3, 20).getAlpha(), 0);

    miniProfile.normalizeAmplitude = true;
    wave.level2 = { 128, 64, 32, 0 };
    image = renderStripe (wave.view, 4, height, {}, nullptr, 0.0);
    EXPECT_EQ (barReach (image, 0), 20); // the loudest column is scaled to full height
    EXPECT_EQ (barReach (image, 1), 10);
}

TEST_F (StripeTest, CueMarkersSitAtTheirTimesWithBoxesAndReadableLabels)
{
    Waveform wave (std::vector<std::uint8_t> (100, 0)); // silent: only the markers paint
    StripeCues cues;
    cues.hotCues[0] = -1.0;              // unset
    cues.hotCues[1] = 1.5;               // beyond the 1 s track
    cues.hotCues[2] = 1.0;               // exactly at the end
    cues.hotCueColours[2] = 0xff0000a0u; // dark blue: white text
    cues.hotCues[3] = 0.25;
    cues.hotCueColours[3] = 0xffffe000u; // yellow: black text
    cues.hotCueLabels[3] = "  Drop ";

    const int w = 200, h = 30;
    auto image = renderStripe (wave.view, w, h, {}, &cues, 0.0); // duration from the data: 1 s

    const auto blue = juce::Colour (0xff0000a0u).withAlpha ((juce::uint8)0xeb);
    EXPECT_TRUE (near (image.getPixelAt (w - 1, h - 1), blue)) << "end cue at the last column, full height";
    EXPECT_EQ (image.getPixelAt (w - 2, h - 1).getAlpha(), 0);
    // Its box (height 15) is moved left to fit: it covers x = w - 16 .. w - 1 at the top.
    EXPECT_EQ (image.getPixelAt (w - 16, 14).getAlpha(), 0xeb);
    EXPECT_EQ (image.getPixelAt (w - 16, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (w - 17, 1).getAlpha(), 0);

    EXPECT_TRUE (
        near (image.getPixelAt (50, h - 1), juce::Colour (0xffffe000u).withAlpha ((juce::uint8)0xeb)));
    EXPECT_EQ (image.getPixelAt (49, h - 1).getAlpha(), 0);

    // Nothing else below the boxes: the unset and too-late cues drew nothing.
    for (int x = 0; x < w; ++x)
    {
        if (x == 50 || x == w - 1)
            continue;
        EXPECT_EQ (image.getPixelAt (x, h - 1).getAlpha(), 0) << x;
    }

    auto countPixels = [&image] (int x0, int x1, auto predicate)
    {
        int n = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = x0; x < x1; ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++n;
        return n;
    };
    auto dark = [] (juce::Colour c) { return c.getBrightness() < 0.3f; };
    auto white = [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; };
    EXPECT_GT (countPixels (50, 80, dark), 5) << "label on yellow is black";
    EXPECT_EQ (countPixels (50, 80, white), 0);
    EXPECT_GT (countPixels (w - 16, w, white), 3) << "label on dark blue is white";
}

TEST_F (StripeTest, MainCueUsesTheWarningColourAndHotCuesTheirTokens)
{
    Waveform wave (std::vector<std::uint8_t> (100, 0));
    StripeCues cues;
    cues.mainCue = 0.5;
    cues.hotCues[7] = 0.75;
    auto image = renderStripe (wave.view, 100, 30, juce::Colour (0xff00ff00u), &cues, 2.0);
    // Duration 2 s given: 0.5 s sits at x = 25, 0.75 s at x = 38.
    EXPECT_TRUE (
        near (image.getPixelAt (25, 29), theme::colour (theme::accentWarning).withAlpha ((juce::uint8)0xeb)));
    EXPECT_TRUE (
        near (image.getPixelAt (38, 29), theme::colour (theme::hotcue8).withAlpha ((juce::uint8)0xeb)));

    cues.mainCue = 0.0; // a main cue at 0 is none
    image = renderStripe (wave.view, 100, 30, {}, &cues, 2.0);
    EXPECT_EQ (image.getPixelAt (25, 29).getAlpha(), 0);
}
