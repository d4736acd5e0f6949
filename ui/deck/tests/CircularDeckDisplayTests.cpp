// The jog display painted into images and probed where its layers belong, its timer, its
// pictures and a jog drag sent through a window.

#include "analysis/WaveformData.h"
#include "audio/tests/DeckTestTools.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr int deckIndex = 0;
const juce::Colour deckColour (0xffff8000u);

// Stands still unless a test sets it, so blinking depends on the chosen value and not on how fast
// the test runs.
std::uint32_t fakeNow = 0;
std::uint32_t fakeClock()
{
    return fakeNow;
}

// Process-wide values the display reads, restored after each test.
struct Guard
{
    // These initialisers run before the constructor body, so they capture the values from before
    // the test. Moving the stores of the body ahead of them would save the test's own settings
    // instead.
    bool lowRes = settings::daZoLowResMode.load();
    double warn = settings::deckWarnSeconds.load();
    bool fx = settings::jogFx (deckIndex).enabled.load();
    std::uint32_t warning = theme::accentWarning.load(), danger = theme::accentDanger.load(),
                  hot1 = theme::hotcue1.load(),
                  letter = deckdispopts::jogOptions (deckIndex).letter.colour.load(),
                  total = deckdispopts::jogOptions (deckIndex).total.colour.load();
    bool cues = deckdispopts::jogOptions (deckIndex).showCuePoints.load();
    Guard()
    {
        // Each test starts in the full look without the jog effect, whatever the process had set
        // before.
        settings::daZoLowResMode.store (false);
        settings::jogFx (deckIndex).enabled.store (false);
        deckdraw::millisecondClock = &fakeClock;
    }
    // Runs on every way out of a test, including the early return of a failed ASSERT, so one
    // failure does not change the settings of the next test.
    ~Guard()
    {
        settings::daZoLowResMode.store (lowRes);
        settings::deckWarnSeconds.store (warn);
        settings::jogFx (deckIndex).enabled.store (fx);
        theme::accentWarning.store (warning);
        theme::accentDanger.store (danger);
        theme::hotcue1.store (hot1);
        deckdispopts::jogOptions (deckIndex).letter.colour.store (letter);
        deckdispopts::jogOptions (deckIndex).total.colour.store (total);
        deckdispopts::jogOptions (deckIndex).showCuePoints.store (cues);
        deckdraw::millisecondClock = &deckdraw::systemMilliseconds;
    }
};

// What the deck publishes, stored directly: no audio thread runs for these decks.
void publish (Deck& deck, Deck::State state, double position, double duration)
{
    // Also resets the cues: the main cue goes to 0 and the hot cues to -1, both meaning unset. A
    // test that wants cues has to show them after this call, and a second call wipes them.
    deck.published.state.show ((std::int32_t)state);
    deck.published.position.show (position);
    deck.published.duration.store (duration);
    deck.published.mainCue.show (0.0);
    for (auto& h : deck.published.hotCues)
        h.show (-1.0);
}

juce::Image paintAt (CircularDeckDisplay& display, int size)
{
    // Paints by a direct call into a transparent image of exactly the display's size, so no window
    // or message loop is needed.
    display.setSize (size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    display.paint (g);
    return image;
}

juce::Point<int> polar (int size, float angle, float radiusOfR)
{
    // Turns an angle in radians, with 0 at the top, and a share of the outer radius into a pixel.
    // Using the display's own geometry keeps the probes in place at different image sizes.
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);
    return geo.at (angle, radiusOfR * geo.R).toInt();
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    // Each channel is compared by itself and alpha is ignored, so a transparent pixel can match a
    // dark colour.
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Pixels close to a colour inside the centre disc.
int countInDisc (const juce::Image& image, juce::Colour colour, int tolerance = 30)
{
    const auto geo = CircularDeckDisplay::geometryFor ((float)image.getWidth(), (float)image.getHeight());
    // The distance test comes first and keeps ring and badges out of the count. The tolerance
    // admits pixels slightly blended with their surroundings.
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (juce::Point<float> ((float)x, (float)y).getDistanceFrom ({ geo.cx, geo.cy }) < geo.rc &&
                near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

float brightnessAt (const juce::Image& image, juce::Point<int> p)
{
    return image.getPixelAt (p.x, p.y).getBrightness();
}
} // namespace

TEST (CircularDeckDisplay, EmptyDeckShowsTheDarkRingAndOnlyTheTopMarker)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    const int size = 300;
    const auto image = paintAt (display, size);

    for (int k : { 3, 20, 40, 60 })
    {
        // The added 0.5 aims at the middle of one of the 64 segments, away from its edges: k = 3
        // gives 3.5 / 64 of a turn, about 0.344 rad.
        const float angle = ((float)k + 0.5f) / 64.0f * juce::MathConstants<float>::twoPi;
        EXPECT_NEAR (brightnessAt (image, polar (size, angle, 0.835f)), 0.22f, 0.02f) << k;
    }
    // The top marker is white; no progress marker or badge anywhere else on the ring.
    EXPECT_GT (brightnessAt (image, polar (size, 0.0f, 0.9f)), 0.7f);
    // The second paint at the same size must reuse the ring image, so the count stays at 1.
    EXPECT_EQ (display.getBaseImageBuilds(), 1);
    paintAt (display, size);
    EXPECT_EQ (display.getBaseImageBuilds(), 1); // cached
}

TEST (CircularDeckDisplay, ProgressAtASegmentCentreLightsIt)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    const int size = 600;
    // A segment covers 2π / 64, about 0.098 rad. The probe at 0.078 rad is thus in segment 0 but
    // beyond its middle at 0.049, and segment 1 has its middle at about 0.147.
    const float twoPi = juce::MathConstants<float>::twoPi;
    // Probe segment 0 past the progress marker, and segment 1.
    const auto seg0 = polar (size, 0.078f, 0.8f), seg1 = polar (size, 1.5f / 64.0f * twoPi, 0.8f);

    struct Case
    {
        double f;
        bool lit0, lit1;
    };
    // A segment lights once progress reaches its middle, so each pair sits just below and right on
    // that edge. 0.5 / 64 and 1.5 / 64 are exact in binary and survive the way through position
    // and duration, which makes the equal case dependable.
    for (const auto& c : { Case{ 0.49 / 64, false, false }, Case{ 0.5 / 64, true, false },
                           Case{ 1.49 / 64, true, false }, Case{ 1.5 / 64, true, true } })
    {
        SCOPED_TRACE (c.f);
        // Segments light in order, so the two flags add up to the expected count: 1.49 / 64 lights
        // one, 1.5 / 64 lights two.
        EXPECT_EQ (CircularDeckDisplay::litSegments (c.f), (int)c.lit0 + (int)c.lit1);
        publish (deck, Deck::State::Ready, c.f * 100.0, 100.0);
        const auto image = paintAt (display, size);
        // Lit segments at brightness 0.66 (paused), unlit at 0.22; the progress arc adds a
        // faint white over what has been played.
        if (c.lit0)
            EXPECT_GT (brightnessAt (image, seg0), 0.6f);
        else
            EXPECT_NEAR (brightnessAt (image, seg0), 0.22f, 0.03f);
        // Segment 1 probed past the progress marker, where it lies from 1.4/64 on.
        const auto probe1 = c.f < 1.4 / 64 ? seg1 : polar (size, 1.5f / 64.0f * twoPi + 0.03f, 0.8f);
        // For the last two cases the marker sits almost on the middle of segment 1. The shifted
        // probe at 0.147 + 0.03 = 0.177 rad clears it and is still short of the segment's end at
        // 0.196.
        if (c.lit1)
            EXPECT_GT (brightnessAt (image, probe1), 0.6f);
        else
            EXPECT_NEAR (brightnessAt (image, probe1), 0.22f, 0.03f);
    }
}

TEST (CircularDeckDisplay, CueBadgesSitOnTheirPositionsAndSkipUnsetOnes)
{
    Guard guard;
    // Pure green and pure blue let a single channel tell which badge was hit. Guard puts both
    // theme colours back.
    theme::set (theme::hotcue1, juce::Colour (0xff00ff00u));
    theme::set (theme::accentWarning, juce::Colour (0xff0000ffu));
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    const int size = 400;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);
    // Badges are centred halfway between the centre disc and the inner edge of the ring, expressed
    // here as a share of R.
    const float badgeRadius = (geo.rc + geo.inner) * 0.5f / geo.R;
    // For 400 px, 0.058 × 400 = 23.2 is limited to 18, so the probe lies 0.45 × 18 = 8.1 px to the
    // right of the badge's centre.
    const float B = juce::jlimit (11.0f, 18.0f, 0.058f * size);
    const float twoPi = juce::MathConstants<float>::twoPi;
    // Beside the label, inside the badge.
    auto badgeAt = [&] (const juce::Image& image, float fraction)
    {
        const auto centre = geo.at (fraction * twoPi, badgeRadius * geo.R);
        return image.getPixelAt ((int)(centre.x + 0.45f * B), (int)centre.y);
    };

    // Has to come before the cues are shown, because it resets them. With a length of 100 s a
    // cue's second is also its percentage of the turn.
    publish (deck, Deck::State::Ready, 0.0, 100.0);
    deck.published.hotCues[0].show (25.0); // colour 0: the theme's first hot cue colour
    deck.published.hotCues[1].show (50.0);
    deck.published.hotCueColours[1].store (0xffff00ffu);
    deck.published.hotCues[2].show (100.5); // beyond the end
    deck.published.mainCue.show (75.0);
    // A colour of 0 falls back to the theme's warning accent, set to blue above.
    deck.published.mainCueColour.store (0);

    auto image = paintAt (display, size);
    const auto first = badgeAt (image, 0.25f), second = badgeAt (image, 0.5f), main = badgeAt (image, 0.75f);
    EXPECT_GT (first.getGreen(), 150);
    EXPECT_LT (first.getRed(), 80);
    EXPECT_GT (second.getRed(), 150);
    EXPECT_GT (second.getBlue(), 150);
    EXPECT_LT (second.getGreen(), 80);
    EXPECT_GT (main.getBlue(), 150);
    EXPECT_LT (main.getRed(), 80);

    // An unset main cue (0) draws no badge at the top; with cue points hidden nothing is drawn.
    const auto top = badgeAt (image, 0.0f);
    EXPECT_LT (top.getBlue(), 150);
    // The same probes must lose their badge colours once the option is off, which shows that it
    // was the badges they hit before.
    deckdispopts::jogOptions (deckIndex).showCuePoints.store (false);
    image = paintAt (display, size);
    EXPECT_LT (badgeAt (image, 0.25f).getGreen(), 150);
    EXPECT_LT (badgeAt (image, 0.75f).getBlue(), 150);
}

TEST (CircularDeckDisplay, CompactLayoutBelowACentreRadiusOf44)
{
    Guard guard;
    // Two colours set for this test alone, so that matching pixels in the disc can be attributed
    // to the letter or the total time.
    const juce::Colour letter (0xff12ff34u), total (0xff3412ffu);
    deckdispopts::jogOptions (deckIndex).letter.colour.store (letter.getARGB());
    deckdispopts::jogOptions (deckIndex).total.colour.store (total.getARGB());
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    publish (deck, Deck::State::Ready, 10.0, 100.0);

    // 148 px gives rc = 43.8, 150 px rc = 44.4.
    ASSERT_LT (CircularDeckDisplay::geometryFor (148, 148).rc, CircularDeckDisplay::compactCentreRadius);
    // Together the two assertions pin the sizes to either side of the threshold. If the geometry
    // changed, the test would stop here instead of comparing two equal layouts.
    ASSERT_GE (CircularDeckDisplay::geometryFor (150, 150).rc, CircularDeckDisplay::compactCentreRadius);
    const auto compact = paintAt (display, 148);
    const auto normal = paintAt (display, 150);
    // The compact layout must leave out both texts entirely, hence exactly 0. In the normal one a
    // few pixels are enough, because thin glyphs are mostly blended edges.
    EXPECT_EQ (countInDisc (compact, letter), 0);
    EXPECT_EQ (countInDisc (compact, total), 0);
    EXPECT_GT (countInDisc (normal, letter), 3);
    EXPECT_GT (countInDisc (normal, total), 3);
}

TEST (CircularDeckDisplay, RemainingTimeBlinksNearTheEndOnlyWhilePlaying)
{
    Guard guard;
    const juce::Colour danger (0xff00ffffu);
    theme::set (theme::accentDanger, danger);
    // With a track of 100 s, position 71 leaves 29 s and is inside the warning span, while 69
    // leaves 31 s and is outside.
    settings::deckWarnSeconds.store (30.0);
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);

    struct Case
    {
        Deck::State state;
        double position;
        std::uint32_t now;
        bool warnColour;
    };
    // The first row is the one that shows the colour. Each other row changes one thing: the clock
    // to the dark phase of the blink, the state to paused, or the position to before the span.
    for (const auto& c :
         { Case{ Deck::State::Playing, 71.0, 800, true }, Case{ Deck::State::Playing, 71.0, 1200, false },
           Case{ Deck::State::Paused, 71.0, 800, false }, Case{ Deck::State::Playing, 69.0, 800, false } })
    {
        SCOPED_TRACE ((int)c.state * 1000 + c.position);
        publish (deck, c.state, c.position, 100.0);
        // Set before painting, since the paint reads the clock to pick the phase of the blink.
        fakeNow = c.now;
        // More than 5 pixels counts as shown, so a few stray blends do not pass for the danger
        // colour.
        EXPECT_EQ (countInDisc (paintAt (display, 300), danger, 20) > 5, c.warnColour);
    }
}

TEST (CircularDeckDisplay, LowResourceLookNeverAnimates)
{
    Guard guard;
    settings::daZoLowResMode.store (true);
    // The effect is switched on deliberately: without it a still display would prove nothing about
    // the low-resource mode.
    settings::jogFx (deckIndex).enabled.store (true);
    Deck deck (deckIndex);
    // Guard does not save audioView, so the 0 stored near the end is what later tests find.
    deckdispopts::jogVisualOptions (deckIndex).audioView.store (1);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    publish (deck, Deck::State::Playing, 0.5, 100.0); // a quarter turn of the playhead

    const int size = 300;
    const auto image = paintAt (display, size);
    const float quarter = juce::MathConstants<float>::halfPi;
    // The playhead needs 2 s for a turn, so 0.5 s puts it at a quarter, where the deck colour must
    // appear at 0.7 of the radius.
    EXPECT_TRUE (
        near (image.getPixelAt (polar (size, quarter, 0.7f).x, polar (size, quarter, 0.7f).y), deckColour));
    // No coloured segments: the band is the plain bezel.
    const auto band = polar (size, 2.0f, 0.835f);
    EXPECT_LT (image.getPixelAt (band.x, band.y).getSaturation(), 0.3f);
    // This look paints without the cached ring image, so none may have been built.
    EXPECT_EQ (display.getBaseImageBuilds(), 0);

    EXPECT_TRUE (display.refresh()); // first sight of the deck
    // The deck is playing, but its position has not moved since the last call, so nothing needs
    // repainting.
    EXPECT_FALSE (display.refresh());
    EXPECT_FALSE (deck.controls.spectrumTapOn.load());

    settings::daZoLowResMode.store (false);
    // The position is still the same, so this true comes from the effect alone. The refresh is
    // also what switches the deck's spectrum tap, so the flag is read after it.
    EXPECT_TRUE (display.refresh()); // the jog effect animates while playing
    EXPECT_TRUE (deck.controls.spectrumTapOn.load());
    // Choosing no audio view must release the tap again, which takes effect with the following
    // refresh.
    deckdispopts::jogVisualOptions (deckIndex).audioView.store (0);
    display.refresh();
    EXPECT_FALSE (deck.controls.spectrumTapOn.load());
}

TEST (CircularDeckDisplay, DragAcrossNineOClockMovesTheTargetByTrackTime)
{
    Guard guard;
    kelvotest::OfflineDeck offline (deckIndex);
    Deck& deck = offline.deck;
    deck.installTrack (kelvotest::makeRampTrack (20.0));
    deck.seekNormalised (0.25);
    // The seek to a quarter of 20 s reaches the published position through a rendered block, done
    // on a short-lived thread that is joined before the state is read.
    std::thread ([&] { offline.render(); }).join();
    ASSERT_EQ (deck.getState(), Deck::State::Ready);
    const double start = deck.published.position.load();
    // The later checks add to and subtract from this start, so a wrong one ends the test here.
    ASSERT_NEAR (start, 5.0, 0.01);

    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    int rightClicks = 0;
    display.onRightClick = [&] { ++rightClicks; };
    display.setBounds (0, 0, 300, 300);
    // Only a component on the desktop has a peer, and events sent through the peer take JUCE's
    // normal path with press, drag and release.
    display.addToDesktop (0);
    display.setVisible (true);
    auto* peer = display.getPeer();
    ASSERT_NE (peer, nullptr);
    // Each event moves this on by 20 ms, so the sequence has rising time stamps without the test
    // having to wait.
    juce::int64 time = juce::Time::currentTimeMillis();
    auto send = [&] (double degrees, juce::ModifierKeys mods)
    {
        const double a = juce::degreesToRadians (degrees);
        // Places the pointer 100 px from the centre of the 300 px display: 180° is (50, 150) and
        // 90° is (150, 250), below the centre, as y grows downwards.
        const juce::Point<float> p ((float)(150 + 100 * std::cos (a)), (float)(150 + 100 * std::sin (a)));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 20);
    };
    const auto left = juce::ModifierKeys::leftButtonModifier;

    // Screen angles grow clockwise; 180° is 9 o'clock. Press at 150°, turn once clockwise.
    send (150.0, {});
    // The event before it moved the pointer here without a button, so this one is a press on the
    // spot. It must start the touch and leave the target where the deck stands.
    send (150.0, left);
    EXPECT_TRUE (deck.controls.jogTouch.load());
    EXPECT_DOUBLE_EQ (deck.controls.scratchTarget.load(), start);
    // 36 steps of 10° make one turn, worth 2 s of track. Step 4 goes from 180° to 190°, which an
    // angle function returns as -170°; unless that jump is unwrapped, the step would count as
    // -350° instead of 10°.
    for (int step = 1; step <= 36; ++step)
    {
        send (150.0 + 10.0 * step, left);
        if (step == 4) // just past the wrap at 9 o'clock: 40° of a turn
            EXPECT_NEAR (deck.controls.scratchTarget.load(), start + 2.0 * 40.0 / 360.0, 1e-6);
        EXPECT_TRUE (deck.controls.jogTouch.load());
    }
    EXPECT_NEAR (deck.controls.scratchTarget.load(), start + 2.0, 1e-6);
    // An event without buttons is the release and must end the touch.
    send (150.0, {});
    EXPECT_FALSE (deck.controls.jogTouch.load());

    // Counter-clockwise half a turn goes back one second; the press fixes the reference.
    send (90.0, left);
    // Each move is 90°, less than half a turn, so its direction is unambiguous. From 90° to -90°
    // makes -180°, or -1 s. It counts from start and not from the earlier start + 2, because no
    // block was rendered and the new press takes its reference from the deck.
    send (0.0, left);
    send (-90.0, left);
    EXPECT_NEAR (deck.controls.scratchTarget.load(), start - 1.0, 1e-6);
    send (-90.0, {});

    // A right click opens the menu and starts no touch.
    send (90.0, juce::ModifierKeys::rightButtonModifier);
    // The release must not count as a second click.
    send (90.0, {});
    EXPECT_EQ (rightClicks, 1);
    EXPECT_FALSE (deck.controls.jogTouch.load());
    display.removeFromDesktop();
}

TEST (CircularDeckDisplay, DragWithoutATrackDoesNothing)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    // The point pressed below lies 50 px left of the centre of this 200 px display, on the jog
    // itself, so the missing track is what keeps the touch from starting.
    display.setBounds (0, 0, 200, 200);
    display.addToDesktop (0);
    auto* peer = display.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 50.0f, 100.0f },
                            juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
                            juce::Time::currentTimeMillis());
    EXPECT_FALSE (deck.controls.jogTouch.load());
    display.removeFromDesktop();
}

namespace
{
// Builds one plain picture per delay, spreading the hues evenly. Frame 0 has hue 0 and is
// therefore red, which a later test probes for.
std::vector<GifFrame> solidFrames (const std::vector<int>& delays, int width = 8, int height = 8)
{
    std::vector<GifFrame> frames;
    for (size_t i = 0; i < delays.size(); ++i)
    {
        // The image is created uncleared because the next call fills every pixel.
        juce::Image image (juce::Image::ARGB, width, height, false);
        image.clear (image.getBounds(),
                     juce::Colour::fromHSV ((float)i / (float)delays.size(), 1.0f, 1.0f, 1.0f));
        frames.push_back ({ image, delays[i] });
    }
    return frames;
}
} // namespace

TEST (JogPictures, AnimationFollowsTrackTime)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    // Positions in sixteenths of a second keep the arithmetic exact.
    display.setBackgroundFrames (solidFrames ({ 125, 125, 125, 125, 125 }));
    // Five frames of 125 ms make a loop of 625 ms, driven by the track position and not by a
    // clock.
    publish (deck, Deck::State::Playing, 10.0, 100.0);

    auto at = [&] (double position)
    {
        // The position has to change before the refresh, which compares it with the one it saw
        // last and advances the picture by the difference.
        deck.published.position.show (position);
        display.refresh();
        return display.getFrameIndex();
    };
    EXPECT_EQ (at (10.0), 0);    // first sight
    EXPECT_EQ (at (10.1875), 1); // 187.5 ms
    EXPECT_EQ (at (10.3125), 2); // 312.5 ms in all
    // The step is cut to 200 ms: 312.5 + 200 = 512.5 ms, inside frame 4, which runs from 500 to
    // 625 ms.
    EXPECT_EQ (at (15.0), 4);    // a jump of 5 s advances only 200 ms
    EXPECT_EQ (at (15.0), 4);    // paused: frozen
    // 512.5 - 187.5 = 325 ms, inside frame 2, which begins at 250 ms.
    EXPECT_EQ (at (14.8125), 2); // backwards 187.5 ms
    // 325 - 200 = 125 ms, the very start of frame 1. The two steps after it go down to 62.5 and 0
    // ms, both in frame 0.
    EXPECT_EQ (at (2.0), 1);     // a jump back rewinds at most 200 ms
    EXPECT_EQ (at (1.9375), 0);
    EXPECT_EQ (at (1.875), 0);
    // Another 62.5 ms back from 0 wraps to 625 - 62.5 = 562.5 ms, in the last frame.
    EXPECT_EQ (at (1.8125), 4); // and wraps to the last frame

    // An empty deck freezes the animation.
    publish (deck, Deck::State::Empty, 0.0, 0.0);
    // The position jumps to 3.0, which would move a loaded deck's picture, yet the frame must
    // stay.
    EXPECT_EQ (at (3.0), 4);
}

TEST (JogPictures, ZeroDelaysPlayAtTwentyMillisecondsAndLargeFramesShrink)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    // A delay of 0 is played as 20 ms; taken literally, the loop would have no length. Eight
    // frames then last 160 ms, so 125 ms falls in frame 6 without wrapping.
    display.setBackgroundFrames (solidFrames ({ 0, 0, 0, 0, 0, 0, 0, 0 }));
    publish (deck, Deck::State::Playing, 10.0, 100.0);
    display.refresh();
    deck.published.position.show (10.125); // 125 ms: six frames of 20 ms
    display.refresh();
    EXPECT_EQ (display.getFrameIndex(), 6);

    display.setBackgroundFrames (solidFrames ({ 40 }, 1024, 512));
    ASSERT_EQ (display.getBackgroundFrames().size(), 1u);
    // Both sides shrink by the same factor, 1024 to 256 and 512 to 128, so the picture keeps its
    // proportions.
    EXPECT_EQ (display.getBackgroundFrames()[0].image.getWidth(), 256);
    EXPECT_EQ (display.getBackgroundFrames()[0].image.getHeight(), 128);

    // A chosen picture shows on an empty deck; a cover does not.
    publish (deck, Deck::State::Empty, 0.0, 0.0);
    const auto geo = CircularDeckDisplay::geometryFor (300, 300);
    auto image = paintAt (display, 300);
    auto centre = image.getPixelAt ((int)geo.cx, (int)(geo.cy - 0.4f * geo.rc));
    EXPECT_GT (centre.getRed(), 150); // the red first frame under the vignette
    // The chosen picture has to go first, or its red would still fill the probe and hide what the
    // cover does.
    display.clearBackgroundGif();
    // The identifiers match, so the cover is accepted; the dark centre below is then due to the
    // empty deck and not to a rejected cover.
    display.setCoverTrackId (7);
    juce::Image cover (juce::Image::ARGB, 32, 32, false);
    cover.clear (cover.getBounds(), juce::Colours::red);
    display.setCoverImage (cover, 7);
    image = paintAt (display, 300);
    centre = image.getPixelAt ((int)geo.cx, (int)(geo.cy - 0.4f * geo.rc));
    EXPECT_LT (centre.getRed(), 150);
}

TEST (JogPictures, LateCoverOfAnOlderTrackIsDropped)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    // The different widths, 300 and 40, tell afterwards which of the two pictures was kept.
    juce::Image first (juce::Image::ARGB, 300, 200, true), second (juce::Image::ARGB, 40, 40, true);
    display.setCoverTrackId (1);
    display.setCoverTrackId (2);
    // This cover arrives after the display has moved on to track 2, so its identifier no longer
    // matches and it must be dropped.
    display.setCoverImage (first, 1);
    EXPECT_FALSE (display.getCoverImage().isValid());
    display.setCoverImage (second, 2);
    EXPECT_EQ (display.getCoverImage().getWidth(), 40);
    // Changing the track drops the old cover at once, so it never stands in for the new track's
    // while that one loads.
    display.setCoverTrackId (3);
    EXPECT_FALSE (display.getCoverImage().isValid());

    // Low-resource covers are kept at 96 px.
    settings::daZoLowResMode.store (true);
    // The mode is set before the cover is handed over, since the shrinking happens on arrival: 300
    // × 200 scaled by 0.32 gives 96 × 64.
    display.setCoverImage (first, 3);
    EXPECT_EQ (display.getCoverImage().getWidth(), 96);
    EXPECT_EQ (display.getCoverImage().getHeight(), 64);
}

TEST (JogPictures, MiniWaveformStripGeometryAndCache)
{
    Guard guard;
    // With a disc radius of 100 the strip runs from 62 to 78 px below the centre. Its width is 94%
    // of the chord at the lower edge, 2 × √(100² - 78²) × 0.94, about 117.7, so its corners stay
    // inside the disc.
    const auto strip = CircularDeckDisplay::stripBounds (200.0f, 200.0f, 100.0f);
    EXPECT_FLOAT_EQ (strip.getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (strip.getY(), 262.0f);
    EXPECT_NEAR (strip.getWidth(), 0.94 * 2.0 * std::sqrt (100.0 * 100.0 - 78.0 * 78.0), 1e-3);
    EXPECT_EQ ((int)strip.getWidth(), 117);

    Deck deck (deckIndex);
    auto waveform = std::make_shared<WaveformData>();
    // Flat data, the same in each column, so a difference in brightness along the strip can only
    // come from the playhead.
    waveform->overviewPeak.assign (400, 200);
    waveform->overviewLow.assign (400, 100);
    waveform->overviewMid.assign (400, 50);
    waveform->overviewHigh.assign (400, 20);
    deck.setWaveform (waveform);
    CircularDeckDisplay display (deck, deckColour, "1", deckIndex);
    // Halfway through the track, which puts the border between played and unplayed in the middle
    // of the strip.
    publish (deck, Deck::State::Ready, 50.0, 100.0);

    // 337 px: R = 167.5, rc = 100.5.
    const int size = 337;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);
    const auto bounds = CircularDeckDisplay::stripBounds (geo.cx, geo.cy, geo.rc);
    const auto image = paintAt (display, size);
    ASSERT_TRUE (display.getStripImage().isValid());
    // The cached image has whole pixels, so both sides of the bounds are cut down, not rounded.
    EXPECT_EQ (display.getStripImage().getWidth(), (int)bounds.getWidth());
    EXPECT_EQ (display.getStripImage().getHeight(), (int)bounds.getHeight());
    // Copying a juce::Image shares its pixels. Holding this copy also keeps the old pixel data
    // alive, so a rebuilt strip cannot turn up at the same address and look cached.
    const auto strip1 = display.getStripImage();

    // The played half is drawn brighter than the rest.
    const int y = (int)bounds.getCentreY();
    // The probes at a quarter and three quarters of the width lie well away from the playhead in
    // the middle.
    const float played = brightnessAt (image, { (int)(bounds.getX() + 0.25f * bounds.getWidth()), y });
    const float ahead = brightnessAt (image, { (int)(bounds.getX() + 0.75f * bounds.getWidth()), y });
    EXPECT_GT (played, ahead + 0.1f);

    paintAt (display, size);
    EXPECT_TRUE (display.getStripImage().getPixelData() == strip1.getPixelData()); // cached
    // A new profile revision makes the cached strip stale, though size and waveform are unchanged,
    // so the next paint must build another.
    waveprofile::miniProfile.revision.fetch_add (1);
    paintAt (display, size);
    EXPECT_FALSE (display.getStripImage().getPixelData() == strip1.getPixelData());

    // Hiding the strip also frees its image. Guard does not save this option, so the test turns it
    // on again itself; no ASSERT stands in between that could return early.
    deckdispopts::jogOptions (deckIndex).showWaveform.store (false);
    paintAt (display, size);
    EXPECT_FALSE (display.getStripImage().isValid());
    deckdispopts::jogOptions (deckIndex).showWaveform.store (true);
}
