// The scene renderer on Mesa under the virtual display: which layers are drawn, how they are
// composited, and when layer programs are compiled.
#include "testing/GlTestContext.h"
#include "vfx/engine/render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <functional>

using kelvotest::OffscreenTarget;
using kelvotest::Rgba;
using vfx::SceneLayer;

namespace
{
// The test shaders fill the whole area with one colour, so a tiny target and a single pixel are
// enough to judge a frame.
constexpr int size = 8;
constexpr double frame60 = 1.0 / 60.0;

// A visual of one colour, given by its "tint" parameter.
const char* const tinted =
    R"(/*{ "INPUTS": [ { "NAME": "tint", "TYPE": "color", "DEFAULT": [1, 1, 1, 1] } ] }*/
void main() { gl_FragColor = tint; }
)";

// Red follows the "level" parameter (a mapping target); green shows TIME.
const char* const levelAndTime = R"(/*{ "INPUTS": [ { "NAME": "level", "TYPE": "float", "DEFAULT": 0.0 } ] }*/
void main() { gl_FragColor = vec4 (level, TIME, 0.0, 1.0); }
)";

// The var takes shared ownership of the new object through its reference count, so nothing has to
// delete it.
juce::var colour (float r, float g, float b, float a = 1.0f)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("tint", juce::Array<juce::var>{ r, g, b, a });
    return juce::var (o);
}

// Defaults to a fully opaque layer in normal blending, so a test names only what it changes. The
// id matters as well, because the renderer keeps its programs by layer id.
SceneLayer layer (const juce::String& id, const juce::var& params, int blend = 0, float opacity = 1.0f)
{
    SceneLayer l;
    l.id = id;
    l.instance.isfSource = tinted;
    l.instance.params = params;
    l.blend = blend;
    l.opacity = opacity;
    return l;
}

// Each test gets its own fixture and so its own GL context. The helpers issue GL calls and
// therefore have to run inside gl.run, where the context is current.
struct SceneRendering : ::testing::Test
{
    // A fatal failure in SetUp keeps the test body from running, so the tests need not check the
    // context again.
    void SetUp() override { ASSERT_TRUE (gl.isReady()) << "no OpenGL 3.2 context on this display"; }

    // Hands the renderer a scene as an owner does, renders one frame into the target and reads
    // its lower left pixel.
    static Rgba show (vfx::SceneRenderer& renderer, OffscreenTarget& target, const vfx::VisualScene& scene,
                      const vfx::FeatureSnapshot& snapshot = {}, double time = 0.0)
    {
        // Copies the whole scene and so overwrites any edit made directly on renderer.scene; a
        // test of such an edit must call frame instead.
        renderer.scene = scene;
        // Asks the next frame to bring the programs in line with the layers. Without it a new or
        // changed shader text would not be picked up.
        renderer.programsDirty = true;
        return frame (renderer, target, snapshot, time);
    }

    // Renders without asking for a program sync, which shows what the renderer reads anew at every
    // frame.
    static Rgba frame (vfx::SceneRenderer& renderer, OffscreenTarget& target,
                       const vfx::FeatureSnapshot& snapshot = {}, double time = 0.0)
    {
        // The renderer is told only a size, so the target has to be bound first for the picture to
        // land in it.
        target.bind();
        renderer.renderScene (snapshot, target.getWidth(), target.getHeight(), time, frame60);
        return target.readAt (0, 0);
    }

    // Paints a known colour beforehand, so that a frame that drew black can be told from one that
    // drew nothing.
    static void fill (OffscreenTarget& target, float r, float g, float b)
    {
        using namespace juce::gl;
        target.bind();
        glClearColor (r, g, b, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    }

    kelvotest::GlTestContext gl;
};

// The tolerance of 2 takes up rounding: half of 255 is 127.5 and may come back as 127 or 128.
void expectNear (const Rgba& pixel, int r, int g, int b, int a = 255)
{
    EXPECT_NEAR (pixel.r, r, 2);
    EXPECT_NEAR (pixel.g, g, 2);
    EXPECT_NEAR (pixel.b, b, 2);
    EXPECT_NEAR (pixel.a, a, 2);
}
} // namespace

TEST_F (SceneRendering, LayersAreDrawnBySoloMuteAndVisibleAndBlendedBottomToTop)
{
    // Three building blocks: an opaque bottom, a normal layer at half opacity and a layer in mode
    // 1, which adds.
    const auto red = layer ("red", colour (1.0f, 0.0f, 0.0f));
    const auto halfGreen = layer ("green", colour (0.0f, 1.0f, 0.0f), 0, 0.5f);
    const auto addBlue = layer ("blue", colour (0.0f, 0.0f, 1.0f), 1);
    // Takes the layer by value, so the shared red, halfGreen and addBlue stay as they are for the
    // other cases.
    const auto with = [] (SceneLayer l, const std::function<void (SceneLayer&)>& change)
    {
        change (l);
        return l;
    };
    struct Case
    {
        const char* name;
        std::vector<SceneLayer> layers;
        Rgba expected;
        // How many layers take part in the frame, which decides how many render targets it needs.
        int drawnLayers;
    };
    // Half green over red gives 0.5 * 255 = 127.5 in both channels, hence 128. With the red muted,
    // the same half green lies over black and gives 0, 128, 0. Once a layer is soloed only soloed
    // layers remain, but mute and hidden still win over solo, which can leave the frame black. A
    // layer at opacity 0 changes no pixel yet still counts as drawn.
    const Case cases[] = {
        { "no layers", {}, { 0, 0, 0, 255 }, 0 },
        { "half green over red", { red, halfGreen }, { 128, 128, 0, 255 }, 2 },
        { "blue added", { red, addBlue }, { 255, 0, 255, 255 }, 2 },
        { "bottom muted", { with (red, [] (auto& l) { l.mute = true; }), halfGreen }, { 0, 128, 0, 255 }, 1 },
        { "top hidden",
          { red, with (halfGreen, [] (auto& l) { l.visible = false; }) },
          { 255, 0, 0, 255 },
          1 },
        { "everything muted or hidden",
          { with (red, [] (auto& l) { l.mute = true; }),
            with (halfGreen, [] (auto& l) { l.visible = false; }) },
          { 0, 0, 0, 255 },
          0 },
        { "top soloed",
          { red, with (halfGreen, [] (auto& l) { l.solo = true; }), addBlue },
          { 0, 128, 0, 255 },
          1 },
        { "two soloed",
          { with (red, [] (auto& l) { l.solo = true; }), halfGreen,
            with (addBlue, [] (auto& l) { l.solo = true; }) },
          { 255, 0, 255, 255 },
          2 },
        { "the soloed layer muted",
          { red, with (halfGreen, [] (auto& l) { l.solo = l.mute = true; }) },
          { 0, 0, 0, 255 },
          0 },
        { "a hidden soloed layer still silences the others",
          { red, with (halfGreen, [] (auto& l) { l.solo = true, l.visible = false; }) },
          { 0, 0, 0, 255 },
          0 },
        { "opacity zero",
          { red, with (halfGreen, [] (auto& l) { l.opacity = 0.0f; }) },
          { 255, 0, 0, 255 },
          2 },
        { "blend out of range is normal",
          { red, with (halfGreen, [] (auto& l) { l.blend = 42; }) },
          { 128, 128, 0, 255 },
          2 },
    };
    // An ASSERT inside the lambda leaves only the lambda, not the test function.
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::SceneRenderer renderer (gl.getContext());
            OffscreenTarget target (gl.getContext(), size, size);
            ASSERT_TRUE (target.isValid());

            // Not ready: nothing is drawn, not even black.
            SCOPED_TRACE ("not ready");
            // Blue must survive the call, since the renderer has been given a scene but is not yet
            // initialised.
            fill (target, 0.0f, 0.0f, 1.0f);
            expectNear (show (renderer, target, { "s", "Szene", { red } }), 0, 0, 255);
            renderer.initialise();
            ASSERT_TRUE (renderer.ready);

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                // Refilled for each case, so an expected black must come from this very frame.
                fill (target, 0.0f, 0.0f, 1.0f);
                vfx::VisualScene scene;
                scene.layers = c.layers;
                expectNear (show (renderer, target, scene), c.expected.r, c.expected.g, c.expected.b,
                            c.expected.a);
                // A frame takes n + 2 targets of the output size.
                const int used = c.drawnLayers == 0 ? 0 : c.drawnLayers + 2;
                // Two drawn layers need 4 targets. The check is a lower bound because the pool may
                // still hold idle targets from earlier cases.
                EXPECT_GE (renderer.getPool().countOfSize (size, size), used);
            }

            // Width and height 0 draw at one pixel.
            SCOPED_TRACE ("zero size");
            fill (target, 0.0f, 0.0f, 1.0f);
            renderer.scene.layers = { red };
            renderer.programsDirty = true;
            // Calls renderScene directly, because frame would pass the real size of the target;
            // the bind is therefore done by hand.
            target.bind();
            renderer.renderScene ({}, 0, 0, 0.0, frame60);
            expectNear (target.readAt (0, 0), 255, 0, 0);
            expectNear (target.readAt (1, 0), 0, 0, 0); // cleared, not drawn
            // One drawn layer needs 1 + 2 targets. The count is exact because no earlier frame
            // used this size.
            EXPECT_EQ (renderer.getPool().countOfSize (1, 1), 3);

            // An emptied scene lets its targets go after the pool's idle limit.
            renderer.scene.layers.clear();
            // Runs maxIdleFrames + 1 frames, one more than the limit. The empty scene takes no
            // targets itself, so nothing renews their use.
            for (int f = 0; f <= vfx::FramebufferPool::maxIdleFrames; ++f)
                frame (renderer, target);
            EXPECT_EQ (renderer.getPool().size(), 0);

            // Has to happen inside gl.run, while the context that owns the GL objects is current.
            renderer.release();
            EXPECT_FALSE (renderer.ready);
            EXPECT_TRUE (renderer.programs.empty());
        }));
}

TEST_F (SceneRendering, OnlyANewShaderTextIsCompiled)
{
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::SceneRenderer renderer (gl.getContext());
            renderer.initialise();
            OffscreenTarget target (gl.getContext(), size, size);

            vfx::VisualScene scene;
            scene.layers = { layer ("a", colour (1.0f, 0.0f, 0.0f)),
                             layer ("b", colour (0.0f, 1.0f, 0.0f), 1) };
            // Green is added to red, which gives 255, 255, 0. Each layer has its own id and so
            // costs one compile, even though the text is the same.
            expectNear (show (renderer, target, scene), 255, 255, 0);
            EXPECT_EQ (renderer.getCompileCount(), 2);

            // Parameters, mappings, blend and opacity: no compile.
            scene.layers[0].instance.params = colour (0.0f, 0.0f, 1.0f);
            vfx::Mapping mapping;
            mapping.source = 4;
            // Names an input the shader does not have; the mapping must neither disturb the
            // picture nor cause a compile.
            mapping.target = "unused";
            scene.layers[1].instance.mappings = { mapping };
            scene.layers[1].opacity = 0.5f;
            // The first layer is now blue and green is added at half strength: 0, 127.5, 255.
            expectNear (show (renderer, target, scene), 0, 128, 255);
            EXPECT_EQ (renderer.getCompileCount(), 2);

            // Blend, opacity and the switches are read at every frame, without a sync.
            renderer.scene.layers[1].mute = true;
            // Must be frame and not show, which would copy the old scene over the mute set just
            // above.
            expectNear (frame (renderer, target), 0, 0, 255);
            EXPECT_EQ (renderer.getCompileCount(), 2);

            // A changed text compiles once.
            scene.layers[1].instance.isfSource = juce::String (tinted) + "// changed\n";
            show (renderer, target, scene);
            show (renderer, target, scene);
            EXPECT_EQ (renderer.getCompileCount(), 3);

            // A removed layer loses its program; back under the same id it compiles anew.
            const auto removed = scene.layers[1];
            scene.layers.pop_back();
            show (renderer, target, scene);
            EXPECT_EQ (renderer.programs.count ("b"), 0u);
            scene.layers.push_back (removed);
            show (renderer, target, scene);
            // The text was compiled before under this id, but removing the layer dropped its
            // program, so the count rises from 3 to 4.
            EXPECT_EQ (renderer.getCompileCount(), 4);

            // Layers sharing an id share a program: the later one's parameters win.
            scene.layers = { layer ("same", colour (1.0f, 0.0f, 0.0f)),
                             layer ("same", colour (0.0f, 1.0f, 0.0f)) };
            expectNear (show (renderer, target, scene), 0, 255, 0);
            EXPECT_EQ (renderer.programs.size(), 1u);
            // Both layers come under a new id with the same text, so together they cost one
            // compile: 4 + 1.
            EXPECT_EQ (renderer.getCompileCount(), 5);
            renderer.release();
        }));
}

TEST_F (SceneRendering, ALayerThatNeverCompiledIsBlackAndABrokenEditKeepsTheOldProgram)
{
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::SceneRenderer renderer (gl.getContext());
            renderer.initialise();
            OffscreenTarget target (gl.getContext(), size, size);

            // The name nope is declared nowhere, so this shader cannot compile, and under this id
            // there is no earlier program to fall back on.
            auto broken = layer ("broken", {});
            broken.instance.isfSource = "void main() { gl_FragColor = nope; }";
            vfx::VisualScene scene;
            scene.layers = { layer ("red", colour (1.0f, 0.0f, 0.0f)), broken };
            // The failed layer is not skipped but drawn as opaque black, which hides the red below
            // it.
            expectNear (show (renderer, target, scene), 0, 0, 0);
            scene.layers[1].opacity = 0.5f;
            // At half opacity the black lets half of the red through: 0.5 * 255 = 127.5.
            expectNear (show (renderer, target, scene), 128, 0, 0);
            // One compile for the red layer and one for the failed attempt, which counts as well.
            // The second show asked for a sync but did not try the same text again.
            EXPECT_EQ (renderer.getCompileCount(), 2) << "the failed text is not compiled again";

            // A working layer whose edit fails keeps drawing its last program.
            scene.layers = { layer ("red", colour (1.0f, 0.0f, 0.0f)) };
            // The same id as the working red layer, now with a syntax error appended, so the sync
            // has an older program to keep.
            scene.layers[0].instance.isfSource = juce::String (tinted) + "float broken = ;\n";
            expectNear (show (renderer, target, scene), 255, 0, 0);
            renderer.release();
        }));
}

TEST_F (SceneRendering, MappingsAndTimeReachTheLayerEveryFrame)
{
    ASSERT_TRUE (gl.run (
        [&]
        {
            vfx::SceneRenderer renderer (gl.getContext());
            renderer.initialise();
            OffscreenTarget target (gl.getContext(), size, size);

            SceneLayer l;
            l.id = "level";
            l.instance.isfSource = levelAndTime;
            vfx::Mapping bass;
            bass.source = 4; // bass
            bass.target = "level";
            // No smoothing, so the parameter follows the snapshot within a single frame and the
            // expected values are exact.
            bass.attackMs = bass.releaseMs = 0.0f;
            l.instance.mappings = { bass };
            vfx::VisualScene scene;
            scene.layers = { l };

            vfx::FeatureSnapshot snapshot;
            snapshot.bass = 0.6f;
            // Red is 0.6 * 255 = 153 and green is 0.25 * 255 = 63.75, so 64.
            expectNear (show (renderer, target, scene, snapshot, 0.25), 153, 64, 0);
            snapshot.bass = 0.2f;
            // No sync this time: the new bass and time alone change the picture, to 0.2 * 255 = 51
            // and 0.5 * 255 = 127.5.
            expectNear (frame (renderer, target, snapshot, 0.5), 51, 128, 0);
            renderer.release();
        }));
}
