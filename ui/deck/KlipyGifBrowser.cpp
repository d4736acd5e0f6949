/*
 * Searches an online GIF service and shows the answers as a scrolling grid of animated tiles, one
 * of which can be picked. The path is the same for searches, previews and downloads: the message
 * thread queues a job that holds copies of what it needs, a pool worker fetches and decodes, and a
 * posted callback brings the result back to the window. Those callbacks check the shared closing
 * flag and their safe pointers before they touch a component, and searches and previews also
 * compare a generation number. The status decides which controls react, and the visibility of the
 * "load more" button decides how the space is divided.
 */
#include "ui/deck/KlipyGifBrowser.h"

#include "KelvoResourceData.h"
#include "core/ChildSpawn.h"
#include "imaging/GifLoader.h"
#include "imaging/SafeImageDecoders.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
// Layout, in pixels.
constexpr int margin = 10;
constexpr int topRowHeight = 40;
constexpr int searchButtonWidth = 96;
constexpr int logoSlotWidth = 150;
constexpr int logoInset = 9;
constexpr int gapAfterButton = 12;
constexpr int gapAfterLogo = 14;
constexpr int gapBelowTopRow = 12;
constexpr int moreStripHeight = 34;
constexpr int moreButtonWidth = 160, moreButtonHeight = 30;
constexpr int moreStripGap = 6;
constexpr int tileStep = 158; // a tile of at least 150 and its gap
constexpr int tileGap = 8;
constexpr int searchFontHeight = 15;
// Out of 255, so the button is filled with about 22 percent of the accent colour and its label, in
// the full accent colour, stays readable on it.
constexpr juce::uint8 searchButtonAlpha = 56;

// Needed for literals with characters beyond ASCII, such as the ellipsis: the plain juce::String
// constructor for char pointers expects ASCII text.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

//==============================================================================
// Tile

KlipyGifTile::KlipyGifTile (KlipyGifBrowser& o, klipy::GifItem i) : owner (&o), item (std::move (i))
{
    setTooltip (item.title);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Takes the result of a preview job. Frames win over the still picture; when both are empty the
// tile still counts as loaded, which turns its waiting sign into a dash.
void KlipyGifTile::setThumbnail (std::vector<GifFrame> newFrames, juce::Image still)
{
    if (newFrames.empty())
        stillImage = std::move (still);
    else
        frames = std::move (newFrames);
    // The index must start again with the new frames, since paint and advanceAnimation use it on
    // the vector without a range check.
    frameIndex = 0;
    frameElapsedMs = 0.0;
    loaded = true;
    repaint();
}

// Called once per timer tick of the window. Time is counted in fixed steps of stepMs and not read
// from a clock, so late ticks slow the animation down instead of making it jump.
bool KlipyGifTile::advanceAnimation()
{
    // A single frame has nothing to advance to, and an empty vector must not reach the modulo
    // below.
    if (frames.size() < 2)
        return false;
    frameElapsedMs += stepMs;
    bool changed = false;
    for (int i = 0; i < maxStepsPerTick; ++i)
    {
        // Delays under 20 ms, zero included, are raised to 20, so each pass uses up some time.
        // With 20 ms frames the first tick has 33.3 ms, moves one frame and keeps 13.3; the second
        // has 46.7, moves two and keeps 6.7.
        const double d = juce::jmax (minDelayMs, frames[(size_t)frameIndex].delayMs);
        if (frameElapsedMs < d)
            break;
        frameElapsedMs -= d;
        frameIndex = (frameIndex + 1) % (int)frames.size();
        changed = true;
    }
    if (changed)
        repaint();
    return changed;
}

// Draws the box, then the picture or a placeholder, the caption and last the border, so that the
// border lies on top. A tile of 167 by 171 has a box of 163 by 167, a picture area 149 high and an
// 18 pixel caption that starts at y 151.
void KlipyGifTile::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const juce::Rectangle<float> box (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f));
    g.setColour (theme::colour (theme::insetBox));
    g.fillRoundedRectangle (box, 5.0f);

    const float A = box.getWidth();
    const float H = box.getHeight();
    const juce::Rectangle<float> area (2.0f, 2.0f, A, juce::jmax (0.0f, H - (float)captionHeight));
    // A reference avoids copying the image handle; both sources are members and outlive this call.
    const auto& picture = frames.empty() ? stillImage : frames[(size_t)frameIndex].image;
    if (picture.isValid() && picture.getWidth() > 0 && picture.getHeight() > 0)
    {
        const float iw = (float)picture.getWidth(), ih = (float)picture.getHeight();
        // The smaller of the two ratios fits the whole picture into the area without distorting
        // it. It may be above 1: a 96 by 96 preview in an area of 163 by 149 is drawn at 149 by
        // 149.
        const float s = juce::jmin (area.getHeight() / ih, area.getWidth() / iw);
        g.drawImage (picture, juce::Rectangle<float> (iw * s, ih * s).withCentre (area.getCentre()));
    }
    else
    {
        g.setColour (theme::colour (theme::textSecondary).withAlpha ((juce::uint8)153));
        g.setFont (uistyle::uiFont (13.0f));
        g.drawText (utf8 (loaded ? "—" : "…"), area, juce::Justification::centred);
    }

    // In a very low tile the caption takes the whole box and the picture area shrinks to nothing,
    // so no height becomes negative.
    const float captionH = juce::jmin (H, (float)captionHeight);
    g.setColour (theme::colour (theme::textSecondary));
    g.setFont (uistyle::uiFont (11.0f));
    g.drawText (item.title,
                juce::Rectangle<float> (5.0f, H + 2.0f - captionH, juce::jmax (0.0f, A - 6.0f), captionH),
                juce::Justification::centredLeft, true);

    if (hovered)
    {
        g.setColour (theme::colour (theme::accentPrimary));
        g.drawRoundedRectangle (box, 5.0f, 1.6f);
    }
    else
    {
        g.setColour (theme::colour (theme::borderSubtle));
        g.drawRoundedRectangle (box, 5.0f, 1.0f);
    }
}

void KlipyGifTile::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void KlipyGifTile::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void KlipyGifTile::mouseUp (const juce::MouseEvent& e)
{
    // A drag, or a release outside the tile, is not a pick; the user can still back out after
    // pressing.
    if (e.mouseWasDraggedSinceMouseDown() || !getLocalBounds().contains (e.getPosition()))
        return;
    // Last: a cached GIF closes the window, and this tile with it, inside the call.
    owner->pick (item);
}

//==============================================================================
// Window

KlipyGifBrowser::KlipyGifBrowser (juce::String key, juce::File folder)
    : apiKey (std::move (key)), cacheDir (std::move (folder))
{
    // Sets up the child components first, because setSize calls resized, which lays them out. The
    // first search comes last, since it uses the layout and the status label.
    searchBox.setTextToShowWhenEmpty (tr (utf8 ("KLIPY durchsuchen … (Enter)")),
                                      theme::colour (theme::textSecondary));
    searchBox.setColour (juce::TextEditor::backgroundColourId, theme::colour (theme::insetBox));
    searchBox.setColour (juce::TextEditor::textColourId, theme::colour (theme::textPrimary));
    searchBox.setColour (juce::TextEditor::outlineColourId, theme::colour (theme::borderSubtle));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, theme::colour (theme::accentPrimary));
    searchBox.setFont (juce::Font ((float)searchFontHeight));
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setIndents (12, 0);
    // Enter goes through the button, so both ways of searching run the same onClick code.
    searchBox.onReturnKey = [this] { searchButton.triggerClick(); };
    addAndMakeVisible (searchBox);

    searchButton.setButtonText (tr ("Suchen"));
    searchButton.setColour (juce::TextButton::buttonColourId,
                            theme::colour (theme::accentPrimary).withAlpha (searchButtonAlpha));
    searchButton.setColour (juce::TextButton::textColourOffId, theme::colour (theme::accentPrimary));
    searchButton.onClick = [this]
    {
        // The terms are kept in a member so that "load more" continues the search that was
        // started, even if the text in the box has been edited since.
        query = searchBox.getText().trim();
        startSearch (false);
    };
    addAndMakeVisible (searchButton);

    moreButton.setButtonText (tr ("Mehr laden"));
    moreButton.onClick = [this] { startSearch (true); };
    // Added hidden; applySearchResult shows it once a result says that there is a further page.
    addChildComponent (moreButton);

    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, theme::colour (theme::textSecondary));
    // The label has the same bounds as the viewport and lies above it. Without this it would
    // swallow the clicks meant for the tiles.
    statusLabel.setInterceptsMouseClicks (false, false);

    // The false leaves ownership of the grid with this class; it is a member and must not be
    // deleted by the viewport.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    addAndMakeVisible (statusLabel);

    logo = SafeImageDecoders::decodePng (kelvores::powered_by_klipy_white_png,
                                         (size_t)kelvores::powered_by_klipy_white_pngSize);
    setSize (width, height);
    startTimer (animationMs);

    query.clear();
    startSearch (false);
}

KlipyGifBrowser::~KlipyGifBrowser()
{
    // The order counts: the flag must be set before the wait, because running jobs look at it to
    // end early. Each timed-out wait is logged and repeated, so the pool has no job left when the
    // members are destroyed. Callbacks already posted hold their own share of the flag and return
    // at once.
    stopTimer();
    // Jobs not started end at once, transfers stop at their next chunk and open streams are
    // cancelled; the workers are waited for, never killed.
    closingFlag->set();
    while (!pool.removeAllJobs (true, stopWaitMs))
        logLine ("KlipyGifBrowser: Hintergrundaufgaben laufen noch, es wird weiter gewartet");
}

void KlipyGifBrowser::setControlsEnabled (bool enabled)
{
    searchBox.setEnabled (enabled);
    searchButton.setEnabled (enabled);
    moreButton.setEnabled (enabled);
}

// Sets everything that depends on the status in one place: text, label visibility, clicks and
// controls. The message is used for the failed status alone. Callers that want to show a text
// while idle must set it after this call, because idle clears and hides the label.
void KlipyGifBrowser::setStatus (Status newStatus, const juce::String& message)
{
    status = newStatus;
    juce::String text;
    switch (newStatus)
    {
    case Status::searching:
        text = tr (utf8 ("Suche läuft …"));
        break;
    case Status::failed:
        text = message.isNotEmpty() ? message : tr ("Fehler");
        break;
    case Status::noResults:
        text = tr ("Keine Treffer.");
        break;
    case Status::idle:
        break;
    case Status::loadingGif:
        text = tr (utf8 ("GIF wird geladen …"));
        break;
    }
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setVisible (newStatus != Status::idle);
    // Both flags are needed: the first covers the viewport itself, the second its children, so no
    // tile can be clicked while a download runs.
    viewport.setInterceptsMouseClicks (newStatus != Status::loadingGif, newStatus != Status::loadingGif);
    setControlsEnabled (newStatus != Status::searching && newStatus != Status::loadingGif);
}

// Starts a fresh search or asks for the next page of the current one. A fresh search removes the
// old tiles at once, while a further page leaves them in place and usable.
void KlipyGifBrowser::startSearch (bool loadMore)
{
    // Each search makes the earlier ones outdated. If search 5 answers after search 6 was started,
    // its number no longer matches and its result is dropped.
    const int generation = ++searchGeneration;
    if (loadMore)
    {
        // Counted up before the answer is known; applySearchResult takes it back if the request
        // fails.
        ++page;
    }
    else
    {
        // Raised before the tiles are deleted, so previews still on their way for the old tiles
        // are discarded.
        ++tileGeneration;
        tiles.clear();
        grid.setSize (juce::jmax (1, viewport.getWidth()), juce::jmax (1, viewport.getHeight()));
        page = 1;
        moreButton.setVisible (false);
        // Hiding the button does not move anything by itself; this gives its strip back to the
        // viewport.
        resized();
    }
    setStatus (Status::searching);

    pool.addJob (
        [safe = juce::Component::SafePointer<KlipyGifBrowser> (this), closing = closingFlag, key = apiKey,
         terms = query, requestedPage = page, loadMore, generation]
        {
            // Jobs that were still queued when the window began to close end here without any
            // network traffic.
            if (closing->isSet())
                return;
            auto result = klipy::fetchGifs (key, terms, requestedPage, pageSize, closing.get());
            juce::MessageManager::callAsync (
                [safe, closing, loadMore, generation, result = std::move (result)]
                {
                    // Runs on the message thread, where the window is destroyed too, so the window
                    // cannot vanish between this check and the use below.
                    if (closing->isSet() || safe == nullptr || safe->searchGeneration.load() != generation)
                        return;
                    safe->applySearchResult (result, loadMore);
                });
        });
}

// Appends the new tiles or reports the error. Visibility of the button is settled first and
// resized comes last, because the layout reserves the strip by that visibility.
void KlipyGifBrowser::applySearchResult (const klipy::SearchResult& result, bool loadMore)
{
    if (result.ok)
    {
        hasMore = result.hasNext;
        for (const auto& item : result.items)
        {
            auto* tile = tiles.add (new KlipyGifTile (*this, item));
            grid.addAndMakeVisible (tile);
            loadThumbnail (tile);
        }
        // Looks at all tiles, not just the new ones: an empty further page leaves the earlier
        // results standing instead of reporting that nothing was found.
        if (!tiles.isEmpty())
        {
            setStatus (Status::idle);
            moreButton.setVisible (hasMore);
        }
        else
        {
            setStatus (Status::noResults);
            moreButton.setVisible (false);
        }
    }
    else if (loadMore)
    {
        // If page 3 fails, page goes back to 2, so the next click asks for 3 again and no page is
        // skipped. hasMore still holds the answer of the last good page and brings the button
        // back.
        page = juce::jmax (1, page - 1);
        setStatus (Status::idle);
        moreButton.setVisible (hasMore);
        statusLabel.setText (tr ("Nachladen fehlgeschlagen: ") + result.error, juce::dontSendNotification);
        statusLabel.setVisible (true);
    }
    else
    {
        setStatus (Status::failed, tr ("Fehler: ") + result.error);
    }
    resized();
}

// Delivers the GIF from the cache folder or downloads it there first. The file name comes from the
// item's id, so the same GIF is found again in later searches.
void KlipyGifBrowser::pick (const klipy::GifItem& item)
{
    if (status == Status::loadingGif)
        return;
    const auto target = cacheDir.getChildFile (klipy::cacheFileName (item.id));
    // An empty file does not count as cached and leads to a new download.
    if (target.existsAsFile() && target.getSize() > 0)
    {
        deliverPick (target);
        return;
    }

    setStatus (Status::loadingGif);
    pool.addJob (
        [safe = juce::Component::SafePointer<KlipyGifBrowser> (this), closing = closingFlag,
         url = item.gifUrl, target]
        {
            if (closing->isSet())
                return;
            const bool ok = klipy::downloadToFile (
                url, target, [closing] { return closing->isSet(); }, closing.get());
            juce::MessageManager::callAsync (
                [safe, closing, ok, target]
                {
                    // No generation is compared here: the pick stands whatever searches were
                    // started in the meantime.
                    if (closing->isSet() || safe == nullptr)
                        return;
                    if (ok)
                    {
                        safe->deliverPick (target);
                        return;
                    }
                    safe->setStatus (Status::idle);
                    safe->statusLabel.setText (tr ("Download fehlgeschlagen."), juce::dontSendNotification);
                    safe->statusLabel.setVisible (true);
                });
        });
}

void KlipyGifBrowser::deliverPick (const juce::File& file)
{
    // The owner may delete this window inside onClose; nothing of it is touched afterwards.
    auto picked = onPicked;
    auto close = onClose;
    // The file is handed over before closing, and both callbacks are optional. They are called
    // through local copies, since the members may be destroyed along with the window.
    if (picked != nullptr)
        picked (file);
    if (close != nullptr)
        close();
}

//==============================================================================
// Thumbnails

std::vector<GifFrame> KlipyGifBrowser::prepareThumbnailFrames (std::vector<GifFrame> frames)
{
    if ((int)frames.size() > maxThumbnailFrames)
        frames.resize ((size_t)maxThumbnailFrames);
    for (auto& frame : frames)
    {
        const int w = frame.image.getWidth(), h = frame.image.getHeight();
        if (w <= thumbnailSide && h <= thumbnailSide)
            continue;
        // Scales by the longer side: 200 by 100 becomes 96 by 48. A strip of 1000 by 4 would round
        // to a height of 0, so each side is kept at 1 or more.
        const double s = (double)thumbnailSide / (double)juce::jmax (w, h);
        frame.image = frame.image.rescaled (juce::jmax (1, (int)std::round (w * s)),
                                            juce::jmax (1, (int)std::round (h * s)),
                                            juce::Graphics::mediumResamplingQuality);
    }
    return frames;
}

juce::Image KlipyGifBrowser::decodeStill (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    // Picks the decoder by the leading bytes and not by a file name or a declared type. The size
    // is tested first in each condition, so a short or empty block is not read past its end.
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return SafeImageDecoders::decodePng (data, size);
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return SafeImageDecoders::decodeJpeg (data, size);
    if (klipy::hasGifSignature (data, size))
        return SafeImageDecoders::decodeGif (data, size);
    return {};
}

// Queues one job per tile that tries the animated preview first and falls back to the still
// picture if nothing came of it.
void KlipyGifBrowser::loadThumbnail (KlipyGifTile* tile)
{
    if (tile == nullptr)
        return;
    const auto& item = tile->item;
    if (item.previewGifUrl.isEmpty() && item.stillUrl.isEmpty())
        return; // the tile keeps waiting

    // The job copies the addresses out of the item, because the tile may be deleted by a new
    // search while the job still waits in the queue.
    pool.addJob (
        [safe = juce::Component::SafePointer<KlipyGifBrowser> (this),
         safeTile = juce::Component::SafePointer<KlipyGifTile> (tile), closing = closingFlag,
         preview = item.previewGifUrl, still = item.stillUrl, generation = tileGeneration]
        {
            if (closing->isSet())
                return;
            const auto shouldCancel = [closing] { return closing->isSet(); };
            std::vector<GifFrame> frames;
            juce::Image stillImage;
            if (preview.isNotEmpty())
            {
                const auto bytes =
                    klipy::fetchBytes (preview, shouldCancel, klipy::maxThumbnailBytes, closing.get());
                // Decoding and shrinking happen on the worker too, which keeps the message thread
                // free for animation and input.
                if (!closing->isSet() && !bytes.isEmpty())
                    frames = prepareThumbnailFrames (
                        decodeGifFrames (bytes.getData(), bytes.getSize(), maxThumbnailFrames));
            }
            if (frames.empty() && still.isNotEmpty() && !closing->isSet())
            {
                const auto bytes =
                    klipy::fetchBytes (still, shouldCancel, klipy::maxThumbnailBytes, closing.get());
                if (!bytes.isEmpty())
                    stillImage = decodeStill (bytes);
            }
            juce::MessageManager::callAsync (
                [safe, safeTile, closing, generation, frames = std::move (frames), stillImage]() mutable
                {
                    // The tile has its own safe pointer, as it can go while the window stays. A
                    // mere "load more" does not change tileGeneration, so such previews still
                    // arrive.
                    if (closing->isSet() || safe == nullptr || safeTile == nullptr ||
                        safe->tileGeneration != generation)
                        return;
                    safeTile->setThumbnail (std::move (frames), stillImage);
                });
        });
}

void KlipyGifBrowser::timerCallback()
{
    for (auto* tile : tiles)
        tile->advanceAnimation();
}

//==============================================================================
// Layout and painting

void KlipyGifBrowser::resized()
{
    // Cuts the area from the edges inwards, so the order of the calls is the layout. At 720 by 560
    // the search button gets 96 pixels on the right, the logo slot 150 and the search box the
    // remaining 428; the viewport is 488 high, or 448 with the "load more" strip.
    auto area = getLocalBounds().reduced (margin);
    auto top = area.removeFromTop (juce::jmin (topRowHeight, area.getHeight()));
    searchButton.setBounds (top.removeFromRight (searchButtonWidth));
    top.removeFromRight (gapAfterButton);
    const auto slot = top.removeFromRight (logoSlotWidth);
    logoBounds = slot.reduced (0, logoInset);
    top.removeFromRight (gapAfterLogo);
    searchBox.setBounds (top);
    area.removeFromTop (gapBelowTopRow);

    if (moreButton.isVisible())
    {
        const auto strip = area.removeFromBottom (moreStripHeight);
        moreButton.setBounds (strip.withSizeKeepingCentre (moreButtonWidth, moreButtonHeight));
        area.removeFromBottom (moreStripGap);
    }
    viewport.setBounds (area);
    statusLabel.setBounds (area);
    layoutTiles();
}

// Fills the width with equal columns and sets the grid's height, from which the viewport derives
// its scrolling range.
void KlipyGifBrowser::layoutTiles()
{
    // The scroll bar's thickness is always taken off, so the columns do not change when the bar
    // appears.
    const int W = juce::jmax (tileStep, viewport.getWidth() - viewport.getScrollBarThickness());
    const int columns = juce::jmax (1, (W + tileGap) / tileStep);
    // With W at 692 there are 4 columns of 167 with 3 gaps of 8, which is 692 again. The division
    // rounds down, so a few pixels may stay free on the right, but a tile is at least 150 wide.
    const int tileW = (W - columns * tileGap + tileGap) / columns;
    for (int i = 0; i < tiles.size(); ++i)
        tiles[i]->setBounds ((i % columns) * (tileW + tileGap), (i / columns) * (tileW + 4 + tileGap), tileW,
                             tileW + 4);
    // Rounds up, so 5 tiles in 4 columns make 2 rows. Without tiles there are 0 rows and the grid
    // takes the viewport's height.
    const int rows = (tiles.size() + columns - 1) / columns;
    grid.setSize (W, juce::jmax (viewport.getHeight(), rows * (tileW + 4 + tileGap) - tileGap));
}

void KlipyGifBrowser::paint (juce::Graphics& g)
{
    g.fillAll (theme::colour (theme::backgroundPanel));
    // The logo may be null if its data could not be decoded; the window then simply stays without
    // it.
    if (logo.isValid() && !logoBounds.isEmpty())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logo, logoBounds.getX(), logoBounds.getY(), logoBounds.getWidth(),
                           logoBounds.getHeight(),
                           juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
    }
}

void KlipyGifBrowser::mouseUp (const juce::MouseEvent& e)
{
    // Reacts to a plain click inside the logo's rectangle, including the part that the
    // right-aligned picture leaves free.
    if (e.eventComponent != this || e.mouseWasDraggedSinceMouseDown() ||
        !logoBounds.contains (e.getPosition()))
        return;
    // The system's opener, without a shell in between and with nothing of this program.
    kelvo::childspawn::launchDetached ({ "xdg-open", klipy::homePage });
}
