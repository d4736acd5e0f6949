/*
 * Shows the news page and the update status in one view, and hosts that view in a window of its
 * own. News and update check each run on their own worker thread, which fetches, then posts its
 * result to the message thread; the interface is touched only there. Each start stops the previous
 * thread of its kind and raises a generation counter, so a late result of an older run is dropped.
 * A fetched page goes through isNewsPage, the cache file and parseNewsHtml into NewsContent, with
 * the cached copy used when the fetch yields nothing. A found update leads through the action
 * button to the launcher and, when that succeeds, to quitting the application.
 */
#include "install/NewsView.h"

#include "core/RegularFile.h"
#include "core/Utf8.h"
#include "install/NewsContent.h"
#include "install/NewsParser.h"
#include "install/UpdateCheck.h"
#include "install/UpdaterLaunch.h"
#include "settings/DataFolder.h"
#include "settings/Localisation.h"
#include "settings/MessageTranslation.h"
#include "settings/ThemeManager.h"
#include "ui/look/WindowPlacement.h"

namespace kelvo::updates
{
namespace
{
constexpr const char* cacheFileName = "news-cache.html";
constexpr int outerMargin = 14;
constexpr int titleHeight = 28;
constexpr int titleGap = 6;
constexpr int rowHeight = 34;
constexpr int versionBoxWidth = 150;
constexpr int versionBoxHeight = 20;
constexpr int buttonWidth = 130;
constexpr int statusInset = 6;
constexpr int viewportGap = 8;
constexpr int siteLinkHeight = 24;
constexpr int siteLinkGap = 4;
constexpr int newsLabelHeight = 24;
// Measured from the middle of the page area to the top of the status label; retryBelow is the
// distance from there down to the retry button.
constexpr int newsLabelAbove = 40;
constexpr int retryWidth = 150;
constexpr int retryHeight = 30;
constexpr int retryBelow = 15;
// The sum of outerMargin, titleHeight, titleGap and rowHeight: 14 + 28 + 6 + 34 = 82. paint and
// layout agree only while this holds, so change them together.
constexpr int headerBand = 82;
// 56 of 255, about 22 % opacity, so the panel colour shows through the accent.
constexpr juce::uint8 actionButtonAlpha = 56;

// Pure red (255, 0, 0) comes out as (255, 51, 51).
juce::Colour errorColour()
{
    // Each channel c becomes 255 - (255 - c) * 0.8.
    return juce::Colours::red.brighter (0.25f);
}

// Malformed UTF-8 gives an empty string, which onNewsLoaded handles like a failed load.
juce::String textOf (const juce::MemoryBlock& data)
{
    if (!kelvo::isWellFormedUtf8 (static_cast<const char*> (data.getData()), data.getSize()))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int)data.getSize());
}

// Goes through the application's own quit request, so it can finish its work or refuse. Without an
// application object nothing happens.
void quitApplication()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

juce::String newsUrl()
{
    return productBaseUrl() + "/news.html";
}

// An empty result is the one sign of failure: a failed transfer, malformed text and an empty body
// look the same to the caller. Blocks until the transfer ends, so it belongs on a worker thread.
juce::String fetchNewsText (const juce::String& address, FetchCancel* cancel)
{
    int status = 0;
    juce::MemoryBlock body;
    if (!fetchBody ({ address, {}, maxNewsPageBytes }, status, body, cancel))
        return {};
    return textOf (body);
}

// Creates the folder as a side effect. A failure is not reported here; it shows when the file
// cannot be read or written.
juce::File newsCacheFile()
{
    const auto folder = settings::kelvoDataFolder();
    folder.createDirectory();
    return folder.getChildFile (cacheFileName);
}

//==============================================================================
class NewsView::Impl
{
public:
    // A one-job thread that can be stopped at once: its transfer is cancelled with the signal.
    class JobThread : public juce::Thread
    {
    public:
        // The job receives the thread itself, through which it reaches the cancel object, the exit
        // flag and the values for its reply. Construct it on the message thread, because it takes
        // a SafePointer to the view.
        JobThread (const juce::String& name, NewsView& view, int gen, std::function<void (JobThread&)> body)
            : juce::Thread (name), owner (&view), generation (gen), job (std::move (body))
        {
        }

        void run() override { job (*this); }

        // The exit flag is set before the transfer is cancelled: when the fetch returns early, the
        // job already sees the flag and posts nothing. Returns only once the thread has ended, so
        // the object may be destroyed afterwards.
        void stop (int waitMs)
        {
            signalThreadShouldExit();
            cancel.cancel();
            if (!waitForThreadToExit (waitMs))
            {
                // Threads are never killed; the transfer is cancelled, so this ends soon.
                juce::Logger::writeToLog ("NewsView: " + getThreadName() + " endet verspätet");
                waitForThreadToExit (-1);
            }
        }

        // The worker only copies this into its message; it is dereferenced on the message thread,
        // where the view is also destroyed.
        juce::Component::SafePointer<NewsView> owner;
        // The counter value at the start of this run, compared with the current one when the
        // result arrives.
        const int generation;
        FetchCancel cancel;

    private:
        std::function<void (JobThread&)> job;
    };

    // Runs inside the constructor of NewsView, before its impl pointer is set. Results of the
    // threads started here still find it set, because they are delivered by the message loop after
    // construction.
    Impl (NewsView& view, const juce::String& version, Launcher launch)
        : owner (view), currentVersion (version), launcher (std::move (launch))
    {
        // An empty launcher means the real updater; a caller can pass another function to replace
        // the launch.
        if (launcher == nullptr)
            launcher = [] (const juce::String& v, juce::String& e)
            { return appinstall::launchUpdater (v, e); };

        titleLabel.setText (tr ("Neuigkeiten & Changelog"), juce::dontSendNotification);
        titleLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 18.0f));
        titleLabel.setColour (juce::Label::textColourId, theme::colour (theme::textPrimary));
        versionLabel.setText ("Kelvo Pro v" + currentVersion, juce::dontSendNotification);
        versionLabel.setFont (juce::Font (12.0f));
        versionLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        updateStatusLabel.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 13.0f));
        updateStatusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        updateStatusLabel.setJustificationType (juce::Justification::centredLeft);
        newsStatusLabel.setFont (juce::Font (14.0f));
        newsStatusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        newsStatusLabel.setJustificationType (juce::Justification::centred);

        // The ids let a child be looked up with findChildWithID, independent of the translated
        // texts.
        const std::pair<juce::Component*, const char*> ids[] = {
            { &titleLabel, "titleLabel" },
            { &versionLabel, "versionLabel" },
            { &updateStatusLabel, "updateStatus" },
            { &newsStatusLabel, "newsStatus" },
            { &checkButton, "checkButton" },
            { &actionButton, "actionButton" },
            { &downloadButton, "downloadButton" },
            { &retryButton, "retryButton" },
            { &siteLink, "siteLink" },
            { &viewport, "viewport" },
        };
        for (const auto& [comp, id] : ids)
            comp->setComponentID (id);

        owner.addAndMakeVisible (titleLabel);
        owner.addAndMakeVisible (versionLabel);
        owner.addAndMakeVisible (updateStatusLabel);

        for (auto* b : { &checkButton, &retryButton, &downloadButton })
        {
            b->setColour (juce::TextButton::buttonColourId, theme::colour (theme::backgroundPanel));
            b->setColour (juce::TextButton::textColourOffId, theme::colour (theme::textPrimary));
            b->setColour (juce::TextButton::textColourOnId, theme::colour (theme::textPrimary));
        }
        checkButton.setButtonText (tr ("Nach Updates suchen"));
        checkButton.onClick = [this] { startUpdateCheck(); };
        owner.addAndMakeVisible (checkButton);

        actionButton.setColour (juce::TextButton::buttonColourId,
                                theme::colour (theme::accentPrimary).withAlpha (actionButtonAlpha));
        actionButton.setColour (juce::TextButton::textColourOnId, theme::colour (theme::textPrimary));
        actionButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentPrimary));
        actionButton.onClick = [this] { onPrimary(); };
        downloadButton.onClick = [] { openLink (productBaseUrl()); };
        // Added without being shown; setUpdateState shows them in the states that need them.
        owner.addChildComponent (actionButton);
        owner.addChildComponent (downloadButton);

        content = std::make_unique<NewsContent>();
        // A new height of the content must reach the viewport's scroll range, which layout sets
        // from totalHeight.
        content->onHeightChanged = [this] { layout (owner.getLocalBounds()); };
        // The false leaves ownership with the content pointer, so the destructor has to detach it.
        viewport.setViewedComponent (content.get(), false);
        viewport.setScrollBarsShown (true, false);
        owner.addAndMakeVisible (viewport);
        owner.addAndMakeVisible (newsStatusLabel);
        retryButton.setButtonText (tr ("Erneut versuchen"));
        retryButton.onClick = [this] { startNewsFetch(); };
        owner.addChildComponent (retryButton);

        const auto site = productBaseUrl();
        // The host is inserted after translation, so each language can place it where its sentence
        // needs it.
        siteLink.setButtonText (tr ("%s öffnen").replace ("%s", productHost()));
        siteLink.setTooltip (site);
        siteLink.setColour (juce::HyperlinkButton::textColourId, theme::colour (theme::accentPrimary));
        siteLink.setFont (juce::Font (12.0f), false, juce::Justification::centredRight);
        // No URL on the button: the framework would open it through a shell; ours takes an
        // argument list.
        siteLink.onClick = [site] { openLink (site); };
        owner.addAndMakeVisible (siteLink);

        // Started last: both calls run layout, which uses content and every child set up above.
        startNewsFetch();
        startUpdateCheck();
    }

    ~Impl()
    {
        // Cancel every transfer first, then wait: no wait lasts longer than one read.
        content->cancelPictures();
        if (fetchThread != nullptr)
            fetchThread->cancel.cancel();
        if (checkThread != nullptr)
            checkThread->cancel.cancel();
        // stop sets the exit flag and waits. A result that was already posted finds its
        // SafePointer null once the view is gone.
        if (fetchThread != nullptr)
            fetchThread->stop (newsFetchStopWaitMs);
        if (checkThread != nullptr)
            checkThread->stop (updateCheckStopWaitMs);
        fetchThread.reset();
        checkThread.reset();
        // The viewport does not own the content and outlives it here, so it lets go before the
        // content is deleted.
        viewport.setViewedComponent (nullptr, false);
        content.reset();
    }

    // Used for the first load and for each retry. Shows the loading text first, then ends the old
    // run and starts a new one. Waiting for the old thread blocks the message thread, which is why
    // stop cancels the transfer.
    void startNewsFetch()
    {
        newsStatusLabel.setText (tr ("News werden geladen..."), juce::dontSendNotification);
        viewport.setVisible (false);
        newsStatusLabel.setVisible (true);
        retryButton.setVisible (false);
        layout (owner.getLocalBounds());

        if (fetchThread != nullptr)
            fetchThread->stop (newsFetchStopWaitMs);
        // Drops results that the old thread posted before it was stopped: its message carries 1,
        // the counter is now 2, so the message is ignored. Stopping alone cannot take back a
        // queued message.
        const int generation = ++newsGeneration;
        // The address is worked out here and captured by value, so the worker reads nothing from
        // this object.
        fetchThread = std::make_unique<JobThread> ("NewsFetch", owner, generation,
                                                   [address = newsUrl()] (JobThread& t)
                                                   {
                                                       const auto text = fetchNewsText (address, &t.cancel);
                                                       // A cancelled transfer returns empty text, which
                                                       // would otherwise be reported as a failed load.
                                                       if (t.threadShouldExit())
                                                           return;
                                                       juce::MessageManager::callAsync (
                                                           [view = t.owner, generation = t.generation, text]
                                                           {
                                                               // First whether the view still exists, then whether
                                                               // this run is still the latest.
                                                               if (auto* v = view.getComponent())
                                                                   if (v->impl->newsGeneration == generation)
                                                                       v->impl->onNewsLoaded (text, true);
                                                           });
                                                   });
        fetchThread->startThread();
    }

    // Runs on the message thread with the fetched text, or with the cached one when fromNetwork is
    // false. Text that is no page ends in a message, a page is parsed and shown, and empty text
    // from the network leads to one attempt with the cache. Because the cache is read only when
    // fromNetwork is true, the call to itself cannot repeat.
    void onNewsLoaded (const juce::String& text, bool fromNetwork)
    {
        // An answer that is no page (the update document at a wrong or moved address, a portal's
        // text) is neither shown nor kept; a cache that is none counts as no cache.
        if (text.trim().isNotEmpty() && !isNewsPage (text))
        {
            // The cached page is not tried in this case, so old news does not hide a wrong
            // address.
            if (fromNetwork)
            {
                juce::Logger::writeToLog ("News: die Antwort von " + newsUrl() +
                                          " ist keine Neuigkeitenseite");
                showNewsProblem (tr ("Die Neuigkeiten-Adresse lieferte keine Neuigkeitenseite (falsche oder "
                                     "umgezogene Adresse?)."));
            }
            else
                showNewsProblem (tr ("News konnten nicht geladen werden."));
            return;
        }
        if (text.trim().isNotEmpty())
        {
            // Only network text is written; a page that came from the cache is not stored again.
            if (fromNetwork)
                writeCache (text);
            auto blocks = parseNewsHtml (text);
            // The page has tags but no text or picture to show. The load itself succeeded, so
            // there is no retry button.
            if (blocks.empty())
            {
                newsStatusLabel.setText (tr ("Derzeit keine Neuigkeiten."), juce::dontSendNotification);
                viewport.setVisible (false);
                newsStatusLabel.setVisible (true);
                retryButton.setVisible (false);
            }
            else
            {
                content->setBlocks (std::move (blocks));
                viewport.setVisible (true);
                newsStatusLabel.setText ({}, juce::dontSendNotification);
                newsStatusLabel.setVisible (false);
                retryButton.setVisible (false);
            }
        }
        else
        {
            // The cache only when it is a regular file within the page's cap: a FIFO would block
            // the message thread, a device would be read without end.
            juce::MemoryBlock data;
            if (fromNetwork && kelvo::readRegularFile (newsCacheFile(), maxNewsPageBytes, data) ==
                                   kelvo::FileReadProblem::none)
            {
                // The inner call chooses the display and runs layout itself, hence the return
                // right after it.
                onNewsLoaded (textOf (data), false);
                return;
            }
            showNewsProblem (tr ("News konnten nicht geladen werden."));
            return;
        }
        layout (owner.getLocalBounds());
    }

    // The status text and the retry button lie over the page area, so the viewport is hidden while
    // they show.
    void showNewsProblem (const juce::String& text)
    {
        newsStatusLabel.setText (text, juce::dontSendNotification);
        viewport.setVisible (false);
        newsStatusLabel.setVisible (true);
        retryButton.setVisible (true);
        layout (owner.getLocalBounds());
    }

    // Writes to a temporary file and replaces the cache only after every byte went out, so a
    // failed or interrupted write leaves the previous copy in place. TemporaryFile removes its
    // file when it goes out of scope.
    static void writeCache (const juce::String& text)
    {
        const auto file = newsCacheFile();
        juce::TemporaryFile temp (file);
        {
            // This inner scope closes the stream before the replacement below; Windows does not
            // normally let an open file be moved.
            juce::FileOutputStream out (temp.getFile());
            if (!out.openedOk())
                return;
            // Folding line ends to "\n" first leaves one kind for writeText to turn into "\r\n",
            // so a page that already has "\r\n" gets no second "\r". The two false values select
            // UTF-8 without a byte order mark, which textOf can read back.
            out.writeText (text.replace ("\r\n", "\n"), false, false, "\r\n");
            // Buffered data may fail only when it is written out, so the status is checked after
            // the flush.
            out.flush();
            if (out.getStatus().failed())
                return;
        }
        // A failure here costs only the cached copy; the caller goes on with the page in memory.
        temp.overwriteTargetFileWithTemporary();
    }

    // Returns the row to its searching state before the new run starts. The check button stays
    // usable meanwhile: another click stops the running check and begins again.
    void startUpdateCheck()
    {
        updateState = checking;
        updateStatusLabel.setText (tr ("Suche nach Updates..."), juce::dontSendNotification);
        updateStatusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
        checkButton.setVisible (true);
        actionButton.setVisible (false);
        downloadButton.setVisible (false);
        layout (owner.getLocalBounds());

        if (checkThread != nullptr)
            checkThread->stop (updateCheckStopWaitMs);
        // Same rule as for the news, with a counter of its own, so restarting one job does not
        // discard the result of the other.
        const int generation = ++checkGeneration;
        // Takes a copy of the version, so the worker does not touch the members of this object.
        checkThread = std::make_unique<JobThread> ("UpdateCheck", owner, generation,
                                                   [version = currentVersion] (JobThread& t)
                                                   {
                                                       const auto result =
                                                           checkForUpdates (version, &t.cancel);
                                                       if (t.threadShouldExit())
                                                           return;
                                                       juce::MessageManager::callAsync (
                                                           [view = t.owner, generation = t.generation, result]
                                                           {
                                                               if (auto* v = view.getComponent())
                                                                   if (v->impl->checkGeneration == generation)
                                                                       v->impl->onUpdateCheckResult (result);
                                                           });
                                                   });
        checkThread->startThread();
    }

    // updateAvailable counts only when the check completed. A completed check without an update
    // shows the running version; an incomplete one shows its translated error or, when that is
    // empty, a general text.
    void onUpdateCheckResult (const UpdateCheckResult& result)
    {
        if (result.checkCompleted && result.updateAvailable)
        {
            setUpdateState (available, tr ("Neue Version verfügbar: v") + result.version);
            return;
        }
        if (result.checkCompleted)
            setUpdateState (upToDate, tr ("Kelvo Pro ist aktuell (v") + currentVersion + ")");
        else
            setUpdateState (none, result.error.isNotEmpty()
                                      ? settings::translateLeading (result.error, updateMessageTexts())
                                      : tr ("Update-Prüfung fehlgeschlagen."));
    }

    // Sets text, colour and buttons together so they cannot contradict each other. The check
    // button shows in every state but updaterStarted; available adds the action button and
    // launchFailed the download button. layout comes last because it gives space only to visible
    // buttons.
    void setUpdateState (int state, const juce::String& text)
    {
        updateState = state;
        updateStatusLabel.setText (text, juce::dontSendNotification);
        updateStatusLabel.setColour (juce::Label::textColourId,
                                     state == available      ? theme::colour (theme::accentPrimary)
                                     : state == launchFailed ? errorColour()
                                                             : theme::colour (theme::textSecondary));
        checkButton.setVisible (state != updaterStarted);
        if (state == available)
            actionButton.setButtonText (tr ("Aktualisieren & neu starten"));
        actionButton.setVisible (state == available);
        if (state == launchFailed)
            downloadButton.setButtonText (tr ("Herunterladen"));
        downloadButton.setVisible (state == launchFailed);
        layout (owner.getLocalBounds());
    }

    // Starts the updater and quits only if that worked; otherwise the application keeps running
    // and the download button is offered instead.
    void onPrimary()
    {
        // A click that arrives after the state has changed must not launch the updater a second
        // time.
        if (updateState != available)
            return;
        juce::String error;
        // Passes the running version, not the one that was found.
        if (launcher (currentVersion, error))
        {
            setUpdateState (updaterStarted, tr ("Updater gestartet — Kelvo wird sicher beendet..."));
            // Posted rather than called, so the click handler returns before the shutdown can
            // destroy this view and its button.
            juce::MessageManager::callAsync (quitApplication);
            return;
        }
        setUpdateState (launchFailed, error.isNotEmpty()
                                          ? settings::translateLeading (error, updateMessageTexts())
                                          : tr ("Updater konnte nicht gestartet werden."));
    }

    // Cuts the area from the outside in: title, status row, link at the bottom, and the rest for
    // the page. In a view 560 wide the row has 532; the version takes 150 and two visible buttons
    // 260, which leaves 122 and, after the insets, 110 for the status text. Must not run before
    // content exists.
    void layout (juce::Rectangle<int> bounds)
    {
        auto area = bounds.reduced (outerMargin);
        titleLabel.setBounds (area.removeFromTop (titleHeight));
        area.removeFromTop (titleGap);
        auto row = area.removeFromTop (rowHeight);

        // Centres the 20 high label in the 34 high row, 7 above and 7 below.
        versionLabel.setBounds (
            juce::Rectangle<int> (versionBoxWidth, versionBoxHeight)
                .withCentre (row.withWidth (juce::jmin (versionBoxWidth, row.getWidth())).getCentre()));
        row.removeFromLeft (juce::jmin (versionBoxWidth, row.getWidth()));
        // Filled from the right, so the action button, when visible, stands outermost. Hidden
        // buttons take no space, which goes to the status text.
        for (auto* b : { &actionButton, &checkButton, &downloadButton })
        {
            if (!b->isVisible())
                continue;
            // A full slot of 130 by 34 gives a button of 126 by 26. The minimum and the zero
            // limits keep sizes from going negative in a narrow view, including the empty one
            // during construction.
            auto slot = row.removeFromRight (juce::jmin (buttonWidth, row.getWidth()));
            b->setBounds (slot.getX() + 2, slot.getY() + 4, juce::jmax (0, slot.getWidth() - 4),
                          juce::jmax (0, slot.getHeight() - 8));
        }
        updateStatusLabel.setBounds (row.reduced (statusInset, 0));

        area.removeFromTop (viewportGap);
        siteLink.setBounds (area.removeFromBottom (siteLinkHeight));
        area.removeFromBottom (siteLinkGap);
        viewport.setBounds (area);

        // Label and retry button share the place of the hidden viewport: the label spans 40 to 16
        // above the middle, the button 15 to 45 below it.
        const int middle = area.getCentreY();
        newsStatusLabel.setBounds (area.getX(), middle - newsLabelAbove, area.getWidth(), newsLabelHeight);
        retryButton.setBounds (area.getCentreX() - retryWidth / 2, middle + retryBelow, retryWidth,
                               retryHeight);

        // The width always leaves room for the scroll bar, so the text does not wrap anew when the
        // bar appears. The height is at least that of the viewport.
        content->setSize (juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness()),
                          juce::jmax (viewport.getHeight(), content->totalHeight));
    }

    // The view owns this object through impl, so the reference holds for its whole life. The
    // members below belong to the message thread; the workers get copies.
    NewsView& owner;
    juce::String currentVersion;
    Launcher launcher;
    juce::Label titleLabel, versionLabel, updateStatusLabel, newsStatusLabel;
    juce::TextButton checkButton, actionButton, downloadButton, retryButton;
    juce::HyperlinkButton siteLink;
    juce::Viewport viewport;
    std::unique_ptr<NewsContent> content;
    // Null until the first start. A thread must be stopped before its pointer is replaced or
    // reset, since the running job uses the JobThread object.
    std::unique_ptr<JobThread> fetchThread;
    std::unique_ptr<JobThread> checkThread;
    int updateState = none;
    int newsGeneration = 0;
    int checkGeneration = 0;
};

//==============================================================================
NewsView::NewsView (const juce::String& currentVersion, Launcher launcher)
{
    // Impl comes first, because setSize calls resized, which does nothing while impl is null. The
    // layouts made during its construction ran on an empty area; this one gives the real
    // positions.
    impl = std::make_unique<Impl> (*this, currentVersion, std::move (launcher));
    setSize (defaultWidth, defaultHeight);
}

// Defined here because deleting the unique_ptr needs the complete Impl type.
NewsView::~NewsView() = default;

// Fills the background, then the band behind title and status row, then a line one pixel high
// directly below the band.
void NewsView::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPrimary));
    g.setColour (theme::colour (theme::backgroundPanel));
    g.fillRect (0, 0, getWidth(), juce::jmin (headerBand, getHeight()));
    g.setColour (theme::colour (theme::borderSubtle));
    g.fillRect (0, headerBand, getWidth(), 1);
}

void NewsView::resized()
{
    // A size change can arrive before the constructor has set impl.
    if (impl != nullptr)
        impl->layout (getLocalBounds());
}

int NewsView::getUpdateState() const noexcept
{
    return impl->updateState;
}

// The reference is valid only as long as the view exists.
NewsContent& NewsView::getContent() noexcept
{
    return *impl->content;
}
} // namespace kelvo::updates

//==============================================================================
NewsWindow::NewsWindow (const juce::String& appVersion, std::function<void()> onClose)
    : juce::DocumentWindow (tr ("Neuigkeiten – Kelvo Pro"), theme::colour (theme::backgroundPrimary),
                            juce::DocumentWindow::allButtons, true),
      onCloseCallback (std::move (onClose))
{
    setUsingNativeTitleBar (true);
    // The window owns and deletes the view. Creating it already starts the news fetch and the
    // update check, before the window is visible.
    setContentOwned (new kelvo::updates::NewsView (appVersion), true);
    setResizable (true, true);
    setResizeLimits (560, 420, 1400, 1600);
    // Replaces the size taken over from the content. Size and position are settled before
    // setVisible, so the window does not jump on screen.
    centreWithSize (initialWidth, initialHeight);
    ui::keepOnScreen (*this);
    setVisible (true);
}

NewsWindow::~NewsWindow()
{
    // Cleared before the base class takes the window down, so the owner is not called back during
    // destruction.
    onCloseCallback = nullptr;
}

// The window neither hides nor deletes itself; closing is left to the callback, and without one
// the button does nothing.
void NewsWindow::closeButtonPressed()
{
    if (onCloseCallback != nullptr)
        onCloseCallback();
}
