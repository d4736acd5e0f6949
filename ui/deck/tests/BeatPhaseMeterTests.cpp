// The beat-phase meter on engine decks that play real beat grids, rendered offline.

#include "audio/AudioEngine.h"
#include "audio/tests/DeckTestTools.h"
#include "settings/ThemeManager.h"
#include "ui/deck/BeatPhaseMeter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
constexpr double bpm = 120.0; // a beat is 0.5 s, a bar 2 s
constexpr double trackSeconds = 16.0;

// A beat grid starting at 0; firstDownbeat -1 leaves the deck without a bar phase.
void loadAt (Deck& deck, double seconds, bool play, double firstDownbeat = 0.0)
{
    // The track goes in before the seek because the seek is a fraction of its length: 1.25 s of 16
    // s is 0.078125.
    deck.installTrack (kelvotest::makeRampTrack (trackSeconds, bpm, 0.0, firstDownbeat, rate));
    deck.seekNormalised (seconds / trackSeconds);
    if (play)
        deck.togglePlay();
}

// Renders both decks some blocks on a thread of its own, as the audio thread would.
void renderBlocks (Deck& a, Deck& b, int blocks)
{
    // A separate thread carries the audio role, so the test's own thread is never marked with it.
    // The join ends the rendering before a caller reads the decks.
    std::thread audio (
        [&]
        {
            ThreadRole::mark (ThreadRole::audio);
            // Both decks write into the same two buffers, since the tests look at positions and
            // never at the sound.
            std::vector<float> l (block), r (block);
            for (int i = 0; i < blocks; ++i)
            {
                a.render (l.data(), r.data(), block);
                b.render (l.data(), r.data(), block);
            }
        });
    audio.join();
}

struct Side
{
    // An unloaded side gets no track at all, and its other values are ignored.
    bool loaded;
    double beats; // position in beats after rendering
    bool playing;
    // False loads a grid that has beats but no known start of the bar.
    bool downbeat = true;
};

struct Case
{
    const char* name;
    Side self;
    Side master;
    bool masterIsSelf;
    BeatPhaseMeter::State expected;
};

BeatPhaseMeter::State st (bool hasPhase, bool noBar, int beat, int fill, bool masterValid, int masterBeat,
                          int masterFill, int warning)
{
    // Builds an expected state in one line of the table. Beat numbers count from 0 within the bar,
    // with -1 for none, and the fills are 64ths of a beat: half a beat is 32.
    BeatPhaseMeter::State s;
    s.hasPhase = hasPhase;
    s.noBar = noBar;
    s.beat = beat;
    s.fill = fill;
    s.masterValid = masterValid;
    s.masterBeat = masterBeat;
    s.masterFill = masterFill;
    s.warning = warning;
    return s;
}
} // namespace

TEST (BeatPhaseMeter, StatesOfDecksWithRealGrids)
{
    // The rendered blocks move a playing deck 768 samples, about 0.035 beats; the targets are
    // where the decks stand after that.
    constexpr int blocks = 3;
    // The integer product 3 × 256 = 768 is formed first; 768 / 44100 / 0.5 s is about 0.0348
    // beats.
    const double advanceBeats = blocks * block / rate / 0.5;
    const BeatPhaseMeter::State none;

    // Fills are rounded down: 4.93 beats is beat 0 of its bar with 0.93 × 64 = 59.5, so 59.
    // Warning 2 stands for beats out of step, 1 for beats in step on different beats of the bar, 0
    // for neither. Phases are compared around the beat's edge: 8.93 and 9.05 are 0.12 apart and
    // give 0 although their beat numbers differ, while 8.75 and 9.05 give 2. Without a downbeat
    // the master row vanishes, yet 0.25 against 0.75 still warns.
    const Case cases[] = {
        { "no grid", { false, 0, false }, { false, 0, false }, false, none },
        { "bar 0.625, beat 0.5",
          { true, 2.508, false },
          { false, 0, false },
          false,
          st (true, false, 2, 32, false, -1, 0, 0) },
        { "beats aligned, bars two beats apart",
          { true, 4.93, true },
          { true, 6.93, true },
          false,
          st (true, false, 0, 59, true, 2, 59, 1) },
        { "0.12 of a beat apart",
          { true, 8.93, true },
          { true, 9.05, true },
          false,
          st (true, false, 0, 59, true, 1, 3, 0) },
        { "0.3 apart drifts",
          { true, 8.75, true },
          { true, 9.05, true },
          false,
          st (true, false, 0, 48, true, 1, 3, 2) },
        { "beat 1 against beat 3",
          { true, 9.25, true },
          { true, 11.25, true },
          false,
          st (true, false, 1, 16, true, 3, 16, 1) },
        { "same beat of the bar",
          { true, 9.25, true },
          { true, 13.25, true },
          false,
          st (true, false, 1, 16, true, 1, 16, 0) },
        { "paused deck, no warning",
          { true, 9.25, false },
          { true, 11.75, true },
          false,
          st (true, false, 1, 16, true, 3, 48, 0) },
        { "stopped master",
          { true, 9.25, true },
          { true, 11.75, false },
          false,
          st (true, false, 1, 16, false, -1, 0, 0) },
        { "master is this deck",
          { true, 9.25, true },
          { false, 0, false },
          true,
          st (true, false, 1, 16, false, -1, 0, 0) },
        { "beats without downbeat",
          { true, 9.25, true, false },
          { true, 11.75, true },
          false,
          st (true, true, -1, 16, false, -1, 0, 2) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh engine for each row keeps tracks, positions and the chosen master from leaking
        // into the next one.
        AudioEngine engine (nullptr);
        Deck& self = engine.getDeck (1);
        Deck& master = engine.getDeck (2);
        self.prepare (rate, block);
        master.prepare (rate, block);
        engine.setSyncMaster (c.masterIsSelf ? 1 : 2);

        auto place = [&] (Deck& deck, const Side& side)
        {
            if (!side.loaded)
                return;
            // A playing deck starts earlier by what rendering adds: for 4.93 it is placed at about
            // 4.895 beats. A paused deck is placed right on its target.
            const double beats = side.beats - (side.playing ? advanceBeats : 0.0);
            loadAt (deck, beats * 0.5, side.playing, side.downbeat ? 0.0 : -1.0);
        };
        place (self, c.self);
        place (master, c.master);
        renderBlocks (self, master, blocks);

        // Created after the rendering has finished, and asked directly for its state, so no timer
        // or repaint is involved.
        BeatPhaseMeter meter (engine, 1, juce::Colours::cyan);
        const auto s = meter.computeState();
        EXPECT_EQ (s.hasPhase, c.expected.hasPhase);
        EXPECT_EQ (s.noBar, c.expected.noBar);
        EXPECT_EQ (s.beat, c.expected.beat);
        // One step of tolerance, because a phase right on a 64th, such as 0.25 × 64 = 16, can fall
        // to 15 through rounding in the seek and the rendered advance.
        EXPECT_NEAR (s.fill, c.expected.fill, 1);
        EXPECT_EQ (s.masterValid, c.expected.masterValid);
        EXPECT_EQ (s.masterBeat, c.expected.masterBeat);
        EXPECT_NEAR (s.masterFill, c.expected.masterFill, 1);
        EXPECT_EQ (s.warning, c.expected.warning);
    }
}

TEST (BeatPhaseMeter, PaintsRowsAndSkipsTinySizes)
{
    AudioEngine engine (nullptr);
    Deck& self = engine.getDeck (0);
    self.prepare (rate, block);
    // Paused at 2.5 beats, so beat 2 is half filled and stays put while the one block is rendered.
    loadAt (self, 2.5 * 0.5, false);
    renderBlocks (self, engine.getDeck (1), 1);

    BeatPhaseMeter meter (engine, 0, juce::Colour (0xff00ff00u));
    // The first refresh has a new state to show. The second sees the same one and must report no
    // change.
    ASSERT_TRUE (meter.refresh());
    EXPECT_FALSE (meter.refresh()); // nothing moved

    auto render = [&] (int w, int h)
    {
        meter.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    };

    // At a width of 23 the meter paints nothing, so the cleared image stays transparent.
    const auto tiny = render (23, 20);
    EXPECT_EQ (tiny.getPixelAt (10, 10).getAlpha(), 0);

    // 100 × 20: segments of width 22.75 from x = 1.5 + i × 24.75; the bottom row from y = 9.5.
    const auto image = render (100, 20);
    // Beat 2 spans x = 51 to 73.75 and its fill ends halfway, at about 62.4. So 52 lies in the
    // fill, 70 behind it, and 10 in the segment of beat 0.
    const auto litStart = image.getPixelAt (52, 14);  // beat 2, inside the filled half
    const auto unlitHalf = image.getPixelAt (70, 14); // beat 2, past the fill
    const auto otherBeat = image.getPixelAt (10, 14);
    // The rows must show three steps of brightness: filled, rest of the current beat, other beats.
    EXPECT_GT (litStart.getGreen(), 200);
    EXPECT_LT (unlitHalf.getGreen(), litStart.getGreen());
    EXPECT_LT (otherBeat.getGreen(), unlitHalf.getGreen());
}
