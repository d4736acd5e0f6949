// Opening the settings window with the licence file of a real build beside the program (some
// 300 KB): building the window's panel with every page, showing the licence page, and how long
// until its texts are there. For comparison, what loading that file into a text box costs, as the
// page did when it was built. Target: opening and showing the page under 100 ms each, no
// message-thread task on the way longer than 16 ms. Needs a display: run under xvfb-run.

#include "ui/settings/SettingsPanel.h"
#include "ui/settings/SettingsRows.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d ignored\n", (int)event->error_code);
    return 0;
}
const bool xErrorsReported = [] { return XSetErrorHandler (reportXError), true; }();

constexpr int waitLimitMs = 60'000;
constexpr int licenceLines = 5600; // about 310 KB, the size of a release build's file
constexpr int windowWidth = 1100, windowHeight = 820;

// The licence file beside the bench program, where the page looks for it: the one the build
// writes there as it does beside the program, else a stand-in of its size for the run.
struct Licences
{
    juce::File file = SettingsPanel::AboutPanel::licenceFile();
    juce::String text;
    bool standIn = !file.existsAsFile();
    Licences()
    {
        if (!standIn)
        {
            text = file.loadFileAsString();
            return;
        }
        for (int i = 0; i < licenceLines; ++i)
            text << "Files: debian/* and the library's source " << i
                 << "; Copyright and licence terms as the package states them.\n";
        file.replaceWithText (text, false, false, "\n");
    }
    ~Licences()
    {
        if (standIn)
            file.deleteFile();
    }
};

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI init;
    Licences licences;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

std::unique_ptr<SettingsPanel> makePanel (int page)
{
    auto panel =
        std::make_unique<SettingsPanel> (0, nullptr, nullptr, page, 4, nullptr, nullptr, nullptr, 0, nullptr);
    panel->setSize (windowWidth, windowHeight);
    return panel;
}

void paintNow (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

// Runs the message loop until done, one task at a time; returns the longest task in ms.
double pumpUntil (const std::function<bool()>& done)
{
    double longest = 0.0;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
        {
            std::fprintf (stderr, "timed out\n");
            std::abort();
        }
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - t0);
    }
    return longest;
}

// The window's panel with all its pages, laid out and painted on its first page.
void openSettings (benchmark::State& state)
{
    fixture();
    for (auto _ : state)
    {
        auto panel = makePanel (0);
        paintNow (*panel);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}

// The licence page shown and painted; then, untimed, the wait for its texts with the longest
// message-thread task on the way.
void showLicencePage (benchmark::State& state)
{
    fixture();
    double longestTask = 0.0, arrivalMs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto panel = makePanel (0);
        state.ResumeTiming();

        const auto shown = juce::Time::getMillisecondCounterHiRes();
        panel->showPage (SettingsPanel::aboutPage);
        paintNow (*panel);

        state.PauseTiming();
        auto* about = panel->getAboutPanel();
        longestTask = juce::jmax (longestTask, pumpUntil ([about] { return about->hasTexts(); }));
        arrivalMs = juce::jmax (arrivalMs, juce::Time::getMillisecondCounterHiRes() - shown);
        paintNow (*panel);
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["longest task ms"] = longestTask;
    state.counters["texts after ms"] = arrivalMs;
    state.counters["licence KB"] = (double)fixture().licences.text.getNumBytesAsUTF8() / 1024.0;
}

// What the page did before: the whole text set into a text box while the window was built
// (before the box had its size), then laid out and painted.
void licenceIntoTextBox (benchmark::State& state)
{
    const auto& text = fixture().licences.text;
    for (auto _ : state)
    {
        juce::TextEditor box;
        box.setMultiLine (true, true);
        box.setReadOnly (true);
        box.setScrollbarsShown (true);
        box.setFont (juce::Font (13.0f));
        box.setText (text, false);
        box.setSize (windowWidth - 300, windowHeight - 200);
        paintNow (box);
    }
}
} // namespace

BENCHMARK (openSettings)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (showLicencePage)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (licenceIntoTextBox)->Unit (benchmark::kMillisecond)->Iterations (3);
