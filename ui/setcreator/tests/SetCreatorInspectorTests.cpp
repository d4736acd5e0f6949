// The inspector, the charts, the timeline and the preview card's texts, painted into images and
// probed where they draw, and the page's mouse handling driven by synthesised events on a
// laid-out page.

#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/ThemeManager.h"
#include "ui/setcreator/SetCreatorPaintText.h"
#include "ui/setcreator/SetCreatorPanel.h"
#include "ui/setcreator/SetCreatorText.h"

#include <gtest/gtest.h>

// Writes two members of the panel directly, so that a test can give it power data or a warning
// without an analysis or a planner run. It stays outside the unnamed namespace, where a friend
// declaration in a header could not name it.
struct SetCreatorInspectorTestAccess
{
    // The id is the candidate's id, which install() counts from 1, not the row index. An entry
    // that exists is replaced, and the other contributor fields keep their defaults.
    static void setContributors (SetCreatorPanel& p, juce::int64 id, float energy, float danceability)
    {
        power::Contributors c;
        c.energy = energy;
        c.danceability = danceability;
        p.contributorCache[id] = c;
    }
    static void setWarning (SetCreatorPanel& p, const juce::String& text) { p.warningText = text; }
};

namespace
{
using namespace librarytest;
using Access = SetCreatorInspectorTestAccess;

// One row of a test set, which install() splits into a candidate and a planned row. The tables
// below fill it by position, so the order of the fields matters.
struct Track
{
    const char* title;
    const char* artist;
    double bpm;
    const char* key;
    double seconds;
    double energyTarget;
    const char* role;
};

// Each track lasts 300 s, so row k starts at k times five minutes. The targets 1.4 and -0.3 lie
// outside 0..1 on purpose for the clamping checks, and the distinct titles let rowTitles() show
// the order after a move.
const std::vector<Track> sixTracks{
    { "T0", "A0", 124.0, "Am", 300.0, 0.2, "Opener" },   { "T1", "A1", 126.0, "Em", 300.0, 0.5, "Builder" },
    { "T2", "A2", 128.0, "Bm", 300.0, 0.8, "Peak" },     { "T3", "A3", 120.0, "C", 300.0, 1.4, "Anthem" },
    { "T4", "A4", 140.0, "F#m", 300.0, -0.3, "Driver" }, { "T5", "A5", 100.0, "Dm", 300.0, 0.6, "Closing" },
};

// Builds a single-click event whose position is relative to the component. The press position it
// carries equals the current position, so a drag distance cannot be read from one event; the panel
// has to remember where the press was.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             at.toFloat(), now, 1, false);
}

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
const juce::ModifierKeys right = juce::ModifierKeys::rightButtonModifier;
const juce::ModifierKeys noButton{};

// Compares channel by channel with the tolerance included, and ignores alpha. Painted edges are
// blended with their background, so an exact comparison would be too strict for most probes.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance &&
           std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class SetCreatorInspectorTest : public ::testing::Test
{
protected:
    // The library has to be open first, as the panel is built on its service.
    void SetUp() override
    {
        lib.open();
        panel = std::make_unique<SetCreatorPanel> (*lib.service, 0, juce::String(), 2);
    }

    // The order matters. Menus are closed and posted messages run while the panel still exists,
    // because their callbacks may reach it. Then the panel goes, queued planner jobs are dropped
    // without waiting for a running one, and the service's threads stop last.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        kelvotest::runPostedMessages();
        panel.reset();
        SetCreatorPanel::setPlannerPool().removeAllJobs (false, 0);
        lib.service->stopThreads (waitMs);
    }

    // Puts a finished plan into the panel without running the planner. Track i becomes candidate
    // index i with id i + 1, and row i points at it, so rows and candidates start in the same
    // order. The total is summed in minutes: six tracks of 300 s give 30.
    void install (const std::vector<Track>& tracks)
    {
        auto list = std::make_shared<std::vector<setplan::Candidate>>();
        setplan::Result planned;
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            const auto& t = tracks[i];
            setplan::Candidate c;
            c.id = (juce::int64)i + 1;
            c.title = juce::String::fromUTF8 (t.title);
            c.artist = t.artist;
            c.bpm = t.bpm;
            c.key = t.key;
            c.durationSeconds = t.seconds;
            list->push_back (c);
            planned.rows.push_back ({ (int)i, t.role, t.energyTarget });
            planned.totalMinutes += t.seconds / 60.0;
        }
        panel->installResult (SetCandidateList (std::move (list)), planned);
    }

    // Installs n tracks that differ only in their id, for tests that care about the number of
    // rows, their length or one title.
    void installCount (int n, double seconds = 300.0, const char* title = "T")
    {
        std::vector<Track> tracks;
        for (int i = 0; i < n; ++i)
            tracks.push_back ({ title, "A", 124.0, "Am", seconds, 0.5, "Driver" });
        install (tracks);
    }

    // Paints the page, which records every hit list as the program's paint does.
    juce::Image paintPage()
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        // Called directly, so only the page's own drawing lands in the image; child components
        // such as the rows list are not painted.
        panel->paint (g);
        return image;
    }

    // Runs one painter on its own. The image reaches from 0,0 to 20 px beyond the area, so the
    // area's coordinates are also pixel coordinates, and drawing just outside the area stays
    // visible. The hit rectangles read afterwards belong to this area, not to the page, so a test
    // that goes on to press needs paintPage() first.
    template <typename Painter>
    juce::Image paintArea (juce::Rectangle<int> area, Painter painter)
    {
        juce::Image image (juce::Image::ARGB, area.getRight() + 20, area.getBottom() + 20, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        painter (g, area);
        return image;
    }

    void press (juce::Point<int> p, juce::ModifierKeys mods = left)
    {
        panel->mouseDown (mouseAt (*panel, p, mods));
    }

    void release (juce::Point<int> p, juce::ModifierKeys mods = left)
    {
        panel->mouseUp (mouseAt (*panel, p, mods));
    }

    // Drags are sent with the left button held, and moves with no button, as the panel would get
    // them from a real mouse.
    void drag (juce::Point<int> p) { panel->mouseDrag (mouseAt (*panel, p, left)); }
    void move (juce::Point<int> p) { panel->mouseMove (mouseAt (*panel, p, noButton)); }

    // Needs a painted wheel, since the segments come from the last paint. A segment is part of a
    // ring, so the centre of its bounding box might lie outside the shape; the check reports that
    // here instead of letting a later press miss without a word.
    juce::Point<int> segmentPoint (int segment) const
    {
        const auto p = panel->getKeySegments()[(size_t)segment].getBounds().getCentre().roundToInt();
        EXPECT_TRUE (panel->getKeySegments()[(size_t)segment].contains (p.toFloat())) << segment;
        return p;
    }

    // Follows each row to its candidate, so the result shows the order of the set after moves
    // rather than the order of the candidate list.
    std::vector<juce::String> rowTitles() const
    {
        std::vector<juce::String> titles;
        for (const auto& r : panel->getResult().rows)
            titles.push_back (panel->getCandidates()[(size_t)r.candidateIndex].title);
        return titles;
    }

    // Declared before the panel, and so destroyed after it even if a test ends early.
    ServiceFixture lib;
    std::unique_ptr<SetCreatorPanel> panel;
};

// ---- painters and their hit lists ---------------------------------------------------------

TEST_F (SetCreatorInspectorTest, TabStripSharesTheFreeWidthAndCutsItsButtonsFromTheRight)
{
    // Each case gives a strip and the rectangles expected in it. The pin is cut from the right
    // first, then the menu button, and the tabs share what remains: at 68 px nothing is left for
    // them, and at 30 px the pin takes the last 24 px and the menu button has no width.
    struct Case
    {
        juce::Rectangle<int> area;
        std::array<int, 4> tabWidths;
        juce::Rectangle<int> menu, pin;
    };
    // 169 px leave 101 px for the tabs after the pin (27), the menu (34), the gap (3) and 4 px.
    const Case cases[] = {
        { { 10, 20, 169, 60 },
          { 25, 25, 25, 26 },
          { 10 + 3 + 104, 26, 32, 28 },
          { 10 + 3 + 138, 26, 25, 28 } },
        { { 0, 0, 68, 60 }, { 0, 0, 0, 0 }, { 6, 6, 32, 28 }, { 40, 6, 25, 28 } },
        { { 0, 0, 30, 60 }, { 0, 0, 0, 0 }, { 3, 6, 0, 28 }, { 3, 6, 24, 28 } },
        { { 5, 5, 404, 2 }, { 84, 84, 84, 84 }, { 5 + 3 + 339, 11, 32, 0 }, { 5 + 3 + 373, 11, 25, 0 } },
    };
    for (const auto& c : cases)
    {
        paintArea (c.area,
                   [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintInspectorTabs (g, a); });
        const auto& tabs = panel->getTabRects();
        // Tabs start 2 px inside the strip and follow each other without gaps. 101 px do not
        // divide by four, so the first three get 25 and the last takes the remainder with 26.
        int x = c.area.getX() + 2;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (tabs[(size_t)i].getWidth(), c.tabWidths[(size_t)i])
                << c.area.toString() << " tab " << i;
            EXPECT_EQ (tabs[(size_t)i].getX(), x) << c.area.toString() << " tab " << i;
            EXPECT_EQ (tabs[(size_t)i].getY(), c.area.getY() + 1);
            x += tabs[(size_t)i].getWidth();
        }
        EXPECT_EQ (panel->getMenuButtonRect(), c.menu) << c.area.toString();
        EXPECT_EQ (panel->getPinButtonRect(), c.pin) << c.area.toString();
    }

    // Only the selected tab carries the cyan underline on its bottom edge.
    const juce::Rectangle<int> area (0, 0, 400, 40);
    // Painted again at a normal size, with the first tab still selected as in a new panel.
    const auto image = paintArea (area, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                  { panel->paintInspectorTabs (g, a); });
    const auto& tabs = panel->getTabRects();
    EXPECT_EQ (tabs[0].getHeight(), 38);
    // Probes the lowest pixel row of a tab. The match uses a narrow tolerance and the mismatch a
    // wide one, so a weak or half-blended line fails one of the two checks.
    EXPECT_TRUE (
        near (image.getPixelAt (tabs[0].getCentreX(), tabs[0].getBottom() - 1), setcreator::accent, 8));
    EXPECT_FALSE (
        near (image.getPixelAt (tabs[1].getCentreX(), tabs[1].getBottom() - 1), setcreator::accent, 60));
}

TEST_F (SetCreatorInspectorTest, KeyWheelIsBlankBelowEightyPixelsAndSizesItsDiameter)
{
    // Sizes just under and at the limit of 80 in each direction, then sizes where width or height
    // decides. 80 x 80 leaves 35 px of height, from which the formula alone would give 31; the
    // expected 60 pins a lower bound. 300 x 194 leaves 149 px of height and gives 145.
    struct Case
    {
        int w, h;
        int diameter; // 0: nothing drawn, no segment
    };
    // The wheel area is the height less 20 px title and 25 px hint; D = its smaller side - 4.
    const Case cases[] = { { 79, 300, 0 },    { 300, 79, 0 },    { 80, 80, 60 },
                           { 139, 184, 135 }, { 149, 194, 145 }, { 300, 194, 145 } };
    for (const auto& c : cases)
    {
        const juce::Rectangle<int> area (7, 9, c.w, c.h);
        const auto image = paintArea (area, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                      { panel->paintKeyWheel (g, a); });
        // The joined bounds of the segments that have a shape stand for the wheel's outer circle,
        // and the counter shows how many there are.
        juce::Rectangle<float> all;
        int drawn = 0;
        for (const auto& s : panel->getKeySegments())
            if (!s.isEmpty())
            {
                all = drawn++ == 0 ? s.getBounds() : all.getUnion (s.getBounds());
            }
        if (c.diameter == 0)
        {
            EXPECT_EQ (drawn, 0) << c.w << "x" << c.h;
            // A wheel that is too small must leave the black ground untouched in the whole image,
            // the 20 px border included.
            bool blank = true;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    blank = blank && image.getPixelAt (x, y) == juce::Colours::black;
            EXPECT_TRUE (blank) << c.w << "x" << c.h;
            // Without segments there are no bounds to measure.
            continue;
        }
        // Two rings of twelve keys: indices 0 to 11 are the A keys and 12 to 23 the B keys, which
        // the mouse tests below rely on.
        EXPECT_EQ (drawn, 24);
        EXPECT_NEAR (all.getWidth(), c.diameter, 1.0) << c.w << "x" << c.h;
        EXPECT_NEAR (all.getHeight(), c.diameter, 1.0) << c.w << "x" << c.h;
        // The centre lies below the 20 px title, in the middle of the height less 45. For 300 x
        // 194 that is 9 + 20 + 74 = 103. The tolerance of one pixel takes up the halves lost in
        // the integer division.
        EXPECT_NEAR (all.getCentreX(), area.getX() + c.w / 2, 1.0);
        EXPECT_NEAR (all.getCentreY(), area.getY() + 20 + (c.h - 45) / 2, 1.0);
    }
}

TEST_F (SetCreatorInspectorTest, KeyWheelShowsTraditionalNamesFromADiameterOf135)
{
    // Light text pixels: the segment fills and outlines are all darker or coloured.
    const auto lightPixels = [this] (int w, int h)
    {
        const auto image = paintArea ({ 0, 0, w, h }, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                      { panel->paintKeyWheel (g, a); });
        // Counts only between title and hint, whose own light text would blur the difference.
        int count = 0;
        for (int y = 20; y < h - 25; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                count += p.getRed() > 150 && p.getGreen() > 150 && p.getBlue() > 150 ? 1 : 0;
            }
        return count;
    };
    // One pixel of size separates the two wheels, so a jump of more than 150 light pixels has to
    // come from added text and not from the growth.
    const int without = lightPixels (138, 183); // D = 134
    const int with = lightPixels (139, 184);    // D = 135
    EXPECT_GT (with, without + 150) << without << " / " << with;
}

TEST_F (SetCreatorInspectorTest, EnergyChartPlacesOnePointPerRowAndClampsTargets)
{
    // Six rows spread evenly over the plot, the first on its left edge and the last on its right.
    install (sixTracks);
    const juce::Rectangle<int> card (0, 0, 600, 250);
    const auto image = paintArea (card, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                  { panel->paintEnergyChart (g, a); });
    // Plot: x 64 .. 538 (474 wide), y 32 .. 217 (185 high), under the axis captions.
    const auto& points = panel->getChartPoints();
    // Stops the test here if the count is wrong, since the loop below indexes the points.
    ASSERT_EQ (points.size(), sixTracks.size());
    for (size_t k = 0; k < sixTracks.size(); ++k)
    {
        // Worked for row 1: x = 64 + 94.8 rounds to 159, and a target of 0.5 gives y = 217 - 92.5
        // = 124.5, rounded up to 125. The hit square is 18 px wide around that centre, so it
        // starts at 150, 116.
        const double x = 64.0 + (double)k * 474.0 / 5.0;
        const double y = 217.0 - juce::jlimit (0.0, 1.0, sixTracks[k].energyTarget) * 185.0;
        EXPECT_EQ (points[k],
                   juce::Rectangle<int> ((int)std::lround (x) - 9, (int)std::lround (y) - 9, 18, 18))
            << k;
    }
    EXPECT_EQ (points[3].getCentreY(), 32);  // 1.4 lies on the top edge
    EXPECT_EQ (points[4].getCentreY(), 217); // -0.3 on the bottom edge

    // The markers run from the palette's cyan at the first point to its green at the last.
    const auto first = image.getPixelAt (points[0].getCentreX() + 2, points[0].getCentreY());
    // Read two pixels beside the centre, still inside the marker. Comparing channels with each
    // other checks the hue without fixing the exact blend.
    const auto last = image.getPixelAt (points[5].getCentreX() - 2, points[5].getCentreY());
    EXPECT_GT (first.getBlue(), first.getRed() + 100) << first.toDisplayString (true);
    EXPECT_GT (last.getGreen(), last.getBlue() + 60) << last.toDisplayString (true);
}

TEST_F (SetCreatorInspectorTest, EnergyChartWithOneRowShowsItsMessageAndNoPoint)
{
    // One row gives no curve to draw, so the chart must show the warning text and leave no point
    // that could be pressed.
    installCount (1);
    Access::setWarning (*panel, "Warnung");
    const auto image = paintArea ({ 0, 0, 600, 250 }, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                  { panel->paintEnergyChart (g, a); });
    EXPECT_TRUE (panel->getChartPoints().empty());
    // The message is drawn in the warning colour in the middle of the plot.
    const auto warning = theme::colour (theme::accentWarning);
    // Counts pixels near the warning colour in a 200 x 30 px window around the middle of the plot.
    // Text is mostly blended edges, so a handful of matches is enough and no single pixel is
    // tested.
    int warm = 0;
    for (int y = 100; y < 130; ++y)
        for (int x = 200; x < 400; ++x)
            warm += near (image.getPixelAt (x, y), warning, 40) ? 1 : 0;
    EXPECT_GT (warm, 10);
}

TEST_F (SetCreatorInspectorTest, TimeAxisSplitsTheSetIntoQuarters)
{
    // Five labels mark the start, the quarters and the end. Each is rounded to whole seconds on
    // its own: a quarter of 75.4 s is 18.85 and reads 0:19, three quarters are 56.55 and read
    // 0:57. A length of 0 must still give five valid labels.
    struct Case
    {
        double seconds;
        std::array<const char*, 5> labels;
    };
    const Case cases[] = { { 20 * 60.0, { "0:00", "5:00", "10:00", "15:00", "20:00" } },
                           { 75.4, { "0:00", "0:19", "0:38", "0:57", "1:15" } },
                           { 0.0, { "0:00", "0:00", "0:00", "0:00", "0:00" } } };
    for (const auto& c : cases)
    {
        const auto labels = setcreator::chartTimeLabels (c.seconds);
        for (size_t j = 0; j < 5; ++j)
            EXPECT_EQ (labels[j], c.labels[j]) << c.seconds << " " << j;
    }
    // The chart takes the length from the rows: five tracks of four minutes.
    std::vector<Track> five (5, Track{ "T", "A", 124.0, "Am", 240.0, 0.5, "Driver" });
    // The length is the sum of the rows' durations, 5 x 240 = 1200 s, so the axis follows the set
    // that is installed.
    install (five);
    EXPECT_EQ (panel->chartTotalSeconds(), 1200.0);
}

TEST_F (SetCreatorInspectorTest, TimelineShowsTheFirstTwelveRowsAsBlocks)
{
    // Three rows more than the timeline shows, so the limit of twelve is put to the test.
    installCount (15);
    const juce::Rectangle<int> strip (10, 20, 1000, 200);
    paintArea (strip, [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintSetTimeline (g, a); });
    const auto& blocks = panel->getTimelineBlocks();
    const auto& badges = panel->getTimelineBadges();
    ASSERT_EQ (blocks.size(), 12u);
    ASSERT_EQ (badges.size(), 12u);
    // Twelve blocks have eleven gaps of 7 px between them: 1000 - 77 = 923, and 923 / 12 is cut to
    // 76. The 11 px left over stay free at the right.
    const int blockW = (1000 - 7 * 12 + 7) / 12; // 76
    for (int k = 0; k < 12; ++k)
    {
        const int x = 10 + k * (blockW + 7);
        // Blocks begin 51 px below the top of the strip. Each badge is 32 px wide, sits at the top
        // and is centred over its own block.
        EXPECT_EQ (blocks[(size_t)k], juce::Rectangle<int> (x, 20 + 51, blockW, 128)) << k;
        EXPECT_EQ (badges[(size_t)k], juce::Rectangle<int> (x + blockW / 2 - 16, 20, 32, 31)) << k;
    }
    // The last shown block starts after the eleven before it.
    EXPECT_TRUE (panel->hoverTextFor (SetCreatorPanel::hoverTimelineBlock, 11, -1).contains ("Start 55:00"));

    // A low strip keeps blocks 88 px high.
    paintArea ({ 0, 0, 300, 100 },
               [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintSetTimeline (g, a); });
    // At 200 px the blocks were 72 px lower than the strip; the same rule would leave only 28 px
    // here, so the lower bound of 88 decides.
    EXPECT_EQ (panel->getTimelineBlocks().front().getHeight(), 88);

    // Painting an empty set has to clear both lists. Rectangles kept from the paint before would
    // still answer the mouse for rows that no longer exist.
    panel->installResult ({}, {});
    paintArea (strip, [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintSetTimeline (g, a); });
    EXPECT_TRUE (panel->getTimelineBlocks().empty());
    EXPECT_TRUE (panel->getTimelineBadges().empty());
}

TEST_F (SetCreatorInspectorTest, TimelineScrollsOnlyTitlesThatDoNotFitAndColoursItsBadges)
{
    // A title either fits its block and stands still or is too long and must scroll. The flag is
    // read after a paint, when the titles have met the width of their blocks.
    struct Case
    {
        const char* title;
        bool scrolls;
    };
    const Case cases[] = { { "Kurz", false }, { "Ein sehr langer Titel, der in keinen Block passt", true } };
    for (const auto& c : cases)
    {
        installCount (3, 300.0, c.title);
        paintArea ({ 0, 0, 700, 200 },
                   [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintSetTimeline (g, a); });
        EXPECT_EQ (panel->isMarqueeActive(), c.scrolls) << c.title;
    }

    // The first badge always reads 100 in green; a clash into the second one is red.
    install (
        { { "T0", "A", 124.0, "Am", 300.0, 0.5, "Opener" }, { "T1", "B", 150.0, "F#", 300.0, 0.5, "Peak" } });
    const auto image = paintArea ({ 0, 0, 700, 200 }, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                  { panel->paintSetTimeline (g, a); });
    // The strip starts at y = 0 and a badge is 31 px high, so y = 15 is its middle. 13 cos 30° is
    // about 11.3, which puts the probe at 12 px left onto the outline.
    const auto edge = [&image] (juce::Rectangle<int> badge)
    {
        // The hexagon's left edge runs 13 cos 30° left of the centre.
        return image.getPixelAt (badge.getCentreX() - 12, 15);
    };
    const auto firstEdge = edge (panel->getTimelineBadges()[0]);
    const auto secondEdge = edge (panel->getTimelineBadges()[1]);
    // A margin of 40 between the channels tells green from red even where the outline is blended
    // with the ground.
    EXPECT_GT (firstEdge.getGreen(), firstEdge.getRed() + 40) << firstEdge.toDisplayString (true);
    EXPECT_GT (secondEdge.getRed(), secondEdge.getGreen() + 40) << secondEdge.toDisplayString (true);
}

TEST_F (SetCreatorInspectorTest, ListColumnsKeepAFixedSplitBelow841Pixels)
{
    // F is the width shared by title and artist, the list's width less 580 and at least 260. At
    // 1200 px F is 620: the title gets round(0.588 * 620) = 365 and the artist the other 255.
    struct Case
    {
        int width;
        int titleWidth, artistX, bpmX, scoreX;
    };
    const Case cases[] = {
        { 840, 153, 261, 368, 753 },  // F = 260 below 841
        { 500, 153, 261, 368, 753 },  // never below the fixed split
        { 841, 153, 261, 369, 754 },  // F = 261: round(0.588 * 261) = 153
        { 1200, 365, 473, 728, 1113 } // F = 620
    };
    for (const auto& c : cases)
    {
        // The title always starts at 108, the tempo at 108 + F, and the columns after it at fixed
        // distances from the tempo. Thus only bpmX moves the right-hand part: 728 + 385 = 1113 for
        // the transition column at 1200 px.
        const auto cols = setcreator::rowColumns (c.width);
        EXPECT_EQ (cols.number.x, 8);
        EXPECT_EQ (cols.title.x, 108);
        EXPECT_EQ (cols.title.width, c.titleWidth) << c.width;
        EXPECT_EQ (cols.artist.x, c.artistX) << c.width;
        EXPECT_EQ (cols.tempo.x, c.bpmX) << c.width;
        EXPECT_EQ (cols.key.x, c.bpmX + 70);
        EXPECT_EQ (cols.role.x, c.bpmX + 130);
        EXPECT_EQ (cols.energy.x, c.bpmX + 280);
        EXPECT_EQ (cols.transition.x, c.scoreX) << c.width;
    }
}

// ---- the values drawn ---------------------------------------------------------------------

TEST_F (SetCreatorInspectorTest, SetCheckListJudgesItsFourChecks)
{
    // The cases sit on both sides of each limit. Duplicates and key clashes pass only at 0,
    // harmony passes from 70 and variety from 60. The harmony word changes at 70 and again at 85,
    // so "Gut" covers 70 to 84.
    struct Case
    {
        int duplicates, clashes, harmony, variety;
        const char* varietyWord;
        std::array<bool, 4> ok;
        const char* harmonyWord;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, "", { true, true, false, false }, "Prüfen" }, // the empty set
        { 0, 0, 69, 59, "Mittel", { true, true, false, false }, "Prüfen" },
        { 0, 0, 70, 60, "Mittel", { true, true, true, true }, "Gut" },
        { 1, 2, 84, 100, "Hoch", { false, false, true, true }, "Gut" },
        { 0, 0, 85, 100, "Hoch", { true, true, true, true }, "Sehr gut" },
    };
    for (const auto& c : cases)
    {
        SetMetrics m;
        m.duplicates = c.duplicates;
        m.keyClashes = c.clashes;
        m.harmony = c.harmony;
        m.variety = c.variety;
        m.artistVariety = c.varietyWord;
        const auto items = setcreator::setCheckItems (m);
        // In the order of the items. The counts are shown as plain numbers, harmony as its
        // verdict, and the variety word is passed on as the metrics hold it, even when it is
        // empty.
        const juce::String values[] = { juce::String (c.duplicates), juce::String (c.clashes),
                                        juce::String::fromUTF8 (c.harmonyWord), c.varietyWord };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (items[i].ok, c.ok[i]) << c.harmony << " item " << i;
            EXPECT_EQ (items[i].value, values[i]) << c.harmony << " item " << i;
        }
    }

    // One row has no transition, so its harmony is 100 and passes.
    installCount (1);
    // Goes through computeMetrics() instead of hand-made numbers, so the rule for a set without
    // transitions is tested where it is applied.
    const auto items = setcreator::setCheckItems (panel->computeMetrics());
    EXPECT_TRUE (items[2].ok);
    EXPECT_EQ (items[2].value, "Sehr gut");
}

TEST_F (SetCreatorInspectorTest, SetCheckRadarAndBarsHalveOrHideMissingPowerData)
{
    // Full form, empty set: energy and danceability at half radius, the others at the centre.
    const juce::Rectangle<int> card (0, 0, 380, 400);
    // Painted before anything is installed, so the metrics are those of an empty set.
    auto image =
        paintArea (card, [this] (juce::Graphics& g, juce::Rectangle<int> a) { panel->paintSetCheck (g, a); });
    // Inner 352 x 376 from (14, 12); top block 178; radar area from x 14 + 130 = 144, 222 wide.
    const int W = 222 - 8, H = 178 - 4;
    // With W = 214 and H = 174 the centre is 255, 103, and R is the smaller of 53.9 and 57.8, so
    // 53.9. The energy axis points straight up, and half its radius is 27 px above the centre.
    const juce::Point<float> centre ((float)(144 + W / 2 + 4), (float)(12 + H / 2 + 4));
    const float R = std::max (31.0f, std::min (0.31f * H, 0.27f * W));
    const auto cyan = setcreator::accent;
    EXPECT_TRUE (near (image.getPixelAt ((int)centre.x, (int)(centre.y - 0.5f * R)), cyan, 30));
    // Farther out on the same axis no cyan may appear, or the outline would reach beyond the half
    // radius.
    EXPECT_FALSE (near (image.getPixelAt ((int)centre.x, (int)(centre.y - 0.85f * R)), cyan, 60));

    // Compact form: without power data the energy bar shows only its track; with it, the fill.
    install (sixTracks);
    // The pass without power data must come first, because the cached contributors stay in the
    // panel for the rest of the test.
    struct Case
    {
        bool powerData;
        bool filled;
    };
    for (const auto& c : { Case{ false, false }, Case{ true, true } })
    {
        if (c.powerData)
            for (juce::int64 id = 1; id <= 6; ++id)
                Access::setContributors (*panel, id, 0.9f, 0.8f);
        // The tab rectangles come from the last paint, and the separate paint of the card did not
        // set them for the page.
        paintPage();
        press (panel->getTabRects()[3].getCentre());
        // The details tab switches to the compact form. The pixel positions below hold only for
        // that form, so the test stops if the switch failed.
        ASSERT_TRUE (panel->isInspectorCompact());
        const auto body = panel->getAreas().setCheckBody;
        image = paintArea (body, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                           { panel->paintSetCheck (g, a); });
        // First row: title 24 px, text line 17 px, bar 2 px below it.
        const int barY = body.getY() + 12 + 24 + 17 + 2 + 1;
        // One pixel below the bar's top and 20 px from its left end: inside the fill at an energy
        // of 0.9, on the dark track when there is no fill.
        const auto pixel = image.getPixelAt (body.getX() + 14 + 20, barY);
        EXPECT_EQ (pixel.getBrightness() > 0.5f, c.filled) << pixel.toDisplayString (true);
    }
}

TEST_F (SetCreatorInspectorTest, TransitionTextsAndVerdicts)
{
    // The percentage refers to the current tempo: 2 / 124 is 1.6%. With a current tempo of 0 there
    // is nothing to divide by, so 0.0% is shown. A fall of 0.02 BPM rounds to zero and must read
    // +0.0, not -0.0.
    struct Tempo
    {
        double current, next;
        const char* text;
    };
    const Tempo tempi[] = { { 124.0, 126.0, "+2.0 BPM (+1.6%)" },  { 124.0, 120.0, "-4.0 BPM (-3.2%)" },
                            { 124.0, 124.0, "+0.0 BPM (+0.0%)" },  { 0.0, 128.0, "+128.0 BPM (+0.0%)" },
                            { 124.0, 124.02, "+0.0 BPM (+0.0%)" }, { 124.0, 123.98, "+0.0 BPM (+0.0%)" } };
    for (const auto& t : tempi)
        EXPECT_EQ (setcreator::tempoChangeText (t.current, t.next), t.text) << t.current << " " << t.next;

    // Both limits belong to the better verdict: 85 is still "Sehr gut" and 70 still "Gut". Word
    // and colour must change at the same scores, or the card would contradict itself.
    struct Verdict
    {
        int score;
        const char* word;
        juce::Colour colour;
    };
    const Verdict verdicts[] = { { 100, "Sehr gut", setcreator::green },
                                 { 85, "Sehr gut", setcreator::green },
                                 { 84, "Gut", theme::colour (theme::accentWarning) },
                                 { 70, "Gut", theme::colour (theme::accentWarning) },
                                 { 69, "Prüfen", theme::colour (theme::accentDanger) } };
    for (const auto& v : verdicts)
    {
        EXPECT_EQ (setcreator::scoreVerdict (v.score), juce::String::fromUTF8 (v.word)) << v.score;
        EXPECT_EQ (setcreator::scoreColour (v.score), v.colour) << v.score;
    }
}

TEST_F (SetCreatorInspectorTest, TransitionCardShowsItsRowsOnlyWhenARowFollows)
{
    // The card describes the step from the selected row to the next one, so it depends on the
    // selection alone.
    install (sixTracks);
    const juce::Rectangle<int> body (0, 0, 380, 300);
    // A value row's rule lies at the bottom of the first row; the message has no rules.
    const auto ruleDrawn = [this, body] (int row)
    {
        // Selecting the row is what changes the card between the three calls; the body and the
        // probes stay the same.
        panel->rowsList.selectRow (row);
        const auto image = paintArea (body, [this] (juce::Graphics& g, juce::Rectangle<int> a)
                                      { panel->paintTransitionCard (g, a); });
        // Inner top 13, header 27, gap 8: E = 300 - 26 - 35 = 239, G = 50, r = 39.
        const auto rule = image.getPixelAt (100, 13 + 27 + 8 + 39 - 1);
        // Two pixels above the rule lies plain card ground. Comparing the two keeps the test free
        // of the exact colours, which are only slightly apart.
        const auto above = image.getPixelAt (100, 13 + 27 + 8 + 39 - 3);
        return rule.getBrightness() > above.getBrightness() + 0.02f;
    };
    EXPECT_TRUE (ruleDrawn (0));
    EXPECT_TRUE (ruleDrawn (4));
    EXPECT_FALSE (ruleDrawn (5)); // the last row has no transition
}

TEST_F (SetCreatorInspectorTest, OverviewCountsCuesAndLoops)
{
    // Each case changes a fresh deck state and expects the summary line made from it. The words
    // switch to the singular at exactly one cue or loop.
    struct Case
    {
        const char* name;
        std::function<void (StoredDeckState&)> setUp;
        bool loaded;
        const char* text;
        bool any;
    };
    // A position of 0 is treated in two ways: a main cue at the very start does not count, whereas
    // a hot cue there does. "three cues" is therefore the main cue at 4.0 and two hot cues, one of
    // them at 0.
    const Case cases[] = {
        { "not loaded", [] (StoredDeckState&) {}, false, "0 Cues  ·  Kein Loop", false },
        { "nothing set", [] (StoredDeckState&) {}, true, "0 Cues  ·  Kein Loop", false },
        { "main cue at 0", [] (StoredDeckState& s) { s.cuePosition = 0.0; }, true, "0 Cues  ·  Kein Loop",
          false },
        { "hot cue at 0", [] (StoredDeckState& s) { s.hotCuePositions[2] = 0.0; }, true,
          "1 Cue  ·  Kein Loop", true },
        { "three cues",
          [] (StoredDeckState& s)
          {
              s.cuePosition = 4.0;
              s.hotCuePositions[0] = 0.0;
              s.hotCuePositions[7] = 90.0;
          },
          true, "3 Cues  ·  Kein Loop", true },
        { "one loop",
          [] (StoredDeckState& s) {
              s.setLoops ({ { 10.0, 20.0, 4 } });
          },
          true, "0 Cues  ·  1 Loop", true },
        { "two loops",
          [] (StoredDeckState& s)
          {
              s.cuePosition = 1.0;
              s.setLoops ({ { 10.0, 20.0, 4 }, { 30.0, 40.0, -1 } });
          },
          true, "1 Cue  ·  2 Loops", true },
    };
    for (const auto& c : cases)
    {
        StoredDeckState state;
        c.setUp (state);
        // A state that has not been loaded is passed as null and must read like an empty one.
        const auto summary = setcreator::cueSummary (c.loaded ? &state : nullptr);
        EXPECT_EQ (summary.text, juce::String::fromUTF8 (c.text)) << c.name;
        EXPECT_EQ (summary.any(), c.any) << c.name;
    }
}

TEST_F (SetCreatorInspectorTest, PreviewCardLoopLineAndTimeText)
{
    using Loop = StoredDeckState::SavedLoop;
    // A loop is given as start, end and number of plays. The index counts from 0 but is shown from
    // 1, so index 1 of 3 reads 2/3.
    struct Case
    {
        int index, count;
        Loop loop;
        double tempo;
        bool snap;
        const char* text;
    };
    // 8 s at 120 BPM are 16 beats; without a tempo that part is left out. A count of -1 stands for
    // endless play. A negative start or end means that the side is not set, and the line then
    // names just the IN or OUT point that is.
    const Case cases[] = {
        { 1,
          3,
          { 12.0, 20.0, 4 },
          120.0,
          true,
          "LOOP 2/3 · 0:12 – 0:20 · 16.0 Beats · 4× spielen · Beat-Snap" },
        { 0, 1, { 12.0, 20.0, -1 }, 120.0, false, "LOOP 1/1 · 0:12 – 0:20 · 16.0 Beats · ∞ · Frei" },
        { 0, 1, { 12.0, 20.0, 2 }, 0.0, true, "LOOP 1/1 · 0:12 – 0:20 · 2× spielen · Beat-Snap" },
        { 0, 2, { 75.4, -1.0, 1 }, 120.0, true, "LOOP 1/2 · IN 1:15 · 1× spielen · Beat-Snap" },
        { 0, 2, { -1.0, 30.0, -1 }, 120.0, false, "LOOP 1/2 · OUT 0:30 · ∞ · Frei" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (setcreator::loopLineText (c.index, c.count, c.loop, c.tempo, c.snap),
                   juce::String::fromUTF8 (c.text));

    // The track's own 185 s are shown as long as nothing is loaded or the loaded length is 0.
    // Otherwise the text gives position and loaded length, 190 s as 3:10, with a sign for playing
    // or paused.
    EXPECT_EQ (setcreator::previewTimeText (185.0, false, true, 12.0, 190.0), "3:05");
    EXPECT_EQ (setcreator::previewTimeText (185.0, true, false, 12.0, 0.0), "3:05");
    EXPECT_EQ (setcreator::previewTimeText (185.0, true, true, 12.0, 190.0),
               juce::String::fromUTF8 ("▶ 0:12 / 3:10"));
    EXPECT_EQ (setcreator::previewTimeText (185.0, true, false, 12.0, 190.0),
               juce::String::fromUTF8 ("❚❚ 0:12 / 3:10"));
}

// ---- the mouse on a laid-out page ---------------------------------------------------------

TEST_F (SetCreatorInspectorTest, KeySegmentPressesPreferOrExcludeWithAnUndoStep)
{
    // Runs one segment through prefer, exclude and off with both mouse buttons, each step starting
    // from the state the one before has left.
    install (sixTracks);
    paintPage();
    const auto at = segmentPoint (8); // 9A
    // Kept as a base, because the test only cares about how many steps the presses add.
    const auto undoBefore = panel->getUndoDepth();

    struct Step
    {
        juce::ModifierKeys mods;
        bool preferred, excluded;
    };
    const Step steps[] = { { left, true, false },   // prefer
                           { right, false, true },  // exclude, leaving the preferred set
                           { right, false, false }, // toggled off
                           { right, false, true },  { left, true, false }, { left, false, false } };
    size_t n = 0;
    for (const auto& s : steps)
    {
        press (at, s.mods);
        release (at, s.mods);
        ++n;
        // A key may be in one of the two sets at most. Preferring an excluded key or excluding a
        // preferred one must take it out of the other set within the same press.
        EXPECT_EQ (panel->getPreferredKeys().count ("9A") > 0, s.preferred) << "step " << n;
        EXPECT_EQ (panel->getExcludedKeys().count ("9A") > 0, s.excluded) << "step " << n;
        // Moving a key from one set to the other counts as one undo step, not two.
        EXPECT_EQ (panel->getUndoDepth(), undoBefore + n);
    }
    // Takes back the last press, which had removed the preference, so the key must be preferred
    // again.
    panel->undo();
    EXPECT_EQ (panel->getPreferredKeys().count ("9A"), 1u);
    // The planner gets both sets.
    const auto params = panel->buildParams();
    EXPECT_TRUE (params.preferredKeys.contains ("9A"));
}

TEST_F (SetCreatorInspectorTest, TabsPinAndMenuAnswerTheirPresses)
{
    // Each press must change the tab and also lay out the page anew, with an area for the chosen
    // body and empty areas for the others.
    install (sixTracks);
    paintPage();
    struct Case
    {
        int tab;
        bool overview, transition, setCheck, compact;
    };
    // Tabs 2 and 3 share the set check body and differ only in the compact form. The table ends
    // with tab 0, which a new panel already shows, so each press is a real change.
    const Case cases[] = { { 1, false, true, false, false },
                           { 2, false, false, true, false },
                           { 3, false, false, true, true },
                           { 0, true, false, false, false } };
    for (const auto& c : cases)
    {
        press (panel->getTabRects()[(size_t)c.tab].getCentre());
        EXPECT_EQ (panel->getInspectorTab(), c.tab);
        EXPECT_EQ (panel->isInspectorCompact(), c.compact);
        const auto& a = panel->getAreas();
        EXPECT_EQ (!a.overviewBody.isEmpty(), c.overview) << c.tab;
        EXPECT_EQ (!a.transitionBody.isEmpty(), c.transition) << c.tab;
        EXPECT_EQ (!a.setCheckBody.isEmpty(), c.setCheck) << c.tab;
        // The role box belongs to the overview. It must lose its bounds on the other tabs, or it
        // would lie over their content.
        EXPECT_EQ (panel->roleBox.getBounds().isEmpty(), !c.overview) << c.tab;
        // Refreshes the rectangles for the next press.
        paintPage();
    }

    press (panel->getPinButtonRect().getCentre());
    EXPECT_TRUE (panel->isInspectorPinned());
    press (panel->getPinButtonRect().getCentre());
    EXPECT_FALSE (panel->isInspectorPinned());

    press (panel->getMenuButtonRect().getCentre());
    // The return value is true only if a menu was open, so this both checks the press and closes
    // the menu.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (SetCreatorInspectorTest, ANewSetFallsBackFromDetailsUnlessPinned)
{
    // After a new set the details tab gives way to the set check tab, unless the inspector is
    // pinned.
    struct Case
    {
        bool pinned;
        int tabAfter;
    };
    for (const auto& c : { Case{ false, 2 }, Case{ true, 3 } })
    {
        install (sixTracks);
        paintPage();
        press (panel->getTabRects()[3].getCentre());
        // A press on the pin toggles it, so it is pressed only when the state differs from the one
        // wanted.
        if (c.pinned != panel->isInspectorPinned())
            press (panel->getPinButtonRect().getCentre());
        panel->generate();
        // Generating runs in the background and ends on the message loop; the tab can be judged
        // only after that. On a timeout the checks below would mean nothing, hence the assertion.
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([this] { return !panel->isGeneratingSet(); }, waitMs));
        EXPECT_EQ (panel->getInspectorTab(), c.tabAfter) << c.pinned;
        EXPECT_EQ (panel->isInspectorCompact(), c.tabAfter == 3) << c.pinned;
        // In both cases the set check must fill the whole inspector body, so the layout has
        // followed the tab.
        EXPECT_EQ (panel->getAreas().setCheckBody, panel->getAreas().inspectorBody) << c.pinned;
    }
}

TEST_F (SetCreatorInspectorTest, InspectorMenuOffersTheReportOnlyForASetAndAnswersItsIds)
{
    // Builds a new menu at each call, as the enabled state is fixed when the menu is built. A menu
    // without the report item fails the test instead of passing as disabled.
    const auto reportEnabled = [this]
    {
        const auto menu = panel->buildInspectorMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 1)
                return it.getItem().isEnabled;
        ADD_FAILURE() << "no report item";
        return false;
    };
    EXPECT_FALSE (reportEnabled());
    install (sixTracks);
    EXPECT_TRUE (reportEnabled());

    int reports = 0;
    // Replaces the button's real action with a counter, so no report is made and the number of
    // clicks can be checked.
    panel->reportButton.onClick = [&reports] { ++reports; };
    // Id 0 is what a popup menu returns when it is closed without a choice, and it must do
    // nothing. The count of exactly 1 further down covers this.
    panel->inspectorMenuChosen (0);
    panel->inspectorMenuChosen (1);
    // The click may arrive through the message loop, so it is waited for rather than read at once.
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&reports] { return reports == 1; }, waitMs));
    EXPECT_FALSE (panel->isGeneratingSet());
    // Id 2 starts a new set. Waiting for its end keeps the planner run inside this test.
    panel->inspectorMenuChosen (2);
    EXPECT_TRUE (panel->isGeneratingSet());
    EXPECT_TRUE (kelvotest::runMessageLoopUntil ([this] { return !panel->isGeneratingSet(); }, waitMs));
    EXPECT_EQ (reports, 1);
}

TEST_F (SetCreatorInspectorTest, BadgesPointsAndBlocksSelectTheirRows)
{
    // The timeline's badges and blocks and the chart's points all stand for rows, and pressing any
    // of them must select the row with the same index.
    install (sixTracks);
    paintPage();
    struct Case
    {
        const char* what;
        juce::Point<int> at;
        int row;
    };
    const Case cases[] = { { "badge", panel->getTimelineBadges()[3].getCentre(), 3 },
                           { "point", panel->getChartPoints()[5].getCentre(), 5 },
                           { "block", panel->getTimelineBlocks()[2].getCentre(), 2 },
                           { "right on block", panel->getTimelineBlocks()[4].getCentre(), 4 } };
    for (const auto& c : cases)
    {
        // The label decides which button is used, so a case whose label starts with "right" is
        // pressed with the right one.
        const bool rightPress = juce::String (c.what).startsWith ("right");
        const auto mods = rightPress ? right : left;
        press (c.at, mods);
        release (c.at, mods);
        EXPECT_EQ (panel->getSelectedRow(), c.row) << c.what;
        // A press without movement must leave no drag behind after the release, or the next mouse
        // move could shift a row.
        EXPECT_EQ (panel->getDragSource(), -1) << c.what;
        // Only the right press on a block opens the row menu.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), rightPress) << c.what;
        // Lets the closed menu finish its callbacks before the next case presses again.
        kelvotest::runPostedMessages();
    }
    // Plain clicks must not change the order of the set.
    EXPECT_EQ (rowTitles(), (std::vector<juce::String>{ "T0", "T1", "T2", "T3", "T4", "T5" }));
}

TEST_F (SetCreatorInspectorTest, BlockDragsMoveRowsByTheTargetRules)
{
    // Each case presses the centre of one block, moves through the points of its path and releases
    // at the last one.
    struct Case
    {
        const char* what;
        int from;
        // Points relative to block centres: (block index, dx, dy); block -1 = left of block 0.
        std::vector<std::array<int, 3>> path;
        std::vector<const char*> order;
    };
    // The row ends up at the target's index: T0 dropped on block 3 leaves T1, T2 and T3 before it.
    // A move of 3, 3 is about 4.2 px long and still counts as a click. Coming back to the source
    // block cancels the move.
    const Case cases[] = {
        { "onto block 3", 0, { { 3, 0, 0 } }, { "T1", "T2", "T3", "T0", "T4", "T5" } },
        { "left of everything", 4, { { 0, -200, 0 } }, { "T4", "T0", "T1", "T2", "T3", "T5" } },
        { "right of everything, above the band",
          1,
          { { 5, 300, -150 } },
          { "T0", "T2", "T3", "T4", "T5", "T1" } },
        { "under five pixels", 2, { { 2, 3, 3 } }, { "T0", "T1", "T2", "T3", "T4", "T5" } },
        { "back onto itself", 2, { { 3, 0, 0 }, { 2, 10, 0 } }, { "T0", "T1", "T2", "T3", "T4", "T5" } },
        // Above the band between two centres the target stays where it was.
        { "into a gap above the band",
          0,
          { { 3, 0, 0 }, { 4, -20, -150 } },
          { "T1", "T2", "T3", "T0", "T4", "T5" } },
    };
    for (const auto& c : cases)
    {
        install (sixTracks);
        paintPage();
        // A copy, so the path is worked out from the positions at the start even if the panel
        // refreshes its list during the drag.
        const auto blocks = panel->getTimelineBlocks();
        const auto start = blocks[(size_t)c.from].getCentre();
        press (start);
        EXPECT_EQ (panel->getDragSource(), c.from) << c.what;
        juce::Point<int> last = start;
        // Every point is sent as its own drag event because the target can depend on the one
        // before: in the last case the first point sets target 3 and the second, in the gap, must
        // keep it.
        for (const auto& step : c.path)
        {
            last = blocks[(size_t)step[0]].getCentre() + juce::Point<int> (step[1], step[2]);
            drag (last);
        }
        release (last);
        std::vector<juce::String> expected (c.order.begin(), c.order.end());
        EXPECT_EQ (rowTitles(), expected) << c.what;
        // Also holds for the cases that move nothing, since a release has to end the drag either
        // way.
        EXPECT_FALSE (panel->isDraggingRow());
        EXPECT_EQ (panel->getDragSource(), -1);
    }
}

TEST_F (SetCreatorInspectorTest, DragShowsItsTargetOnTheTimeline)
{
    // Looks at the panel in the middle of a drag, before the release changes the order.
    install (sixTracks);
    paintPage();
    const auto blocks = panel->getTimelineBlocks();
    press (blocks[1].getCentre());
    drag (blocks[4].getCentre());
    EXPECT_TRUE (panel->isDraggingRow());
    EXPECT_EQ (panel->getDragTarget(), 4);
    // Painted while the button is still down, as the target is marked only during a drag.
    const auto image = paintPage();
    // The target's cyan outline, 2 px outside the block.
    EXPECT_TRUE (
        near (image.getPixelAt (blocks[4].getX() - 2, blocks[4].getCentreY()), setcreator::accent, 50));
    // The neighbour serves as the counter-check that a single block is marked.
    EXPECT_FALSE (
        near (image.getPixelAt (blocks[3].getX() - 2, blocks[3].getCentreY()), setcreator::accent, 50));
    release (blocks[4].getCentre());
}

TEST_F (SetCreatorInspectorTest, HoverTextsNameTheHoveredItem)
{
    // The selected row supplies the key that the wheel's hover text starts from, so it is fixed to
    // row 0 in 8A.
    install (sixTracks);
    panel->rowsList.selectRow (0);
    paintPage();
    // Works out the expected score with the program's own function, so the test checks the text
    // and its rows without pinning the scoring itself.
    const auto transition = [this] (int from, int to)
    {
        const auto& c = panel->getCandidates();
        return (int)std::lround (setcreator::transitionFit (c[(size_t)from], c[(size_t)to]) * 100.0);
    };
    struct Case
    {
        const char* what;
        juce::Point<int> at;
        int kind, row;
        juce::String text;
    };
    // A badge belongs to the step into its row: badge 2 names rows 2 and 3 as shown, from 126 to
    // 128 BPM. The first badge has no step and names the start. The chart text gives the raw
    // target of 140%, although the point itself is held at the top edge.
    const Case cases[] = {
        { "first badge", panel->getTimelineBadges()[0].getCentre(), 2, 0, "Start des Sets\nT0" },
        { "badge 2", panel->getTimelineBadges()[2].getCentre(), 2, 2,
          juce::String::fromUTF8 ("Übergang 2 → 3\nScore ") + juce::String (transition (1, 2)) +
              juce::String::fromUTF8 ("  ·  ΔBPM 2.0\n9A → 10A  ·  Energy Boost +") },
        { "block 1", panel->getTimelineBlocks()[1].getCentre(), 3, 1,
          juce::String::fromUTF8 ("2 · T1\nA1\nStart 5:00  ·  Dauer 5:00\n126.0 BPM  ·  9A  ·  Builder") },
        { "point 3", panel->getChartPoints()[3].getCentre(), 1, 3,
          juce::String::fromUTF8 ("4 · T3\nA3\nEnergie 140%  ·  Start 15:00\n120.0 BPM  ·  8B") },
    };
    for (const auto& c : cases)
    {
        move (c.at);
        EXPECT_EQ (panel->getHoverKind(), c.kind) << c.what;
        EXPECT_EQ (panel->getHoverRow(), c.row) << c.what;
        EXPECT_EQ (panel->getHoverText(), c.text) << c.what;
        EXPECT_TRUE (panel->hoverPopup.isVisible()) << c.what;
        EXPECT_EQ (panel->hoverPopup.getText(), c.text) << c.what;
        // The popup must lie wholly inside the page, also for items near an edge.
        EXPECT_TRUE (panel->getLocalBounds().contains (panel->hoverPopup.getBounds())) << c.what;
    }

    // A key segment: its names, its state and the step from the selected track's key.
    move (segmentPoint (8));
    EXPECT_EQ (panel->getHoverKind(), SetCreatorPanel::hoverKeySegment);
    EXPECT_EQ (panel->getHoverSegment(), 8);
    EXPECT_EQ (
        panel->getHoverText(),
        juce::String::fromUTF8 ("9A · Em\nKlick bevorzugt diese Tonart; Rechtsklick schließt sie aus.\n"
                                "8A → 9A  ·  Schritt ") +
            setplan::keyMoveName (setplan::keyMoveType ("Am", "Em")));
    // Pins the name of the move separately, since the text above is built with the same function
    // and would agree with any result.
    EXPECT_EQ (setplan::keyMoveName (setplan::keyMoveType ("Am", "Em")), "+1");
    // A press changes the key's state, and the next move has to show a text made from the new
    // state instead of the one for its first hover.
    press (segmentPoint (20)); // 9B, preferred
    move (segmentPoint (20));
    EXPECT_TRUE (panel->getHoverText().startsWith (juce::String::fromUTF8 ("9B · G\nBevorzugte Tonart\n")))
        << panel->getHoverText();

    // Leaving the page, or the open rules overlay, ends the hover.
    panel->mouseExit (mouseAt (*panel, { -5, -5 }, noButton));
    EXPECT_EQ (panel->getHoverKind(), SetCreatorPanel::hoverNone);
    EXPECT_TRUE (panel->getHoverText().isEmpty());
    EXPECT_FALSE (panel->hoverPopup.isVisible());
    // Starts a hover again first, so that the open overlay has something to end.
    move (panel->getTimelineBadges()[0].getCentre());
    EXPECT_EQ (panel->getHoverKind(), SetCreatorPanel::hoverTransitionBadge);
    panel->setAdvancedRulesOpen (true);
    move (panel->getTimelineBadges()[1].getCentre());
    EXPECT_EQ (panel->getHoverKind(), SetCreatorPanel::hoverNone);
    EXPECT_TRUE (panel->getHoverText().isEmpty());
    EXPECT_FALSE (panel->hoverPopup.isVisible());
}

TEST_F (SetCreatorInspectorTest, HoveredItemsAreDrawnLarger)
{
    // A hovered point is drawn with a larger marker, which shows at a pixel that the normal marker
    // does not reach.
    install (sixTracks);
    paintPage();
    const auto point = panel->getChartPoints()[2].getCentre();
    // 3 px from the centre: outside the 5 px marker, inside the hovered 7 px one.
    const auto probe = point + juce::Point<int> (3, 0);
    // Point 2 of six lies two fifths of the way along the palette.
    const auto colour = setcreator::energyColour (2.0 / 5.0);
    const auto before = paintPage().getPixelAt (probe.x, probe.y);
    move (point);
    const auto after = paintPage().getPixelAt (probe.x, probe.y);
    // Asks only that the pixel comes closer to the marker's colour, summed over red and blue. The
    // curve may run through the same pixel, so a fixed colour before the hover cannot be assumed.
    EXPECT_LT (std::abs (after.getRed() - colour.getRed()) + std::abs (after.getBlue() - colour.getBlue()),
               std::abs (before.getRed() - colour.getRed()) + std::abs (before.getBlue() - colour.getBlue()))
        << before.toDisplayString (true) << " -> " << after.toDisplayString (true);
}

TEST_F (SetCreatorInspectorTest, RepaintsFollowSelectionHoverKeysAndNewSets)
{
    // Each part changes one piece of state and paints again, so a painter that kept something from
    // an earlier paint would show up here.
    install (sixTracks);
    paintPage();
    const auto blocks = panel->getTimelineBlocks();
    // One pixel inside the left side at half height, which is on the block's outline.
    const auto edge = [&blocks] (const juce::Image& image, int k)
    { return image.getPixelAt (blocks[(size_t)k].getX() + 1, blocks[(size_t)k].getCentreY()); };
    // The cyan outline over the blue and purple block outlines of rows 2 and 3.
    const auto cyanish = [] (juce::Colour c) { return c.getGreen() > 140 && c.getRed() < 80; };

    // The selected block's outline follows the selection.
    panel->rowsList.selectRow (2);
    // Rows 2 and 3 are checked in both directions: the newly selected block has to gain the
    // outline and the one before has to lose it.
    auto image = paintPage();
    EXPECT_TRUE (cyanish (edge (image, 2))) << edge (image, 2).toDisplayString (true);
    EXPECT_FALSE (cyanish (edge (image, 3))) << edge (image, 3).toDisplayString (true);
    panel->rowsList.selectRow (3);
    image = paintPage();
    EXPECT_FALSE (cyanish (edge (image, 2))) << edge (image, 2).toDisplayString (true);
    EXPECT_TRUE (cyanish (edge (image, 3))) << edge (image, 3).toDisplayString (true);

    // A hovered block glows into the gap beside it, and the glow goes with the hover.
    const auto gap = [&blocks] (const juce::Image& i)
    { return i.getPixelAt (blocks[4].getX() - 3, blocks[4].getCentreY()); };
    const auto plain = gap (paintPage());
    move (blocks[4].getCentre());
    const auto glowing = gap (paintPage());
    panel->mouseExit (mouseAt (*panel, { -5, -5 }, noButton));
    const auto after = gap (paintPage());
    EXPECT_NE (glowing, plain);
    // Compared exactly, because ending the hover must leave no trace.
    EXPECT_EQ (after, plain);

    // A preferred key lights its segment up.
    const auto segment = panel->getKeySegments()[15].getBounds().getCentre().roundToInt();
    const auto before = paintPage().getPixelAt (segment.x, segment.y);
    press (segment);
    const auto preferred = paintPage().getPixelAt (segment.x, segment.y);
    EXPECT_GT (preferred.getBrightness(), before.getBrightness() + 0.1f)
        << before.toDisplayString (true) << " -> " << preferred.toDisplayString (true);

    // A new set with other energy targets moves the chart's points.
    auto tracks = sixTracks;
    // Mirrors the clamped target, so 0.2 becomes 0.8 and 1.4 becomes 0. Without the clamp the
    // outside values would mirror to values that are again out of range.
    for (auto& t : tracks)
        t.energyTarget = 1.0 - juce::jlimit (0.0, 1.0, t.energyTarget);
    // A copy of the rectangle, since the next paint replaces the list it comes from.
    const auto oldPoint = panel->getChartPoints()[0];
    install (tracks);
    image = paintPage();
    const auto newPoint = panel->getChartPoints()[0];
    EXPECT_NE (newPoint, oldPoint);
    const auto marker = image.getPixelAt (newPoint.getCentreX() + 2, newPoint.getCentreY());
    // The marker stays cyan although its target has changed, because the colour goes by the place
    // in the set and not by the energy.
    EXPECT_GT (marker.getBlue(), marker.getRed() + 100) << marker.toDisplayString (true);
}

TEST_F (SetCreatorInspectorTest, ParameterCellPressOpensItsSelector)
{
    // Cells and selectors are matched by index, so the array below has to follow the order of the
    // cells on the page.
    paintPage();
    const auto& cells = panel->getAreas().parameterCells;
    juce::ComboBox* selectors[] = { &panel->simpleSourceBox, &panel->simpleMinutesBox,
                                    &panel->simpleShapeBox,  &panel->simpleBpmBox,
                                    &panel->keyModeBox,      &panel->simpleCharacterBox };
    for (size_t i = 0; i < cells.size(); ++i)
    {
        ASSERT_FALSE (cells[i].isEmpty()) << i;
        const auto at = cells[i].getTopLeft() + juce::Point<int> (10, 10);
        // The right button comes first, while no popup is open, so a popup seen after it could
        // only be its own doing.
        press (at, right);
        EXPECT_FALSE (selectors[i]->isPopupActive()) << i;
        press (at, left);
        EXPECT_TRUE (selectors[i]->isPopupActive()) << i;
        juce::PopupMenu::dismissAllActiveMenus();
        // The box learns of the closed menu through the message loop. Without the wait its popup
        // could still count as open when the next cell is pressed.
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !selectors[i]->isPopupActive(); }, waitMs))
            << i;
    }
}
} // namespace

// A row's tempo rounds to hundredths and drops trailing zeros: an analysed 122.0012 reads as the
// whole tempo 122 beside the others instead of 122.001.
TEST (SetCreatorRowTempo, RoundsToHundredthsWithoutTrailingZeros)
{
    // Rounding comes before the zeros are dropped: 121.996 becomes 122.00 and then 122. Only zeros
    // after the decimal point go, so 99.999 reads 100 and not 1, and 174.05 keeps its inner zero.
    const std::pair<double, const char*> cases[] = {
        { 124.0, "124" },   { 127.5, "127.5" }, { 123.457, "123.46" }, { 122.0012, "122" },
        { 121.996, "122" }, { 99.999, "100" },  { 0.0, "0" },          { 174.05, "174.05" },
    };
    for (const auto& [bpm, text] : cases)
        EXPECT_EQ (setcreator::rowTempoText (bpm), text) << bpm;
}
