// The whole scenes page in a window on the virtual display: the program view inside it draws
// the mix of program and edit scene. With KELVO_SCREENSHOT set to a PNG path, the screen is
// captured once the mix is drawn.

#include "vfx/editors/tests/ScenesTestSupport.h"

#include "testing/GlTestContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
using kelvotest::ScenesPage;
using vfx::ScenesWorkspaceTestAccess;

// Frames the page may draw before three of them show the mix.
constexpr std::int64_t litFrameBudget = 120;
} // namespace

TEST (ScenesPageGl, TheShownPageDrawsTheMixOfProgramAndEditScene)
{
    ScenesPage p;
    auto a = p.access();
    for (const auto* name : { "Tunnel", "Welle", "Nacht" })
        p.storeScene (juce::String (name).toLowerCase(), name);
    a.storeChanged();

    // Program: the first stored scene; edit scene: two layers of other visuals.
    a.cueScene ("tunnel");
    for (int entry : { 1, 2 })
    {
        a.chooseScript (entry);
        ScenesWorkspaceTestAccess::click (a.addLayerButton());
    }
    a.sceneNameEditor().setText ("Abendszene", juce::dontSendNotification);
    a.crossfaderSlider().setValue (0.35, juce::sendNotificationSync);

    // Shared with the render thread, which may still draw a frame after a failed wait returns.
    struct Counts
    {
        std::atomic<int> frames{ 0 }, litFrames{ 0 };
    };
    const auto counts = std::make_shared<Counts>();
    a.view().onFrameRendered = [counts] (int w, int h)
    {
        const auto pixels = kelvotest::readPixels (0, 0, w, h);
        bool lit = false;
        for (size_t i = 0; i < pixels.size() && !lit; i += 97)
            lit = pixels[i].r + pixels[i].g + pixels[i].b > 30;
        counts->litFrames += lit ? 1 : 0;
        ++counts->frames;
    };
    p.page->setBounds (0, 0, 1400, 800);
    p.page->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    p.page->setVisible (true);

    // Frames as events, however slowly they come: the first ones compile the scenes' shaders.
    ASSERT_TRUE (kelvotest::waitForFrames ([counts] { return (std::int64_t)counts->frames.load(); },
                                           [counts] { return counts->litFrames.load() >= 3; },
                                           litFrameBudget));
    EXPECT_GT (a.view().getMixedFrameCount(), 0u);
    EXPECT_GT (a.view().getWidth(), 300);
    EXPECT_GT (a.view().getHeight(), 300);

    const auto shot = juce::SystemStats::getEnvironmentVariable ("KELVO_SCREENSHOT", {});
    if (shot.isNotEmpty())
    {
        juce::ChildProcess grab;
        ASSERT_TRUE (grab.start (juce::StringArray{ "import", "-window", "root", shot }));
        while (grab.isRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    kelvotest::pinMesaDriver();
    p.page->removeFromDesktop();
}
