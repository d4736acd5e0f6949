/*
 * Decodes and shrinks pictures on a worker and hands the frames to the message thread. Each load
 * takes a new generation number, and a job compares it with the newest one before decoding and
 * again at delivery. Jobs hold the shared state and not the loader, so a late delivery can still
 * look at it after the loader is gone.
 */
#include "imaging/PictureLoader.h"

#include "imaging/GifLoader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>

struct PictureLoader::Shared
{
    // Set on the message thread; read there by the deliveries and on the worker to skip work.
    std::atomic<juce::uint64> newest{ 0 };
    std::atomic<bool> alive{ true };
    bool loading = false; // message thread
};

namespace
{
// Returns the image itself when it fits. Otherwise the longer side becomes maxSide: 4000 x 3000 at
// 1000 gives 1000 x 750. A side that rounds to 0 is kept at 1.
juce::Image scaledToFit (const juce::Image& image, int maxSide)
{
    const int w = image.getWidth(), h = image.getHeight();
    if (std::max (w, h) <= maxSide)
        return image;
    const double factor = (double)maxSide / std::max (w, h);
    const int nw = std::max (1, (int)std::round (w * factor)),
              nh = std::max (1, (int)std::round (h * factor));
    // A software image: drawn on this thread, whatever the window's renderer is.
    juce::Image out (juce::Image::ARGB, nw, nh, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (image, 0, 0, nw, nh, 0, 0, w, h);
    return out;
}
} // namespace

PictureLoader::PictureLoader (int side) : shared (std::make_shared<Shared>()), maxSide (side) {}

PictureLoader::~PictureLoader()
{
    // Set before the stop, so that a delivery already in the message queue drops its frames.
    shared->alive = false;
    // A decode under way finishes on the worker; what waits is dropped.
    worker.stop();
}

std::vector<GifFrame> PictureLoader::framesOf (const juce::File& file, int maxSide)
{
    auto frames = loadAnimationFrames (file);
    for (auto& frame : frames)
        frame.image = scaledToFit (frame.image, maxSide);
    return frames;
}

void PictureLoader::load (const juce::File& file, Done done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto generation = ++shared->newest;
    shared->loading = true;
    worker.post (
        [state = shared, generation, file, side = maxSide, done = std::move (done)]() mutable
        {
            // Skips the decoding for a load that was replaced or cancelled while it waited.
            if (!state->alive || state->newest != generation)
                return;
            auto frames = framesOf (file, side);
            juce::MessageManager::callAsync (
                [state, generation, done = std::move (done), frames = std::move (frames)]() mutable
                {
                    // Asked again because a load, a cancel or the destructor may have run since. A
                    // dropped delivery leaves loading alone, as it may belong to a newer load.
                    if (!state->alive || state->newest != generation)
                        return;
                    // Cleared before the callback, so a load started inside done keeps its own
                    // true.
                    state->loading = false;
                    if (done)
                        done (std::move (frames));
                });
        });
}

void PictureLoader::cancel()
{
    // No job carries this new number, so pending ones find themselves outdated.
    JUCE_ASSERT_MESSAGE_THREAD
    ++shared->newest;
    shared->loading = false;
}

bool PictureLoader::isLoading() const noexcept
{
    return shared->loading;
}
