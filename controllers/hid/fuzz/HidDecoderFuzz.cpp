// libFuzzer target for the HID input decoder. The input describes a profile with arbitrary,
// unvalidated fields (widths, offsets near the int limits, masks, shifts, modes, declarations)
// and then a run of reports of any length, which are decoded in turn; the built-in F1 profile
// decodes the same reports. Nothing may read outside a report, every executed value and delta
// must be finite, and the control states must keep one entry per mapping.

#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/FactoryProfiles.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
using P = kelvo::hid::ControllerProfile;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

const char* const actionIds[] = { "t.a", "t.b", "t.c" };

struct Checker : MidiActionRegistry::ExecutionListener
{
    void actionExecuted (const MidiActionRegistry::ExecutionEvent& e) override
    {
        check (std::isfinite (e.value));
        if (e.kind == MidiActionRegistry::kindValue)
            check (e.value >= 0.0f && e.value <= 1.0f);
    }
};

struct World
{
    MidiActionRegistry registry{ MidiActionTargets{} };
    Checker checker;
    std::unique_ptr<kelvo::hid::ControllerManager> manager;
    P f1 = kelvo::hid::makeTraktorKontrolF1Profile();

    World()
    {
        for (const auto* id : actionIds)
        {
            MidiActionRegistry::Action a;
            a.id = id;
            a.title = id;
            a.onPress = [] {};
            a.onRelease = [] {};
            a.onValue = [] (float) {};
            a.onDelta = [] (float) {};
            a.stateFeedback = [] { return true; };
            registry.addAction (std::move (a));
        }
        registry.addExecutionListener (&checker);
        manager = std::make_unique<kelvo::hid::ControllerManager> (registry, nullptr);
    }
};

World& world()
{
    static World w;
    return w;
}

int pickInt (FuzzedDataProvider& in)
{
    // Mostly small values, sometimes the extremes.
    switch (in.ConsumeIntegralInRange (0, 3))
    {
    case 0:
        return in.ConsumeIntegralInRange (-2, 40);
    case 1:
        return in.ConsumeIntegral<std::int32_t>();
    case 2:
        return in.ConsumeBool() ? std::numeric_limits<int>::max() - in.ConsumeIntegralInRange (0, 8)
                                : std::numeric_limits<int>::min() + in.ConsumeIntegralInRange (0, 8);
    default:
        return in.ConsumeIntegralInRange (0, 255);
    }
}

P::InputMapping mapping (FuzzedDataProvider& in)
{
    P::InputMapping m;
    m.report = in.ConsumeBool() ? -1 : pickInt (in);
    m.offset = pickInt (in);
    m.width = in.ConsumeBool() ? in.ConsumeIntegralInRange (1, 4) : pickInt (in);
    m.endian = in.ConsumeBool() ? P::Endian::big : P::Endian::little;
    m.mask = in.ConsumeIntegral<std::uint32_t>();
    m.shift = pickInt (in);
    m.isSigned = in.ConsumeBool();
    m.mode = (P::InputMode)in.ConsumeIntegralInRange (0, 6);
    m.min = pickInt (in);
    m.max = pickInt (in);
    m.active = pickInt (in);
    m.wrapMax = pickInt (in);
    m.step = in.ConsumeFloatingPoint<float>();
    m.action = in.ConsumeBool() ? juce::String (actionIds[in.ConsumeIntegralInRange (0, 2)]) : juce::String();
    static const char* const conditions[] = { "", "shift=1", "!shift", "action:t.a", "v=3;!action:t.b", ";" };
    m.when = conditions[in.ConsumeIntegralInRange (0, 5)];
    if (in.ConsumeBool())
        m.setState = in.ConsumeBool() ? "shift" : "v";
    return m;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& w = world();
    FuzzedDataProvider in (data, size);

    P profile;
    const auto declarations = in.ConsumeIntegralInRange (0, 3);
    for (int i = 0; i < declarations; ++i)
        profile.inputReports.push_back ({ pickInt (in), pickInt (in) });
    const auto mappings = in.ConsumeIntegralInRange (0, 8);
    for (int i = 0; i < mappings; ++i)
        profile.inputs.push_back (mapping (in));

    std::vector<kelvo::hid::ControllerManager::ControlState> states, f1States;
    kelvo::hid::ControllerManager::Variables variables, f1Variables;
    while (in.remaining_bytes() > 0)
    {
        const auto length = in.ConsumeIntegralInRange<std::size_t> (0, 64);
        const auto report = in.ConsumeBytes<std::uint8_t> (length);
        // An exact-size heap copy, so the sanitizer sees any read past its end.
        std::unique_ptr<std::uint8_t[]> exact (new std::uint8_t[report.size()]);
        std::copy (report.begin(), report.end(), exact.get());
        w.manager->decodeReport (profile, states, variables, exact.get(), (int)report.size());
        check (states.size() == profile.inputs.size());
        w.manager->decodeReport (w.f1, f1States, f1Variables, exact.get(), (int)report.size());
        check (f1States.size() == w.f1.inputs.size());
        for (const auto& [name, value] : f1Variables)
            check (name == "shift" && (value == "0" || value == "1"));
    }
    return 0;
}
