// The Set Creator page's painters over 50,000 synthetic candidates and a 100-row set, in
// software at 1920 x 1080: the whole page with every painter (per inspector tab), one hover
// change with the repaint of the timeline, energy chart and key wheel it causes, and one tick of
// the scrolling timeline titles; and each area alone. Targets: 16 ms per page, 4 ms per hover repaint, 2 ms
// per marquee tick. Needs a display: run under xvfb-run.

#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "setcreator/tests/SyntheticLibrary.h"
#include "ui/setcreator/SetCreatorPanel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int candidateCount = 50'000;
constexpr int rowCount = 100;
constexpr int pageWidth = 1920, pageHeight = 1080;
constexpr int waitLimitMs = 60'000;

struct Bench
{
    Bench()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("kelvo-setcreator-paint-bench-" +
                                               juce::String (juce::Time::currentTimeMillis()));
        folder.createDirectory();
        bool opened = false;
        service->start (folder.getChildFile ("library.db"), [&] (const juce::String&) { opened = true; });
        pumpUntil ([&] { return opened; });
        panel = std::make_unique<SetCreatorPanel> (*service, 0, juce::String(), 4);
        panel->setSize (pageWidth, pageHeight);
        auto list = std::make_shared<std::vector<setplan::Candidate>> (
            setplan::testing::makeSyntheticLibrary (candidateCount, 11));
        // Every shown block title scrolls, as long titles do.
        for (int i = 0; i < rowCount; ++i)
            (*list)[(size_t)(i * (candidateCount / rowCount))].title =
                "A rather long title that never fits a block " + juce::String (i);
        setplan::Result planned;
        for (int i = 0; i < rowCount; ++i)
            planned.rows.push_back ({ i * (candidateCount / rowCount), "Driver", (double)(i % 10) / 10.0 });
        planned.totalMinutes = rowCount * 5.0;
        panel->installResult (SetCandidateList (std::move (list)), planned);
        paint (panel->getLocalBounds()); // the hit lists
    }

    static void pumpUntil (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)waitLimitMs;
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                std::abort();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // What a repaint of the area costs: the page and its children, clipped to it.
    void paint (juce::Rectangle<int> area)
    {
        juce::Graphics g (frame);
        g.reduceClipRegion (area);
        panel->paintEntireComponent (g, true);
    }

    void selectTab (int tab)
    {
        const auto at = panel->getTabRects()[(size_t)tab].getCentre();
        panel->mouseDown (mouseAt (at, juce::ModifierKeys::leftButtonModifier));
        paint (panel->getLocalBounds());
    }

    juce::MouseEvent mouseAt (juce::Point<int> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, panel.get(),
                                 panel.get(), now, at.toFloat(), now, 1, false);
    }

    juce::ScopedJuceInitialiser_GUI init;
    AudioEngine engine{ nullptr };
    std::unique_ptr<LibraryService> service = std::make_unique<LibraryService> (engine);
    std::unique_ptr<SetCreatorPanel> panel;
    juce::Image frame{ juce::Image::ARGB, pageWidth, pageHeight, true, juce::SoftwareImageType() };
};

// One page for the whole run, never destroyed, so nothing outlasts the framework.
Bench& bench()
{
    static auto* b = new Bench();
    return *b;
}

void fullPage (benchmark::State& state)
{
    auto& b = bench();
    b.selectTab ((int)state.range (0));
    for (auto _ : state)
        b.paint (b.panel->getLocalBounds());
    state.counters["blocks"] = (double)b.panel->getTimelineBlocks().size();
    state.counters["points"] = (double)b.panel->getChartPoints().size();
}

// The pointer moves from one item to the next (0 timeline badges, 1 chart points, 2 key
// segments): the hover handling and the repaint of the union of the three areas it asks for.
void hoverRepaint (benchmark::State& state)
{
    auto& b = bench();
    b.selectTab (0);
    std::vector<juce::Point<int>> targets;
    if (state.range (0) == 0)
        for (const auto& r : b.panel->getTimelineBadges())
            targets.push_back (r.getCentre());
    else if (state.range (0) == 1)
        for (const auto& r : b.panel->getChartPoints())
            targets.push_back (r.getCentre());
    else
        for (const auto& p : b.panel->getKeySegments())
            targets.push_back (p.getBounds().getCentre().roundToInt());
    const auto& a = b.panel->getAreas();
    const auto area = a.timeline.getUnion (a.energyCard).getUnion (a.keyWheelCard);
    size_t next = 0;
    int hovered = 0;
    for (auto _ : state)
    {
        b.panel->mouseMove (b.mouseAt (targets[next], {}));
        next = (next + 1) % targets.size();
        hovered += b.panel->getHoverKind() != SetCreatorPanel::hoverNone ? 1 : 0;
        b.paint (area);
    }
    b.panel->mouseExit (b.mouseAt ({ -1, -1 }, {}));
    state.counters["hoveredShare"] = (double)hovered / (double)state.iterations();
    state.counters["areaKPixels"] = area.getWidth() * area.getHeight() / 1000.0;
}

// The whole page right after a new set arrived, when no area's still picture can be reused.
void fullPageNewSet (benchmark::State& state)
{
    auto& b = bench();
    b.selectTab (0);
    const auto list = b.panel->getCandidates();
    auto planned = b.panel->getResult();
    int variant = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& row : planned.rows)
            row.energyTarget = std::fmod (row.energyTarget + 0.05 * (1 + variant % 3), 1.0);
        ++variant;
        b.panel->installResult (list, planned);
        state.ResumeTiming();
        b.paint (b.panel->getLocalBounds());
    }
}

// One timer tick while titles scroll: the timeline area alone.
void marqueeTick (benchmark::State& state)
{
    auto& b = bench();
    const auto area = b.panel->getAreas().timeline;
    for (auto _ : state)
    {
        b.panel->timerCallback();
        b.paint (area);
    }
    state.counters["scrolling"] = b.panel->isMarqueeActive() ? 1.0 : 0.0;
}
// One area alone, as its own repaint paints it: where the page's time goes.
void area (benchmark::State& state)
{
    auto& b = bench();
    b.selectTab (0);
    const auto& a = b.panel->getAreas();
    const juce::Rectangle<int> areas[] = { a.parameterRow, a.previewCard,  a.energyCard, a.timeline,
                                           a.trackCard,    a.keyWheelCard, a.inspector,  a.footer };
    const auto r = areas[state.range (0)];
    for (auto _ : state)
        b.paint (r);
    state.counters["kPixels"] = r.getWidth() * r.getHeight() / 1000.0;
}
} // namespace

BENCHMARK (area)->DenseRange (0, 7)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fullPage)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fullPageNewSet)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (hoverRepaint)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (marqueeTick)->Unit (benchmark::kMillisecond)->UseRealTime();
