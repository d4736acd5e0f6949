// The mixer's bar meters, analog meter, phase meter and limiter switch.

#include "audio/AudioEngine.h"

#include "settings/EmbeddedResources.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "ui/look/PaintPrimitives.h"
#include "ui/look/RenderStyle.h"
#include "ui/look/ScreenVisibility.h"
#include "ui/look/UiStyle.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/MixerStyle.h"

#include <cmath>

using namespace mixerstyle;

namespace
{
// Integer division gives 33 ms, about 30 ticks a second; the low-resource period of 50 ms gives
// 20.
constexpr int meterPeriodMs = 1000 / 30;
constexpr int meterPeriodMsLowRes = 50;
constexpr int limiterPeriodMs = 100;
constexpr int limiterPeriodMsLowRes = 250;

constexpr float barCorner = 2.0f;
constexpr float barFillCorner = 1.0f;
constexpr float gradientMidStop = 0.55f;
constexpr float gradientUpperStop = 0.82f;
constexpr float upperStopBlend = 0.55f;
constexpr float darkBrightness = 0.35f;
constexpr float keepLight = 0.86956525f;     // 13 % towards white
constexpr float keepHighlight = 0.5405405f;  // 46 % towards white
constexpr float keepCentreMark = 0.7692308f; // 23 % towards white

constexpr int segmentHeightDivisor = 6, minSegments = 12, maxSegments = 36;
constexpr float segmentGap = 1.5f, segmentCorner = 1.5f;
constexpr int glowAlpha = 0x4c, highlightAlpha = 0x8c, unlitAlpha = 0x0d;
constexpr float gridLine = 1.2f, gridRowsDivisor = 28.0f, gridColumnShare = 0.25f, gridMinStep = 4.0f;
constexpr float hexRadiusShare = 0.34f, hexMinRadius = 5.0f, hexMaxRadius = 14.0f, hexLine = 1.1f;
constexpr float sin60 = 0.8660254f;

constexpr int minAnalogSize = 20;
// Pixel coordinates inside the needle image, not on screen: drawNeedle sends them through the same
// transform as the image. They belong to that artwork and must change together with it.
constexpr int needlePivotX = 120, needlePivotY = 541, needleTop = 82, needleBottom = 523;
constexpr float needleHeightShare = 0.92f, pivotHeightShare = 0.9f;
constexpr float leftNeedleAt = 0.25f, rightNeedleAt = 0.75f;
constexpr float needleMinDb = -20.0f, needleMaxDb = 3.0f;
constexpr float needleLineShare = 0.007f, needleMinLine = 0.85f;

constexpr float phaseWellCorner = 3.0f;
constexpr int phaseTextAlpha = 0x80;

constexpr float switchCorner = 3.5f;
constexpr int switchOffTextAlpha = 0x8c;
constexpr int narrowSwitch = 30;

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// The bar, analog and phase meters read this once, in their constructors. Decay and needle
// movement are applied per tick, so the longer period also makes them slower in real time.
int meterPeriod()
{
    return lowResource() ? meterPeriodMsLowRes : meterPeriodMs;
}

// Turns NaN, infinity and negative values into 0. Both level meters feed their last shown value
// into the next one, so a single NaN or infinity let through could stay in that state for good.
float sanitisedLevel (float level)
{
    return std::isfinite (level) && level > 0.0f ? level : 0.0f;
}

juce::Image embeddedImage (const char* name)
{
    int size = 0;
    const char* data = findEmbeddedResource (name, size);
    // A missing resource gives a null image instead of an error, so callers have to check the
    // image before drawing with it.
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t)size);
}
} // namespace

//==============================================================================
MixerPanel::VUMeter::VUMeter (const std::atomic<float>& s, bool isChannel, juce::Colour c)
    : source (s), channel (isChannel), colour (c)
{
    // Clicks pass through to whatever lies behind the meter. The level source is held by
    // reference, so the atomic must outlive this component.
    setInterceptsMouseClicks (false, false);
    startTimer (meterPeriod());
    // At rest on silence: only a level that would light the bar is news.
    frameTimer.setNewsCheck (
        [this] { return sanitisedLevel (source.load (std::memory_order_relaxed)) >= floorLevel; });
}

// Peak meter: a louder level is taken over at once, a quieter one lets the bar fall by the factor
// decay per tick, but not below the live level. Off screen the shown level stays frozen and falls
// on from there later.
void MixerPanel::VUMeter::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;
    float next = std::max (shownLevel * decay, sanitisedLevel (source.load (std::memory_order_relaxed)));
    // Multiplying by decay only creeps towards zero. The snap gives an exact 0, so the next silent
    // tick finds next equal to shownLevel and can reach the rest branch.
    if (next < floorLevel)
        next = 0.0f;
    if (next != shownLevel)
    {
        shownLevel = next;
        repaint();
    }
    else if (next == 0.0f)
        frameTimer.rest();
}

void MixerPanel::VUMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> inner (1.0f, 1.0f, bounds.getWidth() - 2.0f, bounds.getHeight() - 2.0f);
    drawMeterWell (g, bounds, barCorner);
    const float fraction = meterFraction (shownLevel);

    // Channel meters take the plain bar whatever the grid setting says; the grid forms below are
    // for the other meters only.
    if (channel || !settings::meterGridEnabled.load (std::memory_order_relaxed))
    {
        drawBar (g, inner, fraction);
        return;
    }

    const int form = settings::meterGridForm.load (std::memory_order_relaxed);
    // Form 1 is a rectangular grid and 2 a honeycomb, both laid over the bar; any other stored
    // value falls back to segments.
    if (form != 1 && form != 2)
    {
        drawSegments (g, inner, fraction);
        return;
    }

    drawBar (g, inner, fraction);
    juce::Graphics::ScopedSaveState save (g);
    // Grid lines are centred on the edges and hexagons reach past them, so without this clip they
    // would paint over the rim of the well.
    g.reduceClipRegion (inner.getSmallestIntegerContainer());
    g.setColour (theme::colour (theme::meterOff));
    if (form == 1)
    {
        // An inner height of 168 gives rows 6 px apart; 100 would give 3.6 and is raised to 4. The
        // minimum also keeps the step above zero, which the loop needs in order to end.
        const float rowStep = std::max (inner.getHeight() / gridRowsDivisor, gridMinStep);
        for (float y = inner.getY(); y <= inner.getBottom(); y += rowStep)
            g.fillRect (
                juce::Rectangle<float> (inner.getX(), y - gridLine * 0.5f, inner.getWidth(), gridLine));
        const float columnStep = std::max (inner.getWidth() * gridColumnShare, gridMinStep);
        for (float x = inner.getX(); x <= inner.getRight(); x += columnStep)
            g.fillRect (
                juce::Rectangle<float> (x - gridLine * 0.5f, inner.getY(), gridLine, inner.getHeight()));
        return;
    }

    if (g.getClipBounds().isEmpty())
        return;
    // The hexagon's corner radius follows the width: 20 px gives 6.8, while 10 px would give 3.4
    // and is raised to 5. dx is half the width of a hexagon standing on its point.
    const float s = juce::jlimit (hexMinRadius, hexMaxRadius, inner.getWidth() * hexRadiusShare);
    const float dx = sin60 * s;
    juce::Path hexes;
    int row = 0;
    // Rows lie 1.5 radii apart and odd rows shift by half a hexagon, so the cells interlock. With
    // s = 10 that is 15 px between rows, 17.3 px between centres and a shift of 8.7 px.
    for (float cy = inner.getY(); cy - s < inner.getBottom(); cy += 1.5f * s, ++row)
        for (float cx = inner.getX() + ((row % 2) != 0 ? dx : 0.0f); cx - dx < inner.getRight() + dx;
             cx += 2.0f * dx)
        {
            hexes.startNewSubPath (cx, cy - s);
            hexes.lineTo (cx + dx, cy - s * 0.5f);
            hexes.lineTo (cx + dx, cy + s * 0.5f);
            hexes.lineTo (cx, cy + s);
            hexes.lineTo (cx - dx, cy + s * 0.5f);
            hexes.lineTo (cx - dx, cy - s * 0.5f);
            hexes.closeSubPath();
        }
    g.strokePath (hexes, juce::PathStrokeType (hexLine, juce::PathStrokeType::mitered));
}

void MixerPanel::VUMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> inner, float fraction)
{
    juce::Colour bottom, top, mid1, mid2;
    bool hasMiddle = false;
    const int mode = settings::meterChannelMode.load (std::memory_order_relaxed);
    // Non-channel meters and channel mode 1 use the three configured colours. Otherwise the
    // gradient runs from a darkened to a lightened shade of one base: the configured channel
    // colour in mode 2, else the colour given to the constructor.
    if (!channel || mode == 1)
    {
        bottom = juce::Colour (settings::meterColourLow.load (std::memory_order_relaxed));
        top = juce::Colour (settings::meterColourHigh.load (std::memory_order_relaxed));
        mid1 = juce::Colour (settings::meterColourMid.load (std::memory_order_relaxed));
        mid2 = mid1.interpolatedWith (top, upperStopBlend);
        hasMiddle = true;
    }
    else
    {
        const auto base =
            mode == 2 ? juce::Colour (settings::meterChannelColour.load (std::memory_order_relaxed)) : colour;
        bottom = base.withBrightness (std::min (1.0f, base.getBrightness() * darkBrightness));
        top = towardsWhite (base, keepLight);
    }

    // The gradient is rebuilt only when a colour or the area changes, not on each level change.
    // Anything new that shapes the gradient must be both compared here and stored below, or the
    // bar keeps its old look.
    if (!cache.valid || cache.bottom != bottom || cache.top != top || cache.hasMiddle != hasMiddle ||
        (hasMiddle && (cache.mid1 != mid1 || cache.mid2 != mid2)) || cache.area != inner)
    {
        // The gradient spans the full inner height, not the lit part, so each height keeps its
        // colour and a rising bar uncovers the upper ones. Position 0 is the bottom edge.
        cache.gradient =
            juce::ColourGradient (bottom, 0.0f, inner.getBottom(), top, 0.0f, inner.getY(), false);
        if (hasMiddle)
        {
            cache.gradient.addColour (gradientMidStop, mid1);
            cache.gradient.addColour (gradientUpperStop, mid2);
        }
        cache.bottom = bottom;
        cache.top = top;
        cache.mid1 = mid1;
        cache.mid2 = mid2;
        cache.hasMiddle = hasMiddle;
        cache.area = inner;
        cache.valid = true;
    }

    const float h = fraction * inner.getHeight();
    if (h <= 0.0f)
        return;
    g.setGradientFill (cache.gradient);
    uistyle::paint::fillRounded (g, { inner.getX(), inner.getBottom() - h, inner.getWidth(), h },
                                 barFillCorner);
}

// One segment per 6 px within 12 to 36: a height of 60 gives 12, 150 gives 25 and 300 gives 36.
int MixerPanel::VUMeter::segmentCount (int innerHeight)
{
    return juce::jlimit (minSegments, maxSegments, innerHeight / segmentHeightDivisor);
}

void MixerPanel::VUMeter::drawSegments (juce::Graphics& g, juce::Rectangle<float> inner, float fraction)
{
    const int n = segmentCount (getHeight() - 2);
    // Rounds to the nearest whole segment: 20 segments at 0.62 give 12.4, so 12 are lit. A level
    // worth less than half a segment lights none.
    const int lit = juce::roundToInt ((float)n * fraction);
    // Takes the n - 1 gaps off before dividing: 150 px with 25 segments leaves 114 px, or 4.56 px
    // each.
    const float segmentHeight = (inner.getHeight() - segmentGap * (float)(n - 1)) / (float)n;
    const float x = inner.getX() + 1.0f, w = inner.getWidth() - 2.0f;

    for (int i = 0; i < n; ++i)
    {
        const float y = inner.getBottom() - (float)(i + 1) * segmentHeight - (float)i * segmentGap;
        const juce::Rectangle<float> segment (x, y, w, segmentHeight);
        // Runs from 0 at the bottom segment to 1 at the top one. The minimum of 12 segments keeps
        // the divisor from being zero.
        const auto zone = meterZoneColour ((float)i / (float)(n - 1));
        if (i < lit)
        {
            // The glow goes under the segment. It spills 1 px up and down, which stays within the
            // 1.5 px gap and does not tint the neighbours.
            g.setColour (uistyle::alphaByte (zone, glowAlpha));
            uistyle::paint::fillRounded (g, segment.expanded (1.5f, 1.0f), segmentCorner);
            g.setColour (towardsWhite (zone, keepLight));
            g.fillRect (segment);
            g.setColour (uistyle::alphaByte (towardsWhite (zone, keepHighlight), highlightAlpha));
            g.fillRect (segment.withSizeKeepingCentre (w * 0.4f, segmentHeight * 0.5f));
        }
        else
        {
            g.setColour (uistyle::alphaByte (zone, unlitAlpha));
            g.fillRect (segment);
        }
    }
    // Drawn last, so that the 1 px centre line splits lit and unlit segments alike into two
    // columns.
    g.setColour (theme::colour (theme::meterOff));
    g.fillRect (juce::Rectangle<float> (inner.getCentreX() - 0.5f, inner.getY(), 1.0f, inner.getHeight()));
}

//==============================================================================
MixerPanel::AnalogVUMeter::AnalogVUMeter (const std::atomic<float>& l, const std::atomic<float>& r)
    : left (l), right (r)
{
    setInterceptsMouseClicks (false, false);
    // The mode is checked at construction only; when it is on, both images stay null and are never
    // decoded here.
    if (!lowResource())
    {
        face = embeddedImage ("kelvovumeterbasev2_png");
        needle = embeddedImage ("kelvovuneedle_png");
    }
    startTimer (meterPeriod());
    // At rest with both needles down: only a level that lifts one is news.
    frameTimer.setNewsCheck (
        [this]
        {
            return sanitisedLevel (left.load (std::memory_order_relaxed)) > 0.0f ||
                   sanitisedLevel (right.load (std::memory_order_relaxed)) > 0.0f;
        });
}

void MixerPanel::AnalogVUMeter::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;
    // Moves a needle part of the way to its level on each tick, with attack as the share when
    // rising and release when falling. A share of 0.5 would take it from 0.2 towards 0.6 to 0.4.
    // Below restLevel it drops to exactly 0.
    const auto follow = [] (float shown, float level)
    {
        const float next = shown + (level - shown) * (level > shown ? attack : release);
        return next < restLevel ? 0.0f : next;
    };
    const float levelLeft = sanitisedLevel (left.load (std::memory_order_relaxed));
    const float levelRight = sanitisedLevel (right.load (std::memory_order_relaxed));
    const float l = follow (shownLeft, levelLeft);
    const float r = follow (shownRight, levelRight);
    // Both needles are stored together, and only when one moves visibly, so the stored values are
    // the painted ones. A smaller step is discarded and worked out again from the same position on
    // the next tick.
    if (std::abs (l - shownLeft) > repaintDelta || std::abs (r - shownRight) > repaintDelta)
    {
        shownLeft = l;
        shownRight = r;
        repaint();
    }
    else if (levelLeft == 0.0f && levelRight == 0.0f)
        frameTimer.rest(); // unchanged needles on silence stay as they are until a level comes
}

void MixerPanel::AnalogVUMeter::paint (juce::Graphics& g)
{
    // drawNeedle divides by the needle image's height, so it must be reached only after this
    // check.
    if (getWidth() < minAnalogSize || getHeight() < minAnalogSize || !hasImages())
        return;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (face, 0, 0, getWidth(), getHeight(), 0, 0, face.getWidth(), face.getHeight());
    drawNeedle (g, shownLeft, leftNeedleAt);
    drawNeedle (g, shownRight, rightNeedleAt);
}

void MixerPanel::AnalogVUMeter::drawNeedle (juce::Graphics& g, float level, float position)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const float db = juce::jlimit (needleMinDb, needleMaxDb, levelToDb (level));
    const float angle = needleAngleForDb (db);
    const float s = needleHeightShare * h / (float)needle.getHeight();
    // The order matters: the pivot is moved to the origin first, so that scaling and rotation turn
    // around it, and only then placed on the face. At 400 x 200 the pivots land at (100, 180) and
    // (300, 180).
    const auto transform = juce::AffineTransform::translation (-(float)needlePivotX, -(float)needlePivotY)
                               .scaled (s)
                               .rotated (angle)
                               .translated (position * w, pivotHeightShare * h);

    const juce::Colour c (needleColour);
    g.setColour (c);
    // A plain line along the needle's axis lies under the image. Its width has a floor: a height
    // of 100 would give 0.7 px and is raised to 0.85, so a small meter still shows a needle.
    juce::Point<float> top ((float)needlePivotX, (float)needleTop),
        bottom ((float)needlePivotX, (float)needleBottom);
    top.applyTransform (transform);
    bottom.applyTransform (transform);
    uistyle::paint::line (g, top, bottom, std::max (needleLineShare * h, needleMinLine));
    if (!g.getClipBounds().isEmpty())
        g.drawImageTransformed (needle, transform, true);
}

//==============================================================================
MixerPanel::PhaseMeter::PhaseMeter (AudioEngine& e) : engine (e)
{
    setInterceptsMouseClicks (false, false);
    startTimer (meterPeriod());
    // At rest while not both of the first two decks play: their start is news.
    frameTimer.setNewsCheck (
        [this]
        {
            return engine.getDeck (0).getState() == Deck::State::Playing &&
                   engine.getDeck (1).getState() == Deck::State::Playing;
        });
}

void MixerPanel::PhaseMeter::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;
    auto& one = engine.getDeck (0);
    auto& two = engine.getDeck (1);
    const double p1 = one.published.beatPhase.load (std::memory_order_relaxed);
    const double p2 = two.published.beatPhase.load (std::memory_order_relaxed);
    // A negative phase counts as no usable beat position, so the meter stays inactive even while
    // both decks play.
    const bool nowActive = one.getState() == Deck::State::Playing && two.getState() == Deck::State::Playing &&
                           p1 >= 0.0 && p2 >= 0.0;
    double d = 0.0;
    if (nowActive)
    {
        d = p1 - p2;
        // Wraps the difference to the nearest beat, within -0.5 to 0.5. Phases 0.95 and 0.05
        // differ by 0.9, which becomes -0.1: the first deck is slightly behind, not almost a beat
        // ahead.
        d -= std::round (d);
    }
    if (nowActive != active || std::abs (d - shownDifference) > repaintDelta)
    {
        active = nowActive;
        shownDifference = d;
        // Resting needs an inactive meter: two decks in steady sync change nothing on screen but
        // must still be watched for drift.
        repaint();
    }
    else if (!nowActive && !active)
        frameTimer.rest();
}

void MixerPanel::PhaseMeter::paint (juce::Graphics& g)
{
    const float w = (float)getWidth() - 2.0f, h = (float)getHeight() - 2.0f;
    const juce::Rectangle<float> inner (1.0f, 1.0f, w, h);
    const float c = w / 2.0f + 1.0f;
    drawMeterWell (g, inner, phaseWellCorner);
    g.setColour (towardsWhite (theme::colour (theme::borderSubtle), keepCentreMark));
    g.fillRect (juce::Rectangle<float> (c - 0.5f, 3.0f, 1.0f, h - 4.0f));

    if (active)
    {
        // The 8 px taken off leave room for the glow. With w = 98 the centre is 50 and x runs from
        // 5 to 95, so the glow ends exactly at the inner edges, 1 and 99. Right of centre means
        // the first deck is ahead.
        const float x = c + (w - 8.0f) * (float)shownDifference;
        const auto colour = std::abs (shownDifference) < inPhase ? theme::colour (theme::meterLow)
                                                                 : theme::colour (theme::accentWarning);
        if (uistyle::currentRenderStyle() != uistyle::RenderStyle::minimal)
        {
            g.setColour (uistyle::alphaByte (colour, glowAlpha));
            uistyle::paint::fillRounded (g, { x - 4.0f, 2.0f, 8.0f, h - 2.0f }, 3.0f);
        }
        g.setColour (colour);
        uistyle::paint::fillRounded (g, { x - 2.0f, 3.0f, 4.0f, h - 4.0f }, 2.0f);
        return;
    }
    g.setColour (uistyle::alphaByte (theme::colour (theme::textSecondary), phaseTextAlpha));
    g.setFont (mixerFont (9.0f, 10.0f));
    g.drawText (tr ("PHASE"), inner, juce::Justification::centred, true);
}

//==============================================================================
MixerPanel::LimiterIndicator::LimiterIndicator (std::atomic<bool>& clipSource, std::atomic<bool>& limiter)
    : clip (clipSource), limiterFlag (limiter)
{
    startTimer (lowResource() ? limiterPeriodMsLowRes : limiterPeriodMs);
}

void MixerPanel::LimiterIndicator::timerCallback()
{
    if (!ui::isOnScreen (*this))
        return;
    const bool on = limiterFlag.load();
    // Clipping shows only while the limiter is on; a clip flag set while it is off stays set but
    // unseen.
    const bool clipNow = on && clip.load();
    if (clipNow != shownClip || on != shownLimiter)
    {
        shownClip = clipNow;
        shownLimiter = on;
        repaint();
    }
}

void MixerPanel::LimiterIndicator::mouseDown (const juce::MouseEvent& e)
{
    // Any click clears the clip flag, and a right click does nothing more. Other buttons also
    // switch the limiter.
    clip.exchange (false);
    shownClip = false;
    if (!e.mods.isRightButtonDown())
    {
        const bool next = !limiterFlag.load();
        limiterFlag.exchange (next);
        // Updating the shown state here spares the next tick a second repaint. The callback runs
        // after the flag is stored, so a listener reading the flag already finds the new value.
        shownLimiter = next;
        if (onToggle)
            onToggle (next);
    }
    repaint();
}

void MixerPanel::LimiterIndicator::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> face (1.0f, 1.0f, (float)getWidth() - 2.0f, (float)getHeight() - 2.0f);
    const bool lit = limiterFlag.load();
    uistyle::drawButtonFace (
        g, face, shownClip ? theme::colour (theme::accentWarning) : theme::colour (theme::accentPrimary),
        theme::colour (theme::tileIdle), switchCorner, lit, false, theme::colour (theme::borderSubtle));
    g.setColour (lit ? theme::colour (theme::backgroundPrimary)
                     : uistyle::alphaByte (theme::colour (theme::textSecondary), switchOffTextAlpha));
    const bool wideEnough = getWidth() >= narrowSwitch;
    // Low-resource mode shows the short text at any width. Otherwise a switch under 30 px gets a
    // single letter in a fixed font, while the longer texts are fitted to the face.
    const juce::String text =
        lowResource() ? juce::String ("LMT") : (wideEnough ? tr ("LIMITER") : juce::String ("L"));
    g.setFont (wideEnough || lowResource() ? mixerFontToFit (10.0f, 11.0f, text, face.getWidth())
                                           : mixerFont (12.0f, 12.0f));
    g.drawText (text, face, juce::Justification::centred, true);
}
