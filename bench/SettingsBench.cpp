// The look changes of the settings window with every panel of the main window built: a colour
// burst's refresh (refreshLook), a built-in theme and a render style. Each rebuilds every panel
// and sends a look-and-feel change through the main window and the open settings window.
// Target: under 200 ms each. Needs a display: run under xvfb-run.

#include "app/AppStartup.h"
#include "app/MainComponent.h"
#include "settings/Settings.h"
#include "settings/ThemeManager.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int waitLimitMs = 60'000;

void pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
        {
            std::fprintf (stderr, "timed out\n");
            std::abort();
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

struct Program
{
    Program()
    {
        const auto home =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("kelvo-settings-bench-" + juce::String (juce::Time::currentTimeMillis()));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        auto options = appstartup::settingsFileOptions();
        options.folderName = home.getFullPathName();
        properties.setStorageParameters (options);
        properties.getUserSettings()->setValue ("deckView", 4);
        main = std::make_unique<MainComponent> (properties);
        window.setContentNonOwned (main.get(), true);
        window.setVisible (true);
        pumpUntil ([this] { return main->isLibraryReady(); });
        main->openSettingsWindow (0);
        pumpUntil ([this] { return main->getSettingsDialog() != nullptr; });
    }

    ~Program()
    {
        window.clearContentComponent();
        main.reset();
    }

    juce::ScopedJuceInitialiser_GUI init;
    juce::ApplicationProperties properties;
    juce::DocumentWindow window{ "Kelvo Pro", juce::Colours::black, 0 };
    std::unique_ptr<MainComponent> main;
};

Program& program()
{
    static Program instance;
    return instance;
}

// A colour burst ends in one refresh of the whole look.
void colourBurstRefresh (benchmark::State& state)
{
    auto& p = program();
    std::uint32_t colour = 0xff101820u;
    for (auto _ : state)
    {
        theme::set (theme::backgroundPanel, juce::Colour (colour++));
        p.main->refreshLook();
    }
    state.counters["panels built"] = p.main->getBuildCount();
}

void builtInTheme (benchmark::State& state)
{
    auto& p = program();
    int index = 0;
    for (auto _ : state)
        p.main->setThemeIndex (index++ % ThemeManager::builtInThemeCount);
}

void renderStyle (benchmark::State& state)
{
    auto& p = program();
    int style = 0;
    for (auto _ : state)
        p.main->setRenderStyle (style++ % settings::renderStyleCount);
}
} // namespace

BENCHMARK (colourBurstRefresh)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (builtInTheme)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (renderStyle)->Unit (benchmark::kMillisecond)->Iterations (20);
