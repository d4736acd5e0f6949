// The jog display's audio views: the helper rules, a deck rendered offline with a low tone feeding
// the spectrum tap and lighting the low bars, the mirrors, the background, and the cases that
// draw nothing.

#include "audio/tests/DeckTestTools.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/JogAudioView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// The same index builds the deck and the display and picks the option records, so values a test
// writes through `o` are the ones that the next paint reads.
constexpr int deckIndex = 2;
const juce::Colour deckColour (0xff30d080u);

// The option records are shared by the whole process, so a test takes a Guard before it changes
// them. The destructor resets them too, which also covers a test that a failed ASSERT leaves
// early.
struct Guard
{
    Guard()
    {
        settings::daZoLowResMode.store (false);
        // The ring effect and ring text paint on the same display, so they are switched off to
        // leave the audio view as the thing that differs between two paints.
        settings::jogFx (deckIndex).enabled = false;
        settings::jogRingText (deckIndex).enabled = false;
        reset();
    }
    ~Guard()
    {
        settings::daZoLowResMode.store (false);
        reset();
    }
    static void reset()
    {
        auto& o = deckdispopts::jogVisualOptions (deckIndex);
        o.audioView = 0;
        o.showCover = true;
        o.mirrorHorizontal = false;
        o.mirrorVertical = false;
        o.mirror = false;
        o.colourMode = 0;
        // This is an index, not a count: densityValue turns 2 into 32.
        o.bandDensity = 2;
        o.angleDegrees = 0.0;
    }
};

// Builds a stereo track in memory with the same sine in both channels, at the offline deck's own
// rate.
std::shared_ptr<LoadedTrack> makeToneTrack (double hz, double seconds)
{
    auto track = std::make_shared<LoadedTrack>();
    const double rate = kelvotest::OfflineDeck::rate;
    const int length = (int)(seconds * rate);
    track->audio.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        // The phase is worked out from i for every sample rather than added up, so rounding errors
        // do not build up over the track.
        const float v = 0.8f * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        track->audio.setSample (0, i, v);
        track->audio.setSample (1, i, v);
    }
    track->sampleRate = rate;
    track->numSamples = length;
    // The duration comes from the truncated sample count, not from `seconds`, so that it agrees
    // with numSamples when seconds times rate is not a whole number.
    track->durationSeconds = length / rate;
    return track;
}

// Renders the deck and, as the engine's render does after the deck's inserts, feeds its output to
// the deck's spectrum tap while the tap flag is set.
void renderAndFeed (kelvotest::OfflineDeck& offline, int samples)
{
    // The count is rounded up to whole blocks, so slightly more than `samples` may be rendered.
    for (int done = 0; done < samples; done += kelvotest::OfflineDeck::block)
    {
        offline.render();
        // The flag is read again for every block. While it is off the deck still plays on, but the
        // tap receives nothing, so a test has to get the flag set before it calls this.
        if (offline.deck.controls.spectrumTapOn.load())
            offline.deck.getSpectrumTap().push (offline.left.data(), offline.right.data(),
                                                kelvotest::OfflineDeck::block);
    }
}

juce::Image paintAt (CircularDeckDisplay& display, int size)
{
    // The size is set before painting, and paint is called directly, so no window is needed. The
    // image starts fully transparent, so pixels left unpainted compare as equal between two calls.
    display.setSize (size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    display.paint (g);
    return image;
}

// Pixels that differ clearly between two images, within a rectangle.
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 24)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The three channel differences are added and alpha is ignored. With the default
            // tolerance of 24, a change of 8 in every channel does not count but a change of 9
            // does (27). A tolerance of 0 counts any change of colour.
            if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                    std::abs (p.getBlue() - q.getBlue()) >
                tolerance)
                ++n;
        }
    return n;
}

// Calls the view's drawing function without a deck or tap, so a test chooses the bands itself. At
// the default size the disc is centred on (100, 100) with radius 100 and touches the image edges.
juce::Image drawView (int style, const std::array<float, 96>& bands, const deckdispopts::JogVisualOptions& o,
                      int size = 200)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // With black beneath, the brightness of a pixel is light that the view itself has drawn.
    g.fillAll (juce::Colours::black);
    CircularDeckDisplay::drawAudioView (g, style, { size * 0.5f, size * 0.5f }, size * 0.5f, bands.data(),
                                        deckColour, 0.0f, o);
    return image;
}
} // namespace

TEST (JogAudioViewHelpers, BandAveragesPaletteAndColourRules)
{
    // Each band holds its own index, so an average shows which bands were read: 0 to 3 give 6 / 4
    // = 1.5, which also shows that the end is exclusive.
    std::array<float, 96> bands{};
    for (int i = 0; i < 96; ++i)
        bands[(size_t)i] = (float)i;
    EXPECT_FLOAT_EQ (jogview::averageBands (bands.data(), 0, 4), 1.5f);
    EXPECT_FLOAT_EQ (jogview::averageBands (bands.data(), -5, 2), 0.5f);    // first clamped to 0
    EXPECT_FLOAT_EQ (jogview::averageBands (bands.data(), 90, 200), 92.5f); // end clamped to 96
    EXPECT_FLOAT_EQ (jogview::averageBands (bands.data(), 95, 95), 95.0f);  // end at least first + 1
    // Both limits act here: first comes down to 95 and the end is then raised to 96, so one band
    // is averaged instead of none.
    EXPECT_FLOAT_EQ (jogview::averageBands (bands.data(), 120, 0), 95.0f);

    // An index below 0 acts like 0, and one that is too large gives 96, the full number of bands.
    for (const auto& [density, value] : { std::pair{ -1, 16 }, { 0, 16 }, { 2, 32 }, { 5, 96 }, { 9, 96 } })
        EXPECT_EQ (jogview::densityValue (density), value) << density;

    EXPECT_EQ (jogview::audioViewPalette (0.0f).getARGB(), 0xff1524ffu);
    EXPECT_EQ (jogview::audioViewPalette (1.0f / 3.0f).getARGB(), 0xff6518c8u);
    EXPECT_EQ (jogview::audioViewPalette (1.0f).getARGB(), 0xffffc928u);
    EXPECT_EQ (jogview::audioViewPalette (2.0f).getARGB(), 0xffffc928u);
    // The palette has a stop at one third, and the next must lie at two thirds for this to hold:
    // 0.5 is then (0.5 - 1/3) x 3 = half of the way between them.
    EXPECT_EQ (jogview::audioViewPalette (0.5f),
               juce::Colour (0xff6518c8u).interpolatedWith (juce::Colour (0xffd32684u), 0.5f));

    Guard guard;
    auto& o = deckdispopts::jogVisualOptions (deckIndex);
    const juce::Colour style (0xffabcdefu);
    o.colourMode = 0;
    EXPECT_EQ (jogview::visualColour (o, 0.3f, deckColour, style), style);
    o.colourMode = 1;
    EXPECT_EQ (jogview::visualColour (o, 0.5f, deckColour, style), deckColour);
    // Mode 1 turns the hue with the position, by nothing at 0.5 and by 0.08 at 1. The deck
    // colour's hue is about 0.42, so the sum stays below 1 and needs no wrapping.
    EXPECT_NEAR (jogview::visualColour (o, 1.0f, deckColour, style).getHue(), deckColour.getHue() + 0.08f,
                 0.01f);
    o.colourMode = 2;
    EXPECT_EQ (jogview::visualColour (o, 0.0f, deckColour, style).getARGB(), o.colourA.load());
    EXPECT_EQ (jogview::visualColour (o, 1.0f, deckColour, style).getARGB(), o.colourB.load());
}

// Covers the whole path: refresh sets the tap flag, rendering feeds the tap, and paint turns its
// content into bars. The bars are found by comparing with a paint of the same deck without a view.
TEST (JogAudioView, LowToneFromTheDeckLightsTheLeftBarsOnly)
{
    Guard guard;
    auto& o = deckdispopts::jogVisualOptions (deckIndex);
    kelvotest::OfflineDeck offline (deckIndex);
    auto& deck = offline.deck;
    CircularDeckDisplay display (deck, deckColour, "3", deckIndex);
    const int size = 400;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);

    offline.loadAndPlay (makeToneTrack (60.0, 4.0));
    o.audioView = 1;
    display.refresh(); // a playing deck with a view: the tap is fed
    // This has to stop the test on failure, because with the flag off renderAndFeed would push
    // nothing and the pixel checks below would say little.
    ASSERT_TRUE (deck.controls.spectrumTapOn.load());
    renderAndFeed (offline, 3 * 4096);

    // Nothing is rendered between the two paints, so the deck stands at the same position in both
    // and the view is what differs.
    o.audioView = 0;
    const auto reference = paintAt (display, size);
    o.audioView = 1;
    const auto bars = paintAt (display, size);

    // Quarters of the disc's width, in the lower half where the bars stand.
    const int quarter = (int)(0.5f * geo.rc);
    // The disc is 2 x rc wide, so four strips of rc / 2 cover it: strip 0 is at the left edge and
    // strip 3 at the right. Moved up by 0.7 rc, as in the last check, a strip runs from 0.7 rc
    // above the centre to 0.1 rc below it.
    const auto strip = [&] (int index)
    {
        return juce::Rectangle<int> ((int)(geo.cx - geo.rc) + index * quarter, (int)geo.cy, quarter,
                                     (int)(0.8f * geo.rc));
    };
    const int left = differing (bars, reference, strip (0));
    const int right = differing (bars, reference, strip (3));
    EXPECT_GT (left, 200);
    // A ratio is used rather than zero on the right, since a little light there is acceptable.
    EXPECT_GT (left, 4 * right);
    // Above the middle on the left the tallest bars still reach up; the right stays low.
    EXPECT_GT (differing (bars, reference, strip (0).translated (0, -(int)(0.7f * geo.rc))),
               differing (bars, reference, strip (3).translated (0, -(int)(0.7f * geo.rc))));
}

TEST (JogAudioView, NothingForStyleZeroNoTrackOrLowResource)
{
    Guard guard;
    auto& o = deckdispopts::jogVisualOptions (deckIndex);
    kelvotest::OfflineDeck offline (deckIndex);
    auto& deck = offline.deck;
    CircularDeckDisplay display (deck, deckColour, "3", deckIndex);
    const int size = 300;
    const auto all = juce::Rectangle<int> (0, 0, size, size);

    offline.loadAndPlay (makeToneTrack (60.0, 4.0));
    // The flag is set by hand instead of through refresh, which also leaves it on for the
    // low-resource check to see it cleared.
    deck.controls.spectrumTapOn = true;
    renderAndFeed (offline, 3 * 4096);

    o.audioView = 0;
    const auto off = paintAt (display, size);
    o.audioView = 1;
    // Without this check the comparisons below, which expect no change, would pass just as well
    // with an empty tap.
    EXPECT_GT (differing (paintAt (display, size), off, all), 200); // the tap has data

    // Low-resource mode: the same look with and without a style, and the tap stays off.
    settings::daZoLowResMode.store (true);
    o.audioView = 0;
    // The reference is painted again in this mode, so that any other change the mode makes to the
    // display is not counted as part of the view.
    const auto lowOff = paintAt (display, size);
    o.audioView = 1;
    EXPECT_EQ (differing (paintAt (display, size), lowOff, all, 0), 0);
    display.refresh();
    EXPECT_FALSE (deck.controls.spectrumTapOn.load());
    // Normal mode returns before the next case, so that there the empty deck alone has to suppress
    // the view.
    settings::daZoLowResMode.store (false);

    // No track: the deck is empty again.
    deck.published.state.show ((std::int32_t)Deck::State::Empty);
    o.audioView = 0;
    const auto emptyOff = paintAt (display, size);
    o.audioView = 1;
    // Changed after the reference is painted, so the check also shows that the background is not
    // drawn on an empty deck.
    o.showCover = false;
    EXPECT_EQ (differing (paintAt (display, size), emptyOff, all, 0), 0);
}

TEST (JogAudioView, BothMirrorsTurnTheViewHalfAround)
{
    Guard guard;
    auto& o = deckdispopts::jogVisualOptions (deckIndex);
    std::array<float, 96> bands{};
    // The bands are lopsided on purpose: 0.9 for the first 30, then a repeating 0, 0.1, 0.2. Even
    // bands could look the same after a half turn and hide a mirror that does nothing.
    for (int i = 0; i < 96; ++i)
        bands[(size_t)i] = i < 30 ? 0.9f : 0.1f * (float)(i % 3);

    for (int style = 1; style <= 6; ++style)
    {
        // The previous style left both mirrors on, so they are cleared before the plain drawing.
        o.mirrorHorizontal = false;
        o.mirrorVertical = false;
        const auto plain = drawView (style, bands, o);
        o.mirrorHorizontal = true;
        o.mirrorVertical = true;
        const auto mirrored = drawView (style, bands, o);

        const int n = plain.getWidth();
        int lit = 0, mismatched = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                // Flipping both axes equals a half turn, so in a 200 pixel image (0, 0) is
                // compared with (199, 199).
                const auto p = plain.getPixelAt (x, y), q = mirrored.getPixelAt (n - 1 - x, n - 1 - y);
                lit += p.getBrightness() > 0.1f;
                mismatched += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                                  std::abs (p.getBlue() - q.getBlue()) >
                              30;
            }
        EXPECT_GT (lit, 300) << "style " << style;
        // Up to about 2% of the lit pixels may differ, which leaves room for edges that are
        // smoothed differently after the turn. The lit count is checked first because two blank
        // images would match as well.
        EXPECT_LT (mismatched, lit / 50) << "style " << style;
        // And it is not symmetric by itself: unmirrored pixels differ.
        EXPECT_GT (differing (plain, mirrored, plain.getBounds()), lit / 10) << "style " << style;
    }
}

TEST (JogAudioView, StylesLightWhereTheirBandsAreAndBackgroundReplacesThePicture)
{
    Guard guard;
    auto& o = deckdispopts::jogVisualOptions (deckIndex);
    // One set lights the lowest quarter of the bands, 0 to 23, and the other the highest, 72 to
    // 95.
    std::array<float, 96> low{}, high{};
    for (int i = 0; i < 96; ++i)
    {
        low[(size_t)i] = i < 24 ? 1.0f : 0.0f;
        high[(size_t)i] = i >= 72 ? 1.0f : 0.0f;
    }
    const auto leftRight = [] (const juce::Image& image)
    {
        int left = 0, right = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.15f)
                    (x < image.getWidth() / 2 ? left : right)++;
        return std::pair{ left, right };
    };
    // Style 3 is left out because it places its bands by angle, not from left to right; it is
    // probed separately below.
    for (const int style : { 1, 2, 4, 5, 6 })
    {
        const auto [lowLeft, lowRight] = leftRight (drawView (style, low, o));
        const auto [highLeft, highRight] = leftRight (drawView (style, high, o));
        EXPECT_GT (lowLeft, 2 * lowRight) << "style " << style;
        EXPECT_GT (highRight, 2 * highLeft) << "style " << style;
    }
    // The radial spectrum: low bands are the spokes just clockwise of 12 o'clock.
    {
        const auto image = drawView (3, low, o);
        // The brightest pixel within 6 degrees of an angle, at 0.8 of the disc radius.
        const auto at = [&] (float degrees)
        {
            float best = 0.0f;
            // The sweep bridges dark gaps between spokes. At radius 80 a step of 0.25 degrees
            // moves about 0.35 pixels, so it does not jump over a thin one.
            for (float d = degrees - 6.0f; d <= degrees + 6.0f; d += 0.25f)
            {
                // Angles run clockwise from the top, hence sine for x and minus cosine for y: 90
                // degrees lands near (180, 100).
                const float a = juce::degreesToRadians (d), r = 0.8f * 100.0f;
                best = std::max (
                    best,
                    image.getPixelAt ((int)(100.0f + r * std::sin (a)), (int)(100.0f - r * std::cos (a)))
                        .getBrightness());
            }
            return best;
        };
        // If the bands share the full turn evenly, the lit quarter covers 0 to 90 degrees, so 30
        // lies well inside it and 200 well outside.
        EXPECT_GT (at (30.0f), 0.4f);
        EXPECT_LT (at (200.0f), 0.2f);
    }

    // Show cover off: the disc shows the background, radial from colour A to B at the rim.
    kelvotest::OfflineDeck offline (deckIndex);
    CircularDeckDisplay display (offline.deck, deckColour, "3", deckIndex);
    offline.loadAndPlay (makeToneTrack (60.0, 4.0));
    o.audioView = 4;
    o.showCover = false;
    const int size = 400;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);
    const auto image = paintAt (display, size);
    // Probed just inside the rim, at 0.93 of the radius, where the blend is close to colour B but
    // not quite there; the tolerance of 12 covers the rest.
    const auto rim = image.getPixelAt ((int)(geo.cx - 0.93f * geo.rc), (int)geo.cy);
    const juce::Colour b (o.backgroundB.load());
    EXPECT_NEAR (rim.getRed(), b.getRed(), 12);
    EXPECT_NEAR (rim.getBlue(), b.getBlue(), 12);
}
