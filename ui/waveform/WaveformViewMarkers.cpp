/*
 * Draws what lies on top of the waveform: loops, cue flags and the beat grid. The overview maps
 * times linearly over the whole track; the zoomed view maps loops and cues through zoomX, which
 * follows the cached image while one is mapped. Loops go first, then hot cues, then the main cue,
 * so later ones cover earlier ones. The grid works from the window it is given, because it is also
 * drawn into the cached image, and a helper applies the profile's opacity, thickness, length and
 * style to its lines. Deck and profile values are read afresh on each call.
 */
#include "ui/waveform/WaveformView.h"

#include "audio/Deck.h"
#include "settings/Localisation.h"
#include "settings/ThemeManager.h"
#include "ui/look/UiFont.h"

#include <cmath>

namespace
{
constexpr int beatsPerBar = 4;
// Keeps the pixels-per-second divisions defined for an empty window.
constexpr double minWindowSeconds = 1e-6;
constexpr double minLuminanceForBlackText = 0.62;
constexpr float flagLineAlpha = 217.0f / 255.0f;
constexpr float flagShadowAlpha = 189.0f / 255.0f;
constexpr float tagShadowAlpha = 199.0f / 255.0f;
constexpr float badgeShadowAlpha = 209.0f / 255.0f;
constexpr float finishedTextAlpha = 166.0f / 255.0f;
constexpr float finishedOutlineAlpha = 153.0f / 255.0f;
constexpr float barNumberAlpha = 217.0f / 255.0f;
constexpr float beatNumberAlpha = 178.0f / 255.0f;
constexpr int maxFlagWidth = 140;
constexpr int minZoomTagWidth = 20, maxZoomTagWidth = 180;
constexpr float minFlagTextScale = 0.82f;
constexpr float minBadgeTextScale = 0.7f;
constexpr float minZoomBadgeTextScale = 0.72f;
constexpr int minBadgeRegion = 23;
constexpr int gridOnlyOnZoomSpacing = 8;
constexpr int thinningSpacing = 5;
constexpr int barNumberMinBarPixels = 48;
constexpr int beatNumberMinBeatPixels = 26;
constexpr int numbersMinHeight = 27;
constexpr float gridNumberFont = 9.0f;
constexpr float minLineOpacity = 0.004f;
constexpr int maxLineThickness = 8;
constexpr double minLineLength = 0.05;
constexpr int dashLength = 4, dashPitch = 7;

// The numbers are those held in the profile's gridStyle. The two arrow styles have no case of
// their own in paintGridLine: they get the centred line, and paintBeatGrid adds the heads.
enum GridStyle
{
    gridFromTop = 1,
    gridFromBottom = 2,
    gridEdgeTicks = 3,
    gridBothArrows = 4,
    gridTopArrow = 5,
    gridShortTicks = 6,
    gridDashed = 7
};

// Used as index into the profile's opacity, colour, thickness and length arrays, so the order must
// stay.
enum LineKind
{
    barLine = 0,
    beatLine = 1,
    halfBeatLine = 2
};

// Pointers to tokens rather than colours, so each paint asks the theme again. Saved loops borrow
// the same colours by index.
const theme::ColourToken* const hotCueTokens[Deck::numHotCues] = { &theme::hotcue1, &theme::hotcue2,
                                                                   &theme::hotcue3, &theme::hotcue4,
                                                                   &theme::hotcue5, &theme::hotcue6,
                                                                   &theme::hotcue7, &theme::hotcue8 };

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Colour luminanceTextColour (juce::Colour background)
{
    return ThemeManager::perceivedBrightness (background) > minLuminanceForBlackText ? juce::Colours::black
                                                                                     : juce::Colours::white;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

juce::Colour hotCueColour (const Deck& deck, int k)
{
    const auto stored = deck.published.hotCueColours[(size_t)k].load (std::memory_order_relaxed);
    return stored != 0 ? juce::Colour (stored) : theme::colour (*hotCueTokens[k]);
}

juce::String hotCueText (const Deck& deck, int k)
{
    const auto& label = deck.getHotcueLabel (k);
    return label.isEmpty() ? juce::String (k + 1) : juce::String (k + 1) + " " + label;
}

juce::Colour mainCueColour (const Deck& deck)
{
    const auto stored = deck.published.mainCueColour.load (std::memory_order_relaxed);
    return stored != 0 ? juce::Colour (stored) : theme::colour (theme::accentWarning);
}

juce::String mainCueText (const Deck& deck)
{
    return deck.mainCueLabel.isEmpty() ? juce::String ("C") : "C " + deck.mainCueLabel;
}

// C++ keeps the sign of the dividend in %, so beats before the reference would come out negative:
// -1 % 4 is -1, here 3.
int positiveModulo (long long value, int divisor)
{
    return (int)(((value % divisor) + divisor) % divisor);
}

// A one-pixel line at the cue and a tag of height th at the top. Only the tag is moved to fit the
// area; the line stays at the exact time.
void paintCueFlag (juce::Graphics& g, juce::Rectangle<int> a, int th, int x, const juce::String& text,
                   juce::Colour colour)
{
    g.setColour (colour.withAlpha (flagLineAlpha));
    g.fillRect (x, a.getY(), 1, a.getHeight());

    const auto font = boldFont ((float)std::max (8, th - 5));
    const int tw0 = textWidth (font, text);
    // A tag is at least square: with th 18 a 7-pixel digit needs 17 and gets 18, a 40-pixel text
    // gets 50, and 140 is the limit.
    const int tw = tw0 + 10 >= th ? std::min (tw0 + 10, maxFlagWidth) : th;
    const int tagX = x >= a.getX() ? std::min (a.getX() + a.getWidth() - tw, x) : a.getX();

    g.setColour (juce::Colours::black.withAlpha (flagShadowAlpha));
    g.fillRect (tagX - 1, a.getY() - 1, tw + 2, th + 2);
    g.setColour (colour);
    g.fillRect (tagX, a.getY(), tw, th);
    g.setColour (luminanceTextColour (colour));
    g.setFont (font);
    g.drawFittedText (text, { tagX + 3, a.getY(), std::max (0, tw - 6), th }, juce::Justification::centred, 1,
                      minFlagTextScale);
}

// One loop as read for this paint. A negative repeatCount means endless, which is also how the
// free loop is passed in.
struct LoopInfo
{
    double start, end;
    int index, repeatCount, remaining;
    bool active, saved;
};

// The index wraps, so loops beyond the last token reuse the first colours.
juce::Colour loopColour (const LoopInfo& loop, juce::Colour deckColour)
{
    return loop.saved ? theme::colour (*hotCueTokens[loop.index % Deck::numHotCues]) : deckColour;
}

// An endless loop never counts as finished, nor does one that is still active with 0 remaining.
bool isFinished (const LoopInfo& loop)
{
    return loop.saved && loop.repeatCount > 0 && loop.remaining == 0 && !loop.active;
}

// Draws nothing for an unset or reversed loop, or for one whose ends round to the same pixel at
// this scale.
void paintOverviewLoop (juce::Graphics& g, juce::Rectangle<int> a, const std::function<int (double)>& xOf,
                        const LoopInfo& loop, juce::Colour deckColour)
{
    if (loop.start < 0.0 || loop.start >= loop.end)
        return;
    const int x1 = xOf (loop.start), x2 = xOf (loop.end);
    if (x1 >= x2)
        return;

    const auto c = loopColour (loop, deckColour);
    const bool finished = isFinished (loop);
    g.setColour (c.withAlpha (finished ? 0.08f : (loop.active ? 0.3f : 0.15f)));
    g.fillRect (x1, a.getY(), std::max (x2 - x1, 2), a.getHeight());
    const int ew = loop.active ? 2 : 1;
    g.setColour (c.withAlpha (finished ? 0.5f : 0.95f));
    g.fillRect (x1, a.getY(), ew, a.getHeight());
    g.fillRect (x2 - ew, a.getY(), ew, a.getHeight());

    if (x2 - x1 <= minBadgeRegion)
        return;
    juce::String count;
    if (loop.repeatCount < 0)
        count = juce::String::fromUTF8 ("∞");
    else if (finished)
        count = tr ("FERTIG");
    else if (loop.active)
        count = tr ("NOCH ") + juce::String (loop.remaining) + juce::String::fromUTF8 ("×");
    else
        count = juce::String (loop.repeatCount) + juce::String::fromUTF8 ("×");
    const auto label = loop.saved
                           ? "L" + juce::String (loop.index + 1) + juce::String::fromUTF8 (" · ") + count
                           : juce::String ("LOOP");

    const int bh = juce::jlimit (9, 13, a.getHeight() / 2);
    const int bw = std::min (x2 - x1 - 4, 86);
    const int bx = (x1 + x2 - bw) / 2;
    const int by = a.getY() + a.getHeight() - bh - 1;
    g.setColour (juce::Colours::black.withAlpha (badgeShadowAlpha));
    g.fillRoundedRectangle ((float)bx, (float)by, (float)bw, (float)bh, 2.5f);
    g.setColour (finished ? c.withAlpha (finishedTextAlpha) : c.withAlpha (1.0f));
    g.setFont (boldFont (bh < 11 ? 8.0f : (float)std::min (bh - 3, 10)));
    g.drawFittedText (label, { bx + 3, by, std::max (0, bw - 6), bh }, juce::Justification::centred, 1,
                      minBadgeTextScale);
}

// Loops outside the window are skipped and the rest cut to the area, so the badge sits in the
// middle of the visible part: a loop from x -200 to 300 in an area starting at 0 has its badge
// centred on 150.
void paintZoomLoop (juce::Graphics& g, juce::Rectangle<int> a, const std::function<int (double)>& xOf,
                    double s, double e, const LoopInfo& loop, juce::Colour deckColour)
{
    if (loop.start < 0.0 || loop.start >= loop.end || loop.end < s || loop.start > e)
        return;
    const int x1 = std::max (a.getX(), xOf (loop.start));
    const int x2 = std::min (xOf (loop.end), a.getX() + a.getWidth());
    if (x1 >= x2)
        return;

    const auto c = loopColour (loop, deckColour);
    const bool finished = isFinished (loop);
    g.setColour (c.withAlpha (finished ? 0.07f : (loop.active ? 0.3f : 0.14f)));
    g.fillRect (x1, a.getY(), std::max (x2 - x1, 2), a.getHeight());
    const int ew = loop.active ? 3 : 2;
    g.setColour (c.brighter (loop.active ? 0.45f : 0.18f).withAlpha (finished ? 0.45f : 1.0f));
    g.fillRect (x1, a.getY(), ew, a.getHeight());
    g.fillRect (x2 - ew, a.getY(), ew, a.getHeight());

    juce::String count;
    if (loop.repeatCount < 0)
        count = juce::String::fromUTF8 ("∞ ") + tr ("UNENDLICH");
    else if (finished)
        count = tr ("FERTIG");
    else if (!loop.active)
        count = juce::String (loop.repeatCount) + juce::String::fromUTF8 ("×");
    else
        count = tr ("NOCH ") + juce::String (std::max (loop.remaining, 0)) + juce::String::fromUTF8 ("×");
    const auto title = loop.saved ? "LOOP " + juce::String (loop.index + 1) : juce::String ("LOOP");

    if (x2 - x1 <= minBadgeRegion)
        return;
    // Two lines of text have to fit: an area of 80 gives a badge of 36, half 18, title font 14 and
    // count font 12; an area of 30 gives 26, half 13, fonts 11 and 9.
    const int bh = a.getHeight() >= 26 ? std::min (a.getHeight() - 4, 36) : 22;
    const int bw = std::min (a.getHeight() >= 44 ? 112 : 88, x2 - x1 - 4);
    const int bx = (x1 + x2 - bw) / 2;
    const int cy = a.getY() + a.getHeight() / 2;
    const int by = cy - bh / 2;

    g.setColour (juce::Colours::black.withAlpha (loop.active ? 0.82f : 0.65f));
    g.fillRoundedRectangle ((float)bx, (float)by, (float)bw, (float)bh, 4.0f);
    const auto ink = finished ? c.withAlpha (finishedOutlineAlpha) : c;
    g.setColour (ink);
    g.drawRoundedRectangle ((float)bx + 0.5f, (float)by + 0.5f, (float)std::max (0, bw - 1),
                            (float)std::max (0, bh - 1), 4.0f, loop.active ? 1.5f : 1.0f);
    const int half = bh / 2;
    g.setFont (boldFont (half >= 12 ? (float)std::min (half - 2, 14) : 10.0f));
    g.drawFittedText (title, { bx + 3, by, std::max (0, bw - 6), half + 2 }, juce::Justification::centred, 1,
                      minZoomBadgeTextScale);
    g.setFont (boldFont (half >= 13 ? (float)std::min (half - 4, 12) : 9.0f));
    g.drawFittedText (count, { bx + 3, cy, std::max (0, bw - 6), std::max (0, by + bh - cy) },
                      juce::Justification::centred, 1, minZoomBadgeTextScale);
}

void paintGridLine (juce::Graphics& g, juce::Rectangle<int> a, const waveprofile::Profile& profile, int x,
                    int kind)
{
    const auto k = (size_t)kind;
    const float o = (float)juce::jlimit (0.0, 1.0, profile.lineOpacity[k].load (std::memory_order_relaxed));
    if (o <= minLineOpacity)
        return;
    const juce::Colour base (profile.lineColour[k].load (std::memory_order_relaxed));
    // The opacity scales the alpha already in the colour: 200 at opacity 0.5 becomes 100.
    const auto alpha = (juce::uint8)std::min (255, (int)std::lround (base.getAlpha() * o));
    g.setColour (base.withAlpha (alpha));

    const float t = (float)juce::jlimit (1.0, (double)maxLineThickness,
                                         profile.lineThickness[k].load (std::memory_order_relaxed));
    const float lambda =
        (float)juce::jlimit (minLineLength, 1.0, profile.lineLength[k].load (std::memory_order_relaxed));
    // Centres the thickness on the middle of pixel x: at x 100 a thickness of 1 covers 100 to 101,
    // one of 3 covers 99 to 102.
    const float xl = x - t / 2.0f + 0.5f;
    const float top = (float)a.getY(), bottom = (float)a.getBottom(), height = (float)a.getHeight();
    const float centre = (float)(a.getY() + a.getHeight() / 2);

    auto fill = [&] (float y, float len)
    {
        if (len > 0.0f)
            g.fillRect (juce::Rectangle<float> (xl, y, t, len));
    };
    switch (profile.gridStyle.load (std::memory_order_relaxed))
    {
    case gridFromTop:
        fill (top, height * 0.5f * lambda);
        break;
    case gridFromBottom:
        fill (bottom - height * 0.5f * lambda, height * 0.5f * lambda);
        break;
    case gridEdgeTicks:
    case gridShortTicks:
    {
        const float len = height * (profile.gridStyle.load() == gridEdgeTicks ? 0.3f : 0.16f) * lambda;
        fill (top, len);
        fill (bottom - len, len);
        break;
    }
    case gridDashed:
    {
        const float total = height * lambda;
        const float y0 = centre - total / 2.0f;
        // Dashes of 4 with gaps of 3; the last is cut at the end of the line, so a total of 30
        // starts dashes at 0, 7, 14, 21 and 28, the last one 2 long.
        for (float d = 0.0f; d < total; d += (float)dashPitch)
            fill (y0 + d, std::min ((float)dashLength, total - d));
        break;
    }
    // Also taken by both arrow styles and by numbers outside the enum, so an unknown style still
    // shows a grid.
    default:
    {
        const float total = height * lambda;
        fill (centre - total / 2.0f, total);
        break;
    }
    }
}
} // namespace

// While an image mapping holds, markers must use it: the image is moved as a whole, and positions
// worked out from the window alone could round differently and jitter against it. Otherwise the
// window is spread linearly, 800 pixels over 8 s being 100 pixels per second.
int WaveformView::zoomX (double t, juce::Rectangle<int> a, double s, double e) const
{
    int x = 0;
    if (timeToX (t, x))
        return x;
    return (int)std::round ((t - s) * (a.getWidth() / std::max (e - s, minWindowSeconds))) + a.getX();
}

// Saved loops take precedence: as soon as there is one, the free loop is not drawn by itself, and
// the active state only marks the current saved loop. The overview mapping divides by the
// duration, so callers must rule out a zero length first, as paintOverviewMarkers does.
void WaveformView::paintLoops (juce::Graphics& g, juce::Rectangle<int> a, bool zoomed, double s, double e)
{
    const auto& pub = deck.published;
    const double length = pub.duration.load (std::memory_order_relaxed);
    std::function<int (double)> xOf;
    if (zoomed)
        xOf = [this, a, s, e] (double t) { return zoomX (t, a, s, e); };
    else
        xOf = [a, length] (double t)
        { return (int)std::round (a.getWidth() * juce::jlimit (0.0, 1.0, t / length)) + a.getX(); };

    auto paintOne = [&] (const LoopInfo& loop)
    {
        if (zoomed)
            paintZoomLoop (g, a, xOf, s, e, loop, deckColour);
        else
            paintOverviewLoop (g, a, xOf, loop, deckColour);
    };

    const int count = juce::jlimit (0, Deck::maxSavedLoops, (int)pub.savedLoopCount.load());
    const bool loopActive = pub.loopActive.load();
    if (count > 0)
    {
        const int current = pub.currentSavedLoop.load();
        for (int i = 0; i < count; ++i)
        {
            const auto k = (size_t)i;
            paintOne ({ pub.savedLoopStarts[k].load(), pub.savedLoopEnds[k].load(), i,
                        pub.savedLoopRepeats[k].load(), pub.savedLoopRemaining[k].load(),
                        i == current && loopActive, true });
        }
    }
    else if (loopActive)
    {
        paintOne ({ pub.loopStart.load(), pub.loopEnd.load(), 0, -1, -1, true, false });
    }
}

void WaveformView::paintOverviewMarkers (juce::Graphics& g, juce::Rectangle<int> a)
{
    const double length = deck.published.duration.load (std::memory_order_relaxed);
    // Negated so that NaN also ends here, before anything divides by the length.
    if (!(length > 0.0))
        return;
    const int th = juce::jlimit (8, 18, a.getHeight());
    paintLoops (g, a, false, 0.0, length);

    auto xOf = [a, length] (double t)
    { return (int)std::round (a.getWidth() * juce::jlimit (0.0, 1.0, t / length)) + a.getX(); };
    for (int k = 0; k < Deck::numHotCues; ++k)
    {
        const double t = deck.published.hotCues[(size_t)k].load (std::memory_order_relaxed);
        // Negative marks an unset slot; a cue past the end would otherwise be pinned to the right
        // edge by the clamp in xOf.
        if (t >= 0.0 && t <= length)
            paintCueFlag (g, a, th, xOf (t), hotCueText (deck, k), hotCueColour (deck, k));
    }
    const double cue = deck.published.mainCue.load (std::memory_order_relaxed);
    if (cue >= 0.0 && cue <= length)
        paintCueFlag (g, a, th, xOf (cue), mainCueText (deck), mainCueColour (deck));
}

void WaveformView::paintZoomMarkers (juce::Graphics& g, juce::Rectangle<int> a, double s, double e)
{
    paintLoops (g, a, true, s, e);

    const int th = juce::jlimit (16, 22, a.getHeight() / 3);
    const auto font = boldFont ((float)std::min (th - 5, 14));
    // Set after paintLoops, which can leave its own badge font behind; the tags below rely on this
    // one.
    g.setFont (font);

    auto tag = [&] (double t, const juce::String& text, juce::Colour colour)
    {
        const int x = zoomX (t, a, s, e);
        g.setColour (colour);
        g.fillRect (x, a.getY(), 2, a.getHeight());
        const int tw = juce::jlimit (minZoomTagWidth, maxZoomTagWidth, textWidth (font, text) + 14);
        const int tagX = x + 2 >= a.getX() ? std::min (a.getX() + a.getWidth() - tw, x + 2) : a.getX();
        g.setColour (juce::Colours::black.withAlpha (tagShadowAlpha));
        g.fillRoundedRectangle ((float)(tagX - 1), (float)(a.getY() - 1), (float)(tw + 2), (float)(th + 2),
                                3.5f);
        g.setColour (colour);
        g.fillRoundedRectangle ((float)tagX, (float)a.getY(), (float)tw, (float)th, 3.0f);
        g.setColour (luminanceTextColour (colour));
        g.drawFittedText (text, { tagX + 5, a.getY() + 1, std::max (0, tw - 10), std::max (0, th - 2) },
                          juce::Justification::centred, 1, minFlagTextScale);
    };

    for (int k = 0; k < Deck::numHotCues; ++k)
    {
        const double t = deck.published.hotCues[(size_t)k].load (std::memory_order_relaxed);
        // The check against zero is not covered by the one against s: near the track start the
        // window can begin before zero, for example at -2, and an unset negative cue could fall
        // inside.
        if (t >= 0.0 && t >= s && t <= e)
            tag (t, hotCueText (deck, k), hotCueColour (deck, k));
    }
    const double cue = deck.published.mainCue.load (std::memory_order_relaxed);
    if (cue >= 0.0 && cue >= s && cue <= e) // a negative main cue is unset
        tag (cue, mainCueText (deck), mainCueColour (deck));
}

// Beat i lies at f0 + i * beat, computed from the index each time so that rounding errors do not
// add up along the track. Nothing is drawn before the first beat, as i starts at 0 or later.
void WaveformView::paintBeatGrid (juce::Graphics& g, juce::Rectangle<int> a, double s, double e)
{
    if (mode != (int)Mode::Zoomed)
        return;
    const auto& pub = deck.published;
    const double bpm = pub.bpm.load (std::memory_order_relaxed);
    if (!(bpm > 0.0))
        return;
    const double beat = 60.0 / bpm;
    const double f0 = pub.firstBeat.load (std::memory_order_relaxed);
    const double downbeat = pub.firstDownbeat.load (std::memory_order_relaxed);
    const double origin = pub.barOrigin.load (std::memory_order_relaxed);

    // Pixels per second: 800 pixels over 8 s are 100, so at 120 BPM a beat is 50 pixels wide.
    const double rho = a.getWidth() / std::max (e - s, minWindowSeconds);
    if (profile.gridOnlyOnZoom.load() && rho * beat < gridOnlyOnZoomSpacing)
        return;

    // phase is the index, modulo 4, of the beats that open a bar. With f0 at 0.2, a beat of 0.5 s
    // and a downbeat at 1.2 the distance is 2 beats, so beats 2, 6 and 10 are downbeats. A
    // published downbeat wins over the override; with neither, all beats are drawn as plain ones.
    int phase = 0;
    bool hasBars = false;
    if (downbeat >= 0.0)
    {
        phase = positiveModulo (std::llround ((downbeat - f0) / beat), beatsPerBar);
        hasBars = true;
    }
    else if (barPhaseOverride >= 0)
    {
        phase = barPhaseOverride % beatsPerBar;
        hasBars = true;
    }

    // Grows by whole bars: a 300 s window on 800 pixels at 120 BPM has 1.33 pixels per beat, so
    // step becomes 4 with 5.33 pixels, and with a known phase only bar starts remain.
    long long step = 1;
    while (step * beat * rho < thinningSpacing)
        step *= beatsPerBar;

    const int top = a.getY(), bottom = a.getBottom();
    const float ah = (float)juce::jlimit (4, 8, a.getHeight() / 6);
    const float aw = (float)juce::jlimit (3, 7, a.getHeight() / 9);
    const bool showBars = profile.showBars.load(), showBeats = profile.showBeats.load();
    const bool showHalf = profile.showHalfbeat.load();
    const int style = profile.gridStyle.load();
    // Bar numbers need a published downbeat and an origin to count from; beat numbers are content
    // with the override.
    const bool barNumbers = profile.showBarNumbers.load() && downbeat >= 0.0 && origin >= 0.0 &&
                            beatsPerBar * beat * rho >= barNumberMinBarPixels &&
                            a.getHeight() > numbersMinHeight;
    const bool beatNumbers = profile.showBeatNumbers.load() && hasBars &&
                             beat * rho >= beatNumberMinBeatPixels && a.getHeight() > numbersMinHeight;
    if (barNumbers || beatNumbers)
        g.setFont (uistyle::uiFont (gridNumberFont, juce::Font::bold));

    for (auto i = std::max (0LL, (long long)std::ceil ((s - f0) / beat));; ++i)
    {
        const double u = f0 + (double)i * beat;
        if (u > e)
            break;
        if (u < s)
            continue;
        // Counted from phase, so the lines that survive thinning fall on bar starts where bars are
        // known. The cap keeps step within int for the modulo.
        const bool skip =
            step > 1 && positiveModulo (i - phase, (int)std::min (step, (long long)1 << 30)) != 0;
        const bool isDownbeat = hasBars && positiveModulo (i - phase, beatsPerBar) == 0;
        if (skip)
            continue;
        // Comes before the bar branch, whose continue would otherwise drop the half beat along
        // with a hidden bar line.
        if (showHalf)
        {
            const double half = u + beat / 2.0;
            if (half >= s && half <= e)
                paintGridLine (g, a, profile, (int)std::round ((half - s) * rho) + a.getX(), halfBeatLine);
        }

        const int x = a.getX() + (int)std::round ((u - s) * rho);
        if (isDownbeat)
        {
            // With bars off, the arrow heads and the bar number go too.
            if (!showBars)
                continue;
            paintGridLine (g, a, profile, x, barLine);
            if (downbeat >= 0.0 && (style == gridBothArrows || style == gridTopArrow))
            {
                g.setColour (theme::colour (theme::gridDownbeatHead));
                juce::Path head;
                head.addTriangle ((float)x - aw, (float)top, (float)x + aw + 1.0f, (float)top, (float)x,
                                  (float)top + ah);
                if (style == gridBothArrows)
                    head.addTriangle ((float)x - aw, (float)bottom, (float)x + aw + 1.0f, (float)bottom,
                                      (float)x, (float)bottom - ah);
                g.fillPath (head);
            }
            if (barNumbers)
            {
                // The bar at the origin is 1 and the one before it -1, with no 0: an origin at 10
                // s and bars of 2 s give 3 at 14 s and -1 at 8 s.
                const auto k = std::llround ((u - origin) / (beatsPerBar * beat));
                g.setColour (theme::colour (theme::textPrimary).withAlpha (barNumberAlpha));
                g.drawText (juce::String (k >= 0 ? k + 1 : k),
                            juce::Rectangle<int> (x + 4, bottom - 12, 30, 10),
                            juce::Justification::centredLeft, true);
            }
        }
        else
        {
            if (showBeats)
                paintGridLine (g, a, profile, x, beatLine);
            if (beatNumbers)
            {
                g.setColour (theme::colour (theme::textSecondary).withAlpha (beatNumberAlpha));
                g.drawText (juce::String (positiveModulo (i - phase, beatsPerBar) + 1),
                            juce::Rectangle<int> (x + 3, top + 2, 20, 10), juce::Justification::centredLeft,
                            true);
            }
        }
    }
}
