/*
 * Paints the show overlay and the information card in software into new juce images, and loads the
 * picture files the overlay refers to. Nothing is kept between calls, so each call to
 * makeOverlayImage for a picture reads the file again and callers do the caching. The overlay has
 * a fixed size and takes its box as fractions of it; the card has a fixed width and a height that
 * follows the output's proportions. A picture that cannot be loaded is an invalid image, which
 * makeOverlayImage replaces with a visible notice.
 */
#include "vfx/engine/output/OutputPictures.h"

#include "imaging/SafeImageDecoders.h"
#include "settings/Localisation.h"
#include "vfx/engine/io/VfxFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vfx::pictures
{
namespace
{
constexpr juce::uint32 brokenBoxColour = 0xCC5B1010;
constexpr float brokenTextHeight = 32.0f;
constexpr int brokenTextInset = 24;
constexpr int brokenTextLines = 3;
constexpr float textBoxCorner = 10.0f;
constexpr int textInset = 9;
constexpr float minFontHeight = 12.0f, maxFontHeight = 360.0f;
constexpr juce::uint8 shadowAlpha = 184;
constexpr int shadowDx = 4, shadowDy = 5;
constexpr int textLines = 8;
constexpr float minHorizontalScale = 0.85f;

constexpr juce::uint32 cardBackground = 0xFF101418;
constexpr juce::uint32 cardGrid = 0xFF2A3138;
constexpr int cardGridStep = 80;
constexpr int cardGridRows = 9;
constexpr int cardOutline = 6;
constexpr int accentHues = 6;
constexpr float accentSaturation = 0.6f;
constexpr juce::uint8 sizeTextAlpha = 217;
} // namespace

juce::Image decodePicture (const void* data, size_t size)
{
    return SafeImageDecoders::decodeByContent (data, size);
}

juce::Image loadPicture (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // A failed read ends as an invalid image, the same answer callers get for data that does not
    // decode.
    if (!files::readBytes (file, maxImageFileBytes, bytes))
        return {};
    return decodePicture (bytes.getData(), bytes.getSize());
}

juce::String brokenImageFileName (const juce::String& mediaPath)
{
    if (juce::File::isAbsolutePath (mediaPath))
        return juce::File (mediaPath).getFileName();
    // Cuts at both separators, so a path from another platform also shrinks to its name:
    // "C:\media\a.png" on Linux gives "a.png". Without a separator the string stays whole.
    return mediaPath.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::Image makeOverlayImage (const ShowOverlay& overlay)
{
    // An invalid image means there is nothing to show, unlike the transparent but valid image that
    // an unknown kind gets further down.
    if (overlay.kind == 0 || (overlay.kind == 1 && overlay.mediaPath.isEmpty()) ||
        (overlay.kind == 2 && overlay.text.isEmpty()))
        return {};
    juce::Image image (juce::Image::ARGB, overlayWidth, overlayHeight, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> box (overlay.x * (float)overlayWidth, overlay.y * (float)overlayHeight,
                                      overlay.width * (float)overlayWidth,
                                      overlay.height * (float)overlayHeight);
    const auto inset = [&box] (int by)
    {
        // Rounds to whole pixels and stops at zero, as a small box would otherwise get a negative
        // size: 15 pixels less 9 on each side would be -3.
        return juce::Rectangle<int> (juce::roundToInt (box.getX()) + by, juce::roundToInt (box.getY()) + by,
                                     std::max (0, juce::roundToInt (box.getWidth()) - 2 * by),
                                     std::max (0, juce::roundToInt (box.getHeight()) - 2 * by));
    };
    if (overlay.kind == 1)
    {
        // A relative path is not opened; it ends in the same notice as an unreadable file.
        const auto picture = juce::File::isAbsolutePath (overlay.mediaPath)
                                 ? loadPicture (juce::File (overlay.mediaPath))
                                 : juce::Image();
        if (picture.isValid())
        {
            // The covering fit draws past the box, and this clip cuts off the excess.
            g.reduceClipRegion (box.getSmallestIntegerContainer());
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            if (overlay.fitMode == 2)
            {
                g.drawImage (picture, box);
            }
            else
            {
                const auto iw = (float)picture.getWidth(), ih = (float)picture.getHeight();
                // The smaller ratio fits the picture inside, the larger covers the box. A 400 x
                // 200 picture in a 200 x 200 box has ratios 0.5 and 1: mode 0 draws it 200 x 100,
                // the covering mode 400 x 200 with 100 pixels cut off on either side.
                const auto k = overlay.fitMode == 0 ? std::min (box.getWidth() / iw, box.getHeight() / ih)
                                                    : std::max (box.getWidth() / iw, box.getHeight() / ih);
                g.drawImage (picture, { box.getCentreX() - iw * k / 2.0f, box.getCentreY() - ih * k / 2.0f,
                                        iw * k, ih * k });
            }
        }
        else
        {
            g.setColour (juce::Colour (brokenBoxColour));
            g.fillRect (box);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (brokenTextHeight, juce::Font::bold));
            g.drawFittedText ("VFX: Bild konnte nicht geladen werden\n" +
                                  brokenImageFileName (overlay.mediaPath),
                              inset (brokenTextInset), juce::Justification::centred, brokenTextLines);
        }
        return image;
    }

    if (overlay.kind != 2)
        return image;
    const juce::Colour background (overlay.backgroundColour);
    // A fully transparent colour means text without a box.
    if (background.getAlpha() != 0)
    {
        g.setColour (background);
        g.fillRoundedRectangle (box, textBoxCorner);
    }
    const auto area = inset (textInset);
    const auto justification = overlay.alignment == 0   ? juce::Justification::centredLeft
                               : overlay.alignment == 2 ? juce::Justification::centredRight
                                                        : juce::Justification::centred;
    // The size is a fraction of the overlay's height, not of the box, so resizing the box does not
    // change it; the result stays within 12 to 360 pixels.
    g.setFont (juce::Font (std::clamp (overlay.fontSize * (float)overlayHeight, minFontHeight, maxFontHeight),
                           overlay.bold ? juce::Font::bold : juce::Font::plain));
    // Drawn first so that the text lies on top. The shifted area has the same size and the same
    // fitting limits, which makes both copies break their lines alike.
    if (overlay.shadow)
    {
        g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
        g.drawFittedText (overlay.text, area.translated (shadowDx, shadowDy), justification, textLines,
                          minHorizontalScale);
    }
    g.setColour (juce::Colour (overlay.textColour));
    g.drawFittedText (overlay.text, area, justification, textLines, minHorizontalScale);
    return image;
}

// Scales the height by cardWidth / width, so a 16:9 output gets a 16:9 card. Very wide outputs
// stop at minCardHeight to leave room for the text, a width of 0 counts as 1, and the double keeps
// the product from overflowing int.
int informationCardHeight (int width, int height)
{
    return std::max (minCardHeight,
                     juce::roundToInt ((double)height * cardWidth / (double)std::max (1, width)));
}

juce::Image makeInformationCard (int displayIndex, int width, int height)
{
    const auto h = informationCardHeight (width, height);
    juce::Image card (juce::Image::ARGB, cardWidth, h, true);
    juce::Graphics g (card);
    g.fillAll (juce::Colour (cardBackground));
    g.setColour (juce::Colour (cardGrid));
    for (int x = 0; x <= cardWidth; x += cardGridStep)
        g.fillRect (x, 0, 1, h);
    // Below nine pixels the step would be 0 and the loop would never end. The division drops the
    // remainder, so a height of 725 gives a step of 80 and a last line at 720.
    if (const auto step = h / cardGridRows; step > 0)
        for (int y = 0; y <= h; y += step)
            g.fillRect (0, y, cardWidth, 1);

    // Outputs counted past six repeat their colour; a negative index must not give a negative hue.
    const auto hue = (float)(((displayIndex % accentHues) + accentHues) % accentHues) / (float)accentHues;
    // Index 7 arrives here as hue 1/6 and -1 as 5/6.
    const auto accent = juce::Colour::fromHSV (hue, accentSaturation, 1.0f, 1.0f);
    g.setColour (accent);
    g.drawRect (0, 0, cardWidth, h, cardOutline);

    const auto fh = (float)h;
    // People count outputs from 1; widening first keeps the addition from overflowing at the
    // largest int.
    const auto number = juce::String ((juce::int64)displayIndex + 1);
    g.setColour (juce::Colours::white);
    // Text sizes and positions are fractions of the card's height, so the three lines keep their
    // places at any proportion: the number from 10 to 65 percent, the label from 64 and the size
    // from 78.
    g.setFont (juce::Font (0.42f * fh, juce::Font::bold));
    g.drawText (number, 0, (int)(0.1f * fh), cardWidth, (int)(0.55f * fh), juce::Justification::centred,
                false);
    g.setColour (accent);
    g.setFont (juce::Font (0.09f * fh, juce::Font::bold));
    g.drawText (tr ("Ausgang").toUpperCase() + " " + number, 0, (int)(0.64f * fh), cardWidth,
                (int)(0.12f * fh), juce::Justification::centred, false);
    g.setColour (juce::Colours::white.withAlpha (sizeTextAlpha));
    g.setFont (juce::Font (0.08f * fh, juce::Font::plain));
    // Prints the output's own size in pixels, not that of the card image.
    g.drawText (juce::String (width) + " x " + juce::String (height) + " px", 0, (int)(0.78f * fh), cardWidth,
                (int)(0.12f * fh), juce::Justification::centred, false);
    return card;
}
} // namespace vfx::pictures
