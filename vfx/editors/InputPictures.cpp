/*
 * Paints two square pictures in software. Each painter takes a cleared image from blank, fills it,
 * and lays the shared grid and cross on top last, since a later fill would hide them.
 */
#include "vfx/editors/InputPictures.h"

namespace vfx::inputpictures
{
namespace
{
constexpr int barCount = 7;
constexpr int rampSteps = 8;
constexpr int gridCells = 16;
constexpr int ringCount = 8;
const juce::Colour bars[barCount] = { juce::Colours::white,      juce::Colour (0xffffff00),
                                      juce::Colour (0xff00ffff), juce::Colour (0xff00ff00),
                                      juce::Colour (0xffff00ff), juce::Colour (0xffff0000),
                                      juce::Colour (0xff0000ff) };
const juce::Colour gridColour (0xff404040);

juce::Image blank (int size)
{
    // At least one pixel per side, even for a zero or negative size; the painters therefore read
    // the real size back from the image.
    return juce::Image (juce::Image::RGB, juce::jmax (1, size), juce::jmax (1, size), true,
                        juce::SoftwareImageType());
}

void drawGridAndCross (juce::Graphics& g, int size)
{
    g.setColour (gridColour);
    for (int i = 1; i < gridCells; ++i)
    {
        // Multiplied before dividing, so that rounding errors do not add up: at size 100 the first
        // lines fall on 6, 12, 18 and 25.
        const int at = i * size / gridCells;
        g.fillRect (at, 0, 1, size);
        g.fillRect (0, at, size, 1);
    }
    g.setColour (juce::Colours::white);
    g.fillRect (size / 2, 0, 1, size);
    g.fillRect (0, size / 2, size, 1);
}
} // namespace

juce::Image testPicture (int size)
{
    auto image = blank (size);
    size = image.getWidth();
    juce::Graphics g (image);
    const int half = size / 2;
    for (int b = 0; b < barCount; ++b)
    {
        g.setColour (bars[b]);
        // Each bar ends where the next begins, which leaves no gaps when the width is not a
        // multiple of seven: at 256 the first spans 0 to 36, the last 219 to 256.
        const int x0 = b * size / barCount, x1 = (b + 1) * size / barCount;
        g.fillRect (x0, 0, x1 - x0, half);
    }
    for (int s = 0; s < rampSteps; ++s)
    {
        // Divided by one less than the step count, so that the ramp reaches full white at 7/7.
        g.setColour (juce::Colour::greyLevel ((float)s / (float)(rampSteps - 1)));
        const int x0 = s * size / rampSteps, x1 = (s + 1) * size / rampSteps;
        g.fillRect (x0, half, x1 - x0, size - half);
    }
    drawGridAndCross (g, size);
    return image;
}

juce::Image secondPicture (int size)
{
    auto image = blank (size);
    size = image.getWidth();
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff102040));
    const auto centre = juce::Point<float> ((float)size, (float)size) * 0.5f;
    // From the outside in, so that each ring covers the middle of the one before.
    for (int r = ringCount; r > 0; --r)
    {
        // At size 256 the radii run from 128 down to 16 in steps of 16.
        const float radius = (float)size * 0.5f * (float)r / (float)ringCount;
        g.setColour (r % 2 == 0 ? juce::Colour (0xffff8000) : juce::Colour (0xff2060ff));
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }
    drawGridAndCross (g, size);
    return image;
}

bool takesSecondPicture (const juce::String& inputName)
{
    return inputName == "endImage";
}
} // namespace vfx::inputpictures
