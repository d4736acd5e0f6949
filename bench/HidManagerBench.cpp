// Cost of the HID controller manager on the real action registry (an engine without a device)
// and a fake back end:
// - one F1 input report through a whole loop turn (read, record, decode with its actions, output
//   update with the 30 Hz send), p50 and p99 of the single turns; once at the thread's pace and
//   once with the output passes on every turn. Target: well under 50 us.
// - the idle thread with 0 and 1 device that sends nothing: wake-ups a second and share of one
//   core, measured over 3 s of wall time. Target: under 1 %.

#include "audio/AudioEngine.h"
#include "bench/HidBenchFixture.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/tests/FakeHidBackend.h"
#include "controllers/midi/MidiActionTargets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using hidbench::f1Path;
using hidbench::f1Pid;
using hidbench::f1ReportLength;
using hidbench::f1Vid;
using hidbench::Fixture;
using Manager = kelvo::hid::ControllerManager;

constexpr double turnSpacingMs = 3.0;     // one read with 1 ms time-out and a 2 ms wait
constexpr double outputIntervalMs = 34.0; // just past one 30 Hz interval
constexpr int idleSeconds = 3;

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double percentile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, (size_t)(q * (double)(v.size() - 1)))];
}

// Each iteration is one report: knobs sweep and pads change, so every turn decodes and executes
// actions, and the lights change as the hot cues do.
void BM_F1ReportTurn (benchmark::State& state)
{
    const double spacingMs = state.range (0) == 0 ? turnSpacingMs : outputIntervalMs;
    auto& f = fixture();
    auto hid = std::make_shared<hidtest::FakeHid>();
    hid->add (f1Vid, f1Pid, f1Path, "Traktor Kontrol F1", 0xFF01, 0x0001, 0);
    double now = 10000.0;
    Manager::Options options;
    options.startThread = false;
    options.clock = [&now] { return now; };
    Manager manager (f.registry, f.properties.get(), std::make_unique<hidtest::FakeHidBackend> (hid),
                     options);
    manager.runTurn();

    std::vector<double> micros;
    micros.reserve (1 << 16);
    hidtest::Bytes report (f1ReportLength, 0);
    report[0] = 1;
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ++n;
        report[1] = (std::uint8_t) (n % 7 == 0 ? 0x80 : 0);
        report[6] = (std::uint8_t)n;
        report[7] = (std::uint8_t) ((n >> 8) & 0x0F);
        hid->queue (f1Path, report);
        if (n % 1024 == 0)
            hid->takeWrites(); // keep the fake's record small
        now += spacingMs;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        manager.runTurn();
        micros.push_back (
            std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p50_us"] = percentile (micros, 0.5);
    state.counters["p99_us"] = percentile (micros, 0.99);
}
// 0: turns 3 ms apart, as the thread reads; the output passes run on about one turn in eleven.
// 1: turns a report interval apart, so that every turn also runs the output passes.
BENCHMARK (BM_F1ReportTurn)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

// The HID thread's own run time (ns) and context switches, from /proc, found by its name.
struct ThreadStats
{
    double runSeconds = 0.0;
    long switches = 0;
    bool found = false;
};

ThreadStats hidThreadStats()
{
    ThreadStats stats;
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (!task.getChildFile ("comm").loadFileAsString().startsWith ("Kelvo HID"))
            continue;
        stats.found = true;
        const auto schedstat =
            juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false);
        stats.runSeconds = schedstat[0].getLargeIntValue() / 1e9;
        juce::StringArray status;
        status.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : status)
            if (line.contains ("ctxt_switches"))
                stats.switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return stats;
}

// The real thread, its reads waiting their 1 ms time-out as hidraw's do; run time and wake-ups
// are the HID thread's own.
void BM_IdleThread (benchmark::State& state)
{
    auto& f = fixture();
    auto hid = std::make_shared<hidtest::FakeHid>();
    hid->waitOnRead = true;
    for (int i = 0; i < state.range (0); ++i)
        hid->add (f1Vid, f1Pid, f1Path + juce::String (i), "Traktor Kontrol F1", 0xFF01, 0x0001, i);
    Manager manager (f.registry, f.properties.get(), std::make_unique<hidtest::FakeHidBackend> (hid), {});
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // opened and lit

    for (auto _ : state)
    {
        const auto before = hidThreadStats();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (idleSeconds));
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto after = hidThreadStats();
        if (!before.found || !after.found)
            state.SkipWithError ("HID thread not found");
        state.counters["cpu_percent"] = 100.0 * (after.runSeconds - before.runSeconds) / wall;
        state.counters["wakeups_per_s"] = (double)(after.switches - before.switches) / wall;
    }
    state.counters["devices_open"] = (double)manager.getDevices().size();
}
BENCHMARK (BM_IdleThread)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
