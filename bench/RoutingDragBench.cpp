// A two-second drag of one slice slider in the output routing panel with eight live outputs:
// every step writes the row's copy through the output manager, which updates the windows, saves
// outputs.json and has the panel refresh its rows. Reports message-thread time per step and
// outputs.json saves per second of drag (60 steps a second); argument 0 pushes the same copies
// without a panel, the manager's share of a step.
// Run under a display: xvfb-run -a -s "-screen 0 3840x1080x24" build/.../kelvo_routing_drag_bench

#include "vfx/engine/io/FileOperations.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/VfxOutputRoutingPanel.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace
{
// Output windows on a virtual display raise harmless X errors that would end the program.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

constexpr int outputCount = 8;
constexpr int stepsPerSecond = 60;
constexpr int dragSeconds = 2;

struct EightDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override
    {
        std::vector<vfx::DisplayArea> list;
        for (int i = 0; i < outputCount; ++i)
            list.push_back ({ { i * 320, 0, 320, 200 }, i == 0 });
        return list;
    }
};

struct CountingFiles : vfx::FileOperations
{
    bool writeText (const juce::File& file, const juce::String& text) override
    {
        ++writes;
        return vfx::FileOperations::writeText (file, text);
    }
    int writes = 0;
};

void routingDrag (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("routing-bench");
    folder.createDirectory();
    {
        EightDisplays displays;
        CountingFiles files;
        vfx::VfxOutputManager manager (folder.getChildFile ("outputs.json"), displays, files);
        // A program scene keeps the windows off the information card, whose text would be drawn
        // on the render thread while the panel paints text on the message thread.
        vfx::VisualScene program;
        program.layers.emplace_back();
        program.layers.back().instance.isfSource = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
        manager.setProgramScene (program);
        for (int i = 0; i < outputCount; ++i)
            manager.addOutput (i);
        // Argument 0: the manager's share alone, the same copy pushed without a panel.
        const bool withPanel = state.range (0) != 0;
        std::unique_ptr<vfx::VfxOutputRoutingPanel> panel;
        if (withPanel)
        {
            panel = std::make_unique<vfx::VfxOutputRoutingPanel> (manager, displays);
            panel->setSize (900, 700);
            panel->rowContainer.rows.front()->sliceToggle.setToggleState (true, juce::sendNotificationSync);
        }

        double totalMs = 0.0, worstMs = 0.0;
        int steps = 0;
        const auto writesBefore = files.writes;
        for (auto _ : state)
        {
            for (int i = 0; i < stepsPerSecond * dragSeconds; ++i)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto value = 0.2 + 0.6 * i / (stepsPerSecond * dragSeconds);
                if (withPanel)
                {
                    panel->rowContainer.rows.front()->sliceWSlider.setValue (value,
                                                                             juce::sendNotificationSync);
                }
                else
                {
                    auto copy = manager.outputs.front();
                    copy.sliceW = (float)value;
                    manager.updateOutput (copy);
                }
                const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
                totalMs += ms;
                worstMs = std::max (worstMs, ms);
                ++steps;
            }
        }
        state.counters["ms_per_step"] = totalMs / steps;
        state.counters["worst_ms"] = worstMs;
        state.counters["saves_per_drag_second"] =
            (double)(files.writes - writesBefore) / (double)(steps / stepsPerSecond);
    }
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (routingDrag)->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
