// The worst ticks of an AutoMix transition on a pair of six-minute tracks (A at 128 BPM, B at
// 126 BPM, both through the real analysis, four stems each): the classic selection tick from
// cold caches, the transition decision (startTransition) cold and warm, one running transition
// step, and the stem arrival: its check (reconstruction error, vocal envelope), which runs on a
// worker, and the installation on the message thread. Each message-thread step runs inside a
// 33 ms timer tick; the target is under 16 ms. The per-tick distribution over a whole
// transition is reported as p50/p99/max counters of the step benchmark's script.

#include "analysis/WaveformData.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "automix/tests/ScriptedTrack.h"
#include "core/LoadedTrack.h"
#include "library/LibraryService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
using kelvotest::PartKind;

kelvotest::TrackScript sixMinutes (double bpm, unsigned seed)
{
    kelvotest::TrackScript s;
    s.bpm = bpm;
    s.seed = seed;
    s.parts = { { PartKind::intro, 16, 9, true },
                { PartKind::main, 32, 5, false, true },
                { PartKind::breakdown, 16, 0, false, true },
                { PartKind::buildUp, 8, 7, false },
                { PartKind::drop, 32, 9, true, true },
                { PartKind::main, 16, 2, true },
                { PartKind::breakdown, 16, 5, false },
                { PartKind::buildUp, 8, 7, false },
                { PartKind::drop, 32, 9, true },
                { PartKind::outro, 16, 9, true } };
    return s;
}

std::shared_ptr<juce::AudioBuffer<float>> stemsOf (const kelvotest::TrackScript& script)
{
    const auto stems = kelvotest::renderScriptStems (script);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (8, (int)stems[0].size());
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 2; ++c)
            buffer->copyFrom (2 * s + c, 0, stems[(size_t)s].data(), (int)stems[(size_t)s].size());
    return buffer;
}

AnalysisEngine::Result noAnalysis (juce::AudioFormatManager&, const juce::File&,
                                   const AnalysisEngine::CancelCallback&,
                                   const AnalysisEngine::ProgressCallback&)
{
    return {};
}

struct Rig
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine{ nullptr };
    LibraryService library{ engine, &noAnalysis };
    kelvotest::ScriptedTrack a, b;
    std::shared_ptr<juce::AudioBuffer<float>> stemsA, stemsB;

    Rig()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("kelvo-automix-transition-bench");
        a = kelvotest::makeScriptedTrack (sixMinutes (128.0, 1), folder, 1);
        b = kelvotest::makeScriptedTrack (sixMinutes (126.0, 2), folder, 2);
        stemsA = stemsOf (a.script);
        stemsB = stemsOf (b.script);
        for (auto* t : { &a, &b })
        {
            t->track->tempoConfidence = 0.9;
            t->track->downbeatConfidence = 0.9;
        }
        engine.getDeck (0).installTrack (a.track);
        engine.getDeck (1).installTrack (b.track);
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

// An engine whose decks hold the pair, with stems installed, ready for a decision.
std::unique_ptr<AutoMixEngine> makeEngine (Rig& r)
{
    auto am = std::make_unique<AutoMixEngine> (r.engine, r.library);
    am->outcomeFile = juce::File();
    // Installed directly: the arrival check's worker needs a message loop the bench does not run.
    am->installStems (0, r.stemsA,
                      AutoMixEngine::checkStems (*r.engine.getDeck (0).getCurrentTrack(), *r.stemsA));
    am->installStems (1, r.stemsB,
                      AutoMixEngine::checkStems (*r.engine.getDeck (1).getCurrentTrack(), *r.stemsB));
    return am;
}

void startTransitionBench (benchmark::State& state)
{
    auto& r = rig();
    const bool cold = state.range (0) == 1;
    auto am = makeEngine (r);
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            am = makeEngine (r);
            state.ResumeTiming();
        }
        am->startTransition (32);
        benchmark::DoNotOptimize (am->getTransitionBars());
    }
    state.counters["stemBlend"] = am->isStemTransition() ? 1.0 : 0.0;
}

void runTransitionBench (benchmark::State& state)
{
    auto& r = rig();
    auto am = makeEngine (r);
    am->startTransition (32);
    // A step from 0 to the end of the transition: the position moves as the deck would play.
    std::vector<double> ticks;
    const double start = r.engine.getDeck (0).published.position.load();
    double now = 0.0;
    am->clock = [&now] { return now; };
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        am->runTransition();
        ticks.push_back (
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
        now += AutoMixEngine::tickIntervalMs;
        r.engine.getDeck (0).published.position.show (start + now / 1000.0);
        if (am->getState() != AutoMixEngine::transitionRunning)
        {
            state.PauseTiming();
            am = makeEngine (r);
            am->clock = [&now] { return now; };
            now = 0.0;
            r.engine.getDeck (0).published.position.show (start);
            am->startTransition (32);
            state.ResumeTiming();
        }
    }
    std::sort (ticks.begin(), ticks.end());
    if (!ticks.empty())
    {
        state.counters["p50_ms"] = ticks[ticks.size() / 2];
        state.counters["p99_ms"] = ticks[std::min (ticks.size() - 1, ticks.size() * 99 / 100)];
        state.counters["max_ms"] = ticks.back();
    }
}

// The arrival check runs on a worker; the message thread only installs what it measured.
void stemCheckBench (benchmark::State& state)
{
    auto& r = rig();
    const auto track = r.engine.getDeck (0).getCurrentTrack();
    AutoMixEngine::StemArrival checked;
    for (auto _ : state)
        checked = AutoMixEngine::checkStems (*track, *r.stemsA);
    state.counters["recErr"] = checked.reconstructionError;
    state.counters["envelope"] = (double)checked.vocalEnvelope.size();
}

void stemInstallBench (benchmark::State& state)
{
    auto& r = rig();
    AutoMixEngine am (r.engine, r.library);
    const auto checked = AutoMixEngine::checkStems (*r.engine.getDeck (0).getCurrentTrack(), *r.stemsA);
    for (auto _ : state)
    {
        am.installStems (0, r.stemsA, checked);
        state.PauseTiming();
        r.engine.getDeck (0).releaseUnusedStemBuffers();
        state.ResumeTiming();
    }
}

void selectionBench (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        automix::DeckStructures caches;
        const auto& ca = caches.cuePointsForDeck (r.engine.getDeck (0), true);
        const auto& cb = caches.cuePointsForDeck (r.engine.getDeck (1), false);
        const auto s = automix::selectTransitionCandidate (ca, cb, { 16, 32, 64 }, 0.06, true, 0.45);
        benchmark::DoNotOptimize (s.finalScore);
    }
}
} // namespace

BENCHMARK (selectionBench)->Unit (benchmark::kMillisecond);
BENCHMARK (startTransitionBench)->ArgName ("cold")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (runTransitionBench)->Iterations (1800)->Unit (benchmark::kMillisecond); // one 32-bar transition
BENCHMARK (stemCheckBench)->Iterations (20)->Unit (benchmark::kMillisecond);
BENCHMARK (stemInstallBench)->Iterations (200)->Unit (benchmark::kMillisecond);
