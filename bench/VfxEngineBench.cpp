// The visuals engine and its outside-facing parts, run by hand under a display (xvfb-run):
// - engine construction and teardown on the message thread with four enabled outputs, each with
//   its window and OpenGL view, on four displays laid side by side;
// - the PNG-sequence recorder's written frames per second at 1920x1080 with a frame submitted
//   every millisecond (what the full queue refuses is dropped and counted);
// - importing a package at the limits: 200 files, 64 MiB in all.

#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/package/VfxPackage.h"
#include "vfx/engine/record/VfxRecordingSink.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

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

// Xvfb has no window manager, so some atoms the framework asks about do not exist; Xlib's default
// handler would end the program on the first such error.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

void engineWithFourOutputs (benchmark::State& state)
{
    XSetErrorHandler (ignoreXError);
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

// Argument 0: a smooth gradient like most visuals; 1: the same with noise, which the encoder
// compresses far more slowly.
void recorderAt1080p (benchmark::State& state)
{
    constexpr int width = 1920, height = 1080;
    const bool noisy = state.range (0) != 0;
    std::vector<std::uint8_t> pixels ((size_t)width * height * 4);
    juce::Random random (7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* p = pixels.data() + ((size_t)y * width + (size_t)x) * 4;
            const int grain = noisy ? random.nextInt (16) : 0;
            p[0] = (std::uint8_t) (x * 255 / width + grain);
            p[1] = (std::uint8_t) (y * 255 / height);
            p[2] = (std::uint8_t) ((x + y) / 12);
            p[3] = 255;
        }

    const auto base = benchFolder ("recorder");
    double written = 0, dropped = 0, seconds = 0;
    for (auto _ : state)
    {
        vfx::VfxRecordingSink sink (base);
        sink.begin (width, height, 30.0);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (sink.getFramesWritten() < 30)
        {
            sink.submitFrame ({ pixels.data(), width, height, 0, 0.0 });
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
BENCHMARK (recorderAt1080p)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

void importAtTheLimits (benchmark::State& state)
{
    const auto work = benchFolder ("package");
    const auto visual = work.getChildFile ("limits");
    visual.getChildFile ("assets").createDirectory();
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
