/*
 * Turns a GIF into full-canvas frames by walking its records with giflib, drawing each image over
 * one running canvas and storing a copy of it. The overloads meet in the one with a frame limit:
 * the file overload supplies the bytes, the plain pointer overload the default cap. A control
 * extension sets values that the next image uses up, so records have to be handled in file order.
 * Loading by file tries this path for a .gif name and otherwise picks a still decoder by the
 * leading bytes.
 */
#include "imaging/GifLoader.h"

#include "imaging/GifReading.h"
#include "imaging/SafeImageDecoders.h"

#include "core/RegularFile.h"

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <memory>

namespace
{
// What the latest graphic control extension said about the image that follows it; the defaults
// stand for an image without one.
struct Control
{
    int delayMs = 0;
    int disposal = DISPOSAL_UNSPECIFIED;
    // giflib's value for none is -1, which no pixel index from 0 to 255 can equal.
    int transparent = NO_TRANSPARENT_COLOR;
};

bool isGifMagic (const juce::MemoryBlock& bytes)
{
    return bytes.getSize() >= 6 && std::memcmp (bytes.getData(), "GIF8", 4) == 0;
}
} // namespace

std::vector<GifFrame> decodeGifFrames (const void* data, size_t size)
{
    return decodeGifFrames (data, size, gifloader::maxFrames);
}

std::vector<GifFrame> decodeGifFrames (const void* data, size_t size, int frameLimit)
{
    using namespace gifloader;
    // Each early return below hands back this list, so damage after the second frame still yields
    // two frames.
    std::vector<GifFrame> frames;
    if (data == nullptr || size == 0)
        return frames;

    gifreading::Source source{ static_cast<const GifByteType*> (data), size };
    int error = 0;
    std::unique_ptr<GifFileType, gifreading::Closer> gif (DGifOpen (&source, gifreading::readBytes, &error));
    if (gif == nullptr)
        return frames;

    // The canvas is bounded by what the whole file can fill, as a still picture is; every frame
    // after it by its own compressed bytes, before its rows are allocated. Frames beyond that
    // end the list; a canvas beyond it gives none.
    int W = gif->SWidth, H = gif->SHeight;
    // A screen side of 0 passes here: the first drawable frame then sets the canvas size, and the
    // same limits are checked at that point.
    if (W > maxCanvasSide || H > maxCanvasSide ||
        (W > 0 && H > 0 && !SafeImageDecoders::fitsInBytes (W, H, size, SafeImageDecoders::gifPixelsPerByte)))
        return frames;

    juce::Image canvas, saved;
    std::int64_t decodedBytes = 0;
    Control control;
    std::vector<GifPixelType> indices;

    for (;;)
    {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType (gif.get(), &record) != GIF_OK || record == TERMINATE_RECORD_TYPE)
            return frames;

        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension (gif.get(), &code, &block) != GIF_OK)
                return frames;
            GraphicsControlBlock gcb{};
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB (block[0], block + 1, &gcb) == GIF_OK)
            {
                // giflib gives hundredths of a second, so 5 becomes 50 ms.
                control.delayMs = gcb.DelayTime * 10;
                control.disposal = gcb.DisposalMode;
                control.transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks have to be read, whatever the extension was, before the
            // next record type can be.
            while (block != nullptr)
                if (DGifGetExtensionNext (gif.get(), &block) != GIF_OK)
                    return frames;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc (gif.get()) != GIF_OK)
            return frames;
        const auto desc = gif->Image;
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        // Copied and reset at once, so that a later image without a control extension does not
        // inherit this one's delay, disposal or transparent index.
        const Control frameControl = control;
        control = {};
        // Belongs between reading the descriptor and reading the rows, because imageDataBytes
        // counts from the current reading position.
        if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
            desc.Width > maxCanvasSide || desc.Height > maxCanvasSide ||
            !SafeImageDecoders::fitsInBytes (desc.Width, desc.Height, gifreading::imageDataBytes (source),
                                             SafeImageDecoders::gifPixelsPerByte))
            return frames;
        // Comes before the colour table check, since even an image that is left out must have its
        // data consumed to reach the next record.
        if (!gifreading::readRows (gif.get(), desc.Width, desc.Height, indices))
            return frames;
        if (colours == nullptr)
            continue; // nothing to draw with: the frame is left out

        if (!canvas.isValid())
        {
            if (W <= 0 || H <= 0)
            {
                // A frame of 5 x 4 at (3, 2) makes a canvas of 8 x 6, with its upper left part
                // still transparent.
                W = desc.Left + desc.Width;
                H = desc.Top + desc.Height;
                if (W > maxCanvasSide || H > maxCanvasSide ||
                    !SafeImageDecoders::fitsInBytes (W, H, size, SafeImageDecoders::gifPixelsPerByte))
                    return frames;
            }
            canvas = juce::Image (juce::Image::ARGB, std::max (W, 1), std::max (H, 1), true);
        }

        const std::int64_t frameBytes = (std::int64_t)canvas.getWidth() * canvas.getHeight() * 4;
        // Tested before drawing, so a limit of 0 gives no frame. A 4096 x 4096 canvas takes 64 MiB
        // a frame: eight reach the 512 MiB cap exactly, and the ninth ends the list.
        if ((int)frames.size() >= std::min (frameLimit, maxFrames) ||
            decodedBytes + frameBytes > maxDecodedBytes)
            return frames;

        // Has to be taken before this frame is drawn; afterwards the earlier pixels are gone.
        if (frameControl.disposal == DISPOSE_PREVIOUS)
            saved = canvas.createCopy();

        {
            // The frame's colours once as canvas pixels; opaque, so premultiplying changes nothing.
            std::array<juce::PixelARGB, 256> palette{};
            const int colourCount = std::min (colours->ColorCount, (int)palette.size());
            for (int i = 0; i < colourCount; ++i)
                palette[(size_t)i] = juce::PixelARGB (0xff, colours->Colors[i].Red, colours->Colors[i].Green,
                                                      colours->Colors[i].Blue);

            // The enclosing block ends this pixel access before the canvas is copied or cleared
            // below.
            const juce::Image::BitmapData out (canvas, juce::Image::BitmapData::readWrite);
            // A frame may reach past the canvas and is clipped: 4 columns at left 6 on a canvas 8
            // wide draw 2. One wholly outside gives a count of zero or less and draws nothing, but
            // still adds a frame.
            const int rowsDrawn = std::min (desc.Height, canvas.getHeight() - desc.Top);
            const int columnsDrawn = std::min (desc.Width, canvas.getWidth() - desc.Left);
            for (int y = 0; y < rowsDrawn && columnsDrawn > 0; ++y)
            {
                // Rows in indices are desc.Width apart even when fewer columns are drawn.
                const auto* source = indices.data() + (size_t)y * (size_t)desc.Width;
                auto* target = out.getPixelPointer (desc.Left, desc.Top + y);
                for (int x = 0; x < columnsDrawn; ++x, target += out.pixelStride)
                {
                    const int index = source[x];
                    // Skipped pixels keep what earlier frames left on the canvas; the second test
                    // also keeps the lookup within the colours the table really has.
                    if (index == frameControl.transparent || index >= colourCount)
                        continue;
                    *reinterpret_cast<juce::PixelARGB*> (target) = palette[(size_t)index];
                }
            }
        }

        // A real copy, because juce::Image shares its pixels between handles and later frames draw
        // into this canvas. It is taken before disposal, so the frame shows complete.
        frames.push_back (
            { canvas.createCopy(), frameControl.delayMs > 0 ? frameControl.delayMs : defaultDelayMs });
        decodedBytes += frameBytes;

        if (frameControl.disposal == DISPOSE_BACKGROUND)
        {
            // Clears to transparent, and just the part of the frame's rectangle that lies on the
            // canvas.
            const auto area = juce::Rectangle<int> (desc.Left, desc.Top, desc.Width, desc.Height)
                                  .getIntersection (canvas.getBounds());
            canvas.clear (area);
        }
        else if (frameControl.disposal == DISPOSE_PREVIOUS && saved.isValid())
            canvas = saved.createCopy();
    }
}

// Regular files within the cap only: a FIFO would block the loading thread, a device would be
// read without end.
std::vector<GifFrame> decodeGifFrames (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (kelvo::readRegularFile (file, gifloader::maxFileBytes, bytes) != kelvo::FileReadProblem::none)
        return {};
    return decodeGifFrames (bytes.getData(), bytes.getSize());
}

std::vector<GifFrame> loadAnimationFrames (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (kelvo::readRegularFile (file, gifloader::maxFileBytes, bytes) != kelvo::FileReadProblem::none)
        return {};

    // An empty result falls through to the content checks, so a PNG named .gif still loads. A GIF
    // under another name gives its first frame alone.
    if (file.hasFileExtension ("gif"))
    {
        auto frames = decodeGifFrames (bytes.getData(), bytes.getSize());
        if (!frames.empty())
            return frames;
    }

    // Still pictures go through the safe decoders: the framework's loader crashes on damaged files.
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    juce::Image image;
    if (bytes.getSize() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        image = SafeImageDecoders::decodePng (bytes.getData(), bytes.getSize());
    else if (bytes.getSize() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        image = SafeImageDecoders::decodeJpeg (bytes.getData(), bytes.getSize());
    else if (isGifMagic (bytes))
        image = SafeImageDecoders::decodeGif (bytes.getData(), bytes.getSize());
    if (!image.isValid())
        return {};
    // A delay of 0 marks a still picture; frames from decodeGifFrames have a positive delay.
    return { GifFrame{ image, 0 } };
}
