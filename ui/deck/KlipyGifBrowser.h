#pragma once

// The GIF search window: trending GIFs of the KLIPY service on opening, a search field, further
// pages with "Mehr laden", and a grid of animated result tiles; a click on a tile downloads that
// GIF once into the cache folder and hands it to the owner. All network work runs on the
// window's four worker threads; results come back as posted messages and are dropped when the
// window is gone or closing, or when a newer search has started.
//
// Threads: message thread, except the jobs, which touch no component. Closing sets the shared
// closing flag (which also cancels open streams) and then waits for the workers; none is killed.

#include "imaging/GifFrame.h"
#include "ui/deck/KlipyClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class KlipyGifBrowser;

class KlipyGifTile : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr double stepMs = 1000.0 / 30.0;
    static constexpr int minDelayMs = 20;
    static constexpr int maxStepsPerTick = 6;
    static constexpr int captionHeight = 18;

    KlipyGifTile (KlipyGifBrowser& owner, klipy::GifItem item);

    // One timer step; true when the shown frame changed (the tile then repaints itself).
    bool advanceAnimation();
    void setThumbnail (std::vector<GifFrame> newFrames, juce::Image still);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

    KlipyGifBrowser* const owner;
    const klipy::GifItem item;
    juce::Image stillImage;
    std::vector<GifFrame> frames;
    int frameIndex = 0;
    double frameElapsedMs = 0.0;
    bool loaded = false;
    bool hovered = false;
};

class KlipyGifBrowser : public juce::Component, public juce::Timer
{
public:
    enum class Status
    {
        searching = 0,
        failed = 1,
        noResults = 2,
        idle = 3,
        loadingGif = 4
    };

    static constexpr int numThreads = 4;
    static constexpr int pageSize = 24;
    static constexpr int animationMs = 33;
    static constexpr int stopWaitMs = 4000;
    static constexpr int maxThumbnailFrames = 48;
    static constexpr int thumbnailSide = 96;
    static constexpr int width = 720, height = 560;

    KlipyGifBrowser (juce::String apiKey, juce::File cacheDir);
    ~KlipyGifBrowser() override;

    std::function<void (const juce::File&)> onPicked;
    std::function<void()> onClose;

    // A tile's click: a cached GIF is delivered at once, any other is downloaded first.
    void pick (const klipy::GifItem& item);
    void loadThumbnail (KlipyGifTile* tile);

    // At most 48 frames, each at most 96 pixels on its longer side.
    static std::vector<GifFrame> prepareThumbnailFrames (std::vector<GifFrame> frames);
    // A still picture from memory (PNG, JPEG or GIF); null for anything else or damaged.
    static juce::Image decodeStill (const juce::MemoryBlock& bytes);

    Status getStatus() const noexcept { return status; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool isStatusShown() const { return statusLabel.isVisible(); }
    int getPage() const noexcept { return page; }
    bool hasMorePages() const noexcept { return hasMore; }
    int getNumTiles() const noexcept { return tiles.size(); }
    KlipyGifTile* getTile (int index) const { return tiles[index]; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::TextButton& getSearchButton() noexcept { return searchButton; }
    juce::TextButton& getMoreButton() noexcept { return moreButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Rectangle<int> getLogoBounds() const noexcept { return logoBounds; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    void startSearch (bool loadMore);
    void setStatus (Status newStatus, const juce::String& message = {});
    void setControlsEnabled (bool enabled);
    void applySearchResult (const klipy::SearchResult& result, bool loadMore);
    void deliverPick (const juce::File& file);
    void layoutTiles();

    const juce::String apiKey;
    const juce::File cacheDir;
    juce::TextEditor searchBox;
    juce::TextButton searchButton;
    juce::Image logo;
    juce::Rectangle<int> logoBounds;
    juce::TextButton moreButton;
    juce::Label statusLabel;
    juce::Viewport viewport;
    juce::Component grid;
    juce::OwnedArray<KlipyGifTile> tiles;
    juce::ThreadPool pool{ numThreads };
    std::atomic<int> searchGeneration{ 0 };
    // Grows with new searches only: previews of tiles still shown after "Mehr laden" still land.
    int tileGeneration = 0;
    const std::shared_ptr<klipy::ClosingFlag> closingFlag = std::make_shared<klipy::ClosingFlag>();
    Status status = Status::idle;
    int page = 1;
    bool hasMore = false;
    juce::String query;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlipyGifBrowser)
};
