/*
 * Checks that the backdrop cache paints its picture again only when the key, the area or the pixel
 * scale changes, that mixed keys depend on the values and their order, and that crossFade matches
 * JUCE's own drawing at an opacity. The cache test draws through one helper that hands back a
 * single pixel, so a step can check the colour and the paint count together. Its steps share one
 * cache and build on what the step before left in it.
 */
#include "ui/look/BackdropCache.h"

#include <gtest/gtest.h>

namespace
{
// Draws the cache into a picture of `size` at `scale` and returns the colour at the centre of area.
juce::Colour drawAt (ui::BackdropCache& cache, juce::Rectangle<int> area, std::uint64_t key,
                     juce::Colour fill, float scale = 1.0f)
{
    juce::Image out (juce::Image::ARGB, juce::roundToInt (200 * scale), juce::roundToInt (100 * scale), true);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (scale));
    cache.draw (g, area, key,
                [&] (juce::Graphics& picture)
                {
                    // Paints in the owner's coordinates: only the area's part lands in the picture.
                    picture.fillAll (juce::Colours::black);
                    picture.setColour (fill);
                    picture.fillRect (area);
                });
    // The area is in unscaled coordinates and the image in pixels: the centre (55, 28) of the area
    // (40, 20, 30, 16) is pixel (110, 56) at scale 2.
    const auto centre = area.getCentre().toFloat() * scale;
    return out.getPixelAt ((int)centre.x, (int)centre.y);
}
} // namespace

TEST (BackdropCache, PaintsAgainOnlyWhenKeyAreaOrScaleChange)
{
    ui::BackdropCache cache;
    const juce::Rectangle<int> area (40, 20, 30, 16);
    EXPECT_EQ (drawAt (cache, area, 1, juce::Colours::red), juce::Colours::red);
    EXPECT_EQ (cache.getPaintCount(), 1);

    // The same key keeps the picture, even when the painter would paint something else now.
    EXPECT_EQ (drawAt (cache, area, 1, juce::Colours::blue), juce::Colours::red);
    EXPECT_EQ (cache.getPaintCount(), 1);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> area;
        std::uint64_t key;
        float scale;
    };
    // Each row is drawn with the cache as the row before left it, so their order matters. The last
    // row repeats the area and key above it, which leaves the scale as the only reason to paint.
    const Case cases[] = {
        { "a new key", area, 2, 1.0f },
        { "a moved area", area.translated (10, 5), 2, 1.0f },
        { "a resized area", area.withWidth (20), 2, 1.0f },
        { "another pixel scale", area.withWidth (20), 2, 2.0f },
    };
    int paints = cache.getPaintCount();
    juce::uint8 shade = 10;
    for (const auto& c : cases)
    {
        // Red runs 10, 50, 90, 130, so a picture kept from an earlier row shows the wrong colour.
        const auto colour = juce::Colour (shade, 200, 100);
        shade = (juce::uint8) (shade + 40);
        EXPECT_EQ (drawAt (cache, c.area, c.key, colour, c.scale), colour) << c.what;
        EXPECT_EQ (cache.getPaintCount(), ++paints) << c.what;
    }
}

TEST (BackdropCache, KeysDifferForEveryMixedValue)
{
    const std::uint64_t base = ui::mixKey (0, 7);
    EXPECT_NE (ui::mixKey (base, 1), ui::mixKey (base, 2));
    EXPECT_NE (ui::mixKey (ui::mixKey (0, 1), 2), ui::mixKey (ui::mixKey (0, 2), 1)) << "the order counts";
    // Equal inputs must give equal keys, or an unchanged state would not find its picture again.
    EXPECT_EQ (ui::mixKey (base, 3), ui::mixKey (ui::mixKey (0, 7), 3));
}

TEST (BackdropCache, CrossFadeIsTheSecondPictureDrawnAtThatOpacityOverTheFirst)
{
    // Opaque pictures with a spread of colours, the corners of the colour cube among them.
    const int w = 9, h = 4;
    // Neither image is cleared, so the loops below must set every pixel.
    juce::Image from (juce::Image::ARGB, w, h, false), to (juce::Image::ARGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int i = y * w + x;
            // The casts wrap at 256: at i = 7 red is 259 and is stored as 3.
            from.setPixelAt (
                x, y,
                juce::Colour ((juce::uint8) (i * 37), (juce::uint8) (255 - i * 11), (juce::uint8) (i * 7)));
            to.setPixelAt (x, y,
                           juce::Colour ((juce::uint8) ((i & 1) * 255), (juce::uint8) ((i & 2) * 127),
                                         (juce::uint8) (i * 53 + 9)));
        }

    juce::Image mixed;
    for (const int amount : { 0, 1, 38, 127, 128, 191, 252, 253, 254, 255 })
    {
        juce::Image drawn (juce::Image::ARGB, w, h, true);
        {
            // The inner scope ends the Graphics before the pixels are read.
            juce::Graphics g (drawn);
            g.drawImageAt (from, 0, 0);
            g.setOpacity ((float)amount / 255.0f);
            g.drawImageAt (to, 0, 0);
        }
        ui::crossFade (from, to, (juce::uint8)amount, mixed);
        ASSERT_EQ (mixed.getBounds(), from.getBounds());
        EXPECT_EQ (mixed.getFormat(), juce::Image::RGB);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                EXPECT_EQ (mixed.getPixelAt (x, y), drawn.getPixelAt (x, y))
                    << amount << " at " << x << "," << y;
            }
        if (amount == 0 || amount == 255)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ (mixed.getPixelAt (x, y), (amount == 0 ? from : to).getPixelAt (x, y))
                        << "the ends are the pictures themselves";
    }

    // A picture of another size makes a new one of that size.
    juce::Image small (juce::Image::ARGB, 3, 2, false);
    small.clear (small.getBounds(), juce::Colours::red);
    // mixed still holds the 9 by 4 picture here. Red faded into itself stays red, and (2, 1) is
    // the last pixel of the 3 by 2 result.
    ui::crossFade (small, small, 200, mixed);
    EXPECT_EQ (mixed.getBounds(), small.getBounds());
    EXPECT_EQ (mixed.getPixelAt (2, 1), juce::Colours::red);
}
