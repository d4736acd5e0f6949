#pragma once

// A real library and engine for AutoMix flow tests: generated audio files (or prepared ones) in
// a temporary library.db, decks rendered through the test device, time from the engine's
// injectable clock, and holds on the library thread.

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "automix/RenderCheck.h"
#include "library/LibraryService.h"
#include "library/tests/LibraryServiceTestSupport.h"
#include "settings/Settings.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace automixflow
{
constexpr double sampleRate = 44100.0;
constexpr int bufferSize = 256;
constexpr double trackSeconds = 8.0;
// Generous: on a two-core machine beside the long mix tests a load has taken longer than 30 s.
constexpr int awaitMs = 120'000;

struct TrackSpec
{
    double bpm = 120.0;
    juce::String key = "Am";
    bool broken = false; // a file that is not audio
    int rating = 0;
    double gridConfidence = 0.9;
    // A prepared file with its stored analysis, in place of a generated tone.
    juce::File file;
    juce::MemoryBlock waveformBlob;
    double firstBeat = 0.0;
    double firstDownbeat = -1.0;
    // A generated track: a chord on the track's root instead of one tone, and its length.
    bool chord = false;
    double seconds = trackSeconds;
};

// A real library and engine, with AutoMix stepped by hand.
struct Flow
{
    AudioEngine engine{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<AutoMixEngine> autoMix;
    librarytest::LogLines log;
    std::vector<juce::int64> ids;
    std::vector<juce::File> files;
    double nowMs = 1000.0;
    int changes = 0;
    // The device period; one longer than the timer tick leaves some ticks without an audio block,
    // and then the audio follows the clock instead of running a whole tick per step.
    int period = bufferSize;
    double pendingAudioMs = 0.0; // tick time not yet covered by a whole period
    // When set, every rendered sample of the master's left channel is appended.
    std::vector<float>* heard = nullptr;

    explicit Flow (const std::vector<TrackSpec>& tracks, int devicePeriod = bufferSize)
        : period (devicePeriod)
    {
        engine.limiterOn = false;
        device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, period, sampleRate });
        EXPECT_NE (device, nullptr);

        const auto dbFile = librarytest::newDatabaseFile();
        const auto folder = dbFile.getParentDirectory().getChildFile ("music");
        folder.createDirectory();
        {
            LibraryDatabase db;
            EXPECT_EQ (db.open (dbFile), juce::String());
            for (size_t i = 0; i < tracks.size(); ++i)
            {
                const auto& t = tracks[i];
                auto file = folder.getChildFile ("track" + juce::String ((int)i) + ".wav");
                if (t.file != juce::File())
                    file = t.file;
                else if (t.broken)
                    file.replaceWithText ("not a wave file at all");
                else if (t.chord)
                    writeChord (file, 110.0 * (double)(i + 1), t.seconds);
                else
                    writeTone (file, 110.0 * (double)(i + 1));
                const auto id = db.insertOrFindTrack (file.getFullPathName());
                // One artist each, so that the planner's artist rules leave every track usable.
                db.updateTrackMetadata (id, "Track " + juce::String ((int)i),
                                        "Artist " + juce::String ((int)i), {}, {}, {}, {});
                db.storeAnalysis (id, t.bpm, t.firstBeat, t.waveformBlob, t.key, t.gridConfidence,
                                  t.firstDownbeat >= 0.0 ? t.firstDownbeat : 0.0, t.gridConfidence,
                                  AnalysisEngine::currentAnalysisVersion, -1.0, 0, {},
                                  LibraryDatabase::analysisResultWrite,
                                  t.firstDownbeat >= 0.0 ? t.firstDownbeat : 0.0);
                if (t.rating > 0)
                    db.setRating (id, t.rating);
                ids.push_back (id);
                files.push_back (file);
            }
        }

        // Every track carries a stored analysis; nothing may start a real one.
        library = std::make_unique<LibraryService> (engine,
                                                    [] (juce::AudioFormatManager&, const juce::File&,
                                                        const AnalysisEngine::CancelCallback&,
                                                        const AnalysisEngine::ProgressCallback&)
                                                    {
                                                        AnalysisEngine::Result r;
                                                        r.ok = false;
                                                        return r;
                                                    });
        bool opened = false;
        library->start (dbFile, [&] (const juce::String&) { opened = true; });
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return opened; }, awaitMs));

        autoMix = std::make_unique<AutoMixEngine> (engine, *library);
        autoMix->clock = [this] { return nowMs; };
        // The outcomes of earlier tests in this process would move the selection gate.
        autoMix->outcomeFile = dbFile.getSiblingFile ("automix-outcomes");
        autoMix->onChange = [this] { ++changes; };
    }

    ~Flow()
    {
        autoMix.reset();
        library.reset();
        // What the engine and library said, for the reader of a failure.
        if (::testing::Test::HasFailure())
        {
            for (const auto& line : log.lines())
                std::printf ("log: %s\n", line.toRawUTF8());
            for (int d = 0; d < 2; ++d)
                std::printf ("deck %d: state %d, load %d\n", d,
                             (int)engine.getDeck (d).published.state.load(),
                             engine.getDeck (d).getLoadGeneration());
        }
    }

    static void writeTone (const juce::File& file, double frequency)
    {
        juce::AudioBuffer<float> buffer (2, (int)(trackSeconds * sampleRate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v =
                0.25f * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        kelvotest::writeWav (file, buffer, sampleRate);
    }

    // A major chord on root (root, third, fifth and octave) with a slow swell, so that no two
    // stretches of the track are alike.
    static void writeChord (const juce::File& file, double root, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, (int)(seconds * sampleRate));
        const double ratios[] = { 1.0, 1.25, 1.5, 2.0 };
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            double v = 0.0;
            for (double r : ratios)
                v += std::sin (juce::MathConstants<double>::twoPi * root * r * t);
            v *= 0.08 * (0.8 + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 0.25 * t));
            buffer.setSample (0, i, (float)v);
            buffer.setSample (1, i, (float)v);
        }
        kelvotest::writeWav (file, buffer, sampleRate);
    }

    // Switches AutoMix on; its own timer is stopped so that only step() drives it.
    void enable()
    {
        autoMix->setEnabled (true);
        autoMix->stopTimer();
    }

    void render (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
        {
            device->process();
            if (heard != nullptr)
                heard->insert (heard->end(), device->getOutput (0), device->getOutput (0) + period);
        }
    }

    double periodMs() const { return 1000.0 * period / sampleRate; }
    bool periodLongerThanTick() const { return periodMs() > AutoMixEngine::tickIntervalMs; }

    // One timer step: 33 ms of clock and audio, pending messages, then the step itself. With a
    // period longer than the tick, the blocks whose time the clock has reached.
    void step()
    {
        nowMs += AutoMixEngine::tickIntervalMs;
        if (periodLongerThanTick())
        {
            for (pendingAudioMs += AutoMixEngine::tickIntervalMs; pendingAudioMs >= periodMs();
                 pendingAudioMs -= periodMs())
                render();
        }
        else
        {
            render ((int)std::ceil (AutoMixEngine::tickIntervalMs * sampleRate / 1000.0 / period));
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        autoMix->timerCallback();
    }

    // A timer step whose 33 ms hold no audio block (a device period longer than the tick).
    void stepWithoutAudio()
    {
        nowMs += AutoMixEngine::tickIntervalMs;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        autoMix->timerCallback();
    }

    // The longest run of exact zeros in what was heard, in samples.
    static size_t longestSilence (const std::vector<float>& samples)
    {
        size_t run = 0, longest = 0;
        for (auto v : samples)
        {
            run = v == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        return longest;
    }

    // Off: a step waits for its wall time only while a load is under way (a deck loading, or
    // AutoMix preparing a next track that is not there yet).
    bool pacedAlways = true;

    bool loadUnderWay()
    {
        for (int d = 0; d < 2; ++d)
            if (deck (d).published.state.load() == (std::int32_t)Deck::State::Loading)
                return true;
        return autoMix->isPreparingNext() && !autoMix->isNextReady();
    }

    // Steps until the predicate holds; fails after a wall-clock time-out. Each step waits for its
    // 33 ms of wall time as well, so the clock never runs ahead of real loads and decodes.
    bool stepUntil (const std::function<bool()>& predicate)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)awaitMs;
        while (!predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return predicate();
            const bool paced = pacedAlways || loadUnderWay();
            const auto stepEnd = juce::Time::getMillisecondCounter() +
                                 (juce::uint32) (paced ? AutoMixEngine::tickIntervalMs : 0);
            step();
            while (juce::Time::getMillisecondCounter() < stepEnd)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (
                    (int)(stepEnd - juce::Time::getMillisecondCounter()));
        }
        return true;
    }

    // Waits for library and deck results without moving the clock.
    bool awaitWithoutClock (const std::function<bool()>& predicate)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)awaitMs;
        while (!predicate())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return predicate();
            render();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    juce::int64 trackOn (int deck)
    {
        const auto t = engine.getDeck (deck).getCurrentTrack();
        return t != nullptr ? t->trackId : 0;
    }

    int indexOf (juce::int64 id) const
    {
        const auto it = std::find (ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : (int)(it - ids.begin());
    }

    Deck& deck (int i) { return engine.getDeck (i); }

    // Loads track i onto deck 0 through the library and plays it from the given second, then
    // switches AutoMix on over it.
    void startOverPlayingDeck (int index, double from = 0.0)
    {
        library->loadIntoDeck (0, files[(size_t)index], 0);
        ASSERT_TRUE (awaitWithoutClock ([&] { return trackOn (0) == ids[(size_t)index]; }));
        ASSERT_TRUE (awaitWithoutClock ([&] { return AutoMixEngine::isDeckMixable (deck (0)); }));
        if (from > 0.0)
        {
            deck (0).seekNormalised (from / deck (0).published.duration.load());
            ASSERT_TRUE (
                awaitWithoutClock ([&] { return deck (0).published.position.load() >= from - 0.01; }));
        }
        DeckCommand play;
        play.type = DeckCommand::Type::Play;
        deck (0).postCommand (play);
        ASSERT_TRUE (awaitWithoutClock (
            [&] { return deck (0).published.state.load() == (std::int32_t)Deck::State::Playing; }));
        enable();
        ASSERT_EQ (autoMix->getState(), AutoMixEngine::running);
    }

    // Runs the library queue dry: a pool query queued now answers after everything before it.
    void drainLibrary()
    {
        bool answered = false;
        library->queryTracks ({}, [&] (std::vector<TrackRow>) { answered = true; });
        ASSERT_TRUE (awaitWithoutClock ([&] { return answered; }));
        bool loadsDone = false;
        library->enqueueTask ([&] { juce::MessageManager::callAsync ([&] { loadsDone = true; }); }, false);
        ASSERT_TRUE (awaitWithoutClock ([&] { return loadsDone; }));
    }
};

// A held library thread: everything queued behind the hold waits until release.
struct LibraryHold
{
    explicit LibraryHold (LibraryService& library)
    {
        library.enqueueTask ([event = released] { event->wait (awaitMs); }, true);
    }
    ~LibraryHold() { release(); }
    void release() { released->signal(); }
    std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
};

// Lets the queued pool query through and holds the thread right behind it, so that the load the
// answer asks for waits.
inline std::unique_ptr<LibraryHold> passQueryThenHold (LibraryService& library, LibraryHold& first)
{
    auto second = std::make_unique<LibraryHold> (library);
    first.release();
    return second;
}

struct AlgorithmSetting
{
    explicit AlgorithmSetting (int value) { settings::automixAlgorithm = value; }
    ~AlgorithmSetting() { settings::automixAlgorithm = settings::builtin::automixAlgorithm; }
};
} // namespace automixflow
