// The GIF search window against a service on 127.0.0.1: the request on opening, stale and failed
// results, picks from the cache and by download, closing during a stalled transfer, and the
// previews (generated GIFs) and their animation.

#include "testing/TestEnvironment.h"
#include "ui/deck/KlipyGifBrowser.h"
#include "ui/deck/tests/KlipyTestSupport.h"

#include <thread>

using namespace klipytest;

namespace
{
// This is an upper limit and no fixed delay: a wait ends as soon as its condition holds.
constexpr int waitMs = 10'000;

// A test sets its route first and then calls open(), because creating the browser already sends
// the first search. The callbacks only record what happened. They do not destroy the browser, so
// its state can still be examined after a pick.
struct BrowserTest : ServiceFixture
{
    juce::File cache = kelvotest::freshFolder ("klipy-cache");
    std::unique_ptr<KlipyGifBrowser> browser;
    std::vector<juce::File> picked;
    int closed = 0;

    void open (const juce::String& key = "key")
    {
        // The callbacks are attached after construction. That is early enough, because a file is
        // delivered only after a pick.
        browser = std::make_unique<KlipyGifBrowser> (key, cache);
        browser->onPicked = [this] (const juce::File& f) { picked.push_back (f); };
        browser->onClose = [this] { ++closed; };
    }

    // The message loop has to keep running while a test waits, since results and timer ticks are
    // handled on it. A plain sleep would hold them up.
    bool waitFor (std::function<bool()> condition, int ms = waitMs)
    {
        return kelvotest::runMessageLoopUntil (std::move (condition), ms);
    }
    // The condition is false throughout, so the loop runs for the full time. This suits checks
    // that something does not happen.
    void settle (int ms = 300)
    {
        kelvotest::runMessageLoopUntil ([] { return false; }, ms);
    }
    bool waitForStatus (KlipyGifBrowser::Status s)
    {
        return waitFor ([&] { return browser->getStatus() == s; });
    }

    void search (const juce::String& text)
    {
        // The click handler is called directly. It runs at once and also while the button is
        // disabled, which lets a test start a second search during the first.
        browser->getSearchBox().setText (text);
        browser->getSearchButton().onClick();
    }

    // A page of items whose previews are served by the same route.
    static Server::Response page (const juce::StringArray& ids, bool hasNext, const juce::String& base)
    {
        juce::StringArray items;
        for (const auto& id : ids)
            items.add (itemJson (id, base, "title " + id));
        return Server::Response::text (200, pageJson (items, hasNext));
    }
};

// Only the delays matter to the animation steps, so the pictures are small and empty.
std::vector<GifFrame> framesWithDelays (std::initializer_list<int> delays)
{
    std::vector<GifFrame> frames;
    for (int d : delays)
        frames.push_back ({ juce::Image (juce::Image::ARGB, 4, 4, true), d });
    return frames;
}
} // namespace

// The test follows the first search from the request to the finished tiles, then checks the
// shortened animation and the layout.
TEST_F (BrowserTest, OpeningShowsTrendingWithAnimatedPreviews)
{
    const auto base = server.getBaseUrl();
    const auto preview = writeGif (480, 270, 200, 2);
    setRoute (
        [base, preview] (const Server::Request& r)
        {
            // Previews and searches reach the same server, so the path decides which answer is
            // sent.
            if (r.path.startsWith ("/preview/"))
                return bytes (preview);
            return page ({ "a", "b" }, true, base);
        });
    open();
    // The message loop has not run since open(), so no result can have been handled yet. The
    // searching state must therefore be set by the constructor itself.
    EXPECT_EQ (browser->getStatus(), KlipyGifBrowser::Status::searching);
    EXPECT_FALSE (browser->getSearchButton().isEnabled());
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
    // The tiles are accessed by index below, so the test must not go on with fewer.
    ASSERT_EQ (browser->getNumTiles(), 2);
    // Two 200-frame previews decode on the workers; slow under the sanitizers on a busy machine.
    ASSERT_TRUE (
        waitFor ([&] { return browser->getTile (0)->loaded && browser->getTile (1)->loaded; }, 60'000));

    const auto searches = requests ("/gifs/");
    // Preview requests are in the log as well. The filter leaves the searches, of which opening
    // may send just one.
    ASSERT_EQ (searches.size(), 1u);
    EXPECT_EQ (searches[0].path, "/key/gifs/trending");
    EXPECT_EQ (searches[0].parameter ("page"), "1");
    EXPECT_EQ (searches[0].parameter ("per_page"), "24");
    EXPECT_TRUE (browser->getMoreButton().isVisible());
    EXPECT_FALSE (browser->isStatusShown());

    // 200 frames play as 48; 480 x 270 becomes 96 x 54.
    auto& tile = *browser->getTile (0);
    ASSERT_EQ (tile.frames.size(), (size_t)KlipyGifBrowser::maxThumbnailFrames);
    // The longer side is brought to 96 and the other follows in proportion: 270 * 96 / 480 = 54.
    EXPECT_EQ (tile.frames[0].image.getWidth(), 96);
    EXPECT_EQ (tile.frames[0].image.getHeight(), 54);
    EXPECT_EQ (tile.getTooltip(), "title a");
    // How many frames a tick steps depends on the time the window's own ticks left over (the
    // step arithmetic has its own test), so that timer is held and the tile starts a fresh frame.
    browser->stopTimer();
    // With no time left over from earlier ticks, a single tick has to move the tile by exactly one
    // frame.
    tile.frameElapsedMs = 0.0;
    const int before = tile.frameIndex;
    browser->timerCallback();
    // The remainder covers the step from the last frame, index 47, back to 0.
    EXPECT_EQ (tile.frameIndex, (before + 1) % 48);
    browser->startTimer (KlipyGifBrowser::animationMs);

    // Tiles lie in columns of at least 150 pixels with gaps of 8.
    browser->setSize (720, 560);
    EXPECT_GE (tile.getWidth(), 150);
    EXPECT_EQ (browser->getTile (1)->getX(), tile.getRight() + 8);
}

TEST_F (BrowserTest, StaleResultIsDroppedAndAFailedSearchShowsItsError)
{
    const auto base = server.getBaseUrl();
    setRoute (
        [base] (const Server::Request& r)
        {
            // The delay makes the first search finish after the second one, although it was
            // started earlier.
            if (r.path.endsWith ("/trending"))
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (600));
                return page ({ "old1", "old2" }, true, base);
            }
            if (r.parameter ("q") == "broken")
                return Server::Response::text (404, "");
            return page ({ "cat" }, false, base);
        });
    open();
    // The second search starts without waiting for the first, so from here on the trending answer
    // is out of date.
    search ("  cats ");
    // Both requests must have reached the server. Otherwise there would be no late answer and the
    // check below would show nothing.
    ASSERT_TRUE (waitFor ([&] { return requests ("/gifs/").size() == 2; }));
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
    // The wait of 1000 ms is longer than the 600 ms the server holds the answer back. If the late
    // result were accepted, there would be two tiles named old1 and old2 here.
    settle (1000); // the slow trending answer arrives now and must change nothing
    ASSERT_EQ (browser->getNumTiles(), 1);
    EXPECT_EQ (browser->getTile (0)->item.id, "cat");
    // The newer result has no next page while the stale one claims to have one, so a visible
    // button would also reveal a mix-up.
    EXPECT_FALSE (browser->getMoreButton().isVisible());
    EXPECT_EQ (requests ("/gifs/search")[0].parameter ("q"), "cats");

    search ("broken");
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::failed));
    EXPECT_EQ (browser->getStatusText(), "Fehler: HTTP 404");
    // The tiles of the previous search must go when a new one fails, or they would appear to
    // belong to the new query.
    EXPECT_EQ (browser->getNumTiles(), 0);
    EXPECT_TRUE (browser->getSearchButton().isEnabled());

    // A blank search asks for the trending list again.
    search ("   ");
    ASSERT_TRUE (waitFor ([&] { return requests ("/trending").size() == 2; }));
}

TEST_F (BrowserTest, NoKeyShowsItAndSendsNothing)
{
    // The blank key travels through the normal search path, where fetchGifs refuses it before
    // sending. The window only adds "Fehler: " in front of its message.
    open ("  ");
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::failed));
    EXPECT_EQ (browser->getStatusText(), "Fehler: kein API-Key");
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (BrowserTest, MoreLoadsTheNextPageAndAFailureStepsBack)
{
    const auto base = server.getBaseUrl();
    // The handler reads this flag on the server's side while the test changes it, so it has to be
    // atomic.
    std::atomic<bool> secondPageFails{ true };
    setRoute (
        [&, base] (const Server::Request& r)
        {
            if (r.path.startsWith ("/preview/"))
                return Server::Response::text (404, "");
            // Only the second page depends on the flag, so the first search works and the same
            // request can first fail and then succeed.
            if (r.parameter ("page") == "2")
                return secondPageFails ? Server::Response::text (500, "") : page ({ "c" }, false, base);
            return page ({ "a", "b" }, true, base);
        });
    open();
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));

    browser->getMoreButton().onClick();
    // The page is counted up at the click, before the answer is there. That is why a failure has
    // to take it back.
    EXPECT_EQ (browser->getPage(), 2);
    // Idle alone would fit a successful load too. Idle together with a visible status text marks
    // the failed one.
    ASSERT_TRUE (waitFor (
        [&] { return browser->getStatus() == KlipyGifBrowser::Status::idle && browser->isStatusShown(); }));
    // Back on page 1, the next click asks for page 2 again. Without the step back it would skip to
    // page 3 and the items of page 2 would be missing. The tiles already shown stay.
    EXPECT_EQ (browser->getPage(), 1);
    EXPECT_EQ (browser->getNumTiles(), 2);
    EXPECT_TRUE (browser->getMoreButton().isVisible());
    EXPECT_TRUE (browser->getMoreButton().isEnabled());
    EXPECT_EQ (browser->getStatusText(), "Nachladen fehlgeschlagen: HTTP 500");

    secondPageFails = false;
    browser->getMoreButton().onClick();
    // The new tile is added to the two existing ones, so the count goes to 3 and does not start
    // again.
    ASSERT_TRUE (waitFor ([&] { return browser->getNumTiles() == 3; }));
    EXPECT_EQ (browser->getPage(), 2);
    EXPECT_EQ (browser->getTile (2)->item.id, "c");
    EXPECT_FALSE (browser->getMoreButton().isVisible());
    const auto first = browser->getTile (1)->getBounds(), added = browser->getTile (2)->getBounds();
    // The tiles run in rows, so the new one lies either in a lower row or further right in the
    // same one. This holds for any number of columns.
    EXPECT_TRUE (added.getY() > first.getY() || (added.getY() == first.getY() && added.getX() > first.getX()))
        << "after the first page";

    // Previews that failed show the dash.
    ASSERT_TRUE (waitFor ([&] { return browser->getTile (0)->loaded; }));
    EXPECT_TRUE (browser->getTile (0)->frames.empty());
    EXPECT_FALSE (browser->getTile (0)->stillImage.isValid());
}

// The three items stand for the three states of the cache: a usable file, no file and an empty
// file.
TEST_F (BrowserTest, PicksComeFromTheCacheOrAreDownloadedOnce)
{
    const auto base = server.getBaseUrl();
    const auto gif = writeGif (16, 16, 3);
    setRoute (
        [base, gif] (const Server::Request& r)
        {
            if (r.path.startsWith ("/gif/"))
                return bytes (gif);
            if (r.path.startsWith ("/preview/"))
                return Server::Response::text (404, "");
            return page ({ "cached", "fresh", "empty" }, false, base);
        });
    open();
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
    ASSERT_EQ (browser->getNumTiles(), 3);

    // Cached with content: delivered at once, nothing sent.
    const auto cachedFile = cache.getChildFile ("klipy_cached.gif");
    // The name is the one cacheFileName gives for the id "cached", so the pick finds the file.
    cachedFile.replaceWithData (gif.getData(), gif.getSize());
    const auto before = server.getRequests().size();
    browser->pick (browser->getTile (0)->item);
    // The message loop does not run between the pick and this check, so a cached file must be
    // delivered within the call.
    ASSERT_EQ (picked.size(), 1u);
    EXPECT_EQ (picked[0], cachedFile);
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (server.getRequests().size(), before);

    // Not cached, or cached with 0 bytes: downloaded into the cache, then delivered.
    cache.getChildFile ("klipy_empty.gif").create();
    for (int i : { 1, 2 })
    {
        // This refers into the tile. The search at the end of the first round replaces the tiles,
        // so the reference must not be used after it.
        const auto& item = browser->getTile (i)->item;
        browser->pick (item);
        EXPECT_EQ (browser->getStatus(), KlipyGifBrowser::Status::loadingGif);
        // Both start as true, so a false can only have been written by the call below.
        bool self = true, children = true;
        browser->getViewport().getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << "tiles wait meanwhile";
        // The cached pick already put one entry into the list, so round 1 waits for 2 entries and
        // round 2 for 3.
        ASSERT_TRUE (waitFor ([&] { return picked.size() == (size_t)i + 1; }));
        juce::MemoryBlock stored;
        picked.back().loadFileAsData (stored);
        EXPECT_EQ (picked.back(), cache.getChildFile ("klipy_" + item.id + ".gif"));
        EXPECT_EQ (stored, gif);
        // One request per item shows that the file is not fetched a second time.
        EXPECT_EQ (requests ("/gif/" + item.id).size(), 1u);
        // The dialog stays open in this test, so the status stays as the pick left it.
        browser->setSize (720, 560);
        kelvotest::runMessageLoopUntil ([] { return false; }, 50);
        if (i == 1)
        {
            // Back to idle for the next pick, as after a failed download.
            browser->getSearchButton().onClick();
            ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
        }
    }
}

TEST_F (BrowserTest, FailedDownloadIsShownAndNothingIsCached)
{
    const auto base = server.getBaseUrl();
    setRoute (
        [base] (const Server::Request& r)
        {
            // The status is 200, so the download can only be turned down for its content.
            if (r.path.startsWith ("/gif/"))
                return Server::Response::text (200, "<html>error</html>", "text/html");
            if (r.path.startsWith ("/preview/"))
                return Server::Response::text (404, "");
            return page ({ "x" }, false, base);
        });
    open();
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
    browser->pick (browser->getTile (0)->item);
    // The pick has already switched the status to loadingGif, so this waits for the end of the
    // download and does not meet the earlier idle state.
    ASSERT_TRUE (waitFor ([&] { return browser->getStatus() == KlipyGifBrowser::Status::idle; }));
    EXPECT_EQ (browser->getStatusText(), "Download fehlgeschlagen.");
    EXPECT_TRUE (picked.empty());
    // This counts all files in the folder, so a leftover part file would be noticed as well as a
    // finished one.
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (BrowserTest, ClosingDuringAStalledDownloadReturnsAtOnce)
{
    // The server's pause between chunks, longer than the test ever waits.
    constexpr int stallMs = 60000;
    const auto base = server.getBaseUrl();
    setRoute (
        [base] (const Server::Request& r)
        {
            // The previews stall in the same way, so on closing there can be several blocked
            // transfers and not just the picked GIF.
            if (r.path.startsWith ("/gif/") || r.path.startsWith ("/preview/"))
            {
                auto response = bytes (writeGif (4, 4, 1));
                response.sendContentLength = false;
                response.endless = true;
                response.chunkBytes = 16;
                response.chunkDelayMs = stallMs;
                return response;
            }
            return page ({ "slow" }, false, base);
        });
    open();
    ASSERT_TRUE (waitForStatus (KlipyGifBrowser::Status::idle));
    browser->pick (browser->getTile (0)->item);
    // The download must be on its way before the browser is destroyed. The short pause after it
    // lets the client get into the blocked read.
    ASSERT_TRUE (waitFor ([&] { return !requests ("/gif/").empty(); }));
    settle (100);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor runs here and has to end the running transfers itself. If it merely waited
    // for them, it would be held up until the next chunk after 60 seconds.
    browser.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stallMs)
        << "only a close that breaks into the read returns before the next chunk";
    // The message loop runs once more, so a late result still in the queue would get the chance to
    // deliver a file.
    settle (100);
    EXPECT_TRUE (picked.empty());
    EXPECT_EQ (cache.getNumberOfChildFiles (juce::File::findFiles), 0) << "neither the GIF nor a part file";
}

TEST (KlipyGifTiles, AnimationStepsAndThumbnailSizes)
{
    ::setenv (klipy::apiRootVariable, "http://127.0.0.1:1", 1); // nobody there
    // The constructor sends a search straight away, so the address variable has to be set before
    // this line. The tiles below are made by hand and do not depend on that search.
    KlipyGifBrowser browser ("key", kelvotest::freshFolder ("klipy-tiles"));
    KlipyGifTile tile (browser, {});

    // Delays of 20 ms: three steps of 33.3 ms advance one, two and two frames.
    tile.setThumbnail (framesWithDelays ({ 20, 20, 20, 20, 20, 20, 20, 20 }), {});
    std::vector<int> indices;
    for (int i = 0; i < 3; ++i)
    {
        // Each call adds 1000 / 30 ms and uses up whole delays. The first has 33.3 ms, steps once
        // and keeps 13.3. The second has 46.7, steps twice and keeps 6.7. The third has 40 and
        // steps twice again. Dropping the remainder would give one step per call and the indices
        // 1, 2, 3.
        EXPECT_TRUE (tile.advanceAnimation());
        indices.push_back (tile.frameIndex);
    }
    EXPECT_EQ (indices, (std::vector<int>{ 1, 3, 5 }));

    // Delays of 0 and 10 ms count as 20 ms.
    for (int delay : { 0, 10 })
    {
        KlipyGifTile t (browser, {});
        t.setThumbnail (framesWithDelays ({ delay, delay, delay }), {});
        t.advanceAnimation();
        // Taken literally, a delay of 10 ms would give three steps and end at index 0 again with
        // three frames. Counted as 20 ms it gives one step.
        EXPECT_EQ (t.frameIndex, 1) << delay;
        // The rest of about 13.3 ms confirms that exactly 20 ms were deducted.
        EXPECT_NEAR (t.frameElapsedMs, 1000.0 / 30.0 - 20.0, 1e-9) << delay;
    }

    // One frame never moves.
    KlipyGifTile still (browser, {});
    still.setThumbnail (framesWithDelays ({ 100 }), {});
    // Ten calls add up to about 333 ms, more than three times the delay, and still report no
    // change. A true would ask for a repaint that shows the same picture.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE (still.advanceAnimation());

    // The longer side is limited to 96 and smaller pictures are not enlarged. For 10 x 500 the
    // width is 10 * 96 / 500 = 1.92, rounded to 2. For 97 x 1 the height is 0.99 and must come out
    // as 1, since a side of 0 would leave no picture.
    const struct
    {
        int w, h, expectedW, expectedH;
    } sizes[] = {
        { 480, 270, 96, 54 }, { 96, 40, 96, 40 }, { 97, 1, 96, 1 }, { 10, 500, 2, 96 }, { 50, 50, 50, 50 }
    };
    for (const auto& s : sizes)
    {
        std::vector<GifFrame> frames{ { juce::Image (juce::Image::ARGB, s.w, s.h, true), 30 } };
        const auto prepared = KlipyGifBrowser::prepareThumbnailFrames (std::move (frames));
        EXPECT_EQ (prepared[0].image.getWidth(), s.expectedW) << s.w << "x" << s.h;
        EXPECT_EQ (prepared[0].image.getHeight(), s.expectedH) << s.w << "x" << s.h;
        // Scaling replaces the picture but must carry the frame's delay over.
        EXPECT_EQ (prepared[0].delayMs, 30);
    }

    // Stills from memory: damaged or unknown bytes give no picture.
    juce::MemoryBlock png;
    {
        // The stream trims the block to the written length when it is destroyed, so it needs a
        // scope of its own that ends before the block is read.
        juce::MemoryOutputStream out (png, false);
        juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 5, 3, true), out);
    }
    EXPECT_EQ (KlipyGifBrowser::decodeStill (png).getWidth(), 5);
    // The first half still starts with a valid PNG signature, so the decoder takes it on and must
    // notice that the data ends too soon.
    juce::MemoryBlock damaged (png.getData(), png.getSize() / 2);
    EXPECT_FALSE (KlipyGifBrowser::decodeStill (damaged).isValid());
    EXPECT_FALSE (KlipyGifBrowser::decodeStill (juce::MemoryBlock ("<html>", 6)).isValid());
    ::unsetenv (klipy::apiRootVariable);
}
