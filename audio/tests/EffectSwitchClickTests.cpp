// Every built-in effect switched on and off under a tone, in a deck's insert and on the master,
// with the deck's key lock off and on: what the engine sends to the device must hold no click,
// no step far above what the signal moved in the 45 ms before it.

#include "audio/AudioEngine.h"
#include "audio/tests/ToneTrack.h"
#include "testing/ClickDetector.h"
#include "testing/TestAudioDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int block = 256;
constexpr double rate = 44100.0;
constexpr float clickMinStep = 0.02f;
constexpr float clickRatio = 3.0f;
constexpr double keyLockRatio = 1.04;
constexpr double trackBpm = 124.8;
constexpr int stretcherWaitMs = 60000;
} // namespace

TEST (EffectSwitchClicks, EveryEffectSwitchesOnAndOffWithoutAClick)
{
    struct Effect
    {
        FxUnit::Type type;
        float param1, param2;
    };
    // Settings under which the effect itself moves the tone only smoothly: the filter low-passes
    // above the tone, the bitcrusher holds no sample longer than one.
    const Effect effects[] = {
        { FxUnit::echo, 0.5f, 0.5f },    { FxUnit::reverb, 0.5f, 0.5f },     { FxUnit::flanger, 0.5f, 0.5f },
        { FxUnit::filter, 0.25f, 0.3f }, { FxUnit::bitcrusher, 0.5f, 0.0f }, { FxUnit::gater, 0.0f, 0.5f },
    };
    struct Place
    {
        const char* name;
        int unit; // the deck's insert or the master's
        bool keyLock;
    };
    const Place places[] = {
        { "deck insert", 0, false },
        { "deck insert", 0, true },
        { "master", AudioEngine::masterInsert, true },
    };
    // Block by block: the effect on, then off, then on and off again.
    constexpr double onAt = 0.3, offAt = 1.0, onAgainAt = 1.5, offAgainAt = 2.2, endAt = 2.6;

    AudioEngine engine (nullptr);
    engine.limiterOn = false;
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, block, rate });
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.waitForStretchers (stretcherWaitMs));
    auto& deck = engine.getDeck (0);

    for (const auto& effect : effects)
        for (const auto& place : places)
        {
            SCOPED_TRACE (FxUnit::typeName (effect.type) + " in the " + place.name +
                          (place.keyLock ? ", key lock" : ", no key lock"));
            auto track = kelvotest::makeToneTrack (8.0, 220.0, 0.3f, rate);
            track->bpm = trackBpm;
            deck.installTrack (track);
            deck.controls.keyLock = place.keyLock;
            deck.setTempoRatio (place.keyLock ? keyLockRatio : 1.0);
            DeckCommand play;
            play.type = DeckCommand::Type::Play;
            play.a = 1.0;
            deck.postCommand (play);

            auto& unit = engine.getFxUnit (place.unit);
            unit.type = effect.type;
            unit.param1 = effect.param1;
            unit.param2 = effect.param2;
            unit.mix = 0.5f;
            unit.on = 0;

            kelvotest::ClickDetector detector (rate, clickMinStep, clickRatio);
            float loudest = 0.0f;
            bool stretched = false;
            const auto blockAt = [] (double seconds) { return (int)(seconds * rate / block); };
            for (int b = 0; b < blockAt (endAt); ++b)
            {
                if (b == blockAt (onAt) || b == blockAt (onAgainAt))
                    unit.on = 1;
                if (b == blockAt (offAt) || b == blockAt (offAgainAt))
                    unit.on = 0;
                device->process (block);
                detector.feed (device->getOutput (0), block);
                for (int i = 0; i < block; ++i)
                    loudest = std::max (loudest, std::abs (device->getOutput (0)[i]));
                stretched = stretched || deck.isStretching();
            }
            deck.eject();
            for (int b = 0; b < blockAt (0.1); ++b)
                device->process (block);

            EXPECT_EQ (stretched, place.keyLock);
            EXPECT_GT (loudest, 0.1f) << "the deck was never heard";
            for (const auto& click : detector.clicks())
                ADD_FAILURE() << "click of " << click.step << " after steps of at most " << click.preceding
                              << " at " << click.sample / rate << " s";
        }
}
