// Cost of the MIDI mapper on the real action registry (an engine without a device):
// - processMidiMessage per message, p50 and p99 over the run, with heap allocations counted: a jog
//   control stream and pad notes on the XDJ-AZ profile with 3 (factory) and 50 profiles installed,
//   and a learned note. Target: p99 well under 50 us.
// - sendFeedback per 33 ms tick with an XDJ-AZ output open: under 1 ms, and silent while nothing
//   changes.

#include "audio/AudioEngine.h"
#include "controllers/midi/MidiActionTargets.h"
#include "controllers/midi/MidiFactoryProfiles.h"
#include "controllers/midi/MidiMapper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

// Every heap allocation of the process goes through these; counted only while asked.
namespace
{
std::atomic<bool> countAllocations{ false };
std::atomic<long> allocations{ 0 };
} // namespace

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        if (countAllocations.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        if (countAllocations.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        if (countAllocations.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (p, size);
    }
}

namespace
{
constexpr int manyProfiles = 50;
constexpr const char* deviceName = "XDJ-AZ";

// One output named like the controller; counts what it is asked to send.
class CountingBackend final : public MidiDeviceBackend
{
public:
    std::atomic<long> sent{ 0 };

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return one ("in"); }
    bool isInputEnabled (const juce::String&) override { return true; }
    void enableInput (const juce::String&) override {}
    void addInputCallback (InputCallback&) override {}
    void removeInputCallback (InputCallback&) override {}
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override { return one ("out"); }
    std::unique_ptr<Output> openOutput (const juce::MidiDeviceInfo&) override
    {
        return std::make_unique<CountingOutput> (sent);
    }

private:
    static juce::Array<juce::MidiDeviceInfo> one (const char* identifier)
    {
        juce::Array<juce::MidiDeviceInfo> list;
        list.add (juce::MidiDeviceInfo (deviceName, identifier));
        return list;
    }

    struct CountingOutput final : Output
    {
        explicit CountingOutput (std::atomic<long>& c) : count (c) {}
        void sendMessageNow (const juce::MidiMessage&) override { count.fetch_add (1); }
        std::atomic<long>& count;
    };
};

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    AudioEngine engine{ nullptr };
    MidiActionRegistry registry{ targets (engine) };

    static MidiActionTargets targets (AudioEngine& e)
    {
        auto t = makeMidiTargets (e);
        t.browserMove = [] (int) {};
        t.browserActivate = [] {};
        t.browserBack = [] {};
        t.browserFilter = [] {};
        t.browserTag = [] {};
        t.loadSelectedTrack = [] (int) {};
        t.loadAdjacentTrack = [] (int, int) {};
        return t;
    }

    std::unique_ptr<MidiMapper> makeMapper (int profiles)
    {
        auto mapper = std::make_unique<MidiMapper> (registry, nullptr);
        auto az = makeFactoryXdjAzProfile();
        for (int i = mapper->getProfileLibrary().countProfiles(); i < profiles; ++i)
        {
            az.id = "stored-" + juce::String (i);
            az.name = "Stored " + juce::String (i);
            az.devices = juce::StringArray ("Controller " + juce::String (i));
            az.outputDevices = az.devices;
            mapper->getProfileLibrary().upsertProfile (az);
        }
        const auto learned = juce::parseXML (
            R"(<MIDIMAPPINGS><MAP device="xdjaz" channel="16" type="note" number="100" action="deck1.cue"/></MIDIMAPPINGS>)");
        mapper->readUserMappings (learned.get());
        return mapper;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Each iteration is one message; percentiles of the single calls go to the counters.
void runMessages (benchmark::State& state, int profiles, const std::vector<juce::MidiMessage>& messages)
{
    auto mapper = fixture().makeMapper (profiles);
    std::vector<double> micros;
    micros.reserve (1 << 20);
    size_t i = 0;
    long counted = 0;
    for (auto _ : state)
    {
        const auto& m = messages[i++ % messages.size()];
        allocations.store (0);
        countAllocations.store (true);
        const auto start = std::chrono::steady_clock::now();
        mapper->processMidiMessage (m, deviceName);
        const auto end = std::chrono::steady_clock::now();
        countAllocations.store (false);
        counted += allocations.load();
        micros.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }
    std::sort (micros.begin(), micros.end());
    auto at = [&] (double q)
    { return micros[std::min (micros.size() - 1, (size_t)(q * (double)micros.size()))]; };
    state.counters["p50_us"] = at (0.50);
    state.counters["p99_us"] = at (0.99);
    state.counters["allocs_per_msg"] = (double)counted / (double)micros.size();
}

std::vector<juce::MidiMessage> jogStream()
{
    // Deck 1 jog on the XDJ-AZ: relative control 41, turning both ways.
    std::vector<juce::MidiMessage> m;
    for (int v : { 65, 66, 67, 63, 62, 61 })
        m.push_back (juce::MidiMessage::controllerEvent (1, 41, v));
    return m;
}

std::vector<juce::MidiMessage> padNotes()
{
    // Deck 1 pad 1..4 on channel 6: every note carries pad-mode conditions.
    std::vector<juce::MidiMessage> m;
    for (int note : { 0, 19, 38, 57 })
    {
        m.push_back (juce::MidiMessage::noteOn (6, note, (juce::uint8)127));
        m.push_back (juce::MidiMessage (0x85, note, 0));
    }
    return m;
}

std::vector<juce::MidiMessage> learnedNote()
{
    return { juce::MidiMessage::noteOn (16, 100, (juce::uint8)127), juce::MidiMessage (0x8f, 100, 0) };
}

void BM_JogStream (benchmark::State& state)
{
    runMessages (state, (int)state.range (0), jogStream());
}
BENCHMARK (BM_JogStream)->Arg (3)->Arg (manyProfiles)->Unit (benchmark::kMicrosecond);

void BM_PadNotes (benchmark::State& state)
{
    runMessages (state, (int)state.range (0), padNotes());
}
BENCHMARK (BM_PadNotes)->Arg (3)->Arg (manyProfiles)->Unit (benchmark::kMicrosecond);

void BM_LearnedNote (benchmark::State& state)
{
    runMessages (state, (int)state.range (0), learnedNote());
}
BENCHMARK (BM_LearnedNote)->Arg (3)->Arg (manyProfiles)->Unit (benchmark::kMicrosecond);

// One timer tick's feedback with the XDJ-AZ output open and nothing changing.
void BM_FeedbackTickUnchanged (benchmark::State& state)
{
    auto mapper = fixture().makeMapper ((int)state.range (0));
    auto backend = std::make_unique<CountingBackend>();
    auto* counting = backend.get();
    mapper->attach (std::move (backend));
    mapper->stopTimer();
    mapper->sendFeedback();
    const auto first = counting->sent.load();
    counting->sent = 0;
    for (auto _ : state)
        mapper->sendFeedback();
    state.counters["outputs_open"] = mapper->countOpenOutputs();
    state.counters["first_tick_msgs"] = (double)first;
    state.counters["msgs_per_tick"] = (double)counting->sent.load() / (double)state.iterations();
}
BENCHMARK (BM_FeedbackTickUnchanged)->Arg (3)->Arg (manyProfiles)->Unit (benchmark::kMicrosecond);

// A tick right after every output's memory was forgotten: everything is sent.
void BM_FeedbackTickFullResend (benchmark::State& state)
{
    auto mapper = fixture().makeMapper (3);
    auto backend = std::make_unique<CountingBackend>();
    auto* counting = backend.get();
    mapper->attach (std::move (backend));
    mapper->stopTimer();
    for (auto _ : state)
    {
        state.PauseTiming();
        mapper->clearProfileMappings();
        state.ResumeTiming();
        mapper->sendFeedback();
    }
    state.counters["msgs_per_tick"] = (double)counting->sent.load() / (double)state.iterations();
}
BENCHMARK (BM_FeedbackTickFullResend)->Unit (benchmark::kMicrosecond);
} // namespace
