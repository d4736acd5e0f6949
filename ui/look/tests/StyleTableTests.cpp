// One table over the six render styles and the control kinds: each control paints, and shows the
// colour its style puts at a known place.

#include "ui/look/UiStyle.h"
#include "ui/look/tests/LookTestSupport.h"

#include <optional>

using namespace looktest;

namespace
{
// Each value pairs a control with the spot to look at, so several kinds share one image:
// buttonOffFace and buttonOffEdge paint the same button and differ only in the pixel expected()
// names.
enum class Kind
{
    buttonOffFace,
    buttonOnFace,
    buttonOffEdge,
    comboFace,
    comboEdge,
    faderRail,
    knobTrack,
    panelCentre,
    panelCorner,
    padFaceOn,
    padFaceOffCorner
};

// The pixel to read, the colour it must show and the largest channelDistance allowed. The default
// of 3 takes up rounding in blends; gradients ask for 5 or 6, and 0 demands the exact colour.
struct Probe
{
    int x, y;
    juce::Colour colour;
    int tolerance = 3;
};

// Tokens are read at the moment of the call, so expected() follows whatever theme values the
// fixture has set.
juce::Colour tok (const theme::ColourToken& t)
{
    return juce::Colour (t.load());
}

// Where each style puts its colours; std::nullopt where the spot is only anti-aliased blending.
std::optional<Probe> expected (Kind kind, int style)
{
    const auto black = juce::Colours::black;
    // Styles 2 and 5 draw the fader rail and the knob track alike; they part only at corners,
    // which panelCorner and padFaceOffCorner test.
    const bool flatLike = style == 2 || style == 5;
    switch (kind)
    {
    case Kind::buttonOffFace: // 80 x 30 text button, off colour blue, centre
    {
        const auto off = tok (theme::buttonIdle);
        if (style == 1)
            return Probe{ 40, 15, tok (theme::knobBodyTop).brighter (0.1f) };
        // A vertical gradient read at its middle row: 15 / 29 is about 0.52, so both shades count
        // for about half. The tolerance is 6 because a row's exact place in the gradient may shift
        // a little.
        if (style == 3)
            return Probe{ 40, 15, mix (off.brighter (0.3f), off.darker (0.18f), 15.0f / 29.0f), 6 };
        if (style == 4)
            return Probe{ 40, 15, tok (theme::backgroundPrimary) };
        return Probe{ 40, 15, off };
    }
    case Kind::buttonOnFace:
        if (style == 0)
            return Probe{ 40, 15, mix (red.brighter (0.12f), red, 14.0f / 27.0f), 6 };
        if (style == 3)
            return Probe{ 40, 15, mix (red.brighter (0.22f), red.darker (0.05f), 14.0f / 27.0f), 6 };
        return Probe{ 40, 15, red };
    case Kind::buttonOffEdge: // left edge, middle row
        // Two steps of brighter: 0.1 gives the face of this style, 0.95 on top of it the light
        // outer edge of a raised bevel, the same factor
        // BevelFrameLightsTheRaisedSideAndShadesTheSunkenOne checks.
        if (style == 1)
            return Probe{ 0, 15, tok (theme::knobBodyTop).brighter (0.1f).brighter (0.95f) };
        if (style == 3)
            return Probe{ 0, 15, tok (theme::borderSubtle).darker (0.2f) };
        // This outline is translucent, so the colour read back is the accent blended over the
        // black the image starts with, not the token itself.
        if (style == 4)
            return Probe{ 0, 15, over (black, tok (theme::accentPrimary).withMultipliedAlpha (0.45f)), 4 };
        return Probe{ 0, 15, tok (theme::borderSubtle) };
    case Kind::comboFace: // 120 x 24 combo box
    {
        const auto inset = tok (theme::insetBox);
        if (style == 3)
            return Probe{ 10, 12, mix (inset.darker (0.15f), inset.brighter (0.05f), 12.0f / 23.0f), 5 };
        if (style == 4)
            return Probe{ 10, 12, tok (theme::backgroundPrimary) };
        return Probe{ 10, 12, inset };
    }
    case Kind::comboEdge:
        if (style == 1)
            return Probe{ 0, 12, tok (theme::insetBox).darker (0.62f) }; // sunken: dark left edge
        // With no probe for this edge, the test still checks that the combo box paints enough
        // pixels.
        if (style == 3)
            return std::nullopt;
        if (style == 4)
            return Probe{ 0, 12, over (black, tok (theme::accentPrimary).withMultipliedAlpha (0.45f)), 4 };
        return Probe{ 0, 12, tok (theme::borderSubtle) };
    case Kind::faderRail: // 40 x 200 vertical fader, cap at the bottom, rail above it
        if (flatLike)
            return Probe{ 20, 50, tok (theme::borderSubtle) };
        if (style == 4)
            return Probe{ 20, 50, over (black, tok (theme::accentPrimary).withMultipliedAlpha (0.25f)), 3 };
        return Probe{ 20, 50, tok (theme::faderRail) };
    case Kind::knobTrack: // 120 x 120 knob at its minimum, 3 o'clock on the arc radius
        // Column 115 is 55 pixels right of the centre at 60, close to the rim of the 120 pixel
        // square. The knob stands at its minimum, so the value arc does not cover this spot and
        // the bare track shows.
        if (flatLike)
            return Probe{ 115, 60, over (black, tok (theme::borderSubtle).withAlpha (0.5f)), 3 };
        if (style == 4)
            return Probe{ 115, 60, over (black, tok (theme::accentPrimary).withMultipliedAlpha (0.15f)), 3 };
        // Black with tolerance 0 states that nothing at all is painted here, which a loose match
        // could hide.
        return Probe{ 115, 60, black, 0 }; // no track
    case Kind::panelCentre:                // 100 x 60 panel
        if (style == 0 || style == 3)
            return Probe{
                // Row 30 has its centre at 30.5 of 60 rows, hence the fraction of about 0.51
                // between the top and bottom colours.
                50, 30, mix (tok (theme::panelGradientTop), tok (theme::panelGradientBottom), 30.5f / 60.0f),
                6
            };
        return Probe{ 50, 30, tok (theme::backgroundPanel) };
    case Kind::panelCorner:
        if (style == 1)
            return Probe{ 0, 0, tok (theme::backgroundPanel).brighter (0.95f) }; // raised bevel
        if (style == 4)
            return Probe{ 1, 1, tok (theme::backgroundPanel) }; // corner 2 covers it fully
        if (style == 5)
            return Probe{ 0, 0, tok (theme::backgroundPanel) }; // square
        return Probe{ 0, 0, black, 0 };                         // corner 6 leaves it out
    case Kind::padFaceOn:                                       // 60 x 30 face, on red
        if (style == 0)
            return Probe{ 30, 15, mix (red.brighter (0.14f), red, 15.5f / 30.0f), 6 };
        if (style == 3)
            return Probe{ 30, 15, mix (red.brighter (0.28f), red, 15.5f / 30.0f), 6 };
        return Probe{ 30, 15, red };
    case Kind::padFaceOffCorner:
        // As with the button edge, the first brighter makes the face and the second the bevel's
        // light corner.
        if (style == 1)
            return Probe{ 0, 0, tok (theme::buttonIdle).brighter (0.25f).brighter (0.95f) };
        if (style == 5)
            return Probe{ 0, 0, tok (theme::borderSubtle) }; // square, outline to the corner
        // The remaining styles round this corner, so the pixel holds a blend that depends on the
        // rasteriser and makes no firm expectation.
        return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

class StyleTable : public LookTest
{
protected:
    // Calls the look's drawing methods directly on an image, without a window. The controls only
    // supply state and colours to those calls. They are locals and so are gone before the
    // fixture's lf, which they point to.
    juce::Image paint (Kind kind)
    {
        juce::TextButton button ("Play");
        button.setBounds (0, 0, 80, 30);
        // The same red that expected() uses for the on face.
        button.setColour (juce::TextButton::buttonOnColourId, red);
        button.setLookAndFeel (lf.get());
        juce::ComboBox box;
        box.setBounds (0, 0, 120, 24);
        box.setLookAndFeel (lf.get());
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        // Orange marks the filled part, so a fill that strayed onto the rail or track probe would
        // miss the expected colour.
        slider.setColour (juce::Slider::trackColourId, orange);
        slider.setColour (juce::Slider::rotarySliderFillColourId, orange);
        slider.setLookAndFeel (lf.get());

        switch (kind)
        {
        case Kind::buttonOffFace:
        case Kind::buttonOffEdge:
        case Kind::buttonOnFace:
            button.setToggleState (kind == Kind::buttonOnFace, juce::dontSendNotification);
            return paintImage (80, 30,
                               [&] (juce::Graphics& g) {
                                   // Yellow is passed as the background colour on purpose of the
                                   // check: expected() takes the off face from the theme tokens,
                                   // so a style that painted this argument instead would fail.
                                   lf->drawButtonBackground (g, button, juce::Colours::yellow, false, false);
                               });
        case Kind::comboFace:
        case Kind::comboEdge:
            return paintImage (
                120, 24, [&] (juce::Graphics& g) { lf->drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
        case Kind::faderRail:
            return paintImage (40, 200,
                               [&] (juce::Graphics& g) {
                                   // The cap sits at 190 of 200, well away from the probe in row
                                   // 50.
                                   lf->drawLinearSlider (g, 0, 0, 40, 200, 190.0f, 0, 0,
                                                         juce::Slider::LinearVertical, slider);
                               });
        case Kind::knobTrack:
            // Position 0.0 leaves the value arc empty. The angles count clockwise from 12 o'clock,
            // so 3 o'clock, about 1.57, lies inside the sweep from -2.5 to 2.5.
            return paintImage (120, 120,
                               [&] (juce::Graphics& g)
                               { lf->drawRotarySlider (g, 0, 0, 120, 120, 0.0f, -2.5f, 2.5f, slider); });
        case Kind::panelCentre:
        case Kind::panelCorner:
            return paintImage (100, 60,
                               [] (juce::Graphics& g) {
                                   uistyle::drawPanelBackground (g, { 0, 0, 100, 60 });
                               });
        case Kind::padFaceOn:
        case Kind::padFaceOffCorner:
            return paintImage (60, 30,
                               [&] (juce::Graphics& g)
                               {
                                   // On and off differ only in the flag taken from kind; red is
                                   // the on colour and buttonIdle the off colour.
                                   uistyle::drawButtonFace (g, { 0, 0, 60, 30 }, red, tok (theme::buttonIdle),
                                                            4.0f, kind == Kind::padFaceOn, false,
                                                            tok (theme::borderSubtle));
                               });
        }
        // Reached only by a value outside the enum, since each kind returns above.
        return {};
    }
};

// Runs the full grid of styles and kinds. The trace carries the style's name and the kind's
// number, which is its position in the enum counted from 0.
TEST_F (StyleTable, EveryStylePaintsEveryControlWithItsColours)
{
    const Kind kinds[] = { Kind::buttonOffFace, Kind::buttonOnFace, Kind::buttonOffEdge,   Kind::comboFace,
                           Kind::comboEdge,     Kind::faderRail,    Kind::knobTrack,       Kind::panelCentre,
                           Kind::panelCorner,   Kind::padFaceOn,    Kind::padFaceOffCorner };
    for (int style = 0; style < styleCount; ++style)
        for (auto kind : kinds)
        {
            SCOPED_TRACE (juce::String (styleNames[style]) + " kind " +
                          juce::String (static_cast<int> (kind)));
            // The style must be set before paint(), because the drawing code picks its branch
            // while it paints.
            settings::renderStyle = style;
            const auto image = paint (kind);
            // More than a twentieth of the pixels must differ from black: for the 80 x 30 button
            // that is more than 120 of 2400. This catches a control that stays blank even where no
            // probe exists.
            EXPECT_GT (countNonBackground (image, juce::Colours::black),
                       image.getWidth() * image.getHeight() / 20);
            if (const auto probe = expected (kind, style))
            {
                const auto got = at (image, probe->x, probe->y);
                EXPECT_LE (channelDistance (got, probe->colour), probe->tolerance)
                    << "got " << got.toDisplayString (true) << " want "
                    << probe->colour.toDisplayString (true);
            }
        }
}

// Any other stored value paints like modern.
TEST_F (StyleTable, UnknownStylePaintsAsModern)
{
    // Style 0 is the reference; both images must be taken before the loop changes the setting.
    settings::renderStyle = 0;
    const auto modern = paint (Kind::buttonOnFace);
    const auto modernCombo = paint (Kind::comboFace);
    // One value below the range, the first one past the six styles, and one far beyond.
    for (int style : { -1, 6, 99 })
    {
        settings::renderStyle = style;
        EXPECT_TRUE (imagesEqual (paint (Kind::buttonOnFace), modern));
        EXPECT_TRUE (imagesEqual (paint (Kind::comboFace), modernCombo));
    }
}
