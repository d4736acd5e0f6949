// Building the visual repository at engine start (message thread): folders, the factory install
// and the scan, with 100 and 1,000 user visuals in UserScripts. Target: under 0.5 s at 1,000.

#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/repository/ScriptRepository.h"

#include <benchmark/benchmark.h>

namespace
{
// Writes one folder per visual with its studio.json and visual.fs, and returns the root. The count
// is part of the folder name, so the two sizes do not mix.
juce::File rootWithUserVisuals (int count)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kelvo-vfx-repository-bench-" + juce::String (count));
    // Clears what an interrupted run left behind, which would otherwise raise the number of
    // visuals.
    root.deleteRecursively();
    const auto user = root.getChildFile ("UserScripts");
    const auto source = vfx::scriptTemplate ("generator").replace ("\n", "\r\n");
    for (int i = 0; i < count; ++i)
    {
        vfx::ScriptInfo info;
        info.id = juce::Uuid().toDashedString();
        info.name = "Visual " + juce::String (i);
        info.tags = { "bench", "generator" };
        info.createdAt = info.modifiedAt = juce::Time::currentTimeMillis();
        const auto folder = user.getChildFile (info.name);
        folder.createDirectory();
        folder.getChildFile ("studio.json").replaceWithText (info.toJsonText());
        // The null line-ending argument makes JUCE write the text unchanged, keeping the CRLF
        // endings made above.
        folder.getChildFile ("visual.fs").replaceWithText (source, false, false, nullptr);
    }
    return root;
}

void constructRepository (benchmark::State& state)
{
    juce::MessageManager::getInstance();
    const auto root = rootWithUserVisuals ((int)state.range (0));
    size_t listed = 0;
    for (auto _ : state)
    {
        // The root is not reset between iterations, so later ones start from what the first left
        // on disk. The destructor is timed too.
        vfx::ScriptRepository repository (root);
        listed = repository.getScripts().size();
        benchmark::DoNotOptimize (listed);
    }
    // Shows that the scan really found the visuals.
    state.counters["listed"] = (double)listed;
    root.deleteRecursively();
}
} // namespace

BENCHMARK (constructRepository)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);
