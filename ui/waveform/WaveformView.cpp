/*
 * Decides which stretch of the track a waveform view shows and when it must be painted again. Each
 * tick compares a cheap key of deck revision and settings with the last one; unless they match, a
 * view on screen goes on to look at the track, the waveform data, the playhead and a fingerprint
 * of cues, loops and grid, and a difference requests a repaint. The window follows from span,
 * tempo zoom, playhead and anchor. Views without a span of their own share one span and one
 * whole-track flag.
 */
#include "ui/waveform/WaveformView.h"

#include "analysis/WaveformData.h"
#include "audio/Deck.h"
#include "settings/Settings.h"
#include "ui/look/ScreenVisibility.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double minAnchor = 0.05;
constexpr double maxAnchor = 0.95;
constexpr double centredAnchor = 0.5;
constexpr double leftAnchor = 0.25;
// The span counts as 32 s from here on, so float steps still reach whole-track mode.
constexpr double fullSpanThreshold = 31.999999999;
constexpr double minGridBpm = 40.0;
constexpr double maxGridBpm = 250.0;
constexpr double fineGridStep = 0.01;
constexpr double coarseGridStep = 0.1;
constexpr double repaintPositionStep = 0.0005;
constexpr double repaintFingerprintStep = 0.0001;

// A label's hash spread over 64 bits: the fingerprint weighs it by 1e-12, and short labels
// have small plain hashes that would fall under the repaint step.
double labelHash (const juce::String& label)
{
    auto x = (std::uint64_t)label.hashCode64();
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return (double)(std::int64_t)x;
}
} // namespace

// The window may start before zero or end past the track: with a span of 8 s, zoom 1, playhead 1
// and anchor 0.25 it runs from -1 to 7. With no known duration the whole-track request is ignored,
// since there is nothing to fit.
WaveformWindow computeWaveformWindow (double span, double playhead, double duration, bool fullTrack,
                                      double zoom, double anchor)
{
    // Written as a negated comparison so that NaN is caught as well as zero and negative ratios.
    if (!(zoom > 0.0) || !std::isfinite (zoom))
        zoom = 1.0;
    const double visible = span * zoom;
    if (duration > 0.0 && (fullTrack || visible >= duration))
        return { 0.0, duration, true };

    anchor = juce::jlimit (minAnchor, maxAnchor, anchor);
    return { playhead - anchor * visible, playhead + (1.0 - anchor) * visible, false };
}

// From 26 s a factor of 1.25 gives 32.5, held at 32; the next step out sets the whole-track flag.
// Stepping in from there lands on 32 s whatever the factor. A factor of exactly 1 or NaN changes
// nothing.
void zoomSharedWaveformSpan (double factor)
{
    const double span = settings::stripWindowSeconds.load();
    const bool full = stripFullTrack.load();
    double newSpan = span;
    bool newFull = full;
    if (factor > 1.0)
    {
        if (full || span >= fullSpanThreshold)
        {
            newFull = true;
            newSpan = WaveformView::maxSpanSeconds;
        }
        else
        {
            newSpan = std::min (span * factor, WaveformView::maxSpanSeconds);
            newFull = false;
        }
    }
    else if (factor < 1.0)
    {
        newSpan =
            full ? WaveformView::maxSpanSeconds : std::max (span * factor, WaveformView::minSpanSeconds);
        newFull = false;
    }
    else
        return;

    settings::stripWindowSeconds.exchange (newSpan);
    stripFullTrack.exchange (newFull);
}

double stepGridBpm (double bpm, double steps, bool coarse)
{
    return juce::jlimit (minGridBpm, maxGridBpm, bpm + steps * (coarse ? coarseGridStep : fineGridStep));
}

WaveformView::WaveformView (Deck& d, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache,
                            juce::Colour colour, int m, const waveprofile::Profile& p)
    : deck (d), thumbnail (thumbnailSamplesPerPoint, formats, cache), deckColour (colour), mode (m),
      profile (p)
{
    thumbnail.addChangeListener (this);
    startTimer (1000 / (settings::daZoLowResMode.load() ? lowResourceFrameRate : frameRate));
    frameTimer.setNewsCheck ([this] { return hasNews(); });
    // Opaque tells JUCE not to paint what lies behind, so paint must cover the whole area.
    setOpaque (true);
}

WaveformView::~WaveformView()
{
    stopTimer();
    // The listener goes before the source is cleared, so that change cannot call back into a view
    // being destroyed.
    thumbnail.removeChangeListener (this);
    thumbnail.setSource (nullptr);
}

// One way: from here on the owner has to call timerCallback itself. Repeated calls do nothing.
void WaveformView::disableOwnTimer()
{
    if (externalDriving)
        return;
    externalDriving = true;
    frameTimer.stop();
}

void WaveformView::setGridEditMode (bool on)
{
    if (mode != (int)Mode::Zoomed || on == gridEdit)
        return;
    gridEdit = on;
    repaint();
}

void WaveformView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

double WaveformView::anchor() const
{
    return profile.playheadCentered.load (std::memory_order_relaxed) ? centredAnchor : leftAnchor;
}

double WaveformView::spanInUse() const
{
    return ownSpan ? ownSpanSeconds : settings::stripWindowSeconds.load (std::memory_order_relaxed);
}

bool WaveformView::wholeTrackInUse() const
{
    return ownSpan ? ownWholeTrack : stripFullTrack.load (std::memory_order_relaxed);
}

WaveformWindow WaveformView::visibleWindow() const
{
    // With tempo scaling a ratio of 1.05 stretches an 8 s span to 8.4 s of track, which still
    // takes 8 s to play.
    const double zoom =
        tempoScaling ? deck.published.effectiveTempoRatio.load (std::memory_order_relaxed) : 1.0;
    const bool whole = wholeTrackInUse() || !profile.autoFollow.load (std::memory_order_relaxed);
    return computeWaveformWindow (spanInUse(), deck.getDisplayPosition(),
                                  deck.published.duration.load (std::memory_order_relaxed), whole, zoom,
                                  anchor());
}

bool WaveformView::timeToX (double seconds, int& x) const
{
    if (!mappingValid || !(mappingPixelsPerSecond > 0.0))
        return false;
    x = (int)std::lround ((seconds - mappingStart) * mappingPixelsPerSecond + mappingOffset);
    return true;
}

// Folds cues, loops, grid and view settings into one number; only its difference from the last one
// matters. The distinct weights keep equal values in different fields apart and lift small edits
// over the repaint step: 0.01 BPM moves the sum by 0.17, against a step of 0.0001.
double WaveformView::contentFingerprint() const
{
    const auto& pub = deck.published;
    auto load = [] (const auto& v) { return (double)v.load (std::memory_order_relaxed); };
    // Clamped because it bounds the index into the saved-loop arrays below.
    const int loops = juce::jlimit (0, Deck::maxSavedLoops, (int)pub.savedLoopCount.load());

    double f = 3.0 * load (pub.mainCue) + 7.0 * load (pub.loopStart) + 11.0 * load (pub.loopEnd) +
               (pub.loopActive.load() ? 1000.0 : 0.0) + 17.0 * load (pub.bpm) + 19.0 * load (pub.firstBeat) +
               21.0 * load (pub.firstDownbeat) + 23.0 * load (pub.barOrigin) +
               37.0 * load (pub.currentSavedLoop) + 31.0 * loops;
    for (int i = 0; i < loops; ++i)
    {
        const auto k = (size_t)i;
        f += (i + 41) * load (pub.savedLoopStarts[k]) + (i + 59) * load (pub.savedLoopEnds[k]) +
             (i + 71) * load (pub.savedLoopRepeats[k]) + (i + 83) * load (pub.savedLoopRemaining[k]);
    }
    for (int j = 0; j < Deck::numHotCues; ++j)
    {
        const auto k = (size_t)j;
        f += (j + 13) * load (pub.hotCues[k]) + (j * 1e-10 + 1e-9) * load (pub.hotCueColours[k]) +
             1e-12 * labelHash (deck.getHotcueLabel (j));
    }
    f += 1e-12 * labelHash (deck.mainCueLabel) + 1e-9 * load (pub.mainCueColour);
    f += 101.0 * profile.revision.load() + 29.0 * spanInUse() + (wholeTrackInUse() ? 5000.0 : 0.0) +
         (tempoScaling ? 23.0 * load (pub.effectiveTempoRatio) : 0.0);
    return f;
}

void WaveformView::requestFrame()
{
    ++frameRequestCount;
    repaint();
}

// Xor and multiply per value, so order matters; unsigned overflow just wraps. Doubles enter by
// their bit pattern, so the smallest span change alters the key.
std::uint64_t WaveformView::refreshKey() const
{
    const auto bits = [] (double v)
    {
        std::uint64_t b = 0;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    };
    std::uint64_t key = 1469598103934665603ull;
    for (const std::uint64_t v : { (std::uint64_t)deck.published.revision.load (std::memory_order_relaxed),
                                   (std::uint64_t) (std::uint32_t)profile.revision.load(), bits (spanInUse()),
                                   (std::uint64_t)wholeTrackInUse(), (std::uint64_t)tempoScaling,
                                   (std::uint64_t)settings::daZoLowResMode.load (std::memory_order_relaxed) })
        key = (key ^ v) * 1099511628211ull;
    return key;
}

void WaveformView::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A stopped deck with nothing new: nothing to look at, on screen or not.
    const auto key = refreshKey();
    if (refreshKeyValid && key == lastRefreshKey)
    {
        frameTimer.rest(); // until the key moves
        return;
    }
    ++refreshWorkCount;
    if (!ui::isOnScreen (*this))
        return;

    // Loading and a pending analysis animate the badge whatever the deck publishes.
    const bool animating = deck.getState() == Deck::State::Loading ||
                           deck.controls.analysisPending.load (std::memory_order_relaxed);
    // Reached only on screen: a hidden view keeps its old key and takes a full look once it is
    // shown. While animating the key stays invalid, so the next tick goes on even if nothing
    // moved. The key was read before the values, so a change arriving during the checks is found
    // next tick.
    refreshKeyValid = !animating;
    lastRefreshKey = key;

    // A track that expired while the view was hidden counts as a change too: the deck let go.
    if (auto track = deck.getCurrentTrack(); track != lastTrack.lock() || (track == nullptr && showingTrack))
    {
        lastTrack = track;
        showingTrack = track != nullptr;
        lastWaveform = deck.getWaveform();
        // Low-resource mode skips reading the file for a thumbnail. The thumbnail owns the source
        // it is given.
        if (track != nullptr && !settings::daZoLowResMode.load (std::memory_order_relaxed))
            thumbnail.setSource (new juce::FileInputSource (track->file));
        else
            thumbnail.setSource (nullptr);
        requestFrame();
        return;
    }

    if (auto waveform = deck.getWaveform(); waveform != lastWaveform)
    {
        lastWaveform = std::move (waveform);
        requestFrame();
        return;
    }

    if (deck.getState() == Deck::State::Loading ||
        deck.controls.analysisPending.load (std::memory_order_relaxed))
    {
        requestFrame();
        return;
    }

    // At normal speed the playhead moves about 16 ms per tick at 60 frames, far over the
    // half-millisecond step, so playing keeps repainting; a paused deck repaints when the
    // fingerprint moves.
    const double f = contentFingerprint();
    if (std::abs (deck.getDisplayPosition() - lastPaintPosition) > repaintPositionStep ||
        std::abs (f - lastFingerprint) > repaintFingerprintStep)
    {
        lastFingerprint = f;
        requestFrame();
    }
}
