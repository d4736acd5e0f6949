// The loader of pictures a user brings: a real 8192 x 8192 PNG (a few hundred kilobytes, written
// here row by row) is decoded and scaled while the message thread keeps answering, and arrives
// scaled; a newer load replaces an older one; a loader that goes drops what was under way; what
// no loader takes arrives as no frames.

#include "imaging/PictureLoader.h"
#include "imaging/tests/HugePng.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr int shownSide = 256;

juce::File hugePicture()
{
    const auto folder =
        kelvotest::sharedFixture ("huge-png", [] (const juce::File& f)
                                  { return imagingtest::writeHugePng (f.getChildFile ("huge.png")); });
    return folder.getChildFile ("huge.png");
}

juce::File smallPicture (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    juce::Graphics (image).fillAll (colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

TEST (PictureLoader, AHugePictureIsDecodedWhileTheMessageThreadAnswersAndArrivesScaled)
{
    const auto huge = hugePicture();
    ASSERT_TRUE (huge.existsAsFile());
    ASSERT_LT (huge.getSize(), 2 * 1024 * 1024) << "a picture of a few hundred kilobytes";

    PictureLoader loader (shownSide);
    std::vector<GifFrame> arrived;
    bool done = false, answeredWhileLoading = false;
    loader.load (huge,
                 [&] (std::vector<GifFrame> frames)
                 {
                     arrived = std::move (frames);
                     done = true;
                 });
    // The call only started the work: nothing of the picture is here yet.
    EXPECT_FALSE (done);
    EXPECT_TRUE (loader.isLoading());
    juce::MessageManager::callAsync ([&] { answeredWhileLoading = !done; });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, 120000));
    EXPECT_TRUE (answeredWhileLoading) << "a message posted after the load waited for the picture";
    EXPECT_FALSE (loader.isLoading());
    ASSERT_EQ (arrived.size(), 1u);
    const auto& image = arrived[0].image;
    EXPECT_EQ (image.getWidth(), shownSide);
    EXPECT_EQ (image.getHeight(), shownSide);
    const auto centre = image.getPixelAt (shownSide / 2, shownSide / 2);
    EXPECT_GT (centre.getRed(), 200);
    EXPECT_LT (centre.getGreen(), 40);
}

TEST (PictureLoader, OnlyTheNewestLoadArrivesAndNothingAfterTheLoaderWent)
{
    const auto folder = kelvotest::freshFolder ("picture-loader");
    const auto blue = smallPicture (folder.getChildFile ("blue.png"), juce::Colours::blue);
    const auto words = folder.getChildFile ("words.png");
    ASSERT_TRUE (words.replaceWithText ("not a picture"));

    PictureLoader loader (shownSide);
    std::vector<juce::String> calls;
    loader.load (hugePicture(), [&] (std::vector<GifFrame>) { calls.push_back ("huge"); });
    std::vector<GifFrame> small;
    loader.load (blue,
                 [&] (std::vector<GifFrame> frames)
                 {
                     calls.push_back ("blue");
                     small = std::move (frames);
                 });
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !loader.isLoading(); }, 120000));
    // Whatever of the huge picture was under way, it never arrives.
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (calls, std::vector<juce::String> ({ "blue" }));
    ASSERT_EQ (small.size(), 1u);
    EXPECT_EQ (small[0].image.getWidth(), 40) << "a small picture keeps its size";
    EXPECT_EQ (small[0].image.getPixelAt (5, 5), juce::Colours::blue);

    // What no decoder takes, and what is no file, arrive as no frames.
    for (const auto& file : { words, folder, folder.getChildFile ("missing.png") })
    {
        bool done = false;
        std::vector<GifFrame> frames (1);
        loader.load (file,
                     [&] (std::vector<GifFrame> f)
                     {
                         frames = std::move (f);
                         done = true;
                     });
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return done; }, 30000)) << file.getFullPathName();
        EXPECT_TRUE (frames.empty()) << file.getFullPathName();
    }

    // A cancelled load, and a loader that goes while it decodes, call nobody.
    bool cancelled = false;
    loader.load (blue, [&] (std::vector<GifFrame>) { cancelled = true; });
    loader.cancel();
    EXPECT_FALSE (loader.isLoading());
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_FALSE (cancelled);
    bool called = false;
    {
        PictureLoader gone (shownSide);
        gone.load (hugePicture(), [&] (std::vector<GifFrame>) { called = true; });
    }
    kelvotest::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_FALSE (called);
}
