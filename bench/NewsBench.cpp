// The news page: parsing and laying out a 1 MiB page, and how long closing the view blocks the
// message thread while its page, its update check and a picture all stall on the server.

#include "install/NewsContent.h"
#include "install/NewsParser.h"
#include "install/NewsView.h"
#include "testing/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int contentWidth = 700;

// About kib KiB of typical news markup.
juce::String newsPage (int kib)
{
    // Mixes what the parser has to handle: named and numeric entities (&#48; is the digit 0),
    // nested inline tags, a link, a line break, a list, a rule and a comment.
    const juce::String section =
        "<h2>Version 2.&#48; &ndash; Neu</h2>\n<p>Die <b>Decks</b> laden &amp; spielen <i>schneller</i>, "
        "siehe "
        "<a href=\"https://example.org/notes\">Notizen</a>.<br>Zweite Zeile &hellip;</p>\n"
        "<ul><li>Erster Punkt mit etwas Text</li><li>Zweiter Punkt</li></ul><hr>\n<!-- note -->";
    const auto sectionBytes = (int)section.getNumBytesAsUTF8();
    // The division rounds down and the 1 added makes up for it, so the page is never shorter than
    // asked. With a 400-byte section, 256 KiB gives 262144 / 400 = 655, plus 1 = 656 sections or
    // 262,400 bytes.
    return "<html><head><title>News</title></head><body>" +
           juce::String::repeatedString (section, kib * 1024 / sectionBytes + 1) + "</body></html>";
}

void BM_ParseNewsPage (benchmark::State& state)
{
    const auto page = newsPage ((int)state.range (0));
    size_t blocks = 0;
    for (auto _ : state)
    {
        const auto parsed = kelvo::updates::parseNewsHtml (page);
        blocks = parsed.size();
        benchmark::DoNotOptimize (parsed.data());
    }
    state.counters["blocks"] = (double)blocks;
    state.SetBytesProcessed ((int64_t)state.iterations() * state.range (0) * 1024);
}
BENCHMARK (BM_ParseNewsPage)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond);

void BM_ParseAndLayOutNewsPage (benchmark::State& state)
{
    const auto page = newsPage ((int)state.range (0));
    for (auto _ : state)
    {
        auto content = std::make_unique<NewsContent>();
        // The width is set before the blocks arrive, so that the text has its real width to wrap
        // to.
        content->setSize (contentWidth, 100);
        content->setBlocks (kelvo::updates::parseNewsHtml (page));
        benchmark::DoNotOptimize (content->totalHeight);
        state.PauseTiming(); // the teardown is not part of showing the page
        // Destroyed by hand, because at the end of the scope the destructor would run after
        // ResumeTiming and be counted.
        content.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ParseAndLayOutNewsPage)->Arg (256)->Arg (1024)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_CloseDuringStalledTransfers (benchmark::State& state)
{
    kelvotest::HttpTestServer server (
        [] (const kelvotest::HttpTestServer::Request&)
        {
            // At one byte every two seconds the 100 bytes need about 200 s, far longer than the
            // waits below, so a transfer cannot finish by itself before the view closes.
            auto r = kelvotest::HttpTestServer::Response::text (200, juce::String::repeatedString (" ", 100));
            r.chunkBytes = 1;
            r.chunkDelayMs = 2000;
            return r;
        });
    ::setenv ("KELVO_UPDATE_URL", server.getBaseUrl().toRawUTF8(), 1);
    double longest = 0.0;
    for (auto _ : state)
    {
        auto view = std::make_unique<kelvo::updates::NewsView> ("1.7.7");
        view->getContent().setBlocks (
            { { kelvo::updates::HtmlBlock::image, {}, server.getBaseUrl() + "/pic.png" } });
        // Closing is timed once three connections are open, the picture's among them. After 10 s
        // it goes ahead with however many there are, so the benchmark cannot hang.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (server.getActiveConnections() < 3 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        view.reset();
        const auto blocked = juce::Time::getMillisecondCounterHiRes() - start;
        longest = juce::jmax (longest, blocked);
        // Manual time is in seconds: a close of 25 ms is reported as 0.025. Building the view and
        // waiting for connections are left out.
        state.SetIterationTime (blocked / 1000.0);
        // Connections left over from this view would count towards the next iteration's three and
        // let it close too early.
        while (server.getActiveConnections() > 0 && juce::Time::getMillisecondCounter() < deadline + 10000)
            juce::Thread::sleep (1);
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK (BM_CloseDuringStalledTransfers)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

// An own main, because the view and its content need JUCE's message manager. It is created before
// any benchmark runs and outlives them all.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
