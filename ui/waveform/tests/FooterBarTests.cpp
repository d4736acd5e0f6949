// The footer bar: its time format, the change rule of its poll, where the progress items go, and
// what it paints against no device and the test device, probed by colour.

#include "ui/waveform/FooterBar.h"

#include "audio/AudioEngine.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Fixture around a bar with no audio device and no providers. The bar is declared after the engine
// it is built from and so is destroyed before it. The plain fields below it stand in for the
// program's data: a test changes them, calls poll() and then reads the bar's state or its pixels.
struct FooterBarTest : ::testing::Test
{
    AudioEngine engine{ nullptr };
    std::unique_ptr<FooterBar> bar;
    int count = 0;
    double total = 0.0;
    juce::String name;
    FooterBar::AnalysisUiProgress analysis, stems;

    // Closes the device before the bar is built, so the bar's first look already finds none. At
    // 1400 px both progress items have their full width of 330 px.
    void SetUp() override
    {
        engine.getDeviceManager().closeAudioDevice();
        bar = std::make_unique<FooterBar> (engine);
        bar->setBounds (0, 0, 1400, 28);
    }

    // The lambdas read the fixture's fields at each call, so later changes to a field reach the
    // next poll() without installing anything again. Kept out of SetUp because one test first
    // polls a bar without providers.
    void installProviders()
    {
        bar->getTrackCount = [this] { return count; };
        bar->getTotalSeconds = [this] { return total; };
        bar->getListName = [this] { return name; };
        bar->getAnalysisProgress = [this] { return analysis; };
        bar->getStemProgress = [this] { return stems; };
    }

    // Scale 1 makes image pixels equal to component coordinates, so the rectangles of analysisArea
    // and stemArea can be used directly as probe areas.
    juce::Image snapshot() { return bar->createComponentSnapshot (bar->getLocalBounds(), true, 1.0f); }

    // Pixels inside the area close to the colour.
    static int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour c)
    {
        int n = 0;
        // Clipping keeps the loops inside the image; an item of zero width gives an empty area and
        // a count of 0.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Each channel may differ by up to 13, which takes in slightly blended text pixels
                // but not strongly blended glyph edges. Tests therefore compare with small
                // thresholds rather than exact glyph sizes.
                if (std::abs (p.getRed() - c.getRed()) < 14 && std::abs (p.getGreen() - c.getGreen()) < 14 &&
                    std::abs (p.getBlue() - c.getBlue()) < 14)
                    ++n;
            }
        return n;
    }
};
} // namespace

TEST (FooterBarFormat, TotalTimeIsHoursMinutesSecondsOfTheWholeSeconds)
{
    // 3725.9 drops its fraction: 3725 = 1 * 3600 + 2 * 60 + 5. Hours are not padded, minutes and
    // seconds have two digits. Huge totals stop at 999999 hours, while negative and non-finite
    // ones read as zero. 3e9 does not fit a 32-bit int and must still give 833333 hours with 1200
    // s, or 20 minutes, left.
    const std::pair<double, const char*> cases[] = { { 3725.9, "1:02:05" },
                                                     { 0.0, "0:00:00" },
                                                     { 59.99, "0:00:59" },
                                                     { 36000.0, "10:00:00" },
                                                     { -4.0, "0:00:00" },
                                                     // Stored values are outside input.
                                                     { 1e308, "999999:00:00" },
                                                     { -1e308, "0:00:00" },
                                                     { std::numeric_limits<double>::quiet_NaN(), "0:00:00" },
                                                     { std::numeric_limits<double>::infinity(), "0:00:00" },
                                                     { 3e9, "833333:20:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (FooterBar::formatTotalTime (seconds), juce::String (text)) << seconds;
}

TEST (FooterBarLayout, ItemsEndBeforeTheRightEdgeAndVanishWhenNarrow)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> analysis, stem;
    };
    // The analysis item ends 140 px before the right edge: 1400 - 140 = 1260 = 930 + 330. The stem
    // item ends 12 px left of it, at 918. With less room the items shrink from 330 px: at 600 the
    // stem item has the 130 - 12 = 118 px that remain, at 300 it has none, and at 139 both are
    // empty.
    for (const auto& c :
         { Case{ 1400, { 930, 0, 330, 28 }, { 588, 0, 330, 28 } },
           Case{ 600, { 130, 0, 330, 28 }, { 0, 0, 118, 28 } },
           Case{ 300, { 0, 0, 160, 28 }, { 0, 0, 0, 28 } }, Case{ 139, { 0, 0, 0, 28 }, { 0, 0, 0, 28 } } })
    {
        EXPECT_EQ (FooterBar::analysisArea (c.width, 28), c.analysis) << c.width;
        EXPECT_EQ (FooterBar::stemArea (c.width, 28), c.stem) << c.width;
    }
}

TEST_F (FooterBarTest, PollStoresValuesOnlyOnAChange)
{
    EXPECT_FALSE (bar->poll()); // no providers: the empty values it already has
    installProviders();
    // The providers return zeros and empty names, equal to what the bar already holds, so
    // installing them is no change.
    EXPECT_FALSE (bar->poll());

    struct Step
    {
        const char* what;
        std::function<void()> apply;
        bool changes;
    };
    // The steps build on each other, so their order matters. The total is compared with the stored
    // value, not the last one seen: 0.4 against 0 is too little and is not stored, 0.9 against 0
    // is a change, and 0.4 against the stored 0.9 differs by 0.5, which is not yet enough. The
    // last step shows that a reported change is not reported twice.
    const Step steps[] = {
        { "total +0.4 s", [this] { total += 0.4; }, false },
        { "total +0.5 s more", [this] { total += 0.5; }, true },
        { "total -0.5 s", [this] { total -= 0.5; }, false },
        { "count", [this] { count = 12; }, true },
        { "name", [this] { name = "Alle Tracks"; }, true },
        { "analysis total", [this] { analysis.total = 5; }, true },
        { "analysis done", [this] { analysis.done = 1; }, true },
        { "analysis name", [this] { analysis.currentName = "a"; }, true },
        { "stem total", [this] { stems.total = 2; }, true },
        { "stem done", [this] { stems.done = 2; }, true },
        { "stem name", [this] { stems.currentName = "b"; }, true },
        { "nothing", [] {}, false },
    };
    for (const auto& step : steps)
    {
        step.apply();
        EXPECT_EQ (bar->poll(), step.changes) << step.what;
    }
    // A true result alone would not prove that the values arrived, so the stored sums of all steps
    // are compared too.
    EXPECT_EQ (bar->getAnalysis(), (FooterBar::AnalysisUiProgress{ 5, 1, "a" }));
    EXPECT_EQ (bar->getStemBatch(), (FooterBar::AnalysisUiProgress{ 2, 2, "b" }));
}

TEST_F (FooterBarTest, DeviceStateReadsInItsColourAndFollowsTheDevice)
{
    // The device state is read in the leftmost 140 px.
    const auto left = juce::Rectangle<int> (0, 0, 140, 28);
    const auto danger = theme::colour (theme::accentDanger), ready = theme::colour (theme::statusReady);
    EXPECT_FALSE (bar->isDeviceOpen());
    auto image = snapshot();
    EXPECT_GT (countColour (image, left, danger), 10);
    EXPECT_EQ (countColour (image, left, ready), 0);

    ASSERT_NE (kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 }), nullptr);
    // The bar learns of the opened device through poll(), which reports it as a change even with
    // no providers installed.
    EXPECT_TRUE (bar->poll());
    EXPECT_TRUE (bar->isDeviceOpen());
    image = snapshot();
    EXPECT_GT (countColour (image, left, ready), 10);
    EXPECT_EQ (countColour (image, left, danger), 0);
    engine.getDeviceManager().closeAudioDevice();
}

TEST_F (FooterBarTest, RunningBatchesShowTheirBarAndFinishedOrEmptyOnesHide)
{
    installProviders();
    const auto accent = theme::colour (theme::accentPrimary);

    struct Case
    {
        FooterBar::AnalysisUiProgress analysis, stems;
        int width;
        bool analysisShown, stemShown;
    };
    // An item shows while its total is above zero, done is below total and the width leaves it
    // room. 120 of 120 hides the analysis without touching the stems at 5 of 10, and at 139 px
    // even running batches have an empty area.
    const Case cases[] = {
        { { 120, 60, "Track" }, { 10, 5, {} }, 1400, true, true },
        { { 120, 120, "Track" }, { 10, 5, {} }, 1400, false, true },
        { { 0, 0, {} }, { 10, 10, {} }, 1400, false, false },
        { { 120, 0, {} }, { 0, 0, {} }, 1400, true, false }, // the bar shows its minimum fill
        { { 120, 60, {} }, { 10, 5, {} }, 139, false, false },
    };
    // The same bar is used for all cases, so a hidden item also proves that the one painted in the
    // case before is gone.
    for (const auto& c : cases)
    {
        analysis = c.analysis;
        stems = c.stems;
        bar->setSize (c.width, 28);
        bar->poll();
        const auto image = snapshot();
        const auto a = FooterBar::analysisArea (c.width, 28), s = FooterBar::stemArea (c.width, 28);
        // Probes just the first 110 px of the item; std::min keeps the probe from growing past a
        // shortened item.
        EXPECT_EQ (countColour (image, a.withWidth (std::min (a.getWidth(), 110)), accent) > 0,
                   c.analysisShown)
            << c.analysis.done << "/" << c.analysis.total << " at " << c.width;
        EXPECT_EQ (countColour (image, s.withWidth (std::min (s.getWidth(), 110)), accent) > 0, c.stemShown)
            << c.stems.done << "/" << c.stems.total << " at " << c.width;
        if (c.width < 140)
        {
            EXPECT_EQ (countColour (image, image.getBounds(), accent), 0);
        }
    }

    // The filled part follows done / total.
    analysis = { 100, 50, {} };
    stems = {};
    bar->setSize (1400, 28);
    bar->poll();
    const auto image = snapshot();
    const auto a = FooterBar::analysisArea (1400, 28);
    // Two 4 px probes on either side of the half-full edge: at 50 of 100 the accent must reach
    // offset 45 and must end before offset 62.
    EXPECT_GT (countColour (image, { a.getX() + 45, 12, 4, 4 }, accent), 0);
    EXPECT_EQ (countColour (image, { a.getX() + 62, 12, 4, 4 }, accent), 0);
}

TEST_F (FooterBarTest, TotalsAndCountAppearOnlyWithTracks)
{
    installProviders();
    const auto secondary = theme::colour (theme::textSecondary);
    // The total is centred, around x = 700 at this width, and the count stands in the last 100 px.
    const auto middle = juce::Rectangle<int> (500, 0, 400, 28),
               right = juce::Rectangle<int> (1300, 0, 100, 28);

    bar->poll();
    auto image = snapshot();
    EXPECT_EQ (countColour (image, middle, secondary), 0);
    EXPECT_EQ (countColour (image, right, secondary), 0);

    count = 1;
    total = 3725.9;
    name = "Alle Tracks";
    ASSERT_TRUE (bar->poll());
    image = snapshot();
    EXPECT_GT (countColour (image, middle, secondary), 10);
    EXPECT_GT (countColour (image, right, secondary), 10);
}

// At 1280 pixels the stem batch's item lies where the total is centred: the total then stands in
// the room left of it, and none of its text is drawn over the item.
TEST_F (FooterBarTest, TheTotalMakesRoomForAProgressItemBesideIt)
{
    installProviders();
    const auto secondary = theme::colour (theme::textSecondary);
    total = 3725.9;
    name = "Alle Tracks";
    stems = { 6, 3, "T4_122bpm" };
    // At 1280 the stem item covers 468 to 798 and so the centre at 640. At 1920 it begins at 1108,
    // right of the centre at 960, and the total is not in its way.
    for (const int width : { 1280, 1920 })
    {
        SCOPED_TRACE (width);
        bar->setSize (width, 28);
        const auto item = FooterBar::stemArea (width, 28);
        // With a count of 0 the total is not drawn, which gives a baseline of the item alone. It
        // has to be set again for the second width, as the first pass leaves 26.
        count = 0;
        bar->poll();
        const auto alone = countColour (snapshot(), item, secondary); // the item's own pixels
        count = 26;
        ASSERT_TRUE (bar->poll());
        const auto image = snapshot();
        // An equal count means that no pixel of the total was added inside the item. The next
        // check makes sure the total was moved and not simply left out.
        EXPECT_EQ (countColour (image, item, secondary), alone);
        EXPECT_GT (countColour (image, { 0, 0, item.getX(), 28 }, secondary), 10);
    }
}
