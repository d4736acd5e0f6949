#pragma once

// The news window's content: the update status of the running program with the buttons to check
// again and to hand over to the updater, and below it the news page (from the network, else from
// the cache of the last page that arrived). Both fetches run on short-lived threads whose results
// are posted back and dropped when the view is gone or a newer fetch has started.

#include "install/WebFetch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class NewsContent;

namespace kelvo::updates
{
inline constexpr juce::int64 maxNewsPageBytes = 2 * 1024 * 1024;
inline constexpr int newsFetchStopWaitMs = 5000;
inline constexpr int updateCheckStopWaitMs = 16000;

// The news page's address: the product web site + "/news.html".
juce::String newsUrl();
// The page text of a 2xx answer within the cap, or empty.
juce::String fetchNewsText (const juce::String& address, FetchCancel* cancel = nullptr);
// "news-cache.html" in the user data folder.
juce::File newsCacheFile();

class NewsView : public juce::Component
{
public:
    enum UpdateState
    {
        none = 0,
        checking,
        upToDate,
        available,
        updaterStarted,
        launchFailed
    };

    // Starts the updater for the version; false with an error text when it could not.
    using Launcher = std::function<bool (const juce::String& version, juce::String& error)>;

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 560;

    explicit NewsView (const juce::String& currentVersion, Launcher launcher = {});
    ~NewsView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getUpdateState() const noexcept;
    NewsContent& getContent() noexcept;

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace kelvo::updates

class NewsWindow : public juce::DocumentWindow
{
public:
    static constexpr int initialWidth = 760;
    static constexpr int initialHeight = 620;

    NewsWindow (const juce::String& appVersion, std::function<void()> onClose);
    ~NewsWindow() override;

    void closeButtonPressed() override;

private:
    std::function<void()> onCloseCallback;
};
