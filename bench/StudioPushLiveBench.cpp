// One slider step of the visual studio with four live outputs showing the edited visual: the
// studio builds the live source, hands it to its preview and to the engine's live edit, and the
// engine pushes the scene to every output view. Three kinds of step: an ISF input (text
// unchanged), a plain code constant (new text) and an audio-driven code constant (uniform only).
// Message-thread time per step and the slowest step; the budget is 5 ms.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_studio_push_live_bench

#include "vfx/editors/VfxStudioComponent.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace vfx
{
// The studio's private state, as the tests reach it.
struct VfxStudioTestAccess
{
    VfxStudioComponent& s;
    void refreshList() { s.refreshList(); }
    void selectById (const juce::String& id) { s.selectById (id); }
    VfxParameterInspector& inspector() { return s.inspector; }
};
} // namespace vfx

namespace
{
constexpr int outputCount = 4;
constexpr double budgetMs = 5.0;

const char* const visualSource = R"glsl(/*{
  "DESCRIPTION": "Bench rings",
  "INPUTS": [
    { "NAME": "scale", "TYPE": "float", "DEFAULT": 6.0, "MIN": 1.0, "MAX": 20.0 },
    { "NAME": "speed", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 4.0 }
  ]
}*/
void main() {
    vec2 uv = isf_FragNormCoord - 0.5;
    float v = 0.5 + 0.5 * sin(length(uv) * scale * 6.2831 - TIME * speed * 2.0);
    gl_FragColor = vec4(v, v * 0.8, 0.25, 1.0);
}
)glsl";

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

struct FourDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override
    {
        return { { { 0, 0, 320, 180 }, true },
                 { { 320, 0, 320, 180 }, false },
                 { { 640, 0, 320, 180 }, false },
                 { { 960, 0, 320, 180 }, false } };
    }
};

enum class Step
{
    isfInput,
    plainConstant,
    audioConstant
};

void studioStep (benchmark::State& state, Step step)
{
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-studio-bench");
    root.deleteRecursively();
    AudioEngine audio{ nullptr };
    FourDisplays displays;
    {
        vfx::VfxEngine visuals (audio, root, displays);
        const auto made = visuals.repository->createScript ("generator", "Bench");
        auto info = *visuals.repository->findScript (made.value);
        info.source = visualSource;
        visuals.repository->saveScript (info);

        vfx::VisualScene scene;
        scene.layers.emplace_back();
        scene.layers.back().instance.scriptId = made.value;
        scene.layers.back().instance.isfSource = visualSource;
        visuals.outputManager->setProgramScene (scene);
        for (int d = 0; d < outputCount; ++d)
            visuals.outputManager->addOutput (d);

        {
            vfx::VfxStudioComponent studio (visuals);
            vfx::VfxStudioTestAccess s{ studio };
            s.refreshList();
            s.selectById (made.value);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

            auto& inspector = s.inspector();
            if (step == Step::audioConstant)
            {
                vfx::VfxParameterInspector::AudioRequest request;
                request.isConstant = true;
                request.constantIndex = 2;
                request.range = 1.0;
                inspector.onAudioRequestsChanged ({ request });
            }
            juce::Slider* slider = step == Step::isfInput ? inspector.getRows().at (0)->slider.get()
                                   : step == Step::plainConstant
                                       ? inspector.getConstantRows().at (3)->slider.get()
                                       : inspector.getConstantRows().at (2)->slider.get();
            const auto lo = slider->getMinimum(), hi = slider->getMaximum();
            int i = 0;
            double slowestMs = 0.0;
            int overBudget = 0;
            for (auto _ : state)
            {
                const auto value = lo + (hi - lo) * ((i++ % 97) + 1) / 99.0;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                slider->setValue (value, juce::sendNotificationSync);
                const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
                slowestMs = juce::jmax (slowestMs, ms);
                overBudget += ms > budgetMs ? 1 : 0;
            }
            state.counters["slowest_ms"] = slowestMs;
            state.counters["steps_over_5ms"] = overBudget;
            // Let the outputs draw the last state before they close.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        }
    }
    root.deleteRecursively();
}

void isfInputStep (benchmark::State& state)
{
    studioStep (state, Step::isfInput);
}
void plainConstantStep (benchmark::State& state)
{
    studioStep (state, Step::plainConstant);
}
void audioConstantStep (benchmark::State& state)
{
    studioStep (state, Step::audioConstant);
}
BENCHMARK (isfInputStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (plainConstantStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (audioConstantStep)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
