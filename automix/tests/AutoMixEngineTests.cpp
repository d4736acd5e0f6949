/*
 * Exercises the engine's rules without an audio device or real tracks: taking over the decks when
 * switched on, pinning the master tempo, judging whether a deck can be mixed, finding where a
 * track really ends and keeping the play history. Tests write deck values straight into the
 * published state with publish, call the engine, then read back channel strips, deck controls and
 * the change count. Nothing advances by itself, so a result comes from the direct calls. The
 * trailing silence setting is global and outlives a test.
 */
#include "analysis/WaveformData.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace
{
constexpr auto playing = (std::int32_t)Deck::State::Playing;
constexpr auto ready = (std::int32_t)Deck::State::Ready;
constexpr auto empty = (std::int32_t)Deck::State::Empty;

// Publishes a deck state the way a load or the audio thread would; no device runs here.
void publish (Deck& deck, std::int32_t state, double bpm, double duration)
{
    deck.published.state.show (state);
    deck.published.bpm.show (bpm);
    deck.published.duration.store (duration);
}

// Members are built in the order written and destroyed in reverse. The engine must stay first,
// because the library and AutoMix are constructed from it.
struct Rig
{
    AudioEngine engine{ nullptr };
    LibraryService library{ engine };
    AutoMixEngine autoMix{ engine, library };
    int changes = 0;

    Rig()
    {
        // The callback holds a pointer to this object, so a Rig has to stay where it was built and
        // must not be copied or moved.
        autoMix.onChange = [this] { ++changes; };
    }

    // Moves the strip away from the values stripIsReset looks for, so that a reset can be told
    // from a strip nobody touched.
    void dirtyStrip (int deck)
    {
        auto& s = engine.getChannelStrip (deck);
        s.trim = 0.5f;
        s.volume = 0.3f;
        s.eqLow = 0.0f;
        s.filter = 0.4f;
        s.lowOn = 0;
    }
};

bool stripIsReset (ChannelStrip& s)
{
    // Exact comparison is fine here: the neutral values 0 and 1 are stored as they are, not
    // computed.
    return s.trim.load() == 1.0f && s.volume.load() == 1.0f && s.eqLow.load() == 1.0f &&
           s.eqMid.load() == 1.0f && s.eqHigh.load() == 1.0f && s.filter.load() == 0.0f &&
           s.lowOn.load() == 1 && s.midOn.load() == 1 && s.highOn.load() == 1 && s.filterOn.load() == 1;
}
} // namespace

TEST (AutoMixEngine, SwitchingOnPicksRolesAndStateFromThePlayingDecks)
{
    struct Case
    {
        const char* name;
        std::array<std::int32_t, 4> states;
        int current;
        int state;
    };
    // Only decks 0 and 1 can take a role. If both play, deck 0 becomes the current one, and
    // playing decks 2 and 3 do not keep AutoMix from waiting for a first track.
    const Case cases[] = {
        { "deck 1 plays", { ready, playing, empty, empty }, 1, AutoMixEngine::running },
        { "both play", { playing, playing, empty, empty }, 0, AutoMixEngine::running },
        { "only decks 2 and 3 play",
          { ready, empty, playing, playing },
          0,
          AutoMixEngine::waitingForFirstTrack },
        { "none plays", { empty, empty, empty, empty }, 0, AutoMixEngine::waitingForFirstTrack },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        // Starts off centre, so the 0.5 expected after switching on must have been set by AutoMix.
        rig.engine.crossfader = 0.1f;
        for (int d = 0; d < 4; ++d)
            publish (rig.engine.getDeck (d), c.states[(size_t)d], 120.0, 200.0);
        rig.dirtyStrip (0);
        rig.dirtyStrip (1);

        rig.autoMix.setEnabled (true);

        EXPECT_TRUE (rig.autoMix.isEnabled());
        EXPECT_EQ (rig.autoMix.getCurrentDeck(), c.current);
        EXPECT_EQ (rig.autoMix.getNextDeck(), 1 - c.current);
        EXPECT_EQ (rig.autoMix.getState(), c.state);
        EXPECT_FLOAT_EQ (rig.engine.crossfader.load(), 0.5f);
        EXPECT_EQ (rig.changes, 1);
        EXPECT_TRUE (stripIsReset (rig.engine.getChannelStrip (rig.autoMix.getNextDeck())));
        auto& current = rig.engine.getChannelStrip (c.current);
        if (c.state == AutoMixEngine::running)
        {
            // The playing deck keeps its own mix; only its trim is reset.
            EXPECT_EQ (current.trim.load(), 1.0f);
            EXPECT_EQ (current.volume.load(), 0.3f);
            EXPECT_EQ (current.lowOn.load(), 0);
            auto& deck = rig.engine.getDeck (c.current);
            // The current deck becomes the sync master, and its own sync goes off so that it does
            // not follow another deck.
            EXPECT_EQ (rig.engine.getSyncMaster(), c.current);
            EXPECT_FALSE (deck.controls.sync.load());
            EXPECT_TRUE (deck.controls.keyLock.load());
            // No master tempo is set in this test, so the engine starts out at 126 and a 120 BPM
            // deck runs at a ratio of 1.05.
            EXPECT_NEAR (deck.controls.tempoRatioInput.load(), 126.0 / 120.0, 1e-9);
            ASSERT_EQ (rig.autoMix.getPlayedTrackIds().size(), 1u);
        }
        else
        {
            EXPECT_TRUE (stripIsReset (current));
            EXPECT_TRUE (rig.autoMix.getPlayedTrackIds().empty());
        }

        // A second switch-on changes nothing.
        const int seed = rig.autoMix.getPlanSeed();
        EXPECT_GE (seed, 1);
        EXPECT_LE (seed, 100000);
        rig.autoMix.setEnabled (true);
        EXPECT_EQ (rig.autoMix.getPlanSeed(), seed);
        EXPECT_EQ (rig.changes, 1);

        rig.autoMix.setEnabled (false);
        EXPECT_EQ (rig.autoMix.getState(), AutoMixEngine::idle);
        EXPECT_EQ (rig.changes, 2);
        EXPECT_FLOAT_EQ (rig.engine.crossfader.load(), 0.5f);
    }
}

// The master tempo is held to 60 to 200 BPM, and a clamped value still notifies once per call. A
// deck is pinned through its tempo ratio, master tempo divided by track tempo.
TEST (AutoMixEngine, MasterTempoIsClampedAndPinsTheCurrentDeck)
{
    Rig rig;
    rig.autoMix.setMasterBpm (40.0);
    EXPECT_EQ (rig.autoMix.getMasterBpm(), 60.0);
    rig.autoMix.setMasterBpm (250.0);
    EXPECT_EQ (rig.autoMix.getMasterBpm(), 200.0);
    EXPECT_EQ (rig.changes, 2);
    // Switched off: only stored.
    EXPECT_EQ (rig.engine.getDeck (0).controls.tempoRatioInput.load(), 1.0);

    rig.autoMix.setMasterBpm (126.0);
    const struct
    {
        // The ratio is limited to 0.25 to 4: 126 / 600 = 0.21 is raised to 0.25, and 126 / 20 =
        // 6.3 is cut to 4.
        double bpm, ratio;
    } cases[] = { { 63.0, 2.0 }, { 600.0, 0.25 }, { 126.0, 1.0 }, { 20.0, 4.0 } };
    for (const auto& c : cases)
    {
        auto& deck = rig.engine.getDeck (0);
        publish (deck, ready, c.bpm, 100.0);
        // Called directly, this sets the deck even though AutoMix is off; setMasterBpm above left
        // it alone.
        rig.autoMix.applyMasterBpm (0);
        EXPECT_NEAR (deck.controls.tempoRatioInput.load(), c.ratio, 1e-9) << c.bpm;
        EXPECT_TRUE (deck.controls.keyLock.load());
    }

    // Without a tempo there is nothing to divide by, so the deck keeps its ratio of 1 and its key
    // lock stays off.
    auto& noBpm = rig.engine.getDeck (1);
    publish (noBpm, ready, 0.0, 100.0);
    rig.autoMix.applyMasterBpm (1);
    EXPECT_FALSE (noBpm.controls.keyLock.load());
    EXPECT_EQ (noBpm.controls.tempoRatioInput.load(), 1.0);
}

TEST (AutoMixEngine, MixableDecksNeedStateDurationAndTempo)
{
    Rig rig;
    auto& d = rig.engine.getDeck (0);
    const struct
    {
        Deck::State state;
        double bpm, duration;
        // The last four cases fail on one condition each: the wrong state despite a valid tempo
        // and duration, no tempo, or no duration.
        bool mixable;
    } cases[] = {
        { Deck::State::Ready, 120, 10, true },    { Deck::State::CuePreview, 120, 10, true },
        { Deck::State::Loading, 120, 10, false }, { Deck::State::LoadFailed, 120, 10, false },
        { Deck::State::Playing, 0, 10, false },   { Deck::State::Paused, 120, 0, false },
    };
    for (const auto& c : cases)
    {
        publish (d, (std::int32_t)c.state, c.bpm, c.duration);
        EXPECT_EQ (AutoMixEngine::isDeckMixable (d), c.mixable) << (int)c.state;
    }
}

TEST (AutoMixEngine, EffectiveEndSkipsTrailingSilence)
{
    Rig rig;
    settings::automixSkipTrailingSilence = true;
    auto& d = rig.engine.getDeck (0);
    publish (d, ready, 120.0, 300.0);
    EXPECT_EQ (rig.autoMix.effectiveTrackEnd (d), 300.0); // no waveform yet

    auto wave = std::make_shared<WaveformData>();
    // Ten values per second make 3000 values cover the full 300 s. The first 2900 are loud, so
    // sound ends at 290 s, and the result lies a quarter of a second after that.
    wave->overviewRate = 10.0;
    wave->overviewPeak.assign (3000, 1); // values up to 1 count as silence
    std::fill (wave->overviewPeak.begin(), wave->overviewPeak.begin() + 2900, 80);
    d.setWaveform (wave);
    EXPECT_NEAR (rig.autoMix.effectiveTrackEnd (d), 290.25, 1e-9);

    // A fresh engine on the same deck, so that no result from the loud waveform can carry over.
    AutoMixEngine silentRun (rig.engine, rig.library);
    auto silent = std::make_shared<WaveformData>();
    silent->overviewRate = 10.0;
    silent->overviewPeak.assign (3000, 0);
    d.setWaveform (silent);
    // A track that is silent throughout keeps its full length; trimming it would leave an end near
    // 0.
    EXPECT_EQ (silentRun.effectiveTrackEnd (d), 300.0);

    settings::automixSkipTrailingSilence = false;
    EXPECT_EQ (silentRun.effectiveTrackEnd (d), 300.0);
    // Switched back on because later tests in the same process share this setting.
    settings::automixSkipTrailingSilence = true;
}

// The history is ordered oldest first, and the 301st entry pushes out id 1.
TEST (AutoMixEngine, HistoryKeepsTheLast300Tracks)
{
    Rig rig;
    for (std::int64_t id = 1; id <= 301; ++id)
        rig.autoMix.rememberPlayed (id);
    const auto& played = rig.autoMix.getPlayedTrackIds();
    // Stops the test on a wrong size, since front and back on an empty history would be undefined.
    ASSERT_EQ (played.size(), 300u);
    EXPECT_EQ (played.front(), 2);
    EXPECT_EQ (played.back(), 301);
}
