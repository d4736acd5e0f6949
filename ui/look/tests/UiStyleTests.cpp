/*
 * Paints single shapes from uistyle into small images, without any control, and checks chosen
 * pixels or compares whole images. Where the result depends on the style, a case sets
 * settings::renderStyle first and paints afterwards, so an image kept from one style can be held
 * against the next. Most pixel checks ask for the exact colour, as their spots lie clear of
 * blended edges.
 */
#include "ui/look/UiStyle.h"
#include "ui/look/tests/LookTestSupport.h"

using namespace looktest;

namespace
{
// A middle grey leaves room both ways, so each brighter and darker step gives a colour of its own.
const juce::Colour grey{ 0xff808080u };
}

class UiStyleTest : public LookTest
{
};

TEST_F (UiStyleTest, BevelFrameLightsTheRaisedSideAndShadesTheSunkenOne)
{
    // The frame is two rings around the face. In a 20 x 10 image the outer ring is column 19 at
    // the right and the inner one column 18.
    for (bool raised : { true, false })
    {
        const auto image = paintImage (20, 10,
                                       [&] (juce::Graphics& g) {
                                           uistyle::drawBevelFrame (g, { 0, 0, 20, 10 }, raised, grey);
                                       });
        const auto light = grey.brighter (0.95f), dark = grey.darker (0.62f);
        const auto midLight = grey.brighter (0.45f), midDark = grey.darker (0.28f);
        EXPECT_EQ (at (image, 5, 0), raised ? light : dark);       // top
        EXPECT_EQ (at (image, 0, 5), raised ? light : dark);       // left
        EXPECT_EQ (at (image, 5, 9), raised ? dark : light);       // bottom
        EXPECT_EQ (at (image, 19, 5), raised ? dark : light);      // right
        EXPECT_EQ (at (image, 5, 1), raised ? midLight : midDark); // inner top
        EXPECT_EQ (at (image, 18, 5), raised ? midDark : midLight);
        EXPECT_EQ (at (image, 8, 5), grey); // face
    }
    // Two pixels wide: edges only, no face left.
    const auto thin = paintImage (2, 10,
                                  [] (juce::Graphics& g) {
                                      uistyle::drawBevelFrame (g, { 0, 0, 2, 10 }, true, grey);
                                  });
    // Rows 0, 1, 8 and 9 belong to the top and bottom edges, so only the rows between them show
    // what the side edges do.
    for (int y = 2; y < 8; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_NE (at (thin, x, y), grey);
}

TEST_F (UiStyleTest, ButtonFaceCornersPerStyle)
{
    const auto face = [] (bool on, bool highlighted, float corner)
    {
        return paintImage (60, 30,
                           [&] (juce::Graphics& g)
                           {
                               uistyle::drawButtonFace (g, { 0, 0, 60, 30 }, red, juce::Colour (0xff0000c0u),
                                                        corner, on, highlighted, juce::Colour (0xff505050u));
                           });
    };
    // Retro3d ignores corner and highlight.
    settings::renderStyle = 1;
    EXPECT_TRUE (imagesEqual (face (false, false, 8.0f), face (false, true, 0.0f)));
    EXPECT_TRUE (imagesEqual (face (true, false, 8.0f), face (true, true, 2.0f)));
    // Minimal is flat with square corners.
    settings::renderStyle = 5;
    const auto minimal = face (true, false, 8.0f);
    settings::renderStyle = 2;
    EXPECT_TRUE (imagesEqual (minimal, face (true, false, 0.0f)));
    // The counterpart to the line above: flat does follow the corner, so the match with corner 0
    // really shows that minimal squares it.
    EXPECT_FALSE (imagesEqual (minimal, face (true, false, 8.0f)));
    // Flat highlights the off outline.
    EXPECT_NE (at (face (false, true, 0.0f), 0, 15), at (face (false, false, 0.0f), 0, 15));
    // Lcd caps the corner at 2.
    settings::renderStyle = 4;
    EXPECT_TRUE (imagesEqual (face (false, false, 8.0f), face (false, false, 2.0f)));
}

TEST_F (UiStyleTest, PanelCornerFollowsTheStyle)
{
    // A large radius makes the corner easy to tell apart. Pixel (3, 3) has its centre 12.5 pixels
    // from the arc's centre on both axes, about 17.7 away and so outside a radius of 16.
    theme::cornerRadius = 16.0f;
    const auto panel = []
    {
        return paintImage (100, 60,
                           [] (juce::Graphics& g) {
                               uistyle::drawPanelBackground (g, { 0, 0, 100, 60 });
                           });
    };
    settings::renderStyle = 4; // corner 2 whatever the token
    const auto lcd = panel();
    EXPECT_EQ (at (lcd, 1, 1), juce::Colour (theme::backgroundPanel.load()));
    settings::renderStyle = 2;
    EXPECT_EQ (at (panel(), 3, 3), juce::Colours::black);
    EXPECT_EQ (at (panel(), 50, 30), juce::Colour (theme::backgroundPanel.load()));
}
