// Output costs on Mesa's llvmpipe under Xvfb: one 1920 x 1080 output frame of a factory scene
// (the scene into a pooled target, then the final pass to the output size) with an identity
// calibration, with a full one (corner pin, colour chain, a 33-point .cube table, four edge
// blends and a polygon mask), and during a cross-fade; the final pass alone for identity, full
// and a 16 x 16 mesh; two live output views of 1920 x 1080 side by side at 60 fps (the
// framework renders every context on one thread); and refreshWindows with four live outputs.
// Run under a display: xvfb-run -a -s "-screen 0 3840x1080x24" build/bench/bench/kelvo_vfx_output_bench

#include "bench/GlBenchWindow.h"
#include "vfx/engine/output/CalibrationPass.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/engine/output/VfxOutputView.h"
#include "vfx/engine/render/SceneRenderer.h"
#include "vfx/engine/render/TransitionRenderer.h"
#include "vfx/engine/repository/FactoryVisuals.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <atomic>
#include <functional>

using namespace juce::gl;

namespace
{
// The targets, viewports and windows below share this size, so the second window of twoLiveOutputs
// starts at x = 1920 and needs the 3840-wide screen of the run line.
constexpr int outW = 1920, outH = 1080;

// Xlib's default handler ends the process on a protocol error. With this one installed the error
// is dropped and the run goes on.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

using glbench::GlWindow;

// Compares every built-in visual with the name. An unknown name gives a scene without layers, not
// an error.
vfx::VisualScene factoryScene (const char* name)
{
    vfx::VisualScene scene;
    for (const auto& visual : vfx::builtInVisualSources())
        if (visual.name == name)
        {
            vfx::SceneLayer layer;
            layer.id = name;
            layer.instance.isfSource = visual.source;
            scene.layers.push_back (layer);
        }
    return scene;
}

// Writes 33 x 33 x 33 = 35,937 rows that invert red and keep green and blue: r = 0 gives 1 in the
// red column, r = 32 gives 0. Each call overwrites the same temporary file.
juce::File cubeFile()
{
    constexpr int size = 33;
    const auto file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-bench.cube");
    juce::String text = "LUT_3D_SIZE 33\n";
    // A .cube file lists red fastest and blue slowest, so red has to stay the innermost loop.
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r)
                text << (1.0 - r / 32.0) << " " << g / 32.0 << " " << b / 32.0 << "\n";
    file.replaceWithText (text);
    return file;
}

// Switches on the corner pin, colour chain, table, blends and mask together. Every call also
// rewrites the table file, so callers build the calibration once, before their timed loop.
vfx::OutputCalibration fullCalibration()
{
    vfx::OutputCalibration c;
    c.cornerPin = true;
    // Four x, y pairs going round the unit square, each coordinate at most 0.05 away from its
    // corner, so the picture is skewed but still fills most of the output.
    c.corners = { 0.05f, 0.02f, 0.97f, 0.0f, 1.0f, 0.98f, 0.0f, 0.95f };
    c.brightness = 0.05f;
    c.contrast = 1.1f;
    c.gamma = 1.2f;
    c.saturation = 0.9f;
    c.blackLevel = 0.02f;
    c.temperature = 0.1f;
    c.rgbGain = { 1.0f, 0.95f, 0.9f };
    c.lutEnabled = true;
    c.lutPath = cubeFile().getFullPathName();
    c.blendLeft = c.blendRight = c.blendTop = c.blendBottom = 0.1f;
    c.polyEnabled = true;
    // Eight x, y pairs: the corners pulled in by 0.05 and the edge midpoints left on the border,
    // which makes a convex octagon.
    c.polyPoints = { 0.05f, 0.05f, 0.5f, 0.0f, 0.95f, 0.05f, 1.0f, 0.5f,
                     0.95f, 0.95f, 0.5f, 1.0f, 0.05f, 0.95f, 0.0f, 0.5f };
    return c;
}

// 0 identity, 1 full calibration, 2 full calibration during a cross-fade.
void outputFrame (benchmark::State& state)
{
    const auto mode = (int)state.range (0);
    GlWindow gl;
    std::unique_ptr<vfx::SceneRenderer> scene;
    std::unique_ptr<vfx::TransitionRenderer> transition;
    std::unique_ptr<vfx::CalibrationPass> pass;
    std::unique_ptr<juce::OpenGLFrameBuffer> picture, capture, mixed, screen;
    // Mode 0 never calls fullCalibration, so it writes no table file.
    const auto calib = mode == 0 ? vfx::OutputCalibration{} : fullCalibration();
    // Written by reference inside the lambda; the check further down relies on gl.run returning
    // only after the lambda has run.
    bool ok = false;
    gl.run (
        [&]
        {
            scene = std::make_unique<vfx::SceneRenderer> (gl.context);
            scene->initialise();
            scene->scene = factoryScene ("Plasma Beat");
            // The scene is assigned straight to the renderer's field, so the dirty flag is raised
            // by hand with it.
            scene->programsDirty = true;
            transition = std::make_unique<vfx::TransitionRenderer> (gl.context);
            pass = std::make_unique<vfx::CalibrationPass> (gl.context);
            ok = transition->initialise() && pass->initialise();
            for (auto* target : { &picture, &capture, &mixed, &screen })
            {
                *target = std::make_unique<juce::OpenGLFrameBuffer>();
                ok = ok && (*target)->initialise (gl.context, outW, outH);
            }
            // The first frame compiles and loads the table; it stays out of the figure.
            glBindFramebuffer (GL_FRAMEBUFFER, picture->getFrameBufferID());
            scene->renderScene ({}, outW, outH, 0.0, 1.0 / 60.0);
            pass->draw (picture->getTextureID(), calib, {}, outW, outH, outW, outH,
                        screen->getFrameBufferID());
            glFinish();
            // Read only after the first renderScene, so a scene that is not ready by then skips
            // the benchmark instead of giving a figure.
            ok = ok && scene->ready;
        });
    if (!ok)
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }
    // Scene time moves by 1/60 s per iteration whatever the frame really took, so iteration 60
    // draws t = 1.0 and slow machines render the same sequence of pictures.
    double time = 0.0;
    for (auto _ : state)
    {
        double millis = 0.0;
        gl.run (
            [&]
            {
                // The clock starts inside the lambda, which keeps the hand-over through gl.run out
                // of the figure.
                const auto start = juce::Time::getMillisecondCounterHiRes();
                // Bound again every frame, because the cross-fade below leaves a different target
                // bound.
                glBindFramebuffer (GL_FRAMEBUFFER, picture->getFrameBufferID());
                glViewport (0, 0, outW, outH);
                scene->renderScene ({}, outW, outH, time, 1.0 / 60.0);
                auto texture = picture->getTextureID();
                if (mode == 2)
                {
                    glBindFramebuffer (GL_FRAMEBUFFER, mixed->getFrameBufferID());
                    glViewport (0, 0, outW, outH);
                    transition->render (capture->getTextureID(), texture, 0.5f, 1);
                    // The final pass must read the mix from here on; otherwise mode 2 would pay
                    // for the fade but calibrate the plain picture.
                    texture = mixed->getTextureID();
                }
                pass->draw (texture, calib, {}, outW, outH, outW, outH, screen->getFrameBufferID());
                // OpenGL calls may return before their work is done. Waiting here puts the whole
                // frame inside the measured time.
                glFinish();
                millis = juce::Time::getMillisecondCounterHiRes() - start;
            });
        time += 1.0 / 60.0;
        // The library expects seconds, so 8 ms is passed as 0.008.
        state.SetIterationTime (millis / 1000.0);
    }
    // OpenGL objects have to be freed while their context is current, so this runs through gl.run
    // and does not wait for the destructors at the end of the function.
    gl.run (
        [&]
        {
            scene->release();
            transition->release();
            pass->release();
            scene.reset();
            picture.reset();
            capture.reset();
            mixed.reset();
            screen.reset();
        });
}
// Manual time makes the library use the value from SetIterationTime. Each argument runs the whole
// function again, with its own window and first frame.
BENCHMARK (outputFrame)->Arg (0)->Arg (1)->Arg (2)->UseManualTime()->Unit (benchmark::kMillisecond);

// The final pass alone: 0 identity (plain copy), 1 full calibration, 2 a 16 x 16 mesh.
void finalPass (benchmark::State& state)
{
    const auto mode = (int)state.range (0);
    // Mode 2 starts from the full calibration as well, so its mesh comes on top of the colour
    // chain, table, blends and mask.
    auto calib = mode == 0 ? vfx::OutputCalibration{} : fullCalibration();
    if (mode == 2)
    {
        calib.meshEnabled = true;
        // No mesh point is moved afterwards; the grid stays as setMeshSize leaves it.
        calib.setMeshSize (16, 16);
    }
    GlWindow gl;
    std::unique_ptr<vfx::CalibrationPass> pass;
    std::unique_ptr<juce::OpenGLFrameBuffer> picture, screen;
    bool ok = false;
    gl.run (
        [&]
        {
            pass = std::make_unique<vfx::CalibrationPass> (gl.context);
            picture = std::make_unique<juce::OpenGLFrameBuffer>();
            screen = std::make_unique<juce::OpenGLFrameBuffer>();
            ok = pass->initialise() && picture->initialise (gl.context, outW, outH) &&
                 screen->initialise (gl.context, outW, outH);
            // An untimed draw first, so one-time work such as loading the table stays out of the
            // loop.
            pass->draw (picture->getTextureID(), calib, {}, outW, outH, outW, outH,
                        screen->getFrameBufferID());
            glFinish();
        });
    if (!ok)
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }
    for (auto _ : state)
    {
        double millis = 0.0;
        gl.run (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                pass->draw (picture->getTextureID(), calib, {}, outW, outH, outW, outH,
                            screen->getFrameBufferID());
                glFinish();
                millis = juce::Time::getMillisecondCounterHiRes() - start;
            });
        state.SetIterationTime (millis / 1000.0);
    }
    gl.run (
        [&]
        {
            pass->release();
            picture.reset();
            screen.reset();
        });
}
BENCHMARK (finalPass)->Arg (0)->Arg (1)->Arg (2)->UseManualTime()->Unit (benchmark::kMillisecond);

// Two live views of 1920 x 1080 at 60 fps: frames each view reaches per second over three
// seconds (counted from its own frames, after the first second).
void twoLiveOutputs (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::Component>> windows;
        // Plain pointers: a JUCE parent does not own its children, so the views are deleted by
        // hand below.
        std::vector<vfx::VfxOutputView*> views;
        for (int i = 0; i < 2; ++i)
        {
            auto window = std::make_unique<juce::Component>();
            auto* view = new vfx::VfxOutputView (i);
            view->setBounds (0, 0, outW, outH);
            window->setBounds (i * outW, 0, outW, outH);
            window->addAndMakeVisible (view);
            window->addToDesktop (0);
            window->setVisible (true);
            view->setScene (factoryScene ("Plasma Beat"));
            views.push_back (view);
            windows.push_back (std::move (window));
        }
        // Windows and views only come to life while the message loop runs; this second absorbs
        // their start-up.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        std::vector<int> start;
        for (auto* view : views)
            start.push_back (view->getFrameCount());
        const auto began = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
        // Measured, since the loop can overrun its 3000 ms. 180 new frames in 3.0 s give 60 fps.
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
        for (size_t i = 0; i < views.size(); ++i)
        {
            state.counters["fps view " + std::to_string (i)] =
                (views[i]->getFrameCount() - start[i]) / seconds;
            state.counters["frame ms view " + std::to_string (i)] = views[i]->smoothedFrameMs.load();
        }
        for (size_t i = 0; i < windows.size(); ++i)
        {
            // Detach and delete each view while its window still exists; the windows go at the end
            // of the iteration.
            windows[i]->removeChildComponent (views[i]);
            delete views[i];
        }
    }
}
// One iteration, as the body waits about four seconds by design. The counters are the result, not
// the reported time.
BENCHMARK (twoLiveOutputs)->Iterations (1)->Unit (benchmark::kSecond);

struct FourDisplays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override
    {
        return { { { 0, 0, 160, 90 }, true },
                 { { 160, 0, 160, 90 }, false },
                 { { 320, 0, 160, 90 }, false },
                 { { 480, 0, 160, 90 }, false } };
    }
};

// refreshWindows with four live outputs whose windows exist: what every routing change costs
// the message thread.
void refreshFourOutputs (benchmark::State& state)
{
    // Declared before the manager, so it is destroyed after it.
    FourDisplays displays;
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelvo-bench-outputs");
    folder.createDirectory();
    vfx::VfxOutputManager manager (folder.getChildFile ("outputs.json"), displays);
    manager.setProgramScene (factoryScene ("Plasma Beat"));
    // The indices 0 to 3 match the four areas of FourDisplays.
    for (int d = 0; d < 4; ++d)
        manager.addOutput (d);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    // No messages are dispatched between calls, so only the work refreshWindows does before
    // returning is timed.
    for (auto _ : state)
        manager.refreshWindows();
    folder.deleteRecursively();
}
BENCHMARK (refreshFourOutputs)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    // Has to outlive the benchmarks: it makes this thread the message thread whose loop they run.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
