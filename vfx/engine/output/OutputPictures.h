#pragma once

// The software pictures an output draws besides its scene: the show overlay (a text or a
// picture from a file in a 1280 × 720 box layout) and the information card that names an output
// with nothing to show. Pictures from files are outside input: regular files within a size cap,
// decoded by the safe decoders chosen by the file's first bytes. No GL here; any thread.

#include "vfx/engine/show/ShowOverlay.h"

#include <juce_graphics/juce_graphics.h>

namespace vfx
{
namespace pictures
{
inline constexpr int overlayWidth = 1280;
inline constexpr int overlayHeight = 720;
inline constexpr juce::int64 maxImageFileBytes = 64 * 1024 * 1024;

inline constexpr int cardWidth = 1280;
inline constexpr int minCardHeight = 200;

// A PNG, JPEG, GIF, WebP or BMP file as a picture; null for anything else, a damaged file, a file past the
// cap or one that is no regular file.
juce::Image loadPicture (const juce::File& file);
// The same for bytes in memory, by their first bytes.
juce::Image decodePicture (const void* data, size_t size);

// Null for kind 0, an image overlay without a path or a text overlay without text.
juce::Image makeOverlayImage (const ShowOverlay& overlay);

// The card of output displayIndex (counted from 0) at an output size of width × height.
juce::Image makeInformationCard (int displayIndex, int width, int height);
int informationCardHeight (int width, int height);

// What an image overlay shows when its file does not load, named as the box names it.
juce::String brokenImageFileName (const juce::String& mediaPath);
} // namespace pictures
} // namespace vfx
