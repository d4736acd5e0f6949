// Visual editor costs. Message thread: one compile round of the editor's host (header parse and
// shader assembly for the preview, the constant scan, the inspector's constant and parameter
// checks, the diagnostics) for a 2,000-line shader with 300 literals, kept rows and rebuilt rows.
// Render thread of a preview on the virtual display (Mesa's llvmpipe under Xvfb): frame time at
// 640 x 360 and 1600 x 900, compile time of each built-in visual, and the draw and read-back of a
// 384 px snapshot (its PNG encode and write run on a worker).
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_vfx_editors_bench

#include "vfx/editors/VfxParameterInspector.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/editors/VfxShaderEditor.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/shader/CodeConstants.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace
{
constexpr int shaderLines = 2000;
constexpr int literalLines = 300;
constexpr int waitMs = 30000;

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// shift moves every literal one column to the right, so the constant rows must be rebuilt.
juce::String bigShader (bool shift)
{
    juce::String s =
        "/*{ \"INPUTS\": [ { \"NAME\": \"gain\", \"TYPE\": \"float\", \"DEFAULT\": 0.5 },\n"
        "  { \"NAME\": \"tint\", \"TYPE\": \"color\" }, { \"NAME\": \"on\", \"TYPE\": \"bool\" } ] }*/\n"
        "void main() {\n    float acc = gain;\n";
    for (int i = 0; i < shaderLines; ++i)
    {
        if (i % (shaderLines / literalLines) == 0 && i / (shaderLines / literalLines) < literalLines)
            s << (shift ? "     acc += " : "    acc += ") << juce::String (0.25 + i * 0.001, 3)
              << " * gain;\n";
        else
            s << "    acc = acc * gain; // line " << i << "\n";
    }
    s << "    gl_FragColor = vec4(tint.rgb * fract(acc), 1.0);\n}\n";
    return s;
}

struct Host
{
    Host()
    {
        editor.setSize (800, 600);
        inspector.setSize (320, 600);
        editor.onCompile = [this] (const juce::String& text) { compile (text); };
    }

    void compile (const juce::String& text)
    {
        preview.setSource (text);
        const auto m = vfx::isf::parseMetadata (text);
        inspector.setCodeConstants (vfx::constscan::scan (m.body));
        if (m.ok)
            inspector.showScript (m);
        editor.setDiagnostics (preview.getDiagnostics());
    }

    vfx::VfxShaderEditor editor;
    vfx::VfxParameterInspector inspector;
    vfx::VfxPreviewComponent preview;
};

void compileRoundKeptRows (benchmark::State& state)
{
    Host host;
    const auto text = bigShader (false);
    host.editor.loadSource (text);
    host.compile (text);
    // The scanner keeps at most maxConstants literals.
    if ((int)host.inspector.getConstantRows().size() <
        juce::jmin (literalLines, vfx::constscan::maxConstants))
        state.SkipWithError ("fewer constant rows than literals");
    for (auto _ : state)
        host.editor.onCompile (host.editor.getSource());
    state.counters["constant rows"] = (double)host.inspector.getConstantRows().size();
}
BENCHMARK (compileRoundKeptRows)->Unit (benchmark::kMillisecond);

void compileRoundRebuiltRows (benchmark::State& state)
{
    Host host;
    const juce::String texts[] = { bigShader (false), bigShader (true) };
    int i = 0;
    for (auto _ : state)
        host.compile (texts[(i++) & 1]);
}
BENCHMARK (compileRoundRebuiltRows)->Unit (benchmark::kMillisecond);

struct ShownPreview
{
    ShownPreview (int w, int h)
    {
        preview.setSize (w, h);
        preview.addToDesktop (0);
        preview.setVisible (true);
    }
    ~ShownPreview() { preview.removeFromDesktop(); }
    vfx::VfxPreviewComponent preview;
};

void previewFrame (benchmark::State& state)
{
    ShownPreview p ((int)state.range (0), (int)state.range (1));
    p.preview.setSource (vfx::builtInVisualSources()[2].source); // Plasma Beat
    if (!pumpUntil ([&] { return p.preview.isCompileOk(); }))
        state.SkipWithError ("no compile");
    for (auto _ : state)
    {
        const auto frames = p.preview.getFrameCount();
        pumpUntil ([&] { return p.preview.getFrameCount() > frames; });
        state.SetIterationTime (p.preview.getFrameTimeMs() / 1000.0);
    }
    state.counters["measured fps"] = p.preview.getMeasuredFps();
}
BENCHMARK (previewFrame)
    ->Args ({ 640, 360 })
    ->Args ({ 1600, 900 })
    ->UseManualTime()
    ->Iterations (120)
    ->Unit (benchmark::kMillisecond);

void builtInVisualCompile (benchmark::State& state)
{
    ShownPreview p (320, 180);
    const auto& visual = vfx::builtInVisualSources()[(size_t)state.range (0)];
    state.SetLabel (visual.name.toStdString());
    for (auto _ : state)
    {
        const auto compiles = p.preview.getCompileCount();
        p.preview.setSource (visual.source + "\n// " + juce::String ((int)compiles)); // a new text each time
        if (!pumpUntil ([&] { return p.preview.getCompileCount() > compiles; }) || !p.preview.isCompileOk())
            state.SkipWithError ("no compile");
        state.SetIterationTime (p.preview.getLastCompileMs() / 1000.0);
    }
}
BENCHMARK (builtInVisualCompile)
    ->DenseRange (0, 3)
    ->UseManualTime()
    ->Iterations (10)
    ->Unit (benchmark::kMillisecond);

void snapshot384 (benchmark::State& state)
{
    ShownPreview p (640, 360);
    p.preview.setSource (vfx::builtInVisualSources()[2].source);
    if (!pumpUntil ([&] { return p.preview.isCompileOk(); }))
        state.SkipWithError ("no compile");
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-snapshot-bench.png");
    double wallMs = 0.0;
    for (auto _ : state)
    {
        bool done = false;
        const double start = juce::Time::getMillisecondCounterHiRes();
        p.preview.requestSnapshot (file, 384, [&] (bool) { done = true; });
        pumpUntil ([&] { return done; });
        wallMs += juce::Time::getMillisecondCounterHiRes() - start;
        state.SetIterationTime (p.preview.getLastSnapshotMs() / 1000.0);
    }
    state.counters["request to file ms"] = wallMs / (double)state.iterations();
    file.deleteFile();
}
BENCHMARK (snapshot384)->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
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
