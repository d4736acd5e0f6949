// Visuals engine costs: the analyser's pass per 1024-sample block, the audio thread's push of
// 256 samples into the tap, and one rendered frame of a plasma visual with four mappings on the
// OpenGL context of a small window (Mesa's llvmpipe under Xvfb), at 1920 x 1080 and 960 x 540.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench/kelvo_vfx_bench

#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/render/Mapping.h"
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

const char* const plasmaBeat = R"(/*{ "DESCRIPTION": "Plasma Beat", "CATEGORIES": ["Beat"],
  "INPUTS": [ { "NAME": "scale", "TYPE": "float", "DEFAULT": 4.0, "MIN": 1.0, "MAX": 12.0 },
              { "NAME": "brightness", "TYPE": "float", "DEFAULT": 0.8, "MIN": 0.0, "MAX": 1.5 },
              { "NAME": "hue", "TYPE": "float", "DEFAULT": 0.0, "MIN": 0.0, "MAX": 1.0 },
              { "NAME": "speed", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 4.0 } ] }*/
void main()
{
    vec2 p = (isf_FragNormCoord - 0.5) * scale;
    float t = TIME * speed;
    float v = sin (p.x + t) + sin (p.y * 1.3 - t) + sin ((p.x + p.y) * 0.7 + t * 0.5)
            + sin (length (p) * 1.5 - t * 1.7);
    vec3 colour = 0.5 + 0.5 * cos (6.2831 * (hue + v * 0.25 + vec3 (0.0, 0.33, 0.67)));
    colour *= brightness * (0.6 + 0.4 * DJ_BEAT_PULSE);
    gl_FragColor = vec4 (colour, 1.0);
}
)";

// A window with an OpenGL 3.2 core context; work runs on its render thread while this thread
// turns the message loop.
struct GlWindow
{
    GlWindow()
    {
        window.setSize (64, 64);
        window.addToDesktop (0);
        window.setVisible (true);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (window);
    }
    ~GlWindow() { context.detach(); }

    void run (const std::function<void()>& work)
    {
        std::atomic<bool> done{ false };
        context.executeOnGLThread (
            [&] (juce::OpenGLContext&)
            {
                work();
                done = true;
            },
            false);
        while (!done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    juce::Component window;
    juce::OpenGLContext context;
};

std::vector<vfx::Mapping> fourMappings()
{
    const auto make = [] (int source, const char* target, float outMin, float outMax)
    {
        vfx::Mapping m;
        m.source = source;
        m.target = target;
        m.outMin = outMin;
        m.outMax = outMax;
        return m;
    };
    return { make (4, "scale", 2.0f, 10.0f), make (15, "brightness", 0.5f, 1.2f), make (9, "hue", 0.0f, 1.0f),
             make (21, "speed", 0.5f, 2.0f) };
}

void plasmaFrame (benchmark::State& state)
{
    const int width = (int)state.range (0), height = (int)state.range (1);
    GlWindow gl;
    std::unique_ptr<vfx::VfxOpenGLBackend> backend;
    std::unique_ptr<juce::OpenGLFrameBuffer> target;
    vfx::MappingEvaluator evaluator (69);
    evaluator.setMappings (fourMappings());
    const auto metadata = vfx::isf::parseMetadata (plasmaBeat);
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
    frame.bpm = 128.0f;
    double time = 0.0;
    for (auto _ : state)
    {
        double millis = 0.0;
        gl.run (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                frame.bass = (float)(0.5 + 0.5 * std::sin (time * 3.0));
                frame.beatPulse = (float)std::fmod (time * 2.0, 1.0);
                frame.spectralCentroid = 0.3f;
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
