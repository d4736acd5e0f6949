/*
 * Turns show nodes into small pictures. pictureFor sends a node without overlay content to
 * visualPicture, answers others from the cache, draws a text at once and posts an image file to
 * the worker. The worker's picture returns through callAsync to arrived, which ends the pending
 * state, stores it and calls onPictureArrived. The cache, its order and the pending keys are
 * touched on the message thread alone, so they need no lock.
 */
#include "vfx/workspace/ShowItemPictures.h"

#include "vfx/engine/output/OutputPictures.h"
#include "vfx/workspace/ShowRecipes.h"

namespace vfx
{
juce::String ShowItemPictures::cacheKey (const PlaylistItem& item)
{
    if (item.overlay.kind == 1)
        return "media:" + item.overlay.mediaPath;
    return "text:" + item.overlay.text + juce::String ((juce::int32)item.overlay.textColour);
}

ShowItemPictures::~ShowItemPictures()
{
    // A decode under way finishes on the worker; its picture finds nobody.
    worker.stop();
}

juce::Image ShowItemPictures::pictureFor (const PlaylistItem& item)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!showrecipes::hasOverlayContent (item))
        return visualPicture != nullptr ? visualPicture (item.scriptId) : juce::Image();

    const auto key = cacheKey (item);
    if (const auto found = cache.find (key); found != cache.end())
        return found->second;

    if (item.overlay.kind == 1)
    {
        if (!empty.isValid())
            empty = juce::Image (juce::Image::ARGB, pictureWidth, pictureHeight, true);
        // pending holds the key until arrived runs, so repeated paints meanwhile post one decode.
        // The task has its own copy of the path and draws through a static method, so it needs
        // nothing of the object.
        if (pending.insert (key).second)
            worker.post (
                [weak = juce::WeakReference<ShowItemPictures> (this), key, path = item.overlay.mediaPath]
                {
                    auto picture = drawFile (path);
                    juce::MessageManager::callAsync (
                        [weak, key, picture]
                        {
                            if (auto* self = weak.get())
                                self->arrived (key, picture);
                        });
                });
        return empty;
    }

    auto picture = draw (item);
    store (key, picture);
    return picture;
}

// order lists the cached keys by insertion, so the key must not be cached yet. The 129th picture
// drops the first one stored, even if that one was used lately.
void ShowItemPictures::store (const juce::String& key, const juce::Image& picture)
{
    cache.emplace (key, picture);
    order.push_back (key);
    while (order.size() > maxCachedPictures)
    {
        cache.erase (order.front());
        order.pop_front();
    }
}

void ShowItemPictures::arrived (const juce::String& key, const juce::Image& picture)
{
    pending.erase (key);
    store (key, picture);
    if (onPictureArrived != nullptr)
        onPictureArrived();
}

juce::Image ShowItemPictures::drawFile (const juce::String& mediaPath)
{
    // A software image: drawn on the worker, whatever the window's renderer is.
    juce::Image picture (juce::Image::ARGB, pictureWidth, pictureHeight, true, juce::SoftwareImageType());
    const auto image = pictures::loadPicture (juce::File::isAbsolutePath (mediaPath) ? juce::File (mediaPath)
                                                                                     : juce::File());
    // A file that cannot be loaded leaves a transparent picture, which is cached too and so not
    // retried until it is dropped.
    if (image.isValid())
    {
        juce::Graphics g (picture);
        // Scaled to cover the area: 400 × 400 becomes 320 × 320 and loses 70 rows at the top and
        // 70 at the bottom.
        g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float)pictureWidth, (float)pictureHeight),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    return picture;
}

juce::Image ShowItemPictures::draw (const PlaylistItem& item)
{
    juce::Image picture (juce::Image::ARGB, pictureWidth, pictureHeight, true);
    juce::Graphics g (picture);
    const juce::Rectangle<float> area (0.0f, 0.0f, (float)pictureWidth, (float)pictureHeight);
    g.fillAll (juce::Colour (item.overlay.backgroundColour));
    g.setColour (juce::Colour (item.overlay.textColour));
    g.setFont (juce::Font (textHeight, item.overlay.bold ? juce::Font::bold : juce::Font::plain));
    g.drawFittedText (item.overlay.text, area.toNearestInt().reduced (textInset),
                      juce::Justification::centred, textLines);
    return picture;
}
} // namespace vfx
