// Visuals as the program draws them: the live master through the tap and analyser into a
// scene's mapping, rendered off screen; and every visual and template the program carries
// compiles and draws on Mesa.
#include "audio/tests/ToneTrack.h"
#include "testing/GlTestContext.h"
#include "testing/TestAudioDevice.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/render/SceneRenderer.h"
#include "vfx/engine/repository/FactoryVisuals.h"
#include "vfx/engine/shader/FragmentAssembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using kelvotest::OffscreenTarget;
using namespace juce::gl;

namespace
{
constexpr int size = 8;
// A wall-clock limit for one wait, not a length of audio, so a slow machine still gets many blocks
// through before the test gives up.
constexpr int audioTimeoutMs = 20000;

// A fatal failure in SetUp makes gtest skip the test body, so the tests below can use the context
// without checking it again.
struct LiveVisuals : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }
    kelvotest::GlTestContext gl;
};

// Renders device buffers until the analyser's newest frame satisfies the predicate.
bool renderAudioUntil (kelvotest::TestAudioDevice& device, vfx::VfxEngine& visuals,
                       const std::function<bool (const vfx::FeatureSnapshot&)>& predicate)
{
    // One snapshot is reused for each poll, so after a timeout it still holds the last features
    // seen, and the failure message can print them.
    auto frame = std::make_unique<vfx::FeatureSnapshot>();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)audioTimeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Feeds one block of the 256 samples the device was opened with. The features are polled
        // after each block, since it may take several before a frame meets the predicate.
        device.process (256);
        visuals.getFeatureSnapshot (*frame);
        if (predicate (*frame))
            return true;
        std::this_thread::yield();
    }
    // The failure is recorded here with the last values; the false result lets the caller's
    // ASSERT_TRUE end the test.
    ADD_FAILURE() << "rms " << frame->rms << ", bass " << frame->bass << ", frame " << frame->frameIndex;
    return false;
}
} // namespace

TEST_F (LiveVisuals, TheMasterDrivesAMappedLayerIntoAnOffscreenTarget)
{
    AudioEngine engine (nullptr);
    auto* device = kelvotest::openTestDevice (engine.getDeviceManager(), { 2, 256 });
    ASSERT_NE (device, nullptr);
    auto& deck = engine.getDeck (0);
    // The 90.0 falls inside the 60 to 120 Hz band that the mapping below reads.
    deck.installTrack (kelvotest::makeToneTrack (30.0, 90.0, 0.5f));
    vfx::VfxEngine visuals (engine);
    visuals.startAudioAnalysis(); // as the studio does

    vfx::SceneLayer layer;
    layer.id = "bass";
    layer.instance.isfSource = R"(/*{ "INPUTS": [ { "NAME": "level", "TYPE": "float" } ] }*/
void main() { gl_FragColor = vec4 (level, 0.0, 0.0, 1.0); }
)";
    vfx::Mapping bass;
    bass.source = 4; // bass, 60 to 120 Hz
    bass.target = "level";
    // With no smoothing, one drawn frame shows the level of its own snapshot and nothing of the
    // frame drawn before it.
    bass.attackMs = bass.releaseMs = 0.0f;
    layer.instance.mappings = { bass };

    // Declared outside the lambdas because they are built, drawn and destroyed in separate gl.run
    // calls.
    std::unique_ptr<vfx::SceneRenderer> renderer;
    std::unique_ptr<OffscreenTarget> target;
    ASSERT_TRUE (gl.run (
        [&]
        {
            renderer = std::make_unique<vfx::SceneRenderer> (gl.getContext());
            renderer->initialise();
            renderer->scene.layers = { layer };
            // The layers are assigned straight to the scene, so the flag is raised by hand to have
            // their programs built.
            renderer->programsDirty = true;
            target = std::make_unique<OffscreenTarget> (gl.getContext(), size, size);
        }));
    // Takes the newest snapshot on the test's thread, then draws one frame from it on the GL side
    // and hands back the red byte of pixel (0, 0).
    const auto redNow = [&]
    {
        auto frame = std::make_unique<vfx::FeatureSnapshot>();
        visuals.getFeatureSnapshot (*frame);
        int red = -1;
        gl.run (
            [&]
            {
                target->bind();
                renderer->renderScene (*frame, size, size, 0.0, 1.0 / 60.0);
                red = target->readAt (0, 0).r;
            });
        return red;
    };

    deck.togglePlay();
    // The two thresholds belong together: a bass above 0.8 maps to a red of at least 0.8 * 255 =
    // 204, which clears 200.
    ASSERT_TRUE (renderAudioUntil (*device, visuals, [] (const auto& f) { return f.bass > 0.8f; }));
    EXPECT_GT (redNow(), 200);

    deck.togglePlay();
    // Levels fall over several frames after the stop, hence the wait. Bass below 0.02 gives a red
    // of at most 0.02 * 255 = 5.1, under the limit of 6.
    ASSERT_TRUE (
        renderAudioUntil (*device, visuals, [] (const auto& f) { return f.rms < 0.001f && f.bass < 0.02f; }));
    EXPECT_LT (redNow(), 6);

    // GL objects have to go while their context is current, so both are destroyed here and not by
    // the unique_ptrs at the end of the test.
    gl.run (
        [&]
        {
            renderer->release();
            renderer.reset();
            target.reset();
        });
}

TEST_F (LiveVisuals, EveryCarriedVisualAndTemplateCompilesAndDraws)
{
    // Pairs of a label and a source; the label is what SCOPED_TRACE prints when a visual fails.
    std::vector<std::pair<juce::String, juce::String>> sources;
    for (const auto& visual : vfx::builtInVisualSources())
        sources.emplace_back ("built-in " + visual.name, visual.source);
    for (const char* type : { "generator", "effect", "transition", "raw", "shadertoy" })
        sources.emplace_back (juce::String ("template ") + type, vfx::scriptTemplate (type));
    const auto bundled =
        juce::JSON::parse (juce::File (KELVO_SOURCE_DIR).getChildFile ("resources/bundled_visuals.json"));
    // getArray returns null for anything but an array, so a missing or unreadable file must stop
    // the test before the loop dereferences it.
    ASSERT_TRUE (bundled.isArray());
    for (const auto& entry : *bundled.getArray())
        sources.emplace_back ("factory " + entry["folder"].toString(), entry["fs"].toString());
    // Guards against a list that came out short, with which the loop below would pass while
    // testing little.
    ASSERT_GE (sources.size(), 15u);

    // Plausible, non-zero music, so that terms scaled by audio take part in the drawing. Left and
    // right spectra differ.
    vfx::FeatureSnapshot music;
    music.bpm = 128.0f;
    music.bass = music.mid = music.treble = 0.7f;
    music.beatPulse = 0.5f;
    music.rms = music.peak = 0.4f;
    music.spectrumLeft.fill (0.5f);
    music.spectrumRight.fill (0.25f);
    // A step of 0.05 radians gives one sine period in about 126 samples.
    for (size_t i = 0; i < music.waveformLeft.size(); ++i)
        music.waveformLeft[i] = music.waveformRight[i] = (float)std::sin (0.05 * (double)i);

    ASSERT_TRUE (gl.run (
        [&]
        {
            OffscreenTarget target (gl.getContext(), size, size);
            for (const auto& [name, source] : sources)
            {
                SCOPED_TRACE (name);
                const auto metadata = vfx::isf::parseMetadata (source);
                EXPECT_TRUE (metadata.ok) << metadata.error;
                // A new backend for each source keeps programs, targets and frame counts of one
                // visual out of the next.
                vfx::VfxOpenGLBackend backend (gl.getContext());
                backend.initialise();
                backend.setPasses (metadata.passes);
                backend.staticUniforms = vfx::isf::buildStaticUniforms (metadata, {});
                const auto result = backend.compileFragment (vfx::isf::buildFragmentSource (metadata));
                EXPECT_TRUE (result.ok) << result.log;
                // GL keeps error flags until they are read. Draining them here means the check
                // after the draws reports errors of the draws alone.
                while (glGetError() != GL_NO_ERROR)
                {
                }
                // More than one frame, so a visual with a persistent target also gets to read what
                // it drew before.
                for (int f = 0; f < 3; ++f)
                {
                    target.bind();
                    backend.render (music, size, size, 1.0 + f / 60.0);
                }
                EXPECT_EQ (glGetError(), (GLenum)GL_NO_ERROR);
                backend.release();
            }
        }));
}
