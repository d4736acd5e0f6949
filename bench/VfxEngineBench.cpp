// The visuals engine and its outside-facing parts, run by hand under a display (xvfb-run):
// - engine construction and teardown on the message thread with four enabled outputs, each with
//   its window and OpenGL view, on four displays laid side by side;
// - the PNG-sequence recorder's written frames per second at 1920x1080 with frames submitted as
//   fast as the queue takes them (the rest are dropped and counted);
// - importing a package at the limits: 200 files, 64 MiB in all.

#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/package/VfxPackage.h"
#include "vfx/engine/record/VfxRecordingSink.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
juce::File benchFolder (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kelvo-vfx-engine-bench-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

struct FourDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override
    {
        std::vector<vfx::DisplayArea> list;
        for (int i = 0; i < 4; ++i)
            list.push_back ({ { i * 320, 0, 320, 180 }, i == 0 });
        return list;
    }
};

void engineWithFourOutputs (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = benchFolder ("engine");
    vfx::OutputsDocument document;
    for (int i = 0; i < 4; ++i)
    {
        vfx::OutputConfig output;
        output.id = "out" + juce::String (i);
        output.displayIndex = i;
        output.enabled = true;
        document.outputs.push_back (output);
    }
    document.write (vfx::FileOperations::standard(), root.getChildFile ("outputs.json"));

    AudioEngine audio (nullptr);
    FourDisplays displays;
    size_t windows = 0;
    for (auto _ : state)
    {
        vfx::VfxEngine visuals (audio, root, displays);
        for (int i = 0; i < 4; ++i)
            windows += visuals.outputManager->getWindow ("out" + juce::String (i)) != nullptr ? 1 : 0;
    }
    state.counters["windows"] = (double)windows / (double)state.iterations();
    root.deleteRecursively();
}
BENCHMARK (engineWithFourOutputs)->Unit (benchmark::kMillisecond)->Iterations (10);

void recorderAt1080p (benchmark::State& state)
{
    constexpr int width = 1920, height = 1080;
    std::vector<std::uint8_t> pixels ((size_t)width * height * 4);
    juce::Random random (7);
    // A picture with some detail, so the encoder has work like a real frame.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (std::uint8_t) ((i % 4 == 3) ? 255 : ((i / 4) % 1920 / 8 + random.nextInt (16)));

    const auto base = benchFolder ("recorder");
    double written = 0, dropped = 0, seconds = 0;
    for (auto _ : state)
    {
        vfx::VfxRecordingSink sink (base);
        sink.begin (width, height, 30.0);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        int submitted = 0;
        while (sink.getFramesWritten() < 30)
        {
            submitted += sink.submitFrame ({ pixels.data(), width, height, 0, 0.0 }) ? 1 : 0;
            juce::Thread::sleep (1);
        }
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        written += sink.getFramesWritten();
        dropped += sink.getFramesDropped();
        seconds += elapsed;
        sink.end();
        base.deleteRecursively();
        base.createDirectory();
    }
    state.counters["framesPerSecond"] = written / seconds;
    state.counters["dropped"] = dropped / (double)state.iterations();
}
BENCHMARK (recorderAt1080p)->Unit (benchmark::kMillisecond)->Iterations (3);

void importAtTheLimits (benchmark::State& state)
{
    const auto work = benchFolder ("package");
    const auto visual = work.getChildFile ("limits");
    visual.createDirectory();
    visual.getChildFile ("visual.fs").replaceWithText ("void main() { gl_FragColor = vec4(1.0); }");
    visual.getChildFile ("studio.json").replaceWithText ("{\"id\": \"limits\"}");
    // 198 assets share what is left of 64 MiB; random bytes do not compress.
    constexpr int assets = 198;
    const auto each = (vfx::studioPackageLimits.maxTotalBytes - 4096) / assets;
    juce::Random random (3);
    juce::MemoryBlock block ((size_t)each);
    for (int i = 0; i < assets; ++i)
    {
        random.fillBitsRandomly (block.getData(), block.getSize());
        visual.getChildFile ("assets/a" + juce::String (i) + ".png")
            .replaceWithData (block.getData(), block.getSize());
    }
    const auto package = work.getChildFile ("limits.vfxpack");
    if (const auto error = vfx::exportVfxPack (visual, package); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    const auto root = work.getChildFile ("root");
    for (auto _ : state)
    {
        juce::String imported;
        const auto message = vfx::importVfxPack (package, root, imported, vfx::studioPackageLimits);
        if (imported.isEmpty())
            state.SkipWithError (message.toRawUTF8());
        state.PauseTiming();
        root.deleteRecursively();
        state.ResumeTiming();
    }
    state.counters["packageMiB"] = (double)package.getSize() / (1024.0 * 1024.0);
    work.deleteRecursively();
}
BENCHMARK (importAtTheLimits)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
