#pragma once

// The 320 × 180 pictures of show nodes on the timeline strip and the node cards: a visual's
// node shows its visual's picture, an image node its file (cropped to cover), a text node its
// text on its background. Pictures are cached by file path or by text and colour; an edit gives
// a new key, so the cache keeps only the most recent pictures. Message thread.

#include "vfx/engine/show/PlaylistItem.h"

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <map>

namespace vfx
{
class ShowItemPictures
{
public:
    static constexpr int pictureWidth = 320, pictureHeight = 180;
    static constexpr float textHeight = 28.0f;
    static constexpr int textInset = 12, textLines = 4;
    // Every keystroke in a text node's field makes a new key: older pictures are dropped.
    static constexpr size_t maxCachedPictures = 128;

    // The picture of a visual by its id (null when it has none yet).
    std::function<juce::Image (const juce::String& scriptId)> visualPicture;

    juce::Image pictureFor (const PlaylistItem& item);

    // "media:" + path for image nodes, "text:" + text + the text colour as a signed number.
    static juce::String cacheKey (const PlaylistItem& item);
    size_t cachedCount() const noexcept { return cache.size(); }

private:
    static juce::Image draw (const PlaylistItem& item);

    std::map<juce::String, juce::Image> cache;
    std::deque<juce::String> order;
};
} // namespace vfx
