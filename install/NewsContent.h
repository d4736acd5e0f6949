#pragma once

// The parsed news page as a stack of components: styled text blocks with clickable links, thin
// rules and pictures that load on their own threads ("NewsImg", at most four fetching at once).

#include "install/NewsParser.h"
#include "install/WebFetch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kelvo::updates
{
inline constexpr juce::int64 maxPictureBytes = 8 * 1024 * 1024;
inline constexpr int maxPicturesLoading = 4;

// Opens an http, https or mailto address with xdg-open (an argument list, no shell); an address
// that looks like an e-mail address opens as mailto:. Anything else is refused (false).
bool openLink (const juce::String& address);

// PNG, JPEG or GIF, found from the data; a null image otherwise.
juce::Image decodePicture (const juce::MemoryBlock& data);
} // namespace kelvo::updates

class TextBlockComp : public juce::Component
{
public:
    static constexpr int listIndent = 18;

    struct LinkArea
    {
        juce::Rectangle<float> bounds;
        juce::String href;
    };

    explicit TextBlockComp (kelvo::updates::HtmlBlock b);

    int heightForWidth (int width);
    void layoutForWidth (int width);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The link under a position, or empty.
    juce::String linkAt (juce::Point<float> position) const;

    kelvo::updates::HtmlBlock block;
    juce::TextLayout textLayout;
    int wrapWidth = 10;
    int padTop = 4;
    int padBottom = 4;
    int indent = 6;
    std::vector<LinkArea> linkAreas;

private:
    int laidOutWidth = -1;
};

class RuleComp : public juce::Component
{
public:
    static constexpr int height = 21;
    void paint (juce::Graphics& g) override;
};

class ImageBlockComp : public juce::Component, private juce::Thread
{
public:
    enum LoadState
    {
        loading = 0,
        loaded,
        failed
    };
    static constexpr int loadingHeight = 96;
    static constexpr int margin = 6;
    static constexpr int minDrawnHeight = 24;
    static constexpr int maxDrawnHeight = 640;
    static constexpr int stopWaitMs = 4000;

    explicit ImageBlockComp (const juce::String& address);
    ~ImageBlockComp() override;

    int heightForWidth (int width) const;
    void paint (juce::Graphics& g) override;

    // Stops the transfer at once; the component then waits only for the thread's return.
    void cancelLoading();

    std::function<void()> onLoaded;
    const juce::String src;
    juce::Image image;
    int loadState = loading;

private:
    void run() override;

    kelvo::updates::FetchCancel cancel;
};

class NewsContent : public juce::Component
{
public:
    static constexpr int margin = 8;
    static constexpr int minWidth = 10;

    ~NewsContent() override;

    void setBlocks (std::vector<kelvo::updates::HtmlBlock> newBlocks);
    void layoutBlocks();
    void resized() override;
    // Asks every picture to stop (used before the owner waits for its other threads).
    void cancelPictures();

    std::function<void()> onHeightChanged;
    juce::OwnedArray<juce::Component> blocks;
    int totalHeight = 0;

private:
    void removeBlocks();
};
