#include "ui/look/FaderTravel.h"
#include "ui/look/KnobKind.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace looktest;

namespace
{
constexpr int across = 40, along = 200;

struct CapCase
{
    int style;
    float capAcrossV, capAlongV, capAcrossH, capAlongH;
    float railInset; // rail start from the slider edge, both orientations
};

// Cap sizes and rail ends of each style at kind size 1 in a 40 x 200 slider.
const CapCase capCases[] = {
    { 0, 34, 15, 38, 16, 8 }, { 1, 30, 16, 34, 16, 6 }, { 2, 26, 8, 26, 8, 6 },
    { 3, 38, 22, 38, 22, 8 }, { 4, 22, 6, 22, 6, 6 },   { 5, 26, 8, 26, 8, 6 },
};

bool isCap (int style, juce::Colour c)
{
    if (style == 4)
        return isOrange (c); // the lcd thumb is the track colour, brightened
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) > 0x28;
}
} // namespace

class SliderTest : public LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        slider.setColour (juce::Slider::trackColourId, orange);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (lf.get());
    }

    juce::Image paintVertical (float pos)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setBounds (0, 0, across, along);
        // The rectangle the slider's layout gives: its height less the thumb radius at both ends.
        const int indent = lf->getSliderThumbRadius (slider);
        return paintImage (across, along,
                           [&] (juce::Graphics& g)
                           {
                               lf->drawLinearSlider (g, 0, indent, across, along - 2 * indent, pos, 0, 0,
                                                     juce::Slider::LinearVertical, slider);
                           });
    }

    juce::Image paintHorizontal (float pos)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setBounds (0, 0, along, across);
        return paintImage (along, across,
                           [&] (juce::Graphics& g) {
                               lf->drawLinearSlider (g, 0, 0, along, across, pos, 0, 0,
                                                     juce::Slider::LinearHorizontal, slider);
                           });
    }

    juce::Slider slider;
};

// The cap is centred on the slider position and never leaves its rail.
TEST_F (SliderTest, CapFollowsThePositionAndStaysOnItsRail)
{
    for (const auto& c : capCases)
    {
        settings::renderStyle = c.style;
        for (float pos : { 100.0f, 57.0f, 3.0f, 197.0f })
        {
            SCOPED_TRACE (juce::String (styleNames[c.style]) + " pos " + juce::String (pos));
            const float railStart = c.railInset, railEnd = static_cast<float> (along) - c.railInset;

            const auto vertical = paintVertical (pos);
            const int column = static_cast<int> (20.0f - (c.capAcrossV / 2.0f - 1.5f));
            int first = -1, last = -1;
            for (int y = 0; y < along; ++y)
                if (isCap (c.style, at (vertical, column, y)))
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
            const float expectedV =
                std::max (railStart, std::min (pos - c.capAlongV / 2.0f, railEnd - c.capAlongV)) +
                c.capAlongV / 2.0f;
            ASSERT_GE (first, 0);
            EXPECT_NEAR ((first + last + 1) / 2.0f, expectedV, 1.0f);
            EXPECT_NEAR (static_cast<float> (last + 1 - first), c.capAlongV, 2.0f);

            const auto horizontal = paintHorizontal (pos);
            const int row = static_cast<int> (20.0f - (c.capAcrossH / 2.0f - 1.5f));
            first = last = -1;
            for (int x = 0; x < along; ++x)
                if (isCap (c.style, at (horizontal, x, row)))
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
            const float expectedH =
                std::max (railStart, std::min (pos - c.capAlongH / 2.0f, railEnd - c.capAlongH)) +
                c.capAlongH / 2.0f;
            ASSERT_GE (first, 0);
            EXPECT_NEAR ((first + last + 1) / 2.0f, expectedH, 1.0f);
        }
    }
}

// Vertical faders fill the rail below the cap with the track colour; horizontal ones show none.
TEST_F (SliderTest, ValueFillBelowVerticalCapOnlyWhenEnabled)
{
    for (int style = 0; style < styleCount; ++style)
    {
        SCOPED_TRACE (styleNames[style]);
        settings::renderStyle = style;
        const auto enabled = paintVertical (60.0f);
        const auto fill = at (enabled, 20, 150);
        EXPECT_GT (fill.getRed(), 150) << fill.toDisplayString (true);
        EXPECT_LT (fill.getBlue(), 110);

        slider.setEnabled (false);
        const auto disabled = paintVertical (60.0f);
        slider.setEnabled (true);
        EXPECT_LT (at (disabled, 20, 150).getRed(), 0x70) << at (disabled, 20, 150).toDisplayString (true);

        const auto horizontal = paintHorizontal (150.0f);
        EXPECT_LT (at (horizontal, 60, 20).getRed(), 0x70) << at (horizontal, 60, 20).toDisplayString (true);
    }
}

TEST_F (SliderTest, TempoFaderRailRunsCloserToTheEnds)
{
    const auto railPixel = [this] (int style, bool tempo)
    {
        settings::renderStyle = style;
        if (tempo)
            slider.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::tempoFader));
        else
            slider.getProperties().set (settings::fkTypeProperty(),
                                        static_cast<int> (settings::channelFader));
        return at (paintVertical (190.0f), 19, 4);
    };
    // Modern: 2 px instead of 8; flat and minimal: 2 instead of 6, in a lighter rail.
    EXPECT_EQ (railPixel (0, true), juce::Colour (theme::faderRail.load()));
    EXPECT_EQ (railPixel (0, false), juce::Colours::black);
    for (int style : { 2, 5 })
    {
        EXPECT_LT (channelDistance (railPixel (style, true),
                                    juce::Colour (theme::borderSubtle.load()).brighter (0.28f)),
                   2);
        EXPECT_EQ (railPixel (style, false), juce::Colours::black);
    }
    // The lighter rail is the tempo fader's alone.
    EXPECT_EQ (at (paintVertical (190.0f), 19, 50), juce::Colour (theme::borderSubtle.load()));
}

TEST_F (SliderTest, KindSizeAndColour)
{
    settings::renderStyle = 2;
    slider.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::channelFader));
    const auto capLength = [this]
    {
        const auto image = paintVertical (100.0f);
        int n = 0;
        for (int y = 0; y < along; ++y)
            n += at (image, 8, y) == juce::Colours::white ? 1 : 0;
        return n;
    };
    EXPECT_EQ (capLength(), 8);
    settings::knobStyles[settings::channelFader].size = 2.0; // acts as 1.5
    EXPECT_EQ (capLength(), 12);
    settings::knobStyles[settings::channelFader].size = 1.0;

    settings::knobStyles[settings::channelFader].colour = 0x002040ffu; // alpha 0 keeps the track colour
    EXPECT_TRUE (isOrange (at (paintVertical (60.0f), 19, 150)));
    settings::knobStyles[settings::channelFader].colour = 0xff2040ffu;
    EXPECT_EQ (at (paintVertical (60.0f), 19, 150), juce::Colour (0xff2040ffu));
}

TEST_F (SliderTest, SlimSliderLooksTheSameInEveryStyle)
{
    slider.getProperties().set (uistyle::slimSliderProperty(), true);
    settings::renderStyle = 0;
    const auto referenceV = paintVertical (80.0f);
    const auto referenceH = paintHorizontal (80.0f);
    for (int style = 1; style < styleCount; ++style)
    {
        SCOPED_TRACE (styleNames[style]);
        settings::renderStyle = style;
        EXPECT_TRUE (imagesEqual (paintVertical (80.0f), referenceV));
        EXPECT_TRUE (imagesEqual (paintHorizontal (80.0f), referenceH));
    }
    // The round thumb sits on the position with the fill below it (left of it); the rail takes the
    // slider's background colour, or a fixed grey when that is transparent.
    EXPECT_GT (at (referenceV, 20, 80).getBrightness(), 0.4f);
    EXPECT_TRUE (isOrange (at (referenceV, 20, 150)));
    EXPECT_EQ (at (referenceV, 20, 30), juce::Colour (theme::borderSubtle.load()));
    EXPECT_TRUE (isOrange (at (referenceH, 40, 20)));
    EXPECT_EQ (at (referenceH, 150, 20), juce::Colour (theme::borderSubtle.load()));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    EXPECT_EQ (at (paintVertical (80.0f), 20, 30), juce::Colour (0xff30353eu));
}

// A horizontal fader shows no value fill, so a kind colour of its own (the crossfader's) takes
// the rail; "Auto" and a disabled slider keep the style's rail.
TEST_F (SliderTest, HorizontalKindColourTakesTheRail)
{
    constexpr juce::uint32 blue = 0xff2040ffu;
    slider.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::crossfader));
    // A rail point well away from the cap at the left end. Hardware and lcd already show the
    // track colour on their cap and thumb.
    const auto railPixel = [this] (int style)
    {
        settings::renderStyle = style;
        const auto image = paintHorizontal (150.0f);
        return at (image, 30, across / 2);
    };
    const auto capPixel = [this] (int style)
    {
        settings::renderStyle = style;
        return at (paintHorizontal (100.0f), 100, across / 2);
    };

    for (int style : { 0, 1, 2, 3, 4, 5 })
    {
        SCOPED_TRACE (style);
        settings::knobStyles[settings::crossfader].colour = 0;
        const auto plainRail = railPixel (style);
        const auto plainCap = capPixel (style);
        settings::knobStyles[settings::crossfader].colour = blue;
        const auto rail = railPixel (style);
        const auto cap = capPixel (style);
        EXPECT_TRUE (rail != plainRail || cap != plainCap) << "the colour shows nowhere";
        if (style == 0 || style == 2 || style == 5)
            EXPECT_LT (channelDistance (rail, juce::Colour (blue)), 8) << rail.toDisplayString (true);

        slider.setEnabled (false);
        const auto disabledColoured = railPixel (style);
        settings::knobStyles[settings::crossfader].colour = 0;
        EXPECT_EQ (disabledColoured, railPixel (style)) << "a disabled rail keeps its colour";
        slider.setEnabled (true);
    }
    settings::knobStyles[settings::crossfader].colour = 0;
}

// A vertical fader given the length for a travel moves its thumb exactly that far, whatever its
// width makes of the look's thumb; a pixel shorter, it moves a pixel less.
TEST_F (SliderTest, FaderLengthGivesTheTravelAskedFor)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    for (int width : { 12, 24, 42 })
        for (int travel : { uistyle::minFaderTravel, 100 })
        {
            const int length = uistyle::faderLengthFor (slider, width, travel);
            slider.setBounds (0, 0, width, length);
            EXPECT_EQ (uistyle::faderTravel (slider), travel) << width << " x " << length;
            slider.setBounds (0, 0, width, length - 1);
            EXPECT_EQ (uistyle::faderTravel (slider), travel - 1) << width << " x " << length - 1;
        }
}
