// Card thumbnails: PNG files in the repository's "Thumbnails" folder, rendered one at a time by
// the workspace's small off-screen preview, driven by the tick; the visuals live on an output
// are rendered again at most every 500 ms.

#include "imaging/SafeImageDecoders.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/io/VfxFiles.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

namespace vfx
{
juce::File VfxLiveWorkspace::thumbnailFile (const juce::String& id) const
{
    const auto folder = engine.repository->getRoot().getChildFile ("Thumbnails");
    // An id read from a visual's folder may be anything ("../x"): one that cannot be a plain
    // file name of the folder gets a hashed name, so nothing is written or deleted outside it.
    if (const auto file = files::fileForId (folder, id, ".png"))
        return *file;
    return folder.getChildFile ("id-" + juce::String::toHexString (id.hashCode64()) + ".png");
}

juce::Image VfxLiveWorkspace::loadThumbnailImage (const juce::File& file)
{
    // Only regular files of bounded size, through the decoders that survive damaged data.
    if (!file.existsAsFile() || file.isSymbolicLink() || file.getSize() <= 0 ||
        file.getSize() > maxThumbnailFileBytes)
        return {};
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return {};
    if (auto image = SafeImageDecoders::decodePng (data.getData(), data.getSize()); image.isValid())
        return image;
    return SafeImageDecoders::decodeJpeg (data.getData(), data.getSize());
}

bool VfxLiveWorkspace::isFullyTransparent (const juce::Image& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x)
            if (bits.getPixelColour (x, y).getAlpha() != 0)
                return false;
    return true;
}

juce::Image VfxLiveWorkspace::thumbnailFor (const juce::String& id)
{
    if (id.isEmpty())
        return {};
    if (const auto found = thumbnailCache.find (id); found != thumbnailCache.end())
        return found->second;
    if (auto image = loadThumbnailImage (thumbnailFile (id)); image.isValid())
    {
        // An older picture of a visual that writes alpha 0 shows nothing: it is taken again, as
        // the preview shows it.
        if (isFullyTransparent (image))
            queueThumbnail (id, true);
        // The writer puts a picture under way on disk before its done message arrives: only that
        // message caches the visual being rendered, so a cached picture is one the workspace is
        // done with (the card shows the file meanwhile).
        if (id != currentThumbnailId)
            thumbnailCache[id] = image;
        return image;
    }
    queueThumbnail (id, false);
    return {};
}

void VfxLiveWorkspace::queueThumbnail (const juce::String& id, bool force, bool textChanged)
{
    if (id.isEmpty() || thumbnailFailed.count (id) != 0 || (id == currentThumbnailId && !textChanged))
        return;
    if (!force && thumbnailFile (id).existsAsFile())
        return;
    if (std::find (thumbnailQueue.begin(), thumbnailQueue.end(), id) != thumbnailQueue.end())
        return;
    thumbnailQueue.push_back (id);
}

void VfxLiveWorkspace::driveThumbnails (double nowMs)
{
    auto& outputs = *engine.outputManager;
    if (nowMs - lastOutputScanMs > outputScanMs)
    {
        lastOutputScanMs = nowMs;
        for (const auto& output : outputs.outputs)
            if (output.enabled)
                if (const auto* scene = outputs.findOutputScene (output.id);
                    scene != nullptr && !scene->layers.empty())
                {
                    // The picture of a live visual is the text its output runs (a take's pinned
                    // source, or the live edit), not only what the repository holds.
                    auto copy = *scene;
                    engine.syncSceneWithRepository (copy);
                    const auto id = scene->layers.back().instance.scriptId;
                    if (!copy.layers.empty() && copy.layers.back().instance.isfSource.isNotEmpty())
                        thumbnailLiveSources[id] = copy.layers.back().instance.isfSource;
                    queueThumbnail (id, true);
                }
    }
    if (thumbnailInFlight)
        return;

    if (currentThumbnailId.isNotEmpty())
    {
        if (thumbnailWaitTicks > 0)
        {
            --thumbnailWaitTicks;
            return;
        }
        // A compile still under way is waited for: on a busy machine the render thread can take
        // longer than the give-up count, and a visual given up keeps no picture until it changes.
        if (!thumbnailPreview.isCompileSettled())
            return;
        noteCompileVerdict (thumbnailLoadedSource, thumbnailPreview.isCompileOk());
        if (!thumbnailPreview.isCompileOk())
        {
            // A visual that never compiles would hold up the whole queue.
            if (++thumbnailPreparingTicks >= thumbnailGiveUpTicks)
            {
                thumbnailFailed.insert (currentThumbnailId);
                currentThumbnailId.clear();
                thumbnailPreparingTicks = 0;
            }
            return;
        }
        thumbnailInFlight = true;
        const auto id = currentThumbnailId;
        const auto file = thumbnailFile (id);
        file.getParentDirectory().createDirectory();
        const juce::WeakReference<VfxLiveWorkspace> weak (this);
        thumbnailPreview.requestSnapshot (file, thumbnailSize,
                                          [weak, id, file] (bool ok)
                                          {
                                              if (auto* self = weak.get())
                                                  self->thumbnailDone (id, file, ok);
                                          });
        return;
    }

    if (thumbnailQueue.empty())
        return;
    currentThumbnailId = thumbnailQueue.front();
    thumbnailQueue.pop_front();
    thumbnailPreparingTicks = 0;
    const auto* visual = engine.repository->findScript (currentThumbnailId);
    if (visual == nullptr)
    {
        currentThumbnailId.clear();
        return;
    }
    const auto live = thumbnailLiveSources.find (currentThumbnailId);
    const auto& source = live != thumbnailLiveSources.end() ? live->second : visual->source;
    // A changed text is loaded again even for the visual already loaded: else the picture of
    // an edited visual would stay the old one.
    if (thumbnailLoadedId != currentThumbnailId || thumbnailLoadedSource != source)
    {
        thumbnailPreview.setSource (source);
        thumbnailLoadedId = currentThumbnailId;
        thumbnailLoadedSource = source;
        thumbnailWaitTicks = thumbnailSettleTicks;
    }
    else
    {
        thumbnailWaitTicks = 0;
    }
}

void VfxLiveWorkspace::thumbnailDone (const juce::String& id, const juce::File& file, bool ok)
{
    thumbnailInFlight = false;
    currentThumbnailId.clear();
    if (ok)
        if (auto image = loadThumbnailImage (file); image.isValid())
            thumbnailCache[id] = image;
    for (auto* card : cards)
        if (card->scriptId == id)
            card->repaint();
    for (auto* tile : tiles)
        tile->repaint();
}
} // namespace vfx
