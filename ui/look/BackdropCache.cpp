#include "ui/look/BackdropCache.h"

#include <cmath>

namespace ui
{
void BackdropCache::draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key,
                          const Painter& painter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (area.isEmpty())
        return;
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (image.isNull() || key != imageKey || scale != imageScale || area != imageArea)
    {
        const int w = juce::roundToInt (std::ceil ((float)area.getWidth() * scale));
        const int h = juce::roundToInt (std::ceil ((float)area.getHeight() * scale));
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics picture (image);
        picture.addTransform (
            juce::AffineTransform::translation ((float)-area.getX(), (float)-area.getY()).scaled (scale));
        painter (picture);
        imageKey = key;
        imageScale = scale;
        imageArea = area;
        ++paintCount;
    }
    g.drawImage (image, area.toFloat());
    ++drawCount;
}

std::uint64_t mixKey (std::uint64_t key, std::uint64_t value) noexcept
{
    constexpr std::uint64_t prime = 1099511628211ull;
    if (key == 0)
        key = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i)
    {
        key ^= (value >> (8 * i)) & 0xffu;
        key *= prime;
    }
    return key;
}
} // namespace ui
