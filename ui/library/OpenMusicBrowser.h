#pragma once

// The free-music browser: searches the Internet Archive for audio under CC0/public domain, CC BY
// and CC BY-SA, downloads one hit into "Kelvo Free Music/Internet Archive" under the user's music
// folder, writes a licence side file beside it and hands the file to its owner.
//
// Threads: the controls and the hit list belong to the message thread. The worker "Open Music
// Browser" takes one pending request at a time (a lock guards only that request), talks to the service and
// writes files; results go back with a safe pointer and are dropped once the browser is gone. Closing cancels
// the open stream, so the worker ends within one read; the thread is waited for, never killed.
//
// Outside data is distrusted: only 2xx answers count, sizes are capped, at most five redirects
// are followed and every hop must be https (core/WebFetcher.h), every name the service gives is cleaned
// before it becomes a file name or a side-file line, and the target must lie directly in the download folder.

#include "core/WebFetcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OpenMusicBrowser : public juce::Component, public juce::ListBoxModel, private juce::Thread
{
public:
    static constexpr const char* baseUrlVariable = "KELVO_ARCHIVE_URL";
    static constexpr const char* defaultBaseUrl = "https://archive.org";
    static constexpr const char* licenceHost = "creativecommons.org";
    static constexpr int stopTimeoutMs = 20000;
    static constexpr int wakeWaitMs = 500;
    static constexpr int requestTimeoutMs = 18000;
    static constexpr int downloadTimeoutMs = 20000;
    static constexpr int maxRedirects = 5;
    static constexpr int searchRows = 50;
    static constexpr int writeBufferBytes = 32768;
    static constexpr int readBytes = 65536;
    static constexpr juce::int64 defaultMaxTextBytes = 8 * 1024 * 1024; // answers are a few KB
    static constexpr juce::int64 defaultMaxDownloadBytes = (juce::int64)1 << 30;
    static constexpr int maxJsonDepth = 64;
    static constexpr int rowHeight = 46;

    struct Item
    {
        juce::String identifier, title, creator, licenceUrl;
    };

    struct Request
    {
        int kind = 0; // 0 none, 1 search, 2 download
        juce::String text;
        Item item;
    };

    struct SearchResult
    {
        std::vector<Item> hits;
        juce::Component::SafePointer<OpenMusicBrowser> safeSelf; // set once, before the worker starts
        juce::String error;
    };

    struct DownloadResult
    {
        juce::File file;
        juce::String error;
    };

    OpenMusicBrowser();
    ~OpenMusicBrowser() override;

    // Called on the message thread with each completely downloaded file.
    std::function<void (const juce::File&)> onFileDownloaded;

    // The service's base address: KELVO_ARCHIVE_URL, else the public host; no trailing slash.
    static juce::String baseUrlFromEnvironment();
    const juce::String& getBaseUrl() const noexcept { return baseUrl; }

    // "Kelvo Free Music/Internet Archive" in the user's music folder (~/Music when none is known).
    static juce::File defaultDownloadFolder();
    juce::File getDownloadFolder() const { return downloadFolder; }
    // For tests: another folder, another size cap. Set before a request is made.
    void setDownloadFolder (const juce::File& folder) { downloadFolder = folder; }
    void setMaxDownloadBytes (juce::int64 bytes) { maxDownloadBytes = bytes; }
    void setMaxTextBytes (juce::int64 bytes) { maxTextBytes = bytes; }

    // Pure helpers of the search and the download.
    // A service answer as JSON; void when it is empty, not JSON, nested deeper than any real one
    // or holding a number the framework's parser cannot take.
    static juce::var parseAnswer (const juce::String& text);
    // The bytes of an answer as text; empty unless they are well-formed UTF-8, since the
    // framework's string walks past the end of a cut multi-byte character.
    static juce::String answerText (const void* data, size_t size);
    static juce::String searchTerms (const juce::String& text);
    static juce::StringArray licenceClauses();
    static juce::String searchQuery (const juce::String& terms);
    static bool isFreeLicence (const juce::String& licenceUrl);
    // Index of the file to take from the metadata's "files" array, -1 when none fits.
    static int chooseFile (const juce::var& files);
    // A server-given text made safe as a file name, or empty when nothing is left of it.
    static juce::String cleanFileName (const juce::String& name);
    // A server-given text made safe as one line of the side file.
    static juce::String cleanLine (const juce::String& text);
    static juce::String licenceText (const Item& item, const juce::String& baseUrl);
    // Escapes each segment of a path, keeping the slashes.
    static juce::String escapePath (const juce::String& path);

    // The worker's operations; tests call them directly (on the test thread, worker idle).
    SearchResult searchArchive (const juce::String& text);
    DownloadResult downloadItem (const Item& item);
    // GET with the parameters in the address; the text is empty unless the answer was 2xx and
    // within the cap. status is the last answer's code, 0 when no connection was made.
    juce::String fetchText (const juce::URL& url, int timeoutMs, int& status);

    void startSearch();
    void startDownload();
    void postRequest (const Request& request);
    void applySearchResults (std::vector<Item> hits, const juce::String& error);
    void applyDownloadResult (const juce::File& file, const juce::String& error);

    const std::vector<Item>& getHits() const noexcept { return hits; }

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void run() override;
    // Opens the address and follows redirects by hand, so that each hop can be checked; null
    // when no answer came. The stream stays registered for cancelling until it is destroyed.
    std::unique_ptr<kelvo::web::Response> open (juce::URL url, int timeoutMs, int& status);

    juce::Label titleLabel, infoLabel, statusLabel;
    juce::TextEditor searchField;
    juce::TextButton searchButton, downloadButton;
    juce::ListBox list{ "open music", this };

    std::vector<Item> hits;
    juce::Component::SafePointer<OpenMusicBrowser> safeSelf; // set once, before the worker starts

    juce::CriticalSection requestLock;
    Request pending;
    juce::WaitableEvent wake;

    kelvo::web::FetchCancel closing; // cancelled once, when the browser goes

    juce::String baseUrl;
    juce::File downloadFolder;
    std::atomic<juce::int64> maxDownloadBytes{ defaultMaxDownloadBytes };
    std::atomic<juce::int64> maxTextBytes{ defaultMaxTextBytes };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenMusicBrowser)
};
