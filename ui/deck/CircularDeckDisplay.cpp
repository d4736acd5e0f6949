/*
 * Follows a deck and turns mouse and picture input into display state. A timer step compares the
 * deck's published values with the last ones seen, moves the animated picture on and asks for a
 * repaint when something changed or moves by itself; otherwise the frame timer goes to rest, and a
 * news check compares the inputs with those it rested on. A mouse drag writes a scratch target and
 * a touch flag into the deck's controls. Loaded pictures go through setBackgroundFrames, which
 * scales them and restarts the animation.
 */
#include "ui/deck/CircularDeckDisplay.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "imaging/GifLoader.h"
#include "settings/DeckDisplayOptions.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"

#include <cmath>

namespace
{
constexpr double positionEpsilon = 0.02, bpmEpsilon = 0.05, pitchRangeEpsilon = 0.01;

bool lowResource()
{
    return settings::daZoLowResMode.load (std::memory_order_relaxed);
}

// Brings an angle difference into -pi to pi. atan2 jumps from pi to -pi at the left of the disc,
// so a move from 3.1 to -3.1 looks like -6.2 and becomes about 0.08 here, a small step onward
// instead of a turn back.
double wrapAngle (double a)
{
    while (a > juce::MathConstants<double>::pi)
        a -= juce::MathConstants<double>::twoPi;
    while (a < -juce::MathConstants<double>::pi)
        a += juce::MathConstants<double>::twoPi;
    return a;
}

// Shrinks to maxSide on the longer side and keeps the proportions: 1000 x 500 with a limit of 256
// gives 256 x 128. An image that already fits, or a null one with size 0, comes back as it is.
juce::Image scaledToFit (const juce::Image& image, int maxSide, juce::Graphics::ResamplingQuality quality)
{
    const int w = image.getWidth(), h = image.getHeight();
    if (std::max (w, h) <= maxSide)
        return image;
    const double factor = (double)maxSide / std::max (w, h);
    // A very thin image would round to 0 on its short side, so one pixel is the least.
    const int nw = std::max (1, (int)std::round (w * factor)),
              nh = std::max (1, (int)std::round (h * factor));
    juce::Image out (juce::Image::ARGB, nw, nh, true);
    juce::Graphics g (out);
    g.setImageResamplingQuality (quality);
    g.drawImage (image, 0, 0, nw, nh, 0, 0, w, h);
    return out;
}
} // namespace

CircularDeckDisplay::CircularDeckDisplay (Deck& d, juce::Colour colour, const juce::String& text, int index)
    : deck (d), deckColour (colour), label (text), deckIndex (juce::jlimit (0, 3, index))
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);
    startTimer (timerMs);
    frameTimer.setNewsCheck (
        [this]
        {
            // Pitch range and key are compared apart because restInputs() does not carry them.
            return restInputs() != restedOn ||
                   (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed) !=
                       lastPitchRange ||
                   deck.getKeyText() != lastKey;
        });
}

std::array<int, 6> CircularDeckDisplay::restInputs() const
{
    return { (int)deck.published.revision.load (std::memory_order_relaxed),
             (int)deck.controls.jogTouch.load (std::memory_order_relaxed),
             (int)lowResource(),
             (int)settings::jogFx (deckIndex).enabled.load (std::memory_order_relaxed),
             (int)settings::jogRingText (deckIndex).enabled.load (std::memory_order_relaxed),
             (int)deckdispopts::jogVisualOptions (deckIndex).audioView.load (std::memory_order_relaxed) };
}

CircularDeckDisplay::~CircularDeckDisplay()
{
    // The timer stops first, so that no refresh runs on members being cleared or turns the
    // spectrum tap on again.
    stopTimer();
    deck.controls.spectrumTapOn.store (false, std::memory_order_relaxed);
    baseImage = {};
    cover = {};
    frames.clear();
    stripImage = {};
    stripData.reset();
}

// Half the shorter side less one pixel gives R, from which the other radii follow: 202 x 300 gives
// R 100, inner 71.5, outer 95.5 and rc 60.
CircularDeckDisplay::Geometry CircularDeckDisplay::geometryFor (float width, float height)
{
    Geometry geo;
    geo.cx = width * 0.5f;
    geo.cy = height * 0.5f;
    geo.R = std::min (width, height) * 0.5f - 1.0f;
    geo.inner = 0.715f * geo.R;
    geo.outer = 0.955f * geo.R;
    geo.rc = 0.6f * geo.R;
    return geo;
}

// A segment lights once the progress reaches its middle: the first at 0.5 / 64, about 0.008, and
// 32 of them at 0.5.
int CircularDeckDisplay::litSegments (double f)
{
    int n = 0;
    for (int k = 0; k < segmentCount; ++k)
        if (f >= (k + 0.5) / segmentCount)
            ++n;
    return n;
}

// Relies on the order of Deck::State: whatever lies between Ready and CuePreview counts as loaded.
bool CircularDeckDisplay::isLoaded() const
{
    const auto s = deck.getState();
    return s >= Deck::State::Ready && s <= Deck::State::CuePreview;
}

double CircularDeckDisplay::progress (bool loaded) const
{
    const double duration = deck.published.duration.load (std::memory_order_relaxed);
    if (!loaded || duration <= 0.0)
        return 0.0;
    return juce::jlimit (0.0, 1.0, deck.published.position.load (std::memory_order_relaxed) / duration);
}

//==============================================================================
void CircularDeckDisplay::timerCallback()
{
    // Read before the refresh, so that a change arriving while it runs differs from restedOn and
    // is seen as news.
    const auto inputs = restInputs();
    if (!refresh())
    {
        restedOn = inputs;
        frameTimer.rest();
    }
}

bool CircularDeckDisplay::refresh()
{
    const double position = deck.published.position.load (std::memory_order_relaxed);
    const double bpm = deck.published.effectiveBpm.load (std::memory_order_relaxed);
    const double pitchRange = (double)deck.controls.pitchRangePercent.load (std::memory_order_relaxed);
    const int state = (int)deck.getState();
    const auto& key = deck.getKeyText();
    const auto waveform = deck.getWaveform();

    bool changed = false;
    // Values are compared with those of the last accepted change, not of the last step, so slow
    // movement adds up until it passes the limit. The waveform is compared by address alone.
    if (std::abs (position - lastPosition) > positionEpsilon || std::abs (bpm - lastBpm) > bpmEpsilon ||
        std::abs (pitchRange - lastPitchRange) > pitchRangeEpsilon || state != lastState || key != lastKey ||
        waveform.get() != lastWaveform)
    {
        lastPosition = position;
        lastBpm = bpm;
        lastPitchRange = pitchRange;
        lastState = state;
        lastKey = key;
        lastWaveform = waveform.get();
        changed = true;
    }

    // Called on its own line and not inside the condition below, where a short circuit would hold
    // the animation back.
    const bool frameChanged = advanceAnimation();

    const bool low = lowResource();
    const bool touched = deck.controls.jogTouch.load (std::memory_order_relaxed);
    const bool playing = state == (int)Deck::State::Playing;
    const bool moving = playing || state == (int)Deck::State::CuePreview || touched;
    const bool spectrum =
        !low && moving &&
        deckdispopts::jogVisualOptions (deckIndex).audioView.load (std::memory_order_relaxed) != 0;
    deck.controls.spectrumTapOn.store (spectrum, std::memory_order_relaxed);

    // These parts move without a change in the values above. The ring effect needs play or touch,
    // while the ring text also runs on a stopped deck.
    const bool continuous =
        (!low && settings::jogFx (deckIndex).enabled.load (std::memory_order_relaxed) &&
         (playing || touched)) ||
        spectrum || (!low && settings::jogRingText (deckIndex).enabled.load (std::memory_order_relaxed));

    if (changed || continuous || frameChanged)
    {
        repaint();
        return true;
    }
    return false;
}

//==============================================================================
void CircularDeckDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onRightClick != nullptr)
            onRightClick();
        return;
    }
    if (!isLoaded())
        return;
    dragging = true;
    dragStartPosition = deck.published.position.load (std::memory_order_relaxed);
    // With y pointing down, the angle grows clockwise, so a clockwise drag moves the deck forward.
    lastAngle = std::atan2 (e.position.y - getHeight() * 0.5, e.position.x - getWidth() * 0.5);
    accumulatedAngle = 0.0;
    // The target is set before the touch flag, so a reader that sees the touch finds the current
    // position and not the target of an earlier drag.
    deck.controls.scratchTarget.exchange (dragStartPosition);
    deck.controls.jogTouch.exchange (true);
}

void CircularDeckDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const double angle = std::atan2 (e.position.y - getHeight() * 0.5, e.position.x - getWidth() * 0.5);
    // Summing small wrapped steps lets a drag run over several turns. A clockwise quarter turn
    // adds pi / 2, which at 2 seconds a turn is 0.5 s.
    accumulatedAngle += wrapAngle (angle - lastAngle);
    lastAngle = angle;
    deck.controls.scratchTarget.exchange (
        dragStartPosition + accumulatedAngle / juce::MathConstants<double>::twoPi * secondsPerTurn);
}

void CircularDeckDisplay::mouseUp (const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    deck.controls.jogTouch.exchange (false);
}

//==============================================================================
void CircularDeckDisplay::setBackgroundGif (const juce::File& file)
{
    backgroundLoader.load (file, [this] (std::vector<GifFrame> loaded)
                           { setBackgroundFrames (std::move (loaded)); });
}

void CircularDeckDisplay::loadBackground (const juce::File& file, std::function<void (bool)> done)
{
    // The loader goes with the display, and with it any delivery still to come.
    backgroundLoader.load (file,
                           [this, done = std::move (done)] (std::vector<GifFrame> loaded)
                           {
                               // Noted before the move empties the vector; done runs last and so
                               // finds the new frames in place.
                               const bool shown = !loaded.empty();
                               if (shown)
                                   setBackgroundFrames (std::move (loaded));
                               if (done)
                                   done (shown);
                           });
}

void CircularDeckDisplay::setBackgroundFrames (std::vector<GifFrame> newFrames)
{
    frames = std::move (newFrames);
    for (auto& frame : frames)
        frame.image = scaledToFit (frame.image, maxFrameSide, juce::Graphics::mediumResamplingQuality);
    frameIndex = 0;
    lastAnimationPosition = -1.0;
    frameAccumulatorMs = 0.0;
    repaint();
}

void CircularDeckDisplay::clearBackgroundGif()
{
    // A picture still on its way would bring back what was just cleared.
    backgroundLoader.cancel();
    frames.clear();
    frameIndex = 0;
    repaint();
}

void CircularDeckDisplay::setCoverTrackId (std::int64_t id)
{
    if (id == coverTrackId)
        return;
    coverTrackId = id;
    cover = {};
    repaint();
}

void CircularDeckDisplay::setCoverImage (const juce::Image& image, std::int64_t id)
{
    // Covers may arrive late, so setCoverTrackId has to come first and an image for an earlier
    // track is ignored.
    if (id != coverTrackId)
        return;
    cover = lowResource() && image.isValid()
                ? scaledToFit (image, maxLowResourceCoverSide, juce::Graphics::lowResamplingQuality)
                : image;
    repaint();
}

// Delays under 21 ms, 0 included, count as 20 ms. The result stays positive, so the loops in
// advanceAnimation make progress with each frame.
double CircularDeckDisplay::frameDelay (int index) const
{
    const double delay = frames[(size_t)index].delayMs;
    return delay < minFrameDelayMs + 1.0 ? minFrameDelayMs : delay;
}

// Ties the animation to the deck position and not to the clock: it stops with the deck and runs
// backwards when scratched back. With 100 ms frames and 33 ms steps, the fourth step reaches 132,
// moves one frame and keeps 32.
bool CircularDeckDisplay::advanceAnimation()
{
    if (lowResource() || frames.size() < 2 || !isLoaded())
    {
        lastAnimationPosition = -1.0;
        return false;
    }

    const double p = deck.getDisplayPosition();
    double delta = lastAnimationPosition < 0.0 ? 0.0 : (p - lastAnimationPosition) * 1000.0;
    // A seek counts as at most 200 ms, so it does not race through the picture.
    delta = juce::jlimit (-maxAnimationStepMs, maxAnimationStepMs, delta);
    lastAnimationPosition = p;
    frameAccumulatorMs += delta;

    const int count = (int)frames.size();
    int steps = 0;
    while (steps < maxForwardFrameSteps && frameAccumulatorMs >= frameDelay (frameIndex))
    {
        frameAccumulatorMs -= frameDelay (frameIndex);
        frameIndex = (frameIndex + 1) % count;
        ++steps;
    }
    // Going back takes the delay of the frame just entered: -30 with a 100 ms frame becomes 70.
    while (frameAccumulatorMs < 0.0 && steps < maxFrameSteps)
    {
        frameIndex = (frameIndex + count - 1) % count;
        frameAccumulatorMs += frameDelay (frameIndex);
        ++steps;
    }
    // Drops the backlog left by the step limits, so that it does not pile up over later calls.
    frameAccumulatorMs = juce::jlimit (-maxAnimationStepMs, frameDelay (frameIndex), frameAccumulatorMs);
    return steps > 0;
}
