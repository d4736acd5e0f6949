#pragma once

// The 320 × 180 pictures of show nodes on the timeline strip and the node cards: a visual's
// node shows its visual's picture, an image node its file (cropped to cover), a text node its
// text on its background. Pictures are cached by file path or by text and colour; an edit gives
// a new key, so the cache keeps only the most recent pictures. An image node's file (a user's,
// of any size) is decoded and scaled on a thread of its own: until it arrives the node shows an
// empty picture, and onPictureArrived says when to paint again. Message thread.

#include "core/realtime/BackgroundWorker.h"
#include "vfx/engine/show/PlaylistItem.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <map>
#include <set>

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

    // Called on the message thread when an image node's picture has arrived.
    std::function<void()> onPictureArrived;

    ShowItemPictures() = default;
    ~ShowItemPictures();

    juce::Image pictureFor (const PlaylistItem& item);
    bool isLoading() const noexcept { return !pending.empty(); }

    // "media:" + path for image nodes, "text:" + text + the text colour as a signed number.
    static juce::String cacheKey (const PlaylistItem& item);
    size_t cachedCount() const noexcept { return cache.size(); }

private:
    static juce::Image draw (const PlaylistItem& item);
    static juce::Image drawFile (const juce::String& mediaPath);
    void store (const juce::String& key, const juce::Image& picture);
    void arrived (const juce::String& key, const juce::Image& picture);

    std::map<juce::String, juce::Image> cache;
    std::deque<juce::String> order;
    std::set<juce::String> pending;
    juce::Image empty;
    kelvo::BackgroundWorker worker{ "Show-Bilder", kelvo::BackgroundWorker::AtStop::dropWaiting };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShowItemPictures)
};
} // namespace vfx
