// The news view and window under a display: pages from the local server and from the cache, the
// update area's states, pictures, links and closing while transfers stall.

#include "install/NewsContent.h"
#include "install/NewsView.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "testing/FakeDesktop.h"
#include "testing/HostileFiles.h"
#include "testing/HttpTestServer.h"
#include "testing/TestEnvironment.h"
#include "testing/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

using kelvo::updates::NewsView;
using kelvotest::HttpTestServer;

namespace
{
// An upper limit for one wait in milliseconds, not a fixed delay.
constexpr int waitMs = 15000;

// Holds no line ends, so the cached copy can be compared with it directly. A page with line feeds
// is stored with CR LF instead.
const char* pageHtml = "<html><head><title>x</title></head><body><h1>Kelvo 2.0</h1>"
                       "<p>Neue <b>Decks</b> und <a href=\"https://example.org/notes\">Notizen</a>.</p><hr>"
                       "<ul><li>Schneller</li><li>Stabiler</li></ul></body></html>";

// Version 9.0 is above the 1.7.7 that the views are given, so it is offered. The checksum is "ab"
// 32 times, which makes the 64 hex digits of a SHA-256.
juce::String newerManifest()
{
    return "{\"version\": \"9.0\", \"platforms\": {\"linux-x64\": {\"url\": \"https://dl.example/k.tgz\", "
           "\"sha256\": \"" +
           juce::String::repeatedString ("ab", 32) + "\"}}}";
}

// Keeps the message loop running while it waits, because results posted to the message thread, and
// clicks from triggerClick, are handled only there.
bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// The temporary Graphics is gone at the end of its statement, so the drawing is finished before
// the image is encoded.
juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Answers by path from a table the test fills; anything else is 404.
struct Site
{
    // Guards the table, which the server's handler reads while a test may be changing it.
    std::mutex mutex;
    std::map<juce::String, HttpTestServer::Response> answers;
    // Declared after the mutex and the table its handler uses, so it is built after them and
    // destroyed before them. Moving it up would let a request reach members that no longer exist.
    HttpTestServer server{ [this] (const HttpTestServer::Request& r)
                           {
                               const std::lock_guard<std::mutex> lock (mutex);
                               const auto it = answers.find (r.path);
                               // The answer is copied while the lock is held, so a later set()
                               // cannot change a reply that is already being sent.
                               return it != answers.end()
                                          ? it->second
                                          : HttpTestServer::Response::text (404, "<h1>404</h1>", "text/html");
                           } };
    // Needs the server's address and therefore comes after it. A test has to create its Site
    // before the view, so that the view finds this address.
    kelvotest::ScopedEnvironment base{ "KELVO_UPDATE_URL", server.getBaseUrl() };

    // Replaces an earlier answer for the same path, which lets a test change what the next request
    // gets.
    void set (const juce::String& path, HttpTestServer::Response r)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answers[path] = std::move (r);
    }
    void page (const juce::String& html)
    {
        set ("/news.html", HttpTestServer::Response::text (200, html, "text/html"));
    }
    void manifest (const juce::String& json)
    {
        set ("/update.json", HttpTestServer::Response::text (200, json));
    }
    // Counts by path, because news page, update document and pictures all go to the same server.
    int requestsFor (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path == path ? 1 : 0;
        return n;
    }
};

// Looks only at direct children. A missing ID and a child of another type both end as a null
// pointer here, and the exception then fails the test with the ID in its text instead of crashing
// on the null.
template <typename T>
T& child (juce::Component& parent, const char* id)
{
    auto* c = dynamic_cast<T*> (parent.findChildWithID (id));
    if (c == nullptr)
        throw std::runtime_error (std::string ("no child ") + id);
    return *c;
}

juce::String statusOf (NewsView& view)
{
    return child<juce::Label> (view, "updateStatus").getText();
}

juce::String newsStatusOf (NewsView& view)
{
    return child<juce::Label> (view, "newsStatus").getText();
}

// The viewport's visibility is the sign for a shown page. The number of blocks would not do, since
// a page may be loaded and have none.
bool pageShown (NewsView& view)
{
    return child<juce::Viewport> (view, "viewport").isVisible();
}

void saveSnapshot (juce::Component& comp, const juce::String& name)
{
    // Written only when asked, for looking at the window by eye.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KELVO_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::File (folder).createDirectory();
    juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
    // The stream opens an existing file at its end, so without going back to 0 and truncating
    // there, a new picture would be appended to the old one.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (comp.createComponentSnapshot (comp.getLocalBounds()), out);
}
} // namespace

// Follows one view from the search through the offer to a failed start, and checks the cached copy
// of the page on the way.
TEST (NewsView, PageAndOfferedUpdateAreShownAndThePageIsCached)
{
    Site site;
    site.page (pageHtml);
    site.manifest (newerManifest());
    juce::String launchedWith;
    // The second argument stands in for starting the updater. Returning false reports a failure,
    // and the empty error makes the view fall back to its own general text, checked further down.
    NewsView view ("1.7.7",
                   [&] (const juce::String& version, juce::String& error)
                   {
                       launchedWith = version;
                       error = {};
                       return false;
                   });
    EXPECT_EQ (view.getWidth(), NewsView::defaultWidth);
    // The message loop has not run since the constructor, so the constructor itself must have
    // begun the check.
    EXPECT_EQ (statusOf (view), "Suche nach Updates...");
    // Page and update document are separate transfers and may finish in either order, so both
    // conditions have to hold.
    ASSERT_TRUE (waitFor ([&] { return pageShown (view) && view.getUpdateState() == NewsView::available; }));

    EXPECT_EQ (statusOf (view), juce::String::fromUTF8 ("Neue Version verfügbar: v9.0"));
    EXPECT_EQ (child<juce::Label> (view, "updateStatus").findColour (juce::Label::textColourId),
               theme::colour (theme::accentPrimary));
    auto& action = child<juce::TextButton> (view, "actionButton");
    auto& check = child<juce::TextButton> (view, "checkButton");
    ASSERT_TRUE (action.isVisible());
    EXPECT_GT (action.getX(), check.getRight()); // right of "Nach Updates suchen"
    EXPECT_FALSE (child<juce::TextButton> (view, "downloadButton").isVisible());

    // h1, p, hr, two list items.
    EXPECT_EQ (view.getContent().blocks.size(), 5);
    const auto cached = kelvo::updates::newsCacheFile();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cached.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (pageHtml));
    view.setSize (760 - 0, 620 - 0);
    saveSnapshot (view, "news-page-update-offered");

    // The updater does not start: the error colour and "Herunterladen".
    action.triggerClick();
    // triggerClick only posts the click. The launcher is called once the loop runs, so the state
    // cannot be read straight away.
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::launchFailed; }));
    // The launcher is given the running version, not the offered 9.0.
    EXPECT_EQ (launchedWith, "1.7.7");
    EXPECT_EQ (statusOf (view), "Updater konnte nicht gestartet werden.");
    EXPECT_EQ (child<juce::Label> (view, "updateStatus").findColour (juce::Label::textColourId),
               juce::Colour (255, 51, 51));
    EXPECT_TRUE (child<juce::TextButton> (view, "downloadButton").isVisible());
    EXPECT_FALSE (action.isVisible());
}

// Covers the two other outcomes of the hand-off: the real one without an updater, and one that
// reports success.
TEST (NewsView, MissingUpdaterOffersTheDownloadAndAStartedOneHidesTheButtons)
{
    Site site;
    site.page ("<p>x</p>");
    site.manifest (newerManifest());
    {
        NewsView view ("1.7.7"); // the real hand-off: no updater beside the test program
        ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::available; }));
        child<juce::TextButton> (view, "actionButton").triggerClick();
        ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::launchFailed; }));
        EXPECT_TRUE (statusOf (view).startsWith ("kvo_updater fehlt in der Kelvo-Installation. Das vollst"));
    }
    // Reports success without starting a program, which is enough to bring the view to its final
    // state.
    NewsView view ("1.7.7", [] (const juce::String&, juce::String&) { return true; });
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::available; }));
    child<juce::TextButton> (view, "actionButton").triggerClick();
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::updaterStarted; }));
    EXPECT_EQ (statusOf (view), juce::String::fromUTF8 ("Updater gestartet — Kelvo wird sicher beendet..."));
    // Only visibility is read, so the common base class serves for all three buttons.
    for (const char* id : { "checkButton", "actionButton", "downloadButton" })
        EXPECT_FALSE (child<juce::Component> (view, id).isVisible()) << id;
}

TEST (NewsView, ErrorsWithAndWithoutTheCache)
{
    Site site; // everything 404
    // A page left by an earlier test would be shown in place of the error, so the cache has to be
    // gone first.
    kelvo::updates::newsCacheFile().deleteFile();
    {
        NewsView view ("1.7.7");
        ASSERT_TRUE (waitFor ([&] { return child<juce::Component> (view, "retryButton").isVisible(); }));
        EXPECT_EQ (newsStatusOf (view), "News konnten nicht geladen werden.");
        EXPECT_FALSE (pageShown (view));
        // A failed check has no state of its own. It goes back to none, and only the status text
        // tells the reason.
        ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::none; }));
        EXPECT_EQ (statusOf (view), "Update-Server nicht erreichbar (HTTP 404)");
        // The body of the 404 answer is HTML too, but it must not end up in the cache.
        EXPECT_FALSE (kelvo::updates::newsCacheFile().exists());
        view.setSize (760, 620);
        saveSnapshot (view, "news-offline");

        // "Erneut versuchen" asks again and now finds the page.
        site.page ("<h2>Wieder da</h2>");
        // Calls the handler directly, so it has run when this line returns and the loading text
        // can be checked before any answer arrives. triggerClick would only post it.
        child<juce::TextButton> (view, "retryButton").onClick();
        EXPECT_EQ (newsStatusOf (view), "News werden geladen...");
        ASSERT_TRUE (waitFor ([&] { return pageShown (view); }));
        EXPECT_FALSE (child<juce::Component> (view, "retryButton").isVisible());
    }

    // Offline with a cache from before: the cached page, and the cache stays as it was.
    site.set ("/news.html", HttpTestServer::Response::text (404, "<p>not found page</p>", "text/html"));
    // The 404 body below the address is one paragraph and the cached page has two, so the block
    // count tells which of them is on show.
    const auto cache = kelvo::updates::newsCacheFile();
    ASSERT_TRUE (cache.replaceWithText ("<p>cached</p>\r\n<p>two</p>"));
    // Taken before the view exists. A rewrite with the same text would escape the comparison of
    // the contents but can show up in the file time.
    const auto before = cache.getLastModificationTime();
    NewsView view ("1.7.7");
    ASSERT_TRUE (waitFor ([&] { return pageShown (view); }));
    EXPECT_EQ (view.getContent().blocks.size(), 2);
    EXPECT_EQ (cache.getLastModificationTime(), before);
    EXPECT_EQ (cache.loadFileAsString(), "<p>cached</p>\r\n<p>two</p>");
}

// Puts each kind of unusable file where the cache belongs. Every one must lead to the same error
// as having no cache, and must do so without holding up the view.
TEST (NewsView, AHostileCacheIsNoPageAndNeverBlocks)
{
    Site site; // everything 404: the view falls back to the cache
    const auto cache = kelvo::updates::newsCacheFile();
    for (auto kind : kelvotest::hostileFiles())
    {
        SCOPED_TRACE (kelvotest::hostileFileName (kind));
        // The previous round may have left a folder here, which deleteFile would not remove unless
        // it was empty.
        cache.deleteRecursively();
        ASSERT_TRUE (
            kelvotest::plantHostileFile (cache, kind, kelvo::updates::maxNewsPageBytes, "<p>cached</p>"));
        // The time limit of waitFor works only while the message loop turns, so a thread stuck on
        // the file needs this second guard. It is declared before the view and so also covers the
        // view's destruction.
        const kelvotest::Watchdog watchdog (kelvotest::hostileFileName (kind), 60000);
        NewsView view ("1.7.7");
        ASSERT_TRUE (waitFor ([&] { return child<juce::Component> (view, "retryButton").isVisible(); }));
        EXPECT_EQ (newsStatusOf (view), "News konnten nicht geladen werden.");
        EXPECT_FALSE (pageShown (view));
    }
    cache.deleteRecursively();
}

// The news address answering with something that is no page (the update document at a wrong or
// moved address, a portal's plain text): the view says so, shows none of it, keeps the cache as it
// was, and a cache that is no page is none either.
TEST (NewsView, AnAnswerThatIsNoNewsPageIsSaidSoAndNotShown)
{
    Site site;
    site.manifest (newerManifest());
    // An object, an array behind a byte order mark and blanks, and plain text without a tag. The
    // second shows that what stands before the bracket must not hide it.
    const juce::String answers[] = {
        newerManifest(),
        juce::String::fromUTF8 ("\xef\xbb\xbf  [{\"version\": \"9.9.9\"}]"),
        "You are almost online. Accept the terms to continue.",
    };
    const auto cache = kelvo::updates::newsCacheFile();
    for (const auto& answer : answers)
    {
        SCOPED_TRACE (answer.toStdString());
        // Every round starts with a usable cached page. That it is not shown proves that a
        // successful but wrong answer does not fall back to the cache.
        ASSERT_TRUE (cache.replaceWithText ("<p>cached</p>"));
        site.set ("/news.html", HttpTestServer::Response::text (200, answer, "text/html"));
        NewsView view ("1.7.7");
        ASSERT_TRUE (waitFor ([&] { return child<juce::Component> (view, "retryButton").isVisible(); }));
        EXPECT_EQ (newsStatusOf (view), juce::String::fromUTF8 ("Die Neuigkeiten-Adresse lieferte keine "
                                                                "Neuigkeitenseite (falsche oder umgezogene "
                                                                "Adresse?)."));
        EXPECT_FALSE (pageShown (view));
        EXPECT_TRUE (view.getContent().blocks.isEmpty());
        EXPECT_EQ (cache.loadFileAsString(), "<p>cached</p>");
    }

    // Now the request itself fails, so the cache is tried and turns out to be no page. The message
    // is then the general one, not the one about the address.
    site.set ("/news.html", HttpTestServer::Response::text (404, "<p>gone</p>", "text/html"));
    ASSERT_TRUE (cache.replaceWithText (newerManifest()));
    NewsView view ("1.7.7");
    ASSERT_TRUE (waitFor ([&] { return child<juce::Component> (view, "retryButton").isVisible(); }));
    EXPECT_EQ (newsStatusOf (view), "News konnten nicht geladen werden.");
    EXPECT_TRUE (view.getContent().blocks.isEmpty());
    cache.deleteFile();
}

// A page without visible content is still a valid page: the view shows a notice without a retry
// button, and the file is stored.
TEST (NewsView, APageWithOnlyHeadAndScriptsIsEmptyButCached)
{
    Site site;
    // The paragraph inside the script must not count as content, or the view would show a page.
    site.page ("<head><title>t</title></head>\n<script>document.write('<p>x</p>')</script>\n");
    // Names the running version and no platforms, which is enough for the answer that nothing
    // newer exists.
    site.manifest ("{\"version\": \"1.7.7\"}");
    NewsView view ("1.7.7");
    ASSERT_TRUE (waitFor ([&] { return newsStatusOf (view) == "Derzeit keine Neuigkeiten."; }));
    EXPECT_FALSE (pageShown (view));
    EXPECT_FALSE (child<juce::Component> (view, "retryButton").isVisible());
    // Written with CR LF line ends.
    EXPECT_EQ (kelvo::updates::newsCacheFile().loadFileAsString(),
               "<head><title>t</title></head>\r\n<script>document.write('<p>x</p>')</script>\r\n");
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::upToDate; }));
    EXPECT_EQ (statusOf (view), "Kelvo Pro ist aktuell (v1.7.7)");
}

// Loads pictures of extreme shapes and several that fail, then checks the height of each block and
// the stack built from them.
TEST (NewsView, PictureHeightsFollowTheirSizeAndFailuresCloseTheGap)
{
    Site site;
    const auto png = [] (int w, int h)
    {
        HttpTestServer::Response r;
        r.contentType = "image/png";
        r.body = pngOf (w, h);
        return r;
    };
    // Twice as wide as high, very flat and very tall, followed by an answer that is not an image
    // although its path ends in .png.
    site.set ("/wide.png", png (2000, 1000));
    site.set ("/flat.png", png (100, 10));
    site.set ("/tall.png", png (300, 3000));
    site.set ("/text.png", HttpTestServer::Response::text (200, "<html>not a picture</html>", "text/html"));
    const auto base = site.server.getBaseUrl();

    NewsContent content;
    content.setSize (612, 100);
    std::vector<kelvo::updates::HtmlBlock> blocks;
    for (const char* src : { "/wide.png", "/flat.png", "/tall.png", "/missing.png", "/text.png" })
        blocks.push_back ({ kelvo::updates::HtmlBlock::image, {}, base + src });
    // Has no server to ask, so it must fail like the others instead of staying in the loading
    // state.
    blocks.push_back ({ kelvo::updates::HtmlBlock::image, {}, "relative.png" });
    content.setBlocks (std::move (blocks));
    ASSERT_EQ (content.blocks.size(), 6);
    // Read before the loop has run, so no result can have arrived and the block still has its
    // placeholder height.
    EXPECT_EQ (content.blocks[0]->getHeight(), ImageBlockComp::loadingHeight);

    ASSERT_TRUE (waitFor (
        [&]
        {
            // Waits until no block is loading, whether it succeeded or failed. The cast holds
            // because only image blocks were put in.
            for (auto* b : content.blocks)
                if (static_cast<ImageBlockComp*> (b)->loadState == ImageBlockComp::loading)
                    return false;
            return true;
        }));
    std::vector<int> heights;
    for (auto* b : content.blocks)
        heights.push_back (b->getHeight());
    // The wide picture's 312 follows from the content width and not from its own 1000 pixels, and
    // the tall one takes 652 instead of 3000. The last three have no picture and shrink to 0.
    EXPECT_EQ (heights, (std::vector<int>{ 312, 36, 652, 0, 0, 0 }));
    // A margin of 8 stands above and below the stack, which makes 1016 in all. Blocks of height 0
    // add neither height nor a gap.
    EXPECT_EQ (content.totalHeight, 8 + 312 + 36 + 652 + 8);
    EXPECT_EQ (content.blocks[2]->getY(), 8 + 312 + 36);
}

// Compares block heights with the measured text plus fixed spacing, so the result does not depend
// on the font installed.
TEST (NewsView, StackHeightsAddUp)
{
    NewsContent content;
    content.setSize (500, 10);
    int changes = 0;
    content.onHeightChanged = [&] { ++changes; };
    std::vector<kelvo::updates::HtmlBlock> blocks =
        kelvo::updates::parseNewsHtml ("<h1>Title</h1><p>Body</p><hr>");
    content.setBlocks (std::move (blocks));
    ASSERT_EQ (content.blocks.size(), 3);
    auto& heading = *static_cast<TextBlockComp*> (content.blocks[0]);
    auto& para = *static_cast<TextBlockComp*> (content.blocks[1]);
    // Text heights are fractions while component bounds are whole pixels. Rounding up keeps the
    // last line from being cut.
    const int headingText = (int)std::ceil (heading.textLayout.getHeight());
    const int paraText = (int)std::ceil (para.textLayout.getHeight());
    // The heading starts below the top margin of 8 and has 16 above its text and 4 below. With
    // text 30 high it would be 50 high.
    EXPECT_EQ (heading.getBounds(), juce::Rectangle<int> (0, 8, 500, 16 + headingText + 4));
    EXPECT_EQ (para.getHeight(), 4 + paraText + 4);
    EXPECT_EQ (content.blocks[2]->getHeight(), RuleComp::height);
    // The rule counts 21, and 16 is the top and bottom margin together. With a heading of 50 and a
    // paragraph of 28 the total would be 115.
    EXPECT_EQ (content.totalHeight, heading.getHeight() + para.getHeight() + 21 + 16);
    // One setBlocks call reports one change, not one for each block it adds.
    EXPECT_EQ (changes, 1);
}

// Clicks on links in a laid-out block and checks what reaches the desktop's opener, which is
// replaced by a recording one.
TEST (NewsView, LinksReachXdgOpenAsOneArgumentAndOtherSchemesNever)
{
    kelvotest::FakeFileManager desktop (kelvotest::freshFolder ("desktop"));
    // Blanks, a semicolon, $() and quotes all mean something to a shell. The address must arrive
    // unchanged, as a single argument.
    const juce::String address = "https://example.org/a b?x=1;y=$(id)&z='q'";
    // A link long enough to wrap in a narrow block.
    kelvo::updates::HtmlBlock block;
    block.runs = { { "Vorher ", false, false, {} },
                   { "ein sehr langer verlinkter Text der umbricht", false, false, address },
                   // Bold: a glyph run of its own (runs of one font and colour are marked whole).
                   { " und javascript", true, false, "javascript:alert(1)" } };
    TextBlockComp text (block);
    // The height depends on the width through line wrapping, so it is asked for the same 140 that
    // the block gets. The link areas read next belong to this layout.
    text.setSize (140, text.heightForWidth (140));
    std::vector<TextBlockComp::LinkArea> own;
    for (const auto& a : text.linkAreas)
        if (a.href == address)
            own.push_back (a);
    // A wrapped link has one area for each piece, so at least two must carry the same address, the
    // second lying lower than the first.
    ASSERT_GE (own.size(), 2u);
    EXPECT_LT (own[0].bounds.getY(), own[1].bounds.getY());

    // Calls the mouse handler directly with a made-up event, so no real pointer is needed.
    // Position and press position are the same, which makes it a click and not a drag.
    const auto click = [&] (juce::Point<float> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        text.mouseUp (juce::MouseEvent (source, at, juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &text, &text, now, at, now, 1, false));
    };
    // Counts the areas clicked. Without a count above 0 the check would also pass if the script
    // link had no area at all.
    int scriptAreas = 0;
    for (const auto& a : text.linkAreas)
        if (a.href.startsWith ("javascript"))
            click (a.bounds.getCentre()), ++scriptAreas;
    EXPECT_GT (scriptAreas, 0);
    // The function itself refuses these too, not only the click handler. "--help" has no scheme
    // and would look like an option to the program called.
    EXPECT_FALSE (kelvo::updates::openLink ("javascript:alert(1)"));
    EXPECT_FALSE (kelvo::updates::openLink ("file:///etc/passwd"));
    EXPECT_FALSE (kelvo::updates::openLink ("--help"));
    click ({ 1.0f, 1.0f }); // outside every link

    // Uses the second piece of the wrapped link, which must lead to the whole address just as the
    // first does.
    click (own[1].bounds.getCentre());
    const auto args = desktop.waitForCall();
    ASSERT_EQ (args.size(), 1);
    EXPECT_EQ (args[0], address);
    // One recorded call in total means that the script clicks and the click beside the links
    // started nothing.
    EXPECT_EQ (desktop.records.getNumberOfChildFiles (juce::File::findFiles), 1);
}

// Destroys the view while page, update check and picture are all in the middle of a transfer, and
// measures how long that holds the message thread.
TEST (NewsView, ClosingDuringStalledTransfersReturnsWithinARead)
{
    Site site;
    for (const char* path : { "/news.html", "/update.json", "/pic.png" })
    {
        auto r = HttpTestServer::Response::text (200, juce::String::repeatedString (" ", 100));
        // One byte every two seconds makes 100 bytes last over three minutes, so no transfer can
        // finish by itself during the test.
        r.chunkBytes = 1;
        r.chunkDelayMs = 2000;
        site.set (path, r);
    }
    auto view = std::make_unique<NewsView> ("1.7.7");
    // Starts the third transfer by hand, as the stalled news page will not deliver a picture.
    view->getContent().setBlocks (
        { { kelvo::updates::HtmlBlock::image, {}, site.server.getBaseUrl() + "/pic.png" } });
    // All three must be connected before the view is closed, otherwise the time would be measured
    // with fewer transfers running.
    ASSERT_TRUE (waitFor ([&] { return site.server.getActiveConnections() == 3; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    const auto blocked = juce::Time::getMillisecondCounterHiRes() - start;
    // The limit is half the pause between two bytes and far below the length of a whole transfer.
    EXPECT_LT (blocked, 1000.0);
    std::cout << "[ figure ] message thread blocked " << blocked
              << " ms closing during three stalled transfers\n";
    // Whatever the threads had posted finds no view.
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
}

// A second press must replace the running check, not wait for it or be ignored.
TEST (NewsView, PressingCheckAgainRestartsTheCheck)
{
    Site site;
    auto slow = HttpTestServer::Response::text (200, newerManifest());
    slow.chunkBytes = 1;
    slow.chunkDelayMs = 2000;
    site.set ("/update.json", slow);
    NewsView view ("1.7.7");
    // The answers may be swapped only after the first request has arrived, or that request could
    // already get the new one.
    ASSERT_TRUE (waitFor ([&] { return site.requestsFor ("/update.json") == 1; }));
    // Version 1.0 is older than the running 1.7.7 and counts as up to date, so it cannot be
    // mistaken for the offer of 9.0.
    site.manifest ("{\"version\": \"1.0\"}");
    child<juce::TextButton> (view, "checkButton").triggerClick();
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::upToDate; }));
    // One request from the constructor and one from the button.
    EXPECT_EQ (site.requestsFor ("/update.json"), 2);
    // The first check's answer, had it come, would have offered 9.0.
    kelvotest::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (view.getUpdateState(), NewsView::upToDate);
}

TEST (NewsView, NarrowViewKeepsSizesAtZeroOrAbove)
{
    Site site;
    NewsView view ("1.7.7");
    view.setSize (100, 100);
    // Goes through hidden children too, as they are laid out as well and would otherwise go
    // negative unnoticed.
    for (auto* c : view.getChildren())
    {
        EXPECT_GE (c->getWidth(), 0) << c->getComponentID();
        EXPECT_GE (c->getHeight(), 0) << c->getComponentID();
    }
    auto& version = child<juce::Label> (view, "versionLabel");
    // The label keeps its width of 150 although the row has only 100 - 2 * 14 = 72. Centred, it
    // goes from -25 to 125, so it stands out by 39 on the left and on the right.
    EXPECT_EQ (version.getWidth(), 150);
    // The row is 72 wide from x 14: the box overhangs both sides equally.
    EXPECT_EQ (version.getX() - 14, (14 + 72) - version.getRight());
}

TEST (NewsWindow, OpensCentredWithTheViewAndReportsItsCloseButton)
{
    Site site;
    site.page (pageHtml);
    site.manifest ("{\"version\": \"1.7.7\"}");
    int closes = 0;
    // The callback only counts. It leaves the window alone, so the window can still be examined
    // after its close button.
    NewsWindow window ("1.7.7", [&] { ++closes; });
    EXPECT_EQ (window.getName(), juce::String::fromUTF8 ("Neuigkeiten – Kelvo Pro"));
    EXPECT_TRUE (window.isVisible());
    auto* view = dynamic_cast<NewsView*> (window.getContentComponent());
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (waitFor ([&] { return pageShown (*view) && view->getUpdateState() == NewsView::upToDate; }));
    // The view fills the window inside its border, so the two widths differ by just that border.
    EXPECT_EQ (view->getWidth(), window.getWidth() - window.getBorderThickness().getLeftAndRight());
    saveSnapshot (*view, "news-window");
    window.closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (window.isVisible()); // the owner deletes it
}

// In English the update area shows no German: the check's error with its status, the updater's
// error with the site, and the site link.
TEST (NewsView, ErrorsAndTheSiteLinkInEnglish)
{
    // Sets German again in its destructor, which also runs when an ASSERT leaves the test early.
    // The other tests compare German texts and would fail if English stayed on.
    struct English
    {
        English() { Localisation::instance().setLanguage (Localisation::languageIdForCode ("en")); }
        ~English() { Localisation::instance().setLanguage (Localisation::germanId); }
    } english;
    Site site; // everything 404
    {
        NewsView view ("1.7.7");
        // The search text is shown first, so the test waits for the beginning of the error and
        // prints the current text if it never comes.
        ASSERT_TRUE (waitFor ([&] { return statusOf (view).startsWith ("Update server"); }))
            << statusOf (view);
        EXPECT_EQ (statusOf (view), "Update server not reachable (HTTP 404)");
        const auto host = juce::URL (site.server.getBaseUrl()).getDomain();
        EXPECT_EQ (child<juce::HyperlinkButton> (view, "siteLink").getButtonText(), "Open " + host);
    }
    // Only the update document is added. The news page stays at 404, which does not stop the
    // offer.
    site.manifest (newerManifest());
    NewsView view ("1.7.7",
                   [] (const juce::String&, juce::String& error)
                   {
                       // The launcher reports in German, and the view must translate this for
                       // display while carrying over the number 13.
                       error = "kvo_updater konnte nicht gestartet werden (Fehler 13).";
                       return false;
                   });
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::available; }));
    child<juce::TextButton> (view, "actionButton").triggerClick();
    ASSERT_TRUE (waitFor ([&] { return view.getUpdateState() == NewsView::launchFailed; }));
    EXPECT_EQ (statusOf (view), "kvo_updater could not be started (error 13).");
}

// A page as long as a page may be, of one word or of many lines: shown while the message loop
// goes on answering, its paragraph within the bound of outside text and followed by its size.
// Before, the word's layout held the message thread for minutes.
TEST (NewsView, AHugeWordOrManyLinesAreShownWithinTheBound)
{
    // A held message thread never comes back to a wait.
    const kelvotest::Watchdog watchdog ("the news page's layout", 180'000);

    juce::MemoryOutputStream word, lines;
    // Words of seven and nine letters without a blank between them, so the layout has nowhere to
    // break. The size is checked in bytes, as the number of rounds does not give it directly.
    for (int i = 0; (int)word.getDataSize() < 1'000'000; ++i)
        word << (i % 2 == 0 ? "Foxtrot" : "Deephouse");
    // The parser turns each <br> into a blank run and not into a new block, so all these lines
    // stay in one paragraph.
    for (int i = 0; (int)lines.getDataSize() < 1'900'000; ++i)
        lines << "Zeile " << i << " mit Kick, Snare und Hi-Hat<br>";
    const std::pair<const char*, juce::String> cases[] = { { "one word", word.toString() },
                                                           { "many lines", lines.toString() } };
    for (const auto& [name, body] : cases)
    {
        SCOPED_TRACE (name);
        Site site;
        site.page ("<html><body><h1>Kelvo</h1><p>" + body + "</p></body></html>");
        NewsView view ("1.7.7");
        ASSERT_TRUE (waitFor ([&] { return pageShown (view); }));
        // The page being visible does not prove that the thread is free. Only a message posted
        // afterwards, and handled, shows that the loop still turns.
        bool ran = false;
        juce::MessageManager::callAsync ([&] { ran = true; });
        ASSERT_TRUE (waitFor ([&] { return ran; }));

        auto& blocks = view.getContent().blocks;
        // The heading and one paragraph, even for the text with many lines.
        ASSERT_EQ (blocks.size(), 2);
        auto* paragraph = dynamic_cast<TextBlockComp*> (blocks[1]);
        ASSERT_NE (paragraph, nullptr);
        int glyphs = 0, end = 0;
        // Counts the glyphs really laid out, over all lines and their runs, since the block's text
        // alone would not show where the layout stopped.
        for (int l = 0; l < paragraph->textLayout.getNumLines(); ++l)
            for (const auto* run : paragraph->textLayout.getLine (l).runs)
            {
                glyphs += run->glyphs.size();
                end = juce::jmax (end, run->stringRange.getEnd());
            }
        // The lower limit shows that real text is on show and not just a notice. The upper one is
        // 17408 glyphs, against a million characters or more in the page.
        EXPECT_GT (glyphs, 1000);
        EXPECT_LE (glyphs, 17 * 1024);
        EXPECT_GT (paragraph->textLayout.getHeight(), 0.0f);
    }
}
