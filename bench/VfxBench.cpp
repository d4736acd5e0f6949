// Visuals engine costs: the analyser's pass per 1024-sample block, the audio thread's push of
// 256 samples into the tap, one rendered frame of the built-in "Plasma Beat" with four mappings
// at 1920 x 1080 and 960 x 540, and one scene frame of 1 and 4 built-in layers at 1920 x 1080,
// on the OpenGL context of a small window (Mesa's llvmpipe under Xvfb).
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_vfx_bench

#include "bench/GlBenchWindow.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/render/Mapping.h"
#include "vfx/engine/render/SceneRenderer.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <functional>

using namespace juce::gl;

namespace
{
constexpr int analyserBlock = vfx::VfxAudioAnalyzer::blockSize;
constexpr int pushSamples = 256;
constexpr double sampleRate = 44100.0;

// Xlib's default handler ends the process on the first harmless error (Xvfb has no window
// manager, so some atoms the framework asks about do not exist).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

std::vector<float> tone (int n, double frequency, int offset = 0)
{
    std::vector<float> v ((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = (float)(0.4 * std::sin (juce::MathConstants<double>::twoPi * frequency * (i + offset) /
                                               sampleRate));
    return v;
}

void analyserPass (benchmark::State& state)
{
    AudioEngine engine (nullptr);
    vfx::VfxAudioTap tap;
    vfx::VfxAudioAnalyzer analyzer (engine, &tap);
    const auto left = tone (analyserBlock, 110.0), right = tone (analyserBlock, 2500.0);
    for (auto _ : state)
    {
        tap.push (left.data(), right.data(), analyserBlock);
        analyzer.runPass();
    }
    // A block is 23.2 ms of audio at 44.1 kHz: the share of a core is this time over that.
    state.counters["audio ms per block"] = analyserBlock * 1000.0 / sampleRate;
}
BENCHMARK (analyserPass)->Unit (benchmark::kMicrosecond);

void tapPush (benchmark::State& state)
{
    vfx::VfxAudioTap tap;
    const auto left = tone (pushSamples, 110.0), right = tone (pushSamples, 220.0);
    std::vector<float> drainL ((size_t)vfx::VfxAudioTap::ringFrames), drainR (drainL.size());
    int pushed = 0;
    for (auto _ : state)
    {
        tap.push (left.data(), right.data(), pushSamples);
        // The consumer's part stays out of the figure.
        if (++pushed == 64)
        {
            state.PauseTiming();
            tap.read (drainL.data(), drainR.data(), (int)drainL.size());
            pushed = 0;
            state.ResumeTiming();
        }
    }
    if (tap.getOverflowCount() != 0)
        state.SkipWithError ("the tap overflowed");
}
BENCHMARK (tapPush)->Unit (benchmark::kNanosecond);

const vfx::BuiltInVisual& builtIn (const char* name)
{
    for (const auto& visual : vfx::builtInVisualSources())
        if (visual.name == name)
            return visual;
    return vfx::builtInVisualSources().front();
}

vfx::Mapping mappingOf (int source, const juce::String& target, float outMin, float outMax, int mode = 0)
{
    vfx::Mapping m;
    m.source = source;
    m.target = target;
    m.outMin = outMin;
    m.outMax = outMax;
    m.mode = mode;
    return m;
}

// The music the frames see: a moving bass, a beat and a spectrum.
void animate (vfx::FeatureSnapshot& frame, double time)
{
    frame.bpm = 128.0f;
    frame.bass = (float)(0.5 + 0.5 * std::sin (time * 3.0));
    frame.mid = (float)(0.5 + 0.5 * std::sin (time * 1.7));
    frame.beatPulse = (float)std::fmod (time * 2.0, 1.0);
    frame.beatPhase = frame.beatPulse;
    frame.rms = 0.3f;
    frame.spectralCentroid = 0.3f;
    frame.spectrumLeft.fill (frame.bass * 0.5f);
    frame.spectrumRight.fill (frame.mid * 0.5f);
}

using glbench::GlWindow;

// "Plasma Beat" has one input; four mappings drive it, replacing, adding and multiplying.
std::vector<vfx::Mapping> fourMappings()
{
    return { mappingOf (4, "scale", 3.0f, 12.0f), mappingOf (6, "scale", 0.0f, 2.0f, 1),
             mappingOf (21, "scale", 0.8f, 1.2f, 2), mappingOf (15, "scale", 0.0f, 1.0f, 1) };
}

void plasmaFrame (benchmark::State& state)
{
    const int width = (int)state.range (0), height = (int)state.range (1);
    GlWindow gl;
    std::unique_ptr<vfx::VfxOpenGLBackend> backend;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    vfx::MappingEvaluator evaluator (69);
    evaluator.setMappings (fourMappings());
    const auto metadata = vfx::isf::parseMetadata (builtIn ("Plasma Beat").source);
    const auto base = vfx::isf::buildStaticUniforms (metadata, {});
    bool ok = false;
    gl.run (
        [&]
        {
            backend = std::make_unique<vfx::VfxOpenGLBackend> (gl.context);
            backend->initialise();
            backend->setPasses (metadata.passes);
            ok = backend->compileFragment (vfx::isf::buildFragmentSource (metadata)).ok;
            target = std::make_unique<juce::OpenGLFrameBuffer>();
            ok = ok && target->initialise (gl.context, width, height);
        });
    if (!ok)
    {
        state.SkipWithError ("no OpenGL context or the visual did not compile");
        return;
    }

    vfx::FeatureSnapshot frame;
    double time = 0.0;
    for (auto _ : state)
    {
        double millis = 0.0;
        gl.run (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                animate (frame, time);
                backend->staticUniforms = evaluator.evaluate (base, frame, 1.0 / 60.0);
                glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
                backend->render (frame, width, height, time);
                glFinish();
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                millis = juce::Time::getMillisecondCounterHiRes() - start;
            });
        time += 1.0 / 60.0;
        state.SetIterationTime (millis / 1000.0);
    }
    gl.run (
        [&]
        {
            backend->release();
            backend.reset();
            target.reset();
        });
}
BENCHMARK (plasmaFrame)
    ->Args ({ 1920, 1080 })
    ->Args ({ 960, 540 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// A scene of 1 or 4 built-in visuals (one of them multi-pass), each with two mappings, blended
// at 1920 x 1080.
void sceneFrame (benchmark::State& state)
{
    constexpr int width = 1920, height = 1080;
    const int layers = (int)state.range (0);
    struct LayerSetup
    {
        const char* visual;
        const char* input;
        float outMin, outMax;
    };
    const LayerSetup setups[] = { { "Plasma Beat", "scale", 3.0f, 12.0f },
                                  { "Bass Pulse", "intensity", 0.5f, 1.5f },
                                  { "Audio Spectrum", "hueShift", 0.0f, 1.0f },
                                  { "Feedback Trails", "decay", 0.85f, 0.97f } };
    vfx::VisualScene scene;
    for (int i = 0; i < layers; ++i)
    {
        const auto& setup = setups[i];
        vfx::SceneLayer layer;
        layer.id = juce::String (i);
        layer.instance.isfSource = builtIn (setup.visual).source;
        layer.instance.mappings = { mappingOf (4, setup.input, setup.outMin, setup.outMax),
                                    mappingOf (21, setup.input, 0.9f, 1.1f, 2) };
        layer.blend = i == 0 ? 0 : 3;
        layer.opacity = 0.8f;
        scene.layers.push_back (layer);
    }

    GlWindow gl;
    std::unique_ptr<vfx::SceneRenderer> renderer;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    bool ok = false;
    gl.run (
        [&]
        {
            renderer = std::make_unique<vfx::SceneRenderer> (gl.context);
            renderer->initialise();
            renderer->scene = scene;
            renderer->programsDirty = true;
            target = std::make_unique<juce::OpenGLFrameBuffer>();
            ok = renderer->ready && target->initialise (gl.context, width, height);
            // The first frame compiles the layers; it stays out of the figure.
            if (ok)
            {
                glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
                renderer->renderScene ({}, width, height, 0.0, 1.0 / 60.0);
                glFinish();
            }
        });
    if (!ok)
    {
        state.SkipWithError ("no OpenGL context");
        return;
    }

    vfx::FeatureSnapshot frame;
    double time = 0.0;
    for (auto _ : state)
    {
        double millis = 0.0;
        gl.run (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                animate (frame, time);
                glBindFramebuffer (GL_FRAMEBUFFER, target->getFrameBufferID());
                renderer->renderScene (frame, width, height, time, 1.0 / 60.0);
                glFinish();
                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                millis = juce::Time::getMillisecondCounterHiRes() - start;
            });
        time += 1.0 / 60.0;
        state.SetIterationTime (millis / 1000.0);
    }
    gl.run (
        [&]
        {
            renderer->release();
            renderer.reset();
            target.reset();
        });
}
BENCHMARK (sceneFrame)->Arg (1)->Arg (4)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

// The framework runs for the whole program, started and ended on this thread, which is the
// message thread the OpenGL benchmark needs.
int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
