/*
 * Keeps a painted picture for later repaints and blends two such pictures for a fade. draw goes
 * through update, which runs the painter only when the key, pixel scale or area has changed and
 * otherwise hands back the stored picture. The key is chained with mixKey from whatever the
 * picture shows. One cache holds one picture, so asking it for another key replaces the first;
 * crossFade takes two finished pictures and needs no cache itself.
 */
#include "ui/look/BackdropCache.h"

#include <cmath>

namespace ui
{
void BackdropCache::draw (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key,
                          const Painter& painter)
{
    if (update (g, area, key, painter).isNull())
        return;
    g.drawImage (image, area.toFloat());
    ++drawCount;
}

const juce::Image& BackdropCache::update (juce::Graphics& g, juce::Rectangle<int> area, std::uint64_t key,
                                          const Painter& painter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    static const juce::Image none;
    // The result is a reference, so the null picture has to be a static that outlives the call.
    // draw takes it as the sign to skip drawing and counting.
    if (area.isEmpty())
        return none;
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The area counts with its position, so a move alone repaints. The null test makes clear work,
    // since that leaves the old key in place.
    if (image.isNull() || key != imageKey || scale != imageScale || area != imageArea)
    {
        // Rounding up keeps a partly covered last pixel: 33 units at scale 1.5 are 49.5 pixels, so
        // the picture is 50 wide.
        const int w = juce::roundToInt (std::ceil ((float)area.getWidth() * scale));
        const int h = juce::roundToInt (std::ceil ((float)area.getHeight() * scale));
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics picture (image);
        // Shifts first and scales after, so the area's corner lands on pixel 0,0 and the painter
        // can keep using g's coordinates.
        picture.addTransform (
            juce::AffineTransform::translation ((float)-area.getX(), (float)-area.getY()).scaled (scale));
        painter (picture);
        imageKey = key;
        imageScale = scale;
        imageArea = area;
        ++paintCount;
    }
    return image;
}

void crossFade (const juce::Image& from, const juce::Image& to, juce::uint8 amount, juce::Image& into)
{
    jassert (from.getBounds() == to.getBounds());
    const int w = juce::jmin (from.getWidth(), to.getWidth());
    const int h = juce::jmin (from.getHeight(), to.getHeight());
    // A wrong format also forces a new picture, because the loop below writes PixelRGB. The size
    // is at least 1 by 1, so into is valid even for empty input.
    if (into.isNull() || into.getWidth() != w || into.getHeight() != h ||
        into.getFormat() != juce::Image::RGB)
        into = juce::Image (juce::Image::RGB, juce::jmax (1, w), juce::jmax (1, h), false);
    if (w <= 0 || h <= 0)
        return;

    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (to, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (into, juce::Image::BitmapData::writeOnly);
    // The framework's own arithmetic for an opaque picture drawn at an opacity, so that the
    // pixels are the ones the two draws gave: a row's first pixel is blended at the opacity plus
    // one, the rest of the row at level 255 scaled by that, which near full opacity copies.
    struct Blend
    {
        juce::uint32 over, keep;
        juce::uint8 operator() (juce::uint8 under, juce::uint8 top) const noexcept
        {
            return (juce::uint8)juce::jmin (255u, ((over * top) >> 8) + ((under * keep) >> 8));
        }
    };
    const auto blendAt = [] (juce::uint32 over) noexcept {
        return Blend{ over, 0x100u - ((over * 255u) >> 8) };
    };
    // Amount 128 gives extra 129 and restLevel 128; amounts 254 and 255 give restLevel 254 and
    // 255, which count as a copy.
    const juce::uint32 extra = (juce::uint32)amount + 1u, restLevel = (255u * extra) >> 8;
    const Blend first = blendAt (extra);
    // A copy is a blend that takes all of the top and none of what lies under it.
    const Blend rest = restLevel >= 0xfeu ? Blend{ 256u, 0u } : blendAt (restLevel);
    // Reads both inputs as PixelARGB, the format update makes, so callers must pass ARGB pictures.
    // Their alpha is ignored and the result is opaque.
    const auto mixPixel =
        [] (const Blend& mix, const juce::uint8* under, const juce::uint8* over, juce::uint8* o) noexcept
    {
        const auto& u = *(const juce::PixelARGB*)under;
        const auto& v = *(const juce::PixelARGB*)over;
        ((juce::PixelRGB*)o)
            ->setARGB (255, mix (u.getRed(), v.getRed()), mix (u.getGreen(), v.getGreen()),
                       mix (u.getBlue(), v.getBlue()));
    };
    for (int y = 0; y < h; ++y)
    {
        const auto* p = src.getLinePointer (y);
        const auto* q = dst.getLinePointer (y);
        auto* o = out.getLinePointer (y);
        mixPixel (first, p, q, o);
        for (int x = 1; x < w; ++x)
            mixPixel (rest, p + x * src.pixelStride, q + x * dst.pixelStride, o + x * out.pixelStride);
    }
}

std::uint64_t mixKey (std::uint64_t key, std::uint64_t value) noexcept
{
    constexpr std::uint64_t prime = 1099511628211ull;
    // Zero stands for a key not yet begun, so a chain can start from 0. The result depends on the
    // order of the mixed values, so an owner must keep that order fixed.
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
