#pragma once

// The live workspace on a real visuals engine: a root folder of its own, stand-in displays that
// lie side by side inside the Xvfb screen, an audio engine on the test device, dialogs and menus
// that the test answers, and a clock the test steps.

#include "audio/AudioEngine.h"
#include "testing/GlTestContext.h"
#include "testing/TestAudioDevice.h"
#include "testing/TestEnvironment.h"
#include "vfx/engine/VfxEngine.h"
#include "vfx/engine/output/VfxOutputManager.h"
#include "vfx/workspace/VfxLiveWorkspace.h"

#include <gtest/gtest.h>

namespace studiotest
{
constexpr int waitMs = 30000;

inline bool waitFor (const std::function<bool()>& predicate, int timeoutMs = waitMs)
{
    return kelvotest::runMessageLoopUntil (predicate, timeoutMs);
}

// Display 0 is the main one.
struct Displays : vfx::DisplayProvider
{
    std::vector<vfx::DisplayArea> areas{ { { 0, 0, 480, 270 }, true }, { { 480, 0, 320, 180 }, false } };
    std::vector<vfx::DisplayArea> displays() const override { return areas; }

    void setCount (int n)
    {
        areas.clear();
        for (int i = 0; i < n; ++i)
            areas.push_back ({ { 160 * i, 0, 160, 90 }, i == 0 });
    }
};

// Keeps every request until the test answers it.
struct Dialogs : vfx::VfxWorkspaceDialogs
{
    struct Text
    {
        TextRequest request;
        TextAnswer answer;
    };
    struct Menu
    {
        juce::PopupMenu menu;
        MenuAnswer answer;
    };
    std::vector<Text> texts;
    std::vector<Menu> menus;

    void askText (const TextRequest& request, TextAnswer answer) override
    {
        texts.push_back ({ request, std::move (answer) });
    }
    void showMenu (const juce::PopupMenu& menu, MenuAnswer answer) override
    {
        menus.push_back ({ menu, std::move (answer) });
    }

    // Item id to (text, enabled, ticked), submenus included.
    struct Item
    {
        juce::String text;
        bool enabled = false, ticked = false;
    };
    static std::map<int, Item> items (const juce::PopupMenu& menu)
    {
        std::map<int, Item> result;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID != 0)
                result[item.itemID] = { item.text, item.isEnabled, item.isTicked };
        }
        return result;
    }
};

// A visual whose picture is one flat colour.
inline juce::String flatSource (const juce::String& rgb)
{
    return "void main() {\n    gl_FragColor = vec4(" + rgb + ", 1.0);\n}\n";
}

struct Studio : ::testing::Test
{
    void SetUp() override
    {
        device = kelvotest::openTestDevice (audio.getDeviceManager(), { 2, 256, 44100.0 });
        visuals = std::make_unique<vfx::VfxEngine> (audio, root, displays);
        // Outputs without content draw an information card with text on their render threads,
        // and the framework's fonts are not safe against the message thread painting text.
        vfx::VisualScene program;
        program.id = "program";
        program.layers.emplace_back();
        program.layers.back().instance.isfSource = flatSource ("0.0, 0.0, 0.0");
        outputs().setProgramScene (program);
    }
    void TearDown() override
    {
        workspace.reset();
        visuals.reset();
        kelvotest::pinMesaDriver();
    }
    vfx::VfxLiveWorkspace& make (int width = 1500, int height = 900)
    {
        workspace = std::make_unique<vfx::VfxLiveWorkspace> (*visuals, displays, root.getChildFile ("shows"));
        workspace->dialogs = &dialogs;
        workspace->clock = [this] { return nowMs; };
        workspace->setSize (width, height);
        return *workspace;
    }
    // On the desktop, so that the previews get their OpenGL contexts and compile.
    void show()
    {
        workspace->setTopLeftPosition (0, 300);
        workspace->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        workspace->setVisible (true);
    }
    vfx::ScriptRepository& repository() { return *visuals->repository; }
    vfx::VfxOutputManager& outputs() { return *visuals->outputManager; }

    // A user visual with that source, and its id.
    juce::String addVisual (const juce::String& name, const juce::String& source,
                            const juce::StringArray& category = {})
    {
        const auto created = repository().createScript ("generator", name);
        EXPECT_TRUE (created.ok) << created.message;
        auto info = *repository().getScript (created.value);
        info.source = source;
        EXPECT_TRUE (repository().saveScript (info).ok);
        if (!category.isEmpty())
            EXPECT_TRUE (repository().setCategoryPath (created.value, category).ok);
        return created.value;
    }
    // The first built-in visual.
    vfx::ScriptInfo factoryVisual()
    {
        for (const auto& v : repository().getScripts())
            if (v.builtIn)
                return v;
        ADD_FAILURE() << "no factory visual";
        return {};
    }
    // The source a layer of the visual gets on an output, live edit included.
    juce::String sourceOnOutputs (const juce::String& id)
    {
        auto scene = vfx::VfxLiveWorkspace::makeLiveScene (id, {}, "probe", {});
        visuals->syncSceneWithRepository (scene);
        return scene.layers.empty() ? juce::String() : scene.layers.back().instance.isfSource;
    }
    // Runs ticks with the clock stepped by a tick each.
    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            nowMs += 125.0;
            workspace->timerCallback();
            kelvotest::runMessageLoopUntil ([] { return false; }, 1);
        }
    }

    AudioEngine audio{ nullptr };
    kelvotest::TestAudioDevice* device = nullptr;
    juce::File root = kelvotest::freshFolder ("studio-root");
    Displays displays;
    Dialogs dialogs;
    double nowMs = 1000.0;
    std::unique_ptr<vfx::VfxEngine> visuals;
    std::unique_ptr<vfx::VfxLiveWorkspace> workspace;
};
} // namespace studiotest
