// One live output beside the editor preview, as a VJ works: a 1920 x 1080 output window showing a
// factory visual at the given render quality, and a 640 x 360 editor preview at the top frame-rate
// setting. Every OpenGL context of the program renders on the framework's one render thread, so
// the two share it. Prints, after their first frames and a second of warm-up, the frames each of them really
// drew per second (counted, not the views' own smoothed figures), the longest wait for a new frame (a frozen
// window shows as a long wait), and their own figures beside them.
// Run it beside kelvo_callback_spikes to see what the visuals cost the audio callback, and beside
// both and a full machine (stress-ng) to see whether an output keeps drawing:
//   xvfb-run -a -s "-screen 0 2560x1080x24" build/bench/bench/kelvo_vfx_stage_bench \
//       [seconds=20] [--quality 50] [--no-output] [--no-preview]
// It prints "measuring" once warmed up, and SIGTERM ends the measuring early with the figures so far,
// so a script can keep it drawing for exactly as long as another program runs.

#include "settings/Settings.h"
#include "vfx/editors/VfxPreviewComponent.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/render/RenderThreadPriority.h"
#include "vfx/engine/repository/FactoryVisuals.h"

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr int outputWidth = 1920, outputHeight = 1080;
constexpr int previewWidth = 640, previewHeight = 360;
constexpr const char* visualName = "Plasma Beat";
constexpr int warmUpFrames = 3;

std::atomic<bool> stopRequested{ false };
static_assert (std::atomic<bool>::is_always_lock_free);

void requestStop (int)
{
    stopRequested = true;
}

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

juce::String factorySource()
{
    for (const auto& visual : vfx::builtInVisualSources())
        if (visual.name == visualName)
            return visual.source;
    return {};
}

double cpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

int run (int seconds, int quality, bool withOutput, bool withPreview)
{
    settings::vfxFpsIdx = 2; // 60 fps for both
    const auto source = factorySource();
    if (source.isEmpty())
    {
        std::printf ("no factory visual \"%s\"\n", visualName);
        return 1;
    }

    std::unique_ptr<juce::Component> outputWindow, previewWindow;
    vfx::VfxOutputView* output = nullptr;
    vfx::VfxPreviewComponent* preview = nullptr;
    if (withOutput)
    {
        outputWindow = std::make_unique<juce::Component>();
        output = new vfx::VfxOutputView (1);
        output->setBounds (0, 0, outputWidth, outputHeight);
        output->setRenderScalePercent (quality);
        outputWindow->setBounds (previewWidth, 0, outputWidth, outputHeight);
        outputWindow->addAndMakeVisible (output);
        outputWindow->addToDesktop (0);
        outputWindow->setVisible (true);
        vfx::VisualScene scene;
        vfx::SceneLayer layer;
        layer.id = "bench";
        layer.instance.isfSource = source;
        scene.layers.push_back (layer);
        output->setScene (scene);
    }
    if (withPreview)
    {
        previewWindow = std::make_unique<juce::Component>();
        preview = new vfx::VfxPreviewComponent();
        preview->setBounds (0, 0, previewWidth, previewHeight);
        previewWindow->setBounds (0, 0, previewWidth, previewHeight);
        previewWindow->addAndMakeVisible (preview);
        previewWindow->addToDesktop (0);
        previewWindow->setVisible (true);
        preview->setSource (source);
    }

    auto* mm = juce::MessageManager::getInstance();
    const auto shown = juce::Time::getMillisecondCounterHiRes();
    // Warm-up: the first frames compile the shaders, which on a full machine takes many seconds.
    while ((output != nullptr && output->getFrameCount() < warmUpFrames) ||
           (preview != nullptr && preview->getFrameCount() < (juce::uint64)warmUpFrames))
        mm->runDispatchLoopUntil (10);
    const auto firstFramesMs = juce::Time::getMillisecondCounterHiRes() - shown;
    mm->runDispatchLoopUntil (1000);
    const int outputStart = output != nullptr ? output->getFrameCount() : 0;
    const auto previewStart = preview != nullptr ? preview->getFrameCount() : 0;
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto cpuBegan = cpuSeconds();
    std::printf ("measuring\n");
    std::fflush (stdout);
    // The longest stretch without a new frame, sampled between short turns of the message loop.
    double longestOutputGapMs = 0.0, longestPreviewGapMs = 0.0;
    {
        auto lastOutput = outputStart;
        auto lastPreview = previewStart;
        double lastOutputMs = began, lastPreviewMs = began;
        while (juce::Time::getMillisecondCounterHiRes() - began < seconds * 1000.0 && !stopRequested)
        {
            mm->runDispatchLoopUntil (5);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (output != nullptr && output->getFrameCount() != lastOutput)
            {
                lastOutput = output->getFrameCount();
                lastOutputMs = now;
            }
            if (preview != nullptr && preview->getFrameCount() != lastPreview)
            {
                lastPreview = preview->getFrameCount();
                lastPreviewMs = now;
            }
            longestOutputGapMs = std::max (longestOutputGapMs, now - lastOutputMs);
            longestPreviewGapMs = std::max (longestPreviewGapMs, now - lastPreviewMs);
        }
    }
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
    const auto cpu = cpuSeconds() - cpuBegan;

    std::printf ("%.0f s, output %s at %d %%, preview %s, process cpu %.2f cores\n", elapsed,
                 withOutput ? "on" : "off", quality, withPreview ? "on" : "off", cpu / elapsed);
    std::printf ("first %d frames after %.0f ms\n", warmUpFrames, firstFramesMs);
    if (output != nullptr)
        std::printf ("output: drawn %.1f fps, longest wait %.0f ms, own figures %.1f fps, %.1f ms a frame\n",
                     (output->getFrameCount() - outputStart) / elapsed, longestOutputGapMs,
                     output->smoothedFps.load(), output->smoothedFrameMs.load());
    if (preview != nullptr)
        std::printf ("preview: drawn %.1f fps, longest wait %.0f ms, own figures %.1f fps, %.1f ms a frame\n",
                     (double)(preview->getFrameCount() - previewStart) / elapsed, longestPreviewGapMs,
                     preview->getMeasuredFps(), preview->getFrameTimeMs());

    if (output != nullptr)
    {
        outputWindow->removeChildComponent (output);
        delete output;
    }
    if (preview != nullptr)
    {
        previewWindow->removeChildComponent (preview);
        delete preview;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // As the program does at its start.
    vfx::renderpriority::limitSoftwareRasteriser();
    XSetErrorHandler (ignoreXError);
    std::signal (SIGTERM, requestStop);
    int seconds = 20, quality = 50;
    bool withOutput = true, withPreview = true;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quality") == 0 && i + 1 < argc)
            quality = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--no-output") == 0)
            withOutput = false;
        else if (std::strcmp (argv[i], "--no-preview") == 0)
            withPreview = false;
        else
            seconds = std::max (1, std::atoi (argv[i]));
    }
    juce::ScopedJuceInitialiser_GUI gui;
    return run (seconds, quality, withOutput, withPreview);
}
