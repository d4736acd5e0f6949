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

juce::Image ShowItemPictures::pictureFor (const PlaylistItem& item)
{
    if (!showrecipes::hasOverlayContent (item))
        return visualPicture != nullptr ? visualPicture (item.scriptId) : juce::Image();

    const auto key = cacheKey (item);
    if (const auto found = cache.find (key); found != cache.end())
        return found->second;

    auto picture = draw (item);
    cache.emplace (key, picture);
    order.push_back (key);
    while (order.size() > maxCachedPictures)
    {
        cache.erase (order.front());
        order.pop_front();
    }
    return picture;
}

juce::Image ShowItemPictures::draw (const PlaylistItem& item)
{
    juce::Image picture (juce::Image::ARGB, pictureWidth, pictureHeight, true);
    juce::Graphics g (picture);
    const juce::Rectangle<float> area (0.0f, 0.0f, (float)pictureWidth, (float)pictureHeight);
    if (item.overlay.kind == 1)
    {
        const auto image = pictures::loadPicture (juce::File::isAbsolutePath (item.overlay.mediaPath)
                                                      ? juce::File (item.overlay.mediaPath)
                                                      : juce::File());
        if (image.isValid())
            g.drawImage (image, area,
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        return picture;
    }
    g.fillAll (juce::Colour (item.overlay.backgroundColour));
    g.setColour (juce::Colour (item.overlay.textColour));
    g.setFont (juce::Font (textHeight, item.overlay.bold ? juce::Font::bold : juce::Font::plain));
    g.drawFittedText (item.overlay.text, area.toNearestInt().reduced (textInset),
                      juce::Justification::centred, textLines);
    return picture;
}
} // namespace vfx
