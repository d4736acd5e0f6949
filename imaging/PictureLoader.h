#pragma once

// Pictures a user brings (a jog background, a GIF found on the web) decoded and scaled down on a
// thread of the loader's own, so that a huge file (a real 8192 x 8192 PNG decodes for seconds)
// never holds up the window. The frames arrive on the message thread through the message loop,
// never inside load(). A newer load replaces one under way; a loader that goes drops what is
// still under way. Message thread, except where said.

#include "core/realtime/BackgroundWorker.h"
#include "imaging/GifFrame.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class PictureLoader
{
public:
    using Done = std::function<void (std::vector<GifFrame> frames)>;

    // Frames larger than maxSide along either side are scaled down to fit it.
    explicit PictureLoader (int maxSide);
    ~PictureLoader();

    PictureLoader (const PictureLoader&) = delete;
    PictureLoader& operator= (const PictureLoader&) = delete;

    // done gets the frames of the file, empty when it is no picture the loaders take; it is
    // called on the message thread, for the newest load only.
    void load (const juce::File& file, Done done);
    bool isLoading() const noexcept;
    // Nothing under way arrives any more.
    void cancel();

    // Any thread: the frames of a file as load gives them.
    static std::vector<GifFrame> framesOf (const juce::File& file, int maxSide);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    const int maxSide;
    kelvo::BackgroundWorker worker{ "Bilder laden", kelvo::BackgroundWorker::AtStop::dropWaiting };
};
