/*
 * Checks the pictures made for show overlays and for the information card by probing pixels of
 * juce images, without a GL context. Overlays come out as a 1280 × 720 canvas with their box given
 * in fractions of it, so the probe positions are box edges worked out by hand. The helpers make
 * and encode small solid pictures, compare colours within a tolerance and measure how far ink
 * reaches. The card test also switches the language of the shared Localisation instance, and
 * leaves it at German.
 */
#include "settings/Localisation.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/output/OutputPictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using vfx::ShowOverlay;
namespace pictures = vfx::pictures;

namespace
{
// The image is created uncleared because the clear below writes all its pixels.
juce::Image solidPicture (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Uses EXPECT because a failed ASSERT returns without a value, which a function with a result does
// not allow.
juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

// Alpha must agree too. The channels are promoted to int before subtracting, so a negative
// difference does not wrap around.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// The leftmost and rightmost columns holding any opaque ink in rows y0..y1.
std::pair<int, int> inkColumns (const juce::Image& image, int y0, int y1)
{
    // Without ink the result is { width, -1 }, with left greater than right. Row y1 itself is not
    // searched.
    int left = image.getWidth(), right = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                left = std::min (left, x), right = std::max (right, x);
    return { left, right };
}
} // namespace

TEST (OverlayImage, EmptyOverlaysGiveNoPicture)
{
    struct Case
    {
        const char* name;
        int kind;
        const char* mediaPath;
        const char* text;
    };
    // Each case fills in the field its kind does not use, so a picture made from the wrong field
    // would show up as valid.
    const Case cases[] = {
        { "none", 0, "/x.png", "text" },
        { "image without a path", 1, "", "text" },
        { "text without text", 2, "/x.png", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShowOverlay overlay;
        overlay.kind = c.kind;
        overlay.mediaPath = c.mediaPath;
        overlay.text = c.text;
        EXPECT_FALSE (pictures::makeOverlayImage (overlay).isValid());
    }
}

TEST (OverlayImage, PicturesAreDecodedByTheirFirstBytesAndPlacedInTheirBox)
{
    const auto folder = kelvotest::freshFolder ("overlay-pictures");
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // A wide red picture; its names lie about the format, the first bytes decide.
    const auto red = solidPicture (40, 20, juce::Colours::red);
    // The PNG data gets the JPEG's extension and the other way round, so a loader that went by the
    // name would pick the wrong decoder for both.
    const auto pngAsJpg = folder.getChildFile ("red.jpg");
    const auto pngBytes = encode (png, red);
    ASSERT_TRUE (pngAsJpg.replaceWithData (pngBytes.getData(), pngBytes.getSize()));
    const auto jpegAsPng = folder.getChildFile ("red.png");
    const auto jpegBytes = encode (jpeg, red);
    ASSERT_TRUE (jpegAsPng.replaceWithData (jpegBytes.getData(), jpegBytes.getSize()));

    for (const auto& file : { pngAsJpg, jpegAsPng })
    {
        SCOPED_TRACE (file.getFileName());
        const auto loaded = pictures::loadPicture (file);
        ASSERT_TRUE (loaded.isValid());
        EXPECT_EQ (loaded.getWidth(), 40);

        // Box: right half, top half (640 × 360). Stretch fills it; fit leaves bands above and
        // below the 2:1 picture (640 × 320 centred); outside the box stays transparent.
        ShowOverlay overlay;
        overlay.kind = 1;
        overlay.mediaPath = file.getFullPathName();
        overlay.x = 0.5f;
        overlay.width = 0.5f;
        overlay.height = 0.5f;
        overlay.fitMode = 2;
        auto image = pictures::makeOverlayImage (overlay);
        ASSERT_EQ (image.getWidth(), 1280);
        ASSERT_EQ (image.getHeight(), 720);
        // Row 5 would lie in the empty band of a fitted picture, so red here shows that the
        // picture is stretched. The tolerance of 12 leaves room for the colour shift of JPEG.
        EXPECT_TRUE (near (image.getPixelAt (660, 5), juce::Colours::red, 12));
        EXPECT_EQ (image.getPixelAt (600, 5).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (660, 400).getAlpha(), 0);
        overlay.fitMode = 0;
        image = pictures::makeOverlayImage (overlay);
        // The fitted picture is 320 high in a box of 360, which leaves 20 clear rows above and
        // below; row 10 is in the upper band.
        EXPECT_EQ (image.getPixelAt (960, 10).getAlpha(), 0) << "band above the fitted picture";
        EXPECT_TRUE (near (image.getPixelAt (960, 180), juce::Colours::red, 12));
        // Fill covers the box and is clipped to it.
        overlay.fitMode = 1;
        // Filling scales the 40 × 20 picture by 18 to 720 × 360, wider than the box of 640.
        // Centred, it would start at column 600, so the clear pixel there shows the clipping.
        image = pictures::makeOverlayImage (overlay);
        EXPECT_TRUE (near (image.getPixelAt (960, 10), juce::Colours::red, 12));
        EXPECT_EQ (image.getPixelAt (600, 180).getAlpha(), 0);
    }
}

TEST (OverlayImage, AFileThatDoesNotLoadShowsTheRedBox)
{
    const auto folder = kelvotest::freshFolder ("overlay-broken");
    juce::PNGImageFormat png;
    const auto bytes = encode (png, solidPicture (16, 16, juce::Colours::blue));
    const auto truncated = folder.getChildFile ("cut.png");
    // Half the bytes keep the PNG signature but lose the end of the data, so the format is
    // recognised and the decoding has to fail.
    ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto text = folder.getChildFile ("text.png");
    ASSERT_TRUE (text.replaceWithText ("not a picture"));
    const auto fifo = folder.getChildFile ("fifo.png");
    // A plain open of a FIFO for reading waits for a writer. There is none here, so a loader that
    // opened it that way would hang the test instead of failing.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& path : { truncated.getFullPathName(), text.getFullPathName(), fifo.getFullPathName(),
                              folder.getChildFile ("missing.png").getFullPathName(), folder.getFullPathName(),
                              juce::String ("relative/name.png") })
    {
        SCOPED_TRACE (path);
        // juce::File expects an absolute path and asserts on a relative one in debug builds, so
        // the relative name is tried as an empty File here and reaches makeOverlayImage as a
        // string.
        EXPECT_FALSE (
            pictures::loadPicture (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File())
                .isValid());
        ShowOverlay overlay;
        overlay.kind = 1;
        overlay.mediaPath = path;
        overlay.x = overlay.y = 0.25f;
        overlay.width = overlay.height = 0.5f;
        const auto image = pictures::makeOverlayImage (overlay);
        // Unlike an empty path, which gives no picture, a path that fails to load gives a valid
        // image with a mostly opaque red box in the overlay's place.
        ASSERT_TRUE (image.isValid());
        // The box starts at (320, 180), so this pixel is just inside its corner. Its alpha is
        // 0xCC; juce stores ARGB premultiplied, and the tolerance of 2 takes up the rounding when
        // the colour is converted back.
        EXPECT_TRUE (near (image.getPixelAt (322, 182), juce::Colour (0xCC5B1010u), 2));
        EXPECT_EQ (image.getPixelAt (300, 100).getAlpha(), 0);
    }
    EXPECT_EQ (pictures::brokenImageFileName ("/media/shows/logo.png"), "logo.png");
    // Backslashes count as separators whatever the platform, so a Windows path is also cut down to
    // its file name.
    EXPECT_EQ (pictures::brokenImageFileName ("C:\\shows\\logo.png"), "logo.png");
    EXPECT_EQ (pictures::brokenImageFileName ("logo.png"), "logo.png");
}

TEST (OverlayImage, TextSitsInItsBoxByAlignmentOverItsBackground)
{
    ShowOverlay overlay;
    overlay.kind = 2;
    overlay.text = "Hi";
    overlay.x = 0.25f;
    overlay.y = 0.25f;
    overlay.width = 0.5f;
    overlay.height = 0.5f;
    // A shadow would add ink beside the letters and shift the columns measured below.
    overlay.shadow = false;
    overlay.textColour = 0xff00ff00;
    // Box 320..960 × 180..540.
    const auto leftImage = [&] (int alignment)
    {
        // Alignment 0 is left, 1 centred and 2 right. The call changes the shared overlay, so the
        // last value stays set for what follows.
        overlay.alignment = alignment;
        return pictures::makeOverlayImage (overlay);
    };
    const auto [l0, r0] = inkColumns (leftImage (0), 180, 540);
    EXPECT_GE (l0, 320);
    EXPECT_LT (r0, 640) << "left aligned";
    const auto [l2, r2] = inkColumns (leftImage (2), 180, 540);
    EXPECT_GT (l2, 640) << "right aligned";
    EXPECT_LE (r2, 960);
    const auto [l1, r1] = inkColumns (leftImage (1), 180, 540);
    // The box runs from 320 to 960, so its middle is 640. The tolerance allows for the uneven
    // space around the glyphs.
    EXPECT_NEAR ((l1 + r1) / 2, 640, 12) << "centred";

    overlay.backgroundColour = 0xff0000ff;
    overlay.alignment = 1;
    const auto boxed = pictures::makeOverlayImage (overlay);
    // Ten columns inside the left edge, well clear of the short centred text, so only the
    // background can be seen here.
    EXPECT_TRUE (near (boxed.getPixelAt (330, 300), juce::Colours::blue));
    EXPECT_EQ (boxed.getPixelAt (320, 180).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (boxed.getPixelAt (300, 300).getAlpha(), 0);

    // Font height fontSize × 720, held at 12..360: taller text inks more rows.
    const auto inkRows = [&] (float fontSize)
    {
        // Ink is found by alpha, so the opaque blue background set above must be made transparent
        // or the whole box would count as text.
        overlay.backgroundColour = 0;
        overlay.fontSize = fontSize;
        const auto image = pictures::makeOverlayImage (overlay);
        int top = 720, bottom = -1;
        for (int y = 0; y < 720; ++y)
            for (int x = 320; x < 960; x += 2)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                    top = std::min (top, y), bottom = std::max (bottom, y);
        return bottom - top;
    };
    // 0.001 × 720 = 0.72 and 0.012 × 720 = 8.64 are both raised to 12, so the heights are equal.
    // The next pair gives 36 and 14.4, both within the limits.
    EXPECT_EQ (inkRows (0.001f), inkRows (0.012f)) << "both at the minimum of 12";
    EXPECT_GT (inkRows (0.05f), inkRows (0.02f));
}

TEST (InformationCard, SizeOutlineAndAccentFollowTheOutput)
{
    struct Case
    {
        int width, height, cardHeight;
    };
    // The card is 1280 wide and takes the output's proportions: 1280 × 1080 / 1920 = 720. For 3840
    // × 400 that would be 133, which is raised to 200, and an output of 0 × 0 gets the same
    // minimum.
    for (const auto& c :
         { Case{ 1920, 1080, 720 }, Case{ 3840, 400, 200 }, Case{ 1280, 1024, 1024 }, Case{ 0, 0, 200 } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        EXPECT_EQ (pictures::informationCardHeight (c.width, c.height), c.cardHeight);
        const auto card = pictures::makeInformationCard (0, c.width, c.height);
        EXPECT_EQ (card.getWidth(), 1280);
        EXPECT_EQ (card.getHeight(), c.cardHeight);
    }
    const auto outline = [] (int displayIndex)
    { return pictures::makeInformationCard (displayIndex, 1920, 1080).getPixelAt (2, 300); };
    EXPECT_TRUE (near (outline (0), juce::Colour::fromHSV (0.0f, 0.6f, 1.0f, 1.0f)));
    EXPECT_TRUE (near (outline (6), outline (0))) << "six accents repeat";
    EXPECT_FALSE (near (outline (1), outline (0)));
    // Negative indices wrap round to the last accent, which the plain % operator would not do, as
    // -1 % 6 is -1.
    EXPECT_TRUE (near (outline (-1), outline (5)));
    const auto card = pictures::makeInformationCard (0, 1920, 1080);
    EXPECT_TRUE (near (card.getPixelAt (40, 40), juce::Colour (0xFF101418u)));
    EXPECT_TRUE (near (card.getPixelAt (80, 40), juce::Colour (0xFF2A3138u))) << "grid line";
    // The big number is white ink in the middle of its band.
    int left = 1280, right = -1;
    // White is bright and almost without saturation. The second condition keeps out the accent
    // outline, which is as bright but has a saturation of 0.6 and would push left to the card's
    // edge.
    for (int y = 100; y < 460; ++y)
        for (int x = 0; x < 1280; ++x)
            if (card.getPixelAt (x, y).getBrightness() > 0.9f &&
                card.getPixelAt (x, y).getSaturation() < 0.1f)
                left = std::min (left, x), right = std::max (right, x);
    EXPECT_GT (left, 400);
    EXPECT_LT (right, 880);
    // Without white ink left stays 1280 and right -1, which satisfies the two checks above; this
    // one then fails.
    EXPECT_GT (right, left);

    // The caption under the number follows the interface language; the number stays.
    Localisation::instance().setLanguage (Localisation::languageIdForCode ("en"));
    // Compared below with the card made before the switch, so the language set until then must not
    // be English or the captions would be equal.
    const auto english = pictures::makeInformationCard (0, 1920, 1080);
    Localisation::instance().setLanguage (Localisation::germanId);
    const auto bandDiffers = [&] (int top, int bottom)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 1280; ++x)
                if (english.getPixelAt (x, y) != card.getPixelAt (x, y))
                    return true;
        return false;
    };
    const int h = card.getHeight();
    // With a height of 720 the first band is rows 72 to 431, around the number, and the second
    // rows 460 to 546, where the caption is.
    EXPECT_FALSE (bandDiffers ((int)(0.1f * h), (int)(0.6f * h)));
    EXPECT_TRUE (bandDiffers ((int)(0.64f * h), (int)(0.76f * h)));
}
