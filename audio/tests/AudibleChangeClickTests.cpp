// Every change of what a heard deck plays, made while a tone and a gliding chord play, with key
// lock off and on: every kind of deck command (the list comes from the command type itself: the
// switch below has no default, so a new kind does not compile until it has its case here), and
// every other entry that changes the sound: eject, a load over the playing track, plug-ins
// inserted, removed and replaced, the stem mix on and off, a stem muted and soloed, the stem FX
// switched on, off and to another stem, an effect on and off, key lock, key shift, a change of
// the tempo range, reverse, brake and slip. A second test runs every kind of command during a
// stop and during a start, under every start and stop mode the settings offer. What the engine
// sends to the device must never step far above what the signal moved just before. No change
// here is meant to be heard as a cut.

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "audio/TimeStretcher.h"
#include "audio/tests/TestPlugins.h"
#include "audio/tests/ToneTrack.h"
#include "settings/Settings.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr float clickMinStep = 0.02f;
constexpr float clickRatio = 3.0f;
constexpr double keyLockRatio = 1.04;
constexpr double trackBpm = 124.8;
constexpr double beatSeconds = 60.0 / trackBpm;
constexpr double trackSeconds = 14.0; // long enough for the longest stop and start
constexpr double startSeconds = 4.0;
constexpr double changeAt = 0.35;   // seconds after the start
constexpr double renderedFor = 0.7; // seconds after the start
constexpr std::int64_t libraryId = 42;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// Once a stop has faded out, nothing is heard (-60 dB under full scale).
constexpr float silentLevel = 1e-3f;

using Signal = std::function<float (double)>;

float tone (double t)
{
    return 0.3f * (float)std::sin (twoPi * 220.0 * t);
}

// What the test can reach of the engine: the deck under test, its effect unit and plug-in slot,
// the plug-ins, and the track that plays.
struct Rig
{
    AudioEngine& engine;
    Deck& deck;
    PluginHost& host;
    juce::File plugins;
    const LoadedTrack& prototype; // the signal rendered once
    std::shared_ptr<LoadedTrack> makeTrack() const
    {
        auto track = std::make_shared<LoadedTrack> (prototype);
        track->trackId = libraryId;
        track->storedState.cuePosition = startSeconds - 1.5;
        track->storedState.hotCuePositions[0] = startSeconds + 3.3;
        track->storedState.hotCuePositions[1] = startSeconds - 2.1;
        return track;
    }
    void setPlugin (const char* name, int slot = 0)
    {
        const auto d = kelvotest::describe (host, plugins.getChildFile (juce::String (name) + ".vst3"));
        auto made = kelvotest::create (host, d, rate, block);
        ASSERT_NE (made, nullptr) << name;
        engine.getPluginSlot (slot).setPlugin (std::move (made), d);
    }
    // Stems that add up to the track: the signal split in two, the other two silent.
    void setStems()
    {
        const auto& audio = prototype.audio;
        auto stems =
            std::make_shared<juce::AudioBuffer<float>> (Deck::minStemChannels, audio.getNumSamples());
        stems->clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            stems->copyFrom (ch, 0, audio.getReadPointer (ch), audio.getNumSamples(), 0.6f);
            stems->copyFrom (2 + ch, 0, audio.getReadPointer (ch), audio.getNumSamples(), 0.4f);
        }
        deck.setStemBuffer (std::move (stems));
    }
};

struct Step
{
    double at; // seconds after the start
    std::function<void (Rig&)> act;
};

struct Change
{
    juce::String name;
    std::vector<Step> steps; // the last one is the change under test; those before set it up
};

void post (Deck& deck, DeckCommand::Type type, double a = 0.0, double b = 0.0, double c = 0.0)
{
    DeckCommand command;
    command.type = type;
    command.a = a;
    command.b = b;
    command.c = c;
    command.trackId = libraryId;
    command.repeatCount = -1;
    command.flag = 1;
    deck.postCommand (command);
}

std::function<void (Rig&)> command (DeckCommand::Type type, double a = 0.0, double b = 0.0, double c = 0.0)
{
    return [=] (Rig& r) { post (r.deck, type, a, b, c); };
}

const char* nameOf (DeckCommand::Type type)
{
    using T = DeckCommand::Type;
    switch (type)
    {
    case T::Play:
        return "Play";
    case T::Pause:
        return "Pause";
    case T::Brake:
        return "Brake";
    case T::CuePress:
        return "CuePress";
    case T::CueRelease:
        return "CueRelease";
    case T::Seek:
        return "Seek";
    case T::HotCuePress:
        return "HotCuePress";
    case T::HotCueRelease:
        return "HotCueRelease";
    case T::HotCueDelete:
        return "HotCueDelete";
    case T::LoopIn:
        return "LoopIn";
    case T::LoopOut:
        return "LoopOut";
    case T::LoopToggle:
        return "LoopToggle";
    case T::LoopScale:
        return "LoopScale";
    case T::AutoLoop:
        return "AutoLoop";
    case T::SlipLoopStart:
        return "SlipLoopStart";
    case T::SlipLoopEnd:
        return "SlipLoopEnd";
    case T::GateCuePress:
        return "GateCuePress";
    case T::GateCueRelease:
        return "GateCueRelease";
    case T::BeatJump:
        return "BeatJump";
    case T::SetBeatgrid:
        return "SetBeatgrid";
    case T::Eject:
        return "Eject";
    case T::RestoreCue:
        return "RestoreCue";
    case T::RestoreHotCue:
        return "RestoreHotCue";
    case T::ClearLoop:
        return "ClearLoop";
    case T::RestoreSavedLoop:
        return "RestoreSavedLoop";
    case T::PublishSavedLoops:
        return "PublishSavedLoops";
    }
    return "?";
}

// The change each kind of command makes on a playing deck, with what it needs first.
std::vector<Step> stepsFor (DeckCommand::Type type)
{
    using T = DeckCommand::Type;
    const double t = changeAt;
    switch (type)
    {
    case T::Play:
        return { { t, command (T::Play, 0.0) } };
    case T::Pause:
        return { { t, command (T::Pause) } };
    case T::Brake:
        return { { 0.0, [] (Rig& r) { r.deck.controls.stopMode = Deck::stopSpeedBrake; } },
                 { t, command (T::Brake) } };
    case T::CuePress:
        return { { t, command (T::CuePress) } };
    case T::CueRelease: // a cue preview that ends
        return { { 0.1, command (T::Pause) },
                 { 0.15, command (T::Seek, 0.0) },
                 { 0.2, command (T::CuePress) },
                 { t, command (T::CueRelease) } };
    case T::Seek:
        return { { t, command (T::Seek, (startSeconds + 2.3) / trackSeconds) } };
    case T::HotCuePress:
        return { { t, command (T::HotCuePress, 0.0) } };
    case T::HotCueRelease: // a slip return
        return { { 0.05, [] (Rig& r) { r.deck.controls.slip = true; } },
                 { 0.15, command (T::HotCuePress, 1.0) },
                 { t, command (T::HotCueRelease, 1.0) } };
    case T::HotCueDelete:
        return { { t, command (T::HotCueDelete, 0.0) } };
    case T::LoopIn:
        return { { t, command (T::LoopIn) } };
    case T::LoopOut: // the loop closes and wraps at once
        return { { 0.05, command (T::LoopIn) }, { t, command (T::LoopOut) } };
    case T::LoopToggle: // a loop that was on goes off, out of its wrap
        return { { 0.05, command (T::AutoLoop, 0.5) }, { t, command (T::LoopToggle) } };
    case T::LoopScale:
        return { { 0.05, command (T::AutoLoop, 2.0) }, { t, command (T::LoopScale, 0.5) } };
    case T::AutoLoop:
        return { { t, command (T::AutoLoop, 0.25) } };
    case T::SlipLoopStart:
        return { { t, command (T::SlipLoopStart, 0.25) } };
    case T::SlipLoopEnd:
        return { { 0.1, command (T::SlipLoopStart, 0.5) }, { t, command (T::SlipLoopEnd) } };
    case T::GateCuePress:
        return { { t, command (T::GateCuePress, 1.0) } };
    case T::GateCueRelease:
        return { { 0.1, command (T::GateCuePress, 1.0) }, { t, command (T::GateCueRelease, 1.0) } };
    case T::BeatJump:
        return { { t, command (T::BeatJump, -4.0) } };
    case T::SetBeatgrid: // with a loop running, its beats move
        return { { 0.05, command (T::AutoLoop, 1.0) }, { t, command (T::SetBeatgrid, 126.0, 0.01, 0.01) } };
    case T::Eject:
        return { { t, [] (Rig& r) { r.deck.eject(); } } }; // the one sender of the command
    case T::RestoreCue:
        return { { t, command (T::RestoreCue, startSeconds, 0.0, (double)libraryId) } };
    case T::RestoreHotCue:
        return { { t, command (T::RestoreHotCue, 0.0, startSeconds + 1.0, (double)libraryId) } };
    case T::ClearLoop: // the loop running ends
        return { { 0.05, command (T::AutoLoop, 0.5) }, { t, command (T::ClearLoop) } };
    case T::RestoreSavedLoop: // a saved loop around the playhead
        return { { t, command (T::RestoreSavedLoop, 0.0, startSeconds + 0.2,
                               startSeconds + 0.2 + beatSeconds) } };
    case T::PublishSavedLoops: // arms the saved loop the playhead is in: it wraps
        return { { 0.05, command (T::RestoreSavedLoop, 0.0, startSeconds, startSeconds + 0.7 * beatSeconds) },
                 { t, command (T::PublishSavedLoops) } };
    }
    return {};
}

std::vector<Change> changes()
{
    std::vector<Change> all;
    for (int k = 0; k <= (int)DeckCommand::Type::PublishSavedLoops; ++k)
    {
        const auto type = (DeckCommand::Type)k;
        all.push_back ({ juce::String ("command ") + nameOf (type), stepsFor (type) });
    }
    const double t = changeAt;
    const auto fx = [] (Rig& r, std::uint8_t on)
    {
        auto& unit = r.engine.getFxUnit (0);
        unit.type = FxUnit::echo;
        unit.param1 = unit.param2 = 0.5f;
        unit.mix = 0.5f;
        unit.on = on;
    };
    const auto gains = [] (Rig& r, float a, float b)
    {
        r.deck.stemControls.gains[0] = a;
        r.deck.stemControls.gains[1] = b;
    };
    const std::vector<Change> others = {
        { "eject", { { t, [] (Rig& r) { r.deck.eject(); } } } },
        { "a load over the playing track", { { t, [] (Rig& r) { r.deck.installTrack (r.makeTrack()); } } } },
        { "a load over the playing track, started at once",
          { { t,
              [] (Rig& r)
              {
                  r.deck.installTrack (r.makeTrack());
                  r.deck.togglePlay();
              } } } },
        { "a plug-in inserted into a slot that is on",
          { { 0.0, [] (Rig& r) { r.engine.getPluginSlot (0).enabled = 1; } },
            { t, [] (Rig& r) { r.setPlugin ("KelvoTestGain"); } } } },
        { "a plug-in removed",
          { { 0.0, [] (Rig& r) { r.engine.getPluginSlot (0).enabled = 1; } },
            { 0.0, [] (Rig& r) { r.setPlugin ("KelvoTestGain"); } },
            { t, [] (Rig& r) { r.engine.getPluginSlot (0).clearPlugin(); } } } },
        { "a plug-in replaced",
          { { 0.0, [] (Rig& r) { r.engine.getPluginSlot (0).enabled = 1; } },
            { 0.0, [] (Rig& r) { r.setPlugin ("KelvoTestGain"); } },
            { t, [] (Rig& r) { r.setPlugin ("KelvoTestLatency"); } } } },
        { "a plug-in switched on",
          { { 0.0, [] (Rig& r) { r.setPlugin ("KelvoTestGain"); } },
            { t, [] (Rig& r) { r.engine.getPluginSlot (0).enabled = 1; } } } },
        { "the stem mix on",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { t, [] (Rig& r) { r.deck.stemControls.mixOn = true; } } } },
        { "the stem mix off",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05, [] (Rig& r) { r.deck.stemControls.mixOn = true; } },
            { t, [] (Rig& r) { r.deck.stemControls.mixOn = false; } } } },
        { "a stem muted",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05, [] (Rig& r) { r.deck.stemControls.mixOn = true; } },
            { t, [=] (Rig& r) { gains (r, 0.0f, 1.0f); } } } },
        { "a stem soloed",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05, [] (Rig& r) { r.deck.stemControls.mixOn = true; } },
            { t, [=] (Rig& r) { gains (r, 1.0f, 0.0f); } } } },
        // The stem view's FX: one stem through its low-pass, as the view's FX switch sets it.
        { "the stem FX on",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05, [] (Rig& r) { r.deck.stemControls.mixOn = true; } },
            { t, [] (Rig& r) { r.deck.stemControls.filteredStem = 0; } } } },
        { "the stem FX off",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05,
              [] (Rig& r)
              {
                  r.deck.stemControls.mixOn = true;
                  r.deck.stemControls.filteredStem = 0;
              } },
            { t, [] (Rig& r) { r.deck.stemControls.filteredStem = -1; } } } },
        { "the stem FX moved to another stem",
          { { 0.0, [] (Rig& r) { r.setStems(); } },
            { 0.05,
              [] (Rig& r)
              {
                  r.deck.stemControls.mixOn = true;
                  r.deck.stemControls.filteredStem = 0;
              } },
            { t, [] (Rig& r) { r.deck.stemControls.filteredStem = 1; } } } },
        { "an effect on", { { t, [=] (Rig& r) { fx (r, 1); } } } },
        { "an effect off", { { 0.0, [=] (Rig& r) { fx (r, 1); } }, { t, [=] (Rig& r) { fx (r, 0); } } } },
        { "key lock toggled",
          { { t, [] (Rig& r) { r.deck.controls.keyLock = !r.deck.controls.keyLock.load(); } } } },
        { "a key shift", { { t, [] (Rig& r) { r.deck.controls.keyShift = 2; } } } },
        // The fader stays where it is; its new range gives it another ratio at once.
        { "a change of the tempo range",
          { { t,
              [] (Rig& r) {
                  r.deck.setTempoRatio (1.0 + 2.0 * (r.deck.controls.tempoRatioInput.load() - 1.0) + 0.02);
              } } } },
        { "reverse on", { { t, [] (Rig& r) { r.deck.controls.reverse = true; } } } },
        { "reverse on and off",
          { { 0.1, [] (Rig& r) { r.deck.controls.reverse = true; } },
            { t, [] (Rig& r) { r.deck.controls.reverse = false; } } } },
        { "a level brake",
          { { 0.0, [] (Rig& r) { r.deck.controls.stopMode = Deck::stopLevelBrake; } },
            { t, command (DeckCommand::Type::Brake) } } },
        { "slip on", { { t, [] (Rig& r) { r.deck.controls.slip = true; } } } },
        { "slip off inside a loop",
          { { 0.02, [] (Rig& r) { r.deck.controls.slip = true; } },
            { 0.05, command (DeckCommand::Type::AutoLoop, 0.5) },
            { t, [] (Rig& r) { r.deck.controls.slip = false; } } } },
    };
    all.insert (all.end(), others.begin(), others.end());
    return all;
}

// The engine the cases play through, with the test plug-ins.
struct Bench
{
    juce::File plugins =
        kelvotest::pluginFolder ("audible-change-plugins", { "KelvoTestGain", "KelvoTestLatency" });
    PluginHost host{ nullptr };
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;

    bool open()
    {
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
        return device != nullptr && engine.waitForStretchers (60000);
    }

    // Plays the track from its start position with the steps made on the way, for the given
    // seconds, and reports every click and every sound within the silence given (seconds after
    // the start); then leaves a plain deck for the next case.
    void play (const LoadedTrack& prototype, const std::vector<Step>& steps, bool keyLock, double seconds,
               const std::function<void (Deck&)>& setUp = {}, std::pair<double, double> silence = {})
    {
        auto& deck = engine.getDeck (0);
        Rig rig{ engine, deck, host, plugins, prototype };
        deck.installTrack (rig.makeTrack());
        deck.controls.keyLock = keyLock;
        deck.setTempoRatio (keyLock ? keyLockRatio : 1.0);
        if (setUp)
            setUp (deck);
        post (deck, DeckCommand::Type::Seek, startSeconds / (trackSeconds - 4.0 / rate));
        post (deck, DeckCommand::Type::Play, 1.0);

        kelvotest::ClickDetector detector (rate, clickMinStep, clickRatio);
        float loudest = 0.0f, loudestInSilence = 0.0f;
        double heardInSilence = -1.0;
        size_t next = 0;
        const auto blocks = (int)std::ceil (seconds * rate / block);
        for (int b = 0; b < blocks; ++b)
        {
            while (next < steps.size() && steps[next].at * rate <= (double)b * block)
                steps[next++].act (rig);
            device->process (block);
            detector.feed (device->getOutput (0), block);
            for (int i = 0; i < block; ++i)
            {
                const float level = std::abs (device->getOutput (0)[i]);
                loudest = std::max (loudest, level);
                const double t = (double)(b * block + i) / rate;
                if (t >= silence.first && t < silence.second && level > loudestInSilence)
                {
                    loudestInSilence = level;
                    heardInSilence = t;
                }
            }
        }
        EXPECT_EQ (next, steps.size());
        EXPECT_GT (loudest, 0.1f) << "the deck was never heard";
        EXPECT_LE (loudestInSilence, silentLevel)
            << "heard at " << loudestInSilence << " at " << heardInSilence << " s, after the stop had faded";
        for (const auto& click : detector.clicks())
            ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                          << " at " << click.sample / rate << " s";

        // Back to a plain deck for the next case.
        deck.eject();
        for (int b = 0; b < 16; ++b)
            device->process (block);
        auto& slot = engine.getPluginSlot (0);
        slot.clearPlugin();
        slot.enabled = 0;
        engine.getFxUnit (0).on = 0;
        deck.setStemBuffer (nullptr);
        deck.stemControls.mixOn = false;
        deck.stemControls.filteredStem = -1;
        deck.stemControls.gains[0] = deck.stemControls.gains[1] = 1.0f;
        deck.controls.slip = false;
        deck.controls.reverse = false;
        deck.controls.keyShift = 0;
        deck.controls.startMode = Deck::startInstant;
        deck.controls.stopMode = Deck::stopInstant;
        deck.controls.startTime = settings::builtin::transportStartTime;
        deck.controls.stopTime = settings::builtin::transportStopTime;
        for (int b = 0; b < 8; ++b)
            device->process (block);
        slot.disposeRetired();
    }
};
} // namespace

TEST (AudibleChangeClicks, EveryChangeOfAHeardDeckIsHeardWithoutAClick)
{
    Bench bench;
    ASSERT_TRUE (bench.open());

    const std::pair<const char*, Signal> signals[] = { { "tone", tone },
                                                       { "gliding chord", kelvotest::glidingChord } };
    std::map<juce::String, std::shared_ptr<LoadedTrack>> prototypes;
    for (const auto& [signalName, signal] : signals)
        prototypes[signalName] = kelvotest::makeSignalTrack (trackSeconds, signal, trackBpm, rate);
    for (const auto& change : changes())
        for (const auto& [signalName, unused] : signals)
            for (const bool keyLock : { false, true })
            {
                SCOPED_TRACE (change.name + " over a " + signalName +
                              (keyLock ? ", key lock" : ", no key lock"));
                bench.play (*prototypes[signalName], change.steps, keyLock, renderedFor);
            }
}

namespace
{
// A start and a stop mode of the deck as the settings set them, with their ramp times.
struct Transport
{
    int startMode;
    double startTime;
    int stopMode;
    double stopTime;

    // How long a start or a stop takes to run its course.
    double startRamp() const { return startMode != Deck::startInstant ? startTime : 0.0; }
    double stopRamp() const { return stopMode != Deck::stopInstant ? stopTime : 0.0; }
    std::string name() const
    {
        const auto ms = [] (double seconds) { return std::to_string ((int)std::lround (seconds * 1000.0)); };
        return "start" + std::to_string (startMode) + "_" + ms (startTime) + "ms_stop" +
               std::to_string (stopMode) + "_" + ms (stopTime) + "ms";
    }
};

void PrintTo (const Transport& transport, std::ostream* out)
{
    *out << transport.name();
}

// Every start mode and every stop mode the settings offer, each with the default of the other;
// a mode with a ramp (all but the first, at once) at the shortest and the longest time the
// settings allow and at the default time.
std::vector<Transport> transportSettings()
{
    const double startTimes[] = { settings::transportTimeMin, settings::builtin::transportStartTime,
                                  settings::transportStartTimeMax };
    const double stopTimes[] = { settings::transportTimeMin, settings::builtin::transportStopTime,
                                 settings::transportStopTimeMax };
    const Transport defaults{ settings::builtin::transportStartMode, settings::builtin::transportStartTime,
                              settings::builtin::transportStopMode, settings::builtin::transportStopTime };
    std::vector<Transport> all{ defaults };
    for (int mode = 0; mode < (int)std::size (settings::transportStartModes); ++mode)
        for (const double time : startTimes)
            if (mode != defaults.startMode && (mode != 0 || time == defaults.startTime))
                all.push_back ({ mode, time, defaults.stopMode, defaults.stopTime });
    for (int mode = 0; mode < (int)std::size (settings::transportStopModes); ++mode)
        for (const double time : stopTimes)
            if (mode != defaults.stopMode && (mode != 0 || time == defaults.stopTime))
                all.push_back ({ defaults.startMode, defaults.startTime, mode, time });
    return all;
}

// The steps of a command's change, moved later by shift seconds, with one more step.
std::vector<Step> shiftedWith (std::vector<Step> steps, double shift, Step extra)
{
    for (auto& s : steps)
        s.at += shift;
    steps.push_back (std::move (extra));
    std::stable_sort (steps.begin(), steps.end(), [] (const Step& a, const Step& b) { return a.at < b.at; });
    return steps;
}

struct TransportModeClicks : ::testing::TestWithParam<Transport>
{
};
} // namespace

// Under every start and stop mode of the settings, with key lock off and on: the DJ stops the
// deck with PLAY/PAUSE and starts it again, and every kind of command comes in the middle of a
// stop and in the middle of a start. Neither the stop's end nor anything cut short steps.
TEST_P (TransportModeClicks, EveryCommandDuringAStopOrAStartIsHeardWithoutAClick)
{
    const Transport transport = GetParam();
    Bench bench;
    ASSERT_TRUE (bench.open());
    const auto prototype = kelvotest::makeSignalTrack (trackSeconds, tone, trackBpm, rate);
    const auto setUp = [transport] (Deck& deck)
    {
        deck.controls.startMode = transport.startMode;
        deck.controls.startTime = transport.startTime;
        deck.controls.stopMode = transport.stopMode;
        deck.controls.stopTime = transport.stopTime;
    };
    const auto togglePlay = [] (Rig& r) { r.deck.togglePlay(); };
    // A command lands half way into the ramp, or just after a stop or start at once.
    constexpr double justAfter = 0.0025;
    constexpr double settled = 0.3;
    // The block the command waits for, the gate's fade at the end of every stop (5 ms) and the
    // mixer's smoothing after it.
    constexpr double stopFadeSeconds = block / rate + 0.01;
    const double stopLead = transport.stopRamp() > 0.0 ? transport.stopRamp() / 2.0 : justAfter;
    const double startLead = transport.startRamp() > 0.0 ? transport.startRamp() / 2.0 : justAfter;
    const double startAfterStop = changeAt + transport.stopRamp() + settled;

    for (const bool keyLock : { false, true })
    {
        SCOPED_TRACE (keyLock ? "key lock" : "no key lock");
        {
            SCOPED_TRACE ("stopped and started again");
            // Silent from the end of the stop's fade as heard (key lock delays it by its block)
            // until the start.
            const double stopHeard = changeAt + (keyLock ? TimeStretcher::blockSeconds : 0.0);
            const double faded = stopHeard + transport.stopRamp() + stopFadeSeconds;
            bench.play (*prototype, { { changeAt, togglePlay }, { startAfterStop, togglePlay } }, keyLock,
                        startAfterStop + transport.startRamp() + settled, setUp, { faded, startAfterStop });
        }
        for (int k = 0; k <= (int)DeckCommand::Type::PublishSavedLoops; ++k)
        {
            const auto type = (DeckCommand::Type)k;
            // The brake is the stop mode's: it is not set up as the other test does.
            auto steps = type == DeckCommand::Type::Brake
                             ? std::vector<Step>{ { changeAt, command (DeckCommand::Type::Brake) } }
                             : stepsFor (type);
            const double lastSetUp = steps.size() > 1 ? steps[steps.size() - 2].at : 0.0;
            for (const bool duringStop : { true, false })
            {
                SCOPED_TRACE (juce::String ("command ") + nameOf (type) +
                              (duringStop ? " during a stop" : " during a start"));
                // Half way into the ramp as it is heard: key lock delays the output of a playing
                // deck by its block; a start from silence is heard at once.
                const double heardDelay = keyLock && duringStop ? TimeStretcher::blockSeconds : 0.0;
                const double lead = (duringStop ? stopLead : startLead) + heardDelay;
                // The command's own steps come first, then the stop or start, then the command.
                const double at = std::max (changeAt, lastSetUp + 0.01 + lead);
                auto all = shiftedWith (steps, at - changeAt, { at - lead, togglePlay });
                if (!duringStop)
                    all.insert (all.begin(), { 0.02, command (DeckCommand::Type::Pause) });
                bench.play (*prototype, all, keyLock,
                            at + transport.stopRamp() + transport.startRamp() + settled, setUp);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryStartAndStopMode, TransportModeClicks,
                          ::testing::ValuesIn (transportSettings()),
                          [] (const ::testing::TestParamInfo<Transport>& info) { return info.param.name(); });
