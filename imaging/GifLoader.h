#pragma once

// Animated pictures as lists of full-canvas frames: GIFs through giflib, with each frame composed
// over the canvas by its position, transparency and disposal; any other picture as one frame.
// Canvas size, frame count and decoded bytes are capped so that a hostile header cannot ask for
// gigabytes, and the canvas and each frame's pixels are bounded by the bytes that describe them
// (the still decoders' LZW bound), so a few bytes cannot ask for megapixels. Stateless; any thread.

#include "imaging/GifFrame.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gifloader
{
inline constexpr int maxCanvasSide = 4096;
inline constexpr int maxFrames = 2000;
inline constexpr std::int64_t maxDecodedBytes = 512ll * 1024 * 1024;
inline constexpr std::int64_t maxFileBytes = 64ll * 1024 * 1024;
inline constexpr int defaultDelayMs = 100; // a frame without a delay
} // namespace gifloader

// Empty for an empty path, a folder, a missing or unreadable file.
std::vector<GifFrame> loadAnimationFrames (const juce::File& file);
// Empty on any failure before the first frame; a damaged later frame ends the list.
std::vector<GifFrame> decodeGifFrames (const juce::File& file);
std::vector<GifFrame> decodeGifFrames (const void* data, size_t size);
// The same, stopping after frameLimit frames (at most maxFrames), so a short preview of a long
// animation does not decode what it throws away.
std::vector<GifFrame> decodeGifFrames (const void* data, size_t size, int frameLimit);
