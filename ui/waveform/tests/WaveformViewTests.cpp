/*
 * Drives WaveformView with made-up mouse events and direct timerCallback and paint calls over an
 * offline deck, then checks pixels, published deck values and the view's counters. ViewTest owns
 * the deck, the profile and the current view; a typical test loads a ramp track with a known
 * waveform, places the deck and probes the painted image. The deck is moved either by writing to
 * deck.published, as the audio thread would, or by queued commands, which need offline.render() to
 * take effect. Theme and waveform settings are global, so the fixture's destructor puts them back.
 */
#include "ui/waveform/WaveformView.h"

#include "audio/tests/DeckTestTools.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "ui/waveform/tests/WaveformTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using wavetest::isBackground;
using wavetest::makeWaveform;
using wavetest::near;

// A view of 404 x 104 pixels has its waveform area at (2, 2) with 400 x 100 pixels.
constexpr int viewWidth = 404, viewHeight = 104;
constexpr int areaX = 2, areaY = 2;
constexpr int lineRow = areaY + 10; // above the waveform bars of the probes
constexpr int waveRow = areaY + 40; // inside a full-level bar
// A seek lands on the deck's playable length, a few samples short of the track's.
constexpr double seekTolerance = 1e-3;

// Channels are either 0 or 255 and the four colours light different sets of them, so a line
// blended over two pixels can still be told apart by which channels are bright.
const juce::Colour barLineColour{ 0xffff0000u }, beatLineColour{ 0xff00ff00u };
const juce::Colour playheadColour{ 0xffff00ffu }, cueColour{ 0xff00ffffu };

// Fixture with one offline deck, one profile and at most one current view. The constructor makes
// the drawing plain, so that a probed pixel holds a single known colour.
struct ViewTest : ::testing::Test
{
    ViewTest()
    {
        // Black backgrounds let isBackground stand for nothing drawn here, and the transparent
        // glow keeps the pixels beside the playhead free for line probes.
        theme::set (theme::backgroundPrimary, juce::Colours::black);
        theme::set (theme::waveBackground, juce::Colours::black);
        theme::set (theme::wavePlayhead, playheadColour);
        theme::set (theme::wavePlayheadGlow, juce::Colours::transparentBlack);
        profile.lineColour[0] = barLineColour.getARGB();
        profile.lineColour[1] = beatLineColour.getARGB();
        for (size_t k = 0; k < 3; ++k)
        {
            // One opaque pixel: a thinner or fainter line could fall below the threshold of 100 in
            // lineNear.
            profile.lineThickness[k] = 1.0;
            profile.lineOpacity[k] = 1.0;
        }
        profile.showBarNumbers = false;
        // The tests work out the window as position minus half a span, which holds only with the
        // playhead in the middle.
        profile.playheadCentered = true;
    }

    ~ViewTest() override
    {
        // Destroyed first, so the fixture's view is gone while the theme and the shared settings
        // change back.
        view.reset();
        themeBefore.apply();
        settings::stripWindowSeconds = settings::stripWindowSecondsMax;
        stripFullTrack = false;
        settings::waveBrakeStrength = settings::builtin::waveBrakeStrength;
        settings::waveClickMode = settings::builtin::waveClickMode;
    }

    WaveformView& makeView (WaveformView::Mode mode, bool ownSpan = true, int width = viewWidth)
    {
        // Replaces the view of an earlier call, so a reference that call returned is dangling from
        // here on.
        view = std::make_unique<WaveformView> (deck, formats, thumbnails, juce::Colours::white, (int)mode,
                                               profile);
        view->setOwnSpan (ownSpan);
        view->setSize (width, viewHeight);
        // On the desktop and visible, because a view that is not shown does not look at its deck
        // in timerCallback.
        view->addToDesktop (0);
        view->setVisible (true);
        view->timerCallback(); // takes over the deck's track and waveform
        return *view;
    }

    void load (double seconds, std::shared_ptr<const WaveformData> waveform, double bpm = 0.0,
               double firstBeat = 0.0, double firstDownbeat = -1.0, bool play = false)
    {
        // The waveform is attached before the deck gets the track, so the first refresh of a view
        // finds both together. A first downbeat of -1 means that none is known.
        auto track = kelvotest::makeRampTrack (seconds, bpm, firstBeat, firstDownbeat);
        track->waveform = std::move (waveform);
        if (play)
            offline.loadAndPlay (track);
        else
        {
            // Installing is taken up by the audio side, so one block is rendered before the deck's
            // published values are used.
            deck.installTrack (track);
            offline.render();
        }
    }

    // A still deck at a position, as the audio thread would publish it.
    void placeAt (double seconds)
    {
        // Changes only what the deck shows, not its play position; tests that go on to render
        // blocks and compare positions use seekTo.
        deck.published.position.show (seconds);
        deck.published.rate.show (0.0);
    }

    // Seeks through the deck's queue and renders one block; returns the position published then.
    double seekTo (double seconds)
    {
        // The deck takes a fraction of its playable length: 10 s of a 20 s track is about 0.5.
        // Callers compare with the returned position rather than the one asked for, as the two may
        // differ by a few samples.
        deck.seekNormalised (seconds / deck.published.duration.load());
        offline.render();
        return deck.published.position.load();
    }

    juce::Image paint (WaveformView& v)
    {
        // Calls the view's paint directly, so the picture neither waits for the window system nor
        // includes child components.
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        v.paint (g);
        return image;
    }

    // Builds an event in the view's own coordinates. Without a press point the event counts as a
    // click at x, y; with a different one it counts as dragged. It names the fixture's view as its
    // component even when it is handed to another view, as freshPaint does.
    juce::MouseEvent mouse (float x, float y,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            juce::Point<float> down = { -1.0f, -1.0f })
    {
        // A negative x stands for no press point given, so a press left of the view cannot be
        // expressed.
        if (down.x < 0.0f)
            down = { x, y };
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(),
                                 view.get(), now, down, now, 1, down != juce::Point<float> (x, y));
    }

    // Declared first and so captured before the constructor's body changes the theme.
    ThemeManager::Snapshot themeBefore;
    waveprofile::Profile profile{ "test.", true, true };
    kelvotest::OfflineDeck offline;
    // Refers into offline, so it has to stay declared after it. The view comes last and would be
    // destroyed before the deck, formats and thumbnails handed to it.
    Deck& deck = offline.deck;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache thumbnails{ 4 };
    std::unique_ptr<WaveformView> view;
};

// A line of the colour within one pixel of x (an antialiased line may straddle two pixels).
bool lineNear (const juce::Image& image, int x, int y, juce::Colour colour)
{
    // A pixel matches when each channel is on the same side as in the wanted colour: (200, 0, 0)
    // passes for red, (200, 200, 0) does not. Pixels outside the image read as transparent black,
    // so x may lie at the edge.
    for (int dx = -1; dx <= 1; ++dx)
    {
        const auto c = image.getPixelAt (x + dx, y);
        const bool red = colour.getRed() > 128, green = colour.getGreen() > 128,
                   blue = colour.getBlue() > 128;
        if ((c.getRed() > 100) == red && (c.getGreen() > 100) == green && (c.getBlue() > 100) == blue &&
            std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) > 100)
            return true;
    }
    return false;
}

int expectedX (double t, double start, double pixelsPerSecond)
{
    // For t = 18 s in a window from 16 s at 50 pixels per second this gives 2 + 100 = 102.
    return areaX + (int)std::round ((t - start) * pixelsPerSecond);
}

TEST_F (ViewTest, PlayheadBeatsBarsAndCuesLandOnTheirPixelsAtEveryZoomAndTempo)
{
    struct Case
    {
        double span, bpm, firstBeat, position;
    };
    // The spans are ones the wheel can reach from 8 s: two steps in give 6.4 and 5.12, two steps
    // out 10 and 12.5. Seven steps out would pass 32 and stop there.
    for (const auto& c : { Case{ 8.0, 120.0, 0.1, 10.0 }, Case{ 5.12, 128.0, 0.25, 30.0 },
                           Case{ 12.5, 174.0, 0.05, 5.3 }, Case{ 32.0, 90.0, 0.4, 40.0 } })
    {
        SCOPED_TRACE (juce::String (c.span) + " s, " + juce::String (c.bpm) + " BPM");
        load (60.0, makeWaveform (60.0, {}), c.bpm, c.firstBeat, c.firstBeat);
        placeAt (c.position);
        // The window begins half a span before the playhead: 10 s and a span of 8 s give 6 s, at
        // 50 pixels per second and 0.5 s per beat. The cue below then falls on beat 25.5, at 12.85
        // s.
        const double start = c.position - 0.5 * c.span, pps = 400.0 / c.span, beat = 60.0 / c.bpm;
        // A hot cue half-way between two beats, right of the playhead.
        const double hotCue =
            c.firstBeat + (std::round ((c.position + 0.3 * c.span - c.firstBeat) / beat) + 0.5) * beat;
        // -1 s lies left of the window in all four cases, the earliest of which starts at -0.95 s,
        // so no main cue can be taken for the hot cue.
        deck.published.mainCue.show (-1.0);
        deck.published.hotCues[0].show (hotCue);
        deck.published.hotCueColours[0] = cueColour.getARGB();

        auto& v = makeView (WaveformView::Mode::Zoomed);
        // Only one of the two loops runs, depending on whether the span is above or below the
        // default. The 1e-9 keeps rounding from adding a step once the span is reached.
        for (double s = WaveformView::defaultOwnSpanSeconds; s < c.span - 1e-9;
             s *= WaveformView::zoomOutFactor)
            v.mouseWheelMove (mouse (10, 10), juce::MouseWheelDetails{ 0.0f, -1.0f, false, false, false });
        for (double s = WaveformView::defaultOwnSpanSeconds; s > c.span + 1e-9;
             s *= WaveformView::zoomInFactor)
            v.mouseWheelMove (mouse (10, 10), juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
        ASSERT_NEAR (v.getOwnSpanSeconds(), c.span, 1e-9);

        for (const bool cached : { true, false })
        {
            SCOPED_TRACE (cached ? "cached image" : "direct");
            // Both ways of drawing have to put the lines on the same pixels.
            v.setImageCacheEnabled (cached);
            const auto image = paint (v);

            EXPECT_EQ (image.getPixelAt (areaX + 200, lineRow), playheadColour);
            EXPECT_EQ (image.getPixelAt (areaX + 201, lineRow), playheadColour);

            int beats = 0;
            // Index of the first beat at or after the left edge; the loop starts at 0 at the
            // earliest, so nothing is expected before the first beat.
            const auto first = (long long)std::ceil ((start - c.firstBeat) / beat);
            for (auto i = std::max (0LL, first); c.firstBeat + (double)i * beat <= start + c.span; ++i)
            {
                const double u = c.firstBeat + (double)i * beat;
                const int x = expectedX (u, start, pps);
                // Beats hidden by the playhead, within four pixels of the cue, or at the right
                // edge are not probed, as another line or the border may cover them.
                if (std::abs (x - (areaX + 200)) <= 2 || std::abs (u - hotCue) * pps < 4.0 || x > 400)
                    continue;
                ++beats;
                // Counting from the first beat works for the bars because load was given the same
                // time as the first downbeat.
                EXPECT_TRUE (lineNear (image, x, areaY + 50, i % 4 == 0 ? barLineColour : beatLineColour))
                    << "beat " << i << " at x " << x;
                // The waveform is silent, so a lit pixel midway between two beats could only come
                // from a line that does not belong there.
                const int between = expectedX (u + 0.5 * beat, start, pps);
                if (std::abs (between - (areaX + 200)) > 2 && std::abs (u + 0.5 * beat - hotCue) * pps > 4.0)
                {
                    EXPECT_TRUE (isBackground (image.getPixelAt (between, areaY + 50)))
                        << "between beats at " << between;
                }
            }
            // Guards against a pass in which the conditions above skipped nearly all beats.
            EXPECT_GT (beats, 4);

            // The cue's position may fall between two pixels, so either neighbour may carry the
            // line.
            const int cueX = expectedX (hotCue, start, pps);
            EXPECT_TRUE (near (image.getPixelAt (cueX, areaY + 50), cueColour) ||
                         near (image.getPixelAt (cueX + 1, areaY + 50), cueColour));
            EXPECT_TRUE (near (image.getPixelAt (cueX + 4, areaY + 12), cueColour))
                << "the tag right of the line";
        }
    }
}

TEST_F (ViewTest, BeatsCloserThanFivePixelsAreThinnedToBarsAndTheOverrideGivesBars)
{
    // 54 pixels wide: a 50-pixel area over 8 s; a beat at 128 BPM is 2.9 pixels.
    load (60.0, makeWaveform (60.0, {}), 128.0, 0.0, 0.0);
    placeAt (20.0);
    auto& v = makeView (WaveformView::Mode::Zoomed, true, 54);
    const auto image = paint (v);
    // The centred playhead at 20 s puts the window at 16..24 s, with 6.25 pixels per second. Bars
    // are 1.875 s or 11.7 pixels apart, far enough to stay.
    const double beat = 60.0 / 128.0, pps = 50.0 / 8.0, start = 16.0;
    int bars = 0;
    for (int i = (int)std::ceil (start / beat); i * beat <= start + 8.0; ++i)
    {
        const int x = expectedX (i * beat, start, pps);
        // Beats 36, 40, 44 and 48 are the bars in the window, at x 7, 19, 31 and 43; the playhead
        // at 27 hides none of them, and three have to be found.
        if (i % 4 == 0 && std::abs (x - (areaX + 25)) > 2)
            bars += lineNear (image, x, areaY + 50, barLineColour) ? 1 : 0;
    }
    EXPECT_GE (bars, 3);
    for (int x = areaX; x < areaX + 50; ++x)
        EXPECT_FALSE (near (image.getPixelAt (x, areaY + 50), beatLineColour)) << "no beat lines at " << x;

    // Without a downbeat there are no bars unless the strip's override names the beat.
    deck.setBeatgrid (120.0, 0.0, -1.0, -1.0);
    // At 400 pixels over 8 s the beats of 120 BPM are 25 pixels apart, so none are thinned out.
    v.setSize (viewWidth, viewHeight);
    const auto plain = paint (v);
    EXPECT_TRUE (lineNear (plain, expectedX (18.0, 16.0, 50.0), areaY + 50, beatLineColour));
    // Beats whose index leaves 1 when divided by 4 become bars: 18.5 s is beat 37 and turns into a
    // bar line, 18.0 s is beat 36 and stays a beat line.
    v.setBarPhaseOverride (1);
    const auto withBars = paint (v);
    EXPECT_TRUE (lineNear (withBars, expectedX (18.5, 16.0, 50.0), areaY + 50, barLineColour));
    EXPECT_TRUE (lineNear (withBars, expectedX (18.0, 16.0, 50.0), areaY + 50, beatLineColour));
}

TEST_F (ViewTest, OverviewShowsCueFlagsAndDarkensThePlayedPart)
{
    // One even level over the whole track, so a difference in brightness between the halves can
    // come only from the played part.
    load (20.0, makeWaveform (20.0, { { 0.0, 20.0, 100 } }), 120.0, 0.0, 0.0);
    placeAt (10.0);
    deck.published.hotCues[2].show (5.0);
    deck.published.hotCueColours[2] = cueColour.getARGB();
    deck.published.mainCue.show (15.0);
    deck.published.mainCueColour = 0xffffff00u;
    auto& v = makeView (WaveformView::Mode::Overview);
    const auto image = paint (v);

    // 20 s over 400 pixels make 20 pixels per second, which puts the hot cue at 100 and the main
    // cue at 300. The probes four pixels beside them must be dark, so down here only a narrow line
    // is drawn.
    const int below = areaY + 90; // under the bars, clear of the tags
    EXPECT_GT (image.getPixelAt (areaX + 100, below).getGreen(), 150);
    EXPECT_GT (image.getPixelAt (areaX + 100, below).getBlue(), 150);
    EXPECT_TRUE (isBackground (image.getPixelAt (areaX + 104, below)));
    EXPECT_GT (image.getPixelAt (areaX + 300, below).getRed(), 150);
    EXPECT_LT (image.getPixelAt (areaX + 300, below).getBlue(), 60);
    EXPECT_TRUE (isBackground (image.getPixelAt (areaX + 296, below)));
    // No beat grid in the overview; the played half is darker than the rest.
    EXPECT_LT (image.getPixelAt (areaX + 150, areaY + 50).getBrightness(),
               image.getPixelAt (areaX + 250, areaY + 50).getBrightness() * 0.7f);
}

TEST_F (ViewTest, CachedImageMatchesAFreshPaintAfterZoomResizeAndNewTrack)
{
    struct Content
    {
        double bpm, firstBeat, peakOffset; // peaks over 0.4 s of every second from the offset
    };
    auto peaksOf = [] (const Content& c)
    {
        auto data = makeWaveform (60.0, {});
        for (int k = 0; k < 60; ++k)
            for (int i = 0; i < 4; ++i)
            {
                // Offset 0.3 in second 3 fills columns 33..36. The last second with offset 0.55
                // starts at column 596 at most and so ends within the 600 columns; a much larger
                // offset would write past the end.
                const auto col = (size_t)std::lround ((k + c.peakOffset) * 10.0) + (size_t)i;
                data->overviewPeak[col] = 255;
                data->overviewLow[col] = data->overviewMid[col] = data->overviewHigh[col] = 85;
            }
        return data;
    };
    // Probes in a painted view: peak centres hold bars, the silence between them does not, and
    // every beat sits on its line.
    auto check = [&] (WaveformView& v, const Content& c, const char* what)
    {
        SCOPED_TRACE (what);
        const auto image = paint (v);
        // The window is asked from the view itself, so the same probes fit after any zoom, resize
        // or new track.
        const auto w = v.visibleWindow();
        const double pps = (v.getWidth() - 4) / (w.end - w.start);
        const int playheadX = areaX + (v.getWidth() - 4) / 2;
        const double beat = 60.0 / c.bpm;
        // Kept so that a silence probe landing within two pixels of a beat line can be skipped;
        // the line would light it up.
        std::vector<int> beatXs;
        for (auto i = (long long)std::ceil ((w.start - c.firstBeat) / beat); c.firstBeat + i * beat < w.end;
             ++i)
            beatXs.push_back (expectedX (c.firstBeat + i * beat, w.start, pps));
        auto nearBeat = [&] (int x)
        { return std::any_of (beatXs.begin(), beatXs.end(), [x] (int b) { return std::abs (b - x) <= 2; }); };
        for (int k = (int)std::ceil (w.start); k + 1 < w.end; ++k)
        {
            // A peak lasts from the offset to 0.4 s after it, so its middle is at 0.2 and the
            // middle of the silence up to the next peak at 0.7.
            const int peak = expectedX (k + c.peakOffset + 0.2, w.start, pps);
            const int silence = expectedX (k + c.peakOffset + 0.7, w.start, pps);
            if (std::abs (peak - playheadX) > 3)
            {
                EXPECT_FALSE (isBackground (image.getPixelAt (peak, waveRow))) << "bar at " << peak;
            }
            if (std::abs (silence - playheadX) > 3 && !nearBeat (silence))
            {
                EXPECT_TRUE (isBackground (image.getPixelAt (silence, waveRow))) << "silence at " << silence;
            }
        }
        for (auto i = (long long)std::ceil ((w.start - c.firstBeat) / beat); c.firstBeat + i * beat < w.end;
             ++i)
        {
            const int x = expectedX (c.firstBeat + i * beat, w.start, pps);
            if (std::abs (x - playheadX) > 3)
            {
                EXPECT_TRUE (lineNear (image, x, lineRow, i % 4 == 0 ? barLineColour : beatLineColour))
                    << "beat at " << x;
            }
        }
    };
    // A view built now, zoomed by the same wheel steps: its first paint renders a new image.
    int zoomSteps = 0;
    auto freshPaint = [&] (const Content& c, const char* what)
    {
        // A second view on the same deck, with no image from before, so its picture is the
        // reference for what the long-lived view should show.
        WaveformView fresh (deck, formats, thumbnails, juce::Colours::white, (int)WaveformView::Mode::Zoomed,
                            profile);
        fresh.setOwnSpan (true);
        fresh.setSize (view->getWidth(), view->getHeight());
        fresh.addToDesktop (0);
        fresh.setVisible (true);
        fresh.timerCallback();
        // zoomSteps has to grow with each wheel step given to the long-lived view, or the two
        // spans differ and the comparison means nothing.
        for (int i = 0; i < zoomSteps; ++i)
            fresh.mouseWheelMove (mouse (10, 10), juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
        check (fresh, c, what);
        return paint (fresh);
    };
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        // Exact equality without tolerance, so it is used only where both views have rendered
        // their image at the same scale.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    const Content first{ 120.0, 0.25, 0.3 };
    load (60.0, peaksOf (first), first.bpm, first.firstBeat, first.firstBeat);
    placeAt (20.0);
    auto& v = makeView (WaveformView::Mode::Zoomed);
    check (v, first, "first paint");
    const int renders = v.getCacheRenderCount();
    EXPECT_EQ (renders, 1);

    placeAt (21.0); // scrolling within the image reuses it
    check (v, first, "scrolled");
    EXPECT_EQ (v.getCacheRenderCount(), renders);

    // One step in keeps the image (scaled); the second leaves the 25 % band and renders anew.
    v.mouseWheelMove (mouse (10, 10), juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
    // The image was made for 8 s. At 6.4 s it is stretched by 1.25, still inside the band; at 5.12
    // s the factor would be 1.56.
    ++zoomSteps;
    check (v, first, "zoomed in");
    // Probes only, no pixel comparison: the long-lived view shows a scaled image here, the fresh
    // one an image rendered for this zoom.
    freshPaint (first, "fresh, zoomed in");
    EXPECT_EQ (v.getCacheRenderCount(), renders);
    v.mouseWheelMove (mouse (10, 10), juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
    ++zoomSteps;
    check (v, first, "zoomed in twice");
    EXPECT_TRUE (samePixels (paint (v), freshPaint (first, "fresh, zoomed in twice")));

    v.setSize (604, viewHeight);
    check (v, first, "resized");
    EXPECT_TRUE (samePixels (paint (v), freshPaint (first, "fresh, resized")));
    // Only compared with a fresh view, since the probe rows in check are chosen for the full
    // height of 104.
    v.setSize (604, 64);
    EXPECT_TRUE (samePixels (paint (v), freshPaint (first, "fresh, lower")));
    v.setSize (viewWidth, viewHeight);

    const Content second{ 100.0, 0.1, 0.55 };
    load (60.0, peaksOf (second), second.bpm, second.firstBeat, second.firstBeat);
    deck.setBeatgrid (second.bpm, second.firstBeat, second.firstBeat, second.firstBeat);
    placeAt (33.3);
    // The view learns of the new track in its refresh, so painting before this would still go by
    // the old one.
    v.timerCallback();
    check (v, second, "new track");
    EXPECT_TRUE (samePixels (paint (v), freshPaint (second, "fresh, new track")));

    // The same pixels without the cache.
    v.setImageCacheEnabled (false);
    check (v, second, "direct");

    // Switching the cache on again, painting and then changing the tempo may cost one render of
    // the image altogether.
    const int before = v.getCacheRenderCount();
    v.setImageCacheEnabled (true);
    paint (v);
    deck.setBeatgrid (101.0, 0.1, 0.1, 0.1); // only the tempo changes
    check (v, Content{ 101.0, 0.1, 0.55 }, "new tempo");
    EXPECT_EQ (v.getCacheRenderCount(), before + 1);
}

TEST_F (ViewTest, ClicksSeekTheDeckToTheTimeUnderTheMouse)
{
    load (20.0, makeWaveform (20.0, { { 0.0, 20.0, 100 } }));

    // Overview: x 102 of a 400-pixel area is a quarter of the track.
    auto& overview = makeView (WaveformView::Mode::Overview);
    overview.mouseDown (mouse (102, 50));
    overview.mouseUp (mouse (102, 50));
    offline.render();
    EXPECT_NEAR (deck.published.position.load(), 5.0, seekTolerance);
    // Dragging in the overview seeks on every move.
    overview.mouseDrag (mouse (302, 50, juce::ModifierKeys::leftButtonModifier, { 102, 50 }));
    offline.render();
    EXPECT_NEAR (deck.published.position.load(), 15.0, seekTolerance);

    // A zoomed view showing the whole track (shared span 32 s > 20 s) seeks as well.
    auto& whole = makeView (WaveformView::Mode::Zoomed, false);
    ASSERT_TRUE (whole.visibleWindow().fullTrack);
    whole.mouseDown (mouse (302, 50));
    whole.mouseUp (mouse (302, 50));
    offline.render();
    EXPECT_NEAR (deck.published.position.load(), 15.0, seekTolerance);

    // A stopped deck's zoomed view does not jump on a click; dragging scrubs, 8 s over 400 pixels.
    const double position = seekTo (10.0);
    // The window is 6..14 s at 50 pixels per second, so the drag of 40 pixels below is worth 0.8
    // s.
    auto& zoomed = makeView (WaveformView::Mode::Zoomed);
    zoomed.mouseDown (mouse (100, 50));
    offline.render();
    EXPECT_EQ (deck.published.position.load(), position);
    zoomed.mouseDrag (mouse (140, 50, juce::ModifierKeys::leftButtonModifier, { 100, 50 }));
    offline.render();
    EXPECT_NEAR (deck.published.position.load(), position - 0.8, seekTolerance)
        << "dragging right goes back in time";
    zoomed.mouseUp (mouse (140, 50));
    // Released: a drag without a press on this view seeks to the time under the mouse.
    const auto window = zoomed.visibleWindow();
    zoomed.mouseDrag (mouse (202, 50, juce::ModifierKeys::leftButtonModifier, { 140, 50 }));
    offline.render();
    EXPECT_NEAR (deck.published.position.load(), window.start + 0.5 * (window.end - window.start),
                 seekTolerance);
}

TEST_F (ViewTest, ClicksOnAPlayingZoomedDeckBendItAndTheRightButtonHoldsIt)
{
    struct Case
    {
        int strength;
        double left, right;
    };
    // Strengths 0, 2 and 3 bend the speed by 2, 10 and 20 percent, faster for a press on the left
    // and slower on the right.
    for (const auto& c : { Case{ 0, 1.02, 0.98 }, Case{ 2, 1.1, 0.9 }, Case{ 3, 1.2, 0.8 } })
    {
        SCOPED_TRACE (c.strength);
        settings::waveBrakeStrength = c.strength;
        load (30.0, makeWaveform (30.0, { { 0.0, 30.0, 100 } }), 0.0, 0.0, -1.0, true);
        auto& v = makeView (WaveformView::Mode::Zoomed);
        for (const bool left : { true, false })
        {
            // The playhead is at about x 202, so the two presses fall on either side of it.
            const float x = left ? 100.0f : 300.0f;
            v.mouseDown (mouse (x, 50));
            EXPECT_TRUE (v.isBendActive());
            const double before = offline.positionSamples();
            offline.render();
            offline.render();
            EXPECT_NEAR (deck.published.nudgeFactor.load(), left ? c.left : c.right, 1e-9);
            // Two blocks at factor 1.1 move the deck by 2.2 block lengths, which shows that the
            // bend reaches the audio and not just the published factor.
            EXPECT_NEAR (offline.positionSamples() - before, 2 * offline.block * (left ? c.left : c.right),
                         1.0);
            v.mouseUp (mouse (x, 50));
            EXPECT_FALSE (v.isBendActive());
            // The published factor returns to 1 with a block rendered after the release.
            offline.render();
            EXPECT_NEAR (deck.published.nudgeFactor.load(), 1.0, 1e-9);
        }
    }

    // Click mode 1: a click on the playing deck does nothing.
    settings::waveClickMode = 1;
    // Still the view of the last strength, whose deck goes on playing.
    view->mouseDown (mouse (300, 50));
    EXPECT_FALSE (view->isBendActive());
    view->mouseUp (mouse (300, 50));
    settings::waveClickMode = 0;

    // Hold: the deck stays where it was until the release, then plays on.
    view->mouseDown (mouse (300, 50, juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (view->isHoldActive());
    // Read before the next block, so even the first of the eight blocks must not move the deck by
    // more than a sample.
    const double held = offline.positionSamples();
    for (int i = 0; i < 8; ++i)
        offline.render();
    EXPECT_NEAR (offline.positionSamples(), held, 1.0);
    // Holding is not pausing: the deck counts as playing all the while, which is why it can run on
    // right after the release.
    EXPECT_EQ (deck.getState(), Deck::State::Playing);
    view->mouseDrag (mouse (350, 50, juce::ModifierKeys::rightButtonModifier, { 300, 50 })); // ignored
    view->mouseUp (mouse (300, 50));
    EXPECT_FALSE (view->isHoldActive());
    offline.render();
    // Exactly one block past the held position: neither the drag nor the time spent holding has
    // shifted the deck.
    EXPECT_NEAR (offline.positionSamples(), held + offline.block, 1.0);

    // On a stopped deck the right button does nothing.
    deck.togglePlay();
    offline.render();
    view->mouseDown (mouse (300, 50, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (view->isHoldActive());
    EXPECT_FALSE (deck.controls.jogTouch.load());
}

TEST_F (ViewTest, GridDragMovesTheDecksGridAndTheSavedGridIsTheUsers)
{
    librarytest::ServiceFixture library;
    library.open();
    const auto file = kelvotest::freshFolder ("grid").getChildFile ("track.wav");
    juce::int64 id = 0;
    // Database work runs on the library's own thread with a connection opened there; id is filled
    // in before the check that follows.
    library.onLibraryThread (
        [&]
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (library.databaseFile), juce::String());
            id = db.insertOrFindTrack (file.getFullPathName());
        });
    ASSERT_GT (id, 0);

    auto track = kelvotest::makeRampTrack (60.0, 120.0, 0.1, 1.1);
    // Ties the deck's track to the database row to which the grid is saved further down.
    track->trackId = id;
    track->waveform = makeWaveform (60.0, {});
    deck.installTrack (track);
    offline.render();
    deck.setBeatgrid (120.0, 0.1, 1.1, 1.1);
    const double position = seekTo (10.0);
    auto& v = makeView (WaveformView::Mode::Zoomed);
    v.setGridEditMode (true);
    ASSERT_TRUE (v.isGridEditing());

    // 20 pixels right at 8 s over 400 pixels: the grid follows the mouse by 0.4 s; the downbeat
    // stays on the new grid, within half a beat of where it was.
    v.mouseDown (mouse (100, 50));
    v.mouseDrag (mouse (120, 50, juce::ModifierKeys::leftButtonModifier, { 100, 50 }));
    v.mouseUp (mouse (120, 50));
    EXPECT_NEAR (deck.published.firstBeat.load(), 0.5, 1e-9);
    // Moving the downbeat along to 1.5 would put it 0.4 s from its old place. The nearest line of
    // the new grid, 0.5 s apart, is 1.0, only 0.1 s from 1.1.
    const double downbeat = deck.published.firstDownbeat.load();
    EXPECT_NEAR (std::fmod (downbeat - 0.5, 0.5), 0.0, 1e-9);
    EXPECT_LE (std::abs (downbeat - 1.1), 0.25);
    EXPECT_NEAR (deck.published.bpm.load(), 120.0, 1e-9);
    offline.render();
    EXPECT_EQ (deck.published.position.load(), position) << "grid editing never seeks";

    // Shift: eight pixels up raise the tempo by two steps, 0.01 BPM each or 0.1 with Ctrl.
    const auto shift =
        juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    v.mouseDown (mouse (100, 50, shift));
    v.mouseDrag (mouse (100, 42, shift, { 100, 50 }));
    EXPECT_NEAR (deck.published.bpm.load(), 120.02, 1e-9);
    // The tempo is worked out from the one at the press, not from the last drag: 120 + 2 * 0.1 =
    // 120.2, where adding to 120.02 would give 120.22.
    v.mouseDrag (mouse (100, 42, shift.withFlags (juce::ModifierKeys::ctrlModifier), { 100, 50 }));
    EXPECT_NEAR (deck.published.bpm.load(), 120.2, 1e-9);
    v.mouseUp (mouse (100, 42));
    EXPECT_NEAR (deck.published.firstBeat.load(), 0.5, 1e-9);
    // One wheel step down takes 0.01 BPM off, so 120.2 becomes 120.19, the value that is saved
    // below.
    v.mouseWheelMove (mouse (100, 50), juce::MouseWheelDetails{ 0.0f, -1.0f, false, false, false });
    EXPECT_NEAR (deck.published.bpm.load(), 120.19, 1e-9);
    EXPECT_NEAR (v.getOwnSpanSeconds(), WaveformView::defaultOwnSpanSeconds, 1e-12)
        << "no zoom while editing";

    // The panel saves the grid when editing ends; it is stored as the user's and an analysis
    // that finishes later keeps it.
    int changes = 0;
    // The change notice arrives through the message loop, so the count is waited for before the
    // database is read.
    library.service->onLibraryChanged = [&] { ++changes; };
    library.service->saveBeatgrid (id, deck.published.bpm.load(), deck.published.firstBeat.load(),
                                   deck.published.firstDownbeat.load(), deck.published.barOrigin.load());
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return changes == 1; }, librarytest::waitMs));
    TrackAnalysisSnapshot stored, afterAnalysis;
    library.onLibraryThread (
        [&]
        {
            LibraryDatabase db;
            ASSERT_EQ (db.open (library.databaseFile), juce::String());
            stored = db.getTrackAnalysisSnapshot (id);
            // An analysis with another tempo, 128 BPM, written after the user's grid: the second
            // snapshot must still hold 120.19.
            db.storeAnalysis (id, 128.0, 0.0, {}, "8A", 0.9, 0.0, 0.9, 27, -1.0, 0, AnalysisStructures(),
                              LibraryDatabase::analysisResultWrite, 0.0);
            afterAnalysis = db.getTrackAnalysisSnapshot (id);
        });
    EXPECT_TRUE (stored.userGrid);
    EXPECT_NEAR (stored.bpm, 120.19, 1e-9);
    EXPECT_NEAR (stored.firstBeat, 0.5, 1e-9);
    EXPECT_NEAR (afterAnalysis.bpm, 120.19, 1e-9);
    EXPECT_TRUE (afterAnalysis.userGrid);
}

TEST (WaveformWindow, WindowZoomAndGridSteps)
{
    struct WindowCase
    {
        double span, playhead, duration;
        bool full;
        double zoom, anchor, start, end;
        bool fullTrack;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // The rows cover a window reaching before the track's start, zooms of 0, -2, NaN and infinity
    // that all count as 1, and anchors of 0 and 1 held to 0.05 and 0.95. The whole track is shown
    // when the span exceeds it or on request, but not with a duration of 0.
    for (const auto& c : { WindowCase{ 8, 0, 100, false, 1, 0.5, -4, 4, false },
                           WindowCase{ 8, 10, 100, false, 0, 0.5, 6, 14, false },
                           WindowCase{ 8, 10, 100, false, -2, 0.5, 6, 14, false },
                           WindowCase{ 8, 10, 100, false, nan, 0.5, 6, 14, false },
                           WindowCase{ 8, 10, 100, false, inf, 0.5, 6, 14, false },
                           WindowCase{ 8, 10, 100, false, 2, 0.25, 6, 22, false },
                           WindowCase{ 8, 10, 100, false, 1, 0.0, 9.6, 17.6, false },
                           WindowCase{ 8, 10, 100, false, 1, 1.0, 2.4, 10.4, false },
                           WindowCase{ 32, 10, 20, false, 1, 0.5, 0, 20, true },
                           WindowCase{ 8, 10, 100, true, 1, 0.5, 0, 100, true },
                           WindowCase{ 8, 10, 0, true, 1, 0.5, 6, 14, false } })
    {
        // Zoom multiplies the span and the anchor places the playhead in it: 8 s times 2 is 16 s,
        // a quarter of which lies before 10 s, giving 6..22.
        const auto w = computeWaveformWindow (c.span, c.playhead, c.duration, c.full, c.zoom, c.anchor);
        EXPECT_NEAR (w.start, c.start, 1e-9);
        EXPECT_NEAR (w.end, c.end, 1e-9);
        EXPECT_EQ (w.fullTrack, c.fullTrack);
    }

    struct ZoomCase
    {
        double span;
        bool full;
        double factor, newSpan;
        bool newFull;
    };
    // Zooming out at the 32 s limit switches to the full track, and a span a hair below counts as
    // being there. From 28 s the step only reaches the limit. Zooming in from the full track
    // returns to 32 s first, and 2.1 s stops at 2 s.
    for (const auto& c : { ZoomCase{ 31.999999999, false, 1.25, 32, true },
                           ZoomCase{ 32, true, 1.25, 32, true }, ZoomCase{ 32, true, 0.8, 32, false },
                           ZoomCase{ 2.1, false, 0.8, 2, false }, ZoomCase{ 20, false, 1.25, 25, false },
                           ZoomCase{ 28, false, 1.25, 32, false }, ZoomCase{ 10, false, 1.0, 10, false } })
    {
        settings::stripWindowSeconds = c.span;
        stripFullTrack = c.full;
        zoomSharedWaveformSpan (c.factor);
        EXPECT_NEAR (settings::stripWindowSeconds.load(), c.newSpan, 1e-9);
        EXPECT_EQ (stripFullTrack.load(), c.newFull);
    }
    // A plain test without the fixture, so the shared span has to be put back here.
    settings::stripWindowSeconds = settings::stripWindowSecondsMax;
    stripFullTrack = false;

    // A coarse step from 249.995 would pass 250 and a fine one from 40.005 would fall to 39.995;
    // both stop at the limits of 250 and 40.
    EXPECT_DOUBLE_EQ (stepGridBpm (249.995, 1, true), 250.0);
    EXPECT_DOUBLE_EQ (stepGridBpm (40.005, -1, false), 40.0);
    EXPECT_NEAR (stepGridBpm (120.0, -2, false), 119.98, 1e-12);
}

TEST_F (ViewTest, APausedDeckRepaintsOnlyWhenSomethingItDrawsChanges)
{
    load (60.0, makeWaveform (60.0, { { 0.0, 60.0, 100 } }), 120.0, 0.1, 0.1);
    placeAt (10.0);
    // One saved loop counts as present, so index 0 is the one whose remaining count changes later.
    deck.published.savedLoopCount.show (1);
    deck.published.savedLoopStarts[0].show (20.0);
    deck.published.savedLoopEnds[0].show (24.0);
    deck.published.savedLoopRepeats[0].show (4);
    deck.published.savedLoopRemaining[0].show (4);
    WaveformView v (deck, formats, thumbnails, juce::Colours::white, (int)WaveformView::Mode::Zoomed,
                    profile);
    v.setOwnSpan (true);
    // With its own timer off the view refreshes only when frame calls it, so the counted requests
    // belong to known steps.
    v.disableOwnTimer();
    ASSERT_TRUE (v.isExternallyDriven());
    v.setSize (viewWidth, viewHeight);
    v.addToDesktop (0);
    v.setVisible (true);

    // One frame: the refresh, and, when it asks for a paint, the paint itself at once. Counting
    // the requests rather than the window's paints keeps the window system's timing out of it.
    juce::Image canvas (juce::Image::ARGB, viewWidth, viewHeight, true);
    auto frame = [&]
    {
        // Returns how many paints this refresh asked for; painting at once lets the view record
        // what it has drawn, against which the next frame is compared.
        const int before = v.getFrameRequestCount();
        v.timerCallback();
        const int asked = v.getFrameRequestCount() - before;
        if (asked > 0)
        {
            juce::Graphics g (canvas);
            v.paintEntireComponent (g, false);
        }
        return asked;
    };
    EXPECT_GT (frame(), 0) << "a new track";
    frame(); // the first fingerprint
    EXPECT_EQ (frame(), 0) << "nothing changed";

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // One entry for each kind of thing the view draws. They are applied in turn to the same view,
    // so each is compared with the picture the one before left.
    const std::vector<Change> changes{
        { "hot cue colour", [&] { deck.published.hotCueColours[3] = 0xff123456u; } },
        { "hot cue label", [&] { deck.hotCueLabels[3] = "Drop"; } },
        { "saved loop remaining count", [&] { deck.published.savedLoopRemaining[0].show (7); } },
        { "profile", [&] { profile.revision.fetch_add (1); } },
        { "position by 1 ms",
          [&] { deck.published.position.show (deck.published.position.load() + 0.001); } },
        { "tempo", [&] { deck.setBeatgrid (121.0, 0.1, 0.1, 0.1); } },
    };
    // The raw writes stand for the deck's publishers, which also move its revision.
    const auto published = [&] { deck.published.revision.fetch_add (1, std::memory_order_relaxed); };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.apply();
        published();
        EXPECT_GT (frame(), 0);
        // Asking again without a new change would keep a paused deck's views repainting forever.
        EXPECT_EQ (frame(), 0) << "settled again";
    }
    // 0.4 ms from the position last painted, below the step that counts, although the deck's
    // revision has moved.
    deck.published.position.show (deck.published.position.load() + 0.0004);
    published();
    EXPECT_EQ (frame(), 0) << "a playhead step under 0.5 ms";
}

// The views of a stopped deck do no refresh work at all, however many frames and audio blocks go
// by; a change of one deck wakes that deck's views and no other; a playing deck's views keep
// asking for frames.
TEST_F (ViewTest, AStoppedDecksViewsRestAndAChangeWakesOnlyTheViewsOfItsDeck)
{
    load (60.0, makeWaveform (60.0, { { 0.0, 60.0, 100 } }), 120.0, 0.1, 0.1);
    kelvotest::OfflineDeck otherOffline{ 1 };
    auto otherTrack = kelvotest::makeRampTrack (60.0, 124.0, 0.2, 0.2);
    otherTrack->waveform = makeWaveform (60.0, { { 0.0, 60.0, 100 } });
    otherOffline.deck.installTrack (otherTrack);
    otherOffline.render();

    struct Shown
    {
        std::unique_ptr<WaveformView> view;
        bool ofFirstDeck;
    };
    std::vector<Shown> views;
    // The order is relied on below: indices 0 and 1 are the first deck's zoomed view and overview,
    // 2 and 3 those of the other deck.
    for (const auto& [d, m] : { std::pair<Deck*, WaveformView::Mode>{ &deck, WaveformView::Mode::Zoomed },
                                { &deck, WaveformView::Mode::Overview },
                                { &otherOffline.deck, WaveformView::Mode::Zoomed },
                                { &otherOffline.deck, WaveformView::Mode::Overview } })
    {
        auto v =
            std::make_unique<WaveformView> (*d, formats, thumbnails, juce::Colours::white, (int)m, profile);
        v->setOwnSpan (true);
        v->disableOwnTimer();
        v->setSize (viewWidth, viewHeight);
        v->addToDesktop (0);
        v->setVisible (true);
        views.push_back ({ std::move (v), d == &deck });
    }

    // A frame of the window: both decks' audio blocks, then every view's refresh and, when it
    // asks for one, its paint at once (the window system's timing kept out).
    juce::Image canvas (juce::Image::ARGB, viewWidth, viewHeight, true);
    auto frame = [&]
    {
        offline.render();
        otherOffline.render();
        for (auto& s : views)
        {
            const int asked = s.view->getFrameRequestCount();
            s.view->timerCallback();
            if (s.view->getFrameRequestCount() != asked)
            {
                juce::Graphics g (canvas);
                s.view->paintEntireComponent (g, false);
            }
        }
    };
    struct Counts
    {
        // work grows when a refresh really looks at the deck, frames when it asks for a paint; a
        // resting view raises neither.
        int work, frames;
    };
    auto counts = [&]
    {
        std::vector<Counts> c;
        for (auto& s : views)
            c.push_back ({ s.view->getRefreshWorkCount(), s.view->getFrameRequestCount() });
        return c;
    };
    // Until a whole frame leaves both decks' revisions where they were (a tempo change glides
    // over some blocks).
    auto settle = [&]
    {
        // The bound turns a deck that never settles into a failure instead of an endless loop.
        // FAIL leaves only this lambda, so the test itself carries on.
        for (int i = 0; i < 10000; ++i)
        {
            const auto a = deck.published.revision.load(), b = otherOffline.deck.published.revision.load();
            frame();
            if (a == deck.published.revision.load() && b == otherOffline.deck.published.revision.load())
                return;
        }
        FAIL() << "a stopped deck kept publishing changes";
    };
    settle();

    constexpr int restingFrames = 120;
    auto before = counts();
    for (int i = 0; i < restingFrames; ++i)
        frame();
    auto after = counts();
    for (size_t i = 0; i < views.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (after[i].work, before[i].work) << "a stopped deck's view looked again";
        EXPECT_EQ (after[i].frames, before[i].frames);
    }

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // Each change acts on the state left by the one before: hot cue 2 is deleted right after it
    // was set. The press gets a block of its own before the release, so the deck sees both.
    const std::vector<Change> changes{
        { "seek", [&] { deck.seekNormalised (0.5); } },
        { "hot cue set", [&] { deck.pressHotCue (2), offline.render(), deck.releaseHotCue (2); } },
        { "hot cue deleted", [&] { deck.deleteHotCue (2); } },
        { "loop", [&] { deck.autoLoop (4.0); } },
        { "beat grid", [&] { deck.setBeatgrid (121.0, 0.1, 0.1, 0.1); } },
        { "tempo", [&] { deck.setTempoRatio (1.04); } },
        { "analysis finished",
          [&] {
              deck.setWaveform (makeWaveform (60.0, { { 0.0, 30.0, 200 } }));
          } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        before = counts();
        // Most of these are queued commands, so the blocks rendered at the start of the frame are
        // what makes them take effect before the views refresh.
        c.apply();
        frame();
        after = counts();
        for (size_t i = 0; i < views.size(); ++i)
        {
            SCOPED_TRACE (i);
            if (views[i].ofFirstDeck)
                EXPECT_GT (after[i].work, before[i].work) << "the changed deck's view did not look";
            else
                EXPECT_EQ (after[i].work, before[i].work) << "woken by another deck";
        }
        // A change may go on publishing for several blocks, so the resting count starts only once
        // both revisions stand still.
        settle();
        before = counts();
        for (int i = 0; i < restingFrames; ++i)
            frame();
        after = counts();
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ (after[i].work, before[i].work) << "did not rest again, view " << i;
    }

    // Playing, the first deck's views look at every frame and the zoomed one keeps scrolling
    // (its steps are shown against the wall clock, so a late frame may fall under the repaint
    // step); the other deck still rests.
    deck.togglePlay();
    // Lets the start of playback take effect before the counting begins.
    frame();
    before = counts();
    for (int i = 0; i < restingFrames; ++i)
        frame();
    after = counts();
    // Exactly one look per frame for both views of the playing deck; for paints only more than
    // half is asked of the zoomed one.
    EXPECT_EQ (after[0].work - before[0].work, restingFrames);
    EXPECT_EQ (after[1].work - before[1].work, restingFrames);
    EXPECT_GT (after[0].frames - before[0].frames, restingFrames / 2);
    EXPECT_EQ (after[2].work, before[2].work);
    EXPECT_EQ (after[3].work, before[3].work);
}

TEST_F (ViewTest, GridButtonHoldBadgeAndRemainingTimeWash)
{
    load (60.0, makeWaveform (60.0, {}), 120.0, 0.1, 0.1, true);
    auto& v = makeView (WaveformView::Mode::Zoomed);
    int gridPresses = 0;
    v.onGridButton = [&] { ++gridPresses; };
    const juce::Point<float> button (viewWidth - 25.0f, 11.0f);

    // Without the mouse over the view the button is not drawn and a click there bends.
    paint (v);
    v.mouseDown (mouse (button.x, button.y));
    EXPECT_EQ (gridPresses, 0);
    EXPECT_TRUE (v.isBendActive());
    v.mouseUp (mouse (button.x, button.y));

    // Hovering brings the button out, and the same press that bent the deck above now goes to the
    // callback and leaves the speed alone.
    v.mouseEnter (mouse (button.x, button.y));
    paint (v);
    v.mouseDown (mouse (button.x, button.y));
    EXPECT_EQ (gridPresses, 1);
    EXPECT_FALSE (v.isBendActive());
    v.mouseUp (mouse (button.x, button.y));
    v.mouseExit (mouse (button.x, button.y));

    // The HOLD badge in the top left corner while the right button holds the deck.
    v.mouseDown (mouse (300, 50, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (near (paint (v).getPixelAt (9, 12), theme::colour (theme::accentDanger), 8));
    v.mouseUp (mouse (300, 50));
    EXPECT_TRUE (isBackground (paint (v).getPixelAt (9, 12)));

    // The red wash within the last 30 s of a playing deck, not while paused.
    const double length = deck.published.duration.load();
    // The waveform is silent, so red at the probed pixel comes from the wash: 10 s before the end
    // it is there, 40 s before the end it is not.
    deck.published.position.show (length - 10.0);
    deck.published.rate.show (0.0);
    EXPECT_GT (paint (v).getPixelAt (areaX + 10, areaY + 90).getRed(), 15);
    deck.published.position.show (length - 40.0);
    EXPECT_EQ (paint (v).getPixelAt (areaX + 10, areaY + 90).getRed(), 0);
    deck.published.position.show (length - 10.0);
    // Same position as in the first probe, so the paused state alone has to switch the wash off.
    deck.published.state.show ((std::int32_t)Deck::State::Paused);
    EXPECT_EQ (paint (v).getPixelAt (areaX + 10, areaY + 90).getRed(), 0);
}
} // namespace

TEST_F (ViewTest, AnEmptyDeckShowsWhyItsLastLoadFailed)
{
    Localisation::instance().setLanguage (1);
    // A local object, so the language goes back to German even when an ASSERT leaves the test
    // early.
    struct Restore
    {
        ~Restore() { Localisation::instance().setLanguage (Localisation::germanId); }
    } restore;
    auto& v = makeView (WaveformView::Mode::Overview);
    const auto danger = theme::colour (theme::accentDanger);
    auto dangerPixels = [&]
    {
        const auto picture = paint (v);
        int n = 0;
        // Counts pixels close to the warning colour; the soft edges of the letters mostly fall
        // outside the tolerance, so the count is lower than the text's full area.
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                n += near (picture.getPixelAt (x, y), danger, 30) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (v.emptyText(), "NO TRACK LOADED");
    EXPECT_EQ (dangerPixels(), 0);

    const auto broken = kelvotest::freshFolder ("load-error").getChildFile ("broken.mp3");
    // An mp3 by name with plain text inside, so the load fails on its content and not because the
    // file is missing.
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    TrackLoader loader;
    deck.loadTrack (broken, loader, {});
    // The load ends asynchronously, so the message loop has to run until the deck reports the
    // failure; only then does the next refresh find a reason to show.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return deck.getState() == Deck::State::LoadFailed; },
                                                 librarytest::waitMs));
    v.timerCallback();
    EXPECT_EQ (v.emptyText(), "Format not supported or the file is damaged.");
    EXPECT_GT (dangerPixels(), 20) << "the reason is written in the warning colour";
}

// A hidden view (a deck view not shown, a minimised window) looks at its deck again only once
// it is shown: until then it must not hold on to a track that the deck has let go.
TEST_F (ViewTest, AHiddenViewKeepsNoTrackItsDeckHasLetGoAndShowsTheNewOneWhenShown)
{
    auto& v = makeView (WaveformView::Mode::Overview);
    // Weak, so the test itself does not keep the track alive; the inner scope drops the one strong
    // reference it holds.
    std::weak_ptr<LoadedTrack> first;
    {
        auto track = kelvotest::makeRampTrack (2.0);
        first = track;
        deck.installTrack (track);
        offline.render();
    }
    v.timerCallback();
    EXPECT_TRUE (v.hasTrack());

    v.setVisible (false);
    // The deck takes a second track while the view is hidden. The first must then be free once the
    // deck releases what it no longer uses.
    load (3.0, nullptr);
    v.timerCallback();
    deck.releaseUnusedTracks();
    EXPECT_TRUE (first.expired()) << "the first track stays alive only through the hidden view";
    deck.eject();
    offline.render();
    deck.releaseUnusedTracks();

    // Shown again over the ejected deck: the empty deck, not the last track it had seen.
    v.setVisible (true);
    // Two changes were missed while hidden, the second track and the eject; this refresh has to go
    // by the deck's present state.
    v.timerCallback();
    EXPECT_FALSE (v.hasTrack());
    load (4.0, nullptr);
    v.timerCallback();
    EXPECT_TRUE (v.hasTrack());
}
