// Opening a 500-track DJ set in the Set Creator asks the library for every track's contributor
// values, each computed from the track's stored ten-minute waveform. A deck load issued right
// after must not wait for all of them. Measures the time from loadIntoDeck to the track being in
// the deck, alone and right behind the 500 reads; target 250 ms behind the reads.

#include "audio/AudioEngine.h"
#include "bench/WaveformFixture.h"
#include "library/LibraryService.h"
#include "library/db/LibraryDatabase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace
{
constexpr int setTracks = 500;
constexpr int waitLimitMs = 120'000;
constexpr double toneSeconds = 2.0;
constexpr double sampleRate = 44100.0;

// Keeps the calling thread's message loop turning while it waits, so work posted to that thread
// can still run. The condition is tested before each turn of about 1 ms, which also sets how
// finely the times below resolve. After 120 s the process aborts instead of hanging.
void pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            std::abort();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

// Member order matters: JUCE is initialised before the engine is built and shut down after it is
// gone, and the service, which is built on the engine, is declared after it.
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    std::unique_ptr<LibraryService> service;
    std::vector<juce::int64> ids;
    juce::File folder, audio;

    Fixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelvo-set-open-bench-" + juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        audio = folder.getChildFile ("load.wav");
        writeTone (audio);
        const auto file = folder.getChildFile ("library.db");
        {
            // The inner scope destroys this database object before the service opens the same
            // file.
            LibraryDatabase db;
            if (db.open (file).isNotEmpty())
                std::abort();
            const auto blob = benchfixture::busyWaveform()->toBlob();
            for (int i = 0; i < setTracks; ++i)
            {
                // The index makes each path distinct, so the 500 inserts are not folded into one
                // found track.
                const auto id = db.insertOrFindTrack ("/music/set" + juce::String (i) + ".wav");
                db.storeAnalysis (id, 124.0, 0.1, blob, "Am", 0.9, 0.3, 0.8, 27, 0.5, 2, {}, 1, 0.3);
                ids.push_back (id);
            }
        }
        service = std::make_unique<LibraryService> (engine);
        service->setLowResourceMode (true);
        bool opened = false;
        // The callback writes to a local by reference, so the constructor has to wait for it
        // before returning.
        service->start (file, [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });
    }

    ~Fixture()
    {
        // The order is threads first, then the service, then the folder that holds its database.
        service->stopThreads (waitLimitMs);
        service.reset();
        folder.deleteRecursively();
    }

    static void writeTone (const juce::File& file)
    {
        juce::AudioBuffer<float> buffer (2, (int)(toneSeconds * sampleRate));
        // A step of 0.05 radians per sample at 44100 Hz gives a tone of about 351 Hz.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * (float)std::sin (i * 0.05));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // Milliseconds from the load request until the deck holds the track.
    double loadDeck (int deck)
    {
        auto& d = engine.getDeck (deck);
        // A track left from an earlier iteration would satisfy the second wait at once, so the
        // deck is emptied first. The clock starts only after that.
        d.eject();
        pumpUntil ([&] { return d.getCurrentTrack() == nullptr; });
        const double start = juce::Time::getMillisecondCounterHiRes();
        service->loadIntoDeck (deck, audio, 0);
        pumpUntil ([&] { return d.getCurrentTrack() != nullptr; });
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};

Fixture& fixture()
{
    // Built on the first call and shared by both benchmarks, so the library is filled once.
    static Fixture f;
    return f;
}

void deckLoadAlone (benchmark::State& state)
{
    auto& f = fixture();
    double ms = 0.0;
    for (auto _ : state)
        ms = f.loadDeck (0);
    state.counters["loadMs"] = ms;
}

void deckLoadRightAfterOpeningASet (benchmark::State& state)
{
    auto& f = fixture();
    double ms = 0.0, allReadsMs = 0.0;
    for (auto _ : state)
    {
        // The callbacks hold a reference to this counter, so the iteration must not end before all
        // 500 have answered.
        std::atomic<int> answered{ 0 };
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (const auto id : f.ids) // as the page asks when the set's rows arrive
            f.service->getTrackContributors (id, [&answered] (power::Contributors, bool) { ++answered; });
        ms = f.loadDeck (1);
        pumpUntil ([&] { return answered.load() == setTracks; });
        // Counted from before the first request, so it includes the eject and the deck load as
        // well.
        allReadsMs = juce::Time::getMillisecondCounterHiRes() - start;
    }
    state.counters["loadMs"] = ms;
    state.counters["allReadsMs"] = allReadsMs;
}
} // namespace

// The counters keep the value of the last of the three iterations, not a mean.
BENCHMARK (deckLoadAlone)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (deckLoadRightAfterOpeningASet)->Unit (benchmark::kMillisecond)->Iterations (3);
