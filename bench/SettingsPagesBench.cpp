// The settings window's row pages with the real main component and its installed hooks: opening
// the whole window, switching pages, choosing another deck on the jogwheel page (every per-deck
// row re-pointed), a profile copy, a ring text keystroke and a waveform slider's drag step. Each
// step that changes a value runs the hook the main component installed (save and repaint) and
// then paints what that hook asked to repaint. Targets: opening under 300 ms, each other step
// under 16 ms. Needs a display: run under xvfb-run.

#include "app/AppStartup.h"
#include "app/MainComponent.h"
#include "settings/JogOptions.h"
#include "settings/Settings.h"
#include "settings/WaveProfile.h"
#include "ui/deck/DeckPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/waveform/ParallelWaveformStrip.h"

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

// What a repaint costs: the component painted as the next frame would paint it.
void paintNow (juce::Component* c)
{
    if (c == nullptr || c->getWidth() <= 0 || c->getHeight() <= 0)
        return;
    juce::Image image (juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
    juce::Graphics g (image);
    c->paintEntireComponent (g, false);
}

struct Program
{
    Program()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("kelvo-settings-pages-bench-" +
                                             juce::String (juce::Time::currentTimeMillis()));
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
    }

    ~Program()
    {
        main->closeSettingsWindow();
        window.clearContentComponent();
        main.reset();
    }

    SettingsPanel& openPanel (int page)
    {
        main->openSettingsWindow (page);
        pumpUntil ([this]
                   { return main->getSettingsPanel() != nullptr && main->getSettingsDialog()->isShowing(); });
        return *main->getSettingsPanel();
    }

    void paintDecks()
    {
        for (int d = 0; d < MainComponent::numDecks; ++d)
            paintNow (main->getDeckPanel (d));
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

// From the call to the first painted frame of the dialog.
void openWholeWindow (benchmark::State& state)
{
    auto& p = program();
    for (auto _ : state)
    {
        auto& panel = p.openPanel (SettingsPanel::themesPage);
        paintNow (p.main->getSettingsDialog());
        state.counters["rows"] = (double)panel.getRows().size();
    }
    p.main->closeSettingsWindow();
}

void switchPage (benchmark::State& state)
{
    auto& p = program();
    auto& panel = p.openPanel (SettingsPanel::themesPage);
    const int pages[]{ SettingsPanel::deckLayoutPage, SettingsPanel::waveformBeatPage,
                       SettingsPanel::meterPage,      SettingsPanel::jogwheelPage,
                       SettingsPanel::ringTextPage,   SettingsPanel::behaviourPage,
                       SettingsPanel::themesPage };
    size_t i = 0;
    for (auto _ : state)
    {
        panel.showPage (pages[i++ % std::size (pages)]);
        paintNow (&panel);
    }
    p.main->closeSettingsWindow();
}

void changeDeck (benchmark::State& state)
{
    auto& p = program();
    auto& panel = p.openPanel (SettingsPanel::jogwheelPage);
    int deck = 0;
    for (auto _ : state)
    {
        deck = (deck + 1) % settings::deckCount;
        panel.jogHeaderClicked (deck);
        paintNow (&panel);
    }
    state.counters["rebinds"] = panel.getJogRebinderCount();
    p.main->closeSettingsWindow();
}

void copyProfile (benchmark::State& state)
{
    auto& p = program();
    auto& panel = p.openPanel (SettingsPanel::jogwheelPage);
    panel.jogHeaderClicked (2);
    int from = 0;
    for (auto _ : state)
    {
        panel.copyJogProfile (from++ % settings::deckCount, 2, true);
        paintNow (&panel);
        p.paintDecks();
    }
    p.main->closeSettingsWindow();
}

// One typed character: the editor's change message, the ring text hook's save and the decks.
void ringTextKeystroke (benchmark::State& state)
{
    auto& p = program();
    auto& panel = p.openPanel (SettingsPanel::ringTextPage);
    SettingsPanel::TextRow* text = nullptr;
    for (auto& entry : panel.getRows())
        if (entry.page == SettingsPanel::ringTextPage && text == nullptr)
            text = dynamic_cast<SettingsPanel::TextRow*> (entry.component);
    auto& row = *text;
    settings::jogRingText (0).enabled.store (true);
    panel.updateRowStates();
    row.editor.setText ({}, false);
    for (auto _ : state)
    {
        const int before = settings::jogRingTextRevision.load();
        if (row.editor.getTotalNumChars() > 200)
            row.editor.setText ({}, false);
        row.editor.insertTextAtCaret ("x");
        pumpUntil ([before] { return settings::jogRingTextRevision.load() != before; });
        paintNow (&row);
        p.paintDecks();
    }
    p.main->closeSettingsWindow();
}

// One drag step of a waveform style slider: the profile's hook saves the profile and repaints the
// strip and the decks (the mini profile also empties the library's stripe cache).
void waveformDragStep (benchmark::State& state)
{
    auto& p = program();
    const int page = (int)state.range (0);
    auto& panel = p.openPanel (page);
    SettingsPanel::SliderRow* slider = nullptr;
    for (auto& entry : panel.getRows())
        if (entry.page == page)
            if (auto* row = dynamic_cast<SettingsPanel::SliderRow*> (entry.component);
                row != nullptr && slider == nullptr)
                slider = row;
    if (slider == nullptr)
    {
        state.SkipWithError ("no slider on the page");
        return;
    }
    auto& s = slider->slider;
    const double lo = s.getMinimum(), hi = s.getMaximum();
    int step = 0;
    for (auto _ : state)
    {
        s.setValue (lo + (hi - lo) * (step++ % 20) / 20.0, juce::sendNotificationSync);
        paintNow (&panel);
        paintNow (p.main->getWaveformStrip());
        p.paintDecks();
        if (page == SettingsPanel::waveformMiniPage)
            paintNow (p.main->getLibraryPanel());
    }
    state.SetLabel (slider->caption.toStdString());
    p.main->closeSettingsWindow();
}
} // namespace

BENCHMARK (openWholeWindow)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (switchPage)->Unit (benchmark::kMillisecond)->Iterations (70);
BENCHMARK (changeDeck)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (copyProfile)->Unit (benchmark::kMillisecond)->Iterations (40);
BENCHMARK (ringTextKeystroke)->Unit (benchmark::kMillisecond)->Iterations (100);
BENCHMARK (waveformDragStep)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (60)
    ->Arg (SettingsPanel::waveformBeatPage)
    ->Arg (SettingsPanel::waveformDecksPage)
    ->Arg (SettingsPanel::waveformOverviewPage)
    ->Arg (SettingsPanel::waveformMiniPage);
