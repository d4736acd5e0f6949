// Scenes page costs. Render thread of the program view at 1920 x 1080 on the virtual display
// (Mesa's llvmpipe under Xvfb) while it records the program scene: frames written and dropped
// per second and the read-back and RGBA conversion of each recorded frame. Message thread: one
// opacity step of a layer, which copies the edit scene to the preview slot and rewrites
// default_scene.json (the budget is 5 ms).
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_scenes_page_bench

#include "vfx/editors/VfxProgramView.h"
#include "vfx/editors/VfxScenesWorkspace.h"
#include "vfx/engine/repository/FactoryVisuals.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

namespace
{
constexpr int waitMs = 30000;
constexpr int recordSeconds = 5;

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

juce::File scratchFolder (const juce::String& name)
{
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-bench-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

vfx::VisualScene builtInScene (int index)
{
    const auto& visual = vfx::builtInVisualSources()[(size_t)index];
    vfx::SceneLayer layer;
    layer.id = "layer";
    layer.name = visual.name;
    layer.instance.isfSource = visual.source;
    vfx::VisualScene scene;
    scene.id = "bench";
    scene.layers = { layer };
    return scene;
}

// One iteration is one recording of recordSeconds; the reported time is the mean render-thread
// cost of a recorded frame's read-back, the conversion to RGBA is a counter.
void programViewRecording (benchmark::State& state)
{
    const int width = (int)state.range (0), height = (int)state.range (1);
    const auto folder = scratchFolder ("recording");
    vfx::VfxProgramView view;
    std::atomic<double> readbackSum{ 0.0 }, conversionSum{ 0.0 };
    std::atomic<int> readbacks{ 0 };
    view.onFrameRendered = [&] (int, int)
    {
        if (view.isRecording())
        {
            readbackSum = readbackSum.load() + view.getLastReadbackMs();
            conversionSum = conversionSum.load() + view.getLastConversionMs();
            ++readbacks;
        }
    };
    view.setSize (width, height);
    view.setProgramScene (builtInScene (2));
    view.setPreviewScene (builtInScene (0));
    view.addToDesktop (0);
    view.setVisible (true);
    if (!pumpUntil ([&] { return view.getFrameCount() > 10; }))
        state.SkipWithError ("no frames");

    double written = 0.0, dropped = 0.0, frames = 0.0, seconds = 0.0, conversionMs = 0.0, recorded = 0.0;
    for (auto _ : state)
    {
        readbackSum = 0.0;
        conversionSum = 0.0;
        readbacks = 0;
        const auto framesBefore = view.getFrameCount();
        {
            const juce::ScopedLock sl (view.recordingLock);
            view.recordingFolder = folder.getFullPathName();
        }
        view.recordRequested = true;
        pumpUntil ([&] { return view.isRecording(); });
        const double start = juce::Time::getMillisecondCounterHiRes();
        pumpUntil ([] { return false; }, recordSeconds * 1000);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        view.recordRequested = false;
        pumpUntil ([&] { return !view.isRecording() && view.getRetiringCount() == 0; });
        written += view.recordedFrames.load();
        dropped += view.getDroppedFrames();
        frames += (double)(view.getFrameCount() - framesBefore);
        seconds += elapsed;
        conversionMs += conversionSum.load();
        recorded += readbacks.load();
        state.SetIterationTime (readbacks.load() > 0 ? readbackSum.load() / readbacks.load() / 1000.0 : 0.0);
    }
    state.counters["written per s"] = written / seconds;
    state.counters["dropped per s"] = dropped / seconds;
    state.counters["rendered per s"] = frames / seconds;
    state.counters["conversion ms"] = recorded > 0.0 ? conversionMs / recorded : 0.0;
    view.removeFromDesktop();
    folder.deleteRecursively();
}
BENCHMARK (programViewRecording)
    ->Args ({ 1920, 1080 })
    ->Args ({ 960, 540 })
    ->UseManualTime()
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond);

class NoDisplays : public vfx::DisplayProvider
{
public:
    std::vector<vfx::DisplayArea> displays() const override { return {}; }
};

// The opacity slider of the page, found among its children: the only linear slider without a
// text box whose range is 0..1 and that is enabled once a layer is selected.
juce::Slider* findOpacitySlider (juce::Component& page)
{
    juce::Slider* found = nullptr;
    for (auto* child : page.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            if (found == nullptr && slider->isEnabled() && slider->getMaximum() == 1.0)
                found = slider;
    return found;
}

void opacityStep (benchmark::State& state)
{
    AudioEngine audio (nullptr);
    NoDisplays displays;
    const auto root = scratchFolder ("page");
    vfx::VfxEngine visuals (audio, root, displays);
    vfx::ScenesWorkspaceOptions options;
    options.oscPort = 0;
    options.startTimer = false;
    vfx::VfxScenesWorkspace page (visuals, options);
    page.setSize (1400, 800);

    // Three layers through the page's own controls: choose a script, press "+ Layer".
    juce::ComboBox* scriptBox = nullptr;
    juce::TextButton* addLayer = nullptr;
    for (auto* child : page.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && scriptBox == nullptr)
            scriptBox = box;
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "+ Layer")
            addLayer = button;
    }
    if (scriptBox == nullptr || addLayer == nullptr)
    {
        state.SkipWithError ("page controls not found");
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        scriptBox->setSelectedItemIndex (i, juce::sendNotificationSync);
        addLayer->onClick();
    }
    auto* slider = findOpacitySlider (page);
    if (slider == nullptr)
    {
        state.SkipWithError ("opacity slider not found");
        return;
    }

    const auto file = root.getChildFile ("default_scene.json");
    int step = 0;
    for (auto _ : state)
        slider->setValue ((step++ % 100) / 100.0, juce::sendNotificationSync);
    state.counters["file bytes"] = (double)file.getSize();
    root.deleteRecursively();
}
BENCHMARK (opacityStep)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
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
