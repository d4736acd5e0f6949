// The visuals the program carries (built-in, factory resource) and the templates of new visuals:
// each compiles on Mesa under the virtual display and draws a frame.
#include "settings/EmbeddedResources.h"
#include "testing/GlTestContext.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/shader/FragmentAssembly.h"
#include "vfx/engine/shader/VfxOpenGLBackend.h"

#include <gtest/gtest.h>

using kelvotest::OffscreenTarget;
using kelvotest::Rgba;
using namespace juce::gl;

namespace
{
constexpr int size = 32;

struct Visual
{
    juce::String name, source;
    bool opaque; // draws alpha 1 everywhere (no image inputs)
};

// Gathers the built-in sources, the entries of the embedded JSON list and five script templates.
// If the resource does not parse to an array, its entries are simply absent here, and the count
// check in the test is what notices.
std::vector<Visual> everyVisual()
{
    std::vector<Visual> visuals;
    for (const auto& v : vfx::builtInVisualSources())
        visuals.push_back ({ v.name, v.source, true });
    int bytes = 0;
    // The call fills in the byte count, which then bounds the UTF-8 conversion, so the data need
    // not end in a zero.
    const char* data = findEmbeddedResource ("bundled_visuals_json", bytes);
    const auto resource = juce::JSON::parse (juce::String::fromUTF8 (data, bytes));
    if (const auto* list = resource.getArray())
        for (const auto& element : *list)
            visuals.push_back ({ element["folder"].toString(), element["fs"].toString(), true });
    for (const char* type : { "generator", "glsl", "shadertoy" })
        visuals.push_back ({ juce::String ("template ") + type, vfx::scriptTemplate (type), true });
    // These two are exempt from the alpha check because no input images are supplied here.
    for (const char* type : { "effect", "transition" })
        visuals.push_back ({ juce::String ("template ") + type, vfx::scriptTemplate (type), false });
    return visuals;
}

// Only the spectrum varies between calls; levels, beat and play state stay fixed, so two draws
// differ in their audio input by the spectrum alone.
vfx::FeatureSnapshot loudFrame (float spectrum)
{
    vfx::FeatureSnapshot s;
    s.rms = s.peak = 0.7f;
    s.subBass = s.bass = s.mid = s.treble = s.onset = 0.6f;
    s.beatPulse = 0.8f;
    s.beatPhase = 0.25f;
    s.playing = true;
    s.spectrumLeft.fill (spectrum);
    s.spectrumRight.fill (spectrum);
    return s;
}

// Two frames (the second reads what persistent targets kept) into a cleared target.
std::vector<Rgba> draw (vfx::VfxOpenGLBackend& backend, OffscreenTarget& target,
                        const vfx::FeatureSnapshot& frame)
{
    // The clear sets alpha to 0, so a pixel the visual leaves untouched cannot pass for opaque.
    // The target is bound again before the second frame, which therefore does not rely on the
    // binding the first one leaves, and it is not cleared in between.
    target.bind();
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
    backend.render (frame, size, size, 1.0);
    target.bind();
    backend.render (frame, size, size, 1.5);
    return target.read();
}
} // namespace

TEST (FactoryVisualsGl, EveryVisualAndTemplateCompilesAndDraws)
{
    kelvotest::GlTestContext gl;
    ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display";
    const auto visuals = everyVisual();
    // Five of these are the templates, so at least ten must come from the built-in list and the
    // resource together.
    ASSERT_GE (visuals.size(), 4u + 6u + 5u);
    int fftReaders = 0;
    // A failing ASSERT inside the lambda leaves only the lambda: later visuals are skipped, while
    // the checks after the run can still report.
    ASSERT_TRUE (gl.run (
        [&]
        {
            for (const auto& visual : visuals)
            {
                SCOPED_TRACE (visual.name);
                // A new backend for each visual keeps one visual's passes and uniforms from
                // reaching the next.
                vfx::VfxOpenGLBackend backend (gl.getContext());
                ASSERT_TRUE (backend.initialise());
                const auto metadata = vfx::isf::parseMetadata (visual.source);
                ASSERT_TRUE (metadata.ok) << metadata.error;
                backend.setPasses (metadata.passes);
                const auto compiled = backend.compileFragment (vfx::isf::buildFragmentSource (metadata));
                EXPECT_TRUE (compiled.ok) << compiled.log;
                backend.staticUniforms = vfx::isf::buildStaticUniforms (metadata, {});

                OffscreenTarget target (gl.getContext(), size, size);
                ASSERT_TRUE (target.isValid());
                const auto quiet = draw (backend, target, loudFrame (0.0f));
                // OpenGL holds an error until it is read, so this can also report a call made
                // before the draw, such as one during compilation.
                EXPECT_EQ (glGetError(), (GLenum)GL_NO_ERROR);
                if (visual.opaque)
                    for (const auto& pixel : quiet)
                        ASSERT_EQ (pixel.a, 255);

                // A visual that reads the master spectrum shows it.
                if (visual.source.contains ("DJ_MASTER_FFT"))
                {
                    ++fftReaders;
                    // Times and sizes repeat those of the quiet draw; the spectrum goes from all 0
                    // to all 1.
                    EXPECT_NE (draw (backend, target, loudFrame (1.0f)), quiet);
                }
                backend.release();
            }
        }));
    // Without this the spectrum comparison could be skipped for the whole list and the test would
    // still pass.
    EXPECT_GE (fftReaders, 2);
}
