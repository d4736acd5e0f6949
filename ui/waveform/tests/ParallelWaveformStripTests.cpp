// The parallel strip: bar markers, downbeat hints and the phase comparison over engine decks
// rendered offline, row layout, badges, the grid menu, covers and the test bench.

#include "ui/waveform/ParallelWaveformStrip.h"

#include "audio/AudioEngine.h"
#include "audio/tests/DeckTestTools.h"
#include "core/ThreadRole.h"
#include "library/LibraryService.h"
#include "settings/Localisation.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"
#include "testing/EveryLanguage.h"
#include "testing/TestAudioFiles.h"
#include "testing/TestEnvironment.h"
#include "ui/look/FrameTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// No device runs in these tests; decks advance when a test renders a block of 256 samples, about
// 5.8 ms at this rate.
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr double trackSeconds = 60.0; // longer than the widest span, so windows follow the playhead

TEST (BarMarkers, TableOfWindows)
{
    // 100 s at 120 BPM on 1000 px: 2 s bars of 20 px, every second bar kept at 24 px spacing.
    const auto markers = computeBarMarkers (0.0, 100.0, 1000, 120.0, 0.0, 24.0);
    // The window holds bars 0 to 50 and the end counts: bar 50 lies at exactly 100 s, x = 1000.
    // Keeping the even ones gives 26 markers, 40 px apart.
    ASSERT_EQ (markers.size(), 26u);
    for (size_t k = 0; k < markers.size(); ++k)
    {
        EXPECT_EQ (markers[k].barIndex, (std::int64_t) (2 * k));
        EXPECT_EQ (markers[k].x, (int)(40 * k));
        EXPECT_EQ (markers[k].barNumber, (int)(2 * k + 1));
        EXPECT_DOUBLE_EQ (markers[k].time, 4.0 * (double)k);
    }

    // Before the origin: bar index -1 is bar -1, index 0 is bar 1; -2 survives a step of 2.
    const auto early = computeBarMarkers (-4.0, 2.0, 600, 120.0, 0.0, 1.0);
    // At 100 px per second the bars at -4, -2, 0 and 2 s fall on x = 0, 200, 400 and 600. Bar
    // numbers have no zero: index -1 is shown as -1 and index 0 as 1.
    ASSERT_EQ (early.size(), 4u);
    EXPECT_EQ (early[0].barIndex, -2);
    EXPECT_EQ (early[0].barNumber, -2);
    EXPECT_EQ (early[1].barNumber, -1);
    EXPECT_EQ (early[2].barNumber, 1);
    EXPECT_EQ (early[3].barNumber, 2);
    EXPECT_EQ (early[2].x, 400);
    const auto stepped = computeBarMarkers (-4.0, 2.0, 600, 120.0, 0.0, 300.0);
    // Bars 200 px apart are too close for a spacing of 300, so the step becomes 2. Kept bars are
    // multiples of the step counted from index 0, not from the window's start, so markers do not
    // jump to other bars as the window scrolls.
    ASSERT_EQ (stepped.size(), 2u); // step 2: indexes -2 and 0
    EXPECT_EQ (stepped[0].barIndex, -2);
    EXPECT_EQ (stepped[1].barIndex, 0);

    struct Empty
    {
        double a, b;
        int n;
        double bpm, origin;
    };
    // One bad input per case: no tempo, no width, an empty window, a reversed window, a negative
    // origin, an origin that is not a number, and a negative tempo. Each gives an empty list.
    for (const auto& c : { Empty{ 0, 10, 100, 0, 0 }, Empty{ 0, 10, 0, 120, 0 }, Empty{ 5, 5, 100, 120, 0 },
                           Empty{ 6, 5, 100, 120, 0 }, Empty{ 0, 10, 100, 120, -1 },
                           Empty{ 0, 10, 100, 120, std::nan ("") }, Empty{ 0, 10, 100, -5, 0 } })
        EXPECT_TRUE (computeBarMarkers (c.a, c.b, c.n, c.bpm, c.origin, 24).empty())
            << c.a << " " << c.b << " " << c.n << " " << c.bpm << " " << c.origin;

    // A tiny zoom caps the step instead of looping.
    EXPECT_LE (computeBarMarkers (0.0, 1.0e7, 10, 120.0, 0.0, 1.0e9).size(), 6u);
}

// Fixture with an engine, a library and a strip showing four decks of 80 px under a 16 px top bar.
// The test thread renders the decks itself, so deck positions are exact and repeatable. The strip
// reads shared settings, which the constructor sets and the destructor puts back so that no test
// sees another's values.
struct StripTest : ::testing::Test
{
    AudioEngine engine{ nullptr };
    LibraryService library{ engine };
    std::unique_ptr<ParallelWaveformStrip> strip;
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    // Applied again in the destructor, so a test may change theme colours freely.
    ThemeManager::Snapshot themeBefore;

    StripTest()
    {
        // With a device open, its callback would move the decks as well and the block counts of
        // the tests would no longer fix the positions.
        engine.getDeviceManager().closeAudioDevice();
        for (int i = 0; i < 4; ++i)
            engine.getDeck (i).prepare (rate, block);
        engine.setSyncMaster (0);
        strip = std::make_unique<ParallelWaveformStrip> (engine, library);
        strip->setVisibleDeckCount (4);
        strip->setSize (1200, 16 + 4 * 80);
        settings::phaseAlignEnabled = true;
        // Reference 0 compares the decks with the sync master; 1 takes the playhead, as the test
        // with empty decks shows.
        settings::phaseAlignRef = 0;
    }

    ~StripTest() override
    {
        // The strip goes first, while the engine and the library still exist and before the
        // settings it reads change. A test may already have reset it, which makes this a no-op.
        strip.reset();
        themeBefore.apply();
        settings::phaseAlignEnabled = settings::builtin::phaseAlignEnabled;
        settings::phaseAlignRef = settings::builtin::phaseAlignRef;
        settings::stripWindowSeconds = settings::stripWindowSecondsMax;
        stripFullTrack = false;
        for (int i = 0; i < 4; ++i)
            engine.getDeck (i).controls.sync = false;
    }

    void renderDeck (int i)
    {
        // The test thread plays the audio thread's part here, so it takes that role before
        // rendering. The two buffers are scratch space whose contents are not looked at.
        ThreadRole::mark (ThreadRole::audio);
        engine.getDeck (i).render (left.data(), right.data(), block);
    }

    // Installs a ramp track and, unless play is false, starts it. A firstDownbeat of -1 stands for
    // a track without a downbeat.
    void load (int i, double bpm, double firstBeat, double firstDownbeat, bool play = true)
    {
        auto& deck = engine.getDeck (i);
        deck.installTrack (kelvotest::makeRampTrack (trackSeconds, bpm, firstBeat, firstDownbeat));
        renderDeck (i);
        if (play)
        {
            DeckCommand c;
            c.type = DeckCommand::Type::Play;
            c.a = 1.0;
            deck.postCommand (c);
        }
        // A posted command takes effect when the deck renders, so a block follows it before load()
        // returns.
        renderDeck (i);
    }

    // Every loaded deck plays the same number of blocks, so equal grids stay in phase.
    void renderAll (int blocks, int decks = 4)
    {
        // One block per deck in each round: 40 blocks move every playing deck by about 0.23 s.
        // Passing fewer decks leaves the rest where they are.
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < decks; ++i)
                renderDeck (i);
    }

    juce::Image snapshot() { return strip->createComponentSnapshot (strip->getLocalBounds(), true, 1.0f); }

    bool areaHas (const juce::Image& image, juce::Rectangle<int> area,
                  std::function<bool (juce::Colour)> test)
    {
        // Clipped to the image, so an area wholly outside it yields false, as does an empty one.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    return true;
        return false;
    }
};

TEST_F (StripTest, VisibleRowCountsAndLayout)
{
    // Requests are clamped to 2 to 4 rows: 0 and 1 give 2, and 7 gives 4.
    for (const auto& [asked, shown] :
         std::vector<std::pair<int, int>>{ { 0, 2 }, { 1, 2 }, { 3, 3 }, { 7, 4 } })
    {
        strip->setVisibleDeckCount (asked);
        EXPECT_EQ (strip->getVisibleDeckCount(), shown) << asked;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (strip->getRow (i).view->isVisible(), i < shown) << asked << " row " << i;
    }
    strip->setVisibleDeckCount (4);
    // The 3 extra pixels do not divide among four rows: 323 / 4 is 80 in whole numbers, and the
    // rest stays unused at the bottom.
    strip->setSize (1000, 16 + 4 * 80 + 3);
    // Slot 80: rows lose 2 px except the last; rows start right of the label column.
    EXPECT_EQ (strip->getRow (0).view->getBounds(), juce::Rectangle<int> (74, 16, 920, 78));
    EXPECT_EQ (strip->getRow (3).view->getBounds(), juce::Rectangle<int> (74, 16 + 240, 920, 80));
    // The buttons hang on the right edge, inside the 16 px top bar: zoom in ends 1 px before it at
    // 999, zoom out 2 px left of that, and the grid button 6 px further left.
    EXPECT_EQ (strip->getZoomInButton().getBounds(), juce::Rectangle<int> (983, 1, 16, 14));
    EXPECT_EQ (strip->getZoomOutButton().getBounds(), juce::Rectangle<int> (965, 1, 16, 14));
    EXPECT_EQ (strip->getGridButton().getBounds(), juce::Rectangle<int> (921, 1, 38, 14));
    // Smaller than the label column and the top bar together; widths computed by subtraction must
    // not turn negative.
    strip->setSize (20, 10);
    for (auto* c : strip->getChildren())
        EXPECT_GE (c->getWidth(), 0);
}

TEST_F (StripTest, DownbeatHintsFollowTheMastersBars)
{
    // Master: downbeat one beat after its first beat. Followers have no downbeat of their own.
    load (0, 120.0, 0.0, 0.5);
    // Its beats run level with the master's, whose bars start at beat 1, so the hint for this deck
    // is 1.
    load (1, 120.0, 0.0, -1.0);
    // A beat lasts 0.5 s, so the shift of 0.25 s leaves no beat of this deck on a bar of the
    // master, and it gets no hint.
    load (2, 120.0, 0.25, -1.0); // half a beat off
    load (3, 120.0, 0.0, 2.0);   // its own downbeat
    // Sync is switched on after these blocks, and none is rendered before the hints are read, so
    // deck 2 keeps its offset of half a beat.
    renderAll (40);
    for (int i = 1; i < 4; ++i)
        engine.getDeck (i).controls.sync = true;

    strip->updateDownbeatHints();
    EXPECT_EQ (strip->getDownbeatHint (0), -1); // the master itself
    EXPECT_EQ (strip->getDownbeatHint (1), 1);
    EXPECT_EQ (strip->getDownbeatHint (2), -1);
    EXPECT_EQ (strip->getDownbeatHint (3), -1);

    // A hint that was already given has to be withdrawn once the deck is no longer synced.
    engine.getDeck (1).controls.sync = false;
    strip->updateDownbeatHints();
    EXPECT_EQ (strip->getDownbeatHint (1), -1);

    // A stopped master gives no hints.
    engine.getDeck (1).controls.sync = true;
    // Deck 1 is synced again first, so the missing hint can come from the stopped master alone.
    // The blocks rendered next, for deck 0, let the stop take effect.
    engine.getDeck (0).togglePlay();
    renderAll (4, 1);
    strip->updateDownbeatHints();
    EXPECT_EQ (strip->getDownbeatHint (1), -1);
}

TEST_F (StripTest, PhaseComparisonOnSyncedDecks)
{
    load (0, 120.0, 0.0, 0.0);
    load (1, 120.0, 0.0, 0.0);
    load (2, 120.0, 0.25, 0.25); // half a beat off
    // Deck 3 is left empty, which is why three marks are expected and not four.
    renderAll (60, 3);
    engine.getDeck (1).controls.sync = true;
    engine.getDeck (2).controls.sync = true;
    // Brings the strip's view of the decks up to date before the comparison is computed from it.
    strip->updateFrame();

    const auto phase = strip->computePhaseComparison();
    ASSERT_TRUE (phase.drawn);
    ASSERT_EQ (phase.marks.size(), 3u);
    // The colour runs from green at no offset to red at half a beat, the farthest two beat grids
    // can be apart.
    const auto green = juce::Colour::fromHSV (0.33f, 0.85f, 1.0f, 1.0f);
    const auto red = juce::Colour::fromHSV (0.0f, 0.85f, 1.0f, 1.0f);
    EXPECT_EQ (phase.marks[0].text, "+0.00 beat  [MASTER]");
    EXPECT_EQ (phase.marks[1].text, "+0.00 beat");
    EXPECT_EQ (phase.marks[0].colour, green);
    EXPECT_EQ (phase.marks[1].colour, green);
    // 0.25 s of a 0.5 s beat is half a beat, which may be counted as ahead or behind. Hence the
    // absolute value, and the text is checked without its sign.
    EXPECT_NEAR (std::abs (phase.marks[2].offset), 0.5, 1e-6);
    EXPECT_TRUE (phase.marks[2].text.endsWith ("0.50 beat"));
    EXPECT_EQ (phase.marks[2].colour.getRed(), red.getRed());
    // Pure red at a saturation of 0.85 still has a green part of about 0.15 * 255 = 38.
    EXPECT_LT (phase.marks[2].colour.getGreen(), 40);
    // The master's box is 50 px wider, for the added [MASTER].
    EXPECT_EQ (phase.marks[0].box.getWidth(), 128.0f);
    EXPECT_EQ (phase.marks[1].box.getWidth(), 78.0f);

    // Probed: the master row's label box carries green text, the half-beat row's red text.
    const auto image = snapshot();
    // Wider limits than the exact colours above, since small text blends with its background.
    auto isGreen = [] (juce::Colour c)
    { return c.getGreen() > 200 && c.getRed() < 120 && c.getBlue() < 120; };
    auto isRed = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 90; };
    EXPECT_TRUE (areaHas (image, phase.marks[0].box.toNearestInt(), isGreen));
    EXPECT_TRUE (areaHas (image, phase.marks[2].box.toNearestInt(), isRed));
    EXPECT_FALSE (areaHas (image, phase.marks[2].box.toNearestInt(), isGreen));

    // The SYNC badge of a synced row is lit, of the master row not.
    const auto accent = theme::colour (theme::accentPrimary);
    auto isAccent = [accent] (juce::Colour c)
    {
        return std::abs (c.getRed() - accent.getRed()) < 30 &&
               std::abs (c.getGreen() - accent.getGreen()) < 30 &&
               std::abs (c.getBlue() - accent.getBlue()) < 30;
    };
    // The SYNC badge in a row of this height: 8 px in from the row's left edge and starting 10 px
    // above its middle. Row 1 begins at y = 96 and is 78 px high, so its box starts at 96 + 39 -
    // 10 = 125.
    auto syncBox = [this] (int row)
    {
        const auto b = strip->getRow (row).view->getBounds();
        return juce::Rectangle<int> (b.getX() + 8, b.getY() + b.getHeight() / 2 - 10, 43, 9);
    };
    EXPECT_TRUE (areaHas (image, syncBox (1), isAccent));
    EXPECT_FALSE (areaHas (image, syncBox (0), isAccent));
}

TEST_F (StripTest, EmptyDecksAndNarrowStrip)
{
    auto playhead = theme::colour (theme::wavePlayhead);
    // A colour found nowhere else in the strip, with the glow made transparent, so a magenta pixel
    // can come from the playhead line alone.
    theme::set (theme::wavePlayhead, juce::Colour (0xffff00ffu));
    theme::set (theme::wavePlayheadGlow, juce::Colours::transparentBlack);
    auto isMagenta = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getBlue() > 200 && c.getGreen() < 60; };
    auto isWhite = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; };

    // All empty: no phase marks; the white line only with the playhead as reference.
    EXPECT_FALSE (strip->computePhaseComparison().drawn);
    auto image = snapshot();
    // A row's view is 78 px high in a slot of 80. These two pixel rows belong to no view, so a
    // line found here was drawn by the strip itself.
    const auto gap = juce::Rectangle<int> (74, 16 + 78, strip->getWidth() - 74, 2); // between rows 0 and 1
    EXPECT_FALSE (areaHas (image, gap, isMagenta));
    EXPECT_FALSE (areaHas (image, gap, isWhite));
    settings::phaseAlignRef = 1;
    const auto phase = strip->computePhaseComparison();
    // Drawn without marks: the playhead needs no loaded deck to serve as the reference, whereas
    // the master does.
    EXPECT_TRUE (phase.drawn);
    EXPECT_TRUE (phase.marks.empty());
    EXPECT_TRUE (areaHas (snapshot(), gap, isWhite));
    settings::phaseAlignRef = 0;

    // With a track the playhead line shows in the gaps.
    load (0, 120.0, 0.0, 0.0);
    // The strip has to take up the new track before the snapshot can show its playhead.
    strip->updateFrame();
    EXPECT_TRUE (areaHas (snapshot(), gap, isMagenta));

    // Narrow: nothing over the rows.
    strip->setSize (84, 16 + 4 * 80);
    // Past the label column of 74 px and the 6 px kept free on the right, 84 px leave 4 px for the
    // rows.
    EXPECT_FALSE (strip->computePhaseComparison().drawn);
    image = snapshot();
    EXPECT_FALSE (areaHas (image, { 0, 16 + 78, 84, 2 }, isMagenta));
    theme::set (theme::wavePlayhead, playhead);
}

// Results 1 and 2 switch the beat and bar lines, 3 switches the phase comparison, and 10 and 11
// choose its reference as the result minus 10. Other results must change nothing and call no one.
TEST_F (StripTest, GridMenuResults)
{
    auto& profile = waveprofile::beatProfile;
    // The profile is shared by the whole program and not restored by the fixture, so its values
    // are kept here for the end of the test.
    const bool beats = profile.showBeats, bars = profile.showBars;
    int profileCalls = 0, phaseCalls = 0;
    // Both callbacks hold references to local counters and have to be cleared before the test
    // returns.
    profile.onChanged = [&] { ++profileCalls; };
    settings::onPhaseAlignChanged = [&] { ++phaseCalls; };
    const int revision = profile.revision;

    ParallelWaveformStrip::applyGridMenuResult (1);
    EXPECT_EQ (profile.showBeats.load(), !beats);
    ParallelWaveformStrip::applyGridMenuResult (2);
    EXPECT_EQ (profile.showBars.load(), !bars);
    // One step of the revision for each of the two switches.
    EXPECT_EQ (profile.revision.load(), revision + 2);
    EXPECT_EQ (profileCalls, 2);

    ParallelWaveformStrip::applyGridMenuResult (3);
    // False because the fixture had turned it on.
    EXPECT_FALSE (settings::phaseAlignEnabled.load());
    ParallelWaveformStrip::applyGridMenuResult (11);
    EXPECT_EQ (settings::phaseAlignRef.load(), 1);
    ParallelWaveformStrip::applyGridMenuResult (10);
    EXPECT_EQ (settings::phaseAlignRef.load(), 0);
    // One call each for results 3, 11 and 10.
    EXPECT_EQ (phaseCalls, 3);

    ParallelWaveformStrip::applyGridMenuResult (0); // dismissed
    ParallelWaveformStrip::applyGridMenuResult (7);
    EXPECT_EQ (profileCalls, 2);
    EXPECT_EQ (phaseCalls, 3);
    EXPECT_EQ (profile.revision.load(), revision + 2);

    profile.showBeats = beats;
    profile.showBars = bars;
    profile.onChanged = nullptr;
    settings::onPhaseAlignChanged = nullptr;
}

TEST_F (StripTest, LateCoverForAReplacedTrackIsDropped)
{
    std::vector<std::pair<std::int64_t, std::function<void (const juce::Image&)>>> requests;
    // Keeps each request with its callback instead of answering it, so the test decides when and
    // in which order the replies arrive.
    strip->coverSource = [&] (std::int64_t id, std::function<void (const juce::Image&)> cb)
    { requests.emplace_back (id, std::move (cb)); };

    auto install = [&] (std::int64_t id)
    {
        auto track = kelvotest::makeRampTrack (2.0, 120.0);
        track->trackId = id;
        engine.getDeck (0).installTrack (track);
    };
    install (5);
    // The strip looks for changed tracks in its timer; calling it by hand avoids waiting for it.
    // Each new track id leads to one request.
    strip->timerCallback();
    install (9);
    strip->timerCallback();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].first, 5);
    EXPECT_EQ (requests[1].first, 9);

    // Different sizes tell the two covers apart once one is stored.
    juce::Image first (juce::Image::ARGB, 4, 4, true), second (juce::Image::ARGB, 8, 8, true);
    // The answer for track 5 comes when deck 0 already holds track 9. It must not be stored, or
    // the row would show the wrong cover.
    requests[0].second (first);
    EXPECT_FALSE (strip->getRow (0).cover.isValid());
    requests[1].second (second);
    EXPECT_EQ (strip->getRow (0).cover.getWidth(), 8);

    // A reply after the strip is gone does nothing.
    install (11);
    strip->timerCallback();
    ASSERT_EQ (requests.size(), 3u);
    // The copied callback outlives the strip, so calling it must not reach into the destroyed
    // object.
    auto late = requests[2].second;
    strip.reset();
    late (first);
}

TEST_F (StripTest, ZoomButtonsStepTheSharedSpan)
{
    // 2 s is the shortest span, so zooming in stays there and zooming out goes to the next step,
    // 2.5 s.
    settings::stripWindowSeconds = 2.0;
    strip->getZoomInButton().triggerClick();
    // triggerClick() only posts a message. As zooming in leaves the value as it is, there is no
    // change to wait for; the queue is run instead, so the check does not pass merely because the
    // click is still pending.
    ASSERT_TRUE (kelvotest::runPostedMessages()); // the click is handled
    EXPECT_EQ (settings::stripWindowSeconds.load(), 2.0);
    strip->getZoomOutButton().triggerClick();
    EXPECT_TRUE (
        kelvotest::runMessageLoopUntil ([] { return settings::stripWindowSeconds.load() == 2.5; }, 10000))
        << settings::stripWindowSeconds.load();
}

TEST_F (StripTest, TestBenchLoadsFourDecksFromAGeneratedFile)
{
    // A click every half second: 120 BPM.
    std::vector<float> samples ((size_t)(rate * 20.0), 0.0f);
    // A start every 22050 samples gives 40 clicks in 20 s. Each is a sine of 400 samples, about 9
    // ms, that fades to zero; the inner bound stops it at the end of the buffer.
    for (size_t s = 0; s < samples.size(); s += (size_t)(rate / 2))
        for (size_t k = 0; k < 400 && s + k < samples.size(); ++k)
            samples[s + k] = 0.8f * std::sin ((float)k * 0.3f) * (1.0f - (float)k / 400.0f);
    const auto file =
        kelvotest::writeWav (kelvotest::freshFolder ("bench").getChildFile ("clicks.wav"), samples, rate);

    // A span that differs from the one --stripzoom=1 sets, so a refused call that still applied
    // its zoom would be noticed.
    settings::stripWindowSeconds = 16.0;
    EXPECT_FALSE (strip->runTestBench ({ "--striptracks=/no/such/file.wav", "--stripzoom=1" }));
    // The path exists but is a folder, which is refused like a missing file.
    EXPECT_FALSE (strip->runTestBench ({ "--striptracks=" + file.getParentDirectory().getFullPathName() }));
    EXPECT_EQ (settings::stripWindowSeconds.load(), 16.0);

    // The quotes around the path belong to the argument and have to be removed before the file is
    // opened.
    ASSERT_TRUE (
        strip->runTestBench ({ "--striptracks=\"" + file.getFullPathName() + "\"", "--stripzoom=1" }));
    EXPECT_EQ (settings::stripWindowSeconds.load(), 2.0);
    EXPECT_EQ (engine.getSyncMaster(), 0);
    EXPECT_FALSE (engine.getDeck (0).controls.sync.load());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (engine.getDeck (i).controls.sync.load());
    // The master and the sync flags are set by the time the call returns, but the tracks arrive
    // later through the message loop, hence the wait of up to 10 s.
    ASSERT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            for (int i = 0; i < 4; ++i)
                if (engine.getDeck (i).getCurrentTrack() == nullptr)
                    return false;
            return true;
        },
        10000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (engine.getDeck (i).getCurrentTrack()->file, file);

    // The delayed start seeks every deck to 45 %.
    const auto fraction = [this] (int i)
    {
        // No device renders the decks, so each look at the position renders a block first; that
        // carries out a waiting seek and publishes the new position.
        renderDeck (i);
        auto& p = engine.getDeck (i).published;
        return p.position.load() / p.duration.load();
    };
    EXPECT_TRUE (kelvotest::runMessageLoopUntil (
        [&]
        {
            // 45 % of 20 s is 9 s, and the tolerance of 0.01 is 0.2 s, or about 34 blocks. The few
            // blocks rendered while checking therefore do not carry a playing deck out of the
            // range.
            for (int i = 0; i < 4; ++i)
                if (std::abs (fraction (i) - 0.45) > 0.01)
                    return false;
            return true;
        },
        10000));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (fraction (i), 0.45, 0.01) << i;
}
} // namespace

// Four stopped decks: the strip finds nothing new, leaves the window's frames (so the window's
// frame clock rests) and does no work, and its cover check rests too; a move of any deck is drawn
// on the next program tick, and the strip rests again.
TEST_F (StripTest, StoppedDecksLetItsFramesRestAndAMoveIsDrawnOnTheNextTick)
{
    // Loaded but not started, each with its own tempo from 120 to 123 BPM.
    for (int i = 0; i < 4; ++i)
        load (i, 120.0 + i, 0.0, 0.0, false);
    // Gives the strip a window of its own; the frame clock checked below belongs to that window's
    // peer.
    strip->addToDesktop (0);
    strip->setVisible (true);
    auto* peer = strip->getPeer();
    ASSERT_NE (peer, nullptr);
    auto pumpUntil = [] (const std::function<bool()>& done)
    {
        // Runs the message loop in slices of 2 ms until the condition holds and gives up after 10
        // s, so a strip that never settles fails the test instead of hanging it.
        const auto end = juce::Time::getMillisecondCounter() + 10000u;
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    };
    struct Work
    {
        int updates;
        juce::int64 refreshes;
    };
    // Lets the given number of program ticks pass and returns how many strip updates and frame
    // refreshes happened meanwhile. The counters keep running, so differences are taken.
    auto workOver = [&] (int ticks)
    {
        const int updates = strip->getFrameUpdateCount();
        const auto refreshes = ui::FrameTimer::getFrameRefreshCount();
        const auto until = ui::FrameTimer::getProgramTickCount() + ticks;
        EXPECT_TRUE (pumpUntil ([&] { return ui::FrameTimer::getProgramTickCount() >= until; }));
        return Work{ strip->getFrameUpdateCount() - updates,
                     ui::FrameTimer::getFrameRefreshCount() - refreshes };
    };
    // At rest means all three: no strip update, no frame refresh, and the window's frame clock
    // stopped.
    auto idle = [&] (const Work& w)
    { return w.updates == 0 && w.refreshes == 0 && !ui::FrameTimer::isFrameClockRunning (*peer); };
    // The first frames after the window opens may still do work, so stretches of 3 ticks are tried
    // until one is idle. The longer stretch of 10 ticks after it shows that the rest lasts.
    ASSERT_TRUE (pumpUntil ([&] { return idle (workOver (3)); })) << "the strip never rests";
    const auto quiet = workOver (10);
    EXPECT_EQ (quiet.updates, 0);
    EXPECT_EQ (quiet.refreshes, 0);

    for (int moved = 0; moved < 4; ++moved)
    {
        SCOPED_TRACE (moved);
        // Each deck gets a position of its own, from 0.3 to 0.6, and the others stay still, so
        // every deck is shown to wake the strip by itself.
        engine.getDeck (moved).seekNormalised (0.3 + 0.1 * moved);
        // A stopped deck must be rendered too for the seek to reach its published position.
        renderDeck (moved);
        const int before = strip->getFrameUpdateCount();
        // No messages run between the move and the reading of these counters, so the tick
        // difference counts from the move itself.
        const auto tickBefore = ui::FrameTimer::getProgramTickCount();
        ASSERT_TRUE (pumpUntil ([&] { return strip->getFrameUpdateCount() > before; }));
        EXPECT_EQ (ui::FrameTimer::getProgramTickCount() - tickBefore, 1) << "on the first tick";
        ASSERT_TRUE (pumpUntil ([&] { return idle (workOver (3)); })) << "it rests again";
    }
    strip->removeFromDesktop();
}

namespace
{
// Where the strip's own texts land: each glyph's box as the font sets it on its baseline.
struct GlyphBoxes : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    // The translation is the glyph's origin on the baseline, so the top of its box is the ascent
    // above it. The width of 1 is a placeholder: the test reads the left edge and the vertical
    // extent. The glyph is then drawn as usual.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto font = getFont();
        const float x = t.getTranslationX(), y = t.getTranslationY();
        boxes.push_back ({ juce::String::charToString ((juce::juce_wchar)glyph),
                           { x, y - font.getAscent(), 1.0f, font.getHeight() } });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> boxes;
};
} // namespace

// From the four-deck view of the smallest window (rows of 16 px) to a large one, in every
// language: each deck's SYNC and MASTER badges and its number stay inside that deck's row.
// Before, the badges stood 20 px high around the row's middle and the numbers were 27 px high, so
// in rows of 18 px both reached into the next deck's row.
TEST_F (StripTest, EachDecksBadgesAndNumberStayInItsOwnRowInEveryLanguage)
{
    // Held until the test ends, because the loop switches the language of the shared Localisation
    // instance.
    const kelvotest::GermanAfterwards german;
    // One master and one synced deck, so that badges are drawn in both their lit and unlit states.
    engine.setSyncMaster (1);
    engine.getDeck (2).controls.sync = true;
    const auto languages = kelvotest::everyLanguage();
    for (const int language : languages)
        for (const int rowHeight : { 16, 18, 20, 24, 44, 80 })
        {
            Localisation::instance().setLanguage (language);
            SCOPED_TRACE (Localisation::languageCode (language) + " rows of " + juce::String (rowHeight));
            strip->setSize (1200, ParallelWaveformStrip::topBarHeight + 4 * rowHeight);
            // The whole share of a deck, including the pixels its view leaves free below it. The
            // label column's numbers are measured against this, the badges against the tighter
            // view.
            const int slot = (strip->getHeight() - ParallelWaveformStrip::topBarHeight) / 4;
            const auto slotOf = [&] (int i) {
                return juce::Rectangle<int> (0, ParallelWaveformStrip::topBarHeight + i * slot,
                                             strip->getWidth(), slot);
            };

            // The badges' texts, glyph by glyph, each in the row whose middle it is nearest.
            juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true,
                               juce::SoftwareImageType());
            // paintOverChildren() is called directly, so texts drawn by the child components are
            // not recorded. No deck is loaded, so no phase labels are among them either.
            GlyphBoxes glyphs (image);
            {
                juce::Graphics g (glyphs);
                strip->paintOverChildren (g);
            }
            int badgeGlyphs = 0;
            for (const auto& [glyph, box] : glyphs.boxes)
            {
                // Glyphs left of the label column's edge are not badge text.
                if (box.getX() < (float)ParallelWaveformStrip::labelWidth)
                    continue;
                ++badgeGlyphs;
                int row = 0;
                // A glyph that slips out of its row by a few pixels is still nearest to its own
                // row's middle, so it is held against the right bounds. The checks below allow
                // half a pixel for rounding.
                for (int i = 1; i < 4; ++i)
                    if (std::abs (slotOf (i).toFloat().getCentreY() - box.getCentreY()) <
                        std::abs (slotOf (row).toFloat().getCentreY() - box.getCentreY()))
                        row = i;
                const auto own = strip->getRow (row).view->getBounds().toFloat();
                EXPECT_GE (box.getY(), own.getY() - 0.5f) << glyph << " of deck " << row + 1;
                EXPECT_LE (box.getBottom(), own.getBottom() + 0.5f) << glyph << " of deck " << row + 1;
            }
            // At least four glyphs for each of the four decks; without this the loop would pass if
            // nothing had been recorded.
            EXPECT_GE (badgeGlyphs, 4 * 4) << "the badges drew no texts";

            // Each badge's text whole in its box, and the two boxes apart.
            for (int i = 0; i < 4; ++i)
            {
                const auto row = strip->getRow (i).view->getBounds();
                const auto [sync, master] = ParallelWaveformStrip::badgeBoxes (row);
                EXPECT_FALSE (sync.intersects (master)) << "deck " << i + 1;
                for (const auto& [box, text] :
                     { std::pair (sync, tr ("SYNC")), std::pair (master, tr ("MASTER")) })
                {
                    // Measured with the font the badges use, so a longer translation that would be
                    // cut off fails here even though its glyphs stay within the row's height.
                    EXPECT_LE (ParallelWaveformStrip::badgeFont().getStringWidthFloat (text),
                               (float)box.getWidth())
                        << text << " of deck " << i + 1;
                    EXPECT_TRUE (row.contains (box)) << text << " of deck " << i + 1 << " " << box.toString();
                }
            }

            // The deck numbers, drawn as outlines in the label column: each deck's colour only
            // within its own row.
            const auto painted = strip->createComponentSnapshot (strip->getLocalBounds(), true, 1.0f);
            for (int i = 0; i < 4; ++i)
            {
                const auto own = slotOf (i);
                const auto colour = strip->getRow (i).colour;
                int outside = 0, inside = 0;
                // Starts below the top bar, whose contents belong to no deck.
                for (int y = ParallelWaveformStrip::topBarHeight; y < painted.getHeight(); ++y)
                    for (int x = 0; x < ParallelWaveformStrip::labelWidth; ++x)
                    {
                        const auto p = painted.getPixelAt (x, y);
                        // Compares by hue, so blended edges of a number still count, while the
                        // limits on saturation and brightness leave out greys and dark pixels,
                        // whose hue says little. This relies on the four decks' colours having
                        // clearly different hues.
                        const bool deckColoured = std::abs (p.getHue() - colour.getHue()) < 0.02f &&
                                                  p.getSaturation() > 0.3f && p.getBrightness() > 0.4f;
                        if (deckColoured)
                            ++(own.contains (x, y) ? inside : outside);
                    }
                // Keeps the next check from passing just because no number was drawn.
                EXPECT_GT (inside, 0) << "deck " << i + 1 << " shows no number";
                EXPECT_EQ (outside, 0) << "deck " << i + 1 << "'s number reaches into another row";
            }
        }
}
