/*
 * Turns mouse input on the waveform into deck commands: seeking, scrubbing, holding, bending the
 * tempo, editing the beat grid and zooming. A press picks the gesture and records it in
 * holdActive, bendActive or scrubArmed together with the values at that moment; drags are computed
 * from those values, and the release ends the hold or bend. While gridEdit is on, drags and wheel
 * turns change the beat grid instead.
 */
#include "ui/waveform/WaveformView.h"

#include "audio/Deck.h"
#include "settings/Settings.h"

#include <cmath>

// Hold and bend use the deck's jog touch (the playhead stays at the jog target) and an open
// nudge (a speed factor until the next nudge).

namespace
{
constexpr int viewInset = 2;
constexpr double minBendRate = 0.5, maxBendRate = 2.0;
constexpr double gridPixelsPerStep = 0.25; // four pixels upwards raise the tempo by one step

// The result is a speed factor below 1. Strength 1 gives 0.95, which mouseDown uses as it is to
// slow down or mirrors to 2.0 - 0.95 = 1.05 to speed up.
double bendDepth (int strength)
{
    if (strength <= 0)
        return 0.98;
    if (strength == 1)
        return 0.95;
    if (strength == 2)
        return 0.9;
    return 0.8;
}

bool isPlaying (const Deck& deck)
{
    return deck.getState() == Deck::State::Playing;
}
} // namespace

void WaveformView::seekToMouse (const juce::MouseEvent& e)
{
    const double length = deck.published.duration.load (std::memory_order_relaxed);
    const int w = getWidth();
    // The negated comparison also rejects a NaN length, which would otherwise reach the division
    // below.
    if (!hasTrack() || w <= 0 || !(length > 0.0))
        return;
    const double span = std::max (1, w - 2 * viewInset);
    double t;
    if (mode == (int)Mode::Overview)
        t = (e.x - viewInset) / span * length;
    else
    {
        const auto window = visibleWindow();
        t = (e.x - viewInset) / span * (window.end - window.start) + window.start;
    }
    // In the overview of a view 404 pixels wide the span is 400, so a click at x = 102 seeks to
    // 0.25. Clicks in the inset or beyond the track ends fall outside 0 to 1 and are clamped.
    deck.seekNormalised (juce::jlimit (0.0, 1.0, t / length));
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    // The button is tested first, so a click on it neither seeks nor starts a gesture.
    if (onGridButton != nullptr && !gridButtonBounds.isEmpty() && gridButtonBounds.contains (e.x, e.y))
    {
        onGridButton();
        return;
    }

    const bool zoomed = mode == (int)Mode::Zoomed;
    if (!gridEdit)
    {
        if (zoomed && e.mods.isRightButtonDown())
        {
            if (isPlaying (deck))
            {
                // The target is set before the touch, so the deck does not jump to a target left
                // over from an earlier touch.
                deck.controls.scratchTarget.store (deck.published.position.load());
                deck.controls.jogTouch.store (true);
                holdActive = true;
                repaint();
            }
            return;
        }
        // With the whole track in sight a zoomed view seeks on a click, just like the overview.
        if (!zoomed || visibleWindow().fullTrack)
        {
            seekToMouse (e);
            return;
        }
        if (isPlaying (deck) && settings::waveClickMode.load() == 0)
        {
            const double depth = bendDepth (settings::waveBrakeStrength.load());
            scrubArmed = false;
            bendActive = true;
            // Compares the click with the playhead's x: at width 404 and an anchor of 0.5 that is
            // 400 * 0.5 + 2 = 202.
            bendTowardsLeft =
                e.x < (int)std::round (std::max (0, getWidth() - 2 * viewInset) * anchor()) + viewInset;
            // A press left of the playhead speeds up, one to the right slows down: strength 2
            // gives 1.1 or 0.9.
            deck.nudge (juce::jlimit (minBendRate, maxBendRate, bendTowardsLeft ? 2.0 - depth : depth), 0.0);
            repaint();
            return;
        }
        if (isPlaying (deck))
        {
            scrubArmed = false;
            return;
        }
        scrubArmed = true;
        scrubPositionAtPress = deck.published.position.load();
        scrubXAtPress = e.x;
        return;
    }

    if (zoomed)
    {
        gridFirstBeatAtPress = deck.published.firstBeat.load();
        gridBpmAtPress = deck.published.bpm.load();
    }
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (holdActive || e.mods.isRightButtonDown())
        return;

    const double length = deck.published.duration.load (std::memory_order_relaxed);
    const int span = std::max (1, getWidth() - 2 * viewInset);
    if (!gridEdit)
    {
        if (mode == (int)Mode::Zoomed && (bendActive || scrubArmed))
        {
            if (bendActive)
                return;
            if (hasTrack() && length > 0.0)
            {
                // Dragging right pulls earlier audio to the playhead: with 8 s over 400 pixels, 50
                // pixels go back 1 s. Measuring from the press keeps rounding errors from adding
                // up.
                const double t = (scrubPositionAtPress - spanInUse() / span * (e.x - scrubXAtPress)) / length;
                deck.seekNormalised (juce::jlimit (0.0, 1.0, t));
            }
            return;
        }
        seekToMouse (e);
        return;
    }

    if (!(gridBpmAtPress > 0.0) || !hasTrack())
        return;
    if (e.mods.isShiftDown())
    {
        const int dy = e.getDistanceFromDragStartY();
        // Upward movement is negative in y, so 8 pixels up give +2 steps, counted from the tempo
        // at the press.
        deck.adjustBeatgrid (stepGridBpm (gridBpmAtPress, -dy * gridPixelsPerStep, e.mods.isCommandDown()),
                             deck.published.firstBeat.load());
    }
    else
    {
        const auto window = visibleWindow();
        const double secondsPerPixel = (window.end - window.start) / span;
        const int dx = e.getDistanceFromDragStartX();
        deck.adjustBeatgrid (deck.published.bpm.load(), gridFirstBeatAtPress + dx * secondsPerPixel);
    }
    repaint();
}

void WaveformView::mouseUp (const juce::MouseEvent&)
{
    if (bendActive)
    {
        // The nudge stays in force until the next one, so without this call the deck would keep
        // the bent speed.
        deck.nudge (1.0, 0.0);
        bendActive = false;
        repaint();
    }
    if (holdActive)
    {
        deck.controls.jogTouch.store (false);
        holdActive = false;
        repaint();
    }
    scrubArmed = false;
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (gridEdit)
    {
        const double bpm = deck.published.bpm.load();
        // Each wheel event counts as one step, however large its delta is.
        if (bpm > 0.0 && wheel.deltaY != 0.0f)
            deck.adjustBeatgrid (stepGridBpm (bpm, wheel.deltaY > 0.0f ? 1.0 : -1.0, e.mods.isCommandDown()),
                                 deck.published.firstBeat.load());
        repaint();
        return;
    }

    if (mode == (int)Mode::Zoomed && wheel.deltaY != 0.0f)
    {
        const double f = wheel.deltaY > 0.0f ? zoomInFactor : zoomOutFactor;
        if (ownSpan)
        {
            if (settings::zoomDeckStepless.load())
            {
                ownSpanSeconds = juce::jlimit (minSpanSeconds, maxSpanSeconds, ownSpanSeconds * f);
                ownWholeTrack = false;
            }
            else if (f > 1.0)
            {
                // The whole track is one extra step beyond maxSpanSeconds; the tolerance absorbs
                // rounding from the repeated multiplication.
                if (ownWholeTrack || ownSpanSeconds >= maxSpanSeconds - 1e-9)
                {
                    ownWholeTrack = true;
                    ownSpanSeconds = maxSpanSeconds;
                }
                else
                    ownSpanSeconds = std::min (ownSpanSeconds * f, maxSpanSeconds);
            }
            else
            {
                // The first step back in from the whole track lands on maxSpanSeconds itself,
                // without applying the factor.
                ownSpanSeconds =
                    ownWholeTrack ? maxSpanSeconds : std::max (ownSpanSeconds * f, minSpanSeconds);
                ownWholeTrack = false;
            }
        }
        else if (settings::zoomBeatmatchStepless.load())
        {
            settings::stripWindowSeconds.exchange (
                juce::jlimit (minSpanSeconds, maxSpanSeconds, settings::stripWindowSeconds.load() * f));
            stripFullTrack.exchange (false);
        }
        else
            zoomSharedWaveformSpan (f);
        repaint();
        return;
    }

    Component::mouseWheelMove (e, wheel);
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    const bool overButton =
        onGridButton != nullptr && !gridButtonBounds.isEmpty() && gridButtonBounds.contains (e.x, e.y);
    setMouseCursor (overButton ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void WaveformView::mouseEnter (const juce::MouseEvent&)
{
    // The repaint is needed because paintOverlays shows the grid button only under the mouse or
    // during grid editing.
    mouseOver = true;
    repaint();
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    repaint();
}
