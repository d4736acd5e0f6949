// Message-thread cost of two controller studio pages, on the real action registry (an engine
// without a device):
// - one HID diagnostics tick with the manager's 256 records full and a fake F1 streaming input
//   reports at 250 Hz: 63 new reports between two 250 ms ticks, so every tick rebuilds the log.
// - selecting a row of the XDJ-AZ profile in the MIDI profile editor: the action box is refilled
//   with every registry action and the row's controls are shown.
// Target for both: under 5 ms.
// The device emulator, which blocks the message thread while it tests:
// - the F1 and the XDJ-AZ profile, each one dry-run test;
// - "Alle Profile prüfen" on the page over the factory profiles plus 20 stored MIDI profiles.
//   Target: under 1 s (the stall watchdog warns at 1.5 s).
// - a live action's execute with and without an idle emulator listening: no change expected.
// Run under Xvfb (the pages are components).

#include "audio/AudioEngine.h"
#include "bench/HidBenchFixture.h"
#include "controllers/hid/ControllerEmulator.h"
#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/FactoryProfiles.h"
#include "controllers/hid/tests/FakeHidBackend.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "controllers/midi/MidiMapper.h"
#include "ui/controllers/ControllerDeviceEmulatorComponent.h"
#include "ui/controllers/HidDiagnosticsComponent.h"
#include "ui/controllers/MidiProfileEditorComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using hidbench::f1Path;
using hidbench::f1Pid;
using hidbench::f1ReportLength;
using hidbench::f1Vid;
using hidbench::Fixture;
using Manager = kelvo::hid::ControllerManager;

constexpr int streamRateHz = 250;
constexpr int storedProfiles = 20;
constexpr int reportsPerTick = streamRateHz * HidDiagnosticsComponent::refreshIntervalMs / 1000 + 1;

void BM_HidDiagnosticsTick (benchmark::State& state)
{
    Fixture f;
    auto hid = std::make_shared<hidtest::FakeHid>();
    hid->add (f1Vid, f1Pid, f1Path, "Traktor Kontrol F1 - 1");
    double now = 1000.0;
    Manager::Options options;
    options.startThread = false;
    options.clock = [&now] { return now; };
    Manager manager (f.registry, f.properties.get(), std::make_unique<hidtest::FakeHidBackend> (hid),
                     std::move (options));
    std::uint8_t counter = 0;
    auto stream = [&] (int reports)
    {
        for (int i = 0; i < reports; ++i)
        {
            hidtest::Bytes report (f1ReportLength, 0);
            report[0] = 1;
            report[6] = ++counter;
            hid->queue (f1Path, std::move (report));
            now += 1000.0 / streamRateHz;
            manager.runTurn();
        }
    };
    stream ((int)Manager::recentReportLimit);

    HidDiagnosticsComponent page (manager);
    page.setSize (1040, 700);
    for (auto _ : state)
    {
        state.PauseTiming();
        stream (reportsPerTick);
        state.ResumeTiming();
        page.tick();
    }
    state.counters["records"] = (double)manager.getRecentReports().size();
}
BENCHMARK (BM_HidDiagnosticsTick)->Unit (benchmark::kMillisecond);

void BM_ProfileEditorSelectXdjAzRow (benchmark::State& state)
{
    Fixture f;
    MidiMapper mapper (f.registry, f.properties.get());
    MidiProfileEditorComponent page (mapper);
    page.setSize (1040, 700);
    const auto& profiles = page.getProfiles();
    const auto it = std::find_if (profiles.begin(), profiles.end(),
                                  [] (const auto& p) { return p.id == factoryprofiles::xdjAzId; });
    if (it == profiles.end())
    {
        state.SkipWithError ("no XDJ-AZ profile");
        return;
    }
    page.loadProfile ((int)(it - profiles.begin()));
    const int rows = page.getNumRows();
    int row = 0;
    for (auto _ : state)
    {
        row = (row + 1) % rows;
        page.getTable().selectRow (row);
    }
    state.counters["actions"] = (double)page.getActionIds().size();
    state.counters["rows"] = rows;
}
BENCHMARK (BM_ProfileEditorSelectXdjAzRow)->Unit (benchmark::kMillisecond);

std::unique_ptr<Manager> quietManager (Fixture& f)
{
    Manager::Options options;
    options.startThread = false;
    options.clock = [] { return 1000.0; };
    return std::make_unique<Manager> (
        f.registry, f.properties.get(),
        std::make_unique<hidtest::FakeHidBackend> (std::make_shared<hidtest::FakeHid>()),
        std::move (options));
}

void BM_EmulatorF1 (benchmark::State& state)
{
    Fixture f;
    MidiMapper mapper (f.registry, f.properties.get());
    auto manager = quietManager (f);
    kelvo::hardware::ControllerEmulator emulator (mapper, manager.get());
    const auto f1 = kelvo::hid::makeTraktorKontrolF1Profile();
    for (auto _ : state)
        benchmark::DoNotOptimize (emulator.testHidProfile (f1, true).passed);
}
BENCHMARK (BM_EmulatorF1)->Unit (benchmark::kMillisecond);

void BM_EmulatorXdjAz (benchmark::State& state)
{
    Fixture f;
    MidiMapper mapper (f.registry, f.properties.get());
    kelvo::hardware::ControllerEmulator emulator (mapper, nullptr);
    const auto profiles = mapper.getProfileLibrary().getProfiles();
    const auto it = std::find_if (profiles.begin(), profiles.end(),
                                  [] (const auto& p) { return p.id == factoryprofiles::xdjAzId; });
    if (it == profiles.end())
    {
        state.SkipWithError ("no XDJ-AZ profile");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (emulator.testMidiProfile (*it, true).passed);
}
BENCHMARK (BM_EmulatorXdjAz)->Unit (benchmark::kMillisecond);

void BM_EmulatorPageAllProfiles (benchmark::State& state)
{
    Fixture f;
    MidiMapper mapper (f.registry, f.properties.get());
    auto base = mapper.getProfileLibrary().getProfiles().front();
    for (int i = 0; i < storedProfiles; ++i)
    {
        auto p = base;
        p.id = "user-stored-" + juce::String (i);
        p.name = "Stored " + juce::String (i);
        mapper.saveControllerProfile (p);
    }
    auto manager = quietManager (f);
    ControllerDeviceEmulatorComponent page (mapper, manager.get());
    page.setSize (1000, 700);
    for (auto _ : state)
        page.getAllButton().onClick();
    state.counters["profiles"] = (double)page.getEntries().size();
}
BENCHMARK (BM_EmulatorPageAllProfiles)->Unit (benchmark::kMillisecond)->Iterations (3);

// A live fader move; with range(0) 1 an idle emulator is listening.
void BM_LiveExecuteBesideIdleEmulator (benchmark::State& state)
{
    Fixture f;
    MidiMapper mapper (f.registry, f.properties.get());
    std::unique_ptr<kelvo::hardware::ControllerEmulator> emulator;
    if (state.range (0) != 0)
        emulator = std::make_unique<kelvo::hardware::ControllerEmulator> (mapper, nullptr);
    float v = 0.0f;
    for (auto _ : state)
    {
        v = v > 0.99f ? 0.0f : v + 0.01f;
        f.registry.executeValue ("deck1.volume", v);
    }
}
BENCHMARK (BM_LiveExecuteBesideIdleEmulator)->Arg (0)->Arg (1);
} // namespace
