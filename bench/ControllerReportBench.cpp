// The device emulator's report at 2,000 and 20,000 lines (a full "check all profiles" gives about
// 1,650), message-thread cost of what a user does with it:
// - setting the report text;
// - Ctrl+A: selecting everything and painting the view (1000 x 500) once;
// - scrolling to the middle and painting;
// - Ctrl+C: the selected text put together for the clipboard.
// For comparison the framework's read-only text editor the page used before, selecting all and
// painting once, at 2,000 lines (at 20,000 a single paint takes minutes).
// Target for the view: a few milliseconds per step, whatever the length.

#include "ui/controllers/ReportTextView.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int viewWidth = 1000, viewHeight = 500;
constexpr float fontHeight = 12.0f;

juce::String reportLines (int count)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << "[PASS] Input" << dot << "CC CH " << (i % 16 + 1) << " #" << (i % 128) << " -> deck"
            << (i % 4 + 1) << ".hotcue." << (i % 8 + 1) << ".activate" << dot << "Action observed\n";
    return out.toUTF8();
}

juce::Font reportFont()
{
    return { juce::Font::getDefaultMonospacedFontName(), fontHeight, juce::Font::plain };
}

struct View
{
    juce::ScopedJuceInitialiser_GUI juce;
    ReportTextView view;
    juce::Image image{ juce::Image::RGB, viewWidth, viewHeight, true };

    explicit View (int lines)
    {
        view.setFont (reportFont());
        view.setSize (viewWidth, viewHeight);
        view.setText (reportLines (lines));
    }

    void paint()
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
};

void BM_ReportSetText (benchmark::State& state)
{
    View v (1);
    const auto text = reportLines ((int)state.range (0));
    for (auto _ : state)
        v.view.setText (text);
    state.counters["lines"] = (double)v.view.getNumLines();
}
BENCHMARK (BM_ReportSetText)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond);

void BM_ReportSelectAllAndPaint (benchmark::State& state)
{
    View v ((int)state.range (0));
    for (auto _ : state)
    {
        v.view.setSelection ({}, {});
        v.view.selectAll();
        v.paint();
    }
    state.counters["painted"] = v.view.getLinesPaintedLastTime();
}
BENCHMARK (BM_ReportSelectAllAndPaint)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond);

void BM_ReportScrollAndPaint (benchmark::State& state)
{
    const int lines = (int)state.range (0);
    View v (lines);
    v.view.selectAll();
    int step = 0;
    for (auto _ : state)
    {
        v.view.scrollToLine ((step++ % 2) == 0 ? lines / 2 : lines / 4);
        v.paint();
    }
}
BENCHMARK (BM_ReportScrollAndPaint)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond);

void BM_ReportCopyAll (benchmark::State& state)
{
    View v ((int)state.range (0));
    v.view.selectAll();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto text = v.view.getSelectedText();
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (bytes);
    }
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK (BM_ReportCopyAll)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond);

// The framework's text editor, as the page had it: read-only, multi-line, monospaced.
void BM_TextEditorSelectAllAndPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TextEditor editor;
    editor.setMultiLine (true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    editor.setCaretVisible (false);
    editor.setFont (reportFont());
    editor.setSize (viewWidth, viewHeight);
    editor.setText (reportLines ((int)state.range (0)), false);
    juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true);
    for (auto _ : state)
    {
        editor.setHighlightedRegion ({});
        editor.selectAll();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_TextEditorSelectAllAndPaint)->Arg (2000)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
