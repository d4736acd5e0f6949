// The Set Creator's preview strip (model, mouse, painting and its image cache), the per-track
// requests on a real library service, the pre-listen player and the cue and loop editing.

#include "analysis/WaveformData.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/ThemeManager.h"
#include "settings/WaveProfile.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"
#include "ui/setcreator/CueMetadataEditor.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/tests/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Drives the preview strip and the page around it without showing a window, then compares the
// public and private state they end in. The strip tests build a strip of a known size, send it
// hand-made mouse events or paint it into an image, and read its view, its callbacks and its
// render counters. The page tests write WAV files and a database, open the library service on them
// and install a three-row set. The access struct lets them call private panel operations directly,
// most of which take positions as a fraction of the track length. Library answers, file loading
// and posted clicks arrive asynchronously, so a test has to drain the service or run the message
// loop before it checks their results.
struct SetCreatorPreviewTestAccess
{
    using P = SetCreatorPanel;
    static juce::int64 cueTrackId (const P& p) { return p.cueTrackId; }
    // Returns a mutable reference, so a test can write cues and loops straight into the loaded
    // state. Such writes skip the panel's own operations: nothing refreshes the editor controls
    // until refreshRowEditor or a real edit runs.
    static StoredDeckState& cueState (P& p) { return p.cueState; }
    static const std::map<juce::int64, StoredDeckState>& cueStates (const P& p) { return p.cueStates; }
    static const std::map<juce::int64, juce::String>& keyOverrides (const P& p) { return p.keyOverrides; }
    static const std::map<juce::int64, juce::Image>& covers (const P& p) { return p.coverCache; }
    static const std::map<juce::int64, P::TrackGrid>& grids (const P& p) { return p.beatGrids; }
    static const auto& waveforms (const P& p) { return p.waveformCache; }
    static int coverRequests (const P& p) { return p.coverRequests; }
    static int deckStateRequests (const P& p) { return p.deckStateRequests; }
    static int waveformAnswers (const P& p) { return p.waveformAnswers; }
    static void select (P& p, int row) { p.rowsList.selectRow (row); }
    // Changes the id alone and requests nothing. A row selected before this call keeps the cue
    // state it already has.
    static void setEditedSet (P& p, juce::int64 id) { p.editedSetId = id; }
    static void selectDeck (P& p, int deck) { p.selectPreviewDeck (deck); }
    static juce::int64 previewTrackId (const P& p) { return p.previewTrackId; }
    static int& selectedLoop (P& p) { return p.selectedLoop; }
    static double& loopLengthBeats (P& p) { return p.loopLengthBeats; }
    static void setGrid (P& p, juce::int64 id, double bpm, double firstBeat)
    {
        // Replaces a grid that came from the library. At 120 BPM from 0.25 s the beats lie at
        // 0.25, 0.75, 1.25 s and so on, which is what the snapping expectations are computed from.
        p.beatGrids[id] = { bpm, firstBeat };
    }
    static void seek (P& p, double x) { p.seekPreview (x); }
    static void toggle (P& p) { p.togglePreview(); }
    // Cue 0 is the main cue; 1 to 8 are hot cues and live at index cue - 1 of the state's arrays,
    // so hot cue 4 is hotCuePositions[3].
    static void setCue (P& p, int cue, double x) { p.setCue (cue, x); }
    static void placeHotCueAt (P& p, double x) { p.placeHotCueAt (x); }
    static void clearAllCues (P& p) { p.clearAllCues(); }
    static void setCueMetadata (P& p, int cue, const juce::String& t, juce::Colour c)
    {
        p.setCueMetadata (cue, t, c);
    }
    static void addLoop (P& p) { p.addLoop(); }
    static void loopEdgeAtPlayhead (P& p, bool in) { p.setLoopEdgeAtPlayhead (in); }
    static void moveLoopEdge (P& p, bool in, double x) { p.moveLoopEdge (in, x); }
    static void refreshRowEditor (P& p) { p.refreshRowEditor(); }
    static double editingLength (const P& p) { return p.editingLength(); }
    static juce::PopupMenu cueMenu (const P& p) { return p.buildCueMenu(); }
    static void cueMenuResult (P& p, int id, double x) { p.handleCueMenuResult (id, x); }
    static void showEditor (P& p, int cue, juce::Component& anchor) { p.showCueMetadataEditor (cue, anchor); }
    // Runs the timer handler by hand, so that a test decides when the page reads the player's
    // state instead of waiting for a real timer.
    static void timerTick (P& p) { p.timerCallback(); }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorPreviewTestAccess;
using Strip = SetCreatorPanel::PreviewStrip;

constexpr double trackSeconds = 30.0;
// A low rate keeps the files small: 30 s at 8000 Hz is 240,000 samples per track.
constexpr double fileRate = 8000.0;

// Builds a waveform with overview data only, 50 values per second: 30 s give 1500 entries and 100
// s give 5000.
std::shared_ptr<const WaveformData> makeWaveform (double seconds)
{
    auto w = std::make_shared<WaveformData>();
    w->overviewRate = 50.0;
    const auto n = (size_t)(seconds * w->overviewRate);
    for (size_t i = 0; i < n; ++i)
    {
        // The values stay within 120..239, so they fit a byte and no column is silent. As 37 and
        // 120 share no factor, 120 neighbouring entries all differ: i = 1 gives 157, i = 4 gives
        // 120 + 148 % 120 = 148.
        const auto v = (std::uint8_t) (120 + (i * 37) % 120);
        w->overviewPeak.push_back (v);
        w->overviewLow.push_back (v);
        w->overviewMid.push_back ((std::uint8_t) (v / 2));
        w->overviewHigh.push_back ((std::uint8_t) (v / 3));
    }
    return w;
}

// Makes an event whose press position equals its current position and whose dragged flag is false.
// It carries no drag distance, so the pan and drag cases work only from what the strip itself
// remembered at mouseDown.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto p = at.toFloat();
    return juce::MouseEvent (source, p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier |
                                    juce::ModifierKeys::shiftModifier);

void wheel (Strip& s, juce::Point<int> at, float deltaY)
{
    // Value-initialised, so that the horizontal delta and the flags are zero or false and only the
    // vertical delta reaches the strip.
    juce::MouseWheelDetails d{};
    d.deltaY = deltaY;
    s.mouseWheelMove (mouseAt (s, at, {}), d);
}

// Calls the handler directly with the left button as the default. No event passes through JUCE's
// dispatch, so the component needs neither a window nor a message loop.
void press (Strip& s, juce::Point<int> at, juce::ModifierKeys mods = left)
{
    s.mouseDown (mouseAt (s, at, mods));
}
void drag (Strip& s, juce::Point<int> at, juce::ModifierKeys mods = left)
{
    s.mouseDrag (mouseAt (s, at, mods));
}
void release (Strip& s, juce::Point<int> at)
{
    // The release carries no modifiers, so the strip has to take the kind of gesture from the
    // press that began it.
    s.mouseUp (mouseAt (s, at, {}));
}

// What the strip reported through its callbacks.
struct Reports
{
    std::vector<double> seeks, hotCues, menus;
    std::vector<std::pair<int, double>> cueMoves;
    std::vector<std::pair<bool, double>> edgeMoves;
    int toggles = 0;

    // The callbacks capture this object, so it must still exist whenever the strip receives an
    // event after attach().
    void attach (Strip& s)
    {
        s.onSeek = [this] (double x) { seeks.push_back (x); };
        s.onHotCueAt = [this] (double x) { hotCues.push_back (x); };
        s.onCueMenu = [this] (double x, juce::Rectangle<int> r)
        {
            // The menu's anchor rectangle is one pixel wide, which ties the menu to the clicked
            // column and not to the whole strip.
            EXPECT_EQ (r.getWidth(), 1);
            menus.push_back (x);
        };
        s.onMoveCue = [this] (int c, double x) { cueMoves.emplace_back (c, x); };
        s.onLoopEdge = [this] (bool in, double x) { edgeMoves.emplace_back (in, x); };
        s.onTogglePlay = [this] { ++toggles; };
    }
};

// Strip width 528: a 28 px gutter and 500 px of detail and lane; height 104: detail 0..79,
// lane 82..104. A track fraction f sits at x = 28 + 500 f while unzoomed.
constexpr int stripW = 528, stripH = 104, detailY = 40, laneY = 90;
// Rounds to the nearest pixel, as mouse positions are whole numbers: 0.9 becomes 28 + 450 = 478
// and 0.25 becomes 153.
int px (double f)
{
    return (int)std::lround (28 + 500 * f);
}
// The inverse of px(), without rounding. Cases that place a marker at fr (x) put it exactly on a
// pixel column, so distances in pixels come out whole: fr (200) is 172 / 500 = 0.344.
double fr (int x)
{
    return (x - 28) / 500.0;
}
} // namespace

// ---- strip model ------------------------------------------------------------------------

TEST (SetCreatorPreviewStrip, GeometryOfTallShortAndNarrowStrips)
{
    Strip s;
    // The lane takes 22 px and a 3 px gap separates it from the detail area: 104 - 22 - 3 = 79,
    // and the lane starts at 82.
    s.setSize (stripW, stripH);
    EXPECT_EQ (s.detailArea(), juce::Rectangle<int> (28, 0, 500, 79));
    EXPECT_EQ (s.overviewArea(), juce::Rectangle<int> (28, 82, 500, 22));
    s.setSize (300, 40); // lane 14 high: 40 - 14 - 3 is not above 24, the lane starts at 27
    EXPECT_EQ (s.detailArea(), juce::Rectangle<int> (28, 0, 272, 24));
    EXPECT_EQ (s.overviewArea(), juce::Rectangle<int> (28, 27, 272, 13));

    // Narrower than the gutter: no detail width, every mapping still finite and in range.
    s.setSize (20, stripH);
    // The gutter shrinks to the component's width instead of reaching past it, which leaves zero
    // pixels to divide by in the mappings below.
    EXPECT_EQ (s.gutterWidth(), 20);
    EXPECT_EQ (s.detailArea().getWidth(), 0);
    // Positions left of the strip, inside it and beyond its right edge. A NaN from a division by
    // the zero width would fail both range comparisons, so this also catches a mapping that is not
    // finite.
    for (const int x : { -5, 0, 19, 20, 25 })
    {
        EXPECT_TRUE (s.overviewFractionAt (x) >= 0.0 && s.overviewFractionAt (x) <= 1.0) << x;
        EXPECT_TRUE (s.trackFractionAt (x) >= 0.0 && s.trackFractionAt (x) <= 1.0) << x;
    }
    EXPECT_EQ (s.hitCue ({ 10, 10 }), -1);
    // A zoom needs a width to anchor on; with none the view has to stay at the whole track.
    wheel (s, { 25, 10 }, 1.0f);
    EXPECT_EQ (s.viewLength, 1.0);
}

// Table of gestures: prepare sets up the strip and may be empty, act sends events, and check reads
// the strip and the reports. Some rows also assert inside act, where a state in the middle of the
// gesture matters.
TEST (SetCreatorPreviewStrip, MouseAndWheelTable)
{
    struct Case
    {
        const char* name;
        std::function<void (Strip&)> prepare;
        std::function<void (Strip&)> act;
        std::function<void (const Strip&, const Reports&)> check;
    };
    // Places cues on a 100 s track, so a fraction f is stored as f * 100 seconds and comes back as
    // f. Cue 0 writes the main cue, 1 and up the hot cues, and the last argument leaves no loop
    // selected.
    const auto markers = [] (Strip& s, std::initializer_list<std::pair<int, double>> cues)
    {
        StoredDeckState st;
        for (const auto& [cue, f] : cues)
            (cue == 0 ? st.cuePosition : st.hotCuePositions[(size_t)cue - 1]) = f * 100.0;
        s.setMarkers (st, 100.0, -1);
    };
    // Sets a single saved loop and passes index 0 as the selected one, so that its edges can be
    // grabbed.
    const auto loopAt = [] (Strip& s, double a, double b)
    {
        StoredDeckState st;
        st.savedLoops = { { a * 100.0, b * 100.0, -1 } };
        s.setMarkers (st, 100.0, 0);
    };
    const Case cases[] = {
        { "a zoom step anchored at the left edge keeps the view start",
          [] (Strip& s)
          {
              s.viewLength = 0.5;
              s.viewStart = 0.2;
          },
          [] (Strip& s) {
              // x = 28 is the first detail column, view fraction 0. Keeping the track position
              // under it fixed means keeping viewStart, while one step divides the length by 1.35:
              // 0.5 becomes about 0.370.
              wheel (s, { 28, detailY }, 1.0f);
          },
          [] (const Strip& s, const Reports&)
          {
              EXPECT_DOUBLE_EQ (s.viewStart, 0.2);
              EXPECT_NEAR (s.viewLength, 0.5 / 1.35, 1e-12);
              EXPECT_FALSE (s.followPlayhead);
          } },
        { "twelve zoom-in steps reach the limit, zooming out stops at the whole track",
          {},
          [] (Strip& s)
          {
              // The limit is 1/32 of the track. With a factor of 1.35 per event, eleven events
              // reach 27.1 times and twelve 36.6 times, so the twelfth has to be clamped to
              // exactly 0.03125.
              for (int i = 0; i < 12; ++i)
                  wheel (s, { 300, detailY }, 0.5f);
              EXPECT_DOUBLE_EQ (s.viewLength, 0.03125);
              // About twelve steps would bring the whole track back; the surplus ones must neither
              // lengthen the view past 1.0 nor leave its start off zero.
              for (int i = 0; i < 20; ++i)
                  wheel (s, { 300, detailY }, -3.0f);
          },
          [] (const Strip& s, const Reports&)
          {
              EXPECT_DOUBLE_EQ (s.viewLength, 1.0);
              EXPECT_DOUBLE_EQ (s.viewStart, 0.0);
          } },
        { "the pointer's track position stays put under a zoom", [] (Strip& s) { s.viewLength = 0.5; },
          [] (Strip& s) {
              // Column 128 is 100 / 500 = 0.2 of the view, or 0.1 of the track. After the step the
              // view is 0.370 long, so its start has to move to 0.1 - 0.2 * 0.370 = 0.026 to keep
              // 0.1 under the pointer.
              wheel (s, { 128, detailY }, 1.0f);
          },
          [] (const Strip& s, const Reports&) { EXPECT_NEAR (s.trackFractionAt (128), 0.1, 1e-12); } },
        { "a wheel over the lane is not a zoom",
          {},
          [] (Strip& s) {
              wheel (s, { 200, laneY }, 1.0f);
          },
          [] (const Strip& s, const Reports&) { EXPECT_EQ (s.viewLength, 1.0); } },
        { "a 2 px pan is a click: it seeks where released and turns follow mode on",
          [] (Strip& s)
          {
              s.viewLength = 0.5;
              // Switched off first, so that the check can tell that the seek turned it on.
              s.followPlayhead = false;
          },
          [] (Strip& s)
          {
              press (s, { 200, detailY });
              drag (s, { 202, detailY });
              release (s, { 202, detailY });
          },
          [] (const Strip& s, const Reports& r)
          {
              EXPECT_EQ (s.viewStart, 0.0);
              ASSERT_EQ (r.seeks.size(), 1u);
              // The release column counts, not the press column: 174 / 500 = 0.348 of a view half
              // a track long that starts at 0, which is 0.174.
              EXPECT_NEAR (r.seeks[0], fr (202) * 0.5, 1e-12);
              EXPECT_TRUE (s.followPlayhead);
          } },
        { "a 3 px pan moves the view and seeks nothing",
          [] (Strip& s)
          {
              // Half the track from 0.25 leaves room to pan in both directions, so the result
              // below comes from the pointer's movement and not from clamping.
              s.viewLength = 0.5;
              s.viewStart = 0.25;
          },
          [] (Strip& s)
          {
              press (s, { 200, detailY });
              drag (s, { 203, detailY });
              release (s, { 203, detailY });
          },
          [] (const Strip& s, const Reports& r)
          {
              // The content follows the pointer, so dragging right moves the start left: 3 px of
              // 500 across half a track is 0.003, and 0.25 becomes 0.247.
              EXPECT_NEAR (s.viewStart, 0.25 - 3.0 / 500.0 * 0.5, 1e-12);
              EXPECT_TRUE (r.seeks.empty());
              EXPECT_FALSE (s.followPlayhead);
          } },
        { "an unzoomed view never pans; the release seeks",
          {},
          [] (Strip& s)
          {
              // A 60 px move is far above the click limit, but a view of the whole track has
              // nowhere to go. The gesture never turns into a pan and the release still seeks, to
              // 232 / 500 = 0.464.
              press (s, { 200, detailY });
              drag (s, { 260, detailY });
              release (s, { 260, detailY });
          },
          [] (const Strip& s, const Reports& r)
          {
              EXPECT_EQ (s.viewStart, 0.0);
              ASSERT_EQ (r.seeks.size(), 1u);
              EXPECT_NEAR (r.seeks[0], fr (260), 1e-12);
          } },
        { "two cues 2 px either side: the later one is dragged",
          [markers] (Strip& s) {
              // The main cue is at column 198 and hot cue 1 at 202, so a press at 200 is 2 px from
              // both. The tie goes to the hot cue, which comes later in number.
              markers (s, { { 0, fr (198) }, { 1, fr (202) } });
          },
          [] (Strip& s)
          {
              press (s, { 200, detailY });
              drag (s, { 250, detailY });
              release (s, { 260, laneY });
          },
          [] (const Strip& s, const Reports& r)
          {
              // One report comes from the drag and one from the release, which also moves the cue,
              // so the last position is the one where the button went up.
              ASSERT_EQ (r.cueMoves.size(), 2u);
              EXPECT_EQ (r.cueMoves[0].first, 1);
              EXPECT_NEAR (r.cueMoves[0].second, fr (250), 1e-12);
              EXPECT_NEAR (r.cueMoves[1].second, fr (260), 1e-12); // the lane maps the whole track
              EXPECT_EQ (s.draggedCue, -1);
              EXPECT_TRUE (r.seeks.empty());
          } },
        { "tolerance: 10 px hits in the detail view, not in the lane; 6 px hits in the lane",
          [markers] (Strip& s) {
              markers (s, { { 2, fr (210) } });
          },
          [] (Strip& s)
          {
              // The cue is at column 210. The detail view accepts 10 px and refuses 11; the lane
              // refuses 10 px and accepts 6, because there the whole track shares the same 500 px.
              EXPECT_EQ (s.hitCue ({ 200, detailY }), 2);
              EXPECT_EQ (s.hitCue ({ 199, detailY }), -1);
              EXPECT_EQ (s.hitCue ({ 200, laneY }), -1);
              EXPECT_EQ (s.hitCue ({ 204, laneY }), 2);
          },
          [] (const Strip&, const Reports&) {} },
        { "a cue outside the zoomed view is not hit in the detail view but in the lane",
          [markers] (Strip& s)
          {
              markers (s, { { 3, 0.9 } });
              // The view covers 0..0.5, so the cue at 0.9 would lie at column 928 of the detail
              // view, far right of its last column 527. The lane always spans the whole track and
              // has it at 478.
              s.viewLength = 0.5;
          },
          [] (Strip& s)
          {
              EXPECT_EQ (s.hitCue ({ 527, detailY }), -1);
              EXPECT_EQ (s.hitCue ({ px (0.9), laneY }), 3);
          },
          [] (const Strip&, const Reports&) {} },
        { "loop edges equally near: the start wins; the end only when strictly nearer",
          [loopAt] (Strip& s) { loopAt (s, fr (196), fr (204)); },
          [loopAt] (Strip& s)
          {
              // Results are 0 for no edge, 1 for the start and 2 for the end. The edges are at 196
              // and 204: column 200 is 4 px from both, column 201 is 5 px from the start and 3 px
              // from the end, and 160 is 36 px from the nearer one.
              EXPECT_EQ (s.hitLoopEdge ({ 200, detailY }), 1);
              EXPECT_EQ (s.hitLoopEdge ({ 201, detailY }), 2);
              EXPECT_EQ (s.hitLoopEdge ({ 160, detailY }), 0);
              loopAt (s, fr (191), fr (208)); // start 9 px away is out of reach
              // The end is 8 px away and still counts, so the reach lies at 8 px: 9 px is refused
              // for the start.
              EXPECT_EQ (s.hitLoopEdge ({ 200, detailY }), 2);
          },
          [] (const Strip&, const Reports&) {} },
        { "a loop-edge drag begun in the lane keeps the lane's mapping",
          [loopAt] (Strip& s)
          {
              loopAt (s, 0.3, 0.5);
              // The view is 0.25..0.75, so the lane and the detail view give different positions
              // for the same column and the case can tell which mapping was used.
              s.viewLength = 0.5;
              s.viewStart = 0.25;
          },
          [] (Strip& s)
          {
              press (s, { px (0.5), laneY });
              // The pointer has left the lane for the detail view. The lane's mapping gives 0.6;
              // the detail view's would give 0.25 + 0.6 * 0.5 = 0.55 and make the edge jump as the
              // pointer crosses over.
              drag (s, { px (0.6), detailY });
              release (s, { px (0.7), detailY });
          },
          [] (const Strip& s, const Reports& r)
          {
              ASSERT_EQ (r.edgeMoves.size(), 2u);
              EXPECT_FALSE (r.edgeMoves[0].first);
              EXPECT_NEAR (r.edgeMoves[0].second, 0.6, 1e-9);
              EXPECT_NEAR (r.edgeMoves[1].second, 0.7, 1e-9);
              EXPECT_EQ (s.loopEdgeDrag, 0);
              // The flag has to fall back with the drag, otherwise the next edge drag begun in the
              // detail view would be read with the lane's mapping.
              EXPECT_FALSE (s.loopEdgeDragInOverview);
          } },
        { "right click and Shift+click on a cue drag nothing: cue menu and hot cue instead",
          [markers] (Strip& s) {
              markers (s, { { 0, fr (200) } });
          },
          [] (Strip& s)
          {
              // Both presses land exactly on the main cue, where a plain left press would begin a
              // drag. Their releases must not move the cue or seek either.
              press (s, { 200, detailY }, right);
              release (s, { 200, detailY });
              press (s, { 200, detailY }, shiftLeft);
              release (s, { 200, detailY });
          },
          [] (const Strip&, const Reports& r)
          {
              EXPECT_TRUE (r.cueMoves.empty());
              ASSERT_EQ (r.menus.size(), 1u);
              ASSERT_EQ (r.hotCues.size(), 1u);
              EXPECT_NEAR (r.hotCues[0], fr (200), 1e-12);
              EXPECT_TRUE (r.seeks.empty());
          } },
        { "a press in the lane with any modifier seeks and centres there",
          [] (Strip& s) { s.viewLength = 0.25; },
          [] (Strip& s) {
              // The view is a quarter of the track long, so centring on 0.8 puts its start at 0.8
              // - 0.125 = 0.675. Follow mode goes off, or the next play position would pull the
              // view away again.
              press (s, { px (0.8), laneY }, shiftLeft);
          },
          [] (const Strip& s, const Reports& r)
          {
              ASSERT_EQ (r.seeks.size(), 1u);
              EXPECT_NEAR (r.seeks[0], 0.8, 1e-12);
              EXPECT_NEAR (s.viewStart, 0.675, 1e-12);
              EXPECT_FALSE (s.followPlayhead);
          } },
        { "the gutter plays",
          {},
          [] (Strip& s) {
              // Any column below 28 lies in the gutter, whatever the height.
              press (s, { 10, 30 });
          },
          [] (const Strip&, const Reports& r) { EXPECT_EQ (r.toggles, 1); } },
        { "follow mode centres while playing until a zoom, and playback restarting re-enables it",
          [] (Strip& s) { s.viewLength = 0.25; },
          [] (Strip& s)
          {
              s.setPlayState (0.6, true);
              // Centred on the play head: 0.6 - 0.25 / 2 = 0.475.
              EXPECT_NEAR (s.viewStart, 0.475, 1e-12);
              // The zoom switches follow mode off, so the next play position must leave the view
              // where the user put it.
              wheel (s, { 300, detailY }, -1.0f);
              const double start = s.viewStart;
              s.setPlayState (0.9, true);
              EXPECT_EQ (s.viewStart, start);
              // Follow mode returns on the change from stopped to playing, not on each playing
              // update, which is why the state has to go through false here.
              s.setPlayState (0.9, false);
              s.setPlayState (0.9, true);
          },
          [] (const Strip& s, const Reports&)
          {
              EXPECT_TRUE (s.followPlayhead);
              // The zoom out made the view 0.25 * 1.35 = 0.3375 long. Centring on 0.9 asks for a
              // start of 0.731, but the last possible start is 0.6625.
              EXPECT_NEAR (s.viewStart, 1.0 - s.viewLength, 1e-12); // centred as far as the end allows
          } },
        { "markers: a main cue at 0 s is unset, a hot cue at 0 s is at the start, a selected loop "
          "index equal to the count selects nothing",
          {},
          [] (Strip& s)
          {
              StoredDeckState st;
              // The two kinds of cue mark "unset" differently: the main cue by 0.0, a hot cue by a
              // negative position. The same 0.0 therefore hides one and shows the other.
              st.cuePosition = 0.0;
              st.hotCuePositions[4] = 0.0;
              st.savedLoops = { { 10.0, 20.0, 4 } };
              s.setMarkers (st, 100.0, 1);
          },
          [] (const Strip& s, const Reports&)
          {
              // In the strip both kinds use a negative fraction for "unset", so the main cue's 0.0
              // has to be translated here.
              EXPECT_EQ (s.mainCue, -1.0);
              EXPECT_EQ (s.hotCues[4], 0.0);
              EXPECT_EQ (s.loops.size(), 1);
              EXPECT_EQ (s.selectedLoop, -1);
          } },
    };
    // Each case gets a new strip and new reports, so the rows do not depend on their order.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Strip s;
        s.setSize (stripW, stripH);
        Reports r;
        r.attach (s);
        if (c.prepare)
            c.prepare (s);
        c.act (s);
        c.check (s, r);
        // Holds after every gesture: the view lies inside the track and is between 1/32 and all of
        // it long. The small allowance covers rounding in 1.0 - viewLength.
        EXPECT_GE (s.viewStart, 0.0);
        EXPECT_LE (s.viewStart, juce::jmax (0.0, 1.0 - s.viewLength) + 1e-12);
        EXPECT_GE (s.viewLength, 0.03125);
        EXPECT_LE (s.viewLength, 1.0);
    }
}

// ---- strip painting ---------------------------------------------------------------------

namespace
{
// Paints synchronously into a transparent image of the strip's size. The strip keeps its image
// cache between calls, so painting twice shows whether the cache was used.
juce::Image paintStrip (Strip& s)
{
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g (image);
    s.paint (g);
    return image;
}

// Compares red, green and blue separately and ignores alpha. A wider tolerance lets a pixel match
// that is partly mixed with what lies beneath it.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (SetCreatorPreviewStripPaint, DrawsWhereTheMarkersAre)
{
    Strip s;
    s.setSize (stripW, stripH);
    const auto accent = juce::Colour (0xff18d4e6);

    // Without a waveform: background, play button, no waveform columns.
    auto empty = paintStrip (s);
    EXPECT_TRUE (near (empty.getPixelAt (300, 70), theme::colour (theme::waveBackground), 4));
    EXPECT_TRUE (near (empty.getPixelAt (11, 38), accent)); // the play triangle
    // Without a waveform there is nothing to cache, so no image may be rendered.
    EXPECT_EQ (s.detailRenders, 0);

    // With a length of 100 s, seconds read as percent of the width: the main cue at 20 s is at
    // column 128 and the play head at 0.4 is at column 228.
    s.setWaveform (makeWaveform (100.0), 100.0, 0);
    StoredDeckState st;
    st.cuePosition = 20.0;
    st.cueColour = 0xffffff00u;   // yellow: black text
    st.hotCuePositions[0] = 99.9; // at the right edge: its box stays inside
    // The second loop is 1 s long, which is 5 px here and too narrow for a label.
    st.savedLoops = { { 50.0, 60.0, -1 }, { 70.0, 71.0, 3 } };
    s.setMarkers (st, 100.0, 0);
    s.setPlayState (0.4, true);
    auto image = paintStrip (s);

    // Main cue flag: yellow box at the top (beside its text), stem below it.
    EXPECT_TRUE (near (image.getPixelAt (px (0.2) - 11, 3), juce::Colour (0xffffff00), 30));
    EXPECT_TRUE (near (image.getPixelAt (px (0.2), 60), juce::Colour (0xffffff00), 30));
    // The flag of a cue at the right edge keeps its box inside the detail area; its stem stays
    // at the cue.
    EXPECT_TRUE (near (image.getPixelAt (503, 3), theme::colour (theme::hotcue1), 30));
    // 99.9 s falls on the right border, so the stem is looked for in column 527, the last one of
    // the strip.
    EXPECT_TRUE (near (image.getPixelAt (527, 60), theme::colour (theme::hotcue1), 30));
    // Detail play head at 0.4.
    EXPECT_TRUE (near (image.getPixelAt (px (0.4), 50), accent, 20));
    // The selected loop's IN marker (green) and OUT marker, the unselected narrow loop has no label.
    EXPECT_TRUE (near (image.getPixelAt (px (0.5), 45), juce::Colour (0xff3ddc84), 20));
    EXPECT_TRUE (near (image.getPixelAt (px (0.6), 45), theme::colour (theme::accentWarning), 20));
    // The pause bars while playing.
    EXPECT_TRUE (near (image.getPixelAt (10, 38), accent));
    // One paint with a waveform renders each of the two images once.
    EXPECT_EQ (s.detailRenders, 1);
    EXPECT_EQ (s.overviewRenders, 1);

    // Zoomed in: a zoom window in the lane, dimmed outside.
    s.viewLength = 0.25;
    // The window covers the first quarter, so 0.9 lies outside it and is dimmed, while 0.15 lies
    // inside and must be untouched to the last bit. Neither is near the cue at 0.2 or a play head
    // at 0.1 or 0.4.
    s.viewStart = 0.0;
    s.setPlayState (0.1, false);
    const auto zoomed = paintStrip (s);
    EXPECT_LT (zoomed.getPixelAt (px (0.9), 88).getBrightness(),
               image.getPixelAt (px (0.9), 88).getBrightness());
    EXPECT_TRUE (near (zoomed.getPixelAt (px (0.25) - 1, 93), accent, 40));
    EXPECT_EQ (zoomed.getPixelAt (px (0.15), 88), image.getPixelAt (px (0.15), 88));
}

TEST (SetCreatorPreviewStripPaint, LoopsAndPlayHeadsWithoutAWaveform)
{
    // No waveform: an even background, on which loops, edges, labels and play heads show plainly.
    Strip s;
    s.setSize (stripW, stripH);
    StoredDeckState st;
    // On the 100 s track the first loop spans columns 178 to 328 and the second 428 to 453.
    st.savedLoops = { { 30.0, 60.0, -1 }, { 80.0, 85.0, 2 } };
    s.setMarkers (st, 100.0, 0);
    // A position past the end, to see how each of the two views treats it.
    s.setPlayState (1.5, false);
    auto image = paintStrip (s);
    const auto background = theme::colour (theme::waveBackground);

    // The wide selected loop has its label box (dark) inside its tinted region.
    const auto region = image.getPixelAt (185, 39), box = image.getPixelAt (198, 39);
    EXPECT_GT (region.getRed(), background.getRed() + 20);
    EXPECT_LT (box.getBrightness(), region.getBrightness());
    // The 25 px loop has region and edges but no label box.
    EXPECT_EQ (image.getPixelAt (440, 39), image.getPixelAt (430, 39));
    EXPECT_GT (image.getPixelAt (430, 39).getGreen(), background.getGreen());
    // A play position past the end: at the lane's right end, not in the detail view.
    const auto lane = image.getPixelAt (527, 92);
    EXPECT_GT (lane.getBlue(), background.getBlue() + 100);
    EXPECT_TRUE (near (image.getPixelAt (527, 60), background, 4));

    // A loop starting left of the view has no start edge there; its end edge is drawn.
    s.setMarkers (st, 100.0, -1);
    s.viewLength = 0.25;
    // The view spans 0.4..0.65 and the loop 0.3..0.6. Its start lies left of the view and its end
    // at 0.2 / 0.25 = 0.8 of the width, column 428.
    s.viewStart = 0.4;
    image = paintStrip (s);
    // Two columns of the same tinted region are equal. A start edge clamped to the view's left
    // border would make column 28 differ.
    EXPECT_EQ (image.getPixelAt (28, 39), image.getPixelAt (60, 39));
    const int endX = px ((0.6 - 0.4) / 0.25);
    EXPECT_GT (image.getPixelAt (endX, 39).getRed(), image.getPixelAt (60, 39).getRed() + 40);
}

// Counts renderings through a series of changes. The image holds the view plus one view length on
// either side at twice the screen density, and is used again while the view stays inside it and
// the density stays close.
TEST (SetCreatorPreviewStripPaint, TheDetailImageIsRenderedOnlyWhenItMustBe)
{
    Strip s;
    s.setSize (stripW, stripH);
    s.setWaveform (makeWaveform (300.0), 300.0, 0);
    // A tenth of 300 s is a 30 s view, here from 120 to 150 s. 500 px over 30 s are 16.7 px per
    // second, so the image is drawn at 33.3, from 120 - 30 = 90 s to 150 + 30 = 180 s.
    s.viewLength = 0.1;
    s.viewStart = 0.4;
    paintStrip (s);
    ASSERT_EQ (s.detailRenders, 1);
    EXPECT_NEAR (s.detailCachePixelsPerSecond, 2.0 * 500.0 / 30.0, 0.5);
    EXPECT_NEAR (s.detailCacheStart, 90.0, 1e-9);
    EXPECT_NEAR (s.detailCacheEnd, 180.0, 1e-9);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        int renders;
    };
    // The steps build on one another and renders is the running total, so their order matters. The
    // first two views, 144..174 s and 93..123 s, lie inside 90..180 s. A length of 0.105 lowers
    // the screen density to 15.9 px per second, and 33.3 / 15.9 = 2.1 is still accepted. A start
    // of 0.7 means 210 s, outside the image.
    const Step steps[] = {
        { "a pan within the margin", [&] { s.viewStart = 0.48; }, 1 },
        { "the play head followed back", [&] { s.setPlayState (0.36, true); }, 1 },
        { "a small zoom keeps the density within 1.8..2.2", [&] { s.viewLength = 0.105; }, 1 },
        { "a pan past the margin", [&] { s.viewStart = 0.7; }, 2 },
        { "one zoom step changes the density too much",
          [&] {
              // The image just drawn has 31.7 px per second. One step shortens the view to 0.105 /
              // 1.35 = 0.078, which needs 21.4, and 31.7 / 21.4 = 1.48 is below 1.8.
              wheel (s, { 278, detailY }, 1.0f);
          },
          3 },
        { "a new waveform style revision", [&] { ++waveprofile::deckProfile.revision; }, 4 },
        { "the other deck's style", [&] { s.setWaveform (s.waveform, 300.0, 2); }, 5 },
        { "the same waveform and deck again", [&] { s.setWaveform (s.waveform, 300.0, 2); }, 5 },
        { "a new height", [&] { s.setSize (stripW, stripH + 20); }, 6 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        paintStrip (s);
        EXPECT_EQ (s.detailRenders, step.renders);
    }
    // Every new detail image forces the lane again; panning did not.
    EXPECT_EQ (s.overviewRenders, 6);
}

TEST (SetCreatorPreviewStripPaint, ZoomsReuseTheImageOnlyWithinItsDensityWindow)
{
    // The image holds twice the screen density: a view 0.9..1.1 times as long keeps it within
    // 1.8..2.2 times the new density.
    const struct
    {
        double factor;
        int renders;
    } cases[] = { { 0.89, 2 }, { 0.91, 1 }, { 1.09, 1 }, { 1.11, 2 } };
    // The ratio of image to screen density is 2 * factor: 0.89 gives 1.78 and 1.11 gives 2.22,
    // both outside the window, while 0.91 and 1.09 give 1.82 and 2.18, both inside.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        Strip s;
        s.setSize (stripW, stripH);
        s.setWaveform (makeWaveform (300.0), 300.0, 0);
        s.viewLength = 0.1;
        s.centreViewOn (0.5);
        paintStrip (s);
        s.viewLength = 0.1 * c.factor;
        // Centred on the same point, the longest view of 0.111 stays well inside the 0.3 that the
        // image covers, so only the density can force a new rendering.
        s.centreViewOn (0.5);
        paintStrip (s);
        EXPECT_EQ (s.detailRenders, c.renders);
    }
}

TEST (SetCreatorPreviewStripPaint, AWideZoomedStripIsCappedAndStillReused)
{
    Strip s;
    s.setSize (6028, stripH); // 6000 px of detail: a view plus two margins at double density is 36,000 px
    s.setWaveform (makeWaveform (600.0), 600.0, 1);
    // A quarter of 600 s is 150 s over 6000 px, 40 px per second. At double density the view and
    // its two margins would need 450 s * 80 = 36,000 px, so the width limit decides.
    s.viewLength = 0.25;
    s.viewStart = 0.375;
    paintStrip (s);
    EXPECT_EQ (s.detailCacheWidth, Strip::maxDetailImageWidth);
    EXPECT_EQ (s.detailImage.getWidth(), Strip::maxDetailImageWidth);
    // A pan of 0.005, or 3 s. The limited image is smaller than the uncapped rule asks for, and it
    // must still count as usable, or each paint of a wide strip would render it again.
    s.viewStart = 0.38;
    paintStrip (s);
    EXPECT_EQ (s.detailRenders, 1);
}

// ---- the page on a real library --------------------------------------------------------

namespace
{
// Renders device buffers on its own thread, as a sound card would.
struct DeviceThread
{
    // Started in the body, when all members are initialised, so the loop finds running already
    // true.
    explicit DeviceThread (kelvotest::TestAudioDevice& d) : device (d)
    {
        thread = std::thread (
            [this]
            {
                while (running.load())
                {
                    device.process (256);
                    std::this_thread::yield();
                }
            });
    }
    // Clears the flag before joining; the other order would wait forever. The test device has to
    // outlive this object, as the loop uses it until the join returns.
    ~DeviceThread()
    {
        running = false;
        thread.join();
    }
    kelvotest::TestAudioDevice& device;
    std::atomic<bool> running{ true };
    std::thread thread;
};

struct TrackInfo
{
    juce::int64 id = 0;
    juce::File file;
};

// A page on a library of three 30 s tracks. Tracks 0 and 2 have cues of their own, while track 1
// has cues, a loop and a key only in the stored set's row, so tests can tell the two sources
// apart.
class SetCreatorPreviewPageTest : public ::testing::Test
{
protected:
    static constexpr int trackCount = 3;

    void SetUp() override
    {
        device = kelvotest::openTestDevice (lib.engine.getDeviceManager(), { 2, 256, 44100.0 });
        ASSERT_NE (device, nullptr);
        const auto folder = kelvotest::freshFolder ("setcreator-preview");
        {
            // The block closes this connection before the service opens the same file, so
            // everything the service reads has already been written.
            LibraryDatabase db;
            ASSERT_EQ (db.open (lib.databaseFile), "");
            for (int i = 0; i < trackCount; ++i)
            {
                TrackInfo t;
                std::vector<float> samples ((size_t)(trackSeconds * fileRate));
                for (size_t n = 0; n < samples.size(); ++n)
                    samples[n] = 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 *
                                                         (double)n / fileRate);
                t.file = kelvotest::writeWav (folder.getChildFile ("t" + juce::String (i) + ".wav"), samples,
                                              fileRate, 1);
                t.id = db.insertOrFindTrack (t.file.getFullPathName());
                // Stores the analysis along with 120 BPM and a first beat at 0.25 s, which the
                // page later reports as the track's grid. One beat is thus 0.5 s.
                db.storeAnalysis (t.id, 120.0, 0.25, makeWaveform (trackSeconds)->toBlob(), "Am", 0.9, 0.25,
                                  0.9, AnalysisEngine::currentAnalysisVersion, 0.5, power::scoreVersion,
                                  AnalysisStructures(), LibraryDatabase::analysisResultWrite, 0.25);
                tracks.push_back (t);
            }
            StoredDeckState own;
            own.cuePosition = 5.0;
            own.hotCuePositions[2] = 7.5;
            db.saveDeckState (tracks[0].id, own);
            db.saveDeckState (tracks[2].id, own);
            setId = db.createPlaylist ("Set", 2);
            for (const auto& t : tracks)
                db.addTrackToPlaylist (setId, t.id);
            KvoPlaylistTrackState row;
            row.trackId = tracks[1].id;
            row.state.cuePosition = 9.0;
            row.state.savedLoops = { { 2.0, 4.0, 3 } };
            row.keyOverride = "5A";
            // Both flags are set, so this row replaces the cue state as well as the key.
            row.hasState = row.hasKeyOverride = true;
            db.saveKvoPlaylistTrackStates (setId, { row });
        }
        lib.service->setLowResourceMode (true);
        lib.open();
        panel = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
        ASSERT_TRUE (drain (*lib.service, true));

        auto list = std::make_shared<std::vector<setplan::Candidate>>();
        // The candidates have the same order as the tracks, so row i, candidate i and tracks[i]
        // are the same track throughout the tests.
        for (int i = 0; i < trackCount; ++i)
        {
            setplan::Candidate c;
            c.id = tracks[(size_t)i].id;
            c.filePath = tracks[(size_t)i].file.getFullPathName();
            c.title = "T" + juce::String (i);
            c.key = "Am";
            c.bpm = 120.0;
            // 32 s stored against 30 s decoded. The difference shows which length an operation
            // used: 5 s is 0.156 of the one and 0.167 of the other.
            c.durationSeconds = trackSeconds + 2.0; // the decoded length differs from the stored one
            list->push_back (c);
        }
        setplan::Result planned;
        for (int i = 0; i < trackCount; ++i)
            planned.rows.push_back ({ i, "Builder", 0.5 });
        // Installing the set also selects row 0, which sends the requests that settle() then waits
        // for.
        panel->installResult (SetCandidateList (list), planned);
        settle();
    }

    void TearDown() override
    {
        // The panel goes first because it holds a reference to the service and has requests
        // running there; only then do the service's threads stop.
        panel.reset();
        lib.service->stopThreads (waitMs);
    }

    // Lets every queued library answer arrive.
    // Lets every queued library answer arrive, and the requests those answers sent.
    void settle()
    {
        // A failed ASSERT leaves only this function. The calling test goes on, and its own checks
        // will then fail as well.
        ASSERT_TRUE (drain (*lib.service, true));
        ASSERT_TRUE (drain (*lib.service, true));
    }

    // Selects a row and waits for its data. Tests that need a request still under way call
    // Access::select instead.
    void select (int row)
    {
        Access::select (*panel, row);
        settle();
    }

    // Declared before the panel, so it is destroyed after it even if TearDown() did not reset the
    // panel.
    ServiceFixture lib;
    kelvotest::TestAudioDevice* device = nullptr;
    std::vector<TrackInfo> tracks;
    juce::int64 setId = 0;
    std::unique_ptr<SetCreatorPanel> panel;
};
} // namespace

TEST_F (SetCreatorPreviewPageTest, RequestsAreMadeOnceAndLateAnswersAreDropped)
{
    const auto a = tracks[0].id, b = tracks[1].id;
    // Row 0 was selected by the installed set: its data arrived.
    EXPECT_EQ (Access::cueTrackId (*panel), a);
    EXPECT_EQ (Access::cueState (*panel).cuePosition, 5.0);
    // Checked with ASSERT because at() below throws when there is no entry.
    ASSERT_EQ (Access::grids (*panel).count (a), 1u);
    EXPECT_EQ (Access::grids (*panel).at (a).bpm, 120.0);
    EXPECT_EQ (Access::grids (*panel).at (a).firstBeat, 0.25);
    EXPECT_NE (panel->previewStrip.waveform, nullptr);
    EXPECT_TRUE (panel->previewStrip.isVisible());
    EXPECT_EQ (panel->previewStrip.mainCue,
               5.0 / (trackSeconds + 2.0)); // before loading: the stored duration

    // An empty cover is final.
    ASSERT_EQ (Access::covers (*panel).count (a), 1u);
    // An invalid image in the cache means "asked, and there is none". It keeps the page from
    // asking for the same cover again.
    EXPECT_FALSE (Access::covers (*panel).at (a).isValid());
    const int coversBefore = Access::coverRequests (*panel);

    // A deck change while B's waveform request is out: the old answer is ignored, the new one
    // is taken once.
    const int answers = Access::waveformAnswers (*panel);
    const auto undoSteps = panel->getUndoDepth();
    // No settle() between these two calls: the deck has to change while the first waveform request
    // is still unanswered.
    Access::select (*panel, 1);
    Access::selectDeck (*panel, 1);
    settle();
    // Counts accepted answers only. Two requests went out, so a rise of two would mean that the
    // outdated answer was taken too.
    EXPECT_EQ (Access::waveformAnswers (*panel), answers + 1);
    EXPECT_EQ (Access::waveforms (*panel).count (b), 1u);
    EXPECT_EQ (panel->previewStrip.deckIndex, 1);
    // The same object and not a copy: the strip shares the cached waveform.
    EXPECT_EQ (panel->previewStrip.waveform, Access::waveforms (*panel).at (b));
    // The deck change is the one undo step; selecting a row adds none.
    EXPECT_EQ (panel->getUndoDepth(), undoSteps + 1);
    Access::selectDeck (*panel, 1); // the deck in use: nothing, no undo step
    EXPECT_EQ (panel->getUndoDepth(), undoSteps + 1);

    // Another row selected before its cue-state answer could arrive (no message loop in
    // between): that answer is dropped and not cached.
    Access::select (*panel, 2);
    Access::select (*panel, 1);
    settle();
    EXPECT_EQ (Access::cueTrackId (*panel), b);
    EXPECT_EQ (Access::cueStates (*panel).count (tracks[2].id), 0u);
    EXPECT_EQ (Access::cueStates (*panel).count (b), 1u);

    // A cached cue state asks nothing, even after the library's copy changed.
    const int asked = Access::deckStateRequests (*panel);
    // Deletes the cues behind the page's back. The 5.0 s read afterwards can then only come from
    // the page's cache.
    RawDb (lib.databaseFile).exec ("DELETE FROM cue_points;");
    select (0);
    EXPECT_EQ (Access::cueTrackId (*panel), a);
    EXPECT_EQ (Access::cueState (*panel).cuePosition, 5.0);
    EXPECT_EQ (Access::deckStateRequests (*panel), asked);
    EXPECT_EQ (Access::coverRequests (*panel), coversBefore + 2); // B and the third row, A never again
}

TEST_F (SetCreatorPreviewPageTest, AnEditedSetUsesItsRowOrFallsBackToTheTracksOwnCues)
{
    // Has to come before the selection, since the set's id decides where the cue state of a newly
    // selected row is read. Rows 1 and 2 are not cached yet, so both are asked for with this id.
    Access::setEditedSet (*panel, setId);
    select (1); // the set has a row for this track: its cues, loop and key
    EXPECT_EQ (Access::cueTrackId (*panel), tracks[1].id);
    EXPECT_EQ (Access::cueState (*panel).cuePosition, 9.0);
    ASSERT_EQ (Access::cueState (*panel).savedLoops.size(), 1u);
    // Loading a state that has loops selects the first of them.
    EXPECT_EQ (Access::selectedLoop (*panel), 0);
    EXPECT_EQ (panel->getCandidates()[1].key, "5A");
    EXPECT_EQ (Access::keyOverrides (*panel).at (tracks[1].id), "5A");
    EXPECT_EQ (panel->keyOverrideBox.getSelectedId(), 6); // 5A: Cm

    select (2); // no row for this track: the track's own cues, the key unchanged
    EXPECT_EQ (Access::cueTrackId (*panel), tracks[2].id);
    EXPECT_EQ (Access::cueState (*panel).cuePosition, 5.0);
    EXPECT_EQ (panel->getCandidates()[2].key, "Am");
    EXPECT_EQ (Access::keyOverrides (*panel).count (tracks[2].id), 0u);
}

TEST_F (SetCreatorPreviewPageTest, PreListeningLoadsTheSelectedRowAndTheCueButtonsReadOnlyItsPosition)
{
    // Pulls audio from the device while the test runs. As a local object it is joined before
    // TearDown() takes the page apart.
    DeviceThread running (*device);
    // Before loading the length is the stored duration, after it the decoded one.
    EXPECT_EQ (Access::editingLength (*panel), trackSeconds + 2.0);
    // Seeking also loads the selected row's file into the player, so no separate load call is
    // needed.
    Access::seek (*panel, 0.5);
    EXPECT_EQ (Access::previewTrackId (*panel), tracks[0].id);
    // The file is opened on the player's own thread.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !lib.engine.isPreviewLoading(); }, waitMs));
    EXPECT_NEAR (Access::editingLength (*panel), trackSeconds, 0.01);
    Access::toggle (*panel);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return lib.engine.isPreviewPlaying(); }, waitMs));
    // The strip learns of the player's state only through the timer handler, so it is run before
    // each look at the strip's play head.
    Access::timerTick (*panel);
    EXPECT_TRUE (panel->previewStrip.playing);
    EXPECT_NEAR (panel->previewStrip.playPosition, 0.5, 0.05);

    // Row B selected while A plays at its middle: the player stops; CUE sets B's cue at its start,
    // not at A's play head.
    select (1);
    EXPECT_FALSE (lib.engine.isPreviewPlaying());
    EXPECT_EQ (Access::previewTrackId (*panel), 0);
    Access::timerTick (*panel);
    // A negative position means that no play head is drawn.
    EXPECT_EQ (panel->previewStrip.playPosition, -1.0);
    panel->mainCueButton.onClick();
    // Not 0.0, which would read as "no main cue": a cue at the very start is stored at the
    // smallest position that still counts as set.
    EXPECT_EQ (Access::cueState (*panel).cuePosition, SetCreatorPanel::minCueSeconds);
    EXPECT_EQ (Access::previewTrackId (*panel), tracks[1].id);

    // A row whose file is gone: nothing plays and no play head.
    tracks[2].file.deleteFile();
    // The selection itself works without the file. Only the attempt to play finds it missing, and
    // it must leave the player stopped.
    select (2);
    Access::toggle (*panel);
    EXPECT_FALSE (lib.engine.isPreviewPlaying());
    Access::timerTick (*panel);
    EXPECT_EQ (panel->previewStrip.playPosition, -1.0);
}

// The card's time line reads "▶" while the track plays: it is drawn again when it stops.
TEST_F (SetCreatorPreviewPageTest, ThePreviewCardIsDrawnAgainWhenPreListeningPauses)
{
    DeviceThread running (*device);
    panel->setSize (1920, 1080);
    // JUCE passes repaints on to a cached component image only while the component is visible, so
    // the recorder would otherwise see nothing. The size gives the card and its text line an area.
    panel->setVisible (true);
    auto* recorder = new setcreatortest::RepaintRecorder();
    panel->setCachedComponentImage (recorder); // owned by the panel
    const auto card = panel->getAreas().previewCard;
    ASSERT_FALSE (card.isEmpty());
    // The line with BPM, play state and time, right of the title.
    const int infoX = card.getX() + juce::jmax (card.getWidth() / 2, 360);
    // Follows the card's painted layout: it starts at half the card's width, but at least 360 px
    // in, and ends 16 px before the right border. It has to move along if that layout changes.
    const juce::Rectangle<int> infoLine (infoX, card.getY() + 119, card.getRight() - 16 - infoX, 22);

    Access::seek (*panel, 0.5);
    Access::toggle (*panel);
    // Playing, with the file open: until then the card has no length and shows no play state.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&] { return lib.engine.isPreviewPlaying() && !lib.engine.isPreviewLoading(); }, waitMs));
    // Lets the page record the playing state once, so that the tick after the pause sees a change.
    Access::timerTick (*panel);
    Access::toggle (*panel);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !lib.engine.isPreviewPlaying(); }, waitMs));
    // Cleared after the wait and directly before the tick, so that repaints caused by the toggle
    // itself do not count.
    recorder->clear();
    Access::timerTick (*panel);
    EXPECT_TRUE (recorder->touched (infoLine)) << "the paused state is drawn";
    recorder->clear();
    Access::timerTick (*panel);
    EXPECT_FALSE (recorder->touched (infoLine)) << "and only once";
}

// A hot cue set, a loop added or the cues cleared: the overview card's count ("1 Cue") is drawn
// again at once, not only with the next full repaint.
TEST_F (SetCreatorPreviewPageTest, TheOverviewCountIsDrawnAgainWithEveryCueEdit)
{
    panel->setSize (1920, 1080);
    panel->setVisible (true);
    auto* recorder = new setcreatortest::RepaintRecorder();
    panel->setCachedComponentImage (recorder); // owned by the panel
    const auto body = panel->getAreas().overviewBody;
    ASSERT_FALSE (body.isEmpty());
    // If the two areas overlapped, a repaint of the preview card would pass for one of the
    // overview's count.
    ASSERT_FALSE (body.intersects (panel->getAreas().previewCard));
    // Loads the file up front, so that a change of length during the edits cannot cause repaints
    // of its own.
    Access::seek (*panel, 0.0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !lib.engine.isPreviewLoading(); }, waitMs));
    const auto count = [&]
    { return setcreator::cueSummary (&Access::cueStates (*panel).at (tracks[0].id)).text; };

    // The edits run on the same state one after the other; the last one needs the cues that were
    // there before it.
    const std::pair<const char*, std::function<void()>> edits[] = {
        { "a hot cue", [&] { Access::setCue (*panel, 4, 0.5); } },
        { "a loop", [&] { Access::addLoop (*panel); } },
        { "all cues cleared", [&] { Access::clearAllCues (*panel); } },
    };
    for (const auto& [what, edit] : edits)
    {
        SCOPED_TRACE (what);
        // There may be no entry for the track yet, and count() would throw from at(). An empty
        // text stands in for "nothing counted".
        const auto before = Access::cueStates (*panel).count (tracks[0].id) > 0 ? count() : juce::String();
        recorder->clear();
        edit();
        EXPECT_NE (count(), before);
        EXPECT_TRUE (recorder->touched (body));
    }
}

// Table of edits on row 0. fresh() resets cues, loops, snapping, loop length and grid before each
// case, but not the play head, so a case that moves it puts it back to 0.
TEST_F (SetCreatorPreviewPageTest, CueAndLoopEditsTable)
{
    auto& p = *panel;
    const auto id = tracks[0].id;
    // Evaluated at each call, because the length changes from the stored to the decoded one once
    // the file is open.
    const auto len = [&] { return Access::editingLength (p); };
    const auto x = [&] (double seconds) { return seconds / len(); };
    const auto fresh = [&]
    {
        Access::clearAllCues (p);
        // clearAllCues keeps the loops, so they are removed here by hand along with the selection.
        Access::cueState (p).savedLoops.clear();
        Access::selectedLoop (p) = -1;
        Access::loopLengthBeats (p) = 4.0;
        p.cueSnapButton.setToggleState (true, juce::dontSendNotification);
        p.loopSnapButton.setToggleState (true, juce::dontSendNotification);
        // Restores a known grid, on which four beats are 2 s.
        Access::setGrid (p, id, 120.0, 0.25);
    };
    // A reference to the panel's own member: it shows each edit at once, and after another row is
    // selected it shows that row's state.
    auto& st = Access::cueState (p);
    Access::seek (p, 0.0); // loads the file: the decoded length from here on, once it is open
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !lib.engine.isPreviewLoading(); }, waitMs));

    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    // Beats lie at 0.25 + 0.5 n seconds. 10.3 s is 0.05 s from 10.25 s and 0.45 s from 10.75 s, so
    // it snaps back to the former.
    const Case cases[] = {
        { "10.3 s snaps to 10.25 s on a 120 BPM grid from 0.25 s", [&] { Access::setCue (p, 0, x (10.3)); },
          [&] { EXPECT_NEAR (st.cuePosition, 10.25, 1e-9); } },
        { "without CUE-SNAP it stays at 10.3 s",
          [&]
          {
              p.cueSnapButton.setToggleState (false, juce::dontSendNotification);
              Access::setCue (p, 3, x (10.3));
          },
          [&] { EXPECT_NEAR (st.hotCuePositions[2], 10.3, 1e-9); } },
        { "a cue at the very start is stored at 0.001 s", [&] { Access::setCue (p, 0, 0.0); },
          [&]
          {
              EXPECT_EQ (st.cuePosition, 0.001);
              EXPECT_EQ (p.previewStrip.mainCue, 0.001 / len());
          } },
        { "the nearest hot cue moves when all eight are set; a tie goes to the lower number",
          [&]
          {
              p.cueSnapButton.setToggleState (false, juce::dontSendNotification);
              // Fills all eight places, so that there is no free one left and an existing cue has
              // to move.
              for (int n = 1; n <= 8; ++n)
                  st.hotCuePositions[(size_t)n - 1] = 2.0 * n; // 2, 4, ..., 16 s
              // 5 s of the stored duration: 4 s and 6 s are equally near.
              Access::placeHotCueAt (p, 5.0 / (trackSeconds + 2.0));
          },
          [&]
          {
              // The cue lands at the clicked fraction of the decoded length: 5 / 32 of 30 s is
              // 4.6875 s. Its neighbour at 6 s keeps its place.
              EXPECT_NEAR (st.hotCuePositions[1], 5.0 / (trackSeconds + 2.0) * len(), 1e-9);
              EXPECT_NEAR (st.hotCuePositions[2], 6.0, 1e-9);
          } },
        { "Shift+click fills the first free hot cue",
          [&]
          {
              p.cueSnapButton.setToggleState (false, juce::dontSendNotification);
              Access::placeHotCueAt (p, x (3.0));
          },
          [&] { EXPECT_NEAR (st.hotCuePositions[0], 3.0, 1e-9); } },
        { "labels are trimmed and cut to 48 characters, colours stored opaque",
          [&]
          {
              Access::setCue (p, 2, x (3.0));
              // Trimming has to come before cutting: 48 characters cut from the untrimmed text
              // would contain two blanks and leave only 46 letters.
              Access::setCueMetadata (p, 2, "  " + juce::String::repeatedString ("x", 60) + "   ",
                                      juce::Colour (0x80102030));
          },
          [&]
          {
              EXPECT_EQ (st.hotCueLabels[1], juce::String::repeatedString ("x", 48));
              // The given colour has alpha 0x80; the stored one has 0xff.
              EXPECT_EQ (st.hotCueColours[1], 0xff102030u);
          } },
        { "\"Alle CUEs löschen\" keeps the loops",
          [&]
          {
              Access::setCue (p, 0, x (4.0));
              Access::addLoop (p);
              Access::clearAllCues (p);
          },
          [&]
          {
              EXPECT_EQ (st.cuePosition, 0.0);
              EXPECT_EQ (st.savedLoops.size(), 1u);
              // The button looks at cues alone. It is disabled although a loop is still there,
              // since pressing it would change nothing.
              EXPECT_FALSE (p.clearCuesButton.isEnabled());
              // The set's copy follows every edit.
              EXPECT_EQ (Access::cueStates (p).at (id).cuePosition, 0.0);
              EXPECT_EQ (Access::cueStates (p).at (id).savedLoops.size(), 1u);
          } },
        { "+ LOOP one second before the end without LOOP-SNAP ends at the end",
          [&]
          {
              p.loopSnapButton.setToggleState (false, juce::dontSendNotification);
              // The play head is at 29 s and a loop of four beats is 2 s long, so it would end at
              // 31 s. It keeps its length and moves back to 28..30 s.
              Access::seek (p, (len() - 1.0) / len());
              Access::addLoop (p);
              Access::seek (p, 0.0);
          },
          [&]
          {
              ASSERT_EQ (st.savedLoops.size(), 1u);
              EXPECT_NEAR (st.savedLoops[0].start, len() - 2.0, 1e-3);
              EXPECT_NEAR (st.savedLoops[0].end, len(), 1e-9);
              // The state's single loop fields repeat the selected saved loop and have to follow
              // each change of it.
              EXPECT_EQ (st.loopStart, st.savedLoops[0].start);
          } },
        { "sixteen loops at most, by + LOOP and by LOOP IN without a selected loop",
          [&]
          {
              for (int i = 0; i < 20; ++i)
                  Access::addLoop (p);
              // With nothing selected, LOOP IN would have to create a loop, so the limit is tested
              // on this path too.
              Access::selectedLoop (p) = -1;
              Access::loopEdgeAtPlayhead (p, true);
          },
          [&]
          {
              EXPECT_EQ (st.savedLoops.size(), 16u);
              EXPECT_FALSE (p.addLoopButton.isEnabled());
          } },
        { "an end dragged onto the start keeps one beat with LOOP-SNAP",
          [&]
          {
              Access::addLoop (p);
              // The target lies before or at the loop's start. The end stops at the smallest
              // length instead of crossing over: one beat, 0.5 s.
              Access::moveLoopEdge (p, false, 0.0);
          },
          [&] { EXPECT_NEAR (st.savedLoops[0].end - st.savedLoops[0].start, 0.5, 1e-9); } },
        { "and one fractional step at 1/4 beat",
          [&]
          {
              // A quarter of a 0.5 s beat is 0.125 s, so with a fractional length the smallest
              // loop is shorter than a beat.
              Access::loopLengthBeats (p) = 0.25;
              Access::addLoop (p);
              Access::moveLoopEdge (p, false, 0.0);
          },
          [&] { EXPECT_NEAR (st.savedLoops[0].end - st.savedLoops[0].start, 0.125, 1e-9); } },
        { "and 0.01 s without LOOP-SNAP",
          [&]
          {
              Access::addLoop (p);
              // Switched off only after the loop was added, so the loop itself is still placed on
              // the beat grid.
              p.loopSnapButton.setToggleState (false, juce::dontSendNotification);
              Access::moveLoopEdge (p, false, 0.0);
          },
          [&] { EXPECT_NEAR (st.savedLoops[0].end - st.savedLoops[0].start, 0.01, 1e-9); } },
        { "4.1 beats are recognised as 4, 4.3 beats as free",
          [&]
          {
              p.loopSnapButton.setToggleState (false, juce::dontSendNotification);
              // 2.05 s and 2.15 s at 0.5 s per beat. They are written straight into the state, so
              // refreshRowEditor has to be called before the chooser shows them.
              st.savedLoops = { { 1.0, 1.0 + 4.1 * 0.5, -1 }, { 1.0, 1.0 + 4.3 * 0.5, -1 } };
              Access::selectedLoop (p) = 0;
              Access::refreshRowEditor (p);
              EXPECT_EQ (p.loopLengthBox.getSelectedId(), SetCreatorPanel::loopLengthItemId (4.0));
              Access::selectedLoop (p) = 1;
              Access::refreshRowEditor (p);
          },
          [&] { EXPECT_EQ (p.loopLengthBox.getSelectedId(), 1); } },
        { "LOOP OUT with a fixed length of 4 beats puts the start 2 s before the play head",
          [&]
          {
              // 10 s lies midway between the beats at 9.75 and 10.25 s, and the later one is
              // taken. The fixed length of four beats then puts the start at 8.25 s.
              Access::seek (p, 10.0 / len());
              Access::loopEdgeAtPlayhead (p, false);
              Access::seek (p, 0.0);
          },
          [&]
          {
              ASSERT_EQ (st.savedLoops.size(), 1u);
              EXPECT_NEAR (st.savedLoops[0].end, 10.25, 0.01); // snapped to the nearest beat
              EXPECT_NEAR (st.savedLoops[0].end - st.savedLoops[0].start, 2.0, 1e-9);
          } },
        { "a repeat count of 25 shows the custom choice with 25 in its field",
          [&]
          {
              Access::addLoop (p);
              st.savedLoops[0].repeatCount = 25;
              Access::refreshRowEditor (p);
          },
          [&]
          {
              // Id 12 is the custom entry. It is chosen when the count has no entry of its own,
              // and only then does the text field matter.
              EXPECT_EQ (p.loopRepeatBox.getSelectedId(), 12);
              EXPECT_EQ (p.loopRepeatEditor.getText(), "25");
              EXPECT_TRUE (p.loopRepeatEditor.isVisible());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fresh();
        c.act();
        c.check();
    }

    // Edits of another track than the loaded cue state are refused.
    Access::select (p, 2); // its cue state is not here yet
    // Until the answer arrives the loaded track id is 0, which matches no row. Both edits have to
    // be dropped, or they would be written over cues that the page has not read yet.
    Access::setCue (p, 0, 0.5);
    Access::addLoop (p);
    EXPECT_EQ (Access::cueTrackId (p), 0);
    EXPECT_FALSE (p.mainCueButton.isEnabled());
    settle();
    EXPECT_EQ (Access::cueTrackId (p), tracks[2].id);
    // The stored 5.0 s and not the refused edit at half the track.
    EXPECT_EQ (Access::cueState (p).cuePosition, 5.0);
}

TEST_F (SetCreatorPreviewPageTest, CueMenuAndCueEditor)
{
    auto& p = *panel;
    auto& st = Access::cueState (p);
    Access::clearAllCues (p);
    Access::setCue (p, 4, 0.5);

    // Which items the menu enables: the main cue is not set, only hot cue 4 is.
    const auto menu = Access::cueMenu (p);
    std::map<int, bool> enabled;
    // A std::function, so that the lambda can call itself for submenus. Entries with id 0, such as
    // separators and headings, cannot be chosen and are left out.
    std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& m)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                collect (*item.subMenu);
            else if (item.itemID != 0)
                enabled[item.itemID] = item.isEnabled;
        }
    };
    collect (menu);
    // Nine ids to set a cue, 100 to 108, and nine to clear one, 200 to 208. The size is checked
    // first because operator[] below would add a missing id without a word.
    EXPECT_EQ (enabled.size(), 18u);
    EXPECT_TRUE (enabled[100]);
    EXPECT_TRUE (enabled[108]);
    EXPECT_FALSE (enabled[200]);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ (enabled[200 + n], n == 4) << n;

    // Its results, handled directly: 103 sets hot cue 3 snapped to the beat, 204 clears hot cue 4.
    Access::cueMenuResult (p, 103, 10.3 / Access::editingLength (p));
    EXPECT_NEAR (st.hotCuePositions[2], 10.25, 1e-9);
    Access::cueMenuResult (p, 204, 0.0);
    // A cleared hot cue becomes -1.0, while the cleared main cue further down becomes 0.0.
    EXPECT_EQ (st.hotCuePositions[3], -1.0);
    Access::cueMenuResult (p, 100, 0.0);
    EXPECT_EQ (st.cuePosition, SetCreatorPanel::minCueSeconds);
    Access::cueMenuResult (p, 0, 0.7); // dismissed
    Access::cueMenuResult (p, 200, 0.0);
    EXPECT_EQ (st.cuePosition, 0.0);

    // The editor for a hot cue without its own colour opens with the default colour; applying
    // unchanged stores it, opaque; blanks clear the label.
    st.hotCueLabels[4] = "Old";
    // Hot cue 5 has its button at index 4, which serves as the anchor of the call-out box.
    Access::showEditor (p, 5, *p.hotCueButtons[4]);
    CueMetadataEditor* editor = nullptr;
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // The box becomes a child of the page and the editor is the box's first child. The
            // search is repeated while messages run, as the box need not exist yet when showEditor
            // returns.
            for (int i = 0; i < p.getNumChildComponents() && editor == nullptr; ++i)
                if (auto* box = dynamic_cast<juce::CallOutBox*> (p.getChildComponent (i)))
                    editor = dynamic_cast<CueMetadataEditor*> (box->getChildComponent (0));
            return editor != nullptr;
        },
        waitMs));
    EXPECT_EQ (editor->getWidth(), CueMetadataEditor::defaultWidth);
    EXPECT_EQ (editor->textEditor.getText(), "Old");
    EXPECT_EQ (editor->colourSelector.getCurrentColour(), theme::colour (theme::hotcue5));
    editor->textEditor.setText ("   ", false);
    // triggerClick() only posts the click, so the result has to be awaited. A colour other than 0
    // shows that it was applied, because the cue had none of its own before.
    editor->applyButton.triggerClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return st.hotCueColours[4] != 0; }, waitMs));
    EXPECT_EQ (st.hotCueColours[4], theme::colour (theme::hotcue5).withAlpha ((juce::uint8)255).getARGB());
    EXPECT_EQ (st.hotCueLabels[4], juce::String());
}

// Works through the controls' own callbacks instead of the panel's operations, and checks that
// each one arrives at the state, the set's copy and the strip.
TEST_F (SetCreatorPreviewPageTest, RowEditorControlsReachTheirOperations)
{
    auto& p = *panel;
    const auto id = tracks[0].id;
    auto& st = Access::cueState (p);
    const auto fresh = [&]
    {
        Access::clearAllCues (p);
        // Both loops lie on beats of the stored grid and are 4 and 2 beats long. Writing them
        // directly needs the refresh at the end, or the controls would still show the previous
        // case.
        st.savedLoops = { { 1.25, 3.25, -1 }, { 6.25, 7.25, 2 } };
        Access::selectedLoop (p) = 0;
        Access::loopLengthBeats (p) = 4.0;
        p.cueSnapButton.setToggleState (true, juce::dontSendNotification);
        p.loopSnapButton.setToggleState (true, juce::dontSendNotification);
        Access::refreshRowEditor (p);
    };
    Access::seek (p, 0.0);
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !lib.engine.isPreviewLoading(); }, waitMs));

    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "a hot cue button sets its cue at the play head",
          [&]
          {
              // 12 s is midway between 11.75 and 12.25 s; the snap goes to the later beat.
              Access::seek (p, 12.0 / Access::editingLength (p));
              p.hotCueButtons[2]->onClick();
          },
          [&] { EXPECT_NEAR (st.hotCuePositions[2], 12.25, 1e-3); } },
        { "CUE-SNAP toggles its text and snapping",
          [&]
          {
              p.cueSnapButton.triggerClick();
              // The click is posted, so the toggle state changes only while messages run. Going on
              // at once would still set the cue with snapping.
              kelvotest::runMessageLoopUntil ([&] { return !p.cueSnapButton.getToggleState(); }, waitMs);
              Access::seek (p, 12.0 / Access::editingLength (p));
              p.mainCueButton.onClick();
          },
          [&]
          {
              EXPECT_EQ (p.cueSnapButton.getButtonText(), "CUE-SNAP OFF");
              EXPECT_NEAR (st.cuePosition, 12.0, 1e-3);
          } },
        { "a loop length re-fits the selected loop",
          [&] {
              // Sent synchronously, so the change has taken effect before check runs. Two beats
              // are 1 s: the start stays at 1.25 s and the end moves from 3.25 to 2.25 s.
              p.loopLengthBox.setSelectedId (SetCreatorPanel::loopLengthItemId (2.0),
                                             juce::sendNotificationSync);
          },
          [&]
          {
              EXPECT_NEAR (st.savedLoops[0].start, 1.25, 1e-9);
              EXPECT_NEAR (st.savedLoops[0].end, 2.25, 1e-9);
              EXPECT_EQ (st.loopEnd, st.savedLoops[0].end);
          } },
        { "a saved-loop id beyond the count selects the last loop",
          [&]
          {
              // Adds an entry that no loop stands behind. With two loops, the index from id 9 has
              // to be limited to 1, the last one.
              p.savedLoopBox.addItem ("extra", 9);
              p.savedLoopBox.setSelectedId (9, juce::sendNotificationSync);
          },
          [&]
          {
              EXPECT_EQ (Access::selectedLoop (p), 1);
              EXPECT_EQ (p.previewStrip.selectedLoop, 1);
              EXPECT_EQ (p.loopRepeatBox.getSelectedId(), 3); // 2 repeats
          } },
        { "repeat choices: four plays, then the custom count from its field",
          [&]
          {
              // The entry's id is the count plus one here: id 5 means 4 repeats, as id 3 means 2
              // above. Id 12 is the custom entry that opens the text field.
              p.loopRepeatBox.setSelectedId (5, juce::sendNotificationSync);
              EXPECT_EQ (st.savedLoops[0].repeatCount, 4);
              p.loopRepeatBox.setSelectedId (12, juce::sendNotificationSync);
              EXPECT_TRUE (p.loopRepeatEditor.isVisible());
              p.loopRepeatEditor.setText ("25", true);
              // The editor reports text changes through a posted message.
              kelvotest::runMessageLoopUntil ([&] { return st.savedLoops[0].repeatCount == 25; }, waitMs);
          },
          [&]
          {
              EXPECT_EQ (st.savedLoops[0].repeatCount, 25);
              // The edit has to reach three places: the loaded state, the set's copy and the
              // strip's markers.
              EXPECT_EQ (Access::cueStates (p).at (id).savedLoops[0].repeatCount, 25);
              EXPECT_EQ (p.previewStrip.loops[0].repeatCount, 25);
          } },
        { "\"Loop löschen\" removes the selected loop and selects its neighbour",
          [&] { p.clearLoopButton.onClick(); },
          [&]
          {
              ASSERT_EQ (st.savedLoops.size(), 1u);
              EXPECT_EQ (st.savedLoops[0].start, 6.25);
              EXPECT_EQ (Access::selectedLoop (p), 0);
              EXPECT_EQ (st.loopStart, 6.25);
          } },
        { "LOOP IN and LOOP OUT with a free length",
          [&]
          {
              // A length of 0 beats means free, so LOOP IN and LOOP OUT each move one edge only.
              // With no loop selected, LOOP IN appends a third one, starting at 10.25 s.
              Access::loopLengthBeats (p) = 0.0;
              Access::selectedLoop (p) = -1;
              Access::seek (p, 10.0 / Access::editingLength (p));
              p.loopInButton.onClick();
              Access::seek (p, 8.0 / Access::editingLength (p));
              p.loopOutButton.onClick(); // before the start: the start is cleared
          },
          [&]
          {
              ASSERT_EQ (st.savedLoops.size(), 3u);
              // The end at 8.25 s lies before the start at 10.25 s. The end just set is kept and
              // the start becomes -1.0, unset, until LOOP IN is pressed again.
              EXPECT_EQ (st.savedLoops[2].start, -1.0);
              EXPECT_NEAR (st.savedLoops[2].end, 8.25, 1e-3);
          } },
        { "the key chooser sets the row's key and the set's key override",
          [&] { p.keyOverrideBox.setSelectedId (6, juce::sendNotificationSync); },
          [&]
          {
              EXPECT_EQ (p.getCandidates()[0].key, "Cm");
              EXPECT_EQ (Access::keyOverrides (p).at (id), "Cm");
              // Id 1 is the entry for no key and empties the row's key.
              p.keyOverrideBox.setSelectedId (1, juce::sendNotificationSync);
              EXPECT_EQ (p.getCandidates()[0].key, "");
          } },
        { "the deck chooser restyles the strip as one undo step",
          [&]
          {
              // fresh() restores neither the key nor the deck, so what this case and the one
              // before it change stays changed for the rows after them.
              const auto steps = p.getUndoDepth();
              p.deckViewBox.setSelectedId (2, juce::sendNotificationSync);
              settle();
              EXPECT_EQ (p.getUndoDepth(), steps + 1);
          },
          [&]
          {
              EXPECT_EQ (p.previewStrip.deckIndex, 1);
              EXPECT_NE (p.previewStrip.waveform, nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fresh();
        c.act();
        c.check();
    }

    // A right click on a cue button opens its editor in a call-out box on the page; cancel
    // closes it.
    const auto openBox = [&]() -> juce::CallOutBox*
    {
        // Looks the box up anew on each call, since the box is deleted when it closes and a kept
        // pointer would dangle.
        for (int i = 0; i < p.getNumChildComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (p.getChildComponent (i)))
                return box;
        return nullptr;
    };
    p.hotCueButtons[0]->onRightClick();
    ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return openBox() != nullptr; }, waitMs));
    auto* editor = dynamic_cast<CueMetadataEditor*> (openBox()->getChildComponent (0));
    ASSERT_NE (editor, nullptr);
    // Posted like the other clicks, so the box is still there when this returns and goes away
    // while messages run.
    editor->cancelButton.triggerClick();
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return openBox() == nullptr; }, waitMs));
}
