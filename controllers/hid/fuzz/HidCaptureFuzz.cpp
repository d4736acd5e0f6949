// libFuzzer target for what the manager takes from outside besides profiles: capture files given
// to the replay, and output mappings that never passed validation. The first byte picks the
// part. Replay: the input is the file; lines are parsed, injected into the built-in F1 profile and
// a small test profile, and the result must be a success with reports counted or a failure with
// its text. Outputs: an arbitrary mapping and report size; nothing may be written outside the
// report and only its bytes may change.

#include "controllers/hid/ControllerManager.h"
#include "controllers/hid/tests/FakeHidBackend.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
using P = kelvo::hid::ControllerProfile;
using Manager = kelvo::hid::ControllerManager;

void check (bool condition)
{
    if (!condition)
        std::abort();
}

// The framework's block comparison hands null to memcmp for empty blocks.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

struct World
{
    juce::TemporaryFile folder;
    std::unique_ptr<juce::PropertiesFile> properties;
    MidiActionRegistry registry{ MidiActionTargets{} };
    std::unique_ptr<Manager> manager;
    juce::File capture;

    World()
    {
        folder.getFile().createDirectory();
        properties = std::make_unique<juce::PropertiesFile> (folder.getFile().getChildFile ("settings.xml"),
                                                             juce::PropertiesFile::Options{});
        Manager::Options options;
        options.startThread = false;
        manager = std::make_unique<Manager> (
            registry, properties.get(),
            std::make_unique<hidtest::FakeHidBackend> (std::make_shared<hidtest::FakeHid>()), options);
        capture = folder.getFile().getChildFile ("capture.ndjson");
    }

    ~World() { folder.getFile().deleteRecursively(); }
};

World& world()
{
    static World w;
    return w;
}

void replay (const std::uint8_t* data, size_t size)
{
    auto& w = world();
    w.manager->resetInjectedState ({});
    {
        juce::FileOutputStream out (w.capture);
        check (out.openedOk());
        out.setPosition (0);
        out.truncate();
        out.write (data, size);
    }
    int count = -1;
    const auto result = w.manager->replayCapture (w.capture, count);
    check (count >= 0);
    check (result.wasOk() ? count > 0 : result.getErrorMessage().isNotEmpty());
}

void outputs (FuzzedDataProvider& in)
{
    P::OutputMapping m;
    m.offset = in.ConsumeIntegral<std::int32_t>() % 64;
    m.width = in.ConsumeIntegralInRange (-1, 6);
    m.endian = in.ConsumeBool() ? P::Endian::big : P::Endian::little;
    m.mask = in.ConsumeIntegral<std::uint32_t>();
    m.shift = in.ConsumeIntegral<std::int32_t>();
    m.min = in.ConsumeIntegral<std::int32_t>();
    m.max = in.ConsumeIntegral<std::int32_t>();
    m.colourOrder = (P::ColourOrder)in.ConsumeIntegralInRange (0, 5);
    m.value = in.ConsumeBool() ? P::OutputValue::colour : P::OutputValue::boolean;

    Manager::OutputReportState state;
    const auto size = in.ConsumeIntegralInRange<size_t> (0, 16);
    // Guard bytes on both sides of the report catch writes outside it.
    juce::MemoryBlock guarded (size + 2, true);
    for (size_t i = 0; i < size; ++i)
        guarded[i + 1] = (char)in.ConsumeIntegral<std::uint8_t>();
    state.bytes.replaceAll (static_cast<const char*> (guarded.getData()) + 1, size);

    const auto value = in.ConsumeIntegral<std::int32_t>();
    const auto before = state.bytes;
    if (m.value == P::OutputValue::colour)
        Manager::writeOutputColour (m, state, (std::uint32_t)value);
    else
        Manager::writeOutputField (m, state, value);
    check (state.bytes.getSize() == size);
    check (state.dirty == !sameBytes (state.bytes, before));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
    {
        replay (data + 1, size - 1);
    }
    else
    {
        FuzzedDataProvider in (data + 1, size - 1);
        outputs (in);
    }
    return 0;
}
