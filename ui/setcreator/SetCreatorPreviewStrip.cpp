// The preview strip's data, geometry, position mappings, hit tests and mouse handling. Its
// painting is in SetCreatorPreviewStripPaint.cpp.

#include "analysis/WaveformData.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <cmath>

namespace
{
// Heights in pixels. The overview lane takes a quarter of the strip within these two limits, and
// the detail view above it gets the rest.
constexpr int minLaneHeight = 14, maxLaneHeight = 22;
constexpr int laneGap = 3;
constexpr int minDetailHeight = 24;
// Equals minDetailHeight plus laneGap, so the lane of a short strip starts just under the smallest
// detail view.
constexpr int shortStripLaneTop = 27;
constexpr double fullViewLength = 0.999; // follow mode and the zoom window start below this
constexpr double pannableViewLength = 0.999999;
// Changes of the play head or the view start no larger than these do not cause a repaint.
constexpr double playheadEpsilon = 1e-6, viewEpsilon = 1e-7;

using Strip = SetCreatorPanel::PreviewStrip;

// Turns seconds into a share of the track, 30 of 120 giving 0.25, and keeps any negative time as
// -1, the mark for not set. Zero counts as a real position. The duration must be above 0, which
// setMarkers makes sure of.
double fractionOf (double seconds, double duration)
{
    return seconds >= 0.0 ? juce::jlimit (0.0, 1.0, seconds / duration) : -1.0;
}
} // namespace

int Strip::gutterWidth() const
{
    // Capped at the strip's own width, so the width left for the waveform cannot become negative.
    return juce::jmin (getWidth(), gutterMax);
}

juce::Rectangle<int> Strip::detailArea() const
{
    const int w = getWidth(), h = getHeight();
    // For a height of 100 the quarter, 25, is cut to 22, and the detail view gets 100 - 22 - 3 =
    // 75. overviewArea repeats this formula, so change both together or the two areas overlap or
    // drift apart.
    const int lane = juce::jlimit (minLaneHeight, maxLaneHeight, h / 4);
    const int g = gutterWidth();
    return { g, 0, w - g, juce::jmin (h, juce::jmax (minDetailHeight, h - lane - laneGap)) };
}

juce::Rectangle<int> Strip::overviewArea() const
{
    const int w = getWidth(), h = getHeight();
    const int lane = juce::jlimit (minLaneHeight, maxLaneHeight, h / 4);
    // At height 100 the lane starts at 78. At height 40 the lane would be 14, leaving 23 for the
    // detail view, which is too little; so the lane starts at 27 and is 13 high. Below 27 the top
    // is capped at the height and the lane is empty.
    int top = h - lane - laneGap > minDetailHeight ? h - lane : shortStripLaneTop;
    top = juce::jmin (h, top);
    const int g = gutterWidth();
    return { g, top, w - g, h - top };
}

// Maps x over the whole track, whatever the zoom. With a gutter of 40 and a width of 440, x = 140
// gives 0.25; anything inside the gutter gives 0.
double Strip::overviewFractionAt (int x) const
{
    const int g = gutterWidth();
    return juce::jlimit (0.0, 1.0, (double)(x - g) / (double)juce::jmax (1, getWidth() - g));
}

// Maps x through the visible window: with viewStart 0.5 and viewLength 0.2, the middle of the
// detail view is 0.6.
double Strip::trackFractionAt (int x) const
{
    return juce::jlimit (0.0, 1.0, overviewFractionAt (x) * viewLength + viewStart);
}

bool Strip::inDetail (juce::Point<int> p) const
{
    return detailArea().contains (p);
}

bool Strip::inLane (juce::Point<int> p) const
{
    return overviewArea().contains (p);
}

// The inverse of the two mappings above, with lane choosing the whole track or the window. In that
// window, with a gutter of 40 and a width of 440, 0.6 lands on pixel 240. The result is not
// clamped, so callers must leave out positions outside the view themselves.
double Strip::pixelOf (double f, bool lane) const
{
    const int g = gutterWidth();
    const double width = getWidth() - g;
    if (lane)
        return std::round (g + f * width);
    return std::round (g + (f - viewStart) * width / juce::jmax (viewLength, 1e-9));
}

// Returns 0 for the main cue, 1 to hotCueCount for a hot cue and -1 for none. The nearest cue
// within the tolerance wins, because best shrinks with each hit.
int Strip::hitCue (juce::Point<int> p) const
{
    const bool detail = inDetail (p);
    const bool lane = !detail && inLane (p);
    if (!detail && !lane)
        return -1;
    double best = lane ? laneTolerance : detailTolerance;
    int hit = -1;
    for (int cue = 0; cue <= hotCueCount; ++cue)
    {
        const double f = cue == 0 ? mainCue : hotCues[(size_t)cue - 1];
        if (f < 0.0)
            continue;
        // A cue just beyond the visible window could still be within the tolerance of a pointer at
        // the edge, though it is not in view.
        if (detail && (f < viewStart || f > viewStart + viewLength))
            continue;
        const double distance = std::abs (p.x - pixelOf (f, lane));
        if (distance <= best) // ties go to the later cue
        {
            best = distance;
            hit = cue;
        }
    }
    return hit;
}

int Strip::hitLoopEdge (juce::Point<int> p) const
{
    const bool detail = inDetail (p);
    const bool lane = !detail && inLane (p);
    // The cast to unsigned turns a selectedLoop of -1 into a huge number, so one comparison
    // rejects both no selection and an index past the end.
    if ((!detail && !lane) || viewLength <= 0.0 || (unsigned)selectedLoop >= (unsigned)loops.size())
        return 0;
    const auto& loop = loops.getReference (selectedLoop);
    const auto usable = [&] (double f)
    { return f >= 0.0 && (lane || (f >= viewStart && f <= viewStart + viewLength)); };
    // 0 is no edge, 1 the start and 2 the end. The end must be strictly nearer than the start to
    // win, so a tie goes to the start.
    int hit = 0;
    double nearest = edgeTolerance;
    if (usable (loop.start))
    {
        const double d = std::abs (p.x - pixelOf (loop.start, lane));
        if (d < edgeTolerance)
        {
            hit = 1;
            nearest = d;
        }
    }
    if (usable (loop.end) && std::abs (p.x - pixelOf (loop.end, lane)) < nearest)
        hit = 2;
    return hit;
}

// Puts the fraction in the middle of the view but keeps the window inside the track: with
// viewLength 0.2, a fraction of 0.95 asks for 0.85 and gets 0.8.
void Strip::centreViewOn (double fraction)
{
    viewStart = juce::jlimit (0.0, juce::jmax (0.0, 1.0 - viewLength),
                              juce::jlimit (0.0, 1.0, fraction) - viewLength / 2.0);
}

void Strip::resetCaches()
{
    detailImage = {};
    overviewImage = {};
    detailScreenImage = {};
    overviewScreenImage = {};
    detailScreenPixelsPerSecond = 0.0;
    detailCacheStart = 0.0;
    // An end below the start makes the cached range empty. In the same way the -1 for the deck
    // matches none of the decks 0 to 3 that setWaveform allows.
    detailCacheEnd = -1.0;
    detailCachePixelsPerSecond = 0.0;
    detailCacheWidth = detailCacheHeight = 0;
    overviewCacheWidth = overviewCacheHeight = 0;
    cachedProfileRevision = -1;
    cachedDeckIndex = -1;
    cachedWaveform = nullptr;
}

void Strip::setWaveform (std::shared_ptr<const WaveformData> data, double seconds, int deck)
{
    const int d = juce::jlimit (0, 3, deck);
    // Compared before data is moved away. The pane hands over the same waveform at each refresh,
    // and only a new one or another deck resets zoom, scroll and cached images; a corrected length
    // alone leaves the user's view as it is.
    const bool changed = data != waveform || d != deckIndex;
    waveform = std::move (data);
    durationSeconds = seconds > 0.0 ? seconds : 0.0;
    deckIndex = d;
    if (changed)
    {
        viewStart = 0.0;
        viewLength = 1.0;
        followPlayhead = true;
        resetCaches();
    }
    repaint();
}

// Drops the waveform, its length, the view and a pan in progress. Markers are left alone; they
// have their own clearMarkers.
void Strip::clearWaveform()
{
    waveform.reset();
    durationSeconds = 0.0;
    resetCaches();
    followPlayhead = true;
    viewStart = 0.0;
    playPosition = -1.0;
    panning = panMoved = false;
    viewLength = 1.0;
    repaint();
}

void Strip::setMarkers (const StoredDeckState& state, double seconds, int selected)
{
    // Without a usable length no share can be worked out, so the old markers go rather than stay
    // at wrong places. The negated test catches NaN as well.
    if (!(seconds > 0.0))
    {
        clearMarkers();
        return;
    }
    // A main cue at 0 seconds counts as not set, whereas fractionOf accepts 0 for hot cues and
    // loops.
    mainCue = state.cuePosition > 0.0 ? juce::jlimit (0.0, 1.0, state.cuePosition / seconds) : -1.0;
    mainCueColour = state.cueColour;
    mainCueLabel = state.cueLabel;
    for (size_t i = 0; i < (size_t)hotCueCount; ++i)
    {
        hotCues[i] = fractionOf (state.hotCuePositions[i], seconds);
        hotCueColours[i] = state.hotCueColours[i];
        hotCueLabels[i] = state.hotCueLabels[i];
    }
    loops.clearQuick();
    // Every saved loop is added, even one with an unset edge, so indexes here stay equal to those
    // in state.savedLoops and selected means the same loop in both.
    for (const auto& l : state.savedLoops)
        loops.add ({ fractionOf (l.start, seconds), fractionOf (l.end, seconds), (int)l.repeatCount });
    selectedLoop = (unsigned)selected < (unsigned)loops.size() ? selected : -1;
    repaint();
}

void Strip::clearMarkers()
{
    mainCue = -1.0;
    mainCueColour = 0;
    mainCueLabel.clear();
    hotCues.fill (-1.0);
    hotCueColours.fill (0);
    for (auto& l : hotCueLabels)
        l.clear();
    loops.clearQuick();
    selectedLoop = -1;
    repaint();
}

void Strip::setPlayState (double position, bool isPlaying)
{
    const double oldPosition = playPosition, oldStart = viewStart;
    const bool wasPlaying = playing;
    playPosition = position;
    playing = isPlaying;
    if (playing)
    {
        // Starting playback resumes following, even if the user had scrolled or zoomed before.
        // While playback runs, following stays off once a wheel, pan or lane click has ended it.
        if (!wasPlaying)
            followPlayhead = true;
        if (followPlayhead && position >= 0.0 && viewLength < fullViewLength)
            centreViewOn (position);
    }
    // The timer calls this again and again, so the strip is redrawn only when something visible
    // has changed.
    if (std::abs (playPosition - oldPosition) > playheadEpsilon ||
        std::abs (viewStart - oldStart) > viewEpsilon || playing != wasPlaying)
        repaint();
}

void Strip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.getPosition();
    const int g = gutterWidth();
    const bool overDetail = p.x >= g && p.y >= 0 && p.y < detailArea().getHeight() && p.x < getWidth();
    if (!overDetail || wheel.deltaY == 0.0f)
    {
        // Wheel moves the strip has no use for go to the base class, which passes them to the
        // parent component.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    const double a = overviewFractionAt (p.x);
    const double newLength =
        juce::jlimit (minViewLength, 1.0, viewLength * (wheel.deltaY > 0.0f ? zoomInFactor : zoomOutFactor));
    // Keeps the point under the pointer in place while zooming. From the full view with the
    // pointer in the middle, a new length of 0.5 gives a start of 0 + 0.5 - 0.25 = 0.25, and the
    // middle is still 0.5. The limits give way to the track's ends.
    viewStart =
        juce::jlimit (0.0, juce::jmax (0.0, 1.0 - newLength), viewStart + viewLength * a - newLength * a);
    viewLength = newLength;
    followPlayhead = false;
    repaint();
}

// The order of the tests sets the priority: cue, loop edge, play area in the gutter, overview
// lane, detail view. Whatever is grabbed here is remembered in members that mouseDrag and mouseUp
// read.
void Strip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool right = e.mods.isRightButtonDown(), shift = e.mods.isShiftDown();
    panning = panMoved = false;

    // With the right button or shift, markers are not grabbed, so the cue menu and the new hot cue
    // also work on top of one.
    draggedCue = right || shift ? -1 : hitCue (p);
    if (draggedCue >= 0)
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    loopEdgeDrag = right || shift ? 0 : hitLoopEdge (p);
    if (loopEdgeDrag != 0)
    {
        // Remembers where the edge was grabbed, so the whole drag keeps one scale even when the
        // pointer crosses into the other area. A dragged cue instead follows the area the pointer
        // is in at each moment.
        loopEdgeDragInOverview = inLane (p);
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    if (p.x < gutterMax && p.y < detailArea().getHeight())
    {
        if (onTogglePlay)
            onTogglePlay();
        return;
    }
    if (inLane (p))
    {
        const double f = overviewFractionAt (p.x);
        followPlayhead = false;
        centreViewOn (f);
        repaint();
        if (onSeek)
            onSeek (f);
        return;
    }
    if (!inDetail (p))
        return;
    if (right)
    {
        // The menu gets the pointer's screen position as an area of one pixel.
        if (onCueMenu)
            onCueMenu (trackFractionAt (p.x), { localPointToGlobal (p).x, localPointToGlobal (p).y, 1, 1 });
    }
    else if (shift)
    {
        if (onHotCueAt)
            onHotCueAt (trackFractionAt (p.x));
    }
    else
    {
        // A plain press may turn into a click or a pan, so nothing is sought yet; mouseUp decides.
        panning = true;
        panStartX = p.x;
        panStartViewStart = viewStart;
    }
}

void Strip::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (draggedCue >= 0)
    {
        if (onMoveCue)
            onMoveCue (draggedCue, inLane (p) ? overviewFractionAt (p.x) : trackFractionAt (p.x));
        return;
    }
    if (loopEdgeDrag != 0)
    {
        if (onLoopEdge)
            onLoopEdge (loopEdgeDrag == 1,
                        loopEdgeDragInOverview ? overviewFractionAt (p.x) : trackFractionAt (p.x));
        return;
    }
    if (panning)
    {
        const int dx = p.x - panStartX;
        // Once past the threshold panMoved stays set, so going back to the starting point still
        // counts as a pan. With the whole track in view there is nothing to pan, and the release
        // counts as a click.
        if (std::abs (dx) > panThreshold && viewLength < pannableViewLength)
            panMoved = true;
        if (panMoved)
        {
            followPlayhead = false;
            // Worked out from the view at the press, not from the last event, so rounding does not
            // add up. Dragging 100 pixels to the right over a width of 400 with viewLength 0.2
            // moves the start back by 0.05.
            viewStart = juce::jlimit (0.0, juce::jmax (0.0, 1.0 - viewLength),
                                      panStartViewStart -
                                          (double)dx / (double)juce::jmax (1, getWidth() - gutterWidth()) *
                                              viewLength);
            // JUCE builds its X11 dragging hand from a GIF that its decoder reads out of bounds;
            // the move cursor is a plain X cursor.
            setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
            repaint();
        }
        return;
    }
    // A press in the lane leaves no drag state behind, so moving on along it is recognised here by
    // position and modifiers, and seeks with each move.
    if (!e.mods.isShiftDown() && !e.mods.isRightButtonDown() && onSeek && inLane (p))
    {
        const double f = overviewFractionAt (p.x);
        centreViewOn (f);
        repaint();
        onSeek (f);
    }
}

void Strip::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (draggedCue >= 0)
    {
        // The drag is ended before the callback runs, so code called from it already finds no cue
        // being dragged. The loop edge below is handled the same way.
        const int cue = std::exchange (draggedCue, -1);
        if (onMoveCue)
            onMoveCue (cue, inLane (p) ? overviewFractionAt (p.x) : trackFractionAt (p.x));
    }
    else if (loopEdgeDrag != 0)
    {
        const int edge = std::exchange (loopEdgeDrag, 0);
        const bool lane = std::exchange (loopEdgeDragInOverview, false);
        if (onLoopEdge)
            onLoopEdge (edge == 1, lane ? overviewFractionAt (p.x) : trackFractionAt (p.x));
    }
    else if (panning)
    {
        // A press that never became a pan is a click: it seeks and lets the view follow the play
        // head again.
        if (!panMoved && inDetail (p) && onSeek)
        {
            followPlayhead = true;
            onSeek (trackFractionAt (p.x));
        }
        panning = panMoved = false;
    }
    // The drag is over, so the cursor is chosen afresh from what lies under the pointer now.
    setMouseCursor (hitCue (p) >= 0 || hitLoopEdge (p) != 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                            : juce::MouseCursor::NormalCursor);
}

void Strip::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setMouseCursor (hitCue (p) >= 0 || hitLoopEdge (p) != 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                            : juce::MouseCursor::NormalCursor);
    // The fraction handed to onHover uses the scale of the area under the pointer, and the last
    // argument is true for the overview lane. Over the gutter or the gap the hover ends.
    if (inDetail (p))
    {
        if (onHover)
            onHover (p, trackFractionAt (p.x), false);
    }
    else if (inLane (p))
    {
        if (onHover)
            onHover (p, overviewFractionAt (p.x), true);
    }
    else if (onHoverEnd)
        onHoverEnd();
}

void Strip::mouseExit (const juce::MouseEvent&)
{
    // A drag can continue outside the strip, so its cursor stays until the button is released.
    if (draggedCue < 0 && loopEdgeDrag == 0 && !panning)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    if (onHoverEnd)
        onHoverEnd();
}
