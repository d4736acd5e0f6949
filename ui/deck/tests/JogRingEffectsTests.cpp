// The jog ring effects: the phase and colour-list rules as functions, effects painted by the jog
// display at known phases and probed where they must (and must not) light the ring, the glow
// sprite cache, and the ring text placed by an injected clock.

#include "audio/Deck.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "ui/deck/CircularDeckDisplay.h"
#include "ui/deck/DeckDraw.h"
#include "ui/deck/JogRingEffects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The deck, the display and the option records share this index, so a paint reads what the test
// has written.
constexpr int deckIndex = 1;
const juce::Colour deckColour (0xff2080ffu);

// The time in milliseconds that the display sees while a Guard is alive. A test sets it before
// painting, which makes the text's angle repeatable.
double fakeMs = 0.0;
double fakeClock()
{
    return fakeMs;
}

// Resets the per-deck records and switches the display to the normal look for each test.
struct Guard
{
    Guard()
    {
        settings::daZoLowResMode.store (false);
        reset();
        // The clock hook is shared by the whole process, so the destructor has to put the real
        // clock back or later tests would see time stand still.
        deckdraw::hiResMillisecondClock = &fakeClock;
        fakeMs = 0.0;
    }
    ~Guard()
    {
        reset();
        deckdraw::hiResMillisecondClock = &juce::Time::getMillisecondCounterHiRes;
    }
    static void reset()
    {
        auto& fx = settings::jogFx (deckIndex);
        fx.enabled = false;
        fx.effect = 0;
        fx.speed = 1.0;
        fx.reverse = false;
        fx.colourMode = 0;
        auto& text = settings::jogRingText (deckIndex);
        text.enabled = false;
        // The trailing spaces matter: a space takes up a place on the ring just as a letter does,
        // which leaves a gap before the text starts again.
        text.text = "KELVO PRO   ";
        text.font = {};
        text.colour = 0xffffffffu;
        text.size = 1.0;
        text.speed = 1.0;
        text.radius = 0.5;
        text.reverse = false;
    }
};

// Writes the deck's published values directly, so a test can show any state and position without
// loading a track or rendering audio.
void publish (Deck& deck, Deck::State state, double position, double bpm, double firstBeat)
{
    deck.published.state.show ((std::int32_t)state);
    deck.published.position.show (position);
    deck.published.rate.show (0.0);
    // A long track keeps the progress arc short and away from the probes: 3.3 s of 240 s is about
    // 5 degrees.
    deck.published.duration.store (240.0);
    deck.published.bpm.show (bpm);
    deck.published.firstBeat.show (firstBeat);
    deck.published.mainCue.show (0.0);
    for (auto& h : deck.published.hotCues)
        h.show (-1.0);
}

juce::Image paintAt (CircularDeckDisplay& display, int size)
{
    display.setSize (size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    display.paint (g);
    return image;
}

// The radius is a fraction of the outer radius R, and the point comes from the display's own
// geometry, so the same probe works at any image size. The image must be as large as the display
// was when painted.
juce::Colour pixelAt (const juce::Image& image, float angle, float radiusOfR)
{
    const auto geo = CircularDeckDisplay::geometryFor ((float)image.getWidth(), (float)image.getHeight());
    const auto p = geo.at (angle, radiusOfR * geo.R).toInt();
    return image.getPixelAt (p.x, p.y);
}

float hueDistance (float a, float b)
{
    // Hue is a circle from 0 to 1, so the shorter way round counts: 0.98 and 0.02 are 0.04 apart,
    // not 0.96.
    const float d = std::abs (a - b);
    return std::min (d, 1.0f - d);
}
} // namespace

TEST (JogFxPhase, BeatsTimesTheEffectFactorThenSpeedAndReverse)
{
    // Beats are (position - firstBeat) x bpm / 60, then multiplied by the effect's factor and the
    // speed, and negated in reverse. Effect 8 at speed 2 in reverse gives 1 x 2.5 x 2 x -1 = -5.
    // Before the first beat the phase goes negative and is not wrapped: 0.25 s is -0.5 beats,
    // times 0.5 for effect 0. Without a BPM the effect's factor drops out, but speed and reverse
    // still apply: 3.25 x 0.5 x -1 = -1.625.
    struct Case
    {
        int effect;
        double position, bpm, firstBeat, speed;
        bool reverse;
        double expected;
    };
    // At 120 BPM with the first beat at 0.5 s, position 1.0 s is one beat in.
    const Case cases[] = {
        { 0, 1.0, 120.0, 0.5, 1.0, false, 0.5 },   { 1, 1.0, 120.0, 0.5, 1.0, false, 0.5 },
        { 2, 1.0, 120.0, 0.5, 1.0, false, 3.0 },   { 5, 1.0, 120.0, 0.5, 1.0, false, 3.0 },
        { 3, 1.0, 120.0, 0.5, 1.0, false, 4.0 },   { 7, 1.0, 120.0, 0.5, 1.0, false, 4.0 },
        { 4, 1.0, 120.0, 0.5, 1.0, false, 12.0 },  { 6, 1.0, 120.0, 0.5, 1.0, false, 10.0 / 9.0 },
        { 8, 1.0, 120.0, 0.5, 1.0, false, 2.5 },   { 9, 1.0, 120.0, 0.5, 1.0, false, 1.0 },
        { 8, 1.0, 120.0, 0.5, 2.0, true, -5.0 },   { 0, 0.25, 120.0, 0.5, 1.0, false, -0.25 },
        { 0, 3.25, 0.0, 0.5, 1.0, false, 3.25 }, // no BPM: seconds of position, any factor
        { 4, 3.25, -1.0, 0.5, 0.5, true, -1.625 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (
            CircularDeckDisplay::jogFxPhase (c.effect, c.position, c.bpm, c.firstBeat, c.speed, c.reverse),
            c.expected, 1e-12)
            << "effect " << c.effect << " at " << c.position << " s, " << c.bpm << " BPM";
}

TEST (JogFxColours, ThreeTonesShiftTheHueAndLightOrDarken)
{
    for (const auto colour :
         { juce::Colour (0xff2080ffu), juce::Colour (0x80ff8000u), juce::Colour (0xff40c060u) })
    {
        const auto t = deckdraw::makeThreeToneColours (colour);
        EXPECT_EQ (t[1], colour);
        // Adding 0.94 and wrapping is a shift of -0.06, written this way because fmod would keep a
        // negative hue negative.
        EXPECT_LT (hueDistance (t[0].getHue(), std::fmod (colour.getHue() + 0.94f, 1.0f)), 0.01f);
        EXPECT_LT (hueDistance (t[2].getHue(), std::fmod (colour.getHue() + 0.06f, 1.0f)), 0.01f);
        // A colour already at full brightness can only get lighter by losing saturation, so the
        // sum of brightness and missing saturation is compared.
        EXPECT_GT (t[0].getBrightness() + (1.0f - t[0].getSaturation()),
                   colour.getBrightness() + (1.0f - colour.getSaturation()));
        EXPECT_NEAR (t[2].getBrightness(), colour.getBrightness() / 1.2f, 0.02f);
        // The second colour in the list is half transparent, so a tone that lost its alpha would
        // be noticed here.
        for (const auto& tone : t)
            EXPECT_EQ (tone.getAlpha(), colour.getAlpha());
    }
}

// The colours are picked in two steps: customFxColours turns the mode into a list, and
// chooseFxColours then decides between that list and the effect's defaults.
TEST (JogFxColours, CustomListFollowsTheColourModeAndChooseFallsBackToDefaults)
{
    Guard guard;
    auto& o = settings::jogFx (deckIndex);
    const auto solid = juce::Colour (0xff30c0ffu);
    o.solidColour = solid.getARGB();
    const std::uint32_t gradient[] = { 0xff112233u, 0xff445566u, 0xff778899u, 0xffaabbccu };
    for (int i = 0; i < 4; ++i)
        o.gradientColours[i] = gradient[i];

    o.colourMode = 0;
    // An empty list stands for no custom colours, which makes chooseFxColours return the defaults.
    EXPECT_TRUE (CircularDeckDisplay::customFxColours (o, deckColour).empty());
    o.colourMode = 1;
    auto list = CircularDeckDisplay::customFxColours (o, deckColour);
    // The size is asserted before indexing. The three entries are tones of the deck colour, with
    // the colour itself in the middle.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[1], deckColour);
    o.colourMode = 2;
    list = CircularDeckDisplay::customFxColours (o, deckColour);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[1], solid);

    o.colourMode = 3;
    // The count is held between 1 and 4, the number of colours filled in above: 0 gives one colour
    // and 9 gives four.
    for (const auto& [count, expected] : { std::pair{ 0, 1u }, { 1, 1u }, { 3, 3u }, { 4, 4u }, { 9, 4u } })
    {
        o.gradientCount = count;
        list = CircularDeckDisplay::customFxColours (o, deckColour);
        ASSERT_EQ (list.size(), expected) << count;
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ (list[i].getARGB(), gradient[i]);
    }

    // Gradient mode with one colour: the effect gets that colour's three tones.
    o.gradientCount = 1;
    const auto defaults = CircularDeckDisplay::defaultFxColours (0, deckColour);
    // A single colour is widened to three tones with itself in the middle. An empty list falls
    // back to the defaults, and the list of two below passes through unchanged.
    const auto chosen =
        CircularDeckDisplay::chooseFxColours (CircularDeckDisplay::customFxColours (o, deckColour), defaults);
    ASSERT_EQ (chosen.size(), 3u);
    EXPECT_EQ (chosen[1].getARGB(), gradient[0]);
    EXPECT_EQ (CircularDeckDisplay::chooseFxColours ({}, defaults), defaults);
    const CircularDeckDisplay::ColourList two{ juce::Colours::red, juce::Colours::blue };
    EXPECT_EQ (CircularDeckDisplay::chooseFxColours (two, defaults), two);

    ASSERT_EQ (defaults.size(), 3u);
    EXPECT_EQ (defaults[0].getARGB(), 0xff14ffe9u);
    EXPECT_EQ (CircularDeckDisplay::defaultFxColours (7, deckColour).front(), deckColour);
    // The hue wheel makes its own hues from angle and phase, so it has no default colours.
    EXPECT_TRUE (CircularDeckDisplay::defaultFxColours (4, deckColour).empty());
}

TEST (JogFxPaint, HueWheelHueAtAnAngleFollowsThePhase)
{
    Guard guard;
    Deck deck (deckIndex);
    auto& o = settings::jogFx (deckIndex);
    o.enabled = true;
    o.effect = 4;
    o.colourMode = 2; // ignored by the hue wheel
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    const int size = 400;

    struct Case
    {
        double position; // at 120 BPM from 0: phase = position × 2 × 12
        float angleDegrees;
    };
    for (const auto& c :
         { Case{ 0.0, 45.0f }, Case{ 0.25, 45.0f }, Case{ 0.125, 200.0f }, Case{ 3.3, 300.0f } })
    {
        // A paused deck at a set position fixes the phase, so the hue at any angle can be worked
        // out in advance.
        publish (deck, Deck::State::Paused, c.position, 120.0, 0.0);
        const auto image = paintAt (display, size);
        // Away from the progress arc (f is tiny at these positions) and the top marker.
        const float angle = juce::degreesToRadians (c.angleDegrees);
        // The ring has 90 segments of 4 degrees with one hue each: 45 degrees falls in segment 11,
        // whose hue at phase 0 is 11 / 90, about 0.12.
        const int segment = (int)(c.angleDegrees / 360.0f * 90.0f);
        // The phase is 24 x position and one full turn of hue takes 12, leaving 2 x position
        // turns, of which whole ones drop out. At 0.125 s the hues are shifted by 0.25.
        const double e = std::fmod (c.position * 2.0, 1.0);
        const float expected = (float)std::fmod (segment / 90.0 + e, 1.0);
        // The probe is moved on by half a segment to keep it off a boundary: 45 degrees becomes
        // 47, inside the segment from 44 to 48.
        const auto p = pixelAt (image, angle + 0.5f * juce::MathConstants<float>::twoPi / 90.0f, 0.80f);
        EXPECT_LT (hueDistance (p.getHue(), expected), 0.02f) << c.position << " s at " << c.angleDegrees;
        // The hue of a grey pixel means nothing, so the pixel must also be clearly coloured.
        EXPECT_GT (p.getSaturation(), 0.7f);
    }
}

TEST (JogFxPaint, CometHeadSitsAtItsAngleAndTurnsBackInReverse)
{
    Guard guard;
    Deck deck (deckIndex);
    auto& o = settings::jogFx (deckIndex);
    o.enabled = true;
    o.effect = 5;
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    const int size = 400;
    // The middle of the ring band, 0.835 of R.
    const float mid = 0.5f * (0.715f + 0.955f);

    struct Case
    {
        double position; // 120 BPM: phase = 6 × position, head = frac(2 × position) turns
        bool reverse;
        // One turn takes a phase of 3, so 0.375 s gives 2.25 / 3 = 0.75 turns, or 270 degrees. In
        // reverse 0.125 s gives -0.25 turns, which is also 270.
        float headDegrees;
    };
    for (const auto& c : { Case{ 0.125, false, 90.0f }, Case{ 0.375, false, 270.0f },
                           Case{ 0.125, true, 270.0f }, Case{ 1.3, false, 216.0f } })
    {
        o.reverse = c.reverse;
        publish (deck, Deck::State::Paused, c.position, 120.0, 0.0);
        const auto image = paintAt (display, size);
        const float head = juce::degreesToRadians (c.headDegrees);
        const auto atHead = pixelAt (image, head, mid);
        // Clockwise of the head the ring is dark; the tail lies counter-clockwise of it either way.
        const auto ahead = pixelAt (image, head + 1.0f, mid);
        // The probe lies about 34 degrees back, inside the fading tail, so it only has to be
        // clearly brighter than the dark side; the probe ahead is about 57 degrees on.
        const auto behind = pixelAt (image, head - 0.6f, mid);
        EXPECT_GT (atHead.getBrightness(), 0.85f) << c.position;
        EXPECT_LT (ahead.getBrightness(), 0.35f) << c.position;
        EXPECT_GT (behind.getBrightness(), ahead.getBrightness() + 0.2f) << c.position;
    }
}

TEST (JogFxPaint, NoEffectWithoutATrackOrWhenDisabled)
{
    Guard guard;
    Deck deck (deckIndex);
    auto& o = settings::jogFx (deckIndex);
    o.enabled = true;
    o.effect = 7; // a solid fill of the whole ring
    o.colourMode = 2;
    o.solidColour = 0xff00ff00u;
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    const int size = 300;

    publish (deck, Deck::State::Playing, 10.0, 120.0, 0.0);
    auto image = paintAt (display, size);
    // Shows that the effect does reach this pixel, so that its absence below comes from the empty
    // deck and not from a badly placed probe.
    EXPECT_GT (pixelAt (image, 2.0f, 0.835f).getGreen(), 150);

    publish (deck, Deck::State::Empty, 10.0, 120.0, 0.0);
    image = paintAt (display, size);
    const auto band = pixelAt (image, 2.0f, 0.835f);
    EXPECT_LT (band.getGreen(), 80);
    // The bare ring is nearly grey, so low saturation also rules out a faint remainder of the
    // green.
    EXPECT_LT (band.getSaturation(), 0.4f);
}

TEST (JogFxPaint, EveryEffectLightsTheRingOfALoadedDeck)
{
    Guard guard;
    Deck deck (deckIndex);
    auto& o = settings::jogFx (deckIndex);
    o.enabled = true;
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    const int size = 300;
    // An empty deck draws no effect, which makes this the brightness to compare against at every
    // probe.
    publish (deck, Deck::State::Empty, 0.0, 0.0, 0.0);
    const auto dark = paintAt (display, size); // the plain annulus of the base image

    for (int effect = 0; effect <= 8; ++effect)
    {
        o.effect = effect;
        // With a BPM of 0 the phase is the position in seconds, so all the effects are painted at
        // the same phase of 0.4.
        publish (deck, Deck::State::Paused, 0.4, 0.0, 0.0);
        const auto image = paintAt (display, size);
        int lit = 0;
        // Probes every 5 degrees at three radii, since an effect may light only part of the band's
        // width. The break counts an angle once, so the most possible is 72.
        for (int k = 0; k < 72; ++k)
        {
            const float angle = (float)k / 72.0f * juce::MathConstants<float>::twoPi;
            for (const float r : { 0.76f, 0.835f, 0.92f })
                if (pixelAt (image, angle, r).getBrightness() >
                    pixelAt (dark, angle, r).getBrightness() + 0.15f)
                {
                    ++lit;
                    break;
                }
        }
        // The limit is low because an effect such as the comet lights only a small part of the
        // ring.
        EXPECT_GT (lit, 3) << "effect " << effect;
    }
}

TEST (NeonGlowCache, KeepsEightAndEvictsTheLeastRecentlyUsed)
{
    auto& cache = CircularDeckDisplay::NeonGlowCache::instance();
    // The cache is one shared instance that painting in other tests may have filled, so it is
    // emptied to make the counts below start from a known state.
    cache.clear();
    // Each index gives a different red value, up to 160 for index 8, and so a separate cache
    // entry.
    const auto colour = [] (int i) { return juce::Colour ((juce::uint8) (20 * i), 40, 200); };
    const juce::Colour second (0xffff2ec4u);
    for (int i = 0; i < 8; ++i)
        cache.get (64, 20.0f, 3.0f, colour (i), second);
    EXPECT_EQ (cache.getMisses(), 8);

    // Entry 0 is the oldest at this point. Using it again moves it to the newest place, so the
    // ninth sprite pushes out entry 1; eviction by age of insertion would have removed entry 0.
    cache.get (64, 20.4f, 3.3f, colour (0), second); // within half a pixel: a hit that refreshes entry 0
    EXPECT_EQ (cache.getHits(), 1);
    cache.get (64, 20.0f, 3.0f, colour (8), second); // a ninth: entry 1 is now the oldest
    EXPECT_EQ (cache.getMisses(), 9);
    // Uses contains rather than get, because get would add a missing sprite and push another one
    // out.
    EXPECT_TRUE (cache.contains (64, 20.0f, 3.0f, colour (0), second));
    EXPECT_FALSE (cache.contains (64, 20.0f, 3.0f, colour (1), second));
    for (int i = 2; i <= 8; ++i)
        EXPECT_TRUE (cache.contains (64, 20.0f, 3.0f, colour (i), second)) << i;

    // These three lookups change one part of the key at a time: the radius by more than half a
    // pixel, the size, and the second colour.
    EXPECT_FALSE (cache.contains (64, 20.6f, 3.0f, colour (0), second));
    EXPECT_FALSE (cache.contains (65, 20.0f, 3.0f, colour (0), second));
    EXPECT_FALSE (cache.contains (64, 20.0f, 3.0f, colour (0), juce::Colours::white));
    cache.clear();
}

TEST (NeonGlowCache, SpriteIsABlurredRingShadedTopToBottom)
{
    const juce::Colour top (0xff0000ffu), bottom (0xffff0000u);
    // With the centre at 50 and a radius of 35, the stroke crosses the vertical axis at y = 15 and
    // y = 85, where the two colours are probed.
    const auto sprite = CircularDeckDisplay::NeonGlowCache::renderSprite (100, 35.0f, 4.0f, top, bottom);
    ASSERT_EQ (sprite.getWidth(), 100);
    const auto onTop = sprite.getPixelAt (50, 15), onBottom = sprite.getPixelAt (50, 85);
    EXPECT_GT (onTop.getBlue(), onTop.getRed());
    EXPECT_GT (onBottom.getRed(), onBottom.getBlue());
    // The blur spreads light off the stroke, but not to the centre or the corners.
    EXPECT_GT (sprite.getPixelAt (50, 5).getAlpha(), 0);
    EXPECT_EQ (sprite.getPixelAt (50, 50).getAlpha(), 0);
    EXPECT_EQ (sprite.getPixelAt (2, 2).getAlpha(), 0);

    // No light beyond the reach the Neon effect clips its sprite draws to.
    const float reach = CircularDeckDisplay::NeonGlowCache::glowReach (4.0f);
    int lit = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            // Distances are measured from pixel centres, hence the half pixel; the centre of the
            // sprite is (50, 50).
            const float d =
                juce::Point<float> ((float)x + 0.5f, (float)y + 0.5f).getDistanceFrom ({ 50.0f, 50.0f });
            if (std::abs (d - 35.0f) > reach)
                EXPECT_EQ (sprite.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            else
                lit += sprite.getPixelAt (x, y).getAlpha() > 0;
        }
    // Guards against a blank sprite, which would pass the checks above for no light. The circle is
    // about 220 pixels long, so this needs a band more than four pixels wide on average.
    EXPECT_GT (lit, 1000);
}

namespace
{
// The centroid of the strongly green pixels within a radius of a point, and how many there are.
std::pair<juce::Point<float>, int> greenNear (const juce::Image& image, juce::Point<float> at, float radius)
{
    juce::Point<float> sum;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // The limits on red and blue keep out the blue deck colour and pale pixels, and the
            // high green limit drops the faint edges of the letters.
            if (p.getGreen() > 180 && p.getRed() < 90 && p.getBlue() < 90 &&
                juce::Point<float> ((float)x + 0.5f, (float)y + 0.5f).getDistanceFrom (at) < radius)
            {
                sum += { (float)x + 0.5f, (float)y + 0.5f };
                ++n;
            }
        }
    // With no pixels found the point is just the origin, so callers must check the count before
    // they use it.
    return { n > 0 ? sum / (float)n : sum, n };
}
} // namespace

TEST (JogRingText, LettersSitAtTheirAnglesAndRadius)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    auto& o = settings::jogRingText (deckIndex);
    o.enabled = true;
    // Four characters share the turn, 90 degrees each, and the two spaces must keep their places
    // empty.
    o.text = "AB  ";
    o.colour = 0xff00ff00u;
    const int size = 400;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);

    struct Case
    {
        // At speed 1 a turn takes 6000 ms, so 1500 ms is 90 degrees, as is 750 ms at speed 2.
        // Speed 0 holds the text at the top whatever the clock says.
        double radius, ms, speed;
        bool reverse;
        double firstDegrees; // where A stands; B follows a quarter turn clockwise
    };
    const Case cases[] = {
        { 0.0, 0.0, 1.0, false, 0.0 },     { 1.0, 0.0, 1.0, false, 0.0 },
        { 0.5, 1500.0, 1.0, false, 90.0 }, { 0.5, 1500.0, 1.0, true, -90.0 },
        { 0.5, 750.0, 2.0, false, 90.0 },  { 0.7, 4000.0, 0.0, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        o.radius = c.radius;
        o.speed = c.speed;
        o.reverse = c.reverse;
        fakeMs = c.ms;
        const auto image = paintAt (display, size);
        // The radius option runs from the disc's edge at 0 to 0.98 of R at 1, and the letters are
        // centred on the resulting circle.
        const float h = geo.rc + (0.98f * geo.R - geo.rc) * (float)c.radius;
        const float spread = 0.28f * geo.R;
        for (int j = 0; j < 4; ++j)
        {
            const float angle = (float)juce::degreesToRadians (c.firstDegrees + 90.0 * j);
            const auto [centroid, count] = greenNear (image, geo.at (angle, h), spread);
            if (j >= 2)
            {
                EXPECT_EQ (count, 0) << "space " << j << " radius " << c.radius;
                continue;
            }
            // Stops the test if the letter is missing, since the centroid would then be
            // meaningless.
            ASSERT_GT (count, 10) << "letter " << j << " radius " << c.radius << " at " << c.ms;
            // A few pixels of slack are needed because the ink of a letter such as A is not
            // centred in its box.
            EXPECT_LT (centroid.getDistanceFrom (geo.at (angle, h)), 3.5f)
                << "letter " << j << " radius " << c.radius << " at " << c.ms;
        }
    }
}

TEST (JogRingText, NothingWithoutTextOrWhenDisabled)
{
    Guard guard;
    Deck deck (deckIndex);
    CircularDeckDisplay display (deck, deckColour, "2", deckIndex);
    auto& o = settings::jogRingText (deckIndex);
    o.colour = 0xff00ff00u;
    o.text = "XXXXXXXX";
    const int size = 300;
    const auto geo = CircularDeckDisplay::geometryFor ((float)size, (float)size);

    o.enabled = true;
    // Shows that this text does give green pixels, so the zeros below have a cause. After that one
    // condition at a time is broken and then put back.
    EXPECT_GT (greenNear (paintAt (display, size), { geo.cx, geo.cy }, geo.R).second, 50);
    o.enabled = false;
    EXPECT_EQ (greenNear (paintAt (display, size), { geo.cx, geo.cy }, geo.R).second, 0);
    o.enabled = true;
    o.text = {};
    EXPECT_EQ (greenNear (paintAt (display, size), { geo.cx, geo.cy }, geo.R).second, 0);
    o.text = "XXXXXXXX";
    settings::daZoLowResMode.store (true);
    EXPECT_EQ (greenNear (paintAt (display, size), { geo.cx, geo.cy }, geo.R).second, 0);
    // Guard's destructor does not reset this flag, so it is cleared here to keep the mode from
    // carrying over into other tests.
    settings::daZoLowResMode.store (false);
}
