// GIFs written here with giflib, decoded back: canvas composition, disposal, delays, the missing
// screen size, the caps, still pictures, folders and damaged files.

#include "imaging/GifLoader.h"
#include "imaging/SafeImageDecoders.h"
#include "testing/AllocatedBytes.h"
#include "testing/HostileFiles.h"
#include "testing/Watchdog.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace
{
struct WrittenFrame
{
    int left, top, width, height;
    int colourIndex; // every pixel of the frame
    int delayHundredths = 0;
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
};

int writeBytes (GifFileType* gif, const GifByteType* data, int n)
{
    auto& out = *static_cast<std::vector<unsigned char>*> (gif->UserData);
    out.insert (out.end(), data, data + n);
    return n;
}

// Palette: 0 black, 1 red, 2 green, 3 blue.
std::vector<unsigned char> writeGif (int screenWidth, int screenHeight,
                                     const std::vector<WrittenFrame>& frames, bool interlace = false)
{
    std::vector<unsigned char> out;
    int error = 0;
    GifFileType* gif = EGifOpen (&out, writeBytes, &error);
    EXPECT_NE (gif, nullptr);
    const GifColorType colours[4] = { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
    ColorMapObject* map = GifMakeMapObject (4, colours);
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, screenWidth, screenHeight, 2, 0, map);
    for (const auto& f : frames)
    {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delayHundredths;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension (&gcb, ext);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int)n, ext);
        EGifPutImageDesc (gif, f.left, f.top, f.width, f.height, interlace, nullptr);
        std::vector<GifPixelType> row ((size_t)f.width, (GifPixelType)f.colourIndex);
        for (int y = 0; y < f.height; ++y)
            EGifPutLine (gif, row.data(), f.width);
    }
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return out;
}

std::vector<GifFrame> decode (const std::vector<unsigned char>& bytes)
{
    return decodeGifFrames (bytes.data(), bytes.size());
}

juce::Colour at (const GifFrame& f, int x, int y)
{
    return f.image.getPixelAt (x, y);
}

struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("gifs");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File write (const juce::String& name, const void* data, size_t size) const
    {
        auto f = dir.getChildFile (name);
        f.replaceWithData (data, size);
        return f;
    }
};
} // namespace

TEST (GifFrames, ComposesFramesOverTheCanvasByDisposal)
{
    // Frame 0 fills the 8 × 8 canvas red. Frame 1 puts green at (2, 2, 2 × 2) and is restored
    // to background; frame 2 puts blue at (4, 4) and is restored to the canvas before it;
    // frame 3 draws a transparent square that leaves the canvas as it is.
    const auto frames = decode (writeGif (8, 8,
                                          { { 0, 0, 8, 8, 1, 5 },
                                            { 2, 2, 2, 2, 2, 0, DISPOSE_BACKGROUND },
                                            { 4, 4, 2, 2, 3, 1, DISPOSE_PREVIOUS },
                                            { 0, 0, 8, 8, 0, 2, DISPOSAL_UNSPECIFIED, 0 } }));
    ASSERT_EQ (frames.size(), 4u);
    for (const auto& f : frames)
        EXPECT_EQ (f.image.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));

    EXPECT_EQ (at (frames[0], 0, 0), juce::Colour (255, 0, 0));
    EXPECT_EQ (frames[0].delayMs, 50);
    // Disposal 2 shows its frame complete; delay 0 becomes the default.
    EXPECT_EQ (at (frames[1], 2, 2), juce::Colour (0, 255, 0));
    EXPECT_EQ (frames[1].delayMs, gifloader::defaultDelayMs);
    // The next frame starts from the cleared rectangle; a delay of 1 is 10 ms.
    EXPECT_EQ (at (frames[2], 2, 2).getAlpha(), 0);
    EXPECT_EQ (at (frames[2], 4, 4), juce::Colour (0, 0, 255));
    EXPECT_EQ (at (frames[2], 0, 0), juce::Colour (255, 0, 0));
    EXPECT_EQ (frames[2].delayMs, 10);
    // Disposal 3 restored the canvas from before frame 2.
    EXPECT_EQ (at (frames[3], 4, 4), juce::Colour (255, 0, 0));
    EXPECT_EQ (at (frames[3], 2, 2).getAlpha(), 0);
    EXPECT_EQ (at (frames[3], 7, 7), juce::Colour (255, 0, 0));
}

TEST (GifFrames, InterlacedFramesAndMissingScreenSize)
{
    const auto interlaced = decode (writeGif (16, 16, { { 0, 0, 16, 16, 2, 4 } }, true));
    ASSERT_EQ (interlaced.size(), 1u);
    EXPECT_EQ (at (interlaced[0], 15, 15), juce::Colour (0, 255, 0));

    // Without a screen size the first frame's position and size make the canvas.
    const auto sized = decode (writeGif (0, 0, { { 3, 2, 5, 4, 3, 4 }, { 0, 0, 2, 2, 1, 4 } }));
    ASSERT_EQ (sized.size(), 2u);
    EXPECT_EQ (sized[0].image.getWidth(), 8);
    EXPECT_EQ (sized[0].image.getHeight(), 6);
    EXPECT_EQ (at (sized[0], 7, 5), juce::Colour (0, 0, 255));
    EXPECT_EQ (at (sized[1], 0, 0), juce::Colour (255, 0, 0));
}

TEST (GifFrames, CapsLimitCanvasAndFrames)
{
    // A screen of 65535 × 65535 is refused before anything is allocated.
    EXPECT_TRUE (decode (writeGif (65535, 65535, { { 0, 0, 4, 4, 1, 1 } })).empty());
    EXPECT_TRUE (decode (writeGif (gifloader::maxCanvasSide + 1, 16, { { 0, 0, 4, 4, 1, 1 } })).empty());
    EXPECT_EQ (decode (writeGif (gifloader::maxCanvasSide, 16, { { 0, 0, 4, 4, 1, 1 } })).size(), 1u);
    // Without a screen size, a first frame reaching past the cap is refused too.
    EXPECT_TRUE (decode (writeGif (0, 0, { { 4000, 0, 200, 4, 1, 1 } })).empty());

    // A 4096 × 4096 canvas is 64 MiB a frame: the list ends at the byte cap. The first frame
    // fills the canvas, so the file holds what its screen asks for.
    const int perCap = (int)(gifloader::maxDecodedBytes /
                             ((std::int64_t)gifloader::maxCanvasSide * gifloader::maxCanvasSide * 4));
    std::vector<WrittenFrame> many ((size_t)perCap + 3, WrittenFrame{ 0, 0, 1, 1, 1, 1 });
    many.front() = { 0, 0, gifloader::maxCanvasSide, gifloader::maxCanvasSide, 2, 1 };
    EXPECT_EQ (decode (writeGif (gifloader::maxCanvasSide, gifloader::maxCanvasSide, many)).size(),
               (size_t)perCap);

    std::vector<WrittenFrame> tiny ((size_t)gifloader::maxFrames + 5, WrittenFrame{ 0, 0, 1, 1, 2, 1 });
    const auto bytes = writeGif (1, 1, tiny);
    EXPECT_EQ (decode (bytes).size(), (size_t)gifloader::maxFrames);

    // A caller's own limit stops earlier; it never lifts the cap.
    for (const auto& [limit, expected] :
         { std::pair{ 3, 3 }, std::pair{ 0, 0 }, std::pair{ 1 << 20, gifloader::maxFrames } })
        EXPECT_EQ (decodeGifFrames (bytes.data(), bytes.size(), limit).size(), (size_t)expected) << limit;
}

TEST (GifFrames, DamagedInputEndsTheList)
{
    auto bytes = writeGif (8, 8, { { 0, 0, 8, 8, 1, 5 }, { 0, 0, 8, 8, 2, 5 }, { 0, 0, 8, 8, 3, 5 } });
    EXPECT_EQ (decode (bytes).size(), 3u);
    for (size_t cut : { (size_t)3, (size_t)13, bytes.size() / 2, bytes.size() - 2 })
    {
        const std::vector<unsigned char> part (bytes.begin(), bytes.begin() + (long)cut);
        EXPECT_LT (decode (part).size(), 3u) << cut;
    }
    EXPECT_TRUE (decodeGifFrames (nullptr, 0).empty());
}

TEST (AnimationFrames, FilesFoldersStillPicturesAndBrokenGifs)
{
    TempFolder temp;
    const auto gifBytes = writeGif (4, 4, { { 0, 0, 4, 4, 1, 3 }, { 0, 0, 2, 2, 2, 3 } });
    const auto gif = temp.write ("anim.GIF", gifBytes.data(), gifBytes.size());
    EXPECT_EQ (loadAnimationFrames (gif).size(), 2u);
    EXPECT_EQ (decodeGifFrames (gif).size(), 2u);

    juce::Image still (juce::Image::ARGB, 5, 3, true);
    still.setPixelAt (1, 1, juce::Colours::yellow);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (still, png);
    const auto pngFile = temp.write ("still.png", png.getData(), png.getDataSize());
    const auto pngFrames = loadAnimationFrames (pngFile);
    ASSERT_EQ (pngFrames.size(), 1u);
    EXPECT_EQ (pngFrames[0].delayMs, 0);
    EXPECT_EQ (pngFrames[0].image.getWidth(), 5);
    EXPECT_EQ (pngFrames[0].image.getPixelAt (1, 1), juce::Colours::yellow);

    // A damaged PNG behind a .png name: no frame and no crash.
    const auto damaged = temp.write ("broken.png", png.getData(), png.getDataSize() / 2);
    EXPECT_TRUE (loadAnimationFrames (damaged).empty());

    const char junk[] = "GIF89a not really";
    EXPECT_TRUE (loadAnimationFrames (temp.write ("broken.gif", junk, sizeof (junk))).empty());
    EXPECT_TRUE (loadAnimationFrames (temp.dir).empty());
    EXPECT_TRUE (loadAnimationFrames (temp.dir.getChildFile ("missing.gif")).empty());
    EXPECT_TRUE (loadAnimationFrames (juce::File()).empty());
}

TEST (AnimationFrames, HostileFilesGiveNoFrameWithoutBlocking)
{
    TempFolder temp;
    const auto gifBytes = writeGif (4, 4, { { 0, 0, 4, 4, 1, 3 } });
    const std::string head (reinterpret_cast<const char*> (gifBytes.data()), gifBytes.size());
    for (auto kind : kelvotest::hostileFiles())
    {
        SCOPED_TRACE (kelvotest::hostileFileName (kind));
        const auto file = temp.dir.getChildFile ("x" + juce::String ((int)kind) + ".gif");
        ASSERT_TRUE (kelvotest::plantHostileFile (file, kind, gifloader::maxFileBytes, head.c_str()));
        const kelvotest::Watchdog watchdog (kelvotest::hostileFileName (kind), 60000);
        EXPECT_TRUE (loadAnimationFrames (file).empty());
        EXPECT_TRUE (decodeGifFrames (file).empty());
    }
}

TEST (SafeImageDecoders, RefusesPicturesBeyondThePixelCap)
{
    // A PNG header claiming 100000 × 100000 pixels.
    juce::Image small (juce::Image::ARGB, 2, 2, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (small, png);
    juce::MemoryBlock bytes (png.getData(), png.getDataSize());
    auto* b = static_cast<unsigned char*> (bytes.getData());
    const unsigned char side[4] = { 0x00, 0x01, 0x86, 0xa0 };
    std::memcpy (b + 16, side, 4);
    std::memcpy (b + 20, side, 4);
    EXPECT_FALSE (SafeImageDecoders::decodePng (bytes.getData(), bytes.getSize()).isValid());

    const auto huge = writeGif (65535, 65535, { { 0, 0, 1, 1, 1, 1 } });
    EXPECT_FALSE (SafeImageDecoders::decodeGif (huge.data(), huge.size()).isValid());
}

namespace
{
std::vector<unsigned char> seed (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (KELVO_SOURCE_DIR "/imaging/tests/gif-frames-seeds")
                     .getChildFile (name)
                     .loadFileAsData (bytes))
        << name;
    const auto* begin = static_cast<const unsigned char*> (bytes.getData());
    return { begin, begin + bytes.getSize() };
}
} // namespace

// Files of a few dozen bytes whose screen or frame asks for far more pixels than their bytes can
// describe (an LZW code stands for at most 4096 pixels): refused before the canvas or the frame's
// rows are allocated. The same files are in the fuzz target's seeds.
TEST (GifFrames, PicturesLargerThanTheirFilesAreRefusedBeforeTheyAreAllocated)
{
    const bool counted = kelvotest::countsAllocations();
    // The decoder's own state is a few kilobytes; a row of 4096 canvas pixels is 16 KiB, and each
    // of these files would make the old loader allocate at least 256 KiB.
    constexpr size_t fewBytes = 64 * 1024;
    const struct
    {
        const char* file;
        const char* why;
    } cases[] = {
        { "screen-4096-around-three-1x1-frames.gif", "a 4096 x 4096 screen in 89 bytes" },
        { "frame-far-out-on-no-screen.gif", "no screen, the first frame at (4095, 4095)" },
        { "frame-larger-than-its-data.gif", "a 4096 x 64 frame of 2 bytes of data" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto bytes = seed (c.file);
        ASSERT_FALSE (bytes.empty());
        std::vector<GifFrame> frames;
        const auto allocated = kelvotest::bytesAllocatedBy ([&] { frames = decode (bytes); });
        EXPECT_TRUE (frames.empty()) << frames.size() << " frames of "
                                     << (frames.empty() ? 0 : frames[0].image.getWidth()) << " px";
        if (counted)
            EXPECT_LT (allocated, fewBytes) << allocated << " bytes for a file of " << bytes.size();
    }
    if (!counted)
        std::cout << "[          ] allocations not counted: the build has no address sanitizer" << std::endl;

    // A later frame beyond its bytes ends the list after the frames before it: a 64 x 64 frame
    // of one pixel's data after a whole one.
    auto later = writeGif (64, 64, { { 0, 0, 64, 64, 1, 5 } });
    ASSERT_EQ (later.back(), 0x3b);
    later.pop_back();
    const unsigned char shortFrame[] = { 0x2c, 0, 0, 0, 0, 64, 0, 64, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b };
    later.insert (later.end(), std::begin (shortFrame), std::end (shortFrame));
    const auto kept = decode (later);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (at (kept[0], 63, 63), juce::Colour (255, 0, 0));
}

// What real encoders make of pictures in one colour, of unchanged frames over a large canvas and
// of a small change over a large canvas stays within the bound and loads whole.
TEST (GifFrames, HighlyCompressedGifsFromRealEncodersStillLoad)
{
    const struct
    {
        const char* file;
        size_t frames;
        int width, height;
    } made[] = {
        { "made-2048-one-colour-then-seven-unchanged.gif", 8, 2048, 2048 },
        { "made-dot-moving-on-800x600.gif", 4, 800, 600 },
        { "made-1024-six-one-colour-frames.gif", 6, 1024, 1024 },
    };
    for (const auto& m : made)
    {
        SCOPED_TRACE (m.file);
        const auto frames = decode (seed (m.file));
        ASSERT_EQ (frames.size(), m.frames);
        EXPECT_EQ (frames.back().image.getWidth(), m.width);
        EXPECT_EQ (frames.back().image.getHeight(), m.height);
        EXPECT_EQ (frames.back().image.getPixelAt (m.width - 1, m.height - 1).getAlpha(), 255);
    }

    // giflib's own encoder on the largest canvas, in one colour.
    const auto solid = writeGif (gifloader::maxCanvasSide, gifloader::maxCanvasSide,
                                 { { 0, 0, gifloader::maxCanvasSide, gifloader::maxCanvasSide, 3, 4 } });
    EXPECT_LT ((long long)gifloader::maxCanvasSide * gifloader::maxCanvasSide,
               (long long)solid.size() * SafeImageDecoders::gifPixelsPerByte)
        << solid.size() << " bytes";
    const auto frames = decode (solid);
    ASSERT_EQ (frames.size(), 1u);
    EXPECT_EQ (at (frames[0], gifloader::maxCanvasSide - 1, gifloader::maxCanvasSide - 1),
               juce::Colour (0, 0, 255));
}
