// The engine with one output window on a display the test stands in: the live edit reaches the
// output view's picture, and ending it brings the stored visual back.
#include "testing/GlTestContext.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/OutputsFile.h"
#include "vfx/engine/output/VfxOutputWindow.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Limit in milliseconds for a single wait; the waits depend on frames from the render thread,
// which come at no fixed time.
constexpr int waitMs = 20000;

struct OneDisplay : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> displays() const override { return { { { 0, 0, 64, 48 }, true } }; }
};

// Carries a colour from the render thread to the test thread, hence the atomics. The value -1 lies
// outside the 0 to 255 of a pixel and means that no frame has been read yet. The three fields are
// stored one by one, so seen() relies on red being written last.
struct CentrePixel
{
    std::atomic<int> red{ -1 }, green{ -1 }, blue{ -1 };
    bool isPureRed() const { return red.load() == 255 && green.load() == 0 && blue.load() == 0; }
    bool seen() const { return red.load() >= 0; }
};
} // namespace

TEST (VfxEngineGl, TheLiveEditReachesTheOutputView)
{
    const auto root = kelvotest::freshFolder ("engine-gl");
    vfx::OutputsDocument document;
    vfx::OutputConfig output;
    output.id = "main";
    output.enabled = true;
    output.displayIndex = 0;
    document.outputs.push_back (output);
    // Written before the engine is built, because the window for "main" comes from this stored
    // file.
    ASSERT_TRUE (document.write (vfx::FileOperations::standard(), root.getChildFile ("outputs.json")));

    AudioEngine audio (nullptr);
    OneDisplay display;
    {
        vfx::VfxEngine visuals (audio, root, display);
        auto* window = visuals.outputManager->getWindow ("main");
        ASSERT_NE (window, nullptr);
        auto& view = window->getView();

        const auto scripts = visuals.repository->getScripts();
        ASSERT_FALSE (scripts.empty());
        const auto& stored = scripts.front();
        vfx::VisualScene scene;
        scene.id = "program";
        scene.layers.emplace_back();
        scene.layers.back().instance.scriptId = stored.id;
        scene.layers.back().instance.isfSource = stored.source;

        // Installed on the render thread itself, so no frame reads the callback while it changes.
        auto centre = std::make_shared<CentrePixel>();
        std::atomic<bool> installed{ false };
        // The false lets the call return before the lambda has run, so the wait on installed below
        // is what ensures the callback is in place before a scene is shown.
        view.getOpenGLContext().executeOnGLThread (
            [&view, centre, &installed] (juce::OpenGLContext&)
            {
                view.afterFrame = [centre] (int w, int h)
                {
                    const auto pixel = kelvotest::readPixel (w / 2, h / 2);
                    centre->green = pixel.g;
                    centre->blue = pixel.b;
                    // Red goes last: once seen() finds it at 0 or above, green and blue are set
                    // too.
                    centre->red = pixel.r;
                };
                installed = true;
            },
            false);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return installed.load(); }, waitMs));

        visuals.outputManager->setProgramScene (scene);
        ASSERT_TRUE (kelvotest::runMessageLoopUntil ([&] { return centre->seen(); }, waitMs));
        // Without this check, a stored visual that is red itself would end the wait after
        // setLiveEdit with no edit applied.
        ASSERT_FALSE (centre->isPureRed()) << "the stored visual should not already be pure red";

        int changes = 0;
        visuals.onChange = [&] { ++changes; };
        visuals.setLiveEdit (stored.id, "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }", {}, {});
        // Read straight after the call, without running the message loop, so onChange has to fire
        // inside setLiveEdit.
        EXPECT_EQ (changes, 1);
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return centre->isPureRed(); }, waitMs));

        visuals.clearLiveEdit();
        EXPECT_TRUE (kelvotest::runMessageLoopUntil ([&] { return !centre->isPureRed(); }, waitMs));
        EXPECT_EQ (changes, 2);
    }
    kelvotest::pinMesaDriver();
}
