#include "ui/look/FlatKnobLookAndFeel.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace looktest;

namespace
{
constexpr int knobSize = 120;
constexpr float startAngle = -2.5f, endAngle = 2.5f;

struct KnobCase
{
    int style;     // -1: the effects racks' flat knob
    float pointer; // a distance along the pointer, as a share of the knob radius R (58 here)
    std::function<bool (juce::Colour)> isPointer;
};

juce::Image paintKnob (juce::LookAndFeel& lf, juce::Slider& slider, float proportion)
{
    return paintImage (
        knobSize, knobSize,
        [&] (juce::Graphics& g)
        { lf.drawRotarySlider (g, 0, 0, knobSize, knobSize, proportion, startAngle, endAngle, slider); });
}

juce::Point<int> probe (float distance, float angle)
{
    const auto p = uistyle::paint::polar (60.0f, 60.0f, distance, angle);
    return { static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)) };
}

bool bright (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
}
} // namespace

class KnobTest : public LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setColour (juce::Slider::rotarySliderFillColourId, orange);
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, knobSize, knobSize);
    }

    juce::LookAndFeel& lookFor (int style)
    {
        if (style < 0)
            return flatKnob;
        settings::renderStyle = style;
        return *lf;
    }

    juce::Slider slider;
    FlatKnobLookAndFeel flatKnob;
};

// The pointer lies at start + p (end - start); the opposite direction shows the body only.
TEST_F (KnobTest, PointerPointsAtTheValueInEveryLook)
{
    const KnobCase cases[] = {
        { 0, 0.36f, bright },                                                                 // white pointer
        { 1, 0.30f, [] (juce::Colour c) { return c.getBrightness() < 0.2f; } },               // black pointer
        { 2, 0.45f, isOrange },                                                               // knob colour
        { 3, 0.30f, bright },                                                                 // white pointer
        { 4, 0.45f, [] (juce::Colour c) { return c.getGreen() > 220 && c.getRed() < 150; } }, // accent
        { 5, 0.45f, isOrange },                                                               // as flat
        { -1, 0.45f, [] (juce::Colour c) { return c.getRed() > 220 && c.getGreen() > 150; } }, // brightened
    };
    for (const auto& c : cases)
        for (float p : { 0.0f, 0.3f, 0.5f, 0.85f, 1.0f })
        {
            SCOPED_TRACE (juce::String ("style ") + juce::String (c.style) + " p " + juce::String (p));
            const auto image = paintKnob (lookFor (c.style), slider, p);
            const float angle = startAngle + p * (endAngle - startAngle);
            const auto on = probe (c.pointer * 58.0f, angle);
            const auto off = probe (c.pointer * 58.0f, angle + juce::MathConstants<float>::pi);
            EXPECT_TRUE (c.isPointer (at (image, on.x, on.y)))
                << at (image, on.x, on.y).toDisplayString (true);
            EXPECT_FALSE (c.isPointer (at (image, off.x, off.y)))
                << at (image, off.x, off.y).toDisplayString (true);
        }
}

// A bipolar knob's arc grows from the zero position towards the value, in either direction.
TEST_F (KnobTest, BipolarArcGrowsFromZeroTowardsTheValue)
{
    slider.setRange (-1.0, 1.0);
    for (int style : { 0, 1, 2, 3, 4, 5, -1 })
    {
        // Arc radius A = R - t / 2 of each look (R = 58).
        const float arcRadius = style == 4 ? 58.0f - 2.61f : (style == 2 || style == 5) ? 55.1f : 54.0f;
        for (double value : { 0.5, -0.5, 0.0 })
        {
            SCOPED_TRACE (juce::String ("style ") + juce::String (style) + " value " + juce::String (value));
            slider.setValue (value, juce::dontSendNotification);
            const float p = static_cast<float> (slider.valueToProportionOfLength (value));
            const auto image = paintKnob (lookFor (style), slider, p);
            const auto right = probe (arcRadius, 0.6f);
            const auto left = probe (arcRadius, -0.6f);
            EXPECT_EQ (isOrange (at (image, right.x, right.y)), value > 0.0);
            EXPECT_EQ (isOrange (at (image, left.x, left.y)), value < 0.0);
        }
    }
}

TEST_F (KnobTest, UnipolarKnobAtMinimumAndDisabledKnobShowNoArc)
{
    for (int style : { 0, 1, 2, 3, 4, -1 })
    {
        SCOPED_TRACE (style);
        const auto atMinimum = paintKnob (lookFor (style), slider, 0.0f);
        const auto nearStart = probe (54.5f, startAngle + 0.3f);
        EXPECT_FALSE (isOrange (at (atMinimum, nearStart.x, nearStart.y)));

        slider.setEnabled (false);
        const auto disabled = paintKnob (lookFor (style), slider, 0.8f);
        slider.setEnabled (true);
        const auto onArc = probe (54.5f, 0.0f);
        EXPECT_FALSE (isOrange (at (disabled, onArc.x, onArc.y)));
        // The pointer turns to the secondary text colour at half alpha.
        const float angle = startAngle + 0.8f * (endAngle - startAngle);
        const auto pointer = probe (style == 3 ? 17.0f : 20.0f, angle);
        const auto pixel = at (disabled, pointer.x, pointer.y);
        EXPECT_FALSE (bright (pixel)) << pixel.toDisplayString (true);
        EXPECT_FALSE (isOrange (pixel));
    }
}

// Kind sizes: 1.5 never enlarges, 0.5 halves, a tiny area still gets radius 3; the kind colour
// replaces the knob colour.
TEST_F (KnobTest, KnobKindScalesTheRadiusAndColoursTheArc)
{
    settings::renderStyle = 2;
    const auto outermostLit = [this] (float size, int kind)
    {
        settings::knobStyles[kind].size = size;
        slider.getProperties().set (settings::fkTypeProperty(), kind);
        const auto image = paintKnob (*lf, slider, 1.0f);
        int last = 0;
        for (int x = 60; x < knobSize; ++x)
            if (at (image, x, 60).getBrightness() > 0.05f)
                last = x;
        return last;
    };
    const int plain = outermostLit (1.0f, settings::eqKnob);
    EXPECT_EQ (outermostLit (1.5f, settings::eqKnob), plain);
    EXPECT_EQ (outermostLit (2.0f, settings::eqKnob), plain);
    EXPECT_NEAR (outermostLit (0.5f, settings::eqKnob) - 60, (plain - 60) / 2, 2);

    settings::knobStyles[settings::panKnob].colour = 0xff2040ffu;
    slider.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::panKnob));
    settings::knobStyles[settings::panKnob].size = 1.0;
    const auto coloured = paintKnob (*lf, slider, 1.0f);
    const auto onArc = probe (55.1f, 0.0f);
    EXPECT_LT (channelDistance (at (coloured, onArc.x, onArc.y), juce::Colour (0xff2040ffu)), 12);

    // A 4 px area would give radius 0: a tagged knob (even one tagged with an unknown kind) gets
    // radius 3 and so an arc; an untagged one does not.
    settings::knobStyles[settings::panKnob].colour = 0;
    const auto tinyKnob = [&]
    {
        return paintImage (20, 20,
                           [&] (juce::Graphics& g)
                           { lf->drawRotarySlider (g, 8, 8, 4, 4, 1.0f, startAngle, endAngle, slider); });
    };
    const auto tagged = tinyKnob();
    slider.getProperties().set (settings::fkTypeProperty(), 9);
    const auto unknownKind = tinyKnob();
    slider.getProperties().remove (settings::fkTypeProperty());
    const auto untagged = tinyKnob();
    EXPECT_TRUE (imagesEqual (tagged, unknownKind));
    EXPECT_FALSE (imagesEqual (tagged, untagged));
}

TEST_F (KnobTest, HardwareLookHasTwentyFourKnurlLinesTheFirstStraightUp)
{
    settings::renderStyle = 3;
    set (theme::knobRim, 0xffe0e0e0u); // a bright skirt makes the dark knurls stand out
    const auto image = paintKnob (*lf, slider, 0.5f);
    const float s = 54.81f - 1.3f * 6.38f; // skirt radius
    int dark = 0;
    for (int i = 0; i < 24; ++i)
    {
        const float angle = juce::MathConstants<float>::twoPi * static_cast<float> (i) / 24.0f;
        const auto on = uistyle::paint::polar (60.0f, 60.0f, 0.92f * s, angle);
        const auto between = uistyle::paint::polar (60.0f, 60.0f, 0.92f * s, angle + 0.13f);
        if (image.getPixelAt ((int)on.x, (int)on.y).getBrightness() + 0.04f <
            image.getPixelAt ((int)between.x, (int)between.y).getBrightness())
            ++dark;
    }
    EXPECT_GE (dark, 22); // anti-aliasing may soften one or two
    // Straight up from the centre, on the skirt ring: darker than a little to the side.
    EXPECT_LT (at (image, 60, (int)(60.0f - 0.92f * s)).getBrightness(),
               at (image, 63, (int)(60.0f - 0.92f * s)).getBrightness());
}

// A centred knob (EQ, filter, trim, gain at 0 dB) shows no value arc; a kind colour of its own
// shows on the pointer instead, in every look, and "Auto" keeps the look's own pointer.
TEST_F (KnobTest, KindColourShowsOnTheCentredKnobsPointer)
{
    constexpr juce::uint32 blue = 0xff2040ffu;
    slider.setRange (-1.0, 1.0);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.getProperties().set (settings::fkTypeProperty(), static_cast<int> (settings::eqKnob));
    settings::knobStyles[settings::eqKnob].size = 1.0;
    const auto onPointer = probe (20.0f, 0.0f); // straight up at the centre position

    for (int style : { 0, 1, 2, 3, 4, 5 })
    {
        SCOPED_TRACE (style);
        settings::renderStyle = style;
        settings::knobStyles[settings::eqKnob].colour = blue;
        const auto coloured = at (paintKnob (*lf, slider, 0.5f), onPointer.x, onPointer.y);
        EXPECT_LT (channelDistance (coloured, juce::Colour (blue).brighter (style == 4 ? 0.4f : 0.0f)), 40)
            << coloured.toDisplayString (true);

        settings::knobStyles[settings::eqKnob].colour = 0;
        const auto automatic = at (paintKnob (*lf, slider, 0.5f), onPointer.x, onPointer.y);
        EXPECT_GT (channelDistance (automatic, juce::Colour (blue)), 60) << automatic.toDisplayString (true);

        settings::knobStyles[settings::eqKnob].colour = blue;
        slider.setEnabled (false);
        const auto disabled = at (paintKnob (*lf, slider, 0.5f), onPointer.x, onPointer.y);
        slider.setEnabled (true);
        EXPECT_GT (channelDistance (disabled, juce::Colour (blue)), 60) << disabled.toDisplayString (true);
    }
    settings::knobStyles[settings::eqKnob].colour = 0;
}
